// What the console's core asks of its surroundings besides platform/ui's
// message boxes: its string table, its profile values, the time-zone facts and
// the cancel-all of shutdown.
#pragma once

#include "quorvel/core/strings.h"
#include "quorvel/ui/app_profile.h"

#include <functional>
#include <string>

namespace quorvel::console {

// Ids of the console's string table that the core shows.
enum StringId : unsigned {
    kIdsRetryPrompt = 61403,  // "Communication Error! Retry?"
    kIdsNotSettingFile = 61406,
    kIdsOtherModelFile = 61407,
    kIdsRunFromAdmin = 61419,  // "Please execute from Marovin32."
};

// The console's string table, tessik.str in ProgramFolder(), loaded once.
const strings::Table& ConsoleStrings();
// One of its texts (empty for an unknown id).
std::string LoadConsoleString(unsigned id);

// The console's application profile: its values in section kProfileSection,
// under HKEY_CURRENT_USER\Software\Quorvel\Tessik.
inline constexpr const char* kProfileSection = "Settings";
const ui::AppProfile& ConsoleProfile();

// The computer's time zone: base bias in minutes (without daylight saving) and
// whether daylight saving is in effect now.
struct TimeZoneFacts {
    int bias = 0;
    bool daylight = false;
};
using TimeZoneSource = std::function<TimeZoneFacts()>;
void SetTimeZoneSource(TimeZoneSource source);
TimeZoneFacts GetTimeZoneFacts();

// The folder of the running program, for data files beside it.
std::string ProgramFolder();

}  // namespace quorvel::console
