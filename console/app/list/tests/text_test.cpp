// The list's texts from a model filled by hand: the record scans, the cells by
// row id and column, the title and the tray's tip and icon.
#include "quorvel/console/app/list/list_text.h"

#include "quorvel/console/engine.h"
#include "quorvel/console/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

using namespace quorvel::console;

namespace {

// Appends byte by byte, so zeros stay inside the string where a C literal would end at the first
// one.
std::string Bytes(std::initializer_list<int> b)
{
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

// A record is a tag, one more byte, a length n and n state bytes; 0xFF ends the scan. In the first
// case tag 0x34 has length 1 and state 2, which reads as yellow toner LOW. The first record that
// is not OK supplies the text, and "OK" remains when none does. The word depends on the tag too:
// state 3 is REPLACE for 0x35 but EMPTY for 0x32.
TEST(ListText, MaintenanceRecords)
{
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {Bytes({0x34, 0x00, 0x01, 0x02, 0xFF}), "Toner (Y)  LOW"},
        {Bytes({0x31, 0x00, 0x01, 0x01, 0x32, 0x00, 0x01, 0x01, 0xFF}), "OK"},
        {Bytes({0xFF, 0x31, 0x00, 0x01, 0x02}), "OK"},
        {Bytes({0x31, 0x00, 0x01, 0x01, 0x35, 0x00, 0x02, 0x00, 0x03, 0xFF}), "PF Kit1 REPLACE "},
        {Bytes({0x31, 0x00, 0x01, 0x09}), "Toner (K)  Unknown"},
        {Bytes({0x58, 0x00, 0x01, 0x04}), "Transfer Drum Unknown "},
        {Bytes({0x10, 0x00, 0x01, 0x02}), ""},  // a tag outside the table
        // n outside 1..4: the state is the length byte itself.
        {Bytes({0x33, 0x00, 0x07, 0x01}), "Toner (M)  Unknown"},
        {Bytes({0x33, 0x00, 0x01}), "OK"},  // the value ends inside the record
        {"", "OK"},
    };
    // The raw bytes are printed on failure, because several cases expect the same text.
    for (const Case& c : cases) EXPECT_EQ(c.text, MaintenanceText(c.bytes)) << testing::PrintToString(c.bytes);
    // Twenty OK records end the scan before a twenty-first that is not.
    std::string twenty;
    // Twenty records of four bytes make 80, well inside the 127 that count, so it is the number of
    // records that stops the scan here.
    for (int i = 0; i < 20; ++i) twenty += Bytes({0x31, 0x00, 0x01, 0x01});
    EXPECT_EQ("OK", MaintenanceText(twenty + Bytes({0x32, 0x00, 0x01, 0x03})));
    // Dropping the first four bytes leaves nineteen OK records, so the cyan one is now the
    // twentieth and is still read.
    EXPECT_EQ("Toner (C)  EMPTY", MaintenanceText(twenty.substr(4) + Bytes({0x32, 0x00, 0x01, 0x03})));
}

// Values are big-endian: 0x04 0xD2 is 1234 pages, and 0x25 0x4E is 9550 hundredths of a percent,
// shown as 95.5%. A record whose second byte is 0 is passed over by its length: in the fourth case
// the scan steps over 0x05 and goes on to the drum count of 7. With nothing after such a record
// the text is a single space.
TEST(ListText, CounterRecords)
{
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {Bytes({0x00, 0x01, 0x02, 0x04, 0xD2, 0xFF}), "Page Count 1234 (pages)"},
        {Bytes({0x41, 0x01, 0x02, 0x25, 0x4E, 0xFF}), "Drum life       95.5%"},
        {Bytes({0x00, 0x00, 0x02, 0x04, 0xD2, 0xFF}), " "},
        {Bytes({0x00, 0x00, 0x01, 0x05, 0x11, 0x01, 0x01, 0x07}), "Drum Count   7"},
        {Bytes({0x31, 0x01, 0x01, 0x02}), "Toner           Toner Low"},
        {Bytes({0x31, 0x01, 0x03, 0x09, 0x00, 0x00}), "Toner           Unknown"},
        {Bytes({0x07, 0x08, 0x41, 0x01, 0x01, 0x64}), "Drum life       1.0%"},  // unknown tags skip one byte
        {Bytes({0x00, 0x01, 0x02, 0x04}), ""},                                  // the value ends first
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, CounterText(c.bytes)) << testing::PrintToString(c.bytes);
}

