/*
 * Reads and writes files in one go and turns failures into text of the form "name: cause". Output
 * runs through OutputFile in the order Open, Write, Commit: a regular file is prepared in a
 * PendingSave and takes effect at Commit, while a device, pipe or socket is written directly. The
 * first failed write is remembered and reported by Commit, and whatever is not committed is
 * discarded. Causes come either as errno values or as Windows error codes, and both are worded
 * through ErrnoText where a match exists.
 */
#include "quorvel/core/wholefile.h"

#include "fileutil.h"
#include "quorvel/core/file.h"
#include "quorvel/core/path.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quorvel::file {

namespace {

// Windows has no file-size signal: a write past the limit fails as a full
// disk does, and the writer reports it. Set once, as the library loads,
// unless the program chose otherwise.
const bool g_fileSizeSignalIgnored = [] {
    struct sigaction old {};
    // With the signal ignored, write fails with EFBIG instead of ending the process, so the usual
    // error path can report it.
    if (::sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) std::signal(SIGXFSZ, SIG_IGN);
    return true;
}();

std::string Say(const std::string& name, int error) { return name + ": " + ErrnoText(error); }

// A device or a pipe: written where it is, never replaced by a rename.
bool InPlace(const fs::path& host)
{
    struct stat st;
    // stat follows links, so a link to a pipe counts as a pipe. A path that does not exist yet
    // gives false and is saved as a regular file.
    return ::stat(host.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

}  // namespace

std::string ErrorText(DWORD error)
{
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ErrnoText(ENOENT);
        case ERROR_ACCESS_DENIED: return ErrnoText(EACCES);
        case ERROR_DISK_FULL: return ErrnoText(ENOSPC);
        case ERROR_FILE_TOO_LARGE: return ErrnoText(EFBIG);
        case ERROR_WRITE_PROTECT: return ErrnoText(EROFS);
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return "in use by another process";
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT: return ErrnoText(EIO);
        case ERROR_TOO_MANY_OPEN_FILES: return ErrnoText(EMFILE);
        case ERROR_INVALID_NAME: return ErrnoText(ENAMETOOLONG);
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ErrnoText(ENOMEM);
        default: return "error " + std::to_string(error);
    }
}

std::string ErrnoText(int error)
{
    // This value is the program's own and not a system errno, so it must be caught before
    // strerror_r sees it.
    if (error == core_private::kNotPlainFile) return "Not a regular file (a pipe or a device)";
    char buf[256];
    // The GNU form answers its own text (or buf) rather than filling buf.
    return ::strerror_r(error, buf, sizeof buf);
}

void ReadPlainFilesOnly() { core_private::SetPlainFilesOnly(true); }

std::optional<std::string> ReadHostFile(const fs::path& host, std::string* error, std::uint64_t limit)
{
    std::string out;
    if (core_private::ReadWhole(host, out, nullptr, limit)) return out;
    if (error) *error = Say(host.string(), errno);
    return std::nullopt;
}

std::optional<std::string> ReadHostFileIfAny(const fs::path& host, std::string* error, std::uint64_t limit)
{
    std::error_code ec;
    // Looks at the link itself: a dangling link is not "not found" here, so reading it fails with
    // an error instead of passing for an empty file.
    if (fs::symlink_status(host, ec).type() == fs::file_type::not_found) return std::string();
    return ReadHostFile(host, error, limit);
}

std::optional<std::string> ReadWindowsFile(std::string_view windowsPath, std::string* error, std::uint64_t limit)
{
    const std::string name(windowsPath);
    auto host = HostPath(windowsPath);
    if (!host) {
        if (error) *error = Say(name, ENOENT);
        return std::nullopt;
    }
    // A failure message starts with the host path, and the replacement below depends on that
    // prefix; a change to the wording in Say must keep the name first.
    auto bytes = ReadHostFile(*host, error, limit);
    // The caller knows the file by its Windows name.
    if (!bytes && error && error->compare(0, host->string().size(), host->string()) == 0)
        *error = name + error->substr(host->string().size());
    return bytes;
}

struct OutputFile::State {
    fs::path host;
    std::string name;
    core_private::PendingSave save;
    // Zero or above only while a device, pipe or socket is open; otherwise the bytes go to save.
    int deviceFd = -1;
    // The errno of the first failed write; like fault, it stays until the next Open.
    int error = 0;
    DWORD fault = 0;
    bool open = false;
};

OutputFile::OutputFile() : state_(new State) {}

OutputFile::~OutputFile()
{
    Discard();
    delete state_;
}

bool OutputFile::Open(const fs::path& host, std::string* error)
{
    // An object can be used again: an unfinished earlier output is dropped first.
    Discard();
    State& s = *state_;
    s.host = host;
    s.name = host.string();
    s.error = 0;
    s.fault = 0;
    auto fail = [&](int e) {
        if (error) *error = Say(s.name, e);
        return false;
    };
    if (s.name.empty()) return fail(ENOENT);
    if (DWORD e = core_private::AskFault(FileOp::Open, host)) {
        if (error) *error = s.name + ": " + ErrorText(e);
        return false;
    }
    if (InPlace(host)) {
        // No O_CREAT or O_TRUNC, since the target exists and has no old content to cut. O_NOCTTY
        // keeps a terminal from becoming the controlling one.
        s.deviceFd = ::open(host.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (s.deviceFd < 0) return fail(errno);
    } else if (!s.save.Begin(host)) {
        // EIO stands in when errno is zero, as the message would otherwise name success as the
        // cause.
        return fail(errno ? errno : EIO);
    }
    s.open = true;
    return true;
}

bool OutputFile::Write(std::string_view bytes)
{
    State& s = *state_;
    // After one failure nothing more is written, so no later piece can land behind a gap.
    if (!s.open || s.error || s.fault) return false;
    if (DWORD e = core_private::AskFault(FileOp::Write, s.host)) {
        s.fault = e;
        return false;
    }
    const bool ok = s.deviceFd >= 0 ? core_private::WriteAll(s.deviceFd, bytes) : s.save.Write(bytes);
    if (!ok) s.error = errno ? errno : EIO;
    return ok;
}

bool OutputFile::Commit(std::string* error)
{
    State& s = *state_;
    // The cause arrives as finished text, so the errno changes Discard may make cannot alter the
    // message.
    auto fail = [&](const std::string& cause) {
        if (error) *error = s.name + ": " + cause;
        Discard();
        return false;
    };
    if (!s.open) return fail(ErrnoText(EBADF));
    if (s.fault) return fail(ErrorText(s.fault));
    if (s.error) return fail(ErrnoText(s.error));
    if (s.deviceFd >= 0) {
        const int fd = s.deviceFd;
        // Cleared before the close, because a failing close leads to Discard, which would
        // otherwise close the same number again.
        s.deviceFd = -1;
        s.open = false;
        if (::close(fd) != 0) return fail(ErrnoText(errno));
        return true;
    }
    DWORD stopped = 0;
    // A nonzero stopped means a fault step ended the save and its code is the cause; otherwise
    // errno is.
    if (!s.save.Commit(core_private::FaultSteps(s.host), &stopped))
        return fail(stopped ? ErrorText(stopped) : ErrnoText(errno ? errno : EIO));
    s.open = false;
    return true;
}

void OutputFile::Discard()
{
    State& s = *state_;
    if (s.deviceFd >= 0) ::close(s.deviceFd);
    s.deviceFd = -1;
    // Also reached after a successful Commit and on an object never opened, through the
    // destructor, so Abandon has to be harmless in both states. Bytes already sent to a device
    // stay sent.
    s.save.Abandon();
    s.open = false;
}

bool WriteHostFile(const fs::path& host, std::string_view bytes, std::string* error)
{
    // No lock file under the machine root: a host's output may be anywhere, and the
    // temporaries' own locks keep writers of one file apart.
    OutputFile out;
    if (!out.Open(host, error)) return false;
    // The result can be dropped, because Commit reports a failed write and discards the output.
    out.Write(bytes);
    return out.Commit(error);
}

bool AppendHostFile(const fs::path& host, std::string_view bytes, std::string* error)
{
    // Writes straight into the file, without a pending copy: a failure midway can leave part of
    // the bytes appended.
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && core_private::WriteAll(fd, bytes);
    // The message is built before the close below, which could change errno.
    if (!ok && error) *error = Say(host.string(), errno);
    if (fd >= 0) ::close(fd);
    return ok;
}

int FinishStandardOutput(const char* program, int status, int failed)
{
    // std::cout flushes into stdout; the first failure's errno is the cause.
    errno = 0;
    std::cout.flush();
    int e = errno;
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (!e) e = errno;
    // The stream flags also catch a write that failed earlier, when both flushes now succeed and
    // errno is zero; the message then says only "write error".
    if (flushed && !std::ferror(stdout) && !std::cout.fail()) return status;
    std::cerr << (program ? program : "") << ": standard output: " << (e ? ErrnoText(e) : "write error") << "\n";
    std::cerr.flush();
    // A program's own failure wins: with failed 2, status 0 becomes 2 but status 3 stays 3.
    return status ? status : failed;
}

}  // namespace quorvel::file
