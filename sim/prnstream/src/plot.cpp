// HP-GL/2 on the page: the user units through the scaling points and the picture frame into page
// pixels, lines drawn with the pen (its width, ends and joins), polygons filled by their pixel
// centres with the fill type (solid, shading, hatch, raster fill), and the input window.
#include "decoder_private.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvel::sim::prnstream::detail {

namespace {

constexpr double kPlotterUnits = 1016;  // an inch
constexpr double kMaxSpan = 1e7;        // pixels; coordinates beyond are no page's
// Bounds two things: how many rings StartRing opens, and how many points PlotTo gathers before it
// draws the line so far.
constexpr std::size_t kMaxRingPoints = 1 << 20;
constexpr int kMaxPolygonPoints = 1 << 16;  // the polygon buffer; points past it are dropped

// The ordered dither of shading levels, 8 x 8 cells.
constexpr int kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                              {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                              {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                              {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// NaN and the infinities become 0, so they cannot reach the comparisons and integer casts further
// on.
double Finite(double v) { return std::isfinite(v) ? std::clamp(v, -kMaxSpan, kMaxSpan) : 0; }

// Whole coordinates stay whole through the scaling's divisions.
double Snap(double v) { return std::round(Finite(v) * 4096) / 4096; }

// Clamped first, since casting a double outside the range of int is undefined. Rounds down below
// zero too: -0.5 gives -1, where a bare cast would give 0.
int Floor(double v) { return static_cast<int>(std::floor(std::clamp(v, -kMaxSpan, kMaxSpan))); }

// The result lies in 0 to m - 1 for negative a as well, which the % operator alone does not give;
// patterns rely on it left of and above their anchor.
long long Mod(long long a, long long m) { return ((a % m) + m) % m; }

// Takes the result of Paint::At: 1 lays black, 0 lays white, and -1 leaves the pixel as it was.
void Put(Page& page, Budget& budget, int x, int y, int ink)
{
    if (ink == 1) {
        SetPixel(page, budget, x, y);
    } else if (ink == 0) {
        FillRect(page, budget, x, y, x + 1, y + 1, false);
    }
}

std::vector<Point> Disc(Point c, double r)
{
    // More corners for larger discs: a radius of 1 gives 8, 10 gives 40, and from 64 on it stays
    // at 256.
    const int n = std::clamp(static_cast<int>(r * 4), 8, 256);
    std::vector<Point> out;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
}

// One pixel wide: every pixel the segment passes, by steps along its longer axis.
void ThinSegment(Page& page, Budget& budget, Point a, Point b, const ClipBox& clip, const Paint& paint)
{
    const int x0 = Floor(a.x), y0 = Floor(a.y), x1 = Floor(b.x), y1 = Floor(b.y);
    const long long dx = static_cast<long long>(x1) - x0, dy = static_cast<long long>(y1) - y0;
    const long long n = std::max(std::llabs(dx), std::llabs(dy));
    // The pixels are paid for in one go, so a segment the budget cannot cover is not begun.
    if (n > 4 * kMaxPixels || !budget.Spend(static_cast<std::size_t>(n) + 1)) return;  // no page is that long
    for (long long i = 0; i <= n; ++i) {
        // Integer division rounded to the nearest, with half a step added in the direction of
        // travel. From (0, 0) to (4, 2), n is 4 and y runs 0, 1, 1, 2, 2. When n is 0 both ends
        // share a pixel, and it is drawn once without dividing.
        const long long x = n ? x0 + (dx * i + (dx >= 0 ? n / 2 : -n / 2)) / n : x0;
        const long long y = n ? y0 + (dy * i + (dy >= 0 ? n / 2 : -n / 2)) / n : y0;
        const double cx = static_cast<double>(x) + 0.5, cy = static_cast<double>(y) + 0.5;
        if (cx < clip.x0 || cx > clip.x1 || cy < clip.y0 || cy > clip.y1) continue;
        Put(page, budget, static_cast<int>(x), static_cast<int>(y), paint.At(static_cast<int>(x), static_cast<int>(y)));
    }
}

// Coinciding points give the zero vector instead of a division by zero; StrokeLine removes repeats
// beforehand so that its segments have a real direction.
Point Unit(Point a, Point b)
{
    const double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
    return l > 0 ? Point{dx / l, dy / l} : Point{0, 0};
}

}  // namespace

// Answers for one pixel: 1 black, 0 white, -1 untouched. Pixels a pattern does not ink are white
// under opaque paint and untouched under transparent paint.
int Paint::At(int x, int y) const
{
    const auto clear = [this] { return opaque ? 0 : -1; };
    switch (kind) {
        case kSolid: return black ? 1 : clear();
        case kShade: {
            const int cell = kBayer[Mod(y, 8)][Mod(x, 8)];
            // Level 50 rounds to 32, so cells 0 to 31 of the 64 are inked. Cells are chosen by
            // page position, so shapes side by side share one unbroken dither.
            return cell < std::lround(level * 64 / 100) ? 1 : clear();
        }
        case kHatch:
        case kCrossHatch: {
            const double cx = x + 0.5 - anchor.x, cy = y + 0.5 - anchor.y;
            // A hatch line is at least one pixel wide, or thin pens would leave gaps in it.
            const double half = std::max(lineWidth, 1.0) / 2;
            for (int k = 0; k < (kind == kCrossHatch ? 2 : 1); ++k) {
                // Distance across the lines (the page's y points down); the crossing lines a quarter on.
                const double sa = k ? std::cos(angle) : std::sin(angle), ca = k ? -std::sin(angle) : std::cos(angle);
                const double t = cx * sa + cy * ca;
                // A line covers the centres from half its width before it to just short of half after.
                const double d = spacing > 0 ? t - spacing * std::floor(t / spacing + 0.5) : 1e9;
                // With spacing 10 and width 2, t = 9.2 belongs to the line at 10, d = -0.8, and is
                // inked; t = 1 gives d = 1 and is not. A spacing of 0 made d huge, so no line is
                // drawn.
                if (d >= -half && d < half) return 1;
            }
            return clear();
        }
        case kRaster: {
            // Guards the index below: a pattern with fewer pens than its size calls for counts as
            // having no ink.
            if (width <= 0 || height <= 0 || pens.size() < static_cast<std::size_t>(width) * height) return clear();
            // Columns repeat from the anchor in both directions: with the anchor at 5 and width 8,
            // x = 2 is column 5.
            const long long col = Mod(static_cast<long long>(x) - Floor(anchor.x), width);
            const long long row = Mod(static_cast<long long>(y) - Floor(anchor.y), height);
            return pens[static_cast<std::size_t>(row * width + col)] ? 1 : clear();
        }
    }
    return -1;
}

// Fills row by row: edges are sorted by their top, those meeting the row's centre line are
// gathered, and the spans between their crossings are painted. Rings close by themselves, and one
// of fewer than three points is skipped. StrokeLine sends the pieces of a wide line through here
// as well. When the budget runs out, the rows painted so far remain.
void FillRings(Page& page, Budget& budget, const std::vector<std::vector<Point>>& rings, bool nonZero,
               const ClipBox& clip, const Paint& paint)
{
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
    };
    std::vector<Edge> edges;
    double top = 1e18, bottom = -1e18;
    for (const auto& ring : rings) {
        if (ring.size() < 3) continue;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Point a = ring[i], b = ring[(i + 1) % ring.size()];
            // A level edge has no single crossing with a row, and the division by its height would
            // fail; its neighbours bound the area.
            if (a.y == b.y) continue;
            // Stored with the upper end first so the row tests stay simple; dir remembers which
            // way the ring ran, for the non-zero rule.
            edges.push_back(a.y < b.y ? Edge{a.x, a.y, b.x, b.y, 1} : Edge{b.x, b.y, a.x, a.y, -1});
            top = std::min({top, a.y, b.y});
            bottom = std::max({bottom, a.y, b.y});
        }
    }
    if (edges.empty()) return;
    const int limitY = page.paperKnown ? page.height : kMaxPixels;
    const int limitX = page.paperKnown ? page.width : kMaxPixels;
    const int y0 = std::max({Floor(top), Floor(clip.y0 - 0.5), 0});
    const int y1 = std::min({Floor(bottom) + 1, Floor(clip.y1) + 1, limitY});
    // Edges by their top; those a row meets are the active ones.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    std::vector<std::pair<double, int>> crossings;
    std::vector<const Edge*> active;
    std::vector<std::uint8_t> span;
    std::size_t next = 0;
    for (int y = y0; y < y1; ++y) {
        const double cy = y + 0.5;
        while (next < edges.size() && edges[next].y0 <= cy) active.push_back(&edges[next++]);
        // An edge covers its top but not its bottom. Where one edge ends and the next begins at y
        // = 5.5, the row centred there counts the lower edge alone, so a shared corner does not
        // cross twice.
        std::erase_if(active, [cy](const Edge* e) { return e->y1 <= cy; });
        if (cy < clip.y0 || cy > clip.y1) continue;
        if (!budget.Spend(active.size() + 1)) return;
        crossings.clear();
        for (const Edge* e : active)
            if (cy >= e->y0 && cy < e->y1)
                crossings.push_back({e->x0 + (cy - e->y0) * (e->x1 - e->x0) / (e->y1 - e->y0), e->dir});
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += nonZero ? crossings[i].second : 1;
            // In the overlap of two squares turning the same way the count is 2: non-zero fills
            // it, even-odd leaves a hole.
            const bool inside = nonZero ? winding != 0 : (winding & 1);
            if (!inside) continue;
            // Centres from the left crossing up to, not including, the right one.
            const double from = std::max(crossings[i].first, clip.x0), to = crossings[i + 1].first;
            // Picks the first pixel whose centre is at or right of the crossing. A span from 3.2
            // to 6.5 gives xa = 3 and xb = 6; pixel 6, centred on 6.5, belongs to the span that
            // begins there, so shapes sharing an edge do not both paint it.
            int xa = std::max(static_cast<int>(std::ceil(std::clamp(from - 0.5, -1.0, kMaxSpan))), 0);
            int xb = std::min(static_cast<int>(std::ceil(std::clamp(to - 0.5, -1.0, kMaxSpan))), limitX);
            while (xb > xa && xb - 1 + 0.5 > clip.x1) --xb;
            if (xa >= xb) continue;
            if (paint.kind == Paint::kSolid) {
                // Solid spans are filled whole and cost one unit for every 64 pixels begun;
                // patterned spans pay for each pixel, as each is worked out on its own.
                if (!budget.Spend(static_cast<std::size_t>(xb - xa) / 64 + 1)) return;
                // White under transparent paint leaves the page as it is.
                if (paint.black || paint.opaque) FillRect(page, budget, xa, y, xb, y + 1, paint.black);
                continue;
            }
            if (!budget.Spend(static_cast<std::size_t>(xb - xa))) return;
            // The span's ink as bits, laid down at once over its white (when white is laid down).
            span.assign(static_cast<std::size_t>(xb - xa + 7) / 8, 0);
            for (int x = xa; x < xb; ++x)
                if (paint.At(x, y) == 1)
                    span[static_cast<std::size_t>(x - xa) / 8] |= static_cast<std::uint8_t>(0x80 >> ((x - xa) % 8));
            if (paint.opaque) FillRect(page, budget, xa, y, xb, y + 1, false);
            InkBits(page, budget, xa, y, span.data(), static_cast<std::size_t>(xb - xa));
        }
    }
}

