// The library's exports: thin frames over its parts. The printer sheets, the
// upgrade and the printer events come later; until then they answer as a call
// the library does not implement.
#include "kelduin.h"

#include <quorvel/description/cache.h>

namespace quorvel::kelduin {

namespace {

constexpr LONG kDevmodeSizeAnswer = desc::kDriverDevmodeSize;
constexpr DWORD kAdvancedMode = DM_ADVANCED | DM_PROMPT | DM_COPY;
constexpr LONG kIdOk = 1, kIdCancel = 2;

// The driver's defaults for a printer known only by name, loaded past the cache.
bool FillDriverDefaults(WCHAR* printerName, DEVMODEW* out)
{
    HANDLE printer = nullptr;
    if (!OpenPrinterW(printerName, &printer, nullptr)) return false;
    bool done = false;
    if (Block info = GetPrinterDriverInfo(printer, 2)) {
        auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.get());
        std::u16string dataFile = DataFileHostPath(driver);
        PrinterDescription* image = nullptr;
        if (!dataFile.empty()) {
            std::lock_guard lock(ConfigLock());
            image = kelduin::LoadPrinterDescription(dataFile.c_str());
        }
        if (image) {
            done = kelduin::SetDefaultDevmode(reinterpret_cast<DriverDevmode*>(out), driver->pName, image,
                                              IsMetricCountry(), printer);
            desc::FreePrinterDescription(image);
        }
    }
    ClosePrinter(printer);
    return done;
}

}  // namespace

}  // namespace quorvel::kelduin

using namespace quorvel::kelduin;

extern "C" {

QUORVEL_EXPORT BOOL DllInitialize(HANDLE module, ULONG reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH) return ProcessAttach(module);
    if (reason == DLL_PROCESS_DETACH) return ProcessDetach();
    return TRUE;
}

QUORVEL_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, WCHAR* deviceName, WORD capability, void* output,
                                           DEVMODEW* devmode)
{
    return DeviceCapabilities(printer, deviceName, capability, output, devmode);
}

QUORVEL_EXPORT BOOL DevQueryPrintEx(DEVQUERYPRINT_INFO* info) { return quorvel::kelduin::DevQueryPrintEx(info); }

QUORVEL_EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM parameter)
{
    return DocumentPropertySheets(info, parameter);
}

QUORVEL_EXPORT LONG DrvDocumentProperties(std::uintptr_t window, HANDLE printer, WCHAR* deviceName, DEVMODEW* out,
                                          DEVMODEW* in, DWORD mode)
{
    if (mode == 0 || !out) return kDevmodeSizeAnswer;
    LONG r = RunDocumentProperties(window, printer, deviceName, out, in, mode);
    return r > 0 ? kIdOk : r == 0 ? kIdCancel : r;
}

QUORVEL_EXPORT LONG DrvAdvancedDocumentProperties(std::uintptr_t window, HANDLE printer, WCHAR* deviceName,
                                                  DEVMODEW* out, DEVMODEW* in)
{
    if (!out) return kDevmodeSizeAnswer;
    return RunDocumentProperties(window, printer, deviceName, out, in, kAdvancedMode) > 0;
}

QUORVEL_EXPORT BOOL DrvConvertDevMode(WCHAR* printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode)
{
    int answer = ConvertDevModeWorker(printerName, in, out, size, mode, kDevmodeVersions);
    if (answer == kConvertDefaults && mode == CDM_DRIVER_DEFAULT && FillDriverDefaults(printerName, out))
        answer = kConvertDone;
    return answer == kConvertDone;
}

QUORVEL_EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO*, LPARAM)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return -1;
}

QUORVEL_EXPORT BOOL PrinterProperties(std::uintptr_t, HANDLE)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

QUORVEL_EXPORT BOOL DrvUpgradePrinter(DWORD, BYTE*)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

QUORVEL_EXPORT BOOL DrvPrinterEvent(WCHAR*, int, DWORD, LPARAM)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

}  // extern "C"
