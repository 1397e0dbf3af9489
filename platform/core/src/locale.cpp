/*
 * Answers the platform's questions about code page, country, language, version and time zone from
 * machine.ini under the machine root, and formats dates and times. The numeric settings go through
 * Number, which falls back to a default, and on to Fact, which caches the text read from the file.
 * GetTimeZoneInformation feeds Now, and Now supplies the time when a format call passes none. The
 * two format calls share one path: FormatCall checks the arguments, Format expands the picture and
 * Answer fills the caller's buffer.
 */
#include "quorvel/core/locale.h"

#include "quorvel/core/machine.h"
#include "quorvel/core/profile.h"
#include "quorvel/core/watch.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <cstring>
#include <utility>

namespace {

// The facts answered so far from one machine root's file, kept while the
// root folder is unchanged, so an answer reads the file once.
struct Facts {
    // Guards all the fields below.
    std::mutex m;
    std::filesystem::path root;
    // Zero means the cache is not used: Fact then neither looks up nor stores.
    std::uint64_t stamp = 0;
    std::map<std::pair<std::string, std::string>, std::string> values;
};

// A function's static is made once even when threads race to the first call.
Facts& TheFacts()
{
    static auto* facts = new Facts;  // never destroyed: asked while the process exits
    return *facts;
}

// Answers a copy, so the text outlives a later clear of the cache. The file is read with the lock
// held, so threads asking at once wait for one read instead of repeating it.
std::string Fact(const char* section, const char* key)
{
    std::filesystem::path root = quorvel::machine::Root();
    // Taken before the file is read. If the folder changes in between, the value is kept under the
    // older stamp and the next call drops it; a stamp taken afterwards could keep an old value as
    // current.
    const std::uint64_t stamp = quorvel::watch::Stamp(root);
    Facts& f = TheFacts();
    std::lock_guard g(f.m);
    if (stamp != f.stamp || root != f.root) {
        f.values.clear();
        f.stamp = stamp;
        f.root = root;
    }
    std::pair<std::string, std::string> name(section, key);
    if (stamp != 0)
        if (auto it = f.values.find(name); it != f.values.end()) return it->second;
    std::string v;
    quorvel::profile::ReadValue(root / "machine.ini", section, key, v);
    // An empty answer is remembered as well, so a setting that is not there does not cost a read
    // each time.
    if (stamp != 0) f.values.emplace(std::move(name), v);
    return v;
}

// Base 0 takes decimal, 0x and leading-zero octal: "0x10" is 16 and "010" is 8. The whole text
// must be a number, so "12x" gives def, as an empty value does.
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

// Has no setting of its own but follows the code page: AnsiCodePage=932 in machine.ini answers
// true, the default 1252 false.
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
    // The caller must fill in the size before the call; on a mismatch nothing in info is written.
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
    // Copies one byte less than the array holds; the zeroing above then leaves a terminator
    // however long the text is.
    std::strncpy(info->szCSDVersion, csd.c_str(), sizeof info->szCSDVersion - 1);
    return TRUE;
}

// Packs the major version in the low byte and the minor in the next. NT adds the build from bit 16
// with the top bit clear; other platforms set the top bit and leave the build out. The defaults
// give 0x80000004; with the platform set to NT, build 950 gives 0x03B60004.
DWORD GetVersion()
{
    OSVERSIONINFO v{};
    v.dwOSVersionInfoSize = sizeof v;
    GetVersionEx(&v);
    DWORD low = (v.dwMajorVersion & 0xFF) | ((v.dwMinorVersion & 0xFF) << 8);
    if (v.dwPlatformId == VER_PLATFORM_WIN32_NT) return low | ((v.dwBuildNumber & 0x7FFF) << 16);
    return low | 0x80000000u;
}

// The zone comes from machine.ini, not from the host's zone or calendar, and the names and
// changeover dates stay zero. Daylight chooses the answer: below zero unknown, zero standard,
// above zero daylight.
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

