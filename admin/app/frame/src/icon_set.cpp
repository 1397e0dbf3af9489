// The shared pictures by position, added to the image list in a fixed order.
#include "quorvel/admin/app/frame/icon_set.h"

#include "art.h"

#include <QAbstractItemView>

namespace quorvel::admin::app {

namespace {

// The positions in the order their pictures are added to the image list.
constexpr int kAdded[IconSet::kCount] = {
    IconSet::kNotPolled,     IconSet::kAnswered,     IconSet::kHomePage, IconSet::kNwServerNoRights,
    IconSet::kCurrentFamily, IconSet::kNwQueue,      IconSet::kNwServer, IconSet::kProgram,
    IconSet::kNwTree,        IconSet::kNwContainer,  IconSet::kSpare1,   IconSet::kSpare2,
    IconSet::kFilters,       IconSet::kUsableFamily, IconSet::kSilent,   IconSet::kUnusableFamily,
    IconSet::kNwTreeRefused, IconSet::kError,
};

}  // namespace

// Every position starts at -1, the value IndexOf also returns for a position outside the range.
IconSet::IconSet()
{
    for (int& i : indexes_) i = -1;
}

bool IconSet::Create()
{
    // A filled image list marks the set as built, so the accessors can call this each time without
    // adding the pictures twice.
    if (!images_.empty()) return true;
    images_.reserve(kCount);
    for (int position : kAdded) {
        // The index is taken before the picture is appended, so it is the slot the picture is
        // about to fill: kNotPolled gets 0, kAnswered 1, kHomePage 2. Pixmaps and icons grow
        // together, which lets Icon use the same index for icons_.
        indexes_[position] = int(images_.size());
        images_.push_back(art::IconPicture(position));
        icons_.emplace_back(images_.back());
    }
    return true;
}

bool IconSet::AttachToList(QAbstractItemView* list)
{
    if (!Create()) return false;
    if (list) list->setIconSize(QSize(kSize, kSize));
    return true;
}

bool IconSet::AttachToTree(QAbstractItemView* tree) { return AttachToList(tree); }

int IconSet::IndexOf(int position)
{
    Create();
    return position >= 0 && position < kCount ? indexes_[position] : -1;
}

QIcon IconSet::Icon(int position)
{
    const int index = IndexOf(position);
    // A position out of range gives a null icon, which draws nothing.
    return index < 0 ? QIcon() : icons_[std::size_t(index)];
}

const std::vector<QPixmap>& IconSet::Images()
{
    Create();
    return images_;
}

}  // namespace quorvel::admin::app
