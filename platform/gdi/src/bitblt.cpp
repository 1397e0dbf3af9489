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

// A blit's plan once its operands are checked: the ROP's two halves, where
// source, mask and pattern are read from, and how the rows are written.
struct Blit {
    SURFOBJ* trg = nullptr;
    SURFOBJ* src = nullptr;
    SURFOBJ* mask = nullptr;
    unsigned fg = 0, bg = 0;
    bool masked = false, needS = false, needP = false;
    // Source and mask offsets: source x = target x + sdx.
    LONG sdx = 0, sdy = 0, mdx = 0, mdy = 0;
    POINTL brushOrg{0, 0};
    // The pattern: a constant word (solid, or a row of a pattern whose width
    // divides 32) or pixels.
    const MonoPattern* pattern = nullptr;
    std::uint32_t solid = 0;
    bool constantPattern = true;
    SourceReader reader;
    RowOp op = nullptr;
    // A blit within one bitmap reads each source row before it writes, and
    // goes bottom-up when it moves pixels down.
    bool upwards = false;
    // A plain copy of one-bit pixels goes straight into the target row.
    bool direct = false;
    // An operation of the pattern alone with a pattern a word a row fills
    // each row with one value.
    bool patternOnly = false;
};

// The rows' working words, as wide as the widest clip rectangle.
struct RowBuffers {
    std::vector<std::uint32_t> s, p, m;
    void Fit(size_t n)
    {
        if (s.size() >= n) return;
        s.resize(n);
        p.resize(n);
        m.resize(n);
    }
};

// The operands the ROP needs: a readable source, a brush, a one-bit mask.
bool HasOperands(const Blit& b, BRUSHOBJ* brush)
{
    const SURFOBJ* src = b.src;
    return !(b.needS && (!src || !src->pvScan0 || !BitsPerPixel(src->iBitmapFormat))) && !(b.needP && !brush) &&
           !(b.masked && (b.mask->iBitmapFormat != BMF_1BPP || !b.mask->pvScan0));
}

// The area written: the rectangle within the target, and within the source and mask it reads.
bool ClipArea(const Blit& b, const RECTL& rect, RECTL* area)
{
    const RECTL target{0, 0, b.trg->sizlBitmap.cx, b.trg->sizlBitmap.cy};
    if (!Intersect(rect, target, area)) return false;
    if (b.needS) {
        const RECTL s{-b.sdx, -b.sdy, b.src->sizlBitmap.cx - b.sdx, b.src->sizlBitmap.cy - b.sdy};
        if (!Intersect(*area, s, area)) return false;
    }
    if (b.masked) {
        const RECTL m{-b.mdx, -b.mdy, b.mask->sizlBitmap.cx - b.mdx, b.mask->sizlBitmap.cy - b.mdy};
        if (!Intersect(*area, m, area)) return false;
    }
    return true;
}

// The brush as the blit reads it; false for a brush with neither a colour nor a pattern.
bool ReadPattern(Blit& b, BRUSHOBJ* brush)
{
    if (!b.needP) return true;
    Brush* br = BrushOf(brush);
    if (brush->iSolidColor != SOLID_COLOR_NONE) {
        b.solid = brush->iSolidColor ? ~0u : 0u;
    } else if (br && br->mono.w > 0 && br->mono.h > 0) {
        b.pattern = &br->mono;
        b.constantPattern = !b.pattern->rowWords.empty();
    } else {
        return false;
    }
    return true;
}

// A value whose four bytes are one byte, for a fill by memset.
bool OneByte(std::uint32_t v, BYTE* byte)
{
    BYTE bytes[4];
    std::memcpy(bytes, &v, 4);
    *byte = bytes[0];
    return bytes[0] == bytes[1] && bytes[0] == bytes[2] && bytes[0] == bytes[3];
}

// Whole rows of a top-down bitmap n words wide in one value: one fill of the
// block, then each row's edge words put back together. False when the value
// is not one byte repeated (the rows go one by one).
bool FillBlock(const Blit& b, const RECTL& r, size_t n, std::uint32_t edge0, std::uint32_t edge1)
{
    const std::uint32_t v = EvalRop(b.fg, b.solid, 0, 0);
    BYTE byte = 0;
    if (!OneByte(v, &byte)) return false;
    SURFOBJ* trg = b.trg;
    std::vector<std::uint32_t> edges(size_t(r.bottom - r.top) * 2);
    for (LONG y = r.top; y < r.bottom; ++y) {
        edges[size_t(y - r.top) * 2] = LoadWord(Row(trg, y));
        edges[size_t(y - r.top) * 2 + 1] = LoadWord(Row(trg, y) + 4 * (n - 1));
    }
    std::memset(Row(trg, r.top), byte, size_t(r.bottom - r.top) * 4 * n);
    for (LONG y = r.top; y < r.bottom; ++y) {
        BYTE* d = Row(trg, y);
        StoreWord(d, (v & edge0) | (edges[size_t(y - r.top) * 2] & ~edge0));
        StoreWord(d + 4 * (n - 1), (v & edge1) | (edges[size_t(y - r.top) * 2 + 1] & ~edge1));
    }
    return true;
}

