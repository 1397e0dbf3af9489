// Which template, picture and texts a call shows: every row of the picture
// tables, the template tables by group, the 0xFFFF rule, and calls past the
// tables' ends.
#include "choose.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using namespace quorvel::duplexdlg;

// The defaults describe the plainest call: first style, step 0, portrait, automatic source,
// default language group. Each test names only the fields in which it differs.
struct Call {
    DWORD step = 0;
    SHORT orientation = DMORIENT_PORTRAIT;
    SHORT source = DMBIN_AUTO;
    DWORD selector = 0;
    WORD turn = 0;
    bool second = false;
    DWORD language = 2052;
    DWORD stored = 2052;
};

// Writes the call into the raw record at the offsets the chooser reads: selector at 0x48 (4
// bytes), turn at 0x58 (2 bytes), style flag at 0x101 (1 byte). A change to the record's layout
// has to be made here as well.
DuplexChoice Choose(const Call& c)
{
    std::array<BYTE, kRecordSize> record{};
    std::memcpy(&record[0x48], &c.selector, 4);
    std::memcpy(&record[0x58], &c.turn, 2);
    record[0x101] = c.second ? 1 : 0;
    // dmFields stays 0, yet the tests expect orientation and source to take effect, so the choice
    // must not depend on those flag bits.
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    dm.dmOrientation = c.orientation;
    dm.dmDefaultSource = c.source;
    return ChooseDuplexDialog(record.data(), &dm, c.step, c.language, c.stored);
}

// The tables as written down for the dialogs, kept apart from the code's.
const std::array<int, 14> kA = {1, 6, 6, 5, 5, 6, 6, 1, 5, 5, 6, 6, 6, 6};
// The index is the row: the step on a portrait page, the step plus 7 on any other. The value is
// the number in the picture's name, so 5 means POPUP5_QMRT.
const std::array<int, 14> kB = {1, 6, 6, 5, 5, 6, 6, 1, 6, 6, 5, 5, 5, 5};
const std::array<int, 14> kC = {1, 6, 6, 5, 5, 5, 5, 1, 5, 5, 6, 6, 5, 5};
const std::array<int, 14> kD = {1, 5, 5, 6, 6, 6, 6, 1, 6, 6, 5, 5, 6, 6};
// Template ids of the default language group by row. They depend on the row alone, whichever
// picture table applies.
const std::array<int, 14> kRowTemplate = {101, 123, 123, 124, 124, 123, 123, 101, 123, 123, 124, 124, 124, 124};

std::string Popup(int n) { return "POPUP" + std::to_string(n) + "_QMRT"; }

