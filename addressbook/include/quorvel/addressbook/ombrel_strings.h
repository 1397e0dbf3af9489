// The address book's string table, ombrel.str beside the program. Strings are
// looked up by id + 200 x the language index ([Application] language of
// loskin.ini); an index outside 0-8 reads the English ids.
#pragma once

#include "quorvel/core/strings.h"

#include <string>

namespace quorvel::addressbook {

// The strings' ids in the English block.
enum OmbrelString : unsigned {
    kStrAppTitle = 101,  // main window title, caption of every box
    kStrInitializing = 102,
    kStrStatusNewAddress = 103,
    kStrStatusNewGroup = 104,
    kStrStatusProperties = 105,
    kStrStatusDelete = 106,
    kStrStatusFind = 107,
    kStrStatusPrint = 108,
    kStrColumnName = 109,
    kStrColumnEmail = 110,
    kStrColumnMemo = 111,
    kStrTipNewAddress = 112,
    kStrTipNewGroup = 113,
    kStrTipProperties = 114,
    kStrTipDelete = 115,
    kStrTipFind = 116,
    kStrTipPrint = 117,
    kStrImportVCardTitle = 118,
    kStrImportVCardFilter = 119,
    kStrImportNetscapeTitle = 120,
    kStrImportNetscapeFilter = 121,
    kStrImportEudoraTitle = 122,
    kStrImportEudoraFilter = 123,
    kStrStatusSelectMember = 124,
    kStrStatusDeleteMember = 125,
    kStrStatusSetMember = 126,
    kStrNotFound = 127,
    kStrServiceNameEmpty = 128,
    kStrGroupNameEmpty = 129,
    kStrServiceNameChars = 130,
    kStrFirstNameChars = 131,
    kStrMiddleNameChars = 132,
    kStrLastNameChars = 133,
    kStrGroupNameChars = 134,
    kStrServiceNameTaken = 135,
    kStrGroupNameTaken = 136,
    kStrCouldNotSave = 137,    // %s: the file and the cause
    kStrFileDamaged = 138,     // %s twice: the file
    kStrCouldNotWrite = 139,   // %s: the hand-back file and the cause
    kStrCouldNotRead = 140,    // %s: a book file and the cause
    kStrCouldNotImport = 141,  // %s: the import file and the cause
};

// The ids of language k are the English ones + k x this.
inline constexpr unsigned kLanguageStride = 200;
inline constexpr int kLanguageCount = 9;  // _EG _GR _FR _DU _IT _DE _SW _NO _SP

// The shipped table (loaded once, beside the program).
const strings::Table& OmbrelStrings();

// The text of an id in a language; an id the table lacks in that language
// gives the English text, and one it lacks altogether an empty text.
std::string LoadLocalizedString(const strings::Table& table, unsigned id, int languageIndex);

// The text with each "%s" replaced by arg.
std::string FormatText(std::string_view text, std::string_view arg);

}  // namespace quorvel::addressbook
