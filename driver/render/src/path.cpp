// Path output in vector mode. A path goes out once per band it meets, with
// the band as its input window; the engine's points are band-relative and
// are moved back onto the page. A path under a clip of many rectangles is
// drawn by the engine into the band, since HP-GL/2 cannot clip with it, and
// so is a styled stroke no line type can draw as the engine does.
#include "path.h"

#include "linestyle.h"
#include "output.h"
#include "styled_stroke.h"
#include "surface.h"
#include "text.h"
#include "vector.h"

#include <cstring>

namespace quorvel::driver::render {

namespace {

constexpr ULONG kFlushPoints = 1500;  // what the printer's polygon buffer takes at once
constexpr ULONG kPatternGrey = 0x7F7F7F;
constexpr ULONG kHatchPenWidth = 147;  // 24.8: the thinnest line

const char* const kHatchFills[6] = {"FT3,20,0", "FT3,20,90", "FT3,20,135", "FT3,20,45", "FT4,20,0", "FT4,20,45"};

// Points of a record on the page, in whole dots.
class PointBuffer {
public:
    explicit PointBuffer(DeviceState* s) : s_(s), points_(s) {}

    POINTL* Take(const PATHDATA& pd)
    {
        if (pd.count > points_.Size() && !points_.Allocate(pd.count)) return nullptr;
        for (ULONG i = 0; i < pd.count; ++i)
            points_[i] = POINTL{(pd.pptfx[i].x >> 4) + s_->bandOriginX, (pd.pptfx[i].y >> 4) + s_->bandOriginY};
        return points_.Data();
    }

private:
    DeviceState* s_;
    DeviceArray<POINTL> points_;
};

void Send(DeviceState* s, const char* text) { WriteHpgl(s, text, WORD(std::strlen(text))); }

// The pen of a stroke: the brush's colour, grey where it has none (a pattern or a dither cell).
ULONG StrokeColorOf(const BRUSHOBJ* brush)
{
    return brush && brush->iSolidColor != SOLID_COLOR_NONE ? brush->iSolidColor : kPatternGrey;
}

// The path's bounds in dots, right and bottom included.
RECTL BoundsOf(PATHOBJ* path)
{
    RECTFX b{};
    PATHOBJ_vGetBounds(path, &b);
    return RECTL{b.xLeft >> 4, b.yTop >> 4, (b.xRight >> 4) + 1, (b.yBottom >> 4) + 1};
}

void EdgeStroke(DeviceState* s, const LINEATTRS* attrs, XFORMOBJ* xform)
{
    if (attrs && (attrs->fl & LA_GEOMETRIC)) RecordPenTransform(s, attrs, xform);
    EdgePolygon(s);
    s->vector.vectorFlags &= ~kVectorPenTransform;
}

// Pattern texts: ",0" per set bit, ",1" per clear bit, from the brush origin's phase.
struct PatternText {
    ULONG zeros = 0, ones = 0;
};

// The realisation keeps the pattern's rows top row first whatever way its
// surface runs (bottom-up ones included), so row y is the y-th from the top.
bool Bit(const RealizedBrush* rb, ULONG x, ULONG y)
{
    const ULONG stride = (rb->width + 31) / 32 * 4;
    const BYTE* p = const_cast<RealizedBrush*>(rb)->Rows() + size_t(y) * stride;
    return p[x / 8] & (0x80 >> (x % 8));
}

// Writes the text into out (when given) and counts its values. The printer tiles the raster fill from
// the page's corner, so its first row and column are the brush's at the page's (0, 0): the brush origin
// is the band's, moved by the band's place on the page.
void Phase(const DeviceState* s, const RealizedBrush* rb, const POINTL* origin, ULONG* x0, ULONG* y0)
{
    const LONG w = LONG(rb->width), h = LONG(rb->height);
    POINTL band{0, 0};
    BandOrigin(&band, s);
    const LONG ox = (origin ? origin->x : 0) + band.x, oy = (origin ? origin->y : 0) + band.y;
    *x0 = ULONG(((-ox % w) + w) % w);
    *y0 = ULONG(((-oy % h) + h) % h);
}

PatternText BuildPattern(const DeviceState* s, const RealizedBrush* rb, const POINTL* origin, char* out)
{
    ULONG x0 = 0, y0 = 0;
    Phase(s, rb, origin, &x0, &y0);
    PatternText t;
    for (ULONG k = 0; k < rb->height; ++k) {
        const ULONG y = (y0 + k) % rb->height;
        for (ULONG i = 0; i < rb->width; ++i) {
            const bool set = Bit(rb, (x0 + i) % rb->width, y);
            set ? ++t.zeros : ++t.ones;
            if (out) {
                *out++ = ',';
                *out++ = set ? '0' : '1';
            }
        }
    }
    return t;
}

void SendLong(DeviceState* s, const char* text, size_t n)
{
    while (n) {
        const WORD part = WORD(n > 0x7FFF ? 0x7FFF : n);
        WriteHpgl(s, text, part);
        text += part;
        n -= part;
    }
}

// The vector buffer: width, height and the cached text, then room for a new one.
struct PatternCache {
    DWORD width, height, used;
    char* Text() { return reinterpret_cast<char*>(this + 1); }
};

BOOL FillWithPattern(DeviceState* s, const RealizedBrush* rb, const POINTL* origin, FLONG options)
{
    s->flags |= kFlagPathState;
    if (rb->format != BMF_1BPP || !rb->width || !rb->height) return TRUE;  // colour patterns are not filled
    const size_t text = size_t(rb->width) * rb->height * 2;
    auto* cache = static_cast<PatternCache*>(s->vectorBuffer);
    if (cache && (cache->width != rb->width || cache->height != rb->height)) {
        DeviceFree(s, cache);
        cache = nullptr;
        s->vectorBuffer = nullptr;
    }
    if (!cache && text <= 0x3FFFFFFF) {
        cache = static_cast<PatternCache*>(DeviceAlloc(s, DWORD(2 * (text + 12))));
        if (cache) {
            cache->width = rb->width;
            cache->height = rb->height;
            cache->used = 0;
            s->vectorBuffer = cache;
        }
    }
    if (!cache) {
        // No room to keep it: counted first, then streamed as it is read.
        const PatternText t = BuildPattern(s, rb, origin, nullptr);
        if (!t.ones) {
            Send(s, "FT10,0");
        } else if (!t.zeros) {
            Send(s, "FT");
        } else {
            HpglPrint(s, "RF8,%d,%d", int(rb->width), int(rb->height));
            char row[2 * 64];
            ULONG x0 = 0, y0 = 0;
            Phase(s, rb, origin, &x0, &y0);
            for (ULONG k = 0; k < rb->height; ++k) {
                size_t n = 0;
                for (ULONG i = 0; i < rb->width; ++i) {
                    row[n++] = ',';
                    row[n++] = Bit(rb, (x0 + i) % rb->width, (y0 + k) % rb->height) ? '0' : '1';
                    if (n == sizeof row) {
                        SendLong(s, row, n);
                        n = 0;
                    }
                }
                SendLong(s, row, n);
            }
            Send(s, "FT11,8");
        }
        FillPolygon(s, 0, options, false);
        return TRUE;
    }
    char* fresh = cache->Text() + text;
    const PatternText t = BuildPattern(s, rb, origin, fresh);
    if (!t.ones) {
        Send(s, "FT10,0");
    } else if (!t.zeros) {
        Send(s, "FT");
    } else if (cache->used == text && std::memcmp(cache->Text(), fresh, text) == 0) {
        Send(s, "FT11,8");  // the printer still holds raster fill 8
    } else {
        HpglPrint(s, "RF8,%d,%d", int(rb->width), int(rb->height));
        SendLong(s, fresh, text);
        Send(s, "FT11,8");
        std::memcpy(cache->Text(), fresh, text);
        cache->used = DWORD(text);
    }
    FillPolygon(s, 0, options, false);
    return TRUE;
}

// A geometric pen's width in dots: its transform scales it as the engine's outline does.
LINEATTRS PenOnThePage(const LINEATTRS* attrs, XFORMOBJ* xform)
{
    LINEATTRS pen = *attrs;
    if (pen.fl & LA_GEOMETRIC) pen.elWidth.e = FLOATL(double(pen.elWidth.e) * PenScale(xform));
    return pen;
}

// A clip HP-GL/2 cannot express: the engine draws the call into the band.
bool ComplexClip(const CLIPOBJ* clip) { return clip && clip->iDComplexity == DC_COMPLEX; }

// A pattern of more than one bit a pixel has no raster fill: the engine draws the call into the band.
bool ColourPattern(BRUSHOBJ* brush)
{
    if (!brush || brush->iSolidColor != SOLID_COLOR_NONE) return false;
    const auto* rb = static_cast<const RealizedBrush*>(BRUSHOBJ_pvGetRbrush(brush));
    if (!rb || rb->hatch < HS_DDI_MAX) return false;
    const ULONG* table = reinterpret_cast<const ULONG*>(reinterpret_cast<const BYTE*>(rb) + rb->colorTableOffset);
    const bool solid = rb->colorCount >= 2 && table[0] == table[1];
    return !solid && rb->format != BMF_1BPP;
}

// Whether each figure of a path closes (a figure runs from a record that begins a subpath to the
// next such record), read before the path is sent: a stroke draws an open figure outside the
// polygon that its closed figures make.
class FigureEnds {
public:
    explicit FigureEnds(DeviceState* s) : closed_(s) {}