namespace {

// The pieces of a wide line: each one ring, all turning the same way, so that the non-zero rule
// fills their union.
using Pieces = std::vector<std::vector<Point>>;

void AddPiece(Pieces& pieces, std::vector<Point> ring)
{
    // Twice the signed area. The corners (0, 0), (1, 0), (1, 1), (0, 1) sum to 2 and stay as they
    // are; the reverse order sums to -2 and is turned round. Unturned, overlapping pieces could
    // cancel to a winding of 0 and leave holes.
    double area = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Point a = ring[i], b = ring[(i + 1) % ring.size()];
        area += a.x * b.y - b.x * a.y;
    }
    if (area < 0) std::reverse(ring.begin(), ring.end());
    pieces.push_back(std::move(ring));
}

// A line of one point: a round or square cap's dot (the other caps draw nothing).
void AddDot(Pieces& pieces, Point p, const Pen& pen, double h)
{
    // The dot has no direction to follow, so its square stands along the page's axes.
    if (pen.cap == 4) AddPiece(pieces, Disc(p, h));
    if (pen.cap == 2)
        AddPiece(pieces, {{p.x - h, p.y - h}, {p.x + h, p.y - h}, {p.x + h, p.y + h}, {p.x - h, p.y + h}});
}

// The join at c of the segments from a and to b, h half the pen's width.
void AddJoin(Pieces& pieces, Point a, Point c, Point b, const Pen& pen, double h)
{
    // The unit vectors into and out of the corner; the sign of their cross product tells which way
    // the line turns.
    const Point u = Unit(a, c), w = Unit(c, b);
    const double cross = u.x * w.y - u.y * w.x;
    // With join 6 the wedge on the outer side of the corner stays open.
    if (pen.join == 6) return;
    if (pen.join == 4) {
        AddPiece(pieces, Disc(c, h));
        return;
    }
    // The outer side is away from the turn.
    const double s = cross > 0 ? -1 : 1;
    // The outer corners of the two segments at c. Going right and then down the page, u = (1, 0),
    // w = (0, 1), cross is 1, s is -1, and with h = 2 they are (c.x, c.y - 2) and (c.x + 2, c.y).
    const Point e1{c.x - u.y * h * s, c.y + u.x * h * s}, e2{c.x - w.y * h * s, c.y + w.x * h * s};
    // This triangle closes the wedge and is the whole join when nothing below adds to it: for join
    // 5, for a nearly straight line, and for a miter past its limit.
    AddPiece(pieces, {c, e1, e2});
    // Rounding can push the product slightly past 1, and acos would then give NaN.
    const double cosTurn = std::clamp(u.x * w.x + u.y * w.y, -1.0, 1.0);
    const double half = std::acos(-cosTurn) / 2;  // half the angle between the segments
    if (pen.join == 3) {
        // Join 3 adds a point midway between the outer corners, h away from c. When the line
        // doubles back the corners are opposite, their middle is c itself, and there is no
        // direction to take.
        const Point m{(e1.x + e2.x) / 2 - c.x, (e1.y + e2.y) / 2 - c.y};
        const double l = std::hypot(m.x, m.y);
        if (l > 0) AddPiece(pieces, {e1, {c.x + m.x / l * h, c.y + m.y / l * h}, e2});
        return;
    }
    if (pen.join == 5 || std::fabs(cross) < 1e-12) return;
    // The miter's length over the pen's width. At a right angle half is 45 degrees and the ratio
    // 1.41; at 20 degrees between the segments it is 5.76, so a limit of 5 leaves the plain
    // triangle.
    if (half <= 0 || 1 / std::sin(half) > pen.miterLimit) return;
    // The tip where the two outer edges meet.
    const double t = h / std::tan(half);
    // Both edges are prolonged by t. In the right-angled case with h = 2, t is 2 and the tip is
    // (c.x + 2, c.y - 2).
    AddPiece(pieces, {c, e1, {e1.x + u.x * t, e1.y + u.y * t}, e2});
}

