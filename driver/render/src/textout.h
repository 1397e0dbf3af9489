// Text output: for each string the engine hands over, the printer draws it
// from a resident font (a device font, or one standing for a TrueType face)
// or from a font the driver downloads, or the engine renders it into the band.
#pragma once

#include "device.h"

namespace quorvel::driver::render {

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

// A TrueType font the printer can take as a TrueType soft font.
bool IsDownloadableTrueType(FONTOBJ* font);
// Sends text to the capture block when it is white and the device has one.
void SelectTextCapture(DeviceState* s, ULONG colour);
// Whether a glyph at (x, y) of the band lies in the clip.
bool GlyphInClip(CLIPOBJ* clip, LONG x, LONG y);

// The result of a run whose glyph has no code in any downloaded font.
inline constexpr ULONG kGlyphMissing = 0xFFFF;

}  // namespace quorvel::driver::render
