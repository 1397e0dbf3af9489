// Text output: the glyph mode the engine asks of every font, and the clip
// that text and the escapes that draw into a clip share.
#pragma once

#include "device.h"

namespace quorvel::driver::render {

// The engine caches glyph bitmaps for every font.
ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* font);

// Makes the clip object the current clip of vector output; whether one was set.
BOOL SetTextClip(DeviceState* s, CLIPOBJ* clip);

}  // namespace quorvel::driver::render
