// Engine bitmaps: 32-bit aligned rows in engine memory (outside the pool).
#include <quorvel/gdi/engine.h>

#include "context_private.h"
#include "objects_private.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_set>

namespace quorvel::gdi::detail {

namespace {

// Bitmaps beyond this are refused whatever the host's limit (cjBits is 32-bit).
constexpr unsigned long long kMaxBitmapBytes = 1ull << 31;

// Live surfaces: a handle is looked up here before it is touched, so a
// handle the engine never gave is refused without being read.
std::mutex gLock;
// Guarded by gLock. Make adds an entry once the surface is filled in, and DestroySurface removes
// it.
std::unordered_set<const void*> gLive;

// Validates the request, settles the row stride, takes or allocates the pixel memory, then fills
// in the SURFOBJ. width is a row length in bytes, with 0 meaning the minimum. limit applies when
// bits is null, and a limit of 0 switches it off. A refused request gives null with the last error
// set.
Surface* Make(SIZEL size, LONG width, ULONG format, FLONG flags, void* bits, unsigned long long limit)
{
    const int bpp = BitsPerPixel(format);
    if (!bpp || size.cx <= 0 || size.cy <= 0 || width < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Rounds a row up to whole 32-bit words: 10 pixels at 24 bpp are 240 bits, so 8 words or 32
    // bytes. The 64-bit arithmetic keeps cx * bpp from wrapping.
    const unsigned long long needed = (static_cast<unsigned long long>(size.cx) * bpp + 31) / 32 * 4;
    unsigned long long stride = needed;
    if (bits) {
        // Rows of a caller's memory must be 32-bit aligned like ours.
        if ((width && static_cast<unsigned long long>(width) < needed) || (width & 3) ||
            (reinterpret_cast<std::uintptr_t>(bits) & 3)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (width) stride = static_cast<unsigned long long>(width);
    } else if (static_cast<unsigned long long>(width) > needed) {
        // For engine memory a wider row is honoured and rounded up to 4 bytes, so 33 becomes 36. A
        // width below the minimum is ignored here, while over a caller's bits it is refused.
        stride = (static_cast<unsigned long long>(width) + 3) / 4 * 4;
    }
    const unsigned long long total = stride * static_cast<unsigned long long>(size.cy);
    // Must come before the casts below: total has to fit the 32-bit cjBits, and stride has to fit
    // a signed LONG because bottom-up surfaces store it negated.
    if (total > kMaxBitmapBytes || stride > 0x7FFFFFFF || (!bits && limit && total > limit)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* s = new (std::nothrow) Surface;
    if (!s) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!bits) {
        bits = (flags & BMF_NOZEROINIT) ? std::malloc(total) : std::calloc(1, total);
        if (!bits) {
            delete s;
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Records memory allocated here so that DestroySurface frees it. A caller's bits are not
        // recorded and stay the caller's to release.
        s->owned = bits;
    }
    SURFOBJ& so = s->so;
    // The handle is the address of the Surface itself, which lets SurfaceOf find it in gLive and
    // cast it back.
    so.hsurf = reinterpret_cast<HSURF>(s);
    so.sizlBitmap = size;
    so.cjBits = ULONG(total);
    so.pvBits = bits;
    so.iBitmapFormat = format;
    so.iType = STYPE_BITMAP;
    so.fjBitmap = USHORT(flags & BMF_TOPDOWN);
    so.iUniq = 1;
    if (flags & BMF_TOPDOWN) {
        so.pvScan0 = bits;
        so.lDelta = LONG(stride);
    } else {
        // Bottom-up: row 0 is the last one in memory. With 3 rows of 32 bytes, pvScan0 is bits +
        // 64 and lDelta is -32, so row 2 lands on bits. Code that steps by lDelta need not know
        // the direction.
        so.pvScan0 = static_cast<BYTE*>(bits) + (size.cy - 1) * stride;
        so.lDelta = -LONG(stride);
    }
    std::lock_guard<std::mutex> g(gLock);
    gLive.insert(s);
    return s;
}

}  // namespace

// A result of 0 marks an unknown format, which Make refuses.
int BitsPerPixel(ULONG format)
{
    switch (format) {
        case BMF_1BPP: return 1;
        case BMF_4BPP: return 4;
        case BMF_8BPP: return 8;
        case BMF_16BPP: return 16;
        case BMF_24BPP: return 24;
        case BMF_32BPP: return 32;
        default: return 0;
    }
}

Surface* SurfaceOf(SURFOBJ* so) { return LiveObject<Surface>(so, kSurfaceMagic); }

Surface* SurfaceOf(HSURF surface)
{
    std::lock_guard<std::mutex> g(gLock);
    return gLive.count(surface) ? reinterpret_cast<Surface*>(surface) : nullptr;
}

// Minimum stride, engine memory and no band limit; the fixed kMaxBitmapBytes cap still applies.
Surface* CreateSurface(SIZEL size, ULONG format, FLONG flags) { return Make(size, 0, format, flags, nullptr, 0); }

void DestroySurface(Surface* s)
{
    if (!s) return;
    {
        std::lock_guard<std::mutex> g(gLock);
        // Unlisted before the memory is freed, so a lookup by handle fails from here on.
        gLive.erase(s);
    }
    s->magic = 0;
    std::free(s->owned);
    delete s;
}

// Gives the stored value as it is, with no palette or colour conversion. x and y are not checked,
// so the caller must keep them inside the bitmap.
ULONG ReadPixel(const SURFOBJ* so, LONG x, LONG y)
{
    const BYTE* row = static_cast<const BYTE*>(so->pvScan0) + static_cast<long long>(y) * so->lDelta;
    switch (so->iBitmapFormat) {
        // The leftmost pixel is the high bit: x = 10 reads byte 1 and shifts it right by 5.
        case BMF_1BPP: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        // Even x is the high nibble, odd x the low one.
        case BMF_4BPP: return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4;
        case BMF_8BPP: return row[x];
        // Built byte by byte, low byte first, so the result does not depend on the host's byte
        // order.
        case BMF_16BPP: return ULONG(row[2 * x]) | ULONG(row[2 * x + 1]) << 8;
        case BMF_24BPP: return ULONG(row[3 * x]) | ULONG(row[3 * x + 1]) << 8 | ULONG(row[3 * x + 2]) << 16;
        case BMF_32BPP:
            return ULONG(row[4 * x]) | ULONG(row[4 * x + 1]) << 8 | ULONG(row[4 * x + 2]) << 16 |
                   ULONG(row[4 * x + 3]) << 24;
        default: return 0;
    }
}

}  // namespace quorvel::gdi::detail

using namespace quorvel::gdi::detail;

HBITMAP EngCreateBitmap(SIZEL size, LONG width, ULONG format, FLONG flags, void* bits)
{
    EngineCall call("EngCreateBitmap");
    if (call.Logging())
        call.Args()
            .Int("cx", size.cx)
            .Int("cy", size.cy)
            .Int("width", width)
            .Int("format", format)
            .Hex("flags", flags)
            .Bool("bits", bits != nullptr);
    CallContext* ctx = Current();
    // Without a call context the limit is 0, which Make takes as no limit.
    Surface* s = Make(size, width, format, flags, bits, ctx ? ctx->bandLimit : 0);
    if (call.Logging() && s) call.Out().Int("delta", s->so.lDelta).Int("bytes", s->so.cjBits);
    return call.Return(reinterpret_cast<HBITMAP>(s));
}

BOOL EngMarkBandingSurface(HSURF surface)
{
    EngineCall call("EngMarkBandingSurface");
    Surface* s = SurfaceOf(surface);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return call.Return(BOOL(FALSE));
    }
    CallContext* ctx = Current();
    // A refusal by the context leaves the last error untouched, unlike a bad handle.
    if (ctx && ctx->refuseBanding) return call.Return(BOOL(FALSE));
    s->banding = true;
    return call.Return(BOOL(TRUE));
}

BOOL EngAssociateSurface(HSURF surface, HDEV hdev, FLONG hooks)
{
    EngineCall call("EngAssociateSurface");
    if (call.Logging()) call.Args().Hex("hooks", hooks);
    Surface* s = SurfaceOf(surface);
    EngineDevice* d = DeviceOf(hdev);
    if (!s || !d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return call.Return(BOOL(FALSE));
    }
    s->so.hdev = hdev;
    s->so.dhpdev = d->dhpdev;
    // Replaces any hooks from an earlier association; they are not merged.
    s->hooks = hooks;
    return call.Return(BOOL(TRUE));
}

SURFOBJ* EngLockSurface(HSURF surface)
{
    EngineCall call("EngLockSurface");
    Surface* s = SurfaceOf(surface);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return call.Return(static_cast<SURFOBJ*>(nullptr));
    }
    ++s->locks;
    return call.Return(&s->so);
}

void EngUnlockSurface(SURFOBJ* so)
{
    EngineCall call("EngUnlockSurface");
    // An unknown object is ignored, and the count does not go below zero.
    if (Surface* s = SurfaceOf(so); s && s->locks > 0) --s->locks;
}

BOOL EngDeleteSurface(HSURF surface)
{
    EngineCall call("EngDeleteSurface");
    Surface* s = SurfaceOf(surface);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return call.Return(BOOL(FALSE));
    }
    DestroySurface(s);
    return call.Return(BOOL(TRUE));
}
