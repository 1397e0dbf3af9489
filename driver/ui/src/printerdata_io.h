// The spooler queries the library makes, and the readers and writers of the
// printer data both drivers read.
#pragma once

#include <quorvel/core/types.h>
#include <quorvel/driver/description/image.h>
#include <quorvel/driver/description/printer_data.h>
#include <quorvel/spooler/nt/spoolnt.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace quorvel::driver::ui {

using description::PrinterDataRecord;
using description::PrinterDescription;

// A block the spooler's answer was fetched into, freed with free().
struct FreeDelete {
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<BYTE, FreeDelete>;

// The spooler's size-then-fetch protocol into one malloc'ed block; nullptr, with the last
// error, when either call fails.
Block FetchSized(const std::function<BOOL(BYTE* buffer, DWORD size, DWORD* needed)>& call);

// The printer's information at a level (PRINTER_INFO_2W at level 2); null when refused.
Block GetPrinterInfo(HANDLE printer, DWORD level);
// The printer's driver information at a level; null when refused.
Block GetPrinterDriverInfo(HANDLE printer, DWORD level);
// The spooler's forms as FORM_INFO_1W records, `count` of them.
Block GetPrinterForms(HANDLE printer, DWORD* count);
// The driver's data file as a host path, from level-2 driver information.
std::u16string DataFileHostPath(const DRIVER_INFO_2W* info);

// Whether the machine's country measures in millimetres (all but the United
// States, Canada and Latin America).
bool IsMetricCountry();
// The library's default record with the user-side flags (metric, code page).
PrinterDataRecord* BuildDefaultPrinterData(HANDLE printer, const PrinterDescription* image);
// The stored record read defensively into a zeroed 108-byte record: at most the
// value's length, its size field and 108 bytes; a value shorter than 22 bytes
// or of a later version counts as missing (the default record).
PrinterDataRecord* ReadStoredPrinterData(HANDLE printer, const PrinterDescription* image);
// One of the size-and-value pairs (0 the TrueType font table, 1 the tray-form
// table, 2 the record): the size, then the bytes.
bool WritePrinterDataValue(HANDLE printer, const BYTE* data, DWORD size, int pair);
// The tray-form table's pair.
bool WriteTrayFormTable(HANDLE printer, const BYTE* table, DWORD size);
// The record's pair, with the values read beside it (FreeMem in kilobytes, PrinterHT).
bool WritePrinterDataRecord(HANDLE printer, const PrinterDataRecord& record);
// The device's halftone information (CurDevHTInfo, 132 bytes).
bool WriteDeviceHalftoneInfo(HANDLE printer, const BYTE* info132);
// A four-byte value of the printer data; false when missing or of another size.
bool ReadDwordValue(HANDLE printer, const WCHAR* name, DWORD* value);

}  // namespace quorvel::driver::ui
