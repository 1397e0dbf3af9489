// Network browsing and the redirector of the Windows 95 machine, kept as a
// folder tree under the machine root:
//   net/<workgroup>/<server>/<share>/     one folder per share, job files inside
//   net/<workgroup>/<server>/<share>/.share   "type=print|disk" and "comment=..."
//   net/<workgroup>/<server>/.off         present while the server is switched off
//   net/<workgroup>/<server>/<share>/.script  error codes for the next opens, one a line
//   net/.connections/<LOCAL>              remote name of a connected local device
//   net/.settings                         test knobs (see wnet.cpp)
//   net/.log                              enumerations, opens, writes, flushes, closes
#pragma once

#include "quorvel/core/types.h"

#include <cstdint>
#include <string>
#include <vector>

// An enumeration's handle.
using HANDLE = void*;

extern "C" {

// A network resource: a workgroup, server or share, or a connection of a local device.
struct NETRESOURCEA {
    DWORD dwScope;
    DWORD dwType;
    DWORD dwDisplayType;
    DWORD dwUsage;
    char* lpLocalName;
    char* lpRemoteName;
    char* lpComment;
    char* lpProvider;
};
// The platform's name of the ANSI record.
using NETRESOURCE = NETRESOURCEA;

// What an enumeration walks: connections, the whole network, remembered ones, the context.
enum : DWORD {
    RESOURCE_CONNECTED = 1,
    RESOURCE_GLOBALNET = 2,
    RESOURCE_REMEMBERED = 3,
    RESOURCE_CONTEXT = 5,
};
// The kinds of resource, how each shows, and what it is for.
enum : DWORD { RESOURCETYPE_ANY = 0, RESOURCETYPE_DISK = 1, RESOURCETYPE_PRINT = 2 };
enum : DWORD {
    RESOURCEDISPLAYTYPE_GENERIC = 0,
    RESOURCEDISPLAYTYPE_DOMAIN = 1,
    RESOURCEDISPLAYTYPE_SERVER = 2,
    RESOURCEDISPLAYTYPE_SHARE = 3,
    RESOURCEDISPLAYTYPE_NETWORK = 6,
};
enum : DWORD { RESOURCEUSAGE_CONNECTABLE = 1, RESOURCEUSAGE_CONTAINER = 2 };
// The network calls' own errors.
enum : DWORD { ERROR_NO_NETWORK = 1222, ERROR_EXTENDED_ERROR = 1208 };

// An enumeration opened under a parent (null: the top), its records read, and its close.
QUORVEL_EXPORT DWORD WNetOpenEnumA(DWORD scope, DWORD type, DWORD usage, const NETRESOURCEA* parent, HANDLE* phEnum);
QUORVEL_EXPORT DWORD WNetEnumResourceA(HANDLE hEnum, DWORD* lpcCount, void* lpBuffer, DWORD* lpBufferSize);
QUORVEL_EXPORT DWORD WNetCloseEnum(HANDLE hEnum);

}  // extern "C"

namespace quorvel::net::wnet {

// The folder of the network tree (machine root + "/net").
QUORVEL_EXPORT std::string NetRoot();

// Remote name that a local device (LPT3, "LPT3:" too) is connected to, or "".
QUORVEL_EXPORT std::string ConnectionOf(const std::string& local);
// A connection of a local device; when it cannot be saved, *error (when given)
// names the file and the cause.
QUORVEL_EXPORT DWORD Connect(const std::string& local, const std::string& remote, std::string* error = nullptr);
QUORVEL_EXPORT DWORD Disconnect(const std::string& local);

// A file opened through the redirector on a print share: every open makes a
// new job file in the share's folder.
class QUORVEL_EXPORT ShareFile {
public:
    ~ShareFile();
    // Writes at an offset from the file's start; returns FALSE with the last error on failure.
    BOOL WriteAt(std::uint64_t offset, const void* data, DWORD size, DWORD* written);
    BOOL Flush();
    const std::string& JobPath() const { return path_; }
    const std::string& Unc() const { return unc_; }

private:
    friend ShareFile* OpenShare(const std::string&, DWORD*);
    int fd_ = -1;
    std::string unc_;
    std::string path_;
    unsigned writes_ = 0;
};

// Opens \\server\share for writing. NULL with the error in *error (53 missing or
// switched-off server, 67 missing share, or the share script's next code).
QUORVEL_EXPORT ShareFile* OpenShare(const std::string& unc, DWORD* error);
QUORVEL_EXPORT void CloseShare(ShareFile* f);

// Whether \\server\share is on the network, as the network answers a name:
// 0, 53 (no such server) or 67 (no such share); 87 for a name of another shape,
// as Connect answers it. A switched-off server's shares are there: it is only
// not answering.
QUORVEL_EXPORT DWORD FindShare(const std::string& unc);

// Host folder of the share \\server\share, or "" when there is none.
QUORVEL_EXPORT std::string ShareDir(const std::string& unc);

// Appends one line to the redirector log.
QUORVEL_EXPORT void Log(const std::string& line);

}  // namespace quorvel::net::wnet
