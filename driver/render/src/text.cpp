// Text output. Clips are not sent yet: nothing is set.
#include "text.h"

namespace quorvel::render {

ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) { return FO_GLYPHBITS; }

BOOL SetTextClip(DeviceState*, CLIPOBJ*) { return FALSE; }

}  // namespace quorvel::render
