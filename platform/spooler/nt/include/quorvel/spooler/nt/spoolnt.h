// The Windows NT spooler stand-in: printers, drivers, forms, print processors,
// printer data and held jobs kept under the machine root, with the calls the
// driver configuration library and applications make. One copy per process (a
// shared library), shared by its host spoolhost and the drivers it loads, so
// they share one last error and one identity. Buffers follow the platform's
// rules: records from the buffer's start, strings from its end; a short buffer
// fails with ERROR_INSUFFICIENT_BUFFER and the size needed.
// Records use this build's own 64-bit layouts; nothing stored depends on them.
#pragma once

#include "quorvel/core/module.h"    // FARPROC
#include "quorvel/core/rect.h"      // the forms' sizes and areas
#include "quorvel/core/registry.h"  // the value types of printer data
#include "quorvel/core/types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {

// The spooler's errors beside the core's.
enum : DWORD {
    ERROR_INVALID_LEVEL = 124,
    ERROR_INVALID_ENVIRONMENT = 1805,
    ERROR_INVALID_FORM_NAME = 1902,
    ERROR_PRINT_PROCESSOR_ALREADY_INSTALLED = 3003,
};

// Access rights of a printer handle.
enum : DWORD {
    PRINTER_ACCESS_ADMINISTER = 0x4,
    PRINTER_ACCESS_USE = 0x8,
    PRINTER_READ = 0x20008,
    PRINTER_ALL_ACCESS = 0xF000C,
};

// Printer attributes; ENABLE_DEVQ is "hold mismatched documents".
enum : DWORD { PRINTER_ATTRIBUTE_ENABLE_DEVQ = 0x80 };

// The public part of a devmode (dmSpecVersion 0x401, 220 bytes); a driver's
// private part follows it (dmDriverExtra bytes).
struct DEVMODEW {
    WCHAR dmDeviceName[32];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    SHORT dmOrientation;
    SHORT dmPaperSize;
    SHORT dmPaperLength;
    SHORT dmPaperWidth;
    SHORT dmScale;
    SHORT dmCopies;
    SHORT dmDefaultSource;
    SHORT dmPrintQuality;
    SHORT dmColor;
    SHORT dmDuplex;
    SHORT dmYResolution;
    SHORT dmTTOption;
    SHORT dmCollate;
    WCHAR dmFormName[32];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
};
// The public part's layout is what drivers and devmode files rely on.
static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmSpecVersion) == 64 && offsetof(DEVMODEW, dmSize) == 68);
static_assert(offsetof(DEVMODEW, dmDriverExtra) == 70 && offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmPaperSize) == 78 && offsetof(DEVMODEW, dmDefaultSource) == 88);
static_assert(offsetof(DEVMODEW, dmFormName) == 102 && offsetof(DEVMODEW, dmBitsPerPel) == 168);

// Modes of the document-properties calls.
enum : DWORD {
    DM_UPDATE = 0x1,
    DM_COPY = 0x2,
    DM_PROMPT = 0x4,
    DM_MODIFY = 0x8,
    DM_ADVANCED = 0x10,
    DM_NOPERMISSION = 0x20,
    DM_USER_DEFAULT = 0x40,
    DM_OUT_DEFAULT = DM_UPDATE,
    DM_OUT_BUFFER = DM_COPY,
    DM_IN_PROMPT = DM_PROMPT,
    DM_IN_BUFFER = DM_MODIFY,
};

// OpenPrinter's defaults: the data type, the devmode and the access asked for.
struct PRINTER_DEFAULTSW {
    WCHAR* pDatatype;
    DEVMODEW* pDevMode;
    DWORD DesiredAccess;
};

// A printer's whole record at level 2.
struct PRINTER_INFO_2W {
    WCHAR* pServerName;
    WCHAR* pPrinterName;
    WCHAR* pShareName;
    WCHAR* pPortName;
    WCHAR* pDriverName;
    WCHAR* pComment;
    WCHAR* pLocation;
    DEVMODEW* pDevMode;
    WCHAR* pSepFile;
    WCHAR* pPrintProcessor;
    WCHAR* pDatatype;
    WCHAR* pParameters;
    void* pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};

