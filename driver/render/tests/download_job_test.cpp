// Soft-font downloads in whole jobs through gdihost: TrueType and bitmap
// fonts, the download table across strings, pages and devmode changes, the
// fonts the printer cannot take, and the bitmaps against the engine's own
// drawing of the same page; read back by prndecode and fontTools.
#include "page_compare.h"
#include "render_fixture.h"
#include "text_fixture.h"

#include <quorvel/core/codepage.h>
#include <quorvel/gdi/host.h>
#include <quorvel/testing/pbm.h>

#include <map>
#include <regex>

namespace {

using namespace render_test;
using namespace text_test;
using namespace quorvel::driver::render;

const std::string kLiberation = "/usr/share/fonts/truetype/liberation2/";

// The commands' texts, without offsets and languages.
std::vector<std::string> Texts(const std::string& listing)
{
    std::vector<std::string> out;
    for (const Command& c : Commands(listing)) out.push_back(c.text.substr(0, c.text.find("  ")));
    return out;
}

class DownloadJob : public TextJob {
protected:
    std::string Rpcl(long caps = -1) { return folder.Description("RPCL.PPD", caps); }

    // The description's default devmode with private flags added (and others set).
    std::string With(const std::string& description, DWORD add, std::vector<std::string> edits = {}, DWORD remove = 0)
    {
        edits.insert(edits.begin(), "Flags=" + std::to_string((DefaultFlags(description) | add) & ~remove));
        return Devmode(description, edits, "dm" + std::to_string(++devmodes_) + ".dm");
    }
    std::string AtResolution(const std::string& description, DWORD add, int dpi, std::vector<std::string> more = {})
    {
        char fields[16];
        std::snprintf(fields, sizeof fields, "0x%X",
                      unsigned(folder.DefaultFields(description) | quorvel::driver::description::DM_PRINTQUALITY |
                               quorvel::driver::description::DM_ORIENTATION));
        more.insert(more.begin(), {std::string("dmFields=") + fields, "dmPrintQuality=" + std::to_string(dpi)});
        return With(description, add, more);
    }

    // prndecode fonts of the last job into a folder of its own.
    std::string Fonts(const std::string& dir)
    {
        const Ran r = folder.Run({kPrnDecode, "fonts", LastOutput(), "-o", folder / dir});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        return r.out;
    }

    static bool Wrote(const std::string& listing, int id, long code, long glyph)
    {
        return Has(listing,
                   "/font" + std::to_string(id) + "-" + std::to_string(code) + "-" + std::to_string(glyph) + ".glyf");
    }

