// The HP-GL/2 vocabulary on a device of the object library: the encoded
// numbers (read back by the printer-stream decoder), the cached line
// attributes, grey levels, the picture frame, the ROP table, the path records
// as HP-GL/2, the brush fills and the N-up registration of one page.
#include "job_fixture.h"

#include <quorvel/sim/prnstream/decode.h>

#include "nup.h"
#include "output.h"
#include "path.h"
#include "vector.h"

#include <functional>
#include <string>
#include <vector>

using render_test::Has;
using render_test::Rig;
using render_test::RootedTest;
using namespace quorvel::driver::render;
namespace prn = quorvel::sim::prnstream;

namespace {

// A vector-mode device whose output a test reads piece by piece.
class Pen {
public:
    Pen(const std::string& description, const std::string& devmode) : rig(description, devmode)
    {
        // Both steps must succeed before the pen is usable, so each test asserts ok first; the
        // state pointer is read only after enabling.
        ok = rig.Enable() && rig.EnableSurface();
        s = rig.state;
    }

    // What the call sends, without the language switches.
    std::string Sent(const std::function<void()>& call)
    {
        // The scope stays open until the bytes are copied, so that the begin, the call and the end
        // all run inside it. Clearing the sink after BeginEmit drops whatever reached it earlier,
        // leaving this call's output plus any language switches.
        auto in = rig.Scope();
        BeginEmit(s);
        rig.sink.bytes.clear();
        call();
        EndEmit(s);
        std::string out = rig.sink.bytes;
        // Every occurrence of each switch is removed, since the search restarts until nothing is
        // found. Expected strings can then be compared whole, even where a call moves between PCL
        // and HP-GL/2 in the middle.
        for (const std::string cut : {"\x1B%0B", "\x1B%1B", "\x1B%0A"})
            for (size_t at; (at = out.find(cut)) != std::string::npos;) out.erase(at, cut.size());
        return out;
    }

    Rig rig;
    bool ok = false;
    // Borrowed from rig, which must outlive it; tests read and set driver state through it
    // directly.
    DeviceState* s = nullptr;
};

// Takes ints because values such as 0xBF do not fit a signed char and would be rejected as
// narrowing in a char list.
std::string Bytes(std::initializer_list<int> v)
{
    std::string out;
    for (int b : v) out += char(b);
    return out;
}

// POINTFIX holds 28.4 fixed point, sixteen units to a device pixel, so whole pixels are multiplied
// by 16.
POINTFIX Fix(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }

class VectorUnit : public RootedTest {
protected:
    // Each call writes a new numbered description and devmode pair, so one test can build several
    // devices without sharing files. It also leaves the description's path in description_; call
    // it before constructing the Pen that uses both.
    std::string Devmode(std::vector<std::string> edits = {}, long caps = -1)
    {
        const std::string description = folder.Description("RPCL.PPD", caps, "v" + std::to_string(++n_) + ".PPD");
        description_ = description;
        // Vector mode goes in front, so the edits of a case follow it in the list.
        edits.insert(edits.begin(), {"GraphicsMode=1"});
        return folder.Devmode(description, edits, "v" + std::to_string(n_) + ".dm");
    }
    std::string description_;
    int n_ = 0;
};

TEST_F(VectorUnit, EncodedNumbers)
{
    // The value is doubled, with the sign in the lowest bit, and cut into base 64 digits, lowest
    // first. A digit that is followed by another is sent as 63 plus its value, the last one as 191
    // plus its value. So -32 becomes 65, digits 1 and 1, bytes 0x40 0xC0; 2047 becomes 4094,
    // digits 62 and 63, bytes 0x7D 0xFE.
    const struct {
        LONG v;
        std::string bytes;
    } cases[] = {
        {0, Bytes({0xBF})},  {-1, Bytes({0xC2})},        {1, Bytes({0xC1})},          {32, Bytes({0x3F, 0xC0})},
        {31, Bytes({0xFD})}, {-32, Bytes({0x40, 0xC0})}, {2047, Bytes({0x7D, 0xFE})}, {2048, Bytes({0x3F, 0x3F, 0xC0})},
    };
    for (const auto& c : cases) {
        BYTE b[12];
        const int n = EncodePeNumber(c.v, b);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b), size_t(n)), c.bytes) << c.v;
    }
    // The extremes of a page and beyond read back through the decoder.
    const std::vector<LONG> values = {1 << 20, -(1 << 20), 12345, -7, 0, 99999, -65536};
    std::string stream = "\x1B%1BPE";
    LONG x = 0, y = 0;
    std::vector<std::pair<double, double>> want;
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
        BYTE b[24];
        int n = EncodePeNumber(values[i], b);
        // The second number follows the first with no separator: the higher range of a last digit
        // already marks where a number ends.
        n += EncodePeNumber(values[i + 1], b + n);
        stream.append(reinterpret_cast<char*>(b), size_t(n));
        // PE coordinates are relative by default, while the decoder reports absolute positions, so
        // the wanted points are running sums. The third is x = 1048576 + 12345 + 0 = 1060921 and y
        // = -1048576 - 7 + 99999 = -948584.
        x += values[i];
        y += values[i + 1];
        want.emplace_back(x, y);
    }
    stream += ";";
    prn::Options o;
    // The stream is a fragment with no job around it. Decoding starts in PCL, so the escape at its
    // front is what takes the decoder into HP-GL/2.
    o.wholeJob = false;
    o.start.language = prn::Language::Pcl;
    const prn::Decoded d = prn::Decode(stream, o);
    ASSERT_EQ(d.segments.size(), 1u);
    ASSERT_FALSE(d.segments[0].commands.empty());
    const auto& vertices = d.segments[0].commands[0].vertices;
    ASSERT_EQ(vertices.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(vertices[i].x, want[i].first) << i;
        EXPECT_EQ(vertices[i].y, want[i].second) << i;
    }
}

