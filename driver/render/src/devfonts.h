// The printer's resident fonts as device fonts: their records loaded at
// enable, the engine's font queries answered from them, and the table that
// names the resident font that prints a TrueType face in its place.
#pragma once

#include "devfont_record.h"
#include "device.h"

namespace quorvel::driver::render {

// The record of font faceIndex (from 1) of the description: a copy on the
// block list for a bitmap font, else the shared read-only resource; null when
// the resource is missing or not sound.
const DeviceFontResource* LoadDeviceFont(DeviceState* s, LONG faceIndex);
// Every font 1..DeviceFontCount into DeviceFontRecords; FALSE when one is missing.
BOOL LoadDeviceFonts(DeviceState* s);
// A copied bitmap font brought to the device's resolution, once.
void RescaleDeviceFont(DeviceState* s, DeviceFontResource* record);
// The record of a face index, or null outside 1..DeviceFontCount.
DeviceFontResource* DeviceFontOf(const DeviceState* s, ULONG face);

IFIMETRICS* DrvQueryFont(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid);
void* DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR* pid);
LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, void* pv, ULONG cjSize);
BOOL DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg, void* pvWidths, ULONG cGlyphs);

// The face index (from 1) of a device font that can print this TrueType font, or 0.
LONG FindSubstituteDeviceFont(DeviceState* s, FONTOBJ* font);
// The resident font named for a TrueType face name (ANSI, any letter case), or null.
const char* SubstituteFor(const char* faceName);

// The length of (x, y) in whole units, rounded up; exact for any 32-bit pair.
ULONG VectorLength(LONG x, LONG y);

}  // namespace quorvel::driver::render
