// Drivers: their records, the driver directory, loading a printer's driver
// (its config file through the platform's loader, kept for the process), the
// driver events and upgrade, and the application calls passed on to a driver.
#include "state.h"

#include "quorvel/core/machine.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

using namespace quorvel::spooler::nt;
using namespace quorvel::spooler::nt::detail;

namespace {

// Both limits apply: the first to the name itself, the second to the key that FileKey makes of it.
constexpr std::size_t kMaxDriverName = 220;
constexpr std::size_t kMaxFileKey = 200;

// A null or empty environment means the one this spooler supports; any other text must name it.
bool EnvironmentOk(const WCHAR* env) { return !env || !*env || store::SameName(env, kEnvironment); }

// Accepts 1 to 220 characters with no control characters and no comma.
bool ValidDriverName(std::u16string_view n)
{
    if (n.empty() || n.size() > kMaxDriverName) return false;
    for (char16_t c : n)
        if (c < 0x20 || c == u',') return false;
    return store::FileKey(n).size() <= kMaxFileKey;
}

// Splits zero-separated names ended by an empty one; null gives an empty list. For "a.dll",
// "b.dll" and the end, the pointer steps from 0 to 6 to 12, where the empty name stops it. Without
// that second zero it would read on past the list.
std::vector<std::u16string> MultiString(const WCHAR* s)
{
    std::vector<std::u16string> out;
    while (s && *s) {
        out.emplace_back(s);
        s += out.back().size() + 1;
    }
    return out;
}

// Modules this process has loaded as drivers, by config-file path. They stay
// loaded until the process ends (the platform's loader never frees them).
struct Loaded {
    // Can be set while attached is false: after a DllInitialize that returned FALSE, or after
    // UnloadDrivers. The next Attach then skips the loading and only initializes.
    HMODULE module = nullptr;
    bool attached = false;
};
// Recursive because Attach runs a driver's DllInitialize while holding it, and that code may call
// back into the spooler on the same thread and load a driver again.
std::recursive_mutex g_driversLock;
// Keyed by the folded path. The map is allocated and not freed, so it still exists when the exit
// handler runs, whatever order static objects are destroyed in.
std::map<std::u16string, Loaded>& LoadedDrivers()
{
    static auto* loaded = new std::map<std::u16string, Loaded>;
    return *loaded;
}
// Modules that took the attach call or have no DllInitialize, in the order they were attached.
// UnloadDrivers walks it backwards.
std::vector<HMODULE>& Attached()
{
    static auto* attached = new std::vector<HMODULE>;
    return *attached;
}
// Set under g_driversLock, so the exit handler is registered once.
bool g_atExit = false;

void DetachAtExit() { UnloadDrivers(); }

// Loads a driver's config file if needed and initializes it once per module. Returns null with the
// last error set when either step fails.
HMODULE Attach(const std::u16string& configFile)
{
    std::lock_guard g(g_driversLock);
    // Creates an empty entry on first use. A std::map keeps its references valid when others are
    // inserted, so this one survives a nested Attach for another driver.
    Loaded& entry = LoadedDrivers()[store::Fold(configFile)];
    if (entry.attached) return entry.module;
    if (!entry.module) {
        entry.module = LoadLibrary(Utf8(configFile).c_str());
        if (!entry.module) {
            // Saved first, because the note and the erase may change the last error before the
            // caller sees it.
            DWORD e = GetLastError();
            Note("LoadLibrary " + Utf8(configFile) + ": " + std::to_string(e));
            // Takes out the empty entry made above; the reference to it must not be used after
            // this.
            LoadedDrivers().erase(store::Fold(configFile));
            SetLastError(e);
            return nullptr;
        }
    }
    // The platform's loader calls only DllMain; a driver's entry is DllInitialize.
    bool already = false;
    // Two paths can lead to the same module, and DllInitialize must not run a second time for it.
    for (HMODULE m : Attached()) already = already || m == entry.module;
    if (!already) {
        auto init = reinterpret_cast<DllInitializeFn>(GetProcAddress(entry.module, "DllInitialize"));
        // A driver without this entry counts as attached. On FALSE the module stays in the map but
        // not in the attached list, so a later call tries again and no detach is sent for it.
        if (init && !init(entry.module, DLL_PROCESS_ATTACH, nullptr)) {
            Note("DllInitialize " + Utf8(configFile) + ": FALSE");
            SetLastError(ERROR_DLL_INIT_FAILED);
            return nullptr;
        }
        Attached().push_back(entry.module);
        // Covers hosts that end without calling UnloadDrivers. If they did call it, the list is
        // empty and the handler has nothing left to detach.
        if (!g_atExit) {
            g_atExit = true;
            std::atexit(DetachAtExit);
        }
    }
    entry.attached = true;
    return entry.module;
}

// A null entry stays null through the cast, so callers test the typed pointer before calling it.
template <class Fn>
Fn Entry(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(DriverEntry(module, name));
}

// A handle for a call passed on by name, and who closes it.
struct NamedHandle {
    HANDLE h = nullptr;
    // True only for a handle Resolve opened itself; a handle the caller passed in stays the
    // caller's to close.
    bool owned = false;
    // The printer's name as its handle or record has it, used to find the driver.
    std::u16string printer;
    ~NamedHandle()
    {
        if (owned) CloseHandle(h);
    }
};

// A given handle wins over the name and is borrowed; a server handle is refused because it has no
// printer. Without a handle, the named printer's record is loaded and a handle opened for the
// length of the call. False means no driver may be called.
bool Resolve(HANDLE given, const WCHAR* deviceName, NamedHandle* out)
{
    if (given) {
        auto h = Lookup(given);
        if (!h) return false;
        if (h->server) return Fail(ERROR_INVALID_HANDLE);
        out->h = given;
        out->printer = h->printer;
        return true;
    }
    store::PrinterRecord r;
    if (!deviceName) return Fail(ERROR_INVALID_PARAMETER);
    if (DWORD e = LoadPrinter(deviceName, &r)) return Fail(e);
    out->h = OpenHandle(&r.name, MostAccess(CurrentIdentity(), false));
    // When the opening failed this stays false, so the result is false and the destructor closes
    // nothing.
    out->owned = out->h != nullptr;
    out->printer = r.name;
    return out->owned;
}

}  // namespace

