// The spooler's per-printer data store: named, typed values of each printer,
// kept in a file under the machine root. The graphics engine's printer-data
// call and the spooler's calls both answer from here.
#pragma once

#include <quorvel/core/types.h>

#include <string>
#include <vector>

namespace quorvel::spooler::printerdata {

// Value types, with the registry's numbers.
inline constexpr DWORD kTypeSz = 1;
inline constexpr DWORD kTypeBinary = 3;
inline constexpr DWORD kTypeDword = 4;

// An open printer: its name, as the spooler hands it to a driver.
struct Printer;

// An open printer's data: opened by name, closed, and the name it was opened by.
QUORVEL_EXPORT Printer* OpenPrinterData(const WCHAR* printerName);
QUORVEL_EXPORT void ClosePrinterData(Printer* printer);
QUORVEL_EXPORT const WCHAR* PrinterDataName(const Printer* printer);

// Reads a value. ERROR_SUCCESS with *needed = its size; ERROR_MORE_DATA with
// *needed set when `size` is too small (nothing copied); ERROR_FILE_NOT_FOUND
// when the value does not exist. `type`, `data` and `needed` may be null.
QUORVEL_EXPORT DWORD GetPrinterDataValue(const Printer* printer, const WCHAR* valueName, DWORD* type, BYTE* data,
                                         DWORD size, DWORD* needed);
// Stores a value (replacing one of the same name, compared without case),
// saved atomically before it returns.
QUORVEL_EXPORT DWORD SetPrinterDataValue(const Printer* printer, const WCHAR* valueName, DWORD type, const BYTE* data,
                                         DWORD size);
QUORVEL_EXPORT DWORD DeletePrinterDataValue(const Printer* printer, const WCHAR* valueName);

// Every value of a printer in stored order (the spooler's state dump):
// ERROR_SUCCESS (an empty list when nothing is stored) or ERROR_BADDB.
struct Value {
    DWORD type = 0;
    std::u16string name;
    std::vector<BYTE> data;
};
QUORVEL_EXPORT DWORD ListPrinterDataValues(const Printer* printer, std::vector<Value>* values);
// Removes all of a printer's data, as its data goes when the printer is deleted.
QUORVEL_EXPORT DWORD DeletePrinterDataStore(const Printer* printer);

}  // namespace quorvel::spooler::printerdata
