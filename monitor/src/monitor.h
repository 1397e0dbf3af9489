// The monitor's entry points (its table) and what its parts share.
#pragma once

#include "portlist.h"
#include "quorvel/core/comm.h"
#include "quorvel/spooler/win95/spool95.h"

namespace quorvel::monitor {

BOOL EnumPorts(char* pName, DWORD Level, BYTE* pPorts, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned);
BOOL OpenPort(char* pName, HANDLE* pHandle);
BOOL StartDocPort(HANDLE hPort, char* pPrinterName, DWORD JobId, DWORD Level, BYTE* pDocInfo);
BOOL WritePort(HANDLE hPort, BYTE* pBuffer, DWORD cbBuf, DWORD* pcbWritten);
BOOL ReadPort(HANDLE hPort, BYTE* pBuffer, DWORD cbBuffer, DWORD* pcbRead);
BOOL EndDocPort(HANDLE hPort);
BOOL ClosePort(HANDLE hPort);
BOOL AddPort(char* pName, void* hWnd, char* pMonitorName);
BOOL ConfigurePort(char* pName, void* hWnd, char* pPortName);
BOOL DeletePort(char* pName, void* hWnd, char* pPortName);
BOOL GetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, char* pValueName, char* lpInBuffer, DWORD cbInBuffer,
                            char* lpOutBuffer, DWORD cbOutBuffer, DWORD* lpcbReturned);
BOOL SetPortTimeOuts(HANDLE hPort, COMMTIMEOUTS95* lpCTO, DWORD reserved);

// The DCB a COM port is set to: its default comm configuration, else its
// win.ini [ports] value. pName may end in a colon.
void GetPortDcb(const char* pName, DCB* dcb);

// Turns the connected-printer scan on (InitializeMonitorEx) or off (unit tests).
void EnableScan(bool on);
// Forgets the time of the last scan, so the next EnumPorts starts one (unit tests).
void ResetScanClock();
// True while a scan thread runs.
bool ScanRunning();

// Seconds a QNT job whose printer cannot be opened waits for its target.
DWORD TargetWaitSeconds();

// Chunk size of WritePort and how often one chunk is tried.
enum : DWORD { kChunkSize = 1344, kChunkTries = 3, kRetryPauseMs = 1000 };

}  // namespace quorvel::monitor

extern "C" {
QUORVEL_EXPORT BOOL InitializeMonitorEx(char* pRegistryRoot, MONITOR95* pMonitor);
QUORVEL_EXPORT BOOL DllEntryPoint(HANDLE hModule, DWORD reason, void* reserved);
}
