/*
 * Makes files and folders with random names, and answers the Windows calls for the temp path and a
 * temp file name. Each creator draws a name from RandomHex and lets the system call itself refuse
 * one that exists, so no other process can slip in between a check and the creation. Only that
 * refusal leads to another draw, up to a fixed number of tries; other errors end the call at once.
 */
#include "quorvel/core/tempfile.h"

#include "quorvel/core/machine.h"
#include "quorvel/core/path.h"
#include "quorvel/core/hex.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Takes at most 32 digits, the size of the byte buffer. An odd count is rounded up to whole bytes
// and then cut: 5 digits draw 3 bytes.
std::string RandomHex(int digits)
{
    unsigned char bytes[16];
    std::size_t n = static_cast<std::size_t>((digits + 1) / 2);
    if (getrandom(bytes, n, 0) != static_cast<ssize_t>(n)) {
        // getrandom cannot fail for small requests once the pool is ready;
        // never fall back to a guessable name.
        std::abort();
    }
    return quorvel::HexString(bytes, n).substr(0, static_cast<std::size_t>(digits));
}

}  // namespace

namespace quorvel::tempfile {

std::optional<Created> Create(const fs::path& dir, const std::string& prefix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = dir / (prefix + RandomHex(12) + ".tmp");
        int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // The descriptor is handed over open, and closing it falls to the caller.
        if (fd >= 0) return Created{fd, p};
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<fs::path> CreateDir(const fs::path& dir, const std::string& prefix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = dir / (prefix + RandomHex(12));
        // Mode 0700 keeps other users out from the moment the folder exists.
        if (::mkdir(p.c_str(), 0700) == 0) return p;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace quorvel::tempfile

DWORD GetTempPath(DWORD size, char* buf)
{
    std::error_code ec;
    fs::create_directories(quorvel::machine::WindowsDir() / "temp", ec);
    const char* text = "C:\\WINDOWS\\TEMP\\";
    DWORD n = static_cast<DWORD>(std::strlen(text));
    // The text has 16 characters, so a size of 16 is too small and returns 17, the room needed
    // with the terminator; a size of 17 succeeds and returns 16.
    if (!buf || size <= n) return n + 1;
    std::memcpy(buf, text, n + 1);
    return n;
}

// The unnamed number is ignored: a name is always drawn and its empty file always created. The
// buffer must hold MAX_PATH bytes, as no size is passed.
UINT GetTempFileName(const char* path, const char* prefix, UINT, char* out)
{
    if (!path || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto dir = quorvel::path::Resolve(path);
    std::error_code ec;
    if (!dir || !fs::is_directory(*dir, ec)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
    std::string base = path;
    if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string hex = RandomHex(4);
        UINT unique = static_cast<UINT>(std::strtoul(hex.c_str(), nullptr, 16));
        // Zero is the failure result, so it cannot serve as a file's number.
        if (unique == 0) continue;
        std::string name = pre + hex + ".TMP";
        if (base.size() + name.size() >= MAX_PATH) {
            SetLastError(ERROR_INVALID_NAME);
            return 0;
        }
        int fd = ::open((*dir / name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            // The caller gets the path in the spelling it passed in, not the host path the file
            // was created under.
            std::string w = base + name;
            std::memcpy(out, w.c_str(), w.size() + 1);
            return unique;
        }
        if (errno != EEXIST) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
