/*
 * Moves values between a dialog's controls and variables, in the direction given by
 * m_bSaveAndValidate: true reads and checks the controls, false fills them. UpdateData runs the
 * caller's exchange function, which calls the DDX and DDV functions one after another on a shared
 * CDataExchange. PrepareCtrl finds each control and remembers it, so that a failed check can put
 * the focus there. A failure is an exception that skips the rest of the exchange and makes
 * UpdateData return FALSE.
 */
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>

#include <climits>

namespace quorvel::ui {
namespace {

// Thrown by PrepareCtrl and Fail and caught in UpdateData. The type is local to this file, so code
// elsewhere cannot catch it by name.
struct DdxFailure {};

// Does not return, because Fail throws. The callers rely on that: the assignment after a failed
// check is not reached, and the variable keeps its old value.
void Complain(CDataExchange* dx, const QString& text)
{
    AfxMessageBox(text, MB_ICONEXCLAMATION);
    dx->Fail();
}

}  // namespace

// UTF-8 is the bridge between a code page and QString, here and in FromControl.
QString ToControl(std::string_view ansi, UINT codePage)
{
    return QString::fromStdString(codepage::ToUtf8(codePage, ansi));
}

std::string FromControl(const QString& text, UINT codePage) { return codepage::FromUtf8(codePage, text.toStdString()); }

QString ReadControlText(const QWidget* w)
{
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return e->toPlainText();
    if (auto* e = qobject_cast<const QTextEdit*>(w)) return e->toPlainText();
    if (auto* e = qobject_cast<const QComboBox*>(w)) return e->currentText();
    if (auto* e = qobject_cast<const QSpinBox*>(w)) return e->text();
    if (auto* e = qobject_cast<const QAbstractButton*>(w)) return e->text();
    if (auto* e = qobject_cast<const QLabel*>(w)) return e->text();
    if (auto* e = qobject_cast<const QGroupBox*>(w)) return e->title();
    // A control that draws its own text says it by its accessible name.
    return w ? w->accessibleName() : QString();
}

// A combo box that is not editable matches no branch and stays as it is; its choice is set by
// DDX_CBIndex or the string exchanges. For a spin box, text that is no number counts as 0.
void WriteControlText(QWidget* w, const QString& v)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(v);
    else if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        e->setPlainText(v);
    else if (auto* e = qobject_cast<QTextEdit*>(w))
        e->setPlainText(v);
    else if (auto* e = qobject_cast<QComboBox*>(w); e && e->isEditable())
        e->setEditText(v);
    else if (auto* e = qobject_cast<QSpinBox*>(w))
        e->setValue(v.toInt());
    else if (auto* e = qobject_cast<QAbstractButton*>(w))
        e->setText(v);
    else if (auto* e = qobject_cast<QLabel*>(w))
        e->setText(v);
    else if (auto* e = qobject_cast<QGroupBox*>(w))
        e->setTitle(v);
}

QString Text(FrameworkText which)
{
    switch (which) {
        case FrameworkText::ParseInt: return QStringLiteral("Please enter an integer.");
        case FrameworkText::ParseUInt: return QStringLiteral("Please enter a positive integer.");
        case FrameworkText::IntRange: return QStringLiteral("Please enter an integer between %1 and %2.");
        case FrameworkText::UIntRange: return QStringLiteral("Please enter an integer between %1 and %2.");
        case FrameworkText::MaxChars: return QStringLiteral("Enter no more than %1 characters.");
        case FrameworkText::ParseReal: return QStringLiteral("Please enter a number.");
    }
    return {};
}

// A missing control ends the exchange in both directions, so the callers can use the result
// without a null check.
QWidget* CDataExchange::PrepareCtrl(int id)
{
    QWidget* w = FindControl(m_pDlgWnd, id);
    if (!w) {
        qWarning("data exchange: no control %d in %s", id, qPrintable(m_pDlgWnd->objectName()));
        throw DdxFailure{};
    }
    // Fail moves the focus to this control, so a DDV check has to come directly after the DDX call
    // for its own control.
    m_last = w;
    return w;
}