// The cap at an end of an open line, dir the unit vector out of the line there.
void AddCap(Pieces& pieces, Point end, Point dir, const Pen& pen, double h)
{
    // Sideways by half the width. For an end at (10, 5), dir (1, 0) and h = 2, cap 2 covers x 10
    // to 12 and y 3 to 7, and cap 3 comes to a tip at (12, 5). With other values than 2, 3 and 4
    // the line stops flush at its end.
    const Point v{-dir.y * h, dir.x * h};
    if (pen.cap == 4) AddPiece(pieces, Disc(end, h));
    if (pen.cap == 2)
        AddPiece(pieces, {{end.x + v.x, end.y + v.y},
                          {end.x + v.x + dir.x * h, end.y + v.y + dir.y * h},
                          {end.x - v.x + dir.x * h, end.y - v.y + dir.y * h},
                          {end.x - v.x, end.y - v.y}});
    if (pen.cap == 3)
        AddPiece(pieces,
                 {{end.x + v.x, end.y + v.y}, {end.x + dir.x * h, end.y + dir.y * h}, {end.x - v.x, end.y - v.y}});
}

}  // namespace

// Draws an unbroken line in one of two ways. Up to a pixel wide, segments are stepped pixel by
// pixel, without caps or joins. Wider lines are built from rectangles, joins and caps and filled
// in one call, so that overlapping pieces are painted once.
void StrokeLine(Page& page, Budget& budget, const std::vector<Point>& points, bool closed, const Pen& pen,
                const ClipBox& clip, const Paint& paint)
{
    std::vector<Point> p;
    // Repeated points would give segments without a direction, and their caps and joins would
    // collapse.
    for (const Point& q : points)
        if (p.empty() || q.x != p.back().x || q.y != p.back().y) p.push_back(q);
    // A closed line's last edge is made by wrapping round to the first point, so a repeat of that
    // point at the end is dropped.
    if (closed && p.size() > 1 && p.front().x == p.back().x && p.front().y == p.back().y) p.pop_back();
    if (p.empty()) return;
    if (pen.width <= 1.0 + 1e-9) {
        if (p.size() == 1) ThinSegment(page, budget, p[0], p[0], clip, paint);
        for (std::size_t i = 0; i + 1 < p.size(); ++i) ThinSegment(page, budget, p[i], p[i + 1], clip, paint);
        // With two points the closing edge would retrace the line already drawn.
        if (closed && p.size() > 2) ThinSegment(page, budget, p.back(), p.front(), clip, paint);
        return;
    }
    const double h = pen.width / 2;
    const std::size_t n = p.size();
    const bool ring = closed && n > 2;  // a closed line of more than two points: joins all round, no caps
    Pieces pieces;
    if (n == 1) {
        AddDot(pieces, p[0], pen, h);
    } else {
        for (std::size_t i = 0; i < (ring ? n : n - 1); ++i) {
            // v is the segment's normal, half the pen's width long; its two long sides lie at plus
            // and minus v.
            const Point a = p[i], b = p[(i + 1) % n], u = Unit(a, b), v{-u.y * h, u.x * h};
            AddPiece(pieces,
                     {{a.x + v.x, a.y + v.y}, {b.x + v.x, b.y + v.y}, {b.x - v.x, b.y - v.y}, {a.x - v.x, a.y - v.y}});
        }
        // An open line has joins at its inner points alone. Adding n before subtracting 1 keeps
        // the unsigned index from wrapping below zero at i = 0.
        for (std::size_t i = ring ? 0 : 1; i < (ring ? n : n - 1); ++i)
            AddJoin(pieces, p[(i + n - 1) % n], p[i], p[(i + 1) % n], pen, h);
        if (!ring) {
            // The direction runs from the neighbour to the end point, so the cap grows away from
            // the line. A closed line of two points comes here too and gets both caps.
            AddCap(pieces, p.front(), Unit(p[1], p[0]), pen, h);
            AddCap(pieces, p.back(), Unit(p[n - 2], p[n - 1]), pen, h);
        }
    }
    FillRings(page, budget, pieces, true, clip, paint);
}

