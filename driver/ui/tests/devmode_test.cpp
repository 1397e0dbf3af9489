// Devmodes of the user side, the conversion worker, printer-data writers and
// readers, the machine's locale and the reasons' formatter.
#include "loaded_description.h"
#include "context.h"
#include "user_devmode.h"
#include "entry.h"
#include "kelduin_fixture.h"
#include "printerdata_io.h"
#include "query.h"
#include "sheet_context.h"

#include <quorvel/core/registry.h>
#include <quorvel/driver/description/queries.h>

#include <cstring>
#include <vector>

using namespace kelduin_test;
using namespace quorvel::driver::ui;

namespace {

DEVMODEW* AsDevmode(std::vector<BYTE>& b) { return reinterpret_cast<DEVMODEW*>(b.data()); }

}  // namespace

// Runs one default devmode of 772 bytes through a table of modes and buffer sizes. The count goes
// in as the room available and, for the 351 and default modes, comes back as the size required:
// 299 becomes 300 and 771 becomes 772, both with ERROR_INSUFFICIENT_BUFFER.
TEST_F(KelduinTest, ConvertWorkerAnswersEveryMode)
{
    AddDriver("K41", "QV4100.PPD");
    HANDLE a = AddPrinter("A", "K41");
    PrinterDescription* image = LoadDescriptionForPrinter(a, true);
    ASSERT_NE(image, nullptr);
    std::vector<BYTE> in(772);
    ASSERT_TRUE(driver::ui::SetDefaultDevmode(reinterpret_cast<DriverDevmode*>(in.data()), u"A", image, false, a));
    ReleaseDescription(image);
    struct Row {
        DWORD mode;
        LONG count;
        bool output;
        int result;
        LONG countAfter;
        DWORD error;
    };
    // CDM_CONVERT answers a short count differently: 771 stays 771 and the error is
    // ERROR_INVALID_PARAMETER. Mode 8 is none of the three named modes; it returns 2 and leaves
    // the count of 5 alone. Without an output buffer the 351 mode fails even though 300 is enough.
    const Row rows[] = {
        {CDM_CONVERT351, 299, true, 0, 300, ERROR_INSUFFICIENT_BUFFER},
        {CDM_CONVERT351, 300, true, 1, 300, 0},
        {CDM_CONVERT351, 300, false, 0, 300, ERROR_INSUFFICIENT_BUFFER},
        {CDM_DRIVER_DEFAULT, 771, true, 0, 772, ERROR_INSUFFICIENT_BUFFER},
        {CDM_DRIVER_DEFAULT, 772, true, 2, 772, 0},
        {CDM_CONVERT, 772, true, 1, 772, 0},
        {CDM_CONVERT, 771, true, 0, 771, ERROR_INVALID_PARAMETER},
        {8, 5, true, 2, 5, 0},
    };
    for (const Row& r : rows) {
        std::vector<BYTE> out(800, 0);
        quorvel::driver::description::StoreWord(out.data() + quorvel::driver::description::kDmSize, 220);
        quorvel::driver::description::StoreWord(out.data() + quorvel::driver::description::kDmSpecVersion, 0x401);
        quorvel::driver::description::StoreWord(out.data() + quorvel::driver::description::kDmDriverExtra, 552);
        LONG count = r.count;
        SetLastError(0);
        int got = ConvertDevModeWorker(u"A", AsDevmode(in), r.output ? AsDevmode(out) : nullptr, &count, r.mode,
                                       kDevmodeVersions);
        SCOPED_TRACE("mode " + std::to_string(r.mode) + " count " + std::to_string(r.count));
        EXPECT_EQ(got, r.result);
        EXPECT_EQ(count, r.countAfter);
        if (r.error) {
            EXPECT_EQ(GetLastError(), r.error);
        }
        // The 351 layout is 188 public and 112 private bytes, 300 in all. The private part moves
        // from offset 220 to offset 188 and keeps just the first 112 of its 552 bytes.
        if (r.mode == CDM_CONVERT351 && got == 1) {
            EXPECT_EQ(AsDevmode(out)->dmSize, 188);
            EXPECT_EQ(AsDevmode(out)->dmSpecVersion, 0x320);
            EXPECT_EQ(AsDevmode(out)->dmDriverVersion, 0x350);
            EXPECT_EQ(AsDevmode(out)->dmDriverExtra, 112);
            EXPECT_EQ(std::memcmp(out.data() + 188, in.data() + 220, 112), 0);  // the private part's start
        }
    }
    SetLastError(0);
    // There is no count here to read the room from, so the call has to fail with an error and must
    // not go through the null pointer.
    EXPECT_EQ(ConvertDevModeWorker(u"A", AsDevmode(in), AsDevmode(in), nullptr, CDM_CONVERT, kDevmodeVersions), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The arguments are the Windows dmDuplex values: 1 is simplex, 2 vertical and 3 horizontal.
    // Vertical binds on the long edge, hence no tumble.
    EXPECT_STREQ(DuplexOptionKeyword(1), "None");
    EXPECT_STREQ(DuplexOptionKeyword(2), "DuplexNoTumble");
    EXPECT_STREQ(DuplexOptionKeyword(3), "DuplexTumble");
}

// The header plays the devmode a caller passed in: its sizes and versions decide the shape of the
// output, while the settings, checked through dmFields, come from the sheet's devmode.
TEST_F(KelduinTest, CopyOutKeepsTheCallersSizes)
{
    AddDriver("K41", "QV4100.PPD");
    HANDLE a = AddPrinter("A", "K41");
    SheetContext* c = CreateSheetContext(a, nullptr);
    ASSERT_NE(c, nullptr);
    // 0xAA marks bytes the copy has not touched. The header's zero fill leaves its dmDriverExtra
    // at 0, so it asks for a public part of 212 bytes and nothing after it; out[212] is the first
    // byte that must survive.
    std::vector<BYTE> header(212, 0), out(772, 0xAA);
    quorvel::driver::description::StoreWord(header.data() + quorvel::driver::description::kDmSize, 212);
    quorvel::driver::description::StoreWord(header.data() + quorvel::driver::description::kDmSpecVersion, 0x400);
    quorvel::driver::description::StoreWord(header.data() + quorvel::driver::description::kDmDriverVersion, 0x123);
    EXPECT_TRUE(CopyDevmodeOut(c->devmode, AsDevmode(header), AsDevmode(out)));
    EXPECT_EQ(AsDevmode(out)->dmSize, 212);
    EXPECT_EQ(AsDevmode(out)->dmDriverExtra, 0);
    EXPECT_EQ(AsDevmode(out)->dmSpecVersion, 0x400);
    EXPECT_EQ(AsDevmode(out)->dmDriverVersion, 0x123);
    EXPECT_EQ(AsDevmode(out)->dmFields, c->devmode.Fields());
    EXPECT_EQ(out[212], 0xAA);  // no private part
    CloseSheetContext(c);
}

// Both printers share one driver and one description and differ in the print processor, so a
// difference in the copies and collate fields comes from the processor.
TEST_F(KelduinTest, CopiesAndCollateFollowThePrintProcessor)
{
    AddDriver("H", "QV2100H.PPD");
    HANDLE plain = AddPrinter("Plain", "H"), maker = AddPrinter("Maker", "H", "SALDREN");
    EXPECT_FALSE(IsMakerPrintProcessor(plain));
    EXPECT_TRUE(IsMakerPrintProcessor(maker));
    EXPECT_FALSE(IsMakerPrintProcessor(nullptr));
    PrinterDescription* image = LoadDescriptionForPrinter(plain, true);
    ASSERT_NE(image, nullptr);
    ASSERT_FALSE(quorvel::driver::description::DescView(image).Header().printerCaps & 0x8000) << "a host-based fixture";
    for (HANDLE printer : {plain, maker}) {
        const bool m = printer == maker;
        DriverDevmode dm;
        ASSERT_TRUE(driver::ui::SetDefaultDevmode(&dm, nullptr, image, false, printer));
        EXPECT_EQ(bool(dm.Fields() & quorvel::driver::description::DM_COLLATE), m);
        EXPECT_EQ(bool(dm.Fields() & quorvel::driver::description::DM_COPIES), m);
        EXPECT_EQ(dm.PrivDword(quorvel::driver::description::kPrivLanguageMask), 0x800u);
        DriverDevmode caller = dm;
        caller.SetFields(caller.Fields() | quorvel::driver::description::DM_COPIES);
        caller.SetWord(quorvel::driver::description::kDmCopies, 5);
        caller.SetPrivDword(quorvel::driver::description::kPrivLanguageMask, 0);  // a foreign private part
        // dm is both the base and the result. On the plain printer the request for 5 copies is
        // dropped and dmCopies stays 1, although the caller set DM_COPIES; with the maker's
        // processor it becomes 5. The caller's language mask of 0 must not replace 0x800 on either
        // printer.
        ASSERT_TRUE(driver::ui::MergeDevmode(&dm, reinterpret_cast<const DEVMODEW*>(caller.raw), image, printer));
        EXPECT_EQ(dm.Short(quorvel::driver::description::kDmCopies), m ? 5 : 1);
        EXPECT_EQ(dm.PrivDword(quorvel::driver::description::kPrivLanguageMask), 0x800u);
    }
    ReleaseDescription(image);
}

TEST_F(KelduinTest, PrinterDataWritersAndTheStoredRecord)
{
    AddDriver("K41", "QV4100.PPD");
    HANDLE a = AddPrinter("A", "K41");
    PrinterDescription* image = LoadDescriptionForPrinter(a, true);
    ASSERT_NE(image, nullptr);
    PrinterDataRecord* r = driver::ui::BuildDefaultPrinterData(a, image);
    ASSERT_NE(r, nullptr);
    r->memory = 4194304;
    r->flags &= ~DWORD(quorvel::driver::description::kPdPrinterHT);
    r->languageIndex = 4;
    ASSERT_TRUE(WritePrinterDataRecord(a, *r));
    EXPECT_EQ(Dword(a, u"FreeMem"), 4096u);
    DWORD type = 0, needed = 0;
    BYTE ht[8];
    ASSERT_EQ(GetPrinterDataW(a, u"PrinterHT", &type, ht, sizeof ht, &needed), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(quorvel::driver::description::LoadDword(ht), 0u);
    EXPECT_EQ(Dword(a, u"PrinterDataSize"), 108u);
    std::string dump;
    ASSERT_TRUE(spooler::nt::Dump(&dump));
    // The record holds bytes and FreeMem kilobytes: 4194304 / 1024 = 4096, or 0x1000. The dump
    // prints a value byte by byte with the low byte first, which gives 00 10 00 00.
    EXPECT_NE(dump.find("  data FreeMem REG_DWORD 00100000\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("  data PrinterHT REG_BINARY 00000000\n"), std::string::npos) << dump;
    quorvel::driver::description::FreePrinterDataRecord(r);

    quorvel::driver::description::DeviceHalftoneInfo info{};
    info.flags = 3;
    info.patternSize = 7;
    info.pelsPerInch = 600;
    info.colorInfo[29] = -42;
    BYTE raw[132];
    info.Write(raw);
    ASSERT_TRUE(WriteDeviceHalftoneInfo(a, raw));
    auto w = [](const std::u16string& s) {
        std::string b(reinterpret_cast<const char*>(s.c_str()), (s.size() + 1) * 2);
        return b;
    };
    // An entry is tray, form, printer form and a flag word, and a zero word where the next tray
    // name would start ends the table. The explicit lengths are needed because a plain literal
    // would stop at its first zero byte.
    std::string entries = w(u"Upper") + w(u"A4") + w(u"") + std::string(2, '\0') + w(u"Lower") + w(u"Letter") +
                          w(u"Letter") + std::string("\1\0", 2) + std::string(2, '\0');
    // The first word counts the whole table including itself: 22 bytes for the first entry, 42 for
    // the second, 2 for the end and 2 for this word make 68.
    std::string table = std::string(2, '\0') + entries;
    quorvel::driver::description::StoreWord(reinterpret_cast<BYTE*>(table.data()), WORD(table.size()));
    ASSERT_TRUE(WriteTrayFormTable(a, reinterpret_cast<const BYTE*>(table.data()), DWORD(table.size())));
    // The renderer's build reads the same values through the graphics engine.
    std::string command = std::string(KELDUIN_KERNEL_READER) + " A '" + (DriverDir() / "QV4100.PPD").string() + "'";
    FILE* reader = popen(command.c_str(), "r");
    ASSERT_NE(reader, nullptr);
    std::string text;
    char line[256];
    while (fgets(line, sizeof line, reader)) text += line;
    EXPECT_EQ(pclose(reader), 0);
    EXPECT_EQ(text,
              "record 40a 108 flags 0 memory 4194304 language 4\n"
              "tray Upper form A4 printer form  flag 0\n"
              "tray Lower form Letter printer form Letter flag 1\n"
              "halftone 3 7 600 -42\n");

    // The stored record is read no further than its value, its size field and 108 bytes.
    struct Case {
        DWORD valueBytes;
        WORD version, sizeField;
        bool taken;
        DWORD copied;
    };
    // The number of bytes taken is the smallest of the value's length, its size field and 108: 108
    // with 200 gives 108, 108 with 50 gives 50, 60 with 108 gives 60. Version 0x409 is accepted
    // and 0x40B refused; 21 bytes are too few although the version is right.
    const Case cases[] = {
        {108, 0x40A, 108, true, 108}, {108, 0x40A, 200, true, 108}, {108, 0x40A, 50, true, 50},
        {60, 0x409, 108, true, 60},   {21, 0x40A, 21, false, 0},    {108, 0x40B, 108, false, 0},
    };
    for (const Case& k : cases) {
        std::vector<BYTE> v(k.valueBytes, 0x11);
        quorvel::driver::description::StoreWord(v.data(), k.version);
        quorvel::driver::description::StoreWord(v.data() + 2, k.sizeField);
        // Offset 40 holds the id of the description the record was made for; the guard keeps this
        // store inside the 21-byte value.
        if (v.size() >= 42)
            quorvel::driver::description::StoreWord(
                v.data() + 40, quorvel::driver::description::DescView(image).Header().descriptionId);
        ASSERT_TRUE(
            WritePrinterDataValue(a, v.data(), DWORD(v.size()), quorvel::driver::description::kPairPrinterData));
        PrinterDataRecord* got = ReadStoredPrinterData(a, image);
        ASSERT_NE(got, nullptr);
        BYTE raw[108];
        got->Write(raw);
        SCOPED_TRACE("value " + std::to_string(k.valueBytes) + " size " + std::to_string(k.sizeField));
        if (!k.taken) {
            EXPECT_EQ(got->languageIndex, 11);  // the default record
            EXPECT_EQ(got->version, 0x40A);
        } else {
            // The version and size words and the id at 40 were written apart from the fill, so
            // they are left out. Bytes past the copied count must be 0: with 60 copied, byte 59 is
            // 0x11 and byte 60 is 0.
            for (DWORD i = 4; i < 108; ++i)
                if (i < 40 || i >= 44) {
                    EXPECT_EQ(raw[i], i < k.copied ? 0x11 : 0) << "byte " << i;
                }
        }
        quorvel::driver::description::FreePrinterDataRecord(got);
    }
    ReleaseDescription(image);
}

// The machine's ini is rewritten before each check and the answers must follow it, so the country
// can't be cached between calls.
TEST_F(KelduinTest, MetricCountriesAndTheCodePage)
{
    AddDriver("K41", "QV4100.PPD");
    HANDLE a = AddPrinter("A", "K41");
    PrinterDescription* image = LoadDescriptionForPrinter(a, true);
    ASSERT_NE(image, nullptr);
    const std::pair<int, bool> countries[] = {{1, false}, {2, false}, {55, false}, {502, false},
                                              {49, true}, {81, true}, {60, true}};
    for (auto [country, metric] : countries) {
        WriteMachineIni("[Locale]\nCountry=" + std::to_string(country) + "\n");
        EXPECT_EQ(IsMetricCountry(), metric) << country;
        PrinterDataRecord* r = driver::ui::BuildDefaultPrinterData(a, image);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(bool(r->flags & quorvel::driver::description::kPdMetric), metric) << country;
        EXPECT_FALSE(r->flags & quorvel::driver::description::kPdNotCp1252);
        quorvel::driver::description::FreePrinterDataRecord(r);
    }
    WriteMachineIni("[Locale]\nAnsiCodePage=932\nCountry=81\n");
    PrinterDataRecord* r = driver::ui::BuildDefaultPrinterData(a, image);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->flags & quorvel::driver::description::kPdNotCp1252);
    quorvel::driver::description::FreePrinterDataRecord(r);
    ReleaseDescription(image);
}

// The return value counts the characters written without the terminator, while needed counts the
// whole text with it, whether or not it fitted.
TEST(KelduinText, FormatErrorTextCountsWhatDoesNotFit)
{
    WCHAR buffer[16];
    DWORD needed = 0;
    std::u16string text = u"Invalid resolution.";
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // %! takes a text id and inserts that text. Room for 10 leaves 9 characters and the
    // terminator; the whole text of 19 characters needs 20.
    EXPECT_EQ(FormatErrorText(buffer, 10, &needed, u"%!", 1043u), 9u);
    EXPECT_EQ(std::u16string(buffer), text.substr(0, 9));
    EXPECT_EQ(needed, text.size() + 1);
    // No room at all: nothing written, only counted.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(FormatErrorText(buffer, 0, &needed, u"%!", 1043u), 0u);
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(needed, text.size() + 1);
    // Without a needed count the text stops where the buffer does.
    EXPECT_EQ(FormatErrorText(buffer, 4, nullptr, u"%d", LONG(123456)), 3u);
    EXPECT_EQ(std::u16string(buffer), u"123");
    WCHAR wide[64];
    // %q is no known conversion: it prints its letter and takes no argument, so the null pointer
    // belongs to the %s after it. That null string and the id 9999 come out as one space each.
    EXPECT_EQ(FormatErrorText(wide, 64, &needed, u"%s|%d|%u|%x|%X|%c|%q|%s|%!", u"A4", LONG(-5), LONG(7), LONG(255),
                              LONG(255), DWORD(u'Z'), static_cast<const WCHAR*>(nullptr), 9999u),
              std::u16string(u"A4|-5|7|ff|FF|Z|q| | ").size());
    EXPECT_EQ(std::u16string(wide), u"A4|-5|7|ff|FF|Z|q| | ");
    EXPECT_EQ(std::u16string(LoadText(1057)), u"%s not loaded in tray %s");
    EXPECT_EQ(LoadText(1094), u"Manual Feed");
    EXPECT_EQ(LoadText(1080), u"AutoSelect");
    // The block-11 wording of id 1080 lies at 1080 + 11 * 1000.
    EXPECT_EQ(LoadText(12080), u"Auto Select");
    EXPECT_EQ(LoadText(1049), LoadText(1048));
    // 0x800 is 1 << 11, and 11 is also the languageIndex of a default record.
    EXPECT_EQ(GetLanguageMask(), 0x800u);
}
