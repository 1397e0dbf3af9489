// What the decoder draws of hand-made HP-GL/2 and printer text, pixel by pixel where the formats fix
// the pixels: polygons by both rules, the window, the pen's width, raster fills and their tiling,
// shading, hatches, the picture frame's place; resident text at its pitch, bitmap glyphs at their
// offsets and advances, a TrueType soft font drawn from its GT segment and glyphs.
#include "stream_builder.h"

#include <quorvel/sim/prnstream/decode.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using prntest::Be16;
using prntest::Be32;
using prntest::Bytes;
using prntest::Esc;
using prntest::PclJob;

namespace {

namespace prn = quorvel::sim::prnstream;

// A Letter page at 600 dpi, the picture frame 4 x 4 inches at the cursor, a user unit a dot.
std::string Frame(int x = 0, int y = 0)
{
    return Esc("&u600D") + Esc("*t600R") + Esc("&l2A") + Esc("*p" + std::to_string(x) + "x" + std::to_string(y) + "Y") +
           Esc("*c2880x2880Y") + Esc("*c0T");
}

// HP-GL/2 in that frame, y flipped so that the figures below name page dots from the frame's top.
std::string Hpgl(const std::string& body)
{
    return Esc("%0B") + "INIP0,0,1016,1016SC0,600,0,600;TR0;" + body + Esc("%0A");
}

std::string Y(int dots) { return std::to_string(2400 - dots); }  // the frame is 2400 dots high

prn::Page Draw(const std::string& job)
{
    const prn::Decoded d = prn::Decode(PclJob(job + "\f"));
    std::string faults;
    for (const prn::Fault& f : d.faults) faults += prn::FaultText(f) + "\n";
    EXPECT_EQ(faults, "");
    EXPECT_EQ(d.pages.size(), 1u);
    return d.pages.empty() ? prn::Page{} : d.pages[0];
}

long InkIn(const prn::Page& p, int x0, int y0, int x1, int y1)
{
    long n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += p.Get(x, y);
    return n;
}

// A rectangle's corners as an HP-GL/2 polygon (page dots from the frame's top).
std::string Box(int x0, int y0, int x1, int y1)
{
    const std::string a = std::to_string(x0), b = std::to_string(x1);
    return "PU" + a + "," + Y(y0) + "PD" + b + "," + Y(y0) + "," + b + "," + Y(y1) + "," + a + "," + Y(y1) + "," + a +
           "," + Y(y0) + "PU";
}

TEST(Draw, PolygonsFillTheirPixelCentres)
{
    // A 100 x 50 box, a ring with a hole (even-odd, then non-zero fills the hole too), a window.
    const prn::Page p =
        Draw(Frame() + Hpgl("PM0;" + Box(100, 100, 200, 150) + "PM2;FP;" + "PM0;" + Box(300, 100, 500, 300) + "PM1;" +
                            Box(350, 150, 450, 250) + "PM2;FP;" + "PM0;" + Box(600, 100, 800, 300) + "PM1;" +
                            Box(650, 150, 750, 250) + "PM2;FP1;" + "IW900," + Y(300) + ",1000," + Y(200) + ";PM0;" +
                            Box(850, 100, 1100, 400) + "PM2;FP;IW;"));
    EXPECT_EQ(InkIn(p, 0, 0, 300, 400), 100 * 50);
    EXPECT_EQ(InkIn(p, 100, 100, 200, 150), 100 * 50);
    EXPECT_EQ(InkIn(p, 300, 100, 500, 300), 200 * 200 - 100 * 100);
    EXPECT_EQ(InkIn(p, 350, 150, 450, 250), 0);
    EXPECT_EQ(InkIn(p, 600, 100, 800, 300), 200 * 200);
    // The window's edges included: centres from 900 to 1000 and 200 to 300.
    EXPECT_EQ(InkIn(p, 850, 100, 1100, 400), 100 * 100);
    EXPECT_EQ(InkIn(p, 900, 200, 1000, 300), 100 * 100);
}

TEST(Draw, LinesWithThePensWidth)
{
    // A thin line (PW0), a 0.5 mm line (12 dots) with butt ends, its ends squared.
    const prn::Page p =
        Draw(Frame() + Hpgl("PW0;PU100," + Y(100) + ";PD400," + Y(100) + ";PU;PW0.508;LA1,1;PU100," + Y(300) +
                            ";PD400," + Y(300) + ";PU;LA1,2;PU100," + Y(500) + ";PD400," + Y(500) + ";PU;"));
    EXPECT_EQ(InkIn(p, 0, 90, 600, 110), 301);  // both ends' pixels
    EXPECT_EQ(InkIn(p, 100, 99, 401, 102), 301);
    EXPECT_EQ(InkIn(p, 0, 280, 600, 320), 300 * 12);
    EXPECT_EQ(InkIn(p, 100, 294, 400, 306), 300 * 12);
    EXPECT_EQ(InkIn(p, 0, 480, 600, 520), 312 * 12);
    EXPECT_EQ(InkIn(p, 94, 494, 406, 506), 312 * 12);
}

TEST(Draw, FillTypes)
{
    // RF 2 x 2 (ink top left and bottom right), tiled from the frame's top left corner; 50 % shading;
    // horizontal hatch lines 20 dots apart through the anchor; white (pen 0 of RF) laid down over ink.
    const std::string rf = "RF1,2,2,1,0,0,1;FT11,1;PM0;" + Box(101, 101, 201, 201) + "PM2;FP;";
    const prn::Page p =
        Draw(Frame() + Hpgl("FT;PM0;" + Box(300, 100, 400, 200) + "PM2;FP;" + rf + "FT10,50;PM0;" +
                            Box(500, 100, 660, 260) + "PM2;FP;" + "PW0;FT3,20,0;PM0;" + Box(700, 100, 800, 200) +
                            "PM2;FP;" + "RF2,2,2,0,0,0,0;FT11,2;PM0;" + Box(320, 120, 380, 180) + "PM2;FP;"));
    for (int y = 101; y < 201; ++y)
        for (int x = 101; x < 201; ++x) ASSERT_EQ(p.Get(x, y), (x % 2) == (y % 2)) << x << "," << y;
    EXPECT_EQ(InkIn(p, 500, 100, 660, 260), 160 * 160 / 2);
    // The hatch: whole rows of ink, 20 dots apart (the frame's bottom is at 2400, a multiple of 20).
    int rows = 0;
    for (int y = 100; y < 200; ++y) {
        const long n = InkIn(p, 700, y, 800, y + 1);
        EXPECT_TRUE(n == 0 || n == 100) << y;
        if (n) {
            ++rows;
            EXPECT_EQ(y % 20, 19) << y;
        }
    }
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(InkIn(p, 300, 100, 400, 200), 100 * 100 - 60 * 60);
}

TEST(Draw, ThePictureFrameIsWhereTheCursorWas)
{
    const prn::Page p = Draw(Frame(600, 300) + Hpgl("PM0;" + Box(0, 0, 10, 10) + "PM2;FP;"));
    EXPECT_EQ(InkIn(p, 600, 300, 610, 310), 100);
    EXPECT_EQ(p.Count(), 100);
}

TEST(Draw, ResidentTextAtItsPitch)
{
    // Courier at 10 to the inch (60 dots at 600 dpi), on its baseline at the cursor.
    const prn::Page p = Draw(Esc("&u600D") + Esc("*t600R") + Esc("&l2A") + Esc("(19U") + Esc("(s0p10h0s0b4099T") +
                             Esc("*p600x600Y") + "HHHH");
    for (int i = 0; i < 4; ++i) {
        EXPECT_GT(InkIn(p, 600 + 60 * i, 520, 660 + 60 * i, 600), 300) << i;
    }
    EXPECT_EQ(InkIn(p, 0, 0, 600, 6600), 0);
    EXPECT_EQ(InkIn(p, 840, 0, 5100, 6600), 0);
    EXPECT_EQ(InkIn(p, 600, 600, 840, 6600), 0);  // capitals stand on the baseline
}

TEST(Draw, BitmapGlyphsAsTheyCame)
{
    // Format 20 at 600 dpi; code 65 an 8 x 3 glyph, left 2, top 3, delta 40 dots (160 quarter dots).
    std::string header(68, '\0');
    header[1] = 68;
    header[2] = 20;
    header[3] = 2;
    header.replace(64, 4, Be16(600) + Be16(600));
    const std::string glyph =
        Bytes({4, 0, 14, 1, 0, 0}) + Be16(2) + Be16(3) + Be16(8) + Be16(3) + Be16(160) + Bytes({0xFF, 0x81, 0xFF});
    const prn::Page p =
        Draw(Esc("&u600D") + Esc("*t600R") + Esc("&l2A") + Esc("*c7D") + Esc(")s68W") + header + Esc("*c65E") +
             Esc("(s" + std::to_string(glyph.size()) + "W") + glyph + Esc("(7X") + Esc("*p100x200Y") + "AA");
    for (int k = 0; k < 2; ++k) {
        const int x = 102 + 40 * k, y = 197;
        EXPECT_EQ(InkIn(p, x, y, x + 8, y + 1), 8) << k;
        EXPECT_EQ(InkIn(p, x, y + 1, x + 8, y + 2), 2) << k;
        EXPECT_EQ(InkIn(p, x, y + 2, x + 8, y + 3), 8) << k;
    }
    EXPECT_EQ(p.Count(), 2 * 18);
}

// A TrueType soft font of two glyphs, the second a square of 400 units a side from x 100 (em 1000,
// advance 600), downloaded under code 65 and printed at 72 points: 240 dots a side, 360 apart.
TEST(Draw, TrueTypeSoftFontFromItsSegmentAndGlyphs)
{
    std::string head(54, '\0');
    head.replace(0, 4, Be32(0x00010000));
    head.replace(12, 4, Be32(0x5F0F3CF5));
    head.replace(18, 2, Be16(1000));
    head.replace(40, 2, Be16(500));
    head.replace(42, 2, Be16(800));
    std::string hhea(36, '\0');
    hhea.replace(0, 4, Be32(0x00010000));
    hhea.replace(4, 2, Be16(800));
    hhea.replace(6, 2, Be16(0x10000 - 200));
    hhea.replace(10, 2, Be16(600));
    hhea.replace(34, 2, Be16(2));
    std::string maxp(32, '\0');
    maxp.replace(0, 4, Be32(0x00010000));
    maxp.replace(4, 2, Be16(2));
    maxp.replace(6, 2, Be16(4));
    maxp.replace(8, 2, Be16(1));
    maxp.replace(14, 2, Be16(1));
    const std::string hmtx = Be16(600) + Be16(0) + Be16(600) + Be16(100);
    const std::string gt =
        prntest::TrueTypeTables({{"gdir", ""}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"maxp", maxp}});
    // One contour, four points on the curve, x and y as 16-bit steps.
    const std::string glyf = Be16(1) + Be16(100) + Be16(0) + Be16(500) + Be16(400) + Be16(3) + Be16(0) +
                             Bytes({1, 1, 1, 1}) + Be16(100) + Be16(400) + Be16(0) + Be16(0x10000 - 400) + Be16(0) +
                             Be16(0) + Be16(400) + Be16(0);
    const std::string header = prntest::TrueTypeHeader(gt), glyph = prntest::TrueTypeGlyph(1, glyf);
    const prn::Page p = Draw(Esc("&u600D") + Esc("*t600R") + Esc("&l2A") + Esc("*c9D") +
                             Esc(")s" + std::to_string(header.size()) + "W") + header + Esc("*c65E") +
                             Esc("(s" + std::to_string(glyph.size()) + "W") + glyph + Esc("(s72V") + Esc("(9X") +
                             Esc("*p600x1200Y") + "AAB");
    for (int k = 0; k < 2; ++k) {
        const int x = 660 + 360 * k;
        EXPECT_EQ(InkIn(p, x, 960, x + 240, 1200), 240 * 240) << k;
    }
    EXPECT_EQ(p.Count(), 2 * 240 * 240);  // B has no descriptor: nothing
}

