// The one resolver of Windows paths. Every Windows path the system's code names
// goes through Resolve before the host file system sees it:
//  - a drive letter is a folder under the machine root ("C:\x" -> <root>/c/x);
//    a path with no drive ("\x") is on drive C, a relative path is relative to
//    the current directory (SetCurrentDirectory, default "C:\");
//  - backslashes and slashes both separate components;
//  - each component that exists is looked up without regard to case (an exact
//    match wins); a component that does not exist keeps its case, and so do all
//    after it;
//  - "." is dropped and ".." never climbs above the drive folder;
//  - with kShortNames a component such as "PROGRA~1" also matches the long
//    name whose 8.3 short name it is;
//  - "\\server\share\..." goes to the UNC mapper another library installs;
//    without one it fails with ERROR_BAD_NETPATH.
#pragma once

#include "quorvel/core/types.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::path {

// Resolve's options: whether a short (8.3) component matches the long name it stands for.
enum ResolveFlags : unsigned {
    kNone = 0,
    kShortNames = 1u << 0,
};

// The host path of a Windows path, or nullopt with the last error set
// (ERROR_INVALID_NAME for an empty or malformed path, ERROR_BAD_NETPATH for
// an unmapped UNC path).
QUORVEL_EXPORT std::optional<std::filesystem::path> Resolve(std::string_view windowsPath, unsigned flags = kShortNames);

// The Windows form of a host path under the machine root ("<root>/c/windows" ->
// "C:\windows"); nullopt when the host path is outside the root.
QUORVEL_EXPORT std::optional<std::string> ToWindows(const std::filesystem::path& hostPath);

// The 8.3 short name that a long name has among the entries of its folder
// (uppercase; a name that already fits 8.3 is just uppercased).
QUORVEL_EXPORT std::string ShortName(const std::filesystem::path& folder, std::string_view longName);

// The short form of an existing Windows path, every component 8.3
// (GetShortPathName); nullopt with ERROR_FILE_NOT_FOUND/ERROR_PATH_NOT_FOUND.
QUORVEL_EXPORT std::optional<std::string> ShortPath(std::string_view windowsPath);

// UNC mapping hook: given "\\server\share\rest" split into its parts, answers
// the host path or nullopt (with the last error set). One mapper per process.
using UncMapper = std::optional<std::filesystem::path> (*)(std::string_view server, std::string_view share,
                                                           std::string_view rest);
QUORVEL_EXPORT void SetUncMapper(UncMapper mapper);

// The current directory of relative paths, a Windows path ("C:\WINDOWS").
QUORVEL_EXPORT void SetCurrentDirectory(std::string_view windowsPath);
QUORVEL_EXPORT std::string CurrentDirectory();

// Whether a name is a Windows path ("C:..." or "\\..."), to be resolved under the
// machine root, rather than a host one.
QUORVEL_EXPORT bool IsWindowsPath(std::string_view name);

// Case-insensitive comparison of ANSI names the way the platform folds them
// (ASCII and the Latin-1 letters of code page 1252).
QUORVEL_EXPORT bool EqualNoCase(std::string_view a, std::string_view b);
QUORVEL_EXPORT int CompareNoCase(std::string_view a, std::string_view b);
QUORVEL_EXPORT char FoldCase(char c);

}  // namespace quorvel::path

// The short (8.3) form of a Windows path that exists; its length, 0 with the last error.
QUORVEL_EXPORT DWORD GetShortPathName(const char* longPath, char* buf, DWORD size);

// The platform's calls over the current directory. A relative path goes from
// the current one, a path with no drive is on its drive; "." and ".." are
// folded. FALSE with ERROR_PATH_NOT_FOUND for a folder that does not exist
// (ERROR_DIRECTORY for a file), the current directory left as it was.
QUORVEL_EXPORT BOOL SetCurrentDirectory(const char* path);
// The length without the NUL, or the size needed with it when buf is short.
QUORVEL_EXPORT DWORD GetCurrentDirectory(DWORD size, char* buf);