void CDataExchange::Fail()
{
    if (m_last) {
        m_last->setFocus(Qt::OtherFocusReason);
        // Selecting the text lets the user type the correction straight over it.
        if (auto* e = qobject_cast<QLineEdit*>(m_last)) e->selectAll();
    }
    throw DdxFailure{};
}

// Nothing is rolled back: variables exchanged before the failing control keep their new values.
// Exceptions of other types pass through to the caller.
BOOL UpdateData(QWidget* dialog, bool save, const std::function<void(CDataExchange*)>& exchange)
{
    CDataExchange dx(dialog, save);
    try {
        exchange(&dx);
    } catch (const DdxFailure&) {
        return FALSE;
    }
    return TRUE;
}

void DDX_Text(CDataExchange* dx, int id, QString& value)
{
    QWidget* w = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate)
        value = ReadControlText(w);
    else
        WriteControlText(w, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    QWidget* w = dx->PrepareCtrl(id);
    if (!dx->m_bSaveAndValidate) {
        WriteControlText(w, QString::number(value));
        return;
    }
    bool ok = false;
    // Parsed wider than int so that the range can be tested: 3000000000 parses, exceeds INT_MAX
    // and is refused instead of wrapping.
    qlonglong v = ReadControlText(w).trimmed().toLongLong(&ok);
    if (!ok || v < INT_MIN || v > INT_MAX) Complain(dx, Text(FrameworkText::ParseInt));
    value = int(v);
}

void DDX_Text(CDataExchange* dx, int id, UINT& value)
{
    QWidget* w = dx->PrepareCtrl(id);
    if (!dx->m_bSaveAndValidate) {
        WriteControlText(w, QString::number(value));
        return;
    }
    bool ok = false;
    QString t = ReadControlText(w).trimmed();
    // A leading minus skips the parse and leaves ok false, so "-5" gets the message for a positive
    // integer.
    qulonglong v = t.startsWith('-') ? 0 : t.toULongLong(&ok);
    if (!ok || v > UINT_MAX) Complain(dx, Text(FrameworkText::ParseUInt));
    value = UINT(v);
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    auto* b = qobject_cast<QCheckBox*>(dx->PrepareCtrl(id));
    if (!b) return;
    if (dx->m_bSaveAndValidate) {
        // 0 is unchecked, 1 checked and 2 the partial state, the same numbers in both directions.
        value = b->checkState() == Qt::Checked ? 1 : b->checkState() == Qt::PartiallyChecked ? 2 : 0;
    } else {
        // The third state is switched on only when a 2 is loaded; a box that gets 0 or 1 keeps the
        // mode it had.
        if (value == 2) b->setTristate(true);
        b->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
    }
}

// The group is the radio with the id and the radios of consecutive ids after it
// (or its button group when it has one).
void DDX_Radio(CDataExchange* dx, int id, int& value)
{
    auto* first = qobject_cast<QRadioButton*>(dx->PrepareCtrl(id));
    if (!first) return;
    std::vector<QRadioButton*> group;
    if (QButtonGroup* g = first->group()) {
        for (QAbstractButton* b : g->buttons())
            if (auto* r = qobject_cast<QRadioButton*>(b)) group.push_back(r);
    } else {
        // Stops at the first id that has no radio button: with radios at 100, 101 and 102 and a
        // label at 103, the group has three entries. Ids within a group must therefore have no
        // gaps.
        for (int i = id; auto* r = FindControlAs<QRadioButton>(dx->m_pDlgWnd, i); ++i) group.push_back(r);
    }
    if (dx->m_bSaveAndValidate) {
        // The value is the position in the group, not a control id, and stays -1 when no radio is
        // checked.
        value = -1;
        for (std::size_t i = 0; i < group.size(); ++i)
            if (group[i]->isChecked()) value = int(i);
        return;
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
        // Qt will not uncheck the checked radio of an auto-exclusive set, so the rule is lifted
        // while each state is set. This is how a value of -1 clears radios that have no button
        // group.
        group[i]->setAutoExclusive(false);
        group[i]->setChecked(int(i) == value);
        group[i]->setAutoExclusive(true);
    }
}