    // The job's pages as the printer draws them, each beside the page the engine draws of the same script
    // for that device.
    void ExpectPrintedAsTheEngineDraws(const std::string& description, const std::string& devmode,
                                       const std::string& script, const std::string& name, int pages = 1)
    {
        const Job j = Render(description, script, {}, devmode);
        ASSERT_EQ(j.ran.code, 0) << j.ran.out << j.ran.err;
        // The listing ends with a line for each fault prndecode's check would report: no decode more.
        for (const std::string& line : Lines(j.listing)) EXPECT_NE(line.rfind("fault ", 0), 0u) << line;
        const Ran printed = folder.Run({kPrnDecode, "pages", LastOutput(), "-o", folder / (name + "-%d.pbm")});
        ASSERT_EQ(printed.code, 0) << printed.err;
        WriteText(folder / (name + ".page"), script);
        const Ran engine =
            folder.Run({kGdiHost, "reference", "--driver", kDriver, "--printer", "P", "--ppd", description, "--devmode",
                        devmode, "--doc", folder / (name + ".page"), "-o", folder / (name + "-engine%d.pbm")});
        ASSERT_EQ(engine.code, 0) << engine.out << engine.err;
        for (int p = 1; p <= pages; ++p) {
            const auto page = quorvel::testing::ReadPbm(folder / (name + "-" + std::to_string(p) + ".pbm"));
            const auto want = quorvel::testing::ReadPbm(folder / (name + "-engine" + std::to_string(p) + ".pbm"));
            ASSERT_TRUE(page && want) << name << " page " << p;
            EXPECT_GT(want->Count(), 1000);
            // A landscape page: the engine's logical page turned onto the paper, its left edge at the bottom.
            if (want->width > want->height && page->width < page->height) {
                const quorvel::testing::Bitmap turned = quorvel::testing::QuarterTurn(*want, false);
                ExpectNear(*page, turned, folder / (name + "-page" + std::to_string(p)), 0,
                           page->height - turned.height);
                continue;
            }
            ExpectNear(*page, *want, folder / (name + "-page" + std::to_string(p)));
        }
    }

private:
    int devmodes_ = 0;
};

// Strings of soft fonts a few sizes, faces and kinds of handle apart, 300 dots between them.
std::string SoftFontStrings()
{
    const std::string serif = kLiberation + "LiberationSerif-Italic.ttf";
    return "unit dots\npage\n"
           "text " +
           kDejaVu +
           " 8 100 200 \"Eight points: the quick brown fox jumps over the lazy dog.\"\n"
           "text " +
           kDejaVu +
           " 12 100 500 \"Twelve points, caf\u00E9 \u20AC \u201EGr\u00FC\u00DFe\u201C 0123456789\"\n"
           "text " +
           kDejaVuBold +
           " 18 100 800 \"Bold eighteen\"\n"
           "text " +
           serif +
           " 24 100 1150 \"Serif italic, twenty-four\"\n"
           "text " +
           kDejaVu +
           " 36 100 1550 \"Thirty-six AVAWAY\"\n"
           "text " +
           kDejaVu +
           " 14 100 1900 \"Per glyph\" placement per-glyph dx 90,90,90,90,90,90,90,90,90\n"
           "text " +
           kDejaVu +
           " 14 100 2200 \"\u03B1\u03B2\u03B3 \u03B4\u03AD\u03BB\u03C4\u03B1 \u0436\"\n"
           "text " +
           kDejaVu + " 14 100 2500 \"Codes, code page 1252\" handles codes\n";
}

TEST_F(DownloadJob, PrintedAsTheEngineDraws)
{
    const std::string rpcl = Rpcl();
    struct Case {
        const char* name;
        DWORD flag;
        int dpi;
        std::vector<std::string> more;
    };
    const Case cases[] = {
        {"outlines", kPrivTrueTypeOutline, 600, {}},
        {"bit-images", kPrivTrueTypeBitmap, 600, {}},
        {"bit-images-300", kPrivTrueTypeBitmap, 300, {}},
        {"outlines-landscape", kPrivTrueTypeOutline, 600, {"dmOrientation=2"}},
        {"bit-images-landscape", kPrivTrueTypeBitmap, 600, {"dmOrientation=2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DWORD off = c.flag == kPrivTrueTypeOutline ? kPrivTrueTypeBitmap : kPrivTrueTypeOutline;
        std::vector<std::string> more = c.more;
        char fields[16];
        std::snprintf(fields, sizeof fields, "0x%X",
                      unsigned(folder.DefaultFields(rpcl) | quorvel::driver::description::DM_PRINTQUALITY |
                               quorvel::driver::description::DM_ORIENTATION));
        more.insert(more.begin(), {std::string("dmFields=") + fields, "dmPrintQuality=" + std::to_string(c.dpi)});
        const std::string dm = With(rpcl, c.flag, more, off);
        ExpectPrintedAsTheEngineDraws(rpcl, dm, SoftFontStrings(), c.name);
    }
}

// The strings whose glyphs went wrong: each prints what the engine draws, whichever way it goes.
TEST_F(DownloadJob, StringsThatWentWrongPrintAsTheEngineDraws)
{
    const std::string rpcl = Rpcl();
    struct Case {
        const char* name;
        std::string lines;
    };
    const Case cases[] = {
        // One face by glyph indexes, then by character codes: "E" is no "B".
        {"index-then-codes",
         "text " + kDejaVu + " 24 100 300 \"bB\" handles index\ntext " + kDejaVu + " 24 100 700 \"E\" handles codes\n"},
        // In batches, a later one with a glyph of no code: printed once, whole.
        {"batches", "text " + kDejaVu + " 24 100 300 \"abcd\u03A9\" batch 2 handles codes\n"},
        {"batches-after-indexes", "text " + kDejaVu + " 24 100 300 \"bB\" handles index\ntext " + kDejaVu +
                                      " 24 100 700 \"abcd\u03A9\" batch 2 handles codes\n"},
        // A code whose glyph the font lacks (0x80 is U+0080 here): no empty box for the euro.
        {"no-glyph", "text " + kDejaVu + " 24 100 300 \"abcd\u20AC\" handles codes\n"},
        // Spaces have no outline, yet the printer must know their codes.
        {"spaces", "text " + kDejaVu + " 24 100 300 \"a b  c d\"\n"},
        // A symbol map before the Unicode one, mapping each code to the next letter: the Unicode one
        // gives the glyphs, as it does for the engine.
        {"two-maps", "text " + TestFont("TwoMaps.ttf") + " 24 100 300 \"ABC abc\" handles codes\n"},
    };
    for (const DWORD flag : {kPrivTrueTypeOutline, kPrivTrueTypeBitmap}) {
        const std::string dm =
            With(rpcl, flag, {}, flag == kPrivTrueTypeOutline ? kPrivTrueTypeBitmap : kPrivTrueTypeOutline);
        for (const Case& c : cases) {
            const std::string name = std::string(c.name) + (flag == kPrivTrueTypeOutline ? "-outline" : "-bitmap");
            SCOPED_TRACE(name);
            ExpectPrintedAsTheEngineDraws(rpcl, dm, "unit dots\npage\n" + c.lines, name);
        }
    }
}

// ---- TrueType as TrueType -------------------------------------------------------------

TEST_F(DownloadJob, TrueTypeFonts)
{
    const std::string rpcl = Rpcl(), dm = With(rpcl, kPrivTrueTypeOutline);
    const std::map<int, int> glyphOf = GlyphOfCodes();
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
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Job j = Render(rpcl, "page\ntext " + c.file + " 12 100 200 \"Hello\"\n", {}, dm);
        ASSERT_EQ(j.ran.code, 0) << j.ran.out << j.ran.err;
        EXPECT_EQ(j.engineTexts, 0);
        const std::vector<std::string> t = Texts(j.listing);
        size_t first = 0;
        while (first < t.size() && t[first] != "ESC*c16385D") ++first;
        ASSERT_LT(first + 6, t.size()) << j.listing;
        // The header's size: 72, the segments with their heads, 2.
        const Ran sizes =
            folder.Run({Python(), "-c",
                        "import sys\nfrom fontTools.ttLib import TTFont\nr=TTFont(sys.argv[1]).reader\n"
                        "t=[x for x in ['cvt ','fpgm','head','hhea','hmtx','maxp','prep'] if x in r.tables]\n"
                        "print(12+16*(len(t)+1)+sum((r.tables[x].length+3)//4*4 for x in t))",
                        c.file});
        ASSERT_EQ(sizes.code, 0) << sizes.err;
        const long gt = std::stol(sizes.out);
        const long size = 72 + (c.os2 ? 14 : 0) + 4 + gt + 4 + 2;
        EXPECT_EQ(t[first + 1], "ESC)s" + std::to_string(size) + "W");
        EXPECT_EQ(t[first + 2], "ESC(s12.00V");
        EXPECT_EQ(t[first + 3], "ESC(16385X");
        EXPECT_EQ(t[first + 4], "ESC*c16385D");
        // H e l o: each new glyph its code and its descriptor.
        for (size_t i = first + 5; i < first + 5 + 8; i += 2) {
            EXPECT_TRUE(std::regex_match(t[i], std::regex("ESC\\*c[0-9]+E"))) << t[i];
            EXPECT_TRUE(std::regex_match(t[i + 1], std::regex("ESC\\(s[0-9]+W"))) << t[i + 1];
        }
        EXPECT_TRUE(Has(j.listing, "checksum ok, segments " + std::string(c.os2 ? "PA 10 " : "") + "GT")) << j.listing;
        EXPECT_EQ(CountOf(j.listing, "TrueType glyph"), 4u);
        EXPECT_EQ(CountOf(j.listing, "bad checksum"), 0u);
        EXPECT_EQ(Check().code, 0) << Check().out;
        const std::string dir = "tt" + std::to_string(++n);
        const std::string fonts = Fonts(dir);
        const Ran verdict = folder.Run({Python(), kFontScripts + "/soft_font_check.py", folder / dir, "16385", c.file});
        EXPECT_EQ(verdict.code, 0) << verdict.out << verdict.err;
        // The glyphs of the characters, under their paged codes.
        for (int ch : {'H', 'e', 'l', 'o'}) {
            const int g = glyphOf.at(ch);
            EXPECT_TRUE(Wrote(fonts, 16385, g % 224 + 32, g)) << char(ch) << "\n" << fonts;
        }
        if (c.pclt) {
            EXPECT_TRUE(Has(fonts, "symbol set 277")) << fonts;
            EXPECT_TRUE(Has(fonts, "typeface LSB 52"));
            EXPECT_TRUE(Has(fonts, "typeface MSB 18"));
        } else {
            EXPECT_TRUE(Has(fonts, "symbol set 309")) << fonts;
            EXPECT_TRUE(Has(fonts, "typeface LSB 255"));
        }
    }
}

TEST_F(DownloadJob, TheTableAcrossStrings)
{
    const std::string rpcl = Rpcl(), dm = With(rpcl, kPrivTrueTypeOutline);
    // Another size of the face: its height and selection, then the new glyphs.
    const Job sizes =
        Render(rpcl, "page\ntext " + kDejaVu + " 12 100 200 \"ab\"\ntext " + kDejaVu + " 10 100 300 \"abc\"\n", {}, dm);
    const std::vector<std::string> t = Texts(sizes.listing);
    size_t second = 0;
    for (size_t i = 0; i < t.size(); ++i)
        if (Has(t[i], "text \"") && !second) second = i + 1;
    ASSERT_GT(second, 0u);
    EXPECT_EQ(t[second], "ESC(s10.00V") << sizes.listing;
    EXPECT_EQ(t[second + 1], "ESC(16385X");
    EXPECT_TRUE(std::regex_match(t[second + 2], std::regex("ESC\\*c[0-9]+E"))) << t[second + 2];
    EXPECT_EQ(CountOf(sizes.listing, "font header"), 1u);

    // A bold face, then the same file with bold simulated: two fonts.
    const Job bold = Render(
        rpcl, "page\ntext " + kDejaVuBold + " 12 100 200 \"ab\"\ntext " + kDejaVuBold + " 12 100 300 \"ab\" bold\n", {},
        dm);
    EXPECT_TRUE(Has(bold.listing, "ESC*c16386D")) << bold.listing;
    EXPECT_EQ(CountOf(bold.listing, "font header"), 2u);
    // Bold simulated on a regular face: the engine.
    const Job simulated = Render(rpcl, "page\ntext " + kDejaVu + " 12 100 200 \"ab\" bold\n", {}, dm);
    EXPECT_EQ(simulated.engineTexts, 1);
    EXPECT_EQ(CountOf(simulated.listing, "text \""), 0u);

    // Eleven faces: eleven fonts, 16385 to 16395.
    std::string eleven = "page\n";
    int y = 100;
    for (const char* face :
         {"LiberationSans-Regular", "LiberationSans-Bold", "LiberationSans-Italic", "LiberationSans-BoldItalic",
          "LiberationSerif-Regular", "LiberationSerif-Bold", "LiberationSerif-Italic", "LiberationSerif-BoldItalic",
          "LiberationMono-Regular", "LiberationMono-Bold", "LiberationMono-Italic"})
        eleven += "text " + kLiberation + face + ".ttf 12 100 " + std::to_string(y += 100) + " \"x\"\n";
    const Job many = Render(rpcl, eleven, {}, dm);
    EXPECT_EQ(CountOf(many.listing, "font header"), 11u);
    EXPECT_TRUE(Has(many.listing, "ESC*c16395D"));
    EXPECT_EQ(Check().code, 0) << Check().out;
}

TEST_F(DownloadJob, FontMemory)
{
    const std::string rpcl = Rpcl(), dm = With(rpcl, kPrivTrueTypeOutline);
    // 40 KB: page 1's headers use it up, so page 2's glyph of 2000 bytes makes room first.
    folder.Run({kGdiHost, "printer-data", "P", "set", "FreeMem", "dword", "40"});
    const Job j = Render(rpcl,
                         "page\ntext " + kDejaVu + " 12 100 200 \"a\"\ntext " + kDejaVuBold +
                             " 12 100 300 \"a\"\n"
                             "text " +
                             TestFont("MediumGlyph.ttf") +
                             " 12 100 400 \" \"\n"
                             "page\ntext " +
                             TestFont("MediumGlyph.ttf") +
                             " 12 100 200 \"A\"\n"
                             "text " +
                             kLiberation +
                             "LiberationSans-Regular.ttf 12 100 300 \"a\"\n"
                             "text " +
                             kLiberation + "LiberationSans-Bold.ttf 12 100 400 \"a\"\n",
                         {}, dm);
    ASSERT_EQ(j.ran.code, 0) << j.ran.err;
    const std::vector<std::string> t = Texts(j.listing);
    size_t pageEnd = 0, glyph = 0;
    std::vector<size_t> deletes;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == "FF" && !pageEnd) pageEnd = i;
        if (pageEnd && !glyph && std::regex_match(t[i], std::regex("ESC\\(s[0-9]+W")) && i > pageEnd) glyph = i;
        if (t[i] == "ESC*c2F") deletes.push_back(i);
    }
    ASSERT_GE(deletes.size(), 2u) << j.listing;
    for (size_t d : deletes) {
        EXPECT_GT(d, pageEnd);
        EXPECT_LT(d, glyph) << j.listing;
    }
    EXPECT_EQ(t[deletes[0] - 1], "ESC*c16385D");
    EXPECT_EQ(t[deletes[1] - 1], "ESC*c16386D");
    // New fonts after the deletions never header a live id.
    const Ran check = Check();
    EXPECT_EQ(check.code, 0) << check.out;

