// How each op of a script plays into one band.
#include "script_private.h"

#include "../src/objects_private.h"
#include "../src/raster_private.h"
#include "../src/rounding_private.h"
#include "../src/rows_private.h"

#include <quorvel/core/hex.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorvel::gdi::script_detail {

namespace {

// A ROP4 holds two ROP3 codes, the low byte for the foreground and the next for the background,
// and a pattern in either one calls for a brush. 0xCCCC, a plain copy in both, gives false, while
// 0xF0CC gives true for its background half.
bool NeedsBrush(ROP4 rop4) { return detail::UsesP(rop4 & 0xFF) || detail::UsesP((rop4 >> 8) & 0xFF); }

// Takes 64 bits so that a sum beyond the range of LONG still arrives whole and can be cut to the
// limit on its own side.
LONG Clamp(long long v)
{
    return LONG(v > kMaxCoordinate ? kMaxCoordinate : v < -kMaxCoordinate ? -kMaxCoordinate : v);
}

// An image's pixels at its place, one a dot.
RECTL ImageAt(const LengthPoint& at, const ImageSpec& image, const Resolution& r)
{
    const POINTL a = PointOf(at, r);
    // The corner is widened before the image size is added, so the sum cannot overflow a LONG.
    // Right and bottom are exclusive: an image 10 wide at x 5 spans 5 to 15.
    return RECTL{a.x, a.y, Clamp(static_cast<long long>(a.x) + image.image->width),
                 Clamp(static_cast<long long>(a.y) + image.image->height)};
}

// The colour adjustment a stretch hands on (the platform's defaults).
COLORADJUSTMENT DefaultColorAdjustment()
{
    // The empty braces leave the remaining adjustments at zero, so just the size, the gammas and
    // the reference white need a value.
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
    // The size is turned into dots by itself and then added to the corner, so a given size covers
    // the same number of dots wherever it stands on the page.
    const POINTL a = PointOf(at, r);
    return RECTL{a.x, a.y, Clamp(static_cast<long long>(a.x) + size.x.Dots(r.x)),
                 Clamp(static_cast<long long>(a.y) + size.y.Dots(r.y))};
}

void BltOp::Resolve(const Resolution& r) { rect = ImageAt(at, image, r); }

void CopyOp::Resolve(const Resolution& r) { rect = ImageAt(at, image, r); }

void DrawEscapeOp::Resolve(const Resolution& r)
{
    // Rectangle and points stay in page dots here; Play moves them, since the band is not known
    // yet.
    rect = RectOf(at, size, r);
    for (int i = 0; i < 3; ++i) dots[i] = PointOf(points[i], r);
}

BOOL FillRectOp::Play(Player& p)
{
    // A null clip means that nothing of the op shows in this band. That is no failure, so the op
    // answers TRUE and the page goes on.
    CLIPOBJ* c = p.MakeCallClip(clip.get(), rect);
    if (!c) return TRUE;
    // GetBrush reads the spec it is handed, so it is asked just when the ROP uses a pattern; other
    // ROPs pass a null brush.
    BRUSHOBJ* b = NeedsBrush(rop4) ? p.GetBrush(brush.get()) : nullptr;
    RECTL r = p.ToBand(rect);
    // The brush origin is fixed to the page and moves with each band. Left unmoved, a pattern
    // would start anew at each band's edge and show a seam.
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
    // The source point stays at 0,0 although the image may begin above the band. With the band at
    // y 100 and the image at y 80, r.top becomes -20 and the clip hides the first 20 rows.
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
    // The whole image is the source. The target rectangle is not cut to the band, because cutting
    // it would change the scale of the stretch; the clip does the cutting.
    RECTL src{0, 0, image.image->width, image.image->height};
    POINTL org = p.ToBand(PointOf(brushOrigin, p.GetResolution()));
    COLORADJUSTMENT ca = DefaultColorAdjustment();
    return p.StretchBlt(p.GetImage(image), nullptr, c, p.GetImageXlate(image), &ca, &org, &r, &src, nullptr, mode);
}

BOOL EscapeOp::Play(Player& p)
{
    // The buffer starts zeroed, so bytes the driver leaves alone print as zeros.
    std::vector<BYTE> out(outSize);
    const ULONG r =
        p.Escape(escape, ULONG(in.size()), in.empty() ? nullptr : in.data(), outSize, outSize ? out.data() : nullptr);
    // Read straight after the escape, before building the text makes calls that could change the
    // thread's last error.
    const DWORD error = GetLastError();
    // The result is printed signed, as escapes report errors as negative numbers: 0xFFFFFFFF reads
    // as -1.
    std::string text =
        "escape " + std::to_string(escape) + ": result " + std::to_string(LONG(r)) + ", error " + std::to_string(error);
    if (outSize) {
        text += ", out " + quorvel::HexString(out.data(), out.size());
    }
    p.Print(text);
    // A refused escape shows in the printed text and does not end the run.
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
        // cbData counts the header and the PostScript behind it, which are copied below into one
        // block without a gap.
        head.cbData = DWORD(sizeof head + postscript.size());
        head.nVersion = level;
        for (int i = 0; i < 3; ++i) {
            const POINTL q = p.ToBand(dots[i]);
            // aptl is in 28.4 fixed point, sixteen units a dot, so dot 10 becomes 160.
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

namespace quorvel::gdi::script_detail {

namespace {

using detail::FloorDiv;

// An empty rectangle adds nothing to the other. Without these tests {0,0,0,0} joined with
// {50,60,70,80} would stretch to the page's corner.
RECTL Union(const RECTL& a, const RECTL& b)
{
    if (a.left >= a.right || a.top >= a.bottom) return b;
    if (b.left >= b.right || b.top >= b.bottom) return a;
    return RECTL{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom)};
}

// How far a geometric pen reaches beyond its path, in pixels.
LONG PenReach(const LineStyle& s, const XFORML& m)
{
    // p, q and r are the entries of the 2x2 part times its transpose. The larger eigenvalue of
    // that product, mean + diff, is the square of the greatest stretch in any direction. Scaling
    // by 2 and 3 gives p 4, q 0, r 9, so 6.5 + 2.5 = 9 and a scale of 3.
    const double p = double(m.eM11) * m.eM11 + double(m.eM12) * m.eM12;
    const double q = double(m.eM11) * m.eM21 + double(m.eM12) * m.eM22;
    const double r = double(m.eM21) * m.eM21 + double(m.eM22) * m.eM22;
    const double mean = (p + r) / 2, diff = std::sqrt(((p - r) / 2) * ((p - r) / 2) + q * q);
    double scale = std::sqrt(mean + diff);
    // The negated test also catches NaN, which fails every comparison; a matrix without a usable
    // stretch counts as scale 1.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    // Half the width, scaled, times the miter limit. The floor of 1.5 covers the corner of a
    // square cap, about 1.41 half widths out. Width 10, scale 3 and limit 10 give 5 * 3 * 10 + 2 =
    // 152.
    const double reach = double(s.width) / 2 * scale * std::max<double>(s.miterLimit, 1.5) + 2;
    // Cut to the limit while still a double, because a huge reach would not fit a LONG.
    return LONG(std::min<double>(std::ceil(reach), kMaxCoordinate));
}

}  // namespace

// Gives 28.4 fixed point, so a length of 2.5 dots becomes 40.
FIX FixOf(const Length& l, ULONG dpi) { return FIX(ScaleLength(l, dpi, 16, 16ll * kMaxCoordinate)); }

LineStyle LineSpec::At(const Resolution& r) const
{
    LineStyle s;
    s.geometric = geometric;
    s.join = join;
    s.cap = cap;
    s.miterLimit = float(miterLimit);
    s.alternate = alternate;
    s.startGap = startGap;
    // A geometric line is measured in dots, with fractions kept to a sixteenth, and takes the
    // horizontal resolution for width and dashes alike. A cosmetic line counts its dashes in style
    // units, which do not depend on the resolution.
    if (geometric) {
        s.width = float(FixOf(width, r.x) / 16.0);
        for (const Length& l : lengths) s.style.push_back(float(FixOf(l, r.x) / 16.0));
        s.state = float(FixOf(lengthState, r.x) / 16.0);
    } else {
        for (LONG u : units) s.style.push_back(float(u));
        s.state = float(unitState);
    }
    return s;
}

void PathOp::Resolve(const Resolution& r)
{
    // Starts afresh, as the same op is resolved again when its script is rendered another time,
    // perhaps at another resolution.
    fix.clear();
    long long l = 0, t = 0, rt = 0, b = 0;
    bool any = false;
    for (const Record& rec : records) {
        PathRecord pr;
        pr.flags = rec.flags;
        for (const LengthPoint& p : rec.points) {
            const POINTFIX q{FixOf(p.x, r.x), FixOf(p.y, r.y)};
            pr.points.push_back(q);
            // The first point seeds the extents; starting from zero would pull the bounds to the
            // page's corner.
            if (!any) {
                l = rt = q.x;
                t = b = q.y;
                any = true;
            }
            l = std::min<long long>(l, q.x);
            t = std::min<long long>(t, q.y);
            rt = std::max<long long>(rt, q.x);
            b = std::max<long long>(b, q.y);
        }
        fix.push_back(std::move(pr));
    }
    if (kind == kStrokeFill) {
        // The platform's stroke and fill closes the open figures before the driver sees them.
        std::vector<detail::PathRecord> engine;
        // The points are moved out and not copied, so fix holds empty records until it is refilled
        // from the closed ones.
        for (PathRecord& q : fix) engine.push_back(detail::PathRecord{q.flags, std::move(q.points)});
        fix.clear();
        for (detail::PathRecord& q : detail::ClosedRecords(engine))
            fix.push_back(PathRecord{q.flags, std::move(q.points)});
    }
    const LineStyle style = line ? line->At(r) : LineStyle{};
    attrs.emplace(style);
    const XFORML m = xform.value_or(XFORML{1, 0, 0, 1, 0, 0});
    xo = MakeXform(m);
    LONG margin = 1;
    if (kind != kFill && style.geometric) margin = PenReach(style, m);
    // FloorDiv rounds towards minus infinity, so a point at -1/16 falls in dot -1. The added 1
    // makes right and bottom exclusive. With margin 1, extents of 35 to 100 sixteenths give 2 - 1
    // = 1 and 6 + 1 + 1 = 8.
    bounds = RECTL{Clamp(FloorDiv(l, 16) - margin), Clamp(FloorDiv(t, 16) - margin),
                   Clamp(FloorDiv(rt, 16) + 1 + margin), Clamp(FloorDiv(b, 16) + 1 + margin)};
}

BOOL PathOp::Play(Player& p)
{
    CLIPOBJ* c = p.MakeCallClip(clip.get(), bounds);
    if (!c) return TRUE;
    const POINTL o = p.Origin();
    // Works on a copy, since fix must stay in page coordinates for the next band.
    std::vector<PathRecord> band = fix;
    for (PathRecord& r : band)
        for (POINTFIX& q : r.points) q = POINTFIX{q.x - o.x * 16, q.y - o.y * 16};
    PathPtr path = MakePath(band);
    // For a fill or a plain stroke this brush does the inking. Stroke and fill uses it for the
    // inside and takes the pen's brush for the line.
    BRUSHOBJ* b = p.GetBrush(brush.get());
    POINTL org = p.ToBand(PointOf(brushOrigin, p.GetResolution()));
    const FLONG mode = winding ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    switch (kind) {
        case kFill: return p.FillPath(path.get(), c, b, &org, mix, mode);
        case kStroke: return p.StrokePath(path.get(), c, xo.get(), b, &org, attrs->Get(), mix);
        case kStrokeFill:
            return p.StrokeAndFillPath(path.get(), c, xo.get(), p.GetBrush(pen.get()), attrs->Get(), b, &org, mix,
                                       mode);
    }
    return TRUE;
}

void TextOp::Resolve(const Resolution& r)
{
    origin = PointOf(at, r);
    opaque = hasOpaque ? RectOf(opaqueAt, opaqueSize, r) : RECTL{0, 0, 0, 0};
    extra.clear();
    for (const auto& [a, s] : extras) extra.push_back(RectOf(a, s, r));
    steps.clear();
    for (const Length& l : dx) steps.push_back(l.Dots(r.x));
}

void TextOp::Realize(Player& p)
{
    // The string is laid out once a page, and its glyph handles and page positions are kept for
    // Play to hand out in each band. Resolve must have run, as origin, steps and rectangles come
    // from it. Clearing first keeps a failure from leaving the former layout behind.
    fo = nullptr;
    handles.clear();
    positions.clear();
    bounds = RECTL{0, 0, 0, 0};
    std::string why;
    // The font belongs to the player's cache and fo merely borrows it; a new device or a changed
    // resolution drops it, and Realize has to run again.
    fo = font ? p.GetFont(font.get(), &why) : p.GetDeviceFont(face, points, transform, &why);
    if (!fo) {
        failure = why;
        p.Print("line " + std::to_string(line) + ": " + (font ? "text" : "text-device") + ": " + why);
        return;
    }
    StringSetup s;
    s.text = text;
    s.origin = origin;
    s.batch = batch;
    s.codePage = codePage;
    s.accel = accel;
    if (perGlyph && !steps.empty()) {
        POINTL at = origin;
        // One position for each unit of text; glyphs past the last step do not advance. From x
        // 100, steps 10 and 20 place four glyphs at 100, 110, 130 and 130.
        for (size_t i = 0; i < text.size(); ++i) {
            s.positions.push_back(at);
            at.x = Clamp(static_cast<long long>(at.x) + (i < steps.size() ? steps[i] : 0));
        }
    }
    StringPtr page = MakeString(fo, s);
    if (!page) return;
    auto* str = page.get();
    GLYPHPOS* gp = nullptr;
    ULONG n = 0;
    STROBJ_vEnumStart(str);
    bool more = true;
    while (more) {
        // The enumerator hands out glyphs in batches and may reuse its array, so each batch is
        // copied at once. FALSE can come along with the last batch, which is why the answer is
        // tested after the copying.
        more = STROBJ_bEnum(str, &n, &gp) != FALSE;
        for (ULONG i = 0; i < n; ++i) {
            handles.push_back(gp[i].hg);
            positions.push_back(gp[i].ptl);
        }
        // An empty batch ends the loop even if more was promised, or it could run for ever.
        if (n == 0) break;
    }
    flAccel = str->flAccel;
    // Glyphs with positions of their own must not be declared as default placed, or a driver could
    // ignore the positions. Flags given by the script are left as they are.
    if (perGlyph && !accel) flAccel &= ~FLONG(SO_FLAG_DEFAULT_PLACEMENT);
    // The bounds take in the opaque and extra rectangles, since PlayBand skips a band that the
    // bounds miss.
    bounds = str->rclBkGround;
    if (hasOpaque) bounds = Union(bounds, opaque);
    for (const RECTL& r : extra) bounds = Union(bounds, r);
}

BOOL TextOp::Play(Player& p)
{
    if (!fo) return TRUE;
    CLIPOBJ* c = p.MakeCallClip(clip.get(), bounds);
    if (!c) return TRUE;
    StringSetup s;
    s.text = text;
    // Reusing the handles and positions found by Realize keeps a line of text the same in each
    // band it crosses.
    s.handles = handles;
    s.origin = p.ToBand(origin);
    for (const POINTL& q : positions) s.positions.push_back(p.ToBand(q));
    s.accel = flAccel;
    s.batch = batch;
    s.codePage = codePage;
    StringPtr str = MakeString(fo, s);
    if (!str) return FALSE;
    RECTL band = p.ToBand(opaque);
    std::vector<RECTL> list;
    for (const RECTL& r : extra) list.push_back(p.ToBand(r));
    // TextOut gets no count for the extra rectangles; an empty one marks the end of the list.
    if (!list.empty()) list.push_back(RECTL{0, 0, 0, 0});
    BRUSHOBJ* foreground = p.GetBrush(fore.get());
    BRUSHOBJ* background = hasOpaque ? p.GetBrush(back.get()) : nullptr;
    POINTL org = p.ToBand(PointOf(brushOrigin, p.GetResolution()));
    // A MIX holds the foreground mode in its low byte and the background mode in the next. The
    // shift binds before the or, so copy pen, 13, gives 0x0D0D.
    return p.TextOut(str.get(), fo, c, list.empty() ? nullptr : list.data(), hasOpaque ? &band : nullptr, foreground,
                     background, &org, R2_COPYPEN | R2_COPYPEN << 8);
}

}  // namespace quorvel::gdi::script_detail
