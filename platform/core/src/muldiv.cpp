/*
 * Computes a * b / c to the nearest integer through a 64-bit product, which two ints cannot
 * overflow, and returns -1 for a zero divisor or a result outside int.
 */
#include "quorvel/core/muldiv.h"

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace quorvel {

int MulDiv(int a, int b, int c)
{
    if (c == 0) return -1;
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    // Work on magnitudes so the half is rounded away from zero for either sign.
    const bool negative = (product < 0) != (c < 0);
    const std::uint64_t n = product < 0 ? 0 - static_cast<std::uint64_t>(product) : static_cast<std::uint64_t>(product);
    const std::uint64_t d =
        c < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(c)) : static_cast<std::uint64_t>(c);
    // For (-5, 1, 2), n = 5 and d = 2, so q = (5 + 1) / 2 = 3 and the result is -3.
    const std::uint64_t q = (n + d / 2) / d;
    // A negative result may reach magnitude 2^31, one more than a positive one.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (q > limit) return -1;
    return negative ? static_cast<int>(-static_cast<std::int64_t>(q)) : static_cast<int>(q);
}

}  // namespace quorvel
