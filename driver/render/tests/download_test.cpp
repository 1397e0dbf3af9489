// Soft-font download on devices of the object library: the font-file reader
// on sound and damaged files, the download table and the printer's font
// memory, TrueType and bitmap headers and glyphs, read back by prndecode and
// against the source fonts with fontTools.
#include <quorvel/gdi/engine.h>
#include <quorvel/gdi/host.h>

#include "download.h"
#include "output.h"
#include "font_fixture.h"
#include "render_fixture.h"
#include "sfnt.h"
#include "textcodes.h"

#include <quorvel/testing/pbm.h>

#include <map>
#include <regex>

namespace {

using namespace render_test;
using namespace quorvel::driver::render;

// Reads pairs of glyph name and glyph id separated by white space, and ends at the first pair that
// does not parse. Text without pairs gives an empty map; tests look names up with at(), so a
// missing name throws instead of quietly standing for glyph 0.
std::map<std::string, int> GlyphIds()
{
    std::map<std::string, int> out;
    std::istringstream in(ReadText(TestFont("glyphs.txt")));
    std::string name;
    for (int id; in >> name >> id;) out[name] = id;
    return out;
}

// prndecode fonts wrote the TrueType glyph of a code with this glyph id.
bool Wrote(const std::string& listing, int id, long code, long glyph)
{
    // The slash and the hyphens bound each number, so code 65 is not found inside 165 or 650. Font
    // 16385, code 66 and glyph 37 make "/font16385-66-37.glyf".
    return Has(listing,
               "/font" + std::to_string(id) + "-" + std::to_string(code) + "-" + std::to_string(glyph) + ".glyf");
}

// The commands of a listing, without offsets.
std::vector<std::string> Commands(const std::string& listing)
{
    std::vector<std::string> out;
    // Skips a decimal offset and one field without blanks, then captures the rest of the line.
    // Lines of another shape, such as headings, drop out, so the tests can index the result by
    // command number.
    const std::regex line("^\\s*[0-9]+\\s+\\S+\\s+(.*)$");
    for (const std::string& l : Lines(listing)) {
        std::smatch m;
        if (std::regex_search(l, m, line)) out.push_back(m[1]);
    }
    return out;
}

// ---- The reader ----------------------------------------------------------------------

struct File {
    std::string bytes;
    SfntFile sfnt;
    bool open = false;
    // The initialiser list fills bytes before the body hands its address and length to Open. The
    // result is kept in open because an ASSERT cannot be used in a constructor; each test decides
    // whether it needs a file that opened.
    explicit File(const std::string& path) : bytes(ReadText(path))
    {
        open = sfnt.Open(bytes.data(), ULONG(bytes.size()));
    }
};

// Compares the driver's reading of cmap and hmtx with a list of code, glyph and advance triples,
// then with a symbol font whose codes are offset by a base.
TEST(SoftFontReader, MapsCodesAsTheFontDoes)
{
    File f(kDejaVu);
    ASSERT_TRUE(f.open);
    GlyphMap map;
    ASSERT_TRUE(BuildGlyphMap(f.sfnt, &map));
    EXPECT_EQ(map.format, 4);
    EXPECT_EQ(map.symbolBase, 0);
    std::istringstream in(ReadText(TestFont("codes.txt")));
    int checked = 0;
    for (int code, glyph, advance; in >> code >> glyph >> advance; ++checked) {
        EXPECT_EQ(GlyphOfCode(map, WORD(code)), glyph) << "code " << code;
        EXPECT_EQ(AdvanceOfGlyph(map, WORD(glyph)), advance) << "glyph " << glyph;
    }
    // The loop ends silently at the first triple that does not parse, so without this count a
    // short or damaged list would let the test pass with few codes compared.
    EXPECT_EQ(checked, 255);
    EXPECT_EQ(GlyphOfCode(map, 0), 0);
    // Past numberOfHMetrics the advance is hhea's widest.
    SfntMetrics m;
    ASSERT_TRUE(ReadSfntMetrics(f.sfnt, &m));
    EXPECT_EQ(AdvanceOfGlyph(map, 0xFFFF), m.advanceWidthMax);

    File symbolic(TestFont("Symbolic.ttf"));
    ASSERT_TRUE(symbolic.open);
    ASSERT_TRUE(BuildGlyphMap(symbolic.sfnt, &map));
    EXPECT_EQ(map.symbolBase, 0xF000);
    EXPECT_EQ(GlyphOfCode(map, 'A'), 2);  // through 0xF041
    EXPECT_EQ(GlyphOfCode(map, ' '), 1);
    // A code the font does not map gives glyph 0, the missing glyph, rather than an error; callers
    // have to test for it.
    EXPECT_EQ(GlyphOfCode(map, 'B'), 0);
}

// A character's glyph in the driver's reading of the cmap is the one the
// engine's realisation gives it, for text and symbol fonts alike.
TEST(SoftFontReader, MapsCharactersAsTheEngineDoes)
{
    for (const std::string& path : {kDejaVu, TestFont("Symbolic.ttf"), TestFont("IndexIsCode.ttf")}) {
        SCOPED_TRACE(path);
        File f(path);
        ASSERT_TRUE(f.open);
        GlyphMap map;
        ASSERT_TRUE(BuildGlyphMap(f.sfnt, &map));
        EXPECT_TRUE(MapsCharacters(map));
        // The engine's font is made from the very bytes the driver's reader opened, so both sides
        // map the same cmap and a difference can only come from the mapping.
        quorvel::gdi::FontSetup setup;
        setup.file = std::make_shared<const std::string>(f.bytes);
        std::string why;
        const quorvel::gdi::FontPtr font = quorvel::gdi::MakeFont(setup, nullptr, &why);
        ASSERT_TRUE(font) << why;
        // Below and above 256, code page 1252's own, the driver's 0xB7, one no font has.
        const std::u16string text = u" ABab\u00B7\u00C8\u00E9\u0080\u201C\u2219\u03A9\u20AC\uE123";
        const std::vector<HGLYPH> engine = quorvel::gdi::GlyphHandles(font.get(), text);
        // Has to stop the test on a mismatch, since the loop below indexes both sequences with the
        // same i.
        ASSERT_EQ(engine.size(), text.size());
        for (size_t i = 0; i < text.size(); ++i)
            EXPECT_EQ(GlyphOfCharacter(map, WCHAR(text[i])), engine[i]) << "U+" << std::hex << int(text[i]);
    }
}

// Each block damages one thing and checks which function refuses it. Opening a file checks less
// than reading its tables, so a file may open and still fail later in Table, ReadLoca,
// BuildGlyphMap or ComponentsOf.
TEST(SoftFontReader, RefusesWhatLiesOutsideTheFile)
{
    const std::map<std::string, int> ids = GlyphIds();
    {
        File f(TestFont("TablePastEnd.ttf"));
        // Open succeeds although one table runs past the end. The refusal comes when hmtx is asked
        // for, head stays readable, and BuildGlyphMap then fails as a whole.
        ASSERT_TRUE(f.open);
        SfntTable t;
        EXPECT_FALSE(f.sfnt.Table(SfntTag("hmtx"), &t));
        EXPECT_TRUE(f.sfnt.Table(SfntTag("head"), &t));
        GlyphMap map;
        EXPECT_FALSE(BuildGlyphMap(f.sfnt, &map));
    }
    {
        File f(TestFont("LocaPastGlyf.ttf"));
        SfntMetrics m;
        ASSERT_TRUE(ReadSfntMetrics(f.sfnt, &m));
        // loca holds one entry more than there are glyphs: glyph i lies between entries i and i +
        // 1, so the last glyph needs the extra one for its end.
        std::vector<DWORD> loca(m.numGlyphs + 1u);
        EXPECT_FALSE(ReadLoca(f.sfnt, m, loca.data(), DWORD(loca.size())));
    }
    {
        File f(TestFont("CmapPastSubtable.ttf"));
        GlyphMap map;
        EXPECT_FALSE(BuildGlyphMap(f.sfnt, &map));
    }
    {
        // Aacute: A and the acute, each inside the glyph's bytes.
        File f(kDejaVu);
        SfntMetrics m;
        ASSERT_TRUE(ReadSfntMetrics(f.sfnt, &m));
        std::vector<DWORD> loca(m.numGlyphs + 1u);
        ASSERT_TRUE(ReadLoca(f.sfnt, m, loca.data(), DWORD(loca.size())));
        SfntTable slice;
        ASSERT_TRUE(GlyphSlice(f.sfnt, loca.data(), m.numGlyphs, WORD(ids.at("Aacute")), &slice));
        EXPECT_TRUE(IsComposite(slice));
        WORD parts[kMaxComponents];
        int n = 0;
        ASSERT_TRUE(ComponentsOf(slice, parts, &n));
        ASSERT_EQ(n, 2);
        EXPECT_EQ(parts[0], ids.at("A"));
        // The same glyph cut short: its second component runs past.
        SfntTable cut{slice.data, slice.length - 6};
        EXPECT_FALSE(ComponentsOf(cut, parts, &n));
        // Valid glyph ids run from 0 to numGlyphs - 1. The id numGlyphs still has a start in loca
        // but no end, so accepting it would read one entry past the array.
        EXPECT_FALSE(GlyphSlice(f.sfnt, loca.data(), m.numGlyphs, m.numGlyphs, &slice));
    }
    // Too short for a directory, a directory past the end, a collection.
    const std::string dejavu = ReadText(kDejaVu);
    SfntFile s;
    // The header of a font file is 12 bytes and each directory record 16. 11 bytes miss the header
    // by one, and 12 + 16 * 3 = 60 bytes hold three records, fewer than this font lists. The
    // collection is passed with an explicit length because its literal contains zero bytes.
    EXPECT_FALSE(s.Open(dejavu.data(), 11));
    EXPECT_FALSE(s.Open(dejavu.data(), 12 + 16 * 3));
    EXPECT_FALSE(s.Open("ttcf\0\1\0\0\0\0\0\0\0\0\0\0", 16));
    EXPECT_TRUE(s.Open(dejavu.data(), ULONG(dejavu.size())));
}

// ---- Downloads on a device ------------------------------------------------------------

class Download : public RootedTest {
protected:
    // A PCL device; caps -1 keeps RPCL's.
    std::unique_ptr<Rig> Device(int dpi = 600, long caps = -1, std::vector<std::string> edits = {})
    {
        // The counter goes up here and is used again for the devmode's name below, so each device
        // of a test gets its own pair of files, D1.PPD with d1.dm, then D2.PPD with d2.dm.
        const std::string description = folder.Description("RPCL.PPD", caps, "D" + std::to_string(++devices_) + ".PPD");
        char fields[16];
        // The fields mask is the description's default plus the bits for print quality and
        // orientation, so that the resolution set below, and an orientation a test passes in, are
        // marked as present in the devmode.
        std::snprintf(fields, sizeof fields, "0x%X",
                      unsigned(folder.DefaultFields(description) | quorvel::driver::description::DM_PRINTQUALITY |
                               quorvel::driver::description::DM_ORIENTATION));
        // These go in front, so the caller's own edits follow them in the list.
        edits.insert(edits.begin(), {std::string("dmFields=") + fields, "dmPrintQuality=" + std::to_string(dpi)});
        auto rig = std::make_unique<Rig>(description,
                                         folder.Devmode(description, edits, "d" + std::to_string(devices_) + ".dm"));
        // An ASSERT needs a function returning void, so a failed Enable is recorded here and the
        // rig is returned all the same.
        EXPECT_TRUE(rig->Enable());
        return rig;
    }

