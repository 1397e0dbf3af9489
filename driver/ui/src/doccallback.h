// The document sheet's callback: each change the user makes goes into the
// working devmode, is checked against the description's constraints, and
// tells the property-sheet library what to read again.
#pragma once

#include <quorvel/core/types.h>
#include <quorvel/cpsui/compstui.h>

namespace quorvel::driver::ui {

// The sheet library's call on a change, an apply or the About button of the document sheet.
LONG DocumentSheetCallback(CPSUICBPARAM* param);

}  // namespace quorvel::driver::ui
