// The document sheet: the sheet function with its pages, and the document
// properties with and without a window.
#pragma once

#include <quorvel/core/types.h>
#include <quorvel/cpsui/compstui.h>
#include <quorvel/spooler/nt/spoolnt.h>

#include <cstdint>

namespace quorvel::driver::ui {

// The document properties without a window: the size of the driver's devmode,
// or the working devmode copied out for DM_UPDATE and DM_COPY.
LONG DocumentPropertiesNoUI(DOCUMENTPROPERTYHEADER* request);
// DrvDocumentProperties' work: the sheet when `mode` prompts, else the request without one.
LONG RunDocumentProperties(std::uintptr_t window, HANDLE printer, WCHAR* deviceName, DEVMODEW* out, DEVMODEW* in,
                           DWORD mode);
// The document sheet function (DrvDocumentPropertySheets): no info is the request without a window.
LONG DocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM parameter);

}  // namespace quorvel::driver::ui