namespace quorvel::spooler::nt {
namespace detail {

// Goes from the printer's record to its driver's record to the driver's config file, which is the
// module that gets loaded.
HMODULE LoadPrinterDriver(std::u16string_view printer, store::DriverRecord* driver)
{
    store::PrinterRecord p;
    store::DriverRecord d;
    DWORD e = LoadPrinter(printer, &p);
    // Runs only when the printer was found, since p.driver is empty otherwise; the first error is
    // the one reported.
    if (!e) e = LoadDriver(p.driver, &d);
    if (e) {
        SetLastError(e);
        return nullptr;
    }
    // Filled before the module is loaded, so the caller has the record even when loading fails.
    if (driver) *driver = d;
    return Attach(d.configFile);
}

// A null module gives null without a note, so callers can pass on LoadPrinterDriver's result
// unchecked.
FARPROC DriverEntry(HMODULE module, const char* name)
{
    FARPROC f = module ? GetProcAddress(module, name) : nullptr;
    if (module && !f) Note(std::string("GetProcAddress ") + name + ": " + std::to_string(GetLastError()));
    return f;
}

// The entry takes a writable, zero-terminated name and a view promises neither, hence the local
// copy.
BOOL CallPrinterEvent(std::u16string_view printer, int event)
{
    auto fn = Entry<DrvPrinterEventFn>(LoadPrinterDriver(printer), "DrvPrinterEvent");
    if (!fn) return FALSE;
    std::u16string name(printer);
    return fn(name.data(), event, 0, 0);
}

BOOL CallUpgrade(std::u16string_view printer, std::u16string_view oldDriverDirectory)
{
    auto fn = Entry<DrvUpgradePrinterFn>(LoadPrinterDriver(printer), "DrvUpgradePrinter");
    if (!fn) return FALSE;
    std::u16string name(printer), dir(oldDriverDirectory);
    // Points into the two local strings, so it is good only during the call.
    DRIVER_UPGRADE_INFO_1 info{name.data(), dir.data()};
    return fn(1, reinterpret_cast<BYTE*>(&info));
}

}  // namespace detail

// Loads the record first so the driver is told the printer's stored name, not the caller's
// spelling of it.
BOOL PrinterEvent(const std::u16string& printer, int event)
{
    store::PrinterRecord r;
    if (DWORD e = LoadPrinter(printer, &r)) return Fail(e);
    return CallPrinterEvent(r.name, event);
}

BOOL UpgradePrinter(const std::u16string& printer)
{
    store::PrinterRecord r;
    store::DriverRecord d;
    DWORD e = LoadPrinter(printer, &r);
    if (!e) e = LoadDriver(r.driver, &d);
    if (e) return Fail(e);
    // The folder of the current config file is passed as the old driver's directory.
    return CallUpgrade(r.name, FolderOf(d.configFile));
}

FARPROC PrinterDriverEntry(const std::u16string& printer, const char* name)
{
    store::PrinterRecord r;
    if (DWORD e = LoadPrinter(printer, &r)) {
        SetLastError(e);
        return nullptr;
    }
    HMODULE module = LoadPrinterDriver(r.name);
    FARPROC entry = DriverEntry(module, name);
    // A lookup can fail and leave the last error at 0. This fills it in, while an error from
    // loading the driver or from the lookup itself is kept.
    if (module && !entry && GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_PROC_NOT_FOUND);
    return entry;
}

// The buffers, size and mode go to the driver untouched, and its answer is returned as it is.
BOOL ConvertDevMode(const std::u16string& printer, DEVMODEW* in, DEVMODEW* out, LONG* size, DWORD mode)
{
    store::PrinterRecord r;
    if (DWORD e = LoadPrinter(printer, &r)) return Fail(e);
    auto fn = Entry<DrvConvertDevModeFn>(LoadPrinterDriver(r.name), "DrvConvertDevMode");
    if (!fn) return FALSE;
    return fn(r.name.data(), in, out, size, mode);
}

// Takes the whole list under the lock but calls the drivers after releasing it, so a detaching
// driver can call back without the lock held. A second call finds the list empty.
void UnloadDrivers()
{
    std::vector<HMODULE> modules;
    {
        std::lock_guard g(g_driversLock);
        modules.swap(Attached());
        // The modules stay loaded; with this cleared, a later Attach runs DllInitialize again.
        for (auto& [path, entry] : LoadedDrivers()) entry.attached = false;
    }
    // The last one attached is detached first.
    for (auto it = modules.rbegin(); it != modules.rend(); ++it)
        if (auto init = reinterpret_cast<DllInitializeFn>(GetProcAddress(*it, "DllInitialize")))
            init(*it, DLL_PROCESS_DETACH, nullptr);
}

}  // namespace quorvel::spooler::nt

