// Paths, transforms and line attributes the host makes, and where a pointer
// a driver gave lies.
#include <quorvel/gdi/host.h>

#include "../src/context_private.h"
#include "../src/module_private.h"
#include "../src/objects_private.h"

#include <algorithm>
#include <mutex>

namespace quorvel::gdi {

// The pointer given out is the PATHOBJ inside a larger engine path, so the deleter goes back to
// the whole object before destroying it.
void PathDeleter::operator()(PATHOBJ* po) const { detail::DestroyPath(detail::PathOf(po)); }

PathPtr MakePath(const std::vector<PathRecord>& records)
{
    std::vector<detail::PathRecord> r;
    r.reserve(records.size());
    for (const PathRecord& p : records) r.push_back(detail::PathRecord{p.flags, p.points});
    return PathPtr(&detail::NewPath(std::move(r), false)->po);
}

std::vector<PathRecord> PathRecordsOf(PATHOBJ* path)
{
    std::vector<PathRecord> out;
    // A pointer that PathOf does not resolve gives an empty list. The points are copied, so the
    // result outlives the path.
    if (detail::Path* p = detail::PathOf(path))
        for (const detail::PathRecord& r : p->records) out.push_back(PathRecord{r.flags, r.points});
    return out;
}

void XformDeleter::operator()(XFORMOBJ* xo) const
{
    if (detail::Xform* x = detail::XformOf(xo)) {
        x->magic = 0;
        delete x;
    }
}

XformPtr MakeXform(const XFORML& matrix)
{
    auto* x = new detail::Xform;
    x->m = matrix;
    return XformPtr(&x->xo);
}

LineAttrs::LineAttrs(const LineStyle& s)
{
    attrs_.fl = (s.geometric ? FLONG(LA_GEOMETRIC) : 0) | (s.alternate ? FLONG(LA_ALTERNATE) : 0) |
                (s.startGap ? FLONG(LA_STARTGAP) : 0) | (s.style.empty() ? 0 : FLONG(LA_STYLED));
    attrs_.iJoin = s.join;
    attrs_.iEndCap = s.cap;
    attrs_.eMiterLimit = s.miterLimit;
    if (s.geometric) {
        attrs_.elWidth.e = s.width;
        attrs_.elStyleState.e = s.state;
    } else {
        // The width, state and steps are unions of float and LONG. A geometric line fills the
        // float side and a cosmetic line the integer side, so the branch must match LA_GEOMETRIC
        // above.
        attrs_.elWidth.l = 1;
        attrs_.elStyleState.l = LONG(s.state);
    }
    for (float v : s.style) {
        FLOAT_LONG e;
        if (s.geometric)
            e.e = v;
        else
            e.l = LONG(v);
        style_.push_back(e);
    }
    Point();
}

// The copied pstyle still points into the other object's steps; Point turns it to this one's own.
LineAttrs::LineAttrs(const LineAttrs& other) : attrs_(other.attrs_), style_(other.style_) { Point(); }

LineAttrs& LineAttrs::operator=(const LineAttrs& other)
{
    attrs_ = other.attrs_;
    style_ = other.style_;
    Point();
    return *this;
}

void LineAttrs::Point()
{
    // Must run after each change of style_, because growing or assigning the vector can move its
    // storage.
    attrs_.cstyle = ULONG(style_.size());
    attrs_.pstyle = style_.empty() ? nullptr : style_.data();
}

void SetStyleSteps(SURFOBJ* so, LONG x, LONG y, LONG den)
{
    // A null surface or a value that is not positive leaves the steps as they were.
    if (detail::Surface* s = detail::SurfaceOf(so); s && x > 0 && y > 0 && den > 0)
        s->styleSteps = detail::StyleSteps{x, y, den};
}

std::string MemoryKind(const void* p)
{
    if (!p) return "null";
    size_t rest = 0;
    if (detail::InModule(p, &rest)) return "in module";
    if (detail::InPool(p, &rest)) return "in pool";
    if (auto* ctx = detail::Current(); ctx && ctx->driver) {
        // The list of engine memory is shared through the driver, so it is searched under the
        // driver's lock.
        std::lock_guard<std::mutex> g(ctx->driver->lock);
        const auto& m = ctx->driver->engineMemory;
        // Matches just the start of a block; a pointer into its middle falls through to
        // "elsewhere".
        if (std::find(m.begin(), m.end(), p) != m.end()) return "engine memory";
    }
    return "elsewhere";
}

}  // namespace quorvel::gdi