// A value of 127 bytes with no end byte: the scans stay inside it (ASan).
TEST(ListText, ScansStayInBounds)
{
    // Read as records, each group of four 0x01 bytes has length 1 and state 1, the OK state, hence
    // the "OK" expected below.
    const std::string full(kBuiltInOctets, '\x01');
    auto heap = std::make_unique<char[]>(full.size());
    std::copy(full.begin(), full.end(), heap.get());
    const std::string exact(heap.get(), full.size());
    EXPECT_EQ("OK", MaintenanceText(exact));
    EXPECT_EQ("", CounterText(std::string(kBuiltInOctets, '\x00')));
    // Longer than any status value: only the first 127 bytes count.
    EXPECT_EQ("", CounterText(std::string(kBuiltInOctets, '\x00') + Bytes({0x00, 0x01, 0x01, 0x05})));
}

// A settings model filled by hand, with no printer behind it. The engine is declared before ps,
// which is built on it, so it is constructed first and destroyed last.
struct Cells : ::testing::Test {
    SnmpEngine engine;
    std::unique_ptr<CPrinterSettings> ps = std::make_unique<CPrinterSettings>(engine);
    void SetUp() override
    {
        std::ifstream in(TESSIK_DATA_DIR "/oid.dat", std::ios::binary);
        // A failed ASSERT in SetUp keeps the test body from running, so no cell is checked against
        // a model without its data.
        ASSERT_TRUE(ps->ReadOidDat(std::string(std::istreambuf_iterator<char>(in), {})));
        ps->SetIdentity(1, 0, "Quorvel QL-6610C");
        ps->SetIdentity(2, 0, "MP Tray");
        ps->SetIdentity(3, 0, "Tray 2");
        ps->SetIdentity(4, 0, "2.09");
        ps->SetIdentity(5, 0, "QL2");
        ps->SetIdentity(9, 0, "S0000012");
        ps->SetStatus(4, 0, "READY");
        // Value 1 of item 8 is the choice shown as "Portrait".
        ps->GetItem(8).var.integer = 1;
    }
    // The defaults are family 2 with the overview on; a test that depends on another family or
    // page has to pass it.
    std::string Cell(int id, int column, int family = 2, bool overview = true)
    {
        return CellText(*ps, ListContext{family, overview}, id, column);
    }
};

// Column 0 is the item's name, 1 the current value and 2 the update value. Rows 10004 and 10009
// show identities 4 and 9 from the fixture, while rows 13 and 18 take their names from identities
// 2 and 3. The speed rows depend on the family, and family 4 shows the same 16 pages as family 2.
// An id without a row gives an empty cell, including a negative one.
TEST_F(Cells, ByRowAndColumn)
{
    // The two trays differ in the integer, 0 against 1, and off the overview this alone makes row
    // 20002 "Empty" and row 20003 "Not Empty".
    ps->SetStatus(2, 0, "");
    ps->SetStatus(3, 1, "");
    struct Case {
        int id, column, family;
        bool overview;
        const char* text;
    } cases[] = {
        {20004, 1, 2, true, "16 Pages Per Minute (mono)"},
        {20005, 1, 2, true, "4 Pages Per Minute (color)"},
        {20004, 1, 1, true, "20 Pages Per Minute (mono)"},
        {20004, 1, 3, true, "12 Pages Per Minute (mono)"},
        {20004, 1, 5, true, "24 Pages Per Minute (mono)"},
        {20004, 1, 4, true, "16 Pages Per Minute (mono)"},
        {20005, 1, 5, true, "6 Pages Per Minute (color)"},
        {20004, 1, 2, false, "0"},  // off the overview: the integer of an octet value
        {20004, 0, 2, true, "Capabilities"},
        {20005, 0, 2, true, ""},
        {10004, 0, 2, true, "ROM Version"},
        {10004, 1, 2, true, "2.09"},
        {10009, 0, 2, true, "Serial Number"},
        {10009, 1, 2, true, "S0000012"},
        {20002, 0, 2, true, "Tray Status"},
        {20002, 0, 2, false, "  Level"},
        {20002, 1, 2, false, "Empty"},
        {20003, 1, 2, false, "Not Empty"},
        {20018, 0, 2, true, "Maintenance Info."},
        {20018, 1, 2, true, "OK"},
        {20021, 0, 2, true, "Counters"},
        {30000, 0, 2, true, "Reset"},
        {30001, 0, 2, true, "Test"},
        {30002, 0, 2, true, "Button operation"},
        {30002, 1, 2, true, ""},
        {999, 0, 2, true, ""},
        {13, 0, 2, true, "MP Tray"},
        {18, 0, 2, true, "Tray 2"},
        {8, 0, 2, true, "Orientation"},
        {8, 1, 2, true, "Portrait"},
        {8, 2, 2, true, ""},      // not changed
        {12345, 0, 2, true, ""},  // no such row
        {12345, 1, 2, true, ""},
        {-1, 0, 2, true, ""},
    };
    // The id and column go into the message, since one loop covers all the rows and many expect an
    // empty text.
    for (const Case& c : cases)
        EXPECT_EQ(c.text, Cell(c.id, c.column, c.family, c.overview)) << c.id << " column " << c.column;
    // The overview's tray 1: empty only with both trays at 0 and an alert.
    EXPECT_EQ("Not Empty", Cell(20002, 1)) << "alert level normal";
}

