// What a program's logic needs of a dialog, without naming a widget: controls
// by id, the dialog's timers, its end, and boxes and prompts over it. The
// model's conversations talk to this; CDialog and CPropertyPage implement it
// over their controls, and tests use the recording fake of quorvel::testing.
//
// Texts are the model's bytes in the ANSI code page (1252), as files and
// wires carry them. A call for a control the dialog does not have does
// nothing and answers as for an empty control.
#pragma once

#include "quorvel/core/types.h"
#include "quorvel/ui/codes.h"

#include <optional>
#include <string>
#include <vector>

namespace quorvel::ui {

// What a dialog's logic asks of its window, by control id, so the logic names no widget.
class DialogView {
public:
    virtual ~DialogView() = default;

    // Text of an edit, a label, a button, a group box or a combo box's edit.
    virtual std::string GetControlText(int id) const = 0;
    virtual void SetControlText(int id, const std::string& text) = 0;
    // A decimal number in a control; none when its text is no integer.
    virtual std::optional<int> GetControlInt(int id) const = 0;
    virtual void SetControlInt(int id, int value) = 0;
    virtual void EnableControl(int id, bool enable) = 0;
    virtual void ShowControl(int id, bool show) = 0;
    // Gives the control the focus; an edit gets its text selected.
    virtual void FocusControl(int id) = 0;
    // Check boxes and radio buttons: 0 clear, 1 checked, 2 indeterminate.
    virtual int GetCheck(int id) const = 0;
    virtual void SetCheck(int id, int state) = 0;

    // Rows of a list box, a list view (its first column) or a combo box.
    virtual int RowCount(int id) const = 0;
    virtual std::string RowText(int id, int row) const = 0;
    // Inserts before `row`; -1 (or past the end) appends. Answers the row it became.
    virtual int InsertRow(int id, int row, const std::string& text) = 0;
    virtual void DeleteRow(int id, int row) = 0;
    virtual void ClearRows(int id) = 0;
    // The first selected row, -1 when none; every selected one of a multiple-selection list.
    virtual int SelectedRow(int id) const = 0;
    virtual std::vector<int> SelectedRows(int id) const = 0;
    // Selects one row (-1 clears the selection) without telling the dialog, as a program does.
    virtual void SelectRow(int id, int row) = 0;
    // A list view's next column; lists start with none.
    virtual void AddColumn(int id, const std::string& title, int width) = 0;
    // The control's width in pixels.
    virtual int ControlWidth(int id) const = 0;

    // Range and position of a progress bar, a spin box or a slider. A progress
    // bar whose range is empty shows an empty bar.
    virtual void SetRange(int id, int low, int high) = 0;
    virtual void SetPos(int id, int position) = 0;

    // A window timer of `ms` system milliseconds on the platform clock; the
    // same id again restarts it. Ticks come back to the dialog's owner.
    virtual void StartTimer(int id, int ms) = 0;
    virtual void StopTimer(int id) = 0;

    // Ends the modal run with this result (IDOK, IDCANCEL or a code of its own).
    virtual void EndDialog(int result) = 0;

    // A message box over the dialog (MB_ styles), answered with a button id.
    virtual int MessageBox(const std::string& text, const std::string& caption, UINT type) = 0;
    // A text or password prompt over the dialog; none when cancelled.
    virtual std::optional<std::string> Prompt(const std::string& caption, const std::string& label,
                                              const std::string& initial, bool password) = 0;
};

}  // namespace quorvel::ui