    // No font memory at all: the downloads go on, page after page.
    folder.Run({kGdiHost, "printer-data", "P", "set", "FreeMem", "dword", "0"});
    const Job none = Render(rpcl,
                            "page\ntext " + kDejaVu + " 12 100 200 \"ab\"\npage\ntext " + kDejaVu +
                                " 12 100 200 \"cd\"\npage\ntext " + kDejaVuBold + " 12 100 200 \"ef\"\n",
                            {}, dm);
    EXPECT_EQ(none.engineTexts, 0);
    EXPECT_GE(CountOf(none.listing, "TrueType glyph"), 6u) << none.listing;
    EXPECT_EQ(Check().code, 0) << Check().out;
}

TEST_F(DownloadJob, PagedCodes)
{
    const std::string rpcl = Rpcl(), dm = With(rpcl, kPrivTrueTypeOutline);
    // Greek and Cyrillic: glyph indexes above 255 on pages of 224.
    const Job j = Render(rpcl, "page\ntext " + kDejaVu + " 12 100 200 \"\u03B1\u03B2 \u0436\"\n", {}, dm);
    ASSERT_EQ(j.ran.code, 0) << j.ran.err;
    EXPECT_EQ(j.engineTexts, 0);
    // A selection inside the run where the page changes.
    const std::vector<std::string> t = Texts(j.listing);
    std::vector<std::string> order;
    for (const std::string& c : t)
        if (std::regex_match(c, std::regex("ESC\\([0-9]+X")) || Has(c, "text \"")) order.push_back(c.substr(0, 10));
    ASSERT_GE(order.size(), 4u) << j.listing;
    size_t runs = 0, selectionsBetween = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (Has(order[i], "text")) ++runs;
        if (runs && runs < 3 && !Has(order[i], "text")) ++selectionsBetween;
    }
    EXPECT_EQ(runs, 3u) << j.listing;  // the Greek pair, the space, the Cyrillic letter
    EXPECT_GE(selectionsBetween, 2u);
    const std::string fonts = Fonts("paged");
    std::smatch m;
    size_t glyphs = 0;
    std::string rest = fonts;
    const std::regex file("font([0-9]+)-([0-9]+)-([0-9]+)\\.glyf");
    while (std::regex_search(rest, m, file)) {
        // Each code is its glyph id's place on its page.
        EXPECT_EQ(std::stol(m[2]), std::stol(m[3]) % 224 + 32) << m[0];
        ++glyphs;
        rest = m.suffix();
    }
    EXPECT_EQ(glyphs, 4u) << fonts;  // the space too, without an outline
    EXPECT_EQ(Check().code, 0) << Check().out;
}

