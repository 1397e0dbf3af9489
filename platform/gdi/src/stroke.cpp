// Lines and the path services: cosmetic lines a pixel wide with their style,
// geometric lines widened through the pen's transform into pieces filled by
// the winding rule, and fills. Pieces are built as a path point plus a
// rounded offset, so a path moved by whole pixels draws the same pixels moved.
#include <quorvel/gdi/engine.h>

#include "context_private.h"
#include "raster_private.h"
#include "rounding_private.h"

#include <algorithm>
#include <cmath>

namespace quorvel::gdi::detail {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Round joins and caps stay within a quarter pixel (28.4 units) of the circle.
constexpr double kCircleTolerance = 4;
constexpr int kMinCircleSides = 8, kMaxCircleSides = 256;
// Widths beyond this many device pixels are refused.
constexpr double kMaxPenPixels = 1 << 20;
// Styles longer than this many entries are refused.
constexpr ULONG kMaxStyleEntries = 1024;

LONG Round(double v) { return LONG(std::llround(v)); }

// ---- Cosmetic lines -----------------------------------------------------------

// Where a cosmetic line's style is: positions in 1/den style units (alternate
// lines count pixels).
struct CosmeticStyle {
    bool alternate = false, styled = false, startGap = false;
    std::vector<long long> ends;  // cumulative ends of the entries, times den
    long long period = 0;
    long long start = 0;

