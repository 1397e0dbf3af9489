// INI profiles with the platform's rules. win.ini is in the Windows directory;
// a private profile named without a folder is there too, one with a folder is a
// Windows path through the resolver. Sections and keys are case-insensitive;
// a value is trimmed and loses one pair of enclosing quotes; lines starting
// with ';' are comments; a line without '=' inside a section is no key (it is
// kept as it is when the file is rewritten, as are comments and faults).
// Buffers: a text too long for the buffer is cut to size-1 characters and the
// call answers size-1; a list of names (section or key null) that does not fit
// is cut, ends in two zeros and the call answers size-2. Integers: optional
// sign, decimal or 0x hex, digits up to the first other character, none gives
// 0; an empty value gives the default. A whole-section read lists its key lines
// and its lines without '='.
// A write with key null deletes the section, with value null deletes the key;
// all nulls just flush. Changes are made under a cross-process lock on the
// newest file and saved atomically; new files use CR LF lines. A write that
// cannot be saved answers FALSE with ERROR_DISK_FULL on a full disk,
// ERROR_ACCESS_DENIED otherwise.
// A damaged line (a zero byte, an unterminated section name) is reported
// with path and line on stderr, is not readable, and is kept on rewrite.
#pragma once

#include "quorvel/core/types.h"

#include <filesystem>
#include <string>
#include <vector>

// win.ini: a key's text, its number, its write, a whole section read and written.
QUORVEL_EXPORT DWORD GetProfileString(const char* section, const char* key, const char* def, char* buf, DWORD size);
QUORVEL_EXPORT UINT GetProfileInt(const char* section, const char* key, int def);
QUORVEL_EXPORT BOOL WriteProfileString(const char* section, const char* key, const char* value);
QUORVEL_EXPORT DWORD GetProfileSection(const char* section, char* buf, DWORD size);
QUORVEL_EXPORT BOOL WriteProfileSection(const char* section, const char* lines);

// The same over a private profile named by `file`.
QUORVEL_EXPORT DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf,
                                             DWORD size, const char* file);
QUORVEL_EXPORT UINT GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);
QUORVEL_EXPORT BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                                              const char* file);
// "key=value\0key=value\0\0" (the lines of the section, comments left out).
QUORVEL_EXPORT DWORD GetPrivateProfileSection(const char* section, char* buf, DWORD size, const char* file);
// Replaces the section's lines by the zero-separated list (empty list: section emptied).
QUORVEL_EXPORT BOOL WritePrivateProfileSection(const char* section, const char* lines, const char* file);
QUORVEL_EXPORT DWORD GetPrivateProfileSectionNames(char* buf, DWORD size, const char* file);

namespace quorvel::profile {

// The host file a profile name stands for.
QUORVEL_EXPORT std::filesystem::path ProfilePath(const char* file);

// Deletes a profile file under the same lock (true when it is gone).
QUORVEL_EXPORT bool DeleteProfile(const char* file);

// Our own code's reads of a host file in INI form (same rules).
QUORVEL_EXPORT bool ReadValue(const std::filesystem::path& file, const std::string& section, const std::string& key,
                              std::string& out);

// Faults of the file as last read: "path:line: message".
QUORVEL_EXPORT std::vector<std::string> LoadErrors(const std::filesystem::path& file);

}  // namespace quorvel::profile
