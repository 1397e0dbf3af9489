// The tree whose handler may refuse a selection change or a collapse.
#include "quorvel/ui/controls.h"

#include <QHeaderView>
#include <QItemSelectionModel>

namespace quorvel::ui {

// Every change of the current item or the selection passes here before Qt makes it.
class VetoTree::Selection : public QItemSelectionModel {
public:
    Selection(VetoTree* tree) : QItemSelectionModel(tree->model(), tree), tree_(tree) {}

    void setCurrentIndex(const QModelIndex& index, SelectionFlags command) override
    {
        if (index.siblingAtColumn(0) != currentIndex().siblingAtColumn(0) && !tree_->Allow(currentIndex(), index))
            return;
        QItemSelectionModel::setCurrentIndex(index, command);
    }
    void select(const QModelIndex& index, SelectionFlags command) override
    {
        if (Selecting(command) && index.isValid() && !IsCurrent(index) && !tree_->Allow(currentIndex(), index)) return;
        QItemSelectionModel::select(index, command);
    }
    void select(const QItemSelection& selection, SelectionFlags command) override
    {
        if (Selecting(command)) {
            for (const QModelIndex& index : selection.indexes())
                if (!IsCurrent(index) && !tree_->Allow(currentIndex(), index)) return;
        }
        QItemSelectionModel::select(selection, command);
    }

private:
    static bool Selecting(SelectionFlags command) { return command & (Select | Toggle); }
    bool IsCurrent(const QModelIndex& index) const
    {
        return index.siblingAtColumn(0) == currentIndex().siblingAtColumn(0);
    }
    VetoTree* tree_;
};

VetoTree::VetoTree(QWidget* parent) : QTreeWidget(parent)
{
    QItemSelectionModel* old = selectionModel();
    auto* selection = new Selection(this);
    setSelectionModel(selection);
    delete old;
    // QTreeWidget wires the current item and selection signals to the selection model it
    // was made with only (up to Qt 6.4): the same wiring for this one, where Qt has it.
    const struct {
        const char* signal;
        const char* slot;
    } wiring[] = {
        {SIGNAL(currentChanged(QModelIndex, QModelIndex)), SLOT(_q_emitCurrentItemChanged(QModelIndex, QModelIndex))},
        {SIGNAL(selectionChanged(QItemSelection, QItemSelection)),
         SLOT(_q_selectionChanged(QItemSelection, QItemSelection))},
    };
    for (const auto& w : wiring)
        if (metaObject()->indexOfSlot(QMetaObject::normalizedSignature(w.slot + 1)) >= 0)
            QObject::connect(selection, w.signal, this, w.slot);
    QObject::connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        // Qt reports a collapse once it is done: a refused one is undone before anything paints.
        if (onCollapsing && !onCollapsing(item)) item->setExpanded(true);
    });
}

bool VetoTree::Allow(const QModelIndex& from, const QModelIndex& to)
{
    if (!onSelChanging) return true;
    return onSelChanging(itemFromIndex(from.siblingAtColumn(0)), itemFromIndex(to.siblingAtColumn(0)));
}

QTreeWidgetItem* VetoTree::HitTest(const QPoint& point) const
{
    QTreeWidgetItem* item = itemAt(point);
    if (!item) return nullptr;
    const QRect row = visualItemRect(item);
    const QFontMetrics fm(font());
    // The icon and the label: from the item's indentation to the end of its text.
    const int right = row.left() + iconSize().width() + 8 + fm.horizontalAdvance(item->text(0));
    return point.x() >= row.left() && point.x() <= right ? item : nullptr;
}

}  // namespace quorvel::ui
