// Block lists, the formatter, string helpers and the printer-data readers,
// on the kernel build over the engine's services and the spooler's store.
#include "desc_test_util.h"

#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/printer_data.h>
#include <quorvel/gdi/engine.h>
#include <quorvel/spooler/printerdata/printerdata.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace desc_test;
namespace fs = std::filesystem;
namespace pd = quorvel::spooler::printerdata;

TEST(DescHelpers, BlockListsFreeAsAWhole)
{
    BlockList* list = CreateBlockList();
    ASSERT_NE(list, nullptr);
    void* a = BlockListAlloc(list, 10);
    void* b = BlockListAlloc(list, 20);
    void* c = BlockListAlloc(list, 30);
    // Three blocks and the list itself share one pool tag, which makes four.
    EXPECT_EQ(EngLiveAllocations(EngPoolTag("Dkvh")), 4);
    // New blocks go to the front, so the order is c, b, a. The three removals cover the middle,
    // the head and the tail of the chain, each with its own relinking.
    BlockListFree(list, b);  // middle
    int unknown = 0;
    // A pointer the list does not hold is ignored; the count drops by one for b alone.
    BlockListFree(list, &unknown);
    EXPECT_EQ(EngLiveAllocations(EngPoolTag("Dkvh")), 3);
    BlockListFree(list, c);  // newest (first)
    BlockListFree(list, a);  // last
    EXPECT_EQ(EngLiveAllocations(EngPoolTag("Dkvh")), 1);
    // An emptied list can be used again. These two blocks are left in it on purpose, so that the
    // zero below proves FreeBlockList releases them along with the list.
    BlockListAlloc(list, 5);
    BlockListAlloc(list, 5);
    FreeBlockList(list);
    EXPECT_EQ(EngLiveAllocations(EngPoolTag("Dkvh")), 0);
}

TEST(DescHelpers, FormatString)
{
    char buf[128];
    // Hex output is padded to at least two digits, and the result counts the characters without
    // the terminator.
    EXPECT_EQ(FormatString(buf, "%x", 5), 2);
    EXPECT_STREQ(buf, "05");
    FormatString(buf, "%X|%x", 0x123, 0);
    EXPECT_STREQ(buf, "123|00");
    // %f takes a fixed-point number in 256ths: -0x180 is -384 / 256 = -1.5, and 1 / 256 = 0.0039
    // is shown as 0.004. Whole numbers get no decimals.
    FormatString(buf, "%f %f %f %f", -0x180, 0x80, 1, 0x300);
    EXPECT_STREQ(buf, "-1.5 0.5 0.004 3");
    // The end of the format covers the odd cases: %% gives one percent sign, the unknown %q leaves
    // just the q, and a lone % at the end writes nothing.
    FormatString(buf, "%d %l %u %c%s %b %b %% %q%", -7, 12, 4000000000u, 'E', "SC", 1, 0);
    EXPECT_STREQ(buf, "-7 12 4000000000 ESC true false % q");
}

// Gives the va_list function a variadic front, so the tests can pass arguments directly. The
// result is handed on unchanged, -1 included.
int BoundedFormat(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = FormatStringVN(buffer, size, format, args);
    va_end(args);
    return n;
}

TEST(DescHelpers, BoundedFormatLeavesATextTooLongUnwritten)
{
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(BoundedFormat(buf, sizeof buf, "%d%s", -12, "abcd"), 7);  // exactly fills, terminator included
    EXPECT_STREQ(buf, "-12abcd");
    struct Case {
        const char* format;
        int value;
    };
    // Each text needs more than eight bytes with its terminator: -123abcd and 12345678 have eight
    // characters, and 0x7FFFFF80 / 256 prints as 8388607.5, which has nine.
    const Case tooLong[] = {{"%d%s", -123}, {"12345678", 0}, {"%f", 0x7FFFFF80}};
    for (const Case& c : tooLong) {
        // Refilled before each case so that even a partly written text would show among the marks.
        std::memset(buf, '#', sizeof buf);
        // The last argument is passed for each format; the formats that do not use it leave it
        // unread.
        EXPECT_EQ(BoundedFormat(buf, sizeof buf, c.format, c.value, "abcd"), -1) << c.format;
        EXPECT_EQ(std::string(buf, sizeof buf), std::string(8, '#')) << c.format;
    }
    // A size of 0 has no room even for the terminator, whereas a size of 1 is enough for the empty
    // text below.
    EXPECT_EQ(BoundedFormat(buf, 0, "x"), -1);
    EXPECT_EQ(FormatStringN(buf, sizeof buf, "%x%%%c", 255, 'q'), 4);
    EXPECT_STREQ(buf, "FF%q");
    EXPECT_EQ(FormatStringN(buf, 1, ""), 0);
}