// The pattern's word for row y (a constant pattern), or its pixels into `pbuf`.
std::uint32_t PatternRow(const Blit& b, LONG y, const RECTL& r, LONG w0, size_t n, std::uint32_t* pbuf)
{
    const MonoPattern* pattern = b.pattern;
    if (!pattern) return b.solid;
    const LONG py = Mod(y - b.brushOrg.y, pattern->h);
    if (b.constantPattern) {
        const int s = int(Mod(b.brushOrg.x, pattern->w));
        const std::uint32_t l = Swap(pattern->rowWords[size_t(py)]);
        return Swap(s ? (l >> s) | (l << (32 - s)) : l);
    }
    std::fill(pbuf, pbuf + n, 0u);
    const std::uint8_t* prow = &pattern->white[size_t(py) * pattern->w];
    LONG px = Mod(r.left - b.brushOrg.x, pattern->w);
    for (LONG x = r.left; x < r.right; ++x) {
        if (prow[px]) pbuf[size_t((x >> 5) - w0)] |= Swap(0x80000000u >> (x & 31));
        if (++px == pattern->w) px = 0;
    }
    return b.solid;
}

// Row y's words [w0, w0 + n) of rectangle r: source and pattern read, the
// ROP (and the mask's choice between its halves) applied, the edge words'
// bits outside r put back.
void BlitRow(const Blit& b, LONG y, const RECTL& r, LONG w0, size_t n, std::uint32_t edge0, std::uint32_t edge1,
             RowBuffers& buf)
{
    BYTE* d = Row(b.trg, y) + 4 * w0;
    const std::uint32_t old0 = LoadWord(d), old1 = LoadWord(d + 4 * (n - 1));
    if (b.direct) {
        FetchBits(Row(b.src, y + b.sdy), RowBytes(b.src), 32ll * w0 + b.sdx, d, n);
    } else if (b.needS) {
        b.reader.Read(y + b.sdy, w0, n, b.sdx, r.left, r.right, buf.s.data());
    }
    const std::uint32_t pc = PatternRow(b, y, r, w0, n, buf.p.data());
    if (b.direct) {
        // Copied above.
    } else if (b.patternOnly) {
        const std::uint32_t v = EvalRop(b.fg, pc, 0, 0);
        BYTE byte = 0;
        if (OneByte(v, &byte))
            std::memset(d, byte, 4 * n);
        else
            for (size_t i = 0; i < n; ++i) StoreWord(d + 4 * i, v);
    } else if (b.op) {
        b.op(d, buf.s.data(), b.constantPattern ? nullptr : buf.p.data(), pc, n);
    } else {
        FetchBits(Row(b.mask, y + b.mdy), RowBytes(b.mask), 32ll * w0 + b.mdx, reinterpret_cast<BYTE*>(buf.m.data()),
                  n);
        for (size_t i = 0; i < n; ++i) {
            const std::uint32_t p = b.constantPattern ? pc : buf.p[i];
            const std::uint32_t s = buf.s[i], dv = LoadWord(d + 4 * i), m = buf.m[i];
            StoreWord(d + 4 * i, (EvalRop(b.fg, p, s, dv) & m) | (EvalRop(b.bg, p, s, dv) & ~m));
        }
    }
    StoreWord(d, (LoadWord(d) & edge0) | (old0 & ~edge0));
    if (n > 1) StoreWord(d + 4 * (n - 1), (LoadWord(d + 4 * (n - 1)) & edge1) | (old1 & ~edge1));
}

}  // namespace

BOOL BitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate, const RECTL* rect,
            const POINTL* srcPt, const POINTL* maskPt, BRUSHOBJ* brush, const POINTL* brushOrg, ROP4 rop4)
{
    if (!trg || !rect || trg->iBitmapFormat != BMF_1BPP || !trg->pvScan0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Blit b;
    b.trg = trg;
    b.src = src;
    b.mask = mask;
    b.fg = rop4 & 0xFF;
    b.bg = (rop4 >> 8) & 0xFF;
    b.masked = b.fg != b.bg && mask;
    b.needS = UsesS(b.fg) || (b.masked && UsesS(b.bg));
    b.needP = UsesP(b.fg) || (b.masked && UsesP(b.bg));
    if (!HasOperands(b, brush)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const POINTL sp = srcPt ? *srcPt : POINTL{0, 0};
    const POINTL mp = maskPt ? *maskPt : POINTL{0, 0};
    b.brushOrg = brushOrg ? *brushOrg : POINTL{0, 0};
    b.sdx = sp.x - rect->left;
    b.sdy = sp.y - rect->top;
    b.mdx = mp.x - rect->left;
    b.mdy = mp.y - rect->top;
    RECTL area;
    if (!ClipArea(b, *rect, &area)) return TRUE;
    if (!ReadPattern(b, brush)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (b.needS) b.reader.Init(src, xlate);
    b.op = b.masked ? nullptr : RowOpFor(b.fg, b.constantPattern);
    const bool same = b.needS && src->pvScan0 == trg->pvScan0;
    b.upwards = same && b.sdy < 0;
    b.direct = !b.masked && !same && b.fg == 0xCC && b.reader.bpp == 1 && b.reader.oneBitMap == 0;
    b.patternOnly = !b.masked && !UsesS(b.fg) && !UsesD(b.fg) && b.constantPattern;

    std::vector<RECTL> rects;
    ClipRects(clip, area, &rects);
    RowBuffers buf;
    for (const RECTL& r : rects) {
        const LONG w0 = r.left >> 5, w1 = (r.right - 1) >> 5;
        const size_t n = size_t(w1 - w0 + 1);
        buf.Fit(n);
        std::uint32_t edge0 = EdgeMask(r.left & 31, 32), edge1 = EdgeMask(0, ((r.right - 1) & 31) + 1);
        if (n == 1) edge0 = edge1 = edge0 & edge1;
        if (b.patternOnly && !b.pattern && trg->lDelta == LONG(4 * n) && n > 1 && FillBlock(b, r, n, edge0, edge1))
            continue;
        for (LONG k = r.top; k < r.bottom; ++k)
            BlitRow(b, b.upwards ? r.bottom - 1 - (k - r.top) : k, r, w0, n, edge0, edge1, buf);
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
