// EngBitBlt on 1-bpp targets: every ROP4 by its truth tables over pattern,
// source and destination, a word at a time. Sources of any format meet the
// two-colour target through their translation (white from luminance 128).
#include <quorvel/gdi/engine.h>

#include "context_private.h"
#include "objects_private.h"
#include "rows_private.h"

#include <algorithm>
#include <cstring>

namespace quorvel::gdi::detail {

namespace {

long RowBytes(const SURFOBJ* so) { return long(so->lDelta < 0 ? -so->lDelta : so->lDelta); }

LONG Mod(LONG a, LONG m)
{
    const LONG r = a % m;
    return r < 0 ? r + m : r;
}

// The source side: how a source row becomes target bits.
struct SourceReader {
    const SURFOBJ* so = nullptr;
    int bpp = 0;
    // 1 bpp: 0 raw, 1 inverted, 2 all black, 3 all white.
    int oneBitMap = 0;
    // Indexed formats: white per pixel value.
    std::vector<std::uint8_t> white;
    XLATEOBJ* xlate = nullptr;

    void Init(const SURFOBJ* source, XLATEOBJ* xo)
    {
        so = source;
        xlate = xo;
        bpp = BitsPerPixel(source->iBitmapFormat);
        if (bpp == 1) {
            const bool w0 = IsWhite(PixelColor(source, xo, 0)), w1 = IsWhite(PixelColor(source, xo, 1));
            oneBitMap = !w0 && w1 ? 0 : w0 && !w1 ? 1 : !w0 ? 2 : 3;
        } else if (bpp <= 8) {
            white.resize(size_t(1) << bpp);
            for (ULONG i = 0; i < white.size(); ++i) white[i] = IsWhite(PixelColor(source, xo, i));
        }
    }

