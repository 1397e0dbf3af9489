#include "quorvel/core/locale.h"

#include "quorvel/core/machine.h"
#include "quorvel/core/profile.h"

#include <cstdlib>
#include <cstring>

namespace {

std::string Fact(const char* section, const char* key)
{
    std::string v;
    quorvel::profile::ReadValue(quorvel::machine::Root() / "machine.ini", section, key, v);
    return v;
}

long Number(const char* section, const char* key, long def)
{
    std::string v = Fact(section, key);
    if (v.empty()) return def;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 0);
    return end && *end == '\0' ? n : def;
}

}  // namespace

namespace quorvel::locale {

UINT AnsiCodePage() { return static_cast<UINT>(Number("Locale", "AnsiCodePage", 1252)); }
int CountryCode() { return static_cast<int>(Number("Locale", "Country", 1)); }
WORD LanguageId() { return static_cast<WORD>(Number("Locale", "Language", 0x0409)); }

bool DbcsEnabled()
{
    switch (AnsiCodePage()) {
        case 932:
        case 936:
        case 949:
        case 950: return true;
        default: return false;
    }
}

}  // namespace quorvel::locale

UINT GetACP() { return quorvel::locale::AnsiCodePage(); }

BOOL GetVersionEx(OSVERSIONINFO* info)
{
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFO)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwPlatformId = static_cast<DWORD>(Number("Version", "Platform", VER_PLATFORM_WIN32_WINDOWS));
    info->dwMajorVersion = static_cast<DWORD>(Number("Version", "Major", 4));
    info->dwMinorVersion = static_cast<DWORD>(Number("Version", "Minor", 0));
    info->dwBuildNumber = static_cast<DWORD>(Number("Version", "Build", 950));
    std::string csd = Fact("Version", "CSDVersion");
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    std::strncpy(info->szCSDVersion, csd.c_str(), sizeof info->szCSDVersion - 1);
    return TRUE;
}

DWORD GetVersion()
{
    OSVERSIONINFO v{};
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionEx(&v);
    DWORD low = (v.dwMajorVersion & 0xFF) | ((v.dwMinorVersion & 0xFF) << 8);
    if (v.dwPlatformId == VER_PLATFORM_WIN32_NT) return low | ((v.dwBuildNumber & 0x7FFF) << 16);
    return low | 0x80000000u;
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info)
{
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    std::memset(info, 0, sizeof *info);
    info->Bias = static_cast<LONG>(Number("TimeZone", "Bias", 0));
    info->StandardBias = static_cast<LONG>(Number("TimeZone", "StandardBias", 0));
    info->DaylightBias = static_cast<LONG>(Number("TimeZone", "DaylightBias", -60));
    long d = Number("TimeZone", "Daylight", 0);
    return d < 0 ? TIME_ZONE_ID_UNKNOWN : d ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}