    // The handle kind decides what an HGLYPH of the font is: a glyph index by default, or the
    // character's code with kCode1252, which is why tests of such fonts can pass 'A' or 0xC1 as a
    // handle. The path, the size and bold can differ between fonts, and the download table has to
    // tell which of these make a new soft font.
    quorvel::gdi::FontPtr Font(const std::string& path, double points, int dpi, bool bold = false,
                               quorvel::gdi::HandleKind handles = quorvel::gdi::HandleKind::kGlyphIndex)
    {
        quorvel::gdi::FontSetup setup;
        setup.file = std::make_shared<const std::string>(ReadText(path));
        setup.points = points;
        setup.dpiX = setup.dpiY = ULONG(dpi);
        setup.bold = bold;
        setup.handles = handles;
        std::string why;
        quorvel::gdi::FontPtr f = quorvel::gdi::MakeFont(setup, nullptr, &why);
        // Does not stop the caller: after a failure the test goes on with an empty pointer, and
        // the message holds the reason MakeFont gave.
        EXPECT_TRUE(f) << why;
        return f;
    }

    static std::vector<GLYPHPOS> Glyphs(FONTOBJ* font, const std::u16string& text)
    {
        std::vector<GLYPHPOS> out;
        // Only the handle is filled in; the glyph data pointer is null and the position zero, so
        // the download has to get outlines and bitmaps from the font itself.
        for (HGLYPH h : quorvel::gdi::GlyphHandles(font, text)) out.push_back(GLYPHPOS{h, nullptr, {0, 0}});
        return out;
    }

