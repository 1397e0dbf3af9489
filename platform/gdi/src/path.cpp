// Path objects: their records, enumeration and bounds, the figures the engine
// reads from them with curves flattened, and a clip region's outline.
#include <quorvel/gdi/engine.h>

#include "context_private.h"
#include "raster_private.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_set>

namespace quorvel::gdi::detail {

namespace {

// Paths the engine made for a driver, looked up before EngDeletePath frees one.
std::mutex gLock;
// Entries are Path addresses. A driver holds the address of the po member instead, which is the
// same because po comes first in Path.
std::unordered_set<const void*> gEngineMade;

// A quarter pixel in 28.4.
constexpr long long kFlatness = 4;
// The cap keeps FlattenBezier's sums within 64 bits: weights add up to at most 1024^3 = 2^30 and
// offsets stay below 2^32, so a product stays below 2^62. A curve that would need more steps is
// drawn coarser than kFlatness.
constexpr long long kMaxBezierSteps = 1024;

}  // namespace

// Null for a null pointer, for a record that is not live and for one with another magic, so
// callers test the result instead of the argument.
Path* PathOf(PATHOBJ* po) { return LiveObject<Path>(po, kPathMagic); }

// Takes over the records and counts their curves for the driver. The caller owns the result and
// ends it with DestroyPath; a path made with engineMade set can also be ended by EngDeletePath.
Path* NewPath(std::vector<PathRecord> records, bool engineMade)
{
    auto* p = new Path;
    p->records = std::move(records);
    p->engineMade = engineMade;
    ULONG curves = 0;
    for (const PathRecord& r : p->records) {
        const ULONG n = ULONG(r.points.size());
        // The start point draws nothing, so it is not counted.
        const ULONG starts = (r.flags & PD_BEGINSUBPATH) && n ? 1 : 0;
        if (r.flags & PD_BEZIERS) {
            p->po.fl |= PO_BEZIERS;
            // Three points make one curve, and one or two left over count as lines, just as Walk
            // draws them. A record with PD_BEGINSUBPATH and 8 points has 7 after the start: 2
            // curves and 1 line, so 3.
            curves += (n - starts) / 3 + (n - starts) % 3;
        } else {
            curves += n - starts;
        }
    }
    p->po.cCurves = curves;
    if (engineMade) {
        std::lock_guard<std::mutex> g(gLock);
        gEngineMade.insert(p);
    }
    return p;
}

void DestroyPath(Path* p)
{
    // Null is allowed. The set entry goes before the memory does, because a new path may get the
    // same address at once and a late erase would drop that path's entry.
    if (!p) return;
    if (p->engineMade) {
        std::lock_guard<std::mutex> g(gLock);
        gEngineMade.erase(p);
    }
    p->magic = 0;
    delete p;
}

// Appends the points after p0 up to and including p3. p0 is left out because the caller already
// has it as its current point, so curves can be chained without doubled points.
void FlattenBezier(POINTFIX p0, POINTFIX p1, POINTFIX p2, POINTFIX p3, std::vector<POINTFIX>* out)
{
    // Relative to p0. Uniform steps: a cubic is within M / (8 n^2) of its
    // n-step polyline, M = 6 max |second difference|.
    const long long ax = 0, ay = 0;
    const long long bx = static_cast<long long>(p1.x) - p0.x, by = static_cast<long long>(p1.y) - p0.y;
    const long long cx = static_cast<long long>(p2.x) - p0.x, cy = static_cast<long long>(p2.y) - p0.y;
    const long long dx = static_cast<long long>(p3.x) - p0.x, dy = static_cast<long long>(p3.y) - p0.y;
    auto mag = [](long long x, long long y) { return std::max(x < 0 ? -x : x, y < 0 ? -y : y); };
    // The larger of the curve's two second differences, which measures how far it bends. For
    // (0,0), (0,160), (160,160), (160,0) both are 160, so n = ceil(sqrt(1.0607 * 160 / 4)) =
    // ceil(6.51) = 7 and seven points are appended.
    const long long d2 = std::max(mag(ax - 2 * bx + cx, ay - 2 * by + cy), mag(bx - 2 * cx + dx, by - 2 * cy + dy));
    // sqrt(6 * sqrt(2) * d2 / (8 * flatness)), the sqrt(2) for the Chebyshev norm.
    long long n = static_cast<long long>(std::ceil(std::sqrt(1.0607 * double(d2) / double(kFlatness))));
    // Evenly spaced control points on a line give d2 = 0 and so n = 0; one step is the least,
    // which appends p3 alone.
    n = std::clamp<long long>(n, 1, kMaxBezierSteps);
    const long long n3 = n * n * n;
    auto round = [&](long long num) {
        // num / n3 to nearest, halves away from zero.
        return num >= 0 ? (num + n3 / 2) / n3 : -((-num + n3 / 2) / n3);
    };
    for (long long i = 1; i < n; ++i) {
        const long long t = i, s = n - i;
        // The Bernstein weights times n3. The weight of p0 is missing because the offsets are
        // relative to p0 and its own is zero. Each point lies between the control points'
        // extremes, so the cast back to FIX loses nothing.
        const long long wb = 3 * t * s * s, wc = 3 * t * t * s, wd = t * t * t;
        out->push_back(
            POINTFIX{FIX(p0.x + round(wb * bx + wc * cx + wd * dx)), FIX(p0.y + round(wb * by + wc * cy + wd * dy))});
    }
    // The end point is appended as given, not computed, so the next curve or line joins exactly.
    out->push_back(p3);
}

namespace {

// Walks the records as the engine reads them; `line` gets each point that
// continues a figure, `begin` each start, `end` each close or end.
template <class Begin, class Line, class End>
void Walk(const Path& path, Begin begin, Line line, End end)
{
    // Whether a figure is open, and its last point, carry over from record to record, as one
    // figure may span several of them.
    bool open = false;
    POINTFIX current{0, 0};
    for (const PathRecord& r : path.records) {
        size_t i = 0;
        const bool reset = (r.flags & PD_RESETSTYLE) != 0;
        // A record also starts a figure when none is open, even without PD_BEGINSUBPATH, since its
        // points would have nothing to continue from. If it has no points it is skipped whole, end
        // flags included.
        if ((r.flags & PD_BEGINSUBPATH) || !open) {
            if (r.points.empty()) continue;
            // The figure before was never ended by a flag, so it ends here unclosed.
            if (open) end(false);
            current = r.points[0];
            begin(current, reset);
            open = true;
            i = 1;
        }
        // The style reset goes to the start point and to the first point after it in this record,
        // not to the rest; a flattened curve passes it on with its first piece only.
        bool first = true;
        if (r.flags & PD_BEZIERS) {
            std::vector<POINTFIX> flat;
            // Only whole groups of three are curves; the loop below takes what remains as lines.
            // With 8 points and i = 1 the groups start at 1 and 4, and point 7 becomes a line.
            for (; i + 3 <= r.points.size(); i += 3) {
                flat.clear();
                // The curve starts at the last point reached, which may belong to an earlier
                // record.
                FlattenBezier(current, r.points[i], r.points[i + 1], r.points[i + 2], &flat);
                for (const POINTFIX& p : flat) {
                    line(p, reset && first);
                    first = false;
                }
                current = r.points[i + 2];
            }
        }
        for (; i < r.points.size(); ++i) {
            line(r.points[i], reset && first);
            first = false;
            current = r.points[i];
        }
        if (r.flags & (PD_CLOSEFIGURE | PD_ENDSUBPATH)) {
            // PD_ENDSUBPATH alone ends the figure without closing it.
            end((r.flags & PD_CLOSEFIGURE) != 0);
            open = false;
        }
    }
    // The last figure may lack an end flag; the callback still has to hear of its end.
    if (open) end(false);
}

}  // namespace

// Each figure's points and resetStyle run in parallel, one flag per point. A closed figure does
// not repeat its first point; only the closed flag tells of the last edge. Walk calls begin before
// the other two callbacks, so back() has a figure to refer to.
std::vector<Figure> Figures(const Path& path)
{
    std::vector<Figure> figures;
    Walk(
        path,
        [&](POINTFIX p, bool reset) {
            figures.emplace_back();
            figures.back().points.push_back(p);
            figures.back().resetStyle.push_back(reset);
        },
        [&](POINTFIX p, bool reset) {
            figures.back().points.push_back(p);
            figures.back().resetStyle.push_back(reset);
        },
        [&](bool closed) { figures.back().closed = closed; });
    return figures;
}

// Gives one record for each record of the path, in order, with curves replaced by their polylines.
// Unlike Figures it keeps the record structure, so the result can be made into a path again.
std::vector<PathRecord> FlattenedRecords(const Path& path)
{
    std::vector<PathRecord> out;
    POINTFIX current{0, 0};
    bool open = false;
    for (const PathRecord& r : path.records) {
        PathRecord f;
        // The begin, end, close and reset flags stay; only the curve flag goes, since the points
        // are now plain line ends.
        f.flags = r.flags & ~FLONG(PD_BEZIERS);
        size_t i = 0;
        if (((r.flags & PD_BEGINSUBPATH) || !open) && !r.points.empty()) {
            f.points.push_back(r.points[0]);
            current = r.points[0];
            open = true;
            i = 1;
        }
        if (r.flags & PD_BEZIERS) {
            for (; i + 3 <= r.points.size(); i += 3) {
                FlattenBezier(current, r.points[i], r.points[i + 1], r.points[i + 2], &f.points);
                current = r.points[i + 2];
            }
        }
        // Takes all points of a line record, or the one or two that do not fill a curve.
        for (; i < r.points.size(); ++i) {
            f.points.push_back(r.points[i]);
            current = r.points[i];
        }
        if (r.flags & (PD_CLOSEFIGURE | PD_ENDSUBPATH)) open = false;
        out.push_back(std::move(f));
    }
    return out;
}

// Returns a copy in which the last record of each figure carries both end flags, so a figure left
// open is closed too. The records passed in stay as they are.
std::vector<PathRecord> ClosedRecords(const std::vector<PathRecord>& records)
{
    std::vector<PathRecord> out = records;
    constexpr FLONG kEnds = PD_CLOSEFIGURE | PD_ENDSUBPATH;
    // Figures as Walk finds them; `last` is the record the open one has reached.
    bool open = false;
    // Means something only while open is true. If record 0 begins a figure, 1 continues it and 2
    // begins another, then 1 is marked when 2 is reached.
    size_t last = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        PathRecord& r = out[i];
        if ((r.flags & PD_BEGINSUBPATH) || !open) {
            if (r.points.empty()) continue;
            if (open) out[last].flags |= kEnds;
            open = true;
        }
        last = i;
        if (r.flags & kEnds) {
            // Either flag ends the figure; adding both turns a mere PD_ENDSUBPATH into a close.
            r.flags |= kEnds;
            open = false;
        }
    }
    if (open) out[last].flags |= kEnds;
    return out;
}

