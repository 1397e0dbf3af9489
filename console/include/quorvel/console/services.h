// What the console's core asks of its surroundings besides platform/ui's
// message boxes: its string table, its profile values, the time-zone facts and
// the cancel-all of shutdown.
#pragma once

#include "quorvel/ui/app_profile.h"

#include <functional>
#include <string>

namespace quorvel::console {

class SnmpEngine;

// Ids of the console's string table that the core shows.
enum StringId : unsigned {
    kIdsRetryPrompt = 61403,  // "Communication Error! Retry?"
    kIdsNotSettingFile = 61406,
    kIdsOtherModelFile = 61407,
    kIdsRunFromAdmin = 61419,  // "Please execute from Marovin32."
};

// Texts of the console's string table, tessik.str beside the program (empty for an unknown id).
std::string LoadConsoleString(unsigned id);

// The console's application profile: its values in section kProfileSection,
// under HKEY_CURRENT_USER\Software\Quorvel\Tessik.
inline constexpr const char* kProfileSection = "Settings";
const ui::AppProfile& ConsoleProfile();

// The console's cancel-all, for shutdown: platform/ui answers every open box
// (the retry prompt among them) and every later one Cancel, and the engine ends
// its waits; both stay in force until ResumeAfterCancelAll.
void CancelAll(SnmpEngine& engine);
void ResumeAfterCancelAll(SnmpEngine& engine);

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
