// Transform objects: a float matrix applied to points, forward or inverse,
// worked in double and rounded to nearest.
#include <quorvel/gdi/engine.h>

#include "context_private.h"
#include "objects_private.h"

#include <cmath>

namespace quorvel::gdi::detail {

Xform* XformOf(XFORMOBJ* xo) { return LiveObject<Xform>(xo, kXformMagic); }

}  // namespace quorvel::gdi::detail

using namespace quorvel::gdi::detail;

namespace {

// llround takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
long long Round(double v) { return static_cast<long long>(std::llround(v)); }

// Saturates instead of wrapping. The range tests must come before the cast, since a value outside
// the range cannot be converted reliably.
LONG Clamp32(double v)
{
    // NaN is the one value unequal to itself; it becomes 0.
    if (!(v == v)) return 0;
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return -2147483647 - 1;
    return LONG(Round(v));
}

}  // namespace

// Copies the matrix out if pxform is given and classifies it by exact comparison. Any nonzero eM12
// or eM21 means GX_GENERAL; a scale stays GX_SCALE whether or not it also has an offset.
ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform)
{
    EngineCall call("XFORMOBJ_iGetXform");
    Xform* x = XformOf(pxo);
    if (!x) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(ULONG(GX_GENERAL));
    }
    if (pxform) *pxform = x->m;
    const XFORML& m = x->m;
    ULONG kind = GX_GENERAL;
    if (m.eM12 == 0 && m.eM21 == 0) {
        if (m.eM11 == 1 && m.eM22 == 1)
            kind = m.eDx == 0 && m.eDy == 0 ? GX_IDENTITY : GX_OFFSET;
        else
            kind = GX_SCALE;
    }
    if (call.Logging())
        call.Out().Str("m", std::to_string(m.eM11) + " " + std::to_string(m.eM12) + " " + std::to_string(m.eM21) + " " +
                                std::to_string(m.eM22) + " " + std::to_string(m.eDx) + " " + std::to_string(m.eDy));
    return call.Return(kind);
}

BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG mode, ULONG count, void* in, void* out)
{
    EngineCall call("XFORMOBJ_bApplyXform");
    if (call.Logging()) call.Args().Int("mode", mode).Int("count", count);
    Xform* x = XformOf(pxo);
    // Null buffers are accepted when count is 0.
    if (!x || mode > XF_INV_FXTOL || (count && (!in || !out))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(BOOL(FALSE));
    }
    const double a = x->m.eM11, b = x->m.eM12, c = x->m.eM21, d = x->m.eM22, dx = x->m.eDx, dy = x->m.eDy;
    const bool inverse = mode == XF_INV_LTOL || mode == XF_INV_FXTOL;
    const double det = a * d - b * c;
    // A singular matrix has no inverse, so the call fails before any point is written.
    if (inverse && det == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(BOOL(FALSE));
    }
    // Points are read before any is written, so in and out may be the same.
    for (ULONG i = 0; i < count; ++i) {
        double px, py;
        if (mode == XF_INV_FXTOL) {
            const POINTFIX p = static_cast<const POINTFIX*>(in)[i];
            // POINTFIX carries 4 fraction bits: 24 stands for 1.5.
            px = p.x / 16.0;
            py = p.y / 16.0;
        } else {
            const POINTL p = static_cast<const POINTL*>(in)[i];
            px = p.x;
            py = p.y;
        }
        double qx, qy;
        if (inverse) {
            // Undoes the forward steps in reverse: the offset comes off first, then the inverse
            // 2x2 matrix applies. With a = d = 2, b = c = 0 and dx = 10, x = 3 maps to 16, and
            // back through (2 * 6) / 4 to 3.
            const double ux = px - dx, uy = py - dy;
            qx = (d * ux - c * uy) / det;
            qy = (-b * ux + a * uy) / det;
        } else {
            qx = a * px + c * py + dx;
            qy = b * px + d * py + dy;
        }
        if (mode == XF_LTOFX) {
            // Scaled by 16 before rounding so the fraction survives: 1.5 is stored as 24.
            static_cast<POINTFIX*>(out)[i] = POINTFIX{Clamp32(qx * 16), Clamp32(qy * 16)};
        } else {
            static_cast<POINTL*>(out)[i] = POINTL{Clamp32(qx), Clamp32(qy)};
        }
    }
    return call.Return(BOOL(TRUE));
}
