// oid.dat, Resource.dat, model and family codes, item operations.
#include "quorvel/console/testing/support.h"

#include "quorvel/console/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

using namespace quorvel::console;
using namespace quorvel::console::consoletest;

namespace {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each kind of section is read in a pass of its own over the same text, so the tests loop over all
// three.
const ResourceSection kSections[] = {ResourceSection::Pages, ResourceSection::ExcludedChoices,
                                     ResourceSection::ReadOnlyItems};

// engine is declared before ps because members are destroyed in reverse order: the settings built
// on the engine go first.
struct ModelFixture : ::testing::Test {
    SnmpEngine engine;
    std::unique_ptr<CPrinterSettings> ps;
    void SetUp() override
    {
        Fresh();
        ScriptBoxes();
    }
    // A new, empty model.
    void Fresh() { ps = std::make_unique<CPrinterSettings>(engine); }
};

TEST_F(ModelFixture, ShippedOidDat)
{
    ASSERT_TRUE(ps->LoadOidDat());
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(84, ps->GetLastItemIndex());
    // Slot 0 stays unused so that kinds 1 to 8 index the array directly. Every kind must occur at
    // least once in the shipped file.
    bool kinds[9] = {};
    for (int i = 0; i <= 84; ++i) {
        CSettingItem& it = ps->GetItem(i);
        // An item that no record filled has a count of 0, so this also shows that the indexes 0 to
        // 84 have no gaps.
        EXPECT_GE(it.oid.count, 2) << i;
        if (it.kind >= 1 && it.kind <= 8) kinds[it.kind] = true;
    }
    for (int k = 1; k <= 8; ++k) EXPECT_TRUE(kinds[k]) << "kind " << k;
    EXPECT_EQ("1.3.6.1.2.1.43.5.1.1.13.1", SnmpOidText(ps->GetItem(10).oid));
    EXPECT_EQ(2, ps->GetItem(8).kind);
    EXPECT_EQ(20u, ps->GetItem(9).choiceLabels.size());
    EXPECT_EQ("Letter 8 1/2 x 11 in", ps->GetItem(9).choiceLabels[0]);
    EXPECT_EQ("13 x 19 in", ps->GetItem(9).choiceLabels[15]);
    EXPECT_EQ(30u, ps->GetItem(62).choiceValues.size());
    EXPECT_EQ(BerTag::OctetString, ps->GetItem(62).CurrentType());
    EXPECT_EQ(8, ps->GetItem(62).kind);
    EXPECT_EQ("min", ps->GetItem(7).unit);
    EXPECT_EQ(5, ps->GetItem(49).minimum);
    EXPECT_EQ(128, ps->GetItem(49).maximum);
    EXPECT_EQ((std::vector<std::uint16_t>{0, 33, 50, 100, 150, 200}), ps->GetItem(47).choiceValues);
}

TEST_F(ModelFixture, OidDatRecordRules)
{
    // A record is a head line with index, OID, type and kind, then a line of names, then one more
    // line for kinds with choices or a range. Kind 1 has no third line, so a skipped record of
    // that kind, such as 42, must use up two lines and one such as 41 three, or the reader loses
    // its place.
    ps->ReadOidDat(
        "3,1.3.6.1.4.1.9.3.0,2,4,\r\nPick,Pick one,\r\n3,A,1,B,70000,C,3,\r\n"
        "90,1.3.6.1.4.1.9.90.0,2,2,\r\nBad,Bad,\r\nOff,1,On,2,\r\n"
        "5,1.3.6.1.4.1.70000.1,2,3,\r\nBig,Big,\r\n1,2,x,\r\n"
        "6,1.3.6.1.4.1.9.6.0,4,1,\r\nText,Text,\r\n"
        "40,1.3.6.1.4.1.9.40.0,2,3,\r\nRange,Range,\r\n1,\r\n"
        "41,1,2,3,\r\nOne,One,\r\n1,9,\r\n"
        "42,1.3.6.1.4.1.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9,2,1,\r\nLong,Long,\r\n"
        "43,1.3.6.1.4.1.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9,2,1,\r\nThirty,Thirty,\r\n");
    // Record 90 lies past the table's last index, 84, and does not raise the count; 43 is the
    // highest index taken.
    EXPECT_EQ(43, ps->GetLastItemIndex());
    EXPECT_EQ(0, ps->GetItem(41).oid.count) << "one sub-identifier skips the record, both its lines";
    EXPECT_EQ(0, ps->GetItem(42).oid.count) << "31 sub-identifiers skip the record";
    EXPECT_EQ(30, ps->GetItem(43).oid.count) << "the record after a skipped one";
    CSettingItem& pick = ps->GetItem(3);
    ASSERT_EQ(3u, pick.choiceValues.size());
    // Choice values are kept in 16 bits: 70000 - 65536 = 4464. A sub-identifier that large is not
    // wrapped but costs the whole record, as item 5 shows.
    EXPECT_EQ(4464, pick.choiceValues[1]);
    EXPECT_TRUE(pick.unit.empty());
    EXPECT_EQ(0, ps->GetItem(5).oid.count) << "a 70000 sub-identifier skips the record";
    EXPECT_EQ(BerTag::OctetString, ps->GetItem(6).CurrentType());
    EXPECT_EQ(1, ps->GetItem(40).minimum);
    EXPECT_EQ(0, ps->GetItem(40).maximum) << "missing fields are 0";
    // Choice rules.
    pick.var.integer = 3;
    // The argument selects which value is looked up: 0 is the current one and 2 the update. The
    // current 3 is the value of C, the choice at index 2.
    EXPECT_EQ(2, pick.FindChoice(0));
    EXPECT_EQ("C", pick.GetChoiceLabel(0));
    pick.var.integer = 9;
    EXPECT_EQ("No Data", pick.GetChoiceLabel(0));
    pick.var.integer = 1;
    // Value 1 belongs to choice 0, so excluding index 0 hides the choice even though the printer's
    // value still matches it.
    pick.excluded.push_back(0);
    EXPECT_EQ(kNoChoice, pick.FindChoice(0));
    // The update value becomes 3 while the current one is 1, which sets the changed flag. Setting
    // the update back to 1 clears it again, so the flag tells of a difference and not of an edit.
    pick.SelectChoice(2);
    EXPECT_EQ(1, pick.changed);
    EXPECT_EQ(3, pick.GetInteger(2));
    pick.SetUpdateInteger(1);
    EXPECT_EQ(0, pick.changed);
}

TEST_F(ModelFixture, MissingOidDat)
{
    // The current folder is searched first, and here it holds no oid.dat.
    quorvel::testing::TempDir dir("console-model");
    InFolder in(dir);
    ASSERT_TRUE(in.Entered());
    // The copy beside the test binary is found next.
    EXPECT_TRUE(ps->LoadOidDat());
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(ModelFixture, UpdateTextRoman8)
{
    ps->ReadOidDat("20,1.3.6.1.4.1.9.20.0,4,1,\r\nText,Text,\r\n");
    CSettingItem& it = ps->GetItem(20);
    const char cur[] = "Caf\xC5";  // Roman-8 for e-acute
    // Copies the four bytes without the string's ending zero; the length is set apart from them.
    std::memcpy(it.currentBytes, cur, 4);
    it.current.length = 4;
    EXPECT_EQ("Caf\xE9", it.GetOctetText(0));
    EXPECT_EQ("Caf\xE9", ps->GetValueText(20, 0)) << "shown converted";
    it.SetUpdateText("Caf\xE9");
    EXPECT_EQ(0, it.changed) << "equal to the display form";
    it.SetUpdateText("Caf\xE8");
    EXPECT_EQ(1, it.changed);
    // The update bytes are in the printer's character set: e-grave is 0xE8 in the display text and
    // 0xC9 in Roman-8.
    EXPECT_EQ(0xC9, it.updateBytes[3]);
    it.SetUpdateText("\x80");  // the euro sign has no Roman-8 form
    EXPECT_EQ('?', it.updateBytes[0]);
}

TEST_F(ModelFixture, ModelAndFamilyCodes)
{
    // Each row gives the codes expected for one identity. The version matters only to the model
    // code and compares as a decimal number, so 2.1 is above 2.09 and moves the QL-6610C from 2 to
    // 4. A version that starts with a letter, as v2.5, does not count as newer. The type helps
    // where the description is unknown: types 4 and 5 give models 6 and 7.
    struct Case {
        const char* description;
        const char* version;
        int type;
        int model;
        int family;
    } cases[] = {
        {"Quorvel QL-3390e", "1.10", 0, 0, 0},
        {"Quorvel QL-3390e", "2.00", 0, 3, 0},
        {"Quorvel QL-4450", "", 0, 1, 1},
        {"Quorvel QL-6610C", "2.09", 0, 2, 2},
        {"Quorvel QL-6610C", "2.1", 0, 4, 2},
        {"Quorvel QL-5380N", "", 0, 5, 3},
        {"Dravel DX4936N", "", 0, 5, 3},
        {"Quorvel QL-5380N series", "", 0, 5, 3},
        {"Quorvel QL-6610Ce", "", 0, 6, 4},
        {"Quorvel QL-7720C", "", 0, 7, 5},
        {"Quorvel QL-4450 ", "", 0, 0, 0},
        {"Other", "", 4, 6, 4},
        {"Other", "", 5, 7, 5},
        {"quorvel ql-4450", "", 0, 0, 0},
        {"Quorvel QL-6610C", "v2.5", 0, 2, 2},
    };
    // The second pass uses a locale with a decimal comma. A parse that followed the locale would
    // stop at the point, read 2.1 as 2 and answer model 2 instead of 4.
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
                << "the decimal-comma pass needs de_DE.UTF-8 (tools/setup.sh generates it)";
        }
        for (const auto& c : cases) {
            EXPECT_EQ(c.model, CPrinterSettings::ModelCodeFor(c.description, c.version, c.type))
                << c.description << " " << c.version;
            EXPECT_EQ(c.family, CPrinterSettings::FamilyCodeFor(c.description, c.type)) << c.description;
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, "C");
    // Slot 1 holds the description and slot 4 the version; GetModelCode must reach the same answer
    // from them as ModelCodeFor.
    ps->SetIdentity(1, 0, "Quorvel QL-6610C");
    ps->SetIdentity(4, 0, "2.1");
    EXPECT_EQ(4, ps->GetModelCode());
}

TEST_F(ModelFixture, ResourceDatSections)
{
    // The mark after the code tells the sections apart: a point for page lists, a colon for
    // excluded choices, a semicolon for read-only items. In a page section each line is one page,
    // and an empty line is an empty page, so 5,12,7 is page 1 and the line with 90 is page 3. An
    // exclusion line names the item first and then its choices.
    std::string text =
        "5.\r\n1,2,3,\r\n5,12,7,\r\n\r\n90,999,20002,10004,\r\n\r\n30000,30001,30002,\r\n\r\n"
        "5:\r\n9,1,2,20,\r\n13,4,\r\nnote without comma\r\n5;\r\n14,20,\r\n"
        "5:\r\n9,3,\r\n5;\r\n";
    ps->ReadOidDat(Slurp(TESSIK_DATA_DIR "/oid.dat"));
    for (ResourceSection w : kSections) ps->ReadResourceText(text, 5, w);
    EXPECT_EQ(3, ps->GetPageLength(1));
    EXPECT_EQ(5, ps->GetPageItem(1, 0));
    EXPECT_EQ(12, ps->GetPageItem(1, 1));
    EXPECT_EQ(7, ps->GetPageItem(1, 2));
    // Asking for an entry past the page's end is allowed and answers kNoChoice.
    EXPECT_EQ(kNoChoice, ps->GetPageItem(1, 3));
    EXPECT_EQ(3, ps->GetPageLength(3)) << "90 is dropped, 999, 20002 and 10004 kept whole";
    EXPECT_EQ(20002, ps->GetPageItem(3, 1));
    EXPECT_TRUE(ps->IsChoiceExcluded(9, 1));
    EXPECT_TRUE(ps->IsChoiceExcluded(9, 2));
    EXPECT_TRUE(ps->IsChoiceExcluded(9, 3)) << "a later section adds";
    EXPECT_TRUE(ps->IsChoiceExcluded(13, 4));
    EXPECT_FALSE(ps->IsChoiceExcluded(9, 4));
    // The three are 1 and 2 from the first section and 3 from the second.
    EXPECT_EQ(3u, ps->GetItem(9).excluded.size()) << "20 is above 14 and dropped";
    EXPECT_TRUE(ps->IsReadOnly(14));
    EXPECT_TRUE(ps->IsReadOnly(20));
    EXPECT_FALSE(ps->IsReadOnly(13));
    // The text has no section for code 4, so a new model read with that code stays empty.
    Fresh();
    for (ResourceSection w : kSections) ps->ReadResourceText(text, 4, w);
    EXPECT_EQ(0, ps->GetPageLength(1));
}

TEST_F(ModelFixture, ShippedResourceDatOnlyReadableItems)
{
    std::string oid = Slurp(TESSIK_DATA_DIR "/oid.dat");
    std::string res = Slurp(TESSIK_DATA_DIR "/Resource.dat");
    // Row n must give model code n. Rows 0 and 3 share a description, as do 2 and 4, and differ by
    // version alone.
    const char* descriptions[8][2] = {{"Quorvel QL-3390e", "1.10"}, {"Quorvel QL-4450", ""},
                                      {"Quorvel QL-6610C", "2.09"}, {"Quorvel QL-3390e", "2.00"},
                                      {"Quorvel QL-6610C", "2.1"},  {"Quorvel QL-5380N", ""},
                                      {"Quorvel QL-6610Ce", ""},    {"Quorvel QL-7720C", ""}};
    for (int code = 0; code < 8; ++code) {
        Fresh();
        ps->ReadOidDat(oid);
        ps->SetIdentity(1, 0, descriptions[code][0]);
        ps->SetIdentity(4, 0, descriptions[code][1]);
        // The readable flags follow from the identity, but the sections are read by the code
        // passed in. Both must mean the same model, or the check of the flags below would compare
        // two different printers.
        ASSERT_EQ(code, ps->GetModelCode());
        ps->SetReadableFlags();
        for (ResourceSection w : kSections) ps->ReadResourceText(res, code, w);
        EXPECT_EQ(13, ps->GetPageItem(4, 0));
        EXPECT_EQ(20002, ps->GetPageItem(4, 1));
        EXPECT_EQ(code >= 5 ? 3 : 0, ps->GetPageLength(5)) << code;
        EXPECT_EQ(code >= 6 ? 3 : 0, ps->GetPageLength(6)) << code;
        for (int p = 0; p < kPageCount; ++p)
            for (int k = 0; k < ps->GetPageLength(p); ++k) {
                int id = ps->GetPageItem(p, k);
                // Ids above 84, such as 20002 on page 4, are not items of the table and have no
                // flag to check.
                if (id <= 84) {
                    EXPECT_EQ(1, ps->GetItem(id).readable) << "code " << code << " item " << id;
                }
            }
    }
}

TEST_F(ModelFixture, TablesAndQueue)
{
    EXPECT_TRUE(CPrinterSettings::IsPrinterSpecific(0, 12));
    EXPECT_FALSE(CPrinterSettings::IsPrinterSpecific(1, 12));
    EXPECT_TRUE(CPrinterSettings::IsPrinterSpecific(7, 16));
    // The loop offers 0 to 89 more than once. Items 85 to 89 are outside the table and repeats are
    // dropped, which leaves 85 entries.
    for (int i = 0; i < 200; ++i) ps->QueueItem(i % 90);
    EXPECT_EQ(85u, ps->GetQueue().size());
    ps->QueueItem(3);
    // Queueing item 3 again moves nothing: item 0 is still at the front.
    EXPECT_EQ(0, ps->GetQueue()[0]);
    ps->ClearQueue();
    EXPECT_TRUE(ps->GetQueue().empty());
    ps->SetIdentity(3, 0, "");
    EXPECT_TRUE(ps->IsItemAbsent(18));
    EXPECT_TRUE(ps->IsItemAbsent(20003));
    ps->SetIdentity(3, 0, "Tray 2");
    EXPECT_FALSE(ps->IsItemAbsent(18));
    ps->SetIdentity(12, 3, "");
    EXPECT_FALSE(ps->IsDuplexUnavailable(80));
    ps->SetIdentity(12, 2, "");
    EXPECT_TRUE(ps->IsDuplexUnavailable(81));
    EXPECT_FALSE(ps->IsDuplexUnavailable(79));
}

}  // namespace

