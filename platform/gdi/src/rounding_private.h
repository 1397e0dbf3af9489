// Division that rounds toward minus or plus infinity, for fixed-point
// coordinates that may be negative (the / operator truncates toward zero).
#pragma once

namespace quorvel::gdi::detail {

constexpr long long FloorDiv(long long a, long long b)
{
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

constexpr long long CeilDiv(long long a, long long b) { return -FloorDiv(-a, b); }

}  // namespace quorvel::gdi::detail
