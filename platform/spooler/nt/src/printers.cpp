// Printers: opening with an identity's rights, adding and deleting (with the
// driver's events), their level-2 information, and their printer data, which
// lives in the printer-data store the graphics engine reads too.
#include "state.h"

#include "quorvel/core/machine.h"
#include "quorvel/core/path.h"
#include "quorvel/spooler/printerdata/printerdata.h"

#include <cstring>
#include <filesystem>

using namespace quorvel::spooler::nt;
using namespace quorvel::spooler::nt::detail;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPrinterName = 220;
// Keeps a name's file in the host's limit of one path component.
constexpr std::size_t kMaxFileKey = 200;

// The first limit counts UTF-16 units, the second the characters of the escaped key, and a name
// must meet both. Seventy spaces are within 220 units, but at three characters each they make a
// key of 210 and are refused. A forward slash is allowed, as FileKey escapes it.
bool ValidPrinterName(std::u16string_view n)
{
    if (n.empty() || n.size() > kMaxPrinterName) return false;
    for (char16_t c : n)
        if (c < 0x20 || c == u'\\' || c == u',') return false;
    return store::FileKey(n).size() <= kMaxFileKey;
}

bool ValidPort(std::u16string_view port) { return !port.empty() && quorvel::path::Resolve(Utf8(port)).has_value(); }

// A handle of a printer (not the server), or nullopt with ERROR_INVALID_HANDLE.
std::optional<Handle> PrinterHandle(HANDLE h)
{
    auto handle = Lookup(h);
    // OpenPrinterW gives out server handles for a null name. They have no printer behind them, so
    // the calls on one printer turn them away here.
    if (handle && handle->server) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    return handle;
}

// Goes by the rights stored in the handle when it was opened, not by the identity of the present
// caller. On refusal it reports the call and sets the last error, so callers need only return.
bool CanAdminister(const Handle& h, std::string_view call, std::u16string_view subject)
{
    if (h.access & PRINTER_ACCESS_ADMINISTER) return true;
    Refused(call, subject, ERROR_ACCESS_DENIED);
    return Fail(ERROR_ACCESS_DENIED);
}

bool ValidDevmode(const DEVMODEW* dm)
{
    // Null is valid and means that no devmode was given. Otherwise the length is the public part
    // plus the driver's own: dmSize 220 with dmDriverExtra 36 is checked as 256 bytes.
    return !dm || DevmodeBytes(reinterpret_cast<const BYTE*>(dm), std::size_t(dm->dmSize) + dm->dmDriverExtra) != 0;
}

auto* Data(const Handle& h) { return static_cast<const quorvel::spooler::printerdata::Printer*>(h.data); }

HANDLE FailHandle(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

// For the printer data calls, which return their error code. The last error is set to the same
// code, also on success, where it becomes 0.
DWORD Result(DWORD code)
{
    SetLastError(code);
    return code;
}

}  // namespace