TEST_F(VectorUnit, LineAttributesSendWhatChanged)
{
    using quorvel::gdi::LineAttrs;
    using quorvel::gdi::LineStyle;
    const std::string devmode = Devmode();
    Pen pen(description_, devmode);
    ASSERT_TRUE(pen.ok);
    auto geometric = [](float width, ULONG join, ULONG cap, float limit, std::vector<float> style = {}) {
        LineStyle l;
        l.geometric = true;
        l.width = width;
        l.join = join;
        l.cap = cap;
        l.miterLimit = limit;
        l.style = std::move(style);
        return l;
    };
    LineStyle cosmeticStyled;
    cosmeticStyled.style = {3, 1};
    LineStyle cosmeticAlternate;
    cosmeticAlternate.alternate = true;
    // One page: each line after the one before it.
    const struct {
        const char* name;
        LineStyle line;
        std::string sent;
    } cases[] = {
        // The printer may hold any pen (the set-up's ends are round): the page's first one goes out whole.
        {"start values", geometric(0, JOIN_MITER, ENDCAP_BUTT, 10), "LA2,1LA1,1LA3,10PW.0000,1"},
        {"again", geometric(0, JOIN_MITER, ENDCAP_BUTT, 10), ""},
        {"round join", geometric(0, JOIN_ROUND, ENDCAP_BUTT, 10), "LA2,4"},
        {"bevel join, round cap", geometric(0, JOIN_BEVEL, ENDCAP_ROUND, 10), "LA2,5LA1,4"},
        {"square cap", geometric(0, JOIN_BEVEL, ENDCAP_SQUARE, 10), "LA1,2"},
        {"miter limit 10.5", geometric(0, JOIN_BEVEL, ENDCAP_SQUARE, 10.5f), "LA3,10.5"},
        {"below 1", geometric(0, JOIN_BEVEL, ENDCAP_SQUARE, 0.25f), "LA3,1"},
        {"1 again", geometric(0, JOIN_BEVEL, ENDCAP_SQUARE, 1), ""},
        {"width 1/256", geometric(1.0f / 256, JOIN_BEVEL, ENDCAP_SQUARE, 1), "PW0,1"},
        {"2 dots", geometric(2, JOIN_BEVEL, ENDCAP_SQUARE, 1), "PW.0846,1"},
        {"600 dots", geometric(600, JOIN_BEVEL, ENDCAP_SQUARE, 1), "PW25.4000,1"},
        {"styled", geometric(600, JOIN_BEVEL, ENDCAP_SQUARE, 1, {6, 2}), ""},
        {"solid again", geometric(600, JOIN_BEVEL, ENDCAP_SQUARE, 1), "LT"},
        {"cosmetic after 600 dots: the thinnest pen again", LineStyle{}, "PW0,1"},
        {"cosmetic styled", cosmeticStyled, ""},
        {"cosmetic solid", LineStyle{}, "LT"},
        {"cosmetic alternate", cosmeticAlternate, ""},
        {"back to 0 wide", geometric(0, JOIN_BEVEL, ENDCAP_SQUARE, 1), "PW.0000,1"},
    };
    for (const auto& c : cases) {
        LineAttrs attrs(c.line);
        BOOL ok = FALSE;
        EXPECT_EQ(pen.Sent([&] { ok = SetLineAttributes(pen.s, attrs.Get()); }), c.sent) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
    // The page end resets the cache: the next page sends its pen again.
    {
        // Sent opens its own scope, but this reset is called outside it and needs one of its own.
        auto in = pen.rig.Scope();
        ResetVectorState(pen.s);
    }
    LineAttrs wide(geometric(2, JOIN_ROUND, ENDCAP_BUTT, 10));
    EXPECT_EQ(pen.Sent([&] { SetLineAttributes(pen.s, wide.Get()); }), "LA2,4LA1,1LA3,10PW.0846,1");
    // A cosmetic line first on a page makes the pen the thinnest, whatever the page before left.
    {
        auto in = pen.rig.Scope();
        ResetVectorState(pen.s);
    }
    LineAttrs thin(LineStyle{});
    EXPECT_EQ(pen.Sent([&] { SetLineAttributes(pen.s, thin.Get()); }), "PW0,1");
}

TEST_F(VectorUnit, GreyLevels)
{
    const std::string devmode = Devmode();
    Pen pen(description_, devmode);
    ASSERT_TRUE(pen.ok);
    // Colours 0 and 1 are palette indices, so 1 is white, while 2 is already an RGB value that
    // comes out black. Otherwise the red, green and blue parts are weighed into a level L, and the
    // second number fits L x 100 / 255 rounded down: 128 gives 50, 127 gives 49, 73 gives 28.
    // Black is sent as the bare command.
    const struct {
        ULONG color;
        const char* pen;
        const char* fill;
    } cases[] = {
        {0, "SV", "FT"},                     // black, the palette's index 0
        {1, "SV1,0", "FT10,0"},              // white, index 1
        {0xFFFFFF, "SV1,0", "FT10,0"},       // white
        {0x808080, "SV130,50", "FT130,50"},  // L = 128
        {0x7F7F7F, "SV130,49", "FT130,49"},  // the pen of a pattern
        {0x0000FF, "SV130,28", "FT130,28"},  // red: (74 x 255) >> 8 = 73
        {0x000002, "SV", "FT"},              // L = 0
        {0xFF0000, "SV130,10", "FT130,10"},  // blue: 26
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pen.Sent([&] { SetGrayFill(pen.s, c.color, true); }), c.pen) << std::hex << c.color;
        EXPECT_EQ(pen.Sent([&] { SetGrayFill(pen.s, c.color, false); }), c.fill) << std::hex << c.color;
    }
    // Text output keeps the colour and sends nothing.
    pen.s->InTextOutput = 1;
    EXPECT_EQ(pen.Sent([&] { SetStrokeColor(pen.s, 0x808080); }), "");
    pen.s->InTextOutput = 0;
    // The colour is stored even though no bytes went out, so the state and the printer may differ
    // while text is being sent.
    EXPECT_EQ(pen.s->vector.strokeColor, 0x808080u);
    EXPECT_EQ(pen.Sent([&] { SetStrokeColor(pen.s, 1); }), "SV1,0");
}

