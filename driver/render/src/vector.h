// HP-GL/2 vector output: the graphics state a device starts each page with,
// and the page set-up that places the picture frame over the imageable area.
#pragma once

#include "device.h"

namespace quorvel::render {

// Start values of the cached pen, line and fill attributes.
void ResetVectorState(DeviceState* s);
// The HP-GL/2 initialisation of a job's first page.
void SendHpglInit(DeviceState* s);
// The picture frame and scale of a page.
void SendPictureFrame(DeviceState* s);

}  // namespace quorvel::render
