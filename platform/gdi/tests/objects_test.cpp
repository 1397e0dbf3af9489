// Engine objects without a driver: brushes, colour translations, clips and
// the rectangles of polygons and overlapping rectangle lists.
#include <quorvel/gdi/host.h>

#include <gtest/gtest.h>

#include <random>

using namespace quorvel::gdi;

namespace {

// Holds each value from 0 to 63 once, so testing cells against a level with < turns exactly level
// of the 64 pixels white.
const int kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

// Fills an 8 x 8 area with a brush and reads it back (1 white).
std::vector<int> Fill(BRUSHOBJ* brush, POINTL origin)
{
    // One bit per pixel makes each result a plain 0 or 1, pushed row by row, so callers index it
    // as y * 8 + x.
    SurfacePtr s = MakeSurface(BMF_1BPP, 8, 8);
    RECTL r{0, 0, 8, 8};
    // 0xF0F0 copies the pattern for both halves of the ROP4, so no source, mask or clip is needed
    // and the surface's earlier content doesn't matter. The origin shifts the brush's cell, not
    // the rectangle.
    EXPECT_TRUE(EngBitBlt(s.get(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush, &origin, 0xF0F0));
    std::vector<int> px;
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) px.push_back(int(GetPixel(s.get(), x, y)));
    return px;
}

}  // namespace

TEST(GdiBrush, SolidBlackAndWhiteAndTheEnginesCellForGreys)
{
    BrushPtr black = MakeSolidBrush(0x000000, nullptr), white = MakeSolidBrush(0xFFFFFF, nullptr);
    EXPECT_EQ(black->iSolidColor, 0u);
    EXPECT_EQ(white->iSolidColor, 1u);
    // iSolidColor is the surface's pixel value (1 for white), while this call gives the colour
    // itself.
    EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(white.get()), 0xFFFFFFu);
    // No driver: no realisation.
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(black.get()), nullptr);
    // The last entry is pure red in 0x00BBGGRR order, which shows that the channels are weighted
    // and not averaged.
    for (ULONG grey : {0x202020u, 0x808080u, 0xC0C0C0u, 0x0000FFu}) {
        SCOPED_TRACE(grey);
        BrushPtr b = MakeSolidBrush(grey, nullptr);
        EXPECT_EQ(b->iSolidColor, SOLID_COLOR_NONE);
        EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(b.get()), SOLID_COLOR_NONE);
        const ULONG r = grey & 0xFF, g = (grey >> 8) & 0xFF, bl = (grey >> 16) & 0xFF;
        // Both divisions truncate, so their order matters. Red 0xFF gives 30 * 255 / 100 = 76,
        // then (76 * 64 + 127) / 255 = 19 white pixels in 64; grey 0x80 gives 32.
        const int level = int((((30 * r + 59 * g + 11 * bl) / 100) * 64 + 127) / 255);
        // Different x and y offsets catch swapped axes. The + 8 in the lookup below keeps the
        // index from going negative: pixel (0, 0) reads row 3, column 6, which is 54, and so is
        // black at level 32.
        const POINTL origin{2, 5};
        const std::vector<int> px = Fill(b.get(), origin);
        for (LONG y = 0; y < 8; ++y)
            for (LONG x = 0; x < 8; ++x)
                EXPECT_EQ(px[size_t(y * 8 + x)], kBayer[(y - origin.y + 8) % 8][(x - origin.x + 8) % 8] < level);
    }
}

