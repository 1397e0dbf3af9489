// What the console program's in-process tests share (console/app's and its panes'): the
// application, psim's printers, a clean profile, boxes answered by script, the start of a
// console for one printer, and the views' hints as a spy sees them. Its users define
// APP_SHOTS (where a failed test's pictures go) besides printers.h's names, and
// link quorvel::console_app.
#pragma once

#include "quorvel/console/app/app.h"
#include "quorvel/console/app/frame.h"
#include "quorvel/console/app/ids.h"
#include "quorvel/console/app/tree_view.h"

#include "quorvel/console/services.h"
#include "quorvel/console/testing/printers.h"
#include "quorvel/console/testing/support.h"
#include "quorvel/testing/loop.h"
#include "quorvel/testing/modal.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvel::console::apptest {

using namespace quorvel::console;
using namespace quorvel::console::consoletest;
namespace ui = quorvel::ui;
// The event-loop wait, by its short name.
using quorvel::testing::SpinUntil;

// A pane that keeps every hint it was given.
class SpyView : public EmptyView {
public:
    explicit SpyView(QWidget* parent) : EmptyView(parent) {}
    void OnUpdate(CConsoleView* sender, LPARAM hint) override
    {
        hints.push_back(hint);
        senders.push_back(sender);
    }
    std::vector<LPARAM> hints;
    std::vector<CConsoleView*> senders;
};

// Where the tests' pictures go: the test's build folder, for a developer to look at.
inline QString ShotPath(const QString& name)
{
    QDir().mkpath(QStringLiteral(APP_SHOTS));
    return QDir(QStringLiteral(APP_SHOTS)).filePath(name);
}

// The console's command line for a printer on IP, as the administration program gives it.
inline std::string Words(const std::string& ip, const std::string& node, const std::string& extra = {})
{
    return "-2 -" + ip + " -00000000:000000000000 -" + node + (extra.empty() ? "" : " " + extra);
}

// A console run in the test's process: its boxes scripted and recorded, a spy as its pane.
struct ConsoleTest : ::testing::Test {
    SpyView* spy = nullptr;

    void SetUp() override
    {
        quorvel::testing::Application<QApplication>("tessik");
        ui::ResumeCalls();
        ScriptBoxes();
        // A clean profile section for each test.
        ConsoleProfile().WriteProfileString(kProfileSection, nullptr, nullptr);
        SetViewFactory(Pane::List, [this](CConsoleApp&, QWidget* parent) {
            spy = new SpyView(parent);
            return spy;
        });
    }
    void TearDown() override
    {
        SetViewFactory(Pane::List, {});
        ui::ResumeCalls();
    }

    // Frame grabbed into the test's output when it failed.
    static void ShotOnFailure(QWidget* w, const char* name)
    {
        if (w && ::testing::Test::HasFailure()) w->grab().save(ShotPath(QString("%1.png").arg(name)));
    }
};

// Answers the password prompts in order, noting the prompt text each showed.
inline void AnswerPasswords(std::vector<std::string> answers, std::shared_ptr<std::vector<std::string>> prompts)
{
    if (answers.empty()) return;
    const std::string first = answers.front();
    answers.erase(answers.begin());
    quorvel::testing::WhenModal("132", [answers, prompts, first](QWidget* d) {
        auto* prompt = ui::FindControl(d, IDC_PROMPT);
        prompts->push_back(prompt ? ui::ReadControlText(prompt).toStdString() : "");
        if (first == "<cancel>") {
            quorvel::testing::Press(d, IDC_CANCEL_BUTTON);
        } else {
            quorvel::testing::SetText(d, IDC_EDIT_1012, QString::fromStdString(first));
            quorvel::testing::Press(d, IDC_PASSWORD_OK);
        }
        AnswerPasswords(answers, prompts);
    });
}

}  // namespace quorvel::console::apptest
