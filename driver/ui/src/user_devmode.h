// What the user side adds to the description library's devmode: the maker's
// print processor, the languages of our texts, the system's version, the
// copy-out to a caller and the conversion worker of the spooler's call.
#pragma once

#include <quorvel/core/types.h>
#include <quorvel/driver/description/devmode.h>
#include <quorvel/driver/description/image.h>
#include <quorvel/spooler/nt/spoolnt.h>

namespace quorvel::driver::ui {

using description::DriverDevmode;
using description::PrinterDescription;

// Whether the printer prints through the maker's print processor.
bool IsMakerPrintProcessor(HANDLE printer);
// The byte count a caller's devmode claims (dmSize + dmDriverExtra), 0 for none.
DWORD CallerDevmodeBytes(const DEVMODEW* devmode);
// The library's defaults for the printer, with the maker's processor (and the
// copies it keeps) and the languages of our texts.
bool SetDefaultDevmode(DriverDevmode* dm, const WCHAR* deviceName, const PrinterDescription* image, bool metric,
                       HANDLE printer);
// A caller's devmode over the defaults, then what is this printer's: our
// language mask, the maker's processor, the copy limit, the helper program.
bool MergeDevmode(DriverDevmode* dm, const DEVMODEW* caller, const PrinterDescription* image, HANDLE printer);
// Whether the spool helper program handles the job (its name in the private
// part): the library's decision, then this system's (always on Windows 2000).
void DecideHelperProgram(BYTE* publicPart, BYTE* privatePart);
// The devmode into a caller's buffer in the sizes and versions `header` gives
// (the whole devmode without one).
bool CopyDevmodeOut(const DriverDevmode& dm, const DEVMODEW* header, DEVMODEW* out);

// The driver's devmode version and private size, and those of the 3.51 form.
struct DevmodeVersions {
    WORD driverVersion;
    WORD driverExtra;
    WORD version351;
    WORD extra351;
};
inline constexpr DevmodeVersions kDevmodeVersions{0x40A, description::kPrivateDevmodeSize, 0x350, 112};
// The worker's answers: failed (the last error set), converted, or the
// driver's defaults are for the caller to fill in.
enum : int { kConvertFailed = 0, kConvertDone = 1, kConvertDefaults = 2 };
// The spooler's devmode conversion (CDM_CONVERT, CDM_CONVERT351,
// CDM_DRIVER_DEFAULT); `count` takes the size needed or written.
int ConvertDevModeWorker(const WCHAR* printerName, const DEVMODEW* in, DEVMODEW* out, LONG* count, DWORD mode,
                         const DevmodeVersions& versions);
// The invocation of the Duplex option of that keyword, null when there is none.
const char* GetDuplexInvocation(const PrinterDescription* image, const char* keyword);
// The Duplex keyword of a dmDuplex value: "DuplexTumble", "DuplexNoTumble" or "None".
const char* DuplexOptionKeyword(SHORT duplex);

}  // namespace quorvel::driver::ui
