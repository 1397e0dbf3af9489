// The program's own pictures, drawn when first asked for: the icon set's
// sixteen-pixel images, the toolbar's buttons and the program's icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace quorvel::admin::app::art {

// One of the icon set's pictures by position, on white.
QPixmap IconPicture(int position);
// A toolbar button of the command, 16 x 15, on a transparent ground.
QPixmap ToolButton(int command);
QIcon ProgramIcon();

}  // namespace quorvel::admin::app::art
