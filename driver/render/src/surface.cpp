// The banding surface, the band layout and the hooked bitmap calls.
#include "surface.h"

#include "entries.h"
#include "geometry.h"
#include "output.h"
#include "raster.h"

#include <cstring>

namespace quorvel::driver::render {

namespace {

// Splits a page into equal bands held in one 1-bpp bitmap, and sends bitmap calls back to the
// engine with the device's own halftone settings. DrvEnableSurface picks the band count and stores
// the layout in DeviceState; NextBandOrigin then turns bandIndex into a page position and leaves
// it there for code that draws in band coordinates. DrvDisableSurface releases what was set up.
// Brushes take a separate path: one layout calculation serves both sizing and filling, and solid
// colours can become 8x8 cells from a table built at compile time.
constexpr BYTE kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

using Cell = std::array<BYTE, 8>;

// The cells between two given ones: each adds the white bit of the later one
// that comes first in the Bayer order, so the cells nest and spread evenly.
constexpr std::array<Cell, 64> MakeDitherTable()
{
    // Cell 0 stays all zero, which is black, since a set bit is white on this surface. The five
    // cells below are fixed anchors, and the gaps between them are filled afterwards.
    std::array<Cell, 64> t{};
    t[1] = {0x04, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00};
    t[31] = {0x1E, 0x1E, 0x1E, 0xE1, 0xE1, 0xE1, 0xE1, 0x1E};
    t[32] = {0x1E, 0x1E, 0x1E, 0xE1, 0xE1, 0xE1, 0xE1, 0x1F};
    t[62] = {0x7F, 0xFF, 0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xFF};
    t[63] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    auto between = [&](int from, int to) {
        for (int k = from + 1; k < to; ++k) {
            t[k] = t[k - 1];
            int best = 64, by = 0, bx = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const BYTE bit = BYTE(0x80 >> x);
                    // Only bits of the later anchor that are still black qualify, so the run grows
                    // towards that anchor and cannot overshoot it. From cell 1, the lowest free
                    // Bayer value is 2 at row 0, column 4, so row 0 of cell 2 becomes 0x04 | 0x08
                    // = 0x0C; cell 3 then takes value 3 in row 4.
                    if ((t[to][y] & bit) && !(t[k][y] & bit) && kBayer[y][x] < best) {
                        best = kBayer[y][x];
                        by = y;
                        bx = x;
                    }
                }
            if (best < 64) t[k][by] = BYTE(t[k][by] | (0x80 >> bx));
        }
    };
    // Both ends of each run must be set before the call. Cells 31 and 32 are both anchors, so
    // nothing is filled between them.
    between(1, 31);
    between(32, 62);
    return t;
}

// Compares neighbours only, which is enough because containment carries along the chain. Equal
// neighbours pass too.
constexpr bool Nests(const std::array<Cell, 64>& t)
{
    for (int k = 1; k < 64; ++k)
        for (int y = 0; y < 8; ++y)
            if ((t[k][y] & t[k - 1][y]) != t[k - 1][y]) return false;
    return true;
}

constexpr LONG RoundUp(LONG v, LONG unit) { return (v + unit - 1) / unit * unit; }

// Zero marks a format whose pixels cannot be copied row by row; LayoutOf then keeps no rows for
// it.
ULONG PixelBits(ULONG format)
{
    switch (format) {
        case BMF_1BPP: return 1;
        case BMF_4BPP: return 4;
        case BMF_8BPP: return 8;
        case BMF_16BPP: return 16;
        case BMF_24BPP: return 24;
        case BMF_32BPP: return 32;
        default: return 0;
    }
}

}  // namespace

// Being constexpr, the table is available to the static_assert, so an edited anchor that breaks
// the nesting stops the build.
constexpr std::array<Cell, 64> kDitherCells = MakeDitherTable();
static_assert(Nests(kDitherCells), "every dither cell holds the white bits of the one before");
const std::array<std::array<BYTE, 8>, 64> DitherTable = kDitherCells;

// Landscape takes the larger of a fixed size and the real need. A page 6600 dots high has rotated
// rows of 825 bytes, so 25600 + 8 * 825 = 32200 replaces the 30720 used below 1200 dpi.
DWORD CompressionBufferSize(const DeviceState* s)
{
    if (!s->landscapeBand) return kCompressionPortrait;
    const DWORD base = PrintResolution(s) >= 1200 ? kCompressionLandscape1200 : kCompressionLandscape;
    // A rotated row is a column of the band: the bitmap's height in bytes.
    const DWORD rotatedRow = DWORD(RoundUp(PageHeightDots(s), 8)) / 8;
    const DWORD need = kCompressionPortrait + kRotatedRows * rotatedRow;
    return need > base ? need : base;
}