TEST(WistalChoose, TheEdgeCasesOfTheDialogs)
{
    // All defaults: portrait step 0 is row 0, whose picture is number 1.
    DuplexChoice c = Choose({});
    EXPECT_EQ(c.style, kFirstStyle);
    EXPECT_EQ(c.templateId, 101);
    EXPECT_EQ(c.picture, "POPUP1_QMRT");

    // Step 3 in landscape is row 10.
    c = Choose({.step = 3, .orientation = DMORIENT_LANDSCAPE});
    // Landscape adds 7, so step 3 becomes row 10.
    EXPECT_EQ(c.templateId, 124);
    EXPECT_EQ(c.picture, "POPUP5_QMRT") << "B[10]";
    // On a landscape page selector 4 switches from B to A, where row 10 holds 6 instead of 5; the
    // template stays the same.
    c = Choose({.step = 3, .orientation = DMORIENT_LANDSCAPE, .selector = 4});
    EXPECT_EQ(c.picture, "POPUP6_QMRT") << "A[10]";

    // Second style, tray, step 0.
    c = Choose({.second = true});
    // DMBIN_AUTO counts as the tray. In the expected texts, 2 is the caption, the main text is
    // string 1 alone, and 3 is the second text.
    EXPECT_EQ(c.style, kSecondStyle);
    EXPECT_EQ(c.templateId, 228);
    EXPECT_EQ(c.picture, "POP_CASE");
    EXPECT_EQ(c.kind, kKindCase);
    EXPECT_EQ(c.texts, (DuplexTextIds{2, 10, 11, 1, 1, 3}));

    // Second style, manual slot, step 2, portrait, selector 1: M1[1].
    c = Choose({.step = 2, .source = DMBIN_MANUAL, .selector = 1, .second = true});
    // Step 0 has a picture of its own outside the tables, so portrait step 2 is entry 2 - 1 = 1.
    EXPECT_EQ(c.templateId, 229);
    EXPECT_EQ(c.picture, "POP_MD1");
    EXPECT_EQ(c.kind, kKindMd1);
    EXPECT_EQ(c.texts, (DuplexTextIds{2, 10, 11, 5, 4, 0})) << "strings 5 to 8 joined";
    c = Choose({.source = DMBIN_MANUAL, .second = true});
    // Step 0 of the manual slot shows the blank-sheet picture. Its main text joins four strings
    // from 15 on, and the 0 means no second text.
    EXPECT_EQ(c.picture, "POP_MANU");
    EXPECT_EQ(c.texts, (DuplexTextIds{2, 10, 11, 15, 4, 0}));

    // Without a record or a devmode: zeros, so first style, and not portrait.
    c = ChooseDuplexDialog(nullptr, nullptr, 0, 2052, 2052);
    // A missing devmode gives orientation 0, which is not portrait, so step 0 lands on row 7.
    EXPECT_EQ(c.templateId, 101);
    EXPECT_EQ(c.picture, "POPUP1_QMRT") << "row 7";
    c = ChooseDuplexDialog(nullptr, nullptr, 1, 2052, 2052);
    // Step 1 gives row 8, where B holds 6 and A holds 5, so the picture proves which table was
    // used.
    EXPECT_EQ(c.picture, "POPUP6_QMRT") << "row 8 of B";
}

TEST(WistalChoose, EveryRowOfThePictureTables)
{
    // Selector 2 picks C or D, selector 0 picks A or B; a turn of 90 picks the first of each pair
    // and 0 the second.
    struct Table {
        const char* name;
        const std::array<int, 14>& rows;
        DWORD selector;
        WORD turn;
    } tables[] = {{"A", kA, 0, 90}, {"B", kB, 0, 0}, {"C", kC, 2, 90}, {"D", kD, 2, 0}};
    for (const Table& t : tables)
        for (int row = 0; row < 14; ++row) {
            SCOPED_TRACE(std::string(t.name) + "[" + std::to_string(row) + "]");
            // A portrait page reaches every row by its step.
            DuplexChoice c = Choose({.step = DWORD(row), .selector = t.selector, .turn = t.turn});
            EXPECT_EQ(c.templateId, kRowTemplate[std::size_t(row)]);
            EXPECT_EQ(c.picture, Popup(t.rows[std::size_t(row)]));
        }
    // A page that is not portrait starts at row 7: never turned, so B (A with selector 4) or D.
    for (int step = 0; step < 7; ++step) {
        SCOPED_TRACE(step);
        const std::size_t row = std::size_t(step + 7);
        // Orientation 0 is tested beside landscape because every value other than portrait must
        // behave alike.
        for (SHORT orient : {SHORT(DMORIENT_LANDSCAPE), SHORT(0)}) {
            // The turn of 90 has no effect here: a portrait page would use A, this one stays with
            // B.
            EXPECT_EQ(Choose({.step = DWORD(step), .orientation = orient, .turn = 90}).picture, Popup(kB[row]));
            EXPECT_EQ(Choose({.step = DWORD(step), .orientation = orient, .selector = 4}).picture, Popup(kA[row]));
            EXPECT_EQ(Choose({.step = DWORD(step), .orientation = orient, .selector = 2, .turn = 90}).picture,
                      Popup(kD[row]));
            EXPECT_EQ(Choose({.step = DWORD(step), .orientation = orient}).templateId, kRowTemplate[row]);
        }
    }
    // Selector 4 on a portrait page is plain B (or A when turned).
    EXPECT_EQ(Choose({.step = 3, .selector = 4}).picture, Popup(kB[3]));
}

