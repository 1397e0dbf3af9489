// Loading libraries the platform's way: by Windows path (resolved under the
// machine root, where set-up links our libraries) or by a bare platform name
// from a fixed table (for example "compstui.dll" -> our property-sheet
// library); no search path. After loading, an exported DllMain(HMODULE, DWORD,
// void*) gets DLL_PROCESS_ATTACH, and DLL_PROCESS_DETACH before the last
// FreeLibrary. QUORVEL_ABSENT_MODULES (names or file names, comma separated,
// case-insensitive) makes those libraries absent: ERROR_MOD_NOT_FOUND.
#pragma once

#include "quorvel/core/types.h"

#include <optional>
#include <string>

// A loaded module's handle, and an export's address as GetProcAddress gives it.
struct HINSTANCE__;
using HMODULE = HINSTANCE__*;
using HINSTANCE = HMODULE;
using FARPROC = void (*)();

// DllMain's reasons.
enum : DWORD {
    DLL_PROCESS_DETACH = 0,
    DLL_PROCESS_ATTACH = 1,
};

// A library loaded and freed by count, and its exports by name.
QUORVEL_EXPORT HMODULE LoadLibrary(const char* name);
QUORVEL_EXPORT BOOL FreeLibrary(HMODULE module);
QUORVEL_EXPORT FARPROC GetProcAddress(HMODULE module, const char* name);
// null: the program. Answers the Windows path the module was loaded by (or the
// host path of one outside the machine root); length as GetWindowsDirectory but
// cut to size-1 with ERROR_INSUFFICIENT_BUFFER.
QUORVEL_EXPORT DWORD GetModuleFileName(HMODULE module, char* buf, DWORD size);
// A module already loaded by name or path (null: the program); no new load.
QUORVEL_EXPORT HMODULE GetModuleHandle(const char* name);

namespace quorvel::module {

// The host file of a bare platform name from the table, next to our own
// library; nullopt when the name is not in the table.
QUORVEL_EXPORT std::optional<std::string> PlatformLibrary(const std::string& name);

// The module (of any loaded library or the program) that holds address.
QUORVEL_EXPORT HMODULE ModuleOf(const void* address);

}  // namespace quorvel::module