// Sorted, distinct tops and bottoms of the rectangles that are not empty. No rectangle begins or
// ends between two neighbours, so each covers such a slice wholly or not at all. Tops and bottoms
// 0-10 and 5-20 give 0, 5, 10, 20.
std::vector<LONG> SliceEdges(const std::vector<RECTL>& rects)
{
    std::vector<LONG> ys;
    for (const RECTL& r : rects)
        if (r.left < r.right && r.top < r.bottom) {
            ys.push_back(r.top);
            ys.push_back(r.bottom);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    return ys;
}

// The merged spans of the rectangles that cover the slice [top, bottom).
std::vector<Interval> SliceSpans(const std::vector<RECTL>& rects, LONG top, LONG bottom)
{
    // top and bottom must be neighbours from SliceEdges: a rectangle that covers only part of the
    // slice is left out.
    std::vector<Interval> spans;
    for (const RECTL& r : rects)
        if (r.left < r.right && r.top <= top && r.bottom >= bottom) spans.emplace_back(r.left, r.right);
    // Sorted by left edge, so a span can only meet the last merged one. Touching spans join as
    // well: [0,5) and [5,9) become [0,9), which leaves no edge inside the region.
    std::sort(spans.begin(), spans.end());
    std::vector<Interval> merged;
    for (auto& s : spans) {
        if (!merged.empty() && s.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    return merged;
}

namespace {

// Pieces of a covered in b's complement.
std::vector<Interval> Minus(const std::vector<Interval>& a, const std::vector<Interval>& b)
{
    // Both lists must be sorted and disjoint, as SliceSpans returns them. From [0,10) less [2,4)
    // and [6,12), `from` moves 0, 4, 12 and the pieces are [0,2) and [4,6).
    std::vector<Interval> out;
    for (Interval s : a) {
        LONG from = s.first;
        for (const Interval& t : b) {
            if (t.second <= from || t.first >= s.second) continue;
            if (t.first > from) out.emplace_back(from, t.first);
            from = std::max(from, t.second);
        }
        if (from < s.second) out.emplace_back(from, s.second);
    }
    return out;
}

// A directed edge from a to b. The direction tells the inside, so the ends must not be swapped;
// used is set once a loop has taken the edge.
struct Segment {
    POINTL a, b;
    bool used = false;
};

// The region's edges, slice by slice: tops (inside below, heading right),
// bottoms (inside above, heading left) and each span's sides.
std::vector<Segment> OutlineEdges(const std::vector<RECTL>& rects)
{
    const std::vector<LONG> ys = SliceEdges(rects);
    std::vector<Segment> segs;
    std::vector<Interval> above;  // spans of the slice above the current boundary
    for (size_t i = 0; i < ys.size(); ++i) {
        const LONG y = ys[i];
        // Nothing lies below the last boundary, so all spans above it get bottoms; in the same way
        // the first boundary yields only tops. Where spans above and below overlap, Minus removes
        // the shared stretch. The rectangle (0,0)-(4,2) gives its top and two sides at y = 0 and
        // its bottom at y = 2.
        std::vector<Interval> below = i + 1 < ys.size() ? SliceSpans(rects, y, ys[i + 1]) : std::vector<Interval>{};
        for (const Interval& s : Minus(below, above)) segs.push_back({POINTL{s.first, y}, POINTL{s.second, y}});
        for (const Interval& s : Minus(above, below)) segs.push_back({POINTL{s.second, y}, POINTL{s.first, y}});
        if (i + 1 < ys.size())
            for (const Interval& s : below) {
                segs.push_back({POINTL{s.first, ys[i + 1]}, POINTL{s.first, y}});    // left side, up
                segs.push_back({POINTL{s.second, y}, POINTL{s.second, ys[i + 1]}});  // right side, down
            }
        above = std::move(below);
    }
    return segs;
}

using EdgeStarts = std::multimap<std::pair<LONG, LONG>, size_t>;

// The edge that goes on from where edge `cur` ends (the loop's first edge
// `start` may close it); where two loops touch at a corner, the right turn,
// which keeps the same inside. segs.size() when none does.
size_t NextEdge(const std::vector<Segment>& segs, const EdgeStarts& from, size_t cur, size_t start)
{
    const POINTL end = segs[cur].b;
    const LONG dx = segs[cur].b.x - segs[cur].a.x, dy = segs[cur].b.y - segs[cur].a.y;
    size_t best = segs.size();
    // Higher than any rank, so the first candidate is taken.
    int bestRank = 4;
    auto range = from.equal_range(std::make_pair(end.x, end.y));
    for (auto it = range.first; it != range.second; ++it) {
        const Segment& n = segs[it->second];
        // The loop's first edge stays a candidate though used, so the walk can end on it instead
        // of going into another loop at the same corner.
        if (n.used && it->second != start) continue;
        const LONG ndx = n.b.x - n.a.x, ndy = n.b.y - n.a.y;
        // Heading right (1,0) and then down (0,1) gives 1, which is a right turn on screen.
        const long long cross = static_cast<long long>(dx) * ndy - static_cast<long long>(dy) * ndx;
        const int rank = cross > 0 ? 0 : cross == 0 ? 1 : 2;  // right turn (y down) first
        if (rank < bestRank) {
            bestRank = rank;
            best = it->second;
        }
    }
    return best;
}

// A loop's corners: straight runs as one edge.
std::vector<POINTL> Corners(const std::vector<POINTL>& loop)
{
    // The index wraps round, so the first point is tested against the last and goes too if the
    // walk began within a straight run. Sides come in one piece per slice, and this joins them.
    std::vector<POINTL> corners;
    for (size_t i = 0; i < loop.size(); ++i) {
        const POINTL& p = loop[(i + loop.size() - 1) % loop.size()];
        const POINTL& q = loop[i];
        const POINTL& r = loop[(i + 1) % loop.size()];
        const long long cross =
            static_cast<long long>(q.x - p.x) * (r.y - q.y) - static_cast<long long>(q.y - p.y) * (r.x - q.x);
        if (cross != 0) corners.push_back(q);
    }
    return corners;
}

// The boundary of a union of rectangles: edges with the inside on their right
// (y down), linked into loops, straight runs merged.
std::vector<std::vector<POINTL>> RegionOutline(const std::vector<RECTL>& rects)
{
    std::vector<Segment> segs = OutlineEdges(rects);
    EdgeStarts from;
    for (size_t i = 0; i < segs.size(); ++i) from.emplace(std::make_pair(segs[i].a.x, segs[i].a.y), i);
    std::vector<std::vector<POINTL>> loops;
    // Each unused edge starts a new loop, and each edge is taken once. Outer borders run clockwise
    // on screen and holes the other way, because the inside stays on the right.
    for (size_t s = 0; s < segs.size(); ++s) {
        if (segs[s].used) continue;
        std::vector<POINTL> loop;
        for (size_t cur = s; cur < segs.size() && !segs[cur].used; cur = NextEdge(segs, from, cur, s)) {
            segs[cur].used = true;
            loop.push_back(segs[cur].a);
        }
        std::vector<POINTL> corners = Corners(loop);
        // Edges are horizontal or vertical, so fewer than four corners cannot enclose an area.
        if (corners.size() >= 4) loops.push_back(std::move(corners));
    }
    return loops;
}

}  // namespace

}  // namespace quorvel::gdi::detail

using namespace quorvel::gdi::detail;

void PATHOBJ_vEnumStart(PATHOBJ* ppo)
{
    EngineCall call("PATHOBJ_vEnumStart");
    // Sets the enumeration back to the first record. A record that is not a live path is ignored
    // without an error.
    if (Path* p = PathOf(ppo)) p->next = 0;
}

// TRUE means that more records follow, so the last one arrives together with FALSE and the caller
// must use ppd before it tests the result. Two records give TRUE, then FALSE; a further call gives
// FALSE with a count of 0.
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd)
{
    EngineCall call("PATHOBJ_bEnum");
    Path* p = PathOf(ppo);
    if (!p || !ppd) {
        if (ppd) *ppd = PATHDATA{0, 0, nullptr};
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(BOOL(FALSE));
    }
    if (p->next >= p->records.size()) {
        *ppd = PATHDATA{0, 0, nullptr};
        return call.Return(BOOL(FALSE));
    }
    // The points handed out are the path's own, not a copy, so they last only as long as the path.
    PathRecord& r = p->records[p->next++];
    *ppd = PATHDATA{r.flags, ULONG(r.points.size()), r.points.empty() ? nullptr : r.points.data()};
    if (call.Logging()) call.Out().Hex("flags", r.flags).Int("count", long(r.points.size()));
    return call.Return(BOOL(p->next < p->records.size()));
}

// Covers all points as stored, curve control points included, so the box holds the curves but may
// be larger than what is drawn. A path without points gives all zeros.
void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* bounds)
{
    EngineCall call("PATHOBJ_vGetBounds");
    Path* p = PathOf(ppo);
    if (!bounds) return;
    *bounds = RECTFX{0, 0, 0, 0};
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    // The first point seeds the box; starting from the zeros above would draw the origin into it.
    bool any = false;
    for (const PathRecord& r : p->records)
        for (const POINTFIX& q : r.points) {
            if (!any) {
                *bounds = RECTFX{q.x, q.y, q.x, q.y};
                any = true;
            }
            bounds->xLeft = std::min(bounds->xLeft, q.x);
            bounds->yTop = std::min(bounds->yTop, q.y);
            bounds->xRight = std::max(bounds->xRight, q.x);
            bounds->yBottom = std::max(bounds->yBottom, q.y);
        }
    if (call.Logging())
        call.Out().Raw("bounds", "[" + std::to_string(bounds->xLeft) + "," + std::to_string(bounds->yTop) + "," +
                                     std::to_string(bounds->xRight) + "," + std::to_string(bounds->yBottom) + "]");
}

