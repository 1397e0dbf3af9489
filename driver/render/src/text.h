// Text output's clip, shared with the escapes that draw into a clip.
#pragma once

#include "device.h"

namespace quorvel::render {

// Makes the clip object the current clip of vector output; whether one was set.
BOOL SetTextClip(DeviceState* s, CLIPOBJ* clip);

}  // namespace quorvel::render