// Cuts the line into dashes and strokes each as an open line of its own. residue is how far into
// the pattern the last fixed-type line stopped; it is read at the start and written back, so the
// pattern runs on across segments and calls. Solid, dotted and adaptive lines leave it alone.
void StrokePatterned(Page& page, Budget& budget, const std::vector<Point>& points, bool closed, const Pen& pen,
                     const ClipBox& clip, const Paint& paint, const LinePattern& pattern, double& residue)
{
    if (pattern.kind == LinePattern::kSolid) {
        StrokeLine(page, budget, points, closed, pen, clip, paint);
        return;
    }
    std::vector<Point> p;
    for (const Point& q : points)
        if (p.empty() || q.x != p.back().x || q.y != p.back().y) p.push_back(q);
    if (closed && p.size() > 1 && p.front().x == p.back().x && p.front().y == p.back().y) p.pop_back();
    if (p.empty()) return;
    if (pattern.kind == LinePattern::kDots || p.size() == 1) {
        // Line type 0: a dot at each point the pen reaches.
        for (const Point& q : p) {
            if (!budget.Spend(1)) return;
            StrokeLine(page, budget, {q}, false, pen, clip, paint);
        }
        return;
    }
    std::vector<double> ends;
    double sum = 0;
    // Running ends of the pieces: lengths 70, 10, 10, 10 become 70, 80, 90, 100, in which the
    // position can be looked up by a binary search.
    for (double l : pattern.lengths) ends.push_back(sum += l);
    const double period = pattern.period;
    std::vector<Point> dash;
    bool stopped = false;
    // Strokes the points gathered so far and empties the dash. Once the budget is spent the dash
    // is dropped, and the loops below see stopped and end.
    const auto draw = [&] {
        if (dash.empty()) return;
        if (!budget.Spend(1)) stopped = true;
        if (!stopped) StrokeLine(page, budget, dash, false, pen, clip, paint);
        dash.clear();
    };
    const std::size_t n = p.size(), segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments && !stopped; ++i) {
        const Point a = p[i], b = p[(i + 1) % n];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (!(len > 0)) continue;
        // An adaptive type fits whole patterns into each segment, from the start of one.
        double stretch = 1, start = residue;
        if (pattern.kind == LinePattern::kAdaptive) {
            // With a period of 100, a segment of 230 takes two patterns stretched by 1.15, and one
            // of 30 takes a single pattern shrunk to 0.3.
            stretch = len / (std::max(1.0, std::round(len / period)) * period);
            start = 0;
            // Ends the previous segment's dash here, or it would join the first dash of this one.
            draw();
        }
        const auto at = [&](double t) { return Point{a.x + (b.x - a.x) * t / len, a.y + (b.y - a.y) * t / len}; };
        for (double t = 0; t < len && !stopped;) {
            if (!budget.Spend(1)) {
                stopped = true;
                break;
            }
            // The place within the unstretched pattern, so that it can be compared with ends.
            const double q = std::fmod(start + t / stretch, period);
            // A position exactly on an end belongs to the next piece: at q = 70 the first gap
            // begins. The cap on k covers a q that rounding has put at or past the last end.
            const std::size_t k =
                std::min<std::size_t>(std::upper_bound(ends.begin(), ends.end(), q) - ends.begin(), ends.size() - 1);
            // The least step of 1e-9 keeps the loop moving when q lies on an end, or so near it
            // that nothing is left of the piece.
            const double stop = std::min(len, t + std::max((ends[k] - q) * stretch, 1e-9));
            if (k % 2 == 0) {
                const Point from = at(t), to = at(stop);
                // A dash that reaches the end of a segment goes on in the next without a second
                // start point, so it bends round the corner as one line with a join.
                if (dash.empty() || dash.back().x != from.x || dash.back().y != from.y) dash.push_back(from);
                dash.push_back(to);
            } else {
                draw();
            }
            t = stop;
        }
        // With a period of 100, a residue of 50 and a segment of 230, the next segment begins 80
        // into the pattern.
        if (pattern.kind == LinePattern::kFixed) residue = std::fmod(residue + len, period);
    }
    // The last dash has no gap after it to set it off.
    draw();
}

