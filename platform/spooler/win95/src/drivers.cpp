// Drivers and print processors: their records in the store, the driver
// directory (the system directory), and their calls, in the one local
// environment.
#include "win95_state.h"

#include "quorvel/core/machine.h"

#include <algorithm>

namespace quorvel::spooler::win95::detail {
namespace {

// The one local environment: none, "Windows 4.0" or "Windows 95 x86".
bool LocalEnvironment(const char* env)
{
    return !env || !*env || IEq(env, "Windows 4.0") || IEq(env, "Windows 95 x86");
}

// A driver file as the spooler answers it: in the system directory unless it names a folder.
std::string SystemPath(const std::string& file)
{
    // A backslash or a colon marks a path of its own: "A.DRV" goes under the system directory,
    // "D:\X\A.DRV" stays. An empty name stays empty, so a file not given does not turn into the
    // bare directory.
    if (file.empty() || file.find_first_of("\\:") != std::string::npos) return file;
    return std::string(quorvel::machine::kSystemDir) + "\\" + file;
}

// The dependent files as one block: each name and its NUL, then an empty name.
std::string DependentBlock(const std::vector<std::string>& names)
{
    // Two names "A.DLL" and "B.DLL" give 6 + 6 + 1 = 13 bytes; no names give the single closing
    // NUL.
    std::string b;
    for (const auto& n : names) {
        b += n;
        b += '\0';
    }
    b += '\0';
    return b;
}

// A driver's record at level 1 or 3 and the strings it points to: its size, then its bytes.
std::size_t DriverSize(const DriverRow& d, DWORD level)
{
    // Has to count exactly the strings PutDriver writes, each with its NUL; a field added to one
    // must be added to the other, or the record no longer fits the size the caller was told.
    if (level == 1) return sizeof(DRIVER_INFO_1A) + d.name.size() + 1;
    std::size_t n = sizeof(DRIVER_INFO_3A) + d.name.size() + 1 + d.environment.size() + 1 + d.monitor.size() + 1 +
                    d.datatype.size() + 1 + DependentBlock(d.dependent).size();
    // Counted as full paths, since PutDriver stores the four files that way; the bare names would
    // come out too short.
    for (const auto* f : {&d.driver, &d.data, &d.config, &d.help}) n += SystemPath(*f).size() + 1;
    return n;
}

// Fills the fixed record and lets the packer place the strings in the same buffer. The caller must
// have checked the room with DriverSize first.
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
    // Passed with its length because the block has NULs inside; taken as a plain string it would
    // end after the first name.
    r->pDependentFiles = strings.Put(block.data(), block.size());
    r->pMonitorName = strings.Put(d.monitor);
    r->pDefaultDataType = strings.Put(d.datatype);
}

}  // namespace
}  // namespace quorvel::spooler::win95::detail

namespace quorvel::spooler::win95 {
using namespace detail;

std::string ListDrivers()
{
    return ListOf<DriverRow>(ReadDrivers, [](const DriverRow& d) {
        std::string list;
        // The comma goes before every name but the first, so two files read "A.DLL,B.DLL" and none
        // gives an empty last field.
        for (size_t i = 0; i < d.dependent.size(); ++i) list += (i ? "," : "") + d.dependent[i];
        return d.name + " | " + d.environment + " | " + std::to_string(d.version) + " | " + d.driver + " | " + d.data +
               " | " + d.config + " | " + d.help + " | " + d.monitor + " | " + d.datatype + " | " + list;
    });
}

std::string ListProcessors()
{
    return ListOf<ProcessorRow>(ReadProcessors,
                                [](const ProcessorRow& p) { return p.name + " | " + p.environment + " | " + p.dll; });
}

}  // namespace quorvel::spooler::win95

using namespace quorvel::spooler::win95;
using namespace quorvel::spooler::win95::detail;