TEST(WistalChoose, EveryEntryOfTheSecondStyleTables)
{
    using Entries = std::array<const char*, 12>;
    // Entry i belongs to portrait step i + 1. M tables serve the manual slot and T tables the
    // tray; a pair with the same number has the same pattern of 1 and 2, so an edit to one calls
    // for a look at the other.
    const Entries M1 = {"MD1", "MD1", "MD2", "MD2", "MD1", "MD1", "MD1", "MD1", "MD2", "MD2", "MD2", "MD2"};
    const Entries T1 = {"CD1", "CD1", "CD2", "CD2", "CD1", "CD1", "CD1", "CD1", "CD2", "CD2", "CD2", "CD2"};
    const Entries M2 = {"MD1", "MD1", "MD2", "MD2", "MD1", "MD1", "MD2", "MD2", "MD1", "MD1", "MD1", "MD1"};
    const Entries T2 = {"CD1", "CD1", "CD2", "CD2", "CD1", "CD1", "CD2", "CD2", "CD1", "CD1", "CD1", "CD1"};
    const Entries M3 = {"MD1", "MD1", "MD2", "MD2", "MD2", "MD2", "MD1", "MD1", "MD2", "MD2", "MD1", "MD1"};
    const Entries T3 = {"CD1", "CD1", "CD2", "CD2", "CD2", "CD2", "CD1", "CD1", "CD2", "CD2", "CD1", "CD1"};
    const Entries M4 = {"MD2", "MD2", "MD1", "MD1", "MD1", "MD1", "MD1", "MD1", "MD2", "MD2", "MD1", "MD1"};
    const Entries T4 = {"CD2", "CD2", "CD1", "CD1", "CD1", "CD1", "CD1", "CD1", "CD2", "CD2", "CD1", "CD1"};
    // The selector and the turn decide the table number: selector 2 gives 3, or 4 when turned; the
    // other selectors tried here give 1, or 2 when turned.
    struct Table {
        const char* name;
        const Entries& entries;
        bool manual;
        DWORD selector;
        bool turned;
    } tables[] = {{"M1", M1, true, 1, false}, {"T1", T1, false, 4, false}, {"M2", M2, true, 0, true},
                  {"T2", T2, false, 0, true}, {"M3", M3, true, 2, false},  {"T3", T3, false, 2, false},
                  {"M4", M4, true, 2, true},  {"T4", T4, false, 2, true}};
    for (const Table& t : tables)
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(std::string(t.name) + "[" + std::to_string(i) + "]");
            // The step starts at 1, as step 0 shows POP_CASE or POP_MANU without using a table.
            // DMBIN_UPPER stands for a source other than the manual slot.
            Call call{.step = DWORD(i + 1),
                      .source = SHORT(t.manual ? DMBIN_MANUAL : DMBIN_UPPER),
                      .selector = t.selector,
                      .turn = WORD(t.turned ? 90 : 0),
                      .second = true};
            DuplexChoice c = Choose(call);
            const std::string want = std::string("POP_") + t.entries[std::size_t(i)];
            EXPECT_EQ(c.picture, want);
            EXPECT_EQ(c.templateId, t.manual ? 229 : 228);
            EXPECT_EQ(c.kind, PictureKindOf(want));
            // Entry 6 is reached by portrait step 7 and by landscape step 1, entry 11 by steps 12
            // and 6. Turned tables are left out of this second check.
            if (!t.turned && i >= 6) {
                // The same entry from a landscape page, six steps earlier.
                call.step = DWORD(i - 5);
                call.orientation = DMORIENT_LANDSCAPE;
                EXPECT_EQ(Choose(call).picture, want);
            }
        }
}

