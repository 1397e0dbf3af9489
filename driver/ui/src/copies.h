// The document sheet's copies: how many a job may ask for, by its source and
// the printer's caps, and the Copies item kept within that.
#pragma once

#include "sheet_context.h"

#include <quorvel/core/types.h>
#include <quorvel/cpsui/compstui.h>

namespace quorvel::driver::ui {

// Whether a job of the devmode feeds from a tower (an InputSlot option whose
// keyword begins "To"), found from dmDefaultSource as the renderer finds it.
bool FeedsTower(const PrinterDescription* image, const DriverDevmode& dm);
// The most copies the sheet offers: the devmode's copy limit, to a tower when it feeds one.
LONG CopiesLimit(const SheetContext* context, const DriverDevmode& dm);
// After a change: the Copies item's range follows the source and its count stays within it;
// true when the item changed (it is marked OPTIF_CHANGED).
bool FitCopiesToSource(SheetContext* context, OPTITEM* items, WORD count);

}  // namespace quorvel::driver::ui
