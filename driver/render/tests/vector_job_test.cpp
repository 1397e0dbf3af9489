// Whole PCL jobs through gdihost, read back with the printer-stream decoder:
// paths as HP-GL/2 (polygons, polylines, curves, fills, pens and clips, page by
// page), the vector set-up of the first page, and the registration offsets and
// border lines of N-up sheets.
#include "job_fixture.h"
#include "page_compare.h"

#include <quorvel/testing/pbm.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <string>
#include <vector>

using render_test::Facts;
using render_test::FromPage;
using render_test::Has;
using render_test::Job;
using render_test::WriteText;
namespace prn = quorvel::sim::prnstream;
namespace fs = std::filesystem;

namespace {

LONG Dots(DWORD length, LONG r) { return LONG(quorvel::driver::description::PointsToDeviceUnits(length, DWORD(r))); }
LONG Microns(DWORD length) { return LONG(quorvel::driver::description::PointsToMicrons(length)); }
// Tenths of a millimetre to decipoints.
LONG D(LONG tenths) { return EngMulDiv(tenths, 720, 254); }
// A paper offset value as the renderer reads it: signed, a negative one as 0.
DWORD Offset(const Facts& f, int which)
{
    const LONG v = LONG(f.paper.extra[which]);
    return v < 0 ? 0 : DWORD(v);
}

std::string Esc(const std::string& body) { return "\x1B" + body; }
std::string Registration(LONG x, LONG y)
{
    return Esc("&l" + std::to_string(x) + "U") + Esc("&l" + std::to_string(y) + "Z");
}

// An HP-GL/2 command as a test names it: the mnemonic and its parameters
// (a PE, BR or RF by its mnemonic and the first three).
std::string Token(const prn::HpglCommand& c)
{
    std::string t = c.mnemonic;
    if (c.mnemonic == "PE" || c.mnemonic == "BR") return t;
    const size_t n = c.mnemonic == "RF" ? std::min<size_t>(3, c.parameters.size()) : c.parameters.size();
    for (size_t i = 0; i < n; ++i) {
        char b[32];
        std::snprintf(b, sizeof b, "%s%g", i ? "," : "", c.parameters[i]);
        t += b;
    }
    return t;
}

// The HP-GL/2 commands of each page (pages end at their form feeds).
std::vector<std::vector<const prn::HpglCommand*>> HpglPages(const prn::Decoded& d)
{
    std::vector<size_t> ends;
    for (const prn::Command& c : d.commands)
        if (c.kind == prn::CommandKind::FormFeed) ends.push_back(c.offset);
    std::vector<std::vector<const prn::HpglCommand*>> pages(ends.size() + 1);
    for (const prn::HpglSegment& seg : d.segments)
        for (const prn::HpglCommand& c : seg.commands)
            pages[size_t(std::upper_bound(ends.begin(), ends.end(), c.offset) - ends.begin())].push_back(&c);
    return pages;
}

std::vector<std::string> Tokens(const std::vector<const prn::HpglCommand*>& page)
{
    std::vector<std::string> out;
    for (const prn::HpglCommand* c : page) out.push_back(Token(*c));
    return out;
}

std::string Joined(const std::vector<std::string>& tokens)
{
    std::string out;
    for (const std::string& t : tokens) out += (out.empty() ? "" : " ") + t;
    return out;
}

// Whether `want` appears in `tokens` in this order (others may come between).
bool InOrder(const std::vector<std::string>& tokens, const std::vector<std::string>& want)
{
    size_t i = 0;
    for (const std::string& t : tokens)
        if (i < want.size() && t == want[i]) ++i;
    return i == want.size();
}

// A polyline's points as a path line's coordinates.
std::string Points(const std::vector<POINTL>& points)
{
    std::string out;
    for (const POINTL& p : points) out += " " + std::to_string(p.x) + " " + std::to_string(p.y);
    return out;
}

std::vector<POINTL> Zigzag(int n, LONG x0, LONG y0, LONG step)
{
    std::vector<POINTL> out;
    for (int i = 0; i < n; ++i) out.push_back(POINTL{x0 + (i / 2) * step, y0 + (i % 2) * 40});
    return out;
}

struct NupCase {
    const char* name;
    int pages;        // per sheet
    int border;       // 0 none, 1 solid, 2 dashed
    int duplex;       // dmDuplex, 0: the field not set
    int orientation;  // dmOrientation
    int resolution;
    std::vector<std::string> edits;
    bool macro = false;  // the first page is recorded as a macro
};

// What the sheets' pages send, from the paper the device chose.
class NupExpectation {
public:
    NupExpectation(const NupCase& c, const Facts& f) : c_(c), f_(f) {}

    // The borders (on a sheet's first page) and the registration of page pc (0-based).
    std::string Page(int pc) const
    {
        const DWORD* a = f_.paper.area;
        const LONG base = D(Microns(Offset(f_, 0)) / 200);
        const LONG gap = EngMulDiv(LONG(f_.gap), 720, f_.resolution);
        LONG x = base, y = 0, period = 0;
        const LONG sixth = -D(Microns(Offset(f_, 1)) / 100);
        std::string out;
        if (c_.pages == 2) {
            // Portrait 2-up pages are turned: the band runs across and the pages stack along it.
            const LONG y0 = f_.landscapeBand ? sixth : 0;
            period = c_.duplex ? 4 : 0;
            if (pc % 2 == 0 && !(c_.macro && pc == 0)) out += Borders(pc, base, y0, period);
            const LONG m = pc % 2 ? D(Microns(c_.orientation == 2 ? a[2] : a[3]) / 200) : 0;
            y = f_.landscapeBand ? y0 - gap - m : y0 + gap + m;
        } else {
            const LONG g = Grid();
            period = c_.duplex ? 2 * c_.pages : 0;
            const LONG y0 = f_.landscapeBand ? sixth : 0;
            if (pc % c_.pages == 0 && !(c_.macro && pc == 0)) out += Borders(pc, base, y0, period);
            const LONG column = pc % g, row = (pc % c_.pages) / g;
            const bool turned = c_.orientation == 2;
            const LONG across = Microns(turned ? a[3] - a[1] : a[2] - a[0]) / (g * 100);
            const LONG down = Microns(turned ? a[2] - a[0] : a[3] - a[1]) / (g * 100);
            const LONG m = (turned ? D(down) * column : D(down) * row) + D(Microns(turned ? a[0] : a[1]) / 400) + gap;
            x = base + (turned ? D(across) * row : D(across) * column) + D(Microns(turned ? a[1] : a[0]) / 400);
            y = f_.landscapeBand ? y0 - m : y0 + m;
        }
        Flip(pc, &x, &y, period);
        return out + Registration(x, y);
    }

