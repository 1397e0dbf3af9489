// A stable text form of a loaded description, for the tool and the tests.
#pragma once

#include <quorvel/driver/description/image.h>

#include <string>

namespace quorvel::driver::description {

// Every field of the image, one per line, in the image's order.
std::string DumpDescription(const PrinterDescription* image);

}  // namespace quorvel::driver::description