// ---- The plotter on the decoder's page ------------------------------------------------------------

double Decoder::FrameWidth() const
{
    // A frame size counts once it is set and positive. Otherwise the frame is the paper, with its
    // sides swapped when the orientation is odd.
    if (pcl_.frameSized && pcl_.frameWidth > 0) return pcl_.frameWidth;
    const bool turned = pcl_.orientation & 1;
    const double w = pcl_.paperKnown ? (turned ? pcl_.paperHeight : pcl_.paperWidth) : (turned ? 7920 : 6120);
    // The paper's sizes are held in units ten times coarser than the frame's, so they are scaled
    // here and an explicit frame size is not.
    return w * 10;
}

double Decoder::FrameHeight() const
{
    // The counterpart of FrameWidth: the same choices, with the other side of the paper.
    if (pcl_.frameSized && pcl_.frameHeight > 0) return pcl_.frameHeight;
    const bool turned = pcl_.orientation & 1;
    const double h = pcl_.paperKnown ? (turned ? pcl_.paperWidth : pcl_.paperHeight) : (turned ? 6120 : 7920);
    return h * 10;
}

Point Decoder::DefaultP2() const
{
    // The frame's upper right corner in plotter units; a frame 8 inches wide gives x = 8128. It
    // stands in for P2 while no scaling points are set.
    return {FrameWidth() * kPlotterUnits / kInch, FrameHeight() * kPlotterUnits / kInch};
}