// The glyph ids the printer prints, by the y of their text runs: each code
// looked up in the soft font selected when it is written, as the job downloaded
// it (-1 for a code the font never got).
std::map<int, std::vector<long>> PrintedGlyphs(const std::string& listing)
{
    std::map<long, std::map<long, long>> fonts;  // id: code to glyph
    std::map<int, std::vector<long>> out;
    long selected = -1;
    const std::regex header("font header: id ([0-9]+)"), select("primary font: ([0-9]+)"),
        glyph("character descriptor: font ([0-9]+) code ([0-9]+): TrueType glyph ([0-9]+)"),
        run("text \".*\" codes ([0-9a-f ]+) at [^,]+,(\\S+)$");
    int y = 0;  // a run the printer placed itself (its cursor after the last) stays on the last run's line
    for (const Command& c : Commands(listing)) {
        std::smatch m;
        if (std::regex_search(c.text, m, header)) {
            fonts[std::stol(m[1])].clear();
        } else if (std::regex_search(c.text, m, select)) {
            selected = std::stol(m[1]);
        } else if (std::regex_search(c.text, m, glyph)) {
            if (m[2] != "256") fonts[std::stol(m[1])][std::stol(m[2])] = std::stol(m[3]);  // 256: a component
        } else if (std::regex_search(c.text, m, run)) {
            std::istringstream codes(m[1].str());
            if (m[2] != "?") y = std::stoi(m[2]);
            std::vector<long>& printed = out[y];
            for (std::string hex; codes >> hex;) {
                const auto& font = fonts[selected];
                const auto it = font.find(std::stol(hex, nullptr, 16));
                printed.push_back(it == font.end() ? -1 : it->second);
            }
        }
    }
    return out;
}