TEST(WistalChoose, TextsByKindAndGroup)
{
    // Kind: main id and count, second id (default group).
    const std::tuple<const char*, UINT, int, UINT> kinds[] = {
        {"POP_CASE", 1, 1, 3},  {"POP_CD1", 12, 1, 13}, {"POP_CD2", 12, 1, 14},
        {"POP_MANU", 15, 4, 0}, {"POP_MD1", 5, 4, 0},   {"pop_md2", 5, 4, 0},
    };
    // The last row is in lower case on purpose: PictureKindOf must ignore case.
    for (auto [name, main, count, second] : kinds) {
        SCOPED_TRACE(name);
        DuplexTextIds t = TextIdsFor(PictureKindOf(name), kDefaultGroup);
        EXPECT_EQ(t.main, main);
        EXPECT_EQ(t.mainCount, count);
        EXPECT_EQ(t.second, second);
    }
    // First-style pictures have no kind, and a call without a kind yields ids that are all zero.
    EXPECT_EQ(PictureKindOf("POPUP1_QMRT"), kKindNone);
    EXPECT_EQ(TextIdsFor(kKindNone, kDefaultGroup), DuplexTextIds{});
    // Columns: captions of every group; the Russian column uses the default strings.
    const UINT captions[] = {202, 302, 102, 602, 402, 502, 2, 702, 802, 2};
    // A group's ids are the default ids plus a fixed offset: caption 2 becomes 202 in column 0 and
    // 102 in column 2. Column 9 has offset 0, like the default group in column 6.
    for (int g = 0; g < kGroupCount; ++g) EXPECT_EQ(TextIdsFor(kKindCase, g).caption, captions[g]) << g;
    // The offset applies to each id but not to the string count: 12 and 13 become 112 and 113,
    // while the count stays 1.
    EXPECT_EQ(TextIdsFor(kKindCd1, kGerman), (DuplexTextIds{102, 110, 111, 112, 1, 113}));
    EXPECT_EQ(TextIdsFor(kKindCd2, kDanish), (DuplexTextIds{802, 810, 811, 812, 1, 814}));
    EXPECT_EQ(TextIdsFor(kKindManu, kItalian).main, 615u);
    EXPECT_EQ(TextIdsFor(kKindMd1, kSpanish).main, 705u);
    // The second style's group is the call's.
    DuplexChoice c = Choose({.second = true, .language = 1031});
    // In the second style the language changes only the group and the texts, whereas the first
    // style has separate templates per group.
    EXPECT_EQ(c.group, kGerman);
    EXPECT_EQ(c.templateId, 228) << "one template for every group";
    EXPECT_EQ(c.texts.main, 101u);
}

