// The document items' choices written into a devmode, by item code.
#pragma once

#include "sheet_context.h"

#include <quorvel/core/types.h>
#include <quorvel/cpsui/compstui.h>

namespace quorvel::driver::ui {

// Writes the items' choices into the devmode; the UI index of the last
// feature touched, kNoFeature (0xFFFF) when none. `userChange` is the user's
// own change of these items (only that opens the User Defined Size dialog).
WORD ApplyItemsToDevmode(SheetContext* context, DriverDevmode* dm, OPTITEM* items, WORD count, bool userChange = false);

}  // namespace quorvel::driver::ui
