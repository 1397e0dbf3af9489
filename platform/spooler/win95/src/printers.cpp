// Printers: their records in the store with what this process has of them
// (queue, open port, status log), the checks of an added or changed record,
// the one default printer, and the printer calls.
#include "win95_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace quorvel::spooler::win95::detail {
namespace {

// The timeouts a Windows 95 printer starts with, in milliseconds.
constexpr DWORD kNotSelectedTimeout = 15000;
constexpr DWORD kRetryTimeout = 45000;

// Milliseconds since the state was made, for the status log.
std::int64_t ElapsedMs()
{
    // The steady clock keeps the log's times from jumping when the system time is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - S().start).count();
}

// "0x..." for the status and attribute fields of the logs and lists.
std::string Hex(DWORD v)
{
    // The longest result, "0xffffffff", takes 11 bytes with its terminator, so 16 are enough.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// A printer's record at level 2 or 5 and the strings it points to: its size, then its bytes.
std::size_t PrinterSize(const PrinterRow& p, DWORD level)
{
    // Counts the same strings that PutPrinter stores, each with its terminator, and the two must
    // change together. At level 5 the name "Laser" on "LPT1:" needs the record plus 12 bytes.
    if (level == 5) return sizeof(PRINTER_INFO_5A) + p.name.size() + 1 + p.port.size() + 1;
    return sizeof(PRINTER_INFO_2A) + p.name.size() + 1 + p.port.size() + 1 + p.driver.size() + 1 + p.processor.size() +
           1 + p.datatype.size() + 1;
}

// Any level but 5 is written as level 2, so callers must have checked the level. The record is
// zeroed first, which leaves the fields not set here null or 0. The job count appears only at
// level 2, and the timeouts of level 5 are constants, not stored values.
void PutPrinter(const PrinterRow& p, DWORD level, BYTE* record, StringPacker& strings, DWORD jobs)
{
    if (level == 5) {
        auto* r = reinterpret_cast<PRINTER_INFO_5A*>(record);
        *r = PRINTER_INFO_5A{};
        r->pPrinterName = strings.Put(p.name);
        r->pPortName = strings.Put(p.port);
        r->Attributes = p.attributes;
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
    // Takes the lock itself, and the mutex is not recursive, so a caller must not already hold it.
    std::lock_guard<std::mutex> g(S().lock);
    // Looks up with find, so that listing a printer this process has never used does not create an
    // entry for it. The count includes the job being printed, because the worker removes a job
    // only after it has run.
    auto it = S().printers.find(Upper(name));
    return it == S().printers.end() ? 0 : static_cast<DWORD>(it->second->queue.size());
}

// Checks a printer record against the store (every check of an add or set)
// and fills the row from it; the row keeps its name.
bool CheckPrinter(const PRINTER_INFO_2A& info, const std::vector<MonitorRow>& monitors, PrinterRow& row)
{
    // The row is filled before anything is checked and stays changed on failure, so callers pass a
    // copy or a new row and use it only on success. Both hold the store lock across this call and
    // the save, so what was checked here still holds when the row is written.
    row.port = Str(info.pPortName);
    row.driver = Str(info.pDriverName);
    // Null and empty both mean the default, here and for the datatype below.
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
    // A printer without a driver is accepted; only a name that was given has to be in the driver
    // table.
    if (!row.driver.empty()) {
        std::vector<DriverRow> drivers;
        if (!ReadDrivers(drivers)) return false;
        if (!Named(drivers, row.driver)) {
            SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
            return false;
        }
    }
    // The built-in processor is accepted without a row in the processor table.
    if (!IEq(row.processor, kBuiltInProcessor)) {
        std::vector<ProcessorRow> processors;
        if (!ReadProcessors(processors)) return false;
        if (!Named(processors, row.processor)) {
            SetLastError(ERROR_UNKNOWN_PRINTPROCESSOR);
            return false;
        }
    }
    // Comes last because KnownPort may load monitor libraries; a record refused for its driver or
    // processor does not get that far. Unlike the driver, the port may not be empty.
    if (row.port.empty() || !KnownPort(monitors, row.port)) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return false;
    }
    return true;
}

// The one default printer: the others lose the attribute.
void KeepOneDefault(std::vector<PrinterRow>& rows, const std::string& name)
{
    // Only takes the attribute away and never grants it, so it is called just when the named row
    // carries it. Clearing the attribute on the current default therefore leaves no default at
    // all.
    for (auto& r : rows)
        if (!IEq(r.name, name)) r.attributes &= ~DWORD(PRINTER_ATTRIBUTE_DEFAULT);
}

}  // namespace

// The printer of that name as the store holds it, with what this process has
// of it (S().lock held); null with ERROR_INVALID_PRINTER_NAME when it is gone.
Printer* FindPrinterLocked(const std::string& name)
{
    // The store is read on every call, so a printer deleted since the handle was opened is
    // reported as gone even if this process still has a queue for it.
    std::vector<PrinterRow> rows;
    if (!ReadPrinters(rows)) return nullptr;
    const PrinterRow* row = Named(rows, name);
    if (!row) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    // Keyed by the upper-case name, so one printer has one entry however the caller spells it.
    auto key = Upper(row->name);
    auto& slot = S().printers[key];
    // Made once and then kept: the worker thread holds a bare pointer to the Printer, and the
    // unique_ptr keeps that address steady while the map grows. Replacing or erasing an entry
    // would leave a running worker with a dangling pointer.
    if (!slot) slot = std::make_unique<Printer>();
    slot->name = row->name;
    // A port held open stays in use until the process ends.
    if (!slot->hPort && !slot->localPort) slot->port = row->port;
    return slot.get();
}

}  // namespace quorvel::spooler::win95::detail

