// WIN.INI and SYSTEM.INI edits: the VxD's device line in [386Enh] and the
// [DeleteIni] removals, each after a numbered backup that the private INI
// records. Files are rewritten line by line into a new file that replaces
// the old one in one rename, so edited lines stay in place.
#pragma once

#include "setup_state.h"

#include <functional>
#include <string>

namespace quorvel::installer {

// The line editor over a file's text (lines end after their line feed).
// [386Enh]'s device line for name put at the section's top (the section
// appended when missing); an identical line below gets a ";", and `identical`
// (when given) tells whether there was one.
std::string AddDeviceLine(std::string_view old, std::string_view name, bool* identical = nullptr);
struct ValueEdit {
    std::string text;
    bool edited = false;
};
// The first line of key in section whose value list names value's file
// (value: two characters, then the name): the item removed (the whole line
// when value starts with "1" or the item is alone) and the old line kept
// as ";comment old line". firstMatch, asked before that, may keep the file
// as it is by answering false.
ValueEdit EditValueList(std::string_view old, std::string_view section, std::string_view key, std::string_view value,
                        std::string_view comment, const std::function<bool()>& firstMatch = {});

// "<name>.Bnn" with the first free nn (B99 again when all 100 exist).
std::string MakeBackupName(const Installer& in, std::string_view path);
bool BackupFile(const Installer& in, std::string_view path, std::string& out);
bool MakeTemporaryBackup(std::string_view path, std::string& out);
void AddSystemIniDevice(Installer& in, std::string_view name);
void ProcessIniEdits(Installer& in);
int ApplyIniEdit(Installer& in, std::string_view fileSpec, std::string_view section, std::string_view key,
                 std::string_view value, std::string_view comment);

inline constexpr const char* kSystemIni = "SYSTEM.INI";
inline constexpr const char* kEnhancedSection = "386Enh";
inline constexpr const char* kDeviceKey = "device";
inline constexpr const char* kRemovedBySetup = "Removed by Printer Driver Setup:";

}  // namespace quorvel::installer
