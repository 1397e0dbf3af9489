/*
 * Turns a duplex step, the page and the settings record into the template, picture and text ids of
 * an instruction dialog, and picks the templates of the warnings. A style byte in the record
 * splits the duplex choice: one branch finds its picture by row and its template by row kind and
 * language group, the other takes its picture from one of eight tables and derives the text ids
 * from that picture's kind. LoadText and JoinTexts fetch texts by id from a string table. The
 * tables are constant, and nothing is kept between calls.
 */
#include "choose.h"

#include "settings.h"

#include "quorvel/core/ascii.h"
#include "quorvel/core/codepage.h"
#include "quorvel/core/strings.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <strings.h>

namespace quorvel::duplexdlg {
namespace {

using Groups = std::array<int, kGroupCount>;

// First style: templates by row kind and group.
constexpr Groups kStepTemplates[] = {
    {122, 127, 130, 133, 136, 139, kTemplateStep0, 142, 211, 221},       // rows 0, 7
    {125, 128, 131, 134, 137, 140, kTemplateTopDown, 143, 212, 222},     // rows 1, 2, 5, 6, 8, 9
    {126, 129, 132, 135, 138, 141, kTemplateBottomDown, 144, 213, 223},  // rows 3, 4, 10 to 13
};
// These values index the rows of kStepTemplates, so each must stay below 3.
constexpr int kRowKind[kFirstStyleRows] = {0, 1, 1, 2, 2, 1, 1, 0, 1, 1, 2, 2, 2, 2};

// First style: pictures by row (1, 5, 6 stand for POPUP1_QMRT, POPUP5_QMRT, POPUP6_QMRT).
using Pictures = std::array<int, kFirstStyleRows>;
// kTableB differs from kTableA only from row 8 on, and kTableD is kTableC with 5 and 6 exchanged;
// rows 0 and 7 hold 1 in all four.
constexpr Pictures kTableA = {1, 6, 6, 5, 5, 6, 6, 1, 5, 5, 6, 6, 6, 6};
constexpr Pictures kTableB = {1, 6, 6, 5, 5, 6, 6, 1, 6, 6, 5, 5, 5, 5};
constexpr Pictures kTableC = {1, 6, 6, 5, 5, 5, 5, 1, 5, 5, 6, 6, 5, 5};
constexpr Pictures kTableD = {1, 5, 5, 6, 6, 6, 6, 1, 6, 6, 5, 5, 6, 6};

std::string PopupName(int n) { return "POPUP" + std::to_string(n) + "_QMRT"; }

// Second style: [manual slot][selector 2][turned].
using Entries = std::array<const char*, kSecondStyleEntries>;
// Each kT table is its kM table with POP_CD in place of POP_MD, so a change to one usually needs
// the same change in its twin.
constexpr Entries kM1 = {"POP_MD1", "POP_MD1", "POP_MD2", "POP_MD2", "POP_MD1", "POP_MD1",
                         "POP_MD1", "POP_MD1", "POP_MD2", "POP_MD2", "POP_MD2", "POP_MD2"};
constexpr Entries kT1 = {"POP_CD1", "POP_CD1", "POP_CD2", "POP_CD2", "POP_CD1", "POP_CD1",
                         "POP_CD1", "POP_CD1", "POP_CD2", "POP_CD2", "POP_CD2", "POP_CD2"};
constexpr Entries kM2 = {"POP_MD1", "POP_MD1", "POP_MD2", "POP_MD2", "POP_MD1", "POP_MD1",
                         "POP_MD2", "POP_MD2", "POP_MD1", "POP_MD1", "POP_MD1", "POP_MD1"};
constexpr Entries kT2 = {"POP_CD1", "POP_CD1", "POP_CD2", "POP_CD2", "POP_CD1", "POP_CD1",
                         "POP_CD2", "POP_CD2", "POP_CD1", "POP_CD1", "POP_CD1", "POP_CD1"};
constexpr Entries kM3 = {"POP_MD1", "POP_MD1", "POP_MD2", "POP_MD2", "POP_MD2", "POP_MD2",
                         "POP_MD1", "POP_MD1", "POP_MD2", "POP_MD2", "POP_MD1", "POP_MD1"};
constexpr Entries kT3 = {"POP_CD1", "POP_CD1", "POP_CD2", "POP_CD2", "POP_CD2", "POP_CD2",
                         "POP_CD1", "POP_CD1", "POP_CD2", "POP_CD2", "POP_CD1", "POP_CD1"};
constexpr Entries kM4 = {"POP_MD2", "POP_MD2", "POP_MD1", "POP_MD1", "POP_MD1", "POP_MD1",
                         "POP_MD1", "POP_MD1", "POP_MD2", "POP_MD2", "POP_MD1", "POP_MD1"};
constexpr Entries kT4 = {"POP_CD2", "POP_CD2", "POP_CD1", "POP_CD1", "POP_CD1", "POP_CD1",
                         "POP_CD1", "POP_CD1", "POP_CD2", "POP_CD2", "POP_CD1", "POP_CD1"};
const Entries* const kSecondTables[2][2][2] = {{{&kT1, &kT2}, {&kT3, &kT4}}, {{&kM1, &kM2}, {&kM3, &kM4}}};

constexpr const char* kKindNames[] = {"POP_CASE", "POP_CD1", "POP_CD2", "POP_MANU", "POP_MD1", "POP_MD2"};

// The second style's string ids are a group's base plus the use's number
// (the Russian column uses the default strings).
constexpr Groups kStringBase = {200, 300, 100, 600, 400, 500, 0, 700, 800, 0};
enum : UINT {
    kCaption = 2,
    kSecond0 = 3,   // 5101 for kind 0
    kSecond1 = 14,  // 5101 for kind 2
    kSecond2 = 13,  // 5101 for kind 1
    kOk = 10,
    kCancel = 11,
};
constexpr UINT kMainOf[] = {1, 12, 12, 15, 5, 5};  // by kind

constexpr Groups kManualFeedTemplates = {103, 105, 131, 104, 106, 108, kTemplateManualFeed, 107, 214, 224};
constexpr Groups kRawTemplates = {146, 147, 148, 149, 150, 145, kTemplateRawWarning, 151, 217, 227};
constexpr Groups kMemfullTemplates = {kTemplateMemfull, 175, 176, 177, 168, 170, kTemplateMemfull, 169, 216, 226};
constexpr Groups kDiskfullTemplates = {kTemplateDiskfull, 157, 156, 155, 171, 173, kTemplateDiskfull, 172, 210, 220};

enum : std::size_t {
    kDmOrientation = 44,
    kDmDefaultSource = 56,
};

struct Page {
    bool portrait = false;
    bool manualSlot = false;
};

Page ReadPage(const DEVMODEA* dm)
{
    Page p;
    if (!dm) return p;  // a zeroed devmode: not portrait, no manual slot
    p.portrait = dm->dmOrientation == DMORIENT_PORTRAIT;
    p.manualSlot = dm->dmDefaultSource == DMBIN_MANUAL;
    return p;
}

// Copies the bytes, since an offset need not be aligned for T. A null record reads as 0
// everywhere, which selects the first style.
template <class T>
T Field(const BYTE* record, std::size_t offset)
{
    T v{};
    if (record) std::memcpy(&v, record + offset, sizeof v);
    return v;
}

}  // namespace

DuplexChoice ChooseDuplexDialog(const BYTE* record, const DEVMODEA* devmode, DWORD step, DWORD language,
                                DWORD storedLanguage)
{
    DuplexChoice c;
    c.group = LanguageGroup(DuplexLanguage(language, storedLanguage));
    const Page page = ReadPage(devmode);
    const DWORD selector = Field<DWORD>(record, kRecordSelector);
    // The record's turn is ignored on landscape pages.
    const bool turned = Field<WORD>(record, kRecordTurn) == kTurned && page.portrait;

    if (Field<BYTE>(record, kRecordStyle) != 0) {
        c.style = kSecondStyle;
        if (step == 0) {
            c.picture = page.manualSlot ? "POP_MANU" : "POP_CASE";
        } else {
            // The whole step counts: a step of 0x10001 is no step 1.
            const long long index = static_cast<long long>(step) - 1 + (page.portrait ? 0 : kLandscapeEntries);
            // Step 1 is index 0, and long long keeps a very large DWORD from wrapping back into
            // range. Out of range, only the group and style are filled in.
            if (index < 0 || index >= kSecondStyleEntries) return c;
            // Portrait from a tray at step 3, with neither selector two nor a turn, reads kT1[2],
            // which is POP_CD2.
            const Entries& table = *kSecondTables[page.manualSlot][selector == kSelectorTwo][turned];
            c.picture = table[std::size_t(index)];
        }
        c.templateId = page.manualSlot ? kTemplateManualSlot : kTemplateTray;
        c.kind = PictureKindOf(c.picture);
        c.texts = TextIdsFor(c.kind, c.group);
        return c;
    }

    // Here only the low word counts, so 0x10001 is step 1, unlike in the second style.
    const int row = int(step & 0xFFFF) + (page.portrait ? 0 : kLandscapeRows);
    if (row >= kFirstStyleRows) return c;
    c.templateId = kStepTemplates[kRowKind[row]][std::size_t(c.group)];
    // A turn implies portrait, so landscape pages reach kTableA through selector four alone.
    // Portrait step 3 with selector two gives POPUP6_QMRT, or POPUP5_QMRT when turned.
    const Pictures* table = nullptr;
    if (selector == kSelectorTwo)
        table = turned ? &kTableC : &kTableD;
    else
        table = turned || (selector == kSelectorFour && !page.portrait) ? &kTableA : &kTableB;
    c.picture = PopupName((*table)[std::size_t(row)]);
    return c;
}

// Leaves style, kind and texts at their defaults, and passes the language straight to
// LanguageGroup without consulting a stored one.
DuplexChoice ChooseManualFeedDialog(DWORD language)
{
    DuplexChoice c;
    c.group = LanguageGroup(language);
    c.templateId = kManualFeedTemplates[std::size_t(c.group)];
    c.picture = "POP_MANU";
    return c;
}

int WarningTemplate(Warning which, DWORD language)
{
    const std::size_t g = std::size_t(LanguageGroup(language));
    switch (which) {
        case Warning::Raw: return kRawTemplates[g];
        case Warning::Memfull: return kMemfullTemplates[g];
        case Warning::Diskfull: return kDiskfullTemplates[g];
    }
    // Reached when the argument holds a value that no case names.
    return kNoDialog;
}

int PictureKindOf(const std::string& picture)
{
    // The kind is the index in kKindNames, so the order there must agree with kMainOf and the
    // kinds tested in TextIdsFor.
    for (int k = 0; k < int(std::size(kKindNames)); ++k)
        if (quorvel::ascii::EqualNoCase(picture, kKindNames[k])) return k;
    return kKindNone;
}

DuplexTextIds TextIdsFor(int kind, int group)
{
    DuplexTextIds t;
    if (kind < 0 || kind >= int(std::size(kMainOf)) || group < 0 || group >= kGroupCount) return t;
    const UINT base = UINT(kStringBase[std::size_t(group)]);
    // Group 1 has base 300, so POP_CD2, kind 2, gets caption 302, main 312, second 314, OK 310 and
    // Cancel 311.
    t.caption = base + kCaption;
    t.ok = base + kOk;
    t.cancel = base + kCancel;
    t.main = base + kMainOf[kind];
    // From kKindManu up the main text is a run of four consecutive ids, the form JoinTexts takes.
    t.mainCount = kind >= kKindManu ? 4 : 1;
    if (kind == kKindCase) t.second = base + kSecond0;
    if (kind == kKindCd1) t.second = base + kSecond2;
    if (kind == kKindCd2) t.second = base + kSecond1;
    return t;
}

std::string LoadText(const quorvel::strings::Table& table, UINT id, int chars)
{
    std::string s = table.Get(id);
    if (s.size() <= std::size_t(chars)) return s;
    std::size_t end = 0;
    while (end < s.size()) {
        // The walk must begin at the start, as a trail byte can look like a lead byte. With chars
        // = 4, a two-byte character at offset 3 would end at 5, so the cut falls at 3.
        std::size_t next = end + (IsDBCSLeadByteEx(quorvel::codepage::kCp936, BYTE(s[end])) ? 2 : 1);
        if (next > std::size_t(chars)) break;
        end = next;
    }
    return s.substr(0, end);
}

std::string JoinTexts(const quorvel::strings::Table& table, UINT first, int count)
{
    std::string out;
    // Each part is cut to kTextChars by itself and joined without a separator; a count of 0 gives
    // an empty string.
    for (int i = 0; i < count; ++i) out += LoadText(table, first + UINT(i), kTextChars);
    return out;
}

}  // namespace quorvel::duplexdlg
