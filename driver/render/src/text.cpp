// Text output's clip. Clips are not sent yet: nothing is set.
#include "text.h"

namespace quorvel::render {

BOOL SetTextClip(DeviceState*, CLIPOBJ*) { return FALSE; }

}  // namespace quorvel::render
