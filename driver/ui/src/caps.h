// The device capabilities, and the papers, bins and resolutions of a
// description in the order the capabilities and the sheets list them.
#pragma once

#include <quorvel/core/types.h>
#include <quorvel/driver/description/image.h>
#include <quorvel/driver/description/printer_data.h>
#include <quorvel/spooler/nt/spoolnt.h>

namespace quorvel::driver::ui {

using description::PrinterDataRecord;
using description::PrinterDescription;

// The sources a devmode names besides the trays' own bins: the manual feed, the
// envelope's manual feed and the form source.
inline constexpr SHORT kBinManual = 4, kBinEnvManual = 6, kBinFormSource = 15;

// DrvDeviceCapabilities: one DC_ code's answer for the devmode merged over the
// printer's defaults; an output buffer, when given, takes the entries.
DWORD DeviceCapabilities(HANDLE printer, const WCHAR* deviceName, WORD capability, void* output,
                         const DEVMODEW* devmode);
// The papers of the Paper feature, else PageSize: names (kFormNameChars each),
// paper numbers and sizes in tenths of a millimetre, each output optional; their count.
DWORD EnumPaperInfo(const PrinterDataRecord* record, const PrinterDescription* image, WCHAR* names, WORD* numbers,
                    LONG* sizes, const BYTE* privatePart);
// DC_MINEXTENT or DC_MAXEXTENT over the forms the description can print:
// width | length << 16 in tenths of a millimetre.
DWORD GetPaperExtent(const PrinterDescription* image, const FORM_INFO_1W* forms, DWORD count, WORD code);
// The bins' names (kBinNameChars each) in GetBins' order; their count.
DWORD GetBinNames(const PrinterDataRecord* record, WCHAR* names, const PrinterDescription* image);
// The bins: the automatic source (or the only one), the trays, the manual feed; their count.
DWORD GetBins(WORD* bins, const PrinterDescription* image);
// The resolutions as dpi pairs (the default one when none is listed); their count.
DWORD GetResolutions(LONG* pairs, const PrinterDescription* image);
// The bin of InputSlot option i, and back (-1 when the bin names no option).
WORD InputSlotBin(DWORD index);
int BinToInputSlot(const PrinterDescription* image, SHORT bin);

}  // namespace quorvel::driver::ui