TEST_F(VectorUnit, PictureFrame)
{
    // With caps bit 8 set, only portrait Letter loses one unit of height; A4 and landscape Letter
    // keep theirs.
    const struct {
        const char* name;
        std::vector<std::string> edits;
        long caps;
        bool shorter;
    } cases[] = {
        {"Letter", {}, -1, false},
        {"Letter, caps bit 8", {}, 0x8100, true},
        {"A4, caps bit 8", {"dmPaperSize=9"}, 0x8100, false},
        {"Letter landscape, caps bit 8", {"dmOrientation=2"}, 0x8100, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> edits = c.edits;
        // The two added bits are DM_ORIENTATION and DM_PAPERSIZE, which mark those members of the
        // devmode as valid; without them the paper and orientation edits need not be honoured.
        edits.push_back("dmFields=" + render_test::Hex(folder.DefaultFields(folder.Description("RPCL.PPD")) | 0x3));
        const std::string devmode = Devmode(edits, c.caps);
        Pen pen(description_, devmode);
        ASSERT_TRUE(pen.ok) << c.name;
        const DWORD* a = pen.s->paper.area;
        // The frame is given in decipoints, 720 to the inch, reached by way of tenths of a
        // millimetre, 254 to the inch. A span of 612 points is 215900 microns, then 2159 tenths,
        // then 6120 decipoints.
        const LONG w = EngMulDiv(LONG(quorvel::driver::description::PointsToMicrons(a[2] - a[0]) / 100), 720, 254);
        const LONG h =
            EngMulDiv(LONG(quorvel::driver::description::PointsToMicrons(a[3] - a[1]) / 100), 720, 254) - c.shorter;
        const std::string r = std::to_string(PrintResolution(pen.s));
        // The cursor goes to the origin before the frame is anchored there. IP spans 1016 plotter
        // units, one inch, and SC maps that inch to the resolution, so one user unit is one device
        // dot. Sent has cut any language switch between the PCL and HP-GL/2 parts.
        EXPECT_EQ(pen.Sent([&] { SendPictureFrame(pen.s); }), "\x1B*p0x0Y\x1B*c" + std::to_string(w) + "x" +
                                                                  std::to_string(h) + "Y\x1B*c0TIP0,0,1016,1016SC0," +
                                                                  r + ",0," + r + ";")
            << c.name;
    }
}

TEST_F(VectorUnit, MixesToRop4)
{
    // The low byte of the mix is the foreground and ends in the low byte of the result, the
    // background in the high one. Each code follows from pattern 0xF0 and destination 0xAA: XORPEN
    // is 0xF0 ^ 0xAA = 0x5A, MASKPEN is 0xF0 & 0xAA = 0xA0. A background of zero gives 0xFF, the
    // same as R2_WHITE, whose value 16 has its low four bits clear.
    const struct {
        MIX mix;
        WORD rop;
    } cases[] = {
        {R2_COPYPEN | R2_COPYPEN << 8, 0xF0F0},
        {R2_COPYPEN | R2_NOP << 8, 0xAAF0},
        {R2_BLACK | R2_WHITE << 8, 0xFF00},
        {R2_XORPEN | R2_NOT << 8, 0x555A},
        {R2_MERGEPEN, 0xFFFA},
        {R2_MASKPEN | R2_NOTCOPYPEN << 8, 0x0FA0},
    };
    for (const auto& c : cases) EXPECT_EQ(MixToRop4(c.mix), c.rop) << c.mix;
}

// The polygon commands of a path's figures (each PE with its numbers as "PE;"): a fill's figures
// in one polygon, "PM1" between them as the printer takes it; a stroke's closed figures in a polygon
// that is edged before an open figure, which is drawn open, and a closed figure after it in another.
TEST_F(VectorUnit, FiguresAsPolygons)
{
    using quorvel::gdi::PathRecord;
    const std::string devmode = Devmode();
    Pen pen(description_, devmode);
    ASSERT_TRUE(pen.ok);
    const auto closed = [](LONG x) {
        return PathRecord{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE,
                          {Fix(x, 100), Fix(x + 50, 100), Fix(x, 150)}};
    };
    // Differs from the closed figure by lacking PD_CLOSEFIGURE, the flag that decides whether a
    // stroke may use a polygon; a fill takes open figures into its polygon as well.
    const auto open = [](LONG x) {
        return PathRecord{PD_BEGINSUBPATH | PD_ENDSUBPATH, {Fix(x, 100), Fix(x + 50, 150), Fix(x + 100, 100)}};
    };
    // The first PE of a figure moves to its start and the next one draws it. A polygon therefore
    // reads PE, PM, PE, PM2. When an open figure follows, the path code must send EP itself,
    // because the next polygon would replace the buffered one; a polygon that comes last is
    // reported through drawn instead.
    const struct {
        const char* name;
        bool stroke;
        std::vector<PathRecord> records;
        std::string sent;
        bool drawn;  // a polygon is left for the caller to edge
    } cases[] = {
        {"fill of two", false, {open(100), open(300)}, "PE;PMPE;PM1PE;PE;PM2;", true},
        {"closed, open", true, {closed(100), open(300)}, "PE;PMPE;PM2;EP;PE;PE;", false},
        {"open, closed", true, {open(100), closed(300)}, "PE;PE;PE;PMPE;PM2;", true},
        {"open", true, {open(100)}, "PE;PE;", false},
        {"closed", true, {closed(100)}, "PE;PMPE;PM2;", true},
        {"two closed", true, {closed(100), closed(300)}, "PE;PMPE;PM1PE;PE;PM2;", true},
        {"closed, open, closed",
         true,
         {closed(100), open(300), closed(500)},
         "PE;PMPE;PM2;EP;PE;PE;PE;PMPE;PM2;",
         true},
    };
    for (const auto& c : cases) {
        auto path = quorvel::gdi::MakePath(c.records);
        bool drawn = false;
        BOOL ok = FALSE;
        std::string sent = pen.Sent([&] { ok = EmitPath(pen.s, path.get(), c.stroke, &drawn, nullptr, nullptr); });
        EXPECT_TRUE(ok) << c.name;
        std::string skeleton;
        for (size_t i = 0; i < sent.size(); ++i) {
            if (sent.compare(i, 2, "PE") == 0) {
                // Jumping to the semicolon is sound because encoded digits start at 63 and a
                // semicolon is 59, so none can occur inside the numbers.
                i = sent.find(';', i);
                skeleton += "PE;";
                // Without this break the increment would wrap npos to 0 and scan the text again
                // from the start.
                if (i == std::string::npos) break;
                continue;
            }
            skeleton += sent[i];
        }
        EXPECT_EQ(skeleton, c.sent) << c.name;
        EXPECT_EQ(drawn, c.drawn) << c.name;
    }
}

TEST_F(VectorUnit, CurveRecords)
{
    // A curve starts at the figure's current point: a record that begins a figure
    // holds its start and whole triples, one that continues it whole triples only.
    using quorvel::gdi::PathRecord;
    const std::string devmode = Devmode();
    Pen pen(description_, devmode);
    ASSERT_TRUE(pen.ok);
    // Begins a figure without ending it, leaving the current point at (200, 100) for the curve
    // record that follows.
    const PathRecord line{PD_BEGINSUBPATH, {Fix(100, 100), Fix(200, 100)}};
    const struct {
        const char* name;
        std::vector<PathRecord> records;
        bool ok;
        // BR offsets count from the start of each curve, with y turned to point up. From (200,
        // 100), the point (250, 50) is 50,50 and (400, 100) is 200,0. In the case of seven points
        // the second curve counts from (300, 100), so (100, 300) is -200,-200.
        std::string curves;  // the BR parameters
    } cases[] = {
        {"continues with a triple",
         {line, {PD_BEZIERS | PD_ENDSUBPATH, {Fix(250, 50), Fix(350, 50), Fix(400, 100)}}},
         true,
         "50,50,150,50,200,0"},
        {"continues with two", {line, {PD_BEZIERS | PD_ENDSUBPATH, {Fix(250, 50), Fix(400, 100)}}}, false, ""},
        {"continues with four",
         {line, {PD_BEZIERS | PD_ENDSUBPATH, {Fix(250, 50), Fix(350, 50), Fix(400, 100), Fix(500, 100)}}},
         false,
         ""},
        {"begins with four",
         {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_BEZIERS, {Fix(100, 100), Fix(150, 50), Fix(250, 50), Fix(300, 100)}}},
         true,
         "50,50,150,50,200,0"},
        {"begins with seven",
         {{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_BEZIERS,
           {Fix(100, 100), Fix(150, 50), Fix(250, 50), Fix(300, 100), Fix(300, 200), Fix(200, 200), Fix(100, 300)}}},
         true,
         "50,50,150,50,200,0,0,-100,-100,-100,-200,-200"},
        {"begins with three", {{PD_BEGINSUBPATH | PD_BEZIERS, {Fix(100, 100), Fix(150, 50), Fix(250, 50)}}}, false, ""},
    };
    for (const auto& c : cases) {
        auto path = quorvel::gdi::MakePath(c.records);
        // Starts as true, so the check below passes only if EmitPath clears it.
        bool drawn = true;
        BOOL ok = TRUE;
        ULONG error = 0;
        const std::string sent = pen.Sent([&] {
            // Cleared first so that the error belongs to this call, and read back inside the
            // lambda before EndEmit runs.
            EngSetLastError(0);
            ok = EmitPath(pen.s, path.get(), true, &drawn, nullptr, nullptr);
            error = EngGetLastError();
        });
        EXPECT_EQ(bool(ok), c.ok) << c.name;
        if (!c.ok) {
            // 87 is ERROR_INVALID_PARAMETER. What was sent before the bad record was found is not
            // checked.
            EXPECT_EQ(error, 87u) << c.name;
            continue;
        }
        EXPECT_FALSE(drawn) << c.name;  // an open stroke is drawn as it goes: nothing to edge
        // The leading semicolon closes the PE that moved to or drew up to the curve's start; PU
        // directly after the numbers shows that no further parameters follow.
        EXPECT_TRUE(Has(sent, ";PDBR" + c.curves + "PU")) << c.name << ": " << sent;
        EXPECT_FALSE(Has(sent, "PM")) << c.name;
    }
}

}  // namespace