TEST(DescHelpers, StringCopiesAndConversions)
{
    WCHAR w[32];
    std::u16string forty(40, u'x');
    CopyWideString(w, forty.c_str(), 32);
    // The limit counts the terminator: 32 places hold 31 of the 40 characters.
    EXPECT_EQ(std::u16string(w).size(), 31u);
    char a[8];
    CopyAnsiString(a, "abc", 8);
    EXPECT_STREQ(a, "abc");
    // The array starts uninitialised, so a zero in its last place shows that the copy fills the
    // rest of the buffer.
    EXPECT_EQ(a[7], 0);
    WCHAR converted[16];
    // A count of 0 converts the whole string up to its terminator. With 4, as further down, the
    // terminator is included and three characters remain.
    AnsiToWide(converted, "Caf\xE9", 0);
    EXPECT_EQ(std::u16string(converted), u"Caf\u00E9");
    char back[16];
    WideToAnsi(back, converted, 0);
    EXPECT_STREQ(back, "Caf\xE9");
    AnsiToWide(converted, "truncated text", 4);
    EXPECT_EQ(std::u16string(converted), u"tru");
    EXPECT_EQ(std::u16string(FileNamePart(u"C:\\A\\B.PPD")), u"B.PPD");
    EXPECT_EQ(std::u16string(FileNamePart(u"B.PPD")), u"B.PPD");
}

// Gives each test its own store folder, an open printer and the parsed description, with setters
// for the raw values the readers expect to find.
class DescPrinterData : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        root_ = fs::temp_directory_path() / ("desc_pd_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        ::setenv("QUORVEL_ROOT", root_.c_str(), 1);
        // Opened only after QUORVEL_ROOT names the fresh folder, so the tests start with no stored
        // values.
        printer_ = pd::OpenPrinterData(u"QV 4100");
        std::ifstream in(DataFile("QV4100.PPD"), std::ios::binary);
        image_ = Build(std::string(std::istreambuf_iterator<char>(in), {}));
        ASSERT_NE(image_, nullptr);
    }
    void TearDown() override
    {
        FreePrinterDescription(image_);
        // The printer is closed before the folder that holds its data is removed.
        pd::ClosePrinterData(printer_);
        fs::remove_all(root_);
    }
    void SetDword(const char16_t* name, DWORD v)
    {
        BYTE raw[4];
        StoreDword(raw, v);
        ASSERT_EQ(pd::SetPrinterDataValue(printer_, name, pd::kTypeDword, raw, 4), ERROR_SUCCESS);
    }
    void SetBinary(const char16_t* name, const std::vector<BYTE>& v)
    {
        ASSERT_EQ(pd::SetPrinterDataValue(printer_, name, pd::kTypeBinary, v.data(), DWORD(v.size())), ERROR_SUCCESS);
    }
    fs::path root_;
    pd::Printer* printer_;
    PrinterDescription* image_;
};

TEST_F(DescPrinterData, DefaultRecordAndFreeMem)
{
    // Nothing has been stored yet, so the record is built from the description's defaults.
    PrinterDataRecord* r = GetPrinterDataRecord(printer_, image_);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->version, 0x40A);
    EXPECT_EQ(r->memory, 524288u);  // first VMOption option
    EXPECT_EQ(r->waitTimeout, 300u);
    EXPECT_EQ(r->languageIndex, 11);
    EXPECT_EQ(r->installableCount, 3);
    EXPECT_EQ(r->descriptionId, DescView(image_).Header().descriptionId);
    FreePrinterDataRecord(r);
    struct {
        DWORD kb;
        // FreeMem is in kilobytes and the record in bytes, with a floor of 100 KB: 64 KB is raised
        // to 102400, while 4096 * 1024 = 4194304 passes through.
        DWORD bytes;
    } cases[] = {{64, 102400}, {4096, 4194304}};
    for (auto c : cases) {
        SetDword(u"FreeMem", c.kb);
        SetDword(u"PrinterHT", 1);
        r = BuildDefaultPrinterData(printer_, image_);
        EXPECT_EQ(r->memory, c.bytes);
        EXPECT_EQ(r->flags, DWORD(kPdPrinterHT));
        FreePrinterDataRecord(r);
    }
}

TEST_F(DescPrinterData, StoredRecordForAnotherDescription)
{
    PrinterDataRecord rec;
    PrinterDataRecord* made = BuildDefaultPrinterData(printer_, image_);
    rec = *made;
    FreePrinterDataRecord(made);
    // Flipping bits by XOR is certain to give a different id, whatever the description's own id
    // is.
    rec.descriptionId ^= 0x5555;
    rec.selections[0] = 2;
    rec.memory = 777;
    std::vector<BYTE> raw(108);
    rec.Write(raw.data());
    // The length is stored as a value of its own beside the data, so both have to be set for the
    // record to be accepted.
    SetDword(u"PrinterDataSize", 108);
    SetBinary(u"PrinterData", raw);
    PrinterDataRecord* r = GetPrinterDataRecord(printer_, image_);
    // As with a foreign devmode, what does not depend on the description is kept, here the memory.
    // The id is brought up to date and the selection of 2 goes back to 0.
    EXPECT_EQ(r->memory, 777u);
    EXPECT_EQ(r->descriptionId, DescView(image_).Header().descriptionId);
    EXPECT_EQ(r->selections[0], 0);
    FreePrinterDataRecord(r);
    raw.resize(100);  // not our record: defaults
    SetDword(u"PrinterDataSize", 100);
    SetBinary(u"PrinterData", raw);
    r = GetPrinterDataRecord(printer_, image_);
    EXPECT_EQ(r->memory, 524288u);
    FreePrinterDataRecord(r);
}