// The glyphs of a text in a font: what the engine draws for it.
std::vector<long> GlyphsOf(const std::string& file, const std::u16string& text)
{
    quorvel::gdi::FontSetup setup;
    setup.file = std::make_shared<const std::string>(ReadText(file));
    std::string why;
    const quorvel::gdi::FontPtr font = quorvel::gdi::MakeFont(setup, nullptr, &why);
    EXPECT_TRUE(font) << why;
    std::vector<long> out;
    if (font)
        for (HGLYPH h : quorvel::gdi::GlyphHandles(font.get(), text)) out.push_back(long(h));
    return out;
}

// Every string the printer draws shows the engine's glyph for each of its
// characters, or the engine draws the whole string and none of it reaches the
// printer: across the two kinds of handles of one face, strings handed over in
// batches, characters above 255 under either kind of handles, and characters
// the font or the codes lack.
TEST_F(DownloadJob, EachStringPrintsItsOwnGlyphsOrGoesToTheEngineWhole)
{
    const std::string rpcl = Rpcl(), raster = With(rpcl, kPrivTrueTypeOutline),
                      vector = With(rpcl, kPrivTrueTypeOutline, {"GraphicsMode=1"});
    const std::string indexIsCode = TestFont("IndexIsCode.ttf");
    struct Text {
        int y;
        std::u16string text;
        std::string options;  // after the text
        bool printed;         // by the printer, else by the engine
        std::string font = kDejaVu;
    };
    struct Case {
        const char* name;
        std::vector<Text> texts;
        bool vectorMode = false;
    };
    const Case cases[] = {
        {"index handles, then character codes of the same face",
         {{100, u"bB", "handles index", true}, {200, u"E", "handles codes", true}}},
        {"character codes, then index handles, then codes again",
         {{100, u"E", "handles codes", true},
          {200, u"bB", "handles index", true},
          {300, u"Eb", "handles codes", true}}},
        {"a later batch with a character without a code",
         {{100, u"abcd\u03A9", "handles codes batch 2", false}, {200, u"abcd", "handles codes batch 2", true}}},
        {"index handles in batches", {{100, u"abcd\u03A9", "handles index batch 2", true}}},
        {"a code the font has no glyph for (0x80 is U+0080 to the driver)",
         {{100, u"abcd\u20AC", "handles codes", false}, {200, u"\u20AC", "handles index", true}}},
        // The first batch's handles equal their characters; the second's index is above 255.
        {"the kind of codes from the whole string",
         {{100, u"A\u03A9", "handles index batch 1", true, indexIsCode},
          {200, u"BC\u03A9", "handles index batch 2", true, indexIsCode}},
         true},
        // Character codes of a string with characters above 255 are still its characters' codes.
        {"character codes, the first character above 255", {{100, u"\u201Cab\u201D", "handles codes", true}}},
        {"character codes with a character above 255, vector mode",
         {{100, u"ab\u201Cc\u201D", "handles codes", true}},
         true},
        {"character codes in batches, the first character above 255",
         {{100, u"\u201Cab\u201D", "handles codes batch 1", true}}},
        // The same strings in glyph indexes keep their pages of codes.
        {"index handles, the first character above 255", {{100, u"\u201Cab\u201D", "handles index", true}}},
        {"index handles with a character above 255, vector mode",
         {{100, u"ab\u201Cc\u201D", "handles index", true}},
         true},
        // A first character without a code (handle 0), or whose code is another character to the driver.
        {"character codes, the first without a code", {{100, u"\u03A9ab", "handles codes", false}}},
        {"character codes, the first 0x80", {{100, u"\u20ACab", "handles codes", false}}},
        // 0xB7 is U+2219 to the driver, a glyph other than the middle dot's.
        {"character codes, a middle dot",
         {{100, u"a\u00B7b", "handles codes", false}, {200, u"a\u00B7b", "handles index", true}}},
        // The first index equals its character, the second is the code of another letter.
        {"index handles, the first equal to its character", {{100, u"A\u00E9", "handles index", true, indexIsCode}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = "page\n";
        int engine = 0;
        for (const Text& t : c.texts) {
            script += "text " + t.font + " 24 100 " + std::to_string(t.y) + " \"" +
                      quorvel::codepage::Utf16ToUtf8(t.text) + "\" " + t.options + "\n";
            engine += !t.printed;
        }
        const Job j = Render(rpcl, script, {}, c.vectorMode ? vector : raster);
        ASSERT_EQ(j.ran.code, 0) << j.ran.out << j.ran.err;
        EXPECT_EQ(j.engineTexts, engine) << j.listing;
        const std::map<int, std::vector<long>> printed = PrintedGlyphs(j.listing);
        for (const Text& t : c.texts) {
            const auto it = printed.find(t.y);
            if (t.printed) {
                ASSERT_NE(it, printed.end()) << t.y << "\n" << j.listing;
                EXPECT_EQ(it->second, GlyphsOf(t.font, t.text)) << t.y << "\n" << j.listing;
            } else {
                EXPECT_TRUE(it == printed.end()) << t.y << ": the printer prints " << it->second.size()
                                                 << " of its glyphs and the engine all of them\n"
                                                 << j.listing;
            }
        }
        // .notdef never goes to the printer for a character code.
        EXPECT_EQ(CountOf(j.listing, "TrueType glyph 0,"), 0u) << j.listing;
        EXPECT_EQ(Check().code, 0) << Check().out;
    }
}

TEST_F(DownloadJob, WhatThePrinterCannotTake)
{
    const std::string rpcl = Rpcl(), dm = With(rpcl, kPrivTrueTypeOutline);
    // A font whose GT segment would pass 65535 bytes, twice: no header, the engine draws both.
    const Job large = Render(
        rpcl, "page\ntext " + kDroid + " 12 100 200 \"\u4E2D\u6587\"\ntext " + kDroid + " 14 100 300 \"\u6587\"\n", {},
        dm);
    ASSERT_EQ(large.ran.code, 0) << large.ran.err;
    EXPECT_EQ(CountOf(large.listing, "font header"), 0u);
    EXPECT_EQ(large.engineTexts, 2);
    // One entry made for the face (the count of its handles, then the handles), refused once.
    EXPECT_EQ(CountOf(large.log, "\"fn\":\"FONTOBJ_cGetAllGlyphHandles\""), 2u);
    EXPECT_EQ(Check().code, 0) << Check().out;
    // A glyph of more than 32757 bytes: that string by the engine.
    const Job big = Render(rpcl, "page\ntext " + TestFont("BigGlyph.ttf") + " 12 100 200 \"BA\"\n", {}, dm);
    EXPECT_EQ(big.engineTexts, 1);
    EXPECT_EQ(CountOf(big.listing, "TrueType glyph 2,"), 0u) << big.listing;  // B went, A never
    EXPECT_EQ(Check().code, 0) << Check().out;
    // A composite: the glyph, then its components as code 256.
    const Job composite = Render(rpcl, "page\ntext " + kDejaVu + " 12 100 200 \"\u00C1\"\n", {}, dm);
    EXPECT_EQ(composite.engineTexts, 0);
    EXPECT_EQ(CountOf(composite.listing, "ESC*c256E"), 2u) << composite.listing;
    EXPECT_EQ(Check().code, 0) << Check().out;
    // A composite that names itself: by the engine, and no hang.
    const Job self = Render(rpcl, "page\ntext " + TestFont("SelfComposite.ttf") + " 12 100 200 \"B\u00C1\"\n", {}, dm);
    EXPECT_EQ(self.engineTexts, 1);
    EXPECT_EQ(Check().code, 0) << Check().out;
    // Host-based printers take no soft fonts, whatever the flags.
    const std::string rhbp = folder.Description("RHBP.PPD");
    for (DWORD flag : {kPrivTrueTypeOutline, kPrivTrueTypeBitmap}) {
        const Job host = Render(rhbp, "page\ntext " + kDejaVu + " 12 100 200 \"Host\"\n", {}, With(rhbp, flag));
        ASSERT_EQ(host.ran.code, 0) << host.ran.err;
        EXPECT_EQ(host.engineTexts, 1);
        EXPECT_EQ(CountOf(host.listing, "font"), 0u) << host.listing;
        const Ran check = Check({"--hbp-record", "PS:1", "--hbp-record", "IS:1", "--hbp-record", "MF:1"});
        EXPECT_EQ(check.code, 0) << check.out;
    }
}

TEST_F(DownloadJob, ADevmodeChangeDeletesTheOldDevicesFonts)
{
    const std::string rpcl = Rpcl(), dm = With(rpcl, kPrivTrueTypeOutline),
                      other = With(rpcl, kPrivTrueTypeOutline, {"dmCopies=2"});
    const Job j = Render(rpcl,
                         "page\ntext " + kDejaVu + " 12 100 200 \"one\"\ntext " + kDejaVuBold +
                             " 12 100 300 \"one\"\ndevmode " + other + "\npage\ntext " + kDejaVu +
                             " 12 100 200 \"two\"\npage\ntext " + kDejaVu + " 12 100 200 \"three\"\n",
                         {}, dm);
    ASSERT_EQ(j.ran.code, 0) << j.ran.out << j.ran.err;
    const std::vector<std::string> t = Texts(j.listing);
    size_t firstEnd = 0, header = 0;
    std::vector<size_t> deletes;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == "FF" && !firstEnd) firstEnd = i;
        if (firstEnd && t[i] == "ESC*c2F") deletes.push_back(i);
        if (firstEnd && !header && std::regex_match(t[i], std::regex("ESC\\)s[0-9]+W"))) header = i;
    }
    ASSERT_EQ(deletes.size(), 2u) << j.listing;
    EXPECT_EQ(t[deletes[0] - 1], "ESC*c16385D");
    EXPECT_EQ(t[deletes[1] - 1], "ESC*c16386D");
    EXPECT_GT(header, deletes[1]);
    EXPECT_EQ(t[header - 1], "ESC*c16385D");  // page 2's font starts from the first id again
    EXPECT_EQ(Check().code, 0) << Check().out;
}