namespace {

const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

SYSTEMTIME Now()
{
    std::time_t t = std::time(nullptr);
    TIME_ZONE_INFORMATION tz{};
    DWORD zone = GetTimeZoneInformation(&tz);
    // Bias is the minutes to add to local time to reach UTC, so it is taken off here. With Bias
    // 300 and daylight time at -60, 240 minutes go, and 12:00 UTC becomes 08:00.
    t -= static_cast<std::time_t>(tz.Bias + (zone == TIME_ZONE_ID_DAYLIGHT ? tz.DaylightBias : 0)) * 60;
    std::tm tm{};
    // The shift is already in t, so the UTC conversion is the right one; localtime would add the
    // host's zone on top.
    gmtime_r(&t, &tm);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(tm.tm_year + 1900);
    st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st.wDay = static_cast<WORD>(tm.tm_mday);
    st.wHour = static_cast<WORD>(tm.tm_hour);
    st.wMinute = static_cast<WORD>(tm.tm_min);
    st.wSecond = static_cast<WORD>(tm.tm_sec);
    return st;
}

// Pads with zeros: 7 at width 2 is "07". A longer number is not cut.
std::string Number(int v, int width)
{
    char b[16];
    std::snprintf(b, sizeof b, "%0*d", width, v);
    return b;
}

// One pass over a picture; `date` chooses which letters are pictures.
std::string Format(const SYSTEMTIME& t, std::string_view pic, bool date)
{
    std::string out;
    // Each branch must move i on itself, or the loop would not end.
    for (size_t i = 0; i < pic.size();) {
        char c = pic[i];
        // Quoted text is copied as it is, and a doubled quote inside it gives one: 'o''clock'
        // becomes o'clock. Without a closing quote the rest of the picture is text.
        if (c == '\'') {
            ++i;
            for (; i < pic.size(); ++i) {
                if (pic[i] == '\'') {
                    if (i + 1 < pic.size() && pic[i + 1] == '\'') {
                        out += '\'';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += pic[i];
            }
            continue;
        }
        // The length of the run of one letter picks the form, as in d, dd, ddd and dddd.
        size_t n = 1;
        while (i + n < pic.size() && pic[i + n] == c) ++n;
        bool used = true;
        if (date && c == 'd') {
            if (n == 1)
                out += std::to_string(t.wDay);
            else if (n == 2)
                out += Number(t.wDay, 2);
            else if (n == 3)
                out += std::string(kDays[t.wDayOfWeek % 7]).substr(0, 3);
            else
                out += kDays[t.wDayOfWeek % 7];
        } else if (date && c == 'M') {
            // A month out of range falls back to the first name to stay inside the table; the
            // numeric forms still print it as given.
            int m = (t.wMonth >= 1 && t.wMonth <= 12) ? t.wMonth - 1 : 0;
            if (n == 1)
                out += std::to_string(t.wMonth);
            else if (n == 2)
                out += Number(t.wMonth, 2);
            else if (n == 3)
                out += std::string(kMonths[m]).substr(0, 3);
            else
                out += kMonths[m];
        } else if (date && c == 'y') {
            // For 2005, y gives 5, yy gives 05 and anything longer 2005.
            if (n <= 2)
                out += n == 1 ? std::to_string(t.wYear % 100) : Number(t.wYear % 100, 2);
            else
                out += Number(t.wYear, 4);
        } else if (!date && (c == 'h' || c == 'H')) {
            // On the 12-hour clock 0 and 12 both show as 12, and 13 as 1.
            int h = c == 'h' ? (t.wHour % 12 == 0 ? 12 : t.wHour % 12) : t.wHour;
            out += n == 1 ? std::to_string(h) : Number(h, 2);
        } else if (!date && (c == 'm' || c == 's')) {
            int v = c == 'm' ? t.wMinute : t.wSecond;
            out += n == 1 ? std::to_string(v) : Number(v, 2);
        } else if (!date && c == 't') {
            out += t.wHour < 12 ? (n == 1 ? "A" : "AM") : (n == 1 ? "P" : "PM");
        } else {
            used = false;
        }
        if (used) {
            i += n;
        } else {
            // Not a picture letter for this call, so one character is copied; a 'd' in a time
            // picture lands here.
            out += c;
            ++i;
        }
    }
    return out;
}

// The length counts the terminator: "10:05" needs 6. Size 0 only asks for that length and leaves
// out untouched; a buffer too small gets nothing written and the answer 0.
int Answer(const std::string& text, char* out, int size)
{
    int need = static_cast<int>(text.size()) + 1;
    if (size == 0) return need;
    if (!out || size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, text.c_str(), static_cast<size_t>(need));
    return need;
}

int FormatCall(const SYSTEMTIME* t, const char* picture, char* out, int size, bool date)
{
    if (!picture || size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    SYSTEMTIME now = t ? *t : Now();
    return Answer(Format(now, picture, date), out, size);
}

}  // namespace

// The locale and the flags are ignored: names come from the English tables and the layout from
// picture, which must not be null.
int GetDateFormat(LCID, DWORD, const SYSTEMTIME* date, const char* picture, char* out, int size)
{
    return FormatCall(date, picture, out, size, true);
}

int GetTimeFormat(LCID, DWORD, const SYSTEMTIME* time, const char* picture, char* out, int size)
{
    return FormatCall(time, picture, out, size, false);
}
