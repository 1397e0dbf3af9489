// Text output through gdihost: device-font selection and codes, substitution
// of resident fonts for TrueType faces, placement and the printer's cursor,
// clips, the text capture, the engine's path; and the pure rules of codes and
// advances on device states of the object library.
#include <quorvel/gdi/engine.h>

#include "devfonts.h"
#include "page_compare.h"
#include "render_fixture.h"
#include "text_fixture.h"
#include "textcodes.h"
#include "textout.h"

#include <quorvel/sim/prnstream/decode.h>
#include <quorvel/testing/pbm.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>

namespace {

using namespace render_test;
using namespace text_test;
using namespace quorvel::driver::render;

// ---- Selection and codes ----------------------------------------------------------

TEST_F(TextJob, DeviceFontSelection)
{
    const std::string rfont =
        Rfont();  // 600 dpi; faces: 1 Corvale, 3 Corvale-Italic, 4 Arial, 7 Ovin, 9 Letter-Goth16.6
    const Job j = Render(rfont,
                         "page\n"
                         "text-device 4 12 100 200 \"Twelve\"\n"
                         "text-device 4 12.1 100 300 \"Twelve point one\"\n"
                         "text-device 4 12.2 100 400 \"Twelve point two\"\n"
                         "text-device 4 12.2 100 500 \"Same font again\"\n"
                         "text-device 1 12 100 600 \"Pitch\"\n"
                         "text-device 9 8.5 100 700 \"Unchanged\"\n"
                         "text-device 7 12 100 800 \"Two marks\"\n"
                         "page\n"
                         "text-device 4 12.2 100 200 \"Page two\"\n");
    ASSERT_EQ(j.ran.code, 0) << j.ran.out << j.ran.err;
    EXPECT_EQ(j.engineTexts, 0);
    const std::vector<Command> cmds = Commands(j.listing);
    // The commands after the text run before this one (the first run: after the job header), cursor moves left out.
    auto before = [&](const std::string& run) {
        std::vector<std::string> out;
        for (size_t i = 0; i < cmds.size(); ++i) {
            const std::string& c = cmds[i].text;
            if (Has(c, "text \"" + run + "\"")) return out;
            if (Has(c, "text \"") || Has(c, "ESC&l1X") || Has(c, "page end")) {
                out.clear();
                continue;
            }
            if (!Has(c, "cursor") && !Has(c, "offset registration")) out.push_back(c.substr(0, c.find("  ")));
        }
        return std::vector<std::string>{"not found"};
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(before("Twelve"), (V{"ESC(s1P", "ESC(s12.00V", "ESC(s0S", "ESC(s0B", "ESC(s16602T"}));
    EXPECT_EQ(before("Twelve point one"), (V{"ESC(s1P", "ESC(s12.00V", "ESC(s0S", "ESC(s0B", "ESC(s16602T"}));
    EXPECT_EQ(before("Twelve point two"), (V{"ESC(s1P", "ESC(s12.25V", "ESC(s0S", "ESC(s0B", "ESC(s16602T"}));
    EXPECT_EQ(before("Same font again"), V{});
    EXPECT_EQ(before("Pitch"), (V{"ESC(s0P", "ESC(s10.00H", "ESC(s0S", "ESC(s0B", "ESC(s4099T"}));
    EXPECT_EQ(before("Unchanged"), (V{"ESC(s0P", "ESC(s16.67H", "ESC(s8.5V", "ESC(s0S", "ESC(s0B", "ESC(s4102T"}));
    // Only the first mark is filled in; the second stays, as text before the string's move.
    const V two = before("#");
    EXPECT_EQ(two, (V{"ESC(s1P", "ESC(s12.00V", "ESC(s0S", "ESC(s0B", "ESC(s4148T"}));
    EXPECT_EQ(before("Two marks"), V{});
    // The first string of a page selects its font again.
    EXPECT_EQ(before("Page two"), (V{"ESC(s1P", "ESC(s12.25V", "ESC(s0S", "ESC(s0B", "ESC(s16602T"}));
    // Each string's codes stand at its origin, in dots.
    const std::vector<TextRun> runs = Runs(j.listing);
    const std::map<std::string, std::string> at = {{"Twelve", "100,200"},
                                                   {"Twelve point one", "100,300"},
                                                   {"Pitch", "100,600"},
                                                   {"Unchanged", "100,700"},
                                                   {"Page two", "100,200"}};
    for (const TextRun& r : runs) {
        if (at.count(r.text)) {
            EXPECT_EQ(r.at, at.at(r.text)) << r.text;
        }
    }
    // The printer draws the text: each string's first character at its origin (above its baseline, from
    // its x on), nothing left of them.
    const Ran pages = folder.Run({kPrnDecode, "pages", LastOutput(), "-o", folder / "page%d.pbm"});
    ASSERT_EQ(pages.code, 0) << pages.err;
    const auto page = quorvel::testing::ParsePbm(ReadText(folder / "page1.pbm"));
    ASSERT_TRUE(page);
    auto inkIn = [&](int x0, int y0, int x1, int y1) {
        long n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += page->Get(x, y);
        return n;
    };
    for (int y : {200, 300, 400, 500, 600, 700, 800}) {
        EXPECT_GT(inkIn(100, y - 60, 160, y), 100) << "the string at 100," << y;
    }
    EXPECT_EQ(inkIn(0, 0, 95, page->height), 0);
    EXPECT_EQ(Check().code, 0) << Check().out;
}

TEST_F(TextJob, Substitution)
{
    const std::string rfont = Rfont();
    const std::string courier = Copy("CourierNew.ttf"), bold = Copy("CourierNewBold.ttf");
    const Job j = Render(rfont,
                         "page\n"
                         "text " +
                             courier +
                             " 12 100 200 \"Größe „Ü“\"\n"
                             "text " +
                             bold +
                             " 12 100 300 \"Bold\"\n"
                             "text " +
                             courier +
                             " 12 100 400 \"A\u0100\"\n"
                             "text " +
                             courier +
                             " 12 100 500 \"A\u20AC\"\n"
                             "text " +
                             courier +
                             " 12 100 600 \"Chinese\" codepage 936\n"
                             "text " +
                             courier + " 12 100 700 \"\u4E2D\u6587\" codepage 1252\n");
    ASSERT_EQ(j.ran.code, 0) << j.ran.out << j.ran.err;
    const std::vector<TextRun> runs = Runs(j.listing);
    ASSERT_GE(runs.size(), 3u) << j.listing;
    // Corvale's selection and the ANSI codes: „ is 0x84, “ 0x93.
    EXPECT_EQ(runs[0].text, "Gr\\xf6\\xdfe \\x84\\xdc\\x93");
    EXPECT_EQ(runs[0].at, "100,200");
    EXPECT_TRUE(Has(j.listing, "ESC(s4099T")) << j.listing;
    EXPECT_EQ(runs[1].text, "Bold");
    EXPECT_EQ(CountOf(j.listing, "ESC(s3B"), 1u);  // Corvale-Bold
    // U+0100, U+20AC (not in the driver's own table) and code page 936 are not substituted: those strings
    // are downloaded, as bit images without the TrueType flag; code page 1252 decides for the CJK text.
    EXPECT_EQ(j.engineTexts, 0);
    EXPECT_GE(CountOf(j.listing, "font header"), 1u) << j.listing;  // a font for each page of glyph indexes
    EXPECT_EQ(CountOf(j.listing, "font header"), CountOf(j.listing, "format 20"));
    EXPECT_TRUE(Has(j.listing, "text \"??\" codes 3f 3f at 100,700")) << j.listing;
    EXPECT_EQ(Check().code, 0) << Check().out;
    // Printer fonts off: the engine draws them all.
    const std::string off =
        Devmode(rfont, {"Flags=" + std::to_string(DefaultFlags(rfont) & ~kPrivDeviceFonts)}, "off.dm");
    const Job engine = Render(rfont, "page\ntext " + courier + " 12 100 200 \"Größe\"\n", {}, off);
    EXPECT_EQ(engine.engineTexts, 1);
    EXPECT_TRUE(Runs(engine.listing).empty());
}

// The strings the printer draws with its resident fonts in place of TrueType faces, against the engine's
// drawing of those faces: the decoder's fonts for Corvale, Arial and Times New Roman are the free files
// the faces here are copies of.
TEST_F(TextJob, SubstitutesPrintAsTheEngineDraws)
{
    const std::string rfont = Rfont();
    const std::string courier = Copy("CourierNew.ttf"), bold = Copy("CourierNewBold.ttf"), arial = Copy("Arial.ttf"),
                      times = Copy("TimesNewRoman.ttf");
    const std::string script =
        "unit dots\npage\n"
        "text " +
        courier +
        " 12 100 200 \"Courier New 12: Gr\u00F6\u00DFe \u201E\u00DC\u201C\"\n"
        "text " +
        courier +
        " 10 100 500 \"Courier New 10, ten pitch at twelve points\"\n"
        "text " +
        bold +
        " 14 100 800 \"Courier New Bold 14\"\n"
        "text " +
        arial +
        " 12 100 1100 \"Arial 12: the quick brown fox\"\n"
        "text " +
        arial +
        " 24.25 100 1450 \"Arial 24.25 AVAWAY\"\n"
        "text " +
        times + " 18 100 1800 \"Times New Roman 18, caf\u00E9\"\n";
    const Job j = Render(rfont, script);
    ASSERT_EQ(j.ran.code, 0) << j.ran.out << j.ran.err;
    EXPECT_EQ(j.engineTexts, 0);
    EXPECT_EQ(CountOf(j.listing, "font header"), 0u) << j.listing;  // all of them resident
    EXPECT_EQ(Check().code, 0) << Check().out;
    const Ran pages = folder.Run({kPrnDecode, "pages", LastOutput(), "-o", folder / "sub%d.pbm"});
    ASSERT_EQ(pages.code, 0) << pages.err;
    WriteText(folder / "sub.page", script);
    const Ran engine = folder.Run({kGdiHost, "reference", "--driver", kDriver, "--printer", "P", "--ppd", rfont,
                                   "--doc", folder / "sub.page", "-o", folder / "sub-engine%d.pbm"});
    ASSERT_EQ(engine.code, 0) << engine.err;
    const auto page = quorvel::testing::ReadPbm(folder / "sub1.pbm");
    const auto want = quorvel::testing::ReadPbm(folder / "sub-engine1.pbm");
    ASSERT_TRUE(page && want);
    ExpectNear(*page, *want, folder / "substitutes");
}

// ---- Placement and the cursor ------------------------------------------------------

// The advance of each code of a record from `devfonts dump`.
std::vector<long> RecordWidths(const Folder& f, int id)
{
    const Ran dump = f.Run({kDevfonts, "dump", kDriver});
    std::vector<long> w;
    const size_t at = dump.out.find("record " + std::to_string(id) + " ");
    std::istringstream in(dump.out.substr(at));
    for (std::string line; std::getline(in, line) && w.size() < 256;) {
        const size_t colon = line.find(':');
        if (line.rfind("  widths ", 0) != 0 || colon == std::string::npos) continue;
        std::istringstream v(line.substr(colon + 1));
        for (long x; v >> x;) w.push_back(x);
    }
    return w;
}

TEST_F(TextJob, PlacementAndCursor)
{
    const std::string rfont = Rfont();
    // Arial (face 4, record 53, em 2048) at 12 points and 600 dpi: 100 pixels to the em.
    const std::vector<long> widths = RecordWidths(folder, 53);
    ASSERT_EQ(widths.size(), 256u);
    auto scale = [](long w, long em) {
        const long a = w * 100 * 100 / em;
        return a / 100 + (a % 100 >= 50 ? 1 : 0);
    };
    // a, the quotes 147 and 148 (fixed widths in an em of 8782), a no-break space, b.
    const std::u16string text = u"a\u201C\u201D\u00A0b";
    long end =
        100 + scale(widths['a'], 2048) + scale(4554, 8782) * 2 + scale(widths[160], 2048) + scale(widths['b'], 2048);
    const Job j = Render(rfont,
                         "page\n"
                         "text-device 4 12 100 200 \"a“”\u00A0b\"\n"
                         "text-device 4 12 " +
                             std::to_string(end) +
                             " 200 \"next\"\n"
                             "text-device 4 12 100 300 \"A\" placement per-glyph\n"
                             "text-device 4 12 100 400 \"ABC\" dx 200,200\n"
                             "text-device 1 12 100 500 \"Hello\"\n"
                             "text-device 1 12 400 500 \"world\"\n");
    ASSERT_EQ(j.ran.code, 0) << j.ran.err;
    const std::vector<Command> cmds = Commands(j.listing);
    // The second string stands where the first left the cursor: no move before it, one run for both.
    const std::vector<TextRun> runs = Runs(j.listing);
    ASSERT_GE(runs.size(), 2u) << j.listing;
    EXPECT_EQ(runs[0].text, "a\\x93\\x94\\xa0bnext") << j.listing;
    EXPECT_EQ(runs[0].at, "100,200");
    // One glyph with its own position: one run, one move.
    int oneRun = 0, abc = 0;
    for (const TextRun& r : runs) {
        if (r.text == "A" && r.at == "100,300") ++oneRun;
        if ((r.text == "A" || r.text == "B" || r.text == "C") && Has(r.at, ",400")) ++abc;
    }
    EXPECT_EQ(oneRun, 1);
    // Glyphs placed wider apart than their advances: a move before each.
    EXPECT_EQ(abc, 3);
    EXPECT_TRUE(Has(j.listing, "text \"B\" codes 42 at 300,400")) << j.listing;
    EXPECT_TRUE(Has(j.listing, "text \"C\" codes 43 at 500,400"));
    // Corvale, fixed pitch: "Hello" leaves the cursor at 100 + 5 x 60, so "world" at 400 sends no move.
    EXPECT_TRUE(Has(j.listing, "text \"Helloworld\" codes 48 65 6c 6c 6f 77 6f 72 6c 64 at 100,500")) << j.listing;
}

TEST_F(TextJob, ClipsAndBands)
{
    const std::string rfont = Rfont();
    // Corvale at 12 points: 60 pixels a character.
    const Job j = Render(rfont,
                         "page\n"
                         "clip rect 200 100 200 200\n"
                         "text-device 1 12 100 200 \"ABCDEFGH\"\n"
                         "clip rects 100 500 60 100 280 500 120 100\n"
                         "text-device 1 12 100 550 \"abcdefgh\"\n"
                         "clip none\n");
    ASSERT_EQ(j.ran.code, 0) << j.ran.err;
    std::string rect, complex;
    for (const TextRun& r : Runs(j.listing)) {
        if (Has(r.at, ",200")) rect += r.text;
        if (Has(r.at, ",550")) complex += r.text;
    }
    // The rectangle from 200 to 400: C at 220, D at 280, E at 340; B at 160 and F at 400 are out.
    EXPECT_EQ(rect, "CDE") << j.listing;
    // Rectangles 100-160 and 280-400: a, then d and e.
    EXPECT_EQ(complex, "ade") << j.listing;
    EXPECT_EQ(CountOf(j.listing, "hpgl"), 0u);  // no clip path
    EXPECT_EQ(j.engineTexts, 0);

    // Substituted text under a list of rectangles: the engine clips it.
    const Job sub = Render(rfont, "page\nclip rects 100 500 60 100 280 500 120 100\ntext " + Copy("CourierNew.ttf") +
                                      " 12 100 550 \"abcdefgh\"\n");
    EXPECT_EQ(sub.engineTexts, 1);
    EXPECT_TRUE(Runs(sub.listing).empty());

    // Three bands: each glyph once, in the band that holds its position, whatever bands its ink meets.
    const Job banded = Render(rfont,
                              "page\n"
                              "text-device 1 72 100 2190 \"Tall\"\n"
                              "text-device 1 12 100 2210 \"low\"\n"
                              "text-device 1 12 100 5000 \"last\"\n",
                              {"--band-limit", std::to_string(613 * 2200)});
    ASSERT_EQ(banded.ran.code, 0) << banded.ran.out << banded.ran.err;
    EXPECT_TRUE(Has(banded.ran.out, "page 1: 3 band(s)")) << banded.ran.out;
    std::string all;
    for (const TextRun& r : Runs(banded.listing)) all += r.text;
    EXPECT_EQ(CountOf(all, "Tall"), 1u) << banded.listing;
    EXPECT_EQ(CountOf(all, "low"), 1u);
    EXPECT_EQ(CountOf(all, "last"), 1u);
}

TEST_F(TextJob, WhiteTextIsCapturedAndReplayed)
{
    const std::string rfont = Rfont();
    const std::string script =
        "page\n"
        "text-device 1 12 100 200 \"White\" color FFFFFF\n"
        "text-device 1 12 100 300 \"Black\"\n";
    const Job j = Render(rfont, script);
    ASSERT_EQ(j.ran.code, 0) << j.ran.err;
    const std::vector<Command> cmds = Commands(j.listing);
    long open = -1, close = -1, white = -1, black = -1;
    for (size_t i = 0; i < cmds.size(); ++i) {
        const std::string& t = cmds[i].text;
        // ESC "*v1o1T" and ESC "*v1oT", listed a parameter a line.
        if (Has(t, "ESC*v1T") && i > 0 && Has(cmds[i - 1].text, "ESC*v1O") && open < 0) open = long(i);
        if (Has(t, "ESC*vT") && i > 0 && Has(cmds[i - 1].text, "ESC*v1O")) close = long(i);
        if (Has(t, "text \"White\"")) white = long(i);
        if (Has(t, "text \"Black\"")) black = long(i);
    }
    ASSERT_GE(white, 0) << j.listing;
    EXPECT_GT(white, open);
    EXPECT_LT(white, close);
    EXPECT_GE(open, 0);
    EXPECT_TRUE(black < open || black > close) << j.listing;
    EXPECT_EQ(Check().code, 0) << Check().out;
    // Without a capture block (PrinterCaps bit 1): written where it is drawn.
    const Job limited = Render(Rfont(0x8002), script);
    ASSERT_EQ(limited.ran.code, 0) << limited.ran.err;
    EXPECT_EQ(CountOf(limited.listing, "ESC*v1T"), 0u) << limited.listing;
    EXPECT_EQ(Runs(limited.listing).size(), 2u);
}

TEST_F(TextJob, HostBasedTextGoesToTheEngine)
{
    const std::string rhbp = folder.Description("RHBP.PPD");
    const Job j = Render(rhbp, "page\ntext " + Copy("Arial.ttf") + " 12 100 200 \"Arial copy\"\n");
    ASSERT_EQ(j.ran.code, 0) << j.ran.out << j.ran.err;
    EXPECT_EQ(j.engineTexts, 1);
    const Ran check = Check({"--hbp-record", "PS:1", "--hbp-record", "IS:1", "--hbp-record", "MF:1"});
    EXPECT_EQ(check.code, 0) << check.out;
    EXPECT_EQ(CountOf(j.listing, " pcl "), 0u) << j.listing;
}

// ---- What goes into the band ---------------------------------------------------------

// The one band of a page as the engine and the driver left it (before it was encoded),
// against the engine's own drawing of a script.
struct Drawn {
    std::optional<quorvel::testing::Bitmap> band, reference, decoded;
    std::string listing, bytes;
    int engineTexts = 0;
};
class TextBands : public TextJob {
protected:
    // polygons: vector pages whose fills go out as HP-GL/2; bands: the page's band count.
    Drawn DrawnAndReference(const std::string& description, const std::string& script, const std::string& reference,
                            const std::string& devmode, const std::string& name, bool polygons = false,
                            std::vector<std::string> more = {}, int bands = 1)
    {
        Drawn d;
        const std::string dump = folder / (name + "-bands");
        more.insert(more.end(), {"--dump-bands", dump});
        const Job j = Render(description, script, more, devmode);
        EXPECT_EQ(j.ran.code, 0) << j.ran.out << j.ran.err;
        EXPECT_TRUE(Has(j.ran.out, "page 1: " + std::to_string(bands) + " band(s)")) << j.ran.out;
        // No HP-GL/2 drawing (vector mode's page set-up aside).
        if (!polygons) {
            for (const char* drawing : {"hpgl PE", "hpgl PM", "hpgl FP", "hpgl EP", "hpgl RF"}) {
                EXPECT_EQ(CountOf(j.listing, drawing), 0u) << j.listing;
            }
        }
        d.listing = j.listing;
        d.bytes = ReadText(LastOutput());
        d.engineTexts = j.engineTexts;
        d.band = quorvel::testing::ReadPbm(dump + "/page1-band1.pbm");
        // Every other band: nothing drawn into it.
        for (int b = 2; b <= bands; ++b) {
            const auto other = quorvel::testing::ReadPbm(dump + "/page1-band" + std::to_string(b) + ".pbm");
            EXPECT_TRUE(other && other->Count() == 0) << "band " << b;
        }
        // The rest of the page, without the printer's text.
        const Ran pages =
            folder.Run({kPrnDecode, "pages", LastOutput(), "--no-text", "-o", folder / (name + "-page%d.pbm")});
        EXPECT_EQ(pages.code, 0) << pages.err;
        d.decoded = quorvel::testing::ReadPbm(folder / (name + "-page1.pbm"));
        if (!d.band) return d;
        // The page: the band's width, its height times the bands (one band height is the page's).
        int height = d.band->height;
        if (bands > 1) {
            height = 0;
            for (int b = 1; b <= bands; ++b) {
                const auto one = quorvel::testing::ReadPbm(dump + "/page1-band" + std::to_string(b) + ".pbm");
                if (one) height += one->height;
            }
        }
        WriteText(folder / (name + "-ref.page"), reference);
        const Ran r = folder.Run({kGdiHost, "reference", "--doc", folder / (name + "-ref.page"), "--size",
                                  std::to_string(d.band->width) + "x" + std::to_string(height), "--dpi", "600", "-o",
                                  folder / (name + "-ref%d.pbm")});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        d.reference = quorvel::testing::ReadPbm(folder / (name + "-ref1.pbm"));
        return d;
    }
};

void ExpectSameInk(const Drawn& d, const std::string& where)
{
    ASSERT_TRUE(d.band && d.reference);
    const auto diff = quorvel::testing::FirstDifference(*d.band, *d.reference);
    if (diff) {
        quorvel::testing::SavePng(*d.band, where + "-band.png");
        quorvel::testing::SavePng(*d.reference, where + "-reference.png");
    }
    EXPECT_FALSE(diff) << "first difference at " << (diff ? diff->first : 0) << "," << (diff ? diff->second : 0) << " ("
                       << where << ")";
    EXPECT_GT(d.reference->Count(), 500);
    // And as the printer draws the encoded band (standard PCL raster starts at the band's origin).
    ASSERT_TRUE(d.decoded);
    const auto printed = quorvel::testing::CompareAt(*d.reference, *d.decoded, 0, 0, where, "decoded");
    EXPECT_TRUE(printed.same) << printed.message;
}

TEST_F(TextBands, RectanglesOfPrinterText)
{
    const std::string rfont = Rfont();
    const std::string vector = Devmode(rfont, {"GraphicsMode=1"}, "vector.dm");
    struct Case {
        const char* name;
        std::string devmode, script, reference;
        std::string printed = "text \"Under a";  // printer text, the clip's part of it
    };
    // An underline and a strike-out with a gap between them; Corvale's codes go to the printer.
    const std::string lines = "text-device 1 12 100 300 \"Under and through\" extra 100 310 900 8 extra 100 270 900 6";
    const std::string filled = "brush solid 000000\nfill-rect 100 310 900 8\nfill-rect 100 270 900 6\n";
    const Case cases[] = {
        {"raster", "", "page\n" + lines + "\n", "page\n" + filled},
        {"raster, clipped", "", "page\nclip rect 0 0 500 1000\n" + lines + "\n",
         "page\nclip rect 0 0 500 1000\n" + filled},
        // Without the opaque-rectangle capability the engine fills the box itself.
        {"raster, opaque", "", "page\n" + lines + " opaque 80 240 1000 100 opaque-color 000000\n",
         "page\nbrush solid 000000\nfill-rect 80 240 1000 100\n"},
        // A clip of many rectangles is no input window: vector pages fill the band under it too.
        {"vector, complex clip", vector, "page\nclip rects 50 250 400 100 600 250 300 100\n" + lines + "\n",
         "page\nclip rects 50 250 400 100 600 250 300 100\n" + filled, "text \" thro\" codes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
        const Drawn d = DrawnAndReference(rfont, c.script, c.reference, c.devmode, name);
        ExpectSameInk(d, folder / name);
        EXPECT_TRUE(Has(d.listing, c.printed)) << d.listing;
        EXPECT_EQ(d.engineTexts, 0);
    }
}

namespace prn = quorvel::sim::prnstream;

// An HP-GL/2 drawing command as the tests name it: the mnemonic and its parameters (PE and IW alone).
std::string Token(const prn::HpglCommand& c)
{
    std::string t = c.mnemonic;
    if (c.mnemonic == "PE" || c.mnemonic == "IW") return t;
    for (size_t i = 0; i < c.parameters.size(); ++i) {
        char b[32];
        std::snprintf(b, sizeof b, "%s%g", i ? "," : "", c.parameters[i]);
        t += b;
    }
    return t;
}

// The fills of a vector page as the printer lays a polygon of one upright rectangle down:
// the pixels whose centres lie inside it and inside the input window in force, in stream
// order, black for a solid fill and white for a shading of 0 percent.
struct Polygons {
    quorvel::testing::Bitmap page;
    std::vector<std::string> tokens;  // the drawing commands
    std::vector<size_t> fills;        // where each FP stands in the stream
    std::string fault;
};

Polygons DrawPolygons(const std::string& bytes, int width, int height)
{
    Polygons out{quorvel::testing::Bitmap(width, height), {}, {}, {}};
    const prn::Decoded d = prn::Decode(bytes);
    struct Box {
        double left, top, right, bottom;
    };
    std::optional<Box> window;
    std::vector<prn::HpglVertex> polygon, buffer;
    prn::HpglVertex pen;
    bool open = false, black = true;
    auto fault = [&](const std::string& why) {
        if (out.fault.empty()) out.fault = why;
    };
    for (const prn::HpglSegment& seg : d.segments) {
        for (const prn::HpglCommand& c : seg.commands) {
            const std::string& m = c.mnemonic;
            const std::vector<double>& p = c.parameters;
            for (const char* drawing : {"PE", "PM", "FT", "FP", "EP", "RF", "IW"})
                if (m == drawing) out.tokens.push_back(Token(c));
            if (m == "IW") {
                if (p.size() == 4)
                    window = Box{p[0], height - p[3], p[2], height - p[1]};
                else
                    window.reset();
            } else if (m == "PE") {
                for (const prn::HpglVertex& v : c.vertices) {
                    if (open) polygon.push_back(v);
                    pen = v;
                }
            } else if (m == "PM") {
                const int mode = p.empty() ? 0 : int(p[0]);
                if (mode == 0) {
                    open = true;
                    polygon = {pen};
                } else if (mode == 2) {
                    open = false;
                    buffer = polygon;
                } else {
                    fault("a sub-polygon");
                }
            } else if (m == "FT") {
                if (p.empty() || p[0] == 1)
                    black = true;
                else if (p.size() == 2 && p[0] == 10 && (p[1] == 0 || p[1] == 100))
                    black = p[1] == 100;
                else
                    fault("fill type " + Token(c));
            } else if (m == "FP") {
                out.fills.push_back(c.offset);
                if (buffer.size() < 4) {
                    fault("a polygon of " + std::to_string(buffer.size()) + " points");
                    continue;
                }
                double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
                for (const prn::HpglVertex& v : buffer) {
                    x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
                    y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
                }
                for (const prn::HpglVertex& v : buffer)
                    if ((v.x != x0 && v.x != x1) || (v.y != y0 && v.y != y1)) fault("a polygon that is no rectangle");
                // y up from the bottom of the imageable area onto the page's rows.
                Box box{x0, height - y1, x1, height - y0};
                if (window) {
                    box.left = std::max(box.left, window->left), box.right = std::min(box.right, window->right);
                    box.top = std::max(box.top, window->top), box.bottom = std::min(box.bottom, window->bottom);
                }
                for (int y = int(std::ceil(box.top - 0.5)); y + 0.5 < box.bottom; ++y)
                    for (int x = int(std::ceil(box.left - 0.5)); x + 0.5 < box.right; ++x) out.page.Set(x, y, black);
            }
        }
    }
    return out;
}

// Vector pages: the string's box, underlines and strike-outs are HP-GL/2 polygons
// filled in the printer, nothing in the band; what they fill is the engine's drawing.
TEST_F(TextBands, RectanglesOfVectorTextArePolygons)
{
    const std::string rfont = Rfont();
    const std::string vector = Devmode(rfont, {"GraphicsMode=1"}, "vector.dm");
    const std::string text = "text-device 1 12 100 300 \"Under and through\"";
    const std::string lines = " extra 100 310 900 8 extra 100 270 900 6";
    const std::string filled = "brush solid 000000\nfill-rect 100 310 900 8\nfill-rect 100 270 900 6\n";
    const std::vector<std::string> one = {"PE", "PM", "PE", "PM2", "FT", "FP"};
    auto times = [&](std::vector<std::string> head, int n, const std::vector<std::string>& tail = {}) {
        for (int i = 0; i < n; ++i) head.insert(head.end(), one.begin(), one.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    std::vector<std::string> banded;  // each band's window and its part of the box
    for (int band = 0; band < 4; ++band) banded = times(times(banded, 0, {"IW"}), 1);
    std::vector<std::string> whiteLine = one;
    whiteLine[4] = "FT10,0";
    struct Case {
        const char* name;
        std::string script, reference;
        std::vector<std::string> drawing;  // every HP-GL/2 drawing command of the page, in order
        bool white = false;                // the text is white: captured and replayed after the band
        int bands = 1;
    };
    const Case cases[] = {
        {"lines", "page\n" + text + lines + "\n", "page\n" + filled, times({}, 2)},
        // The string's window stays for its fills: they are clipped as the engine clips them.
        {"clipped", "page\nclip rect 0 0 500 1000\n" + text + lines + "\n", "page\nclip rect 0 0 500 1000\n" + filled,
         times({"IW"}, 2)},
        {"box", "page\n" + text + lines + " opaque 80 240 1000 100 opaque-color 000000\n",
         "page\nbrush solid 000000\nfill-rect 80 240 1000 100\n", times({}, 3)},
        // White on black: the box goes out ahead of the band, the white underline over it.
        {"white on black",
         "page\n" + text + " extra 100 310 900 8 color FFFFFF opaque 80 240 1000 100 opaque-color 000000\n",
         "page\nbrush solid 000000\nfill-rect 80 240 1000 100\nbrush solid FFFFFF\nfill-rect 100 310 900 8\n",
         times({}, 1, whiteLine), true},
        // A box over four bands: each band's part on the page, in that band's window.
        {"bands", "page\n" + text + " opaque 80 240 1000 6000 opaque-color 000000\n",
         "page\nbrush solid 000000\nfill-rect 80 240 1000 6000\n", banded, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
        std::vector<std::string> more;
        if (c.bands > 1) more = {"--band-limit", "1200000"};
        const Drawn d = DrawnAndReference(rfont, c.script, c.reference, vector, name, true, more, c.bands);
        ASSERT_TRUE(d.band && d.reference && d.decoded);
        EXPECT_EQ(d.engineTexts, 0);
        // Nothing in the band: the fills are the printer's, and it draws the engine's page (its picture
        // frame, whole decipoints, puts the HP-GL/2 fills a dot higher).
        EXPECT_EQ(d.band->Count(), 0);
        ExpectNear(*d.decoded, *d.reference, folder / name);
        const Polygons p = DrawPolygons(d.bytes, d.reference->width, d.reference->height);
        EXPECT_EQ(p.fault, "");
        EXPECT_EQ(p.tokens, c.drawing) << d.listing;
        const auto diff = quorvel::testing::FirstDifference(p.page, *d.reference);
        if (diff) {
            quorvel::testing::SavePng(p.page, folder / (name + "-polygons.png"));
            quorvel::testing::SavePng(*d.reference, folder / (name + "-reference.png"));
        }
        EXPECT_FALSE(diff) << "first difference at " << (diff ? diff->first : 0) << "," << (diff ? diff->second : 0);
        EXPECT_GT(d.reference->Count(), 5000);
        // The box goes out before the printer's text, the lines after it.
        const size_t run = d.bytes.find("Under a");
        ASSERT_NE(run, std::string::npos);
        ASSERT_FALSE(p.fills.empty());
        if (Has(c.script, "opaque")) {
            EXPECT_LT(p.fills.front(), run);
        } else {
            EXPECT_GT(p.fills.front(), run);
        }
        const size_t replay = d.bytes.find("\x1B*v1o1T");
        if (c.white) {
            // Every fill reaches the stream before the band; the white text is replayed after it.
            ASSERT_NE(replay, std::string::npos);
            EXPECT_LT(p.fills.back(), replay);
            EXPECT_LT(replay, run);
            EXPECT_LT(run, d.bytes.find("\x1B*v1oT", replay));
        } else {
            EXPECT_EQ(replay, std::string::npos);
        }
    }
}

TEST_F(TextBands, WhatTheEngineDrawsIsItsOwnPage)
{
    const std::string rfont = Rfont();
    const std::string courier = Copy("CourierNew.ttf");
    const std::string off =
        Devmode(rfont, {"Flags=" + std::to_string(DefaultFlags(rfont) & ~kPrivDeviceFonts)}, "off.dm");
    struct Case {
        const char* name;
        std::string devmode, script;
        int engineTexts;
    };
    const Case cases[] = {
        // A substituted string under a list of clip rectangles: the engine clips it exactly.
        {"complex-clip", "",
         "page\nclip rects 100 500 60 100 280 500 120 100\ntext " + courier + " 12 100 550 \"abcdefgh\"\n", 1},
        // Printer fonts off: every TrueType string is the engine's, underlines and all.
        {"fonts-off", off,
         "page\ntext " + courier + " 12 100 300 \"Courier copy\" extra 100 310 500 8\ntext " +
             "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf 24 100 600 \"Serif\" dx 60,70,80,90\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn d = DrawnAndReference(rfont, c.script, c.script, c.devmode, c.name);
        ExpectSameInk(d, folder / c.name);
        EXPECT_TRUE(Runs(d.listing).empty()) << d.listing;
        EXPECT_EQ(d.engineTexts, c.engineTexts);  // through DrvTextOut, which hands each string on
    }
}

// ---- Text output on a device of the object library ------------------------------------

// DrvTextOut of the object library on a PCL device with printer fonts: a
// TrueType font object named as a device face stands for the engine's device
// font (the driver reads its face, metrics and transform alone).
class TextRig : public RootedTest {
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        rig = std::make_unique<Rig>(folder.Description("RFONT.PPD"));
        ASSERT_TRUE(rig->Enable());
        ASSERT_TRUE(rig->EnableSurface());
    }

    quorvel::gdi::FontPtr Font(const std::string& file, std::optional<XFORML> transform = std::nullopt,
                               ULONG deviceFace = 0)
    {
        quorvel::gdi::FontSetup setup;
        setup.file = std::make_shared<const std::string>(ReadText(file));
        setup.points = 12;
        setup.dpiX = setup.dpiY = 600;
        setup.transform = transform;
        if (deviceFace) setup.handles = quorvel::gdi::HandleKind::kCode1252;  // a device font's handles are its codes
        std::string why;
        quorvel::gdi::FontPtr f = quorvel::gdi::MakeFont(setup, nullptr, &why);
        EXPECT_TRUE(f) << why;
        if (f && deviceFace) {
            f->flFontType = FO_TYPE_DEVICE;
            f->iFace = deviceFace;
        }
        return f;
    }

    // One string at (x, y); the bytes DrvTextOut sent and its answer.
    BOOL Draw(FONTOBJ* font, const std::u16string& text, LONG x, LONG y, ULONG color, std::string* sent = nullptr)
    {
        auto scope = rig->Scope();
        quorvel::gdi::StringSetup ss;
        ss.text = text;
        ss.origin = POINTL{x, y};
        quorvel::gdi::StringPtr str = quorvel::gdi::MakeString(font, ss);
        quorvel::gdi::BrushPtr fore = quorvel::gdi::MakeSolidBrush(color, nullptr);
        POINTL origin{0, 0};
        const size_t before = rig->sink.bytes.size();
        const BOOL ok =
            DrvTextOut(rig->surface, str.get(), font, nullptr, nullptr, nullptr, fore.get(), nullptr, &origin, 0x0D0D);
        if (sent) *sent = rig->sink.bytes.substr(before);
        return ok;
    }

    std::unique_ptr<Rig> rig;
};

TEST_F(TextRig, APitchBelowOnePixel)
{
    // Corvale-Italic (face 3) has a 600-byte selection with #Pitch; a width of 0.005 pixels counts as one.
    quorvel::gdi::FontPtr tiny =
        Font("/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf", XFORML{0.005f, 0, 0, 0.005f, 0, 0}, 3);
    std::string sent;
    ASSERT_TRUE(Draw(tiny.get(), u"i", 100, 100, 0, &sent));
    const std::string want = "\x1b(s0p600.00h1s0b4099T";
    ASSERT_TRUE(Has(sent, want)) << sent.substr(0, 64);
    // The whole value, its 114 style commands and the last one.
    EXPECT_EQ(CountOf(sent, "\x1b(s1S"), 114u);
    EXPECT_TRUE(Has(sent, "\x1b(s00000S"));
    EXPECT_EQ(sent.find("\x1b(s00000S"), sent.find(want) + want.size() + 114 * 5) << "the value is cut";
}

TEST_F(TextRig, AllocationFailuresFailTheStringAlone)
{
    quorvel::gdi::FontPtr font = Font("/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf", {}, 3);
    bool printed = false;
    for (long k = 1; k < 10 && !printed; ++k) {
        SCOPED_TRACE(k);
        {
            auto scope = rig->Scope();
            EngFailAllocationAt(k);
        }
        const BOOL ok = Draw(font.get(), u"fails?", 100, 100 + 50 * k, 0);
        {
            auto scope = rig->Scope();
            EngFailAllocationAt(0);
        }
        EXPECT_EQ(rig->state->InTextOutput, 0);
        EXPECT_EQ(rig->state->TextCaptureActive, 0);
        printed = ok;
        // Whatever failed, the next string prints.
        std::string sent;
        ASSERT_TRUE(Draw(font.get(), u"next", 100, 120 + 50 * k, 0, &sent));
        EXPECT_TRUE(Has(sent, "next")) << sent;
    }
    EXPECT_TRUE(printed);
}

TEST_F(TextRig, ACaptureThatCannotGrow)
{
    // White text goes to the capture of 2048 bytes; a selection of 600 and 1600 codes need it to grow.
    quorvel::gdi::FontPtr device = Font("/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf", {}, 3);
    const std::u16string text(1600, u'w');
    ASSERT_NE(rig->state->capture, nullptr);
    {
        auto scope = rig->Scope();
        EngFailAllocationAt(3);  // the selection, the codes, then the capture's growth
    }
    std::string sent;
    const BOOL ok = Draw(device.get(), text, 100, 100, 0xFFFFFF, &sent);
    {
        auto scope = rig->Scope();
        EngFailAllocationAt(0);
    }
    EXPECT_FALSE(ok);     // the engine cannot draw a device font
    EXPECT_EQ(sent, "");  // nothing went to the printer's stream instead
    EXPECT_EQ(rig->state->InTextOutput, 0);
    EXPECT_EQ(rig->state->vector.CurrentFontUniq, 0u);  // the next string selects again
    EXPECT_LE(rig->state->capture->used, rig->state->capture->capacity);

    // A substituted string the capture cannot take: the engine draws it, white, into the band.
    quorvel::gdi::FontPtr courier = Font(Copy("CourierNew.ttf"));
    {
        auto scope = rig->Scope();
        RECTL all{0, 0, rig->surface->sizlBitmap.cx, rig->surface->sizlBitmap.cy};
        quorvel::gdi::BrushPtr black = quorvel::gdi::MakeSolidBrush(0, nullptr);
        POINTL o{0, 0};
        ASSERT_TRUE(EngBitBlt(rig->surface, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, black.get(), &o,
                              0xF0F0));
        EngFailAllocationAt(3);
    }
    EXPECT_TRUE(Draw(courier.get(), std::u16string(1600, u'W'), 100, 300, 0xFFFFFF));
    {
        auto scope = rig->Scope();
        EngFailAllocationAt(0);
    }
    const SURFOBJ* so = rig->surface;
    long white = 0;
    for (LONG y = 200; y < 320 && y < so->sizlBitmap.cy; ++y) {
        const BYTE* row = static_cast<const BYTE*>(so->pvScan0) + y * so->lDelta;
        for (LONG x = 100; x < 2000 && x < so->sizlBitmap.cx; ++x) white += (row[x / 8] >> (7 - x % 8)) & 1;
    }
    EXPECT_GT(white, 0);
}

// ---- Rules on device states of the object library -----------------------------------

// A device state with what the rules read.
struct BareDevice {
    std::unique_ptr<DeviceState> s = std::make_unique<DeviceState>();
    explicit BareDevice(int dpi = 600, WORD graphicsMode = 0)
    {
        std::memset(s.get(), 0, sizeof *s);
        s->devmode.SetWord(quorvel::driver::description::kDmPrintQuality, WORD(dpi));
        s->devmode.SetPrivWord(quorvel::driver::description::kPrivGraphicsMode, graphicsMode);
        s->vector.CurrentHeight = 12 * 256;
    }
};

TEST(TextRules, CodePage1252Text)
{
    struct Case {
        std::u16string text;
        ULONG codePage;
        bool ok;
    };
    const Case cases[] = {
        {u"plain", 0, true},        {u"\u0082", 0, false},      {u"\u0080", 0, true},    {u"\u0100", 0, false},
        {u"\u20AC", 0, false},      {u"\u00FF\u00A0", 0, true}, {u"\u4E2D", 1252, true}, {u"plain", 936, false},
        {u"\u0178\u2122", 0, true}, {u"\u009F", 0, false},
    };
    for (const Case& c : cases) {
        STROBJ so{};
        std::u16string text = c.text;
        so.cGlyphs = ULONG(text.size());
        so.pwszOrg = text.data();
        so.ulCodePage = c.codePage;
        EXPECT_EQ(IsCodePage1252Text(&so), c.ok) << int(text[0]);
    }
    // Each of the 32 specials.
    for (const WCHAR u : Cp1252SpecialUnicode) {
        STROBJ so{};
        WCHAR t[1] = {u};
        so.cGlyphs = 1;
        so.pwszOrg = t;
        EXPECT_TRUE(IsCodePage1252Text(&so)) << int(u);
        EXPECT_EQ(UnicodeToCode1252(u) >= 0x80 && UnicodeToCode1252(u) <= 0x9F, true) << int(u);
    }
    EXPECT_EQ(UnicodeToCode1252(0x41), 0x41);
    EXPECT_EQ(UnicodeToCode1252(0x201E), 0x84);
    EXPECT_EQ(UnicodeToCode1252(0x2219), 0xFFFF);  // the driver's own 0xB7 is no pair
    EXPECT_EQ(UnicodeToCode1252(0x20AC), 0xFFFF);
    // The table keeps its sort for the search, and agrees with the pairs.
    for (int i = 1; i < 32; ++i) EXPECT_LT(Cp1252SpecialUnicode[i - 1], Cp1252SpecialUnicode[i]);
    std::set<WCHAR> pairs;
    for (const CodePair& p : UnicodeToCodePairs) pairs.insert(p.unicode);
    EXPECT_EQ(pairs, std::set<WCHAR>(std::begin(Cp1252SpecialUnicode), std::end(Cp1252SpecialUnicode)));
    EXPECT_EQ(Cp1252UpperTable[0x37], 0x2219);
    EXPECT_EQ(Cp1252UpperTable[0x00], 0x0080);
    EXPECT_EQ(Cp1252UpperTable[0x0E], 0x008E);
    EXPECT_EQ(Cp1252UpperTable[0x1E], 0x009E);
    EXPECT_EQ(Cp1252UpperTable[0x04], 0x201E);
}

TEST(TextRules, PagedCodes)
{
    struct Case {
        const char* name;
        WORD mode;
        std::vector<HGLYPH> handles;
        std::u16string text;
        bool paged;
    };
    const Case cases[] = {
        {"handles are the characters", 0, {'A', 'B'}, u"AB", false},
        {"glyph indexes", 0, {36, 37}, u"AB", true},
        {"the first handle its character, one above 255", 0, {'A', 300}, u"AB", false},
        {"a handle above 255", 0, {'B', 300}, u"AB", true},
        {"a character above 255", 0, {'A', 'B'}, u"B\u0100", true},
        {"first handle below 32", 0, {5, 'B'}, u"\u201EB", true},
        {"0x84 for U+201E, a character above 255", 0, {0x84}, u"\u201E", true},
        {"0x8E for U+008E, the table's own", 0, {0x8E}, u"\u008E", false},
        {"0x90 for U+008F", 0, {0x90}, u"\u008F", true},
        {"a Latin-1 character for another handle", 0, {0xE9}, u"\u00C9", true},
        {"vector: equal", 1, {'A'}, u"A", false},
        {"vector: differ", 1, {36}, u"A", true},
        {"vector: above 255, first a pair's", 1, {0x2022, 300}, u"\u2022A", false},
        {"vector: above 255, first none", 1, {300, 'A'}, u"\u2022A", true},
        {"vector: a character above 255", 1, {'A'}, u"\u0100", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BareDevice d(600, c.mode);
        std::vector<GLYPHPOS> g;
        for (HGLYPH h : c.handles) g.push_back({h, nullptr, {0, 0}});
        EXPECT_EQ(DecidePagedCodes(d.s.get(), g.data(), reinterpret_cast<const WCHAR*>(c.text.data()), ULONG(g.size())),
                  c.paged);
    }
}

TEST(TextRules, AdvancesAndSizes)
{
    BareDevice d;
    DeviceState* s = d.s.get();
    struct Height {
        LONG height, hundredths;
    };
    for (const Height h : {Height{3072, 1200}, Height{3098, 1200}, Height{3106, 1225}, Height{2560, 1000},
                           Height{3200, 1250}, Height{3168, 1225}}) {
        s->vector.CurrentHeight = h.height;
        EXPECT_EQ(CurrentPointSize100(s), h.hundredths) << h.height;
    }
    s->vector.CurrentHeight = 12 * 256;
    // 12 points at 600 dpi: P = 100 pixels.
    EXPECT_EQ(ScaleAdvance(s, 4554, 8782), 52);
    EXPECT_EQ(ScaleAdvance(s, 8782, 8782), 100);
    EXPECT_EQ(ScaleAdvance(s, 4391, 8782), 50);
    EXPECT_EQ(ScaleAdvance(s, 0, 8782), 0);

    IFIMETRICS ifi{};
    ifi.fwdUnitsPerEm = 1000;
    ifi.jWinPitchAndFamily = VARIABLE_PITCH;
    ifi.jWinCharSet = ANSI_CHARSET;
    ifi.chFirstChar = 32;
    ifi.chLastChar = 200;
    ifi.chDefaultChar = 'x';
    std::vector<WORD> w(256, 0);
    w[' '] = 250;
    w['A'] = 700;
    w['x'] = 500;
    w[0x90] = 0;
    struct Case {
        const char* name;
        ULONG code;
        LONG advance;
    };
    const Case cases[] = {
        {"a code of the table", 'A', 70},
        {"160 without a width: the space's", 160, 25},
        {"above the last: the default's", 201, 50},
        {"147 in an em of 8782", 147, 52},
        {"149", 149, 50},
        {"151", 151, 89},
        {"144 without a width: the space's", 0x90, 25},
        {"below the first: the default's", 10, 50},
    };
    for (const Case& c : cases) EXPECT_EQ(CharAdvance(s, &ifi, w.data(), 256, 0, c.code), c.advance) << c.name;
    // A table that begins at the first code; entries outside it count as 0.
    EXPECT_EQ(CharAdvance(s, &ifi, w.data() + 32, 256 - 32, 32, 'A'), 70);
    EXPECT_EQ(CharAdvance(s, &ifi, w.data() + 32, 10, 32, 'A'), 0);
    // Fixed pitch: the table's entry, no exceptions.
    ifi.jWinPitchAndFamily = FIXED_PITCH;
    EXPECT_EQ(CharAdvance(s, &ifi, w.data(), 256, 0, 147), 0);
    EXPECT_EQ(CharAdvance(s, &ifi, w.data(), 256, 0, 'A'), 70);
    // A symbol font has no fixed quote widths: the code's own, or the space's for none.
    ifi.jWinPitchAndFamily = VARIABLE_PITCH;
    ifi.jWinCharSet = SYMBOL_CHARSET;
    EXPECT_EQ(CharAdvance(s, &ifi, w.data(), 256, 0, 147), 25);
    w[147] = 300;
    EXPECT_EQ(CharAdvance(s, &ifi, w.data(), 256, 0, 147), 30);
}

TEST(TextRules, DownloadableTrueType)
{
    Folder f;
    // A collection from fontTools, and the fonts' own files.
    const Ran ttc =
        f.Run({Python(), "-c",
               "import sys\nfrom fontTools.ttLib import TTFont, TTCollection\n"
               "c = TTCollection(); c.fonts = [TTFont(sys.argv[1]), TTFont(sys.argv[2])]; c.save(sys.argv[3])",
               "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
               "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", f / "pair.ttc"});
    ASSERT_EQ(ttc.code, 0) << ttc.err;
    struct Case {
        const char* name;
        std::string file;
        bool bold;
        std::optional<XFORML> transform;
        bool ok;
    };
    const std::string regular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                      boldFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    const Case cases[] = {
        {"a TrueType file", regular, false, std::nullopt, true},
        {"a collection", f / "pair.ttc", false, std::nullopt, false},
        {"bold simulated on a regular face", regular, true, std::nullopt, false},
        {"bold simulated on a bold face", boldFace, true, std::nullopt, true},
        {"rotated: eM12 not 0", regular, false, XFORML{0.866f, 0.5f, -0.5f, 0.866f, 0, 0}, false},
        {"stretched in x", regular, false, XFORML{1.5f, 0, 0, 1, 0, 0}, false},
        {"a hair wider in x", regular, false, XFORML{1.001f, 0, 0, 1, 0, 0}, true},
        {"mirrored", regular, false, XFORML{-1, 0, 0, 1, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorvel::gdi::FontSetup setup;
        setup.file = std::make_shared<const std::string>(ReadText(c.file));
        setup.points = 12;
        setup.dpiX = setup.dpiY = 600;
        setup.bold = c.bold;
        setup.transform = c.transform;
        std::string why;
        quorvel::gdi::FontPtr font = quorvel::gdi::MakeFont(setup, nullptr, &why);
        ASSERT_TRUE(font) << why;
        EXPECT_EQ(IsDownloadableTrueType(font.get()), c.ok);
    }
}

}  // namespace