    // EnsureSoftFontGlyphs with output on, as text output calls it; the bytes it sent.
    std::string Send(Rig& rig, FONTOBJ* font, std::vector<GLYPHPOS> glyphs, bool trueType, double points,
                     bool paged = false, BOOL* result = nullptr)
    {
        auto scope = rig.Scope();
        DeviceState* s = rig.state;
        // The height is kept in 256ths of a point, rounded to the nearest: 12 points give 3072,
        // which the driver writes as 12.00 in its height command.
        s->vector.CurrentHeight = LONG(points * 256 + 0.5);
        // Set on each call and left as it is afterwards. Lookups a test makes later, such as
        // DownloadedCode, therefore see the mode of the last Send unless the test sets it again.
        s->PagedCodes = paged;
        // Marks the end of the output so far; the result is only what this call added. A font or
        // glyph already in the printer therefore shows up as commands that are absent from the
        // returned bytes.
        const size_t before = rig.sink.bytes.size();
        BeginEmit(s);
        const BOOL ok = EnsureSoftFontGlyphs(s, font, nullptr, trueType, ULONG(glyphs.size()), glyphs.data());
        EndEmit(s);
        if (result) *result = ok;
        return rig.sink.bytes.substr(before);
    }

    Ran Decode(const std::string& bytes, const std::vector<std::string>& how)
    {
        const std::string file = folder / ("out" + std::to_string(++decodes_) + ".prn");
        WriteText(file, bytes);
        // how[0] is the decoder's command and comes before the file name; the remaining words
        // follow it, so how must not be empty. The bytes are a slice of a job without its
        // beginning, hence the arguments that make the decoder start in PCL.
        std::vector<std::string> args = {kPrnDecode, how[0], file};
        args.insert(args.end(), how.begin() + 1, how.end());
        args.insert(args.end(), {"--fragment", "--start", "pcl"});
        return folder.Run(args);
    }
    std::vector<std::string> List(const std::string& bytes) { return Commands(Decode(bytes, {"list"}).out); }

