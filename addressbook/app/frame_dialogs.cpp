// The main window's person and group dialogs, its find window and the status
// bar's text for the control under the mouse.

#include "frame.h"

namespace quorvel::addressbook {

void OmbrelFrame::OnNewPerson() {}

void OmbrelFrame::OnNewGroup() {}

void OmbrelFrame::OnProperties(const RowData&) {}

void OmbrelFrame::OnFind() {}

void OmbrelFrame::OnStatusHover(QWidget*) {}

}  // namespace quorvel::addressbook
