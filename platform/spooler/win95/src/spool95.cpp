#include "quorvel/spool95/spool95.h"

#include "quorvel/core/clock.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/path.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace quorvel::spool95 {
namespace {

enum : DWORD { kErrorInvalidLevel = 124 };

bool IEq(const std::string& a, const std::string& b) { return quorvel::path::EqualNoCase(a, b); }

struct MonitorRecord {
    std::string name, env, dll;
};

struct LoadedMonitor {
    std::string dll;
    MONITOR95 table{};
};

struct Job {
    DWORD id = 0;
    std::string document;
    std::string data;
    DWORD status = 0;
};

struct Printer {
    std::string name;
    std::string port;
    std::deque<Job> queue;  // front is the job being printed while busy
    bool busy = false;
    bool workerStarted = false;
    HANDLE hPort = nullptr;
    MONITOR95* table = nullptr;
    std::vector<std::pair<std::int64_t, DWORD>> statusLog;
    std::string jobLog;
    std::condition_variable cv;
};

struct PrinterHandle {
    std::string printer;
};

// Never freed: worker threads may still run while the process exits.
struct State {
    std::mutex lock;
    std::recursive_mutex loadLock;
    std::map<std::string, std::unique_ptr<LoadedMonitor>> loaded;  // by upper-case monitor name
    std::map<std::string, std::unique_ptr<Printer>> printers;      // by upper-case name
    DWORD nextJob = 1;
    int handles = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

State& S()
{
    static State* s = new State;
    return *s;
}

std::string Upper(std::string s)
{
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::filesystem::path StoreDir()
{
    auto dir = quorvel::machine::Root() / "spool95";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::vector<std::vector<std::string>> ReadTable(const char* file)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(StoreDir() / file);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::size_t pos = 0;
        for (;;) {
            auto bar = line.find('|', pos);
            cols.push_back(line.substr(pos, bar - pos));
            if (bar == std::string::npos) break;
            pos = bar + 1;
        }
        rows.push_back(cols);
    }
    return rows;
}

bool WriteTable(const char* file, const std::vector<std::vector<std::string>>& rows)
{
    auto path = StoreDir() / file;
    auto tmp = path;
    tmp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (auto& r : rows) {
            for (std::size_t i = 0; i < r.size(); ++i) out << (i ? "|" : "") << r[i];
            out << "\n";
        }
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    return !ec;
}

std::vector<MonitorRecord> ReadMonitors()
{
    std::vector<MonitorRecord> out;
    for (auto& r : ReadTable("monitors"))
        if (r.size() == 3) out.push_back({r[0], r[1], r[2]});
    return out;
}

void WriteMonitors(const std::vector<MonitorRecord>& ms)
{
    std::vector<std::vector<std::string>> rows;
    for (auto& m : ms) rows.push_back({m.name, m.env, m.dll});
    WriteTable("monitors", rows);
}

std::vector<std::pair<std::string, std::string>> ReadPrinters()
{
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& r : ReadTable("printers"))
        if (r.size() == 2) out.emplace_back(r[0], r[1]);
    return out;
}

void WritePrinters(const std::vector<std::pair<std::string, std::string>>& ps)
{
    std::vector<std::vector<std::string>> rows;
    for (auto& p : ps) rows.push_back({p.first, p.second});
    WriteTable("printers", rows);
}

// Loads a monitor's library once per process and has it fill its table.
MONITOR95* LoadMonitor(const MonitorRecord& rec)
{
    std::lock_guard<std::recursive_mutex> guard(S().loadLock);
    auto key = Upper(rec.name);
    if (auto it = S().loaded.find(key); it != S().loaded.end()) return &it->second->table;
    auto host = quorvel::path::Resolve(rec.dll);
    if (!host) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* lib = ::dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto init = reinterpret_cast<InitializeMonitorExFn>(::dlsym(lib, "InitializeMonitorEx"));
    if (!init) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    auto lm = std::make_unique<LoadedMonitor>();
    lm->dll = rec.dll;
    // Several registrations may name one library: its entry runs once.
    bool attached = false;
    for (auto& [k, other] : S().loaded)
        if (IEq(other->dll, rec.dll)) {
            lm->table = other->table;
            attached = true;
        }
    if (!attached) {
        if (auto entry = reinterpret_cast<DllEntryPointFn>(::dlsym(lib, "DllEntryPoint")))
            entry(lib, DLL_PROCESS_ATTACH, nullptr);
        std::string root = "System\\CurrentControlSet\\control\\Print\\Monitors\\" + rec.name;
        if (!init(root.data(), &lm->table)) return nullptr;
    }
    auto* table = &lm->table;
    S().loaded[key] = std::move(lm);
    return table;
}

const MonitorRecord* FindMonitor(const std::vector<MonitorRecord>& ms, const std::string& name)
{
    for (auto& m : ms)
        if (IEq(m.name, name)) return &m;
    return nullptr;
}

struct PortRow {
    std::string name, monitor, description;
    DWORD type = 0;
};

std::vector<PortRow> PortsOf(MONITOR95* t, DWORD level)
{
    std::vector<PortRow> rows;
    if (!t || !t->pfnEnumPorts) return rows;
    DWORD needed = 0, returned = 0;
    std::vector<BYTE> buf(4096);
    for (int i = 0; i < 4; ++i) {
        if (t->pfnEnumPorts(nullptr, level, buf.data(), static_cast<DWORD>(buf.size()), &needed, &returned)) break;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return rows;
        buf.assign(needed + 1, 0);
        returned = 0;
    }
    for (DWORD i = 0; i < returned; ++i) {
        PortRow r;
        if (level == 1) {
            auto* p = reinterpret_cast<PORT_INFO_1A*>(buf.data()) + i;
            r.name = p->pName ? p->pName : "";
        } else {
            auto* p = reinterpret_cast<PORT_INFO_2A*>(buf.data()) + i;
            r.name = p->pPortName ? p->pPortName : "";
            r.monitor = p->pMonitorName ? p->pMonitorName : "";
            r.description = p->pDescription ? p->pDescription : "";
            r.type = p->fPortType;
        }
        rows.push_back(r);
    }
    return rows;
}

// The table of the monitor that offers a port.
MONITOR95* PortOwner(const std::string& port)
{
    for (auto& m : ReadMonitors()) {
        auto* t = LoadMonitor(m);
        for (auto& r : PortsOf(t, 1))
            if (IEq(r.name, port)) return t;
    }
    return nullptr;
}

Printer* FindPrinterLocked(const std::string& name)
{
    auto key = Upper(name);
    auto it = S().printers.find(key);
    if (it != S().printers.end()) return it->second.get();
    for (auto& [pname, port] : ReadPrinters())
        if (IEq(pname, name)) {
            auto p = std::make_unique<Printer>();
            p->name = pname;
            p->port = port;
            auto* raw = p.get();
            S().printers[key] = std::move(p);
            return raw;
        }
    return nullptr;
}

std::int64_t ElapsedMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - S().start).count();
}