    int Rectangles() const
    {
        if (!c_.border) return 0;
        const int sheets = (6 + c_.pages - 1) / c_.pages;
        return (sheets - c_.macro) * LinesOfASheet();
    }

private:
    LONG Grid() const { return c_.pages == 4 ? 2 : c_.pages == 9 ? 3 : c_.pages == 16 ? 4 : 5; }

    void Flip(int pc, LONG* x, LONG* y, LONG period) const
    {
        if (!period || pc % period < period / 2) return;
        if (c_.duplex == 2) *x = -*x;
        if (c_.duplex == 3) *y = -*y;
    }

    // Rectangles of one sheet's lines.
    int LinesOfASheet() const
    {
        const int fine = f_.resolution == 600;
        const LONG pitch = fine ? 48 : 24;
        const int shift = f_.resolution == 150 ? 1 : f_.resolution == 75 ? 2 : 0;
        const LONG w = Dots(f_.paper.area[2] - f_.paper.area[0], f_.resolution) << shift;
        const LONG h = Dots(f_.paper.area[3] - f_.paper.area[1], f_.resolution) << shift;
        auto dashes = [&](LONG length) { return c_.border == 2 ? int(length / pitch + 1) : 1; };
        if (c_.pages == 2) return f_.landscapeBand ? dashes(w) : dashes(h);
        return int(Grid() - 1) * (dashes(h) + dashes(w));
    }

    std::string Borders(int pc, LONG x, LONG y, LONG period) const
    {
        if (!c_.border) return "";
        Flip(pc, &x, &y, period);
        const bool fine = f_.resolution == 600;
        const int shift = f_.resolution == 150 ? 1 : f_.resolution == 75 ? 2 : 0;
        const std::string t = fine ? "3" : "2";
        const LONG pitch = fine ? 48 : 24, dash = fine ? 24 : 12;
        const LONG w = Dots(f_.paper.area[2] - f_.paper.area[0], f_.resolution);
        const LONG h = Dots(f_.paper.area[3] - f_.paper.area[1], f_.resolution);
        auto n = [](LONG v) { return std::to_string(v); };
        auto cursor = [&](LONG cx, LONG cy) { return Esc("*p" + n(cx << shift) + "x" + n(cy << shift) + "Y"); };
        auto line = [&](LONG cx, LONG cy, LONG length, bool vertical) {
            std::string out = cursor(cx, cy);
            if (c_.border == 1)
                return out +
                       Esc("*c" + (vertical ? t + "a" + n(length << shift) : n(length << shift) + "a" + t) + "b0P");
            for (LONG k = 0; k < (length << shift) / pitch + 1; ++k)
                out += vertical ? Esc("*c" + t + "a" + n(dash) + "b0P") + Esc("*p+" + n(pitch) + "Y")
                                : Esc("*c" + n(dash) + "a" + t + "b0P") + Esc("*p+" + n(pitch) + "X");
            return out;
        };
        std::string out = Registration(x, y);
        if (c_.pages == 2) return out + (f_.landscapeBand ? line(h / 2, 0, w, true) : line(0, w / 2, h, false));
        const LONG g = Grid();
        for (LONG k = 1; k < g; ++k) out += line(k * w / g, 0, h, true);
        for (LONG k = 1; k < g; ++k) out += line(0, k * h / g, w, false);
        return out;
    }

    const NupCase& c_;
    const Facts& f_;
};

class VectorJob : public render_test::JobTest {
protected:
    // Six pages, each with a frame and as many boxes as its number.
    std::string SixPages()
    {
        std::string doc = "unit in\n";
        for (int p = 1; p <= 6; ++p) {
            doc += "page\nbrush solid 000000\n";
            doc +=
                "fill-rect 0.5 0.5 7 0.1\nfill-rect 0.5 9.9 7 0.1\nfill-rect 0.5 0.5 0.1 9.5\nfill-rect 7.4 0.5 0.1 "
                "9.5\n";
            for (int b = 0; b < p; ++b) doc += "fill-rect " + std::to_string(1 + b) + " 2 0.6 3\n";
        }
        WriteText(folder / "six.page", doc);
        return folder / "six.page";
    }

    static int Count(const prn::Decoded& d, char p, char g, char t)
    {
        return int(std::count_if(d.commands.begin(), d.commands.end(), [&](const prn::Command& c) {
            return c.kind == prn::CommandKind::Parameter && c.parameterChar == p && c.group == g && c.terminator == t;
        }));
    }
};

TEST_F(VectorJob, NupRegistrationsAndBorders)
{
    // Narrower than Letter: a user form's fifth value is not 0; taller than A4: its sixth wraps.
    const std::vector<std::string> narrow = {"dmPaperSize=261", "CustomWidth=2000", "CustomLength=2500"};
    const std::vector<std::string> tall = {"dmPaperSize=261", "CustomWidth=2000", "CustomLength=3556"};
    const std::vector<NupCase> cases = {
        {"4-up", 4, 1, 0, 1, 600, {}},
        {"4-up none", 4, 0, 0, 1, 600, {}},
        {"4-up dashed", 4, 2, 0, 1, 600, {}},
        {"4-up dashed 300", 4, 2, 0, 1, 300, {}},
        {"4-up 150", 4, 1, 0, 1, 150, {}},
        {"4-up landscape", 4, 1, 0, 2, 600, {}},
        {"9-up", 9, 1, 0, 1, 600, {}},
        {"2-up", 2, 1, 0, 1, 600, {}},
        {"2-up landscape", 2, 1, 0, 2, 600, {}},
        {"2-up long edge", 2, 1, 2, 1, 600, narrow},
        {"2-up short edge", 2, 1, 3, 1, 600, narrow},
        {"4-up long edge", 4, 2, 2, 1, 300, narrow},
        {"2-up tall", 2, 1, 0, 1, 600, tall},
        {"4-up recorded", 4, 1, 0, 1, 600, {"MacroFlags=2"}, true},
    };
    const std::string description = Fixture("RPCL.PPD");
    const std::string doc = SixPages();
    for (const NupCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> edits = {"MultiplePage=" + std::to_string(c.pages), "PagesPerSheet=-1",
                                          "BorderLine=" + std::to_string(c.border),
                                          "dmOrientation=" + std::to_string(c.orientation)};
        if (c.duplex) edits.push_back("dmDuplex=" + std::to_string(c.duplex));
        edits.insert(edits.end(), c.edits.begin(), c.edits.end());
        const std::string devmode = Devmode(description, c.resolution, edits, c.duplex ? 0x1000 : 0);
        const Facts f = FactsOf(description, devmode);
        ASSERT_EQ(f.pagesPerSheet, c.pages);
        if (c.edits == narrow) {
            ASSERT_GT(LONG(f.paper.extra[0]), 0);
        }
        if (c.edits == tall) {
            ASSERT_LT(LONG(f.paper.extra[1]), 0);  // counts as 0
        }
        const Job job = Render(description, devmode, doc);
        const std::string bytes = render_test::ReadText(folder / "out.prn");
        const NupExpectation want(c, f);
        size_t at = 0;
        for (int pc = 0; pc < 6; ++pc) {
            const std::string page = want.Page(pc);
            const size_t found = bytes.find(page, at);
            ASSERT_NE(found, std::string::npos)
                << "page " << pc + 1 << " does not send " << prn::ListText(prn::Decode(page));
            at = found + page.size();
        }
        const int sheets = (6 + c.pages - 1) / c.pages;
        const int borderSheets = c.border ? sheets - c.macro : 0;
        EXPECT_EQ(Count(job.decoded, '&', 'l', 'U'), 6 + borderSheets);
        EXPECT_EQ(Count(job.decoded, '&', 'l', 'Z'), 6 + borderSheets);
        EXPECT_EQ(Count(job.decoded, '*', 'c', 'P'), want.Rectangles());
        EXPECT_EQ(job.decoded.pages.size(), size_t(sheets));
        if (std::string(c.name) == "4-up" && !job.decoded.pages.empty()) {
            // For a look: the four pages in their quarters with the border cross.
            fs::create_directories(render_test::kOutput + "/vector-shots");
            const auto& sheet = job.decoded.pages[0];
            quorvel::testing::Bitmap b(sheet.width, sheet.height);
            for (size_t y = 0; y < sheet.rows.size() && int(y) < sheet.height; ++y)
                std::memcpy(b.Row(int(y)), sheet.rows[y].data(), std::min(sheet.rows[y].size(), b.stride));
            EXPECT_TRUE(quorvel::testing::SavePng(b, render_test::kOutput + "/vector-shots/4-up-sheet1.png"));
        }
    }
}

}  // namespace

