// Styled strokes as HP-GL/2 line types. The printer runs a line type's
// pattern along what it draws from the LT on, so each figure (and each place
// where the engine starts the style again) gets a line type of its own,
// begun where the engine's pattern is; a figure that starts in a gap starts
// with the pen moved to where the gap ends. Points go out in sixteenths of a
// dot (the engine's 28.4), so that those moves land where the engine's
// dashes begin.
#include "styled_stroke.h"

#include "output.h"
#include "vector.h"

namespace quorvel::driver::render {

namespace {

constexpr LONG kFractionBits = 4;  // PE numbers in sixteenths of a dot

void Send(DeviceState* s, const char* text, WORD n) { WriteHpgl(s, text, n); }

// "PE" with its numbers in sixteenths.
void BeginEncoded(DeviceState* s)
{
    BYTE b[12] = {'P', 'E', '>'};
    const int n = EncodePeNumber(kFractionBits, b + 3);
    WriteHpgl(s, b, WORD(3 + n));
}

bool Same(POINTFIX a, POINTFIX b) { return a.x == b.x && a.y == b.y; }

LONG Round(double v) { return v >= 0 ? LONG(v + 0.5) : -LONG(-v + 0.5); }

}  // namespace

bool StyledFigures::Add(POINTFIX p, bool reset)
{
    if (pointCount_ >= points_.Size()) return false;
    points_[pointCount_++] = Vertex{p, reset};
    ++figures_[figureCount_ - 1].count;
    return true;
}

bool StyledFigures::Read(PATHOBJ* path, bool closeAll)
{
    PATHDATA pd{};
    ULONG points = 0, records = 0;
    PATHOBJ_vEnumStart(path);
    for (BOOL more = TRUE; more;) {
        more = PATHOBJ_bEnum(path, &pd);
        if (pd.flags & PD_BEZIERS) curves_ = true;
        points += pd.count;
        ++records;
        if (points > 0x1000000 || records > 0x1000000) return false;
    }
    if (curves_) return true;  // no line type draws them as the engine does
    const bool room = points_.Allocate(points ? points : 1);
    if (!figures_.Allocate(records) || !room) return false;
    // The figures as the engine walks them: one begins at a record that begins a subpath, or at
    // any record after a figure ended; the first point of a record that resets the style resets it.
    const LONG ox = s_->bandOriginX * 16, oy = s_->bandOriginY * 16;
    bool open = false;
    PATHOBJ_vEnumStart(path);
    for (BOOL more = TRUE; more;) {
        more = PATHOBJ_bEnum(path, &pd);
        const bool reset = (pd.flags & PD_RESETSTYLE) != 0;
        ULONG i = 0;
        if ((pd.flags & PD_BEGINSUBPATH) || !open) {
            if (!pd.count) continue;
            if (figureCount_ >= figures_.Size()) return false;
            figures_[figureCount_++] = Figure{pointCount_, 0, false};
            if (!Add(POINTFIX{pd.pptfx[0].x + ox, pd.pptfx[0].y + oy}, reset)) return false;
            open = true;
            i = 1;
        }
        for (bool first = true; i < pd.count; ++i, first = false)
            if (!Add(POINTFIX{pd.pptfx[i].x + ox, pd.pptfx[i].y + oy}, reset && first)) return false;
        if (pd.flags & (PD_CLOSEFIGURE | PD_ENDSUBPATH)) {
            figures_[figureCount_ - 1].closed = (pd.flags & PD_CLOSEFIGURE) != 0;
            open = false;
        }
    }
    if (closeAll)
        for (ULONG k = 0; k < figureCount_; ++k) figures_[k].closed = true;
    return true;
}

bool StyledFigures::LineTypeFits(const LineStyle& style, ULONG endCap) const
{
    if (curves_) return false;
    for (ULONG k = 0; k < figureCount_; ++k) {
        const Figure& f = figures_[k];
        const Vertex* p = points_.Data() + f.first;
        bool moves = false;
        for (ULONG i = 0; i < f.count; ++i) {
            const POINTFIX a = p[i].p;
            if (i + 1 == f.count && !(f.closed && f.count > 1)) break;
            const POINTFIX b = p[(i + 1) % f.count].p;
            moves = moves || !Same(a, b);
            // The engine counts a cosmetic line's style in pixels along its longer axis.
            if (style.cosmetic && a.x != b.x && a.y != b.y) return false;
        }
        // A wide line of one point is a dot of its end cap, whatever the style.
        if (!style.cosmetic && !moves && endCap != ENDCAP_BUTT) return false;
    }
    return true;
}

void StyledFigures::EmitFigure(const LineStyle& style, const Figure& f, double* position, bool* sent) const
{
    const Vertex* p = points_.Data() + f.first;
    const LONG h = HpglHeight(s_) * 16;
    // A wide line starts its style again for the whole figure when any record of it says so.
    if (!style.cosmetic)
        for (ULONG i = 0; i < f.count; ++i)
            if (p[i].reset) *position = style.start;
    bool typed = false, encoding = false;
    POINTFIX pen{};
    const ULONG segments = f.closed && f.count > 1 ? f.count : f.count - 1;
    for (ULONG k = 0; k < segments; ++k) {
        const POINTFIX a = p[k].p, b = p[(k + 1) % f.count].p;
        const bool closing = k + 1 == f.count;
        // A cosmetic line starts its style again at the segment into a record that says so.
        if (style.cosmetic && ((k == 0 && p[0].reset) || (!closing && p[k + 1].reset))) {
            *position = style.start;
            typed = false;
        }
        const double length = StyleAdvance(style, a, b);
        double skipped = 0;
        if (!typed) {
            const double gap = GapLeft(style, *position);
            if (gap >= length) {
                *position += length;  // the segment lies in the gap
                continue;
            }
            skipped = gap;
            *position += gap;
            if (encoding) Send(s_, ";", 1);
            SendLineType(s_, style, *position);
            *sent = true;
            // The pen goes where the dash begins.
            pen = a;
            if (gap > 0) {
                const double t = gap / length;
                pen = POINTFIX{Round(a.x + (double(b.x) - a.x) * t), Round(a.y + (double(b.y) - a.y) * t)};
            }
            BeginEncoded(s_);
            Send(s_, "=<", 2);
            EncodePePair(s_, pen.x, LONG(static_cast<long long>(h) - pen.y));
            encoding = typed = true;
        }
        if (!Same(pen, b))
            EncodePePair(s_, LONG(static_cast<long long>(b.x) - pen.x), LONG(static_cast<long long>(pen.y) - b.y));
        pen = b;
        *position += length - skipped;
    }
    if (encoding) Send(s_, ";", 1);
}

void StyledFigures::Emit(const LineStyle& style) const
{
    double position = style.start;
    bool sent = false;
    for (ULONG k = 0; k < figureCount_; ++k)
        if (figures_[k].count) EmitFigure(style, figures_[k], &position, &sent);
    if (sent) Send(s_, "LT", 2);  // other paths are solid until their own style says otherwise
}

}  // namespace quorvel::driver::render