// ---- Bit images ---------------------------------------------------------------------

// The glyphs of a job's bitmap fonts drawn at the listing's positions.
quorvel::testing::Bitmap Compose(const std::string& listing, const std::string& fontsListing, const std::string& dir,
                                 int width, int height)
{
    struct Glyph {
        int left = 0, top = 0, delta = 0;  // delta in quarter dots
        quorvel::testing::Bitmap bits;
    };
    std::map<std::pair<long, long>, Glyph> glyphs;  // (font, code)
    long font = 0;
    const std::regex head("^font ([0-9]+) at offset"),
        glyph(
            "glyph code ([0-9]+) at offset [0-9]+: bitmap ([0-9]+)x([0-9]+) class 1 left (-?[0-9]+) top (-?[0-9]+) "
            "delta (-?[0-9]+)");
    for (const std::string& l : Lines(fontsListing)) {
        std::smatch m;
        if (std::regex_search(l, m, head)) font = std::stol(m[1]);
        if (std::regex_search(l, m, glyph)) {
            Glyph g;
            g.left = std::stoi(m[4]);
            g.top = std::stoi(m[5]);
            g.delta = std::stoi(m[6]);
            const auto bits =
                quorvel::testing::ParsePbm(ReadText(dir + "/font" + std::to_string(font) + "-" + m[1].str() + ".pbm"));
            if (bits) g.bits = *bits;
            glyphs[{font, std::stol(m[1])}] = g;
        }
    }
    quorvel::testing::Bitmap page(width, height);
    long selected = 0;
    const std::regex select("ESC\\(([0-9]+)X"), run("text \".*\" codes ([0-9a-f ]+) at ([0-9]+),([0-9]+)$");
    for (const Command& c : Commands(listing)) {
        std::smatch m;
        if (std::regex_search(c.text, m, select)) selected = std::stol(m[1]);
        if (!std::regex_search(c.text, m, run)) continue;
        std::istringstream codes(m[1].str());
        int x = std::stoi(m[2]);
        const int y = std::stoi(m[3]);
        for (std::string hex; codes >> hex;) {
            const auto it = glyphs.find({selected, std::stol(hex, nullptr, 16)});
            if (it == glyphs.end()) continue;
            const Glyph& g = it->second;
            for (int gy = 0; gy < g.bits.height; ++gy)
                for (int gx = 0; gx < g.bits.width; ++gx) {
                    const int px = x + g.left + gx, py = y - g.top + gy;
                    if (g.bits.Get(gx, gy) && px >= 0 && py >= 0 && px < width && py < height) page.Set(px, py, true);
                }
            x += g.delta / 4;  // the printer's advance after the glyph
        }
    }
    return page;
}