// The runs of ink along row y between x0 and x1: first and last pixel of each.
std::vector<std::pair<int, int>> Runs(const prn::Page& p, int y, int x0, int x1)
{
    std::vector<std::pair<int, int>> out;
    for (int x = x0; x < x1; ++x) {
        if (!p.Get(x, y)) continue;
        if (!out.empty() && out.back().second == x - 1)
            out.back().second = x;
        else
            out.emplace_back(x, x);
    }
    return out;
}

std::string RunText(const std::vector<std::pair<int, int>>& runs)
{
    std::string s;
    for (const auto& [a, b] : runs) s += " " + std::to_string(a) + "-" + std::to_string(b);
    return s;
}

// A thin line along row y from x0 to x1, in pieces: each a pen-down move to the next x, a pen-up
// move where the next x is negative (to its magnitude), commands between them as given.
std::string Row(int y, std::vector<std::string> steps)
{
    std::string out;
    bool first = true;
    for (const std::string& step : steps) {
        if (step.empty() || (step[0] != '-' && (step[0] < '0' || step[0] > '9'))) {
            out += step;
            continue;
        }
        const bool up = first || step[0] == '-';
        out += std::string(up ? "PU" : "PD") + (step[0] == '-' ? step.substr(1) : step) + "," + Y(y) + ";";
        first = false;
    }
    return out + "PU;";
}