void EngDeletePath(PATHOBJ* ppo)
{
    EngineCall call("EngDeletePath");
    Path* p = nullptr;
    {
        std::lock_guard<std::mutex> g(gLock);
        // The pointer is only compared, so null, a foreign pointer or a host's path is refused
        // unread.
        if (gEngineMade.count(ppo)) p = reinterpret_cast<Path*>(ppo);
    }
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    // Called after the lock is released, since DestroyPath takes gLock itself and a std::mutex
    // cannot be locked twice by one thread.
    DestroyPath(p);
}

// Gives the clip region's outline as a new path, which the caller frees with EngDeletePath.
PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco)
{
    EngineCall call("CLIPOBJ_ppoGetPath");
    std::vector<RECTL> rects;
    if (pco && pco->iDComplexity == DC_COMPLEX) {
        if (Clip* c = ClipOf(pco)) rects = c->rects;
    } else if (pco) {
        rects.push_back(pco->rclBounds);
    }
    const auto loops = RegionOutline(rects);
    // An empty region, a null clip or a complex one the engine did not make all end here with
    // null.
    if (loops.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(static_cast<PATHOBJ*>(nullptr));
    }
    std::vector<PathRecord> records;
    for (const auto& loop : loops) {
        PathRecord r;
        // One record is one whole figure, and its last edge is implied by the close: a rectangle
        // has four points.
        r.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE;
        // Pixels to 28.4 fixed point, so 3 becomes 48.
        for (const POINTL& q : loop) r.points.push_back(POINTFIX{q.x * 16, q.y * 16});
        records.push_back(std::move(r));
    }
    Path* p = NewPath(std::move(records), true);
    if (call.Logging()) call.Out().Int("figures", long(loops.size()));
    return call.Return(&p->po);
}
