// Hexadecimal digits as every reader of the tree takes them (registry files, profiles,
// addresses, description files, printer data): either case, nothing else, whatever the locale.
#pragma once

#include <cstdint>

namespace quorvel {

// The value of one hexadecimal digit, or -1 when the character is not one.
constexpr int HexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits, high one first, as a byte; false (and out untouched) when either is not a digit.
constexpr bool HexByte(char high, char low, std::uint8_t& out) noexcept
{
    const int h = HexDigit(high), l = HexDigit(low);
    if (h < 0 || l < 0) return false;
    out = static_cast<std::uint8_t>(h * 16 + l);
    return true;
}

}  // namespace quorvel
