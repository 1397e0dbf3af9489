// Windows paths as the installer builds them: a folder and a name joined by
// one backslash, whether a path names a file or folder, and how much of a
// text file the installer reads.
#pragma once

#include "quorvel/core/file.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::installer {

inline bool Exists(const std::string& windowsPath)
{
    return GetFileAttributes(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool IsFolder(const std::string& windowsPath)
{
    const DWORD a = GetFileAttributes(windowsPath.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Far more than a script or an INI file holds, so that a larger file is told
// as one and a device in a file's place is not read without end.
inline constexpr std::uint64_t kTextFileLimit = std::uint64_t(16) << 20;

// "C:\WINDOWS" and "WIN.INI" give "C:\WINDOWS\WIN.INI"; a folder that ends in
// a backslash gets no second one.
inline std::string Join(std::string_view dir, std::string_view name)
{
    std::string p(dir);
    if (p.empty() || p.back() != '\\') p += '\\';
    p += name;
    return p;
}

}  // namespace quorvel::installer