TEST_F(DescPrinterData, TrayFormTableAndHalftone)
{
    // The image is already counted under this tag, so the last check compares with this number and
    // not with zero.
    const long live = EngLiveAllocations(EngPoolTag("Dkvm"));  // the image
    EXPECT_EQ(ReadTrayFormTable(printer_), nullptr);
    // The smallest valid table is just its leading WORD, which counts itself: size 2 and no
    // entries.
    SetDword(u"TrayFormSize", 2);
    SetBinary(u"TrayFormTable", {2, 0});
    const BYTE* t = ReadTrayFormTable(printer_);
    ASSERT_NE(t, nullptr);
    const WCHAR *tray, *form, *pform;
    WORD flag;
    // At the end of the table the same pointer comes back, which is how a loop over the entries
    // knows to stop.
    EXPECT_EQ(NextTrayFormEntry(t, &tray, &form, &pform, &flag), t);
    FreeTrayFormTable(t);

    // Two bytes are held for the leading WORD, which is filled in once the full length is known.
    std::vector<BYTE> v = {0, 0};
    for (const std::u16string& s : {std::u16string(u"Upper"), std::u16string(u"A4"), std::u16string()}) {
        for (char16_t c : s) v.insert(v.end(), {BYTE(c), BYTE(c >> 8)});
        v.insert(v.end(), {0, 0});
    }
    // The flag 1 and a zero WORD bring the table to 26 bytes: 2 + 12 for Upper + 6 for A4 + 2 for
    // the empty name + 4.
    v.insert(v.end(), {1, 0, 0, 0});
    StoreWord(v.data(), WORD(v.size()));
    SetDword(u"TrayFormSize", DWORD(v.size()));
    SetBinary(u"TrayFormTable", v);
    t = ReadTrayFormTable(printer_);
    ASSERT_NE(t, nullptr);
    const BYTE* next = NextTrayFormEntry(t, &tray, &form, &pform, &flag);
    EXPECT_EQ(std::u16string(tray), u"Upper");
    EXPECT_EQ(std::u16string(form), u"A4");
    EXPECT_EQ(std::u16string(pform), u"");
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(NextTrayFormEntry(next, &tray, &form, &pform, &flag), next);
    FreeTrayFormTable(t);
    // A leading WORD that does not match, and a table cut inside an entry.
    StoreWord(v.data(), WORD(v.size() + 2));
    SetBinary(u"TrayFormTable", v);
    EXPECT_EQ(ReadTrayFormTable(printer_), nullptr);
    // Eight bytes hold the leading WORD and the letters Upp without a terminator. Both sizes are
    // set to 8 so that they agree, and only a walk through the entry can find the cut.
    std::vector<BYTE> cut(v.begin(), v.begin() + 8);
    StoreWord(cut.data(), 8);
    SetDword(u"TrayFormSize", 8);
    SetBinary(u"TrayFormTable", cut);
    EXPECT_EQ(ReadTrayFormTable(printer_), nullptr);

    BYTE ht[132];
    // One byte short of the 132 the record needs, so the reader has to refuse it.
    SetBinary(u"CurDevHTInfo", std::vector<BYTE>(131, 7));
    EXPECT_FALSE(ReadDeviceHalftoneInfo(printer_, ht));
    SetBinary(u"CurDevHTInfo", std::vector<BYTE>(132, 7));
    EXPECT_TRUE(ReadDeviceHalftoneInfo(printer_, ht));
    EXPECT_EQ(ht[131], 7);

    // The record reads and writes its little-endian fields at their places.
    std::vector<BYTE> raw(132);
    // Multiplying by 7, an odd number, gives 132 different bytes, so a swapped field or byte order
    // cannot go unnoticed.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = BYTE(i * 7 + 1);
    SetBinary(u"CurDevHTInfo", raw);
    DeviceHalftoneInfo info{};
    ASSERT_TRUE(ReadDeviceHalftoneInfo(printer_, &info));
    EXPECT_EQ(info.flags, LoadDword(raw.data()));
    EXPECT_EQ(info.patternSize, LoadDword(raw.data() + 4));
    EXPECT_EQ(info.pelsPerInch, LoadDword(raw.data() + 8));
    // The last of the colour values: 12 + 29 * 4 = 128, and its four bytes end exactly at 132.
    EXPECT_EQ(info.colorInfo[29], LONG(LoadDword(raw.data() + 128)));
    BYTE back[132];
    info.Write(back);
    EXPECT_EQ(std::vector<BYTE>(back, back + 132), raw);
    SetBinary(u"CurDevHTInfo", std::vector<BYTE>(131, 7));
    EXPECT_FALSE(ReadDeviceHalftoneInfo(printer_, &info));
    EXPECT_EQ(EngLiveAllocations(EngPoolTag("Dkvm")), live);  // rejected tables were freed
}
