// Text output: the glyph mode, and the clip that text, paths and the escapes
// that draw into a clip share.
#include "text.h"

#include "vector.h"

namespace quorvel::driver::render {

ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) { return FO_GLYPHBITS; }

BOOL SetTextClip(DeviceState* s, CLIPOBJ* clip)
{
    if (!clip || clip->iDComplexity == DC_TRIVIAL) {
        SetHpglClip(s, nullptr, false);
        return FALSE;
    }
    // A list of rectangles is no window: the callers draw under it through the engine.
    if (clip->iDComplexity != DC_RECT || !GraphicsMode(s)) return FALSE;
    // The engine's clip is band-relative; the window is on the page.
    RECTL r = clip->rclBounds;
    r.left += s->bandOriginX;
    r.right += s->bandOriginX;
    r.top += s->bandOriginY;
    r.bottom += s->bandOriginY;
    SetHpglClip(s, &r, true);
    return TRUE;
}

}  // namespace quorvel::driver::render
