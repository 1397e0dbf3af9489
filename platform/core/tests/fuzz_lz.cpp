// Compressed files come from install disks: any bytes must expand or fail
// cleanly, and what expands must never exceed what its header claims.
#include "quorvel/core/lz.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::string out;
    INT r = quorvel::lz::Expand(std::string_view(reinterpret_cast<const char*>(data), size), out);
    if (r == 0 && size >= 14) {
        DWORD claimed = 0;
        size_t at = std::memcmp(data, "SZDD", 4) == 0 ? 10 : 8;
        std::memcpy(&claimed, data + at, 4);
        if (out.size() != claimed) std::abort();
    }
    return 0;
}
