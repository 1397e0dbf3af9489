// Controls of the framework that Qt lacks, and what item views share with the
// script's shots.
#pragma once

#include "quorvel/core/types.h"

#include <QTreeWidget>

#include <functional>

namespace quorvel::ui {

// The item-data role where an item view keeps the image-list position of a
// row's icon; a shot's dump lists it (as "icons") for every row that has one.
inline constexpr int kIconPositionRole = Qt::UserRole + 0x100;

// A tree whose selection change and collapse a handler may refuse, as the
// framework's tree notifications allow; Qt only reports them afterwards.
class QUORVEL_EXPORT VetoTree : public QTreeWidget {
public:
    explicit VetoTree(QWidget* parent = nullptr);

    // Asked before the current item changes, by mouse, keyboard or program
    // (`to` is null when the selection goes away); false keeps the old one.
    std::function<bool(QTreeWidgetItem* from, QTreeWidgetItem* to)> onSelChanging;
    // Asked before an item collapses; false keeps it open.
    std::function<bool(QTreeWidgetItem* item)> onCollapsing;

    // The item at a point of the viewport when the point is on its icon or
    // label (not on the indentation or past the text); null otherwise.
    QTreeWidgetItem* HitTest(const QPoint& viewportPoint) const;

private:
    class Selection;
    friend class Selection;
    bool Allow(const QModelIndex& from, const QModelIndex& to);
};

}  // namespace quorvel::ui
