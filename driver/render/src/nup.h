// Placement of a logical page on its sheet when a sheet holds several, and
// the paper offsets the compressed raster modes place their image by.
#pragma once

#include "device.h"

namespace quorvel::driver::render {

// The registration offsets of this page, and the border lines on the first
// page of a sheet.
void PlaceNupPage(DeviceState* s);

// The fifth (0) or sixth (1) ImageableArea value of the paper, read as
// signed: a user form stores a negative one wrapped, and a negative value
// counts as 0.
DWORD PaperOffsetValue(const DeviceState* s, int which);
// Micrometres: the fifth value when the paper's width across the printer is
// at most 215900, else 215900 less that width (negative).
LONG HorizontalPageOffset(const DeviceState* s);

}  // namespace quorvel::driver::render
