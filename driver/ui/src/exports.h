// The library's exports, as the spooler and applications find them by name
// (kelduin.map lets exactly these out): thin frames over its parts.
#pragma once

#include <quorvel/core/module.h>
#include <quorvel/core/types.h>
#include <quorvel/cpsui/compstui.h>
#include <quorvel/spooler/nt/spoolnt.h>

#include <cstdint>

extern "C" {
// The process attach and detach.
QUORVEL_EXPORT BOOL DllInitialize(HANDLE module, ULONG reason, void* reserved);
// A capability of the printer (a DC_ code), its entries into `output` when given.
QUORVEL_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, WCHAR* deviceName, WORD capability, void* output,
                                           DEVMODEW* devmode);
// Whether a job can print as its devmode stands.
QUORVEL_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info);
// The document sheet function.
QUORVEL_EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM parameter);
// A document's settings: the sheet when the mode prompts, else without a window.
QUORVEL_EXPORT LONG DrvDocumentProperties(std::uintptr_t window, HANDLE printer, WCHAR* deviceName, DEVMODEW* out,
                                          DEVMODEW* in, DWORD mode);
// The document sheet for an application's advanced settings.
QUORVEL_EXPORT LONG DrvAdvancedDocumentProperties(std::uintptr_t window, HANDLE printer, WCHAR* deviceName,
                                                  DEVMODEW* out, DEVMODEW* in);
// The spooler's devmode conversion.
QUORVEL_EXPORT BOOL DrvConvertDevMode(WCHAR* printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode);
// The printer sheet function.
QUORVEL_EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM parameter);
// The printer sheet, owned by `window`.
QUORVEL_EXPORT BOOL PrinterProperties(std::uintptr_t window, HANDLE printer);
// A printer's data brought to this driver.
QUORVEL_EXPORT BOOL DrvUpgradePrinter(DWORD level, BYTE* upgradeInfo);
// The spooler's printer events.
QUORVEL_EXPORT BOOL DrvPrinterEvent(WCHAR* printerName, int event, DWORD flags, LPARAM parameter);
}