HSURF DrvEnableSurface(DHPDEV dhpdev)
{
    DeviceState* s = CheckDevice(dhpdev);
    if (!s) return nullptr;
    const LONG w = PageWidthDots(s), h = PageHeightDots(s);
    // Extents and band sizes are stored in WORD fields and origins in SHORT fields, so larger
    // pages would not fit.
    if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF) return nullptr;
    const bool across = s->landscapeBand;
    // Bands are stacked down the page in portrait and lie side by side across its width in
    // landscape.
    const LONG extent = across ? w : h;

    // As large as the engine will give, down to eight bands.
    HBITMAP bitmap = nullptr;
    LONG size = 0;
    int bands = 0;
    for (int k = 0; k < kMaxBands && !bitmap; ++k) {
        // Rounds up so that k + 1 bands cover the whole extent: 3300 dots are tried as 3300, then
        // 1650, then 1100.
        size = (extent + k) / (k + 1);
        if (size <= 0) break;
        // Landscape bitmaps are read by column, so the height is a multiple of 8 to make each
        // column whole bytes; the width is rounded to whole 32-bit words.
        const SIZEL dim = across ? SIZEL{RoundUp(size, 32), RoundUp(h, 8)} : SIZEL{w, size};
        bitmap = EngCreateBitmap(dim, 0, BMF_1BPP, BMF_TOPDOWN | BMF_NOZEROINIT, nullptr);
        bands = k + 1;
    }
    if (!bitmap) return nullptr;
    HSURF surface = reinterpret_cast<HSURF>(bitmap);
    // Without banding the pages would come out blank: no surface then.
    if (!EngMarkBandingSurface(surface)) {
        EngDeleteSurface(surface);
        return nullptr;
    }
    const LONG height = across ? RoundUp(size, 32) : size;
    // Rounding to 32 can make the last bands superfluous. An extent of 100 in 8 bands gives 13,
    // rounded to 32, and 4 bands then suffice. Without this the last band's size would be zero or
    // negative.
    if (LONG(bands - 1) * height >= extent) bands = int((extent + height - 1) / height);
    s->bandHeight = WORD(height);
    s->bandCount = WORD(bands);
    // With 3300 dots in three bands, 1100 is rounded to 1120 and the last band keeps 3300 - 2240 =
    // 1060.
    s->lastBandHeight = WORD(extent - (bands - 1) * height);
    s->bandExtent = WORD(extent);

    DWORD rowBytes = 0;  // the widest row the encoders send: a scan line, or a rotated column
    if (SURFOBJ* so = EngLockSurface(surface)) {
        // The bitmap was created without initialisation, so it is painted white here.
        std::memset(so->pvBits, 0xFF, so->cjBits);
        const DWORD line = DWORD(so->lDelta < 0 ? -so->lDelta : so->lDelta);
        const DWORD rotated = DWORD(so->sizlBitmap.cy) / 8;
        rowBytes = line > rotated ? line : rotated;
        EngUnlockSurface(so);
    }
    const FLONG hooks = GraphicsMode(s) ? 0x4EB : 0x40B;
    s->compressionBufferSize = CompressionBufferSize(s);
    s->compressionBuffer = static_cast<BYTE*>(DeviceAlloc(s, s->compressionBufferSize));
    // A failure at any of these steps undoes them all and leaves the buffer pointer null.
    // bandSurface is set only at the end, so it never names a surface deleted here.
    if (!EngAssociateSurface(surface, s->engineDevice, hooks) || !s->compressionBuffer ||
        !AllocateRasterRows(s, rowBytes)) {
        DeviceFree(s, s->compressionBuffer);
        s->compressionBuffer = nullptr;
        FreeRasterRows(s);
        EngDeleteSurface(surface);
        return nullptr;
    }
    if (IsPcl(s) && !(Caps(s) & kCapsLimited)) {
        s->capture = NewCapture(s, kCaptureStep);  // none without memory: text then goes out directly
        ResetCapture(s, false);
    }
    s->bandSurface = surface;
    return surface;
}

// Each pointer is cleared after its release, so a later call does not release the same memory
// twice. The vector buffer is released here too, although DrvEnableSurface does not allocate it.
void DrvDisableSurface(DHPDEV dhpdev)
{
    auto* s = reinterpret_cast<DeviceState*>(dhpdev);
    if (!IsValidDevice(s)) return;
    if (s->bandSurface) EngDeleteSurface(s->bandSurface);
    s->bandSurface = nullptr;
    DeviceFree(s, s->compressionBuffer);
    s->compressionBuffer = nullptr;
    FreeRasterRows(s);
    DeviceFree(s, s->capture);
    s->capture = nullptr;
    DeviceFree(s, s->vectorBuffer);
    s->vectorBuffer = nullptr;
}