// Line types: the dashes of UL's patterns at LT's length (millimetres, or per cent of the P1-P2
// diagonal), carried across vertices and pen-up moves, started afresh by LT, fitted to each segment
// by an adaptive type; the set-up string's patterns; solid again with LT and DF, back with LT99.
TEST(Draw, LineTypesDrawTheirPatterns)
{
    // 2.54 mm is 60 dots: UL8 50,50 makes dashes of 30 dots 60 apart. A thin dash covers every
    // pixel from its start to its end.
    const std::string half = "UL8,50,50;LT8,2.54,1;";
    const std::string setup =
        "UL1,60,40UL2,12.5,12.5,12.5,12.5,12.5,12.5,12.5,12.5UL3,40,25,10,25UL4,35,15,10,15,10,15LT0,10,1LT";
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        std::string runs;
    };
    const Case cases[] = {
        {"50,50", {half, "100", "400"}, " 100-130 160-190 220-250 280-310 340-370"},
        {"across a vertex", {half, "100", "145", "400"}, " 100-130 160-190 220-250 280-310 340-370"},
        {"across a pen-up move", {half, "100", "145", "-200", "300"}, " 100-130 215-245 275-300"},
        {"LT starts afresh", {half, "100", "145", "-200", "LT8;", "300"}, " 100-130 200-230 260-290"},
        {"uneven", {"UL8,20,10,10,20;LT8,2.54,1;", "100", "250"}, " 100-120 130-140 160-180 190-200 220-240"},
        // 10 mm: dashes 141.7 dots long, gaps 94.5.
        {"set-up string's first", {setup, "LT1;", "100", "900"}, " 100-241 336-477 572-714 808-900"},
        // The printer's own pattern 2 again, per cent of the 1016 x 1016 plotter-unit diagonal: 10 % is 84.9 dots.
        {"relative length", {"UL2;LT2,10,0;", "100", "300"}, " 100-142 184-227 269-300"},
        // Two segments of 100 and 110 dots, each two whole patterns of 60 dots.
        {"adaptive", {"UL8,50,50;LT-8,2.54,1;", "100", "200", "310"}, " 100-125 150-175 200-227 255-282"},
        {"a dot", {"UL3,0,100;LT3,2.54,1;", "100", "250"}, " 100-100 160-160 220-220"},
        {"solid, then back", {half, "LT;", "100", "220", "-300", "LT99;", "400"}, " 100-220 300-330 360-390"},
        {"DF", {half, "DF;SC0,600,0,600;", "100", "220"}, " 100-220"},
    };
    std::string body = "PW0;";
    for (size_t i = 0; i < std::size(cases); ++i) body += "LT;" + Row(100 + 20 * int(i), cases[i].steps);
    const prn::Page p = Draw(Frame() + Hpgl(body));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(RunText(Runs(p, 100 + 20 * int(i), 0, 1000)), cases[i].runs) << cases[i].name;
}

