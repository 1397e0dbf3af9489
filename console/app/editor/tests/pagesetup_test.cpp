// The editor's widget-free rules headless: the page-setup rules on the shipped
// oid.dat, the record readers, the capability, ROM and tray texts, and the
// panel actions' codes and objects.
#include "quorvel/console/app/editor/info_pages.h"
#include "quorvel/console/app/editor/pagesetup.h"

#include "quorvel/console/engine.h"
#include "quorvel/console/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace quorvel::console {
namespace {

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps every byte
// as stored.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps zero bytes, at which a plain string literal would end when made into a string.
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

// Runs the rules on real settings without a printer. The pitch lives here and the rules write to
// it, so a test sees the new pitch even though Rules() makes a fresh object for each call.
struct PageSetupTest : ::testing::Test {
    // Declared before the settings built on it, so it is destroyed after them.
    SnmpEngine engine;
    std::unique_ptr<CPrinterSettings> s = std::make_unique<CPrinterSettings>(engine);
    int pitch = 1200;

    // Tests also call this midway to get back to the starting items. It does not reset the pitch,
    // so they set that themselves.
    void SetUp() override
    {
        ASSERT_TRUE(s->ReadOidDat(Slurp(TESSIK_DATA_DIR "/oid.dat")));
        // Letter, portrait, every group at 1/2 in top and bottom, margins 0 and 80.
        Current(8, 1);
        Current(9, 1);
        for (int left : {45, 50, 55}) {
            Current(left, 0);
            Current(left + 1, 80);
            Current(left + 2, 50);
            Current(left + 3, 50);
            Current(left + 4, 60);
        }
    }
    // Plays a value reported by the printer: it is written straight to the variable and the mark
    // is cleared, so a mark seen later comes from the code under test.
    void Current(int item, int value)
    {
        CSettingItem& i = s->GetItem(item);
        i.var.type = BerTag::Integer;
        i.var.integer = value;
        i.changed = 0;
    }
    int Update(int item) { return s->GetItem(item).GetEffectiveInteger(); }
    bool Changed(int item) { return s->GetItem(item).changed != 0; }
    PageSetupRules Rules() { return PageSetupRules(*s, pitch); }
};

TEST_F(PageSetupTest, LinesPerPageFromPaperMarginsAndPitch)
{
    // By the formula, (3300 - 300) * 24 gives 60 at pitch 1200, 200 at 360 and 2 at 36000, the
    // last two being clamped. Landscape gives (2550 - 300) * 24 / 1200 = 45.
    struct Case {
        const char* what;
        int orientation, pitch, lines;
    } cases[] = {
        {"Letter portrait, 1/2 in and 1/2 in", 1, 1200, 60},
        {"the same in landscape", 2, 1200, 45},
        {"200 lines are stored as 128", 1, 360, 128},
        {"2 lines are stored as 5", 1, 36000, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Has to follow SetUp, which puts the orientation back to portrait.
        Current(8, c.orientation);
        pitch = c.pitch;
        Rules().RecomputeLinesPerPage(0);
        for (int n : {49, 54, 59}) EXPECT_EQ(c.lines, Update(n)) << n;
        // SetUp already stored 60, and storing the same value again is no change.
        EXPECT_EQ(c.lines != 60, Changed(49));
    }
}

TEST_F(PageSetupTest, LandscapeSetsSideMarginsPresetsAndLines)
{
    s->GetItem(8).SelectChoice(1);  // landscape
    // Any pitch other than 1200 would do; it shows that turning the page resets it.
    pitch = 900;
    Rules().OnOrientation();
    EXPECT_EQ(1200, pitch);
    for (int left : {45, 50, 55}) {
        EXPECT_EQ(0, Update(left));
        EXPECT_EQ(106, Update(left + 1));
    }
    EXPECT_EQ(50, Update(47));
    EXPECT_EQ(50, Update(48));
    for (int item : {52, 53, 57, 58}) EXPECT_EQ(33, Update(item)) << item;
    // Group 1 has the wider margins: (2550 - 100 * 3) * 24 / 1200 = 45.
    EXPECT_EQ(45, Update(49));
    // (2550 - 66 * 3) * 24 / 1200 = 47.04
    EXPECT_EQ(47, Update(54));
    EXPECT_EQ(47, Update(59));

    // A top margin of group 2 recomputes that group only, and marks it.
    s->GetItem(52).SelectChoice(3);
    Rules().OnTopBottom(52);
    EXPECT_EQ((2550 - (100 + 33) * 3) * 24 / 1200, Update(54));
    EXPECT_TRUE(Changed(54));
    EXPECT_EQ(47, Update(59));
}

TEST_F(PageSetupTest, SideMarginClamps)
{
    // Left 95 is held to 80 - 10 = 70. Left 90 has room up to 170, but Letter allows 70. Right 5
    // is raised to 20 + 10 = 30, and right 150 drops to 70 + 10 = 80.
    struct Case {
        const char* what;
        int item, value, other, want;
    } cases[] = {
        {"left 95 with right 80", 45, 95, 80, 70},     {"left below 0", 50, -5, 80, 0},
        {"left capped by the paper", 55, 90, 180, 70}, {"right 5 with left 20", 46, 5, 20, 30},
        {"right capped by the paper", 51, 150, 0, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const bool left = PageSetupRules::FieldRule(c.item) == 'L';
        // The item under test is set as an edit would set it, its neighbour as a value from the
        // printer; the clamp has to use the effective value of both.
        s->GetItem(c.item).SetUpdateInteger(c.value);
        Current(left ? c.item + 1 : c.item - 1, c.other);
        const int shown = left ? Rules().ClampLeftMargin(c.item) : Rules().ClampRightMargin(c.item);
        // The returned number is for the field to show and has to match the one stored.
        EXPECT_EQ(c.want, shown);
        EXPECT_EQ(c.want, Update(c.item));
    }
}

TEST_F(PageSetupTest, LinesSetThePitchAndABadPitchIsNotStored)
{
    EXPECT_EQ(66, Rules().ClampLinesPerPage(49, 66));
    // (3300 - 300) * 24 / 66 = 1090.9, cut to 1090.
    EXPECT_EQ(1090, pitch);
    EXPECT_EQ(128, Rules().ClampLinesPerPage(54, 500));
    // Raised to 5 before the pitch is worked out, so a typed 0 never becomes the divisor.
    EXPECT_EQ(5, Rules().ClampLinesPerPage(59, 0));

    // Margins as the printer reported them can leave no page.
    pitch = 1090;
    Current(47, 1000);
    Current(48, 1000);
    // Two margins of 1000 take 6000 from a length of 3300. The negative result is dropped and the
    // earlier pitch stays.
    Rules().ClampLinesPerPage(49, 60);
    EXPECT_EQ(1090, pitch);
    // Lines from a pitch of 0 are not computed either.
    SetUp();
    pitch = 0;
    Rules().RecomputeLinesPerPage(0);
    EXPECT_EQ(60, Update(49));
}

TEST_F(PageSetupTest, OutsideTheTablesNothingMoves)
{
    // Without a matching choice the paper index falls outside the tables, so neither margins nor
    // lines are written.
    Current(9, 77);  // no paper choice
    Rules().OnPaper();
    Rules().RecomputeLinesPerPage(0);
    EXPECT_EQ(80, Update(46));
    EXPECT_EQ(60, Update(49));
    EXPECT_FALSE(Changed(46));

    SetUp();
    CSettingItem& top = s->GetItem(47);
    // Adds a seventh choice, one more than the margin table has. The item can then hold a valid
    // choice for which there is no margin.
    top.choiceLabels.push_back("3 in");
    top.choiceValues.push_back(300);
    Current(47, 300);  // choice 6
    ASSERT_EQ(6, top.FindChoice(2));
    Rules().RecomputeLinesPerPage(+1, 47);
    // Group 1 is passed over, while group 2 is still computed and comes to 60 again.
    Rules().RecomputeLinesPerPage(0);
    EXPECT_EQ(60, Update(49));
    EXPECT_EQ(60, Update(54));
    // 20 is the first index past the paper tables, as 6 is past the margin choices.
    EXPECT_EQ(PageSetupRules::PageLength(20, false), -1);
    EXPECT_EQ(PageSetupRules::MarginValue(6), -1);
}

TEST(RecordsTest, Lines)
{
    // Two records of tag, flag, length and value, with FF as the end: tag 0x77 (119) holds 0x03E8
    // = 1000, tag 0x72 (114) holds 7. Their flag of 0 does not keep them from being read.
    const std::string remaining = Bytes({0x77, 0x00, 0x02, 0x03, 0xE8, 0x72, 0x00, 0x01, 0x07, 0xFF});
    // The same layout holds for the streams below, where a flag of 0 hides a record. 0x01F4 is 500
    // pages, and 0x254E is 9550, shown as 95.5%. State records take one byte whatever their length
    // says, so the next tag follows at once. A length of 7 takes no bytes, giving 0 for the drum
    // count, and a record cut short uses the bytes that are there.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"page count", Bytes({0x00, 0x01, 0x02, 0x01, 0xF4, 0xFF}), {"Page Count          500 (pages)"}},
        {"not displayed", Bytes({0x00, 0x00, 0x02, 0x01, 0xF4, 0xFF}), {}},
        {"PF kit with its remaining pages",
         Bytes({0x35, 0x01, 0x01, 0x02}),
         {"PF Kit1       REPLACE (1000 pages remaining)"}},
        {"OPC belt counts images", Bytes({0x53, 0x01, 0x01, 0x01}), {"OPC Belt    OK (7 images remaining)"}},
        {"a part without its record", Bytes({0x54, 0x01, 0x01, 0x09}), {"Fuser Unit   Unknown "}},
        {"drum life", Bytes({0x41, 0x01, 0x02, 0x25, 0x4E}), {"Drum life       95.5%"}},
        {"state byte whatever the length says",
         Bytes({0x31, 0x01, 0x03, 0x02, 0x32, 0x01, 0x01, 0x04}),
         {"Toner (K)     LOW", "Toner (C)     No Cartridge"}},
        {"remaining tags and unknown tags pass over",
         Bytes({0x77, 0x01, 0x02, 0x03, 0xE8, 0x05, 0x00, 0x01, 0x01, 0x02}),
         {"Page Count          2 (pages)"}},
        {"a length outside 1 to 4 takes no value",
         Bytes({0x11, 0x01, 0x07, 0x16, 0x01, 0x01, 0x09}),
         {"Drum Count          0", "Image Total          9 (images)"}},
        {"cut short", Bytes({0x00, 0x01, 0x04, 0x01}), {"Page Count          1 (pages)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.lines, RecordLines(c.bytes, remaining));
    }
    EXPECT_EQ("", RemainingText("", 119));
    // The end byte comes first, so the matching tag behind it must not be found.
    EXPECT_EQ("", RemainingText(Bytes({0xFF, 0x77, 0x00, 0x01, 0x01}), 119));

    // No end byte in 127 bytes: reading stays inside them.
    std::string open;
    // Repeats 35 04 04, so neither reader meets an end byte before the data runs out.
    for (int i = 0; i < 127; ++i) open += static_cast<char>(i % 3 == 0 ? 0x35 : 0x04);
    EXPECT_FALSE(RecordLines(open, open).empty());
    // Cuts a record at each point from nothing to its full six bytes. The text does not matter
    // here, only that reading ends.
    for (std::size_t n = 0; n <= 6; ++n) RecordLines(Bytes({0x41, 0x01, 0x04, 0x25, 0x4E, 0x00}).substr(0, n), "");
}

TEST(InfoTextsTest, CapabilitiesTraysAndPanel)
{
    CapabilityFacts f;
    f.family = 2;
    // 4194304 bytes are 4 times 1048576, hence 4 MB in the text.
    f.memory = 4194304;
    f.mediaPath = 3;
    // Counted from 0, so entry 1 is shown as Slot2.
    f.hdd[1] = 1;
    f.hardwareType = 1536;
    EXPECT_EQ(
        (std::vector<std::string>{"16 Pages Per Minute (mono)", "4 Pages Per Minute (color)", "PCL 6/5c",
                                  "QV-Script Level2", "HP-GL", "IBM Proprinter XL", "EPSON FX-850", "Memory : 4 MB",
                                  "Duplex Unit  Installed", "Slot2 HDD  Installed", "Parallel", "Serial", "KT-520h"}),
        CapabilityLines(f));
    // Starts from defaults again, or the duplex and disk lines of the first case would stay.
    f = CapabilityFacts{};
    f.family = 3;
    // The largest 32-bit count is one byte short of 4096 MB and is rounded down to 4095. The LL
    // type keeps it positive.
    f.memory = 0xFFFFFFFFLL;
    f.hardwareType = 2184;
    EXPECT_EQ((std::vector<std::string>{"12 Pages Per Minute (mono)", "PCL 6", "QV-Script Level2", "IBM Proprinter XL",
                                        "EPSON FX-850", "Memory : 4095 MB", "Parallel", "USB", "KT-630h (type 1)"}),
              CapabilityLines(f));
    // The hardware type is the same as before; the family alone decides between type 1 and type 2.
    f.family = 1;
    EXPECT_EQ("KT-630h (type 2)", CapabilityLines(f).back());
    f.hardwareType = 7;
    EXPECT_EQ("Unknown", CapabilityLines(f).back());

    EXPECT_EQ("Letter", TrayPaperText("Letter 8 1/2 x 11 in"));
    EXPECT_EQ("13 x 19", TrayPaperText("13 x 19 in"));
    EXPECT_EQ("No", TrayPaperText("No Data"));

    // The second argument changes the entries: 3 leaves a single button, 2 gives three.
    EXPECT_EQ((std::vector<std::string>{"Press Button"}), PanelEntries(kPagePanelButtons, 3));
    EXPECT_EQ(3u, PanelEntries(kPagePanelButtons, 2).size());
    struct Code {
        int page, position, code;
        const char* object;
    } codes[] = {
        {kPagePanelReset, 0, 0, "1.1"},   {kPagePanelReset, 1, 1, "1.2"},   {kPagePanelTest, 0, 2, "2.1"},
        {kPagePanelTest, 2, 4, "2.3"},    {kPagePanelTest, 3, 5, "2.4"},    {kPagePanelButtons, 0, 6, "4.1"},
        {kPagePanelButtons, 1, 7, "4.2"}, {kPagePanelButtons, 2, 8, "4.3"},
    };
    // Codes run on from page to page: 0 and 1 for reset, 2 to 5 for test, 6 to 8 for buttons. In
    // the object the second number is the position plus 1, so the third button, code 8, is 4.3.
    for (const Code& c : codes) {
        EXPECT_EQ(c.code, PanelActionCode(c.page, c.position));
        EXPECT_EQ(std::string(kPanelObjectBase) + "." + c.object + ".0", PanelObject(c.code));
    }
    EXPECT_EQ("Are you sure you wish to press the Form Feed button?", PanelQuestion(7, "Form Feed"));
    // A find result of 0 means the question starts with this text; what follows is left open.
    EXPECT_EQ(0u, PanelQuestion(0, "").find("Are you sure that you wish to reset the printer,\r\n"));
}

}  // namespace
}  // namespace quorvel::console
