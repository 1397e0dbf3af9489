// The engine's printer-data call answers from the spooler's store.
#include <quorvel/gdi/engine.h>
#include <quorvel/spooler/printerdata/printerdata.h>

#include "context_private.h"

// Passes the query on to the spooler's store, with the engine handle taken as the store's Printer,
// and logs arguments and needed size when logging is on.
DWORD EngGetPrinterData(HANDLE printer, const WCHAR* valueName, DWORD* type, BYTE* data, DWORD size, DWORD* needed)
{
    quorvel::gdi::detail::EngineCall call("EngGetPrinterData");
    if (call.Logging()) call.Args().Wide("name", valueName).Int("size", size);
    const DWORD r = quorvel::spooler::printerdata::GetPrinterDataValue(
        static_cast<const quorvel::spooler::printerdata::Printer*>(printer), valueName, type, data, size, needed);
    // The caller may pass no needed pointer, so it is tested first.
    if (call.Logging() && needed) call.Out().Int("needed", *needed);
    return call.Return(r);
}
