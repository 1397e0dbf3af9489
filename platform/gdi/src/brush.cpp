// Brushes: the engine's own rendition for its blits, and the driver's
// realisation, made once on request in pool memory the brush owns.
#include <quorvel/gdi/engine.h>

#include "context_private.h"
#include "objects_private.h"

#include <cstring>

namespace quorvel::gdi::detail {

// Widens pattern brushes into 32-pixel row words and obtains the driver's realisation on demand.
// BRUSHOBJ_pvGetRbrush calls DrvRealizeBrush, which asks for its memory through
// BRUSHOBJ_pvAllocRbrush; the block travels between the two in the brush's pending field and
// reaches pvRbrush only on success. A brush is tried once, so a failure sticks as well.
const std::uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

Brush* BrushOf(BRUSHOBJ* bo) { return LiveObject<Brush>(bo, kBrushMagic); }

// Repeats each pattern row across 32 pixels, the leftmost in the top bit of the first byte. With w
// = 8, pixel 9 reads column 1 and sets 0x40 in bytes[1].
void FinishPattern(MonoPattern* p)
{
    p->rowWords.clear();
    // A width that does not divide 32 leaves rowWords empty, because the repeat would break at the
    // word's edge. Testing w first keeps zero out of the modulus.
    if (p->w <= 0 || p->h <= 0 || 32 % p->w != 0) return;
    p->rowWords.resize(size_t(p->h));
    for (LONG y = 0; y < p->h; ++y) {
        BYTE bytes[4] = {0, 0, 0, 0};
        for (int x = 0; x < 32; ++x)
            if (p->white[size_t(y) * p->w + x % p->w]) bytes[x >> 3] |= BYTE(0x80 >> (x & 7));
        // Copying bytes keeps the left-to-right order in memory whatever the machine's byte order.
        std::memcpy(&p->rowWords[size_t(y)], bytes, 4);
    }
}

}  // namespace quorvel::gdi::detail

using namespace quorvel::gdi::detail;

void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* bo, ULONG size)
{
    EngineCall call("BRUSHOBJ_pvAllocRbrush");
    if (call.Logging()) call.Args().Int("size", size);
    Brush* b = BrushOf(bo);
    if (!b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(static_cast<void*>(nullptr));
    }
    // A second request while realising replaces the first block.
    if (b->pending) EngFreeMem(b->pending);
    b->pending = EngAllocMem(FL_ZERO_MEMORY, size, kRealizationTag);
    return call.Return(b->pending);
}

void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* bo)
{
    EngineCall call("BRUSHOBJ_pvGetRbrush");
    Brush* b = BrushOf(bo);
    if (!b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(static_cast<void*>(nullptr));
    }
    if (bo->pvRbrush || b->realizeTried) return call.Return(bo->pvRbrush);
    // Set before the driver runs, so a nested request returns the current pvRbrush instead of
    // recursing.
    b->realizeTried = true;
    auto realize = reinterpret_cast<PFN_DrvRealizeBrush>(b->device ? b->device->Entry(INDEX_DrvRealizeBrush) : nullptr);
    if (!realize || !b->pattern) return call.Return(static_cast<void*>(nullptr));
    BOOL ok;
    {
        DriverCall dc("DrvRealizeBrush");
        if (dc.Logging()) {
            dc.Args().Brush("brush", bo).Surface("target", b->target).Surface("pattern", &b->pattern->so);
            dc.Args().Null("mask").Xlate("xlate", b->xlate ? &b->xlate->xo : nullptr).Int("hatch", b->hatch);
        }
        ok = realize(bo, b->target, &b->pattern->so, nullptr, b->xlate ? &b->xlate->xo : nullptr, b->hatch);
        dc.Finish(AnswerText(ok), !ok);
    }
    // Success without a block leaves pvRbrush null; a block from a failed call is freed.
    if (ok && b->pending) {
        b->realization = b->pending;
        bo->pvRbrush = b->pending;
    } else if (b->pending) {
        EngFreeMem(b->pending);
    }
    b->pending = nullptr;
    return call.Return(bo->pvRbrush);
}

ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* bo)
{
    EngineCall call("BRUSHOBJ_ulGetBrushColor");
    Brush* b = BrushOf(bo);
    if (!b || bo->iSolidColor == SOLID_COLOR_NONE) return call.Return(ULONG(SOLID_COLOR_NONE));
    return call.Return(b->color);
}
