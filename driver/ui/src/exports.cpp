// The library's exports: thin frames over its parts.
#include "exports.h"

#include "loaded_description.h"
#include "caps.h"
#include "user_devmode.h"
#include "devsheet.h"
#include "docsheet.h"
#include "entry.h"
#include "printerdata_io.h"
#include "query.h"
#include "upgrade.h"

#include <quorvel/driver/description/cache.h>

namespace quorvel::driver::ui {

namespace {

constexpr LONG kDevmodeSizeAnswer = description::kDriverDevmodeSize;
// DM_PROMPT brings up the sheet and DM_COPY has the result written to the caller's buffer, so the
// advanced call needs no mode argument of its own.
constexpr DWORD kAdvancedMode = DM_ADVANCED | DM_PROMPT | DM_COPY;
constexpr LONG kIdOk = 1, kIdCancel = 2;

// The driver's defaults for a printer known only by name, loaded past the cache.
bool FillDriverDefaults(WCHAR* printerName, DEVMODEW* out)
{
    HANDLE printer = nullptr;
    // Nothing is held yet when the open fails, so this is the one early return; the later failures
    // fall through to ClosePrinter.
    if (!OpenPrinterW(printerName, &printer, nullptr)) return false;
    bool done = false;
    // The block owns the driver record and the strings it points to, so `driver->pName` may be
    // used only inside this scope.
    if (Block info = GetPrinterDriverInfo(printer, 2)) {
        auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.get());
        std::u16string dataFile = DataFileHostPath(driver);
        PrinterDescription* image = nullptr;
        if (!dataFile.empty()) {
            // The lock covers the load alone. The image belongs to this call, so filling the
            // defaults from it runs unlocked.
            std::lock_guard lock(ConfigLock());
            image = driver::ui::LoadPrinterDescription(dataFile.c_str());
        }
        if (image) {
            done = driver::ui::SetDefaultDevmode(reinterpret_cast<DriverDevmode*>(out), driver->pName, image,
                                                 IsMetricCountry(), printer);
            // The image never enters the shared cache, so it is freed here whether or not the
            // defaults were set.
            description::FreePrinterDescription(image);
        }
    }
    ClosePrinter(printer);
    return done;
}

}  // namespace

}  // namespace quorvel::driver::ui

using namespace quorvel::driver::ui;

extern "C" {

QUORVEL_EXPORT BOOL DllInitialize(HANDLE module, ULONG reason, void*)
{
    // Thread attach and detach match neither test and just answer TRUE.
    if (reason == DLL_PROCESS_ATTACH) return ProcessAttach(module);
    if (reason == DLL_PROCESS_DETACH) return ProcessDetach();
    return TRUE;
}

QUORVEL_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, WCHAR* deviceName, WORD capability, void* output,
                                           DEVMODEW* devmode)
{
    return DeviceCapabilities(printer, deviceName, capability, output, devmode);
}

// The qualified name is needed: the using directive makes the namespace's function of the same
// name visible beside this export.
QUORVEL_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info) { return quorvel::driver::ui::DevQueryPrintEx(info); }

QUORVEL_EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM parameter)
{
    return DocumentPropertySheets(info, parameter);
}

QUORVEL_EXPORT LONG DrvDocumentProperties(std::uintptr_t window, HANDLE printer, WCHAR* deviceName, DEVMODEW* out,
                                          DEVMODEW* in, DWORD mode)
{
    // A size question is answered before the printer or either devmode is touched.
    if (mode == 0 || !out) return kDevmodeSizeAnswer;
    LONG r = RunDocumentProperties(window, printer, deviceName, out, in, mode);
    // A positive result becomes 1 (OK) and 0 becomes 2 (Cancel), while a negative one such as -1
    // passes through unchanged.
    return r > 0 ? kIdOk : r == 0 ? kIdCancel : r;
}

QUORVEL_EXPORT LONG DrvAdvancedDocumentProperties(std::uintptr_t window, HANDLE printer, WCHAR* deviceName,
                                                  DEVMODEW* out, DEVMODEW* in)
{
    if (!out) return kDevmodeSizeAnswer;
    // Cancel and failure both come back as 0 here, unlike in DrvDocumentProperties.
    return RunDocumentProperties(window, printer, deviceName, out, in, kAdvancedMode) > 0;
}

QUORVEL_EXPORT BOOL DrvConvertDevMode(WCHAR* printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode)
{
    int answer = ConvertDevModeWorker(printerName, in, out, size, mode, kDevmodeVersions);
    // kConvertDefaults leaves the defaults to be filled in here, which is done only for
    // CDM_DRIVER_DEFAULT. In another mode, or when the fill fails, the answer stays
    // kConvertDefaults and the export returns FALSE.
    if (answer == kConvertDefaults && mode == CDM_DRIVER_DEFAULT && FillDriverDefaults(printerName, out))
        answer = kConvertDone;
    return answer == kConvertDone;
}

QUORVEL_EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM parameter)
{
    return DevicePropertySheets(info, parameter);
}

QUORVEL_EXPORT BOOL PrinterProperties(std::uintptr_t window, HANDLE printer)
{
    return RunPrinterProperties(window, printer);
}

QUORVEL_EXPORT BOOL DrvUpgradePrinter(DWORD level, BYTE* upgradeInfo) { return RunUpgradePrinter(level, upgradeInfo); }

QUORVEL_EXPORT BOOL DrvPrinterEvent(WCHAR* printerName, int event, DWORD, LPARAM)
{
    return RunPrinterEvent(printerName, event);
}

}  // extern "C"