// A driver's record at level 2: its version, name, environment and three files.
struct DRIVER_INFO_2W {
    DWORD cVersion;
    WCHAR* pName;
    WCHAR* pEnvironment;
    WCHAR* pDriverPath;
    WCHAR* pDataFile;
    WCHAR* pConfigFile;
};

// A driver's record at level 3: level 2's and its help, dependent files, monitor, data type.
struct DRIVER_INFO_3W {
    DWORD cVersion;
    WCHAR* pName;
    WCHAR* pEnvironment;
    WCHAR* pDriverPath;
    WCHAR* pDataFile;
    WCHAR* pConfigFile;
    WCHAR* pHelpFile;
    WCHAR* pDependentFiles;  // zero-separated names ended by an empty one
    WCHAR* pMonitorName;
    WCHAR* pDefaultDataType;
};

// Form flags; sizes are in micrometres.
enum : DWORD { FORM_USER = 0, FORM_BUILTIN = 1, FORM_PRINTER = 2 };

// A form: its flags, name, size and imageable area.
struct FORM_INFO_1W {
    DWORD Flags;
    WCHAR* pName;
    SIZEL Size;
    RECTL ImageableArea;
};

// A print processor's record.
struct PRINTPROCESSOR_INFO_1W {
    WCHAR* pName;
};

// What the spooler and applications hand a driver.
struct DEVQUERYPRINT_INFO {
    WORD cbSize;
    WORD Level;
    HANDLE hPrinter;
    DEVMODEW* pDevMode;
    WCHAR* pszErrorStr;
    DWORD cchErrorStr;
    DWORD cchNeeded;
};

// What the spooler hands DrvDocumentPropertySheets: the printer, the devmodes and the mode.
struct DOCUMENTPROPERTYHEADER {
    WORD cbSize;
    WORD Reserved;
    HANDLE hPrinter;
    WCHAR* pszPrinterName;
    DEVMODEW* pdmIn;
    DEVMODEW* pdmOut;
    DWORD cbOut;
    DWORD fMode;
};

// DEVICEPROPERTYHEADER's flag: the caller may not change the printer's data.
enum : WORD { DPS_NOPERMISSION = 0x1 };

// What the spooler hands DrvDevicePropertySheets.
struct DEVICEPROPERTYHEADER {
    WORD cbSize;
    WORD Flags;
    HANDLE hPrinter;
    WCHAR* pszPrinterName;
};

// What DrvUpgradePrinter gets: the printer and the old driver's folder.
struct DRIVER_UPGRADE_INFO_1 {
    WCHAR* pPrinterName;
    WCHAR* pOldDriverDirectory;
};

// DrvPrinterEvent's events.
enum : int {
    PRINTER_EVENT_INITIALIZE = 3,
    PRINTER_EVENT_DELETE = 4,
    PRINTER_EVENT_CACHE_REFRESH = 5,
};

// Modes of the devmode conversion.
enum : DWORD { CDM_CONVERT = 1, CDM_CONVERT351 = 2, CDM_DRIVER_DEFAULT = 4 };

// The driver's entries, as the spooler and applications call them.
using DllInitializeFn = BOOL (*)(HANDLE module, ULONG reason, void* reserved);
using DrvPrinterEventFn = BOOL (*)(WCHAR* printerName, int event, DWORD flags, LPARAM param);
using DrvUpgradePrinterFn = BOOL (*)(DWORD level, BYTE* upgradeInfo);
using DevQueryPrintExFn = BOOL (*)(DEVQUERYPRINT_INFO* info);
using DrvDocumentPropertiesFn = LONG (*)(std::uintptr_t window, HANDLE printer, WCHAR* deviceName, DEVMODEW* out,
                                         DEVMODEW* in, DWORD mode);
using DrvAdvancedDocumentPropertiesFn = LONG (*)(std::uintptr_t window, HANDLE printer, WCHAR* deviceName,
                                                 DEVMODEW* out, DEVMODEW* in);
using DrvDeviceCapabilitiesFn = DWORD (*)(HANDLE printer, WCHAR* deviceName, WORD capability, void* output,
                                          DEVMODEW* devmode);
using PrinterPropertiesFn = BOOL (*)(std::uintptr_t window, HANDLE printer);
using DrvConvertDevModeFn = BOOL (*)(WCHAR* printerName, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode);