// Reads bandIndex without advancing it, so the caller moves to the next band. Only the origin
// along the banding axis is stored in the device; the other one keeps its value. Past the last
// band the result is FALSE with (-1, -1).
BOOL NextBandOrigin(DeviceState* s, SURFOBJ*, POINTL* out)
{
    const LONG i = s->bandIndex, h = s->bandHeight;
    if (i >= s->bandCount) {
        *out = POINTL{-1, -1};
        return FALSE;
    }
    if (!s->landscapeBand) {
        s->bandOriginY = SHORT(i * h);
        *out = POINTL{0, i * h};
        return TRUE;
    }
    LONG x;
    if (!IsPcl(s) && s->pagesPerSheet == 2) {
        x = i * h;  // bands from the left
    } else if (i == s->bandCount - 1) {
        const LONG d = s->lastBandHeight;
        // The bitmap keeps its full width for a narrower last band, so it starts left of the page:
        // 1060 - 1120 = -60, and it covers -60 to 1060.
        x = d < h ? d - h : 0;  // the bitmap then ends at the page's left edge
    } else {
        // For a width of 3300 and bands of 1120, the first two bands start at 2180 and 1060.
        x = PageWidthDots(s) - (i + 1) * h;  // bands from the right
    }
    s->bandOriginX = SHORT(x);
    *out = POINTL{x, 0};
    return TRUE;
}

// Unlike NextBandOrigin, this changes nothing in the device. The index is capped at bandCount, and
// landscape subtracts i whole bands from the page width, giving 3300 for band 0 in the example of
// 3300 dots.
void BandOrigin(POINTL* out, const DeviceState* s)
{
    const LONG i = s->bandIndex < s->bandCount ? s->bandIndex : s->bandCount;
    if (s->landscapeBand)
        *out = POINTL{PageWidthDots(s) - i * s->bandHeight, 0};
    else
        *out = POINTL{0, i * s->bandHeight};
}

ULONG DrvDitherColor(DHPDEV dhpdev, ULONG, ULONG rgb, ULONG* out)
{
    DeviceState* s = CheckDevice(dhpdev);
    if (!s) return 0;
    if (!(Caps(s) & kCapsDither) || s->ditherSize != 8 || !out) return DCR_HALFTONE;
    const ULONG r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    // The weights add up to 100, so white gives 25500 / 400 = 63, the last cell, and no colour can
    // index past the table. Pure red gives 7650 / 400 = 19.
    const ULONG level = (30 * r + 59 * g + 11 * b) / 400;
    // Each row of eight pixels goes into the low byte of its own ULONG, so out needs room for
    // eight of them.
    for (int row = 0; row < 8; ++row) out[row] = DitherTable[level][row];
    return DCR_DRIVER;
}

namespace {

struct BrushLayout {
    bool rows;     // a pattern whose rows are kept
    bool convert;  // 16- and 32-bpp pixels become 24-bit colours
    ULONG format, sourceBits, width, height, colors;
    unsigned long long rowBytes, patternBytes, total;
};

// Sizing and filling both use this function, so the allocation and the offsets written into it
// agree as long as the arguments are the same.
BrushLayout LayoutOf(const SURFOBJ* pattern, const XLATEOBJ* xlate, ULONG hatch)
{
    BrushLayout l{};
    l.colors = xlate && (xlate->flXlate & XO_TABLE) && xlate->pulXlate ? xlate->cEntries : 0;
    l.format = pattern ? pattern->iBitmapFormat : BMF_1BPP;
    l.sourceBits = PixelBits(l.format);
    // Rows are kept only for a real pattern in a known format; a hatch number below HS_DDI_MAX
    // needs just the number.
    l.rows = hatch >= HS_DDI_MAX && pattern && l.sourceBits;
    l.convert = l.rows && (l.format == BMF_16BPP || l.format == BMF_32BPP);
    l.width = pattern ? ULONG(pattern->sizlBitmap.cx) : 0;
    l.height = pattern ? ULONG(pattern->sizlBitmap.cy) : 0;
    const ULONG outBits = l.sourceBits >= 16 ? 24 : l.sourceBits;
    // Rows are padded to 32 bits: 10 pixels of 24 bits are 30 bytes stored in 32. The 64-bit
    // arithmetic lets RealizedBrushSize see an oversized total before it is narrowed.
    l.rowBytes = (static_cast<unsigned long long>(l.width) * outBits + 31) / 32 * 4;
    l.patternBytes = l.rows ? l.rowBytes * l.height : 0;
    l.total = sizeof(RealizedBrush) + l.patternBytes + 4ull * l.colors;
    return l;
}

}  // namespace

ULONG RealizedBrushSize(const SURFOBJ* pattern, const XLATEOBJ* xlate, ULONG hatch)
{
    const unsigned long long total = LayoutOf(pattern, xlate, hatch).total;
    // Zero means too large, and DrvRealizeBrush then fails without asking for memory.
    return total > 0x7FFFFFFF ? 0 : ULONG(total);
}

