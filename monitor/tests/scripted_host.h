// A dialog host for tests: answers dialogs from a list of steps (which dialog,
// texts to type by control id, the button to press) and records every box.
#pragma once

#include "dialogs.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

// One button press. A dialog that stays open after it takes the next step too, so one dialog may
// use several steps with the same template id.
struct DialogStep {
    int templateId;
    quorvel::monitor::ControlTexts type;
    int button;
};

struct RecordedBox {
    std::string text, caption;
    unsigned style;
    bool owned;
};

// Fill `steps` before the code under test runs, and read the recordings after it.
class ScriptedHost : public quorvel::monitor::DialogHost {
public:
    std::deque<DialogStep> steps;
    std::vector<RecordedBox> boxes;
    std::vector<unsigned> help;
    std::vector<int> shown;  // template ids in the order they were shown
    std::vector<quorvel::monitor::ControlTexts> finalTexts;

    int MessageBox(void* owner, const std::string& text, const std::string& caption, unsigned style) override
    {
        boxes.push_back({text, caption, style, owner != nullptr});
        return quorvel::monitor::IDOK;
    }
    int RunDialog(int templateId, void*, quorvel::monitor::ControlTexts texts,
                  const std::function<int(void*, int, quorvel::monitor::ControlTexts&)>& onCommand) override
    {
        shown.push_back(templateId);
        // The address of this dialog's texts serves as its handle. It is valid only while the
        // dialog runs, which is why it is taken off the list before returning.
        open_.push_back(&texts);
        int result = -1;
        for (;;) {
            if (steps.empty()) {
                ADD_FAILURE() << "unscripted dialog " << templateId;
                break;
            }
            DialogStep s = steps.front();
            // A step for another dialog stays in the queue; the test is marked failed and this
            // dialog returns -1.
            if (s.templateId != templateId) {
                ADD_FAILURE() << "dialog " << templateId << " shown, script expects " << s.templateId;
                break;
            }
            // Removed before the command runs, because the command may open another dialog that
            // takes its own steps from the front of the same queue.
            steps.pop_front();
            for (auto& [id, text] : s.type) texts[id] = text;
            int r = onCommand(&texts, s.button, texts);
            if (r != quorvel::monitor::kStayOpen) {
                result = r;
                break;
            }
        }
        // Recorded on closing, so a nested dialog's texts come before those of the dialog that
        // opened it, while `shown` has the outer one first.
        finalTexts.push_back(texts);
        open_.pop_back();
        return result;
    }
    bool SetControlText(void* dialog, int id, const std::string& text) override
    {
        // Searches the open dialogs by handle; a closed or unknown one gives false and changes
        // nothing.
        for (auto* t : open_)
            if (t == dialog) {
                (*t)[id] = text;
                return true;
            }
        return false;
    }
    // Each hourglass switch, and what the test wants to note at it.
    std::vector<bool> busy;
    std::function<void(bool)> onBusy;
    void BusyCursor(bool on) override
    {
        busy.push_back(on);
        if (onBusy) onBusy(on);
    }
    void Help(void*, const std::string& file, unsigned context) override
    {
        EXPECT_EQ(file, "Gorvant.HLP");
        help.push_back(context);
    }

private:
    std::vector<quorvel::monitor::ControlTexts*> open_;
};