extern "C" {

BOOL OpenPrinterW(const WCHAR* pPrinterName, HANDLE* phPrinter, const PRINTER_DEFAULTSW* pDefault)
{
    if (Injected()) return FALSE;
    if (!phPrinter) return Fail(ERROR_INVALID_PARAMETER);
    *phPrinter = nullptr;
    // A null or empty datatype counts as not given. Raw is accepted in any case, and other
    // datatypes are refused before rights or names are looked at.
    if (pDefault && pDefault->pDatatype && *pDefault->pDatatype && !store::SameName(pDefault->pDatatype, kDatatypeRaw))
        return Fail(ERROR_INVALID_DATATYPE);
    bool server = !pPrinterName;
    Identity who = CurrentIdentity();
    // A caller that names no access, or asks for 0, gets the most its identity may have, so the
    // Allowed test matters chiefly for access asked for by name.
    DWORD wanted = pDefault && pDefault->DesiredAccess ? pDefault->DesiredAccess : MostAccess(who, server);
    std::u16string name = Wide(pPrinterName);
    // Rights come before the printer is looked up, so a refused caller gets ERROR_ACCESS_DENIED
    // whether or not the printer exists.
    if (!Allowed(who, wanted)) {
        Refused("OpenPrinterW", name, ERROR_ACCESS_DENIED);
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (server) return (*phPrinter = OpenHandle(nullptr, wanted)) != nullptr;
    store::PrinterRecord r;
    if (!ValidPrinterName(name)) return Fail(ERROR_INVALID_PRINTER_NAME);
    if (DWORD e = LoadPrinter(name, &r)) return Fail(e);
    // The handle takes the name from the record, so it carries the spelling the printer was added
    // with, even if the caller used another case.
    return (*phPrinter = OpenHandle(&r.name, wanted)) != nullptr;
}

BOOL ClosePrinter(HANDLE hPrinter)
{
    if (!Lookup(hPrinter)) return FALSE;
    CloseHandle(hPrinter);
    return TRUE;
}

// Checks everything that needs no lock first, then looks for an existing printer and writes the
// new one under the lock. The handle and the driver's event follow once the lock is released.
HANDLE AddPrinterW(const WCHAR* pName, DWORD Level, BYTE* pPrinter)
{
    if (Injected()) return nullptr;
    if (pName && *pName) return FailHandle(ERROR_INVALID_NAME);  // only this machine's spooler
    if (Level != 2) return FailHandle(ERROR_INVALID_LEVEL);
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
    if (!info || !info->pPrinterName) return FailHandle(ERROR_INVALID_PARAMETER);
    store::PrinterRecord r;
    r.name = info->pPrinterName;
    if (CurrentIdentity() != Identity::kAdmin) {
        Refused("AddPrinterW", r.name, ERROR_ACCESS_DENIED);
        return FailHandle(ERROR_ACCESS_DENIED);
    }
    if (!ValidPrinterName(r.name)) return FailHandle(ERROR_INVALID_PRINTER_NAME);
    r.port = Wide(info->pPortName);
    if (!ValidPort(r.port)) return FailHandle(ERROR_UNKNOWN_PORT);
    r.driver = Wide(info->pDriverName);
    store::DriverRecord driver;
    if (DWORD e = LoadDriver(r.driver, &driver)) return FailHandle(e);
    // Takes the spelling of the installed driver in place of the caller's.
    r.driver = driver.name;
    r.processor = info->pPrintProcessor && *info->pPrintProcessor ? info->pPrintProcessor : kBuiltinProcessor;
    DWORD e;
    if (!ProcessorExists(r.processor, &e)) return FailHandle(e);
    r.datatype = info->pDatatype && *info->pDatatype ? info->pDatatype : kDatatypeRaw;
    if (!store::SameName(r.datatype, kDatatypeRaw)) return FailHandle(ERROR_INVALID_DATATYPE);
    // The check above ignores case; storing the constant gives new printers one spelling.
    r.datatype = kDatatypeRaw;
    if (!ValidDevmode(info->pDevMode)) return FailHandle(ERROR_INVALID_PARAMETER);
    r.devmode = CopyDevmode(info->pDevMode);
    r.attributes = info->Attributes;
    {
        store::Lock lock;
        if (!lock.held()) return FailHandle(ERROR_CANTWRITE);
        // Looked up under the lock: otherwise two calls adding the same name could both find it
        // free, and the second would overwrite the first.
        store::PrinterRecord old;
        e = LoadPrinter(r.name, &old);
        if (e == ERROR_SUCCESS) return FailHandle(ERROR_PRINTER_ALREADY_EXISTS);
        // ERROR_INVALID_PRINTER_NAME is the wanted answer here, as it means the name is free.
        // Another error ends the call, so a printer file that exists but cannot be loaded is not
        // written over.
        if (e != ERROR_INVALID_PRINTER_NAME) return FailHandle(e);
        // A new printer starts without data or jobs that a crash may have left.
        if (auto* data = quorvel::spooler::printerdata::OpenPrinterData(r.name.c_str())) {
            quorvel::spooler::printerdata::DeletePrinterDataStore(data);
            quorvel::spooler::printerdata::ClosePrinterData(data);
        }
        DeleteJobsOf(r.name);
        // Written last, because this file is what makes the printer exist. A crash before this
        // point leaves no printer, and a later add clears the remains again.
        if ((e = store::WriteFile(store::PrinterFile(r.name), store::FormatPrinter(r)))) return FailHandle(e);
    }
    // Full access fits, since only an administrator gets this far. The handle is opened before the
    // event and returned whatever the event does.
    HANDLE h = OpenHandle(&r.name, PRINTER_ALL_ACCESS);
    CallPrinterEvent(r.name, PRINTER_EVENT_INITIALIZE);
    return h;
}

BOOL DeletePrinter(HANDLE hPrinter)
{
    if (Injected()) return FALSE;
    auto h = PrinterHandle(hPrinter);
    if (!h || !CanAdminister(*h, "DeletePrinter", h->printer)) return FALSE;
    store::PrinterRecord r;
    if (DWORD e = LoadPrinter(h->printer, &r)) return Fail(e);
    // Sent while the printer's file, jobs and data still exist, so the driver can use them, and
    // before the lock is taken, so a call back that changes the printer can take it.
    CallPrinterEvent(r.name, PRINTER_EVENT_DELETE);
    store::Lock lock;
    if (!lock.held()) return Fail(ERROR_CANTWRITE);
    std::error_code ec;
    // The file goes first: from then on the printer cannot be opened, and what a crash leaves
    // behind is cleared when the name is added again. A file already gone sets no error, so the
    // cleanup still runs.
    fs::remove(store::PrinterFile(r.name), ec);
    if (ec) return Fail(ERROR_CANTWRITE);
    DeleteJobsOf(r.name);
    quorvel::spooler::printerdata::DeletePrinterDataStore(Data(*h));
    return TRUE;
}

BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD cbBuf, DWORD* pcbNeeded)
{
    if (Injected()) return FALSE;
    auto h = PrinterHandle(hPrinter);
    if (!h) return FALSE;
    if (Level != 2) return Fail(ERROR_INVALID_LEVEL);
    store::PrinterRecord r;
    if (DWORD e = LoadPrinter(h->printer, &r)) return Fail(e);
    const std::u16string empty;
    // Has to name the same strings as the String calls below, with the empty ones as often as they
    // are packed, or the size asked for would not match what is written.
    const std::u16string* strings[] = {&r.name, &r.port,      &r.driver,   &empty, &empty,
                                       &empty,  &r.processor, &r.datatype, &empty};
    std::size_t records = Packer::Align(sizeof(PRINTER_INFO_2W));
    // The size is the structure, then the devmode, both rounded up by Align, then the strings.
    std::size_t needed = records + Packer::Align(r.devmode.size());
    for (auto* s : strings) needed += WideBytes(*s);
    if (!FitsBuffer(pPrinter, cbBuf, needed, pcbNeeded)) return FALSE;
    Packer pack(pPrinter, cbBuf);
    PRINTER_INFO_2W info{};
    info.pPrinterName = pack.String(r.name);
    info.pPortName = pack.String(r.port);
    info.pDriverName = pack.String(r.driver);
    info.pComment = pack.String(empty);
    info.pLocation = pack.String(empty);
    info.pSepFile = pack.String(empty);
    info.pPrintProcessor = pack.String(r.processor);
    info.pDatatype = pack.String(r.datatype);
    info.pParameters = pack.String(empty);
    // The devmode goes to offset records, right behind the structure, where the size above
    // reserved its place. Without one, pDevMode stays null from the zeroed info.
    if (!r.devmode.empty())
        info.pDevMode = reinterpret_cast<DEVMODEW*>(pack.Blob(r.devmode.data(), r.devmode.size(), records));
    info.Attributes = r.attributes;
    info.Priority = 1;
    info.cJobs = HeldJobCount(r.name);
    // Filled in a local and copied as bytes, so pPrinter need not be aligned for the structure.
    std::memcpy(pPrinter, &info, sizeof info);
    return TRUE;
}

// Changes a printer by merging: a null pointer in the structure leaves that setting as it is,
// while Attributes has no such mark and is taken over on each call. Checks that do not need the
// stored record run before the lock.
BOOL SetPrinterW(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD Command)
{
    if (Injected()) return FALSE;
    auto h = PrinterHandle(hPrinter);
    if (!h) return FALSE;
    if (Level != 2) return Fail(ERROR_INVALID_LEVEL);
    if (Command != 0) return Fail(ERROR_INVALID_PRINTER_COMMAND);
    if (!CanAdminister(*h, "SetPrinterW", h->printer)) return FALSE;
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter);
    if (!info) return Fail(ERROR_INVALID_PARAMETER);
    // A printer keeps its name: its files and printer data are filed under it.
    if (info->pPrinterName && !store::SameName(info->pPrinterName, h->printer)) return Fail(ERROR_INVALID_PRINTER_NAME);
    // Null keeps the port, but an empty string is a given port and fails in ValidPort.
    if (info->pPortName && !ValidPort(info->pPortName)) return Fail(ERROR_UNKNOWN_PORT);
    DWORD e;
    if (info->pPrintProcessor && !ProcessorExists(info->pPrintProcessor, &e)) return Fail(e);
    // Checked but not stored: raw is the one datatype accepted, and AddPrinterW has already put it
    // in the record.
    if (info->pDatatype && *info->pDatatype && !store::SameName(info->pDatatype, kDatatypeRaw))
        return Fail(ERROR_INVALID_DATATYPE);
    if (!ValidDevmode(info->pDevMode)) return Fail(ERROR_INVALID_PARAMETER);
    store::DriverRecord newDriver, oldDriver;
    std::u16string oldDirectory;
    bool driverChanged = false;
    {
        store::Lock lock;
        if (!lock.held()) return Fail(ERROR_CANTWRITE);
        store::PrinterRecord r;
        // Loaded under the lock, so settings saved by another process just before are kept and not
        // overwritten with older ones.
        if ((e = LoadPrinter(h->printer, &r))) return Fail(e);
        // Naming the present driver in another case is no change and brings no upgrade call.
        if (info->pDriverName && !store::SameName(info->pDriverName, r.driver)) {
            if ((e = LoadDriver(info->pDriverName, &newDriver))) return Fail(e);
            driverChanged = true;
            // Found before r.driver is replaced, since the upgrade call needs the folder of the
            // former driver. If that driver's record no longer loads, subfolder 2 of the machine's
            // driver folder stands in.
            oldDirectory = LoadDriver(r.driver, &oldDriver) == ERROR_SUCCESS
                               ? FolderOf(oldDriver.configFile)
                               : Wide(quorvel::machine::kPrinterDriverDir) + u"\\2";
            r.driver = newDriver.name;
        }
        if (info->pPortName) r.port = info->pPortName;
        if (info->pPrintProcessor) r.processor = info->pPrintProcessor;
        if (info->pDevMode) r.devmode = CopyDevmode(info->pDevMode);
        r.attributes = info->Attributes;
        if ((e = store::WriteFile(store::PrinterFile(r.name), store::FormatPrinter(r)))) return Fail(e);
    }
    // Called after the new driver is saved and the lock released, so the driver sees the changed
    // printer and may itself make calls that take the lock.
    if (driverChanged) CallUpgrade(h->printer, oldDirectory);
    return TRUE;
}

