// The engine's blits against results worked out here pixel by pixel: every
// ROP of a table at odd offsets and widths across word edges, sources of each
// depth, masks, nearest-neighbour stretching and the halftone cell.
#include <quorvel/gdi/host.h>

#include <gtest/gtest.h>

#include <random>

using namespace quorvel::gdi;

namespace {

// The test's own colour rules: luminance (30R + 59G + 11B) / 100, white from 128.
bool White(ULONG bgr)
{
    const ULONG r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    return (30 * r + 59 * g + 11 * b) / 100 >= 128;
}

ULONG Luminance(ULONG bgr)
{
    const ULONG r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    return (30 * r + 59 * g + 11 * b) / 100;
}

// The colour of a source pixel as the test wrote it.
struct Source {
    SurfacePtr surface;
    XlatePtr xlate;
    std::vector<ULONG> palette;
    int bpp = 1;

    ULONG Color(LONG x, LONG y) const
    {
        const ULONG v = GetPixel(surface.get(), x, y);
        switch (bpp) {
            case 1:
            case 4:
            case 8: return palette[v];
            case 16: {
                const ULONG r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
                return ((r << 3) | (r >> 2)) | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2)) << 16;
            }
            default: return ((v >> 16) & 0xFF) | (v & 0xFF00) | (v & 0xFF) << 16;  // B, G, R in memory
        }
    }
};

ULONG FormatOf(int bpp)
{
    switch (bpp) {
        case 1: return BMF_1BPP;
        case 4: return BMF_4BPP;
        case 8: return BMF_8BPP;
        case 16: return BMF_16BPP;
        case 24: return BMF_24BPP;
        default: return BMF_32BPP;
    }
}

Source MakeSource(int bpp, LONG w, LONG h, std::mt19937& rng)
{
    Source s;
    s.bpp = bpp;
    if (bpp <= 8) {
        for (ULONG i = 0; i < (1u << bpp); ++i) s.palette.push_back(rng() & 0xFFFFFF);
        if (bpp == 1) s.palette = {0x102030, 0xE0F0D0};
    }
    s.surface = MakeSurface(FormatOf(bpp), w, h, s.palette);
    const ULONG mask = bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1;
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) SetPixel(s.surface.get(), x, y, rng() & mask);
    s.xlate = MakeXlate(s.surface.get());
    return s;
}

SurfacePtr RandomBits(LONG w, LONG h, std::mt19937& rng)
{
    SurfacePtr s = MakeSurface(BMF_1BPP, w, h);
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x) SetPixel(s.get(), x, y, rng() & 1);
    return s;
}

SurfacePtr CopyOf(const SURFOBJ* so)
{
    SurfacePtr c = MakeSurface(so->iBitmapFormat, so->sizlBitmap.cx, so->sizlBitmap.cy);
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
        for (LONG x = 0; x < so->sizlBitmap.cx; ++x) SetPixel(c.get(), x, y, GetPixel(so, x, y));
    return c;
}

LONG Mod(LONG a, LONG m) { return ((a % m) + m) % m; }

const unsigned kRops[] = {0x00, 0x11, 0x33, 0x44, 0x55, 0x5A, 0x66, 0x88, 0xBB, 0xCC, 0xEE, 0xF0, 0xFF};

}  // namespace