TEST(WistalChoose, TemplatesByGroupAndTheStoredLanguage)
{
    // All these arrays are indexed by LanguageGroupId, so a new or moved group needs a change at
    // the same position in each. Column 6 is the default group, and its 101, 123 and 124 match
    // kRowTemplate.
    const DWORD languages[] = {1043, 1036, 1031, 1040, 1044, 1053, 2052, 1034, 1030, 1049};
    const int step0[] = {122, 127, 130, 133, 136, 139, 101, 142, 211, 221};
    const int step1[] = {125, 128, 131, 134, 137, 140, 123, 143, 212, 222};
    const int step3[] = {126, 129, 132, 135, 138, 141, 124, 144, 213, 223};
    const int feed[] = {103, 105, 131, 104, 106, 108, 181, 107, 214, 224};
    const int raw[] = {146, 147, 148, 149, 150, 145, 102, 151, 217, 227};
    const int memfull[] = {158, 175, 176, 177, 168, 170, 158, 169, 216, 226};
    const int diskfull[] = {166, 157, 156, 155, 171, 173, 166, 172, 210, 220};
    for (int g = 0; g < kGroupCount; ++g) {
        SCOPED_TRACE(languages[g]);
        // Stops the test at once if the order of the languages is off, since every later
        // comparison in the loop relies on it.
        ASSERT_EQ(LanguageGroup(languages[g]), g);
        EXPECT_EQ(Choose({.step = 0, .language = languages[g]}).templateId, step0[g]);
        EXPECT_EQ(Choose({.step = 1, .language = languages[g]}).templateId, step1[g]);
        EXPECT_EQ(Choose({.step = 3, .language = languages[g]}).templateId, step3[g]);
        // 0xFFFF: the stored language's group.
        EXPECT_EQ(Choose({.step = 3, .language = 0xFFFF, .stored = languages[g]}).templateId, step3[g]);
        // The second style has one template for all groups, so the group itself is compared.
        EXPECT_EQ(Choose({.second = true, .language = 0xFFFF, .stored = languages[g]}).group, g);
        // The manual feed and the warnings map the id directly.
        EXPECT_EQ(ChooseManualFeedDialog(languages[g]).templateId, feed[g]);
        EXPECT_EQ(WarningTemplate(Warning::Raw, languages[g]), raw[g]);
        EXPECT_EQ(WarningTemplate(Warning::Memfull, languages[g]), memfull[g]);
        EXPECT_EQ(WarningTemplate(Warning::Diskfull, languages[g]), diskfull[g]);
    }
    // 0xFFFF is taken as an ordinary unknown id and falls into the default group, which gives 181
    // here and 102 for the raw warning.
    EXPECT_EQ(ChooseManualFeedDialog(0xFFFF).templateId, 181) << "no 0xFFFF rule";
    EXPECT_EQ(ChooseManualFeedDialog(1036).picture, "POP_MANU");
    EXPECT_EQ(WarningTemplate(Warning::Raw, 0xFFFF), 102);
}

TEST(WistalChoose, CallsPastTheTablesShowNothing)
{
    // Pairs of cases sit on both sides of each limit. The first style has rows 0 to 13, so
    // landscape ends at step 6 (6 + 7 = 13). The second style ends at portrait step 12 or
    // landscape step 6. It also compares the whole step: 0x10001 is past the end, while the first
    // style cuts 0x10000 down to step 0.
    struct Case {
        const char* what;
        Call call;
        int templateId;
    } cases[] = {
        {"landscape step 6 is row 13", {.step = 6, .orientation = DMORIENT_LANDSCAPE}, 124},
        {"landscape step 7 is row 14", {.step = 7, .orientation = DMORIENT_LANDSCAPE}, kNoDialog},
        {"portrait step 13", {.step = 13}, 124},
        {"portrait step 14", {.step = 14}, kNoDialog},
        {"portrait step 0xFFFF", {.step = 0xFFFF}, kNoDialog},
        {"the first style reads the low word", {.step = 0x10000}, 101},
        {"second style, portrait step 12", {.step = 12, .second = true}, 228},
        {"second style, portrait step 13", {.step = 13, .second = true}, kNoDialog},
        {"second style, landscape step 6", {.step = 6, .orientation = DMORIENT_LANDSCAPE, .second = true}, 228},
        {"second style, landscape step 7", {.step = 7, .orientation = DMORIENT_LANDSCAPE, .second = true}, kNoDialog},
        {"second style, step 0x10001", {.step = 0x10001, .second = true}, kNoDialog},
        {"second style, step 0xFFFFFFFF", {.step = 0xFFFFFFFF, .second = true}, kNoDialog},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DuplexChoice d = Choose(c.call);
        EXPECT_EQ(d.templateId, c.templateId);
        // The picture must be empty exactly when there is no dialog, so a caller never gets one
        // without the other.
        EXPECT_EQ(d.picture.empty(), c.templateId == kNoDialog);
    }
}

}  // namespace
