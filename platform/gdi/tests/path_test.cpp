// Paths and lines drawn by the engine: the fill rules and the pixel-centre
// rule, flattened curves, cosmetic styles, geometric joins and caps, a clip's
// outline, path records and transforms.
#include <quorvel/gdi/host.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

using namespace quorvel::gdi;

namespace {

constexpr LONG kW = 200, kH = 160;

POINTFIX Fx(double x, double y) { return POINTFIX{FIX(std::lround(x * 16)), FIX(std::lround(y * 16))}; }

// A closed figure through the points (dots).
std::vector<PathRecord> Figure(std::initializer_list<std::pair<double, double>> points)
{
    PathRecord r;
    r.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE;
    for (auto [x, y] : points) r.points.push_back(Fx(x, y));
    return {r};
}

struct Page {
    SurfacePtr so = MakeSurface(BMF_1BPP, kW, kH);
    BrushPtr black = MakeSolidBrush(0, nullptr);
    Page() { FillWhite(so.get()); }
    bool Ink(LONG x, LONG y) const { return GetPixel(so.get(), x, y) == 0; }
    long Count() const
    {
        long n = 0;
        for (LONG y = 0; y < kH; ++y)
            for (LONG x = 0; x < kW; ++x) n += Ink(x, y);
        return n;
    }
    std::set<std::pair<LONG, LONG>> Pixels() const
    {
        std::set<std::pair<LONG, LONG>> s;
        for (LONG y = 0; y < kH; ++y)
            for (LONG x = 0; x < kW; ++x)
                if (Ink(x, y)) s.emplace(x, y);
        return s;
    }
    BOOL Fill(const std::vector<PathRecord>& records, FLONG mode = FP_ALTERNATEMODE, CLIPOBJ* clip = nullptr,
              MIX mix = R2_COPYPEN)
    {
        PathPtr p = MakePath(records);
        POINTL org{0, 0};
        return EngFillPath(so.get(), p.get(), clip, black.get(), &org, mix, mode);
    }
    BOOL Stroke(const std::vector<PathRecord>& records, const LineStyle& style, const XFORML& m = {1, 0, 0, 1, 0, 0},
                MIX mix = R2_COPYPEN)
    {
        PathPtr p = MakePath(records);
        XformPtr x = MakeXform(m);
        LineAttrs la(style);
        POINTL org{0, 0};
        return EngStrokePath(so.get(), p.get(), nullptr, x.get(), black.get(), &org, la.Get(), mix);
    }
};

std::vector<PathRecord> Line(std::initializer_list<std::pair<double, double>> points)
{
    PathRecord r;
    r.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH;
    for (auto [x, y] : points) r.points.push_back(Fx(x, y));
    return {r};
}

// Whether (px + 0.5, py + 0.5) lies inside a polygon (crossings).
bool Inside(const std::vector<std::pair<double, double>>& poly, double px, double py)
{
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto [xi, yi] = poly[i];
        const auto [xj, yj] = poly[j];
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

}  // namespace

// A pixel is in a fill when its centre is; a centre on an edge belongs to the
// fill on the left and top sides, so a 10 x 10 rectangle is 100 pixels
// wherever its corners lie between centres.
TEST(GdiPaths, RectanglesFillTheirArea)
{
    struct Case {
        double x, y, w, h;
        long pixels;
    };
    for (const Case c :
         {Case{10, 10, 10, 10, 100}, Case{10.5, 10.5, 10, 10, 100}, Case{10.25, 20.75, 10, 10, 100},
          Case{0, 0, 1, 1, 1}, Case{5, 5, 0.4, 10, 0}, Case{-5, -5, 10, 10, 25}, Case{190, 150, 20, 20, 100}}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        for (FLONG mode : {FLONG(FP_ALTERNATEMODE), FLONG(FP_WINDINGMODE)}) {
            Page p;
            ASSERT_TRUE(p.Fill(Figure({{c.x, c.y}, {c.x + c.w, c.y}, {c.x + c.w, c.y + c.h}, {c.x, c.y + c.h}}), mode));
            EXPECT_EQ(p.Count(), c.pixels);
        }
    }
    // Two rectangles side by side share their edge: every pixel once, none between.
    Page p;
    ASSERT_TRUE(p.Fill(Figure({{10, 10}, {20.5, 10}, {20.5, 20}, {10, 20}}), FP_ALTERNATEMODE, nullptr, R2_NOT));
    ASSERT_TRUE(p.Fill(Figure({{20.5, 10}, {30, 10}, {30, 20}, {20.5, 20}}), FP_ALTERNATEMODE, nullptr, R2_NOT));
    EXPECT_EQ(p.Count(), 200);
}

// A self-crossing star: the winding fill is the alternate fill and the centre
// pentagon, nothing else.
TEST(GdiPaths, WindingAndAlternateStarsDifferInTheCentre)
{
    std::vector<std::pair<double, double>> star, pentagon;
    const double cx = 100, cy = 80, r = 70, kPi = 3.14159265358979;
    for (int k = 0; k < 5; ++k) {
        const double t = -kPi / 2 + k * 4 * kPi / 5;
        star.emplace_back(cx + r * std::cos(t), cy + r * std::sin(t));
    }
    // The inner pentagon: where the star's edges cross.
    const double ri = r * std::cos(2 * kPi / 5) / std::cos(kPi / 5);
    for (int k = 0; k < 5; ++k) {
        const double t = kPi / 2 + k * 2 * kPi / 5;
        pentagon.emplace_back(cx + ri * std::cos(t), cy + ri * std::sin(t));
    }
    PathRecord rec;
    rec.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE;
    for (auto [x, y] : star) rec.points.push_back(Fx(x, y));
    Page alternate, winding;
    ASSERT_TRUE(alternate.Fill({rec}, FP_ALTERNATEMODE));
    ASSERT_TRUE(winding.Fill({rec}, FP_WINDINGMODE));
    long centre = 0, elsewhere = 0, missing = 0;
    for (LONG y = 0; y < kH; ++y)
        for (LONG x = 0; x < kW; ++x) {
            if (alternate.Ink(x, y) && !winding.Ink(x, y)) ++missing;
            if (winding.Ink(x, y) && !alternate.Ink(x, y)) {
                // A pixel on the pentagon's rim may go either way; inside it all must.
                if (Inside(pentagon, x + 0.5, y + 0.5))
                    ++centre;
                else
                    ++elsewhere;
            }
        }
    EXPECT_EQ(missing, 0);
    EXPECT_GT(centre, 1600);  // the pentagon's area is 1697
    EXPECT_EQ(elsewhere, 0);
    for (LONG y = 0; y < kH; ++y)
        for (LONG x = 0; x < kW; ++x)
            if (Inside(pentagon, x + 0.5, y + 0.5)) {
                EXPECT_TRUE(winding.Ink(x, y)) << x << "," << y;
                EXPECT_FALSE(alternate.Ink(x, y)) << x << "," << y;
            }
}

// Records come back one per PATHDATA as made; bounds hold every point; only
// paths the engine made can be deleted.
TEST(GdiPaths, RecordsBoundsAndDeletion)
{
    const std::vector<PathRecord> records = {
        {PD_BEGINSUBPATH, {Fx(1, 2)}},
        {PD_BEZIERS, {Fx(5, 0), Fx(9, 9), Fx(-3, 4)}},
        {PD_RESETSTYLE, {Fx(7, 7), Fx(8, 1.5)}},
        {PD_ENDSUBPATH | PD_CLOSEFIGURE, {Fx(2, 2)}},
    };
    PathPtr p = MakePath(records);
    EXPECT_EQ(p->fl, FLONG(PO_BEZIERS));
    EXPECT_EQ(p->cCurves, 4u);
    PATHOBJ_vEnumStart(p.get());
    PATHDATA pd;
    for (size_t i = 0; i < records.size(); ++i) {
        const BOOL more = PATHOBJ_bEnum(p.get(), &pd);
        EXPECT_EQ(more, i + 1 < records.size() ? TRUE : FALSE);
        EXPECT_EQ(pd.flags, records[i].flags);
        ASSERT_EQ(pd.count, records[i].points.size());
        for (ULONG k = 0; k < pd.count; ++k) {
            EXPECT_EQ(pd.pptfx[k].x, records[i].points[k].x);
            EXPECT_EQ(pd.pptfx[k].y, records[i].points[k].y);
        }
    }
    EXPECT_FALSE(PATHOBJ_bEnum(p.get(), &pd));
    EXPECT_EQ(pd.count, 0u);
    RECTFX b;
    PATHOBJ_vGetBounds(p.get(), &b);
    EXPECT_EQ(b.xLeft, -48);
    EXPECT_EQ(b.yTop, 0);
    EXPECT_EQ(b.xRight, 144);
    EXPECT_EQ(b.yBottom, 144);

    SetLastError(0);
    EngDeletePath(p.get());  // the host's: refused, still usable
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(PathRecordsOf(p.get()).size(), 4u);

    // Records the engine did not make (a driver's own, on its stack) are
    // refused without a byte of them read beyond the record.
    PATHOBJ foreignPath{};
    XFORMOBJ foreignXform{};
    CLIPOBJ foreignClip{};
    SurfacePtr so = MakeSurface(BMF_1BPP, 16, 16);
    BrushPtr black = MakeSolidBrush(0, nullptr);
    POINTL org{0, 0};
    LINEATTRS la{};
    SetLastError(0);
    EXPECT_FALSE(PATHOBJ_bEnum(&foreignPath, &pd));
    EXPECT_FALSE(EngFillPath(so.get(), &foreignPath, nullptr, black.get(), &org, R2_COPYPEN, FP_ALTERNATEMODE));
    EXPECT_FALSE(EngStrokePath(so.get(), &foreignPath, nullptr, nullptr, black.get(), &org, &la, R2_COPYPEN));
    XFORML m{};
    SetLastError(0);
    EXPECT_EQ(XFORMOBJ_iGetXform(&foreignXform, &m), ULONG(GX_GENERAL));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(m.eM11, 0);  // untouched
    foreignClip.iDComplexity = DC_COMPLEX;
    foreignClip.rclBounds = RECTL{0, 0, 8, 8};
    EXPECT_EQ(CLIPOBJ_ppoGetPath(&foreignClip), nullptr);
}

// The outline of a clip region, filled, is the clip's rectangles; it is the
// union's boundary, each corner once.
TEST(GdiPaths, ClipOutlineFillsTheClip)
{
    struct Case {
        const char* name;
        std::vector<RECTL> rects;
        size_t corners;
    };
    const Case cases[] = {
        {"one", {{10, 10, 50, 40}}, 4},
        {"apart", {{10, 10, 30, 30}, {60, 10, 90, 50}}, 8},
        {"L", {{10, 10, 60, 30}, {10, 30, 30, 80}}, 6},
        {"stacked equal", {{10, 10, 60, 30}, {10, 30, 60, 50}}, 4},
        {"corners touch", {{10, 10, 30, 30}, {30, 30, 50, 50}}, 8},
        {"ring", {{10, 10, 90, 20}, {10, 20, 20, 60}, {80, 20, 90, 60}, {10, 60, 90, 70}}, 8},
        {"polygon", PolygonRects({{20, 10}, {150, 40}, {60, 130}}, RECTL{0, 0, kW, kH}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<RECTL> region = RegionRects(c.rects);
        ClipPtr clip = MakeClip(DC_COMPLEX, RECTL{}, region);
        PATHOBJ* outline = CLIPOBJ_ppoGetPath(clip.get());
        ASSERT_NE(outline, nullptr);
        size_t corners = 0;
        for (const PathRecord& r : PathRecordsOf(outline)) {
            EXPECT_EQ(r.flags, FLONG(PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE));
            corners += r.points.size();
        }
        if (c.corners) {
            EXPECT_EQ(corners, c.corners);
        }
        for (FLONG mode : {FLONG(FP_ALTERNATEMODE), FLONG(FP_WINDINGMODE)}) {
            Page filled, want;
            POINTL org{0, 0};
            ASSERT_TRUE(EngFillPath(filled.so.get(), outline, nullptr, filled.black.get(), &org, R2_COPYPEN, mode));
            for (const RECTL& r : region)
                for (LONG y = r.top; y < r.bottom; ++y)
                    for (LONG x = r.left; x < r.right; ++x) SetPixel(want.so.get(), x, y, 0);
            EXPECT_EQ(filled.Pixels(), want.Pixels());
        }
        EngDeletePath(outline);
    }
    ClipPtr rect = MakeClip(DC_RECT, RECTL{5, 6, 7, 9});
    PATHOBJ* one = CLIPOBJ_ppoGetPath(rect.get());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(PathRecordsOf(one)[0].points.size(), 4u);
    EngDeletePath(one);
    ClipPtr none = MakeClip(DC_COMPLEX, RECTL{}, {});
    EXPECT_EQ(CLIPOBJ_ppoGetPath(none.get()), nullptr);
}

// A circle of four Beziers flattens within a quarter pixel of the circle; a
// stroke of it is a ring of one-pixel width around it.
TEST(GdiPaths, BeziersFlattenToAQuarterPixel)
{
    const double cx = 100, cy = 80, r = 60, k = 0.5522847498 * r;
    const std::vector<PathRecord> circle = {
        {PD_BEGINSUBPATH, {Fx(cx + r, cy)}},
        {PD_BEZIERS,
         {Fx(cx + r, cy + k), Fx(cx + k, cy + r), Fx(cx, cy + r), Fx(cx - k, cy + r), Fx(cx - r, cy + k),
          Fx(cx - r, cy), Fx(cx - r, cy - k), Fx(cx - k, cy - r), Fx(cx, cy - r), Fx(cx + k, cy - r),
          Fx(cx + r, cy - k), Fx(cx + r, cy)}},
        {PD_ENDSUBPATH | PD_CLOSEFIGURE, {}},
    };
    // What a driver without GCAPS_BEZIERS gets is checked in the playback
    // tests; here the pixels.
    Page ring;
    ASSERT_TRUE(ring.Stroke(circle, LineStyle{}));
    for (const auto& [x, y] : ring.Pixels()) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        EXPECT_NEAR(d, r, 1.0) << x << "," << y;
    }
    EXPECT_GT(ring.Count(), long(4 * 1.414 * r * 0.95));  // a pixel per step of the major axis
    Page disc;
    ASSERT_TRUE(disc.Fill(circle));
    const double area = 3.14159265 * r * r;
    EXPECT_NEAR(double(disc.Count()), area, 2 * 3.14159265 * r * 0.25 + 1);
}

// Cosmetic lines: one pixel wide, the last pixel left for the next segment,
// each pixel once whatever the mix, styles stepped by the surface's steps.
TEST(GdiPaths, CosmeticLinesAndTheirStyles)
{
    {
        Page p;
        ASSERT_TRUE(p.Stroke(Line({{10, 10}, {20, 10}}), LineStyle{}));
        EXPECT_EQ(p.Count(), 10);
        EXPECT_TRUE(p.Ink(10, 10));
        EXPECT_FALSE(p.Ink(20, 10));
    }
    {
        // A closed square inverting: every pixel of its outline once.
        Page p;
        std::vector<PathRecord> sq = Figure({{10.5, 10.5}, {30.5, 10.5}, {30.5, 30.5}, {10.5, 30.5}});
        ASSERT_TRUE(p.Stroke(sq, LineStyle{}, {1, 0, 0, 1, 0, 0}, R2_NOT));
        EXPECT_EQ(p.Count(), 80);
        ASSERT_TRUE(p.Stroke(sq, LineStyle{}, {1, 0, 0, 1, 0, 0}, R2_NOT));
        EXPECT_EQ(p.Count(), 0);
    }
    {
        // Steep and shallow lines: one pixel per row or column.
        Page p;
        ASSERT_TRUE(p.Stroke(Line({{10.5, 10.5}, {13.5, 50.5}}), LineStyle{}));
        EXPECT_EQ(p.Count(), 40);
        for (LONG y = 10; y < 50; ++y) {
            int row = 0;
            for (LONG x = 0; x < 20; ++x) row += p.Ink(x, y);
            EXPECT_EQ(row, 1) << y;
        }
    }
    struct Case {
        const char* name;
        LineStyle style;
        LONG den;
        std::string pattern;  // the first 24 pixels of a horizontal line, '#' ink
    };
    LineStyle dash;
    dash.style = {3, 1};
    LineStyle gap = dash;
    gap.startGap = true;
    LineStyle alternate;
    alternate.alternate = true;
    LineStyle odd;
    odd.style = {2, 1, 1};
    LineStyle late = dash;
    late.state = 5;
    const Case cases[] = {
        {"3 on 1 off at 2 pixels a unit", dash, 2, "######..######..######.."},
        {"start with the gap", gap, 2, "......##......##......##"},
        {"alternate", alternate, 2, "#.#.#.#.#.#.#.#.#.#.#.#."},
        {"odd count runs twice", odd, 1, "##.#..#.##.#..#.##.#..#."},
        {"state moves the start", late, 2, "#..######..######..#####"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        SetStyleSteps(p.so.get(), 1, 1, c.den);
        ASSERT_TRUE(p.Stroke(Line({{0, 5}, {100, 5}}), c.style));
        std::string got;
        for (LONG x = 0; x < 24; ++x) got += p.Ink(x, 5) ? '#' : '.';
        EXPECT_EQ(got, c.pattern);
    }
    // PD_RESETSTYLE starts the style again where its record begins.
    Page p;
    SetStyleSteps(p.so.get(), 1, 1, 2);
    ASSERT_TRUE(
        p.Stroke({{PD_BEGINSUBPATH, {Fx(0, 5), Fx(5, 5)}}, {PD_RESETSTYLE | PD_ENDSUBPATH, {Fx(20, 5)}}}, dash));
    std::string got;
    for (LONG x = 0; x < 20; ++x) got += p.Ink(x, 5) ? '#' : '.';
    EXPECT_EQ(got, "###########..######.");
}

// Geometric lines: a horizontal 20-dot line with each cap, and a right-angle
// corner with each join, against the shapes they must be.
TEST(GdiPaths, GeometricCapsAndJoins)
{
    auto style = [](ULONG join, ULONG cap, float miter = 10) {
        LineStyle s;
        s.geometric = true;
        s.width = 20;
        s.join = join;
        s.cap = cap;
        s.miterLimit = miter;
        return s;
    };
    struct CapCase {
        ULONG cap;
        LONG left, right;  // the ink's columns on the line's centre row
        long area;         // about
    };
    for (const CapCase c : {CapCase{ENDCAP_BUTT, 50, 150, 2000}, CapCase{ENDCAP_SQUARE, 40, 160, 2400},
                            CapCase{ENDCAP_ROUND, 40, 160, 2314}}) {
        SCOPED_TRACE(c.cap);
        Page p;
        ASSERT_TRUE(p.Stroke(Line({{50, 80}, {150, 80}}), style(JOIN_ROUND, c.cap)));
        LONG l = kW, r = -1;
        for (LONG x = 0; x < kW; ++x)
            if (p.Ink(x, 80)) {
                l = std::min(l, x);
                r = std::max(r, x + 1);
            }
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(r, c.right);
        EXPECT_NEAR(double(p.Count()), double(c.area), c.area * 0.02);
        for (LONG x = 50; x < 150; ++x) {
            EXPECT_FALSE(p.Ink(x, 69)) << x;
            EXPECT_TRUE(p.Ink(x, 70)) << x;
            EXPECT_TRUE(p.Ink(x, 89)) << x;
            EXPECT_FALSE(p.Ink(x, 90)) << x;
        }
    }
    // The outer corner of a right angle at (100, 50) turning down: the miter
    // fills it to (110, 40), a bevel cuts it, a round join rounds it; a limit
    // below sqrt(2) makes the miter a bevel.
    const auto corner = Line({{40, 50}, {100, 50}, {100, 120}});
    struct JoinCase {
        ULONG join;
        float limit;
        bool tip;    // (109, 40)
        bool round;  // a pixel on the circle's rim, off the bevel
    };
    for (const JoinCase c : {JoinCase{JOIN_MITER, 10, true, true}, JoinCase{JOIN_BEVEL, 10, false, false},
                             JoinCase{JOIN_ROUND, 10, false, true}, JoinCase{JOIN_MITER, 1.3f, false, false}}) {
        SCOPED_TRACE(std::to_string(c.join) + " " + std::to_string(c.limit));
        Page p;
        ASSERT_TRUE(p.Stroke(corner, style(c.join, ENDCAP_BUTT, c.limit)));
        EXPECT_EQ(p.Ink(109, 40), c.tip);
        EXPECT_EQ(p.Ink(106, 43), c.round);  // 8.5 pixels from the corner, outside the bevel
        EXPECT_TRUE(p.Ink(104, 46));         // inside every join
    }
    // The pen's transform: a 2 x 1 stretch widens a vertical line twice.
    Page p;
    ASSERT_TRUE(p.Stroke(Line({{100, 20}, {100, 140}}), style(JOIN_ROUND, ENDCAP_BUTT), {2, 0, 0, 1, 0, 0}));
    LONG l = kW, r = -1;
    for (LONG x = 0; x < kW; ++x)
        if (p.Ink(x, 80)) {
            l = std::min(l, x);
            r = std::max(r, x + 1);
        }
    EXPECT_EQ(l, 80);
    EXPECT_EQ(r, 120);
    // A dashed geometric line: dashes of 20 with gaps of 10, each capped.
    Page d;
    LineStyle dashed = style(JOIN_ROUND, ENDCAP_BUTT);
    dashed.style = {20, 10};
    ASSERT_TRUE(d.Stroke(Line({{10, 80}, {190, 80}}), dashed));
    std::string got;
    for (LONG x = 10; x < 70; x += 5) got += d.Ink(x, 80) ? '#' : '.';
    EXPECT_EQ(got, "####..####..");
}

// A styled wide line running far off the page is cut into dashes only where
// it can be seen: the page shows what the piece of it near the page shows
// (starting a whole number of style periods in, so the style stands the
// same), and the far parts cost nothing (a fuzz input once took seconds).
TEST(GdiPaths, StyledWideLinesFarOffThePage)
{
    struct Case {
        const char* name;
        double x0, y0, x1, y1;
        ULONG cap;
    };
    constexpr double kPeriod = 5, kMargin = 40;
    for (const Case c : {Case{"down", 5, 5, 5.5, 400011, ENDCAP_SQUARE}, Case{"slant", 5, 5, 50, 400011, ENDCAP_ROUND},
                         Case{"from far above", 60, -300000, 61, 100, ENDCAP_BUTT},
                         Case{"across", -500000, 80, 500000, 81, ENDCAP_SQUARE}}) {
        SCOPED_TRACE(c.name);
        LineStyle style;
        style.geometric = true;
        style.width = 5;
        style.cap = c.cap;
        style.join = JOIN_MITER;
        style.style = {3, 2};
        Page far, near;
        ASSERT_TRUE(far.Stroke(Line({{c.x0, c.y0}, {c.x1, c.y1}}), style));
        // Where the line is within kMargin of the page, as distances from its start.
        const double dx = c.x1 - c.x0, dy = c.y1 - c.y0, len = std::hypot(dx, dy);
        double t0 = 0, t1 = 1;
        for (auto [from, d, lo, hi] :
             {std::tuple{c.x0, dx, -kMargin, kW + kMargin}, std::tuple{c.y0, dy, -kMargin, kH + kMargin}}) {
            double e0 = (lo - from) / d, e1 = (hi - from) / d;
            if (e0 > e1) std::swap(e0, e1);
            t0 = std::max(t0, e0);
            t1 = std::min(t1, e1);
        }
        ASSERT_LT(t0, t1);
        const double from = kPeriod * std::floor(t0 * len / kPeriod), to = t1 * len;
        const auto at = [&](double d) { return std::pair{c.x0 + dx * d / len, c.y0 + dy * d / len}; };
        ASSERT_TRUE(near.Stroke(Line({at(from), at(to)}), style));
        EXPECT_GT(far.Count(), 100);
        EXPECT_EQ(far.Pixels(), near.Pixels());
    }
}

// Drawn again moved by whole pixels, every kind of path gives the same pixels moved.
TEST(GdiPaths, MovedPathsGiveMovedPixels)
{
    LineStyle wide;
    wide.geometric = true;
    wide.width = 9;
    wide.join = JOIN_MITER;
    wide.cap = ENDCAP_SQUARE;
    LineStyle dotted;
    dotted.style = {1, 2};
    const std::vector<PathRecord> shape = {
        {PD_BEGINSUBPATH, {Fx(10.3, 12.7)}},
        {PD_BEZIERS, {Fx(60.1, 2.2), Fx(70.9, 70.4), Fx(20.6, 50.05)}},
        {0, {Fx(33.3, 33.3), Fx(12.9, 44.1)}},
        {PD_ENDSUBPATH | PD_CLOSEFIGURE, {}},
    };
    auto moved = [&](LONG dx, LONG dy) {
        std::vector<PathRecord> m = shape;
        for (PathRecord& r : m)
            for (POINTFIX& q : r.points) q = POINTFIX{q.x + dx * 16, q.y + dy * 16};
        return m;
    };
    const std::vector<std::pair<const char*, std::function<void(Page&, const std::vector<PathRecord>&)>>> kinds = {
        {"alternate", [](Page& p, const std::vector<PathRecord>& r) { p.Fill(r); }},
        {"winding", [](Page& p, const std::vector<PathRecord>& r) { p.Fill(r, FP_WINDINGMODE); }},
        {"cosmetic", [&](Page& p, const std::vector<PathRecord>& r) { p.Stroke(r, dotted); }},
        {"geometric",
         [&](Page& p, const std::vector<PathRecord>& r) {
             p.Stroke(r, wide, {1, 0.3f, -0.2f, 1.1f, 0, 0});
         }},
    };
    for (const auto& [name, draw] : kinds) {
        SCOPED_TRACE(name);
        Page a, b;
        draw(a, shape);
        draw(b, moved(57, 41));
        std::set<std::pair<LONG, LONG>> shifted;
        for (auto [x, y] : a.Pixels()) shifted.emplace(x + 57, y + 41);
        EXPECT_GT(a.Count(), 50);
        EXPECT_EQ(b.Pixels(), shifted);
    }
}

// Transforms: their kind, points through them both ways, and a singular one.
TEST(GdiPaths, TransformsApplyBothWays)
{
    const double c30 = std::cos(3.14159265358979 / 6), s30 = std::sin(3.14159265358979 / 6);
    struct Case {
        const char* name;
        XFORML m;
        ULONG kind;
        POINTFIX one;  // (1, 0) by XF_LTOFX
        POINTL far;    // (100, -40) by XF_LTOL
    };
    const Case cases[] = {
        {"identity", {1, 0, 0, 1, 0, 0}, GX_IDENTITY, {16, 0}, {100, -40}},
        {"offset", {1, 0, 0, 1, 3, -2}, GX_OFFSET, {64, -32}, {103, -42}},
        {"stretch by 2", {2, 0, 0, 1, 0, 0}, GX_SCALE, {32, 0}, {200, -40}},
        {"rotation by 30",
         {FLOATL(c30), FLOATL(-s30), FLOATL(s30), FLOATL(c30), 0, 0},
         GX_GENERAL,
         {14, -8},
         {67, -85}},
        {"rotation and stretch",
         {FLOATL(2 * c30), FLOATL(-2 * s30), FLOATL(s30), FLOATL(c30), 0, 0},
         GX_GENERAL,
         {28, -16},
         {153, -135}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XformPtr x = MakeXform(c.m);
        XFORML got;
        EXPECT_EQ(XFORMOBJ_iGetXform(x.get(), &got), c.kind);
        EXPECT_EQ(got.eM21, c.m.eM21);
        POINTL in[2] = {{1, 0}, {100, -40}};
        POINTFIX fx[2];
        ASSERT_TRUE(XFORMOBJ_bApplyXform(x.get(), XF_LTOFX, 2, in, fx));
        EXPECT_EQ(fx[0].x, c.one.x);
        EXPECT_EQ(fx[0].y, c.one.y);
        POINTL l[2];
        ASSERT_TRUE(XFORMOBJ_bApplyXform(x.get(), XF_LTOL, 2, in, l));
        EXPECT_EQ(l[1].x, c.far.x);
        EXPECT_EQ(l[1].y, c.far.y);
        // Back through the inverse, from 28.4 and from whole dots.
        POINTL back[2];
        ASSERT_TRUE(XFORMOBJ_bApplyXform(x.get(), XF_INV_FXTOL, 2, fx, back));
        EXPECT_EQ(back[1].x, 100);
        EXPECT_EQ(back[1].y, -40);
        ASSERT_TRUE(XFORMOBJ_bApplyXform(x.get(), XF_INV_LTOL, 1, &l[1], back));
        EXPECT_NEAR(back[0].x, 100, 1);
        EXPECT_NEAR(back[0].y, -40, 1);
    }
    XformPtr flat = MakeXform({1, 2, 2, 4, 0, 0});
    POINTL p{1, 1}, q;
    EXPECT_TRUE(XFORMOBJ_bApplyXform(flat.get(), XF_LTOL, 1, &p, &q));
    EXPECT_FALSE(XFORMOBJ_bApplyXform(flat.get(), XF_INV_LTOL, 1, &p, &q));
    EXPECT_FALSE(XFORMOBJ_bApplyXform(flat.get(), 7, 1, &p, &q));
}
