// The record readers on any bytes: the first half as the stream, the rest as
// the remaining-life records.
#include "quorvel/console/app/editor/info_pages.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string all(reinterpret_cast<const char*>(data), size);
    const std::string stream = all.substr(0, size / 2), remaining = all.substr(size / 2);
    quorvel::console::RecordLines(stream, remaining);
    for (int tag = 113; tag <= 121; ++tag) quorvel::console::RemainingText(remaining, tag);
    return 0;
}
