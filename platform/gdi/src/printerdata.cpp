// The engine's printer-data call answers from the spooler's store.
#include <quorvel/gdi/engine.h>
#include <quorvel/spooler/printerdata.h>

DWORD EngGetPrinterData(HANDLE printer, const WCHAR* valueName, DWORD* type, BYTE* data, DWORD size, DWORD* needed)
{
    return quorvel::printerdata::GetPrinterDataValue(static_cast<const quorvel::printerdata::Printer*>(printer),
                                                     valueName, type, data, size, needed);
}
