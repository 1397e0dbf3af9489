// The conflict marks on the choices of the document sheet's items, and the
// Conflicts dialog for the marked choices that are selected.
#pragma once

#include "sheet_context.h"

#include <quorvel/core/types.h>
#include <quorvel/cpsui/compstui.h>

namespace quorvel::driver::ui {

// A choice's conflict code, with the warning mark shown while it is non-zero.
void SetConflictMark(OPTITEM* item, int choice, DWORD code);
// The marks of every choice that conflicts with the selections, forms included.
void UpdateConflictMarks(SheetContext* context, OPTITEM* items, WORD count);
// The option a Source choice stands for, -1 for the automatic and manual choices.
int SourceChoiceOption(const SheetContext* context, int choice);
// The Conflicts dialog for each item whose choice is marked, until one is
// cancelled or, unless closing, ignored; Resolve moves the item to its first
// free choice. The last answer, IDOK when none was asked.
LONG ShowConflicts(SheetContext* context, OPTITEM* items, WORD count, bool closing);
// The conflicts of the items that stand for features, the source and the form, as the sheet applies.
LONG CheckItemConflictsAtApply(SheetContext* context, OPTITEM* items, WORD count);

}  // namespace quorvel::driver::ui
