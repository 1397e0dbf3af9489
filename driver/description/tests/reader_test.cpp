// Statement rules of the reader and the keyword handlers' edge cases.
#include "desc_test_util.h"
#include "reader_private.h"

#include <quorvel/driver/description/queries.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace desc_test;

namespace {

// Feeds small description texts to the parser and checks the packed image that comes out: header
// fields, features, options, fonts and tables. Most tests build an Image, which parses the text,
// holds a view over the result and frees it at the end of its scope. Lookups give node offsets,
// with 0 meaning not found, so a test finds a feature first and then an option under it. Texts
// that must be refused go straight to ParsePrinterDescriptionBytes, and LastParseResult is read
// right after the call. Number, word and CRC routines are also tested directly.
struct Image {
    explicit Image(const std::string& text) : p(Build(text)), v(p) {}
    ~Image() { FreePrinterDescription(p); }
    PrinterDescription* p;
    DescView v;
    DescriptionHeader h() const { return v.Header(); }
    DWORD feature(int kind) const { return v.KindFeature(kind); }
    DWORD feature(const char* name) const { return FindNodeByKeyword(v, h().firstFeature, name); }
    DWORD option(DWORD f, const char* name) const { return FindNodeByKeyword(v, FirstFeatureOption(v, f), name); }
    const char* invocation(DWORD f, const char* name) const
    {
        DWORD o = option(f, name);
        return o ? v.Str(v.Option(o).invocation) : nullptr;
    }
};

// Turns a null string into a visible marker, so that a missing value compares and prints without a
// null reaching std::string, and stays distinct from an empty value.
std::string Str(const char* s) { return s ? s : "<none>"; }

}  // namespace

TEST(DescReader, StatementRules)
{
    // The nickname serves as a probe: it shows what the reader took as the value, or, when it
    // follows an odd statement, that the parse recovered and went on.
    struct Case {
        const char* name;
        std::string text;
        std::string nickname;  // expected NickName, "<none>" for none
    };
    // 40 bytes is the longest keyword or option accepted; TokenLimitsFailTheParse uses 41 to show
    // the other side of the limit.
    const std::string k40(40, 'K'), t40(40, 'T');
    const Case cases[] = {
        {"plain", "*NickName: \"A\"\n", "A"},
        {"unquoted keeps trailing blanks", "*NickName: Abc   \n", "Abc   "},
        {"unquoted ends at slash", "*NickName: Abc/Translation\n", "Abc"},
        {"quoted ignores the rest of its line", "*NickName: \"Q\" trailing text\n", "Q"},
        {"quoted value spans lines", "*NickName: \"one\r\ntwo\"\n", "one\r\ntwo"},
        {"comments, other lines and empty lines", "*% *NickName: \"C\"\n% x\nrandom\n\n\n*NickName: \"B\"\n", "B"},
        {"no line end after the last statement", "*NickName: \"Z\"", "<none>"},
        {"keyword with option and no colon", "*NickName Opt\n*NickName: \"after\"\n", "after"},
        {"hex run decoded", "*NickName: \"<4142>C\"\n", "ABC"},
        {"blank in a hex run", "*NickName: \"<41 42>\"\n*NickName: \"ok\"\n", "ok"},
        {"not a hex digit", "*NickName: \"<4G>\"\n", "<none>"},
        {"second nickname ignored", "*NickName: \"1\"\n*NickName: \"2\"\n", "1"},
        {"query ignored", "*?NickName: \"q\"\n", "<none>"},
        {"40-byte option accepted", "*" + k40 + " " + k40 + "/" + t40 + ": \"x\"\n*NickName: \"ok\"\n", "ok"},
        {"over-long translation cut, parse goes on", "*OpenUI *PageSize/" + t40 + "more: PickOne\n*NickName: \"ok\"\n",
         "ok"},
        {"empty keyword", "* NickName: \"x\"\n*NickName: \"y\"\n", "y"},
        {"CRLF lines", "*NickName: \"crlf\"\r\n", "crlf"},
        {"CR lines", "*% a comment longer than a word\r*NickName: \"cr\"\r", "cr"},
        {"unquoted value ends at CR", "*NickName: cr\r*Foo: x\n", "cr"},
        {"quote left open to the end", "*NickName: \"open\n", "<none>"},
    };
    for (const Case& c : cases) {
        Image im(c.text);
        ASSERT_NE(im.p, nullptr) << c.name;
        EXPECT_EQ(Str(im.v.Str(im.h().nickName)), c.nickname) << c.name;
    }
    // Line ends at every position of a skipped line, and after every length of value.
    for (int n = 0; n < 20; ++n) {
        // Moving the line end through 20 positions, in all three forms, catches a scan that works
        // only at some offsets or that treats the two bytes of CRLF wrongly.
        for (const char* end : {"\n", "\r", "\r\n"}) {
            std::string pad(size_t(n), 'x');
            Image skipped("*%" + pad + end + "*NickName: \"n\"\n");
            EXPECT_EQ(Str(skipped.v.Str(skipped.h().nickName)), "n") << n << " " << int(end[0]);
            // The added y keeps the value from being empty when n is 0. A missed line end would
            // pull the second statement into the value; a line end found too early would shorten
            // it.
            Image value("*NickName: " + pad + "y" + end + "*NickName: \"second\"\n");
            EXPECT_EQ(Str(value.v.Str(value.h().nickName)), pad + "y") << n << " " << int(end[0]);
        }
    }
}

