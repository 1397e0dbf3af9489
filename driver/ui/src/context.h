// The description's papers as the printer's forms, the printer's default
// devmode, and making and closing the sheet context.
#pragma once

#include "sheet_context.h"

#include <quorvel/spooler/nt/spoolnt.h>

namespace quorvel::driver::ui {

// The description's page sizes as printer forms, once per printer (the value
// "Forms?" records it); a form the spooler has keeps its own size.
bool RegisterDescriptionForms(HANDLE printer, const PrinterDescription* image);
// The forms registered again where a user form took a description form's name.
void RefreshDescriptionForms(HANDLE printer, const PrinterDescription* image);
// The printer's stored devmode replaced by the driver's defaults when it is of
// another version or size; 1 when it was replaced.
int RefreshDefaultDevmode(HANDLE printer, const PrinterDescription* image);
// A context with its working devmode: the defaults, the printer's devmode,
// then the caller's (unless the stored one was just replaced); null on failure.
SheetContext* CreateSheetContext(HANDLE printer, const DEVMODEW* caller);
// Frees a context with its heap, its watermark state and its description.
void CloseSheetContext(SheetContext* context);
// A live context whose both self pointers are intact; looked up before it is read.
bool IsValidContext(const SheetContext* context);
// A text copied into the heap (an ANSI one widened); null for none or when the heap is exhausted.
WCHAR* HeapWideFromAnsi(const char* ansi, Arena* heap);
WCHAR* HeapWideCopy(const WCHAR* wide, Arena* heap);
// The driver's help file, else pscript.hlp in the driver directory, in the heap.
WCHAR* GetHelpFilePath(HANDLE printer, Arena* heap);

}  // namespace quorvel::driver::ui
