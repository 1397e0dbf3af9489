// The monitor's ports: one PortEntry per port it offers the spooler, one list,
// one recursive lock for the list and every entry's flags.
#pragma once

#include "quorvel/core/types.h"
#include "quorvel/net/wnet/wnet.h"

#include <mutex>
#include <optional>
#include <string>

namespace quorvel::monitor {

enum : DWORD {
    kPortSignature = 0x4F50,
};

enum PortFlags : DWORD {
    PF_STARTED = 0x001,
    PF_LPT = 0x002,
    PF_COM = 0x004,
    PF_FILE = 0x008,
    PF_BUSY = 0x020,
    PF_NETWORK = 0x040,
    PF_SEEN = 0x080,
    PF_QNT = 0x100,
};

enum { kTargetSize = 256 };

// The open target of a running job: a platform file, or a file on a print
// share reached through the redirector.
struct TargetFile {
    HANDLE file = nullptr;  // INVALID_HANDLE_VALUE or nullptr when none
    quorvel::net::wnet::ShareFile* share = nullptr;
    bool valid() const;
    BOOL WriteAt(DWORD offset, const BYTE* data, DWORD size, DWORD* written);
    BOOL Flush();
    void Close();
};

struct PortEntry {
    DWORD signature = kPortSignature;
    DWORD size = 0;
    PortEntry* next = nullptr;
    std::string name;
    std::optional<std::string> description;
    DWORD flags = 0;
    TargetFile target;
    std::optional<std::string> remoteName;
    HANDLE printer = nullptr;
    DWORD jobId = 0;
    char targetPath[kTargetSize] = {};
    DWORD writePos = 0;
    int openCount = 0;  // OpenPort to ClosePort; with started, makes the entry busy
};

// The global lock; entered recursively by code that already holds it.
std::recursive_mutex& PortLock();
using PortGuard = std::lock_guard<std::recursive_mutex>;

// First entry of the list (creation order).
PortEntry* FirstPort();

enum class PortKind { COM, LPT };
bool IsComLptPortName(const char* name, PortKind kind);
bool IsQntName(const char* name);

PortEntry* CreatePortEntry(const char* name, const char* description);
PortEntry* FindPortEntry(const char* name);
PortEntry* FindPortEntryExact(const char* name);
BOOL DeletePortEntry(const char* name);
void LoadPortsFromRegistry();

// Busy follows the open count and the started flag.
void UpdateBusy(PortEntry* e);

// Frees every entry (unit tests only; the monitor never frees its list).
void ClearPortsForTest();

extern const char kMonitorRegistryKey[];
extern const char kPortDescription[];

}  // namespace quorvel::monitor
