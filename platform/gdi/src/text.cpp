// Strings of glyphs and EngTextOut: the opaque rectangle, the glyphs' cached
// bitmaps through the foreground brush, then the extra rectangles, clipped.
#include <quorvel/gdi/engine.h>

#include "context_private.h"
#include "font_private.h"
#include "raster_private.h"
#include "rows_private.h"

#include <algorithm>

namespace quorvel::gdi::detail {

namespace {

// prclExtra lists are ended by a rectangle of zeros; a longer one is cut here.
constexpr int kMaxExtraRects = 256;

// Clips r to the painter's bounds, then paints the same horizontal span on each row that is left.
// An empty intersection paints nothing.
void FillRect(ClippedPainter& painter, const RECTL& r)
{
    RECTL in;
    if (!Intersect(r, painter.Bounds(), &in)) return;
    const std::vector<Interval> span{{in.left, in.right}};
    for (LONG y = in.top; y < in.bottom; ++y) painter.Row(y, span);
}

// Draws 1 bpp glyph bitmaps through a brush and a clip. Init must succeed before Empty or Draw is
// used, since it sets up the painter and decides between the two drawing paths: Stamp when the
// painter reports a constant word, a mask buffer otherwise.
class GlyphPainter {
public:
    GlyphPainter(SURFOBJ* so, CLIPOBJ* clip, const RECTL& area) : so_(so), rows_(clip, area) {}
    bool Init(SURFOBJ* so, BRUSHOBJ* brush, const POINTL* origin, MIX mix)
    {
        so_ = so;
        if (!painter_.Init(so, brush, origin, MixToRop3(mix))) return false;
        constant_ = painter_.Constant(&word_);
        return true;
    }
    // True when the clip leaves no rows or the painter reports that it would change nothing, so
    // the caller can skip the whole string.
    bool Empty() const { return rows_.Empty() || painter_.Nop(); }

    void Draw(const GLYPHBITS* gb, POINTL at)
    {
        const LONG w = gb->sizlBitmap.cx, h = gb->sizlBitmap.cy;
        if (w <= 0 || h <= 0) return;
        // Worked in 64 bits so that a position near the end of the LONG range plus the glyph's
        // origin or size cannot wrap.
        const long long gx = static_cast<long long>(at.x) + gb->ptlOrigin.x;
        const long long gy = static_cast<long long>(at.y) + gb->ptlOrigin.y;
        const RECTL& b = rows_.Bounds();
        if (gx >= b.right || gx + w <= b.left || gy >= b.bottom || gy + h <= b.top) return;
        // Glyph rows are padded to whole bytes, not to 32-bit words: a glyph 10 pixels wide takes
        // 2 bytes a row.
        const long rowBytes = (w + 7) / 8;
        // The casts back to LONG hold because Draw has already returned for glyphs wholly outside
        // the bounds, so both ends lie within them.
        const LONG y0 = LONG(std::max<long long>(gy, b.top)), y1 = LONG(std::min<long long>(gy + h, b.bottom));
        const LONG x0 = LONG(std::max<long long>(gx, b.left)), x1 = LONG(std::min<long long>(gx + w, b.right));
        for (LONG y = y0; y < y1; ++y) {
            const BYTE* src = gb->aj + (y - gy) * rowBytes;
            for (const Interval& c : rows_.Row(y)) {
                const LONG l = std::max(x0, c.first), r = std::min(x1, c.second);
                if (l >= r) continue;
                if (constant_) {
                    Stamp(src, rowBytes, gx, y, l, r);
                    continue;
                }
                // First and last 32-pixel words touched by [l, r). r is exclusive, hence r - 1:
                // for l = 30 and r = 64 these are words 0 and 1.
                const LONG w0 = l >> 5, w1 = (r - 1) >> 5;
                const size_t n = size_t(w1 - w0 + 1);
                // The buffer grows but does not shrink, so later spans and glyphs reuse it.
                if (mask_.size() < n) mask_.resize(n);
                // The mask is aligned to the target's words, not to the glyph, so the starting bit
                // is negative when the glyph begins inside the first word.
                FetchBits(src, rowBytes, 32ll * w0 - gx, reinterpret_cast<BYTE*>(mask_.data()), n);
                painter_.Mask(y, l, r, mask_.data());
            }
        }
    }

private:
    // The common case, text in one colour: each target word of [l, r) takes
    // the glyph's 32 bits there straight from its row, no mask buffer.
    void Stamp(const BYTE* src, long rowBytes, long long gx, LONG y, LONG l, LONG r)
    {
        BYTE* d = Row(so_, y);
        const LONG w0 = l >> 5, w1 = (r - 1) >> 5;
        for (LONG w = w0; w <= w1; ++w) {
            // Bits [32 w - gx, + 32) of the row, leftmost in the high bit.
            const long long bit = 32ll * w - gx;
            // Floor division, since plain division would round a negative bit towards zero. With
            // gx = 5 and w = 0, bit is -5, q is -1 and shift is 3.
            const long long q = bit >= 0 ? bit / 8 : -((-bit + 7) / 8);
            const int shift = int(bit - q * 8);
            std::uint64_t acc = 0;
            // Five bytes are needed because 32 bits at an odd shift can straddle that many. Bytes
            // outside the glyph's row read as 0, so neighbouring rows do not leak in.
            for (long long k = q; k < q + 5; ++k) acc = acc << 8 | (k >= 0 && k < rowBytes ? src[k] : 0u);
            // Drops the 8 - shift surplus bits on the right, and the cast drops the shift bits on
            // the left. With shift 3 the 40 bits move right by 5, leaving 5 blank pixels before
            // the glyph.
            std::uint32_t m = Swap(std::uint32_t(acc >> (8 - shift)));
            if (w == w0) m &= EdgeMask(l & 31, 32);
            // Written with r - 1 so that an end on a word boundary keeps the full word: r = 64
            // gives 32, not 0. When w0 equals w1 both edge masks apply to the same word.
            if (w == w1) m &= EdgeMask(0, ((r - 1) & 31) + 1);
            if (!m) continue;
            BYTE* at = d + 4ll * w;
            // Takes the brush's bits where the mask is set and keeps the target's elsewhere, so
            // pixels outside the glyph or the span survive.
            StoreWord(at, (word_ & m) | (LoadWord(at) & ~m));
        }
    }

