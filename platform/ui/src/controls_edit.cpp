// Upper-case edits and combo boxes, and the combo box that speaks before it drops down.
#include "quorvel/ui/controls.h"

#include "quorvel/core/codepage.h"

#include <QPointer>
#include <QValidator>

#include <algorithm>

namespace quorvel::ui {
namespace {

// Upper-cases what reaches the edit: typing, pasting and setText all pass the validator.
class UpperCase : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        for (QChar& c : input) c = c.toUpper();
        return Acceptable;
    }
};

// A text's cost in a code page: its bytes there, and how many of its characters the code
// page lacks (each becomes one '?', so they are the '?' the conversion added).
struct AnsiCost {
    std::size_t bytes = 0;
    std::ptrdiff_t lacking = 0;
};

AnsiCost CostOf(UINT codePage, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string ansi = codepage::FromUtf8(codePage, std::string_view(utf8.constData(), std::size_t(utf8.size())));
    const auto marks = [](auto begin, auto end) { return std::count(begin, end, '?'); };
    return {ansi.size(), marks(ansi.begin(), ansi.end()) - marks(utf8.begin(), utf8.end())};
}

class AnsiLimit : public QValidator {
public:
    AnsiLimit(QLineEdit* edit, UINT codePage, std::size_t maxBytes)
        : QValidator(edit), edit_(edit), codePage_(codePage), max_(maxBytes), previous_(edit->text())
    {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) { previous_ = t; });
    }

    State validate(QString& input, int&) const override
    {
        // The line edit validates a setText with its undo history just cleared, and a
        // user's change with the change on it: only the user's changes are weighed.
        if (!edit_ || !edit_->isUndoAvailable()) return Acceptable;
        const AnsiCost now = CostOf(codePage_, input);
        if (now.bytes <= max_ && now.lacking == 0) return Acceptable;
        const AnsiCost before = CostOf(codePage_, previous_);
        const bool longer = now.bytes > max_ && now.bytes > before.bytes;
        const bool lacks = now.lacking > before.lacking;
        // Not worse than what it had (a program's text being shortened): kept, though not
        // yet acceptable.
        return longer || lacks ? Invalid : Intermediate;
    }

private:
    QPointer<QLineEdit> edit_;
    UINT codePage_;
    std::size_t max_;
    QString previous_;
};

}  // namespace

void LimitAnsiText(QLineEdit* edit, UINT codePage, std::size_t maxBytes)
{
    if (!edit) return;
    constexpr int kLineEditDefaultLength = 32767;  // Qt's own: no limit of the template's
    edit->setMaxLength(kLineEditDefaultLength);
    edit->setValidator(new AnsiLimit(edit, codePage, maxBytes));
}

CUpperCaseEdit::CUpperCaseEdit(QWidget* parent) : QLineEdit(parent) { setValidator(new UpperCase(this)); }

void SetUpperCase(QLineEdit* edit)
{
    if (edit) edit->setValidator(new UpperCase(edit));
}

CDropDownComboBox::CDropDownComboBox(bool editable, QWidget* parent) : QComboBox(parent)
{
    setEditable(editable);
    setInsertPolicy(QComboBox::NoInsert);
}

int CDropDownComboBox::AddString(const QString& text)
{
    int at = count();
    if (sorted_) {
        at = 0;
        while (at < count() && QString::compare(itemText(at), text, Qt::CaseInsensitive) <= 0) ++at;
    }
    insertItem(at, text);
    return at;
}

int CDropDownComboBox::FindStringExact(const QString& text) const
{
    for (int i = 0; i < count(); ++i)
        if (itemText(i) == text) return i;
    return -1;
}

void CDropDownComboBox::showPopup()
{
    if (onDropDown_) onDropDown_();
    QComboBox::showPopup();
}

CUpperCaseComboBox::CUpperCaseComboBox(QWidget* parent) : CDropDownComboBox(true, parent)
{
    setValidator(new UpperCase(this));
}

}  // namespace quorvel::ui