Point Decoder::PlotterToPage(double x, double y) const
{
    // Plotter units from the frame's lower left corner, y up; the logical page's y points down.
    const double k = kInch / kPlotterUnits;
    // At y = 0 this is the frame's bottom edge, and at y = 1016 a point one inch above it.
    const Point logical{pcl_.frameAnchor.x + x * k, pcl_.frameAnchor.y + FrameHeight() - y * k};
    const Point p = Physical(logical);
    const double r = pcl_.page.resolution / kInch;
    // Registration is added after the turn to the physical page, so it shifts along the page's own
    // axes whatever the orientation.
    return {Snap(p.x + pcl_.frameRegistration.x * r), Snap(p.y + pcl_.frameRegistration.y * r)};
}

Point Decoder::UserToPage(double x, double y) const
{
    const HpglState& h = hpgl_;
    const Point p1 = h.pointsSet ? h.p1 : Point{0, 0};
    const Point p2 = h.pointsSet ? h.p2 : DefaultP2();
    // Without scaling, user units are plotter units and P1 and P2 play no part.
    if (!h.scaling) return PlotterToPage(x, y);
    double px = 0, py = 0;
    if (h.scaleType == 2) {
        // Type 2 gives an origin and plotter units per user unit, and P2 is not used: with
        // scale[0] = 0 and scale[1] = 40, x = 10 lies 400 units right of P1.
        px = p1.x + (x - h.scale[0]) * h.scale[1];
        py = p1.y + (y - h.scale[2]) * h.scale[3];
    } else {
        const double sx = h.scale[1] - h.scale[0], sy = h.scale[3] - h.scale[2];
        // The range is stretched between P1 and P2: with 0 to 100 over 0 to 8128, x = 25 gives
        // 2032. An empty range puts its coordinate at P1 instead of dividing by zero.
        px = sx ? p1.x + (x - h.scale[0]) * (p2.x - p1.x) / sx : p1.x;
        py = sy ? p1.y + (y - h.scale[2]) * (p2.y - p1.y) / sy : p1.y;
    }
    return PlotterToPage(px, py);
}

