// Locale and OS facts of the machine, read from <root>/machine.ini so tests set
// them (a missing file or key gives the default in brackets):
//     [Locale]   AnsiCodePage (1252)  Country (1)  Language (0x0409)
//     [Version]  Platform (1: Windows 95, 2: NT)  Major (4)  Minor (0)  Build (950)
//                CSDVersion ("")
//     [TimeZone] Bias (0, minutes)  StandardBias (0)  DaylightBias (-60)
//                Daylight (0: standard time in effect, 1: daylight, -1: no zone)
// The file is read again when it changes.
#pragma once

#include "quorvel/core/types.h"

#include <string>

namespace quorvel::locale {

QUORVEL_EXPORT UINT AnsiCodePage();
QUORVEL_EXPORT int CountryCode();
QUORVEL_EXPORT WORD LanguageId();
// Whether the machine has double-byte character support: true on the ANSI
// code pages 932, 936, 949 and 950.
QUORVEL_EXPORT bool DbcsEnabled();

}  // namespace quorvel::locale

using LANGID = WORD;

// The user's language is the machine's ([Locale] Language).
inline LANGID GetUserDefaultLangID() { return quorvel::locale::LanguageId(); }

enum : DWORD {
    VER_PLATFORM_WIN32s = 0,
    VER_PLATFORM_WIN32_WINDOWS = 1,
    VER_PLATFORM_WIN32_NT = 2,
};

struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};

enum : DWORD {
    TIME_ZONE_ID_UNKNOWN = 0,
    TIME_ZONE_ID_STANDARD = 1,
    TIME_ZONE_ID_DAYLIGHT = 2,
    TIME_ZONE_ID_INVALID = 0xFFFFFFFFu,
};

// Only the biases are kept; the names and change dates are zero.
struct TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    WORD StandardDate[8];
    LONG StandardBias;
    WCHAR DaylightName[32];
    WORD DaylightDate[8];
    LONG DaylightBias;
};

QUORVEL_EXPORT UINT GetACP();
// dwOSVersionInfoSize must be sizeof(OSVERSIONINFO).
QUORVEL_EXPORT BOOL GetVersionEx(OSVERSIONINFO* info);
// Low word: major, minor; high bit set on Windows 95; build in the high word on NT.
QUORVEL_EXPORT DWORD GetVersion();
QUORVEL_EXPORT DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info);
