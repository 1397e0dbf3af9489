// Colour translation: pixel values of a source to 0x00BBGGRR colours.
#include <quorvel/gdi/engine.h>

#include "context_private.h"
#include "objects_private.h"

namespace quorvel::gdi::detail {

namespace {

// 5-6-5 pixels, each part widened to 8 bits.
ULONG From565(ULONG p)
{
    // The top bits of a part fill its new low bits, so full stays full: red 31 gives 248 | 7 =
    // 255, where a bare shift would stop at 248.
    const ULONG r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    return ((r << 3) | (r >> 2)) | ((g << 2) | (g >> 4)) << 8 | ((b << 3) | (b >> 2)) << 16;
}

// 0x00RRGGBB as a 24- or 32-bpp pixel reads, to 0x00BBGGRR.
ULONG FromBgr(ULONG p) { return ((p >> 16) & 0xFF) | (p & 0xFF00) | (p & 0xFF) << 16; }

ULONG Direct(ULONG format, ULONG pixel)
{
    switch (format) {
        case BMF_1BPP: return pixel & 1 ? 0xFFFFFF : 0;
        // An index without a palette reads as a grey: 15 gives 0xFFFFFF, 8 gives 0x888888.
        case BMF_4BPP: return (pixel & 15) * 0x111111;
        case BMF_8BPP: return (pixel & 0xFF) * 0x010101;
        case BMF_16BPP: return From565(pixel);
        default: return FromBgr(pixel & 0xFFFFFF);
    }
}

}  // namespace

Xlate* XlateOf(XLATEOBJ* xo) { return LiveObject<Xlate>(xo, kXlateMagic); }

// With an xlate object, its table decides, or else the format kept in its Xlate; the surface's own
// palette counts only without one. An index past the end of a table or palette gives 0, black.
ULONG PixelColor(const SURFOBJ* so, XLATEOBJ* xo, ULONG pixel)
{
    if (xo) {
        if ((xo->flXlate & XO_TABLE) && xo->pulXlate) return pixel < xo->cEntries ? xo->pulXlate[pixel] : 0;
        const Xlate* x = XlateOf(xo);
        return Direct(x ? x->sourceFormat : so->iBitmapFormat, pixel);
    }
    if (const Surface* s = SurfaceOf(const_cast<SURFOBJ*>(so)); s && !s->palette.empty())
        return pixel < s->palette.size() ? s->palette[pixel] : 0;
    return Direct(so->iBitmapFormat, pixel);
}

}  // namespace quorvel::gdi::detail

ULONG XLATEOBJ_iXlate(XLATEOBJ* xo, ULONG color)
{
    quorvel::gdi::detail::EngineCall call("XLATEOBJ_iXlate");
    if (call.Logging()) call.Args().Hex("color", color);
    // No object, or a trivial one, means that source and target values are the same, so the value
    // goes back unchanged.
    if (!xo || (xo->flXlate & XO_TRIVIAL)) return call.Return(color);
    if ((xo->flXlate & XO_TABLE) && xo->pulXlate)
        return call.Return(color < xo->cEntries ? xo->pulXlate[color] : ULONG(0));
    const auto* x = quorvel::gdi::detail::XlateOf(xo);
    return call.Return(quorvel::gdi::detail::Direct(x ? x->sourceFormat : BMF_24BPP, color));
}