namespace {

struct PathCase {
    const char* name;
    std::string lines;                  // one page of script
    std::vector<std::string> order;     // tokens in this order
    std::map<std::string, int> counts;  // tokens and how often they come
};

TEST_F(VectorJob, PathsAsHpgl)
{
    const std::string zig4000 = Points(Zigzag(4000, 100, 300, 1));
    // 13 figures of 130 points, one record each: 1690 points, closed.
    std::string figures;
    for (int k = 0; k < 13; ++k) {
        std::vector<POINTL> p = Zigzag(130, 100, 200 + 100 * k, 30);
        figures += std::string(k ? " / " : " ") + "11" + Points(p);
    }
    const std::vector<PathCase> cases = {
        {"open stroke", "path stroke 3 100 100 400 100 400 300\n", {"PE", "PE"}, {{"PM", 0}, {"PM2", 0}, {"EP", 0}}},
        {"closed stroke", "path stroke 11 100 100 400 100 400 300\n", {"PE", "PM", "PE", "PM2", "EP"}, {{"EP", 1}}},
        {"two filled figures",
         "brush solid 000000\npath fill 3 100 100 300 100 300 300 / 3 400 400 600 400 600 600\n",
         {"PE", "PM", "PE", "PM1", "PE", "PE", "PM2", "FT", "FP"},
         {{"PM1", 1}, {"FP", 1}, {"EP", 0}}},
        {"winding", "brush solid 000000\npath fill winding 11 100 100 300 100 300 300\n", {"PM", "PM2", "FP1"}, {}},
        {"stroke and fill",
         "brush solid 000000\npath strokefill 11 100 100 300 100 300 300\n",
         {"PM", "PM2", "FT", "FP", "EP"},
         {{"EP", 1}}},
        {"a pattern twice",
         "brush pattern 8 8 F0 F0 F0 F0 0F 0F 0F 0F\npath fill 11 100 100 300 100 300 300\n"
         "path fill 11 400 100 600 100 600 300\n",
         {"RF8,8,8", "FT11,8", "FP", "FT11,8", "FP"},
         {{"RF8,8,8", 1}, {"FT11,8", 2}}},
        {"all ink",
         "brush pattern 8 8 FF FF FF FF FF FF FF FF\npath fill 11 100 100 300 100 300 300\n",
         {"FT", "FP"},
         {{"RF8,8,8", 0}}},
        {"no ink",
         "brush pattern 8 8 00 00 00 00 00 00 00 00\npath fill 11 100 100 300 100 300 300\n",
         {"FT10,0", "FP"},
         {{"RF8,8,8", 0}}},
        {"16 after 8",
         "brush pattern 8 8 AA 55 AA 55 AA 55 AA 55\npath fill 11 100 100 300 100 300 300\n"
         "brush pattern 16 2 FF00 00FF\npath fill 11 400 100 600 100 600 300\n",
         {"RF8,8,8", "FT11,8", "FP", "RF8,16,2", "FT11,8", "FP"},
         {}},
        // No raster fill takes more than a bit a pixel: the engine draws it into the band.
        {"8-bpp pattern",
         "brush image tile.pgm as 8\npath fill 11 100 100 300 100 300 300\n",
         {},
         {{"PM", 0}, {"FP", 0}, {"RF8,8,8", 0}}},
        {"pens",
         "brush solid 808080\npath stroke 3 100 100 400 100\nbrush solid FFFFFF\npath stroke 3 100 200 400 200\n"
         "brush solid 000000\npath stroke 3 100 300 400 300\nbrush solid 808080\npath fill 11 100 400 300 400 300 600\n"
         "brush pattern 8 8 F0 F0 F0 F0 0F 0F 0F 0F\npath stroke 3 100 700 400 700\n",
         {"SV130,49", "SV1,0", "SV", "FT130,50", "FP", "SV130,49"},
         {}},
        {"hatches",
         "brush hatch 0 000000\npath fill 11 100 100 200 100 200 200\nbrush hatch 1 000000\npath fill 11 300 100 400 "
         "100 400 200\nbrush hatch 2 000000\npath fill 11 500 100 600 100 600 200\nbrush hatch 3 000000\npath fill 11 "
         "100 300 200 300 200 400\nbrush hatch 4 000000\npath fill 11 300 300 400 300 400 400\nbrush hatch 5 "
         "000000\npath fill 11 500 300 600 300 600 400\n",
         {"FT3,20,0", "FP", "FT3,20,90", "FP", "FT3,20,135", "FP", "FT3,20,45", "FP", "FT4,20,0", "FP", "FT4,20,45",
          "FP"},
         {{"PW0,1", 1}}},
        {"a figure that begins with a curve",
         "path stroke 19 100 100 150 50 250 50 300 100\n",
         {"PE", "PD", "BR", "PU"},
         {{"BR", 1}, {"EP", 0}}},
        {"a curve that continues",
         "path stroke 1 100 100 200 100 / 18 250 50 350 50 400 100\n",
         {"PE", "PE", "PD", "BR", "PU"},
         {{"BR", 1}}},
        {"4000 points open", "path stroke 3" + zig4000 + "\n", {"PE", "PE"}, {{"EP", 0}, {"PM", 0}}},
        {"1000 points closed",
         "path stroke 11" + Points(Zigzag(1000, 100, 300, 1)) + "\n",
         {"PM", "PM2", "EP"},
         {{"EP", 1}}},
        {"1690 points in figures",
         "path stroke" + figures + "\n",
         {"PM", "PM1", "PM2", "EP", "PM", "PM2", "EP"},
         {{"EP", 2}, {"PM", 2}}},
        // A style as a line type of its own (3 and 1 style units of 24 dots, 96 dots in mm), solid after it.
        {"styled cosmetic",
         "line-attrs cosmetic style 3,1\npath stroke 3 100 100 400 100\n",
         {"UL8,75,25", "LT8,4.064,1", "PE", "LT"},
         {{"LT", 1}}},
        {"one pen for two paths",
         "line-attrs geometric 4 join round cap butt\npath stroke 3 100 100 400 100\npath stroke 3 100 200 400 200\n",
         {"LA2,4", "PW0.1693,1", "PE", "PE"},
         {{"LA2,4", 1}, {"PW0.1693,1", 1}}},
        {"the same pen on the next page",
         "line-attrs geometric 4 join round cap butt\npath stroke 3 100 100 400 100\npath stroke 3 100 200 400 200\n",
         {"LA2,4", "PW0.1693,1", "PE", "PE"},
         {{"LA2,4", 1}, {"PW0.1693,1", 1}}},
        {"miter limit",
         "line-attrs geometric 4 join miter cap butt miter-limit 10.5\npath stroke 3 100 100 400 100\n",
         {"LA3,10.5"},
         {{"LA3,10.5", 1}, {"LA2,4", 0}}},
        // The printer keeps the pen of the page before and the set-up's round ends: a page's first wide
        // line sends its pen whatever it is.
        {"start values",
         "line-attrs geometric 1 join miter cap butt miter-limit 10\npath stroke 3 100 100 400 100\n",
         {"LA2,1", "LA1,1", "LA3,10", "PE"},
         {{"LA3,10", 1}, {"LA2,1", 1}, {"LA1,1", 1}}},
    };
    std::string doc;
    for (const PathCase& c : cases) doc += "page\n" + c.lines;
    const fs::path gdi = fs::path(render_test::kGdiHost).parent_path();
    fs::copy_file(gdi / "tile.pgm", fs::path(folder / "tile.pgm"), fs::copy_options::overwrite_existing);
    WriteText(folder / "paths.page", doc);
    const std::string description = Fixture("RPCL.PPD");
    const Job job = Render(description, Devmode(description, 600, {"GraphicsMode=1"}), folder / "paths.page");
    const auto pages = HpglPages(job.decoded);
    ASSERT_GE(pages.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const PathCase& c = cases[i];
        const std::vector<std::string> tokens = Tokens(pages[i]);
        EXPECT_TRUE(InOrder(tokens, c.order)) << c.name << ": " << Joined(tokens).substr(0, 2000);
        for (const auto& [token, n] : c.counts) {
            const long have = std::count(tokens.begin(), tokens.end(), token);
            EXPECT_EQ(have, n) << c.name << ": " << token << " in " << Joined(tokens).substr(0, 2000);
        }
    }
    // A raster fill carries a pen a pixel.
    int fills = 0;
    for (const prn::HpglSegment& seg : job.decoded.segments)
        for (const prn::RasterFill& f : seg.fills) {
            EXPECT_EQ(f.pens.size(), size_t(f.width * f.height)) << f.width << " x " << f.height;
            ++fills;
        }
    EXPECT_EQ(fills, 3);
}

// A pattern brush's raster fill holds its rows top row first, phased so that the
// brush origin's pixel lands where the engine puts it, whichever way the brush's
// surface runs: a bottom-up one holds its rows top first too once realised.
TEST_F(VectorJob, PatternFillsRunFromTheTopRow)
{
    const std::vector<int> rows = {0xF0, 0xE0, 0xC0, 0x80, 0x00, 0x00, 0x00, 0x01};  // 1 = ink
    struct Case {
        const char* name;
        bool bottomUp;
        int x0, y0;  // the brush origin
    };
    const Case cases[] = {
        {"top-down", false, 0, 0},
        {"bottom-up", true, 0, 0},
        {"top-down, phased", false, 5, 3},
        {"bottom-up, phased", true, 5, 3},
    };
    std::string doc;
    for (const Case& c : cases) {
        doc += "page\nbrush-origin " + std::to_string(c.x0) + " " + std::to_string(c.y0) + "\nbrush pattern 8 8";
        for (int r : rows) {
            char b[4];
            std::snprintf(b, sizeof b, " %02X", r);
            doc += b;
        }
        doc += std::string(c.bottomUp ? " bottom-up" : "") + "\npath fill 11 100 100 300 100 300 300\n";
    }
    WriteText(folder / "patterns.page", doc);
    const std::string description = Fixture("RPCL.PPD");
    const Job job = Render(description, Devmode(description, 600, {"GraphicsMode=1"}), folder / "patterns.page");
    // The raster fill the printer holds at each fill (one a page): a text equal to the
    // cached one is not sent again.
    std::vector<const prn::RasterFill*> fills;
    const prn::RasterFill* held = nullptr;
    for (const prn::HpglSegment& seg : job.decoded.segments) {
        if (!seg.fills.empty()) held = &seg.fills.back();
        for (const prn::HpglCommand& c : seg.commands)
            if (c.mnemonic == "FP") {
                ASSERT_NE(held, nullptr);
                fills.push_back(held);
            }
    }
    ASSERT_EQ(fills.size(), std::size(cases));
    for (size_t n = 0; n < fills.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(fills[n]->width, 8);
        ASSERT_EQ(fills[n]->height, 8);
        // The printer tiles the fill from the page's corner: its row k is the brush's row k - y0.
        std::vector<int> want;
        for (int k = 0; k < 8; ++k)
            for (int i = 0; i < 8; ++i)
                want.push_back((rows[size_t((k - c.y0 + 8) % 8)] >> (7 - (i - c.x0 + 8) % 8)) & 1);
        EXPECT_EQ(fills[n]->pens, want);
    }
}

}  // namespace

