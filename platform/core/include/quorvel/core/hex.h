// Hexadecimal digits as every reader of the tree takes them (registry files, profiles,
// addresses, description files, printer data): either case, nothing else, whatever the locale;
// and as every writer gives them: two digits a byte, high one first, in the case the format asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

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

// Pairs of digits as bytes; false (and out untouched) when the count is odd or a character is not a digit.
inline bool ParseHex(std::string_view digits, std::string& out)
{
    if (digits.size() % 2) return false;
    std::string bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        std::uint8_t b;
        if (!HexByte(digits[i], digits[i + 1], b)) return false;
        bytes += static_cast<char>(b);
    }
    out = std::move(bytes);
    return true;
}

// The letters a writer gives digits in.
enum class HexCase { Upper, Lower };

// One byte as two digits appended to out.
inline void AppendHex(std::string& out, std::uint8_t byte, HexCase letters = HexCase::Upper)
{
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

// The bytes as digits, with `separator` between two bytes.
inline std::string HexString(const void* data, std::size_t size, HexCase letters = HexCase::Upper,
                             std::string_view separator = {})
{
    std::string out;
    out.reserve(size * (2 + separator.size()));
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        if (i) out += separator;
        AppendHex(out, p[i], letters);
    }
    return out;
}

// The bytes of a text as hexadecimal, with a separator between bytes.
inline std::string HexString(std::string_view bytes, HexCase letters = HexCase::Upper, std::string_view separator = {})
{
    return HexString(bytes.data(), bytes.size(), letters, separator);
}

}  // namespace quorvel