namespace quorvel::spooler::win95 {
using namespace detail;

// One line for each status set, as elapsed milliseconds and value, for example "1500 0x2". An
// unknown printer gives the same empty text as one with no statuses.
std::string StatusLog(const std::string& printer)
{
    std::lock_guard<std::mutex> g(S().lock);
    Printer* p = FindPrinterLocked(printer);
    std::string out;
    if (p)
        for (auto& [ms, st] : p->statusLog) out += std::to_string(ms) + " " + Hex(st) + "\n";
    return out;
}

int OpenPrinterHandles()
{
    std::lock_guard<std::mutex> g(S().lock);
    return S().handles;
}

std::string ListPrinters()
{
    return ListOf<PrinterRow>(ReadPrinters, [](const PrinterRow& p) {
        return p.name + " | " + p.port + " | " + p.driver + " | " + p.processor + " | " + p.datatype + " | " +
               Hex(p.attributes) + " | " + std::to_string(p.priority) + " | " + std::to_string(p.defaultPriority);
    });
}

}  // namespace quorvel::spooler::win95

using namespace quorvel::spooler::win95;
using namespace quorvel::spooler::win95::detail;

extern "C" {

// The handle carries the printer's name, not a pointer to its state, so each later call looks the
// printer up again and notices when it has been deleted. The third argument is ignored.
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
    // Balanced by ClosePrinter; OpenPrinterHandles reports the difference.
    ++S().handles;
    return TRUE;
}

// Does not look the printer up, so a handle can be closed after its printer was deleted. Each
// handle must be closed exactly once, as it is freed here.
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

// Takes two forms: level 2 with command 0 replaces the stored record, and level 0 with
// PRINTER_CONTROL_SET_STATUS adds to this process's status log without touching the store. Other
// combinations are refused.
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
        // A record may leave the name null, but it cannot rename the printer; a change of case is
        // accepted and the stored spelling stays.
        if (info.pPrinterName && !IEq(info.pPrinterName, name)) {
            SetLastError(ERROR_INVALID_PRINTER_NAME);
            return FALSE;
        }
        store::Lock lock;
        if (!Locked(lock)) return FALSE;
        std::vector<MonitorRow> monitors;
        std::vector<PrinterRow> rows;
        if (!ReadMonitors(monitors) || !ReadPrinters(rows)) return FALSE;
        PrinterRow* row = Named(rows, name);
        if (!row) {
            SetLastError(ERROR_INVALID_PRINTER_NAME);
            return FALSE;
        }
        // Checked on a copy, so a refused record leaves the row as it was read.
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
    // Here pPrinter points to a bare DWORD, not a record. It is copied out because a byte pointer
    // need not be aligned for one.
    DWORD status;
    std::memcpy(&status, pPrinter, sizeof status);
    std::lock_guard<std::mutex> g(S().lock);
    Printer* p = FindPrinterLocked(name);
    if (!p) return FALSE;
    p->statusLog.emplace_back(ElapsedMs(), status);
    return TRUE;
}

// Reads the store without holding S().lock, since QueuedJobs takes that lock further down.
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
    PutPrinter(*row, Level, pPrinter, strings, QueuedJobs(row->name));
    return TRUE;
}

// Checks and saves the new record under the store lock, then opens the printer to get the handle
// it returns.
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
    // The name is checked here with its own error code, because CheckPrinter covers only the other
    // strings.
    if (!store::Storable(row.name)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    {
        store::Lock lock;
        if (!Locked(lock)) return nullptr;
        std::vector<MonitorRow> monitors;
        std::vector<PrinterRow> rows;
        if (!ReadMonitors(monitors) || !ReadPrinters(rows)) return nullptr;
        if (Named(rows, row.name)) {
            SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
            return nullptr;
        }
        if (!CheckPrinter(*info, monitors, row)) return nullptr;
        // The new row is not in the list yet, so this clears the attribute on every printer
        // already there.
        if (row.attributes & PRINTER_ATTRIBUTE_DEFAULT) KeepOneDefault(rows, row.name);
        rows.push_back(row);
        if (!Save(kPrintersTable, rows)) return nullptr;
    }
    HANDLE h = nullptr;
    // Runs after the store lock has been released. If opening fails, h stays null although the
    // record has been saved.
    OpenPrinterA(row.name.data(), &h, nullptr);
    return h;
}

// Removes only the stored record. The handle stays open until ClosePrinter, and jobs already
// queued in this process are still printed by the worker.
BOOL DeletePrinter(HANDLE hPrinter)
{
    if (Fails("DeletePrinter")) return FALSE;
    if (!hPrinter) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::string name = static_cast<PrinterHandle*>(hPrinter)->printer;
    store::Lock lock;
    if (!Locked(lock)) return FALSE;
    std::vector<PrinterRow> rows;
    if (!ReadPrinters(rows)) return FALSE;
    // Needed because erasing nothing would still save and report success for a printer that is
    // already gone.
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
    // Every printer in the store counts as local, so a request without that flag packs an empty
    // list and is not refused.
    if (!(Flags & PRINTER_ENUM_LOCAL)) rows.clear();
    const std::size_t rec = Level == 2 ? sizeof(PRINTER_INFO_2A) : sizeof(PRINTER_INFO_5A);
    return PackRecords(
        rows, rec, pPrinterEnum, cbBuf, pcbNeeded, pcReturned,
        [&](const PrinterRow& r) { return PrinterSize(r, Level); },
        [&](const PrinterRow& r, BYTE* record, StringPacker& strings) {
            // The lock is taken and released for each record, so job counts within one listing may
            // come from slightly different moments.
            PutPrinter(r, Level, record, strings, QueuedJobs(r.name));
        });
}

}  // extern "C"