    // False when memory runs out.
    bool Read(PATHOBJ* path)
    {
        PATHDATA pd{};
        ULONG records = 0;
        PATHOBJ_vEnumStart(path);
        for (BOOL more = TRUE; more && records < 0x1000000; ++records) more = PATHOBJ_bEnum(path, &pd);
        if (!closed_.Allocate(records)) return false;
        std::memset(closed_.Data(), 0, records);
        // Counted as EmitPath counts them: each record that begins a subpath after the first record
        // begins the next figure.
        ULONG figure = 0;
        PATHOBJ_vEnumStart(path);
        for (ULONG r = 0; r < records; ++r) {
            const BOOL more = PATHOBJ_bEnum(path, &pd);
            if ((pd.flags & PD_BEGINSUBPATH) && r) ++figure;
            if (pd.flags & PD_CLOSEFIGURE) closed_[figure] = true;
            if (!more) break;
        }
        count_ = figure + 1;
        return true;
    }
    bool Closed(ULONG figure) const { return figure < count_ && closed_[figure]; }

private:
    DeviceArray<bool> closed_;
    ULONG count_ = 0;
};

}  // namespace

WORD MixToRop4(MIX mix)
{
    static const BYTE kRop3[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                   0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
    return WORD(kRop3[mix & 0xF] | kRop3[(mix >> 8) & 0xF] << 8);
}

BOOL EmitPath(DeviceState* s, PATHOBJ* path, bool stroke, bool* drawn, XFORMOBJ* xform, const LINEATTRS* attrs)
{
    *drawn = false;
    FigureEnds ends(s);
    if (stroke && !ends.Read(path)) return FALSE;
    PATHOBJ_vEnumStart(path);
    PointBuffer buffer(s);
    bool open = false, first = true, defined = false, joinPending = false, reopen = false, started = false;
    POINTL join{}, current{}, figureStart{};
    ULONG total = 0, figure = 0;
    PATHDATA pd{};
    BOOL more = TRUE;
    BOOL ok = TRUE;
    while (more) {
        more = PATHOBJ_bEnum(path, &pd);
        const FLONG f = pd.flags;
        const bool begins = f & PD_BEGINSUBPATH;
        if (begins && started) ++figure;
        started = true;
        if ((f & PD_BEZIERS) && ((begins ? (pd.count ? pd.count - 1 : 0) : pd.count) % 3)) {
            EngSetLastError(kErrorInvalidParameter);
            ok = FALSE;
            break;
        }
        const POINTL* p = pd.count ? buffer.Take(pd) : nullptr;
        if (pd.count && !p) {
            ok = FALSE;
            break;
        }
        if (begins) {
            joinPending = false;  // a new figure joins nothing
            if (stroke && open && !ends.Closed(figure)) {
                // An open figure is drawn open: the polygon of the closed figures before it is edged
                // first, and a closed figure after it starts another.
                EndPolygon(s);
                if (defined) EdgeStroke(s, attrs, xform);
                open = defined = false;
                reopen = true;
            }
            if (p) {
                MoveToAbsolute(s, p[0], true);
                current = figureStart = p[0];
            }
            if ((first || reopen) && (!stroke || (f & PD_CLOSEFIGURE))) {
                BeginPolygon(s);
                open = true;
                first = reopen = false;
            }
            // A long outline is edged in pieces; a polygon only between its figures, where
            // the move just sent starts the next one.
            if (stroke && total >= kFlushPoints) {
                if (open) {
                    EndPolygon(s);
                    EdgeStroke(s, attrs, xform);
                    BeginPolygon(s);
                    if (p) MoveToAbsolute(s, p[0], true);  // the polygon starts where the figure does
                    defined = false;
                }
                total = 0;
            }
        }
        if (p) {
            if (open) defined = true;
            if (f & PD_BEZIERS) {
                const POINTL* curves = begins ? p + 1 : p;
                const ULONG n = begins ? pd.count - 1 : pd.count;
                if (n) {
                    EncodeBeziers(s, begins ? p[0] : current, curves, n);
                    current = curves[n - 1];
                }
            } else {
                if (joinPending) EncodeSegment(s, join, p[0], true);
                if (pd.count > 1) EncodePolyline(s, p, pd.count, true);
                current = p[pd.count - 1];
            }
            joinPending = more && !(f & PD_CLOSEFIGURE);
            join = current;
            total += pd.count;
        }
        // A closed figure outside a polygon gets its closing edge as a line.
        if (stroke && !open && (f & PD_CLOSEFIGURE) && (current.x != figureStart.x || current.y != figureStart.y)) {
            EncodeSegment(s, current, figureStart, true);
            current = figureStart;
        }
        if (open) {
            if (!more) {
                if (f & (PD_ENDSUBPATH | PD_CLOSEFIGURE)) {
                    EndPolygon(s);
                    open = false;
                }
            } else if ((f & PD_ENDSUBPATH) && (!stroke || ends.Closed(figure + 1))) {
                Send(s, "PM1");  // an open figure next ends the polygon instead
            }
        }
    }
    if (open) EndPolygon(s);
    *drawn = defined;
    return ok;
}

BOOL FillWithBrush(DeviceState* s, SURFOBJ*, FLONG options, BRUSHOBJ* brush, const POINTL* brushOrigin, WORD,
                   const RECTL*, int, int)
{
    if (!GraphicsMode(s)) return TRUE;
    auto* rb = static_cast<RealizedBrush*>(brush ? BRUSHOBJ_pvGetRbrush(brush) : nullptr);
    if (!rb) return FALSE;
    const ULONG* table = reinterpret_cast<const ULONG*>(reinterpret_cast<const BYTE*>(rb) + rb->colorTableOffset);
    const ULONG color = rb->colorCount >= 2 ? table[1] : rb->colorCount ? table[0] : 0;
    const ULONG hatch = rb->hatch;
    if (hatch < HS_DDI_MAX) {
        SetStrokeColor(s, color);
        s->vector.vectorFlags |= kVectorHatched;
        if (s->vector.penWidth != kHatchPenWidth) {
            s->vector.penWidth = kHatchPenWidth;
            HpglPrint(s, "PW%m,1", int(kHatchPenWidth >> 8));
        }
        Send(s, kHatchFills[hatch]);
        FillPolygon(s, 0, options, false);
        return TRUE;
    }
    // The engine realises solid colours and dither cells as a pattern of one colour.
    const bool solid = brush->iSolidColor != SOLID_COLOR_NONE || (rb->colorCount >= 2 && table[0] == table[1]);
    if (solid) {
        FillPolygon(s, color, options, true);
        return TRUE;
    }
    return FillWithPattern(s, rb, brushOrigin, options);
}

BOOL DrvStrokePath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush, POINTL* brushOrigin,
                   LINEATTRS* attrs, MIX mix)
{
    DeviceState* s = CheckDevice(so);
    if (!s || OutputFailed(s) || !path || !attrs) return FALSE;
    if (ComplexClip(clip)) return EngStrokePath(so, path, clip, xform, brush, brushOrigin, attrs, mix);
    // A styled pen prints its dashes as a line type, or the engine draws them into the band.
    LineStyle style;
    StyleFit fit = FitLineStyle(s, attrs, xform, &style);
    StyledFigures figures(s);
    if (fit == StyleFit::kLineType) {
        if (!figures.Read(path, false)) return FALSE;
        if (!figures.LineTypeFits(style, attrs->iEndCap)) fit = StyleFit::kEngine;
    }
    if (fit == StyleFit::kEngine) return EngStrokePath(so, path, clip, xform, brush, brushOrigin, attrs, mix);
    const LINEATTRS pen = PenOnThePage(attrs, xform);
    BeginEmit(s);
    BOOL ok = SetLineAttributes(s, &pen);
    if (ok) {
        SetStrokeColor(s, StrokeColorOf(brush));
        SetTextClip(s, clip);
        if (fit == StyleFit::kLineType) {
            figures.Emit(style);
        } else {
            bool drawn = false;
            ok = EmitPath(s, path, true, &drawn, xform, attrs);
            if (ok && drawn) EdgeStroke(s, attrs, xform);
        }
    }
    return EndEmit(s) && ok && !OutputFailed(s);
}

BOOL DrvFillPath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix,
                 FLONG options)
{
    DeviceState* s = CheckDevice(so);
    if (!s || OutputFailed(s) || !path) return FALSE;
    if (ComplexClip(clip) || ColourPattern(brush)) return EngFillPath(so, path, clip, brush, brushOrigin, mix, options);
    BeginEmit(s);
    const RECTL bounds = BoundsOf(path);
    SetTextClip(s, clip);
    bool drawn = false;
    BOOL ok = EmitPath(s, path, false, &drawn, nullptr, nullptr);
    if (!ok)
        EngSetLastError(kErrorInvalidParameter);
    else
        ok = FillWithBrush(s, so, options, brush, brushOrigin, MixToRop4(mix), &bounds, 0, 1);
    return EndEmit(s) && ok && !OutputFailed(s);
}