namespace {

using quorvel::testing::Bitmap;

struct Window {
    double left, bottom, right, top;
};

std::vector<Window> Windows(const std::vector<const prn::HpglCommand*>& page)
{
    std::vector<Window> out;
    for (const prn::HpglCommand* c : page)
        if (c->mnemonic == "IW" && c->parameters.size() == 4)
            out.push_back(Window{c->parameters[0], c->parameters[1], c->parameters[2], c->parameters[3]});
    return out;
}

// The first pen-up vertex of each PE command: where its figure starts.
std::vector<prn::HpglVertex> Starts(const std::vector<const prn::HpglCommand*>& page)
{
    std::vector<prn::HpglVertex> out;
    for (const prn::HpglCommand* c : page)
        if (c->mnemonic == "PE" && !c->vertices.empty() && !c->vertices[0].penDown) out.push_back(c->vertices[0]);
    return out;
}

TEST_F(VectorJob, ClipsAsInputWindows)
{
    const std::string description = Fixture("RPCL.PPD");
    const std::string devmode = Devmode(description, 600, {"GraphicsMode=1"});
    const Facts f = FactsOf(description, devmode);
    const double h = Dots(f.paper.area[3] - f.paper.area[1], 600);
    ASSERT_EQ(LONG(h), f.height);
    // A rectangle, then none: the window goes and "IW" alone resets it before the next path.
    WriteText(folder / "rect.page",
              "page\nbrush solid 000000\nclip rect 100 100 500 500\npath stroke 3 50 50 700 700\n"
              "clip none\npath stroke 3 100 900 400 900\npath stroke 3 100 1000 400 1000\n");
    {
        const Job job = Render(description, devmode, folder / "rect.page");
        const auto pages = HpglPages(job.decoded);
        const std::vector<std::string> tokens = Tokens(pages[0]);
        const std::string window = "IW100," + std::to_string(LONG(h) - 600) + ",600," + std::to_string(LONG(h) - 100);
        EXPECT_TRUE(InOrder(tokens, {window, "PE", "PE", "IW", "PE", "PE", "PE", "PE"})) << Joined(tokens);
        EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "IW"), 1) << Joined(tokens);
    }
    // Three bands: each band's copy of a path that crosses them has page coordinates and its band as window.
    WriteText(folder / "bands.page", "page\nbrush solid 000000\npath stroke 3 1000 100 1000 6300 1200 6300\n");
    {
        const LONG size = (f.height + 2) / 3;
        const Job job =
            Render(description, devmode, folder / "bands.page", (unsigned long long)((f.width + 31) / 32 * 4) * size);
        ASSERT_EQ(job.bandCounts.size(), 1u);
        ASSERT_EQ(job.bandCounts[0], 3);
        const auto pages = HpglPages(job.decoded);
        std::vector<Window> windows = Windows(pages[0]);
        ASSERT_EQ(windows.size(), 3u) << Joined(Tokens(pages[0]));
        std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) { return a.top > b.top; });
        EXPECT_EQ(windows.front().top, h);
        EXPECT_LE(windows.back().bottom, 0);
        for (size_t i = 0; i < windows.size(); ++i) {
            EXPECT_EQ(windows[i].left, 0);
            EXPECT_EQ(windows[i].right, f.width);
            if (i) {
                EXPECT_EQ(windows[i].top, windows[i - 1].bottom) << i;
            }
        }
        const auto starts = Starts(pages[0]);
        ASSERT_EQ(starts.size(), 3u);
        for (const prn::HpglVertex& v : starts) {
            EXPECT_EQ(v.x, 1000);
            EXPECT_EQ(v.y, h - 100);
        }
    }
    // A clip of many rectangles: the engine draws the path into the band, no HP-GL/2 path goes out.
    const std::string complex =
        "page\nbrush solid 000000\nclip rects 100 100 200 200 400 400 200 200\n"
        "path fill 11 50 50 700 50 700 700 50 700\nclip polygon 800 800 1400 900 1000 1400\n"
        "path stroke 3 700 700 1500 1500\n";
    WriteText(folder / "complex.page", complex);
    {
        const Job job = Render(description, devmode, folder / "complex.page");
        const auto pages = HpglPages(job.decoded);
        for (const prn::HpglCommand* c : pages[0])
            EXPECT_TRUE(c->mnemonic != "PE" && c->mnemonic != "PM" && c->mnemonic != "FP" && c->mnemonic != "EP")
                << c->mnemonic;
        const render_test::Ran ref = folder.Run({render_test::kGdiHost, "reference", "--doc", folder / "complex.page",
                                                 "--size", std::to_string(f.width) + "x" + std::to_string(f.height),
                                                 "--dpi", "600", "-o", folder / "ref%d.pbm"});
        ASSERT_EQ(ref.code, 0) << ref.err;
        const auto want = quorvel::testing::ReadPbm(folder / "ref1.pbm");
        ASSERT_TRUE(want);
        ASSERT_EQ(job.decoded.pages.size(), 1u);
        const auto c = quorvel::testing::CompareAt(*want, FromPage(job.decoded.pages[0]), 0, 0,
                                                   render_test::kOutput + "/vector-failures", "complex-clip");
        EXPECT_TRUE(c.same) << c.message;
        EXPECT_GT(job.decoded.pages[0].Count(), 0);
    }
}

