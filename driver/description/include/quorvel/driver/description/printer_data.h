// Per-printer settings kept by the spooler as printer data, read by both
// drivers: the PrinterData record, the tray-to-form table and single values.
#pragma once

#include <quorvel/driver/description/image.h>

namespace quorvel::driver::description {

// The record's version and size, and the size of the halftone data beside it.
inline constexpr WORD kPrinterDataVersion = 0x40A;
inline constexpr WORD kPrinterDataSize = 108;
inline constexpr DWORD kDeviceHalftoneInfoSize = 132;

// The record's flags.
enum : DWORD { kPdMetric = 1, kPdPrinterHT = 2, kPdNotCp1252 = 4 };

// The PrinterData record: the installed memory, time-outs, language and the installable
// options' selections.
struct PrinterDataRecord {
    WORD version;
    WORD size;
    DWORD flags;
    DWORD memory;
    DWORD jobTimeout;
    DWORD waitTimeout;
    WORD languageIndex;
    BYTE reserved[18];
    WORD descriptionId;
    WORD installableCount;
    BYTE selections[64];

    // Little-endian bytes of the value.
    void Read(const BYTE* p);
    void Write(BYTE* p) const;
};
static_assert(offsetof(PrinterDataRecord, descriptionId) == 40 && offsetof(PrinterDataRecord, selections) == 44);
static_assert(sizeof(PrinterDataRecord) == 108);

// The pairs of printer data, each a size value then a data value.
enum PrinterDataPair { kPairTTFontSubTable = 0, kPairTrayForm = 1, kPairPrinterData = 2 };

// Reads the size value, then the data value of a pair; null when either fails.
BYTE* ReadPrinterDataValue(void* printer, DWORD* size, int pair);
void FreePrinterDataValue(void* block);

// The entries of the tray-to-form table (just past its size WORD), or null.
const BYTE* ReadTrayFormTable(void* printer);
void FreeTrayFormTable(const BYTE* entries);
// Null at the end of the table; else the next entry's position.
const BYTE* NextTrayFormEntry(const BYTE* position, const WCHAR** tray, const WCHAR** form, const WCHAR** printerForm,
                              WORD* flag);

// The record for this description, defaults when absent or not of our version.
PrinterDataRecord* GetPrinterDataRecord(void* printer, const PrinterDescription* image);
PrinterDataRecord* BuildDefaultPrinterData(void* printer, const PrinterDescription* image);
void FreePrinterDataRecord(PrinterDataRecord* record);
bool ReadDeviceHalftoneInfo(void* printer, BYTE* out132);

// The value CurDevHTInfo: flags, pattern size and pels per inch, then the 30
// colour-information values (chromaticities of red, green, blue, cyan,
// magenta, yellow and white, three gammas, six dye values), little-endian.
struct DeviceHalftoneInfo {
    DWORD flags;
    DWORD patternSize;
    DWORD pelsPerInch;
    LONG colorInfo[30];

    void Read(const BYTE* p);   // 132 bytes
    void Write(BYTE* p) const;  // 132 bytes
};
static_assert(sizeof(DeviceHalftoneInfo) == kDeviceHalftoneInfoSize);
// The printer's halftone record (CurDevHTInfo in its printer data); false when it has none of that size.
bool ReadDeviceHalftoneInfo(void* printer, DeviceHalftoneInfo* out);

}  // namespace quorvel::driver::description