// Printers. A null name opens the server (forms, drivers, processors).
QUORVEL_EXPORT BOOL OpenPrinterW(const WCHAR* pPrinterName, HANDLE* phPrinter, const PRINTER_DEFAULTSW* pDefault);
QUORVEL_EXPORT BOOL ClosePrinter(HANDLE hPrinter);
QUORVEL_EXPORT HANDLE AddPrinterW(const WCHAR* pName, DWORD Level, BYTE* pPrinter);
QUORVEL_EXPORT BOOL DeletePrinter(HANDLE hPrinter);
QUORVEL_EXPORT BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD cbBuf, DWORD* pcbNeeded);
QUORVEL_EXPORT BOOL SetPrinterW(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD Command);

// Drivers: version 2, environment "Windows NT x86".
QUORVEL_EXPORT BOOL AddPrinterDriverW(const WCHAR* pName, DWORD Level, BYTE* pDriverInfo);
QUORVEL_EXPORT BOOL GetPrinterDriverW(HANDLE hPrinter, const WCHAR* pEnvironment, DWORD Level, BYTE* pDriverInfo,
                                      DWORD cbBuf, DWORD* pcbNeeded);
QUORVEL_EXPORT BOOL GetPrinterDriverDirectoryW(const WCHAR* pName, const WCHAR* pEnvironment, DWORD Level,
                                               BYTE* pDriverDirectory, DWORD cbBuf, DWORD* pcbNeeded);

// Printer data; the results are error codes (ERROR_MORE_DATA for a short buffer).
QUORVEL_EXPORT DWORD GetPrinterDataW(HANDLE hPrinter, const WCHAR* pValueName, DWORD* pType, BYTE* pData, DWORD nSize,
                                     DWORD* pcbNeeded);
QUORVEL_EXPORT DWORD SetPrinterDataW(HANDLE hPrinter, const WCHAR* pValueName, DWORD Type, const BYTE* pData,
                                     DWORD cbData);
QUORVEL_EXPORT DWORD DeletePrinterDataW(HANDLE hPrinter, const WCHAR* pValueName);

// Forms, kept for the whole server: the built-in forms, then the added ones.
QUORVEL_EXPORT BOOL EnumFormsW(HANDLE hPrinter, DWORD Level, BYTE* pForm, DWORD cbBuf, DWORD* pcbNeeded,
                               DWORD* pcReturned);
QUORVEL_EXPORT BOOL GetFormW(HANDLE hPrinter, const WCHAR* pFormName, DWORD Level, BYTE* pForm, DWORD cbBuf,
                             DWORD* pcbNeeded);
QUORVEL_EXPORT BOOL AddFormW(HANDLE hPrinter, DWORD Level, BYTE* pForm);
QUORVEL_EXPORT BOOL DeleteFormW(HANDLE hPrinter, const WCHAR* pFormName);

// Print processors: "WinPrint" is built in; added ones are recorded, never loaded.
QUORVEL_EXPORT BOOL EnumPrintProcessorsW(const WCHAR* pName, const WCHAR* pEnvironment, DWORD Level,
                                         BYTE* pPrintProcessorInfo, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned);
QUORVEL_EXPORT BOOL AddPrintProcessorA(const char* pName, const char* pEnvironment, const char* pPathName,
                                       const char* pPrintProcessorName);

// The calling thread acts as the spooler (administrator) until the token is
// handed back; both are noted (see TakeNotes).
QUORVEL_EXPORT HANDLE RevertToPrinterSelf();
QUORVEL_EXPORT BOOL ImpersonatePrinterClient(HANDLE hToken);

// The application side: each loads the printer's driver and passes the call on.
QUORVEL_EXPORT LONG DocumentPropertiesW(std::uintptr_t hWnd, HANDLE hPrinter, WCHAR* pDeviceName,
                                        DEVMODEW* pDevModeOutput, DEVMODEW* pDevModeInput, DWORD fMode);
QUORVEL_EXPORT LONG AdvancedDocumentPropertiesW(std::uintptr_t hWnd, HANDLE hPrinter, WCHAR* pDeviceName,
                                                DEVMODEW* pDevModeOutput, DEVMODEW* pDevModeInput);
QUORVEL_EXPORT int DeviceCapabilitiesW(const WCHAR* pDevice, const WCHAR* pPort, WORD fwCapability, WCHAR* pOutput,
                                       const DEVMODEW* pDevMode);
