// A dialog view for the model's tests: it keeps what a dialog would show
// (texts, checks, rows, selection, ranges, timers, the end), records every call
// in order, and answers boxes and prompts from the test's lists.
//
// RecordingView<V> implements ui::DialogView for V, the view a conversation
// takes (ui::DialogView itself, or an interface derived from it that the test
// then completes). What the user would do is done through the Set* helpers,
// which are not recorded; Tick fires a running timer.
#pragma once

#include "quorvel/ui/dialog_view.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

// One call to the view: its name, the control or timer id, a text and numbers.
struct ViewCall {
    std::string name;
    int id = 0;
    std::string text;
    std::vector<int> numbers;
};

// A dialog view that records every call and answers from what the test set.
template <class View = ui::DialogView>
class RecordingView : public View {
public:
    // ---- what the test sees

    mutable std::vector<ViewCall> calls;  // reads are calls too
    std::map<int, std::string> texts;
    std::map<int, bool> disabled, hidden;
    std::map<int, int> checks;
    std::map<int, std::vector<std::string>> rows;
    std::map<int, std::vector<int>> selection;
    std::map<int, std::vector<std::pair<std::string, int>>> columns;
    std::map<int, std::pair<int, int>> ranges;
    std::map<int, int> positions;
    std::map<int, int> widths;  // what ControlWidth answers; 0 for others
    std::map<int, int> timers;  // running timers: id to period in ms
    std::vector<int> ended;     // every EndDialog result, in order
    int focus = 0;

    // Answers, taken in order; without one a box takes its first button, a prompt is cancelled.
    std::deque<int> boxAnswers;
    std::deque<std::optional<std::string>> promptAnswers;
    // Called by Tick for a running timer (the dialog's OnTimer).
    std::function<void(int id)> onTimer;

    // The calls of one name, in order.
    std::vector<ViewCall> Calls(const std::string& name) const
    {
        std::vector<ViewCall> out;
        for (const ViewCall& c : calls)
            if (c.name == name) out.push_back(c);
        return out;
    }
    std::optional<int> Result() const { return ended.empty() ? std::nullopt : std::optional<int>(ended.back()); }
    bool TimerRunning(int id) const { return timers.count(id) > 0; }
    // Fires a running timer once; false when it is not running.
    bool Tick(int id)
    {
        if (!TimerRunning(id)) return false;
        if (onTimer) onTimer(id);
        return true;
    }

    // ---- what the user does

    void SetText(int id, const std::string& text) { texts[id] = text; }
    void SetSelection(int id, std::vector<int> selected) { selection[id] = std::move(selected); }
    void SetRows(int id, std::vector<std::string> list) { rows[id] = std::move(list); }

    // ---- the view

