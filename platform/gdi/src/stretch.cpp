// EngStretchBlt on 1-bpp targets: nearest-neighbour scaling (target pixel
// centres mapped onto the source), then HALFTONE thresholds the luminance with
// the Bayer cell phased from the halftone origin and the other modes take the
// nearer of black and white. A mask in source coordinates copies where it is 1.
#include <quorvel/gdi/engine.h>

#include "context_private.h"
#include "objects_private.h"
#include "rows_private.h"

#include <algorithm>

namespace quorvel::gdi::detail {

namespace {

struct Span {
    LONG lo, hi;  // well ordered
    bool flipped;
};

Span Order(LONG a, LONG b) { return a <= b ? Span{a, b, false} : Span{b, a, true}; }

// Source offset (from the source's start) of target pixel i of n over m source pixels.
LONG Nearest(long long i, long long n, long long m) { return LONG(((2 * i + 1) * m) / (2 * n)); }

// The level a luminance asks of the Bayer cell: its halftone level, or
// without halftoning all or nothing from 128 on.
std::uint8_t Level(ULONG lum, bool halftone) { return std::uint8_t(halftone ? BayerLevel(lum) : lum >= 128 ? 64 : 0); }

// The level of each source column [first, end) of the source row drawn,
// read again only when the row changes.
class SourceLevels {
public:
    SourceLevels(SURFOBJ* src, XLATEOBJ* xlate, bool halftone, LONG first, LONG end)
        : src_(src), xlate_(xlate), halftone_(halftone), first_(first), end_(end),
          level_(size_t(std::max<LONG>(0, end - first))), bpp_(BitsPerPixel(src->iBitmapFormat))
    {
        if (bpp_ > 8) return;
        // An indexed source's levels by pixel value, worked out once.
        white_.resize(size_t(1) << bpp_);
        for (ULONG i = 0; i < white_.size(); ++i) white_[i] = Level(Luminance(PixelColor(src, xlate, i)), halftone);
    }

    // The levels of row `srow`, source column `First()` first.
    const std::uint8_t* Of(LONG srow)
    {
        if (srow != row_) Read(srow);
        return level_.data();
    }
    LONG First() const { return first_; }

private:
    void Read(LONG srow)
    {
        row_ = srow;
        for (LONG s = first_; s < end_; ++s) {
            const ULONG v = ReadPixel(src_, s, srow);
            level_[size_t(s - first_)] =
                bpp_ <= 8 ? white_[v] : Level(Luminance(PixelColor(src_, xlate_, v)), halftone_);
        }
    }

