// What the spooler's files share inside the library: the process's printers,
// queues and loaded monitors, the failure switch and a failed call's detail,
// the tables read and saved whole, the ports a printer may name, and the
// packing of strings into a caller's buffer.
#pragma once

#include "quorvel/spooler/win95/spool95.h"
#include "win95_store.h"

#include "quorvel/core/path.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::spooler::win95::detail {

using store::DriverRow;
using store::MonitorRow;
using store::PrinterRow;
using store::ProcessorRow;

inline constexpr const char* kMonitorsTable = "monitors";
inline constexpr const char* kPrintersTable = "printers";
inline constexpr const char* kDriversTable = "drivers";
inline constexpr const char* kProcessorsTable = "processors";
inline constexpr const char* kBuiltInProcessor = "WinPrint";
inline constexpr const char* kDefaultDatatype = "RAW";

inline bool IEq(const std::string& a, const std::string& b) { return quorvel::path::EqualNoCase(a, b); }

inline std::string Str(const char* s) { return s ? s : ""; }

std::string Upper(std::string s);

// A level the call knows; ERROR_INVALID_LEVEL for any other.
bool KnownLevel(DWORD level, std::initializer_list<DWORD> known);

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

// What a printer has while this process runs: its queue and its open port.
struct Printer {
    std::string name;
    std::string port;
    std::deque<Job> queue;  // front is the job being printed while busy
    bool busy = false;
    bool workerStarted = false;
    HANDLE hPort = nullptr;
    MONITOR95* table = nullptr;
    bool localPort = false;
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
    std::mutex failLock;
};

State& S();

// True when QUORVEL_SPOOL95_FAIL fails this call of `function` (the last error is then set).
bool Fails(const char* function);

// What the last failed call of this thread found wrong with a file.
extern thread_local std::string t_failureDetail;

// The tables read whole; a damaged one answers ERROR_BADDB and is not used.
bool ReadMonitors(std::vector<MonitorRow>& out);
bool ReadPrinters(std::vector<PrinterRow>& out);
bool ReadDrivers(std::vector<DriverRow>& out);
bool ReadProcessors(std::vector<ProcessorRow>& out);

// Whether the change's lock is held; when not, the call's failure names the
// lock file and the cause.
inline bool Locked(const store::Lock& lock)
{
    if (lock.held()) return true;
    t_failureDetail = lock.error();
    SetLastError(lock.code());
    return false;
}

template <class Row>
bool Save(const char* table, const std::vector<Row>& rows)
{
    std::string error;
    if (store::SaveText(table, store::Format(rows), &error)) return true;
    t_failureDetail = error;
    SetLastError(ERROR_CANTWRITE);
    return false;
}

template <class Row>
Row* Named(std::vector<Row>& rows, const std::string& name)
{
    for (auto& r : rows)
        if (IEq(r.name, name)) return &r;
    return nullptr;
}

// A table's rows as text, one line each; "FALSE <error>" when it does not read.
template <class Row>
std::string ListOf(bool (*read)(std::vector<Row>&), std::string (*line)(const Row&))
{
    std::vector<Row> rows;
    if (!read(rows)) return "FALSE " + std::to_string(GetLastError()) + "\n";
    std::string out;
    for (const auto& r : rows) out += line(r) + "\n";
    return out;
}

// The table of the monitor that offers a port; null when none does.
MONITOR95* PortOwner(const std::vector<MonitorRow>& monitors, const std::string& port);
// The parallel and serial ports the spooler writes itself when no monitor offers them.
bool IsLocalPort(const std::string& port);
// A port a printer may name: a monitor's, or a local one no monitor offers.
bool KnownPort(const std::vector<MonitorRow>& monitors, const std::string& port);

// The printer of that name as the store holds it, with what this process has
// of it (S().lock held); null with ERROR_INVALID_PRINTER_NAME when it is gone.
Printer* FindPrinterLocked(const std::string& name);

// Copies strings into a caller's buffer from its end downwards, as the
// spooler's records point to them; records go at the buffer's start.
class StringPacker {
public:
    StringPacker(BYTE* buffer, std::size_t size) : buffer_(buffer), end_(size) {}
    char* Put(const std::string& s) { return Put(s.c_str(), s.size() + 1); }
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
bool Fits(std::size_t need, BYTE* buffer, DWORD cbBuf, DWORD* pcbNeeded);

// An enumeration's answer: one record a row at the buffer's start (`record`
// bytes apart), their strings from its end. size(row) is what a row takes,
// record and strings; put(row, record, strings) fills one. An empty list
// needs no buffer.
template <class Row, class Size, class Put>
BOOL PackRecords(const std::vector<Row>& rows, std::size_t record, BYTE* buffer, DWORD cbBuf, DWORD* pcbNeeded,
                 DWORD* pcReturned, Size size, Put put)
{
    std::size_t need = 0;
    for (const Row& r : rows) need += size(r);
    if (pcbNeeded) *pcbNeeded = static_cast<DWORD>(need);
    if (need && !Fits(need, buffer, cbBuf, pcbNeeded)) return FALSE;
    StringPacker strings(buffer, cbBuf);
    for (std::size_t i = 0; i < rows.size(); ++i) put(rows[i], buffer + i * record, strings);
    if (pcReturned) *pcReturned = static_cast<DWORD>(rows.size());
    return TRUE;
}

}  // namespace quorvel::spooler::win95::detail
