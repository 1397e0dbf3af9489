// Upper-case edits and combo boxes, and the combo box that speaks before it drops down.
#include "quorvel/ui/controls.h"

#include <QValidator>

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

}  // namespace

CUpperCaseEdit::CUpperCaseEdit(QWidget* parent) : QLineEdit(parent) { setValidator(new UpperCase(this)); }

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