// Uses the two tray items to separate three rules: a value with no matching choice, a matching
// choice, and the family that hides the current value.
TEST_F(Cells, ChoicesUpdateAndUnknown)
{
    // 99 matches none of the item's choices; the 1 set below is "Letter".
    ps->GetItem(13).var.integer = 99;
    EXPECT_EQ("No Data", Cell(13, 1, 1)) << "a kind-4 item with no matching choice";
    ps->GetItem(13).var.integer = 1;
    ps->GetItem(18).var.integer = 3;
    EXPECT_EQ("Letter", Cell(13, 1, 1));
    EXPECT_EQ("A4", Cell(18, 1, 1));
    // The values are the same as in the two checks above. Only the family changed from 1 to 2, and
    // that alone turns them into "Unknown".
    EXPECT_EQ("Unknown", Cell(13, 1, 2));
    EXPECT_EQ("Unknown", Cell(18, 1, 2));
    ps->GetItem(18).SetUpdateInteger(2);
    EXPECT_EQ("Legal", Cell(18, 2, 2)) << "the update column has no Unknown rule";
    // The pending value shows in column 2 only; column 1 keeps "Portrait", because setting an
    // update leaves the current value alone.
    ps->GetItem(8).SetUpdateInteger(2);
    EXPECT_EQ("Landscape", Cell(8, 2));
    EXPECT_EQ("Portrait", Cell(8, 1));
}

// The title joins the status text, the model and the name from identity 5, and value 4 in item 10
// adds the panel lock.
TEST_F(Cells, TitleTipAndIcon)
{
    EXPECT_EQ("[READY]  Quorvel QL-6610C  QL2", WindowTitle(*ps));
    ps->GetItem(10).var.integer = 4;
    EXPECT_EQ("[READY]  Quorvel QL-6610C  QL2  \"Panel Locked\"", WindowTitle(*ps));
    // The ampersand is doubled in the tip, though the window title keeps a single one.
    EXPECT_EQ("A && B", TrayTip("A & B"));
    const std::string seventy(70, 'x');
    // A tip is cut at 60 characters and then gets three dots, 63 in all; exactly 60 stay as they
    // are.
    EXPECT_EQ(std::string(60, 'x') + "...", TrayTip(seventy));
    EXPECT_EQ(std::string(60, 'x'), TrayTip(std::string(60, 'x')));
    // Doubling comes before the cut: 58 letters and four ampersands grow to 66 characters, and the
    // first 60 keep just two of the ampersands.
    EXPECT_EQ(std::string(58, 'x') + "&&...", TrayTip(std::string(58, 'x') + "&&&&"));
    EXPECT_EQ(154, TrayIconId(0, false));
    EXPECT_EQ(155, TrayIconId(1, true));
    EXPECT_EQ(152, TrayIconId(2, true));
    // With 2 as first argument the flag chooses between 152 and 128, so neither argument settles
    // the icon alone.
    EXPECT_EQ(128, TrayIconId(2, false));
}

}  // namespace
