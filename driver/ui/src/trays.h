// The printer sheet's trays: each tray's paper list and its box, and the
// tray-form table they are stored in.
#pragma once

#include "sheet_items.h"
#include "sheet_context.h"

#include <quorvel/core/types.h>
#include <quorvel/cpsui/compstui.h>

namespace quorvel::driver::ui {

// Tray item `tray` (an InputSlot option, or the manual feed after them) with its papers.
BOOL MakeTrayPaperList(BuilderState* state, int tray, const WORD* templ);
// A tray item's choices: no paper, then the forms (those the tray cannot take
// hidden), and its box.
BOOL MakeTrayChoiceType(SheetContext* context, OPTITEM* item, int tray, WORD language);
// The base id of a tray text of any of our languages, 0 for none.
UINT TrayTextToId(const WCHAR* text);
// The tray item a stored table's tray name stands for, -1 for none.
int FindTrayItem(const SheetContext* context, const WCHAR* text);
// The trays' papers and boxes from a stored table; without one every tray
// takes the default form, and the table is written where the user may.
void LoadTrayFormSelections(SheetContext* context, const BYTE* entries);
// The trays' boxes after a change of tray `changed` (-1: none): one box per
// paper, forced on for a paper only one tray holds.
void RefreshTrayItems(SheetContext* context, int changed);
// The trays the installed options rule out, disabled and emptied.
void UpdateTrayAvailability(SheetContext* context);
// The table of the trays' papers (size word first); its size, measured when buffer is null.
DWORD BuildTrayFormTable(const SheetContext* context, BYTE* buffer);
// Writes the table; a failed write puts the old one back.
bool SaveTrayFormTable(SheetContext* context);

}  // namespace quorvel::driver::ui