TEST_F(DownloadJob, BitImages)
{
    const std::string rpcl = Rpcl(), limited = folder.Description("RPCL.PPD", 0x8002, "LIMITED.PPD");
    struct Case {
        const char* name;
        std::string description;
        int dpi;
        int format, size;
    };
    const Case cases[] = {
        {"300 dpi", rpcl, 300, 20, 68},
        {"600 dpi", rpcl, 600, 20, 68},
        {"caps bit 1", limited, 300, 0, 64},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dm = AtResolution(c.description, kPrivTrueTypeBitmap, c.dpi);
        const std::string script = "unit dots\npage\ntext " + kDejaVu +
                                   " 12 100 200 \"Bit images\" placement per-glyph\ntext " + kLiberation +
                                   "LiberationSerif-Regular.ttf 18 100 400 \"Serif\" placement per-glyph\n";
        const Job j = Render(c.description, script, {}, dm);
        ASSERT_EQ(j.ran.code, 0) << j.ran.out << j.ran.err;
        EXPECT_EQ(j.engineTexts, 0);
        EXPECT_TRUE(Has(j.listing, "ESC)s" + std::to_string(c.size) + "W  font header: id 16385, format " +
                                       std::to_string(c.format)))
            << j.listing;
        EXPECT_EQ(Check().code, 0) << Check().out;
        const std::string dir = folder / ("bits" + std::to_string(++n));
        const std::string fonts = Fonts("bits" + std::to_string(n));
        if (c.format == 20) {
            EXPECT_TRUE(Has(fonts, "x resolution " + std::to_string(c.dpi))) << fonts;
            EXPECT_TRUE(Has(fonts, "y resolution " + std::to_string(c.dpi)));
        }
        // Drawn at the listing's positions, the glyphs give the engine's own ink for the page.
        const int w = c.dpi * 49 / 6, h = c.dpi * 64 / 6;  // Letter less its margins: 8.17 x 10.67 inches
        WriteText(folder / "ref.page", script);
        const Ran reference = folder.Run({kGdiHost, "reference", "--doc", folder / "ref.page", "--size",
                                          std::to_string(w) + "x" + std::to_string(h), "--dpi", std::to_string(c.dpi),
                                          "-o", folder / "ref%d.pbm"});
        ASSERT_EQ(reference.code, 0) << reference.out << reference.err;
        const auto want = quorvel::testing::ParsePbm(ReadText(folder / "ref1.pbm"));
        ASSERT_TRUE(want);
        const quorvel::testing::Bitmap got = Compose(j.listing, fonts, dir, want->width, want->height);
        const auto diff = quorvel::testing::FirstDifference(got, *want);
        if (diff) {
            quorvel::testing::SavePng(got, dir + "-composed.png");
            quorvel::testing::SavePng(*want, dir + "-reference.png");
        }
        EXPECT_FALSE(diff) << "first difference at " << (diff ? diff->first : 0) << "," << (diff ? diff->second : 0)
                           << " (" << dir << ")";
        EXPECT_GT(want->Count(), 1000);
    }
    // At 150 dpi the engine draws.
    const Job low = Render(rpcl, "page\ntext " + kDejaVu + " 12 100 200 \"Low\"\n", {},
                           AtResolution(rpcl, kPrivTrueTypeBitmap, 150));
    EXPECT_EQ(low.engineTexts, 1);
    EXPECT_EQ(CountOf(low.listing, "font header"), 0u);
    // A glyph of 40000 bytes goes out in three pieces.
    const Job large = Render(rpcl, "page\ntext " + TestFont("Block.ttf") + " 120 100 1000 \"A\"\n", {},
                             AtResolution(rpcl, kPrivTrueTypeBitmap, 600));
    std::vector<std::string> pieces;
    for (const std::string& t : Texts(large.listing))
        if (std::regex_match(t, std::regex("ESC\\(s[0-9]+W"))) pieces.push_back(t);
    EXPECT_EQ(pieces, (std::vector<std::string>{"ESC(s16400W", "ESC(s16386W", "ESC(s7234W"})) << large.listing;
    EXPECT_EQ(Check().code, 0) << Check().out;
    // Landscape: the header and every glyph with orientation 1.
    const Job turned = Render(rpcl, "page\ntext " + kDejaVu + " 12 100 200 \"Turned\"\n", {},
                              AtResolution(rpcl, kPrivTrueTypeBitmap, 600, {"dmOrientation=2"}));
    ASSERT_EQ(turned.ran.code, 0) << turned.ran.err;
    const std::string turnedFonts = Fonts("turned");
    EXPECT_EQ(CountOf(turnedFonts, "orientation 1"), 1u + 6u) << turnedFonts;  // the header, T u r n e d
    EXPECT_EQ(CountOf(turnedFonts, "orientation 0"), 0u);
    EXPECT_EQ(Check().code, 0) << Check().out;
}

