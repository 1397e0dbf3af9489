/*
 * Answers the Windows network calls from a folder tree on the host: browsing lists folders as
 * workgroups, servers and shares, and opening a share creates a job file that takes the writes. An
 * enumeration collects its resources when it is opened, and later reads copy them from that
 * snapshot into the caller's buffer. Share names are split by SplitUnc and then found by ServerDir
 * and FindChild, which ignore case. Settings, scripts and connections are read from disk whenever
 * they are needed, so changes made by another process reach a running program. Saving a connection
 * or taking a script code is done under a lock file.
 */
#include "quorvel/net/wnet/wnet.h"

#include "quorvel/core/ascii.h"
#include "quorvel/core/clock.h"
#include "quorvel/core/file.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/storelock.h"
#include "quorvel/core/wholefile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::net::wnet {
namespace {

// This is both the remote name of the network's top record and its provider; Children compares
// against it to recognise that record when it comes back as a parent.
const char kProvider[] = "Microsoft Network";
const char kNetWare[] = "NetWare";

// The sizes are compared first because std::equal reads as many characters from b as a has.
bool IEquals(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return quorvel::ascii::ToLower(x) == quorvel::ascii::ToLower(y);
           });
}

std::string Upper(std::string s)
{
    for (auto& c : s) c = quorvel::ascii::ToUpper(c);
    return s;
}

