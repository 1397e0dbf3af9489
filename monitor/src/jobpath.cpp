// The monitor entry, its table and the path of a job through a port.
#include "dialogs.h"
#include "monitor.h"

#include "quorvel/core/clock.h"
#include "quorvel/core/file.h"
#include "quorvel/core/profile.h"
#include "quorvel/core/registry.h"
#include "quorvel/net/wnet/wnet.h"

#include <cstring>
#include <vector>

namespace quorvel::monitor {
namespace {

HANDLE g_module = nullptr;

enum : DWORD { FILE_FLAG_NO_BUFFERING = 0x20000000u, kErrorOutOfPaper = 28 };

// The printer status a failed open of a QNT target shows.
DWORD StatusForError(DWORD error)
{
    switch (error) {
        case kErrorOutOfPaper: return 0x100010;
        case ERROR_WRITE_FAULT: return 0x100080;
        case ERROR_BAD_NETPATH: return 0x801000;
        case ERROR_BAD_NET_NAME: return 0x1000;
        default: return 0x201;
    }
}

void SetStatus(HANDLE printer, DWORD status)
{
    if (printer) SetPrinterA(printer, 0, reinterpret_cast<BYTE*>(&status), PRINTER_CONTROL_SET_STATUS);
}

// True when the spooler marks the job for deletion. The buffer is this call's own.
bool JobDeleting(HANDLE printer, DWORD jobId)
{
    DWORD needed = 0;
    // The first call only asks for the size. Any failure here answers false, so WaitForTarget goes
    // on waiting instead of dropping the job.
    GetJobA(printer, jobId, 1, nullptr, 0, &needed);
    if (needed < sizeof(JOB_INFO_1A)) return false;
    std::vector<BYTE> buf(needed);
    if (!GetJobA(printer, jobId, 1, buf.data(), needed, &needed)) return false;
    JOB_INFO_1A info;
    std::memcpy(&info, buf.data(), sizeof info);
    return info.Status & JOB_STATUS_DELETING;
}

// Opens a local name the way a captured port is opened: a device connected
// to a network printer goes to its share.
TargetFile OpenLocal(const std::string& fileName, DWORD access, DWORD share, DWORD creation)
{
    TargetFile t;
    std::string remote = quorvel::net::wnet::ConnectionOf(fileName);
    // A connected device whose share cannot be opened is a failure; there is no second try on the
    // local name. The caller finds the reason in the last error.
    if (!remote.empty()) {
        DWORD error = 0;
        t.share = quorvel::net::wnet::OpenShare(remote, &error);
        if (!t.share) SetLastError(error);
        return t;
    }
    t.file = CreateFile(fileName.c_str(), access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Failure is stored as null, because later code tests the handle simply for being set.
    if (t.file == INVALID_HANDLE_VALUE) t.file = nullptr;
    return t;
}

// A path starting with two backslashes is opened as a share. Anything else must already exist and
// is opened for this job alone, with no sharing.
TargetFile OpenTarget(const char* path)
{
    TargetFile t;
    if (path[0] == '\\' && path[1] == '\\') {
        DWORD error = 0;
        t.share = quorvel::net::wnet::OpenShare(path, &error);
        if (!t.share) SetLastError(error);
        return t;
    }
    t.file = CreateFile(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (t.file == INVALID_HANDLE_VALUE) t.file = nullptr;
    return t;
}

void Truncate(TargetFile& t)
{
    // Files opened with OPEN_ALWAYS keep their old contents, so a shorter job would leave a tail
    // of the previous one. Shares and failed opens are passed over, which lets StartDocPort call
    // this before it checks the target.
    if (t.file) {
        SetFilePointer(t.file, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(t.file);
    }
}

// The time-outs a job sets on a local port.
void SetJobTimeouts(COMMTIMEOUTS* cto)
{
    // Only these three fields change; the others keep what the caller read from the device.
    cto->WriteTotalTimeoutConstant = 3000;
    cto->ReadTotalTimeoutConstant = 5000;
    cto->ReadIntervalTimeout = 200;
}

// Waits for a QNT port's target, showing the trouble in the printer status.
BOOL WaitForTarget(PortEntry* e, char* printerName)
{
    // On success the printer handle passes to the entry and CloseJob closes it. On cancellation it
    // is closed here, and the time-out is reached only when there is no handle.
    HANDLE printer = nullptr;
    if (!OpenPrinterA(printerName, &printer, nullptr)) printer = nullptr;
    const auto start = quorvel::clock::TickCount64();
    const std::uint64_t limit = std::uint64_t(TargetWaitSeconds()) * 1000;
    for (;;) {
        // The target is read again at every try: a port configured while its job waits
        // (or loaded before its target was written) sends the job to the new target.
        char target[kTargetSize];
        {
            // Locked just for the copy, since the open that follows may take long and must not
            // block the other ports.
            PortGuard guard(PortLock());
            std::memcpy(target, e->targetPath, sizeof target);
        }
        TargetFile t = OpenTarget(target);
        if (t.valid()) {
            SetStatus(printer, 0);
            e->target = t;
            e->printer = printer;
            return TRUE;
        }
        // Taken at once, before the spooler calls below can replace it.
        DWORD error = GetLastError();
        DWORD status = StatusForError(error);
        if (printer && JobDeleting(printer, e->jobId)) {
            SetStatus(printer, 0);
            ClosePrinter(printer);
            // Set after the cleanup calls, so that they cannot overwrite the code the caller sees.
            SetLastError(ERROR_CANCELLED);
            return FALSE;
        }
        SetStatus(printer, status);
        // The limit counts only without a printer handle; with one, the job waits until the target
        // opens or the job is deleted. A setting of 300 gives 300000 ms, and 0 gives up after the
        // first failed try.
        if (!printer && quorvel::clock::TickCount64() - start >= limit) {
            SetLastError(error);
            return FALSE;
        }
        // A pause before every retry, so no error makes the wait spin.
        quorvel::clock::Sleep(kRetryPauseMs);
    }
}

// Turns a handle back into its entry, or null when it is null or lacks the signature. The
// signature is read through the pointer, so a handle must not be used once its entry has been
// deleted.
PortEntry* Entry(HANDLE hPort)
{
    auto* e = static_cast<PortEntry*>(hPort);
    return e && e->signature == kPortSignature ? e : nullptr;
}

// Ends a job's hold on the port: both handles closed, started cleared.
void CloseJob(PortEntry* e)
{
    // The handles go first and PF_STARTED last: once the flag is clear another StartDocPort may
    // take the entry and fill in its own target and printer.
    e->target.Close();
    if (e->printer) ClosePrinter(e->printer);
    e->printer = nullptr;
    PortGuard guard(PortLock());
    e->flags &= ~DWORD(PF_STARTED);
    UpdateBusy(e);
}

MONITOR95 g_table{};

}  // namespace

DWORD TargetWaitSeconds()
{
    DWORD v = 300;
    quorvel::registry::GetDword(HKEY_LOCAL_MACHINE, kMonitorRegistryKey, "TargetWait", v);
    return v;
}

// The handle given out is the entry itself. The raised openCount makes it busy, which stops
// DeletePortEntry from freeing it, so each successful open needs its own ClosePort.
BOOL OpenPort(char* pName, HANDLE* pHandle)
{
    PortGuard guard(PortLock());
    PortEntry* e = FindPortEntry(pName);
    if (!e || !pHandle) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return FALSE;
    }
    ++e->openCount;
    UpdateBusy(e);
    *pHandle = e;
    return TRUE;
}

BOOL ClosePort(HANDLE hPort)
{
    PortGuard guard(PortLock());
    if (PortEntry* e = Entry(hPort)) {
        // An extra close does not take the count below zero. A job still running keeps the entry
        // busy after the last close.
        if (e->openCount > 0) --e->openCount;
        UpdateBusy(e);
    }
    return TRUE;
}

// Claims the port, opens a target chosen by the port's kind, then sets up the device. WritePort,
// ReadPort and EndDocPort work on the target left in the entry.
BOOL StartDocPort(HANDLE hPort, char* pPrinterName, DWORD JobId, DWORD Level, BYTE* pDocInfo)
{
    PortEntry* e = Entry(hPort);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD flags;
    std::string fileName;
    {
        PortGuard guard(PortLock());
        if (e->flags & PF_STARTED) {
            SetLastError(ERROR_BUSY);
            return FALSE;
        }
        // Started now: a second StartDocPort meanwhile is refused, and the entry is busy.
        e->flags |= PF_STARTED;
        UpdateBusy(e);
        flags = e->flags;
        fileName = e->name;
    }
    // Once PF_STARTED is set, every failure must leave through here, or the port would answer
    // ERROR_BUSY from then on. The error is saved because closing the handles may change it.
    auto fail = [&]() {
        DWORD error = GetLastError();
        CloseJob(e);
        SetLastError(error);
        return FALSE;
    };
    e->jobId = JobId;
    e->writePos = 0;
    // Devices are opened without the colon: "LPT1:" becomes "LPT1".
    if (!fileName.empty() && fileName.back() == ':') fileName.pop_back();

    if (flags & (PF_COM | PF_LPT)) {
        e->target = OpenLocal(fileName, GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS);
        if (!e->target.valid()) return fail();
        Truncate(e->target);
        // The job runs without a printer handle too; EndDocPort then reports nothing to the
        // spooler.
        if (!OpenPrinterA(pPrinterName, &e->printer, nullptr)) e->printer = nullptr;
    } else {
        if (Level == 2 && pDocInfo) {
            DOC_INFO_2A info;
            std::memcpy(&info, pDocInfo, sizeof info);
            // Only level 2 carries dwMode, and mode 1 is refused on ports that are neither COM nor
            // LPT.
            if (info.dwMode == 1) {
                SetLastError(ERROR_CANTREAD);
                return fail();
            }
        }
        if (flags & PF_QNT) {
            if (!WaitForTarget(e, pPrinterName)) return fail();
        } else if (flags & PF_FILE) {
            std::string output;
            int rc = RunPrintToFileDialog(&output);
            // An empty name, Cancel and a missing dialog host all end the job as cancelled.
            if (rc == 0 || rc == -1) {
                SetLastError(ERROR_CANCELLED);
                return fail();
            }
            e->target.file = CreateFile(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
            if (e->target.file == INVALID_HANDLE_VALUE) e->target.file = nullptr;
            Truncate(e->target);
        } else {
            e->target = OpenLocal(fileName, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS);
        }
    }
    if (!e->target.valid()) return fail();
    // A COM name connected to a share has no file handle, so it gets no line settings.
    if ((flags & PF_COM) && e->target.file) {
        DCB dcb;
        // The current state is read first and serves as the base: the mode string in GetPortDcb
        // changes only the fields it covers. If the handle is no comm device, the setup is skipped
        // and the job still starts.
        if (GetCommState(e->target.file, &dcb)) {
            COMMTIMEOUTS cto;
            GetCommTimeouts(e->target.file, &cto);
            GetPortDcb(fileName.c_str(), &dcb);
            SetJobTimeouts(&cto);
            SetCommState(e->target.file, &dcb);
            SetCommTimeouts(e->target.file, &cto);
        }
    } else if ((flags & PF_LPT) && e->target.file) {
        COMMTIMEOUTS cto;
        if (GetCommTimeouts(e->target.file, &cto)) {
            SetJobTimeouts(&cto);
            SetCommTimeouts(e->target.file, &cto);
        }
    }
    return TRUE;
}

void GetPortDcb(const char* pName, DCB* dcb)
{
    std::string name = pName ? pName : "";
    if (!name.empty() && name.back() == ':') name.pop_back();
    COMMCONFIG cc;
    DWORD size = sizeof cc;
    // The default configuration is looked up without the colon and the win.ini key with it: "COM1"
    // here, "COM1:" below.
    if (GetDefaultCommConfig(name.c_str(), &cc, &size)) {
        *dcb = cc.dcb;
        return;
    }
    // Room for 20 characters and the terminator; a longer value is cut.
    char mode[21] = {};
    GetProfileString("ports", (name + ":").c_str(), "", mode, sizeof mode);
    BuildCommDCB(mode, dcb);
}

BOOL WritePort(HANDLE hPort, BYTE* pBuffer, DWORD cbBuf, DWORD* pcbWritten)
{
    PortEntry* e = Entry(hPort);
    if (pcbWritten) *pcbWritten = 0;
    if (!e || !e->target.valid() || !pcbWritten) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD done = 0;
    // 3000 bytes go out as chunks of 1344, 1344 and 312.
    while (done < cbBuf) {
        DWORD chunk = std::min<DWORD>(kChunkSize, cbBuf - done);
        bool whole = false;
        for (DWORD attempt = 0; attempt < kChunkTries && !whole; ++attempt) {
            DWORD written = 0;
            // Each try starts at the same writePos, so a partial write is overwritten and not
            // followed by a second copy. A failed call uses up a try like a short one.
            if (!e->target.WriteAt(e->writePos, pBuffer + done, chunk, &written)) continue;
            whole = written == chunk;
        }
        // Only whole chunks are counted: if the third of 3000 bytes fails, 2688 are reported.
        // writePos stays there too, so the caller can send the rest again from that point.
        if (!whole) {
            // Stop at the first chunk that did not reach the target whole.
            if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_WRITE_FAULT);
            *pcbWritten = done;
            return FALSE;
        }
        e->target.Flush();
        e->writePos += chunk;
        done += chunk;
    }
    *pcbWritten = done;
    return TRUE;
}

BOOL ReadPort(HANDLE hPort, BYTE* pBuffer, DWORD cbBuffer, DWORD* pcbRead)
{
    PortEntry* e = Entry(hPort);
    // Reading needs a device or file handle; a job that goes to a share gets ERROR_INVALID_HANDLE.
    if (!e || !e->target.file) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return ReadFile(e->target.file, pBuffer, cbBuffer, pcbRead, nullptr);
}

BOOL EndDocPort(HANDLE hPort)
{
    PortEntry* e = Entry(hPort);
    if (!e) return TRUE;
    {
        PortGuard guard(PortLock());
        // Without a running job there is nothing to end, so a repeated call succeeds and changes
        // nothing.
        if (!(e->flags & PF_STARTED)) return TRUE;
    }
    // Must come before CloseJob, which closes the printer handle. If the spooler does not accept
    // the job as sent, it is cancelled instead.
    if (e->printer && !SetJobA(e->printer, e->jobId, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER))
        SetJobA(e->printer, e->jobId, 0, nullptr, JOB_CONTROL_CANCEL);
    CloseJob(e);
    return TRUE;
}

// The port's own device while a job runs; none for a misused call (FALSE,
// ERROR_INVALID_PARAMETER) or a target with no device, such as a print share
// (FALSE, ERROR_NOT_SUPPORTED).
static HANDLE StartedDevice(PortEntry* e, bool refused)
{
    // The caller passes the outcome of its own argument checks in refused, so wrong arguments and
    // a port without a job give the same error.
    bool started = false;
    if (e) {
        PortGuard guard(PortLock());
        started = e->flags & PF_STARTED;
    }
    if (refused || !started) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!e->target.file) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return e->target.file;
}

BOOL GetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, char* pValueName, char* lpInBuffer, DWORD cbInBuffer,
                            char* lpOutBuffer, DWORD cbOutBuffer, DWORD* lpcbReturned)
{
    HANDLE device = StartedDevice(Entry(hPort), pValueName != nullptr);
    if (!device) return FALSE;
    return DeviceIoControl(device, ControlID, lpInBuffer, cbInBuffer, lpOutBuffer, cbOutBuffer, lpcbReturned, nullptr);
}

BOOL SetPortTimeOuts(HANDLE hPort, COMMTIMEOUTS95* lpCTO, DWORD reserved)
{
    HANDLE device = StartedDevice(Entry(hPort), reserved != 0 || !lpCTO);
    if (!device) return FALSE;
    COMMTIMEOUTS cto;
    if (!GetCommTimeouts(device, &cto)) return FALSE;
    // Only these two read time-outs come from the caller; the write time-out and the multipliers
    // stay as they are on the device.
    cto.ReadIntervalTimeout = lpCTO->ReadIntervalTimeout;
    cto.ReadTotalTimeoutConstant = lpCTO->ReadTotalTimeoutConstant;
    return SetCommTimeouts(device, &cto);
}

}  // namespace quorvel::monitor

