// Word-at-a-time row operations: one specialised loop per ROP3, and the
// shifting reader of 1-bpp source rows.
#include "rows_private.h"

#include <array>
#include <utility>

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

void FetchBits(const BYTE* row, long rowWords, long long sourceBit, std::uint32_t* out, size_t n)
{
    // Source word q holds the first bits; each target word takes the rest of
    // q and the start of q + 1.
    const long long q0 = sourceBit >= 0 ? sourceBit / 32 : -((-sourceBit + 31) / 32);
    const int r = int(sourceBit - q0 * 32);
    auto logical = [&](long long k) -> std::uint32_t {
        return k >= 0 && k < rowWords ? Swap(LoadWord(row + 4 * k)) : 0;
    };
    // Words whose both sources lie inside the row need no checks.
    long long first = -q0, last = rowWords - 1 - q0 - (r ? 1 : 0);
    if (first < 0) first = 0;
    if (last >= static_cast<long long>(n)) last = static_cast<long long>(n) - 1;
    auto slow = [&](long long i) {
        const long long k = q0 + i;
        out[i] = Swap(r ? (logical(k) << r) | (logical(k + 1) >> (32 - r)) : logical(k));
    };
    long long i = 0;
    for (; i < first && i < static_cast<long long>(n); ++i) slow(i);
    if (r == 0) {
        for (; i <= last; ++i) out[i] = LoadWord(row + 4 * (q0 + i));
    } else {
        const BYTE* p = row + 4 * (q0 + i);
        std::uint32_t a = i <= last ? Swap(LoadWord(p)) : 0;
        for (; i <= last; ++i, p += 4) {
            const std::uint32_t b = Swap(LoadWord(p + 4));
            out[i] = Swap((a << r) | (b >> (32 - r)));
            a = b;
        }
    }
    for (; i < static_cast<long long>(n); ++i) slow(i);
}

}  // namespace quorvel::gdi::detail
