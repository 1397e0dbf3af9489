// Scan conversion of polygons in 28.4 fixed point and the painting of spans
// and masks on 1-bpp targets. All integer: a polygon moved by whole pixels
// gives the same pixels moved, so bands add up to the page.
#include "raster_private.h"

#include "context_private.h"
#include "rounding_private.h"
#include "rows_private.h"

#include <algorithm>

namespace quorvel::gdi::detail {

namespace {

// The standard ROP2 to ROP3 table, indexed by the ROP2 number modulo 16.
constexpr unsigned kMixRop3[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                                   0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

// An edge stepping down the rows; q is the first pixel whose centre is at or
// right of the edge on the current row (r the remainder, in (-d, 0]).
struct Edge {
    LONG first = 0, end = 0;  // rows [first, end)
    // The crossing's numerator on the current row is q * d + r. A row adds qstep and rstep, with
    // rstep in [0, d) for edges leaning left too.
    long long q = 0, r = 0, d = 0, qstep = 0, rstep = 0;
    int dir = 1;

    // One correction is enough: r in (-d, 0] plus rstep in [0, d) stays below d. The steps are
    // exact, so no error builds up down the edge.
    void Step()
    {
        q += qstep;
        r += rstep;
        if (r > 0) {
            ++q;
            r -= d;
        }
    }
};

// The remainder in [0, m) for a positive m, where % alone follows the sign of a: Mod(-3, 8) is 5.
LONG Mod(LONG a, LONG m)
{
    const LONG r = a % m;
    return r < 0 ? r + m : r;
}

}  // namespace

// Only the low four bits count, so R2_WHITE (16) wraps to index 0 and gives 0xFF, R2_COPYPEN (13)
// gives 0xF0, and a background mix in the higher byte has no effect.
unsigned MixToRop3(MIX mix) { return kMixRop3[mix & 0xF]; }

// Edges sorted by first row join the active list when y reaches them and leave when their rows
// end; each row's spans come from the active edges ordered by q. The callback gets increasing rows
// and the same vector each time, so it must copy spans it wants to keep.
void ScanPolygons(const std::vector<Polygon>& polygons, bool winding, const RECTL& limit,
                  const std::function<void(LONG y, const std::vector<Interval>& spans)>& row)
{
    if (limit.left >= limit.right || limit.top >= limit.bottom) return;
    std::vector<Edge> edges;
    for (const Polygon& poly : polygons) {
        const size_t n = poly.size();
        for (size_t i = 0; i < n && n >= 2; ++i) {
            POINTFIX a = poly[i], b = poly[(i + 1) % n];
            // A level edge crosses no centre line, and its dy of 0 would make the divisor d zero.
            if (a.y == b.y) continue;
            Edge e;
            e.dir = a.y < b.y ? 1 : -1;
            if (a.y > b.y) std::swap(a, b);
            // Rows whose centre line 16 y + 8 lies in [a.y, b.y).
            e.first = LONG(std::max<long long>(CeilDiv(static_cast<long long>(a.y) - 8, 16), limit.top));
            // Half-open rows let edges that share a vertex hand over without a gap or a double
            // count: y from 8 to 24 gives ceil(0 / 16) = 0 and ceil(16 / 16) = 1, so row 0 only.
            e.end = LONG(std::min<long long>(CeilDiv(static_cast<long long>(b.y) - 8, 16), limit.bottom));
            // Edges left or right of the limit are kept, since they still count for the spans
            // inside it.
            if (e.first >= e.end) continue;
            const long long dy = static_cast<long long>(b.y) - a.y, dx = static_cast<long long>(b.x) - a.x;
            // First pixel x with 16 x + 8 >= crossing: ceil(N / d) with
            // N = (a.x - 8) dy + (16 y + 8 - a.y) dx and d = 16 dy.
            const long long num = (static_cast<long long>(a.x) - 8) * dy + (16ll * e.first + 8 - a.y) * dx;
            e.d = 16 * dy;
            // For an edge from (0, 0) to (16, 32), num is -128 and d 512 on row 0, so q is 0 and r
            // -128. With rstep 256, Step makes r 128, then q 1 and r -384.
            e.q = CeilDiv(num, e.d);
            e.r = num - e.q * e.d;
            const long long step = 16 * dx;
            e.qstep = FloorDiv(step, e.d);
            e.rstep = step - e.qstep * e.d;
            edges.push_back(e);
        }
    }
    if (edges.empty()) return;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.first < b.first; });
    std::vector<Edge> active;
    std::vector<Interval> spans;
    size_t next = 0;
    LONG y = edges.front().first;
    while (next < edges.size() || !active.empty()) {
        if (active.empty()) y = std::max(y, edges[next].first);
        while (next < edges.size() && edges[next].first <= y) active.push_back(edges[next++]);
        // Nearly sorted from the row before: insertion sort.
        for (size_t i = 1; i < active.size(); ++i) {
            if (active[i - 1].q <= active[i].q) continue;
            Edge e = active[i];
            size_t j = i;
            while (j > 0 && active[j - 1].q > e.q) {
                active[j] = active[j - 1];
                --j;
            }
            active[j] = e;
        }
        spans.clear();
        // Cuts a span to the limit's columns and joins it to the one before when they touch or
        // overlap.
        auto add = [&](long long l, long long r) {
            l = std::max<long long>(l, limit.left);
            r = std::min<long long>(r, limit.right);
            if (l >= r) return;
            if (!spans.empty() && spans.back().second >= l)
                spans.back().second = std::max(spans.back().second, LONG(r));
            else
                spans.emplace_back(LONG(l), LONG(r));
        };
        if (winding) {
            int w = 0;
            long long start = 0;
            // A span opens where the sum leaves 0 and closes where it returns to 0, so overlapping
            // shapes of the same direction fill as one.
            for (const Edge& e : active) {
                const int before = w;
                w += e.dir;
                if (before == 0 && w != 0) start = e.q;
                if (before != 0 && w == 0) add(start, e.q);
            }
        } else {
            // Closed polygons cross a centre line an even number of times, so the active edges
            // pair up.
            for (size_t i = 0; i + 1 < active.size(); i += 2) add(active[i].q, active[i + 1].q);
        }
        if (!spans.empty()) row(y, spans);
        ++y;
        size_t keep = 0;
        for (size_t i = 0; i < active.size(); ++i) {
            if (active[i].end <= y) continue;
            active[i].Step();
            active[keep++] = active[i];
        }
        active.resize(keep);
    }
}

