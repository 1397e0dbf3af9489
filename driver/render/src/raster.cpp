// The raster encoders. Bands are not encoded yet: every band goes out as no
// raster data, so a page carries its commands and form feed alone.
#include "raster.h"

namespace quorvel::render {

void EncodeHostBand(DeviceState*, SURFOBJ*) {}
void EndHostPage(DeviceState*) {}
void EncodePclBand(DeviceState*, SURFOBJ*) {}
void EncodeBand1028(DeviceState*, SURFOBJ*) {}
void EncodeBand1030(DeviceState*, SURFOBJ*) {}
void EncodeBand1200(DeviceState*, SURFOBJ*) {}

}  // namespace quorvel::render
