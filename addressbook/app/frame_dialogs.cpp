// The main window's person and group dialogs, its find window and the status
// bar's text for the control under the mouse.

#include "frame.h"

#include "frame_private.h"
#include "dialogs.h"
#include "find_window.h"
#include "resources.h"

#include "quorvel/addressbook/dialog_rules.h"
#include "quorvel/addressbook/ombrel_strings.h"
#include "quorvel/ui/script.h"

#include <QAbstractButton>
#include <QItemSelectionModel>
#include <QListView>

namespace quorvel::addressbook {

void OmbrelFrame::OnNewPerson() { NewAddress(); }

void OmbrelFrame::OnNewGroup() { NewGroup(); }

void OmbrelFrame::OnProperties(const RowData& row) { ShowProperties(row); }

void OmbrelFrame::NewAddress()
{
    ModalCounter::Guard guard(modal_);
    RunPersonDialog(kNoRecord, this);
}

void OmbrelFrame::NewGroup()
{
    ModalCounter::Guard guard(modal_);
    RunGroupDialog(kNoRecord, this);
}

void OmbrelFrame::ShowProperties(const RowData& row, QWidget* owner)
{
    // Each dialog holds its own guard: one opened from the group dialog ends
    // with the outer one still counted.
    ModalCounter::Guard guard(modal_);
    if (row.kind == RowKind::Person)
        RunPersonDialog(int(row.position), owner ? owner : this);
    else
        RunGroupDialog(int(row.position), owner ? owner : this);
}

void OmbrelFrame::RunPersonDialog(int position, QWidget* owner)
{
    auto t = LoadLocalizedDialog("P_PROPDLG", setup_.language);
    if (!t) return;
    PersonDialog d(this, position, std::move(*t), owner);
    if (d.Create()) d.DoModal();
}

void OmbrelFrame::RunGroupDialog(int position, QWidget* owner)
{
    auto t = LoadLocalizedDialog("G_PROPDLG", setup_.language);
    if (!t) return;
    GroupDialog d(this, position, std::move(*t), owner);
    if (d.Create()) d.DoModal();
}

void OmbrelFrame::OnFind()
{
    auto t = LoadLocalizedDialog("FINDDLG", setup_.language);
    if (!t) return;
    FindWindow* w = nullptr;
    {
        // Counted while it is made; a shown find window keeps no count.
        ModalCounter::Guard guard(modal_);
        w = new FindWindow(this, std::move(*t));
        if (!w->Create()) {
            delete w;
            return;
        }
        w->show();
    }
    find_ = w;
    ui::ScriptShown(w);
}

QWidget* OmbrelFrame::findWindow() const { return find_.data(); }

void OmbrelFrame::SelectOnlyRow(int row)
{
    if (row < 0 || row >= int(rows().size())) return;
    const QModelIndex index = list_->model()->index(row, 0);
    // The selection's change reaches UpdateCommandStates as the list's notification.
    list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    list_->scrollTo(index);
}

void OmbrelFrame::OnStatusHover(QWidget* w) { ShowStatusFor(w); }

void OmbrelFrame::ShowStatusFor(QWidget* w)
{
    const int id = w ? StatusIdFor(ui::ControlId(w), qobject_cast<QAbstractButton*>(w) != nullptr) : 0;
    if (id == statusId_) return;
    statusId_ = id;
    if (status_) status_->SetText(id ? Display(Text(StatusString(id))) : QString());
}

}  // namespace quorvel::addressbook
