#include "fileutil.h"

#include "file_hooks_private.h"

#include "quorvel/core/machine.h"
#include "quorvel/core/storelock.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quorvel::core_private {

unsigned long long Fnv1a(const std::string& s)
{
    unsigned long long h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

namespace {
FileIdentity FromStat(const struct stat& st)
{
    FileIdentity id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.ctimeNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return id;
}
}  // namespace

FileIdentity Identify(const fs::path& file)
{
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return {};
    return FromStat(st);
}

namespace {
std::atomic<bool> g_plainFilesOnly{false};
}  // namespace

void SetPlainFilesOnly(bool on) { g_plainFilesOnly = on; }
bool PlainFilesOnly() { return g_plainFilesOnly; }

int OpenToRead(const fs::path& file, int flags, bool plainOnly)
{
    // Opened without waiting, so a pipe with no writer never holds the caller in open.
    int fd = ::open(file.c_str(), flags | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    if (plainOnly && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = kNotPlainFile;
        return -1;
    }
    if (S_ISFIFO(st.st_mode) && !(flags & O_NONBLOCK)) {
        // A tool's read of a pipe waits for its writer, as a blocking open would: until bytes are
        // there or a writer has come and gone (a reader opened without blocking sees no hang-up
        // before a writer).
        struct pollfd p {
            fd, POLLIN, 0
        };
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
    }
    if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool ReadWhole(const fs::path& file, std::string& out, FileIdentity* id, std::uint64_t limit)
{
    out.clear();
    int fd = OpenToRead(file, O_RDONLY | O_CLOEXEC, PlainFilesOnly());
    if (fd < 0) {
        if (id) *id = {};
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        if (id) *id = FromStat(st);
        if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= limit)
            out.reserve(static_cast<std::size_t>(st.st_size));
        // A pipe or a device may never end (/dev/zero): it is read up to a smaller limit.
        if (!S_ISREG(st.st_mode)) limit = std::min(limit, kStreamLimit);
    }
    // A read that fails half-way (a folder, an I/O error) or runs past the limit is no file's content.
    auto fail = [&](int err) {
        ::close(fd);
        out.clear();
        errno = err;
        return false;
    };
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        if (out.size() + static_cast<std::size_t>(n) > limit) return fail(EFBIG);
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

namespace {

// A temporary is "." + the target's name + ".tmp-" + six letters or digits.
constexpr std::size_t kTempRandomLength = 6;
constexpr int kTempAttempts = 100;
constexpr char kTempAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string TempPrefix(const fs::path& file) { return "." + file.filename().string() + ".tmp-"; }

bool IsTempName(const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + kTempRandomLength || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// Empty when the system has no random bytes to give.
std::string RandomPart()
{
    unsigned char bytes[kTempRandomLength];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
    std::string out;
    for (unsigned char b : bytes) out += kTempAlphabet[b % (sizeof kTempAlphabet - 1)];
    return out;
}

// Whether the name still stands for the open file (a sweeper may have removed it).
bool Names(int fd, const fs::path& name)
{
    struct stat open, named;
    return ::fstat(fd, &open) == 0 && ::lstat(name.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// Removes the temporaries of the target that no live writer holds: each
// writer keeps an flock on its own until the rename, so one killed (or a
// writer under another machine root, which takes another lock) is told apart
// from one at work. Links and anything not a plain file are left alone.
void SweepStale(const fs::path& dir, const std::string& prefix)
{
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        if (!IsTempName(p.filename().string(), prefix)) continue;
        int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == EACCES) fd = ::open(p.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && Names(fd, p))
            ::unlink(p.c_str());
        ::close(fd);
    }
}

// Creates a new temporary beside the target, never through a link or over a
// file already there, and takes its flock. The mode is 0666 less the umask
// for a new target, 0600 until the old file's mode is copied for an existing
// one. -1 with errno set.
int CreateTemp(const fs::path& file, const fs::path& dir, bool replacing, fs::path& temp)
{
    const std::string prefix = TempPrefix(file);
    const file::TempNameHook hook = file::TempNames();
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        const std::string random = hook ? hook(file, attempt) : RandomPart();
        if (random.empty()) {
            errno = EIO;
            return -1;
        }
        const fs::path p = dir / (prefix + random);
        int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, replacing ? 0600 : 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // A sweeper that opened the name first took the lock or removed it: try another.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && Names(fd, p)) {
            temp = p;
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

PendingSave::~PendingSave() { Abandon(); }

bool PendingSave::Begin(const fs::path& file)
{
    Abandon();
    struct stat old;
    const bool replacing = ::stat(file.c_str(), &old) == 0;
    // Only a plain file is replaced: a rename over a device or a folder would put a file in its place.
    if (replacing && !S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    file_ = file;
    dir_ = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    SweepStale(dir_, TempPrefix(file));
    fd_ = CreateTemp(file, dir_, replacing, temp_);
    if (fd_ < 0) return false;
    if (replacing) ::fchmod(fd_, old.st_mode & 07777);
    return true;
}

bool WriteAll(int fd, std::string_view data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool PendingSave::Write(std::string_view data) { return WriteAll(fd_, data); }

bool PendingSave::Commit(const StepCheck& check, DWORD* stoppedBy)
{
    if (stoppedBy) *stoppedBy = 0;
    DWORD stopped = 0;
    int err = 0;
    // Each step runs only while all before it succeeded; the first failure is kept.
    auto step = [&](AtomicStep which, auto&& run) {
        if (stopped || err) return;
        if (check && (stopped = check(which)) != 0) return;
        if (!run()) err = errno ? errno : EIO;
    };
    step(AtomicStep::Flush, [&] { return ::fsync(fd_) == 0; });
    // The temporary stays open (and locked) until it has its final name.
    step(AtomicStep::Rename, [&] { return ::rename(temp_.c_str(), file_.c_str()) == 0; });
    if (stopped || err) {
        Abandon();
        if (stoppedBy) *stoppedBy = stopped;
        errno = err;
        return false;
    }
    ::close(fd_);
    fd_ = -1;
    // The rename is only durable once the folder is; the new content is in
    // place either way, so a failure here does not fail the save.
    int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

void PendingSave::Abandon()
{
    if (fd_ < 0) return;
    const int saved = errno;
    ::unlink(temp_.c_str());
    ::close(fd_);
    fd_ = -1;
    errno = saved;
}

bool AtomicWrite(const fs::path& file, std::string_view data, const StepCheck& check, DWORD* stoppedBy)
{
    if (stoppedBy) *stoppedBy = 0;
    PendingSave save;
    if (!save.Begin(file)) return false;
    if (check)
        if (DWORD stopped = check(AtomicStep::Write)) {
            save.Abandon();
            if (stoppedBy) *stoppedBy = stopped;
            errno = 0;
            return false;
        }
    if (!save.Write(data)) {
        const int err = errno ? errno : EIO;
        save.Abandon();
        errno = err;
        return false;
    }
    return save.Commit(check, stoppedBy);
}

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

// The store lock is the platform's one flock: here, beside the saves it orders.
namespace quorvel::file {

fs::path StoreLock::LockFileFor(const fs::path& file)
{
    std::error_code ec;
    fs::path abs = fs::absolute(file, ec).lexically_normal();
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.lock", core_private::Fnv1a(abs.string()));
    return machine::StateDir() / "locks" / name;
}

StoreLock::StoreLock(const fs::path& lockFile, bool exclusive)
{
    std::error_code ec;
    fs::create_directories(lockFile.parent_path(), ec);
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    int err = fd_ < 0 ? errno : 0;
    while (fd_ >= 0 && ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno == EINTR) continue;
        err = errno;
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0) return;
    char text[256];
    // The GNU form answers its own text (or text) rather than filling it.
    error_ = lockFile.string() + ": " + ::strerror_r(err, text, sizeof text);
    code_ = err == ENOENT || err == ENOTDIR  ? DWORD(ERROR_PATH_NOT_FOUND)
            : err == ENOSPC || err == EDQUOT ? DWORD(ERROR_DISK_FULL)
                                             : DWORD(ERROR_ACCESS_DENIED);
}

StoreLock::~StoreLock()
{
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace quorvel::file
