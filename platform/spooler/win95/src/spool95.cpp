/*
 * Answers the Windows 95 print spooler calls from stored tables of monitors, printers, drivers and
 * print processors, and prints jobs through port monitor libraries. The exported calls that use a
 * table read it afresh, then either pack rows into the caller's buffer or save the changed table
 * while holding store::Lock. Jobs take another path: SubmitJob queues them, one worker thread per
 * printer takes them in order, and RunJob sends the bytes to the monitor that offers the port or
 * to a local port's device file. Queues, open ports, logs and loaded monitors live in one State;
 * its lock guards printers and jobs, and its loadLock guards the loaded libraries. A failure
 * leaves its code in the last error and, for trouble with a file, a text that TakeFailureDetail
 * hands out.
 */
#include "quorvel/core/ascii.h"
#include "quorvel/spooler/win95/spool95.h"

#include "library_image.h"
#include "win95_store.h"

#include "quorvel/core/clock.h"
#include "quorvel/core/file.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/path.h"
#include "quorvel/core/wholefile.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quorvel::spooler::win95 {
namespace {

using store::DriverRow;
using store::MonitorRow;
using store::PrinterRow;
using store::ProcessorRow;

enum : DWORD { kErrorInvalidLevel = 124 };

// A level the call knows; ERROR_INVALID_LEVEL for any other.
bool KnownLevel(DWORD level, std::initializer_list<DWORD> known)
{
    for (DWORD k : known)
        if (level == k) return true;
    // Set here so that a caller can return FALSE at once without choosing an error itself.
    SetLastError(kErrorInvalidLevel);
    return false;
}

// The table names double as file names: Read joins one to store::Dir() when it reports a row that
// does not parse.
constexpr const char* kMonitorsTable = "monitors";
constexpr const char* kPrintersTable = "printers";
constexpr const char* kDriversTable = "drivers";
constexpr const char* kProcessorsTable = "processors";
// This processor has no row in the table: CheckPrinter accepts it without a look-up, and
// AddPrintProcessorA refuses to register the name.
constexpr const char* kBuiltInProcessor = "WinPrint";
// Stands in for a datatype missing from a printer record. RunJob and GetJobA also give it for
// every job, whatever the printer's row says.
constexpr const char* kDefaultDatatype = "RAW";
// The timeouts a Windows 95 printer starts with, in milliseconds.
constexpr DWORD kNotSelectedTimeout = 15000;
constexpr DWORD kRetryTimeout = 45000;

// Rows are matched this way while the maps in State are keyed by Upper, so both must treat the
// same letters as equal or one printer could get two slots.
bool IEq(const std::string& a, const std::string& b) { return quorvel::path::EqualNoCase(a, b); }

// A null pointer becomes an empty string; building a std::string straight from null is undefined.
std::string Str(const char* s) { return s ? s : ""; }

// Entries are not erased from State::loaded, so the pointer to table that LoadMonitor returns, and
// that a Printer keeps, stays valid until the process ends.
struct LoadedMonitor {
    // The path as MonitorPath gives it; LoadMonitor compares it to find a library already started
    // under another monitor name.
    std::string dll;
    MONITOR95 table{};
};

// A job stays in its queue until its printing has ended. The worker prints a copy, so other
// threads may change the queued entry's status meanwhile under S().lock.
struct Job {
    DWORD id = 0;
    std::string document;
    std::string data;
    // JOB_STATUS bits, set by DeleteJob and SetJobA and reported by GetJobA, which is how a
    // monitor can learn of them while it prints.
    DWORD status = 0;
};

// What a printer has while this process runs: its queue and its open port.
struct Printer {
    std::string name;
    std::string port;
    std::deque<Job> queue;  // front is the job being printed while busy
    bool busy = false;
    // Set under S().lock by the first SubmitJob and never cleared, because Worker does not return;
    // this keeps it to one worker for each printer.
    bool workerStarted = false;
    // Filled when the first job opens the port, then kept for later jobs. Together with localPort
    // it tells whether the port is open.
    HANDLE hPort = nullptr;
    // Stays null for a port the spooler writes itself; RunJob must test localPort before it uses
    // this.
    MONITOR95* table = nullptr;
    bool localPort = false;
    // Pairs of milliseconds since State::start and the status value passed to SetPrinterA at level
    // 0.
    std::vector<std::pair<std::int64_t, DWORD>> statusLog;
    // One line for each event, beginning with the job id: "3 done 512" means that job 3 sent 512
    // bytes, and "3 open-failed 5" that opening its port gave error 5.
    std::string jobLog;
    // Used in both directions: SubmitJob wakes the worker and the worker wakes WaitIdle. Both wait
    // on this one variable, so notify_all is needed; notify_one might wake the wrong waiter.
    std::condition_variable cv;
};

// Holds a name and not a Printer pointer, so each use of a handle looks the printer up again and
// notices when its row is gone.
struct PrinterHandle {
    std::string printer;
};

// Never freed: worker threads may still run while the process exits.
struct State {
    // Guards printers, their jobs, nextJob and handles. It must not be held while a monitor's
    // function runs: the monitor may call GetJobA or SetJobA, which take this non-recursive lock
    // and would then deadlock.
    std::mutex lock;
    // Recursive because LoadMonitor runs library code while holding it, and that code may call the
    // spooler and reach LoadMonitor again on the same thread.
    std::recursive_mutex loadLock;
    std::map<std::string, std::unique_ptr<LoadedMonitor>> loaded;  // by upper-case monitor name
    std::map<std::string, std::unique_ptr<Printer>> printers;      // by upper-case name
    // Shared by all printers and starting at 1, since SubmitJob returns 0 for failure.
    DWORD nextJob = 1;
    int handles = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::mutex failLock;
};

// C++ runs the initializer of a static local once even when threads race for it. Holding a pointer
// means no destructor runs at exit.
State& S()
{
    static State* s = new State;
    return *s;
}

// Makes the keys of the loaded and printers maps; it works on its own copy of the name.
std::string Upper(std::string s)
{
    for (auto& c : s) c = quorvel::ascii::ToUpper(c);
    return s;
}

// The failure switch: "Function:k:error" entries split by commas, read once.
struct FailRule {
    std::string function;
    long call = 0;
    DWORD error = 0;
};

// Counts the calls of each function from 1 over the whole process and fails the one a rule names.
// With "AddPortA:2:5" the first AddPortA passes, the second returns FALSE with error 5 and the
// third passes again. Each exported call that supports this asks here first, before it checks any
// argument.
bool Fails(const char* function)
{
    static std::vector<FailRule>* rules = [] {
        auto* r = new std::vector<FailRule>;
        const char* env = std::getenv("QUORVEL_SPOOL95_FAIL");
        std::string all = env ? env : "";
        size_t at = 0;
        while (at < all.size()) {
            size_t comma = all.find(',', at);
            std::string one = all.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            // When there is no first colon, b is npos as well, and an entry without two colons is
            // dropped. In "AddPortA:2:5" the colons are at 8 and 10, which gives the name
            // AddPortA, call 2 and error 5.
            size_t a = one.find(':'), b = a == std::string::npos ? a : one.find(':', a + 1);
            if (b != std::string::npos)
                r->push_back({one.substr(0, a), std::strtol(one.c_str() + a + 1, nullptr, 10),
                              static_cast<DWORD>(std::strtoul(one.c_str() + b + 1, nullptr, 10))});
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        return r;
    }();
    // Without rules nothing is counted and the lock is not taken.
    if (rules->empty()) return false;
    static std::map<std::string, long>* counts = new std::map<std::string, long>;
    std::lock_guard<std::mutex> g(S().failLock);
    long n = ++(*counts)[function];
    for (const auto& rule : *rules)
        if (rule.function == function && rule.call == n) {
            SetLastError(rule.error);
            return true;
        }
    return false;
}

// A null or empty name means this machine's own environment. Callers answer any other unknown name
// with ERROR_INVALID_ENVIRONMENT.
bool LocalEnvironment(const char* env)
{
    return !env || !*env || IEq(env, "Windows 4.0") || IEq(env, "Windows 95 x86");
}

// What the last failed call of this thread found wrong with a file.
thread_local std::string t_failureDetail;

// A table read whole; a damaged one answers ERROR_BADDB and is not used.
template <class Row>
bool Read(const char* table, bool (*parse)(std::string_view, std::vector<Row>&), std::vector<Row>& out)
{
    std::string text, error;
    if (!store::ReadText(table, text, &error)) {
        // Kept beside the code because ERROR_BADDB alone does not tell which table is damaged or
        // how.
        t_failureDetail = error;
        SetLastError(ERROR_BADDB);
        return false;
    }
    if (!parse(text, out)) {
        t_failureDetail = (store::Dir() / table).string() + ": a row does not read";
        SetLastError(ERROR_BADDB);
        return false;
    }
    return true;
}

bool ReadMonitors(std::vector<MonitorRow>& out) { return Read(kMonitorsTable, store::ParseMonitors, out); }
bool ReadPrinters(std::vector<PrinterRow>& out) { return Read(kPrintersTable, store::ParsePrinters, out); }
bool ReadDrivers(std::vector<DriverRow>& out) { return Read(kDriversTable, store::ParseDrivers, out); }
bool ReadProcessors(std::vector<ProcessorRow>& out) { return Read(kProcessorsTable, store::ParseProcessors, out); }

// Writes the whole table from the rows given. The caller must hold store::Lock from its read until
// this save, or a change saved by another in between would be overwritten.
template <class Row>
bool Save(const char* table, const std::vector<Row>& rows)
{
    std::string error;
    if (store::SaveText(table, store::Format(rows), &error)) return true;
    t_failureDetail = error;
    SetLastError(ERROR_CANTWRITE);
    return false;
}

// The result points into the vector, so it no longer holds once rows are added or erased. The
// first match wins and null means no match.
template <class Row>
Row* Named(std::vector<Row>& rows, const std::string& name)
{
    for (auto& r : rows)
        if (IEq(r.name, name)) return &r;
    return nullptr;
}

// A monitor library named without a folder lies in the system directory.
std::string MonitorPath(const std::string& dll)
{
    // A slash, backslash or colon counts as naming a folder. A plain "mon.dll" becomes the system
    // directory, a backslash and "mon.dll".
    if (dll.find_first_of("\\/:") != std::string::npos) return dll;
    return std::string(quorvel::machine::kSystemDir) + "\\" + dll;
}

// Loads a monitor's library once per process and has it fill its table.
MONITOR95* LoadMonitor(const MonitorRow& rec)
{
    std::lock_guard<std::recursive_mutex> guard(S().loadLock);
    auto key = Upper(rec.name);
    // The monitor's name alone decides a hit, which returns before the row's library path is
    // looked at.
    if (auto it = S().loaded.find(key); it != S().loaded.end()) return &it->second->table;
    std::string dll = MonitorPath(rec.dll);
    auto host = quorvel::path::Resolve(dll);
    if (!host) {
        t_failureDetail = dll + ": the path does not resolve";
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Looked at before it is loaded: a loader maps a cut library and fails later.
    std::string error;
    std::optional<std::string> image = quorvel::file::ReadHostFile(*host, &error);
    // An empty fault means the image passed. From a read error only the text after the first ": "
    // is kept, because the Windows path is put in front of it below.
    std::string fault = image ? LibraryImageFault(*image) : error.substr(error.find(": ") + 2);
    // RTLD_NOW makes a missing symbol fail here and not in the middle of a job. RTLD_LOCAL keeps
    // one monitor's exports from answering for another's, as they all use the same names.
    void* lib = fault.empty() ? ::dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!lib) {
        t_failureDetail = dll + ": " + (fault.empty() ? std::string(::dlerror()) : fault);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto init = reinterpret_cast<InitializeMonitorExFn>(::dlsym(lib, "InitializeMonitorEx"));
    if (!init) {
        t_failureDetail = dll + ": no InitializeMonitorEx";
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    auto lm = std::make_unique<LoadedMonitor>();
    lm->dll = dll;
    // Several registrations may name one library: its entry runs once.
    bool attached = false;
    for (auto& [k, other] : S().loaded)
        if (IEq(other->dll, dll)) {
            // The copy gives this name the same functions, so InitializeMonitorEx is not called a
            // second time for the library either.
            lm->table = other->table;
            attached = true;
        }
    if (!attached) {
        // The entry point is optional and its answer is not looked at, but it has to run before
        // InitializeMonitorEx, as a Windows loader would do it.
        if (auto entry = reinterpret_cast<DllEntryPointFn>(::dlsym(lib, "DllEntryPoint")))
            entry(lib, DLL_PROCESS_ATTACH, nullptr);
        std::string root = "System\\CurrentControlSet\\control\\Print\\Monitors\\" + rec.name;
        // The monitor's own last error is left for the caller. Nothing has been stored yet, so the
        // next call for this monitor starts over.
        if (!init(root.data(), &lm->table)) return nullptr;
    }
    // Taken before the move, which leaves lm null. The object itself does not move, so the address
    // stays right.
    auto* table = &lm->table;
    S().loaded[key] = std::move(lm);
    return table;
}

// Owns its strings because the monitor's records point into a buffer that PortsOf frees on return.
// Only level 2 fills monitor, description and type.
struct PortRow {
    std::string name, monitor, description;
    DWORD type = 0;
};

// Asks one monitor for its ports. A null table, a missing EnumPorts or a failed call gives an
// empty list, so callers can pass LoadMonitor's result without testing it.
std::vector<PortRow> PortsOf(MONITOR95* t, DWORD level)
{
    std::vector<PortRow> rows;
    if (!t || !t->pfnEnumPorts) return rows;
    DWORD needed = 0, returned = 0;
    std::vector<BYTE> buf(4096);
    // Starts with 4096 bytes and grows to what the monitor asks for: a need of 6000 gives 6001
    // bytes on the next try. Several tries are allowed because the list may grow between calls.
    for (int i = 0; i < 4; ++i) {
        if (t->pfnEnumPorts(nullptr, level, buf.data(), static_cast<DWORD>(buf.size()), &needed, &returned)) break;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return rows;
        // The extra byte keeps the buffer from being empty when needed is 0.
        buf.assign(needed + 1, 0);
        // Reset so that, if the last try is short too, no count from a failed call makes the loop
        // below read records that are not there.
        returned = 0;
    }
    for (DWORD i = 0; i < returned; ++i) {
        PortRow r;
        if (level == 1) {
            auto* p = reinterpret_cast<PORT_INFO_1A*>(buf.data()) + i;
            r.name = Str(p->pName);
        } else {
            auto* p = reinterpret_cast<PORT_INFO_2A*>(buf.data()) + i;
            r.name = Str(p->pPortName);
            r.monitor = Str(p->pMonitorName);
            r.description = Str(p->pDescription);
            r.type = p->fPortType;
        }
        rows.push_back(r);
    }
    return rows;
}

// The table of the monitor that offers a port; null when none does.
MONITOR95* PortOwner(const std::vector<MonitorRow>& monitors, const std::string& port)
{
    // Monitors are asked in table order and the first that lists the port wins. This loads
    // libraries on the way; one that fails to load offers no ports and is passed over. The failure
    // may leave its own last error, so callers set theirs afterwards.
    for (auto& m : monitors) {
        auto* t = LoadMonitor(m);
        for (auto& r : PortsOf(t, 1))
            if (IEq(r.name, port)) return t;
    }
    return nullptr;
}

// The parallel and serial ports the spooler writes itself when no monitor offers them.
bool IsLocalPort(const std::string& port)
{
    // The colon is part of the name: "lpt1:" matches and "LPT1" does not.
    static const char* const kLocal[] = {"LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:", "COM3:", "COM4:"};
    for (const char* p : kLocal)
        if (IEq(port, p)) return true;
    return false;
}

// A port a printer may name: a monitor's, or a local one no monitor offers.
bool KnownPort(const std::vector<MonitorRow>& monitors, const std::string& port)
{
    return PortOwner(monitors, port) || IsLocalPort(port);
}

// The printer of that name as the store holds it, with what this process has
// of it (S().lock held); null with ERROR_INVALID_PRINTER_NAME when it is gone.
Printer* FindPrinterLocked(const std::string& name)
{
    // The table is read on every look-up, so a printer added, changed or removed since the last
    // one is noticed.
    std::vector<PrinterRow> rows;
    if (!ReadPrinters(rows)) return nullptr;
    const PrinterRow* row = Named(rows, name);
    if (!row) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    // Keyed by the stored name and not the caller's; the slot is made on the first look-up and
    // found again on later ones.
    auto key = Upper(row->name);
    auto& slot = S().printers[key];
    if (!slot) slot = std::make_unique<Printer>();
    slot->name = row->name;
    // A port held open stays in use until the process ends.
    if (!slot->hPort && !slot->localPort) slot->port = row->port;
    // Slots are not erased, even when a printer's row is deleted, so the pointer held by a
    // detached worker stays valid.
    return slot.get();
}

// Uses the steady clock, so a change of the system time does not disturb the order or spacing of
// the status log.
std::int64_t ElapsedMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - S().start).count();
}

// A job on a local port: its bytes appended to the port's device file.
bool WriteLocalPort(const std::string& port, const std::string& data, DWORD& written)
{
    written = 0;
    // OPEN_ALWAYS makes the file if it is missing and keeps what it holds; the seek to the end
    // then places this job after the earlier ones.
    HANDLE f =
        CreateFile(port.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    bool ok = SetFilePointer(f, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
              WriteFile(f, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size() &&
              FlushFileBuffers(f);
    // Saved before CloseHandle, which may change it, since RunJob logs the error of the step that
    // failed.
    DWORD err = GetLastError();
    CloseHandle(f);
    SetLastError(err);
    return ok;
}

// Runs on the printer's worker thread without S().lock and takes the lock only to copy fields,
// store the port and write the log. Every way out adds one line to jobLog. The job is passed by
// value because the queued entry can change meanwhile.
void RunJob(Printer* p, Job job)
{
    auto fail = [&](const char* what) {
        std::lock_guard<std::mutex> g(S().lock);
        // Reads the last error of the step that failed, so nothing that could change it may come
        // between that step and this call.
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
    // Only the first job that gets this far opens the port; after a failed open the next job tries
    // again.
    if (!open) {
        std::vector<MonitorRow> monitors;
        if (!ReadMonitors(monitors)) return fail("open-failed");
        MONITOR95* table = PortOwner(monitors, port);
        HANDLE handle = nullptr;
        // A monitor that offers LPT1: takes precedence; the spooler writes the port itself only
        // when no monitor lists it.
        const bool local = !table && IsLocalPort(port);
        // When OpenPort fails, the monitor's own error is logged. The unknown-port error is set
        // only if there was no monitor to ask.
        if (!local && (!table || !table->pfnOpenPort(port.data(), &handle))) {
            if (!table) SetLastError(ERROR_UNKNOWN_PORT);
            return fail("open-failed");
        }
        std::lock_guard<std::mutex> g(S().lock);
        p->table = table;
        p->hPort = handle;
        p->localPort = local;
    }
    // Read without the lock because this printer's only worker is the one thread that writes
    // localPort, hPort and table.
    if (p->localPort) {
        DWORD written = 0;
        bool ok = WriteLocalPort(port, job.data, written);
        DWORD err = GetLastError();
        std::lock_guard<std::mutex> g(S().lock);
        p->jobLog += std::to_string(job.id) + (ok ? " done " : " write-failed ") + std::to_string(written) +
                     (ok ? "" : " " + std::to_string(err)) + "\n";
        return;
    }
    // The null member means no output file. The strings belong to this call's copy of the job, so
    // they last until the document has ended.
    DOC_INFO_1A doc{job.document.data(), nullptr, const_cast<char*>(kDefaultDatatype)};
    if (!p->table->pfnStartDocPort(p->hPort, name.data(), job.id, 1, reinterpret_cast<BYTE*>(&doc)))
        return fail("start-failed");
    DWORD total = 0;
    BOOL ok = TRUE;
    // WritePort may take fewer bytes than it is offered: if it takes 600 of 1000, the next round
    // offers 400 from offset 600. An empty job skips the loop but still starts and ends a
    // document.
    while (total < job.data.size()) {
        DWORD written = 0;
        ok = p->table->pfnWritePort(p->hPort, reinterpret_cast<BYTE*>(job.data.data() + total),
                                    static_cast<DWORD>(job.data.size() - total), &written);
        total += written;
        // Zero bytes taken without an error must also stop the loop, or it would spin for ever.
        if (!ok || written == 0) break;
    }
    // Saved before EndDocPort, which may change it. EndDocPort is called after a failed write as
    // well, because StartDocPort has succeeded.
    DWORD err = GetLastError();
    p->table->pfnEndDocPort(p->hPort);
    std::lock_guard<std::mutex> g(S().lock);
    p->jobLog += std::to_string(job.id) + (ok ? " done " : " write-failed ") + std::to_string(total) +
                 (ok ? "" : " " + std::to_string(err)) + "\n";
}

// Runs for the life of the process. It holds S().lock except while it waits or prints, so during a
// job others can queue more work and the monitor can call back into the spooler.
void Worker(Printer* p)
{
    std::unique_lock<std::mutex> lk(S().lock);
    for (;;) {
        p->cv.wait(lk, [&] { return !p->queue.empty(); });
        p->busy = true;
        // A copy, with the original left at the front, so GetJobA and SetJobA still find the job
        // while it prints.
        Job job = p->queue.front();
        lk.unlock();
        RunJob(p, job);
        lk.lock();
        // The front is still the job just printed: SubmitJob adds only at the back and this thread
        // alone removes. Removing it last means that an empty queue also tells WaitIdle that
        // printing has ended.
        p->queue.pop_front();
        p->busy = false;
        p->cv.notify_all();
    }
}

// Copies strings into a caller's buffer from its end downwards, as the
// spooler's records point to them; records go at the buffer's start.
class StringPacker {
public:
    // Nothing here checks for room, so the caller must have passed Fits with a size that covers
    // every record and string. With a buffer of 100 bytes, "RAW" takes bytes 96 to 99 and the next
    // string ends just below 96.
    StringPacker(BYTE* buffer, std::size_t size) : buffer_(buffer), end_(size) {}
    char* Put(const std::string& s) { return Put(s.c_str(), s.size() + 1); }
    // Copies exactly n bytes, so blocks with NULs inside them can be packed too; the caller counts
    // the last NUL itself.
    char* Put(const char* bytes, std::size_t n)
    {
        end_ -= n;
        std::memcpy(buffer_ + end_, bytes, n);
        return reinterpret_cast<char*>(buffer_ + end_);
    }

private:
    BYTE* buffer_;
    std::size_t end_;
};

// The size check of every buffer call: short (or no buffer) gives 122 with the size.
bool Fits(std::size_t need, BYTE* buffer, DWORD cbBuf, DWORD* pcbNeeded)
{
    // The size is given on success too, and a caller that does not want it may pass null.
    if (pcbNeeded) *pcbNeeded = static_cast<DWORD>(need);
    if (!buffer || cbBuf < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    return true;
}

// The printer of a handle and one of its queued jobs (S().lock held); with
// no such job, ERROR_INVALID_PARAMETER.
Job* FindJobLocked(HANDLE hPrinter, DWORD jobId, Printer** printer)
{
    // The printer comes back through the pointer even when the job is not found. The job returned
    // may be used only while the lock is held, since the worker removes it once it has printed.
    Printer* p = FindPrinterLocked(static_cast<PrinterHandle*>(hPrinter)->printer);
    *printer = p;
    if (p)
        for (auto& j : p->queue)
            if (j.id == jobId) return &j;
    // Replaces the look-up's own error, so an unknown printer and an unknown job look the same to
    // the caller.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

// ConfigurePort or DeletePort, passed to the monitor that offers the port.
using PortCall = BOOL (*MONITOR95::*)(char* pName, void* hWnd, char* pPortName);
// The member pointer picks which of the monitor's functions to call, so ConfigurePortA and
// DeletePortA share one path. A null port name, a port no monitor offers and a monitor without
// that function all give ERROR_UNKNOWN_PORT.
BOOL CallPortOwner(PortCall entry, char* pName, void* hWnd, char* pPortName)
{
    std::vector<MonitorRow> monitors;
    if (!ReadMonitors(monitors)) return FALSE;
    MONITOR95* t = pPortName ? PortOwner(monitors, pPortName) : nullptr;
    if (!t || !(t->*entry)) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return FALSE;
    }
    // The monitor's answer and last error go back to the caller unchanged.
    return (t->*entry)(pName, hWnd, pPortName);
}

std::string Hex(DWORD v)
{
    // The longest result, "0xffffffff", needs 11 bytes with its NUL.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// A driver file as the spooler answers it: in the system directory unless it names a folder.
std::string SystemPath(const std::string& file)
{
    // An empty name stays empty, so a driver without a help file does not appear to name the
    // system directory.
    if (file.empty() || file.find_first_of("\\:") != std::string::npos) return file;
    return std::string(quorvel::machine::kSystemDir) + "\\" + file;
}

// The dependent files as one block: each name and its NUL, then an empty name.
std::string DependentBlock(const std::vector<std::string>& names)
{
    // "A.DLL" and "B.DLL" give 6 + 6 + 1 = 13 bytes; no names at all give a single NUL.
    std::string b;
    for (const auto& n : names) {
        b += n;
        b += '\0';
    }
    b += '\0';
    return b;
}

// Must count exactly what PutDriver packs, including the folder SystemPath adds; too small a sum
// would let the strings run down into the records. At level 1 a name of 5 letters takes the record
// plus 6 bytes.
std::size_t DriverSize(const DriverRow& d, DWORD level)
{
    if (level == 1) return sizeof(DRIVER_INFO_1A) + d.name.size() + 1;
    std::size_t n = sizeof(DRIVER_INFO_3A) + d.name.size() + 1 + d.environment.size() + 1 + d.monitor.size() + 1 +
                    d.datatype.size() + 1 + DependentBlock(d.dependent).size();
    for (const auto* f : {&d.driver, &d.data, &d.config, &d.help}) n += SystemPath(*f).size() + 1;
    return n;
}

// Fills one record and packs its strings through the shared packer. The caller must already have
// checked the buffer against DriverSize for the same row and level.
void PutDriver(const DriverRow& d, DWORD level, BYTE* record, StringPacker& strings)
{
    if (level == 1) {
        reinterpret_cast<DRIVER_INFO_1A*>(record)->pName = strings.Put(d.name);
        return;
    }
    auto* r = reinterpret_cast<DRIVER_INFO_3A*>(record);
    r->cVersion = d.version;
    r->pName = strings.Put(d.name);
    r->pEnvironment = strings.Put(d.environment);
    r->pDriverPath = strings.Put(SystemPath(d.driver));
    r->pDataFile = strings.Put(SystemPath(d.data));
    r->pConfigFile = strings.Put(SystemPath(d.config));
    r->pHelpFile = strings.Put(SystemPath(d.help));
    std::string block = DependentBlock(d.dependent);
    // Uses the counted form of Put because the block carries its own NULs; the string form would
    // add one byte more than DriverSize counts.
    r->pDependentFiles = strings.Put(block.data(), block.size());
    r->pMonitorName = strings.Put(d.monitor);
    r->pDefaultDataType = strings.Put(d.datatype);
}

// The counterpart of PutPrinter: a string packed there needs its length and its NUL added here.
// Any level but 5 is sized as level 2.
std::size_t PrinterSize(const PrinterRow& p, DWORD level)
{
    if (level == 5) return sizeof(PRINTER_INFO_5A) + p.name.size() + 1 + p.port.size() + 1;
    return sizeof(PRINTER_INFO_2A) + p.name.size() + 1 + p.port.size() + 1 + p.driver.size() + 1 + p.processor.size() +
           1 + p.datatype.size() + 1;
}

// Clears the whole record first, so members for which the row has no value read as null or zero
// and not as old buffer contents.
void PutPrinter(const PrinterRow& p, DWORD level, BYTE* record, StringPacker& strings, DWORD jobs)
{
    if (level == 5) {
        auto* r = reinterpret_cast<PRINTER_INFO_5A*>(record);
        *r = PRINTER_INFO_5A{};
        r->pPrinterName = strings.Put(p.name);
        r->pPortName = strings.Put(p.port);
        r->Attributes = p.attributes;
        // These timeouts are only reported; the workers do not wait by them.
        r->DeviceNotSelectedTimeout = kNotSelectedTimeout;
        r->TransmissionRetryTimeout = kRetryTimeout;
        return;
    }
    auto* r = reinterpret_cast<PRINTER_INFO_2A*>(record);
    *r = PRINTER_INFO_2A{};
    r->pPrinterName = strings.Put(p.name);
    r->pPortName = strings.Put(p.port);
    r->pDriverName = strings.Put(p.driver);
    r->pPrintProcessor = strings.Put(p.processor);
    r->pDatatype = strings.Put(p.datatype);
    r->Attributes = p.attributes;
    r->Priority = p.priority;
    r->DefaultPriority = p.defaultPriority;
    r->cJobs = jobs;
}

// The jobs this process has queued for a printer.
DWORD QueuedJobs(const std::string& name)
{
    // Takes S().lock itself, so the caller must not hold it. Unlike FindPrinterLocked it makes no
    // slot: a printer not yet looked up in this process has 0 jobs.
    std::lock_guard<std::mutex> g(S().lock);
    auto it = S().printers.find(Upper(name));
    return it == S().printers.end() ? 0 : static_cast<DWORD>(it->second->queue.size());
}

// Checks a printer record against the store (every check of an add or set)
// and fills the row from it; the row keeps its name.
bool CheckPrinter(const PRINTER_INFO_2A& info, const std::vector<MonitorRow>& monitors, PrinterRow& row)
{
    // The row is filled before anything is checked, so after a failure it holds refused values.
    // Callers therefore pass a row that is not yet in the table they would save.
    row.port = Str(info.pPortName);
    row.driver = Str(info.pDriverName);
    // Null and empty both mean the default, for the processor here and the datatype below.
    row.processor = info.pPrintProcessor && *info.pPrintProcessor ? info.pPrintProcessor : kBuiltInProcessor;
    row.datatype = info.pDatatype && *info.pDatatype ? info.pDatatype : kDefaultDatatype;
    row.attributes = info.Attributes;
    row.priority = info.Priority;
    row.defaultPriority = info.DefaultPriority;
    for (const auto* f : {&row.port, &row.driver, &row.processor, &row.datatype})
        if (!store::Storable(*f)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
    // A printer may have no driver, but one that is named must be in the table.
    if (!row.driver.empty()) {
        std::vector<DriverRow> drivers;
        if (!ReadDrivers(drivers)) return false;
        if (!Named(drivers, row.driver)) {
            SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
            return false;
        }
    }
    if (!IEq(row.processor, kBuiltInProcessor)) {
        std::vector<ProcessorRow> processors;
        if (!ReadProcessors(processors)) return false;
        if (!Named(processors, row.processor)) {
            SetLastError(ERROR_UNKNOWN_PRINTPROCESSOR);
            return false;
        }
    }
    // Unlike the driver, a port is required. This test comes last, so monitor libraries are loaded
    // to look for the port only once the rest of the record has passed.
    if (row.port.empty() || !KnownPort(monitors, row.port)) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return false;
    }
    return true;
}

// The one default printer: the others lose the attribute.
void KeepOneDefault(std::vector<PrinterRow>& rows, const std::string& name)
{
    // Changes only the rows in memory and does not set the attribute on the named printer; the
    // caller has already done that and must save afterwards.
    for (auto& r : rows)
        if (!IEq(r.name, name)) r.attributes &= ~DWORD(PRINTER_ATTRIBUTE_DEFAULT);
}

// Row is named outright by the callers because template deduction does not turn a lambda into a
// function pointer. A table that cannot be read gives one line such as "FALSE 5", with the last
// error.
template <class Row>
std::string ListOf(bool (*read)(std::vector<Row>&), std::string (*line)(const Row&))
{
    std::vector<Row> rows;
    if (!read(rows)) return "FALSE " + std::to_string(GetLastError()) + "\n";
    std::string out;
    for (const auto& r : rows) out += line(r) + "\n";
    return out;
}

}  // namespace

// Queues a copy of the job and returns its id, or 0 when the printer is not found. Printing
// happens later on the worker, so an id says nothing about success; that is found in JobLog.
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
        // The new thread first waits for S().lock, so it sees the queue only after this call has
        // finished with it.
        std::thread(Worker, p).detach();
    }
    p->cv.notify_all();
    // Still the job just added, because the lock has been held since and the worker cannot have
    // removed it.
    return p->queue.back().id;
}

// Only marks the job; its entry leaves the queue when the worker has finished with it.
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
    // The wait gives up the lock so the worker can go on, and takes it again to test the queue.
    // The result is false if jobs remain when the time is up.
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

// The swap empties the stored text, so each detail is handed out once. It is kept per thread, so
// this must be called on the thread whose call failed.
std::string TakeFailureDetail()
{
    std::string detail;
    detail.swap(t_failureDetail);
    return detail;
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
    return ListOf<MonitorRow>(ReadMonitors,
                              [](const MonitorRow& m) { return m.name + " | " + m.environment + " | " + m.dll; });
}

std::string ListDrivers()
{
    return ListOf<DriverRow>(ReadDrivers, [](const DriverRow& d) {
        std::string list;
        for (size_t i = 0; i < d.dependent.size(); ++i) list += (i ? "," : "") + d.dependent[i];
        return d.name + " | " + d.environment + " | " + std::to_string(d.version) + " | " + d.driver + " | " + d.data +
               " | " + d.config + " | " + d.help + " | " + d.monitor + " | " + d.datatype + " | " + list;
    });
}

std::string ListPrinters()
{
    return ListOf<PrinterRow>(ReadPrinters, [](const PrinterRow& p) {
        return p.name + " | " + p.port + " | " + p.driver + " | " + p.processor + " | " + p.datatype + " | " +
               Hex(p.attributes) + " | " + std::to_string(p.priority) + " | " + std::to_string(p.defaultPriority);
    });
}

std::string ListProcessors()
{
    return ListOf<ProcessorRow>(ReadProcessors,
                                [](const ProcessorRow& p) { return p.name + " | " + p.environment + " | " + p.dll; });
}

std::string ListPorts(DWORD level)
{
    std::string out;
    DWORD needed = 0, returned = 0;
    // The first call only asks for the size. A failure rule for EnumPortsA counts it as well as
    // the second call, so one ListPorts uses up two counts.
    EnumPortsA(nullptr, level, nullptr, 0, &needed, &returned);
    // The extra byte gives a real buffer even when there are no ports and needed is 0.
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

}  // namespace quorvel::spooler::win95

using namespace quorvel::spooler::win95;

extern "C" {

// Registers a monitor only after its library has loaded and filled its table, so a library that
// does not start never reaches the stored list.
BOOL AddMonitorA(char*, DWORD Level, BYTE* pMonitors)
{
    if (Fails("AddMonitorA")) return FALSE;
    if (!KnownLevel(Level, {2})) return FALSE;
    auto* info = reinterpret_cast<MONITOR_INFO_2A*>(pMonitors);
    if (!info || !info->pName || !info->pEnvironment || !info->pDLLName || !*info->pName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MonitorRow rec{info->pName, info->pEnvironment, info->pDLLName};
    for (auto& m : {rec.name, rec.environment, rec.dll})
        if (!store::Storable(m)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    // Held from the read to the save, so two callers cannot both find the name free and add it.
    store::Lock lock;
    std::vector<MonitorRow> ms;
    if (!ReadMonitors(ms)) return FALSE;
    if (Named(ms, rec.name)) {
        SetLastError(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
        return FALSE;
    }
    if (!LoadMonitor(rec)) return FALSE;
    ms.push_back(rec);
    if (!Save(kMonitorsTable, ms)) return FALSE;
    // Clears any error left behind while the library was being loaded.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Refuses while a stored printer names one of the monitor's ports. Only the row is removed; a
// library already loaded stays in the process.
BOOL DeleteMonitorA(char*, char*, char* pMonitorName)
{
    if (Fails("DeleteMonitorA")) return FALSE;
    store::Lock lock;
    std::vector<MonitorRow> ms;
    std::vector<PrinterRow> printers;
    if (!ReadMonitors(ms) || !ReadPrinters(printers)) return FALSE;
    const MonitorRow* rec = pMonitorName ? Named(ms, pMonitorName) : nullptr;
    if (!rec) {
        SetLastError(ERROR_UNKNOWN_MONITOR);
        return FALSE;
    }
    // A monitor whose library no longer loads cannot list its ports, so the in-use check is passed
    // over and the row can still be removed.
    if (auto* t = LoadMonitor(*rec)) {
        auto ports = PortsOf(t, 1);
        for (auto& p : printers)
            for (auto& r : ports)
                if (IEq(r.name, p.port)) {
                    SetLastError(ERROR_PRINT_MONITOR_IN_USE);
                    return FALSE;
                }
    }
    // Copied because rec points into ms, and erasing moves the rows it points to.
    std::string name = rec->name;
    ms.erase(std::remove_if(ms.begin(), ms.end(), [&](auto& m) { return IEq(m.name, name); }), ms.end());
    if (!Save(kMonitorsTable, ms)) return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Answers the same directory that SystemPath puts in front of driver files named without a folder.
BOOL GetPrinterDriverDirectoryA(char*, char*, DWORD Level, BYTE* pDriverDirectory, DWORD cbBuf, DWORD* pcbNeeded)
{
    if (Fails("GetPrinterDriverDirectoryA")) return FALSE;
    if (!KnownLevel(Level, {1})) return FALSE;
    const std::string dir = quorvel::machine::kSystemDir;
    if (!Fits(dir.size() + 1, pDriverDirectory, cbBuf, pcbNeeded)) return FALSE;
    std::memcpy(pDriverDirectory, dir.c_str(), dir.size() + 1);
    return TRUE;
}

BOOL EnumMonitorsA(char*, DWORD Level, BYTE* pMonitors, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned)
{
    if (Fails("EnumMonitorsA")) return FALSE;
    if (!KnownLevel(Level, {1, 2})) return FALSE;
    // Zeroed early so that a failure from here on does not leave an old count with the caller.
    if (pcReturned) *pcReturned = 0;
    std::vector<MonitorRow> ms;
    if (!ReadMonitors(ms)) return FALSE;
    std::size_t rec = Level == 1 ? sizeof(MONITOR_INFO_1A) : sizeof(MONITOR_INFO_2A);
    std::size_t need = 0;
    // The 2 at level 2 is for the NULs of the environment and library names; the name's own NUL is
    // the 1 before it.
    for (auto& m : ms) need += rec + m.name.size() + 1 + (Level == 2 ? m.environment.size() + m.dll.size() + 2 : 0);
    if (!Fits(need, pMonitors, cbBuf, pcbNeeded)) return FALSE;
    // Starts from the caller's full size, not from need, so spare room ends up between the records
    // and the strings.
    StringPacker strings(pMonitors, cbBuf);
    for (std::size_t i = 0; i < ms.size(); ++i) {
        if (Level == 1) {
            reinterpret_cast<MONITOR_INFO_1A*>(pMonitors)[i].pName = strings.Put(ms[i].name);
        } else {
            auto& r = reinterpret_cast<MONITOR_INFO_2A*>(pMonitors)[i];
            r.pName = strings.Put(ms[i].name);
            r.pEnvironment = strings.Put(ms[i].environment);
            r.pDLLName = strings.Put(ms[i].dll);
        }
    }
    if (pcReturned) *pcReturned = static_cast<DWORD>(ms.size());
    return TRUE;
}

BOOL AddPortA(char* pName, void* hWnd, char* pMonitorName)
{
    if (Fails("AddPortA")) return FALSE;
    std::vector<MonitorRow> ms;
    if (!ReadMonitors(ms)) return FALSE;
    const MonitorRow* rec = pMonitorName ? Named(ms, pMonitorName) : nullptr;
    MONITOR95* t = rec ? LoadMonitor(*rec) : nullptr;
    if (!t || !t->pfnAddPort) {
        // An unknown monitor name is a bad parameter; a known monitor that does not load or has no
        // AddPort is reported as not supported.
        SetLastError(rec ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return t->pfnAddPort(pName, hWnd, pMonitorName);
}

BOOL ConfigurePortA(char* pName, void* hWnd, char* pPortName)
{
    if (Fails("ConfigurePortA")) return FALSE;
    return CallPortOwner(&MONITOR95::pfnConfigurePort, pName, hWnd, pPortName);
}

BOOL DeletePortA(char* pName, void* hWnd, char* pPortName)
{
    if (Fails("DeletePortA")) return FALSE;
    return CallPortOwner(&MONITOR95::pfnDeletePort, pName, hWnd, pPortName);
}

// Joins the ports of all registered monitors in table order. Local ports that no monitor offers
// are not listed, although a printer may still name them.
BOOL EnumPortsA(char*, DWORD Level, BYTE* pPorts, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned)
{
    if (Fails("EnumPortsA")) return FALSE;
    if (!KnownLevel(Level, {1, 2})) return FALSE;
    if (pcReturned) *pcReturned = 0;
    std::vector<MonitorRow> ms;
    if (!ReadMonitors(ms)) return FALSE;
    std::vector<PortRow> rows;
    for (auto& m : ms)
        for (auto& r : PortsOf(LoadMonitor(m), Level)) rows.push_back(r);
    std::size_t rec = Level == 1 ? sizeof(PORT_INFO_1A) : sizeof(PORT_INFO_2A);
    std::size_t need = 0;
    for (auto& r : rows)
        need += rec + r.name.size() + 1 + (Level == 2 ? r.monitor.size() + r.description.size() + 2 : 0);
    if (pcbNeeded) *pcbNeeded = static_cast<DWORD>(need);
    // With no ports the call succeeds even without a buffer, which Fits would refuse; the packer
    // is then never used.
    if (need && !Fits(need, pPorts, cbBuf, pcbNeeded)) return FALSE;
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
    if (pcReturned) *pcReturned = static_cast<DWORD>(rows.size());
    return TRUE;
}

// The caller owns the handle and gives it back with ClosePrinter. It keeps the stored spelling of
// the name, and the third argument is not used.
BOOL OpenPrinterA(char* pPrinterName, HANDLE* phPrinter, void*)
{
    if (Fails("OpenPrinterA")) return FALSE;
    if (!phPrinter || !pPrinterName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(S().lock);
    Printer* p = FindPrinterLocked(pPrinterName);
    if (!p) {
        *phPrinter = nullptr;
        return FALSE;
    }
    *phPrinter = new PrinterHandle{p->name};
    ++S().handles;
    return TRUE;
}

// Ends the handle only: the printer's queue, open port and worker carry on.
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
    // Sizing and packing both work from this one array, so they cannot differ.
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
    // Every job still in the queue is reported as printing, along with the bits set on it.
    info->Status = job->status | JOB_STATUS_PRINTING;
    info->TotalPages = 1;
    return TRUE;
}

// Acts on the command alone; the level and the job record are ignored. The commands change status
// bits and leave the entry in the queue, where the worker removes it.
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
        // Both commands mark the job alike; the log keeps the command number, so they can still be
        // told apart.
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

// Supports two forms: level 2 with command 0 replaces the printer's stored settings, and level 0
// with PRINTER_CONTROL_SET_STATUS adds a value to the status log. Any other combination is a bad
// parameter.
BOOL SetPrinterA(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD Command)
{
    if (Fails("SetPrinterA")) return FALSE;
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const std::string name = static_cast<PrinterHandle*>(hPrinter)->printer;
    if (Level == 2 && Command == 0 && pPrinter) {
        const auto& info = *reinterpret_cast<PRINTER_INFO_2A*>(pPrinter);
        // A printer cannot be renamed here: the record must leave the name null or repeat it, in
        // any case.
        if (info.pPrinterName && !IEq(info.pPrinterName, name)) {
            SetLastError(ERROR_INVALID_PRINTER_NAME);
            return FALSE;
        }
        store::Lock lock;
        std::vector<MonitorRow> monitors;
        std::vector<PrinterRow> rows;
        if (!ReadMonitors(monitors) || !ReadPrinters(rows)) return FALSE;
        PrinterRow* row = Named(rows, name);
        if (!row) {
            SetLastError(ERROR_INVALID_PRINTER_NAME);
            return FALSE;
        }
        // The checks fill a copy, so the table's row changes only when all of them have passed.
        PrinterRow changed = *row;
        if (!CheckPrinter(info, monitors, changed)) return FALSE;
        *row = changed;
        if (changed.attributes & PRINTER_ATTRIBUTE_DEFAULT) KeepOneDefault(rows, changed.name);
        return Save(kPrintersTable, rows) ? TRUE : FALSE;
    }
    if (Level != 0 || Command != PRINTER_CONTROL_SET_STATUS || !pPrinter) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD status;
    // Copied byte by byte because the caller's buffer need not be aligned for a DWORD.
    std::memcpy(&status, pPrinter, sizeof status);
    std::lock_guard<std::mutex> g(S().lock);
    Printer* p = FindPrinterLocked(name);
    if (!p) return FALSE;
    p->statusLog.emplace_back(ElapsedMs(), status);
    return TRUE;
}

BOOL GetPrinterA(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD cbBuf, DWORD* pcbNeeded)
{
    if (Fails("GetPrinterA")) return FALSE;
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!KnownLevel(Level, {2})) return FALSE;
    std::vector<PrinterRow> rows;
    if (!ReadPrinters(rows)) return FALSE;
    const PrinterRow* row = Named(rows, static_cast<PrinterHandle*>(hPrinter)->printer);
    if (!row) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    if (!Fits(PrinterSize(*row, Level), pPrinter, cbBuf, pcbNeeded)) return FALSE;
    StringPacker strings(pPrinter, cbBuf);
    // QueuedJobs takes S().lock, so this function must not be holding it here.
    PutPrinter(*row, Level, pPrinter, strings, QueuedJobs(row->name));
    return TRUE;
}

HANDLE AddPrinterA(char*, DWORD Level, BYTE* pPrinter)
{
    if (Fails("AddPrinterA")) return nullptr;
    auto* info = reinterpret_cast<PRINTER_INFO_2A*>(pPrinter);
    if (Level != 2 || !info || !info->pPrinterName || !*info->pPrinterName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    PrinterRow row;
    row.name = info->pPrinterName;
    if (!store::Storable(row.name)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    {
        // The inner block ends the store lock before OpenPrinterA runs, which reads the printers
        // table again by itself.
        store::Lock lock;
        std::vector<MonitorRow> monitors;
        std::vector<PrinterRow> rows;
        if (!ReadMonitors(monitors) || !ReadPrinters(rows)) return nullptr;
        if (Named(rows, row.name)) {
            SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
            return nullptr;
        }
        if (!CheckPrinter(*info, monitors, row)) return nullptr;
        if (row.attributes & PRINTER_ATTRIBUTE_DEFAULT) KeepOneDefault(rows, row.name);
        rows.push_back(row);
        if (!Save(kPrintersTable, rows)) return nullptr;
    }
    HANDLE h = nullptr;
    // If opening fails, h stays null although the printer's row has been saved.
    OpenPrinterA(row.name.data(), &h, nullptr);
    return h;
}

// Removes the stored row only. The handle must still be closed, and jobs already queued in this
// process stay with their worker.
BOOL DeletePrinter(HANDLE hPrinter)
{
    if (Fails("DeletePrinter")) return FALSE;
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::string name = static_cast<PrinterHandle*>(hPrinter)->printer;
    store::Lock lock;
    std::vector<PrinterRow> rows;
    if (!ReadPrinters(rows)) return FALSE;
    if (!Named(rows, name)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](auto& p) { return IEq(p.name, name); }), rows.end());
    return Save(kPrintersTable, rows) ? TRUE : FALSE;
}

BOOL EnumPrintersA(DWORD Flags, char*, DWORD Level, BYTE* pPrinterEnum, DWORD cbBuf, DWORD* pcbNeeded,
                   DWORD* pcReturned)
{
    if (Fails("EnumPrintersA")) return FALSE;
    if (!KnownLevel(Level, {2, 5})) return FALSE;
    if (pcReturned) *pcReturned = 0;
    std::vector<PrinterRow> rows;
    if (!ReadPrinters(rows)) return FALSE;
    // Without the local flag nothing matches, and the call succeeds with an empty list.
    if (!(Flags & PRINTER_ENUM_LOCAL)) rows.clear();
    std::size_t rec = Level == 2 ? sizeof(PRINTER_INFO_2A) : sizeof(PRINTER_INFO_5A);
    std::size_t need = 0;
    for (auto& r : rows) need += PrinterSize(r, Level);
    if (pcbNeeded) *pcbNeeded = static_cast<DWORD>(need);
    if (need && !Fits(need, pPrinterEnum, cbBuf, pcbNeeded)) return FALSE;
    StringPacker strings(pPrinterEnum, cbBuf);
    // Record i begins at i * rec, while all the records share one packer that fills strings from
    // the buffer's end.
    for (std::size_t i = 0; i < rows.size(); ++i)
        PutPrinter(rows[i], Level, pPrinterEnum + i * rec, strings, QueuedJobs(rows[i].name));
    if (pcReturned) *pcReturned = static_cast<DWORD>(rows.size());
    return TRUE;
}

// Adds a driver, or replaces the whole row of one with the same name, so members left out of the
// new record do not keep their old values.
BOOL AddPrinterDriverA(char*, DWORD Level, BYTE* pDriverInfo)
{
    if (Fails("AddPrinterDriverA")) return FALSE;
    auto* info = reinterpret_cast<DRIVER_INFO_3A*>(pDriverInfo);
    if (!KnownLevel(Level, {3})) return FALSE;
    if (!info || !info->pName || !*info->pName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!LocalEnvironment(info->pEnvironment)) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    DriverRow row;
    row.version = info->cVersion;
    row.name = info->pName;
    row.environment = Str(info->pEnvironment);
    row.driver = Str(info->pDriverPath);
    row.data = Str(info->pDataFile);
    row.config = Str(info->pConfigFile);
    row.help = Str(info->pHelpFile);
    row.monitor = Str(info->pMonitorName);
    row.datatype = Str(info->pDefaultDataType);
    // Walks a list of names that ends with an empty one: "A", NUL, "B", NUL, NUL gives A and B. A
    // null pointer gives no names.
    for (const char* f = info->pDependentFiles; f && *f; f += std::strlen(f) + 1) row.dependent.emplace_back(f);
    bool storable = true;
    for (const auto* f :
         {&row.name, &row.environment, &row.driver, &row.data, &row.config, &row.help, &row.monitor, &row.datatype})
        storable = storable && store::Storable(*f);
    for (const auto& f : row.dependent) storable = storable && store::StorableName(f);
    if (!storable) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    store::Lock lock;
    std::vector<DriverRow> rows;
    if (!ReadDrivers(rows)) return FALSE;
    if (DriverRow* old = Named(rows, row.name))
        *old = row;
    else
        rows.push_back(row);
    return Save(kDriversTable, rows) ? TRUE : FALSE;
}

// The environment is only checked, not used to choose rows, so either accepted spelling lists
// every driver.
BOOL EnumPrinterDriversA(char*, char* pEnvironment, DWORD Level, BYTE* pDriverInfo, DWORD cbBuf, DWORD* pcbNeeded,
                         DWORD* pcReturned)
{
    if (Fails("EnumPrinterDriversA")) return FALSE;
    if (!KnownLevel(Level, {1, 3})) return FALSE;
    if (pcReturned) *pcReturned = 0;
    if (!LocalEnvironment(pEnvironment)) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    std::vector<DriverRow> rows;
    if (!ReadDrivers(rows)) return FALSE;
    std::size_t rec = Level == 1 ? sizeof(DRIVER_INFO_1A) : sizeof(DRIVER_INFO_3A);
    std::size_t need = 0;
    for (auto& r : rows) need += DriverSize(r, Level);
    if (pcbNeeded) *pcbNeeded = static_cast<DWORD>(need);
    if (need && !Fits(need, pDriverInfo, cbBuf, pcbNeeded)) return FALSE;
    StringPacker strings(pDriverInfo, cbBuf);
    for (std::size_t i = 0; i < rows.size(); ++i) PutDriver(rows[i], Level, pDriverInfo + i * rec, strings);
    if (pcReturned) *pcReturned = static_cast<DWORD>(rows.size());
    return TRUE;
}

BOOL GetPrinterDriverA(HANDLE hPrinter, char* pEnvironment, DWORD Level, BYTE* pDriverInfo, DWORD cbBuf,
                       DWORD* pcbNeeded)
{
    if (Fails("GetPrinterDriverA")) return FALSE;
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!KnownLevel(Level, {1, 3})) return FALSE;
    if (!LocalEnvironment(pEnvironment)) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    std::vector<PrinterRow> printers;
    std::vector<DriverRow> drivers;
    if (!ReadPrinters(printers) || !ReadDrivers(drivers)) return FALSE;
    const PrinterRow* printer = Named(printers, static_cast<PrinterHandle*>(hPrinter)->printer);
    if (!printer) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    // A printer without a driver gives the same error as one whose driver has no row.
    const DriverRow* driver = printer->driver.empty() ? nullptr : Named(drivers, printer->driver);
    if (!driver) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    if (!Fits(DriverSize(*driver, Level), pDriverInfo, cbBuf, pcbNeeded)) return FALSE;
    StringPacker strings(pDriverInfo, cbBuf);
    PutDriver(*driver, Level, pDriverInfo, strings);
    return TRUE;
}

BOOL DeletePrinterDriverA(char*, char* pEnvironment, char* pDriverName)
{
    if (Fails("DeletePrinterDriverA")) return FALSE;
    if (!LocalEnvironment(pEnvironment)) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    const std::string name = Str(pDriverName);
    // Covers both reads and the save. AddPrinterA and SetPrinterA take the same lock, so no
    // printer can start to use the driver between the check and its removal.
    store::Lock lock;
    std::vector<PrinterRow> printers;
    std::vector<DriverRow> drivers;
    if (!ReadPrinters(printers) || !ReadDrivers(drivers)) return FALSE;
    if (name.empty() || !Named(drivers, name)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    for (const auto& p : printers)
        if (IEq(p.driver, name)) {
            SetLastError(ERROR_PRINTER_DRIVER_IN_USE);
            return FALSE;
        }
    drivers.erase(std::remove_if(drivers.begin(), drivers.end(), [&](auto& d) { return IEq(d.name, name); }),
                  drivers.end());
    return Save(kDriversTable, drivers) ? TRUE : FALSE;
}

// Records the processor without looking at its library, unlike AddMonitorA, which loads the
// library first.
BOOL AddPrintProcessorA(char*, char* pEnvironment, char* pPathName, char* pPrintProcessorName)
{
    if (Fails("AddPrintProcessorA")) return FALSE;
    if (!LocalEnvironment(pEnvironment)) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    ProcessorRow row{Str(pPrintProcessorName), Str(pEnvironment), Str(pPathName)};
    if (row.name.empty() || row.dll.empty() || !store::Storable(row.name) || !store::Storable(row.environment) ||
        !store::Storable(row.dll)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    store::Lock lock;
    std::vector<ProcessorRow> rows;
    if (!ReadProcessors(rows)) return FALSE;
    // The built-in name has to be refused separately because it has no row for Named to find.
    if (IEq(row.name, kBuiltInProcessor) || Named(rows, row.name)) {
        SetLastError(ERROR_PRINT_PROCESSOR_ALREADY_INSTALLED);
        return FALSE;
    }
    rows.push_back(row);
    return Save(kProcessorsTable, rows) ? TRUE : FALSE;
}

}  // extern "C"