// Every ROP of the table, for sources of each depth, at target x offsets and
// widths that start and end inside words, on word edges and across them.
TEST(GdiBitBlt, RopTableAtOddOffsetsForEverySourceDepth)
{
    std::mt19937 rng(7);
    constexpr LONG kW = 140, kH = 9;
    // An 8 x 8 pattern (a whole word a row) and a 5 x 3 one (pixel by pixel).
    SurfacePtr pat8 = RandomBits(8, 8, rng), pat5 = RandomBits(5, 3, rng);
    for (const SURFOBJ* pat : {pat8.get(), pat5.get()}) {
        BrushPtr brush = MakePatternBrush(pat, nullptr, nullptr);
        ASSERT_TRUE(brush);
        POINTL org{3, -2};
        for (int bpp : {1, 4, 8, 16, 24, 32}) {
            Source src = MakeSource(bpp, kW + 20, kH + 4, rng);
            for (unsigned rop : kRops) {
                for (LONG x0 : {0, 1, 5, 31, 33}) {
                    for (LONG w : {1, 7, 31, 32, 33, 65}) {
                        const LONG sx = (x0 * 7 + w) % 13;
                        SCOPED_TRACE("bpp " + std::to_string(bpp) + " rop " + std::to_string(rop) + " x " +
                                     std::to_string(x0) + " w " + std::to_string(w) + " sx " + std::to_string(sx));
                        SurfacePtr dst = RandomBits(kW, kH, rng);
                        SurfacePtr before = CopyOf(dst.get());
                        RECTL r{x0, 1, x0 + w, kH - 1};
                        POINTL sp{sx, 2};
                        ASSERT_TRUE(EngBitBlt(dst.get(), src.surface.get(), nullptr, nullptr, src.xlate.get(), &r, &sp,
                                              nullptr, brush.get(), &org, rop | rop << 8));
                        for (LONG y = 0; y < kH; ++y) {
                            for (LONG x = 0; x < kW; ++x) {
                                const bool d = GetPixel(before.get(), x, y);
                                bool want = d;
                                if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
                                    const bool p = White(GetPixel(pat, Mod(x - org.x, pat->sizlBitmap.cx),
                                                                  Mod(y - org.y, pat->sizlBitmap.cy))
                                                             ? 0xFFFFFF
                                                             : 0);
                                    const bool s = White(src.Color(x - r.left + sp.x, y - r.top + sp.y));
                                    want = (rop >> (p * 4 + s * 2 + d)) & 1;
                                }
                                ASSERT_EQ(GetPixel(dst.get(), x, y) != 0, want) << "at " << x << "," << y;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Long rows take the word-wide and vector paths: every shift of the source
// against the target, a plain copy (straight into the target) and an XOR.
TEST(GdiBitBlt, LongRowsAtEveryShift)
{
    std::mt19937 rng(13);
    constexpr LONG kW = 1100, kH = 3;
    Source src = MakeSource(1, kW + 40, kH, rng);
    src.palette = {0, 0xFFFFFF};
    src.xlate = MakeXlateTable(BMF_1BPP, src.palette);
    for (unsigned rop : {0xCCu, 0x66u}) {
        for (LONG sx = 0; sx < 16; ++sx) {
            for (LONG x0 : {0, 3, 37, 64}) {
                for (LONG w : {200, 1000}) {
                    SCOPED_TRACE("rop " + std::to_string(rop) + " sx " + std::to_string(sx) + " x " +
                                 std::to_string(x0) + " w " + std::to_string(w));
                    SurfacePtr dst = RandomBits(kW, kH, rng);
                    SurfacePtr before = CopyOf(dst.get());
                    RECTL r{x0, 0, x0 + w, kH};
                    POINTL sp{sx, 0};
                    ASSERT_TRUE(EngBitBlt(dst.get(), src.surface.get(), nullptr, nullptr, src.xlate.get(), &r, &sp,
                                          nullptr, nullptr, nullptr, rop | rop << 8));
                    for (LONG y = 0; y < kH; ++y)
                        for (LONG x = 0; x < kW; ++x) {
                            const bool d = GetPixel(before.get(), x, y);
                            bool want = d;
                            if (x >= r.left && x < r.right) {
                                const bool s = GetPixel(src.surface.get(), x - r.left + sp.x, y) != 0;
                                want = (rop >> (s * 2 + d)) & 1;
                            }
                            ASSERT_EQ(GetPixel(dst.get(), x, y) != 0, want) << "at " << x << "," << y;
                        }
                }
            }
        }
    }
}

// Solid fills of whole rows go as one block; the edges, the other rows and the
// padding past the last pixel keep their bits.
TEST(GdiBitBlt, SolidFillOfWholeRowsKeepsThePadding)
{
    std::mt19937 rng(19);
    for (unsigned rop : {0xF0u, 0x0Fu, 0x00u, 0xFFu}) {
        for (LONG x0 : {0, 3}) {
            SCOPED_TRACE(std::to_string(rop) + " from " + std::to_string(x0));
            SurfacePtr s = RandomBits(70, 8, rng);  // 3 words a row, 26 bits of padding
            auto* raw = static_cast<BYTE*>(s->pvBits);
            for (ULONG i = 0; i < s->cjBits; ++i) raw[i] = BYTE(rng());
            std::vector<BYTE> before(raw, raw + s->cjBits);
            BrushPtr white = MakeSolidBrush(0xFFFFFF, nullptr);
            RECTL r{x0, 2, 70, 6};
            ASSERT_TRUE(EngBitBlt(s.get(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, white.get(),
                                  nullptr, rop | rop << 8));
            for (LONG y = 0; y < 8; ++y)
                for (LONG x = 0; x < 96; ++x) {
                    const bool old = (before[size_t(y * 12 + x / 8)] >> (7 - x % 8)) & 1;
                    bool want = old;
                    if (y >= r.top && y < r.bottom && x >= r.left && x < r.right) want = (rop >> 4) & 1;  // P = 1
                    ASSERT_EQ(((raw[y * 12 + x / 8] >> (7 - x % 8)) & 1) != 0, want) << x << "," << y;
                }
        }
    }
}

// A blit within one bitmap reads each pixel before it is overwritten, moving
// up, down, left or right.
TEST(GdiBitBlt, OverlappingCopyWithinOneBitmap)
{
    std::mt19937 rng(17);
    for (POINTL move : {POINTL{3, 2}, POINTL{-5, -1}, POINTL{40, 0}, POINTL{0, 3}}) {
        SCOPED_TRACE(std::to_string(move.x) + "," + std::to_string(move.y));
        SurfacePtr s = RandomBits(200, 12, rng);
        SurfacePtr before = CopyOf(s.get());
        XlatePtr xo = MakeXlate(s.get());
        RECTL r{50 + move.x, 3 + move.y, 150 + move.x, 8 + move.y};
        POINTL sp{50, 3};
        ASSERT_TRUE(EngCopyBits(s.get(), s.get(), nullptr, xo.get(), &r, &sp));
        for (LONG y = 0; y < 12; ++y)
            for (LONG x = 0; x < 200; ++x) {
                const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                const ULONG want = in ? GetPixel(before.get(), x - move.x, y - move.y) : GetPixel(before.get(), x, y);
                ASSERT_EQ(GetPixel(s.get(), x, y), want) << x << "," << y;
            }
    }
}

// A ROP4 takes its low byte where the mask is 1 and its high byte where it is 0.
TEST(GdiBitBlt, MaskRop4ChoosesPerPixel)
{
    std::mt19937 rng(11);
    constexpr LONG kW = 100, kH = 6;
    SurfacePtr mask = RandomBits(kW + 10, kH + 3, rng);
    BrushPtr black = MakeSolidBrush(0, nullptr);
    for (int bpp : {1, 8, 24}) {
        Source src = MakeSource(bpp, kW + 10, kH + 3, rng);
        for (ROP4 rop4 : {ROP4(0xAACC), ROP4(0xCCAA), ROP4(0x33F0)}) {
            for (LONG x0 : {0, 3, 29, 40}) {
                SCOPED_TRACE("bpp " + std::to_string(bpp) + " rop4 " + std::to_string(rop4) + " x " +
                             std::to_string(x0));
                SurfacePtr dst = RandomBits(kW, kH, rng);
                SurfacePtr before = CopyOf(dst.get());
                RECTL r{x0, 0, x0 + 55, kH};
                POINTL sp{5, 1}, mp{2, 3};
                ASSERT_TRUE(EngBitBlt(dst.get(), src.surface.get(), mask.get(), nullptr, src.xlate.get(), &r, &sp, &mp,
                                      black.get(), nullptr, rop4));
                for (LONG y = 0; y < kH; ++y) {
                    for (LONG x = 0; x < kW; ++x) {
                        const bool d = GetPixel(before.get(), x, y);
                        bool want = d;
                        if (x >= r.left && x < r.right) {
                            const bool m = GetPixel(mask.get(), x - r.left + mp.x, y - r.top + mp.y);
                            const bool s = White(src.Color(x - r.left + sp.x, y - r.top + sp.y));
                            const unsigned rop = m ? rop4 & 0xFF : rop4 >> 8;
                            want = (rop >> (0 * 4 + s * 2 + d)) & 1;  // the black brush: P = 0
                        }
                        ASSERT_EQ(GetPixel(dst.get(), x, y) != 0, want) << "at " << x << "," << y;
                    }
                }
            }
        }
    }
}

// Clipping: only the clip's rectangles change, a trivial clip changes the
// whole rectangle, and a source rectangle reaching past its surface is cut.
TEST(GdiBitBlt, ClipAndSourceEdges)
{
    std::mt19937 rng(3);
    SurfacePtr dst = MakeSurface(BMF_1BPP, 64, 16);
    FillWhite(dst.get());
    BrushPtr black = MakeSolidBrush(0, nullptr);
    ClipPtr clip = MakeClip(DC_COMPLEX, RECTL{}, {RECTL{2, 2, 10, 4}, RECTL{40, 10, 63, 12}});
    RECTL all{0, 0, 64, 16};
    ASSERT_TRUE(EngBitBlt(dst.get(), nullptr, nullptr, clip.get(), nullptr, &all, nullptr, nullptr, black.get(),
                          nullptr, 0xF0F0));
    long black_pixels = 0;
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 64; ++x) {
            const bool in = (x >= 2 && x < 10 && y >= 2 && y < 4) || (x >= 40 && x < 63 && y >= 10 && y < 12);
            EXPECT_EQ(GetPixel(dst.get(), x, y) == 0, in) << x << "," << y;
            black_pixels += GetPixel(dst.get(), x, y) == 0;
        }
    EXPECT_EQ(black_pixels, 8 * 2 + 23 * 2);

    // A 10 x 10 black source copied at source point (5, 5) reaches only 5 x 5.
    Source src = MakeSource(1, 10, 10, rng);
    for (LONG y = 0; y < 10; ++y)
        for (LONG x = 0; x < 10; ++x) SetPixel(src.surface.get(), x, y, 0);
    FillWhite(dst.get());
    RECTL r{20, 0, 40, 16};
    POINTL sp{5, 5};
    ASSERT_TRUE(EngCopyBits(dst.get(), src.surface.get(), nullptr, src.xlate.get(), &r, &sp));
    long n = 0;
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 64; ++x) n += GetPixel(dst.get(), x, y) == 0;
    EXPECT_EQ(n, 25);

    // Refused: a target other than 1 bpp, a ROP that needs a source without one.
    SurfacePtr eight = MakeSurface(BMF_8BPP, 4, 4);
    EXPECT_FALSE(
        EngBitBlt(eight.get(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, black.get(), nullptr, 0xF0F0));
    EXPECT_FALSE(
        EngBitBlt(dst.get(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0xCCCC));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Nearest neighbour: target pixel i of n takes source pixel (2i + 1) m / 2n.
TEST(GdiStretchBlt, NearestNeighbourTable)
{
    struct Case {
        LONG sw, sh, dw, dh;
        bool flipX;
    };
    const Case cases[] = {
        {2, 2, 5, 3, false}, {2, 2, 1, 1, false}, {3, 1, 7, 2, false}, {5, 4, 2, 3, false}, {4, 2, 6, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" +
                     std::to_string(c.dh) + (c.flipX ? " flipped" : ""));
        // A 24-bpp source whose pixels are black or white by a pattern.
        SurfacePtr src = MakeSurface(BMF_24BPP, c.sw, c.sh);
        auto white = [](LONG x, LONG y) { return ((x * 3 + y * 5) % 4) < 2; };
        for (LONG y = 0; y < c.sh; ++y)
            for (LONG x = 0; x < c.sw; ++x) SetPixel(src.get(), x, y, white(x, y) ? 0xFFFFFF : 0x000000);
        XlatePtr xo = MakeXlate(src.get());
        SurfacePtr dst = MakeSurface(BMF_1BPP, 40, 8);
        RECTL d = c.flipX ? RECTL{3 + c.dw, 1, 3, 1 + c.dh} : RECTL{3, 1, 3 + c.dw, 1 + c.dh};
        RECTL s{0, 0, c.sw, c.sh};
        ASSERT_TRUE(EngStretchBlt(dst.get(), src.get(), nullptr, nullptr, xo.get(), nullptr, nullptr, &d, &s, nullptr,
                                  COLORONCOLOR));
        for (LONG j = 0; j < c.dh; ++j)
            for (LONG i = 0; i < c.dw; ++i) {
                // Flipped: the mirror image of the unflipped result.
                const LONG k = c.flipX ? c.dw - 1 - i : i;
                const LONG sx = LONG((2 * k + 1) * c.sw / (2 * c.dw));
                const LONG sy = LONG((2 * j + 1) * c.sh / (2 * c.dh));
                EXPECT_EQ(GetPixel(dst.get(), 3 + i, 1 + j) != 0, white(sx, sy)) << i << "," << j;
            }
        // Nothing outside the target rectangle was written (the bitmap was black).
        long outside = 0;
        for (LONG y = 0; y < 8; ++y)
            for (LONG x = 0; x < 40; ++x)
                if (!(x >= 3 && x < 3 + c.dw && y >= 1 && y < 1 + c.dh)) outside += GetPixel(dst.get(), x, y);
        EXPECT_EQ(outside, 0);
    }
}

// A grey ramp through HALFTONE: each 8 x 8 cell has as many white pixels as
// the Bayer rule gives its level, and the cell follows the halftone origin.
TEST(GdiStretchBlt, HalftoneRampFollowsTheBayerCell)
{
    static const int kBayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
        {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
    };
    std::vector<ULONG> greys;
    for (ULONG i = 0; i < 256; ++i) greys.push_back(i * 0x010101);
    SurfacePtr ramp = MakeSurface(BMF_8BPP, 256, 1, greys);
    for (LONG x = 0; x < 256; ++x) SetPixel(ramp.get(), x, 0, ULONG(x));
    XlatePtr xo = MakeXlate(ramp.get());
    for (POINTL org : {POINTL{0, 0}, POINTL{3, 5}, POINTL{-9, 2}}) {
        SCOPED_TRACE("origin " + std::to_string(org.x) + "," + std::to_string(org.y));
        SurfacePtr dst = MakeSurface(BMF_1BPP, 2048, 8);
        RECTL d{0, 0, 2048, 8}, s{0, 0, 256, 1};
        ASSERT_TRUE(
            EngStretchBlt(dst.get(), ramp.get(), nullptr, nullptr, xo.get(), nullptr, &org, &d, &s, nullptr, HALFTONE));
        for (LONG level = 0; level < 256; ++level) {
            const int t = int((Luminance(ULONG(level) * 0x010101) * 64 + 127) / 255);
            int whites = 0;
            for (LONG y = 0; y < 8; ++y)
                for (LONG x = level * 8; x < level * 8 + 8; ++x) {
                    const bool w = GetPixel(dst.get(), x, y) != 0;
                    whites += w;
                    ASSERT_EQ(w, kBayer[Mod(y - org.y, 8)][Mod(x - org.x, 8)] < t) << x << "," << y;
                }
            ASSERT_EQ(whites, t) << "level " << level;
        }
    }
}

// A mask (in source coordinates) copies where it is 1 and leaves the target
// where it is 0: the spine's 0xCCAA blit arrives this way.
TEST(GdiStretchBlt, MaskLeavesTheMaskedPixels)
{
    std::mt19937 rng(5);
    SurfacePtr src = MakeSurface(BMF_24BPP, 16, 8);  // all black
    XlatePtr xo = MakeXlate(src.get());
    SurfacePtr mask = RandomBits(20, 12, rng);
    SurfacePtr dst = RandomBits(48, 16, rng);
    SurfacePtr before = CopyOf(dst.get());
    RECTL d{5, 3, 37, 11}, s{0, 0, 16, 8};  // twice as wide
    POINTL mp{2, 3};
    ASSERT_TRUE(
        EngStretchBlt(dst.get(), src.get(), mask.get(), nullptr, xo.get(), nullptr, nullptr, &d, &s, &mp, HALFTONE));
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 48; ++x) {
            bool want = GetPixel(before.get(), x, y);
            if (x >= d.left && x < d.right && y >= d.top && y < d.bottom) {
                const LONG sx = (x - d.left) / 2, sy = y - d.top;
                if (GetPixel(mask.get(), mp.x + sx, mp.y + sy)) want = false;
            }
            ASSERT_EQ(GetPixel(dst.get(), x, y) != 0, want) << x << "," << y;
        }
}