void RunJob(Printer* p, Job job)
{
    auto fail = [&](const char* what) {
        std::lock_guard<std::mutex> g(S().lock);
        p->jobLog += std::to_string(job.id) + " " + what + " " + std::to_string(GetLastError()) + "\n";
    };
    if (!p->hPort) {
        p->table = PortOwner(p->port);
        if (!p->table || !p->table->pfnOpenPort(p->port.data(), &p->hPort)) {
            p->hPort = nullptr;
            return fail("open-failed");
        }
    }
    DOC_INFO_1A doc{job.document.data(), nullptr, const_cast<char*>("RAW")};
    if (!p->table->pfnStartDocPort(p->hPort, p->name.data(), job.id, 1, reinterpret_cast<BYTE*>(&doc)))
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

// Copies strings into a caller's buffer from its end downwards, as the
// spooler's records point to them.
class StringPacker {
public:
    StringPacker(BYTE* buffer, std::size_t size) : buffer_(buffer), end_(size) {}
    char* Put(const std::string& s)
    {
        end_ -= s.size() + 1;
        std::memcpy(buffer_ + end_, s.c_str(), s.size() + 1);
        return reinterpret_cast<char*>(buffer_ + end_);
    }

private:
    BYTE* buffer_;
    std::size_t end_;
};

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

// ConfigurePort or DeletePort, passed to the monitor that offers the port.
using PortCall = BOOL (*MONITOR95::*)(char* pName, void* hWnd, char* pPortName);
BOOL CallPortOwner(PortCall entry, char* pName, void* hWnd, char* pPortName)
{
    MONITOR95* t = pPortName ? PortOwner(pPortName) : nullptr;
    if (!t || !(t->*entry)) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return FALSE;
    }
    return (t->*entry)(pName, hWnd, pPortName);
}

