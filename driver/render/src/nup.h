// Placement of a logical page on its sheet when a sheet holds several.
#pragma once

#include "device.h"

namespace quorvel::render {

// The registration offsets of this page, and the border lines on the first
// page of a sheet.
void PlaceNupPage(DeviceState* s);

}  // namespace quorvel::render
