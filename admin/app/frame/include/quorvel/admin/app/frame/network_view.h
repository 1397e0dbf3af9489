// The filter tree: the left-hand pane of the main window, "Filters" with one
// child per protocol family. Choosing a usable family switches the device
// list to it and keeps it as NetworkProtocol; the root and unusable families
// refuse the selection, and the root never collapses.
#pragma once

#include "quorvel/admin/app/frame/icon_set.h"
#include "quorvel/ui/controls.h"

namespace quorvel::admin::app {

class ViewFrame;

// The tree of families beside the device list.
class NetworkView : public ui::VetoTree {
public:
    // The item-data role of an item's family (0 for the root).
    static constexpr int kFamilyRole = Qt::UserRole + 1;

    NetworkView(ViewFrame& frame, QWidget* parent = nullptr);

    // Every family item's icon: current (9), usable (10) or unusable (1).
    void UpdateIcons();
    IconSet& Icons() { return icons_; }
    QTreeWidgetItem* Root() const { return root_; }

    // The rule of a selection change to `to` (null: none): a usable family is
    // chosen and allowed, anything else refused.
    bool OnSelChanging(QTreeWidgetItem* to);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void SetIcon(QTreeWidgetItem* item, int position);

    ViewFrame& frame_;
    IconSet icons_;
    QTreeWidgetItem* root_ = nullptr;
};

}  // namespace quorvel::admin::app
