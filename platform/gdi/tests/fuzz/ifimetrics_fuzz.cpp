// Fuzz target: the IFIMETRICS checker, and what reads a record it passed.
#include <quorvel/gdi/ifimetrics.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // A copy of exactly the input's length, so a read past it is seen.
    const std::vector<BYTE> bytes(data, data + size);
    std::string why;
    if (!quorvel::gdi::CheckIfiMetrics(bytes.data(), bytes.size(), &why)) return 0;
    (void)quorvel::gdi::ReadIfiFields(bytes.data());
    (void)quorvel::gdi::ReadIfiNames(bytes.data());
    (void)quorvel::gdi::IfiMetricsText(bytes.data());
    return 0;
}