// Paths the printer draws from their HP-GL/2, against the engine's page of the same script: lines thin and
// wide with their joins and ends, fills by both rules, a figure with a hole, curves, pattern brushes (a
// flipped one shows; top-down and bottom-up, a brush origin), grey, a rectangle clip; in one band and in
// three, at 600 and 300 dpi.
TEST_F(VectorJob, PathsPrintAsTheEngineDraws)
{
    const std::string paths =
        "unit dots\npage\nbrush solid 000000\n"
        "path stroke 3 100 100 900 100 900 500\n"
        "path fill 11 1100 100 1700 100 1400 600\n"
        "path fill alternate 1 100 700 700 700 700 1200 100 1200 / 1 250 850 550 850 550 1050 250 1050\n"
        "path fill winding 1 1300 700 1450 1150 1100 880 1500 880 1150 1150\n"
        "path fill alternate 1 1900 700 2050 1150 1700 880 2100 880 1750 1150\n"
        "line-attrs geometric 12 join round cap round\npath stroke 3 100 1400 500 1800 900 1400\n"
        "line-attrs geometric 12 join miter cap square\npath stroke 3 1100 1400 1500 1800 1900 1400\n"
        "line-attrs geometric 12 join bevel cap butt\npath stroke 3 2100 1400 2500 1800 2900 1400\n"
        "line-attrs geometric 6 join round cap butt\npath stroke 11 2300 100 2800 100 2800 600 2300 600\n"
        "line-attrs cosmetic\npath stroke 19 100 2300 300 2000 600 2600 900 2300\n"
        "path fill 17 1100 2300 1300 2000 1600 2000 1800 2300 1600 2600 1300 2600 1100 2300\n"
        "brush pattern 8 8 F0 F0 F0 F0 0F 0F 0F 0F\npath fill 11 100 2900 700 2900 700 3500 100 3500\n"
        "brush pattern 8 8 80 40 20 10 08 04 02 01\npath fill 11 900 2900 1500 2900 1500 3500 900 3500\n"
        "brush pattern 16 4 FFF0 0F00 00F0 000F\npath fill 11 1700 2900 2300 2900 2300 3500 1700 3500\n"
        "brush pattern 8 8 E0 70 38 1C 0E 07 83 C1\nbrush-origin 3 5\n"
        "path fill 11 2500 2900 3100 2900 3100 3500 2500 3500\nbrush-origin 0 0\n"
        "brush pattern 8 8 80 40 20 10 08 04 02 01 bottom-up\npath fill 11 3300 2900 3900 2900 3900 3500 3300 3500\n"
        "brush solid 808080\npath fill 11 100 3800 700 3800 700 4400 100 4400\n"
        "brush solid 000000\nclip rect 1000 3900 400 400\npath fill 11 900 3800 1500 3800 1500 4400 900 4400\n"
        "clip none\npath stroke 3 100 6100 4800 6100\n";
    WriteText(folder / "printed.page", paths);
    const std::string description = Fixture("RPCL.PPD");
    for (const int dpi : {600, 300}) {
        const std::string devmode = Devmode(description, dpi, {"GraphicsMode=1"});
        const Facts f = FactsOf(description, devmode);
        const render_test::Ran ref =
            folder.Run({render_test::kGdiHost, "reference", "--driver", render_test::kDriver, "--printer", "Raster",
                        "--ppd", description, "--devmode", devmode, "--doc", folder / "printed.page", "-o",
                        folder / ("printed-engine" + std::to_string(dpi) + "-%d.pbm")});
        ASSERT_EQ(ref.code, 0) << ref.err;
        const auto want = quorvel::testing::ReadPbm(folder / ("printed-engine" + std::to_string(dpi) + "-1.pbm"));
        ASSERT_TRUE(want);
        for (const int bands : {1, 3}) {
            const std::string name = "printed-" + std::to_string(dpi) + "-" + std::to_string(bands);
            SCOPED_TRACE(name);
            const Job job = Render(description, devmode, folder / "printed.page", bands == 1 ? 0 : BandLimit(f, bands));
            ASSERT_EQ(job.bandCounts.size(), 1u);
            EXPECT_EQ(job.bandCounts[0], bands);
            ASSERT_EQ(job.decoded.pages.size(), 1u);
            // Every path went out as HP-GL/2: the bands hold nothing.
            EXPECT_EQ(quorvel::testing::ComposeBands(job.bands, 1, f.width, f.height).Count(), 0);
            render_test::ExpectNear(FromPage(job.decoded.pages[0]), *want, folder / name);
        }
    }
}

