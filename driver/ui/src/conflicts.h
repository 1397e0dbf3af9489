// The Conflicts dialog (100): the marked choice of an item, what it
// conflicts with, and the user's way out.
#pragma once

#include "sheet_context.h"

#include <quorvel/core/types.h>
#include <quorvel/cpsui/compstui.h>

namespace quorvel::driver::ui {

// The dialog's answers beside Cancel (2).
enum : LONG { kConflictResolve = 108, kConflictIgnore = 101 };
// Dialog 100 for one item, owned by the sheet window: Resolve 108, Cancel 2 or Ignore 101.
LONG RunConflictsDialog(SheetContext* context, OPTITEM* item, bool closing);

}  // namespace quorvel::driver::ui
