// Where the library's dialogs appear: over the widest window of the sheet.
#pragma once

class QWidget;

namespace quorvel::driver::ui {

// The ancestor with the widest window (at most 31 walked; a longer chain
// gives the direct parent), the window itself when none is wider.
QWidget* FindWidestAncestor(QWidget* window);
// Centred across and two fifths down over the widest ancestor's client area,
// kept inside the screen; repainted only when shown.
void CenterDialogOverSheet(QWidget* dialog);

}  // namespace quorvel::driver::ui
