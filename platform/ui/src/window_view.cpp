// The dialog view over a window's controls.
#include "quorvel/ui/window_view.h"

#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/updown.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QSpinBox>
#include <QTreeWidget>

#include <algorithm>

namespace quorvel::ui {
namespace {

// A list view has no columns until the program adds them; Qt's tree starts with one.
const char* const kColumnsAdded = "quorvelColumns";

}  // namespace

std::string WindowView::GetControlText(int id) const { return FromControl(ReadControlText(Item(id))); }

void WindowView::SetControlText(int id, const std::string& text) { WriteControlText(Item(id), ToControl(text)); }

// Gives the number only when the whole trimmed text is a decimal int: " 42 " yields 42, while "",
// "4 px" and "99999999999" yield nullopt. A missing control yields nullopt too, so callers can
// tell "no number" from a real 0.
std::optional<int> WindowView::GetControlInt(int id) const
{
    QWidget* w = Item(id);
    if (!w) return std::nullopt;
    bool ok = false;
    int v = ReadControlText(w).trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return v;
}

// A spin box takes the value itself and clamps it to its range. Other controls get the digits as
// text, unclamped.
void WindowView::SetControlInt(int id, int value)
{
    QWidget* w = Item(id);
    if (auto* spin = qobject_cast<QSpinBox*>(w))
        spin->setValue(value);
    else
        WriteControlText(w, QString::number(value));
}

void WindowView::EnableControl(int id, bool enable)
{
    if (QWidget* w = Item(id)) w->setEnabled(enable);
}

void WindowView::ShowControl(int id, bool show)
{
    if (QWidget* w = Item(id)) w->setVisible(show);
}

void WindowView::FocusControl(int id)
{
    QWidget* w = Item(id);
    if (!w) return;
    w->setFocus(Qt::OtherFocusReason);
    // Selecting the old text lets the next keystroke replace it, as when a wrong entry is sent
    // back to the user.
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
}

// Returns 1 for checked, 2 for partly checked and 0 for unchecked, a missing control or one that
// is no button.
int WindowView::GetCheck(int id) const
{
    // QCheckBox must be tried first: it is a QAbstractButton as well, and isChecked() there also
    // holds for the partial state, so 2 would come back as 1.
    if (auto* box = qobject_cast<QCheckBox*>(Item(id)))
        return box->checkState() == Qt::Checked ? 1 : box->checkState() == Qt::PartiallyChecked ? 2 : 0;
    auto* b = qobject_cast<QAbstractButton*>(Item(id));
    return b && b->isChecked() ? 1 : 0;
}

void WindowView::SetCheck(int id, int state)
{
    if (auto* box = qobject_cast<QCheckBox*>(Item(id))) {
        // Tristate stays on afterwards, so the user can click back to the partial state.
        if (state == 2) box->setTristate(true);
        box->setCheckState(state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
    } else if (auto* b = qobject_cast<QAbstractButton*>(Item(id))) {
        // Buttons without a partial state treat 2, like 0, as unchecked.
        b->setChecked(state == 1);
    }
}

int WindowView::RowCount(int id) const
{
    QWidget* w = Item(id);
    if (auto* l = qobject_cast<QListWidget*>(w)) return l->count();
    if (auto* t = qobject_cast<QTreeWidget*>(w)) return t->topLevelItemCount();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->count();
    return 0;
}

std::string WindowView::RowText(int id, int row) const
{
    QWidget* w = Item(id);
    QString text;
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        // The sign is tested before item() is asked; a row past the end gives a null item, so the
        // text stays empty in both cases.
        if (QListWidgetItem* item = row >= 0 ? l->item(row) : nullptr) text = item->text();
    } else if (auto* t = qobject_cast<QTreeWidget*>(w)) {
        if (QTreeWidgetItem* item = row >= 0 ? t->topLevelItem(row) : nullptr) text = item->text(0);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (row >= 0 && row < c->count()) text = c->itemText(row);
    }
    return FromControl(text);
}

// Returns the row where the text really landed, which can differ from the one asked for, or -1
// when the control has no rows.
int WindowView::InsertRow(int id, int row, const std::string& text)
{
    QWidget* w = Item(id);
    const QString shown = ToControl(text);
    // Maps a negative or too large row to the end. With 3 rows, -1 and 7 both give 3 (append),
    // while 3 itself is already the append position.
    auto place = [row](int count) { return row < 0 || row > count ? count : row; };
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        int at = place(l->count());
        l->insertItem(at, shown);
        return at;
    }
    if (auto* t = qobject_cast<QTreeWidget*>(w)) {
        int at = place(t->topLevelItemCount());
        // The tree takes ownership of the new item. The text fills column 0, the column RowText
        // reads back.
        t->insertTopLevelItem(at, new QTreeWidgetItem(QStringList{shown}));
        return at;
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        int at = place(c->count());
        c->insertItem(at, shown);
        return at;
    }
    return -1;
}

void WindowView::DeleteRow(int id, int row)
{
    QWidget* w = Item(id);
    // The upper end needs no test: the take calls return null for a row that does not exist, and
    // deleting null does nothing. Taken items belong to the caller, hence the delete.
    if (row < 0) return;
    if (auto* l = qobject_cast<QListWidget*>(w))
        delete l->takeItem(row);
    else if (auto* t = qobject_cast<QTreeWidget*>(w))
        delete t->takeTopLevelItem(row);
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->removeItem(row);
}

