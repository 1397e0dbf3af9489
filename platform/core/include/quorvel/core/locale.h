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

// The machine's ANSI code page, country code and language.
QUORVEL_EXPORT UINT AnsiCodePage();
QUORVEL_EXPORT int CountryCode();
QUORVEL_EXPORT WORD LanguageId();
// Whether the machine has double-byte character support: true on the ANSI
// code pages 932, 936, 949 and 950.
QUORVEL_EXPORT bool DbcsEnabled();

}  // namespace quorvel::locale

// A language id.
using LANGID = WORD;

// The user's language is the machine's ([Locale] Language).
inline LANGID GetUserDefaultLangID() { return quorvel::locale::LanguageId(); }

// OSVERSIONINFO's dwPlatformId.
enum : DWORD {
    VER_PLATFORM_WIN32s = 0,
    VER_PLATFORM_WIN32_WINDOWS = 1,
    VER_PLATFORM_WIN32_NT = 2,
};

// The platform's version record, filled from [Version].
struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};

// GetTimeZoneInformation's answers.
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

// The platform's calls over the machine's facts.
QUORVEL_EXPORT UINT GetACP();
// dwOSVersionInfoSize must be sizeof(OSVERSIONINFO).
QUORVEL_EXPORT BOOL GetVersionEx(OSVERSIONINFO* info);
// Low word: major, minor; high bit set on Windows 95; build in the high word on NT.
QUORVEL_EXPORT DWORD GetVersion();
QUORVEL_EXPORT DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info);

// Dates and times by a picture: d dd ddd dddd (day, with weekday names), M MM
// MMM MMMM (month, with month names), y yy yyyy (year), and for times h hh
// (12-hour) H HH (24-hour) m mm s ss t tt (A/P, AM/PM); text in single quotes
// as it is ('' a quote), every other character as it is. Names are English
// whatever the locale. A null time is now (local). The characters written
// with the NUL; with size 0 the size needed; 0 and ERROR_INSUFFICIENT_BUFFER
// when out is too small, ERROR_INVALID_PARAMETER without a picture.
using LCID = DWORD;
enum : LCID { LOCALE_USER_DEFAULT = 0x0400, LOCALE_SYSTEM_DEFAULT = 0x0800 };
QUORVEL_EXPORT int GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* date, const char* picture, char* out,
                                 int size);
QUORVEL_EXPORT int GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* time, const char* picture, char* out,
                                 int size);