QUORVEL_EXPORT BOOL PrinterPropertiesW(std::uintptr_t hWnd, HANDLE hPrinter);

}  // extern "C"

namespace quorvel::spooler::nt {

// The stand-in's environment, driver version, built-in processor and data type.
inline constexpr const char16_t* kEnvironment = u"Windows NT x86";
inline constexpr DWORD kDriverVersion = 2;
inline constexpr const char16_t* kBuiltinProcessor = u"WinPrint";
inline constexpr const char16_t* kDatatypeRaw = u"RAW";
// Characters of the reason buffer a held-job query gets.
inline constexpr DWORD kQueryReasonChars = 256;

// Who the process is: QUORVEL_SPOOL_IDENTITY ("admin", the default, or
// "user"; anything else is a user) unless set here.
enum class Identity { kAdmin, kUser };
QUORVEL_EXPORT void SetProcessIdentity(Identity identity);
// The calling thread's identity (the spooler's after RevertToPrinterSelf).
QUORVEL_EXPORT Identity CurrentIdentity();

// The k-th call of the API from now fails with ERROR_NOT_ENOUGH_MEMORY
// (0 switches it off). ClosePrinter is not counted: a close always works.
QUORVEL_EXPORT void FailCallAt(long k);

// Lines about spooler calls that changed identity ("revert", "impersonate")
// or were refused ("SetPrinterDataW FreeMem: 5") since the last take.
QUORVEL_EXPORT std::vector<std::string> TakeNotes();

// The length of a devmode held in `bytes` (dmSize + dmDriverExtra), or 0 when
// the bytes cannot hold one (too short, a size below the public fields).
QUORVEL_EXPORT DWORD DevmodeBytes(const BYTE* bytes, size_t size);

// Driver events and calls of the spooler itself, with the printer's driver
// loaded as needed. FALSE with the last error when the driver or its entry is missing.
QUORVEL_EXPORT BOOL PrinterEvent(const std::u16string& printer, int event);
// DrvUpgradePrinter level 1 with the directory of the printer's driver files.
QUORVEL_EXPORT BOOL UpgradePrinter(const std::u16string& printer);
QUORVEL_EXPORT BOOL ConvertDevMode(const std::u16string& printer, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode);
// The printer's driver loaded as the spooler's own calls load it, and its entry
// by name; null with the last error when the printer, driver or entry is missing.
QUORVEL_EXPORT FARPROC PrinterDriverEntry(const std::u16string& printer, const char* name);
// Detaches every driver loaded in this process (DllInitialize reason 0), once;
// hosts call it before they end, while their windowing still runs.
QUORVEL_EXPORT void UnloadDrivers();

// Jobs. Without the hold attribute a job's data replaces the port file (a
// Windows path); with it the driver's DevQueryPrintEx decides first, and a job
// it refuses is held with the reason as its status (kept under the root).
enum class JobOutcome { kFailed, kPrinted, kHeld };
struct JobInfo {
    DWORD id = 0;
    std::u16string document;
    std::u16string status;
    std::vector<BYTE> devmode;
    std::uint64_t bytes = 0;
};
// The devmode (its bytes; empty: the printer's default) and data are copied.
// kHeld leaves the last error 0 when the driver held the job, and
// ERROR_CANTWRITE when its port could not be written (the status says why).
QUORVEL_EXPORT JobOutcome SubmitJob(const std::u16string& printer, const std::u16string& document,
                                    const std::vector<BYTE>& devmode, const std::string& data, DWORD* jobId);
// Asks the driver again; prints the job when it agrees.
QUORVEL_EXPORT JobOutcome ResumeJob(const std::u16string& printer, DWORD jobId);
QUORVEL_EXPORT BOOL DeleteJob(const std::u16string& printer, DWORD jobId);
QUORVEL_EXPORT BOOL ListJobs(const std::u16string& printer, std::vector<JobInfo>* jobs);

// All state as stable text: printers (with their printer data and held jobs),
// drivers, added forms and print processors; devmodes and data in hex.
// FALSE with the last error when a store file is damaged.
QUORVEL_EXPORT BOOL Dump(std::string* text);

}  // namespace quorvel::spooler::nt