// ---- Clip rows ----------------------------------------------------------------

ClipRows::ClipRows(CLIPOBJ* clip, const RECTL& limit)
{
    if (!clip || clip->iDComplexity == DC_TRIVIAL) {
        bounds_ = limit;
        return;
    }
    if (clip->iDComplexity == DC_RECT) {
        if (!Intersect(clip->rclBounds, limit, &bounds_)) bounds_ = RECTL{0, 0, 0, 0};
        return;
    }
    simple_ = false;
    bounds_ = RECTL{0, 0, 0, 0};
    Clip* c = ClipOf(clip);
    if (!c) return;
    RECTL r;
    for (const RECTL& x : c->rects)
        if (Intersect(x, limit, &r)) {
            // The first rectangle replaces the zero bounds; a union with them would stretch the
            // bounds to the origin.
            if (rects_.empty()) {
                bounds_ = r;
            } else {
                bounds_.left = std::min(bounds_.left, r.left);
                bounds_.top = std::min(bounds_.top, r.top);
                bounds_.right = std::max(bounds_.right, r.right);
                bounds_.bottom = std::max(bounds_.bottom, r.bottom);
            }
            rects_.push_back(r);
        }
    std::stable_sort(rects_.begin(), rects_.end(), [](const RECTL& a, const RECTL& b) { return a.top < b.top; });
}

// Answers from the cached row when y is the same. The result refers to row_, which the next call
// for another row overwrites.
const std::vector<Interval>& ClipRows::Row(LONG y)
{
    if (rowValid_ && rowY_ == y) return row_;
    if (rowValid_ && y < rowY_) {
        // Back up: the scan starts again.
        nextRect_ = 0;
        // Rectangles that ended were erased from active_, so a smaller y has to collect them anew
        // from the first.
        active_.clear();
    }
    rowValid_ = true;
    rowY_ = y;
    row_.clear();
    if (simple_) {
        if (!Empty() && y >= bounds_.top && y < bounds_.bottom) row_.emplace_back(bounds_.left, bounds_.right);
        return row_;
    }
    while (nextRect_ < rects_.size() && rects_[nextRect_].top <= y) active_.push_back(rects_[nextRect_++]);
    active_.erase(std::remove_if(active_.begin(), active_.end(), [y](const RECTL& r) { return r.bottom <= y; }),
                  active_.end());
    for (const RECTL& r : active_)
        if (r.top <= y) row_.emplace_back(r.left, r.right);
    // A list may overlap: each pixel once.
    std::sort(row_.begin(), row_.end());
    size_t k = 0;
    for (size_t i = 0; i < row_.size(); ++i) {
        // Touching intervals join as well: [0, 4), [2, 6) and [6, 9) become [0, 9).
        if (k && row_[k - 1].second >= row_[i].first)
            row_[k - 1].second = std::max(row_[k - 1].second, row_[i].second);
        else
            row_[k++] = row_[i];
    }
    row_.resize(k);
    return row_;
}

