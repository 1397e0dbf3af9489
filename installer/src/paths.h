// Windows paths as the installer builds them: a folder and a name joined by
// one backslash, and whether a path names a file or folder.
#pragma once

#include "quorvel/core/file.h"

#include <string>
#include <string_view>

namespace quorvel::installer {

inline bool Exists(const std::string& windowsPath)
{
    return GetFileAttributes(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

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
