// Clip objects: one rectangle or a list, enumerated in batches.
#include <quorvel/gdi/engine.h>

#include "context_private.h"
#include "objects_private.h"

#include <algorithm>
#include <cstddef>

namespace quorvel::gdi::detail {

// Supplies clip regions in two ways: ClipRects hands the engine the whole list cut to some bounds,
// and the CLIPOBJ calls hand it out in batches. CLIPOBJ_cEnumStart copies the rectangles into the
// clip's order list, sorts them and resets next; each CLIPOBJ_bEnum then continues from next. That
// position lives in the clip object, so a new start restarts any enumeration in progress.
Clip* ClipOf(CLIPOBJ* co) { return LiveObject<Clip>(co, kClipMagic); }

void ClipRects(CLIPOBJ* co, const RECTL& bounds, std::vector<RECTL>* out)
{
    out->clear();
    RECTL r;
    // No clip object means no clipping, so the bounds pass through whole. In the cases below, an
    // empty result means that nothing is visible.
    if (!co || co->iDComplexity == DC_TRIVIAL) {
        out->push_back(bounds);
        return;
    }
    if (co->iDComplexity == DC_RECT) {
        if (Intersect(co->rclBounds, bounds, &r)) out->push_back(r);
        return;
    }
    if (Clip* c = ClipOf(co))
        for (const RECTL& x : c->rects)
            if (Intersect(x, bounds, &r)) out->push_back(r);
}

}  // namespace quorvel::gdi::detail

using namespace quorvel::gdi::detail;

ULONG CLIPOBJ_cEnumStart(CLIPOBJ* co, BOOL all, ULONG type, ULONG direction, ULONG limit)
{
    EngineCall call("CLIPOBJ_cEnumStart");
    if (call.Logging()) call.Args().Bool("all", all).Int("type", type).Int("direction", direction).Int("limit", limit);
    Clip* c = ClipOf(co);
    if (!c || type != CT_RECTANGLES) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(ULONG(0));
    }
    c->order.clear();
    c->next = 0;
    if (co->iDComplexity == DC_COMPLEX)
        c->order = c->rects;
    else
        c->order.push_back(co->rclBounds);
    // The rectangles are kept top-down, left to right; other orders sort.
    auto byRow = [](const RECTL& a, const RECTL& b) { return a.top != b.top ? a.top < b.top : a.left < b.left; };
    std::stable_sort(c->order.begin(), c->order.end(), byRow);
    if (direction == CD_LEFTDOWN || direction == CD_LEFTUP || direction == CD_RIGHTUP) {
        std::stable_sort(c->order.begin(), c->order.end(), [&](const RECTL& a, const RECTL& b) {
            // CD_LEFTUP, for example, goes bottom row first and right to left within a row;
            // CD_RIGHTDOWN needs no second sort.
            if (a.top != b.top) return direction == CD_LEFTDOWN ? a.top < b.top : a.top > b.top;
            return direction == CD_RIGHTUP ? a.left < b.left : a.left > b.left;
        });
    }
    const ULONG n = ULONG(c->order.size());
    // A limit of 0 means no limit. With three rectangles and a limit of 2 the answer is
    // 0xFFFFFFFF, yet the full list stays ready for CLIPOBJ_bEnum.
    return call.Return(limit && n > limit ? ULONG(0xFFFFFFFF) : n);
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* co, ULONG size, ULONG* buffer)
{
    EngineCall call("CLIPOBJ_bEnum");
    if (call.Logging()) call.Args().Int("size", size);
    Clip* c = ClipOf(co);
    constexpr ULONG kHead = offsetof(ENUMRECTS, arcl);
    if (!c || !buffer || size < kHead + sizeof(RECTL)) {
        // Too small for one rectangle: nothing given and no more, so a
        // caller's loop ends instead of spinning.
        if (buffer && size >= sizeof(ULONG)) *buffer = 0;
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(BOOL(FALSE));
    }
    auto* er = reinterpret_cast<ENUMRECTS*>(buffer);
    // With 40 bytes, a 4-byte head and 16-byte rectangles, two fit.
    const size_t room = (size - kHead) / sizeof(RECTL);
    // The inner minimum keeps the unsigned subtraction from wrapping.
    const size_t n = std::min(room, c->order.size() - std::min(c->next, c->order.size()));
    RECTL* out = er->arcl;
    for (size_t i = 0; i < n; ++i) out[i] = c->order[c->next + i];
    er->c = ULONG(n);
    c->next += n;
    // FALSE can accompany the last filled batch, so callers must use the count before they stop.
    const BOOL more = c->next < c->order.size();
    if (call.Logging()) call.Out().Int("count", long(n));
    return call.Return(more);
}
