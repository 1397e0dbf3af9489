// Row work on 1-bpp bitmaps, a 32-bit word at a time. Pixel 0 of a word is
// bit 7 of its first byte; "logical" words have it in bit 31, memory words are
// the bytes as they lie (loaded and stored with memcpy, so any alignment and
// no aliasing question). Bitwise operations work on memory words directly;
// only shifts need the logical form.
#pragma once

#include <quorvel/gdi/ddi.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace quorvel::gdi::detail {

inline std::uint32_t LoadWord(const void* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void StoreWord(void* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline std::uint32_t Swap(std::uint32_t v) { return __builtin_bswap32(v); }

// Memory-order mask of the pixels [from, to) of a word (0 <= from < to <= 32).
inline std::uint32_t EdgeMask(int from, int to)
{
    std::uint32_t m = 0xFFFFFFFFu >> from;
    if (to < 32) m &= ~(0xFFFFFFFFu >> to);
    return Swap(m);
}

inline BYTE* Row(const SURFOBJ* so, LONG y)
{
    return static_cast<BYTE*>(so->pvScan0) + static_cast<long long>(y) * so->lDelta;
}

// Whether a ROP3 reads its pattern, source or destination.
constexpr bool UsesP(unsigned r) { return (r >> 4) != (r & 15); }
constexpr bool UsesS(unsigned r) { return ((r >> 2) & 0x33) != (r & 0x33); }
constexpr bool UsesD(unsigned r) { return ((r >> 1) & 0x55) != (r & 0x55); }

// A ROP3 on words, by its truth table (bit P*4 + S*2 + D).
inline std::uint32_t EvalRop(unsigned rop, std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    std::uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i)
        if ((rop >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r;
}

// Applies one ROP3 to n memory words of a row: d[i] = rop(p, s, d); p is
// `pc` for every word when pattern is null.
using RowOp = void (*)(BYTE* d, const std::uint32_t* s, const std::uint32_t* pattern, std::uint32_t pc, size_t n);
RowOp RowOpFor(unsigned rop3, bool constantPattern);

// Reads 1-bpp bits of a source row into n memory words aligned to the
// target: target word i gets the source pixels from bit `sourceBit` + 32 i on
// (bits outside the row's `rowBytes` read as 0).
void FetchBits(const BYTE* row, long rowBytes, long long sourceBit, BYTE* out, size_t n);

}  // namespace quorvel::gdi::detail
