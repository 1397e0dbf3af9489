// The registry: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_USERS kept as
// REGEDIT4 text files under the machine root (registry/hklm.reg, hkcu.reg,
// hku.reg); HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes. The
// current user's hive is a file of its own, not a link into HKEY_USERS. Key and value names
// are case-insensitive and keep the case they were created with. Texts are ANSI
// bytes. Every change is made under a cross-process lock on the newest content
// and saved atomically; a reader picks up another process's save on its next
// call. A damaged hive is reported (path and line) on stderr and by LoadErrors;
// its good keys stay readable and changes are refused with ERROR_BADDB, so it is
// never overwritten by a half-read copy. A hive that is there but does not read
// (a folder, a failed read) is empty to its readers, its cause ("PATH: Is a
// directory") on stderr and in LoadErrors, and refuses every change with
// ERROR_CANTREAD (ERROR_ACCESS_DENIED without the right to read); only a hive
// that is not there is an empty one to change. A change whose lock cannot be
// taken answers ERROR_CANTWRITE, the lock file and the cause on stderr. A
// change that cannot be saved is dropped and answers ERROR_DISK_FULL on a
// full disk, ERROR_CANTWRITE otherwise.
// RegDeleteKey deletes a key without subkeys only (ERROR_ACCESS_DENIED
// otherwise); RegDeleteTree removes a whole tree.
#pragma once

#include "quorvel/core/types.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// An open key, a place for one, and the access a caller asks for.
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000003u)))

// Value types.
enum : DWORD {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

// Access rights asked for at an open; a call the key was not opened for is refused.
enum : REGSAM {
    KEY_QUERY_VALUE = 0x0001,
    KEY_SET_VALUE = 0x0002,
    KEY_CREATE_SUB_KEY = 0x0004,
    KEY_ENUMERATE_SUB_KEYS = 0x0008,
    KEY_NOTIFY = 0x0010,
    KEY_READ = 0x20019,
    KEY_WRITE = 0x20006,
    KEY_ALL_ACCESS = 0xF003F,
};

// RegCreateKeyEx's option, and the dispositions it answers.
enum : DWORD {
    REG_OPTION_NON_VOLATILE = 0,
    REG_CREATED_NEW_KEY = 1,
    REG_OPENED_EXISTING_KEY = 2,
};

// A key opened, or made with the path to it; closed.
QUORVEL_EXPORT LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM sam, PHKEY result);
QUORVEL_EXPORT LONG RegOpenKey(HKEY key, const char* subKey, PHKEY result);
// security is unused (pass nullptr); disposition may be null.
QUORVEL_EXPORT LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                                   REGSAM sam, void* security, PHKEY result, DWORD* disposition);
QUORVEL_EXPORT LONG RegCreateKey(HKEY key, const char* subKey, PHKEY result);
QUORVEL_EXPORT LONG RegCloseKey(HKEY key);

// name null or "" is the key's default value. With data null, *size gets the
// size; with *size too small, *size gets the size and ERROR_MORE_DATA returns.
QUORVEL_EXPORT LONG RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// A REG_SZ/REG_EXPAND_SZ without its terminating zero is stored with one.
QUORVEL_EXPORT LONG RegSetValueEx(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
QUORVEL_EXPORT LONG RegDeleteValue(HKEY key, const char* name);
QUORVEL_EXPORT LONG RegDeleteKey(HKEY key, const char* subKey);
QUORVEL_EXPORT LONG RegDeleteTree(HKEY key, const char* subKey);

// Subkeys in name order. *nameSize is the buffer size in characters; on
// success it gets the length without the zero; ERROR_MORE_DATA when short.
QUORVEL_EXPORT LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved, char* keyClass,
                                 DWORD* classSize, FILETIME* lastWrite);
QUORVEL_EXPORT LONG RegEnumKey(HKEY key, DWORD index, char* name, DWORD nameSize);
// Values in the order they were first set; the data follow the size-query rule.
QUORVEL_EXPORT LONG RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved, DWORD* type,
                                 BYTE* data, DWORD* dataSize);
// Counts and longest lengths (names in characters without zero, data in bytes);
// every out pointer may be null.
QUORVEL_EXPORT LONG RegQueryInfoKey(HKEY key, char* keyClass, DWORD* classSize, DWORD* reserved, DWORD* subKeys,
                                    DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen,
                                    DWORD* maxValueLen, DWORD* securitySize, FILETIME* lastWrite);
QUORVEL_EXPORT LONG RegFlushKey(HKEY key);

namespace quorvel::registry {

// The file of the hive a predefined key belongs to.
QUORVEL_EXPORT std::filesystem::path HivePath(HKEY predefined);

// "path:line: message" of every fault found in the hive's file as last read.
QUORVEL_EXPORT std::vector<std::string> LoadErrors(HKEY predefined);

// Convenience for our own code: a REG_SZ or REG_DWORD under a key path.
QUORVEL_EXPORT bool GetString(HKEY root, const char* subKey, const char* name, std::string& out);
QUORVEL_EXPORT bool GetDword(HKEY root, const char* subKey, const char* name, DWORD& out);
QUORVEL_EXPORT LONG SetString(HKEY root, const char* subKey, const char* name, const std::string& value);
QUORVEL_EXPORT LONG SetDword(HKEY root, const char* subKey, const char* name, DWORD value);

}  // namespace quorvel::registry
