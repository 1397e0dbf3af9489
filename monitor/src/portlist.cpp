/*
 * Keeps the monitor's ports in one linked list behind a single recursive lock, and gives a job's
 * output, be it a network share or a file handle, one set of write, flush and close calls.
 * Registry subkeys and callers add entries, whose kind is worked out from the name. Lookups lock
 * only while they search, so whoever keeps a returned pointer must hold PortLock or have made the
 * entry busy. Busy is derived from the open count and the started flag, and deletion by name
 * refuses such an entry.
 */
#include "portlist.h"

#include "quorvel/core/file.h"
#include "quorvel/core/path.h"
#include "quorvel/core/registry.h"

#include <cstring>

namespace quorvel::monitor {

const char kMonitorRegistryKey[] = "SOFTWARE\\Quorvel\\Nelvo NetBIOS";
const char kPortDescription[] = "Quorvel NetBIOS Port";

namespace {

// Never freed: a scan thread may still hold the lock while the process exits.
std::recursive_mutex* g_lock = new std::recursive_mutex;
PortEntry* g_first = nullptr;

bool StartsWith(const char* s, const char* prefix, bool ignoreCase)
{
    std::size_t n = std::strlen(prefix);
    if (std::strlen(s) < n) return false;
    return ignoreCase ? quorvel::path::EqualNoCase(std::string_view(s, n), prefix) : std::strncmp(s, prefix, n) == 0;
}

}  // namespace

bool TargetFile::valid() const { return share || (file && file != INVALID_HANDLE_VALUE); }

BOOL TargetFile::WriteAt(DWORD offset, const BYTE* data, DWORD size, DWORD* written)
{
    *written = 0;
    if (share) return share->WriteAt(offset, data, size, written);
    // INVALID_SET_FILE_POINTER can also be a valid position, so only a last error besides it means
    // failure.
    if (SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != ERROR_SUCCESS)
        return FALSE;
    return WriteFile(file, data, size, written, nullptr);
}

BOOL TargetFile::Flush() { return share ? share->Flush() : FlushFileBuffers(file); }

void TargetFile::Close()
{
    if (share)
        quorvel::net::wnet::CloseShare(share);
    else if (file && file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    // Cleared so that a second Close does nothing.
    share = nullptr;
    file = nullptr;
}

std::recursive_mutex& PortLock() { return *g_lock; }

// Takes no lock itself; hold PortLock for as long as the list is walked.
PortEntry* FirstPort() { return g_first; }

bool IsComLptPortName(const char* name, PortKind kind)
{
    // Exactly three letters, one character and a colon, the letters all upper or all lower case:
    // "COM1:" passes, "COM10:" and "Com1:" do not.
    if (!name || std::strlen(name) != 5 || name[4] != ':') return false;
    const char* upper = kind == PortKind::COM ? "COM" : "LPT";
    const char* lower = kind == PortKind::COM ? "com" : "lpt";
    return std::strncmp(name, upper, 3) == 0 || std::strncmp(name, lower, 3) == 0;
}

bool IsQntName(const char* name) { return name && std::strncmp(name, "QNT", 3) == 0; }

// Does not look for duplicates, so callers search first. A null description stays unset, while an
// empty one becomes the port name.
PortEntry* CreatePortEntry(const char* name, const char* description)
{
    if (!name) return nullptr;
    PortGuard guard(PortLock());
    auto* e = new (std::nothrow) PortEntry;
    if (!e) return nullptr;
    e->size = static_cast<DWORD>(1133 + std::strlen(name));
    e->name = name;
    if (description) e->description = *description ? std::string(description) : e->name;
    if (IsComLptPortName(name, PortKind::COM))
        e->flags = PF_COM;
    else if (IsComLptPortName(name, PortKind::LPT))
        e->flags = PF_LPT;
    else if (quorvel::path::EqualNoCase(name, "FILE:"))
        e->flags = PF_FILE;
    else if (IsQntName(name))
        e->flags = PF_QNT;
    // Appended at the end, so EnumPorts reports ports in the order they were created.
    PortEntry** tail = &g_first;
    while (*tail) tail = &(*tail)->next;
    *tail = e;
    return e;
}

PortEntry* FindPortEntry(const char* name)
{
    if (!name) return nullptr;
    PortGuard guard(PortLock());
    for (PortEntry* e = g_first; e; e = e->next)
        if (quorvel::path::EqualNoCase(e->name, name)) return e;
    // Only when no name matches as given is the colon added or dropped, so "LPT1" finds "LPT1:".
    std::string other = name;
    if (other.empty()) return nullptr;
    if (other.back() == ':')
        other.pop_back();
    else
        other += ':';
    for (PortEntry* e = g_first; e; e = e->next)
        if (quorvel::path::EqualNoCase(e->name, other)) return e;
    return nullptr;
}

PortEntry* FindPortEntryExact(const char* name)
{
    if (!name) return nullptr;
    PortGuard guard(PortLock());
    for (PortEntry* e = g_first; e; e = e->next)
        if (e->name == name) return e;
    return nullptr;
}

BOOL DeletePortEntry(const char* name)
{
    PortGuard guard(PortLock());
    for (PortEntry** link = &g_first; *link; link = &(*link)->next) {
        PortEntry* e = *link;
        // A null name matches nothing and ends in ERROR_UNKNOWN_PORT.
        if (!name || !quorvel::path::EqualNoCase(e->name, name)) continue;
        if (e->flags & PF_BUSY) {
            SetLastError(ERROR_INVALID_PRINTER_COMMAND);
            return FALSE;
        }
        *link = e->next;
        delete e;
        return TRUE;
    }
    SetLastError(ERROR_UNKNOWN_PORT);
    return FALSE;
}

// Call this after each change to openCount or PF_STARTED, or deletion decides on an outdated flag.
void UpdateBusy(PortEntry* e)
{
    PortGuard guard(PortLock());
    if (e->openCount > 0 || (e->flags & PF_STARTED))
        e->flags |= PF_BUSY;
    else
        e->flags &= ~DWORD(PF_BUSY);
}

// Adds and refreshes only: a known port gets its target read again, and one whose subkey has gone
// stays in the list.
void LoadPortsFromRegistry()
{
    PortGuard guard(PortLock());
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kMonitorRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    char tempDir[128];
    DWORD size = sizeof tempDir;
    RegQueryValueEx(key, "TempDir", nullptr, nullptr, reinterpret_cast<BYTE*>(tempDir), &size);
    for (DWORD index = 0;; ++index) {
        char sub[100];
        if (RegEnumKey(key, index, sub, sizeof sub) != ERROR_SUCCESS) break;
        if (!StartsWith(sub, "QNT", true)) continue;
        HKEY port = nullptr;
        if (RegOpenKeyEx(key, sub, 0, KEY_READ, &port) != ERROR_SUCCESS) continue;
        PortEntry* e = FindPortEntry(sub);
        if (!e) e = CreatePortEntry(sub, kPortDescription);
        if (e) {
            // The target is kept whole; a value longer than the field is skipped.
            char target[kTargetSize];
            DWORD type = 0, len = sizeof target;
            // The registry may hold a string without its terminator, so one must lie within the
            // returned length. If a check fails, the entry keeps its earlier target.
            if (RegQueryValueEx(port, "ServAddr", nullptr, &type, reinterpret_cast<BYTE*>(target), &len) ==
                    ERROR_SUCCESS &&
                type == REG_SZ && len > 0 && std::memchr(target, '\0', len)) {
                std::memcpy(e->targetPath, target, len);
                e->targetPath[kTargetSize - 1] = '\0';
            }
        }
        RegCloseKey(port);
    }
    RegCloseKey(key);
}

void ClearPortsForTest()
{
    PortGuard guard(PortLock());
    // Busy entries are freed as well, so no handle from OpenPort may be used afterwards.
    while (g_first) {
        PortEntry* e = g_first;
        g_first = e->next;
        delete e;
    }
}

}  // namespace quorvel::monitor
