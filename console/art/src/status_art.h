// The status pane's printer pictures: one drawing per family, in the scene of
// the table row and frame that first names each id.
#pragma once

#include <QImage>

namespace quorvel::console {

struct PictureUse;

// A 240 x 157 picture of the scene `use` names.
QImage DrawStatusPicture(const PictureUse& use);

// A sheet of one family's rows, frames across, each labelled with its id.
QImage DrawStatusSheet(int family);

}  // namespace quorvel::console
