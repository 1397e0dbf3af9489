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

}  // namespace quorvel::driver::ui