extern "C" {

// Checks the arguments and the caller's right, then builds the whole record in memory before the
// store is locked and written.
BOOL AddPrinterDriverW(const WCHAR* pName, DWORD Level, BYTE* pDriverInfo)
{
    // The API calls here test this before anything else, so a failure asked for with FailCallAt
    // leaves nothing half done.
    if (Injected()) return FALSE;
    if (pName && *pName) return Fail(ERROR_INVALID_NAME);
    if (Level != 2 && Level != 3) return Fail(ERROR_INVALID_LEVEL);
    // The fields from pHelpFile on may be read only at level 3: a level 2 caller's record ends
    // before them.
    auto* info = reinterpret_cast<DRIVER_INFO_3W*>(pDriverInfo);  // level 2 is its first part
    if (!info || !info->pName) return Fail(ERROR_INVALID_PARAMETER);
    store::DriverRecord d;
    d.name = info->pName;
    // Tested once the name is known, so the refusal can be noted with it, and before the other
    // fields, so a plain user gets access denied whatever they hold.
    if (CurrentIdentity() != Identity::kAdmin) {
        Refused("AddPrinterDriverW", d.name, ERROR_ACCESS_DENIED);
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (!ValidDriverName(d.name)) return Fail(ERROR_INVALID_PARAMETER);
    if (!EnvironmentOk(info->pEnvironment)) return Fail(ERROR_INVALID_ENVIRONMENT);
    if (info->cVersion != kDriverVersion || !info->pDriverPath || !*info->pDriverPath || !info->pDataFile ||
        !*info->pDataFile || !info->pConfigFile || !*info->pConfigFile)
        return Fail(ERROR_INVALID_PARAMETER);
    d.version = kDriverVersion;
    d.environment = kEnvironment;
    d.driverPath = info->pDriverPath;
    d.dataFile = info->pDataFile;
    d.configFile = info->pConfigFile;
    // The default; only a level 3 record with a data type that is not empty replaces it.
    d.datatype = kDatatypeRaw;
    if (Level == 3) {
        d.helpFile = Wide(info->pHelpFile);
        d.dependentFiles = MultiString(info->pDependentFiles);
        d.monitor = Wide(info->pMonitorName);
        if (info->pDefaultDataType && *info->pDefaultDataType) d.datatype = info->pDefaultDataType;
    }
    // Held until the function returns, so the write below happens under it.
    store::Lock lock;
    if (!lock.held()) return Fail(ERROR_CANTWRITE);
    if (DWORD e = store::WriteFile(store::DriverFile(d.name), store::FormatDriver(d))) return Fail(e);
    return TRUE;
}

// Works out the full size first and writes to the buffer only once it is known to fit.
BOOL GetPrinterDriverW(HANDLE hPrinter, const WCHAR* pEnvironment, DWORD Level, BYTE* pDriverInfo, DWORD cbBuf,
                       DWORD* pcbNeeded)
{
    if (Injected()) return FALSE;
    auto h = Lookup(hPrinter);
    if (!h) return FALSE;
    if (h->server) return Fail(ERROR_INVALID_HANDLE);
    if (Level != 2 && Level != 3) return Fail(ERROR_INVALID_LEVEL);
    if (!EnvironmentOk(pEnvironment)) return Fail(ERROR_INVALID_ENVIRONMENT);
    // One look at the store for both records: a size query and its fill read no file.
    store::Snapshot snapshot;
    std::shared_ptr<const store::PrinterRecord> p;
    std::shared_ptr<const store::DriverRecord> driver;
    DWORD e = LoadPrinter(snapshot, h->printer, &p);
    // p is set only when the printer was loaded, so the test also guards its use.
    if (!e) e = LoadDriver(snapshot, p->driver, &driver);
    if (e) return Fail(e);
    const store::DriverRecord& d = *driver;
    std::size_t records = Packer::Align(Level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W));
    // Must count the same strings that are packed below; a string added to one and not the other
    // makes the size wrong.
    std::size_t needed = records;
    for (auto* s : {&d.name, &d.environment, &d.driverPath, &d.dataFile, &d.configFile}) needed += WideBytes(*s);
    if (Level == 3)
        needed +=
            WideBytes(d.helpFile) + MultiStringBytes(d.dependentFiles) + WideBytes(d.monitor) + WideBytes(d.datatype);
    if (!FitsBuffer(pDriverInfo, cbBuf, needed, pcbNeeded)) return FALSE;
    Packer pack(pDriverInfo, cbBuf);
    // Serves both levels, because level 2's fields are the first six of level 3's.
    DRIVER_INFO_3W info{};
    info.cVersion = d.version;
    info.pName = pack.String(d.name);
    info.pEnvironment = pack.String(d.environment);
    info.pDriverPath = pack.String(d.driverPath);
    info.pDataFile = pack.String(d.dataFile);
    info.pConfigFile = pack.String(d.configFile);
    if (Level == 2) {
        // Copies just the shared first part: 48 of the 80 bytes with 8-byte pointers. The strings
        // are already in the buffer, and the record is copied last, when its pointers are known.
        std::memcpy(pDriverInfo, &info, sizeof(DRIVER_INFO_2W));
        return TRUE;
    }
    info.pHelpFile = pack.String(d.helpFile);
    info.pDependentFiles = pack.MultiString(d.dependentFiles);
    info.pMonitorName = pack.String(d.monitor);
    info.pDefaultDataType = pack.String(d.datatype);
    std::memcpy(pDriverInfo, &info, sizeof info);
    return TRUE;
}

// Unlike the driver query there is no record: the buffer gets the bare path from its first byte.
BOOL GetPrinterDriverDirectoryW(const WCHAR* pName, const WCHAR* pEnvironment, DWORD Level, BYTE* pDriverDirectory,
                                DWORD cbBuf, DWORD* pcbNeeded)
{
    if (Injected()) return FALSE;
    if (pName && *pName) return Fail(ERROR_INVALID_NAME);
    if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
    if (!EnvironmentOk(pEnvironment)) return Fail(ERROR_INVALID_ENVIRONMENT);
    std::u16string dir = Wide(quorvel::machine::kPrinterDriverDir);
    if (!FitsBuffer(pDriverDirectory, cbBuf, WideBytes(dir), pcbNeeded)) return FALSE;
    std::memcpy(pDriverDirectory, dir.c_str(), WideBytes(dir));
    return TRUE;
}

// Returns -1 when the call fails before reaching the driver; otherwise the driver's own result. A
// handle opened from the name stays open until the driver has returned.
LONG DocumentPropertiesW(std::uintptr_t hWnd, HANDLE hPrinter, WCHAR* pDeviceName, DEVMODEW* pDevModeOutput,
                         DEVMODEW* pDevModeInput, DWORD fMode)
{
    if (Injected()) return -1;
    NamedHandle h;
    if (!Resolve(hPrinter, pDeviceName, &h)) return -1;
    auto fn = Entry<DrvDocumentPropertiesFn>(LoadPrinterDriver(h.printer), "DrvDocumentProperties");
    return fn ? fn(hWnd, h.h, pDeviceName, pDevModeOutput, pDevModeInput, fMode) : -1;
}

// Passes on like DocumentPropertiesW, but without a mode.
LONG AdvancedDocumentPropertiesW(std::uintptr_t hWnd, HANDLE hPrinter, WCHAR* pDeviceName, DEVMODEW* pDevModeOutput,
                                 DEVMODEW* pDevModeInput)
{
    if (Injected()) return -1;
    NamedHandle h;
    if (!Resolve(hPrinter, pDeviceName, &h)) return -1;
    auto fn = Entry<DrvAdvancedDocumentPropertiesFn>(LoadPrinterDriver(h.printer), "DrvAdvancedDocumentProperties");
    return fn ? fn(hWnd, h.h, pDeviceName, pDevModeOutput, pDevModeInput) : -1;
}

int DeviceCapabilitiesW(const WCHAR* pDevice, const WCHAR* pPort, WORD fwCapability, WCHAR* pOutput,
                        const DEVMODEW* pDevMode)
{
    (void)pPort;  // the printer's own port is used
    if (Injected()) return -1;
    NamedHandle h;
    // This call has no handle parameter, so one is opened from the device name; a null name fails.
    if (!Resolve(nullptr, pDevice, &h)) return -1;
    auto fn = Entry<DrvDeviceCapabilitiesFn>(LoadPrinterDriver(h.printer), "DrvDeviceCapabilities");
    if (!fn) return -1;
    // The driver's entry takes a writable name, so it gets a copy and the caller's text is left
    // alone.
    std::u16string device = Wide(pDevice);
    // As an int, a driver's 0xFFFFFFFF becomes -1, the same answer as the failures above.
    return int(fn(h.h, device.data(), fwCapability, pOutput, const_cast<DEVMODEW*>(pDevMode)));
}

BOOL PrinterPropertiesW(std::uintptr_t hWnd, HANDLE hPrinter)
{
    if (Injected()) return FALSE;
    NamedHandle h;
    // No name to fall back on: a null handle fails with ERROR_INVALID_PARAMETER.
    if (!Resolve(hPrinter, nullptr, &h)) return FALSE;
    auto fn = Entry<PrinterPropertiesFn>(LoadPrinterDriver(h.printer), "PrinterProperties");
    return fn ? fn(hWnd, h.h) : FALSE;
}

}  // extern "C"