// The index is that of Qt's list, with -1 for no selection in both directions.
void DDX_CBIndex(CDataExchange* dx, int id, int& value)
{
    auto* c = qobject_cast<QComboBox*>(dx->PrepareCtrl(id));
    if (!c) return;
    if (dx->m_bSaveAndValidate)
        value = c->currentIndex();
    else
        c->setCurrentIndex(value);
}

void DDX_CBString(CDataExchange* dx, int id, QString& value)
{
    auto* c = qobject_cast<QComboBox*>(dx->PrepareCtrl(id));
    if (!c) return;
    if (dx->m_bSaveAndValidate) {
        value = c->currentText();
        return;
    }
    // The first item that begins with the text, as the platform selects; else the edit text.
    for (int i = 0; i < c->count(); ++i) {
        if (c->itemText(i).startsWith(value, Qt::CaseInsensitive)) {
            c->setCurrentIndex(i);
            return;
        }
    }
    if (c->isEditable()) c->setEditText(value);
}

void DDX_CBStringExact(CDataExchange* dx, int id, QString& value)
{
    auto* c = qobject_cast<QComboBox*>(dx->PrepareCtrl(id));
    if (!c) return;
    if (dx->m_bSaveAndValidate) {
        value = c->currentText();
        return;
    }
    for (int i = 0; i < c->count(); ++i) {
        // Unlike DDX_CBString the whole text must match, though still without regard to case:
        // "alpha" picks "Alpha" but not "Alphabet".
        if (c->itemText(i).compare(value, Qt::CaseInsensitive) == 0) {
            c->setCurrentIndex(i);
            return;
        }
    }
    if (c->isEditable()) {
        // The selection is dropped first so that no old item stays current beside a text that is
        // not in the list. The order matters, since clearing the index also clears the edit text.
        c->setCurrentIndex(-1);
        c->setEditText(value);
    }
}

void DDX_Spin(CDataExchange* dx, int id, int& value, int min, int max)
{
    auto* s = qobject_cast<QSpinBox*>(dx->PrepareCtrl(id));
    if (!s) return;
    if (!dx->m_bSaveAndValidate) {
        // The range goes first; otherwise Qt would clamp the new value to the old limits.
        s->setRange(min, max);
        s->setValue(value);
        return;
    }
    bool ok = false;
    // Checks the text shown, not the box's value, so an entry that is still incomplete is reported
    // instead of being silently replaced.
    qlonglong v = s->text().trimmed().toLongLong(&ok);
    if (!ok) Complain(dx, Text(FrameworkText::ParseInt));
    if (v < min || v > max) Complain(dx, Text(FrameworkText::IntRange).arg(min).arg(max));
    value = int(v);
}

// Does nothing while the controls are being loaded, so an out-of-range variable can still be
// shown. Both limits are allowed values.
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max)
{
    if (dx->m_bSaveAndValidate && (value < min || value > max))
        Complain(dx, Text(FrameworkText::IntRange).arg(min).arg(max));
}

void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min, UINT max)
{
    if (dx->m_bSaveAndValidate && (value < min || value > max))
        Complain(dx, Text(FrameworkText::UIntRange).arg(min).arg(max));
}

// Call it right after the DDX_Text of the same edit: on loading it limits the last prepared
// control, and on saving that control gets the focus if the text is too long.
void DDV_MaxChars(CDataExchange* dx, const QString& value, int max)
{
    if (!dx->m_bSaveAndValidate) {
        // The edit just loaded takes the limit, as on the platform.
        if (auto* e = qobject_cast<QLineEdit*>(dx->LastControl())) e->setMaxLength(max);
        return;
    }
    // The length is in UTF-16 units, so a character outside the basic plane counts as two.
    if (value.size() > max) Complain(dx, Text(FrameworkText::MaxChars).arg(max));
}

}  // namespace quorvel::ui
