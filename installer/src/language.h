// The language of a run: which line of the printer INF's [Manufacturer] is
// used, from the maker's CD utility settings when they name a language, else
// from a dialog built in memory that lists each language in its own words.
#pragma once

#include "setup_state.h"

#include "quorvel/ui/dlgtemplate.h"

#include <array>
#include <string>
#include <vector>

namespace quorvel::installer {

inline constexpr int kLanguages = 9;
inline constexpr int kLanguageTableMax = 10;
inline constexpr UINT kTextLanguageQuestion = 188;
inline constexpr UINT kTextLanguageCaption = 189;
inline constexpr int kLanguageFirstStatic = 3;
inline constexpr int kLanguageFirstRadio = 20;
inline constexpr UINT kLanguageRaiseTimer = 1;
inline constexpr UINT kLanguageRaiseMs = 800;
inline constexpr const char* kCdUtilityIni = "Tolberd.ini";

struct LanguageEntry {
    std::string label;  // the label with its "&"
    int language = 0;
};

// The language table of a run, with the slot facts the driver phase needs.
struct LanguageTable {
    std::vector<LanguageEntry> entries;  // at most kLanguageTableMax
    bool notLanguageLine = false;
};

// A label without its ampersand.
std::string StripAmpersand(std::string_view label);
// The text of an id in a given language (set 0 when that language has none).
std::string TextIn(const Installer& in, UINT id, int language);
// The text of an id in that language's own set only ("" when it has none).
std::string OwnText(const Installer& in, UINT id, int language);

// The number of language lines; builds the table for two or more (sets
// defaultLanguageSlot, and languageSlot 0 for fewer).
int BuildLanguageTable(Installer& in, const char* manufacturer, LanguageTable& table);
// The CD utility's language, or -1 when the user is to be asked.
int GetCdUtilityLanguage(Installer& in, const LanguageTable& table);
// The dialog's template for the table's entries.
ui::DlgTemplate BuildLanguageTemplate(const Installer& in, int entries);
// 1 when a language was chosen (language and languageSlot set), less when not.
int RunLanguageDialog(Installer& in, const LanguageTable& table);
// The whole choice: false when the user cancelled.
bool ChooseLanguage(Installer& in, const char* manufacturer);

}  // namespace quorvel::installer