    // prndecode fonts of a stream into a folder of its own; its listing.
    std::string Fonts(const std::string& bytes, const std::string& dir)
    {
        const Ran r = Decode(bytes, {"fonts", "-o", folder / dir});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        return r.out;
    }

private:
    int devices_ = 0, decodes_ = 0;
};

TEST_F(Download, TrueTypeHeaderAndGlyphs)
{
    // pclt and os2 tell which optional tables the file has. They decide the expected segments, the
    // header's length and where the typeface and symbol set come from.
    struct Case {
        const char* name;
        std::string file;
        bool pclt, os2;
    };
    const Case cases[] = {
        {"DejaVu Sans", kDejaVu, false, true},
        {"with PCLT", TestFont("DejaVuPclt.ttf"), true, true},
        {"without OS/2", TestFont("DejaVuNoOs2.ttf"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = Device();
        quorvel::gdi::FontPtr font = Font(c.file, 12, 600, false, quorvel::gdi::HandleKind::kCode1252);
        const std::string bytes = Send(*rig, font.get(), Glyphs(font.get(), u"Hello"), true, 12);
        const std::vector<std::string> cmds = List(bytes);
        // Stops before the fixed indexes below: five commands set the font up and at least one
        // glyph, of two commands, must follow.
        ASSERT_GE(cmds.size(), 7u) << bytes.size() << " " << Decode(bytes, {"list"}).out << Decode(bytes, {"list"}).err;
        File f(c.file);
        size_t data = 0;
        int tables = 0;
        for (const char* tag : {"cvt ", "fpgm", "head", "hhea", "hmtx", "maxp", "prep"}) {
            SfntTable t;
            // Each table is padded to a multiple of four: 54 bytes count as 56. A table the font
            // lacks adds neither data nor a directory record.
            if (f.sfnt.Table(SfntTag(tag), &t)) data += (t.length + 3) / 4 * 4, ++tables;
        }
        // The directory has one record more than the tables counted, and that record adds no data.
        // With all seven tables present, 12 + 16 * 8 = 140 bytes come before the table data.
        const size_t gt = 12 + 16 * (tables + 1) + data;
        // The PA segment costs 14 bytes, its 10 bytes of data and a 4-byte segment header, and is
        // there only when the font has an OS/2 table. The GT segment has the same 4-byte header in
        // front of its gt bytes.
        const size_t n = 72 + (c.os2 ? 14 : 0) + 4 + gt + 4 + 2;
        // The order matters to the printer: the id is set before the header that takes it, then
        // the height and the selection by id follow, and the id is set again so that the
        // characters go to this font.
        EXPECT_TRUE(Has(cmds[0], "ESC*c16385D")) << cmds[0];
        EXPECT_TRUE(Has(cmds[1], "ESC)s" + std::to_string(n) + "W")) << cmds[1];
        EXPECT_TRUE(Has(cmds[1], "checksum ok")) << cmds[1];
        EXPECT_TRUE(Has(cmds[1], c.os2 ? "segments PA 10 GT " : "segments GT ")) << cmds[1];
        EXPECT_TRUE(Has(cmds[2], "ESC(s12.00V")) << cmds[2];
        EXPECT_TRUE(Has(cmds[3], "ESC(16385X")) << cmds[3];
        EXPECT_TRUE(Has(cmds[4], "ESC*c16385D")) << cmds[4];
        // H e l o: four new glyphs, each its code and descriptor.
        EXPECT_EQ(cmds.size(), 5u + 2 * 4) << Decode(bytes, {"list"}).out;
        // After the five setup commands, the character code and the descriptor that uses it
        // alternate, so the loop goes in pairs.
        for (size_t i = 5; i + 1 < cmds.size(); i += 2) {
            EXPECT_TRUE(std::regex_search(cmds[i], std::regex("ESC\\*c[0-9]+E"))) << cmds[i];
            EXPECT_TRUE(Has(cmds[i + 1], "checksum ok")) << cmds[i + 1];
        }
        const Ran check = Decode(bytes, {"check"});
        EXPECT_EQ(check.code, 0) << check.out << check.err;

        // The three cases extract into fonts-p, fonts-d and fonts-n, so glyph files of one case
        // cannot satisfy the next. The checking script below has to be given the same folder.
        const std::string listing = Fonts(bytes, std::string("fonts-") + (c.pclt ? "p" : c.os2 ? "d" : "n"));
        const Ran verdict = folder.Run({Python(), kFontScripts + "/soft_font_check.py",
                                        folder / (std::string("fonts-") + (c.pclt  ? "p"
                                                                           : c.os2 ? "d"
                                                                                   : "n")),
                                        "16385", c.file});
        EXPECT_EQ(verdict.code, 0) << verdict.out << verdict.err;
        EXPECT_EQ(CountOf(verdict.out, "\nglyph "), 4u) << verdict.out;
        // The glyphs the characters map to.
        const std::map<int, int> glyphOf = GlyphOfCodes();
        for (int code : {'H', 'e', 'l', 'o'}) EXPECT_TRUE(Wrote(listing, 16385, code, glyphOf.at(code))) << code;
        // With a PCLT table the header takes its values from there: the typeface bytes 18 and 52
        // make 18 * 256 + 52 = 0x1234, and symbol set 277 is 8 * 32 + 21, or 8U. Without it fixed
        // values are written, 309 being 9 * 32 + 21, or 9U. The font number has its top bit set,
        // so it only reads back right if treated as unsigned.
        if (c.pclt) {
            EXPECT_TRUE(Has(listing, "symbol set 277")) << listing;
            EXPECT_TRUE(Has(listing, "typeface LSB 52")) << listing;
            EXPECT_TRUE(Has(listing, "typeface MSB 18")) << listing;
            EXPECT_TRUE(Has(listing, "font number " + std::to_string(0x80112233ul))) << listing;
        } else {
            EXPECT_TRUE(Has(listing, "symbol set 309")) << listing;
            EXPECT_TRUE(Has(listing, "typeface LSB 255")) << listing;
            EXPECT_TRUE(Has(listing, "x-height 36")) << listing;
        }
    }
}

// An entry of the download table stands for a face and its simulation, not for a size. TrueType
// outlines are scaled by the printer, so a new size needs only a height command, while simulated
// bold needs a soft font of its own.
TEST_F(Download, OneEntryPerFaceAndSimulation)
{
    auto rig = Device();
    const auto codes = quorvel::gdi::HandleKind::kCode1252;
    quorvel::gdi::FontPtr twelve = Font(kDejaVu, 12, 600, false, codes), ten = Font(kDejaVu, 10, 600, false, codes);
    Send(*rig, twelve.get(), Glyphs(twelve.get(), u"ab"), true, 12);
    // Another size: the same soft font, only its height and selection before the new glyph.
    const std::vector<std::string> next = List(Send(*rig, ten.get(), Glyphs(ten.get(), u"abc"), true, 10));
    ASSERT_EQ(next.size(), 4u) << Decode(Send(*rig, ten.get(), Glyphs(ten.get(), u"c"), true, 10), {"list"}).out;
    EXPECT_TRUE(Has(next[0], "ESC(s10.00V")) << next[0];
    EXPECT_TRUE(Has(next[1], "ESC(16385X")) << next[1];
    EXPECT_TRUE(Has(next[2], "ESC*c99E")) << next[2];
    // Both sizes were served by the one entry; a and b were not sent again, and c, code 99, was
    // added to the same font.
    EXPECT_EQ(rig->state->DownloadCount, 1u);

    // A bold face, then the same file with bold simulated: two entries.
    quorvel::gdi::FontPtr bold = Font(kDejaVuBold, 12, 600, false, codes),
                          simulated = Font(kDejaVuBold, 12, 600, true, codes);
    EXPECT_TRUE(Has(List(Send(*rig, bold.get(), Glyphs(bold.get(), u"a"), true, 12))[0], "ESC*c16386D"));
    EXPECT_TRUE(Has(List(Send(*rig, simulated.get(), Glyphs(simulated.get(), u"a"), true, 12))[0], "ESC*c16387D"));
    EXPECT_EQ(rig->state->DownloadCount, 3u);
    EXPECT_EQ(FindDownloadEntry(rig->state, simulated.get(), true, kNoPageBase)->softFontId, 16387);
    EXPECT_EQ(FindDownloadEntry(rig->state, twelve.get(), false, kNoPageBase), nullptr);  // not as a bitmap
}

// Checks growth past the first ten entries, then what happens when growing fails: the driver
// starts over with an empty table instead of giving the text up.
TEST_F(Download, TheTableGrowsAndForgets)
{
    auto rig = Device();
    // Eleven faces: the table of ten grows by one.
    std::vector<quorvel::gdi::FontPtr> fonts;
    for (const char* name :
         {"LiberationSans-Regular", "LiberationSans-Bold", "LiberationSans-Italic", "LiberationSans-BoldItalic",
          "LiberationSerif-Regular", "LiberationSerif-Bold", "LiberationSerif-Italic", "LiberationSerif-BoldItalic",
          "LiberationMono-Regular", "LiberationMono-Bold", "LiberationMono-Italic"})
        fonts.push_back(Font(std::string("/usr/share/fonts/truetype/liberation2/") + name + ".ttf", 12, 600));
    for (auto& f : fonts) Send(*rig, f.get(), Glyphs(f.get(), u"x"), true, 12);
    EXPECT_EQ(rig->state->DownloadCount, 11u);
    EXPECT_EQ(rig->state->DownloadCapacity, 11u);
    // Ids follow the order of download from 16385, so the eleventh entry, at index 10, has 16385 +
    // 10 = 16395.
    EXPECT_EQ(rig->state->DownloadTable[10].softFontId, 16395);

    // The twelfth when the table cannot grow: every font forgotten, nothing sent for them.
    quorvel::gdi::FontPtr twelfth = Font(kDejaVu, 12, 600);
    auto scope = rig->Scope();
    // The count starts here and depends on the order of allocations inside the download: one more
    // allocation ahead of the table would move the failure to another step and this number would
    // have to change.
    EngFailAllocationAt(3);  // the handles, the glyph list, then the table
    const std::string bytes = Send(*rig, twelfth.get(), Glyphs(twelfth.get(), u"x"), true, 12);
    EngFailAllocationAt(0);
    // Only the new font is in the table, and as no old entry holds an id any more, numbering
    // starts again at 16385.
    EXPECT_EQ(rig->state->DownloadCount, 1u);
    EXPECT_EQ(CountOf(bytes, "\x1b*c2F"), 0u);
    EXPECT_TRUE(Has(List(bytes)[0], "ESC*c16385D"));
}

// Fonts are released by page: when a glyph does not fit, those not used on the current page are
// deleted, and the current page's font stays because its text may still need it. The ids set free
// are used again.
TEST_F(Download, FontMemoryRunsShort)
{
    auto rig = Device();
    DeviceState* s = rig->state;
    const auto codes = quorvel::gdi::HandleKind::kCode1252;
    quorvel::gdi::FontPtr a = Font(kDejaVu, 12, 600, false, codes), b = Font(kDejaVuBold, 12, 600, false, codes),
                          c = Font(TestFont("MediumGlyph.ttf"), 12, 600, false, codes);
    // The page count is what marks a font as used on a page, so a and b are sent as page 1 and c
    // as page 2 before memory is made short.
    s->pageCount = 1;
    Send(*rig, a.get(), Glyphs(a.get(), u"a"), true, 12);
    Send(*rig, b.get(), Glyphs(b.get(), u"a"), true, 12);
    s->pageCount = 2;
    Send(*rig, c.get(), Glyphs(c.get(), u" "), true, 12);  // used on page 2
    // About 1 KB left and a glyph of 2000 bytes: every font not used on page 2 goes first.
    s->SoftFontMemory = 1024;
    const std::string bytes = Send(*rig, c.get(), Glyphs(c.get(), u"A"), true, 12);
    const std::vector<std::string> cmds = List(bytes);
    std::vector<std::string> deletes;
    // The number of commands stands for no glyph found yet; the check after the loop that
    // firstGlyph is less than it proves that the glyph was sent at all.
    size_t firstGlyph = cmds.size();
    for (size_t i = 0; i < cmds.size(); ++i) {
        // The delete command names no font: it acts on the id set by the command before it, so
        // that command is the one to keep.
        if (Has(cmds[i], "ESC*c2F")) deletes.push_back(cmds[i - 1]);
        if (Has(cmds[i], "character descriptor") && firstGlyph == cmds.size()) firstGlyph = i;
    }
    ASSERT_EQ(deletes.size(), 2u) << Decode(bytes, {"list"}).out;
    EXPECT_TRUE(Has(deletes[0], "ESC*c16385D"));
    EXPECT_TRUE(Has(deletes[1], "ESC*c16386D"));
    EXPECT_LT(firstGlyph, cmds.size());
    for (size_t i = 0; i < cmds.size(); ++i)
        if (Has(cmds[i], "ESC*c2F")) {
            EXPECT_LT(i, firstGlyph);
        }
    EXPECT_EQ(s->DownloadCount, 1u);  // page 2's font
    // The budget must not go below zero: room for the glyph has to come from the deleted fonts
    // before the glyph is charged.
    EXPECT_GE(s->SoftFontMemory, 0);
    // Ids after the deletions: the lowest free ones, never a live font's (16387 is).
    quorvel::gdi::FontPtr d =
        Font("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 12, 600, false, codes);
    EXPECT_TRUE(Has(List(Send(*rig, d.get(), Glyphs(d.get(), u"a"), true, 12))[0], "ESC*c16385D"));
    quorvel::gdi::FontPtr e =
        Font("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf", 12, 600, false, codes);
    EXPECT_TRUE(Has(List(Send(*rig, e.get(), Glyphs(e.get(), u"a"), true, 12))[0], "ESC*c16386D"));
    quorvel::gdi::FontPtr f =
        Font("/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf", 12, 600, false, codes);
    EXPECT_TRUE(Has(List(Send(*rig, f.get(), Glyphs(f.get(), u"a"), true, 12))[0], "ESC*c16388D"));
}

TEST_F(Download, NoFontMemoryAtAll)
{
    // Has to come before Device, which takes the setting over as the device is enabled; the check
    // on SoftFontMemory shows that it arrived.
    SetDword("Rig", u"FreeMem", 0);
    auto rig = Device();
    DeviceState* s = rig->state;
    EXPECT_EQ(s->SoftFontMemory, 0);
    quorvel::gdi::FontPtr a = Font(kDejaVu, 12, 600, false, quorvel::gdi::HandleKind::kCode1252);
    s->pageCount = 1;
    const std::string first = Send(*rig, a.get(), Glyphs(a.get(), u"ab"), true, 12);
    // Downloads go on without memory, but the budget stays at zero instead of turning negative.
    EXPECT_EQ(s->SoftFontMemory, 0);
    s->pageCount = 2;
    // The height holds from the first call, so the only commands beginning with ESC(s are the
    // descriptors of c and d. The count of two also shows that a and b were not sent again.
    const std::string second = Send(*rig, a.get(), Glyphs(a.get(), u"cd"), true, 12);
    EXPECT_EQ(s->SoftFontMemory, 0);
    // The font is used on page 2 as it is sent, so it stays; the glyphs go on.
    EXPECT_EQ(CountOf(second, "\x1b(s"), 2u + 0u) << Decode(second, {"list"}).out;
    EXPECT_EQ(s->DownloadCount, 1u);
}

// With paged codes, glyph indexes are split into pages of 224, each a soft font of its own,
// because a printed code is one byte and the first 32 are left out. The test sends two pages,
// looks glyphs up in them, and then mixes in the same face with character codes.
TEST_F(Download, PagedCodes)
{
    auto rig = Device();
    quorvel::gdi::FontPtr font = Font(kDejaVu, 12, 600);
    // Greek and Cyrillic: glyph indexes above 255, two pages of 224.
    std::vector<GLYPHPOS> glyphs = Glyphs(font.get(), u"\u03B1\u03B2\u0436");
    ASSERT_EQ(glyphs.size(), 3u);
    std::vector<GLYPHPOS> first(glyphs.begin(), glyphs.begin() + 2), last(glyphs.begin() + 2, glyphs.end());
    // Guards the choice of characters: the test needs two pages. Index 500, for example, has the
    // page base 500 / 224 * 224 = 448 and the code 500 % 224 + 32 = 84, so codes run from 32 to
    // 255.
    ASSERT_NE(first[0].hg / 224, last[0].hg / 224) << first[0].hg << " " << last[0].hg;
    std::string bytes = Send(*rig, font.get(), first, true, 12, true);
    bytes += Send(*rig, font.get(), last, true, 12, true);
    DeviceState* s = rig->state;
    ASSERT_EQ(s->DownloadCount, 2u);
    EXPECT_EQ(s->DownloadTable[0].pageBase, first[0].hg / 224 * 224);
    EXPECT_EQ(s->DownloadTable[1].pageBase, last[0].hg / 224 * 224);
    const std::string listing = Fonts(bytes, "paged");
    for (size_t i = 0; i < glyphs.size(); ++i)
        EXPECT_TRUE(Wrote(listing, i < 2 ? 16385 : 16386, glyphs[i].hg % 224 + 32, glyphs[i].hg))
            << glyphs[i].hg << "\n"
            << listing;
    // The page of the last glyph is selected before its glyph is sent.
    const std::vector<std::string> cmds = List(bytes);
    size_t select = 0, glyph = 0;
    for (size_t i = 0; i < cmds.size(); ++i) {
        // Neither match ends the loop, so both variables keep the last position. That matters for
        // the glyph, since the same code may have been sent earlier for the other page.
        if (Has(cmds[i], "ESC(16386X")) select = i;
        if (Has(cmds[i], "ESC*c" + std::to_string(glyphs[2].hg % 224 + 32) + "E")) glyph = i;
    }
    // Zero means that the selection was never found, because the first command of the stream sets
    // an id.
    EXPECT_GT(select, 0u);
    EXPECT_GT(glyph, select);
    BYTE code = 0;
    s->PagedCodes = 1;
    EXPECT_TRUE(DownloadedCode(s, font.get(), true, glyphs[2].hg, &code));
    EXPECT_EQ(code, glyphs[2].hg % 224 + 32);
    // A glyph of the page never sent.
    EXPECT_FALSE(DownloadedCode(s, font.get(), true, glyphs[2].hg + 1, &code));
    EXPECT_EQ(Decode(bytes, {"check"}).code, 0);

    // Character codes of the same face: not an entry of a page of indexes, which
    // would print its glyphs under the characters' codes, but one of their own.
    EXPECT_EQ(FindDownloadEntry(s, font.get(), true, kNoPageBase), nullptr);
    quorvel::gdi::FontPtr codes = Font(kDejaVu, 12, 600, false, quorvel::gdi::HandleKind::kCode1252);
    const std::string coded = Send(*rig, codes.get(), Glyphs(codes.get(), u"B"), true, 12);
    ASSERT_EQ(s->DownloadCount, 3u);
    EXPECT_EQ(s->DownloadTable[0].pageBase, first[0].hg / 224 * 224);  // never rewritten
    EXPECT_EQ(s->DownloadTable[1].pageBase, last[0].hg / 224 * 224);
    EXPECT_EQ(s->DownloadTable[2].pageBase, kNoPageBase);
    EXPECT_TRUE(Wrote(Fonts(coded, "coded"), 16387, 'B', GlyphIds().at("B"))) << Decode(coded, {"list"}).out;
    // The Send with character codes cleared the mode, so it is set again before looking for a page
    // of indexes.
    s->PagedCodes = 1;
    EXPECT_EQ(FindDownloadEntry(s, font.get(), true, WORD(first[0].hg / 224 * 224)), &s->DownloadTable[0]);
}

// Runs the refusals one after another on one device, so each also shows that the earlier ones left
// the table and the printer's state usable for the next font.
TEST_F(Download, WhatThePrinterCannotTake)
{
    auto rig = Device();
    DeviceState* s = rig->state;
    const std::map<std::string, int> ids = GlyphIds();
    // A font whose GT segment is longer than 65535 bytes: refused once for the face.
    quorvel::gdi::FontPtr large = Font(kDroid, 12, 600);
    const std::string none = Send(*rig, large.get(), Glyphs(large.get(), u"\u4E2D\u6587"), true, 12, true);
    EXPECT_EQ(none, "");
    quorvel::gdi::FontPtr largeAgain = Font(kDroid, 14, 600);
    EXPECT_EQ(Send(*rig, largeAgain.get(), Glyphs(largeAgain.get(), u"\u4E2D"), true, 14, true), "");
    // The refusal itself is an entry. The 14-point font finds it and gives up at once, so the face
    // is not tried again for each size or string.
    EXPECT_EQ(s->DownloadCount, 1u);  // the refusal
    BYTE code = 0;
    EXPECT_FALSE(DownloadedCode(s, large.get(), true, Glyphs(large.get(), u"\u4E2D")[0].hg, &code));

    // A glyph of more than 32757 bytes: never sent, its code missing.
    quorvel::gdi::FontPtr big = Font(TestFont("BigGlyph.ttf"), 12, 600, false, quorvel::gdi::HandleKind::kCode1252);
    const std::string bigBytes = Send(*rig, big.get(), Glyphs(big.get(), u"A "), true, 12);
    EXPECT_EQ(CountOf(bigBytes, "\x1b*c65E"), 0u) << Decode(bigBytes, {"list"}).out;
    EXPECT_FALSE(DownloadedCode(s, big.get(), true, Glyphs(big.get(), u"A")[0].hg, &code));
    // One glyph too large does not spoil the run: the space sent along with it is in the printer
    // and has its code.
    EXPECT_TRUE(DownloadedCode(s, big.get(), true, Glyphs(big.get(), u" ")[0].hg, &code));

    // A composite: the glyph, then each component as code 256.
    quorvel::gdi::FontPtr dejavu = Font(kDejaVu, 12, 600, false, quorvel::gdi::HandleKind::kCode1252);
    const std::string composite = Send(*rig, dejavu.get(), Glyphs(dejavu.get(), u"\u00C1"), true, 12);
    const std::string listing = Fonts(composite, "composite");
    // The id is looked up rather than written out, because the fonts sent before this one have
    // taken ids of their own.
    const int id = FindDownloadEntry(s, dejavu.get(), true, kNoPageBase)->softFontId;
    EXPECT_TRUE(Wrote(listing, id, 193, ids.at("Aacute"))) << listing;
    EXPECT_TRUE(Wrote(listing, id, 256, ids.at("A"))) << listing;
    // A and the acute both go out as code 256. It lies outside the byte codes of text, so a
    // component never takes the place of a character.
    EXPECT_EQ(CountOf(Decode(composite, {"list"}).out, "ESC*c256E"), 2u);

    // A composite that names itself: not sent, and the string goes to the engine.
    quorvel::gdi::FontPtr self =
        Font(TestFont("SelfComposite.ttf"), 12, 600, false, quorvel::gdi::HandleKind::kCode1252);
    // The escape takes exactly four digits, so the text is U+00C1 followed by A: a glyph that must
    // be refused and one that must still arrive in the same run.
    const std::string looped = Send(*rig, self.get(), Glyphs(self.get(), u"\u00C1A"), true, 12);
    EXPECT_FALSE(DownloadedCode(s, self.get(), true, 0xC1, &code));
    EXPECT_TRUE(DownloadedCode(s, self.get(), true, 'A', &code));
    EXPECT_EQ(CountOf(Decode(looped, {"list"}).out, "ESC*c193E"), 0u);

    // A glyph whose loca lies past glyf: the run downloads nothing.
    quorvel::gdi::FontPtr pastGlyf =
        Font(TestFont("LocaPastGlyf.ttf"), 12, 600, false, quorvel::gdi::HandleKind::kCode1252);
    const std::string past = Send(*rig, pastGlyf.get(), Glyphs(pastGlyf.get(), u"AB"), true, 12);
    EXPECT_FALSE(DownloadedCode(s, pastGlyf.get(), true, 'A', &code));
    // The prefix covers both height commands and character descriptors, so zero means that no
    // glyph went out and the font was not even set to a size.
    EXPECT_EQ(CountOf(past, "\x1b(s"), 0u);
    // The three streams are joined in the order they were sent, as the later ones rely on the
    // state the earlier ones left.
    EXPECT_EQ(Decode(composite + looped + past, {"check"}).code, 0);

    // A code the font has no glyph for (0x80 is U+0080 in the driver's code page): no .notdef, no code.
    const quorvel::gdi::FontPtr euro = Font(kDejaVu, 12, 600, false, quorvel::gdi::HandleKind::kCode1252);
    // The euro sign has the handle 0x80, so a glyph sent for it would be announced with code 128.
    // The face is the one already downloaded for the composite.
    const std::string none80 = Send(*rig, euro.get(), Glyphs(euro.get(), u"\u20AC"), true, 12);
    EXPECT_EQ(CountOf(none80, "\x1b*c128E"), 0u) << Decode(none80, {"list"}).out;
    EXPECT_FALSE(DownloadedCode(s, euro.get(), true, 0x80, &code));
    EXPECT_TRUE(DownloadedCode(s, euro.get(), true, 0xC1, &code));  // the face's entry still serves
}

TEST_F(Download, AdvanceTables)
{
    auto rig = Device();
    // The table functions are called directly here, not through Send, so the test has to hold the
    // device's scope itself.
    auto scope = rig->Scope();
    DeviceState* s = rig->state;
    quorvel::gdi::FontPtr font = Font(kDejaVu, 12, 600);
    std::istringstream in(ReadText(TestFont("codes.txt")));
    std::map<int, int> advanceOfCode, advanceOfGlyph;
    for (int code, glyph, advance; in >> code >> glyph >> advance;) {
        advanceOfCode[code] = advance;
        advanceOfGlyph[glyph] = advance;
    }
    const IFIMETRICS* ifi = FONTOBJ_pifi(font.get());
    s->PagedCodes = 0;
    ULONG n = 0;
    WORD* byCode = TrueTypeAdvanceTable(s, font.get(), &n);
    ASSERT_NE(byCode, nullptr);
    ASSERT_EQ(n, ULONG(ifi->chLastChar - ifi->chFirstChar + 1));
    // Entry i belongs to code chFirstChar + i: if the first character were 32, entry 33 would be
    // 'A'. A code missing from the list is expected to have advance 0, as the map creates such an
    // entry with zero.
    for (ULONG i = 0; i < n; ++i) EXPECT_EQ(byCode[i], advanceOfCode[int(ifi->chFirstChar + i)]) << i;
    // The caller owns the table and returns it to the device's allocator; the second table below
    // is freed in the same way.
    DeviceFree(s, byCode);
    // With paged codes the table is indexed by glyph instead of by code, so it has one entry for
    // each glyph of the font.
    s->PagedCodes = 1;
    WORD* byGlyph = TrueTypeAdvanceTable(s, font.get(), &n);
    ASSERT_NE(byGlyph, nullptr);
    EXPECT_EQ(n, FONTOBJ_cGetAllGlyphHandles(font.get(), nullptr));
    for (const auto& [glyph, advance] : advanceOfGlyph) EXPECT_EQ(byGlyph[glyph], advance) << glyph;
    DeviceFree(s, byGlyph);
}

TEST_F(Download, DeletionsBeforeADevmodeChange)
{
    auto rig = Device();
    quorvel::gdi::FontPtr a = Font(kDejaVu, 12, 600), b = Font(kDejaVuBold, 12, 600);
    Send(*rig, a.get(), Glyphs(a.get(), u"a"), true, 12);
    Send(*rig, b.get(), Glyphs(b.get(), u"a"), true, 12);
    auto scope = rig->Scope();
    const size_t before = rig->sink.bytes.size();
    DeleteAllSoftFonts(rig->state);
    const std::string bytes = rig->sink.bytes.substr(before);
    // Compares whole bytes: for each font its id and then the delete command, in the order of
    // download, with no selection or other command between them.
    EXPECT_EQ(bytes, "\x1b*c16385D\x1b*c2F\x1b*c16386D\x1b*c2F");
    EXPECT_EQ(rig->state->DownloadCount, 0u);
    // -1 is no font's id, so text sent later cannot take a deleted font for the selected one.
    EXPECT_EQ(rig->state->SelectedSoftFontId, -1);
}

// ---- Bitmaps ----------------------------------------------------------------------

TEST_F(Download, BitmapHeaders)
{
    // format and size are the header format and the length of its data expected for the resolution
    // and capability bits. Format 20 is four bytes longer than format 0, room for the x and y
    // resolution checked below.
    struct Case {
        const char* name;
        int dpi;
        long caps;
        int format, size;
    };
    const Case cases[] = {
        {"300 dpi", 300, -1, 20, 68},
        {"600 dpi", 600, -1, 20, 68},
        {"caps bit 1", 300, 0x8002, 0, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = Device(c.dpi, c.caps);
        quorvel::gdi::FontPtr font = Font(kDejaVu, 12, c.dpi, false, quorvel::gdi::HandleKind::kCode1252);
        const std::string bytes = Send(*rig, font.get(), Glyphs(font.get(), u"Hi"), false, 12);
        // Resolution and format together name the folder, giving bitmap30020, bitmap60020 and
        // bitmap3000, so the glyph files of the cases stay apart.
        const std::string listing = Fonts(bytes, "bitmap" + std::to_string(c.dpi) + std::to_string(c.format));
        EXPECT_TRUE(Has(List(bytes)[1], "ESC)s" + std::to_string(c.size) + "W")) << listing;
        EXPECT_TRUE(Has(listing, "header format " + std::to_string(c.format))) << listing;
        if (c.format == 20) {
            EXPECT_TRUE(Has(listing, "x resolution " + std::to_string(c.dpi))) << listing;
            EXPECT_TRUE(Has(listing, "y resolution " + std::to_string(c.dpi))) << listing;
        }
        EXPECT_TRUE(Has(listing, "height 48")) << listing;  // 4 x 12 points
        EXPECT_EQ(Decode(bytes, {"check"}).code, 0) << Decode(bytes, {"check"}).out;
        // The glyphs come back as the engine drew them.
        for (char16_t ch : {u'H', u'i'}) {
            GLYPHDATA* gd = nullptr;
            // The font was made with character codes as handles, so the character itself is the
            // handle.
            HGLYPH hg = ch;
            auto scope = rig->Scope();
            ASSERT_EQ(FONTOBJ_cGetGlyphs(font.get(), FO_GLYPHBITS, 1, &hg, reinterpret_cast<void**>(&gd)), 1u);
            const GLYPHBITS* gb = gd->gdf.pgb;
            const std::string pbm = ReadText(folder / ("bitmap" + std::to_string(c.dpi) + std::to_string(c.format) +
                                                       "/font16385-" + std::to_string(int(ch)) + ".pbm"));
            const std::optional<quorvel::testing::Bitmap> read = quorvel::testing::ParsePbm(pbm);
            ASSERT_TRUE(read) << pbm.substr(0, 40);
            const quorvel::testing::Bitmap& page = *read;
            ASSERT_EQ(page.width, gb->sizlBitmap.cx);
            ASSERT_EQ(page.height, gb->sizlBitmap.cy);
            // The engine's rows are padded to whole bytes and the leftmost pixel is the top bit: a
            // glyph 11 pixels wide has 2 bytes to a row, and its pixel 10 is bit 0x20 of the
            // second byte.
            const int rowBytes = (gb->sizlBitmap.cx + 7) / 8;
            for (int y = 0; y < page.height; ++y)
                for (int x = 0; x < page.width; ++x)
                    ASSERT_EQ(page.Get(x, y), bool(gb->aj[y * rowBytes + x / 8] & (0x80 >> (x % 8)))) << x << "," << y;
        }
    }
}

TEST_F(Download, LargeAndTurnedBitmapGlyphs)
{
    // A rectangle of 400 x 800 units at 1000 pixels to the em: 400 x 800 pixels, 40000 bytes.
    auto rig = Device(600);
    quorvel::gdi::FontPtr block = Font(TestFont("Block.ttf"), 120, 600, false, quorvel::gdi::HandleKind::kCode1252);
    const std::string bytes = Send(*rig, block.get(), Glyphs(block.get(), u"A"), false, 120);
    const std::vector<std::string> cmds = List(bytes);
    std::vector<std::string> pieces;
    // The pattern wants digits directly followed by W, which leaves out the height command; each
    // piece is cut after the W so that only its length is compared.
    for (const std::string& c : cmds)
        if (std::regex_search(c, std::regex("ESC\\(s[0-9]+W"))) pieces.push_back(c.substr(0, c.find('W') + 1));
    // The first piece carries a 16-byte header and each later one 2 bytes, which leaves 16384 +
    // 16384 + 7232 = 40000 bytes of bitmap. The split is needed because a single descriptor's
    // length is limited.
    EXPECT_EQ(pieces, (std::vector<std::string>{"ESC(s16400W", "ESC(s16386W", "ESC(s7234W"}))
        << Decode(bytes, {"list"}).out;
    EXPECT_EQ(Decode(bytes, {"check"}).code, 0);

    // Landscape: orientation 1 in the header and the glyphs, each turned a quarter.
    auto turned = Device(600, -1, {"dmOrientation=2"});
    quorvel::gdi::FontPtr font = Font(kDejaVu, 12, 600, false, quorvel::gdi::HandleKind::kCode1252);
    const std::string landscape = Send(*turned, font.get(), Glyphs(font.get(), u"L"), false, 12);
    const std::string listing = Fonts(landscape, "landscape");
    EXPECT_TRUE(Has(listing, "orientation 1")) << listing;
    GLYPHDATA* gd = nullptr;
    // L looks different in each quarter turn, so a turn the wrong way cannot pass.
    HGLYPH hg = 'L';
    auto scope = turned->Scope();
    ASSERT_EQ(FONTOBJ_cGetGlyphs(font.get(), FO_GLYPHBITS, 1, &hg, reinterpret_cast<void**>(&gd)), 1u);
    const GLYPHBITS* gb = gd->gdf.pgb;
    const std::optional<quorvel::testing::Bitmap> read =
        quorvel::testing::ParsePbm(ReadText(folder / "landscape/font16385-76.pbm"));
    ASSERT_TRUE(read) << listing;
    const quorvel::testing::Bitmap& glyph = *read;
    // A quarter turn swaps the sides. The sizes must agree before the loops, which read the
    // printer's glyph with swapped coordinates.
    ASSERT_EQ(glyph.width, gb->sizlBitmap.cy);
    ASSERT_EQ(glyph.height, gb->sizlBitmap.cx);
    // This is the row length of the engine's upright glyph, not of the turned one. In a glyph 10
    // pixels wide, the engine's pixel (0, 0) is found at (0, 9) of the printer's and (9, 0) at (0,
    // 0).
    const int rowBytes = (gb->sizlBitmap.cx + 7) / 8;
    // Turned back: pixel (x, y) of the engine's glyph is (y, w - 1 - x) of the printer's.
    for (int y = 0; y < gb->sizlBitmap.cy; ++y)
        for (int x = 0; x < gb->sizlBitmap.cx; ++x)
            ASSERT_EQ(glyph.Get(y, gb->sizlBitmap.cx - 1 - x), bool(gb->aj[y * rowBytes + x / 8] & (0x80 >> (x % 8))))
                << x << "," << y;
}

}  // namespace
