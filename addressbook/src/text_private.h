// Private helpers of the text rules shared by the indexes and the lookups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvel::addressbook::text_private {

// Which bytes start a double-byte character in one code page.
using LeadBytes = std::array<bool, 256>;
const LeadBytes& LeadBytesOf(unsigned codePage);

inline unsigned char FoldByte(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

// Calls out(byte) for each byte of the folded text.
template <class Out>
inline void ForEachFolded(std::string_view text, const LeadBytes& lead, Out&& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (lead[c] && i + 1 < n) {
            out(c);
            out(p[i + 1]);
            i += 2;
        } else {
            out(FoldByte(c));
            ++i;
        }
    }
}

// The first 8 folded bytes as a big-endian number, zero-padded (texts hold no
// NUL). The fold of a byte depends only on the bytes before it, so these are
// the folded first 8 bytes.
inline std::uint64_t FoldedPrefix(std::string_view text, const LeadBytes& lead)
{
    std::uint64_t v = 0;
    int n = 0;
    ForEachFolded(text.substr(0, 8), lead, [&](unsigned char c) {
        v = v << 8 | c;
        ++n;
    });
    if (n == 0) return 0;  // the empty text (a shift by 64 is undefined)
    return n == 8 ? v : v << (8 * (8 - n));
}

}  // namespace quorvel::addressbook::text_private