TEST(GdiBrush, HatchesAndPatternsDrawTheirColours)
{
    // Horizontal: the line on row 0; black line on white.
    BrushPtr h = MakeHatchBrush(HS_HORIZONTAL, 0x000000, 0xFFFFFF, nullptr);
    std::vector<int> px = Fill(h.get(), POINTL{0, 3});
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) EXPECT_EQ(px[size_t(y * 8 + x)], y == 3 ? 0 : 1);
    // A white diagonal on black: both colours go through the table.
    BrushPtr d = MakeHatchBrush(HS_FDIAGONAL, 0xFFFFFF, 0x000000, nullptr);
    px = Fill(d.get(), POINTL{0, 0});
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) EXPECT_EQ(px[size_t(y * 8 + x)], x == y ? 1 : 0);
    // A 16-bpp pattern brush: each pixel by its colour.
    SurfacePtr pat = MakeSurface(BMF_16BPP, 2, 1);
    SetPixel(pat.get(), 0, 0, 0xFFFF);
    SetPixel(pat.get(), 1, 0, 0x0000);
    BrushPtr p = MakePatternBrush(pat.get(), nullptr, nullptr);
    // With the origin at 1, column x shows pattern column (x - 1) mod 2, so the white pixel 0
    // lands on the odd columns.
    px = Fill(p.get(), POINTL{1, 0});
    for (LONG x = 0; x < 8; ++x) EXPECT_EQ(px[size_t(x)], x % 2 ? 1 : 0);
}

TEST(GdiXlate, TablesAndDirectColours)
{
    SurfacePtr s16 = MakeSurface(BMF_16BPP, 1, 1), s24 = MakeSurface(BMF_24BPP, 1, 1),
               s32 = MakeSurface(BMF_32BPP, 1, 1);
    XlatePtr x16 = MakeXlate(s16.get()), x24 = MakeXlate(s24.get()), x32 = MakeXlate(s32.get());
    EXPECT_EQ(x16->cEntries, 0u);
    EXPECT_EQ(x16->iSrcType, PAL_BITFIELDS);
    // Five set bits must widen to a full 0xFF, not to 0xF8.
    EXPECT_EQ(XLATEOBJ_iXlate(x16.get(), 0xF800), 0x0000FFu);  // pure red as 0x00BBGGRR
    EXPECT_EQ(XLATEOBJ_iXlate(x16.get(), 0x07E0), 0x00FF00u);
    EXPECT_EQ(XLATEOBJ_iXlate(x16.get(), 0x001F), 0xFF0000u);
    EXPECT_EQ(XLATEOBJ_iXlate(x24.get(), 0x123456), 0x563412u);  // pixel 0x00RRGGBB
    // The top byte 0xAA must not reach the result.
    EXPECT_EQ(XLATEOBJ_iXlate(x32.get(), 0xAA123456), 0x563412u);
    EXPECT_EQ(x24->iSrcType, PAL_BGR);

    SurfacePtr s8 = MakeSurface(BMF_8BPP, 1, 1, {0x010203, 0x040506});
    XlatePtr x8 = MakeXlate(s8.get());
    EXPECT_EQ(x8->flXlate & XO_TABLE, ULONG(XO_TABLE));
    EXPECT_EQ(x8->cEntries, 2u);
    EXPECT_EQ(XLATEOBJ_iXlate(x8.get(), 1), 0x040506u);
    EXPECT_EQ(XLATEOBJ_iXlate(x8.get(), 7), 0u);  // past the table
    // The SurfacePtr here is a temporary destroyed at the end of this statement, so the checks
    // below read the table after it has gone.
    XlatePtr x1 = MakeXlate(MakeSurface(BMF_1BPP, 1, 1).get());
    ASSERT_EQ(x1->cEntries, 2u);
    EXPECT_EQ(x1->pulXlate[0], 0u);
    EXPECT_EQ(x1->pulXlate[1], 0xFFFFFFu);
    // Without a translation the pixel value passes through unchanged.
    EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 42), 42u);
}

