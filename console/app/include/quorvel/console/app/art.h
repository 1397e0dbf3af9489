// The console's pictures, drawn at build time (console/art) into Qt resources.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace quorvel::console {

// A tree bitmap (134 to 137) with its mask colour (red 128) made clear.
QPixmap TreeBitmap(int id);
// A tree item's icon: the normal bitmap, and the other when selected.
QIcon TreeIcon(int normal, int selected);
// Button `index` (0 to 7) of toolbar 128.
QIcon ToolbarButton(int index);
// Icon 128, 152, 154 or 155.
QIcon ConsoleIcon(int id);
// A status picture (240 x 157) by its bitmap id; null for an id without one.
QImage StatusPicture(int id);

}  // namespace quorvel::console
