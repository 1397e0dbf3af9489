// What every dialog of the library shares: the settings read from the
// registry when the library is attached, and the language groups.
#pragma once

#include "quorvel/core/types.h"

namespace quorvel::duplexdlg {

inline constexpr char kSettingsKey[] = "Software\\quorvel\\dunvask";
inline constexpr char kCountryCodeValue[] = "countryCode";
inline constexpr char kRawTimeoutValue[] = "RawDlgTimeout";
inline constexpr char kErrTimeoutValue[] = "ErrDlgTimeout";

enum : DWORD {
    kDefaultRawTimeout = 10000,
    kDefaultErrTimeout = 3600000,
    kStoredErrTimeoutUnset = 0xFFFFFFFFu,  // -1, rewritten as the default
    kFailedLanguage = 2057,                // stored when the key cannot be read
    kValueNameChars = 500,
};

struct DialogSettings {
    DWORD storedLanguage = 0;
    // Start values that a failed read keeps: a warning stays up for its usual time.
    DWORD rawTimeout = kDefaultRawTimeout;
    DWORD errTimeout = kDefaultErrTimeout;
};

// Reads (and, where missing, writes) the three values under HKLM\kSettingsKey.
DialogSettings LoadDialogSettings();

// Columns of every per-language table.
enum LanguageGroupId : int {
    kDutch = 0,
    kFrench = 1,
    kGerman = 2,
    kItalian = 3,
    kNorwegian = 4,
    kSwedish = 5,
    kDefaultGroup = 6,
    kSpanish = 7,
    kDanish = 8,
    kRussian = 9,
    kGroupCount = 10,
};

// The group of the low 16 bits of a language id.
int LanguageGroup(DWORD language);

// The duplex dialogs' rule: a low word of 0xFFFF stands for the stored language.
DWORD DuplexLanguage(DWORD language, DWORD storedLanguage);

}  // namespace quorvel::duplexdlg