TEST(GdiClip, EnumeratesInBatchesAndDirections)
{
    // Three rows of rectangles, given out of order.
    const std::vector<RECTL> rects = {{50, 10, 60, 20}, {0, 0, 10, 10}, {20, 0, 30, 10}, {0, 10, 10, 20},
                                      {40, 0, 45, 10},  {0, 30, 5, 35}, {10, 30, 15, 35}};
    // The rectangle argument is empty, so the bounds checked below have to come from the list.
    ClipPtr c = MakeClip(DC_COMPLEX, RECTL{}, rects);
    EXPECT_EQ(c->iDComplexity, DC_COMPLEX);
    EXPECT_EQ(c->iFComplexity, FC_COMPLEX);
    EXPECT_EQ(c->rclBounds.left, 0);
    EXPECT_EQ(c->rclBounds.top, 0);
    EXPECT_EQ(c->rclBounds.right, 60);
    EXPECT_EQ(c->rclBounds.bottom, 35);
    struct Case {
        ULONG direction;
        std::vector<std::pair<LONG, LONG>> order;  // left, top
    };
    // Up or down orders the rows, left or right the rectangles within a row; CD_RIGHTUP reverses
    // the rows but still runs left to right in each.
    const Case cases[] = {
        {CD_RIGHTDOWN, {{0, 0}, {20, 0}, {40, 0}, {0, 10}, {50, 10}, {0, 30}, {10, 30}}},
        {CD_LEFTDOWN, {{40, 0}, {20, 0}, {0, 0}, {50, 10}, {0, 10}, {10, 30}, {0, 30}}},
        {CD_RIGHTUP, {{0, 30}, {10, 30}, {0, 10}, {50, 10}, {0, 0}, {20, 0}, {40, 0}}},
        {CD_LEFTUP, {{10, 30}, {0, 30}, {50, 10}, {0, 10}, {40, 0}, {20, 0}, {0, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.direction);
        // A limit of 0 still returns the full count of 7.
        EXPECT_EQ(CLIPOBJ_cEnumStart(c.get(), TRUE, CT_RECTANGLES, k.direction, 0), 7u);
        // The count comes first and the rectangles follow. Room for three splits the seven into
        // batches of 3, 3 and 1.
        struct {
            ULONG c;
            RECTL r[3];
        } batch;
        std::vector<std::pair<LONG, LONG>> got;
        std::vector<ULONG> sizes;
        BOOL more;
        // The call that returns FALSE still delivers the last batch, so the batch is read before
        // the result is tested; a plain while loop would lose the final rectangle.
        do {
            more = CLIPOBJ_bEnum(c.get(), sizeof batch, reinterpret_cast<ULONG*>(&batch));
            sizes.push_back(batch.c);
            for (ULONG i = 0; i < batch.c; ++i) got.emplace_back(batch.r[i].left, batch.r[i].top);
        } while (more);
        EXPECT_EQ(got, k.order);
        EXPECT_EQ(sizes, (std::vector<ULONG>{3, 3, 1}));
    }
    // Seven rectangles exceed the limit of 5, so the result is all ones instead of a count.
    EXPECT_EQ(CLIPOBJ_cEnumStart(c.get(), TRUE, CT_RECTANGLES, CD_ANY, 5), 0xFFFFFFFFu);
    // Eight bytes hold the count but not the 16 bytes of a RECTL. The 7s show that the count is
    // really written as 0.
    ULONG tiny[2] = {7, 7};
    EXPECT_FALSE(CLIPOBJ_bEnum(c.get(), sizeof tiny, tiny));  // no room for a rectangle
    EXPECT_EQ(tiny[0], 0u);

    ClipPtr rect = MakeClip(DC_RECT, RECTL{1, 2, 3, 4});
    EXPECT_EQ(CLIPOBJ_cEnumStart(rect.get(), TRUE, CT_RECTANGLES, CD_ANY, 0), 1u);
    struct {
        ULONG c;
        RECTL r[1];
    } one;
    // The only rectangle arrives with the first call, which returns FALSE because nothing is left.
    EXPECT_FALSE(CLIPOBJ_bEnum(rect.get(), sizeof one, reinterpret_cast<ULONG*>(&one)));
    EXPECT_EQ(one.c, 1u);
    EXPECT_EQ(one.r[0].right, 3);
}

namespace {

// Brute force: pixel centres inside by the alternate rule.
bool Inside(const std::vector<POINTL>& pts, double px, double py)
{
    bool in = false;
    // j trails i and starts at the last point, so the closing edge is tested too.
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        const double xi = pts[i].x, yi = pts[i].y, xj = pts[j].x, yj = pts[j].y;
        // Only edges with ends on different sides of py count, which skips horizontal edges and so
        // avoids dividing by zero. In the square below, centre (2.5, 3.5) has only the edge x = 30
        // to its right: one flip, inside.
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

// Counts the rectangles over each pixel instead of marking it, so an overlap shows up as 2. Right
// and bottom edges are exclusive, and pixels outside the grid are dropped.
std::vector<int> Coverage(const std::vector<RECTL>& rects, LONG w, LONG h)
{
    std::vector<int> cover(size_t(w * h), 0);
    for (const RECTL& r : rects)
        for (LONG y = r.top; y < r.bottom; ++y)
            for (LONG x = r.left; x < r.right; ++x)
                if (x >= 0 && x < w && y >= 0 && y < h) ++cover[size_t(y * w + x)];
    return cover;
}

}  // namespace

TEST(GdiClip, PolygonRectanglesMatchPixelCentres)
{
    const std::vector<std::vector<POINTL>> polygons = {
        {{2, 3}, {30, 3}, {30, 20}, {2, 20}},              // a square
        {{5, 2}, {37, 9}, {11, 31}},                       // a triangle
        {{20, 1}, {26, 38}, {1, 14}, {39, 14}, {14, 38}},  // a star: crossing edges
        {{-10, -10}, {50, 5}, {10, 50}},                   // past the limit
    };
    const RECTL limit{0, 0, 40, 40};
    for (const auto& poly : polygons) {
        const std::vector<RECTL> rects = PolygonRects(poly, limit);
        const std::vector<int> cover = Coverage(rects, 40, 40);
        for (LONG y = 0; y < 40; ++y)
            for (LONG x = 0; x < 40; ++x)
                ASSERT_EQ(cover[size_t(y * 40 + x)], Inside(poly, x + 0.5, y + 0.5) ? 1 : 0) << x << "," << y;
        // Coverage ignores anything off the grid, so a rectangle reaching past the limit sideways
        // would pass unnoticed without these checks.
        for (const RECTL& r : rects) {
            EXPECT_GE(r.left, limit.left);
            EXPECT_LE(r.right, limit.right);
        }
    }
    // The square is one rectangle: rows with equal spans merge.
    EXPECT_EQ(PolygonRects(polygons[0], limit).size(), 1u);
    // Two points enclose no area, so the list is empty rather than holding a rectangle of no size.
    EXPECT_TRUE(PolygonRects({{0, 0}, {5, 5}}, limit).empty());
}

TEST(GdiClip, OverlappingRectanglesBecomeDisjoint)
{
    // A fixed seed gives the same rectangles on every run, so a failing round can be repeated.
    std::mt19937 rng(9);
    for (int round = 0; round < 20; ++round) {
        std::vector<RECTL> in;
        for (int i = 0; i < 6; ++i) {
            const LONG x = LONG(rng() % 30), y = LONG(rng() % 30);
            // Sides run from 1 to 10, so no rectangle is empty, and the far edges reach at most 29
            // + 1 + 9 = 39, inside the 40 x 40 grid.
            in.push_back(RECTL{x, y, x + 1 + LONG(rng() % 10), y + 1 + LONG(rng() % 10)});
        }
        const std::vector<RECTL> out = RegionRects(in);
        const std::vector<int> a = Coverage(in, 40, 40), b = Coverage(out, 40, 40);
        // A pixel under one, two or more input rectangles must be covered exactly once in the
        // output, which checks both that the union is kept and that nothing overlaps.
        for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(b[i], a[i] ? 1 : 0) << i;
    }
}
