// The 16 x 16 pictures that the filter tree, the device list and the NetWare
// windows address by position. Each window builds one; the image list is made
// on first use, its pictures added in a fixed order, and each position keeps
// the index its picture got.
#pragma once

#include "quorvel/admin/app/frame/icon_positions.h"

#include <QIcon>
#include <QPixmap>

#include <vector>

class QAbstractItemView;

namespace quorvel::admin::app {

// The pictures of one window, by position.
class IconSet : public IconPositions {
public:
    IconSet();
    virtual ~IconSet() = default;

    // The view's small images (a list) or normal images (a tree); both make the image list on first use.
    bool AttachToList(QAbstractItemView* list);
    bool AttachToTree(QAbstractItemView* tree);

    // The picture of a position; a null icon for a position outside the set.
    QIcon Icon(int position);
    // Image-list indexes of the NetWare windows' pictures.
    int GetServerIndex() { return IndexOf(kNwServer); }
    int GetTreeIndex() { return IndexOf(kNwTree); }
    int GetContainerIndex() { return IndexOf(kNwContainer); }
    int IndexOf(int position);
    // The image list, in the order the pictures were added.
    const std::vector<QPixmap>& Images();

private:
    bool Create();

    int indexes_[kCount];
    std::vector<QPixmap> images_;
    std::vector<QIcon> icons_;
};

}  // namespace quorvel::admin::app
