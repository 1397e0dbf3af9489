#include "quorvel/core/file.h"

#include "fileutil.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/path.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quorvel::file {

HandleObject::~HandleObject() = default;

namespace {

std::mutex g_handlesMutex;
std::set<HandleObject*> g_handles;

// Lock bytes far beyond any data, one per fact about the open.
constexpr off_t kLockBase = off_t(1) << 62;
enum : off_t { kHasRead, kHasWrite, kDenyRead, kDenyWrite, kDenyDelete };

struct FileObject final : HandleObject {
    int fd = -1;
    int lockFd = -1;
    fs::path host;
    ~FileObject() override
    {
        if (lockFd >= 0) ::close(lockFd);
        if (fd >= 0) ::close(fd);
    }
};

DWORD FromErrno(int e, const fs::path& host)
{
    switch (e) {
        case ENOENT: {
            std::error_code ec;
            return fs::is_directory(host.parent_path(), ec) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        }
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EEXIST: return ERROR_FILE_EXISTS;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case EIO: return ERROR_WRITE_FAULT;
        case ENAMETOOLONG: return ERROR_INVALID_NAME;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        default: return ERROR_ACCESS_DENIED;
    }
}

bool Taken(int fd, off_t which)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockBase + which;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

bool Take(int fd, off_t which)
{
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockBase + which;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// The guard that makes check-and-take one step between openers.
struct Guard {
    int fd;
    explicit Guard(int f) : fd(f)
    {
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~Guard() { ::flock(fd, LOCK_UN); }
};

const char* Device(std::string_view windowsPath)
{
    std::size_t cut = windowsPath.find_last_of("\\/");
    std::string_view name = cut == std::string_view::npos ? windowsPath : windowsPath.substr(cut + 1);
    if (name.size() >= 2 && name[1] == ':' && cut == std::string_view::npos) name.remove_prefix(2);
    while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.remove_suffix(1);
    if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    static const char* const kNames[] = {"com1", "com2", "com3", "com4", "com5", "com6", "com7",
                                         "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5",
                                         "lpt6", "lpt7", "lpt8", "lpt9", "prn",  "aux",  "nul"};
    for (const char* n : kNames)
        if (path::EqualNoCase(name, n)) return n;
    return nullptr;
}

FileObject* AsFile(HANDLE h) { return dynamic_cast<FileObject*>(FromHandle(h)); }

// Whether another open forbids deleting the host file.
bool DeleteDenied(const fs::path& host)
{
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool denied;
    {
        Guard g(fd);
        denied = Taken(fd, kDenyDelete);
    }
    ::close(fd);
    return denied;
}

std::atomic<FaultHook> g_faultHook{nullptr};

DWORD Fault(FileOp op, const fs::path& host)
{
    FaultHook hook = g_faultHook.load();
    return hook ? hook(op, host) : 0;
}

HANDLE OpenHost(const fs::path& host, bool device, DWORD access, DWORD share, DWORD creation);

}  // namespace

void SetFaultHook(FaultHook hook) { g_faultHook.store(hook); }

HANDLE NewHandle(HandleObject* object)
{
    std::lock_guard g(g_handlesMutex);
    g_handles.insert(object);
    return object;
}

HandleObject* FromHandle(HANDLE handle)
{
    std::lock_guard g(g_handlesMutex);
    auto* o = static_cast<HandleObject*>(handle);
    return g_handles.count(o) ? o : nullptr;
}

std::optional<fs::path> HostPath(std::string_view windowsPath)
{
    if (const char* dev = Device(windowsPath)) {
        if (std::string_view(dev) == "nul") return fs::path("/dev/null");
        fs::path dir = machine::Root() / "dev";
        std::error_code ec;
        fs::create_directories(dir, ec);
        return dir / dev;
    }
    return path::Resolve(windowsPath);
}

HANDLE CreateHostFile(const fs::path& host, DWORD access, DWORD share, DWORD creation)
{
    if (host.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (DWORD e = Fault(FileOp::Open, host)) {
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    return OpenHost(host, false, access, share, creation);
}

int Descriptor(HANDLE file)
{
    FileObject* f = AsFile(file);
    return f ? f->fd : -1;
}

}  // namespace quorvel::file

using quorvel::file::AsFile;
using quorvel::file::FileObject;

HANDLE CreateFile(const char* path, DWORD access, DWORD share, void*, DWORD creation, DWORD, HANDLE)
{
    using namespace quorvel::file;
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto host = HostPath(path);
    if (!host) return INVALID_HANDLE_VALUE;
    if (DWORD e = Fault(FileOp::Open, *host)) {
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    return OpenHost(*host, Device(path) != nullptr, access, share, creation);
}

namespace quorvel::file {
namespace {

HANDLE OpenHost(const fs::path& host, bool device, DWORD access, DWORD share, DWORD creation)
{
    bool wantRead = access & GENERIC_READ;
    bool wantWrite = access & GENERIC_WRITE;
    int flags = O_CLOEXEC | O_NOCTTY;
    flags |= wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY;
    switch (creation) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS:
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case OPEN_EXISTING: break;
        case TRUNCATE_EXISTING:
            if (!wantWrite) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    if (device && host.native() != "/dev/null") flags |= O_CREAT;  // a port always exists
    std::error_code ec;
    if (fs::is_directory(host, ec)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    bool existed = fs::exists(host, ec);
    auto f = std::make_unique<FileObject>();
    f->host = host;
    f->fd = ::open(host.c_str(), flags, 0644);
    if (f->fd < 0) {
        SetLastError(FromErrno(errno, host));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    if (::fstat(f->fd, &st) == 0 && S_ISREG(st.st_mode)) {
        f->lockFd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
        // An open for attributes only is not counted, as on the platform.
        if (f->lockFd >= 0 && (wantRead || wantWrite)) {
            Guard g(f->lockFd);
            bool conflict = (wantRead && Taken(f->lockFd, kDenyRead)) || (wantWrite && Taken(f->lockFd, kDenyWrite)) ||
                            (!(share & FILE_SHARE_READ) && Taken(f->lockFd, kHasRead)) ||
                            (!(share & FILE_SHARE_WRITE) && Taken(f->lockFd, kHasWrite));
            if (conflict) {
                SetLastError(ERROR_SHARING_VIOLATION);
                return INVALID_HANDLE_VALUE;
            }
            bool ok = (!wantRead || Take(f->lockFd, kHasRead)) && (!wantWrite || Take(f->lockFd, kHasWrite)) &&
                      ((share & FILE_SHARE_READ) || Take(f->lockFd, kDenyRead)) &&
                      ((share & FILE_SHARE_WRITE) || Take(f->lockFd, kDenyWrite)) &&
                      ((share & FILE_SHARE_DELETE) || Take(f->lockFd, kDenyDelete));
            if (!ok) {
                SetLastError(ERROR_LOCK_VIOLATION);
                return INVALID_HANDLE_VALUE;
            }
        }
        if ((creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING) && ::ftruncate(f->fd, 0) != 0) {
            SetLastError(FromErrno(errno, host));
            return INVALID_HANDLE_VALUE;
        }
    }
    SetLastError(existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                   : ERROR_SUCCESS);
    return NewHandle(f.release());
}

}  // namespace
}  // namespace quorvel::file

BOOL ReadFile(HANDLE file, void* buf, DWORD toRead, DWORD* read, void*)
{
    FileObject* f = AsFile(file);
    if (read) *read = 0;
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DWORD done = 0;
    while (done < toRead) {
        ssize_t n = ::read(f->fd, static_cast<char*>(buf) + done, toRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
            return FALSE;
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
        struct stat st;
        if (::fstat(f->fd, &st) == 0 && !S_ISREG(st.st_mode)) break;  // a pipe or port answers what it has
    }
    if (read) *read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buf, DWORD toWrite, DWORD* written, void*)
{
    FileObject* f = AsFile(file);
    if (written) *written = 0;
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (DWORD e = quorvel::file::Fault(quorvel::file::FileOp::Write, f->host)) {
        SetLastError(e);
        return FALSE;
    }
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t n = ::write(f->fd, static_cast<const char*>(buf) + done, toWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            SetLastError(errno == ENOSPC  ? ERROR_DISK_FULL
                         : errno == EBADF ? ERROR_ACCESS_DENIED
                         : errno == EPIPE ? ERROR_BROKEN_PIPE
                                          : ERROR_WRITE_FAULT);
            if (written) *written = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

BOOL CloseHandle(HANDLE handle)
{
    using namespace quorvel::file;
    HandleObject* o;
    {
        std::lock_guard g(g_handlesMutex);
        o = static_cast<HandleObject*>(handle);
        if (!g_handles.erase(o)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    delete o;
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    FileObject* f = AsFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (DWORD e = quorvel::file::Fault(quorvel::file::FileOp::Flush, f->host)) {
        SetLastError(e);
        return FALSE;
    }
    if (::fsync(f->fd) != 0 && errno != EINVAL && errno != EROFS) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* high)
{
    FileObject* f = AsFile(file);
    struct stat st;
    if (!f || ::fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (high) *high = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method)
{
    FileObject* f = AsFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    std::int64_t d = high ? (static_cast<std::int64_t>(*high) << 32) | static_cast<std::uint32_t>(distance)
                          : static_cast<std::int64_t>(distance);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(f->fd, static_cast<off_t>(d), whence);
    if (pos < 0 && errno == ESPIPE) pos = 0;  // a port (tty, pipe) has no position: it stays at 0
    if (pos < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (high) *high = static_cast<LONG>(static_cast<std::uint64_t>(pos) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(pos);
}

BOOL SetEndOfFile(HANDLE file)
{
    FileObject* f = AsFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(f->fd, pos) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

namespace {
std::optional<fs::path> Host(const char* p)
{
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    return quorvel::path::Resolve(p);
}
}  // namespace

BOOL DeleteFile(const char* path)
{
    auto host = Host(path);
    if (!host) return FALSE;
    std::error_code ec;
    if (fs::is_directory(*host, ec)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (quorvel::file::DeleteDenied(*host)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (::unlink(host->c_str()) != 0) {
        SetLastError(quorvel::file::FromErrno(errno, *host));
        return FALSE;
    }
    return TRUE;
}

BOOL CopyFile(const char* from, const char* to, BOOL failIfExists)
{
    auto src = Host(from);
    auto dst = Host(to);
    if (!src || !dst) return FALSE;
    std::error_code ec;
    if (failIfExists && fs::exists(*dst, ec)) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    std::string data;
    if (!quorvel::core_private::ReadWhole(*src, data, nullptr)) {
        SetLastError(quorvel::file::FromErrno(errno, *src));
        return FALSE;
    }
    if (!fs::is_directory(dst->parent_path(), ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (!quorvel::core_private::AtomicWrite(*dst, data)) {
        SetLastError(quorvel::file::FromErrno(errno, *dst));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFile(const char* from, const char* to)
{
    auto src = Host(from);
    auto dst = Host(to);
    if (!src || !dst) return FALSE;
    if (::renameat2(AT_FDCWD, src->c_str(), AT_FDCWD, dst->c_str(), RENAME_NOREPLACE) != 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : quorvel::file::FromErrno(errno, *src));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectory(const char* path, void*)
{
    auto host = Host(path);
    if (!host) return FALSE;
    if (::mkdir(host->c_str(), 0755) != 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : quorvel::file::FromErrno(errno, *host));
        return FALSE;
    }
    return TRUE;
}

BOOL RemoveDirectory(const char* path)
{
    auto host = Host(path);
    if (!host) return FALSE;
    if (::rmdir(host->c_str()) != 0) {
        SetLastError(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                           : quorvel::file::FromErrno(errno, *host));
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributes(const char* path)
{
    auto host = Host(path);
    if (!host) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (::stat(host->c_str(), &st) != 0) {
        SetLastError(quorvel::file::FromErrno(errno, *host));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD a = 0;
    if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

namespace quorvel::file {

BOOL SaveAtomically(const char* windowsPath, std::string_view bytes)
{
    if (!windowsPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (Device(windowsPath)) {  // a port is written, never replaced
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto host = path::Resolve(windowsPath);
    if (!host) return FALSE;
    return SaveHostFileAtomically(*host, bytes);
}

BOOL SaveHostFileAtomically(const fs::path& host, std::string_view bytes)
{
    if (DWORD e = Fault(FileOp::Open, host)) {
        SetLastError(e);
        return FALSE;
    }
    std::error_code ec;
    if (host.filename().empty() || fs::is_directory(host, ec)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!fs::is_directory(host.parent_path().empty() ? fs::path(".") : host.parent_path(), ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    core_private::FileLock lock(host, true);
    HANDLE held = INVALID_HANDLE_VALUE;
    struct stat st;
    if (::stat(host.c_str(), &st) == 0) {
        // The read-only attribute refuses writers even to an administrator.
        if (!(st.st_mode & S_IWUSR)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        held = OpenHost(host, false, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
        if (held == INVALID_HANDLE_VALUE) return FALSE;
    }
    DWORD stopped = 0;
    bool ok = core_private::AtomicWrite(host, bytes, core_private::FaultSteps(host), &stopped);
    DWORD error = ok ? ERROR_SUCCESS : stopped ? stopped : FromErrno(errno, host);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    SetLastError(error);
    return ok ? TRUE : FALSE;
}

}  // namespace quorvel::file

namespace quorvel::core_private {

DWORD AskFault(file::FileOp op, const fs::path& host) { return file::Fault(op, host); }

StepCheck FaultSteps(const fs::path& host)
{
    return [host](AtomicStep step) {
        switch (step) {
            case AtomicStep::Write: return file::Fault(file::FileOp::Write, host);
            case AtomicStep::Flush: return file::Fault(file::FileOp::Flush, host);
            case AtomicStep::Rename: return file::Fault(file::FileOp::Rename, host);
        }
        return DWORD{0};
    };
}

}  // namespace quorvel::core_private
