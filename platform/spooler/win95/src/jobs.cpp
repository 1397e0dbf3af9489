// Jobs: queued in this process, printed one at a time by each printer's own
// thread through the port's monitor (or appended to a local port's device
// file), their logs, and the job calls.
#include "win95_state.h"

#include "quorvel/core/file.h"

#include <chrono>
#include <thread>

namespace quorvel::spooler::win95::detail {
namespace {

// A job on a local port: its bytes appended to the port's device file.
bool WriteLocalPort(const std::string& port, const std::string& data, DWORD& written)
{
    written = 0;
    HANDLE f =
        CreateFile(port.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    bool ok = SetFilePointer(f, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
              WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size() &&
              FlushFileBuffers(f);
    DWORD err = GetLastError();
    CloseHandle(f);
    SetLastError(err);
    return ok;
}

// Prints one job: the port opened on first use and kept, then the document
// passed to the monitor (or the local port); its line goes to the job log.
void RunJob(Printer* p, Job job)
{
    auto fail = [&](const char* what) {
        std::lock_guard<std::mutex> g(S().lock);
        p->jobLog += std::to_string(job.id) + " " + what + " " + std::to_string(GetLastError()) + "\n";
    };
    // A caller's look-up of the printer reads and renews these under the lock while this
    // thread prints: the port is opened on copies and its handle stored under the lock.
    bool open = false;
    std::string port, name;
    {
        std::lock_guard<std::mutex> g(S().lock);
        open = p->hPort || p->localPort;
        port = p->port;
        name = p->name;
    }
    if (!open) {
        std::vector<MonitorRow> monitors;
        if (!ReadMonitors(monitors)) return fail("open-failed");
        MONITOR95* table = PortOwner(monitors, port);
        HANDLE handle = nullptr;
        const bool local = !table && IsLocalPort(port);
        if (!local && (!table || !table->pfnOpenPort(port.data(), &handle))) {
            if (!table) SetLastError(ERROR_UNKNOWN_PORT);
            return fail("open-failed");
        }
        std::lock_guard<std::mutex> g(S().lock);
        p->table = table;
        p->hPort = handle;
        p->localPort = local;
    }
    if (p->localPort) {
        DWORD written = 0;
        bool ok = WriteLocalPort(port, job.data, written);
        DWORD err = GetLastError();
        std::lock_guard<std::mutex> g(S().lock);
        p->jobLog += std::to_string(job.id) + (ok ? " done " : " write-failed ") + std::to_string(written) +
                     (ok ? "" : " " + std::to_string(err)) + "\n";
        return;
    }
    DOC_INFO_1A doc{job.document.data(), nullptr, const_cast<char*>(kDefaultDatatype)};
    if (!p->table->pfnStartDocPort(p->hPort, name.data(), job.id, 1, reinterpret_cast<BYTE*>(&doc)))
        return fail("start-failed");
    DWORD total = 0;
    BOOL ok = TRUE;
    while (total < job.data.size()) {
        DWORD written = 0;
        ok = p->table->pfnWritePort(p->hPort, reinterpret_cast<BYTE*>(job.data.data() + total),
                                    static_cast<DWORD>(job.data.size() - total), &written);
        total += written;
        if (!ok || written == 0) break;
    }
    DWORD err = GetLastError();
    p->table->pfnEndDocPort(p->hPort);
    std::lock_guard<std::mutex> g(S().lock);
    p->jobLog += std::to_string(job.id) + (ok ? " done " : " write-failed ") + std::to_string(total) +
                 (ok ? "" : " " + std::to_string(err)) + "\n";
}

// A printer's thread: its jobs in queue order, one at a time, for the rest of the process.
void Worker(Printer* p)
{
    std::unique_lock<std::mutex> lk(S().lock);
    for (;;) {
        p->cv.wait(lk, [&] { return !p->queue.empty(); });
        p->busy = true;
        Job job = p->queue.front();
        lk.unlock();
        RunJob(p, job);
        lk.lock();
        p->queue.pop_front();
        p->busy = false;
        p->cv.notify_all();
    }
}

// The printer of a handle and one of its queued jobs (S().lock held); with
// no such job, ERROR_INVALID_PARAMETER.
Job* FindJobLocked(HANDLE hPrinter, DWORD jobId, Printer** printer)
{
    Printer* p = FindPrinterLocked(static_cast<PrinterHandle*>(hPrinter)->printer);
    *printer = p;
    if (p)
        for (auto& j : p->queue)
            if (j.id == jobId) return &j;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

}  // namespace
}  // namespace quorvel::spooler::win95::detail

namespace quorvel::spooler::win95 {
using namespace detail;

DWORD SubmitJob(const std::string& printer, const std::string& document, std::string data)
{
    std::lock_guard<std::mutex> g(S().lock);
    Printer* p = FindPrinterLocked(printer);
    if (!p) return 0;
    Job j;
    j.id = S().nextJob++;
    j.document = document;
    j.data = std::move(data);
    p->queue.push_back(std::move(j));
    if (!p->workerStarted) {
        p->workerStarted = true;
        std::thread(Worker, p).detach();
    }
    p->cv.notify_all();
    return p->queue.back().id;
}

BOOL DeleteJob(const std::string& printer, DWORD jobId)
{
    std::lock_guard<std::mutex> g(S().lock);
    Printer* p = FindPrinterLocked(printer);
    if (p)
        for (auto& j : p->queue)
            if (j.id == jobId) {
                j.status |= JOB_STATUS_DELETING;
                return TRUE;
            }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL WaitIdle(const std::string& printer, std::int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lk(S().lock);
    Printer* p = FindPrinterLocked(printer);
    if (!p) return FALSE;
    return p->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return p->queue.empty(); });
}

std::string JobLog(const std::string& printer)
{
    std::lock_guard<std::mutex> g(S().lock);
    Printer* p = FindPrinterLocked(printer);
    return p ? p->jobLog : std::string();
}

}  // namespace quorvel::spooler::win95

using namespace quorvel::spooler::win95;
using namespace quorvel::spooler::win95::detail;

extern "C" {

BOOL GetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, BYTE* pJob, DWORD cbBuf, DWORD* pcbNeeded)
{
    if (Fails("GetJobA")) return FALSE;
    if (!hPrinter || !pcbNeeded) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!KnownLevel(Level, {1})) return FALSE;
    std::lock_guard<std::mutex> g(S().lock);
    Printer* p = nullptr;
    const Job* job = FindJobLocked(hPrinter, JobId, &p);
    if (!job) return FALSE;
    const std::string strs[] = {p->name, job->document, kDefaultDatatype};
    std::size_t need = sizeof(JOB_INFO_1A);
    for (auto& s : strs) need += s.size() + 1;
    if (!Fits(need, pJob, cbBuf, pcbNeeded)) return FALSE;
    std::memset(pJob, 0, sizeof(JOB_INFO_1A));
    auto* info = reinterpret_cast<JOB_INFO_1A*>(pJob);
    StringPacker strings(pJob, cbBuf);
    info->JobId = job->id;
    info->pPrinterName = strings.Put(strs[0]);
    info->pDocument = strings.Put(strs[1]);
    info->pDatatype = strings.Put(strs[2]);
    info->Status = job->status | JOB_STATUS_PRINTING;
    info->TotalPages = 1;
    return TRUE;
}

BOOL SetJobA(HANDLE hPrinter, DWORD JobId, DWORD, BYTE*, DWORD Command)
{
    if (Fails("SetJobA")) return FALSE;
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(S().lock);
    Printer* p = nullptr;
    Job* job = FindJobLocked(hPrinter, JobId, &p);
    if (!job) return FALSE;
    switch (Command) {
        case JOB_CONTROL_SENT_TO_PRINTER:
            p->jobLog += std::to_string(JobId) + " setjob 6\n";
            job->status |= JOB_STATUS_PRINTED;
            return TRUE;
        case JOB_CONTROL_CANCEL:
        case JOB_CONTROL_DELETE:
            p->jobLog += std::to_string(JobId) + " setjob " + std::to_string(Command) + "\n";
            job->status |= JOB_STATUS_DELETING;
            return TRUE;
        case JOB_CONTROL_PAUSE: job->status |= JOB_STATUS_PAUSED; return TRUE;
        case JOB_CONTROL_RESUME: job->status &= ~DWORD(JOB_STATUS_PAUSED); return TRUE;
        default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

}  // extern "C"
