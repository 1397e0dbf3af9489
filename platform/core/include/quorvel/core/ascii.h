// Letter case as the files and wire texts of the system fold it: ASCII A-Z and a-z only,
// whatever the user's locale. The C library's toupper, tolower and strcasecmp follow the
// locale a Qt program takes from the environment, and under a Turkish one 'i' has no
// upper case of one byte ("file" and "FILE" differ). File names, which the platform folds
// with the Latin-1 letters of code page 1252 too, use path::EqualNoCase instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::ascii {

constexpr char ToUpper(char c) noexcept { return c >= 'a' && c <= 'z' ? char(c - 0x20) : c; }
constexpr char ToLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c + 0x20) : c; }

inline std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = ToUpper(c);
    return out;
}

inline std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = ToLower(c);
    return out;
}

// <0, 0 or >0 as strcasecmp in the C locale: the bytes compared folded to lower case.
constexpr int CompareNoCase(std::string_view a, std::string_view b) noexcept
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(ToLower(a[i])), y = static_cast<unsigned char>(ToLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

constexpr bool EqualNoCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

}  // namespace quorvel::ascii
