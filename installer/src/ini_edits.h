// WIN.INI and SYSTEM.INI edits: the VxD's device line in [386Enh] and the
// [DeleteIni] removals, each after a numbered backup that the private INI
// records. Files are rewritten line by line into a new file that replaces
// the old one in one rename, so edited lines stay in place.
#pragma once

#include "setup_state.h"

#include <string>

namespace quorvel::installer {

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
