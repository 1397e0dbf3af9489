// The raster encoders a finished band goes to: the host-based stream and the
// PCL methods. Each sends the band through the output stream.
#pragma once

#include "device.h"

namespace quorvel::render {

void EncodeHostBand(DeviceState* s, SURFOBJ* band);
// Pads the first sheet and ends a host page.
void EndHostPage(DeviceState* s);
// Methods 0, 2 and 9, chosen per row.
void EncodePclBand(DeviceState* s, SURFOBJ* band);
void EncodeBand1028(DeviceState* s, SURFOBJ* band);
void EncodeBand1030(DeviceState* s, SURFOBJ* band);
void EncodeBand1200(DeviceState* s, SURFOBJ* band);

}  // namespace quorvel::render
