/*
 * Carries out Win32-style file calls on a POSIX host: paths become host paths and errno becomes a
 * last-error code. OpenHost makes a FileObject, enters its sharing mode as record locks other
 * openers can test, and registers the object, whose address is the HANDLE. Calls on a handle look
 * it up there first; CloseHandle removes and deletes it, which drops the locks. Calls that change
 * things by path ask first whether machine.ini marks the drive read-only. The later part converts
 * file times between Unix time and 100-nanosecond ticks since 1601, and reports disk space.
 */
#include "quorvel/core/file.h"

#include "quorvel/core/ascii.h"
#include "file_hooks_private.h"
#include "fileutil.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/locale.h"
#include "quorvel/core/path.h"
#include "quorvel/core/profile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quorvel::file {

HandleObject::~HandleObject() = default;

namespace {

std::mutex g_handlesMutex;
// The live handles. A HANDLE is the address of its object, valid just while it is in this set.
std::set<HandleObject*> g_handles;

// Lock bytes far beyond any data, one per fact about the open.
constexpr off_t kLockBase = off_t(1) << 62;
// Each is an offset from kLockBase. Opening for reading with FILE_SHARE_READ alone holds kHasRead,
// kDenyWrite and kDenyDelete.
enum : off_t { kHasRead, kHasWrite, kDenyRead, kDenyWrite, kDenyDelete };

struct FileObject final : HandleObject {
    int fd = -1;
    // A second, read-only open of the same file that carries the sharing locks. The shared locks
    // need a descriptor open for reading, which `fd` is not when the caller asked for writing
    // alone.
    int lockFd = -1;
    fs::path host;
    ~FileObject() override
    {
        // The locks belong to this open file description, so closing it releases them without a
        // separate unlock.
        if (lockFd >= 0) ::close(lockFd);
        if (fd >= 0) ::close(fd);
    }
};

DWORD FromErrno(int e, const fs::path& host)
{
    switch (e) {
        // Windows tells a missing file from a missing folder, while ENOENT covers both; the parent
        // directory decides.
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
        case EFBIG: return ERROR_FILE_TOO_LARGE;
        case ENAMETOOLONG: return ERROR_INVALID_NAME;
        case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
        default: return ERROR_ACCESS_DENIED;
    }
}

bool Taken(int fd, off_t which)
{
    struct flock fl {};
    // Probes with a write lock because that conflicts with a read lock held through any other
    // open, in this process or another. Locks held through `fd` itself do not count.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockBase + which;
    fl.l_len = 1;
    // If the host cannot answer, the fact counts as not taken.
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

bool Take(int fd, off_t which)
{
    struct flock fl {};
    // A shared lock, so many opens can state the same fact at once, for example several readers.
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
        // flock is a separate lock from the byte locks of Taken and Take, so the two do not get in
        // each other's way. A wait broken by a signal is started again.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~Guard() { ::flock(fd, LOCK_UN); }
};

// Finds a reserved device name whatever folder or extension comes with it: "C:\DOS\COM1.TXT" is
// cut to "COM1" and gives "com1", and "LPT1:" gives "lpt1". The result is the lower-case name from
// the table, or null for an ordinary path.
const char* Device(std::string_view windowsPath)
{
    std::size_t cut = windowsPath.find_last_of("\\/");
    std::string_view name = cut == std::string_view::npos ? windowsPath : windowsPath.substr(cut + 1);
    // Drops a drive prefix with no slash after it, so "c:nul" is seen as the device too.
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

// Null for a closed handle as well as for a live one that is not a file, so callers have one test
// for both.
FileObject* AsFile(HANDLE h) { return dynamic_cast<FileObject*>(FromHandle(h)); }

// Whether another open forbids deleting the host file.
bool DeleteDenied(const fs::path& host)
{
    // O_NONBLOCK keeps the open from hanging on a pipe with no writer. A file that cannot be
    // opened counts as not denied, and the caller's own host call then reports the trouble.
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

HANDLE OpenHost(const fs::path& host, bool device, DWORD access, DWORD share, DWORD creation);

}  // namespace

// Takes over ownership: CloseHandle deletes the object later, so it must come from new and have no
// other owner.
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
    // Just the address is compared, so a stale or foreign value is refused without being
    // dereferenced. The mutex covers the lookup alone: a handle must not be closed while another
    // call still uses its object.
    return g_handles.count(o) ? o : nullptr;
}

std::optional<fs::path> HostPath(std::string_view windowsPath)
{
    if (const char* dev = Device(windowsPath)) {
        if (std::string_view(dev) == "nul") return fs::path("/dev/null");
        // The other devices are files under the machine's dev folder, made here on demand, so a
        // port can be opened before anybody has set it up.
        fs::path dir = machine::Root() / "dev";
        std::error_code ec;
        fs::create_directories(dir, ec);
        return dir / dev;
    }
    return path::Resolve(windowsPath);
}

// Opens by host path, so unlike CreateFile it looks for no device name and asks for no read-only
// drive.
HANDLE CreateHostFile(const fs::path& host, DWORD access, DWORD share, DWORD creation)
{
    if (host.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // A nonzero answer from Fault is the error to report in place of doing the operation.
    if (DWORD e = Fault(FileOp::Open, host)) {
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    return OpenHost(host, false, access, share, creation);
}

// The descriptor is lent: the FileObject still owns and closes it, so the caller must not. The
// answer is -1 for anything but an open file.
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
    // Decides whether the open would alter the drive. OPEN_ALWAYS does so without write access
    // just when the file is missing and would be created.
    bool changes = (access & GENERIC_WRITE) || creation == CREATE_NEW || creation == CREATE_ALWAYS ||
                   creation == TRUNCATE_EXISTING || (creation == OPEN_ALWAYS && !std::filesystem::exists(*host));
    // A device name is exempt, since its file is in the dev folder and not on the drive the path
    // names.
    if (changes && !Device(path) && DriveReadOnly(path)) {
        SetLastError(ERROR_WRITE_PROTECT);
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
    // O_NOCTTY keeps a serial line from becoming the process's controlling terminal; O_CLOEXEC
    // keeps the descriptor out of programs it starts.
    int flags = O_CLOEXEC | O_NOCTTY;
    // With neither access bit, as in a query for attributes, the file is opened for reading.
    flags |= wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY;
    switch (creation) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        // No O_TRUNC here: the open would empty a file that the sharing check below may still
        // refuse. The cut is made after that check.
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
    // Must be asked before the open, which may create the file; the last-error code at the end
    // depends on it.
    bool existed = fs::exists(host, ec);
    auto f = std::make_unique<FileObject>();
    f->host = host;
    // A read of what stands there never waits in open (a pipe with no writer).
    const bool readOnly = !wantWrite && !(flags & O_CREAT);
    f->fd = readOnly ? core_private::OpenToRead(host, flags, core_private::PlainFilesOnly() && !device)
                     : ::open(host.c_str(), flags, 0644);
    if (f->fd < 0) {
        SetLastError(FromErrno(errno, host));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st;
    // Just regular files take part in sharing; pipes, terminals and /dev/null skip the locks and
    // the truncation.
    if (::fstat(f->fd, &st) == 0 && S_ISREG(st.st_mode)) {
        f->lockFd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
        // An open for attributes only is not counted, as on the platform.
        if (f->lockFd >= 0 && (wantRead || wantWrite)) {
            Guard g(f->lockFd);
            // Sharing is checked both ways: what this open wants against what others deny, and
            // what it does not share against what others already have. If one handle reads with
            // share 0, a second open for reading meets kDenyRead and fails.
            bool conflict = (wantRead && Taken(f->lockFd, kDenyRead)) || (wantWrite && Taken(f->lockFd, kDenyWrite)) ||
                            (!(share & FILE_SHARE_READ) && Taken(f->lockFd, kHasRead)) ||
                            (!(share & FILE_SHARE_WRITE) && Taken(f->lockFd, kHasWrite));
            if (conflict) {
                SetLastError(ERROR_SHARING_VIOLATION);
                return INVALID_HANDLE_VALUE;
            }
            // Records this open's own facts while the guard is still held, so no other opener can
            // pass its check in between. If one lock fails, the unique_ptr closes lockFd on return
            // and frees those already taken.
            bool ok = (!wantRead || Take(f->lockFd, kHasRead)) && (!wantWrite || Take(f->lockFd, kHasWrite)) &&
                      ((share & FILE_SHARE_READ) || Take(f->lockFd, kDenyRead)) &&
                      ((share & FILE_SHARE_WRITE) || Take(f->lockFd, kDenyWrite)) &&
                      ((share & FILE_SHARE_DELETE) || Take(f->lockFd, kDenyDelete));
            if (!ok) {
                SetLastError(ERROR_LOCK_VIOLATION);
                return INVALID_HANDLE_VALUE;
            }
        }
        // Done after the sharing check, so a refused open leaves the contents alone.
        if ((creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING) && ::ftruncate(f->fd, 0) != 0) {
            SetLastError(FromErrno(errno, host));
            return INVALID_HANDLE_VALUE;
        }
    }
    // The last error is set on success too: ERROR_ALREADY_EXISTS comes with a valid handle and
    // tells the caller that the file was there before.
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
    // One read may return less than asked, so a regular file is read until the count or its end is
    // reached. At the end the call still succeeds, with a short or zero count.
    while (done < toRead) {
        ssize_t n = ::read(f->fd, static_cast<char*>(buf) + done, toRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // EBADF here means the handle was opened without read access, since the handle itself
            // has been found valid.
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
    // A short write is continued from where it stopped; on failure `written` tells how many bytes
    // had gone out before it.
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
        // Taken out of the set before the delete, so a second close of the same handle finds
        // nothing and fails instead of freeing twice.
        if (!g_handles.erase(o)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    // Outside the lock, so closing descriptors does not hold up other handle calls.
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
    // EINVAL and EROFS mean the file cannot be synced, as with a pipe or a terminal; there is
    // nothing to flush, so the call succeeds.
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
    // A low half of 0xFFFFFFFF looks just like INVALID_FILE_SIZE, so callers need the cleared last
    // error to tell them apart. A size of 0x100000005 returns 5 with 1 in `high`.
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
    // With `high` the low half is unsigned and the sign sits in the upper half: high -1 and
    // distance -1 join to -1. Without it, `distance` is itself a signed offset.
    std::int64_t d = high ? (static_cast<std::int64_t>(*high) << 32) | static_cast<std::uint32_t>(distance)
                          : static_cast<std::int64_t>(distance);
    // A method that is neither FILE_BEGIN nor FILE_CURRENT counts from the end.
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t pos = ::lseek(f->fd, static_cast<off_t>(d), whence);
    if (pos < 0 && errno == ESPIPE) pos = 0;  // a port (tty, pipe) has no position: it stays at 0
    if (pos < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (high) *high = static_cast<LONG>(static_cast<std::uint64_t>(pos) >> 32);
    // As in GetFileSize, the cleared error separates a valid low half from the failure value.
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
    // Cuts the file at the current position, or extends it with zero bytes when the position is
    // past the end.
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
    // Goes straight to path::Resolve, without the device names that HostPath looks for first.
    return quorvel::path::Resolve(p);
}
}  // namespace

namespace {
// A change on a drive marked read-only fails as the platform's would.
bool ReadOnly(const char* path)
{
    // A null path passes here, and Host refuses it right after with ERROR_INVALID_PARAMETER.
    if (!path || !quorvel::file::DriveReadOnly(path)) return false;
    SetLastError(ERROR_WRITE_PROTECT);
    return true;
}
}  // namespace

BOOL DeleteFile(const char* path)
{
    if (ReadOnly(path)) return FALSE;
    auto host = Host(path);
    if (!host) return FALSE;
    std::error_code ec;
    if (fs::is_directory(*host, ec)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // unlink would succeed on a file somebody has open, so the sharing rule has to be asked for.
    // Handles of this process count too, since the test uses an open of its own.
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
    if (ReadOnly(to)) return FALSE;
    auto src = Host(from);
    auto dst = Host(to);
    if (!src || !dst) return FALSE;
    std::error_code ec;
    if (failIfExists && fs::exists(*dst, ec)) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    std::string data;
    // The whole source is held in memory before the target is touched, so a failing read leaves
    // the target as it was.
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
    if (ReadOnly(from) || ReadOnly(to)) return FALSE;
    auto src = Host(from);
    auto dst = Host(to);
    if (!src || !dst) return FALSE;
    // RENAME_NOREPLACE makes the test for an existing target and the rename one step, so a file
    // created in between is not overwritten.
    if (::renameat2(AT_FDCWD, src->c_str(), AT_FDCWD, dst->c_str(), RENAME_NOREPLACE) != 0) {
        SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : quorvel::file::FromErrno(errno, *src));
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectory(const char* path, void*)
{
    if (ReadOnly(path)) return FALSE;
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
    if (ReadOnly(path)) return FALSE;
    auto host = Host(path);
    if (!host) return FALSE;
    if (::rmdir(host->c_str()) != 0) {
        // POSIX allows either code for a directory that still has entries.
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
    // The owner's write bit stands for the read-only attribute, the same bit SetFileAttributes
    // changes.
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL stands for no other attribute, so it is given just when nothing else
    // is set.
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributes(const char* path, DWORD attributes)
{
    if (ReadOnly(path)) return FALSE;
    auto host = Host(path);
    if (!host) return FALSE;
    struct stat st;
    if (::stat(host->c_str(), &st) != 0) {
        SetLastError(quorvel::file::FromErrno(errno, *host));
        return FALSE;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    mode_t mode = st.st_mode & 07777;
    // Read-only removes the write bit of owner, group and others, but clearing it restores the
    // owner's alone: 0664 becomes 0444 and then 0644. Other attributes are ignored.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    if (::chmod(host->c_str(), mode) != 0) {
        SetLastError(quorvel::file::FromErrno(errno, *host));
        return FALSE;
    }
    return TRUE;
}

namespace quorvel::file {

BOOL SaveAtomically(const char* windowsPath, std::string_view bytes)
{
    if (ReadOnly(windowsPath)) return FALSE;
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

// Replaces a file in one step while keeping other openers out: it takes the lock, opens an
// existing file unshared, writes, and then lets both go. A file that does not exist yet is guarded
// by the FileLock alone.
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
    // A bare file name has an empty parent path, which stands for the current directory.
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
        // Share 0 makes this open fail if anybody has the file open for reading or writing, and
        // refuses such opens until the handle is closed after the write.
        held = OpenHost(host, false, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
        if (held == INVALID_HANDLE_VALUE) return FALSE;
    }
    DWORD stopped = 0;
    bool ok = core_private::AtomicWrite(host, bytes, core_private::FaultSteps(host), &stopped);
    // Worked out before CloseHandle, whose system calls could change errno. `stopped` comes first
    // because a step that was stopped on purpose leaves no errno of its own.
    DWORD error = ok ? ERROR_SUCCESS : stopped ? stopped : FromErrno(errno, host);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    SetLastError(error);
    return ok ? TRUE : FALSE;
}

}  // namespace quorvel::file

// ---- drives, file times, replacing renames ----------------------------------

namespace {

// The 134774 days between the two dates times 86400 seconds.
constexpr std::int64_t kEpochDifference = 11644473600LL;  // seconds from 1601 to 1970
constexpr std::int64_t kTicksPerSecond = 10000000LL;
constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr DWORD kBytesPerSector = 512;
constexpr DWORD kSectorsPerCluster = 8;
// Windows 95 reports at most 2 GB less one cluster.
constexpr std::uint64_t kFreeCap = 0x80000000ull - kBytesPerSector * kSectorsPerCluster;
std::atomic<UINT> g_errorMode{0};

// Reads one setting of a drive from the Drives section, where the key is the letter and the name,
// as in "C.ReadOnly". The text is empty when no value was read.
std::string DriveFact(char letter, const char* name)
{
    std::string v;
    std::string key = std::string(1, quorvel::ascii::ToUpper(letter)) + "." + name;
    quorvel::profile::ReadValue(quorvel::machine::Root() / "machine.ini", "Drives", key, v);
    return v;
}

// "d:\x" gives 'D', a network path gives 0, a path that starts with one slash gives 'C', and a
// relative path or an empty one takes the drive of the current directory.
char DriveLetter(std::string_view windowsPath)
{
    if (windowsPath.size() >= 2 && windowsPath[1] == ':' && std::isalpha(static_cast<unsigned char>(windowsPath[0])))
        return quorvel::ascii::ToUpper(windowsPath[0]);
    // Must come before the test for a single leading slash, which a network path would pass as
    // well.
    if (windowsPath.size() >= 2 && (windowsPath[0] == '\\' || windowsPath[0] == '/') &&
        (windowsPath[1] == '\\' || windowsPath[1] == '/'))
        return 0;  // a network path: no drive of ours
    if (!windowsPath.empty() && (windowsPath[0] == '\\' || windowsPath[0] == '/')) return 'C';
    std::string cur = quorvel::path::CurrentDirectory();
    return cur.size() >= 2 && cur[1] == ':' ? quorvel::ascii::ToUpper(cur[0]) : 'C';
}

FILETIME FromTicks(std::int64_t t)
{
    auto u = static_cast<std::uint64_t>(t);
    return FILETIME{static_cast<DWORD>(u & 0xFFFFFFFFu), static_cast<DWORD>(u >> 32)};
}

std::int64_t Ticks(const FILETIME& t)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

}  // namespace

namespace quorvel::file {

bool DriveReadOnly(std::string_view windowsPath)
{
    char letter = DriveLetter(windowsPath);
    // A network path has letter 0 and is not treated as read-only here.
    return letter && DriveFact(letter, "ReadOnly") == "1";
}

FILETIME FromUnix(std::int64_t seconds, long nanoseconds)
{
    // Unix time 0 becomes 116444736000000000 ticks. Nanoseconds below a full tick of 100 are cut
    // off.
    return FromTicks((seconds + kEpochDifference) * kTicksPerSecond + nanoseconds / 100);
}

}  // namespace quorvel::file

BOOL GetDiskFreeSpace(const char* root, DWORD* sectorsPerCluster, DWORD* bytesPerSector, DWORD* freeClusters,
                      DWORD* totalClusters)
{
    char letter = DriveLetter(root ? root : "");
    if (!letter) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    fs::path folder = quorvel::machine::Drive(letter);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    std::uint64_t freeBytes = 0, totalBytes = 0;
    struct statvfs st;
    if (::statvfs(folder.c_str(), &st) != 0) {
        SetLastError(quorvel::file::FromErrno(errno, folder));
        return FALSE;
    }
    // f_bavail counts the blocks an ordinary user may fill, without those reserved for root.
    freeBytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    totalBytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
    std::string set = DriveFact(letter, "FreeBytes");
    if (!set.empty()) {
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0. A value with trailing
        // text is ignored and the host's figure stays.
        unsigned long long v = std::strtoull(set.c_str(), &end, 0);
        if (end && *end == 0) freeBytes = v;
        // Keeps the total from falling below a free figure that the setting has raised.
        totalBytes = std::max(totalBytes, freeBytes);
    }
    constexpr std::uint64_t cluster = kBytesPerSector * kSectorsPerCluster;
    if (sectorsPerCluster) *sectorsPerCluster = kSectorsPerCluster;
    if (bytesPerSector) *bytesPerSector = kBytesPerSector;
    // With clusters of 4096 bytes the cap makes 524287 the largest count, so a disk with 10 GB
    // free reports just that.
    if (freeClusters) *freeClusters = static_cast<DWORD>(std::min(freeBytes, kFreeCap) / cluster);
    if (totalClusters) *totalClusters = static_cast<DWORD>(std::min(totalBytes, kFreeCap) / cluster);
    return TRUE;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    FileObject* f = AsFile(file);
    struct stat st;
    if (!f || ::fstat(f->fd, &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // st_ctim is the last change to the inode, not a birth time, so a write or a change of mode
    // moves it.
    if (creation) *creation = quorvel::file::FromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    if (lastAccess) *lastAccess = quorvel::file::FromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    if (lastWrite) *lastWrite = quorvel::file::FromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return TRUE;
}

// The creation time is ignored, since the host offers no call to set st_ctim.
BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    FileObject* f = AsFile(file);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The handle keeps just its host path, so that is turned back into a Windows path to find the
    // drive.
    if (quorvel::file::DriveReadOnly(quorvel::path::ToWindows(f->host).value_or(""))) {
        SetLastError(ERROR_WRITE_PROTECT);
        return FALSE;
    }
    auto spec = [](const FILETIME* t) {
        struct timespec ts {};
        if (!t) {
            // A null pointer leaves that time as it is.
            ts.tv_nsec = UTIME_OMIT;
            return ts;
        }
        std::int64_t ticks = Ticks(*t) - kEpochDifference * kTicksPerSecond;
        std::int64_t sec = ticks / kTicksPerSecond, rest = ticks % kTicksPerSecond;
        // Division rounds toward zero, but tv_nsec must not be negative. One tick before 1970
        // gives second 0 and rest -1, which becomes second -1 and 9999999 ticks, or 999999900 ns.
        if (rest < 0) {
            rest += kTicksPerSecond;
            --sec;
        }
        ts.tv_sec = static_cast<time_t>(sec);
        ts.tv_nsec = static_cast<long>(rest * 100);
        return ts;
    };
    // futimens expects the access time first and the modification time second.
    struct timespec times[2] = {spec(lastAccess), spec(lastWrite)};
    if (::futimens(f->fd, times) != 0) {
        SetLastError(quorvel::file::FromErrno(errno, f->host));
        return FALSE;
    }
    return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b)
{
    std::uint64_t x = static_cast<std::uint64_t>(Ticks(*a)), y = static_cast<std::uint64_t>(Ticks(*b));
    return x < y ? -1 : x > y ? 1 : 0;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local)
{
    if (!utc || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TIME_ZONE_INFORMATION tz{};
    DWORD zone = GetTimeZoneInformation(&tz);
    // The bias is UTC minus local time in minutes, so one hour east of Greenwich is -60 and
    // subtracting it adds an hour. The daylight state of today is used, whatever season the given
    // time falls in.
    LONG bias = tz.Bias + (zone == TIME_ZONE_ID_DAYLIGHT ? tz.DaylightBias : 0);
    *local = FromTicks(Ticks(*utc) - static_cast<std::int64_t>(bias) * kTicksPerMinute);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out)
{
    // A set top bit would make the signed tick count negative, and the divisions below rely on a
    // count from 0 up.
    if (!time || !out || (time->dwHighDateTime & 0x80000000u)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::int64_t ticks = Ticks(*time);
    std::int64_t days = ticks / (86400 * kTicksPerSecond);
    std::int64_t rest = ticks % (86400 * kTicksPerSecond);
    // The civil date of a day count (days since 1970, then from 0000-03-01).
    constexpr std::int64_t kDays1601To1970 = 134774;
    // Years are counted from 1 March so that a leap day falls at the end of one. 719468 days lie
    // between 0000-03-01 and 1970-01-01, and 146097 days make up 400 years. For 1970-01-01, z is
    // 719468, era 4, doe 135080 and yoe 369, which gives year 1969 counted from March.
    std::int64_t z = days - kDays1601To1970 + 719468;
    std::int64_t era = z / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    // The day within that year, 0 being 1 March; in the example it is 306.
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // The month from 0 for March to 11 for February. Day 306 gives (1530 + 2) / 153 = 10, which is
    // January, and the next line gives day 1.
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February end a year that began in March, so they belong to the next calendar
    // year: 1969 becomes 1970.
    if (m <= 2) ++y;
    out->wYear = static_cast<WORD>(y);
    out->wMonth = static_cast<WORD>(m);
    out->wDay = static_cast<WORD>(d);
    out->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    std::int64_t sec = rest / kTicksPerSecond;
    out->wHour = static_cast<WORD>(sec / 3600);
    out->wMinute = static_cast<WORD>(sec / 60 % 60);
    out->wSecond = static_cast<WORD>(sec % 60);
    // A millisecond is 10000 ticks; what is left below it is dropped.
    out->wMilliseconds = static_cast<WORD>(rest % kTicksPerSecond / 10000);
    return TRUE;
}

BOOL MoveFileEx(const char* from, const char* to, DWORD flags)
{
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return MoveFile(from, to);
    if (ReadOnly(from) || ReadOnly(to)) return FALSE;
    auto src = Host(from);
    auto dst = Host(to);
    if (!src || !dst) return FALSE;
    std::error_code ec;
    if (fs::is_directory(*dst, ec)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // rename would replace a file that is open elsewhere, so both ends are checked against opens
    // that do not share deletion.
    if (quorvel::file::DeleteDenied(*src) || quorvel::file::DeleteDenied(*dst)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    if (::rename(src->c_str(), dst->c_str()) != 0) {
        SetLastError(quorvel::file::FromErrno(errno, *src));
        return FALSE;
    }
    return TRUE;
}

// Keeps the mode just to hand it back as the previous one on the next call; the exchange makes the
// swap one step between threads.
UINT SetErrorMode(UINT mode) { return g_errorMode.exchange(mode); }