// Ink of a bitmap inside a rectangle (right and bottom excluded).
long InkIn(const Bitmap& b, int x0, int y0, int x1, int y1)
{
    long n = 0;
    for (int y = std::max(0, y0); y < std::min(b.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(b.width, x1); ++x) n += b.Get(x, y);
    return n;
}

// The runs of ink along rows y - 1 to y + 1 (a line a dot wide may lie on either) from x0 to x1.
int RunsAlong(const Bitmap& b, int y, int x0, int x1)
{
    const auto ink = [&](int x) { return b.Get(x, y - 1) || b.Get(x, y) || b.Get(x, y + 1); };
    int runs = 0;
    for (int x = x0; x < x1; ++x)
        if (ink(x) && (x == x0 || !ink(x - 1))) ++runs;
    return runs;
}

// A page of paths printed in vector mode beside the engine's drawing of it, in one band and in
// three; the job's HP-GL/2 tokens, its pages and its bands for a closer look.
struct Printed {
    std::vector<std::string> tokens;
    Bitmap page, engine, bands;
};

class VectorPages : public VectorJob {
protected:
    std::vector<Printed> PrintBoth(const std::string& name, const std::string& script)
    {
        WriteText(folder / (name + ".page"), script);
        const std::string description = Fixture("RPCL.PPD");
        const std::string devmode = Devmode(description, 600, {"GraphicsMode=1"});
        const Facts f = FactsOf(description, devmode);
        const render_test::Ran ref =
            folder.Run({render_test::kGdiHost, "reference", "--driver", render_test::kDriver, "--printer", "Raster",
                        "--ppd", description, "--devmode", devmode, "--doc", folder / (name + ".page"), "-o",
                        folder / (name + "-engine%d.pbm")});
        EXPECT_EQ(ref.code, 0) << ref.err;
        const auto want = quorvel::testing::ReadPbm(folder / (name + "-engine1.pbm"));
        EXPECT_TRUE(want);
        std::vector<Printed> out;
        if (!want) return out;
        for (const int bands : {1, 3}) {
            const std::string where = name + "-" + std::to_string(bands);
            SCOPED_TRACE(where);
            const Job job =
                Render(description, devmode, folder / (name + ".page"), bands == 1 ? 0 : BandLimit(f, bands));
            EXPECT_EQ(job.decoded.pages.size(), 1u);
            if (job.decoded.pages.empty()) continue;
            Printed p;
            p.tokens = Tokens(HpglPages(job.decoded)[0]);
            p.page = FromPage(job.decoded.pages[0]);
            p.engine = *want;
            p.bands = quorvel::testing::ComposeBands(job.bands, 1, f.width, f.height);
            render_test::ExpectNear(p.page, p.engine, folder / where);
            out.push_back(std::move(p));
        }
        return out;
    }
};

// Styled pens print their dashes where the engine draws them: as line types (the style array at the
// engine's scale, each figure begun where the engine's pattern is, a gap it starts in skipped), or,
// where no line type can draw it so, drawn by the engine into the band.
TEST_F(VectorPages, StyledPensPrintTheirDashes)
{
    const std::string page =
        "unit dots\npage\nbrush solid 000000\n"
        // The three strokes of a page that printed solid: cosmetic 30,30 (style units of a 25th of an inch),
        // a wide one of 20 dashes, a solid one.
        "line-attrs cosmetic style 30,30\npath stroke 3 150 150 3150 150\n"
        "line-attrs geometric 8 cap butt style 60,40\npath stroke 3 150 450 2150 450\n"
        "line-attrs cosmetic\npath stroke 3 150 750 2150 750\n"
        // A style array of its own round corners, in two figures: the second starts where the first left.
        "line-attrs geometric 6 join round cap round style 50,20,6,20\n"
        "path stroke 3 150 1000 1150 1000 1150 1400 / 3 1400 1000 2400 1000 2400 1400\n"
        // A closed dotted frame starting with a gap; a style state; an odd count; up the page.
        "line-attrs cosmetic style 1,1 startgap\npath stroke 11 150 1700 1150 1700 1150 2200 150 2200\n"
        "line-attrs geometric 4 cap butt style 40,20 state 25\npath stroke 3 1400 1700 2400 1700\n"
        "line-attrs geometric 4 cap square style 30,10,10\npath stroke 3 1400 1900 2400 1900 2400 2200\n"
        "line-attrs cosmetic style 6,2,1,2\npath stroke 3 2700 250 2700 2200\n"
        // The style starts again at a record that says so.
        "line-attrs cosmetic style 5,3\npath stroke 0x1 150 2500 / 0x0 1000 2500 / 0x4 1000 2900 / 0xA 150 2900\n"
        // A pen transform that turns the pen: its dashes as long as the style's.
        "xform 0.6 0.8 -0.8 0.6\nline-attrs geometric 5 cap butt style 30,15\npath stroke 3 1400 2500 2400 2500\n"
        "xform none\n"
        // What no line type draws as the engine does: a slanted cosmetic line, an alternate one, a styled
        // curve, a transform that stretches one way.
        "line-attrs cosmetic style 6,2\npath stroke 3 3000 250 3900 1000\n"
        "line-attrs cosmetic alternate\npath stroke 3 3000 1300 3900 1300\n"
        "line-attrs geometric 6 join round cap round style 40,20\n"
        "path stroke 0x1 3000 1800 / 0x12 3300 1500 3600 2100 3900 1800\n"
        "xform 2 0 0 1\nline-attrs geometric 4 cap butt style 30,15\npath stroke 3 3000 2500 3900 2500\n"
        "xform none\n"
        // A styled outline of a stroke and fill: its open figure closed.
        "brush solid C0C0C0\nline-attrs geometric 4 cap butt style 30,20\n"
        "path strokefill pen 000000 1 150 3200 1150 3200 650 3800\n";
    const std::vector<Printed> printed = PrintBoth("styled", page);
    ASSERT_EQ(printed.size(), 2u);
    for (const Printed& p : printed) {
        // The wide line's 20 dashes, the cosmetic line's dashes of 720 dots.
        EXPECT_EQ(RunsAlong(p.engine, 450, 100, 2200), 20);
        EXPECT_EQ(RunsAlong(p.page, 450, 100, 2200), 20);
        EXPECT_EQ(RunsAlong(p.page, 150, 100, 3200), 3);
        EXPECT_EQ(RunsAlong(p.page, 750, 100, 2200), 1);
        // Line types for the ones they draw, the engine's band for the rest (and only there).
        EXPECT_GE(std::count(p.tokens.begin(), p.tokens.end(), "LT"), 1);
        long types = 0;
        for (const std::string& t : p.tokens) types += t.rfind("LT8,", 0) == 0;
        EXPECT_GE(types, 12);
        EXPECT_EQ(InkIn(p.bands, 0, 0, 2900, 6000), 0);
        EXPECT_GT(InkIn(p.bands, 2900, 100, 4000, 1100), 0);
        EXPECT_GT(InkIn(p.bands, 2900, 1250, 4000, 1350), 0);
        EXPECT_GT(InkIn(p.bands, 2900, 1400, 4000, 2200), 0);
        EXPECT_GT(InkIn(p.bands, 2900, 2400, 4000, 2600), 0);
    }
}

// A stroke draws its open figures open and its closed ones closed, in any order; a stroke and fill
// closes its open figures, the engine's page as the printer's.
TEST_F(VectorPages, FiguresPrintOpenOrClosedAsDrawn)
{
    const std::string page =
        "unit dots\npage\nbrush solid 000000\nline-attrs geometric 6 join miter cap butt\n"
        "path stroke 11 150 150 750 150 450 650 / 3 950 150 1250 650 1550 150\n"
        "path stroke 3 150 900 450 1400 750 900 / 11 950 900 1550 900 1250 1400\n"
        "path stroke 3 150 1700 450 2200 750 1700\n"
        "path stroke 11 950 1700 1550 1700 1250 2200\n"
        "path stroke 11 150 2500 750 2500 450 3000 / 3 950 2500 1250 3000 1550 2500 / "
        "11 1750 2500 2350 2500 2050 3000\n"
        "line-attrs cosmetic\npath stroke 11 2700 150 3300 150 3000 650 / 3 3500 150 3800 650 4100 150\n"
        "brush solid C0C0C0\nline-attrs geometric 6 join miter cap butt\n"
        "path strokefill pen 000000 3 150 3300 750 3300 450 3800\n";
    const std::vector<Printed> printed = PrintBoth("figures", page);
    ASSERT_EQ(printed.size(), 2u);
    for (const Printed& p : printed) {
        // The V after the triangle has no third side; the stroke and fill's triangle has one.
        EXPECT_EQ(InkIn(p.page, 1000, 140, 1500, 160), 0);
        EXPECT_EQ(InkIn(p.engine, 1000, 140, 1500, 160), 0);
        EXPECT_GT(InkIn(p.page, 200, 3290, 700, 3310), 400);
        EXPECT_GT(InkIn(p.engine, 200, 3290, 700, 3310), 400);
        EXPECT_EQ(p.bands.Count(), 0);
    }
}

TEST_F(VectorJob, TestPageInVectorMode)
{
    const std::string description = Fixture("RPCL.PPD");
    const std::string devmode = Devmode(description, 600, {"GraphicsMode=1"});
    const Facts f = FactsOf(description, devmode);
    const Job job = Render(description, devmode, "testpage");
    ASSERT_EQ(job.decoded.pages.size(), 2u);
    // The first page sets HP-GL/2 up once and places its picture frame.
    const std::string bytes = render_test::ReadText(folder / "out.prn");
    const std::string init =
        "INWU0PW0,0PW0,1UL1,60,40UL2,12.5,12.5,12.5,12.5,12.5,12.5,12.5,12.5UL3,40,25,10,25UL4,35,15,10,15,10,15LT0,10,"
        "1LTLA1,4,2,1SP1TR0";
    ASSERT_EQ(init.size(), 128u);
    const size_t at = bytes.find(init);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(bytes.find(init, at + 1), std::string::npos);
    const DWORD* a = f.paper.area;
    const std::string frame = "\x1B*p0x0Y\x1B*c" + std::to_string(D(Microns(a[2] - a[0]) / 100)) + "x" +
                              std::to_string(D(Microns(a[3] - a[1]) / 100)) + "Y\x1B*c0T";
    EXPECT_TRUE(Has(bytes.substr(at), frame));
    EXPECT_TRUE(Has(bytes, "IP0,0,1016,1016SC0,600,0,600;"));
    // The printed pages, the paths drawn from their HP-GL/2, are the engine's.
    const render_test::Ran ref = folder.Run({render_test::kGdiHost, "reference", "--driver", render_test::kDriver,
                                             "--printer", "Raster", "--ppd", description, "--devmode", devmode, "--doc",
                                             "testpage", "--stretch-mode", "halftone", "-o", folder / "testref%d.pbm"});
    ASSERT_EQ(ref.code, 0) << ref.err;
    // The second page's hatch the printer draws otherwise, by what the stream says of it (its lines 20
    // dots apart, the engine's cell 8); its styled lines, curve and stroked and filled figure as drawn.
    struct Otherwise {
        const char* what;
        int left, top, right, bottom;
    };
    const Otherwise otherwise[] = {{"the hatched circle", 3030, 4280, 3910, 5190}};
    for (int page = 1; page <= 2; ++page) {
        const auto want = quorvel::testing::ReadPbm(folder / ("testref" + std::to_string(page) + ".pbm"));
        ASSERT_TRUE(want);
        const Bitmap printed = FromPage(job.decoded.pages[size_t(page - 1)]);
        if (page == 1) {
            render_test::ExpectNear(printed, *want, folder / "testpage1");
            continue;
        }
        int skipped = 0;
        for (const render_test::Patch& p : render_test::Patches(printed, *want)) {
            const Otherwise* o = nullptr;
            for (const Otherwise& e : otherwise)
                if (p.left >= e.left && p.right <= e.right && p.top >= e.top && p.bottom <= e.bottom) o = &e;
            if (o) {
                ++skipped;
                EXPECT_GT(p.ink, 0) << o->what;
                continue;
            }
            EXPECT_LE(p.Share(), render_test::kInkShare) << render_test::PatchText(p);
        }
        EXPECT_GE(skipped, 1);
    }
    const std::string listing = prn::ListText(job.decoded);
    EXPECT_TRUE(Has(listing, "IP0,0,1016,1016")) << listing.substr(0, 4000);
    render_test::GoldenMatches("RPCL-testpage-vector.list", render_test::FoldRasterTransfers(listing));
}

}  // namespace