extern "C" {

BOOL GetPrinterDriverDirectoryA(char*, char*, DWORD Level, BYTE* pDriverDirectory, DWORD cbBuf, DWORD* pcbNeeded)
{
    if (Fails("GetPrinterDriverDirectoryA")) return FALSE;
    if (!KnownLevel(Level, {1})) return FALSE;
    const std::string dir = quorvel::machine::kSystemDir;
    // The size includes the NUL that the copy below takes along: "C:\WINDOWS\SYSTEM" needs 18
    // bytes.
    if (!Fits(dir.size() + 1, pDriverDirectory, cbBuf, pcbNeeded)) return FALSE;
    std::memcpy(pDriverDirectory, dir.c_str(), dir.size() + 1);
    return TRUE;
}

// Checks and copies the caller's record before taking the lock, then reads the table, replaces or
// adds the row and saves the whole table.
BOOL AddPrinterDriverA(char*, DWORD Level, BYTE* pDriverInfo)
{
    if (Fails("AddPrinterDriverA")) return FALSE;
    auto* info = reinterpret_cast<DRIVER_INFO_3A*>(pDriverInfo);
    // The level comes before any look into the record, which has the level 3 layout only if this
    // passes.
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
    // Steps over each name and its NUL until the empty name: "A.DLL", "B.DLL" starts at 0, then 6,
    // and stops at 12. A null list gives no names.
    for (const char* f = info->pDependentFiles; f && *f; f += std::strlen(f) + 1) row.dependent.emplace_back(f);
    // One field the store cannot hold refuses the whole driver, before the lock is taken and the
    // table read.
    bool storable = true;
    for (const auto* f :
         {&row.name, &row.environment, &row.driver, &row.data, &row.config, &row.help, &row.monitor, &row.datatype})
        storable = storable && store::Storable(*f);
    // Dependent files go through a check of their own, StorableName, as they share one list in the
    // row.
    for (const auto& f : row.dependent) storable = storable && store::StorableName(f);
    if (!storable) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Held from the read to the save, so that another writer using the lock cannot change the
    // table in between and have its change overwritten.
    store::Lock lock;
    if (!Locked(lock)) return FALSE;
    std::vector<DriverRow> rows;
    if (!ReadDrivers(rows)) return FALSE;
    // The old row is replaced whole and in its place: fields left empty in the new record become
    // empty, nothing is kept from before.
    if (DriverRow* old = Named(rows, row.name))
        *old = row;
    else
        rows.push_back(row);
    return Save(kDriversTable, rows) ? TRUE : FALSE;
}

BOOL EnumPrinterDriversA(char*, char* pEnvironment, DWORD Level, BYTE* pDriverInfo, DWORD cbBuf, DWORD* pcbNeeded,
                         DWORD* pcReturned)
{
    if (Fails("EnumPrinterDriversA")) return FALSE;
    if (!KnownLevel(Level, {1, 3})) return FALSE;
    // Set ahead of the remaining checks, so a call that fails on the environment or the read
    // reports no records.
    if (pcReturned) *pcReturned = 0;
    if (!LocalEnvironment(pEnvironment)) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    std::vector<DriverRow> rows;
    if (!ReadDrivers(rows)) return FALSE;
    const std::size_t rec = Level == 1 ? sizeof(DRIVER_INFO_1A) : sizeof(DRIVER_INFO_3A);
    // The first callback gives a row's size and the second writes it; both get the same Level,
    // which keeps them in step.
    return PackRecords(
        rows, rec, pDriverInfo, cbBuf, pcbNeeded, pcReturned, [&](const DriverRow& r) { return DriverSize(r, Level); },
        [&](const DriverRow& r, BYTE* record, StringPacker& strings) { PutDriver(r, Level, record, strings); });
}

// Goes from the handle to the printer's name, from there to its stored row, and from the row to
// the driver it names. Both tables are read anew, so the answer follows the store and not the
// moment the handle was opened.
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
    // The handle gives only a name here; a printer no longer in the table fails as an invalid
    // name.
    const PrinterRow* printer = Named(printers, static_cast<PrinterHandle*>(hPrinter)->printer);
    if (!printer) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    // A printer may be stored without a driver; that ends in the same error as a driver name the
    // table does not have.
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

// Removes only the record in the table; the driver's files are not touched here.
BOOL DeletePrinterDriverA(char*, char* pEnvironment, char* pDriverName)
{
    if (Fails("DeletePrinterDriverA")) return FALSE;
    if (!LocalEnvironment(pEnvironment)) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    const std::string name = Str(pDriverName);
    store::Lock lock;
    if (!Locked(lock)) return FALSE;
    std::vector<PrinterRow> printers;
    std::vector<DriverRow> drivers;
    if (!ReadPrinters(printers) || !ReadDrivers(drivers)) return FALSE;
    // An unknown name is reported before the check for use, so a printer naming a driver that is
    // not in the table gives the unknown-driver error.
    if (name.empty() || !Named(drivers, name)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    // One printer naming the driver is enough to keep it; otherwise that printer's row would point
    // to nothing.
    for (const auto& p : printers)
        if (IEq(p.driver, name)) {
            SetLastError(ERROR_PRINTER_DRIVER_IN_USE);
            return FALSE;
        }
    drivers.erase(std::remove_if(drivers.begin(), drivers.end(), [&](auto& d) { return IEq(d.name, name); }),
                  drivers.end());
    return Save(kDriversTable, drivers) ? TRUE : FALSE;
}

// Unlike a driver, a processor of a name already there is refused, not replaced.
BOOL AddPrintProcessorA(char*, char* pEnvironment, char* pPathName, char* pPrintProcessorName)
{
    if (Fails("AddPrintProcessorA")) return FALSE;
    if (!LocalEnvironment(pEnvironment)) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    // Name, environment, library, in the order of the row's fields. The name and the library are
    // required; the environment may be empty.
    ProcessorRow row{Str(pPrintProcessorName), Str(pEnvironment), Str(pPathName)};
    if (row.name.empty() || row.dll.empty() || !store::Storable(row.name) || !store::Storable(row.environment) ||
        !store::Storable(row.dll)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    store::Lock lock;
    if (!Locked(lock)) return FALSE;
    std::vector<ProcessorRow> rows;
    if (!ReadProcessors(rows)) return FALSE;
    // The built-in processor is compared by itself, so its name is refused even when the table has
    // no row for it.
    if (IEq(row.name, kBuiltInProcessor) || Named(rows, row.name)) {
        SetLastError(ERROR_PRINT_PROCESSOR_ALREADY_INSTALLED);
        return FALSE;
    }
    rows.push_back(row);
    return Save(kProcessorsTable, rows) ? TRUE : FALSE;
}

}  // extern "C"
