// The filter tree over the protocol table of the settings.
#include "quorvel/admin/app/frame/network_view.h"

#include "quorvel/admin/app/frame/view_frame.h"
#include "quorvel/admin/model/command_ids.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/ui/ddx.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>

namespace quorvel::admin::app {

// Fills the tree from the protocol table, one item for each family under a fixed root. CMainFrame
// creates this view before the list, so the current filter is not asked for here; the items keep a
// provisional icon until UpdateIcons runs.
NetworkView::NetworkView(ViewFrame& frame, QWidget* parent) : VetoTree(parent), frame_(frame)
{
    ui::SetControlId(this, cmd::kFilterPane);
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setItemsExpandable(true);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    icons_.AttachToTree(this);
    root_ = new QTreeWidgetItem(this, QStringList{QStringLiteral("Filters")});
    // Family 0 marks the root, which OnSelChanging refuses as a choice.
    root_->setData(0, kFamilyRole, 0);
    SetIcon(root_, IconSet::kFilters);
    for (const auto& [family, entry] : Options::GetProtocols().Entries()) {
        auto* item = new QTreeWidgetItem(root_, QStringList{ui::ToControl(entry.name)});
        item->setData(0, kFamilyRole, family);
        SetIcon(item, IconSet::kNotPolled);
    }
    root_->setExpanded(true);
    onSelChanging = [this](QTreeWidgetItem*, QTreeWidgetItem* to) { return OnSelChanging(to); };
    // Refusing each collapse keeps the families visible under the root.
    onCollapsing = [](QTreeWidgetItem*) { return false; };
}

void NetworkView::SetIcon(QTreeWidgetItem* item, int position)
{
    item->setIcon(0, icons_.Icon(position));
    // The position is stored beside the icon, because a QIcon does not tell which picture it was
    // made from.
    item->setData(0, ui::kIconPositionRole, position);
}

void NetworkView::UpdateIcons()
{
    const int current = frame_.GetFilter();
    for (int i = 0; i < root_->childCount(); ++i) {
        QTreeWidgetItem* item = root_->child(i);
        const int family = item->data(0, kFamilyRole).toInt();
        // The current family is tested first, so it keeps its own icon even when it is not usable.
        if (family == current)
            SetIcon(item, IconSet::kCurrentFamily);
        else if (Options::GetProtocols().IsUsable(family))
            SetIcon(item, IconSet::kUsableFamily);
        else
            SetIcon(item, IconSet::kUnusableFamily);
    }
}

// Decides whether the selection may move, and applies the new family if so. False leaves the
// selection where it was, as for the root or an unusable family; a change to no item passes
// without touching the filter.
bool NetworkView::OnSelChanging(QTreeWidgetItem* to)
{
    if (!to) return true;
    const int family = to->data(0, kFamilyRole).toInt();
    if (family == 0 || !Options::GetProtocols().IsUsable(family)) return false;
    Options copy(true);
    copy.NetworkProtocol.Set(family);
    copy.Apply();
    // The filter must be set before the views are updated, since UpdateIcons reads it back from
    // the frame.
    frame_.SetFilter(family);
    frame_.UpdateAllViews();
    return true;
}

void NetworkView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        // The framework's own right-button handling is not run: only the hit item is selected.
        if (QTreeWidgetItem* item = HitTest(e->position().toPoint())) setCurrentItem(item);
        e->accept();
        // Does not return until the menu is closed, so the press has already been accepted.
        frame_.PopupMenu(cmd::kFilterPopup, e->globalPosition().toPoint(), false);
        return;
    }
    VetoTree::mousePressEvent(e);
}

void NetworkView::contextMenuEvent(QContextMenuEvent* e)
{
    // The menu of a right click came with the press; the keyboard's menu key shows it here.
    e->accept();
    if (e->reason() != QContextMenuEvent::Mouse) frame_.PopupMenu(cmd::kFilterPopup, e->globalPos(), false);
}

}  // namespace quorvel::admin::app
