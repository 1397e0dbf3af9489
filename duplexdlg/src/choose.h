// Which dialog, picture and texts a call shows: pure functions over the
// host's settings record, its devmode and the language, shared by the dialogs
// and their tests.
#pragma once

#include "quorvel/core/devmode.h"
#include "quorvel/core/types.h"

#include <string>

namespace quorvel::strings {
class Table;
}

namespace quorvel::duplexdlg {

// Fields of the host's settings record that the dialogs read.
enum : std::size_t {
    kRecordSelector = 0x48,  // 32 bits: picture set 2, 4 or another
    kRecordTurn = 0x58,      // 16 bits: 90 selects the turned pictures on a portrait page
    kRecordStyle = 0x101,    // 8 bits: not 0 selects the second style
    kRecordSize = 512,
};

enum : DWORD {
    kSelectorTwo = 2,
    kSelectorFour = 4,
    kTurned = 90,
};

enum : int {
    kFirstStyle = 1,
    kSecondStyle = 2,
    kNoDialog = -1,
    kFirstStyleRows = 14,
    kSecondStyleEntries = 12,
    kLandscapeRows = 7,     // first style: a page that is not portrait moves down this many rows
    kLandscapeEntries = 6,  // second style: the same for its tables
};

// Templates of the shipped (default) group and the other ids a call may name.
enum : int {
    kTemplateStep0 = 101,
    kTemplateRawWarning = 102,
    kTemplateTopDown = 123,
    kTemplateBottomDown = 124,
    kTemplateMemfull = 158,
    kTemplateDiskfull = 166,
    kTemplateManualFeed = 181,
    kTemplateTray = 228,
    kTemplateManualSlot = 229,
};

// Kinds of the second style's pictures (their texts depend on them).
enum PictureKind : int {
    kKindCase = 0,
    kKindCd1 = 1,
    kKindCd2 = 2,
    kKindManu = 3,
    kKindMd1 = 4,
    kKindMd2 = 5,
    kKindNone = -1,
};

// The string ids a second-style dialog loads (0: none).
struct DuplexTextIds {
    UINT caption = 0;
    UINT ok = 0;
    UINT cancel = 0;
    UINT main = 0;  // the first of `mainCount` joined ids, for control 5100
    int mainCount = 0;
    UINT second = 0;  // for control 5101
    bool operator==(const DuplexTextIds&) const = default;
};

struct DuplexChoice {
    int style = kFirstStyle;
    int templateId = kNoDialog;  // kNoDialog: nothing to show
    std::string picture;         // the picture that becomes current
    int group = 0;               // language group
    int kind = kKindNone;        // second style only
    DuplexTextIds texts;         // second style only
};

// record and devmode may be null (read as zeros); step's low 16 bits count for
// the first style, the whole step for the second.
DuplexChoice ChooseDuplexDialog(const BYTE* record, const DEVMODEA* devmode, DWORD step, DWORD language,
                                DWORD storedLanguage);

// The manual-feed dialog: its template by group (no 0xFFFF rule) and the
// manual-slot picture.
DuplexChoice ChooseManualFeedDialog(DWORD language);

enum class Warning { Raw, Memfull, Diskfull };
int WarningTemplate(Warning which, DWORD language);

// By name without regard to case; kKindNone for other names.
int PictureKindOf(const std::string& picture);
DuplexTextIds TextIdsFor(int kind, int group);

enum : int {
    kTextChars = 260,   // most characters of one loaded string
    kButtonChars = 32,  // most characters of a button's text
};

// Loads `count` strings from `first` on (each cut to kTextChars characters,
// never inside a double-byte character of code page 936) and joins them whole.
std::string JoinTexts(const quorvel::strings::Table& table, UINT first, int count);
// One string cut to `chars` characters the same way.
std::string LoadText(const quorvel::strings::Table& table, UINT id, int chars);

}  // namespace quorvel::duplexdlg
