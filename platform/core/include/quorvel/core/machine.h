// The machine root: one folder that stands for the Windows machine the system's
// code runs on. QUORVEL_ROOT names it (default ~/.local/share/quorvel/machine).
// Drive letters are folders under it (c/, a/), the Windows directory is
// c/windows, the system directory c/windows/system, printer drivers live in
// c/windows/system/spool/drivers/w32x86.
#pragma once

#include "quorvel/core/types.h"

#include <filesystem>
#include <string>

namespace quorvel::machine {

// The root folder (QUORVEL_ROOT when set and not empty, read on every call so
// tests may point a process at a fresh root).
QUORVEL_EXPORT std::filesystem::path Root();

// Folder of a drive letter ('C' or 'c' -> <root>/c).
QUORVEL_EXPORT std::filesystem::path Drive(char letter);

// Host folders of the Windows, system and printer-driver directories.
QUORVEL_EXPORT std::filesystem::path WindowsDir();
QUORVEL_EXPORT std::filesystem::path SystemDir();
QUORVEL_EXPORT std::filesystem::path PrinterDriverDir();

// The same directories as the system's code sees them.
inline constexpr const char* kWindowsDir = "C:\\WINDOWS";
inline constexpr const char* kSystemDir = "C:\\WINDOWS\\SYSTEM";
inline constexpr const char* kPrinterDriverDir = "C:\\WINDOWS\\SYSTEM\\SPOOL\\DRIVERS\\W32X86";

// Creates the drive and directory folders above when missing (hosts and set-up
// call it first, so a path through the resolver finds them in their own case);
// false when the root cannot be created.
QUORVEL_EXPORT bool EnsureLayout();

// Folder of our own bookkeeping under the root (locks), created on demand.
QUORVEL_EXPORT std::filesystem::path StateDir();

}  // namespace quorvel::machine

// The platform calls over the directories above: copy the Windows form into
// buf, return its length, or the size needed (with the zero) when buf is short.
QUORVEL_EXPORT UINT GetWindowsDirectory(char* buf, UINT size);
QUORVEL_EXPORT UINT GetSystemDirectory(char* buf, UINT size);