    // Target words [w0, w0 + n) of row y from source row sy, target x = source x - dx.
    void Read(LONG sy, LONG w0, size_t n, LONG dx, LONG x0, LONG x1, std::uint32_t* out) const
    {
        const BYTE* row = Row(so, sy);
        if (bpp == 1) {
            FetchBits(row, RowBytes(so), 32ll * w0 + dx, reinterpret_cast<BYTE*>(out), n);
            if (oneBitMap != 0)
                for (size_t i = 0; i < n; ++i) out[i] = oneBitMap == 1 ? ~out[i] : oneBitMap == 2 ? 0 : ~0u;
            return;
        }
        // Pixel by pixel into logical words.
        std::fill(out, out + n, 0u);
        for (LONG x = x0; x < x1; ++x) {
            const ULONG v = ReadPixel(so, x + dx, sy);
            const bool w = bpp <= 8 ? white[v] != 0 : IsWhite(PixelColor(so, xlate, v));
            if (w) {
                const LONG k = (x >> 5) - w0;
                out[k] |= Swap(0x80000000u >> (x & 31));
            }
        }
    }
};

}  // namespace

BOOL BitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, const RECTL* rect,
            const POINTL* srcPt, const POINTL* maskPt, BRUSHOBJ* brush, const POINTL* brushOrg, ROP4 rop4)
{
    if (!trg || !rect || trg->iBitmapFormat != BMF_1BPP || !trg->pvScan0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const unsigned fg = rop4 & 0xFF, bg = (rop4 >> 8) & 0xFF;
    const bool masked = fg != bg && mask;
    const bool needS = UsesS(fg) || (masked && UsesS(bg));
    const bool needP = UsesP(fg) || (masked && UsesP(bg));
    if ((needS && (!src || !src->pvScan0 || !BitsPerPixel(src->iBitmapFormat))) || (needP && !brush) ||
        (masked && (mask->iBitmapFormat != BMF_1BPP || !mask->pvScan0))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const POINTL sp = srcPt ? *srcPt : POINTL{0, 0};
    const POINTL mp = maskPt ? *maskPt : POINTL{0, 0};
    const POINTL bo = brushOrg ? *brushOrg : POINTL{0, 0};
    RECTL area;
    const RECTL target{0, 0, trg->sizlBitmap.cx, trg->sizlBitmap.cy};
    if (!Intersect(*rect, target, &area)) return TRUE;
    // Source and mask offsets: source x = target x + sdx.
    const LONG sdx = sp.x - rect->left, sdy = sp.y - rect->top;
    const LONG mdx = mp.x - rect->left, mdy = mp.y - rect->top;
    if (needS) {
        const RECTL s{-sdx, -sdy, src->sizlBitmap.cx - sdx, src->sizlBitmap.cy - sdy};
        if (!Intersect(area, s, &area)) return TRUE;
    }
    if (masked) {
        const RECTL m{-mdx, -mdy, mask->sizlBitmap.cx - mdx, mask->sizlBitmap.cy - mdy};
        if (!Intersect(area, m, &area)) return TRUE;
    }

    // The pattern: a constant word (solid, or a row of a pattern whose width
    // divides 32) or pixels.
    const MonoPattern* pattern = nullptr;
    std::uint32_t solid = 0;
    bool constantPattern = true;
    if (needP) {
        Brush* b = BrushOf(brush);
        if (brush->iSolidColor != SOLID_COLOR_NONE) {
            solid = brush->iSolidColor ? ~0u : 0u;
        } else if (b && b->mono.w > 0 && b->mono.h > 0) {
            pattern = &b->mono;
            constantPattern = !pattern->rowWords.empty();
        } else {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }

    SourceReader reader;
    if (needS) reader.Init(src, xlate);
    const RowOp op = masked ? nullptr : RowOpFor(fg, constantPattern);
    // A blit within one bitmap reads each source row before it writes, and
    // goes bottom-up when it moves pixels down.
    const bool same = needS && src->pvScan0 == trg->pvScan0;
    const bool upwards = same && sdy < 0;
    // A plain copy of one-bit pixels goes straight into the target row.
    const bool direct = !masked && !same && fg == 0xCC && reader.bpp == 1 && reader.oneBitMap == 0;
    // An operation of the pattern alone with a pattern a word a row fills
    // each row with one value.
    const bool patternOnly = !masked && !UsesS(fg) && !UsesD(fg) && constantPattern;

    std::vector<RECTL> rects;
    ClipRects(clip, area, &rects);
    std::vector<std::uint32_t> sbuf, pbuf, mbuf;
    for (const RECTL& r : rects) {
        const LONG w0 = r.left >> 5, w1 = (r.right - 1) >> 5;
        const size_t n = size_t(w1 - w0 + 1);
        if (sbuf.size() < n) {
            sbuf.resize(n);
            pbuf.resize(n);
            mbuf.resize(n);
        }
        std::uint32_t edge0 = EdgeMask(r.left & 31, 32), edge1 = EdgeMask(0, ((r.right - 1) & 31) + 1);
        if (n == 1) edge0 = edge1 = edge0 & edge1;
        if (patternOnly && !pattern && trg->lDelta == LONG(4 * n) && n > 1) {
            // Whole rows of a top-down bitmap in one value: one fill of the
            // block, then each row's edge words put back together.
            const std::uint32_t v = EvalRop(fg, solid, 0, 0);
            BYTE bytes[4];
            std::memcpy(bytes, &v, 4);
            if (bytes[0] == bytes[1] && bytes[0] == bytes[2] && bytes[0] == bytes[3]) {
                std::vector<std::uint32_t> edges(size_t(r.bottom - r.top) * 2);
                for (LONG y = r.top; y < r.bottom; ++y) {
                    edges[size_t(y - r.top) * 2] = LoadWord(Row(trg, y));
                    edges[size_t(y - r.top) * 2 + 1] = LoadWord(Row(trg, y) + 4 * (n - 1));
                }
                std::memset(Row(trg, r.top), bytes[0], size_t(r.bottom - r.top) * 4 * n);
                for (LONG y = r.top; y < r.bottom; ++y) {
                    BYTE* d = Row(trg, y);
                    StoreWord(d, (v & edge0) | (edges[size_t(y - r.top) * 2] & ~edge0));
                    StoreWord(d + 4 * (n - 1), (v & edge1) | (edges[size_t(y - r.top) * 2 + 1] & ~edge1));
                }
                continue;
            }
        }
        for (LONG k = r.top; k < r.bottom; ++k) {
            const LONG y = upwards ? r.bottom - 1 - (k - r.top) : k;
            BYTE* d = Row(trg, y) + 4 * w0;
            const std::uint32_t old0 = LoadWord(d), old1 = LoadWord(d + 4 * (n - 1));
            if (direct) {
                FetchBits(Row(src, y + sdy), RowBytes(src), 32ll * w0 + sdx, d, n);
            } else if (needS) {
                reader.Read(y + sdy, w0, n, sdx, r.left, r.right, sbuf.data());
            }
            std::uint32_t pc = solid;
            if (pattern) {
                const LONG py = Mod(y - bo.y, pattern->h);
                if (constantPattern) {
                    const int s = int(Mod(bo.x, pattern->w));
                    const std::uint32_t l = Swap(pattern->rowWords[size_t(py)]);
                    pc = Swap(s ? (l >> s) | (l << (32 - s)) : l);
                } else {
                    std::fill(pbuf.begin(), pbuf.begin() + long(n), 0u);
                    const std::uint8_t* prow = &pattern->white[size_t(py) * pattern->w];
                    LONG px = Mod(r.left - bo.x, pattern->w);
                    for (LONG x = r.left; x < r.right; ++x) {
                        if (prow[px]) pbuf[size_t((x >> 5) - w0)] |= Swap(0x80000000u >> (x & 31));
                        if (++px == pattern->w) px = 0;
                    }
                }
            }
            if (direct) {
                // Copied above.
            } else if (patternOnly) {
                const std::uint32_t v = EvalRop(fg, pc, 0, 0);
                BYTE bytes[4];
                std::memcpy(bytes, &v, 4);
                if (bytes[0] == bytes[1] && bytes[0] == bytes[2] && bytes[0] == bytes[3])
                    std::memset(d, bytes[0], 4 * n);
                else
                    for (size_t i = 0; i < n; ++i) StoreWord(d + 4 * i, v);
            } else if (op) {
                op(d, sbuf.data(), constantPattern ? nullptr : pbuf.data(), pc, n);
            } else {
                FetchBits(Row(mask, y + mdy), RowBytes(mask), 32ll * w0 + mdx, reinterpret_cast<BYTE*>(mbuf.data()), n);
                for (size_t i = 0; i < n; ++i) {
                    const std::uint32_t p = constantPattern ? pc : pbuf[i];
                    const std::uint32_t s = sbuf[i], dv = LoadWord(d + 4 * i), m = mbuf[i];
                    StoreWord(d + 4 * i, (EvalRop(fg, p, s, dv) & m) | (EvalRop(bg, p, s, dv) & ~m));
                }
            }
            StoreWord(d, (LoadWord(d) & edge0) | (old0 & ~edge0));
            if (n > 1) StoreWord(d + 4 * (n - 1), (LoadWord(d + 4 * (n - 1)) & edge1) | (old1 & ~edge1));
        }
    }
    return TRUE;
}

}  // namespace quorvel::gdi::detail

using namespace quorvel::gdi::detail;

BOOL EngBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
               POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4)
{
    EngineCall call("EngBitBlt");
    if (call.Logging()) {
        call.Args().Surface("target", target).Surface("source", source).Surface("mask", mask).Clip("clip", clip);
        call.Args().Xlate("xlate", xlate).Rect("rect", targetRect).Point("sourcePoint", sourcePoint);
        call.Args().Point("maskPoint", maskPoint).Brush("brush", brush).Point("brushOrigin", brushOrigin);
        call.Args().Hex("rop4", rop4);
    }
    return call.Return(
        BitBlt(target, source, mask, clip, xlate, targetRect, sourcePoint, maskPoint, brush, brushOrigin, rop4));
}

BOOL EngCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                 POINTL* sourcePoint)
{
    EngineCall call("EngCopyBits");
    if (call.Logging()) {
        call.Args().Surface("target", target).Surface("source", source).Clip("clip", clip).Xlate("xlate", xlate);
        call.Args().Rect("rect", targetRect).Point("sourcePoint", sourcePoint);
    }
    return call.Return(
        BitBlt(target, source, nullptr, clip, xlate, targetRect, sourcePoint, nullptr, nullptr, nullptr, 0xCCCC));
}
