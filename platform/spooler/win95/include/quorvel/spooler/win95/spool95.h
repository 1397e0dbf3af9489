// The Windows 95 spooler stand-in: monitors loaded from their registered
// Windows path (a bare file name is in the system directory), ports,
// printers, drivers, print processors and jobs. One copy per process (a
// shared library), used by its host spool95, by the monitors and by the
// helpers. QUORVEL_SPOOL95_FAIL=Function:k:error[,...] fails the k-th call of
// that function in the process with that error, for tests.
#pragma once

#include "quorvel/core/comm.h"
#include "quorvel/core/types.h"

#include <cstdint>
#include <string>

// A handle of the spooler's, as the monitors take one.
using HANDLE = void*;

extern "C" {

// EnumPorts' records: level 1 the name, level 2 with its monitor, description and type.
struct PORT_INFO_1A {
    char* pName;
};
struct PORT_INFO_2A {
    char* pPortName;
    char* pMonitorName;
    char* pDescription;
    DWORD fPortType;
    DWORD Reserved;
};
// PORT_INFO_2A's fPortType.
enum : DWORD { PORT_TYPE_WRITE = 1, PORT_TYPE_READ = 2, PORT_TYPE_NET_ATTACHED = 4 };

// EnumMonitors' records: level 1 the name, level 2 with its environment and library.
struct MONITOR_INFO_1A {
    char* pName;
};
struct MONITOR_INFO_2A {
    char* pName;
    char* pEnvironment;
    char* pDLLName;
};

// A job's submission time.
struct SYSTEMTIME95 {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// A job's record at level 1.
struct JOB_INFO_1A {
    DWORD JobId;
    char* pPrinterName;
    char* pMachineName;
    char* pUserName;
    char* pDocument;
    char* pDatatype;
    char* pStatus;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD TotalPages;
    DWORD PagesPrinted;
    SYSTEMTIME95 Submitted;
};
// JOB_INFO_1A's Status bits.
enum : DWORD {
    JOB_STATUS_PAUSED = 0x1,
    JOB_STATUS_ERROR = 0x2,
    JOB_STATUS_DELETING = 0x4,
    JOB_STATUS_SPOOLING = 0x8,
    JOB_STATUS_PRINTING = 0x10,
    JOB_STATUS_PRINTED = 0x80,
};
// SetJob's commands.
enum : DWORD {
    JOB_CONTROL_PAUSE = 1,
    JOB_CONTROL_RESUME = 2,
    JOB_CONTROL_CANCEL = 3,
    JOB_CONTROL_RESTART = 4,
    JOB_CONTROL_DELETE = 5,
    JOB_CONTROL_SENT_TO_PRINTER = 6,
};
// SetPrinter's level-0 command.
enum : DWORD { PRINTER_CONTROL_SET_STATUS = 4 };

// StartDocPort's document records, levels 1 and 2.
struct DOC_INFO_1A {
    char* pDocName;
    char* pOutputFile;
    char* pDatatype;
};
struct DOC_INFO_2A {
    char* pDocName;
    char* pOutputFile;
    char* pDatatype;
    DWORD dwMode;
    DWORD JobId;
};

// A printer's whole record. The spooler keeps name, port, driver, print
// processor, data type, attributes and the two priorities; the rest reads as
// none (Status 0, cJobs the jobs queued in this process).
struct PRINTER_INFO_2A {
    char* pServerName;
    char* pPrinterName;
    char* pShareName;
    char* pPortName;
    char* pDriverName;
    char* pComment;
    char* pLocation;
    void* pDevMode;
    char* pSepFile;
    char* pPrintProcessor;
    char* pDatatype;
    char* pParameters;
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
struct PRINTER_INFO_5A {
    char* pPrinterName;
    char* pPortName;
    DWORD Attributes;
    DWORD DeviceNotSelectedTimeout;
    DWORD TransmissionRetryTimeout;
};
enum : DWORD {
    PRINTER_ENUM_DEFAULT = 0x1,
    PRINTER_ENUM_LOCAL = 0x2,
    PRINTER_ATTRIBUTE_DEFAULT = 0x4,
    PRINTER_ATTRIBUTE_ENABLE_BIDI = 0x800,
};

// A driver's record: level 1 the name, level 3 its files and monitor.
struct DRIVER_INFO_1A {
    char* pName;
};
// Dependent files: names each ended by a NUL, the list by an empty name.
struct DRIVER_INFO_3A {
    DWORD cVersion;
    char* pName;
    char* pEnvironment;
    char* pDriverPath;
    char* pDataFile;
    char* pConfigFile;
    char* pHelpFile;
    char* pDependentFiles;
    char* pMonitorName;
    char* pDefaultDataType;
};

// The spooler passes the platform's comm time-outs.
using COMMTIMEOUTS95 = COMMTIMEOUTS;

// The port monitor's table, filled by its InitializeMonitorEx.
struct MONITOR95 {
    BOOL (*pfnEnumPorts)(char* pName, DWORD Level, BYTE* pPorts, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned);
    BOOL (*pfnOpenPort)(char* pName, HANDLE* pHandle);
    BOOL (*pfnOpenPortEx)(char* pPortName, char* pPrinterName, HANDLE* pHandle, MONITOR95* pMonitor);
    BOOL (*pfnStartDocPort)(HANDLE hPort, char* pPrinterName, DWORD JobId, DWORD Level, BYTE* pDocInfo);
    BOOL (*pfnWritePort)(HANDLE hPort, BYTE* pBuffer, DWORD cbBuf, DWORD* pcbWritten);
    BOOL (*pfnReadPort)(HANDLE hPort, BYTE* pBuffer, DWORD cbBuffer, DWORD* pcbRead);
    BOOL (*pfnEndDocPort)(HANDLE hPort);
    BOOL (*pfnClosePort)(HANDLE hPort);
    BOOL (*pfnAddPort)(char* pName, void* hWnd, char* pMonitorName);
    BOOL (*pfnConfigurePort)(char* pName, void* hWnd, char* pPortName);
    BOOL (*pfnDeletePort)(char* pName, void* hWnd, char* pPortName);
    BOOL(*pfnGetPrinterDataFromPort)
    (HANDLE hPort, DWORD ControlID, char* pValueName, char* lpInBuffer, DWORD cbInBuffer, char* lpOutBuffer,
     DWORD cbOutBuffer, DWORD* lpcbReturned);
    BOOL (*pfnSetPortTimeOuts)(HANDLE hPort, COMMTIMEOUTS95* lpCTO, DWORD reserved);
};

// A monitor library's two entries, as the spooler finds them.
using InitializeMonitorExFn = BOOL (*)(char* pRegistryRoot, MONITOR95* pMonitor);
using DllEntryPointFn = BOOL (*)(HANDLE hModule, DWORD reason, void* reserved);
// DllEntryPoint's reasons.
enum : DWORD { DLL_PROCESS_DETACH = 0, DLL_PROCESS_ATTACH = 1 };
// The spooler's own errors.
enum : DWORD {
    ERROR_INVALID_ENVIRONMENT = 1805,
    ERROR_UNKNOWN_MONITOR = 3000,
    ERROR_PRINTER_DRIVER_IN_USE = 3001,
    ERROR_PRINT_PROCESSOR_ALREADY_INSTALLED = 3003,
    ERROR_PRINT_MONITOR_IN_USE = 3008,
};

// Monitors: added (its library loaded, InitializeMonitorEx called), deleted, listed.
QUORVEL_EXPORT BOOL AddMonitorA(char* pName, DWORD Level, BYTE* pMonitors);
QUORVEL_EXPORT BOOL DeleteMonitorA(char* pName, char* pEnvironment, char* pMonitorName);
QUORVEL_EXPORT BOOL EnumMonitorsA(char* pName, DWORD Level, BYTE* pMonitors, DWORD cbBuf, DWORD* pcbNeeded,
                                  DWORD* pcReturned);
// Ports, through the monitor that has them: added, configured, deleted, listed.
QUORVEL_EXPORT BOOL AddPortA(char* pName, void* hWnd, char* pMonitorName);
QUORVEL_EXPORT BOOL ConfigurePortA(char* pName, void* hWnd, char* pPortName);
QUORVEL_EXPORT BOOL DeletePortA(char* pName, void* hWnd, char* pPortName);
QUORVEL_EXPORT BOOL EnumPortsA(char* pName, DWORD Level, BYTE* pPorts, DWORD cbBuf, DWORD* pcbNeeded,
                               DWORD* pcReturned);
// A printer handle opened and closed.
QUORVEL_EXPORT BOOL OpenPrinterA(char* pPrinterName, HANDLE* phPrinter, void* pDefault);
QUORVEL_EXPORT BOOL ClosePrinter(HANDLE hPrinter);
// A job's record read, and a command on a job.
QUORVEL_EXPORT BOOL GetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, BYTE* pJob, DWORD cbBuf, DWORD* pcbNeeded);
QUORVEL_EXPORT BOOL SetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, BYTE* pJob, DWORD Command);
// Level 0 with PRINTER_CONTROL_SET_STATUS sets the status; level 2 (Command
// 0) writes the record back: port, driver, processor, data type, attributes,
// priorities (the name stays: another one gives ERROR_INVALID_PRINTER_NAME).
QUORVEL_EXPORT BOOL SetPrinterA(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD Command);
QUORVEL_EXPORT BOOL GetPrinterA(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD cbBuf, DWORD* pcbNeeded);
// Level 2. A port a registered monitor offers goes to that monitor; LPT1:-LPT3:
// and COM1:-COM4: that none offers are the spooler's own, whose jobs go to the
// platform's device files. Errors: 1802 for a name taken (any case), 1797 an
// unknown driver (an empty one is accepted), 1798 an unknown processor, 1796
// an unknown port. PRINTER_ATTRIBUTE_DEFAULT makes it the one default printer.
QUORVEL_EXPORT HANDLE AddPrinterA(char* pName, DWORD Level, BYTE* pPrinter);
QUORVEL_EXPORT BOOL DeletePrinter(HANDLE hPrinter);
// PRINTER_ENUM_LOCAL (else none), levels 2 and 5.
QUORVEL_EXPORT BOOL EnumPrintersA(DWORD Flags, char* Name, DWORD Level, BYTE* pPrinterEnum, DWORD cbBuf,
                                  DWORD* pcbNeeded, DWORD* pcReturned);

// Drivers and print processors. "Windows 4.0", "Windows 95 x86" and null are
// the one local environment (stored as given); any other gives 1805.
// Level 3; a driver of the same name is replaced.
QUORVEL_EXPORT BOOL AddPrinterDriverA(char* pName, DWORD Level, BYTE* pDriverInfo);
// Levels 1 and 3.
QUORVEL_EXPORT BOOL EnumPrinterDriversA(char* pName, char* pEnvironment, DWORD Level, BYTE* pDriverInfo, DWORD cbBuf,
                                        DWORD* pcbNeeded, DWORD* pcReturned);
// The printer's driver, levels 1 and 3: driver, data, config and help files as
// paths in the system directory, dependent files by name as added.
QUORVEL_EXPORT BOOL GetPrinterDriverA(HANDLE hPrinter, char* pEnvironment, DWORD Level, BYTE* pDriverInfo, DWORD cbBuf,
                                      DWORD* pcbNeeded);
// 3001 while a printer uses it, 1797 when there is none of that name.
QUORVEL_EXPORT BOOL DeletePrinterDriverA(char* pName, char* pEnvironment, char* pDriverName);
// Recorded, never loaded; "WinPrint" is built in (3003 when the name exists).
QUORVEL_EXPORT BOOL AddPrintProcessorA(char* pName, char* pEnvironment, char* pPathName, char* pPrintProcessorName);
// Level 1: the system directory, where Windows 95 keeps printer drivers
// ("C:\WINDOWS\SYSTEM"); other levels fail with ERROR_INVALID_LEVEL.
QUORVEL_EXPORT BOOL GetPrinterDriverDirectoryA(char* pName, char* pEnvironment, DWORD Level, BYTE* pDriverDirectory,
                                               DWORD cbBuf, DWORD* pcbNeeded);

}  // extern "C"

