/*
 * Gives a Qt list widget the index-based interface of a platform list box, with a check mark on
 * each row added through it. Rows are addressed by position, and a bad index yields LB_ERR, an
 * empty string or no action instead of a failure. The selection and the check marks are separate
 * states: GetCurSel and SetCurSel deal with the first, GetCheck and SetCheck with the second.
 */
#include "quorvel/ui/controls.h"

namespace quorvel::ui {

CCheckListBox::CCheckListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt must not reorder the rows, or the index InsertString returns would no longer be the row's
    // place.
    setSortingEnabled(false);
}

// No meta-object of its own, so it is told from other lists by its C++ type.
CCheckListBox* CCheckListBox::FromDlgItem(const QWidget* window, int id)
{
    return window ? dynamic_cast<CCheckListBox*>(FindControl(window, id)) : nullptr;
}

int CCheckListBox::AddString(const QString& text) { return InsertString(-1, text); }

int CCheckListBox::InsertString(int index, const QString& text)
{
    // A negative index or one past the end appends: with 3 rows, both -1 and 7 insert at 3.
    const int at = index < 0 || index > count() ? count() : index;
    auto* row = new QListWidgetItem(text);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // Qt draws a check box only for an item that has a check state, so the initial unchecked state
    // is what makes the box appear.
    row->setCheckState(Qt::Unchecked);
    insertItem(at, row);
    return at;
}

int CCheckListBox::DeleteString(int index)
{
    if (index < 0 || index >= count()) return LB_ERR;
    // takeItem only detaches the row and hands over its ownership, so it has to be deleted here.
    // The result is the number of rows left.
    delete takeItem(index);
    return count();
}

QString CCheckListBox::GetText(int index) const
{
    const QListWidgetItem* row = index >= 0 ? item(index) : nullptr;
    return row ? row->text() : QString();
}

int CCheckListBox::GetCheck(int index) const
{
    const QListWidgetItem* row = index >= 0 ? item(index) : nullptr;
    if (!row) return LB_ERR;
    return row->checkState() == Qt::Checked ? 1 : 0;
}

void CCheckListBox::SetCheck(int index, int check)
{
    if (QListWidgetItem* row = index >= 0 ? item(index) : nullptr)
        row->setCheckState(check ? Qt::Checked : Qt::Unchecked);
}

int CCheckListBox::FindStringExact(int startAfter, const QString& text) const
{
    const int n = count();
    if (n == 0) return LB_ERR;
    // The search starts after the given row, wraps, and looks at that row last: with 4 rows and
    // startAfter 2 it visits 3, 0, 1, 2. For startAfter 3, first is 4 and the remainder brings it
    // back to 0.
    const int first = startAfter < 0 || startAfter >= n ? 0 : startAfter + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        if (item(i)->text().compare(text, Qt::CaseInsensitive) == 0) return i;
    }
    return LB_ERR;
}

int CCheckListBox::GetCurSel() const
{
    // Reads the selection and not the current item, because after SetCurSel(-1) Qt may still have
    // a current item while nothing is selected.
    const auto rows = selectedItems();
    return rows.isEmpty() ? LB_ERR : row(rows.front());
}

void CCheckListBox::SetCurSel(int index)
{
    clearSelection();
    if (QListWidgetItem* row = index >= 0 ? item(index) : nullptr) {
        setCurrentItem(row);
        row->setSelected(true);
    }
}

}  // namespace quorvel::ui
