// Monitors and ports: a monitor's library loaded once a process from its
// registered path and looked at before it loads, the ports the monitors offer,
// and the monitor and port calls, each passed to the monitor that has the port.
#include "win95_state.h"

#include "quorvel/core/library_image.h"
#include "quorvel/core/machine.h"

#include <algorithm>
#include <dlfcn.h>

namespace quorvel::spooler::win95::detail {
namespace {

// A monitor library named without a folder lies in the system directory.
std::string MonitorPath(const std::string& dll)
{
    // Any backslash, slash or colon counts as naming a folder, so "C:mon.dll" is returned
    // unchanged while "mon.dll" gets the system directory put before it.
    if (dll.find_first_of("\\/:") != std::string::npos) return dll;
    return std::string(quorvel::machine::kSystemDir) + "\\" + dll;
}

// Loads a monitor's library once per process and has it fill its table.
MONITOR95* LoadMonitor(const MonitorRow& rec)
{
    // Held through the load and the library's own entry calls, so two threads cannot both find a
    // name missing and initialise it twice. The mutex is recursive because a monitor may call back
    // into the spooler on this same thread while it is being initialised.
    std::lock_guard<std::recursive_mutex> guard(S().loadLock);
    // The lookup goes by name alone: a row registered again under a loaded name with another
    // library still gets the table that was loaded first.
    auto key = Upper(rec.name);
    if (auto it = S().loaded.find(key); it != S().loaded.end()) return &it->second->table;
    std::string dll = MonitorPath(rec.dll);
    auto host = quorvel::path::Resolve(dll);
    if (!host) {
        t_failureDetail = dll + ": the path does not resolve";
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Named with the file looked at: a path with no drive is on C: under the machine root.
    const std::string named = dll + " (" + host->string() + ")";
    // Looked at before it is loaded: a loader maps a cut library and fails later.
    std::string fault = quorvel::module::LibraryFileFault(*host);
    // RTLD_NOW makes a library with unresolved symbols fail here, where the failure can be
    // reported, and not at a later call in the middle of a job. RTLD_LOCAL keeps the exports of
    // one monitor from satisfying another, as each has its own InitializeMonitorEx.
    void* lib = fault.empty() ? ::dlopen(host->c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!lib) {
        // dlerror() is asked only when dlopen was really tried. After a file refused by the look
        // beforehand it could return null, and building a std::string from null is undefined.
        t_failureDetail = named + ": " + (fault.empty() ? std::string(::dlerror()) : fault);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto init = reinterpret_cast<InitializeMonitorExFn>(::dlsym(lib, "InitializeMonitorEx"));
    if (!init) {
        t_failureDetail = named + ": no InitializeMonitorEx";
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    auto lm = std::make_unique<LoadedMonitor>();
    lm->dll = dll;
    // Several registrations may name one library: its entry runs once.
    bool attached = false;
    // A second name for the same library gets a copy of the table already filled, and
    // InitializeMonitorEx is not called with the second name's registry path. Paths are compared
    // without regard to case.
    for (auto& [k, other] : S().loaded)
        if (IEq(other->dll, dll)) {
            lm->table = other->table;
            attached = true;
        }
    if (!attached) {
        // The entry point is optional, but when present it must run before InitializeMonitorEx, in
        // the order a Windows loader would attach a library before any export is called.
        if (auto entry = reinterpret_cast<DllEntryPointFn>(::dlsym(lib, "DllEntryPoint")))
            entry(lib, DLL_PROCESS_ATTACH, nullptr);
        // The monitor takes a writable char pointer, hence a local string and not a literal. The
        // buffer lasts only for the call.
        std::string root = "System\\CurrentControlSet\\control\\Print\\Monitors\\" + rec.name;
        // A failed start puts nothing in the loaded map, so a later call tries again. The last
        // error is not set here, unlike in the failures above.
        if (!init(root.data(), &lm->table)) {
            t_failureDetail = named + ": InitializeMonitorEx failed";
            return nullptr;
        }
    }
    // Taken before the move: the map receives the unique_ptr, while the LoadedMonitor stays at its
    // heap address. Printers keep this pointer for as long as their port is open, so an entry must
    // not be replaced or erased.
    auto* table = &lm->table;
    S().loaded[key] = std::move(lm);
    return table;
}

// A port copied out of the monitor's buffer. Only level 2 fills monitor, description and type; at
// level 1 they stay empty and zero.
struct PortRow {
    std::string name, monitor, description;
    DWORD type = 0;
};

// A monitor's ports at a level, asked again with a buffer of the size it needs.
std::vector<PortRow> PortsOf(MONITOR95* t, DWORD level)
{
    std::vector<PortRow> rows;
    // A null table yields no ports, which lets callers pass the result of LoadMonitor straight in
    // without a check.
    if (!t || !t->pfnEnumPorts) return rows;
    DWORD needed = 0, returned = 0;
    std::vector<BYTE> buf(4096);
    // The list may grow between two calls, so the size is asked for again up to a limit of four
    // tries. With 6000 bytes needed, the first call fails on 4096, the buffer becomes 6001 and the
    // second call fills it.
    for (int i = 0; i < 4; ++i) {
        if (t->pfnEnumPorts(nullptr, level, buf.data(), static_cast<DWORD>(buf.size()), &needed, &returned)) break;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return rows;
        buf.assign(needed + 1, 0);
        // A failed call may have left a count behind. Without the reset, a fourth failure would
        // let the loop below read records that were never written.
        returned = 0;
    }
    // The records point at strings inside buf, so everything is copied into rows before buf goes
    // away.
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

// ConfigurePort or DeletePort, passed to the monitor that offers the port.
using PortCall = BOOL (*MONITOR95::*)(char* pName, void* hWnd, char* pPortName);
// The pointer to member picks which table entry to call, so both operations share one search for
// the owner. A null port name, a port no monitor offers and an owner lacking the entry all end in
// ERROR_UNKNOWN_PORT.
BOOL CallPortOwner(PortCall entry, char* pName, void* hWnd, char* pPortName)
{
    std::vector<MonitorRow> monitors;
    if (!ReadMonitors(monitors)) return FALSE;
    MONITOR95* t = pPortName ? PortOwner(monitors, pPortName) : nullptr;
    if (!t || !(t->*entry)) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return FALSE;
    }
    return (t->*entry)(pName, hWnd, pPortName);
}

}  // namespace

// Asks the monitors in the order of their rows, loading each library on the way, and stops at the
// first that offers the port, so an earlier row wins when two offer the same name. Nothing is
// cached, so a port added since the last call is found. Null comes without a dedicated error code;
// callers set their own.
MONITOR95* PortOwner(const std::vector<MonitorRow>& monitors, const std::string& port)
{
    for (auto& m : monitors) {
        auto* t = LoadMonitor(m);
        for (auto& r : PortsOf(t, 1))
            if (IEq(r.name, port)) return t;
    }
    return nullptr;
}

// The colon is part of the name: "lpt1:" matches, "LPT1" does not.
bool IsLocalPort(const std::string& port)
{
    static const char* const kLocal[] = {"LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:", "COM3:", "COM4:"};
    for (const char* p : kLocal)
        if (IEq(port, p)) return true;
    return false;
}

// The monitors are asked first even for a port such as LPT1:, so this check can load libraries.
bool KnownPort(const std::vector<MonitorRow>& monitors, const std::string& port)
{
    return PortOwner(monitors, port) || IsLocalPort(port);
}

}  // namespace quorvel::spooler::win95::detail

namespace quorvel::spooler::win95 {
using namespace detail;

std::string ListMonitors()
{
    return ListOf<MonitorRow>(ReadMonitors,
                              [](const MonitorRow& m) { return m.name + " | " + m.environment + " | " + m.dll; });
}

// Calls EnumPortsA twice, first without a buffer to learn the size. The first result is ignored on
// purpose: if it failed for another reason, such as an unknown level, the second call fails too
// and its error is the one reported.
std::string ListPorts(DWORD level)
{
    std::string out;
    DWORD needed = 0, returned = 0;
    EnumPortsA(nullptr, level, nullptr, 0, &needed, &returned);
    // The extra byte keeps the buffer pointer non-null when there are no ports.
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
using namespace quorvel::spooler::win95::detail;

extern "C" {

// Loads the monitor before its row is written, so a library that cannot be loaded or initialised
// never reaches the store. The name must not be empty; environment and library only have to be
// non-null.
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
    // Held until return, so no other holder of the lock can add the same name between the
    // duplicate check and the save.
    store::Lock lock;
    if (!Locked(lock)) return FALSE;
    std::vector<MonitorRow> ms;
    if (!ReadMonitors(ms)) return FALSE;
    if (Named(ms, rec.name)) {
        SetLastError(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
        return FALSE;
    }
    if (!LoadMonitor(rec)) return FALSE;
    ms.push_back(rec);
    if (!Save(kMonitorsTable, ms)) return FALSE;
    // Loading a library may leave an error code behind even on success, so it is reset for callers
    // that look.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Removes the monitor's row unless a stored printer uses one of its ports. The library stays
// loaded in this process, and its table stays valid for printers that have a port open.
BOOL DeleteMonitorA(char*, char*, char* pMonitorName)
{
    if (Fails("DeleteMonitorA")) return FALSE;
    store::Lock lock;
    if (!Locked(lock)) return FALSE;
    std::vector<MonitorRow> ms;
    std::vector<PrinterRow> printers;
    if (!ReadMonitors(ms) || !ReadPrinters(printers)) return FALSE;
    const MonitorRow* rec = pMonitorName ? Named(ms, pMonitorName) : nullptr;
    if (!rec) {
        SetLastError(ERROR_UNKNOWN_MONITOR);
        return FALSE;
    }
    // A monitor that no longer loads offers no ports to check, so its row can still be removed.
    if (auto* t = LoadMonitor(*rec)) {
        auto ports = PortsOf(t, 1);
        for (auto& p : printers)
            for (auto& r : ports)
                if (IEq(r.name, p.port)) {
                    SetLastError(ERROR_PRINT_MONITOR_IN_USE);
                    return FALSE;
                }
    }
    // Copied because rec points into ms, and remove_if moves rows over that place while the
    // comparison still needs the name.
    std::string name = rec->name;
    ms.erase(std::remove_if(ms.begin(), ms.end(), [&](auto& m) { return IEq(m.name, name); }), ms.end());
    if (!Save(kMonitorsTable, ms)) return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL EnumMonitorsA(char*, DWORD Level, BYTE* pMonitors, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned)
{
    if (Fails("EnumMonitorsA")) return FALSE;
    if (!KnownLevel(Level, {1, 2})) return FALSE;
    if (pcReturned) *pcReturned = 0;
    std::vector<MonitorRow> ms;
    if (!ReadMonitors(ms)) return FALSE;
    const std::size_t rec = Level == 1 ? sizeof(MONITOR_INFO_1A) : sizeof(MONITOR_INFO_2A);
    // Must count exactly the strings that put writes, with their terminators. At level 2 a name of
    // 4, an environment of 12 and a library of 8 characters need the record plus 5 plus 22 bytes;
    // at level 1 only the record plus 5.
    auto size = [&](const MonitorRow& m) {
        return rec + m.name.size() + 1 + (Level == 2 ? m.environment.size() + m.dll.size() + 2 : 0);
    };
    auto put = [&](const MonitorRow& m, BYTE* record, StringPacker& strings) {
        if (Level == 1) {
            reinterpret_cast<MONITOR_INFO_1A*>(record)->pName = strings.Put(m.name);
            return;
        }
        auto& r = *reinterpret_cast<MONITOR_INFO_2A*>(record);
        r.pName = strings.Put(m.name);
        r.pEnvironment = strings.Put(m.environment);
        r.pDLLName = strings.Put(m.dll);
    };
    return PackRecords(ms, rec, pMonitors, cbBuf, pcbNeeded, pcReturned, size, put);
}

// The monitor is chosen by its name, since the new port has no owner to search for yet. An unknown
// name gives ERROR_INVALID_PARAMETER; a monitor that does not load or has no AddPort gives
// ERROR_NOT_SUPPORTED.
BOOL AddPortA(char* pName, void* hWnd, char* pMonitorName)
{
    if (Fails("AddPortA")) return FALSE;
    std::vector<MonitorRow> ms;
    if (!ReadMonitors(ms)) return FALSE;
    const MonitorRow* rec = pMonitorName ? Named(ms, pMonitorName) : nullptr;
    MONITOR95* t = rec ? LoadMonitor(*rec) : nullptr;
    if (!t || !t->pfnAddPort) {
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

BOOL EnumPortsA(char*, DWORD Level, BYTE* pPorts, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned)
{
    if (Fails("EnumPortsA")) return FALSE;
    if (!KnownLevel(Level, {1, 2})) return FALSE;
    if (pcReturned) *pcReturned = 0;
    std::vector<MonitorRow> ms;
    if (!ReadMonitors(ms)) return FALSE;
    std::vector<PortRow> rows;
    // A monitor whose library does not load offers no ports; the others still do, and
    // the failure detail names each one missing for a caller that tells of it.
    std::string unloaded;
    for (auto& m : ms) {
        // Cleared for each monitor so that the text joined below belongs to this one and not to an
        // earlier failure. Two failures read as "A: reason; B: reason".
        t_failureDetail.clear();
        MONITOR95* t = LoadMonitor(m);
        if (!t) unloaded += (unloaded.empty() ? "" : "; ") + m.name + ": " + t_failureDetail;
        for (auto& r : PortsOf(t, Level)) rows.push_back(r);
    }
    // Also empties the detail when every library loaded, so no old failure is taken for one of
    // this call.
    t_failureDetail = unloaded;
    const std::size_t rec = Level == 1 ? sizeof(PORT_INFO_1A) : sizeof(PORT_INFO_2A);
    // The same pairing of size and put as in EnumMonitorsA: a string added to one must be added to
    // the other.
    auto size = [&](const PortRow& r) {
        return rec + r.name.size() + 1 + (Level == 2 ? r.monitor.size() + r.description.size() + 2 : 0);
    };
    auto put = [&](const PortRow& row, BYTE* record, StringPacker& strings) {
        if (Level == 1) {
            reinterpret_cast<PORT_INFO_1A*>(record)->pName = strings.Put(row.name);
            return;
        }
        auto& r = *reinterpret_cast<PORT_INFO_2A*>(record);
        r.pPortName = strings.Put(row.name);
        r.pMonitorName = strings.Put(row.monitor);
        r.pDescription = strings.Put(row.description);
        r.fPortType = row.type;
        r.Reserved = 0;
    };
    return PackRecords(rows, rec, pPorts, cbBuf, pcbNeeded, pcReturned, size, put);
}

}  // extern "C"