ClipBox Decoder::PlotClip() const
{
    // The picture frame, and within it the input window.
    const Point a = PlotterToPage(0, 0), b = PlotterToPage(DefaultP2().x, DefaultP2().y);
    // The page's y runs the other way and the page may be turned, so which corner is the smaller
    // is not known beforehand.
    ClipBox c{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    if (hpgl_.window) {
        const double* w = hpgl_.windowCorners;
        const Point u = UserToPage(w[0], w[1]), v = UserToPage(w[2], w[3]);
        // A window wholly outside the frame leaves a lower bound above its upper one; ThinSegment
        // and FillRings then find no pixel centre inside and paint nothing.
        c.x0 = std::max(c.x0, std::min(u.x, v.x));
        c.x1 = std::min(c.x1, std::max(u.x, v.x));
        c.y0 = std::max(c.y0, std::min(u.y, v.y));
        c.y1 = std::min(c.y1, std::max(u.y, v.y));
    }
    return c;
}

Pen Decoder::PlotPen() const
{
    const HpglState& h = hpgl_;
    Pen pen;
    const double r = pcl_.page.resolution;
    double mm = h.penWidth;
    if (h.relativeWidth) {
        const Point p1 = h.pointsSet ? h.p1 : Point{0, 0}, p2 = h.pointsSet ? h.p2 : DefaultP2();
        mm = h.penWidth / 1000 * std::hypot(p2.x - p1.x, p2.y - p1.y) * 25.4 / kPlotterUnits;
    }
    // Millimetres to pixels: 0.35 mm at 600 dpi is about 8.3. At one pixel or less StrokeLine
    // takes its thin path.
    pen.width = Finite(mm * r / 25.4);
    pen.cap = h.cap;
    pen.join = h.join;
    pen.miterLimit = h.miterLimit;
    return pen;
}

namespace {

constexpr double kMinPeriod = 0.25;  // pixels; a pattern shorter than this is a solid line
constexpr double kDotLength = 1e-3;  // pixels: a dash of length 0 is a dot

// The printer's own patterns (UL's defaults): per cent of the pattern length, a dash first.
const std::vector<double> kDefaultPatterns[8] = {
    {0, 100},
    {50, 50},
    {70, 30},
    {80, 10, 0, 10},
    {70, 10, 10, 10},
    {50, 10, 10, 10, 10, 10},
    {70, 10, 0, 10, 0, 10},
    {50, 10, 0, 10, 10, 10, 0, 10},
};

}  // namespace

// Turns the line type into dash and gap lengths in page pixels for StrokePatterned. Without a line
// type, with a number past 8, or with a pattern too short to show, the LinePattern goes back as it
// was constructed.
LinePattern Decoder::PlotPattern() const
{
    const HpglState& h = hpgl_;
    LinePattern out;
    if (!h.lineType) return out;
    if (*h.lineType == 0) {
        out.kind = LinePattern::kDots;
        return out;
    }
    // Types 3 and -3 share one pattern; the sign decides at the end whether it runs on or is
    // fitted to each segment. A pattern defined by the job comes before the printer's own.
    const int index = std::abs(*h.lineType);
    if (index > 8) return out;
    const auto user = h.userPatterns.find(index);
    const std::vector<double>& gaps = user != h.userPatterns.end() ? user->second : kDefaultPatterns[index - 1];
    const double r = pcl_.page.resolution;
    double length = 0;
    if (h.patternMode == 1) {
        length = h.patternLength * r / 25.4;
    } else {
        const Point p1 = h.pointsSet ? h.p1 : Point{0, 0}, p2 = h.pointsSet ? h.p2 : DefaultP2();
        // A percentage of the distance from P1 to P2: 4 per cent of 10160 plotter units is 0.4
        // inch, or 240 pixels at 600 dpi.
        length = h.patternLength / 100 * std::hypot(p2.x - p1.x, p2.y - p1.y) * r / kPlotterUnits;
    }
    double sum = 0;
    for (double g : gaps) sum += g;
    length = Finite(length);
    // Written as negations so that NaN fails too. The sum must be positive for the division below.
    if (!(sum > 0) || !(length >= kMinPeriod)) return out;
    // The parts are taken relative to their sum, so they need not add up to 100: 1 and 1 make two
    // halves.
    for (double g : gaps) out.lengths.push_back(g / sum * length);
    // A dash of no length is a dot, taken from the gap after it.
    for (std::size_t i = 0; i + 1 < out.lengths.size(); i += 2)
        if (out.lengths[i] < kDotLength && out.lengths[i + 1] >= 2 * kDotLength) {
            // What the dot gains the gap loses, so the lengths still add up to the period, as
            // StrokePatterned needs.
            out.lengths[i + 1] -= kDotLength - out.lengths[i];
            out.lengths[i] = kDotLength;
        }
    out.period = length;
    out.kind = *h.lineType > 0 ? LinePattern::kFixed : LinePattern::kAdaptive;
    return out;
}

void Decoder::DrawLine(const std::vector<Point>& points, bool closed, const Pen& pen, const ClipBox& clip,
                       const Paint& paint)
{
    // residue is passed by reference, which is how a fixed pattern carries on from one drawn line
    // to the next.
    StrokePatterned(pcl_.page, budget_, points, closed, pen, clip, paint, PlotPattern(), hpgl_.residue);
}

namespace {

// A shading level or the maker's brightness as the part of the area inked.
Paint Shade(double percentBlack, bool opaque)
{
    Paint p;
    p.opaque = opaque;
    if (percentBlack >= 100) return p;
    // Full and empty levels skip the dither: at 0 or below the paint is white, which covers what
    // lies under it when opaque and does nothing when transparent.
    if (percentBlack <= 0) {
        p.black = false;
        return p;
    }
    p.kind = Paint::kShade;
    p.level = percentBlack;
    return p;
}

}  // namespace

Paint Decoder::LinePaint() const
{
    const HpglState& h = hpgl_;
    const bool opaque = !h.transparent;
    Paint p;
    p.opaque = opaque;
    // Pen 0 is white and takes precedence over the screens below.
    if (h.pen == 0) {
        p.black = false;
        return p;
    }
    if (h.screen == 1) return Shade(h.screenLevel, opaque);
    // Here the level is a brightness, so it is turned round: 30 means 70 per cent inked.
    if (h.screen == 130) return Shade(100 - h.screenLevel, opaque);
    return p;
}

Paint Decoder::FillPaint() const
{
    const HpglState& h = hpgl_;
    const bool opaque = !h.transparent;
    Paint p;
    p.opaque = opaque;
    if (h.pen == 0) {
        p.black = false;
        return p;
    }
    const double r = pcl_.page.resolution;
    switch (h.fillType) {
        case 3:
        case 4: {
            p.kind = h.fillType == 3 ? Paint::kHatch : Paint::kCrossHatch;
            // The spacing in user units along x (plotter units without scaling); by default 1% of P1-P2.
            const Point p1 = h.pointsSet ? h.p1 : Point{0, 0}, p2 = h.pointsSet ? h.p2 : DefaultP2();
            // Measuring between two mapped points brings in the scaling and the resolution, and
            // the distance is the same whichever way the page is turned.
            const Point a = UserToPage(0, 0), b = UserToPage(h.fillSpacing, 0);
            p.spacing = h.fillSpacing > 0 ? std::hypot(b.x - a.x, b.y - a.y)
                                          : 0.01 * std::hypot(p2.x - p1.x, p2.y - p1.y) * r / kPlotterUnits;
            p.angle = h.fillAngle * std::numbers::pi / 180;
            // Hatch lines are as thick as the current pen draws.
            p.lineWidth = PlotPen().width;
            p.anchor = PlotterToPage(h.anchorCorner.x, h.anchorCorner.y);
            return p;
        }
        case 10: return Shade(h.fillLevel, opaque);
        case 130: return Shade(100 - h.fillLevel, opaque);
        case 11: {
            const auto it = h.patterns.find(h.fillIndex);
            // A fill index without a pattern falls back to the plain paint.
            if (it == h.patterns.end()) return p;
            p.kind = Paint::kRaster;
            p.width = it->second.width;
            p.height = it->second.height;
            p.pens = it->second.pens;
            // Tiled from the picture frame's top left corner, its first row on top, as PCL's patterns tile
            // from the page's.
            p.anchor = PlotterToPage(0, DefaultP2().y);
            const Point o = PlotterToPage(0, 0);
            p.anchor.x = std::min(p.anchor.x, o.x);
            p.anchor.y = std::min(p.anchor.y, o.y);
            return p;
        }
        default: return p;
    }
}

void Decoder::FlushLine()
{
    HpglState& h = hpgl_;
    // The pen, clip and paint are read now, not when the points were gathered, so a line must be
    // flushed before they change. A single point is not drawn, and the points are dropped even
    // when nothing is executed.
    if (h.line.size() > 1 && executing_) DrawLine(h.line, false, PlotPen(), PlotClip(), LinePaint());
    h.line.clear();
}

void Decoder::StartRing()
{
    HpglState& h = hpgl_;
    if (h.rings.size() >= kMaxRingPoints) return;
    MarkPage(pos_);  // the page's resolution places the points
    h.rings.push_back({UserToPage(h.x, h.y)});
    // ringDown runs alongside rings: flag i says whether the edge arriving at point i is drawn.
    // The first point has no such edge, and its flag just keeps the indices in step.
    h.ringDown.push_back({false});
}

// Draws nothing at once: points go into the open line, or into the polygon buffer in polygon mode.
// The move starts from h.x and h.y, which are read here and not changed.
void Decoder::PlotTo(double x, double y, bool down, std::size_t at)
{
    HpglState& h = hpgl_;
    // Outside polygon mode lifting the pen ends the line, so it is drawn now.
    if (!h.polygonMode && !down) {
        FlushLine();
        return;
    }
    MarkPage(at);
    const Point from = UserToPage(h.x, h.y), to = UserToPage(x, y);
    if (h.polygonMode) {
        if (h.rings.empty()) StartRing();
        if (h.rings.empty()) return;
        auto& ring = h.rings.back();
        auto& flags = h.ringDown.back();
        // A pen-up move before the first edge moves the ring's start; after it, it starts the next
        // sub-polygon.
        if (!down && ring.size() == 1) {
            // Several pen-up moves in a row thus leave one start point instead of a string of
            // one-point rings.
            ring[0] = to;
        } else if (h.polygonPoints > kMaxPolygonPoints) {
            return;
        } else if (!down) {
            h.rings.push_back({to});
            h.ringDown.push_back({false});
        } else {
            ring.push_back(to);
            flags.push_back(down);
        }
        return;
    }
    // The first stroke after a flush also needs the point it leaves from.
    if (h.line.empty()) h.line.push_back(from);
    h.line.push_back(to);
    if (h.line.size() >= kMaxRingPoints) {
        // A very long line is drawn in parts. The last point is kept to begin the next part, so no
        // gap opens between them.
        const Point last = h.line.back();
        FlushLine();
        h.line.push_back(last);
    }
}

// The buffer is left as it is, so the same polygon can be filled and then edged. nonZero chooses
// how overlapping rings count in FillRings.
void Decoder::FillPolygonBuffer(bool nonZero, std::size_t at)
{
    if (!executing_) return;
    MarkPage(at);
    FillRings(pcl_.page, budget_, hpgl_.rings, nonZero, PlotClip(), FillPaint());
}

// Outlines the buffered rings with the line's paint and pattern, leaving the buffer in place. A
// ring whose edges were all drawn pen-down goes out as one closed line, so its corners are joined
// all round and it has no caps.
void Decoder::EdgePolygonBuffer(std::size_t at)
{
    if (!executing_) return;
    MarkPage(at);
    const HpglState& h = hpgl_;
    const Pen pen = PlotPen();
    const ClipBox clip = PlotClip();
    const Paint paint = LinePaint();
    for (std::size_t r = 0; r < h.rings.size(); ++r) {
        const auto& ring = h.rings[r];
        const auto& down = h.ringDown[r];
        bool all = ring.size() > 1;
        for (std::size_t i = 1; i < ring.size(); ++i) all = all && down[i];
        if (all) {
            DrawLine(ring, true, pen, clip, paint);
            continue;
        }
        // Pen-up moves leave gaps; the closing edge is drawn.
        std::vector<Point> run{ring[0]};
        // Goes one step past the last point for the edge back to the start. With four points and
        // the pen up on the way to point 2, the runs are 0, 1 and then 2, 3, 0. A ring of one
        // point becomes that point twice, which the stroking reduces to a dot.
        for (std::size_t i = 1; i <= ring.size(); ++i) {
            const bool closing = i == ring.size();
            const bool drawn = closing || down[i];
            const Point p = ring[closing ? 0 : i];
            if (drawn) {
                run.push_back(p);
            } else {
                DrawLine(run, false, pen, clip, paint);
                run = {p};
            }
        }
        DrawLine(run, false, pen, clip, paint);
    }
}

}  // namespace quorvel::sim::prnstream::detail
