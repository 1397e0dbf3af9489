#include "fileutil.h"

#include "quorvel/core/machine.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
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

FileLock::FileLock(const fs::path& file, bool exclusive)
{
    std::error_code ec;
    fs::path abs = fs::absolute(file, ec).lexically_normal();
    fs::path dir = machine::StateDir() / "locks";
    fs::create_directories(dir, ec);
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.lock", Fnv1a(abs.string()));
    fd_ = ::open((dir / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

FileLock::~FileLock()
{
    if (fd_ >= 0) ::close(fd_);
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

bool ReadWhole(const fs::path& file, std::string& out, FileIdentity* id)
{
    out.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (id) *id = {};
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && id) *id = FromStat(st);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool AtomicWrite(const fs::path& file, std::string_view data, const StepCheck& check, DWORD* stoppedBy)
{
    if (stoppedBy) *stoppedBy = 0;
    fs::path dir = file.parent_path();
    std::error_code ec;
    std::string prefix = "." + file.filename().string() + ".tmp-";
    // Under the lock no other writer is half-way, so any temporary is stale.
    for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (n.rfind(prefix, 0) == 0 && n.size() == prefix.size() + 6) fs::remove(it->path(), ec);
    }
    std::string tmpl = (dir / (prefix + "XXXXXX")).string();
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return false;
    struct stat old;
    if (::stat(file.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    else
        ::fchmod(fd, 0644);
    DWORD stopped = 0;
    int err = 0;
    // Each step runs only while all before it succeeded; the first failure is kept.
    auto step = [&](AtomicStep which, auto&& run) {
        if (stopped || err) return;
        if (check && (stopped = check(which)) != 0) return;
        if (!run()) err = errno ? errno : EIO;
    };
    step(AtomicStep::Write, [&] {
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
    });
    step(AtomicStep::Flush, [&] { return ::fsync(fd) == 0; });
    if (::close(fd) != 0 && !stopped && !err) err = errno ? errno : EIO;
    step(AtomicStep::Rename, [&] { return ::rename(tmpl.c_str(), file.c_str()) == 0; });
    if (stopped || err) {
        ::unlink(tmpl.c_str());
        if (stoppedBy) *stoppedBy = stopped;
        errno = err;
        return false;
    }
    // The rename is only durable once the folder is; the new content is in
    // place either way, so a failure here does not fail the save.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace quorvel::core_private
