// N-up page placement in PCL. Pages are not placed yet: nothing is sent.
#include "nup.h"

namespace quorvel::render {

void PlaceNupPage(DeviceState*) {}

}  // namespace quorvel::render