    SURFOBJ* src_;
    XLATEOBJ* xlate_;
    bool halftone_;
    LONG first_, end_;
    std::vector<std::uint8_t> level_;
    std::vector<std::uint8_t> white_;
    int bpp_;
    LONG row_ = -1;
};

}  // namespace

BOOL StretchBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, const POINTL* htOrg,
                const RECTL* dstRect, const RECTL* srcRect, const POINTL* maskPt, ULONG mode)
{
    if (!trg || !src || !dstRect || !srcRect || trg->iBitmapFormat != BMF_1BPP || !trg->pvScan0 || !src->pvScan0 ||
        !BitsPerPixel(src->iBitmapFormat) || (mask && (mask->iBitmapFormat != BMF_1BPP || !mask->pvScan0))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Span dx = Order(dstRect->left, dstRect->right), dy = Order(dstRect->top, dstRect->bottom);
    const Span sx = Order(srcRect->left, srcRect->right), sy = Order(srcRect->top, srcRect->bottom);
    const long long dw = (long long)dx.hi - dx.lo, dh = (long long)dy.hi - dy.lo;
    const long long sw = (long long)sx.hi - sx.lo, sh = (long long)sy.hi - sy.lo;
    if (!dw || !dh || !sw || !sh) return TRUE;
    const bool flipX = dx.flipped != sx.flipped, flipY = dy.flipped != sy.flipped;
    const POINTL org = htOrg ? *htOrg : POINTL{0, 0};
    const POINTL mp = maskPt ? *maskPt : POINTL{0, 0};

    RECTL area;
    const RECTL whole{dx.lo, dy.lo, dx.hi, dy.hi};
    const RECTL target{0, 0, trg->sizlBitmap.cx, trg->sizlBitmap.cy};
    if (!Intersect(whole, target, &area)) return TRUE;
    std::vector<RECTL> rects;
    ClipRects(clip, area, &rects);
    if (rects.empty()) return TRUE;

    // Source column of every target column of the area; -1 outside the source.
    std::vector<LONG> column(size_t(area.right - area.left));
    for (LONG x = area.left; x < area.right; ++x) {
        long long i = x - dx.lo;
        if (flipX) i = dw - 1 - i;
        const LONG s = sx.lo + Nearest(i, dw, sw);
        column[size_t(x - area.left)] = s >= 0 && s < src->sizlBitmap.cx ? s : -1;
    }
    SourceLevels levels(src, xlate, mode == HALFTONE, std::max<LONG>(0, sx.lo),
                        std::min<LONG>(src->sizlBitmap.cx, sx.hi));

    std::vector<std::uint32_t> sbuf, mbuf;
    for (const RECTL& r : rects) {
        const LONG w0 = r.left >> 5, w1 = (r.right - 1) >> 5;
        const size_t n = size_t(w1 - w0 + 1);
        sbuf.resize(n);
        mbuf.resize(n);
        for (LONG y = r.top; y < r.bottom; ++y) {
            long long j = y - dy.lo;
            if (flipY) j = dh - 1 - j;
            const LONG srow = sy.lo + Nearest(j, dh, sh);
            if (srow < 0 || srow >= src->sizlBitmap.cy) continue;
            std::uint8_t threshold[8];
            for (int k = 0; k < 8; ++k) threshold[k] = kBayer[(y - org.y) & 7][(k - org.x) & 7];
            const BYTE* mrow = nullptr;
            if (mask) {
                const LONG my = mp.y + (srow - sy.lo);
                if (my < 0 || my >= mask->sizlBitmap.cy) continue;
                mrow = Row(mask, my);
            }
            // The row's pixels (sbuf) where the mask lets them through (mbuf).
            const std::uint8_t* level = levels.Of(srow);
            std::fill(sbuf.begin(), sbuf.end(), 0u);
            std::fill(mbuf.begin(), mbuf.end(), 0u);
            for (LONG x = r.left; x < r.right; ++x) {
                const LONG s = column[size_t(x - area.left)];
                if (s < 0) continue;
                if (mrow) {
                    const LONG mx = mp.x + (s - sx.lo);
                    if (mx < 0 || mx >= mask->sizlBitmap.cx || !((mrow[mx >> 3] >> (7 - (mx & 7))) & 1)) continue;
                }
                const std::uint32_t bit = 0x80000000u >> (x & 31);
                const size_t k = size_t((x >> 5) - w0);
                mbuf[k] |= bit;
                if (threshold[x & 7] < level[size_t(s - levels.First())]) sbuf[k] |= bit;
            }
            BYTE* d = Row(trg, y) + 4 * w0;
            for (size_t i = 0; i < n; ++i) {
                const std::uint32_t m = Swap(mbuf[i]);
                if (!m) continue;
                StoreWord(d + 4 * i, (LoadWord(d + 4 * i) & ~m) | (Swap(sbuf[i]) & m));
            }
        }
    }
    return TRUE;
}

}  // namespace quorvel::gdi::detail

using namespace quorvel::gdi::detail;

BOOL EngStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT* ca,
                   POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect, POINTL* maskPoint, ULONG mode)
{
    EngineCall call("EngStretchBlt");
    if (call.Logging()) {
        call.Args().Surface("target", target).Surface("source", source).Surface("mask", mask).Clip("clip", clip);
        call.Args().Xlate("xlate", xlate).ColorAdjustment("ca", ca).Point("halftoneOrigin", halftoneOrigin);
        call.Args().Rect("rect", targetRect).Rect("sourceRect", sourceRect).Point("maskPoint", maskPoint);
        call.Args().Int("mode", mode);
    }
    return call.Return(
        StretchBlt(target, source, mask, clip, xlate, halftoneOrigin, targetRect, sourceRect, maskPoint, mode));
}
