// Starting the other programs from the administration program: the printer
// console for one device (its path from the profile, its four words), the
// device's home page, and the status program.
#pragma once

#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/ui/app_profile.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::admin {

// The profile's names: the console's section and its folder entry, the two entries that
// say whether the status program starts, and that program's file.
inline constexpr const char* kConsoleSection = "Tamberly";
inline constexpr const char* kConsolePathEntry = "PrinterConsoleDir";
inline constexpr const char* kStatusShownEntry = "KSSHOW";
inline constexpr const char* kStatusCheckEntry = "KSCHECK";
inline constexpr const char* kStatusProgramName = "Oskin.exe";
// The profile's company: settings live under HKEY_CURRENT_USER\Software\<it>\Marovin32.
inline constexpr unsigned kIdsCompanyKey = 1317;

// The program's profile, its registry key named by string 1317.
ui::AppProfile ProgramProfile();

// The console's Windows path from the profile; none when it is empty or
// holds no ".exe" in any letter case.
std::optional<std::string> GetConsolePath(const ui::AppProfile& profile);
std::optional<std::string> GetConsolePath();

// One word of the console's command line: every blank and control character
// becomes "_", so no word splits in two when the console joins its arguments
// and a node name can never pass for another word.
std::string ConsoleWord(std::string_view text);

// The console's four words for the selected record (null: none) and every
// record of the map with the same MAC address: "-family", "-IP", "-IPX", "-node".
std::vector<std::string> ConsoleArguments(const TftpAddress* selected, const TftpAddressMap& devices);

// Starts the console at its Windows path (resolved under the machine root);
// "Unable to configure printer" when it cannot start. False then.
bool LaunchConsole(const std::string& consolePath, const std::vector<std::string>& arguments);

// "http://" and the record's home-page address, to the desktop's browser.
bool OpenHomePage(const TftpAddress& record);

// Whether a start runs the status program: KSSHOW 0 (or absent) or KSCHECK 1 (or absent).
bool StatusProgramDue(const ui::AppProfile& profile);
// The status program only by its absolute path beside this program's own
// file, never by a bare name that the current folder could answer.
std::optional<std::filesystem::path> StatusProgramPath(const std::filesystem::path& programFolder);
// "-x" and "-y" of the centre of the window's rectangle in screen pixels.
std::vector<std::string> StatusProgramArguments(int left, int top, int right, int bottom);
// Starts it when it is there; its result is not looked at.
void StartStatusProgram(const std::filesystem::path& programFolder, int left, int top, int right, int bottom);

}  // namespace quorvel::admin
