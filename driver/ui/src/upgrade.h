// The upgrade of a printer's stored data and the printer events.
#pragma once

#include <quorvel/core/types.h>
#include <quorvel/driver/description/image.h>

namespace quorvel::driver::ui {

using description::PrinterDescription;

// The stored record brought to this version and written back.
BOOL UpgradePrinterData(HANDLE printer, const PrinterDescription* image);
// A tray-form table of the earlier form (no size word, no flags) rewritten in
// this one; a damaged table is left as it is (FALSE).
BOOL RepairTrayFormTable(HANDLE printer);
// The printer data's name of the user-mode driver file; the spooler's answer.
LONG SetUserModeDriver(HANDLE printer);
// The maker's print processor added when missing and set for the printer; an error code.
DWORD InstallPrintProcessor(HANDLE printer);
// The spool helper's language (win.ini [Fevrin] SplLang); a set value stays unless forced.
void WriteSplLang(WORD languageIndex, bool force);
// DrvUpgradePrinter's work: the forms, the record and the tray-form table of the printer.
BOOL RunUpgradePrinter(DWORD level, BYTE* upgradeInfo);
// DrvPrinterEvent's work on the initialise and cache-refresh events (the
// latter as the spooler itself): the record, the user-mode driver, the print
// processor, the watermark file and the help folder; other events are left alone.
BOOL RunPrinterEvent(WCHAR* printerName, int event);

}  // namespace quorvel::driver::ui