std::string Hex(DWORD v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

}  // namespace

DWORD SubmitJob(const std::string& printer, const std::string& document, std::string data)
{
    std::lock_guard<std::mutex> g(S().lock);
    Printer* p = FindPrinterLocked(printer);
    if (!p) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return 0;
    }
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

std::string StatusLog(const std::string& printer)
{
    std::lock_guard<std::mutex> g(S().lock);
    Printer* p = FindPrinterLocked(printer);
    std::string out;
    if (p)
        for (auto& [ms, st] : p->statusLog) out += std::to_string(ms) + " " + Hex(st) + "\n";
    return out;
}

std::string JobLog(const std::string& printer)
{
    std::lock_guard<std::mutex> g(S().lock);
    Printer* p = FindPrinterLocked(printer);
    return p ? p->jobLog : std::string();
}

int OpenPrinterHandles()
{
    std::lock_guard<std::mutex> g(S().lock);
    return S().handles;
}

std::string ListMonitors()
{
    std::string out;
    for (auto& m : ReadMonitors()) out += m.name + " | " + m.env + " | " + m.dll + "\n";
    return out;
}

std::string ListPorts(DWORD level)
{
    std::string out;
    DWORD needed = 0, returned = 0;
    EnumPortsA(nullptr, level, nullptr, 0, &needed, &returned);
    std::vector<BYTE> buf(needed + 1);
    if (!EnumPortsA(nullptr, level, buf.data(), static_cast<DWORD>(buf.size()), &needed, &returned))
        return "EnumPorts failed " + std::to_string(GetLastError()) + "\n";
    for (DWORD i = 0; i < returned; ++i) {
        if (level == 1) {
            out += std::string(reinterpret_cast<PORT_INFO_1A*>(buf.data())[i].pName) + "\n";
        } else {
            auto& r = reinterpret_cast<PORT_INFO_2A*>(buf.data())[i];
            out += std::string(r.pPortName) + " | " + r.pMonitorName + " | " + r.pDescription + " | " +
                   std::to_string(r.fPortType) + "\n";
        }
    }
    return out;
}

}  // namespace quorvel::spool95

using namespace quorvel::spool95;

