// The document option tree: the standard items the property-sheet library
// places on its own page and the maker's items, each showing the choice the
// working devmode holds.
#pragma once

#include "sheet_items.h"
#include "sheet_context.h"

#include <quorvel/core/types.h>

namespace quorvel::driver::ui {

// The document sheet's items, in their order (a TreeBuilder).
BOOL BuildDocumentTree(BuilderState* state);
// The icon of a form name: an envelope for a word "Env" or one starting "Envelope".
DWORD FormIconId(const WCHAR* name, WORD language);
// The Source choice a devmode's dmDefaultSource stands for.
LONG SourceShownChoice(const SheetContext* context, const DriverDevmode& dm);
// Whether a job of the devmode feeds from a tower (an InputSlot option whose
// keyword begins "To"), found from dmDefaultSource as the renderer finds it.
bool FeedsTower(const PrinterDescription* image, const DriverDevmode& dm);
// The most copies the sheet offers: 99 with PrinterCaps bit 1 or, in PCL mode, to a tower; else 999.
LONG CopiesLimit(const SheetContext* context, const DriverDevmode& dm);
// After a change: the Copies item's range follows the source and its count stays within it;
// true when the item changed (it is marked OPTIF_CHANGED).
bool FitCopiesToSource(SheetContext* context, OPTITEM* items, WORD count);

}  // namespace quorvel::driver::ui