// The buffer must hold at least RealizedBrushSize bytes for these same arguments.
void FillRealizedBrush(RealizedBrush* rb, const SURFOBJ* pattern, XLATEOBJ* xlate, ULONG hatch)
{
    const BrushLayout l = LayoutOf(pattern, xlate, hatch);
    rb->width = l.width;
    rb->height = l.height;
    rb->format = l.convert ? BMF_24BPP : l.format;
    rb->flags = (pattern ? pattern->fjBitmap : 0) | (l.convert ? kBrushConverted : 0);
    rb->colorCount = l.colors;
    rb->colorTableOffset = ULONG(sizeof(RealizedBrush) + l.patternBytes);
    rb->hatch = hatch;
    BYTE* out = rb->Rows();
    for (ULONG y = 0; l.rows && y < l.height; ++y) {
        // lDelta is negative for a bottom-up bitmap. The signed 64-bit product keeps that sign,
        // which an unsigned y would lose.
        const BYTE* in = static_cast<const BYTE*>(pattern->pvScan0) + static_cast<long long>(y) * pattern->lDelta;
        BYTE* row = out + y * l.rowBytes;
        // Clears the padding, since the copies below write only the pixel bytes.
        std::memset(row, 0, size_t(l.rowBytes));
        if (!l.convert) {
            const unsigned long long have = (static_cast<unsigned long long>(l.width) * l.sourceBits + 7) / 8;
            std::memcpy(row, in, size_t(have < l.rowBytes ? have : l.rowBytes));
            continue;
        }
        const ULONG step = l.format == BMF_16BPP ? 2 : 4;
        for (ULONG x = 0; x < l.width; ++x) {
            const BYTE* px = in + x * step;
            const ULONG value =
                step == 2 ? ULONG(px[0] | px[1] << 8) : ULONG(px[0] | px[1] << 8 | px[2] << 16 | ULONG(px[3]) << 24);
            // Converted pixels are translated here, one by one, and stored low byte first. Other
            // formats keep their raw values, and their colour table, if there is one, follows the
            // rows.
            const ULONG c = xlate ? XLATEOBJ_iXlate(xlate, value) : value;
            row[3 * x] = BYTE(c);
            row[3 * x + 1] = BYTE(c >> 8);
            row[3 * x + 2] = BYTE(c >> 16);
        }
    }
    // A nonzero count implies that xlate and its table exist, because LayoutOf checked both.
    if (l.colors) std::memcpy(reinterpret_cast<BYTE*>(rb) + rb->colorTableOffset, xlate->pulXlate, 4ull * l.colors);
}

BOOL DrvRealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* xlate, ULONG hatch)
{
    if (!CheckDevice(target)) return FALSE;
    const ULONG size = RealizedBrushSize(pattern, xlate, hatch);
    auto* rb = size ? static_cast<RealizedBrush*>(BRUSHOBJ_pvAllocRbrush(brush, size)) : nullptr;
    if (!rb) return FALSE;
    FillRealizedBrush(rb, pattern, xlate, hatch);
    return TRUE;
}

BOOL DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
               POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4)
{
    DeviceState* s = CheckDevice(target);
    if (!s || OutputFailed(s) || !s->halftone) return FALSE;
    // Plain and masked copies go through the stretch call at equal size, so that they get the
    // device's colour adjustment and halftoning. A target 100 wide with its source at x = 5 reads
    // 5 to 105.
    if ((rop4 == 0xCCAA || rop4 == 0xCCCC) && targetRect) {
        POINTL zero{0, 0};
        const POINTL at = sourcePoint ? *sourcePoint : zero;
        RECTL from{at.x, at.y, at.x + (targetRect->right - targetRect->left),
                   at.y + (targetRect->bottom - targetRect->top)};
        return EngStretchBlt(target, source, mask, clip, xlate, &s->halftone->colorAdjustment,
                             brushOrigin ? brushOrigin : &zero, targetRect, &from, maskPoint, HALFTONE);
    }
    return EngBitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush, brushOrigin, rop4);
}

BOOL DrvCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                 POINTL* sourcePoint)
{
    return DrvBitBlt(target, source, nullptr, clip, xlate, targetRect, sourcePoint, nullptr, nullptr, nullptr, 0xCCCC);
}

// The caller's colour adjustment and stretch mode are ignored in favour of the device's own and
// HALFTONE, so scaled and unscaled images match.
BOOL DrvStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT*,
                   POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint, ULONG)
{
    DeviceState* s = CheckDevice(target);
    if (!s || OutputFailed(s) || !s->halftone) return FALSE;
    return EngStretchBlt(target, source, mask, clip, xlate, &s->halftone->colorAdjustment, halftoneOrigin, targetRect,
                         sourceRect, maskPoint, HALFTONE);
}

}  // namespace quorvel::driver::render