using namespace quorvel::monitor;

extern "C" {

// Loads the ports, fills the table and copies it out. Scanning is turned on last, so EnumPorts
// starts no scan thread before the list has been loaded; the lock is recursive, which allows the
// nested calls.
BOOL InitializeMonitorEx(char*, MONITOR95* pMonitor)
{
    PortGuard guard(PortLock());
    LoadPortsFromRegistry();
    g_table = MONITOR95{};
    g_table.pfnEnumPorts = EnumPorts;
    g_table.pfnOpenPort = OpenPort;
    g_table.pfnOpenPortEx = nullptr;
    g_table.pfnStartDocPort = StartDocPort;
    g_table.pfnWritePort = WritePort;
    g_table.pfnReadPort = ReadPort;
    g_table.pfnEndDocPort = EndDocPort;
    g_table.pfnClosePort = ClosePort;
    g_table.pfnAddPort = AddPort;
    g_table.pfnConfigurePort = ConfigurePort;
    g_table.pfnDeletePort = DeletePort;
    g_table.pfnGetPrinterDataFromPort = GetPrinterDataFromPort;
    g_table.pfnSetPortTimeOuts = SetPortTimeOuts;
    if (pMonitor) *pMonitor = g_table;
    EnableScan(true);
    HANDLE h = nullptr;
    // Opened and closed without reading an entry; the outcome does not affect the result.
    if (WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &h) == ERROR_SUCCESS) WNetCloseEnum(h);
    return TRUE;
}

BOOL DllEntryPoint(HANDLE hModule, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH) g_module = hModule;
    return TRUE;
}

}  // extern "C"
