// Halvik: registers a port monitor with the Windows 95 spooler for an outside
// setup program, adds its first port, and removes it again. Built twice; the
// build's values come from HALVIK_NETBEUI.
#include "quorvel/core/machine.h"
#include "quorvel/core/registry.h"
#include "quorvel/spooler/win95/spool95.h"
#include "quorvel/ui/services.h"

#include <cstdio>

namespace {

#ifdef HALVIK_NETBEUI
// RegMon makes sure the registry key exists, builds the DLL path under the system directory, tries
// to drop an earlier registration of the same monitor and registers it afresh, then adds a port if
// asked. DeregMon takes the monitor away again and is also what the uninstall entry point runs.
// Both pass the same monitor name and environment, since the spooler finds the monitor by them.
const char kMonitorKey[] = "SOFTWARE\\Quorvel\\Nelvo NetBEUI";
const char kMonitorName[] = "Quorvel NetBEUI Port";
const char kDllFormat[] = "%s\\Tirsel95.DLL";
const char kCaption[] = "Tirvin95";
#else
const char kMonitorKey[] = "SOFTWARE\\Quorvel\\Nelvo NetBIOS";
const char kMonitorName[] = "Quorvel NetBIOS Port";
const char kDllFormat[] = "%s\\Gorsel95.DLL";
const char kCaption[] = "Gorvin95";
#endif
const char kEnvironment[] = "Windows 95 x86";

// An owner-less warning box.
void Warn(const char* text)
{
    quorvel::ui::MessageBox(nullptr, QString::fromLocal8Bit(text), QString::fromLocal8Bit(kCaption),
                            quorvel::ui::MB_ICONWARNING);
}

}  // namespace

extern "C" {

QUORVEL_EXPORT DWORD RegMon(DWORD flags)
{
    // No value is written: the key is opened with full access, or created, and closed at once.
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kMonitorKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                       &key, nullptr) != ERROR_SUCCESS) {
        Warn("Trouble Accessing Registry. (5)");
        return 0;
    }
    RegCloseKey(key);
    char system[261];
    UINT n = GetSystemDirectory(system, sizeof system);
    if (n == 0 || n >= sizeof system) return 0;
    char dll[261];
    // snprintf returns the length it wanted, so 261 or more means the path was cut and must not be
    // registered.
    if (std::snprintf(dll, sizeof dll, kDllFormat, system) >= static_cast<int>(sizeof dll)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The result is ignored because a first registration has nothing to delete.
    DeleteMonitorA(nullptr, const_cast<char*>(kEnvironment), const_cast<char*>(kMonitorName));
    MONITOR_INFO_2A info{const_cast<char*>(kMonitorName), const_cast<char*>(kEnvironment), dll};
    BOOL added = AddMonitorA(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    // Read before another call can change it; it is set again before the final return.
    DWORD error = GetLastError();
    // A monitor that is registered already counts as registered.
    bool registered = added || error == ERROR_ALREADY_EXISTS || error == ERROR_PRINT_MONITOR_ALREADY_INSTALLED;
    if (!registered) return 0;
    // Only the low 16 bits ask for a port: 1 does, 0x10000 does not.
    if (flags & 0xFFFF) return AddPortA(nullptr, nullptr, const_cast<char*>(kMonitorName)) ? 1 : 0;
    SetLastError(error);
    return 1;
}

QUORVEL_EXPORT DWORD DeregMon()
{
    return DeleteMonitorA(nullptr, const_cast<char*>(kEnvironment), const_cast<char*>(kMonitorName)) ? 1 : 0;
}

#ifndef HALVIK_NETBEUI
QUORVEL_EXPORT DWORD UninstInitialize(DWORD, DWORD, DWORD)
{
    DeregMon();
    return 0;
}

QUORVEL_EXPORT DWORD UninstUnInitialize(DWORD, DWORD, DWORD) { return 0; }
#endif

QUORVEL_EXPORT BOOL DllEntryPoint(HANDLE, DWORD, void*) { return TRUE; }

}  // extern "C"