extern "C" {

BOOL AddMonitorA(char*, DWORD Level, BYTE* pMonitors)
{
    if (Level != 2) {
        SetLastError(kErrorInvalidLevel);
        return FALSE;
    }
    auto* info = reinterpret_cast<MONITOR_INFO_2A*>(pMonitors);
    if (!info || !info->pName || !info->pEnvironment || !info->pDLLName || !*info->pName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto ms = ReadMonitors();
    if (FindMonitor(ms, info->pName)) {
        SetLastError(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
        return FALSE;
    }
    MonitorRecord rec{info->pName, info->pEnvironment, info->pDLLName};
    for (auto& m : {rec.name, rec.env, rec.dll})
        if (m.find_first_of("|\n") != std::string::npos) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    if (!LoadMonitor(rec)) return FALSE;
    ms.push_back(rec);
    WriteMonitors(ms);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeleteMonitorA(char*, char*, char* pMonitorName)
{
    auto ms = ReadMonitors();
    const MonitorRecord* rec = pMonitorName ? FindMonitor(ms, pMonitorName) : nullptr;
    if (!rec) {
        SetLastError(ERROR_UNKNOWN_MONITOR);
        return FALSE;
    }
    if (auto* t = LoadMonitor(*rec)) {
        auto ports = PortsOf(t, 1);
        for (auto& [pname, port] : ReadPrinters())
            for (auto& r : ports)
                if (IEq(r.name, port)) {
                    SetLastError(ERROR_PRINT_MONITOR_IN_USE);
                    return FALSE;
                }
    }
    std::string name = rec->name;
    ms.erase(std::remove_if(ms.begin(), ms.end(), [&](auto& m) { return IEq(m.name, name); }), ms.end());
    WriteMonitors(ms);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetPrinterDriverDirectoryA(char*, char*, DWORD Level, BYTE* pDriverDirectory, DWORD cbBuf, DWORD* pcbNeeded)
{
    if (Level != 1) {
        SetLastError(kErrorInvalidLevel);
        return FALSE;
    }
    const std::string dir = quorvel::machine::kSystemDir;
    if (pcbNeeded) *pcbNeeded = static_cast<DWORD>(dir.size() + 1);
    if (!pDriverDirectory || cbBuf < dir.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(pDriverDirectory, dir.c_str(), dir.size() + 1);
    return TRUE;
}

BOOL EnumMonitorsA(char*, DWORD Level, BYTE* pMonitors, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned)
{
    if (Level != 1 && Level != 2) {
        SetLastError(kErrorInvalidLevel);
        return FALSE;
    }
    auto ms = ReadMonitors();
    std::size_t rec = Level == 1 ? sizeof(MONITOR_INFO_1A) : sizeof(MONITOR_INFO_2A);
    std::size_t need = 0;
    for (auto& m : ms) need += rec + m.name.size() + 1 + (Level == 2 ? m.env.size() + m.dll.size() + 2 : 0);
    *pcbNeeded = static_cast<DWORD>(need);
    *pcReturned = 0;
    if (cbBuf < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    StringPacker strings(pMonitors, cbBuf);
    for (std::size_t i = 0; i < ms.size(); ++i) {
        if (Level == 1) {
            reinterpret_cast<MONITOR_INFO_1A*>(pMonitors)[i].pName = strings.Put(ms[i].name);
        } else {
            auto& r = reinterpret_cast<MONITOR_INFO_2A*>(pMonitors)[i];
            r.pName = strings.Put(ms[i].name);
            r.pEnvironment = strings.Put(ms[i].env);
            r.pDLLName = strings.Put(ms[i].dll);
        }
    }
    *pcReturned = static_cast<DWORD>(ms.size());
    return TRUE;
}

BOOL AddPortA(char* pName, void* hWnd, char* pMonitorName)
{
    auto ms = ReadMonitors();
    const MonitorRecord* rec = pMonitorName ? FindMonitor(ms, pMonitorName) : nullptr;
    MONITOR95* t = rec ? LoadMonitor(*rec) : nullptr;
    if (!t || !t->pfnAddPort) {
        SetLastError(rec ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return t->pfnAddPort(pName, hWnd, pMonitorName);
}

BOOL ConfigurePortA(char* pName, void* hWnd, char* pPortName)
{
    return CallPortOwner(&MONITOR95::pfnConfigurePort, pName, hWnd, pPortName);
}

BOOL DeletePortA(char* pName, void* hWnd, char* pPortName)
{
    return CallPortOwner(&MONITOR95::pfnDeletePort, pName, hWnd, pPortName);
}

BOOL EnumPortsA(char*, DWORD Level, BYTE* pPorts, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned)
{
    if (Level != 1 && Level != 2) {
        SetLastError(kErrorInvalidLevel);
        return FALSE;
    }
    std::vector<PortRow> rows;
    for (auto& m : ReadMonitors())
        for (auto& r : PortsOf(LoadMonitor(m), Level)) rows.push_back(r);
    std::size_t rec = Level == 1 ? sizeof(PORT_INFO_1A) : sizeof(PORT_INFO_2A);
    std::size_t need = 0;
    for (auto& r : rows)
        need += rec + r.name.size() + 1 + (Level == 2 ? r.monitor.size() + r.description.size() + 2 : 0);
    *pcbNeeded = static_cast<DWORD>(need);
    *pcReturned = 0;
    if (cbBuf < need || (!pPorts && need)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    StringPacker strings(pPorts, cbBuf);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (Level == 1) {
            reinterpret_cast<PORT_INFO_1A*>(pPorts)[i].pName = strings.Put(rows[i].name);
        } else {
            auto& r = reinterpret_cast<PORT_INFO_2A*>(pPorts)[i];
            r.pPortName = strings.Put(rows[i].name);
            r.pMonitorName = strings.Put(rows[i].monitor);
            r.pDescription = strings.Put(rows[i].description);
            r.fPortType = rows[i].type;
            r.Reserved = 0;
        }
    }
    *pcReturned = static_cast<DWORD>(rows.size());
    return TRUE;
}

BOOL OpenPrinterA(char* pPrinterName, HANDLE* phPrinter, void*)
{
    if (!phPrinter || !pPrinterName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(S().lock);
    Printer* p = FindPrinterLocked(pPrinterName);
    if (!p) {
        *phPrinter = nullptr;
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    *phPrinter = new PrinterHandle{p->name};
    ++S().handles;
    return TRUE;
}

BOOL ClosePrinter(HANDLE hPrinter)
{
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete static_cast<PrinterHandle*>(hPrinter);
    std::lock_guard<std::mutex> g(S().lock);
    --S().handles;
    return TRUE;
}

BOOL GetJobA(HANDLE hPrinter, DWORD JobId, DWORD Level, BYTE* pJob, DWORD cbBuf, DWORD* pcbNeeded)
{
    if (!hPrinter || !pcbNeeded) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (Level != 1) {
        SetLastError(kErrorInvalidLevel);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(S().lock);
    Printer* p = nullptr;
    const Job* job = FindJobLocked(hPrinter, JobId, &p);
    if (!job) return FALSE;
    const std::string strs[] = {p->name, job->document, "RAW"};
    std::size_t need = sizeof(JOB_INFO_1A);
    for (auto& s : strs) need += s.size() + 1;
    *pcbNeeded = static_cast<DWORD>(need);
    if (cbBuf < need || !pJob) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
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

BOOL SetPrinterA(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD Command)
{
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (Level != 0 || Command != PRINTER_CONTROL_SET_STATUS || !pPrinter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD status;
    std::memcpy(&status, pPrinter, sizeof status);
    std::lock_guard<std::mutex> g(S().lock);
    Printer* p = FindPrinterLocked(static_cast<PrinterHandle*>(hPrinter)->printer);
    if (!p) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    p->statusLog.emplace_back(ElapsedMs(), status);
    return TRUE;
}

HANDLE AddPrinterA(char*, DWORD Level, BYTE* pPrinter)
{
    auto* info = reinterpret_cast<PRINTER_INFO_2A_MIN*>(pPrinter);
    if (Level != 2 || !info || !info->pPrinterName || !info->pPortName || !*info->pPrinterName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = info->pPrinterName, port = info->pPortName;
    if ((name + port).find_first_of("|\n") != std::string::npos) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    if (!PortOwner(port)) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return nullptr;
    }
    auto ps = ReadPrinters();
    for (auto& p : ps)
        if (IEq(p.first, name)) {
            SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
            return nullptr;
        }
    ps.emplace_back(name, port);
    WritePrinters(ps);
    HANDLE h = nullptr;
    OpenPrinterA(name.data(), &h, nullptr);
    return h;
}

BOOL DeletePrinter(HANDLE hPrinter)
{
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::string name = static_cast<PrinterHandle*>(hPrinter)->printer;
    auto ps = ReadPrinters();
    ps.erase(std::remove_if(ps.begin(), ps.end(), [&](auto& p) { return IEq(p.first, name); }), ps.end());
    WritePrinters(ps);
    return TRUE;
}

}  // extern "C"