namespace quorvel::spooler::win95 {

// Submits a job (the bytes of a file) to a printer; its id, or 0 with the last error.
QUORVEL_EXPORT DWORD SubmitJob(const std::string& printer, const std::string& document, std::string data);
// Marks a job for deletion, as a user deleting it in the queue.
QUORVEL_EXPORT BOOL DeleteJob(const std::string& printer, DWORD jobId);
// Waits (real time, at most timeoutMs) until the printer has no jobs left.
QUORVEL_EXPORT BOOL WaitIdle(const std::string& printer, std::int64_t timeoutMs);
// One line per status change: "<ms since first job> 0x<status>".
QUORVEL_EXPORT std::string StatusLog(const std::string& printer);
// One line per finished job: "<id> <result> <bytes>".
QUORVEL_EXPORT std::string JobLog(const std::string& printer);
// What the last failed call of this thread found wrong with a file, "PATH:
// CAUSE": a table that does not read or cannot be saved, a monitor library
// that does not load; "" when none did. Taking it clears it.
QUORVEL_EXPORT std::string TakeFailureDetail();
// Number of printer handles open in this process.
QUORVEL_EXPORT int OpenPrinterHandles();
// Text for `monitors`, `ports`, `drivers`, `printers` and `processors`: the
// stored rows with " | " between fields ("FALSE 1009" for a damaged store).
QUORVEL_EXPORT std::string ListMonitors();
QUORVEL_EXPORT std::string ListPorts(DWORD level);
QUORVEL_EXPORT std::string ListDrivers();
QUORVEL_EXPORT std::string ListPrinters();
QUORVEL_EXPORT std::string ListProcessors();

}  // namespace quorvel::spooler::win95