namespace {

// Lines are read whole however long; a page keeps at most 35 entries.
TEST_F(ModelFixture, LongLinesAndFullPages)
{
    // A reader with a fixed line buffer would take the rest of the 1500 letters for the next line,
    // and both the range of item 3 and the record after it would come out wrong.
    ps->ReadOidDat("3,1.3.6.1.4.1.9.3.0,2,3,\r\n" + std::string(1500, 'L') +
                   ",x,\r\n2,9,,\r\n"
                   "4,1.3.6.1.4.1.9.4.0,2,3,\r\nR,R,\r\n3,8,,\r\n");
    EXPECT_EQ(2, ps->GetItem(3).minimum);
    EXPECT_EQ(9, ps->GetItem(3).maximum);
    EXPECT_EQ(3, ps->GetItem(4).minimum) << "the record after the long line";
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += std::to_string(i % 5) + ",";
    // The first field of page 0 is 1200 letters and no number; it is dropped, and the 7 behind it
    // must still be found.
    std::string text = "0.\r\n" + std::string(1200, 'x') + ",7,\r\n12,\r\n" + forty + "\r\n\r\n\r\n\r\n\r\n";
    ps->ReadResourceText(text, 0, ResourceSection::Pages);
    ASSERT_EQ(1, ps->GetPageLength(0));
    EXPECT_EQ(7, ps->GetPageItem(0, 0));
    ASSERT_EQ(1, ps->GetPageLength(1));
    EXPECT_EQ(12, ps->GetPageItem(1, 0));
    EXPECT_EQ(35, ps->GetPageLength(2));
    // The last entry kept is number 34 of the forty, and 34 % 5 = 4.
    EXPECT_EQ(4, ps->GetPageItem(2, 34));
    // A header is known by the first of its marks.
    const std::string marks = "5;x.:\r\n14,\r\n\r\n\r\n\r\n\r\n\r\n";
    for (ResourceSection w : kSections) ps->ReadResourceText(marks, 5, w);
    EXPECT_TRUE(ps->IsReadOnly(14));
    EXPECT_EQ(1, ps->GetPageLength(0)) << "not a page section";
    EXPECT_TRUE(ps->GetItem(14).excluded.empty()) << "not an exclusion section";
}

}  // namespace