// ---- Painting -------------------------------------------------------------------

bool SpanPainter::Init(SURFOBJ* target, BRUSHOBJ* brush, const POINTL* brushOrigin, unsigned rop3)
{
    so_ = target;
    rop_ = rop3 & 0xFF;
    needP_ = UsesP(rop_);
    origin_ = brushOrigin ? *brushOrigin : POINTL{0, 0};
    if (needP_) {
        if (!brush) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        Brush* b = BrushOf(brush);
        if (brush->iSolidColor != SOLID_COLOR_NONE) {
            solid_ = brush->iSolidColor ? ~0u : 0u;
        } else if (b && b->mono.w > 0 && b->mono.h > 0) {
            // Points into the brush's own pattern, so the brush has to outlive the painting.
            pattern_ = &b->mono;
            constant_ = !pattern_->rowWords.empty();
        } else {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
    }
    // Chosen last, because it depends on constant_: whether the pattern comes as one word for the
    // row or as the buffer PatternRow fills.
    op_ = RowOpFor(rop_, constant_);
    return true;
}

bool SpanPainter::Constant(std::uint32_t* word) const
{
    switch (rop_) {
        case 0x00: *word = 0; return true;
        case 0xFF: *word = ~0u; return true;
        // P and its inverse are one value only for a solid brush; with a pattern the answer is
        // false and *word means nothing.
        case 0xF0: *word = solid_; return !pattern_;
        case 0x0F: *word = ~solid_; return !pattern_;
        default: return false;
    }
}

// Swap puts the leftmost pixel in the top bit, so rotating right by s moves the pattern s pixels
// right, to the brush origin. The test for 0 avoids a shift by 32, which is undefined.
std::uint32_t SpanPainter::PatternWord(LONG y) const
{
    if (!pattern_) return solid_;
    const LONG py = Mod(y - origin_.y, pattern_->h);
    const int s = int(Mod(origin_.x, pattern_->w));
    const std::uint32_t l = Swap(pattern_->rowWords[size_t(py)]);
    return Swap(s ? (l >> s) | (l << (32 - s)) : l);
}

void SpanPainter::PatternRow(LONG y, LONG x0, LONG x1, LONG w0, size_t n)
{
    if (pbuf_.size() < n) pbuf_.resize(n);
    // Bits are only ORed in below, so what an earlier row left must go first.
    std::fill(pbuf_.begin(), pbuf_.begin() + long(n), 0u);
    const LONG py = Mod(y - origin_.y, pattern_->h);
    const std::uint8_t* prow = &pattern_->white[size_t(py) * pattern_->w];
    LONG px = Mod(x0 - origin_.x, pattern_->w);
    for (LONG x = x0; x < x1; ++x) {
        if (prow[px]) pbuf_[size_t((x >> 5) - w0)] |= Swap(0x80000000u >> (x & 31));
        if (++px == pattern_->w) px = 0;
    }
}

void SpanPainter::Span(LONG y, LONG x0, LONG x1)
{
    if (x0 >= x1 || Nop()) return;
    const LONG w0 = x0 >> 5, w1 = (x1 - 1) >> 5;
    const size_t n = size_t(w1 - w0 + 1);
    // With x0 5 and x1 40 the span covers words 0 and 1: edge0 keeps pixels 5 to 31, edge1 pixels
    // 0 to 7. Going through x1 - 1 makes an x1 of 32 end at 32, not 0.
    std::uint32_t edge0 = EdgeMask(x0 & 31, 32), edge1 = EdgeMask(0, ((x1 - 1) & 31) + 1);
    if (n == 1) edge0 = edge1 = edge0 & edge1;
    BYTE* d = Row(so_, y) + 4 * w0;
    // op_ writes whole words, so the outer two are saved first and their pixels beyond the span
    // put back afterwards.
    const std::uint32_t old0 = LoadWord(d), old1 = LoadWord(d + 4 * (n - 1));
    std::uint32_t pc = 0;
    if (needP_) {
        if (constant_)
            pc = PatternWord(y);
        else
            PatternRow(y, x0, x1, w0, n);
    }
    op_(d, nullptr, constant_ ? nullptr : pbuf_.data(), pc, n);
    StoreWord(d, (LoadWord(d) & edge0) | (old0 & ~edge0));
    if (n > 1) StoreWord(d + 4 * (n - 1), (LoadWord(d + 4 * (n - 1)) & edge1) | (old1 & ~edge1));
}

void SpanPainter::Mask(LONG y, LONG x0, LONG x1, const std::uint32_t* mask)
{
    if (x0 >= x1 || Nop()) return;
    const LONG w0 = x0 >> 5, w1 = (x1 - 1) >> 5;
    const size_t n = size_t(w1 - w0 + 1);
    std::uint32_t edge0 = EdgeMask(x0 & 31, 32), edge1 = EdgeMask(0, ((x1 - 1) & 31) + 1);
    if (n == 1) edge0 = edge1 = edge0 & edge1;
    BYTE* d = Row(so_, y) + 4 * w0;
    std::uint32_t pc = 0;
    if (needP_) {
        if (constant_)
            pc = PatternWord(y);
        else
            PatternRow(y, x0, x1, w0, n);
    }
    // The ROP runs on a copy, because the mask can leave out pixels in any word; only words with a
    // mask bit set are stored to the target.
    if (tmp_.size() < n) tmp_.resize(n);
    std::memcpy(tmp_.data(), d, 4 * n);
    op_(reinterpret_cast<BYTE*>(tmp_.data()), nullptr, constant_ ? nullptr : pbuf_.data(), pc, n);
    for (size_t i = 0; i < n; ++i) {
        std::uint32_t m = mask[i];
        if (i == 0) m &= edge0;
        if (i == n - 1) m &= edge1;
        if (!m) continue;
        StoreWord(d + 4 * i, (tmp_[i] & m) | (LoadWord(d + 4 * i) & ~m));
    }
}

ClippedPainter::ClippedPainter(SURFOBJ* target, CLIPOBJ* clip, const RECTL& bounds) : so_(target), rows_(clip, bounds)
{}

// Must succeed before Row is called: it gives the painter its target and row operation.
bool ClippedPainter::Init(BRUSHOBJ* brush, const POINTL* brushOrigin, MIX mix)
{
    return painter_.Init(so_, brush, brushOrigin, MixToRop3(mix));
}

// Both lists are sorted and free of overlap, so c only moves forward. k runs ahead without moving
// c, as one clip interval may meet several spans: [5, 15) over [0, 10) and [12, 20) paints [5, 10)
// and [12, 15).
void ClippedPainter::Row(LONG y, const std::vector<Interval>& spans)
{
    const std::vector<Interval>& clip = rows_.Row(y);
    size_t c = 0;
    for (const Interval& s : spans) {
        while (c < clip.size() && clip[c].second <= s.first) ++c;
        for (size_t k = c; k < clip.size() && clip[k].first < s.second; ++k)
            painter_.Span(y, std::max(s.first, clip[k].first), std::min(s.second, clip[k].second));
    }
}

bool TargetArea(SURFOBJ* target, RECTL* area)
{
    if (!target || target->iBitmapFormat != BMF_1BPP || !target->pvScan0 || target->sizlBitmap.cx <= 0 ||
        target->sizlBitmap.cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *area = RECTL{0, 0, target->sizlBitmap.cx, target->sizlBitmap.cy};
    return true;
}

BOOL FillPolygons(SURFOBJ* target, const std::vector<Polygon>& polygons, bool winding, CLIPOBJ* clip, BRUSHOBJ* brush,
                  const POINTL* brushOrigin, MIX mix)
{
    RECTL area;
    if (!TargetArea(target, &area)) return FALSE;
    ClippedPainter painter(target, clip, area);
    if (!painter.Init(brush, brushOrigin, mix)) return FALSE;
    // An empty clip or a mix that changes nothing is success, and the scan is skipped.
    if (painter.Empty()) return TRUE;
    ScanPolygons(polygons, winding, painter.Bounds(),
                 [&](LONG y, const std::vector<Interval>& spans) { painter.Row(y, spans); });
    return TRUE;
}

}  // namespace quorvel::gdi::detail