// Needs a printer handle but no administer right, unlike the two calls below that change data.
DWORD GetPrinterDataW(HANDLE hPrinter, const WCHAR* pValueName, DWORD* pType, BYTE* pData, DWORD nSize,
                      DWORD* pcbNeeded)
{
    if (Injected()) return ERROR_NOT_ENOUGH_MEMORY;
    auto h = PrinterHandle(hPrinter);
    if (!h) return Result(ERROR_INVALID_HANDLE);
    if (!pValueName) return Result(ERROR_INVALID_PARAMETER);
    return Result(
        quorvel::spooler::printerdata::GetPrinterDataValue(Data(*h), pValueName, pType, pData, nSize, pcbNeeded));
}

DWORD SetPrinterDataW(HANDLE hPrinter, const WCHAR* pValueName, DWORD Type, const BYTE* pData, DWORD cbData)
{
    if (Injected()) return ERROR_NOT_ENOUGH_MEMORY;
    auto h = PrinterHandle(hPrinter);
    if (!h) return Result(ERROR_INVALID_HANDLE);
    // The right is checked before the parameters, so a caller without it gets ERROR_ACCESS_DENIED
    // even for a bad value. CanAdminister has set the last error, hence the plain return.
    if (!CanAdminister(*h, "SetPrinterDataW", Wide(pValueName))) return ERROR_ACCESS_DENIED;
    // Three value types are taken, and a REG_DWORD must be exactly 4 bytes: one with cbData 2 is
    // refused before it reaches the store.
    if (!pValueName || !*pValueName || (Type != REG_SZ && Type != REG_BINARY && Type != REG_DWORD) ||
        (Type == REG_DWORD && cbData != 4))
        return Result(ERROR_INVALID_PARAMETER);
    return Result(quorvel::spooler::printerdata::SetPrinterDataValue(Data(*h), pValueName, Type, pData, cbData));
}

DWORD DeletePrinterDataW(HANDLE hPrinter, const WCHAR* pValueName)
{
    if (Injected()) return ERROR_NOT_ENOUGH_MEMORY;
    auto h = PrinterHandle(hPrinter);
    if (!h) return Result(ERROR_INVALID_HANDLE);
    if (!CanAdminister(*h, "DeletePrinterDataW", Wide(pValueName))) return ERROR_ACCESS_DENIED;
    // Only null is refused here; whether a value of that name exists is for the data store to
    // answer, and its code is passed on.
    if (!pValueName) return Result(ERROR_INVALID_PARAMETER);
    return Result(quorvel::spooler::printerdata::DeletePrinterDataValue(Data(*h), pValueName));
}

}  // extern "C"