TEST_F(DownloadJob, SubstitutesThatNeedADownload)
{
    const std::string rfont = folder.Description("RFONT.PPD");
    const std::string courier = Copy("CourierNew.ttf");
    // Outside code page 1252: a bitmap download without the TrueType flag, a TrueType one with it.
    const Job bitmap = Render(rfont, "page\ntext " + courier + " 12 100 200 \"A\u0100\"\n");
    ASSERT_EQ(bitmap.ran.code, 0) << bitmap.ran.err;
    EXPECT_EQ(bitmap.engineTexts, 0);
    EXPECT_TRUE(Has(bitmap.listing, "format 20")) << bitmap.listing;
    const Job outline =
        Render(rfont, "page\ntext " + courier + " 12 100 200 \"A\u0100\"\n", {}, With(rfont, kPrivTrueTypeOutline));
    EXPECT_TRUE(Has(outline.listing, "format 15")) << outline.listing;
    EXPECT_EQ(Check().code, 0) << Check().out;
    // White downloaded text under the capture: the font and its glyphs in the main stream before the
    // band, the selection alone in the replayed capture.
    const Job white = Render(rfont, "page\ntext " + courier + " 12 100 200 \"W\u0100\" color FFFFFF\n", {},
                             With(rfont, kPrivTrueTypeOutline));
    ASSERT_EQ(white.ran.code, 0) << white.ran.err;
    const std::vector<std::string> t = Texts(white.listing);
    long open = -1, close = -1, header = -1, glyph = -1, selectInside = -1, text = -1;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == "ESC*v1T" && i && t[i - 1] == "ESC*v1O") open = long(i);
        if (t[i] == "ESC*vT" && i && t[i - 1] == "ESC*v1O") close = long(i);
        if (std::regex_match(t[i], std::regex("ESC\\)s[0-9]+W"))) header = long(i);
        if (glyph < 0 && std::regex_match(t[i], std::regex("ESC\\(s[0-9]+W"))) glyph = long(i);
        if (open >= 0 && close < 0 && std::regex_match(t[i], std::regex("ESC\\([0-9]+X"))) selectInside = long(i);
        if (Has(t[i], "text \"")) text = long(i);
    }
    ASSERT_GE(open, 0) << white.listing;
    EXPECT_LT(header, open);
    EXPECT_LT(glyph, open);
    EXPECT_GT(selectInside, open);
    EXPECT_GT(text, selectInside);
    EXPECT_LT(text, close);
    EXPECT_EQ(t[size_t(selectInside) + 1].rfind("ESC*c", 0), std::string::npos);  // no ESC*c#D in the capture
    EXPECT_EQ(Check().code, 0) << Check().out;
}

}  // namespace