    bool On(long long pos) const
    {
        if (alternate) return ((pos % 2) + 2) % 2 == 0;
        if (!styled) return true;
        long long p = pos % period;
        if (p < 0) p += period;
        const size_t k = size_t(std::upper_bound(ends.begin(), ends.end(), p) - ends.begin());
        return (k % 2 == 0) != startGap;
    }
};

bool MakeCosmeticStyle(const LINEATTRS& la, LONG den, CosmeticStyle* s)
{
    s->alternate = (la.fl & LA_ALTERNATE) != 0;
    s->startGap = (la.fl & LA_STARTGAP) != 0;
    s->start = la.elStyleState.l;
    if (s->alternate || !la.pstyle || la.cstyle == 0) return true;
    if (la.cstyle > kMaxStyleEntries) return false;
    s->styled = true;
    // An odd count runs twice a period, dashes and gaps changing places.
    const ULONG n = la.cstyle % 2 ? 2 * la.cstyle : la.cstyle;
    long long sum = 0;
    for (ULONG i = 0; i < n; ++i) {
        const LONG e = la.pstyle[i % la.cstyle].l;
        if (e <= 0 || e > (1 << 20)) return false;
        sum += static_cast<long long>(e) * den;
        s->ends.push_back(sum);
    }
    s->period = sum;
    return true;
}

// The pixels of a cosmetic segment from a to b (28.4): for an x-major line
// each column whose centre lies in [a.x, b.x) takes the row holding the
// line there; y-major alike. The last pixel belongs to the next segment.
// `pos` advances by the style step per pixel.
void SegmentPixels(POINTFIX a, POINTFIX b, const RECTL& limit, const StyleSteps& steps, const CosmeticStyle& style,
                   long long* pos, std::vector<std::pair<LONG, LONG>>* pixels)
{
    const long long dx = static_cast<long long>(b.x) - a.x, dy = static_cast<long long>(b.y) - a.y;
    if (dx == 0 && dy == 0) return;
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    // Major axis m, minor axis n, in that order.
    const long long am = xMajor ? a.x : a.y, an = xMajor ? a.y : a.x;
    const long long dm = xMajor ? dx : dy, dn = xMajor ? dy : dx;
    const long long bm = am + dm;
    const LONG lo = xMajor ? limit.left : limit.top, hi = xMajor ? limit.right : limit.bottom;
    const LONG nlo = xMajor ? limit.top : limit.left, nhi = xMajor ? limit.bottom : limit.right;
    const long long step = xMajor ? steps.x : steps.y;
    long long first, last;  // pixel indexes along the major axis, inclusive
    int dir;
    if (dm > 0) {
        first = CeilDiv(am - 8, 16);
        last = CeilDiv(bm - 8, 16) - 1;
        dir = 1;
    } else {
        first = FloorDiv(am - 8, 16);
        last = FloorDiv(bm - 8, 16) + 1;
        dir = -1;
    }
    const long long count = dir > 0 ? last - first + 1 : first - last + 1;
    if (count <= 0) return;
    // Only the pixels of the limit's span are visited.
    long long from = dir > 0 ? std::max<long long>(first, lo) : std::min<long long>(first, hi - 1);
    long long to = dir > 0 ? std::min<long long>(last, hi - 1) : std::max<long long>(last, lo);
    for (long long i = from; dir > 0 ? i <= to : i >= to; i += dir) {
        const long long k = dir > 0 ? i - first : first - i;
        const long long c = 16 * i + 8;
        // n = an + (c - am) dn / dm, the pixel holding it: floor(n / 16).
        const long long j = FloorDiv(an * dm + (c - am) * dn, 16 * dm);
        if (j < nlo || j >= nhi) continue;
        if (!style.On(*pos + k * step)) continue;
        pixels->push_back(xMajor ? std::make_pair(LONG(j), LONG(i)) : std::make_pair(LONG(i), LONG(j)));
    }
    *pos += count * step;
}

BOOL StrokeCosmetic(SURFOBJ* so, const Path& path, CLIPOBJ* clip, BRUSHOBJ* brush, const POINTL* org,
                    const LINEATTRS& la, MIX mix)
{
    RECTL area;
    if (!TargetArea(so, &area)) return FALSE;
    const StyleSteps steps = StyleStepsOf(so);
    CosmeticStyle style;
    if (!MakeCosmeticStyle(la, steps.den, &style)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ClippedPainter painter(so, clip, area);
    if (!painter.Init(brush, org, mix)) return FALSE;
    if (painter.Empty()) return TRUE;
    const RECTL& limit = painter.Bounds();
    std::vector<std::pair<LONG, LONG>> pixels;  // (y, x)
    long long pos = style.start;
    for (const Figure& f : Figures(path)) {
        const size_t n = f.points.size();
        if (f.resetStyle[0]) pos = style.start;
        for (size_t i = 0; i + 1 < n; ++i) {
            if (f.resetStyle[i + 1]) pos = style.start;
            SegmentPixels(f.points[i], f.points[i + 1], limit, steps, style, &pos, &pixels);
        }
        if (f.closed && n > 1) SegmentPixels(f.points[n - 1], f.points[0], limit, steps, style, &pos, &pixels);
    }
    // Each pixel once, whatever the mix.
    std::sort(pixels.begin(), pixels.end());
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    std::vector<Interval> spans;
    for (size_t i = 0; i < pixels.size();) {
        const LONG y = pixels[i].first;
        spans.clear();
        for (; i < pixels.size() && pixels[i].first == y; ++i) {
            const LONG x = pixels[i].second;
            if (!spans.empty() && spans.back().second == x)
                ++spans.back().second;
            else
                spans.emplace_back(x, x + 1);
        }
        painter.Row(y, spans);
    }
    return TRUE;
}

// ---- Geometric lines ------------------------------------------------------------

struct Vec {
    double x = 0, y = 0;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double DotP(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double Cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double Length(Vec a) { return std::sqrt(DotP(a, a)); }

// The pen's transform, world to device, without its offset.
struct Pen {
    double a = 1, b = 0, c = 0, d = 1;  // x' = a x + c y, y' = b x + d y
    double ia = 1, ib = 0, ic = 0, id = 1;
    double half = 0;  // half the width, world units
    double maxScale = 1;

    // A world vector as a device offset in 28.4.
    POINTFIX Offset(Vec w) const { return POINTFIX{Round(16 * (a * w.x + c * w.y)), Round(16 * (b * w.x + d * w.y))}; }
    // A device difference in 28.4 as a world vector.
    Vec World(double dx, double dy) const { return {(ia * dx + ic * dy) / 16, (ib * dx + id * dy) / 16}; }
};

bool MakePen(const XFORML& m, float width, Pen* pen)
{
    pen->a = m.eM11;
    pen->b = m.eM12;
    pen->c = m.eM21;
    pen->d = m.eM22;
    double det = pen->a * pen->d - pen->b * pen->c;
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) {
        // A singular transform: the width is taken in device pixels.
        pen->a = pen->d = 1;
        pen->b = pen->c = 0;
        det = 1;
    }
    pen->ia = pen->d / det;
    pen->ib = -pen->b / det;
    pen->ic = -pen->c / det;
    pen->id = pen->a / det;
    pen->half = double(width) / 2;
    // The largest singular value: how far the pen reaches in device pixels.
    const double p = pen->a * pen->a + pen->b * pen->b, q = pen->a * pen->c + pen->b * pen->d,
                 r = pen->c * pen->c + pen->d * pen->d;
    const double mean = (p + r) / 2, diff = std::sqrt(((p - r) / 2) * ((p - r) / 2) + q * q);
    pen->maxScale = std::sqrt(mean + diff);
    return std::isfinite(pen->half) && pen->half > 0 && pen->half * pen->maxScale * 2 <= kMaxPenPixels;
}

POINTFIX Add(POINTFIX p, POINTFIX o) { return POINTFIX{p.x + o.x, p.y + o.y}; }
POINTFIX Sub(POINTFIX p, POINTFIX o) { return POINTFIX{p.x - o.x, p.y - o.y}; }

class Widener {
public:
    Widener(const Pen& pen, const LINEATTRS& la, const RECTL& limit, std::vector<Polygon>* out)
        : pen_(pen), la_(la), out_(out)
    {
        // The limit in 28.4.
        limit_ = RECTL{limit.left * 16, limit.top * 16, limit.right * 16, limit.bottom * 16};
        const double r = 16 * pen.half * pen.maxScale;
        sides_ = r > kCircleTolerance ? int(std::ceil(kPi / std::acos(1 - kCircleTolerance / r))) : kMinCircleSides;
        sides_ = std::clamp(sides_, kMinCircleSides, kMaxCircleSides);
        miterLimit_ = std::max<double>(1, la.eMiterLimit);
        reach_ = static_cast<long long>(std::ceil(r * std::max(miterLimit_, 1.5))) + 32;
    }

    // Where a piece can still reach the limit: the limit grown by the reach (28.4).
    RECTL Reach() const
    {
        const auto grow = [&](long long v, long long by) {
            return LONG(std::clamp<long long>(v + by, -(1ll << 31), (1ll << 31) - 1));
        };
        return RECTL{grow(limit_.left, -reach_), grow(limit_.top, -reach_), grow(limit_.right, reach_),
                     grow(limit_.bottom, reach_)};
    }

    // One polyline of device points (no two in a row equal).
    void Polyline(const std::vector<POINTFIX>& p, bool closed)
    {
        const size_t n = p.size();
        if (n == 0) return;
        if (n == 1) {
            Point(p[0]);
            return;
        }
        std::vector<Vec> u(n);  // world unit direction of segment i (to i + 1)
        const size_t segs = closed ? n : n - 1;
        for (size_t i = 0; i < segs; ++i) {
            const POINTFIX a = p[i], b = p[(i + 1) % n];
            const Vec w = pen_.World(double(b.x) - a.x, double(b.y) - a.y);
            const double len = Length(w);
            u[i] = len > 0 ? w * (1 / len) : Vec{1, 0};
            const POINTFIX o = pen_.Offset(Normal(u[i]));
            Piece({Add(a, o), Add(b, o), Sub(b, o), Sub(a, o)});
        }
        for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) Join(p[i], u[(i + segs - 1) % segs], u[i]);
        if (!closed) {
            Cap(p[0], u[0] * -1);
            Cap(p[n - 1], u[segs - 1]);
        }
    }

private:
    Vec Normal(Vec u) const { return Vec{-u.y, u.x} * pen_.half; }

    // A piece turned positive, when it meets the limit and has an area.
    void Piece(Polygon poly)
    {
        LONG l = poly[0].x, t = poly[0].y, r = l, b = t;
        for (const POINTFIX& q : poly) {
            l = std::min(l, q.x);
            t = std::min(t, q.y);
            r = std::max(r, q.x);
            b = std::max(b, q.y);
        }
        if (r < limit_.left - 16 || l > limit_.right + 16 || b < limit_.top - 16 || t > limit_.bottom + 16) return;
        long long area = 0;
        for (size_t i = 0; i < poly.size(); ++i) {
            const POINTFIX& a = poly[i];
            const POINTFIX& c = poly[(i + 1) % poly.size()];
            area += static_cast<long long>(a.x) * c.y - static_cast<long long>(c.x) * a.y;
        }
        if (area == 0) return;
        if (area < 0) std::reverse(poly.begin(), poly.end());
        out_->push_back(std::move(poly));
    }

    bool Near(POINTFIX v) const
    {
        return v.x >= limit_.left - reach_ && v.x <= limit_.right + reach_ && v.y >= limit_.top - reach_ &&
               v.y <= limit_.bottom + reach_;
    }

    void Circle(POINTFIX v)
    {
        if (!Near(v)) return;
        Polygon poly;
        for (int k = 0; k < sides_; ++k) {
            const double t = 2 * kPi * k / sides_;
            poly.push_back(Add(v, pen_.Offset(Vec{std::cos(t), std::sin(t)} * pen_.half)));
        }
        Piece(std::move(poly));
    }

    void Point(POINTFIX v)
    {
        if (la_.iEndCap == ENDCAP_ROUND) {
            Circle(v);
        } else if (la_.iEndCap == ENDCAP_SQUARE) {
            const double h = pen_.half;
            Piece({Add(v, pen_.Offset({-h, -h})), Add(v, pen_.Offset({h, -h})), Add(v, pen_.Offset({h, h})),
                   Add(v, pen_.Offset({-h, h}))});
        }
    }

    // The end of a line at v, heading out along u.
    void Cap(POINTFIX v, Vec u)
    {
        if (la_.iEndCap == ENDCAP_ROUND) {
            Circle(v);
        } else if (la_.iEndCap == ENDCAP_SQUARE) {
            const POINTFIX o = pen_.Offset(Normal(u)), e = pen_.Offset(u * pen_.half);
            Piece({Add(v, o), Add(Add(v, o), e), Add(Sub(v, o), e), Sub(v, o)});
        }
    }

    // The join at v from direction u1 into u2.
    void Join(POINTFIX v, Vec u1, Vec u2)
    {
        const double cross = Cross(u1, u2), dot = DotP(u1, u2);
        if (std::fabs(cross) < 1e-9 && dot > 0) return;  // straight on
        if (la_.iJoin == JOIN_ROUND) {
            Circle(v);
            return;
        }
        // The outer side: away from the turn.
        const double s = cross > 0 ? -1 : 1;
        const Vec n1 = Vec{-u1.y, u1.x} * s, n2 = Vec{-u2.y, u2.x} * s;
        const POINTFIX o1 = pen_.Offset(n1 * pen_.half), o2 = pen_.Offset(n2 * pen_.half);
        const double ndot = DotP(n1, n2);
        if (la_.iJoin == JOIN_MITER && 1 + ndot > 1e-9 && std::sqrt(2 / (1 + ndot)) <= miterLimit_) {
            const POINTFIX m = pen_.Offset((n1 + n2) * (pen_.half / (1 + ndot)));
            Piece({v, Add(v, o1), Add(v, m), Add(v, o2)});
            return;
        }
        Piece({v, Add(v, o1), Add(v, o2)});
    }

    const Pen& pen_;
    const LINEATTRS& la_;
    std::vector<Polygon>* out_;
    RECTL limit_;
    int sides_ = kMinCircleSides;
    double miterLimit_ = 10;
    long long reach_ = 0;
};

// The part [t0, t1] (fractions) of segment a-b inside box; false when none.
bool SegmentInside(POINTFIX a, POINTFIX b, const RECTL& box, double* t0, double* t1)
{
    *t0 = 0;
    *t1 = 1;
    const double d[2] = {double(b.x) - a.x, double(b.y) - a.y};
    const double from[2] = {double(a.x), double(a.y)};
    const double lo[2] = {double(box.left), double(box.top)}, hi[2] = {double(box.right), double(box.bottom)};
    for (int k = 0; k < 2; ++k) {
        if (d[k] == 0) {
            if (from[k] < lo[k] || from[k] > hi[k]) return false;
            continue;
        }
        double e0 = (lo[k] - from[k]) / d[k], e1 = (hi[k] - from[k]) / d[k];
        if (e0 > e1) std::swap(e0, e1);
        *t0 = std::max(*t0, e0);
        *t1 = std::min(*t1, e1);
    }
    return *t0 <= *t1;
}

// The dashes of a polyline by a geometric style (world units): each an open
// polyline; points on the way are the path's plus the cut points. Only the
// part of each segment inside `box` (where a piece can reach the target) is
// cut into dashes; the style runs on over the rest, so a long line costs what
// is seen of it.
void Dashes(const Pen& pen, const LINEATTRS& la, const std::vector<POINTFIX>& p, bool closed, const RECTL& box,
            double* pos, std::vector<std::vector<POINTFIX>>* out)
{
    const ULONG n = la.cstyle % 2 ? 2 * la.cstyle : la.cstyle;
    std::vector<double> ends;
    double sum = 0;
    for (ULONG i = 0; i < n; ++i) {
        sum += la.pstyle[i % la.cstyle].e;
        ends.push_back(sum);
    }
    const bool startGap = (la.fl & LA_STARTGAP) != 0;
    auto on = [&](double at, double* until) {
        double q = std::fmod(at, sum);
        if (q < 0) q += sum;
        const size_t k = size_t(std::upper_bound(ends.begin(), ends.end(), q) - ends.begin());
        *until = at + (ends[std::min(k, ends.size() - 1)] - q);
        return (k % 2 == 0) != startGap;
    };
    std::vector<POINTFIX> current;
    const size_t segs = closed ? p.size() : p.size() - 1;
    for (size_t i = 0; i < segs; ++i) {
        const POINTFIX a = p[i], b = p[(i + 1) % p.size()];
        const double len = Length(pen.World(double(b.x) - a.x, double(b.y) - a.y));
        double in0 = 0, in1 = 0;
        if (!SegmentInside(a, b, box, &in0, &in1)) {
            if (!current.empty()) {
                out->push_back(std::move(current));
                current.clear();
            }
            *pos += len;
            continue;
        }
        if (in0 > 0 && !current.empty()) {
            out->push_back(std::move(current));
            current.clear();
        }
        double t = in0 * len;
        const double end = in1 * len;
        int guard = 0;
        while (t < end && guard++ < 100000) {
            double until;
            const bool dash = on(*pos + t, &until);
            const double stop = std::min(end, t + std::max(until - *pos - t, 1e-9));
            const POINTFIX from{a.x + Round((double(b.x) - a.x) * t / len), a.y + Round((double(b.y) - a.y) * t / len)};
            const POINTFIX to{a.x + Round((double(b.x) - a.x) * stop / len),
                              a.y + Round((double(b.y) - a.y) * stop / len)};
            if (dash) {
                if (current.empty() || current.back().x != from.x || current.back().y != from.y)
                    current.push_back(from);
                if (current.back().x != to.x || current.back().y != to.y) current.push_back(to);
            } else if (!current.empty()) {
                out->push_back(std::move(current));
                current.clear();
            }
            t = stop;
        }
        *pos += len;
    }
    if (!current.empty()) out->push_back(std::move(current));
}

}  // namespace

bool IsGeometric(const LINEATTRS& la) { return (la.fl & LA_GEOMETRIC) && la.elWidth.e > 0; }

bool WidenPath(const Path& path, const XFORML& xform, const LINEATTRS& la, const RECTL& limit,
               std::vector<Polygon>* pieces)
{
    Pen pen;
    const bool styled = la.pstyle && la.cstyle > 0;
    if (!MakePen(xform, la.elWidth.e, &pen) || la.iJoin > JOIN_MITER || la.iEndCap > ENDCAP_BUTT ||
        la.cstyle > kMaxStyleEntries) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (styled) {
        double sum = 0;
        for (ULONG i = 0; i < la.cstyle; ++i) {
            if (!(la.pstyle[i].e > 0) || !std::isfinite(la.pstyle[i].e)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return false;
            }
            sum += la.pstyle[i].e;
        }
        if (!(sum * pen.maxScale >= 1.0 / 16)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
    }
    Widener widener(pen, la, limit, pieces);
    double pos = la.elStyleState.e;
    for (Figure& f : Figures(path)) {
        std::vector<POINTFIX> p;
        for (size_t i = 0; i < f.points.size(); ++i) {
            if (f.resetStyle[i]) pos = la.elStyleState.e;
            const POINTFIX q = f.points[i];
            if (p.empty() || p.back().x != q.x || p.back().y != q.y) p.push_back(q);
        }
        bool closed = f.closed;
        if (closed && p.size() > 1 && p.back().x == p.front().x && p.back().y == p.front().y) p.pop_back();
        if (closed && p.size() < 2) closed = false;
        if (!styled) {
            widener.Polyline(p, closed);
            continue;
        }
        if (p.size() == 1) {
            widener.Polyline(p, false);
            continue;
        }
        std::vector<std::vector<POINTFIX>> dashes;
        Dashes(pen, la, p, closed, widener.Reach(), &pos, &dashes);
        for (const auto& d : dashes) widener.Polyline(d, false);
    }
    return true;
}

StyleSteps StyleStepsOf(SURFOBJ* so)
{
    if (so) {
        if (EngineDevice* d = DeviceOf(so->hdev)) return StyleSteps{d->xStyleStep, d->yStyleStep, d->denStyleStep};
        if (Surface* s = SurfaceOf(so)) return s->styleSteps;
    }
    return StyleSteps{};
}

namespace {

BOOL Stroke(SURFOBJ* so, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org, LINEATTRS* la, MIX mix)
{
    Path* p = PathOf(ppo);
    RECTL area;
    if (!p || !la || !TargetArea(so, &area)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsGeometric(*la)) return StrokeCosmetic(so, *p, pco, pbo, org, *la, mix);
    Xform* x = XformOf(pxo);
    const XFORML m = x ? x->m : XFORML{1, 0, 0, 1, 0, 0};
    RECTL limit = area;
    if (pco && pco->iDComplexity != DC_TRIVIAL && !Intersect(pco->rclBounds, area, &limit)) return TRUE;
    std::vector<Polygon> pieces;
    if (!WidenPath(*p, m, *la, limit, &pieces)) return FALSE;
    return FillPolygons(so, pieces, true, pco, pbo, org, mix);
}

BOOL Fill(SURFOBJ* so, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix, FLONG options)
{
    Path* p = PathOf(ppo);
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<Polygon> polygons;
    for (Figure& f : Figures(*p)) polygons.push_back(std::move(f.points));
    return FillPolygons(so, polygons, (options & FP_WINDINGMODE) != 0, pco, pbo, org, mix);
}

}  // namespace

}  // namespace quorvel::gdi::detail

using namespace quorvel::gdi::detail;

BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org, LINEATTRS* la,
                   MIX mix)
{
    EngineCall call("EngStrokePath");
    if (call.Logging()) {
        call.Args().Surface("target", pso).Path("path", ppo).Clip("clip", pco).Xform("xform", pxo);
        call.Args().Brush("brush", pbo).Point("brushOrigin", org).LineAttrs("lineAttrs", la).Hex("mix", mix);
    }
    return call.Return(Stroke(pso, ppo, pco, pxo, pbo, org, la, mix));
}

BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix, FLONG options)
{
    EngineCall call("EngFillPath");
    if (call.Logging()) {
        call.Args().Surface("target", pso).Path("path", ppo).Clip("clip", pco).Brush("brush", pbo);
        call.Args().Point("brushOrigin", org).Hex("mix", mix).Hex("options", options);
    }
    return call.Return(Fill(pso, ppo, pco, pbo, org, mix, options));
}

BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* stroke, LINEATTRS* la,
                          BRUSHOBJ* fill, POINTL* org, MIX mix, FLONG options)
{
    EngineCall call("EngStrokeAndFillPath");
    if (call.Logging()) {
        call.Args().Surface("target", pso).Path("path", ppo).Clip("clip", pco).Xform("xform", pxo);
        call.Args().Brush("strokeBrush", stroke).LineAttrs("lineAttrs", la).Brush("fillBrush", fill);
        call.Args().Point("brushOrigin", org).Hex("mix", mix).Hex("options", options);
    }
    if (!Fill(pso, ppo, pco, fill, org, mix, options)) return call.Return(BOOL(FALSE));
    return call.Return(Stroke(pso, ppo, pco, pxo, stroke, org, la, mix));
}