    SURFOBJ* so_ = nullptr;
    ClipRows rows_;
    SpanPainter painter_;
    bool constant_ = false;
    std::uint32_t word_ = 0;
    std::vector<std::uint32_t> mask_;
};

// Paints in a fixed order: background, glyphs, extra rectangles, so later steps cover earlier
// ones. A brush that fails to initialise returns FALSE at that point, and what was already painted
// stays.
BOOL TextOut(SURFOBJ* so, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* extra, RECTL* opaque, BRUSHOBJ* fore,
             BRUSHOBJ* opaqueBrush, POINTL* org, MIX mix)
{
    RECTL area;
    Font* f = FontOf(pfo);
    if (!f || !pstro || !TargetArea(so, &area)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (f->device) {
        // The driver draws its own fonts.
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (opaque) {
        ClippedPainter painter(so, pco, area);
        // The background is painted with R2_COPYPEN whatever the mix, which governs the glyphs and
        // the extra rectangles.
        if (!painter.Init(opaqueBrush, org, R2_COPYPEN)) return FALSE;
        if (!painter.Empty()) FillRect(painter, *opaque);
    }
    GlyphPainter glyphs(so, pco, area);
    if (!glyphs.Init(so, fore, org, mix)) return FALSE;
    if (!glyphs.Empty()) {
        auto draw = [&](const GLYPHPOS* gp, ULONG n) {
            for (ULONG i = 0; i < n; ++i) glyphs.Draw(GlyphOf(f, gp[i].hg)->Bits(), gp[i].ptl);
        };
        // The string's own array is used when present; otherwise the glyphs come from the engine's
        // String behind the STROBJ.
        if (pstro->pgp) {
            draw(pstro->pgp, pstro->cGlyphs);
        } else if (String* s = StringOf(pstro)) {
            draw(s->glyphs.data(), ULONG(s->glyphs.size()));
        }
    }
    if (extra) {
        ClippedPainter painter(so, pco, area);
        if (!painter.Init(fore, org, mix)) return FALSE;
        for (int i = 0; i < kMaxExtraRects; ++i) {
            const RECTL& r = extra[i];
            // The terminator is tested before the painter, so a rectangle that is empty but not
            // all zeros does not end the list.
            if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) break;
            if (!painter.Empty()) FillRect(painter, r);
        }
    }
    return TRUE;
}

}  // namespace

String* StringOf(STROBJ* so) { return LiveObject<String>(so, kStringMagic); }

}  // namespace quorvel::gdi::detail

using namespace quorvel::gdi::detail;

void STROBJ_vEnumStart(STROBJ* pstro)
{
    EngineCall call("STROBJ_vEnumStart");
    if (String* s = StringOf(pstro)) s->next = 0;
}

// Hands out the next run of glyphs and returns TRUE while more remain. Ten glyphs in batches of 4
// come as 4 and 4 with TRUE, then 2 with FALSE, so the caller must use the run before testing the
// result.
BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* count, GLYPHPOS** glyphs)
{
    EngineCall call("STROBJ_bEnum");
    String* s = StringOf(pstro);
    // Outputs are cleared before validation, so a failed call leaves no stale count or pointer.
    if (count) *count = 0;
    if (glyphs) *glyphs = nullptr;
    if (!s || !count || !glyphs) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(BOOL(FALSE));
    }
    const size_t total = s->glyphs.size();
    const size_t from = std::min(s->next, total);
    // A string with its own array gives it whole.
    const size_t n = s->so.pgp || s->batch == 0 ? total - from : std::min<size_t>(s->batch, total - from);
    *count = ULONG(n);
    *glyphs = n ? s->glyphs.data() + from : nullptr;
    // The position is kept in the String between calls; STROBJ_vEnumStart sets it back to 0.
    s->next = from + n;
    if (call.Logging()) call.Out().Int("count", long(n)).Int("first", long(from));
    return call.Return(BOOL(s->next < total));
}

BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* extra, RECTL* opaque, BRUSHOBJ* fore,
                BRUSHOBJ* opaqueBrush, POINTL* org, MIX mix)
{
    EngineCall call("EngTextOut");
    if (call.Logging()) {
        call.Args().Surface("target", pso).String("string", pstro).Font("font", pfo).Clip("clip", pco);
        call.Args().Rect("extra", extra).Rect("opaque", opaque).Brush("foreground", fore);
        call.Args().Brush("opaqueBrush", opaqueBrush).Point("brushOrigin", org).Hex("mix", mix);
    }
    return call.Return(TextOut(pso, pstro, pfo, pco, extra, opaque, fore, opaqueBrush, org, mix));
}