namespace {

// The shipped data files keep the rules the readers and the windows rely on.
TEST_F(ModelFixture, ShippedDataFileRules)
{
    std::string res = Slurp(TESSIK_DATA_DIR "/Resource.dat");
    std::istringstream in(res);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        EXPECT_LE(l.size(), 200u) << l;  // 199 and the CR
        // Lines are split at the LF alone, so the CR has to go before a line can equal a mark such
        // as 5: or 5; below.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    // Follows one code's exclusions as the reader does: the code with a colon opens a section, and
    // the first line without a comma ends it. That line must be the code with a semicolon, which
    // also opens the read-only items.
    for (int code = 0; code < 8; ++code) {
        std::string open = std::to_string(code) + ":", close = std::to_string(code) + ";";
        bool inExclusions = false;
        int sections = 0;
        for (const std::string& l : lines) {
            if (l == open) {
                EXPECT_FALSE(inExclusions) << "code " << code << ": a section not ended";
                inExclusions = true;
                ++sections;
            } else if (inExclusions && l.find(',') == std::string::npos) {
                EXPECT_EQ(close, l) << "code " << code << ": exclusions ended by another line";
                inExclusions = false;
            }
        }
        EXPECT_FALSE(inExclusions) << "code " << code;
        if (sections) {
            EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), close));
        }
    }
    // Two or more writable text items on codes 5-7.
    const char* printers[] = {"Quorvel QL-5380N", "Quorvel QL-6610Ce", "Quorvel QL-7720C"};
    for (const char* d : printers) {
        Fresh();
        ASSERT_TRUE(ps->LoadOidDat());
        ps->SetIdentity(1, 0, d);
        // The writable flags are worked out from the identity, so the description has to be set
        // first.
        ps->SetWritableFlags();
        int texts = 0;
        // Both the kind and the type are needed: item 62 is an OctetString too, but of kind 8.
        for (int i = 0; i <= 84; ++i)
            texts += ps->GetItem(i).writable && ps->GetItem(i).kind == 1 &&
                     ps->GetItem(i).CurrentType() == BerTag::OctetString;
        EXPECT_GE(texts, 2) << d;
    }
}

}  // namespace