void WindowView::ClearRows(int id)
{
    QWidget* w = Item(id);
    if (auto* l = qobject_cast<QListWidget*>(w))
        l->clear();
    else if (auto* t = qobject_cast<QTreeWidget*>(w))
        t->clear();
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->clear();
}

// Returns row numbers in ascending order. A combo box counts its current entry as the selection,
// so it gives at most one row.
std::vector<int> WindowView::SelectedRows(int id) const
{
    QWidget* w = Item(id);
    std::vector<int> rows;
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        for (QListWidgetItem* item : l->selectedItems()) rows.push_back(l->row(item));
    } else if (auto* t = qobject_cast<QTreeWidget*>(w)) {
        // Selected child items have no top-level index (-1) and are left out, since rows here are
        // top-level items.
        for (QTreeWidgetItem* item : t->selectedItems())
            if (int r = t->indexOfTopLevelItem(item); r >= 0) rows.push_back(r);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->currentIndex() >= 0) rows.push_back(c->currentIndex());
    }
    // Qt promises no order for selectedItems(), and SelectedRow relies on the lowest row being
    // first.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int WindowView::SelectedRow(int id) const
{
    std::vector<int> rows = SelectedRows(id);
    return rows.empty() ? -1 : rows.front();
}

void WindowView::SelectRow(int id, int row)
{
    QWidget* w = Item(id);
    // Keeps the control's own signals from reporting this change as if the user had made it. A
    // null control is allowed here.
    const QSignalBlocker quiet(w);
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        // Clearing first means a negative or too large row ends with nothing selected.
        l->clearSelection();
        if (QListWidgetItem* item = row >= 0 ? l->item(row) : nullptr) {
            l->setCurrentItem(item);
            // Making an item current selects it only as far as the selection mode does so; this
            // selects it explicitly.
            item->setSelected(true);
        }
    } else if (auto* t = qobject_cast<QTreeWidget*>(w)) {
        t->clearSelection();
        if (QTreeWidgetItem* item = row >= 0 ? t->topLevelItem(row) : nullptr) {
            t->setCurrentItem(item);
            item->setSelected(true);
        }
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        c->setCurrentIndex(row < c->count() ? row : -1);
    }
}

void WindowView::AddColumn(int id, const std::string& title, int width)
{
    auto* t = qobject_cast<QTreeWidget*>(Item(id));
    if (!t) return;
    // An unset property reads as 0, so the first call reuses Qt's built-in column: n = 0 sets the
    // count to 1 and titles column 0. The second call has n = 1 and really adds a column.
    const int n = t->property(kColumnsAdded).toInt();
    // The platform's columns keep the widths they are given.
    if (n == 0) t->header()->setStretchLastSection(false);
    t->setColumnCount(n + 1);
    t->headerItem()->setText(n, ToControl(title));
    t->setColumnWidth(n, width);
    // Stored on the widget itself, so the count lives exactly as long as the control.
    t->setProperty(kColumnsAdded, n + 1);
}

int WindowView::ControlWidth(int id) const
{
    QWidget* w = Item(id);
    return w ? w->width() : 0;
}

void WindowView::SetRange(int id, int low, int high)
{
    QWidget* w = Item(id);
    // Qt shows an empty range as a busy bar; the platform shows an empty one.
    if (auto* bar = qobject_cast<QProgressBar*>(w))
        bar->setRange(low, std::max(low + 1, high));
    else if (auto* spin = qobject_cast<QSpinBox*>(w))
        spin->setRange(low, high);
    else if (auto* updown = dynamic_cast<UpDown*>(w))
        updown->SetRange(low, high);
    else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
        slider->setRange(low, high);
}

// Set the range first: a progress bar ignores a value outside its range, while a spin box or
// slider clamps it.
void WindowView::SetPos(int id, int position)
{
    QWidget* w = Item(id);
    if (auto* bar = qobject_cast<QProgressBar*>(w))
        bar->setValue(position);
    else if (auto* spin = qobject_cast<QSpinBox*>(w))
        spin->setValue(position);
    else if (auto* updown = dynamic_cast<UpDown*>(w))
        updown->SetPos(position);
    else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
        slider->setValue(position);
}

void WindowView::StartTimer(int id, int ms)
{
    // A negative interval becomes 0, because the cast to UINT would otherwise turn -1 into a wait
    // of weeks.
    if (m_window) m_window->SetTimer(UINT_PTR(id), UINT(std::max(ms, 0)));
}

void WindowView::StopTimer(int id)
{
    if (m_window) m_window->KillTimer(UINT_PTR(id));
}

int WindowView::MessageBox(const std::string& text, const std::string& caption, UINT type)
{
    return ui::MessageBox(m_window ? m_window->Widget() : nullptr, ToControl(text), ToControl(caption), type);
}

// Returns nullopt when the prompt gives no answer, which stays distinct from an empty string that
// was entered.
std::optional<std::string> WindowView::Prompt(const std::string& caption, const std::string& label,
                                              const std::string& initial, bool password)
{
    auto typed = ui::Prompt(m_window ? m_window->Widget() : nullptr, ToControl(caption), ToControl(label),
                            ToControl(initial), password);
    if (!typed) return std::nullopt;
    return FromControl(*typed);
}

}  // namespace quorvel::ui