BOOL DrvStrokeAndFillPath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* strokeBrush,
                          LINEATTRS* attrs, BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX fillMix, FLONG options)
{
    DeviceState* s = CheckDevice(so);
    if (!s || OutputFailed(s) || !path || !attrs) return FALSE;
    // The outline of a stroke and fill is its figures closed, as the platform's call closes them.
    LineStyle style;
    StyleFit fit = FitLineStyle(s, attrs, xform, &style);
    StyledFigures figures(s);
    if (fit == StyleFit::kLineType) {
        if (!figures.Read(path, true)) return FALSE;
        if (!figures.LineTypeFits(style, attrs->iEndCap)) fit = StyleFit::kEngine;
    }
    if (ComplexClip(clip) || fit == StyleFit::kEngine || ColourPattern(fillBrush))
        return EngStrokeAndFillPath(so, path, clip, xform, strokeBrush, attrs, fillBrush, brushOrigin, fillMix,
                                    options);
    const LINEATTRS pen = PenOnThePage(attrs, xform);
    BeginEmit(s);
    BOOL ok = SetLineAttributes(s, &pen);
    if (ok) {
        SetStrokeColor(s, StrokeColorOf(strokeBrush));
        const RECTL bounds = BoundsOf(path);
        SetTextClip(s, clip);
        bool drawn = false;
        ok = EmitPath(s, path, false, &drawn, xform, attrs);
        if (!ok) EngSetLastError(kErrorInvalidParameter);
        s->vector.vectorFlags &= ~kVectorHatched;
        if (ok) ok = FillWithBrush(s, so, options, fillBrush, brushOrigin, MixToRop4(fillMix), &bounds, 0, 1);
        // The pen again where a hatch fill took its width and colour, then the outline.
        if (ok && (fit == StyleFit::kLineType || (drawn && (s->vector.vectorFlags & kVectorHatched)))) {
            ok = SetLineAttributes(s, &pen);
            SetStrokeColor(s, StrokeColorOf(strokeBrush));
        }
        if (ok && fit == StyleFit::kLineType) {
            figures.Emit(style);
        } else if (ok && drawn) {
            EdgeStroke(s, attrs, xform);
        }
    }
    return EndEmit(s) && ok && !OutputFailed(s);
}

}  // namespace quorvel::driver::render
