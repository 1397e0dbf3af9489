// The description id: CRC-16/XMODEM over every byte of the description file.
// A cache load computes it over the whole file before it may trust the cache,
// so it runs at memory speed: carry-less multiplication folds 64 bytes a step
// where the processor has it, eight table lookups a step elsewhere.
#include "reader_private.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#define QUORVEL_DESC_CLMUL 1
#endif

namespace quorvel::driver::description {

namespace {

// P(x) = x^16 + x^12 + x^5 + 1.
constexpr DWORD kPolynomial = 0x11021;

// x^n mod P.
constexpr std::uint64_t PowerOfXMod(unsigned n)
{
    DWORD r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= kPolynomial;
    }
    return r;
}

// kTables[k][b]: the CRC of byte b followed by k zero bytes.
constexpr std::array<std::array<WORD, 256>, 8> MakeTables()
{
    std::array<std::array<WORD, 256>, 8> t{};
    for (int i = 0; i < 256; ++i) {
        WORD crc = WORD(i << 8);
        for (int b = 0; b < 8; ++b) crc = WORD((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        t[0][i] = crc;
    }
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) t[k][i] = WORD(t[0][t[k - 1][i] >> 8] ^ (t[k - 1][i] << 8));
    return t;
}
constexpr auto kTables = MakeTables();

WORD CrcBytes(const BYTE* p, size_t n, WORD crc)
{
    for (size_t i = 0; i < n; ++i) crc = WORD(kTables[0][BYTE((crc >> 8) ^ p[i])] ^ (crc << 8));
    return crc;
}

#ifdef QUORVEL_DESC_CLMUL

// The bytes as one polynomial of degree < 128, the first byte highest.
__attribute__((target("pclmul,ssse3"))) inline __m128i LoadBlock(const BYTE* p)
{
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// a × x^d mod P folded to below 80 degrees: high half × (x^(d+64) mod P) plus
// low half × (x^d mod P); k holds the two constants.
__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i a, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

// At least 64 bytes: four lanes of 16 bytes, each folded over 512 bits per step.
__attribute__((target("pclmul,ssse3"))) WORD CrcFolded(const BYTE* p, size_t n, WORD crc)
{
    const __m128i by4 = _mm_set_epi64x(std::int64_t(PowerOfXMod(512 + 64)), std::int64_t(PowerOfXMod(512)));
    const __m128i by1 = _mm_set_epi64x(std::int64_t(PowerOfXMod(128 + 64)), std::int64_t(PowerOfXMod(128)));
    // A running CRC is the same as its value XOR-ed into the first two bytes.
    __m128i a0 = _mm_xor_si128(LoadBlock(p), _mm_set_epi64x(std::int64_t(std::uint64_t(crc) << 48), 0));
    __m128i a1 = LoadBlock(p + 16), a2 = LoadBlock(p + 32), a3 = LoadBlock(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        a0 = _mm_xor_si128(Fold(a0, by4), LoadBlock(p));
        a1 = _mm_xor_si128(Fold(a1, by4), LoadBlock(p + 16));
        a2 = _mm_xor_si128(Fold(a2, by4), LoadBlock(p + 32));
        a3 = _mm_xor_si128(Fold(a3, by4), LoadBlock(p + 48));
    }
    a1 = _mm_xor_si128(Fold(a0, by1), a1);
    a2 = _mm_xor_si128(Fold(a1, by1), a2);
    __m128i acc = _mm_xor_si128(Fold(a2, by1), a3);
    for (; n >= 16; p += 16, n -= 16) acc = _mm_xor_si128(Fold(acc, by1), LoadBlock(p));
    // The folded value is congruent to the bytes so far: its own CRC is theirs.
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    alignas(16) BYTE rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(acc, reverse));
    return CrcBytes(p, n, DescriptionCrcTables(rest, sizeof rest, 0));
}

bool HasCarrylessMultiply()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return has;
}

#endif

}  // namespace

WORD DescriptionCrcTables(const BYTE* p, size_t n, WORD crc)
{
    for (; n >= 8; p += 8, n -= 8) {
        crc = WORD(kTables[7][BYTE(p[0] ^ (crc >> 8))] ^ kTables[6][BYTE(p[1] ^ crc)] ^ kTables[5][p[2]] ^
                   kTables[4][p[3]] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]]);
    }
    return CrcBytes(p, n, crc);
}

WORD DescriptionCrc(const BYTE* data, size_t size, WORD crc)
{
#ifdef QUORVEL_DESC_CLMUL
    if (size >= 64 && HasCarrylessMultiply()) return CrcFolded(data, size, crc);
#endif
    return DescriptionCrcTables(data, size, crc);
}

}  // namespace quorvel::driver::description
