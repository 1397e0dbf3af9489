// Temporary files: always created exclusively (O_EXCL, no symbolic link
// followed) under a name with random bits, so nobody can plant a file or link
// under the name we are about to use. The temp directory is C:\WINDOWS\TEMP
// of the machine root.
#pragma once

#include "quorvel/core/types.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::tempfile {

// A file made for the caller: its descriptor and host path.
struct Created {
    int fd = -1;                 // open for reading and writing, close-on-exec
    std::filesystem::path path;  // host path
};

// Creates "<prefix><random>.tmp" in the host folder dir (mode 0600).
QUORVEL_EXPORT std::optional<Created> Create(const std::filesystem::path& dir, const std::string& prefix);

// Creates a private folder "<prefix><random>" in dir (mode 0700).
QUORVEL_EXPORT std::optional<std::filesystem::path> CreateDir(const std::filesystem::path& dir,
                                                              const std::string& prefix);

}  // namespace quorvel::tempfile

// "C:\WINDOWS\TEMP\" (created when missing); length as GetWindowsDirectory.
QUORVEL_EXPORT DWORD GetTempPath(DWORD size, char* buf);
// Creates an empty file "<up to 3 of prefix><4 random hex>.TMP" in the Windows
// folder path and writes its Windows path to out (MAX_PATH). unique is ignored:
// a number of the caller's would make the name predictable. Answers the number used.
QUORVEL_EXPORT UINT GetTempFileName(const char* path, const char* prefix, UINT unique, char* out);
