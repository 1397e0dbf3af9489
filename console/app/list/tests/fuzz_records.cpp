// Fuzzes the scans of the printer's maintenance and counter records.
#include "quorvel/console/app/list/list_text.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // Copied to a buffer of its own size, so a read past the value shows.
    const std::string value(reinterpret_cast<const char*>(data), size);
    volatile std::size_t sink = quorvel::console::MaintenanceText(value).size();
    sink = sink + quorvel::console::CounterText(value).size();
    (void)sink;
    return 0;
}