bool IsDir(const std::string& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Folder names of a directory, hidden ones (leading dot) left out, sorted.
std::vector<std::string> SubDirs(const std::string& dir)
{
    std::vector<std::string> out;
    // A folder that does not open gives an empty list. Skipping dot names also keeps .connections
    // from showing up as a workgroup.
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            if (IsDir(dir + "/" + e->d_name)) out.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Returns the path with the name as the disk spells it, not as it was asked for: "hp" finds a
// folder "HP". If two names differ only in case, the first in sorted order wins. An empty result
// means no such folder.
std::string FindChild(const std::string& dir, const std::string& name)
{
    for (auto& n : SubDirs(dir))
        if (IEquals(n, name)) return dir + "/" + n;
    return {};
}

// A small file of ours whole; "" when it is missing or does not read.
std::string SmallFile(const std::string& path)
{
    constexpr std::uint64_t kMostBytes = std::uint64_t(16) << 20;
    std::string error;
    return quorvel::file::ReadHostFile(path, &error, kMostBytes).value_or(std::string());
}

// KEY=VALUE lines; a file that is missing or does not read holds none.
std::map<std::string, std::string> ReadKeyValues(const std::string& path)
{
    std::map<std::string, std::string> kv;
    std::istringstream in(SmallFile(path));
    std::string line;
    while (std::getline(in, line)) {
        // Only the first '=' splits, so a comment may hold more of them; when a key appears twice,
        // the last line wins.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

// Reads a numeric setting from disk on each call. The whole value must be a decimal number: "12"
// gives 12, while "12x" gives the fallback, as a missing key does.
long Setting(const char* key, long fallback = 0)
{
    auto kv = ReadKeyValues(NetRoot() + "/.settings");
    auto it = kv.find(key);
    if (it == kv.end()) return fallback;
    char* end = nullptr;
    long v = std::strtol(it->second.c_str(), &end, 10);
    return end && *end == '\0' ? v : fallback;
}

// A missing key and an empty value look the same to the caller.
std::string SettingText(const char* key)
{
    auto kv = ReadKeyValues(NetRoot() + "/.settings");
    auto it = kv.find(key);
    return it == kv.end() ? std::string() : it->second;
}

bool WriteFileAtomic(const std::string& path, const std::string& text)
{
    return quorvel::file::SaveHostFileAtomically(path, text);
}

// One entry of an enumeration, kept with its own strings until a read copies it into the caller's
// buffer. The defaults describe a container of the global network; leaves such as shares override
// usage and display.
struct Resource {
    DWORD scope = RESOURCE_GLOBALNET;
    DWORD type = RESOURCETYPE_ANY;
    DWORD display = RESOURCEDISPLAYTYPE_GENERIC;
    DWORD usage = RESOURCEUSAGE_CONTAINER;
    std::string local, remote, comment, provider;
    // When false, the caller gets a null remote name, though the text of remote still takes room
    // in the buffer.
    bool hasRemote = true;
};

// What an enumeration handle points to: the snapshot taken at open, the next entry to hand out,
// and the number of reads so far, which fail_enum is compared with.
struct EnumState {
    std::vector<Resource> items;
    std::size_t pos = 0;
    long calls = 0;
};

// Held while a read moves pos and fills the buffer. It is shared by all enumerations, so the
// delay_ms sleep comes before it is taken and does not hold up the others.
std::mutex g_enumLock;

// A share whose description is missing or names no type counts as a print share.
std::string ShareType(const std::string& shareDir)
{
    auto kv = ReadKeyValues(shareDir + "/.share");
    return kv.count("type") ? kv["type"] : std::string("print");
}

// Splits \\server\share into its parts; false when it has another shape.
bool SplitUnc(const std::string& unc, std::string* server, std::string* share)
{
    if (unc.size() < 3 || unc[0] != '\\' || unc[1] != '\\') return false;
    auto rest = unc.substr(2);
    // "\\SRV\HP" gives SRV and HP. "\\SRV" alone is accepted with an empty share, so callers that
    // need a share test for that themselves.
    auto bs = rest.find('\\');
    *server = rest.substr(0, bs);
    *share = bs == std::string::npos ? std::string() : rest.substr(bs + 1);
    // A further backslash, as in "\\SRV\HP\x", is refused: the share is one folder name, not a
    // path.
    if (server->empty() || share->find('\\') != std::string::npos) return false;
    // A line break would cut the name where a file of the network holds it on one line.
    for (char c : *server + *share)
        if (c == '/' || c == '\0' || c == '\n' || c == '\r' ||
            (c == '.' && (*server == ".." || *share == ".." || *server == "." || *share == ".")))
            return false;
    return true;
}

// The folder of a server in any workgroup, or "".
std::string ServerDir(const std::string& server)
{
    // Workgroups are searched in sorted order, so a server name present in two of them means the
    // one in the first.
    for (auto& wg : SubDirs(NetRoot())) {
        auto s = FindChild(NetRoot() + "/" + wg, server);
        if (!s.empty()) return s;
    }
    return {};
}

// Builds one record for each saved connection, in order of device name. Whether the server is
// switched off makes no difference here.
std::vector<Resource> Connected(DWORD type)
{
    std::vector<Resource> out;
    std::string dir = NetRoot() + "/.connections";
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (auto& n : names) {
        std::istringstream in(SmallFile(dir + "/" + n));
        std::string remote;
        std::getline(in, remote);
        // A file that is empty or does not read holds no connection.
        if (remote.empty()) continue;
        Resource r;
        r.scope = RESOURCE_CONNECTED;
        // Print is assumed until the share is found and its description says disk, so a connection
        // to a share no longer in the tree is still listed, as a printer.
        r.type = RESOURCETYPE_PRINT;
        std::string server, share;
        if (SplitUnc(remote, &server, &share)) {
            auto sd = ServerDir(server);
            auto sh = sd.empty() ? std::string() : FindChild(sd, share);
            if (!sh.empty() && ShareType(sh) == "disk") r.type = RESOURCETYPE_DISK;
        }
        if (type != RESOURCETYPE_ANY && r.type != type) continue;
        r.display = RESOURCEDISPLAYTYPE_SHARE;
        r.usage = RESOURCEUSAGE_CONNECTABLE;
        r.local = n;
        r.remote = remote;
        r.provider = kProvider;
        out.push_back(r);
    }
    return out;
}

// Lists the one level below the parent: the top gives networks, a network its workgroups, a
// workgroup its servers, a server its shares. Each container record is in the form this function
// takes as the next parent. The type filter applies to shares only, so a caller asking for
// printers can still descend through the containers.
std::vector<Resource> Children(const NETRESOURCEA* parent, DWORD type)
{
    std::vector<Resource> out;
    // The "Entire Network" record of the context scope is handed out with a null remote name, so
    // passing it back as the parent lists the top.
    bool root = !parent || !parent->lpRemoteName ||
                (parent->dwDisplayType == RESOURCEDISPLAYTYPE_GENERIC && !parent->lpProvider);
    if (root) {
        // Adds a domain and a second network ahead of the Microsoft one, so callers meet a domain
        // at the top level and a provider they may not expect.
        if (Setting("netware")) {
            Resource dom;
            dom.display = RESOURCEDISPLAYTYPE_DOMAIN;
            dom.remote = "NWTREE";
            dom.provider = std::string(kNetWare) + " Network";
            out.push_back(dom);
            Resource nw;
            nw.display = RESOURCEDISPLAYTYPE_NETWORK;
            nw.remote = dom.provider;
            nw.provider = dom.provider;
            out.push_back(nw);
        }
        Resource ms;
        ms.display = RESOURCEDISPLAYTYPE_NETWORK;
        ms.remote = kProvider;
        ms.provider = kProvider;
        out.push_back(ms);
        return out;
    }
    std::string remote = parent->lpRemoteName;
    switch (parent->dwDisplayType) {
        case RESOURCEDISPLAYTYPE_NETWORK:
            // A network of another provider is listed but has nothing below it.
            if (!IEquals(remote, kProvider)) return out;
            for (auto& wg : SubDirs(NetRoot())) {
                Resource r;
                r.display = RESOURCEDISPLAYTYPE_DOMAIN;
                r.remote = wg;
                r.provider = kProvider;
                out.push_back(r);
            }
            break;
        case RESOURCEDISPLAYTYPE_DOMAIN: {
            auto wg = FindChild(NetRoot(), remote);
            if (wg.empty()) return out;
            for (auto& s : SubDirs(wg)) {
                Resource r;
                r.display = RESOURCEDISPLAYTYPE_SERVER;
                // The server goes out with its two leading backslashes; the server case below
                // strips them again.
                r.remote = "\\\\" + s;
                r.provider = kProvider;
                out.push_back(r);
            }
            break;
        }
        case RESOURCEDISPLAYTYPE_SERVER: {
            std::string server = remote;
            while (!server.empty() && server[0] == '\\') server.erase(0, 1);
            // A server record does not say which workgroup it came from, so the server is looked
            // up in all of them.
            auto sd = ServerDir(server);
            if (sd.empty()) return out;
            for (auto& s : SubDirs(sd)) {
                Resource r;
                auto kv = ReadKeyValues(sd + "/" + s + "/.share");
                r.type = ShareType(sd + "/" + s) == "disk" ? RESOURCETYPE_DISK : RESOURCETYPE_PRINT;
                // The filter needs the type from the share's description, so it can only come
                // after that is read.
                if (type != RESOURCETYPE_ANY && r.type != type) continue;
                r.display = RESOURCEDISPLAYTYPE_SHARE;
                r.usage = RESOURCEUSAGE_CONNECTABLE;
                // The server part is the last component of its folder path: ".../net/OFFICE/SRV"
                // with the share HP gives "\\SRV\HP", a name OpenShare and Connect accept.
                r.remote = "\\\\" + sd.substr(sd.rfind('/') + 1) + "\\" + s;
                r.comment = kv.count("comment") ? kv["comment"] : std::string();
                r.provider = kProvider;
                out.push_back(r);
            }
            break;
        }
        default: break;
    }
    return out;
}

// Bytes the strings of one record take, terminators included. It must count exactly as put in
// WNetEnumResourceA writes: empty strings take nothing, except the remote name, which is always
// written. With only the remote "\\SRV\HP" and the provider "Microsoft Network" that is 9 + 18 =
// 27.
std::size_t StringsSize(const Resource& r)
{
    std::size_t n = 0;
    for (auto* s : {&r.local, &r.remote, &r.comment, &r.provider})
        if (!s->empty() || s == &r.remote) n += s->size() + 1;
    return n;
}

}  // namespace

std::string NetRoot() { return (quorvel::machine::Root() / "net").string(); }

void Log(const std::string& line)
{
    // The log is for whoever looks; a line it cannot take fails no call.
    quorvel::file::AppendHostFile(NetRoot() + "/.log", line + "\n", nullptr);
}

// Turns a device name into the file name its connection is kept under: "lpt3:" and "LPT3" both
// give LPT3.
static std::string LocalKey(std::string local)
{
    while (!local.empty() && local.back() == ':') local.pop_back();
    return Upper(local);
}

// The key becomes a file name under .connections, so it is limited to one to eight letters and
// digits, which leaves out separators and dots.
static bool ValidLocal(const std::string& key)
{
    return !key.empty() && key.size() <= 8 &&
           std::all_of(key.begin(), key.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::string ConnectionOf(const std::string& local)
{
    auto key = LocalKey(local);
    if (!ValidLocal(key)) return {};
    std::istringstream in(SmallFile(NetRoot() + "/.connections/" + key));
    std::string remote;
    std::getline(in, remote);
    return remote;
}

DWORD Connect(const std::string& local, const std::string& remote, std::string* error)
{
    auto key = LocalKey(local);
    std::string server, share;
    // Only the form of the names is checked here, not whether the share exists; FindShare answers
    // that.
    if (!ValidLocal(key) || !SplitUnc(remote, &server, &share) || share.empty()) return ERROR_INVALID_PARAMETER;
    ::mkdir(NetRoot().c_str(), 0755);
    ::mkdir((NetRoot() + "/.connections").c_str(), 0755);
    const std::string path = NetRoot() + "/.connections/" + key;
    // One lock covers the whole connections folder, not one per device.
    const quorvel::file::StoreLock lock(quorvel::file::StoreLock::LockFileFor(NetRoot() + "/.connections"));
    if (!lock.held()) {
        // The message goes to stderr only when the caller gave no place for it.
        if (error)
            *error = lock.error();
        else
            std::fprintf(stderr, "wnet: %s\n", lock.error().c_str());
        return lock.code();
    }
    // Saving replaces an earlier connection of the same device.
    if (WriteFileAtomic(path, remote + "\n")) return ERROR_SUCCESS;
    // The last error comes from the failed save just above, so no other call that could change it
    // may come between.
    if (error) *error = path + ": " + quorvel::file::ErrorText(GetLastError());
    return ERROR_ACCESS_DENIED;
}

DWORD Disconnect(const std::string& local)
{
    auto key = LocalKey(local);
    if (!ValidLocal(key)) return ERROR_INVALID_PARAMETER;
    // A device without a connection answers ERROR_FILE_NOT_FOUND, and so does any other failure of
    // unlink.
    return ::unlink((NetRoot() + "/.connections/" + key).c_str()) == 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Takes the next code of a share's script; 0 when there is none or it says 0.
// The rest is saved whole under the script's lock, as netctl writes it.
static DWORD NextScriptCode(const std::string& shareDir)
{
    constexpr std::uint64_t kMostScriptBytes = std::uint64_t(16) << 20;
    const std::string path = shareDir + "/.script";
    // A share without a script returns here without taking a lock.
    if (!Exists(path)) return 0;
    const quorvel::file::StoreLock lock(quorvel::file::StoreLock::LockFileFor(path));
    if (!lock.held()) {
        std::fprintf(stderr, "wnet: %s\n", lock.error().c_str());
        // The lock's own error becomes the answer of the open.
        return lock.code();
    }
    std::string error;
    std::optional<std::string> text = quorvel::file::ReadHostFileIfAny(path, &error, kMostScriptBytes);
    if (!text) {
        std::fprintf(stderr, "wnet: %s\n", error.c_str());
        // A script that does not read is reported, and the open goes on as if there were none.
        return 0;
    }
    std::istringstream in(*text);
    std::string first, rest, line;
    in >> first;
    if (first.empty()) return 0;
    while (in >> line) rest += line + "\n";
    // A script of 5, 0, 32 fails the first open with 5, lets the second succeed, and fails the
    // third with 32; after that it is empty and opens succeed. A 0 is used up like other codes,
    // which is how a script lets one open through.
    DWORD code = static_cast<DWORD>(std::strtoul(first.c_str(), nullptr, 10));
    if (!quorvel::file::WriteHostFile(path, rest, &error)) std::fprintf(stderr, "wnet: %s\n", error.c_str());
    return code;
}

// Checks the name, the server, its .off file, the share and the script in that order, and creates
// the job file last, so a refused open leaves no job behind. *error is set only on failure and
// must point to a DWORD. The caller owns the result and gives it to CloseShare.
ShareFile* OpenShare(const std::string& unc, DWORD* error)
{
    std::string server, share;
    if (!SplitUnc(unc, &server, &share) || share.empty()) {
        *error = ERROR_BAD_NETPATH;
        return nullptr;
    }
    auto sd = ServerDir(server);
    if (sd.empty() || Exists(sd + "/.off")) {
        *error = ERROR_BAD_NETPATH;
        Log("open " + unc + " error 53");
        return nullptr;
    }
    auto sh = FindChild(sd, share);
    if (sh.empty()) {
        *error = ERROR_BAD_NET_NAME;
        Log("open " + unc + " error 67");
        return nullptr;
    }
    // Only a code other than 0 refuses the open.
    if (DWORD code = NextScriptCode(sh)) {
        *error = code;
        Log("open " + unc + " error " + std::to_string(code));
        return nullptr;
    }
    // Takes the lowest free number from 1 to 99999. O_EXCL makes the creation fail when the name
    // exists, so two processes opening at once cannot share a job file; the loser tries the next
    // number.
    for (int seq = 1; seq < 100000; ++seq) {
        char name[32];
        std::snprintf(name, sizeof name, "job-%04d.prn", seq);
        std::string path = sh + "/" + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            // Another error, such as a folder that cannot be written, would repeat for each
            // number, so the search stops and the open answers access denied.
            break;
        }
        auto* f = new ShareFile;
        f->fd_ = fd;
        f->unc_ = unc;
        f->path_ = path;
        Log("open " + unc + " " + name);
        return f;
    }
    *error = ERROR_ACCESS_DENIED;
    return nullptr;
}

DWORD FindShare(const std::string& unc)
{
    std::string server, share;
    if (!SplitUnc(unc, &server, &share) || share.empty()) return ERROR_INVALID_PARAMETER;
    const std::string sd = ServerDir(server);
    if (sd.empty()) return ERROR_BAD_NETPATH;
    return FindChild(sd, share).empty() ? ERROR_BAD_NET_NAME : ERROR_SUCCESS;
}

std::string ShareDir(const std::string& unc)
{
    std::string server, share;
    if (!SplitUnc(unc, &server, &share) || share.empty()) return {};
    auto sd = ServerDir(server);
    return sd.empty() ? std::string() : FindChild(sd, share);
}

void CloseShare(ShareFile* f)
{
    // The log line comes before the delete because the name belongs to the object. A null file is
    // accepted and not logged.
    if (f) Log("close " + f->Unc());
    delete f;
}

ShareFile::~ShareFile()
{
    if (fd_ >= 0) ::close(fd_);
}

// Writes with pwrite, so data lands at the given offset whatever was written before. A short write
// still returns TRUE, and the caller must compare *written with the size it asked for.
BOOL ShareFile::WriteAt(std::uint64_t offset, const void* data, DWORD size, DWORD* written)
{
    ++writes_;
    DWORD len = size;
    // short_write=N halves the Nth write of this file, and with short_write_all also every later
    // one. With N = 2 and writes of 100 bytes, the file takes 100, 50, 100, or 100, 50, 50 with
    // short_write_all. One-byte writes are left alone, since half would be nothing.
    long shortAt = Setting("short_write");
    if (shortAt > 0 && size > 1 &&
        (writes_ == static_cast<unsigned long>(shortAt) ||
         (Setting("short_write_all") && writes_ >= static_cast<unsigned long>(shortAt))))
        len = size / 2;
    ssize_t n = ::pwrite(fd_, data, len, static_cast<off_t>(offset));
    if (n < 0) {
        *written = 0;
        Log("write " + unc_ + " failed@" + std::to_string(offset));
        // Set after logging, so nothing the log does can replace the error the caller reads.
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    *written = static_cast<DWORD>(n);
    Log("write " + unc_ + " " + std::to_string(n) + "@" + std::to_string(offset));
    return TRUE;
}

BOOL ShareFile::Flush()
{
    // WriteAt passes data straight to the descriptor, so there is no buffer here to empty; the
    // call is only recorded.
    Log("flush " + unc_);
    return TRUE;
}

}  // namespace quorvel::net::wnet

using namespace quorvel::net::wnet;

extern "C" {

// Collects the whole list at open, so later changes to the tree do not show in this enumeration.
// *phEnum is set only on success, and WNetCloseEnum frees what it points to.
DWORD WNetOpenEnumA(DWORD scope, DWORD type, DWORD usage, const NETRESOURCEA* parent, HANDLE* phEnum)
{
    (void)usage;
    if (!phEnum) return ERROR_INVALID_PARAMETER;
    auto st = std::make_unique<EnumState>();
    switch (scope) {
        case RESOURCE_CONNECTED:
        // Connections are files on disk, so the connected and the remembered ones are the same
        // list.
        case RESOURCE_REMEMBERED: st->items = Connected(type); break;
        case RESOURCE_CONTEXT: {
            Resource entire;
            entire.remote = "Entire Network";
            entire.hasRemote = false;
            // context=plain makes the single entry look like something to connect to instead of a
            // container to open.
            if (SettingText("context") == "plain") entire.usage = RESOURCEUSAGE_CONNECTABLE;
            st->items.push_back(entire);
            break;
        }
        case RESOURCE_GLOBALNET:
            // A share is a leaf, with nothing below it to list.
            if (parent && parent->lpRemoteName && parent->dwDisplayType == RESOURCEDISPLAYTYPE_SHARE)
                return ERROR_INVALID_PARAMETER;
            st->items = Children(parent, type);
            break;
        default: return ERROR_INVALID_PARAMETER;
    }
    Log("enum open scope=" + std::to_string(scope) + " type=" + std::to_string(type) +
        (parent && parent->lpRemoteName ? std::string(" parent=") + parent->lpRemoteName : std::string()));
    *phEnum = st.release();
    return ERROR_SUCCESS;
}

// Fills the buffer from both ends: records grow from the front, their strings from the back, and
// the read stops when the next entry would make them meet. *lpcCount brings the most entries
// wanted and returns the number copied.
DWORD WNetEnumResourceA(HANDLE hEnum, DWORD* lpcCount, void* lpBuffer, DWORD* lpBufferSize)
{
    auto* st = static_cast<EnumState*>(hEnum);
    // A null buffer is accepted with a size of 0, which lets a caller ask how much room the next
    // entry needs.
    if (!st || !lpcCount || !lpBufferSize || (!lpBuffer && *lpBufferSize)) return ERROR_INVALID_PARAMETER;
    ++st->calls;
    if (long delay = Setting("delay_ms"); delay > 0) quorvel::clock::Sleep(delay);
    // fail_enum=N fails the Nth read of this enumeration. The position does not move, so a further
    // read continues where the last good one stopped.
    if (long failAt = Setting("fail_enum"); failAt > 0 && st->calls == failAt) {
        Log("enum read failed");
        *lpcCount = 0;
        return ERROR_NO_NETWORK;
    }
    std::lock_guard<std::mutex> lock(g_enumLock);
    if (st->pos >= st->items.size()) {
        *lpcCount = 0;
        return ERROR_NO_MORE_ITEMS;
    }
    DWORD want = *lpcCount;
    // batch caps the entries handed out per read, so a caller must keep reading until
    // ERROR_NO_MORE_ITEMS even with a large buffer.
    if (long batch = Setting("batch"); batch > 0 && want > static_cast<DWORD>(batch)) want = static_cast<DWORD>(batch);
    char* base = static_cast<char*>(lpBuffer);
    std::size_t size = *lpBufferSize;
    std::size_t recEnd = 0, strStart = size;
    DWORD n = 0;
    while (st->pos < st->items.size() && n < want) {
        const Resource& r = st->items[st->pos];
        std::size_t need = sizeof(NETRESOURCEA) + StringsSize(r);
        // The whole entry is measured before any of it is written, so put cannot run into the
        // records. If a record takes 48 bytes and its strings 27, a 200-byte buffer holds two:
        // recEnd is then 96 and strStart 146, and a third would need 96 + 75 = 171.
        if (recEnd + need > strStart) break;
        auto* rec = reinterpret_cast<NETRESOURCEA*>(base + recEnd);
        recEnd += sizeof(NETRESOURCEA);
        auto put = [&](const std::string& s, bool always) -> char* {
            if (s.empty() && !always) return nullptr;
            strStart -= s.size() + 1;
            std::memcpy(base + strStart, s.c_str(), s.size() + 1);
            // The pointers lead into the caller's own buffer, so they last as long as it does and
            // do not depend on the enumeration staying open.
            return base + strStart;
        };
        rec->dwScope = r.scope;
        rec->dwType = r.type;
        rec->dwDisplayType = r.display;
        rec->dwUsage = r.usage;
        rec->lpLocalName = put(r.local, false);
        rec->lpRemoteName = put(r.remote, true);
        // The text was still written, which keeps the space used equal to what StringsSize
        // counted.
        if (!r.hasRemote) rec->lpRemoteName = nullptr;
        rec->lpComment = put(r.comment, false);
        rec->lpProvider = put(r.provider, false);
        ++st->pos;
        ++n;
    }
    // Not even one entry fitted. The size it needs is reported and the position stays, so the
    // caller can try again with a larger buffer. When at least one fitted, the read succeeds and
    // the rest wait for the next.
    if (n == 0) {
        const Resource& r = st->items[st->pos];
        *lpBufferSize = static_cast<DWORD>(sizeof(NETRESOURCEA) + StringsSize(r));
        *lpcCount = 0;
        return ERROR_MORE_DATA;
    }
    *lpcCount = n;
    Log("enum read " + std::to_string(n));
    return ERROR_SUCCESS;
}

DWORD WNetCloseEnum(HANDLE hEnum)
{
    // Closing a null handle does nothing; another handle must not be used after this.
    delete static_cast<EnumState*>(hEnum);
    return ERROR_SUCCESS;
}

}  // extern "C"