// A wide dashed line: each dash its own ends; a polygon's edges in the line type.
TEST(Draw, LineTypesOfWideLinesAndEdges)
{
    const prn::Page p = Draw(Frame() + Hpgl("UL8,50,50;LT8,2.54,1;PW0.508;LA1,1;PU100," + Y(100) + ";PD400," + Y(100) +
                                            ";PU;LA1,2;LT8;PU100," + Y(300) + ";PD400," + Y(300) + ";PU;PW0;LT8;PM0;" +
                                            Box(100, 500, 220, 560) + "PM2;EP;"));
    // Butt ends: five dashes of 30 x 12; square ends: each 12 longer.
    EXPECT_EQ(InkIn(p, 0, 80, 600, 120), 5 * 30 * 12);
    EXPECT_EQ(InkIn(p, 100, 94, 130, 106), 30 * 12);
    EXPECT_EQ(InkIn(p, 130, 80, 160, 120), 0);
    EXPECT_EQ(InkIn(p, 0, 280, 600, 320), 5 * 42 * 12);
    // The box's 360 dots of edge: dashes from its first corner on, round the corners.
    EXPECT_EQ(RunText(Runs(p, 500, 90, 240)), " 100-130 160-190 220-220");
    EXPECT_EQ(InkIn(p, 131, 499, 160, 502), 0);
    EXPECT_GT(InkIn(p, 90, 500, 240, 561), 150);
}

}  // namespace
