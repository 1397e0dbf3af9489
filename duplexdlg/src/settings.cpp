/*
 * Reads the three dialog settings from one registry key and maps language ids to the columns of
 * the per-language tables. LoadDialogSettings opens or creates the key, looks up each value
 * through FindValue and writes the fallback for one that is missing, so the first successful run
 * fills the key. The two language functions work only on their arguments: DuplexLanguage puts the
 * stored language in place of 0xFFFF, and LanguageGroup turns an id into a column.
 */
#include "settings.h"

#include "quorvel/core/locale.h"
#include "quorvel/core/registry.h"

#include <cstring>

namespace quorvel::duplexdlg {
namespace {

enum class Found { Yes, No, Failed };

// Looks for a value by enumerating the key, as the names must match exactly
// (the registry itself compares them without regard to case).
Found FindValue(HKEY key, const char* want, DWORD& out)
{
    // A longer name makes RegEnumValue return an error, so the search ends as Failed, not as No.
    char name[kValueNameChars];
    for (DWORD index = 0;; ++index) {
        // Must be reset each round: RegEnumValue replaces it with the length of the name it found.
        DWORD size = sizeof name;
        LONG r = RegEnumValue(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) return Found::No;
        if (r != ERROR_SUCCESS) return Found::Failed;
        if (std::strcmp(name, want) != 0) continue;
        DWORD type = 0, data = 0, bytes = sizeof data;
        r = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &bytes);
        // Anything but a 4-byte DWORD is no setting: the default replaces it.
        if (r != ERROR_SUCCESS || type != REG_DWORD || bytes != sizeof data) return Found::No;
        out = data;
        return Found::Yes;
    }
}

}  // namespace

DialogSettings LoadDialogSettings()
{
    DialogSettings s;
    HKEY key = nullptr;
    char noClass[] = "";
    // Creates the key when it is missing. If that fails, the caller gets kFailedLanguage and the
    // timeouts set by the member initialisers.
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, noClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                       &key, nullptr) != ERROR_SUCCESS) {
        s.storedLanguage = kFailedLanguage;
        return s;
    }
    // The language fallback is the user's language at the time; once written, it is read back even
    // if the user's language changes later.
    struct Value {
        const char* name;
        DWORD* target;
        DWORD fallback;
    } values[] = {
        {kCountryCodeValue, &s.storedLanguage, GetUserDefaultLangID()},
        {kRawTimeoutValue, &s.rawTimeout, kDefaultRawTimeout},
        {kErrTimeoutValue, &s.errTimeout, kDefaultErrTimeout},
    };
    for (const Value& v : values) {
        DWORD found = 0;
        switch (FindValue(key, v.name, found)) {
            case Found::Yes: *v.target = found; break;
            case Found::No:
                // The result is ignored, as the fallback serves this run whether or not it could
                // be stored.
                RegSetValueEx(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.fallback), sizeof v.fallback);
                *v.target = v.fallback;
                break;
            // Timeouts read in earlier rounds are kept: if ErrDlgTimeout fails, the stored
            // RawDlgTimeout still counts, but the language becomes kFailedLanguage.
            case Found::Failed:
                s.storedLanguage = kFailedLanguage;
                RegCloseKey(key);
                return s;
        }
    }
    if (s.errTimeout == kStoredErrTimeoutUnset) {
        s.errTimeout = kDefaultErrTimeout;
        RegSetValueEx(key, kErrTimeoutValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&s.errTimeout),
                      sizeof s.errTimeout);
    }
    RegCloseKey(key);
    return s;
}

int LanguageGroup(DWORD language)
{
    // The high word is dropped: 0x10407 gives 0x0407, which is 1031, German.
    switch (language & 0xFFFF) {
        case 1043:
        case 2067: return kDutch;
        case 1036:
        case 2060:
        case 3084:
        case 4108: return kFrench;
        case 1031:
        case 2055: return kGerman;
        case 1040:
        case 2064: return kItalian;
        case 1044:
        case 2068: return kNorwegian;
        case 1053: return kSwedish;
        case 1034: return kSpanish;
        case 1030: return kDanish;
        case 1049: return kRussian;
        default: return kDefaultGroup;
    }
}

DWORD DuplexLanguage(DWORD language, DWORD storedLanguage)
{
    // Only the comparison is masked; any other id is returned with its high word intact.
    return (language & 0xFFFF) == 0xFFFF ? storedLanguage : language;
}

}  // namespace quorvel::duplexdlg
