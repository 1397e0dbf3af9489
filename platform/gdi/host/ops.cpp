// How each op of a script plays into one band.
#include "script_ops.h"

#include "../src/rows_private.h"

#include <cstring>

namespace quorvel::gdi::script_detail {

namespace {

bool NeedsBrush(ROP4 rop4) { return detail::UsesP(rop4 & 0xFF) || detail::UsesP((rop4 >> 8) & 0xFF); }

LONG Clamp(long long v)
{
    return LONG(v > kMaxCoordinate ? kMaxCoordinate : v < -kMaxCoordinate ? -kMaxCoordinate : v);
}

// The colour adjustment a stretch hands on (the platform's defaults).
COLORADJUSTMENT DefaultColorAdjustment()
{
    COLORADJUSTMENT ca{};
    ca.caSize = sizeof ca;
    ca.caRedGamma = ca.caGreenGamma = ca.caBlueGamma = 20000;
    ca.caReferenceWhite = 10000;
    return ca;
}

}  // namespace

POINTL PointOf(const LengthPoint& p, const Resolution& r) { return POINTL{p.x.Dots(r.x), p.y.Dots(r.y)}; }

RECTL RectOf(const LengthPoint& at, const LengthPoint& size, const Resolution& r)
{
    const POINTL a = PointOf(at, r);
    return RECTL{a.x, a.y, Clamp(static_cast<long long>(a.x) + size.x.Dots(r.x)),
                 Clamp(static_cast<long long>(a.y) + size.y.Dots(r.y))};
}

void BltOp::Resolve(const Resolution& r)
{
    const POINTL a = PointOf(at, r);
    rect = RECTL{a.x, a.y, Clamp(static_cast<long long>(a.x) + image.image->width),
                 Clamp(static_cast<long long>(a.y) + image.image->height)};
}

void CopyOp::Resolve(const Resolution& r)
{
    const POINTL a = PointOf(at, r);
    rect = RECTL{a.x, a.y, Clamp(static_cast<long long>(a.x) + image.image->width),
                 Clamp(static_cast<long long>(a.y) + image.image->height)};
}

void DrawEscapeOp::Resolve(const Resolution& r)
{
    rect = RectOf(at, size, r);
    for (int i = 0; i < 3; ++i) dots[i] = PointOf(points[i], r);
}

BOOL FillRectOp::Play(Player& p)
{
    CLIPOBJ* c = p.MakeCallClip(clip.get(), rect);
    if (!c) return TRUE;
    BRUSHOBJ* b = NeedsBrush(rop4) ? p.GetBrush(brush.get()) : nullptr;
    RECTL r = p.ToBand(rect);
    POINTL org = p.ToBand(PointOf(brushOrigin, p.GetResolution()));
    return p.BitBlt(nullptr, nullptr, c, nullptr, &r, nullptr, nullptr, b, &org, rop4);
}

BOOL BltOp::Play(Player& p)
{
    CLIPOBJ* c = p.MakeCallClip(clip.get(), rect);
    if (!c) return TRUE;
    SURFOBJ* src = p.GetImage(image);
    XLATEOBJ* xo = p.GetImageXlate(image);
    SURFOBJ* m = hasMask ? p.GetMask(mask) : nullptr;
    BRUSHOBJ* b = NeedsBrush(rop4) ? p.GetBrush(brush.get()) : nullptr;
    RECTL r = p.ToBand(rect);
    POINTL srcPt{0, 0}, maskPt{0, 0};
    POINTL org = p.ToBand(PointOf(brushOrigin, p.GetResolution()));
    return p.BitBlt(src, m, c, xo, &r, &srcPt, m ? &maskPt : nullptr, b, &org, rop4);
}

BOOL CopyOp::Play(Player& p)
{
    CLIPOBJ* c = p.MakeCallClip(clip.get(), rect);
    if (!c) return TRUE;
    RECTL r = p.ToBand(rect);
    POINTL srcPt{0, 0};
    return p.CopyBits(p.GetImage(image), c, p.GetImageXlate(image), &r, &srcPt);
}

BOOL StretchOp::Play(Player& p)
{
    CLIPOBJ* c = p.MakeCallClip(clip.get(), rect);
    if (!c) return TRUE;
    RECTL r = p.ToBand(rect);
    RECTL src{0, 0, image.image->width, image.image->height};
    POINTL org = p.ToBand(PointOf(brushOrigin, p.GetResolution()));
    COLORADJUSTMENT ca = DefaultColorAdjustment();
    return p.StretchBlt(p.GetImage(image), nullptr, c, p.GetImageXlate(image), &ca, &org, &r, &src, nullptr, mode);
}

BOOL EscapeOp::Play(Player& p)
{
    std::vector<BYTE> out(outSize);
    const ULONG r =
        p.Escape(escape, ULONG(in.size()), in.empty() ? nullptr : in.data(), outSize, outSize ? out.data() : nullptr);
    const DWORD error = GetLastError();
    std::string text =
        "escape " + std::to_string(escape) + ": result " + std::to_string(LONG(r)) + ", error " + std::to_string(error);
    if (outSize) {
        static const char kHex[] = "0123456789ABCDEF";
        text += ", out ";
        for (BYTE b : out) {
            text += kHex[b >> 4];
            text += kHex[b & 15];
        }
    }
    p.Print(text);
    return TRUE;
}

BOOL DrawEscapeOp::Play(Player& p)
{
    CLIPOBJ* c = p.MakeCallClip(clip.get(), rect);
    if (!c) return TRUE;
    RECTL r = p.ToBand(rect);
    std::vector<BYTE> data;
    if (eps) {
        EPSDATA head{};
        head.cbData = DWORD(sizeof head + postscript.size());
        head.nVersion = level;
        for (int i = 0; i < 3; ++i) {
            const POINTL q = p.ToBand(dots[i]);
            head.aptl[i] = POINTFIX{q.x * 16, q.y * 16};
        }
        data.resize(sizeof head + postscript.size());
        std::memcpy(data.data(), &head, sizeof head);
        std::memcpy(data.data() + sizeof head, postscript.data(), postscript.size());
    } else {
        data = in;
    }
    p.DrawEscape(escape, c, &r, ULONG(data.size()), data.empty() ? nullptr : data.data());
    return TRUE;
}

}  // namespace quorvel::gdi::script_detail
