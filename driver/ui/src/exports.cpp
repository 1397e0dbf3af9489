// The library's exports: thin frames over its parts. The printer sheets, the
// prompting document sheets, the upgrade and the printer events come later;
// until then they answer as a call the library does not implement.
#include "kelduin.h"

#include <quorvel/description/cache.h>

namespace quorvel::kelduin {

namespace {

constexpr LONG kDevmodeSizeAnswer = desc::kDriverDevmodeSize;
constexpr DWORD kAdvancedMode = DM_ADVANCED | DM_PROMPT | DM_COPY;
constexpr LONG IDOK = 1, IDCANCEL = 2;

LONG RunDocumentProperties(HANDLE printer, WCHAR* deviceName, DEVMODEW* out, DEVMODEW* in, DWORD mode)
{
    DOCUMENTPROPERTYHEADER request{};
    request.cbSize = sizeof request;
    request.hPrinter = printer;
    request.pszPrinterName = deviceName;
    request.pdmIn = in;
    request.pdmOut = out;
    request.cbOut = 0;
    request.fMode = mode;
    if (mode & DM_PROMPT) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return -1;
    }
    return DocumentPropertiesNoUI(&request);
}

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

LONG DocumentPropertiesNoUI(DOCUMENTPROPERTYHEADER* request)
{
    request->cbOut = kDevmodeSizeAnswer;
    if (request->fMode == 0 || !request->pdmOut) return kDevmodeSizeAnswer;
    SheetContext* context = CreateSheetContext(request->hPrinter, request->pdmIn);
    if (!context) return -1;
    if (request->fMode & (DM_UPDATE | DM_COPY)) CopyDevmodeOut(context->devmode, request->pdmIn, request->pdmOut);
    CloseSheetContext(context);
    return 1;
}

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

QUORVEL_EXPORT LONG DrvDocumentPropertySheets(void* callRecord, LPARAM parameter)
{
    if (callRecord) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return -1;
    }
    if (!parameter) return -1;
    return DocumentPropertiesNoUI(reinterpret_cast<DOCUMENTPROPERTYHEADER*>(parameter));
}

QUORVEL_EXPORT LONG DrvDocumentProperties(std::uintptr_t, HANDLE printer, WCHAR* deviceName, DEVMODEW* out,
                                          DEVMODEW* in, DWORD mode)
{
    if (mode == 0 || !out) return kDevmodeSizeAnswer;
    LONG r = RunDocumentProperties(printer, deviceName, out, in, mode);
    return r > 0 ? IDOK : r == 0 ? IDCANCEL : r;
}

QUORVEL_EXPORT LONG DrvAdvancedDocumentProperties(std::uintptr_t, HANDLE printer, WCHAR* deviceName, DEVMODEW* out,
                                                  DEVMODEW* in)
{
    if (!out) return kDevmodeSizeAnswer;
    return RunDocumentProperties(printer, deviceName, out, in, kAdvancedMode) > 0;
}

QUORVEL_EXPORT BOOL DrvConvertDevMode(WCHAR* printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode)
{
    int answer = ConvertDevModeWorker(printerName, in, out, size, mode, kDevmodeVersions);
    if (answer == kConvertDefaults && mode == CDM_DRIVER_DEFAULT && FillDriverDefaults(printerName, out))
        answer = kConvertDone;
    return answer == kConvertDone;
}

QUORVEL_EXPORT LONG DrvDevicePropertySheets(void*, LPARAM)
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
