// Palettes: engine memory, outside the pool.
#include <quorvel/gdi/engine.h>

#include "context_private.h"
#include "objects_private.h"

#include <mutex>
#include <new>
#include <unordered_set>

using quorvel::gdi::detail::Palette;

namespace {

// Live palettes: a handle is looked up before it is read.
std::mutex gLock;
// Holds the address of each palette between its creation and its deletion. gLock guards it, and a
// handle is compared here as a bare address, so a stale one is refused without being read.
std::unordered_set<const void*> gLive;

}  // namespace

HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG red, FLONG green, FLONG blue)
{
    quorvel::gdi::detail::EngineCall call("EngCreatePalette");
    if (call.Logging())
        call.Args().Int("mode", mode).Int("count", count).Bytes("colors", colors, colors ? count * 4 : 0);
    constexpr ULONG kMaxColors = 1u << 16;
    // An indexed palette may have no colours, and then a null array is fine; 65536 entries pass
    // and 65537 do not. The other modes ignore count and colors here.
    if ((mode == PAL_INDEXED && (count > kMaxColors || (count && !colors))) ||
        (mode != PAL_INDEXED && mode != PAL_BITFIELDS && mode != PAL_RGB && mode != PAL_BGR)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(HPALETTE(nullptr));
    }
    auto* p = new (std::nothrow) Palette;
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return call.Return(HPALETTE(nullptr));
    }
    p->mode = mode;
    // The colours are copied, so the caller keeps its array. The other modes leave the list empty.
    if (mode == PAL_INDEXED) p->colors.assign(colors, colors + count);
    p->masks[0] = red;
    p->masks[1] = green;
    p->masks[2] = blue;
    {
        std::lock_guard<std::mutex> g(gLock);
        gLive.insert(p);
    }
    return call.Return(reinterpret_cast<HPALETTE>(p));
}

BOOL EngDeletePalette(HPALETTE palette)
{
    quorvel::gdi::detail::EngineCall call("EngDeletePalette");
    auto* p = reinterpret_cast<Palette*>(palette);
    {
        std::lock_guard<std::mutex> g(gLock);
        // The erase both tests and claims the handle under one lock, so when two threads delete
        // the same palette, one frees it and the other gets ERROR_INVALID_HANDLE.
        if (!gLive.erase(p)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return call.Return(BOOL(FALSE));
        }
    }
    p->magic = 0;
    delete p;
    return call.Return(BOOL(TRUE));
}