TEST(DescReader, TokenLimitsFailTheParse)
{
    // One byte over the limit, first as the keyword and then as the option. Unlike an over-long
    // translation, which is cut, either one ends the parse, and the result code is the same as for
    // failed memory.
    const std::string k41(41, 'K');
    for (const std::string& text : {"*" + k41 + ": \"x\"\n", "*Foo " + k41 + ": \"x\"\n"}) {
        EXPECT_EQ(ParsePrinterDescriptionBytes(u"X", reinterpret_cast<const BYTE*>(text.data()), text.size()), nullptr);
        EXPECT_EQ(LastParseResult(), kResultNoMemory);
    }
    // A 5000-byte quoted value over several lines is read whole.
    std::string value;
    // 50 lines of 99 letters and a line end make the 5000 bytes; the changing letter would show a
    // lost or repeated piece.
    for (int i = 0; i < 50; ++i) value += std::string(99, char('a' + i % 26)) + "\n";
    Image im("*NickName: \"" + value + "\"\n");
    ASSERT_NE(im.p, nullptr);
    EXPECT_EQ(Str(im.v.Str(im.h().nickName)), value);
}

TEST(DescReader, DescriptionId)
{
    EXPECT_EQ(DescriptionCrc(reinterpret_cast<const BYTE*>("123456789"), 9), 0x31C3);
    // The same nine bytes as a whole description hold no statement, yet they still give an image,
    // and its id is the CRC of the raw text.
    Image im("123456789");
    ASSERT_NE(im.p, nullptr);
    EXPECT_EQ(im.h().descriptionId, 0x31C3);

    // The folded and the table paths against the CRC one bit at a time, over
    // every short length, odd starts, longer runs and running values.
    auto bitwise = [](const BYTE* p, size_t n, WORD crc) {
        // Each byte enters at the top of the 16-bit value, then eight shifts follow. When the top
        // bit is set before a shift, 0x1021 is mixed in; the cast to WORD drops the bit that was
        // shifted out.
        for (size_t i = 0; i < n; ++i) {
            crc ^= WORD(p[i] << 8);
            for (int b = 0; b < 8; ++b) crc = WORD(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        return crc;
    };
    // The 16 spare bytes cover the shifted start below: n % 13 is at most 12, so even the
    // 70001-byte run ends inside the buffer.
    std::vector<BYTE> data(70001 + 16);
    std::uint32_t seed = 12345;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated from the length
    // and start value it prints. Unsigned arithmetic makes the overflow of the product well
    // defined.
    for (BYTE& b : data) b = BYTE((seed = seed * 1103515245 + 12345) >> 16);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {1023, 1024, 4099, 70001}) lengths.push_back(n);
    for (size_t n : lengths) {
        for (WORD start : {WORD(0), WORD(0x1D0F), WORD(0xFFFF)}) {
            // The start moves with the length, so the runs begin at different alignments: length
            // 1023 starts at byte 9 and length 4099 at byte 4.
            const BYTE* p = data.data() + n % 13;
            WORD expected = bitwise(p, n, start);
            ASSERT_EQ(DescriptionCrc(p, n, start), expected) << n << " from " << start;
            ASSERT_EQ(DescriptionCrcTables(p, n, start), expected) << n << " from " << start;
        }
    }
    // The CRC of the first 5000 bytes, passed in as the running value for the next 6000, must
    // equal the CRC of all 11000 in one call.
    WORD first = DescriptionCrc(data.data(), 5000);
    EXPECT_EQ(DescriptionCrc(data.data() + 5000, 6000, first), DescriptionCrc(data.data(), 11000));
}

TEST(DescReader, ValueRoutines)
{
    DWORD v = 7;
    EXPECT_EQ(ParseFixedNumber(&v, "12.5"), 0);
    // Fixed numbers carry 8 fraction bits, so 12.5 becomes 12 * 256 + 128 = 3200.
    EXPECT_EQ(v, 12u * 256 + 128);
    EXPECT_EQ(ParseFixedNumber(&v, "841.89"), 0);
    // 841.89 * 256 is 215523.84, so this value shows rounding to the nearest; cutting the fraction
    // off would give 215523.
    EXPECT_EQ(v, 215524u);
    EXPECT_EQ(ParseFixedNumber(&v, ".5"), 0);
    EXPECT_EQ(v, 128u);
    EXPECT_EQ(ParseFixedNumber(&v, "-3"), 0);
    // A negative number is not a syntax error: the call succeeds and stores 0.
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(ParseFixedNumber(&v, "x"), kResultSyntax);
    v = 9;
    EXPECT_EQ(ParseInteger(&v, "abc"), kResultSyntax);
    // A failed parse leaves the caller's value alone, so the 9 set before the call must still be
    // there.
    EXPECT_EQ(v, 9u);
    EXPECT_TRUE(MatchWord("Pick", "Pick One"));
    // The word has to end where the match ends, so a longer word with the same beginning does not
    // match.
    EXPECT_FALSE(MatchWord("Pick", "PickOne"));
    const char* p = "  alpha beta";
    char word[4];
    // A 4-byte buffer takes 3 characters and the terminator. The pointer still moves past the
    // whole word, so the next call gives "bet" and not the rest of "alpha".
    EXPECT_EQ(NextWord(&p, sizeof word, word), 3u);
    EXPECT_STREQ(word, "alp");
    EXPECT_EQ(NextWord(&p, sizeof word, word), 3u);
    EXPECT_STREQ(word, "bet");
    EXPECT_EQ(NextWord(&p, sizeof word, word), 0u);
    // A star with no name after it gives null, not an empty string.
    EXPECT_EQ(StripStar("*"), nullptr);
    EXPECT_STREQ(StripStar("*Duplex"), "Duplex");
}

TEST(DescKeywords, HeaderHandlers)
{
    // Several keywords appear twice, a bad or partial statement before a good one, to show which
    // statements use up the single chance to set a field and which are passed over.
    Image im(
        "*ColorDevice: Yes\n*ColorDevice: True\n"
        "*LanguageLevel: two\n*LanguageLevel: \"2\"\n"
        "*LanguageVersion: Japanese\n*LanguageEncoding: Klingon\n"
        "*TTRasterizer: Other\n*LandscapeOrientation: Sideways\n"
        "*Protocols: PJL\n*Protocols: TBCP Foo\n"
        "*Extensions: CMYK DPS\n*FreeVM: \"65536\"\n"
        "*HWMargins: 1 2 3\n*HWMargins: 1 2 3 4.5\n"
        "*ParamCustomPageSize Width: 1 points 72 612\n"
        "*ParamCustomPageSize Height: 6 points 72 612\n"
        "*ParamCustomPageSize Orientation: 2 bogus 0 3\n"
        "*CustomPageSize True: \"x\"\n");
    ASSERT_NE(im.p, nullptr);
    DescriptionHeader h = im.h();
    EXPECT_EQ(h.colorDevice, 1u);  // Yes stored 0 and marked seen; CMYK set it later
    // The unreadable "two" does not count as the one accepted statement, so the later "2" is still
    // stored.
    EXPECT_EQ(h.languageLevel, 2u);
    EXPECT_EQ(h.textEncoding, 2);
    EXPECT_EQ(h.ttRasterizer, 0);
    EXPECT_EQ(h.landscapeOrientation, 0);
    // The value has two bits set, so the second statement adds to the first rather than replacing
    // it, and the unknown word Foo adds nothing.
    EXPECT_EQ(h.protocols, 5);
    EXPECT_EQ(h.extensions, 3);
    // The stored amount is 102400 although the statement says 65536.
    EXPECT_EQ(h.freeVM, 102400u);
    EXPECT_EQ(h.hwMarginsGiven, 1u);
    // The line with three margins is dropped without blocking the complete one after it; 4.5 is
    // stored as 4 * 256 + 128 = 1152.
    EXPECT_EQ(h.hwMargins[3], 4u * 256 + 128);
    EXPECT_EQ(h.paramCustom[0].order, 1u);
    EXPECT_EQ(h.paramCustom[0].type, 2);
    EXPECT_EQ(h.paramCustom[0].minimum, 72u * 256);
    EXPECT_EQ(h.paramCustom[0].maximum, 612u * 256);
    // An entry whose order stays 0 was not taken: order 6 spoils the Height statement, and the
    // unknown type spoils the Orientation one.
    EXPECT_EQ(h.paramCustom[1].order, 0u);
    EXPECT_EQ(h.paramCustom[4].order, 0u);
    EXPECT_EQ(h.customPageSize, 0u);  // no maximum media size
    // Without the CMYK extension nothing sets the field afterwards, so this isolates the rule that
    // the second ColorDevice statement is ignored.
    Image seen("*ColorDevice: Yes\n*ColorDevice: True\n");
    EXPECT_EQ(seen.h().colorDevice, 0u);
}

TEST(DescKeywords, FeaturesOptionsAndGroups)
{
    // One text mixes the cases on purpose: options outside any OpenUI block, area statements after
    // CloseUI, defaults before and after their options, and a group opened twice but closed once.
    Image im(
        "*OpenUI *PageSize/Media: PickMany\n*PageSize Letter/Letter: \"L\"\n*CloseUI: *PageSize\n"
        "*ImageableArea Letter/Letter: \"12 12 600 780\"\n*PaperDimension Letter: \"612 792\"\n"
        "*ImageableArea A4: \"1 2 3\"\n"
        "*OpenUI *Smoothing/Smooth: Boolean\n*DefaultSmoothing: Off\n*Smoothing On: \"1\"\n"
        "*Smoothing Off: \"0\"\n*CloseUI: *Smoothing\n"
        "*OpenUI *ColorDevice: Boolean\n"
        "*RequiresPageRegion Upper: False\n*InputSlot Upper: \"u\"\n*InputSlot Lower: \"l\"\n"
        "*RequiresPageRegion Lower: False\n"
        "*Resolution 600dpi: \"r\"\n*DefaultResolution: 600dpi\n"
        "*InstalledMemory 8MB: \"8192\"\n"
        "*OpenGroup: InstallableOptions\n*OpenGroup: InstallableOptions\n"
        "*OpenUI *Option1: Boolean\n*Option1 True: \"\"\n*Option1 False: \"\"\n*CloseUI: *Option1\n"
        "*CloseGroup: InstallableOptions\n"
        "*Font Ovin: Standard \"(001.000)\" Standard ROM\n*Font Helvetica: Standard\n*Font Ovin: again\n"
        "*UIConstraints: *Option1 False *InputSlot Lower\n*UIConstraints: *Option1\n"
        "*OrderDependency: 10 AnySetup *PageSize\n*OrderDependency: x AnySetup *PageSize\n");
    ASSERT_NE(im.p, nullptr);
    DWORD ps = im.feature(kKindPageSize);
    ASSERT_NE(ps, 0u);
    EXPECT_EQ(im.v.Feature(ps).uiType, kUiPickMany);
    EXPECT_STREQ(im.v.Str(im.v.Feature(ps).translation), "Media");
    OptionNode letter = im.v.Option(im.option(ps, "Letter"));
    EXPECT_EQ(letter.extra[kPsArea + 2], 600u * 256);
    // Only four area values were given, so the fifth place stays 0.
    EXPECT_EQ(letter.extra[kPsArea + 4], 0u);
    EXPECT_EQ(im.option(ps, "A4"), 0u);  // three area values: the statement is dropped

    DWORD smoothing = im.feature("Smoothing");
    ASSERT_NE(smoothing, 0u);
    EXPECT_EQ(im.v.Feature(smoothing).kind, kGenericKind);
    // The default is kept as an option index. "Off" is named before either option exists, so it
    // can only be resolved later: On is 0 and Off is 1.
    EXPECT_EQ(im.v.Feature(smoothing).defaultValue, 1u);
    EXPECT_STREQ(im.invocation(smoothing, "On"), "1");
    // ColorDevice is a header keyword, and an OpenUI block around it does not make a feature of
    // it.
    EXPECT_EQ(im.feature("ColorDevice"), 0u);

    DWORD slot = im.feature(kKindInputSlot);
    // The flag starts as 1 and a False clears it only on an option already read. The statement for
    // Upper comes before its option and has no effect; the one for Lower comes after and gives 0.
    EXPECT_EQ(im.v.Option(im.option(slot, "Upper")).extra[0], 1u);
    EXPECT_EQ(im.v.Option(im.option(slot, "Lower")).extra[0], 0u);
    // For the resolution feature the default is the number itself, 600, not the option's index,
    // which would be 0 here.
    EXPECT_EQ(im.v.Feature(im.feature(kKindResolution)).defaultValue, 600u);
    EXPECT_EQ(im.v.Option(im.option(im.feature(kKindVMOption), "8MB")).extra[0], 8192u);

    DescriptionHeader h = im.h();
    EXPECT_EQ(h.installableFeatureCount, 2);  // VMOption and Option1
    DWORD opt1 = im.feature("Option1");
    EXPECT_EQ(im.v.Feature(opt1).installable, 1u);
    int index = -1;
    FindNodeIndexByKeyword(im.v, h.firstFeature, "Option1", &index);
    // Positions count from 0 and the memory feature is the first installable, so Option1, the
    // second, sits one past uiFeatureCount.
    EXPECT_EQ(index, h.uiFeatureCount + 1);  // installables follow the UI features

    ASSERT_NE(h.firstFont, 0u);
    FontNode font = im.v.Font(h.firstFont);
    EXPECT_EQ(font.resourceId, 9);
    // Three Font statements leave a single node in the list, so the repeated Ovin adds none.
    EXPECT_EQ(font.next, 0u);
    // The table starts with its count, and the entries begin 4 bytes in. The constraint that names
    // only one feature is left out of the count.
    EXPECT_EQ(im.v.Word(h.constraintTable), 1);
    auto c = ReadRecord<ConstraintEntry>(im.v.base + h.constraintTable + 4);
    EXPECT_EQ(c.featureA, index);
    // Options are numbered in the order read, so True is 0 and False is 1.
    EXPECT_EQ(c.optionA, 1);
    // The order statement whose number is "x" is dropped, leaving one entry.
    EXPECT_EQ(im.v.Word(h.orderTable), 1);
}

TEST(DescKeywords, PackingRules)
{
    Image all(
        "*InputSlot A: \"a\"\n*InputSlot B: \"b\"\n*RequiresPageRegion All: False\n"
        "*PageSize X: \"x\"\n*PaperDimension X: \"100 200\"\n*ImageableArea X: \"90 10 80 300 150 20\"\n"
        "*OpenUI *Resolution: PickOne\n*Resolution x: \"\"\n*DefaultResolution: x\n");
    ASSERT_NE(all.p, nullptr);
    DWORD slot = all.feature(kKindInputSlot);
    // The name All reaches both options read so far, so neither keeps the starting value of 1.
    EXPECT_EQ(all.v.Option(all.option(slot, "A")).extra[0], 0u);
    EXPECT_EQ(all.v.Option(all.option(slot, "B")).extra[0], 0u);
    OptionNode x = all.v.Option(all.option(all.feature(kKindPageSize), "X"));
    // The area is made to fit a sheet of 100 by 200. The first value, 90, lies beyond the third,
    // 80, and becomes 0; the fourth, 300, is cut to 200.
    EXPECT_EQ(x.extra[kPsArea + 0], 0u);
    EXPECT_EQ(x.extra[kPsArea + 3], 200u * 256);
    EXPECT_EQ(x.extra[kPsArea + 4], 0u);  // fifth value wider than the sheet
    // The option name x holds no number, so the query falls back to 300, the same answer as for a
    // description without a resolution feature.
    EXPECT_EQ(GetDefaultResolution(all.p), 300u);
    Image none("*NickName: \"n\"\n");
    EXPECT_EQ(none.feature(kKindResolution), 0u);
    EXPECT_EQ(GetDefaultResolution(none.p), 300u);
}

TEST(DescKeywords, MemoryFeatureTakesTheDescriptionsDefault)
{
    const std::string block =
        "*OpenUI *InstalledMemory/Printer Memory: PickOne\n*InstalledMemory 64MB: \"65536\"\n"
        "*InstalledMemory 128MB: \"131072\"\n*InstalledMemory 256MB: \"262144\"\n";
    const std::string close = "*CloseUI: *InstalledMemory\n";
    struct Case {
        const char* name;
        std::string text;
        // Options count from 0 in the order of the block: 64MB is 0, 128MB is 1 and 256MB is 2. A
        // default that names none of them gives 0, as does having no default.
        DWORD memoryDefault;  // option index of the VMOption feature
        bool generic;         // the default statement made the generic feature
    } cases[] = {
        {"default before the block", "*DefaultInstalledMemory: 128MB\n" + block + close, 1, true},
        {"default inside the block", block + "*DefaultInstalledMemory: 256MB\n" + close, 2, true},
        {"default naming no option", "*DefaultInstalledMemory: 512MB\n" + block + close, 0, true},
        {"no default", block + close, 0, false},
    };
    for (const Case& c : cases) {
        Image im(c.text);
        ASSERT_NE(im.p, nullptr) << c.name;
        DWORD memory = im.feature(kKindVMOption);
        ASSERT_NE(memory, 0u) << c.name;
        EXPECT_EQ(im.v.Feature(memory).defaultValue, c.memoryDefault) << c.name;
        // The user's installable selection follows it.
        BYTE installable[64] = {};
        // The selection array has one byte for each installable feature, at the feature's
        // groupIndex, and holds the chosen option's index.
        ResolveInstallableDefaults(im.p, installable);
        EXPECT_EQ(DWORD(installable[im.v.Feature(memory).groupIndex]), c.memoryDefault) << c.name;
        // The generic feature the default statement makes stays as it was.
        DWORD generic = im.feature("InstalledMemory");
        // The lookup by name finds only the generic feature: in the last case the memory feature
        // exists, yet nothing is found under InstalledMemory. That is why the memory feature is
        // looked up by kind above.
        EXPECT_EQ(generic != 0, c.generic) << c.name;
        if (generic) {
            EXPECT_EQ(im.v.Feature(generic).kind, kGenericKind) << c.name;
            EXPECT_EQ(im.v.Feature(generic).defaultValue, 0u) << c.name;
            EXPECT_EQ(CountFeatureOptions(im.v, generic), 0u) << c.name;
        }
    }
}

TEST(DescKeywords, SelectionCapsRefuseTheDescription)
{
    std::string many;
    // 255 options is one more than a feature may have, and the whole description is refused rather
    // than the extra option dropped.
    for (int i = 0; i < 255; ++i) many += "*Smooth O" + std::to_string(i) + ": \"\"\n";
    std::string text = "*OpenUI *Smooth: PickOne\n" + many;
    EXPECT_EQ(ParsePrinterDescriptionBytes(u"X", reinterpret_cast<const BYTE*>(text.data()), text.size()), nullptr);
    EXPECT_EQ(LastParseResult(), kResultTooLarge);
    std::string features;
    // 65 features is likewise one above the cap of 64.
    for (int i = 0; i < 65; ++i) features += "*OpenUI *F" + std::to_string(i) + ": Boolean\n";
    EXPECT_EQ(ParsePrinterDescriptionBytes(u"X", reinterpret_cast<const BYTE*>(features.data()), features.size()),
              nullptr);
    EXPECT_EQ(LastParseResult(), kResultTooLarge);
    // Cutting at the last "*Smooth" removes the statement for O254 and leaves O0 to O253, exactly
    // the 254 allowed.
    std::string ok = "*OpenUI *Smooth: PickOne\n" + many.substr(0, many.rfind("*Smooth"));
    Image im(ok);
    ASSERT_NE(im.p, nullptr);
    EXPECT_EQ(CountFeatureOptions(im.v, im.feature("Smooth")), 254u);
}
