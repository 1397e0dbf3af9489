// Private helpers of the text rules shared by the indexes and the lookups.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Whether the code page has double-byte characters at all.
inline bool HasLeadBytes(const LeadBytes& lead) { return lead[0x81] || lead[0xE0] || lead[0xFE]; }

// Eight bytes as loaded from memory, ASCII capitals folded, all at once
// (bytes from 0x80 up are left as they are, as FoldByte does), as a
// big-endian number.
inline std::uint64_t FoldLoaded(std::uint64_t w)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    const std::uint64_t low = w & ~kHigh;
    const std::uint64_t capital = ((low + (0x80 - 'A') * kOnes) ^ (low + (0x80 - 'Z' - 1) * kOnes)) & ~w & kHigh;
    w ^= capital >> 2;
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
}

// The first min(n, 8) bytes at p, the rest zero, as loaded from memory.
inline std::uint64_t LoadUpTo8(const unsigned char* p, std::size_t n)
{
    std::uint64_t w = 0;
    if (n >= 8)
        std::memcpy(&w, p, 8);
    else  // in memory order, as the copy above leaves them (no call for a few bytes)
        for (std::size_t i = 0; i < n; ++i)
            w |= std::uint64_t(p[i]) << (std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i));
    return w;
}

// Eight bytes as a big-endian number, ASCII capitals folded.
inline std::uint64_t FoldWord(const unsigned char* p, std::size_t n) { return FoldLoaded(LoadUpTo8(p, n)); }

// The same where 8 bytes from p may be read whatever n is (inside one
// buffer): one load, the bytes past n masked off, and no branch on n (a
// book's lengths vary too much to be guessed).
inline std::uint64_t FoldWordWithin(const unsigned char* p, std::size_t n)
{
    // In memory order: the first k bytes of a load.
    static constexpr std::uint64_t kKeep[9] = {
        0,
        std::endian::native == std::endian::little ? 0xFFu : 0xFFull << 56,
        std::endian::native == std::endian::little ? 0xFFFFu : 0xFFFFull << 48,
        std::endian::native == std::endian::little ? 0xFFFFFFu : 0xFFFFFFull << 40,
        std::endian::native == std::endian::little ? 0xFFFFFFFFu : 0xFFFFFFFFull << 32,
        std::endian::native == std::endian::little ? 0xFFFFFFFFFFull : 0xFFFFFFFFFFull << 24,
        std::endian::native == std::endian::little ? 0xFFFFFFFFFFFFull : 0xFFFFFFFFFFFFull << 16,
        std::endian::native == std::endian::little ? 0xFFFFFFFFFFFFFFull : 0xFFFFFFFFFFFFFFull << 8,
        ~std::uint64_t(0),
    };
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return FoldLoaded(w & kKeep[std::min<std::size_t>(n, 8)]);
}

// The 8 folded bytes from `at` (a multiple of 8) on as a big-endian number,
// zero-padded past the end (so, with the length, words order as the folded
// texts do). On a double-byte code page a byte's fold depends on the
// characters before it.
inline std::uint64_t FoldedWord(std::string_view text, const LeadBytes& lead, bool doubleByte, std::size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    if (at >= n) return 0;
    if (!doubleByte) return FoldWord(p + at, n - at);
    std::size_t i = 0;
    while (i < at) i += lead[p[i]] && i + 1 < n ? 2 : 1;
    std::uint64_t v = 0;
    int got = 0;
    bool trail = i > at;  // the word starts on a character's second byte
    for (i = at; i < n && got < 8; ++i, ++got) {
        unsigned char c = p[i];
        v = v << 8 | (trail ? c : FoldByte(c));
        trail = !trail && lead[c] && i + 1 < n;
    }
    return got == 8 ? v : v << (8 * (8 - got));
}

// FoldedWord of a text inside a buffer that ends at `end`: one load where 8
// bytes from the word's start lie inside it.
[[gnu::noinline]] inline std::uint64_t FoldedWordOutOfLine(std::string_view text, const LeadBytes& lead,
                                                           bool doubleByte, std::size_t at)
{
    return FoldedWord(text, lead, doubleByte, at);
}
[[gnu::always_inline]] inline std::uint64_t FoldedWordIn(std::string_view text, const char* end, const LeadBytes& lead,
                                                         bool doubleByte, std::size_t at)
{
    if (!doubleByte && static_cast<std::size_t>(end - text.data()) >= at + 8)  // past the text: nothing kept
        return FoldWordWithin(reinterpret_cast<const unsigned char*>(text.data()) + at,
                              text.size() > at ? text.size() - at : 0);
    return FoldedWordOutOfLine(text, lead, doubleByte, at);
}

// The first 8 folded bytes, zero-padded.
inline std::uint64_t FoldedPrefix(std::string_view text, const LeadBytes& lead)
{
    return FoldedWord(text, lead, HasLeadBytes(lead), 0);
}

}  // namespace quorvel::addressbook::text_private
