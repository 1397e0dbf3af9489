// Word-at-a-time row operations: one specialised loop per ROP3, and the
// shifting reader of 1-bpp source rows.
#include "rows_private.h"

#include <array>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel::gdi::detail {

namespace {

// The truth table folded at compile time, so each loop only touches the
// operands its operation reads: T2 over D, T4 over S then D, R over P, S, D.
template <unsigned T2>
inline std::uint32_t OverD(std::uint32_t d)
{
    if constexpr (T2 == 0)
        return 0;
    else if constexpr (T2 == 1)
        return ~d;
    else if constexpr (T2 == 2)
        return d;
    else
        return 0xFFFFFFFFu;
}

template <unsigned T4>
inline std::uint32_t OverSD(std::uint32_t s, std::uint32_t d)
{
    constexpr unsigned lo = T4 & 3, hi = T4 >> 2;
    if constexpr (lo == hi)
        return OverD<lo>(d);
    else if constexpr (lo == 0 && hi == 3)
        return s;
    else if constexpr (lo == 3 && hi == 0)
        return ~s;
    else if constexpr (lo == 1 && hi == 2)
        return ~(s ^ d);
    else if constexpr (lo == 2 && hi == 1)
        return s ^ d;
    else
        return (s & OverD<hi>(d)) | (~s & OverD<lo>(d));
}

template <unsigned R>
inline std::uint32_t Apply(std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    constexpr unsigned lo = R & 15, hi = R >> 4;
    if constexpr (lo == hi)
        return OverSD<lo>(s, d);
    else if constexpr (lo == 0 && hi == 15)
        return p;
    else if constexpr (lo == 15 && hi == 0)
        return ~p;
    else if constexpr (hi == (~lo & 15))
        return p ^ OverSD<lo>(s, d);
    else
        return (p & OverSD<hi>(s, d)) | (~p & OverSD<lo>(s, d));
}

template <unsigned R, bool PConst>
void Loop(BYTE* d, const std::uint32_t* s, const std::uint32_t* pattern, std::uint32_t pc, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const std::uint32_t pv = PConst ? pc : (UsesP(R) ? pattern[i] : 0);
        const std::uint32_t sv = UsesS(R) ? s[i] : 0;
        const std::uint32_t dv = UsesD(R) ? LoadWord(d + 4 * i) : 0;
        StoreWord(d + 4 * i, Apply<R>(pv, sv, dv));
    }
}

template <bool PConst, size_t... R>
constexpr std::array<RowOp, 256> Table(std::index_sequence<R...>)
{
    return {&Loop<unsigned(R), PConst>...};
}

}  // namespace

RowOp RowOpFor(unsigned rop3, bool constantPattern)
{
    static constexpr std::array<RowOp, 256> kTable = Table<false>(std::make_index_sequence<256>());
    static constexpr std::array<RowOp, 256> kConstTable = Table<true>(std::make_index_sequence<256>());
    return (constantPattern ? kConstTable : kTable)[rop3 & 0xFF];
}

void FetchBits(const BYTE* row, long rowBytes, long long sourceBit, BYTE* out, size_t n)
{
    // Byte by byte: target byte j takes the rest of source byte q + j and the
    // start of q + j + 1. Bytes keep their order, so nothing is swapped, and
    // the loop has no carried value, so it vectorises.
    const long long q = sourceBit >= 0 ? sourceBit / 8 : -((-sourceBit + 7) / 8);
    const int r = int(sourceBit - q * 8);
    const long long bytes = static_cast<long long>(n) * 4;
    auto at = [&](long long k) -> unsigned { return k >= 0 && k < rowBytes ? row[k] : 0u; };
    long long first = -q, last = rowBytes - 1 - q - (r ? 1 : 0);
    if (first < 0) first = 0;
    if (last >= bytes) last = bytes - 1;
    long long j = 0;
    auto slow = [&](long long i) { out[i] = BYTE(r ? (at(q + i) << r) | (at(q + i + 1) >> (8 - r)) : at(q + i)); };
    for (; j < first && j < bytes; ++j) slow(j);
    if (j <= last) {
        const BYTE* p = row + q;
        if (r == 0) {
            std::memcpy(out + j, p + j, size_t(last - j + 1));
        } else {
            long long i = j;
#if defined(__SSE2__)
            // Sixteen bytes at a time: each byte shifted within 16-bit lanes,
            // the bits that crossed into the neighbour byte masked off.
            const __m128i keepLeft = _mm_set1_epi8(char(0xFF << r)), keepRight = _mm_set1_epi8(char(0xFF >> (8 - r)));
            const __m128i left = _mm_cvtsi32_si128(r), right = _mm_cvtsi32_si128(8 - r);
            for (; i + 15 <= last; i += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
                const __m128i v = _mm_or_si128(_mm_and_si128(_mm_sll_epi16(a, left), keepLeft),
                                               _mm_and_si128(_mm_srl_epi16(b, right), keepRight));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
            }
#endif
            // Eight bytes at a time as big-endian words, each load used twice,
            // then the rest singly.
            if (i + 14 <= last) {
                std::uint64_t w;
                std::memcpy(&w, p + i, 8);
                w = __builtin_bswap64(w);
                for (; i + 14 <= last; i += 8) {
                    std::uint64_t next;
                    std::memcpy(&next, p + i + 8, 8);
                    next = __builtin_bswap64(next);
                    const std::uint64_t v = __builtin_bswap64((w << r) | (next >> (64 - r)));
                    std::memcpy(out + i, &v, 8);
                    w = next;
                }
            }
            for (; i <= last; ++i) out[i] = BYTE((p[i] << r) | (p[i + 1] >> (8 - r)));
        }
        j = last + 1;
    }
    for (; j < bytes; ++j) slow(j);
}

}  // namespace quorvel::gdi::detail