    std::string GetControlText(int id) const override
    {
        Note("GetControlText", id);
        auto it = texts.find(id);
        return it == texts.end() ? std::string() : it->second;
    }
    void SetControlText(int id, const std::string& text) override
    {
        Note("SetControlText", id, text);
        texts[id] = text;
    }
    std::optional<int> GetControlInt(int id) const override
    {
        Note("GetControlInt", id);
        auto it = texts.find(id);
        if (it == texts.end()) return std::nullopt;
        try {
            std::size_t used = 0;
            int v = std::stoi(it->second, &used);
            if (it->second.find_first_not_of(" \t", used) != std::string::npos) return std::nullopt;
            return v;
        } catch (...) {
            return std::nullopt;
        }
    }
    void SetControlInt(int id, int value) override
    {
        Note("SetControlInt", id, {}, {value});
        texts[id] = std::to_string(value);
    }
    void EnableControl(int id, bool enable) override
    {
        Note("EnableControl", id, {}, {enable ? 1 : 0});
        disabled[id] = !enable;
    }
    void ShowControl(int id, bool show) override
    {
        Note("ShowControl", id, {}, {show ? 1 : 0});
        hidden[id] = !show;
    }
    void FocusControl(int id) override
    {
        Note("FocusControl", id);
        focus = id;
    }
    int GetCheck(int id) const override
    {
        Note("GetCheck", id);
        auto it = checks.find(id);
        return it == checks.end() ? 0 : it->second;
    }
    void SetCheck(int id, int state) override
    {
        Note("SetCheck", id, {}, {state});
        checks[id] = state;
    }
    int RowCount(int id) const override
    {
        Note("RowCount", id);
        return int(RowsOf(id).size());
    }
    std::string RowText(int id, int row) const override
    {
        Note("RowText", id, {}, {row});
        const auto& list = RowsOf(id);
        return row >= 0 && row < int(list.size()) ? list[std::size_t(row)] : std::string();
    }
    int InsertRow(int id, int row, const std::string& text) override
    {
        Note("InsertRow", id, text, {row});
        auto& list = rows[id];
        int at = row < 0 || row > int(list.size()) ? int(list.size()) : row;
        list.insert(list.begin() + at, text);
        for (int& s : selection[id])
            if (s >= at) ++s;
        return at;
    }
    void DeleteRow(int id, int row) override
    {
        Note("DeleteRow", id, {}, {row});
        auto& list = rows[id];
        if (row < 0 || row >= int(list.size())) return;
        list.erase(list.begin() + row);
        auto& sel = selection[id];
        sel.erase(std::remove(sel.begin(), sel.end(), row), sel.end());
        for (int& s : sel)
            if (s > row) --s;
    }
    void ClearRows(int id) override
    {
        Note("ClearRows", id);
        rows[id].clear();
        selection[id].clear();
    }
    int SelectedRow(int id) const override
    {
        Note("SelectedRow", id);
        std::vector<int> sel = Selected(id);
        return sel.empty() ? -1 : sel.front();
    }
    std::vector<int> SelectedRows(int id) const override
    {
        Note("SelectedRows", id);
        return Selected(id);
    }
    void SelectRow(int id, int row) override
    {
        Note("SelectRow", id, {}, {row});
        selection[id].clear();
        if (row >= 0 && row < int(RowsOf(id).size())) selection[id].push_back(row);
    }
    void AddColumn(int id, const std::string& title, int width) override
    {
        Note("AddColumn", id, title, {width});
        columns[id].emplace_back(title, width);
    }
    int ControlWidth(int id) const override
    {
        Note("ControlWidth", id);
        auto it = widths.find(id);
        return it == widths.end() ? 0 : it->second;
    }
    void SetRange(int id, int low, int high) override
    {
        Note("SetRange", id, {}, {low, high});
        ranges[id] = {low, high};
    }
    void SetPos(int id, int position) override
    {
        Note("SetPos", id, {}, {position});
        positions[id] = position;
    }
    void StartTimer(int id, int ms) override
    {
        Note("StartTimer", id, {}, {ms});
        timers[id] = ms;
    }
    void StopTimer(int id) override
    {
        Note("StopTimer", id);
        timers.erase(id);
    }
    void EndDialog(int result) override
    {
        Note("EndDialog", 0, {}, {result});
        ended.push_back(result);
    }
    int MessageBox(const std::string& text, const std::string& caption, UINT type) override
    {
        Note("MessageBox", 0, text, {int(type)});
        (void)caption;
        if (!boxAnswers.empty()) {
            int a = boxAnswers.front();
            boxAnswers.pop_front();
            return a;
        }
        switch (type & ui::MB_TYPEMASK) {
            case ui::MB_ABORTRETRYIGNORE: return ui::IDABORT;
            case ui::MB_YESNOCANCEL:
            case ui::MB_YESNO: return ui::IDYES;
            case ui::MB_RETRYCANCEL: return ui::IDRETRY;
            default: return ui::IDOK;
        }
    }
    std::optional<std::string> Prompt(const std::string& caption, const std::string& label, const std::string& initial,
                                      bool password) override
    {
        Note("Prompt", 0, label, {password ? 1 : 0});
        (void)caption, (void)initial;
        if (promptAnswers.empty()) return std::nullopt;
        auto a = promptAnswers.front();
        promptAnswers.pop_front();
        return a;
    }

private:
    void Note(const char* name, int id, std::string text = {}, std::vector<int> numbers = {}) const
    {
        calls.push_back({name, id, std::move(text), std::move(numbers)});
    }
    const std::vector<std::string>& RowsOf(int id) const
    {
        static const std::vector<std::string> none;
        auto it = rows.find(id);
        return it == rows.end() ? none : it->second;
    }
    std::vector<int> Selected(int id) const
    {
        auto it = selection.find(id);
        if (it == selection.end()) return {};
        std::vector<int> sel;
        for (int s : it->second)
            if (s >= 0 && s < int(RowsOf(id).size())) sel.push_back(s);
        std::sort(sel.begin(), sel.end());
        return sel;
    }
};

}  // namespace quorvel::testing
