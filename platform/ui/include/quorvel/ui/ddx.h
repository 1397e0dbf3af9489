// Dialog data exchange: moving values between members and controls. A failed
// save shows one message (through the message-box service), puts the focus
// back on the control and makes UpdateData answer FALSE, so the dialog or the
// page stays open.
#pragma once

#include "quorvel/ui/window.h"

#include "quorvel/core/codepage.h"

#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace quorvel::ui {

// The framework's own texts, in one place.
enum class FrameworkText { ParseInt, ParseUInt, IntRange, UIntRange, MaxChars, ParseReal };
QUORVEL_EXPORT QString Text(FrameworkText which);

// The model keeps texts as ANSI bytes; controls hold Unicode.
QUORVEL_EXPORT QString ToControl(std::string_view ansi, UINT codePage = codepage::kCp1252);
QUORVEL_EXPORT std::string FromControl(const QString& text, UINT codePage = codepage::kCp1252);

// The text a control shows, as data exchange reads and writes it: an edit's,
// a combo box's (its edit, or for a list-only one the item shown), a spin
// box's, a button's, a label's, a group box's title. Nothing for other widgets.
QUORVEL_EXPORT QString ReadControlText(const QWidget* control);
QUORVEL_EXPORT void WriteControlText(QWidget* control, const QString& text);

// One exchange between a dialog's members and its controls, in one direction.
class QUORVEL_EXPORT CDataExchange {
public:
    CDataExchange(QWidget* dialog, bool saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    bool m_bSaveAndValidate;
    QWidget* m_pDlgWnd;

    // The control with the id; remembered so a failure can give it the focus.
    QWidget* PrepareCtrl(int id);
    // Ends the exchange: focus back on the last prepared control.
    [[noreturn]] void Fail();
    QWidget* LastControl() const { return m_last; }

private:
    QWidget* m_last = nullptr;
};

// Runs an exchange; FALSE when a save failed (the message was shown once).
QUORVEL_EXPORT BOOL UpdateData(QWidget* dialog, bool save, const std::function<void(CDataExchange*)>& exchange);

// The exchange of a control's value with a member, in the exchange's direction.
QUORVEL_EXPORT void DDX_Text(CDataExchange* dx, int id, QString& value);
QUORVEL_EXPORT void DDX_Text(CDataExchange* dx, int id, int& value);
QUORVEL_EXPORT void DDX_Text(CDataExchange* dx, int id, UINT& value);
QUORVEL_EXPORT void DDX_Check(CDataExchange* dx, int id, int& value);  // 0, 1, 2 (indeterminate)
QUORVEL_EXPORT void DDX_Radio(CDataExchange* dx, int id, int& value);  // index in the group, -1 none
QUORVEL_EXPORT void DDX_CBIndex(CDataExchange* dx, int id, int& value);
// Loading selects the first item that begins with the text, as the platform does.
QUORVEL_EXPORT void DDX_CBString(CDataExchange* dx, int id, QString& value);
// Loading selects only an item equal to the text without regard to case, else sets the
// edit text, so an empty text or a prefix never selects another item. Saving as DDX_CBString.
QUORVEL_EXPORT void DDX_CBStringExact(CDataExchange* dx, int id, QString& value);
// A spin control: loading sets its range and value; saving checks the range.
QUORVEL_EXPORT void DDX_Spin(CDataExchange* dx, int id, int& value, int min, int max);

// The checks of a saved value: a failed one shows its message and ends the exchange.
QUORVEL_EXPORT void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max);
QUORVEL_EXPORT void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min, UINT max);
QUORVEL_EXPORT void DDV_MaxChars(CDataExchange* dx, const QString& value, int max);

}  // namespace quorvel::ui
