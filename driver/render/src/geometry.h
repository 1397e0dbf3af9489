// The page of a device: the paper from the devmode, its imageable area and
// landscape turn, the resolution of one logical page with several pages per
// sheet, and the engine's capability records made from them.
#pragma once

#include "device.h"

namespace quorvel::driver::render {

// The 30 colour-information values used without CurDevHTInfo.
extern const LONG DefaultColorInfo[30];

BOOL SetUpPaper(DeviceState* s);
BOOL SelectDefaultPaper(DeviceState* s);
void ApplyOptionImageableArea(DeviceState* s);
void SwapForLandscape(DeviceState* s);
LONG NupResolution(LONG resolution, DeviceState* s);
BOOL PaperRecordsEqual(const DriverDevmode& fresh, const DriverDevmode& old);
void FillGdiInfo(DeviceState* s, ULONG size, GDIINFO* out);
BOOL FillDevInfo(DeviceState* s, ULONG size, DEVINFO* out, ULONG patternSize);

// Imageable width and height of the page in dots at the print resolution,
// scaled to one logical page when there are several per sheet.
LONG PageWidthDots(const DeviceState* s);
LONG PageHeightDots(const DeviceState* s);
// A length in dots at the print resolution, scaled likewise.
LONG LogicalDots(const DeviceState* s, LONG dots);

// The style steps the engine is given: a cosmetic line's style unit is
// StyleDenominator / kStyleStep pixels (a 25th of an inch) along its longer axis.
inline constexpr LONG kStyleStep = 1;
LONG StyleDenominator(const DeviceState* s);

}  // namespace quorvel::driver::render