namespace {

struct Dot {
    double x, y;
};

// The pen's vertices hp2xx reads from a job's HP-GL/2, in dots of the page (y down).
std::vector<Dot> Hp2xxVertices(const render_test::Folder& folder, const prn::Decoded& d, const Facts& f)
{
    std::string hpgl;
    for (const prn::HpglSegment& seg : d.segments) hpgl += seg.bytes + ";";
    // hp2xx stops drawing at a bare IW: the same window as the page.
    const std::string whole = "IW0,0," + std::to_string(f.width) + "," + std::to_string(f.height) + ";";
    for (size_t at = 0; (at = hpgl.find("IW", at)) != std::string::npos;) {
        const char next = at + 2 < hpgl.size() ? hpgl[at + 2] : ';';
        if (next >= '0' && next <= '9') {
            at += 2;
            continue;
        }
        hpgl.replace(at, 2, whole);
        at += whole.size();
    }
    WriteText(folder / "job.hgl", hpgl);
    const render_test::Ran r =
        folder.Run({"/usr/bin/hp2xx", "-q", "-n", "-t", "-m", "hpgl", "-x", "0", "-X", std::to_string(f.width), "-y",
                    "0", "-Y", std::to_string(f.height), "-f", "-", folder / "job.hgl"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<Dot> out;
    const double scale = double(f.resolution) / 1016;
    for (size_t at = 0; (at = r.out.find('P', at)) != std::string::npos; ++at) {
        if (at + 2 >= r.out.size() || (r.out[at + 1] != 'U' && r.out[at + 1] != 'D')) continue;
        double x = 0, y = 0;
        if (std::sscanf(r.out.c_str() + at + 2, "%lf,%lf", &x, &y) == 2)
            out.push_back(Dot{x * scale, double(f.height) - y * scale});
    }
    return out;
}

double SegmentDistance(Dot p, Dot a, Dot b)
{
    const double dx = b.x - a.x, dy = b.y - a.y, l = dx * dx + dy * dy;
    double t = l ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

std::vector<Dot> Curve(Dot p0, Dot p1, Dot p2, Dot p3)
{
    std::vector<Dot> out;
    for (int i = 0; i <= 400; ++i) {
        const double t = i / 400.0, u = 1 - t;
        out.push_back(Dot{u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                          u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
    }
    return out;
}

TEST_F(VectorJob, GeometryAsAnotherReaderSeesIt)
{
    // The lines of the page, as polylines (curves sampled finely), and the points the pen must reach.
    const std::vector<std::vector<Dot>> lines = {
        {{100, 100}, {900, 100}, {900, 700}},
        {{1200, 200}, {2000, 200}, {1600, 900}, {1200, 200}},
        Curve({300, 1200}, {500, 1000}, {900, 1000}, {1100, 1200}),
        {{1500, 1500}, {1800, 1500}},
        Curve({1800, 1500}, {1900, 1300}, {2100, 1300}, {2200, 1500}),
        {{400, 2000}, {400, 5800}, {700, 5800}},
    };
    const std::vector<Dot> ends = {{100, 100},   {900, 100},  {900, 700},   {1200, 200},  {2000, 200},
                                   {1600, 900},  {300, 1200}, {1100, 1200}, {1500, 1500}, {1800, 1500},
                                   {2200, 1500}, {400, 2000}, {400, 5800},  {700, 5800}};
    WriteText(folder / "geometry.page",
              "page\nbrush solid 000000\npath stroke 3 100 100 900 100 900 700\n"
              "path fill 11 1200 200 2000 200 1600 900\n"
              "path stroke 19 300 1200 500 1000 900 1000 1100 1200\n"
              "path stroke 1 1500 1500 1800 1500 / 18 1900 1300 2100 1300 2200 1500\n"
              "path stroke 3 400 2000 400 5800 700 5800\n");
    const std::string description = Fixture("RPCL.PPD");
    const std::string devmode = Devmode(description, 600, {"GraphicsMode=1"});
    const Facts f = FactsOf(description, devmode);
    for (int bands : {1, 3}) {
        SCOPED_TRACE(std::to_string(bands) + " band(s)");
        const LONG size = (f.height + bands - 1) / bands;
        const Job job = Render(description, devmode, folder / "geometry.page",
                               bands == 1 ? 0 : (unsigned long long)((f.width + 31) / 32 * 4) * size);
        ASSERT_EQ(job.bandCounts.size(), 1u);
        ASSERT_EQ(job.bandCounts[0], bands);
        const std::vector<Dot> seen = Hp2xxVertices(folder, job.decoded, f);
        ASSERT_FALSE(seen.empty());
        for (const Dot& e : ends) {
            double best = 1e9;
            for (const Dot& v : seen) best = std::min(best, std::hypot(v.x - e.x, v.y - e.y));
            EXPECT_LE(best, 1.0) << "no vertex at " << e.x << "," << e.y;
        }
        for (const Dot& v : seen) {
            double best = 1e9;
            for (const auto& line : lines)
                for (size_t i = 0; i + 1 < line.size(); ++i)
                    best = std::min(best, SegmentDistance(v, line[i], line[i + 1]));
            EXPECT_LE(best, 1.5) << "a vertex off the paths at " << v.x << "," << v.y;
        }
    }
}

}  // namespace
