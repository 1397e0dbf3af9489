// The printer sheet: its tree (language, memory, halftone, the trays), its
// callback, its sheet function and PrinterProperties' rights probe.
#pragma once

#include "sheet_items.h"
#include "sheet_context.h"

#include <quorvel/core/types.h>
#include <quorvel/cpsui/compstui.h>

#include <cstdint>

namespace quorvel::driver::ui {

// The printer sheet's items (a TreeBuilder).
BOOL BuildDeviceTree(BuilderState* state);
// The sheet library's call on a change, an apply or the About button of the printer sheet.
LONG DeviceSheetCallback(CPSUICBPARAM* param);
// The device items into the context's record copy (memory, halftone, language).
void ApplyDeviceItems(SheetContext* context, OPTITEM* items, WORD count);
// The printer sheet function (DrvDevicePropertySheets).
LONG DevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM parameter);
// PrinterProperties' work: the printer sheet, read-only for whoever may not write the printer's data.
BOOL RunPrinterProperties(std::uintptr_t window, HANDLE printer);

}  // namespace quorvel::driver::ui
