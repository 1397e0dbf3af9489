// The row coder of the counted row format at memory speed. A row and its seed
// are compared 16 bytes at a time into bit masks (the bytes that differ from
// the seed, the bytes equal to the one before); word-wide operations on the
// masks then give where every literal and repeat begins and ends, so that the
// commands are written in one pass without looking at a byte twice, and the
// seed is written only where the row differs from it.
#include "raster_private.h"
#include "raster_simd.h"

#include <bit>

namespace quorvel::driver::render {

namespace {

constexpr DWORD kWordBits = 64;
constexpr DWORD kMaskArrays =
    5;  // differing bytes, pairs (then the carried bytes), segment starts and last bytes, repeat starts

inline DWORD Words(DWORD length) { return (length + kWordBits - 1) / kWordBits; }

// The mask arrays of a row of `words` words, one after another in `masks`.
struct MaskArrays {
    std::uint64_t *diff, *pair, *starts, *lasts, *repeatStarts;
};
inline MaskArrays ArraysOf(std::uint64_t* masks, DWORD words)
{
    return {masks, masks + words, masks + 2 * words, masks + 3 * words, masks + 4 * words};
}

inline BYTE* Extension(BYTE* out, DWORD v)
{
    while (v >= 255) {
        *out++ = 0xFF;
        v -= 255;
    }
    *out++ = BYTE(v);
    return out;
}

// Whether an offset fills its short field (an extension byte follows), and the
// field, without a branch: text rows give offsets either side of the field's end.
inline DWORD Wide(DWORD offset, DWORD full) { return DWORD(offset >= full); }
inline DWORD ShortField(DWORD offset, DWORD full, DWORD wide) { return offset - (offset - full) * wide; }

// The row's bytes as coded: its own (flip 0) or complemented (flip 0xFF).
struct Source {
    const BYTE* row;
    BYTE flip;
    BYTE At(DWORD k) const { return BYTE(row[k] ^ flip); }
};

BYTE* Literal(BYTE* out, DWORD offset, const Source& src, DWORD k, DWORD n)
{
    const DWORD o = offset < 15 ? offset : 15, l = n - 1 < 7 ? n - 1 : 7;
    *out++ = BYTE(o << 3 | l);
    if (o == 15) out = Extension(out, offset - 15);
    if (l == 7) out = Extension(out, n - 8);
    for (DWORD i = 0; i < n; ++i) out[i] = src.At(k + i);
    return out + n;
}

BYTE* Repeat(BYTE* out, DWORD offset, BYTE value, DWORD n)
{
    const DWORD o = offset < 3 ? offset : 3, c = n - 2 < 31 ? n - 2 : 31;
    *out++ = BYTE(0x80 | o << 5 | c);
    if (o == 3) out = Extension(out, offset - 3);
    if (c == 31) out = Extension(out, n - 33);
    *out++ = value;
    return out;
}

#if defined(QUORVEL_RASTER_AVX2)
// RowMasks' whole words [from, to) (from at least 1: the byte before each is in the row), 32 bytes at a time.
__attribute__((target("avx2"))) void RowMaskWordsWide(const BYTE* row, BYTE flip, BYTE* seed, DWORD from, DWORD to,
                                                      bool seedValid, std::uint64_t* diff, std::uint64_t* pair)
{
    const __m256i f = _mm256_set1_epi8(char(flip));
    const std::uint64_t any = seedValid ? 0 : ~std::uint64_t{0};
    for (DWORD w = from; w < to; ++w) {
        std::uint64_t d = 0, e = 0;
#pragma GCC unroll 2
        for (DWORD h = 0; h < 2; ++h) {
            const DWORD k = 64 * w + 32 * h;
            const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + k));
            const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + k - 1));
            const __m256i x = _mm256_xor_si256(raw, f);
            __m256i* at = reinterpret_cast<__m256i*>(seed + k);
            const DWORD same = DWORD(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, _mm256_loadu_si256(at))));
            if (same != 0xFFFFFFFFu || !seedValid) _mm256_storeu_si256(at, x);
            d |= std::uint64_t(~same) << (32 * h);
            e |= std::uint64_t(DWORD(_mm256_movemask_epi8(_mm256_cmpeq_epi8(raw, before)))) << (32 * h);
        }
        diff[w] = d | any;
        pair[w] = e;
    }
}
#endif

// The masks of a row over `length` bytes, a bit a byte: `diff`, the byte
// differs from the seed (every byte when the seed is invalid); `pair`, the
// byte equals the one before. The seed is left holding the row over `length`;
// nothing past `length` is read but within rowEnd, nor written.
void RowMasks(const Source& src, const BYTE* rowEnd, BYTE* seed, DWORD length, bool seedValid, std::uint64_t* diff,
              std::uint64_t* pair)
{
    const DWORD words = Words(length);
#if defined(__SSE2__)
    const __m128i f = _mm_set1_epi8(char(src.flip));
    const DWORD any = seedValid ? 0 : 0xFFFF;
    const BYTE* row = src.row;
    // 16 bytes from k: their bits of both masks (the pairs compare the bytes as
    // they are, either way up), the seed written where they differ from it.
    auto piece = [&](DWORD k, __m128i raw, __m128i before, DWORD& d, DWORD& e) {
        const __m128i x = _mm_xor_si128(raw, f);
        __m128i* at = reinterpret_cast<__m128i*>(seed + k);
        d = (DWORD(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_loadu_si128(at)))) ^ 0xFFFF) | any;
        e = DWORD(_mm_movemask_epi8(_mm_cmpeq_epi8(raw, before)));
        if (d) _mm_storeu_si128(at, x);
    };
    auto load = [](const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const DWORD whole = length / 64;
    for (DWORD w = 0; w < whole; ++w) {
        const DWORD k = 64 * w;
#if defined(QUORVEL_RASTER_AVX2)
        if (w && WideKernels()) {
            RowMaskWordsWide(row, src.flip, seed, w, whole, seedValid, diff, pair);
            break;
        }
#endif
        DWORD d0, d1, d2, d3, e0, e1, e2, e3;
        const __m128i r0 = load(row + k);
        piece(k, r0, k ? load(row + k - 1) : _mm_slli_si128(r0, 1), d0, e0);
        piece(k + 16, load(row + k + 16), load(row + k + 15), d1, e1);
        piece(k + 32, load(row + k + 32), load(row + k + 31), d2, e2);
        piece(k + 48, load(row + k + 48), load(row + k + 47), d3, e3);
        diff[w] = std::uint64_t(d0) | std::uint64_t(d1) << 16 | std::uint64_t(d2) << 32 | std::uint64_t(d3) << 48;
        pair[w] = std::uint64_t(e0) | std::uint64_t(e1) << 16 | std::uint64_t(e2) << 32 | std::uint64_t(e3) << 48;
    }
    if (whole < words) {
        // The last word's bytes, read no further than the row's readable end, the
        // byte before them in front; the seed past the coded length left as it is.
        const DWORD from = 64 * whole, left = length - from;
        alignas(16) BYTE bytes[80] = {};
        const BYTE* p = row + from;
        const size_t readable = size_t(rowEnd - p);
        // Read in place when the row's memory goes on; else a copy of what there is.
        const BYTE* q = bytes + 16;
        if (from && readable >= 64) {
            q = p;
        } else {
            std::memcpy(bytes + 16, p, readable < 64 ? readable : 64);
            if (from) bytes[15] = p[-1];
        }
        // The pieces write whole 16 bytes: what lies past the coded length is put back.
        const DWORD past = (left + 15) / 16 * 16 - left;
        BYTE kept[16];
        std::memcpy(kept, seed + length, past);
        std::uint64_t dw = 0, ew = 0;
        for (DWORD k = 0; 16 * k < left; ++k) {
            DWORD d, e;
            piece(from + 16 * k, load(q + 16 * k), load(q - 1 + 16 * k), d, e);
            const DWORD n = left - 16 * k < 16 ? left - 16 * k : 16;
            d &= (1u << n) - 1;
            dw |= std::uint64_t(d) << (16 * k);
            ew |= std::uint64_t(e) << (16 * k);
        }
        std::memcpy(seed + length, kept, past);
        diff[whole] = dw;
        pair[whole] = ew;
    }
#else
    (void)rowEnd;
    for (DWORD w = 0; w < words; ++w) diff[w] = pair[w] = 0;
    for (DWORD k = 0; k < length; ++k) {
        const BYTE v = src.At(k);
        if (!seedValid || v != seed[k]) diff[k / kWordBits] |= std::uint64_t{1} << (k % kWordBits);
        if (k && v == src.At(k - 1)) pair[k / kWordBits] |= std::uint64_t{1} << (k % kWordBits);
        seed[k] = v;
    }
#endif
}

// The segments of the commands from the masks: a repeat is a block of changed
// bytes each equal to the one before, with the byte before the block; the
// changed bytes outside repeats are literals, a literal ending where a repeat
// or a run of changed bytes does. Each segment's first and last bytes, and
// which begin repeats.
inline void FindSegments(const std::uint64_t* diff, const std::uint64_t* pair, DWORD words, std::uint64_t* starts,
                         std::uint64_t* lasts, std::uint64_t* repeatStarts)
{
    std::uint64_t d = diff[0], pairs = pair[0] & d & (d << 1);
    std::uint64_t previousPairs = 0, previousLiterals = 0;
    for (DWORD w = 0; w < words; ++w) {
        const std::uint64_t nextDiff = w + 1 < words ? diff[w + 1] : 0;
        const std::uint64_t nextPairs = w + 1 < words ? pair[w + 1] & nextDiff & (nextDiff << 1 | d >> 63) : 0;
        if (!(pairs | nextPairs | previousPairs)) {
            // No repeat near: the changed runs are the literals.
            starts[w] = d & ~(d << 1 | previousLiterals >> 63);
            lasts[w] = d & ~(d >> 1 | nextDiff << 63);
            repeatStarts[w] = 0;
            previousPairs = 0;
            previousLiterals = d;
            d = nextDiff;
            pairs = nextPairs;
            continue;
        }
        const std::uint64_t blockStarts = pairs & ~(pairs << 1 | previousPairs >> 63);
        const std::uint64_t nextBlockStarts = nextPairs & ~(nextPairs << 1 | pairs >> 63);
        const std::uint64_t blockEnds = pairs & ~(pairs >> 1 | nextPairs << 63);
        const std::uint64_t repeats = pairs | pairs >> 1 | nextPairs << 63;
        const std::uint64_t literals = d & ~repeats;
        // Only the next word's first bit counts here.
        const std::uint64_t nextLiterals = nextDiff & ~(nextPairs | nextPairs >> 1);
        const std::uint64_t rs = blockStarts >> 1 | nextBlockStarts << 63;
        starts[w] = rs | (literals & ~(literals << 1 | previousLiterals >> 63));
        lasts[w] = blockEnds | (literals & ~(literals >> 1 | nextLiterals << 63));
        repeatStarts[w] = rs;
        previousPairs = pairs;
        previousLiterals = literals;
        d = nextDiff;
        pairs = nextPairs;
    }
}

// The commands of the segments, in order. Roomy: every segment may be read
// and written with whole 16-byte loads and stores.
template <bool kRoomy>
BYTE* Commands(const Source& src, DWORD length, const std::uint64_t* starts, const std::uint64_t* lasts,
               const std::uint64_t* repeatStarts, DWORD words, BYTE* out, DWORD start, DWORD* count)
{
    const BYTE* const row = src.row;
    const BYTE flip = src.flip;
#if defined(__SSE2__)
    const __m128i f = _mm_set1_epi8(char(flip));
#endif
    DWORD n = *count;
    LONG end = -LONG(start);  // so that the first segment's offset counts the start offset
    DWORD wl = 0;
    std::uint64_t l = lasts[0];  // the last bytes of word wl not yet taken
    for (DWORD ws = 0; ws < words; ++ws) {
        std::uint64_t s = starts[ws];
        if (!s) continue;
        if (!l && wl < ws) {
            wl = ws;
            l = lasts[ws];
        }
        const std::uint64_t rs = repeatStarts[ws];
        const LONG base = LONG(ws * kWordBits);
        if (kRoomy && !rs && wl == ws && s == l && n + kWordBits <= kCommandLimit) {
            // Changed bytes that stand alone, and no segment from the word before: one-byte literals.
            l = 0;
            for (; s; s &= s - 1) {
                const LONG k = base + LONG(std::countr_zero(s));
                const DWORD offset = DWORD(k - end);
                end = k + 1;
                ++n;
                if (offset < 270) {
                    const DWORD wide = Wide(offset, 15);
                    out[0] = BYTE(ShortField(offset, 15, wide) << 3);
                    out[1] = BYTE(offset - 15);
                    out += 1 + wide;
                    *out++ = BYTE(row[k] ^ flip);
                } else {
                    out = Literal(out, offset, src, DWORD(k), 1);
                }
            }
            continue;
        }
        for (; s; s &= s - 1) {
            while (!l) l = lasts[++wl];
            const DWORD bit = DWORD(std::countr_zero(s));
            const DWORD k = DWORD(base) + bit;
            const DWORD e = wl * kWordBits + DWORD(std::countr_zero(l)) + 1;
            l &= l - 1;
            // Segments within a run follow one another (offset 0); a run's first counts from the last run's end.
            const DWORD offset = DWORD(LONG(k) - end);
            end = LONG(e);
            const DWORD bytes = e - k;
            if (n >= kCommandLimit) {
                *count = kFinalLiteralCount;
                return Literal(out, offset, src, k, length - k);
            }
            ++n;
            if ((rs >> bit) & 1) {
                if (bytes <= 32 && offset < 258) {
                    const DWORD wide = Wide(offset, 3);
                    out[0] = BYTE(0x80 | ShortField(offset, 3, wide) << 5 | (bytes - 2));
                    out[1] = BYTE(offset - 3);  // the offset's extension, kept when the field is full
                    out += 1 + wide;
                    *out++ = src.At(k);
                } else {
                    out = Repeat(out, offset, src.At(k), bytes);
                }
                continue;
            }
#if defined(__SSE2__)
            if (kRoomy && bytes <= 7 && offset < 270) {
                const DWORD wide = Wide(offset, 15);
                out[0] = BYTE(ShortField(offset, 15, wide) << 3 | (bytes - 1));
                out[1] = BYTE(offset - 15);
                out += 1 + wide;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                                 _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k)), f));
                out += bytes;
                continue;
            }
#endif
            out = Literal(out, offset, src, k, bytes);
        }
    }
    *count = n;
    return out;
}

#if defined(QUORVEL_RASTER_AVX2)
// GCC 12's 512-bit intrinsics start from an undefined register it then calls uninitialized.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Each lane's mask moved a byte on (Up), back (Down), its last byte to the first (Top), its first to the last (Bottom).
[[gnu::always_inline]] QUORVEL_RASTER_AVX512 inline __m512i Up(__m512i v) { return _mm512_slli_epi64(v, 1); }
[[gnu::always_inline]] QUORVEL_RASTER_AVX512 inline __m512i Down(__m512i v) { return _mm512_srli_epi64(v, 1); }
[[gnu::always_inline]] QUORVEL_RASTER_AVX512 inline __m512i Top(__m512i v) { return _mm512_srli_epi64(v, 63); }
[[gnu::always_inline]] QUORVEL_RASTER_AVX512 inline __m512i Bottom(__m512i v) { return _mm512_slli_epi64(v, 63); }
// The repeat pairs of each lane's word from its own masks and the differing bytes of the word before.
[[gnu::always_inline]] QUORVEL_RASTER_AVX512 inline __m512i PairsOf(__m512i d, __m512i p, __m512i before)
{
    return _mm512_and_si512(_mm512_and_si512(p, d), _mm512_or_si512(Up(d), Top(before)));
}

// FindSegments eight words at a time (each lane's neighbours from the blocks
// either side, every mask worked out as the word-wide form does), and in place
// of the pairs, the bytes the commands carry: the literals' and each repeat's first.
QUORVEL_RASTER_AVX512 void FindSegments512(const std::uint64_t* diff, std::uint64_t* pair, DWORD words,
                                           std::uint64_t* starts, std::uint64_t* lasts, std::uint64_t* repeatStarts)
{
    auto in = [words](DWORD b) {
        return __mmask8(8 * b >= words ? 0 : words - 8 * b >= 8 ? 0xFF : (1u << (words - 8 * b)) - 1);
    };
    const __m512i zero = _mm512_setzero_si512();
    __m512i dPrev = zero, pPrev = zero;
    __m512i d = _mm512_maskz_loadu_epi64(in(0), diff), p = _mm512_maskz_loadu_epi64(in(0), pair);
    for (DWORD b = 0; 8 * b < words; ++b) {
        const __mmask8 here = in(b), next = in(b + 1);
        const __m512i dNext = _mm512_maskz_loadu_epi64(next, diff + 8 * b + 8);
        const __m512i pNext = _mm512_maskz_loadu_epi64(next, pair + 8 * b + 8);
        const __m512i d1 = _mm512_alignr_epi64(d, dPrev, 7), d2 = _mm512_alignr_epi64(d, dPrev, 6);
        const __m512i p1 = _mm512_alignr_epi64(p, pPrev, 7);
        const __m512i dn = _mm512_alignr_epi64(dNext, d, 1), pn = _mm512_alignr_epi64(pNext, p, 1);
        const __m512i pairs = PairsOf(d, p, d1), previousPairs = PairsOf(d1, p1, d2), nextPairs = PairsOf(dn, pn, d);
        const __m512i literals =
            _mm512_andnot_si512(_mm512_or_si512(_mm512_or_si512(pairs, Down(pairs)), Bottom(nextPairs)), d);
        const __m512i previousLiterals = _mm512_andnot_si512(
            _mm512_or_si512(_mm512_or_si512(previousPairs, Down(previousPairs)), Bottom(pairs)), d1);
        const __m512i nextLiterals = _mm512_andnot_si512(_mm512_or_si512(nextPairs, Down(nextPairs)), dn);
        const __m512i blockStarts = _mm512_andnot_si512(_mm512_or_si512(Up(pairs), Top(previousPairs)), pairs);
        const __m512i nextBlockStarts = _mm512_andnot_si512(_mm512_or_si512(Up(nextPairs), Top(pairs)), nextPairs);
        const __m512i blockEnds = _mm512_andnot_si512(_mm512_or_si512(Down(pairs), Bottom(nextPairs)), pairs);
        const __m512i rs = _mm512_or_si512(Down(blockStarts), Bottom(nextBlockStarts));
        const __m512i s =
            _mm512_or_si512(rs, _mm512_andnot_si512(_mm512_or_si512(Up(literals), Top(previousLiterals)), literals));
        const __m512i l = _mm512_or_si512(
            blockEnds, _mm512_andnot_si512(_mm512_or_si512(Down(literals), Bottom(nextLiterals)), literals));
        _mm512_mask_storeu_epi64(starts + 8 * b, here, s);
        _mm512_mask_storeu_epi64(lasts + 8 * b, here, l);
        _mm512_mask_storeu_epi64(repeatStarts + 8 * b, here, rs);
        _mm512_mask_storeu_epi64(pair + 8 * b, here, _mm512_or_si512(literals, rs));  // the carried bytes
        dPrev = d;
        pPrev = p;
        d = dNext;
        p = pNext;
    }
}

// The heads of 16 segments as 32-bit lanes: head, offset extension and length
// extension, from each one's first byte, end and the end before it; which
// lanes take an offset extension (wide), a length extension (longer), and an
// offset of more than one extension byte (far).
struct Heads16 {
    __m512i lanes;
    __mmask16 wide, longer, far;
};
[[gnu::always_inline]] QUORVEL_RASTER_AVX512 inline Heads16 HeadsOf(__m512i firsts, __m512i ends, __m512i before,
                                                                    __mmask16 repeat, __mmask16 valid)
{
    // A literal's and a repeat's full offset field, and the count their length field holds below its full value.
    const __m512i full = _mm512_mask_blend_epi32(repeat, _mm512_set1_epi32(15), _mm512_set1_epi32(3));
    const __m512i most = _mm512_mask_blend_epi32(repeat, _mm512_set1_epi32(8), _mm512_set1_epi32(33));
    const __m512i low = _mm512_set1_epi32(0xFF);
    const __m512i offset = _mm512_sub_epi32(firsts, before), bytes = _mm512_sub_epi32(ends, firsts);
    Heads16 h;
    h.far = _mm512_mask_cmpge_epu32_mask(valid, offset, _mm512_add_epi32(full, _mm512_set1_epi32(255)));
    h.wide = _mm512_mask_cmpge_epu32_mask(valid, offset, full);
    h.longer = _mm512_mask_cmpge_epu32_mask(valid, bytes, most);
    const __m512i field = _mm512_min_epu32(offset, full);
    const __m512i count = _mm512_sub_epi32(_mm512_min_epu32(bytes, most),
                                           _mm512_mask_blend_epi32(repeat, _mm512_set1_epi32(1), _mm512_set1_epi32(2)));
    const __m512i head =
        _mm512_or_si512(_mm512_mask_blend_epi32(repeat, _mm512_slli_epi32(field, 3),
                                                _mm512_or_si512(_mm512_set1_epi32(0x80), _mm512_slli_epi32(field, 5))),
                        count);
    h.lanes = _mm512_or_si512(
        head, _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(_mm512_sub_epi32(offset, full), low), 8),
                              _mm512_slli_epi32(_mm512_and_si512(_mm512_sub_epi32(bytes, most), low), 16)));
    return h;
}

// A word's carried bytes 16q to 16q + 15 behind the heads of the segments they
// begin: each as head, extensions and byte in a 32-bit lane, compressed to
// those that are there. `heads` holds the heads of the segments from the
// first that begins in these bytes.
template <int kQ>
[[gnu::always_inline]] QUORVEL_RASTER_AVX512 inline BYTE* PutCarried(BYTE* out, __m512i heads, __m512i data,
                                                                     std::uint64_t begins, std::uint64_t wide,
                                                                     std::uint64_t longer, DWORD n)
{
    const __mmask16 here = __mmask16(begins >> (16 * kQ));
    const __m512i lanes =
        _mm512_or_si512(_mm512_maskz_expand_epi32(here, heads),
                        _mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(data, kQ)), 24));
    const DWORD m = n - 16 * kQ < 16 ? n - 16 * kQ : 16;
    const std::uint64_t there = _pdep_u64(here, 0x1111111111111111ull) |
                                _pdep_u64(wide >> (16 * kQ), 0x2222222222222222ull) |
                                _pdep_u64(longer >> (16 * kQ), 0x4444444444444444ull) |
                                _pdep_u64(_bzhi_u64(~std::uint64_t{0}, m), 0x8888888888888888ull);
    const DWORD bytes = DWORD(std::popcount(there));
    _mm512_mask_storeu_epi8(out, _bzhi_u64(~std::uint64_t{0}, bytes), _mm512_maskz_compress_epi8(there, lanes));
    return out + bytes;
}

// The heads from the first segment begun in a word's carried bytes 16q on.
[[gnu::always_inline]] QUORVEL_RASTER_AVX512 inline __m512i HeadsFrom(const Heads16& low, const Heads16& high,
                                                                      std::uint64_t begins, DWORD q)
{
    const int p = std::popcount(begins & _bzhi_u64(~std::uint64_t{0}, 16 * q));
    const __m512i lanes = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm512_permutex2var_epi32(low.lanes, _mm512_add_epi32(lanes, _mm512_set1_epi32(p)), high.lanes);
}

// The commands of a row a 64-byte word at a time, without lists: the heads of
// the segments a word begins are worked out together in 32-bit lanes, and the
// word's carried bytes compressed out of the row with them (PutCarried); a word
// with an offset of more than one extension byte is written byte by byte. Null,
// and nothing kept, where a segment reaches past the next word or a word begins
// more than 32.
QUORVEL_RASTER_AVX512 BYTE* WordCommands512(const Source& src, const std::uint64_t* starts, const std::uint64_t* lasts,
                                            const std::uint64_t* repeatStarts, const std::uint64_t* kept, DWORD words,
                                            BYTE* out, DWORD start)
{
    const __m512i iota =
        _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
                        39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                        15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i after = _mm512_add_epi8(iota, _mm512_set1_epi8(1));
    // Lane i takes lane i - 1: each segment's end before it.
    const __m512i back = _mm512_set_epi32(14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0);
    const __m512i f = _mm512_set1_epi8(char(src.flip));
    DWORD end = 0;      // where the last segment ended, counting the start offset
    bool open = false;  // a segment begun in the word before goes on
    for (DWORD w = 0; w < words; ++w) {
        const std::uint64_t s = starts[w], carried = kept[w];
        std::uint64_t l = lasts[w];
        const DWORD base = start + kWordBits * w;
        if (open) {
            if (!l) return nullptr;
            end = base + DWORD(std::countr_zero(l)) + 1;
            l &= l - 1;
            open = false;
        }
        if (!carried) continue;
        const DWORD n = DWORD(std::popcount(s));
        Heads16 low{_mm512_setzero_si512(), 0, 0, 0}, high = low;
        std::uint64_t begins = 0, wide = 0, longer = 0;
        if (n) {
            if (n > 32) return nullptr;
            const std::uint64_t valid = _bzhi_u64(~std::uint64_t{0}, n);
            const __m512i firstBytes = _mm512_maskz_compress_epi8(s, iota);
            const __m512i endBytes = _mm512_maskz_compress_epi8(l, after);
            open = DWORD(std::popcount(l)) < n;
            DWORD last;
            if (open) {
                // The last segment ends in the next word.
                const std::uint64_t next = w + 1 < words ? lasts[w + 1] : 0;
                if (!next) return nullptr;
                last = kWordBits + DWORD(std::countr_zero(next)) + 1;
            } else {
                last = kWordBits - DWORD(std::countl_zero(l));
            }
            const std::uint64_t repeat = _pext_u64(repeatStarts[w], s);
            const std::uint64_t lastLane = open ? std::uint64_t{1} << (n - 1) : 0;
            __m512i firsts = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(firstBytes));
            __m512i ends = _mm512_mask_mov_epi32(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(endBytes)),
                                                 __mmask16(lastLane), _mm512_set1_epi32(int(last)));
            low = HeadsOf(
                firsts, ends,
                _mm512_mask_mov_epi32(_mm512_permutexvar_epi32(back, ends), 1, _mm512_set1_epi32(int(end - base))),
                __mmask16(repeat), __mmask16(valid));
            if (n > 16) {
                const __m512i lowEnds = ends;
                firsts = _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(firstBytes, 1));
                ends = _mm512_mask_mov_epi32(_mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(endBytes, 1)),
                                             __mmask16(lastLane >> 16), _mm512_set1_epi32(int(last)));
                high = HeadsOf(firsts, ends, _mm512_alignr_epi32(ends, lowEnds, 15), __mmask16(repeat >> 16),
                               __mmask16(valid >> 16));
            }
            if (low.far | high.far) [[unlikely]] {
                // An offset of more than one extension byte: this word byte by byte.
                std::uint64_t ls = l;
                for (std::uint64_t c = carried; c; c &= c - 1) {
                    const DWORD k = DWORD(std::countr_zero(c));
                    if ((s >> k) & 1) {
                        const DWORD e = ls ? DWORD(std::countr_zero(ls)) + 1 : last;
                        ls &= ls - 1;
                        const DWORD o = base + k - end, b = e - k;
                        end = base + e;
                        if ((repeatStarts[w] >> k) & 1) {
                            *out++ = BYTE(0x80 | (o < 3 ? o : 3) << 5 | (b - 2 < 31 ? b - 2 : 31));
                            if (o >= 3) out = Extension(out, o - 3);
                            if (b >= 33) out = Extension(out, b - 33);
                        } else {
                            *out++ = BYTE((o < 15 ? o : 15) << 3 | (b - 1 < 7 ? b - 1 : 7));
                            if (o >= 15) out = Extension(out, o - 15);
                            if (b >= 8) out = Extension(out, b - 8);
                        }
                    }
                    *out++ = src.At(kWordBits * w + k);
                }
                continue;
            }
            begins = _pext_u64(s, carried);
            wide = _pdep_u64(std::uint64_t(low.wide) | std::uint64_t(high.wide) << 16, begins);
            longer = _pdep_u64(std::uint64_t(low.longer) | std::uint64_t(high.longer) << 16, begins);
            end = base + last;
        }
        const __m512i data = _mm512_maskz_compress_epi8(
            carried, _mm512_xor_si512(_mm512_maskz_loadu_epi8(carried, src.row + kWordBits * w), f));
        const DWORD m = DWORD(std::popcount(carried));
        out = PutCarried<0>(out, low.lanes, data, begins, wide, longer, m);
        if (m > 16) out = PutCarried<1>(out, HeadsFrom(low, high, begins, 1), data, begins, wide, longer, m);
        if (m > 32) out = PutCarried<2>(out, HeadsFrom(low, high, begins, 2), data, begins, wide, longer, m);
        if (m > 48) out = PutCarried<3>(out, HeadsFrom(low, high, begins, 3), data, begins, wide, longer, m);
    }
    return out;
}

// CodeRow in 64-byte registers: the masks 64 bytes at a time (the row's last
// word read and the seed written under a mask, so nothing past the coded
// length is touched), the segments eight words at a time, then the commands a
// word at a time within the command limit; else, and where a word holds what
// those do not take, as the narrower forms write them.
QUORVEL_RASTER_AVX512 BYTE* CodeRow512(const Source& src, BYTE* seed, DWORD length, BYTE* out, DWORD start,
                                       bool seedValid, bool roomy, std::uint64_t* masks, DWORD* count)
{
    const DWORD words = Words(length);
    const auto [diff, pair, starts, lasts, repeatStarts] = ArraysOf(masks, words);
    const __m512i f = _mm512_set1_epi8(char(src.flip));
    const std::uint64_t any = seedValid ? 0 : ~std::uint64_t{0};
    for (DWORD w = 0; w < words; ++w) {
        const DWORD k = w * kWordBits, left = length - k;
        const __mmask64 in = left >= kWordBits ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        // The rows that follow, 2 KB on: the page comes from memory and the next rows are coded next.
        _mm_prefetch(reinterpret_cast<const char*>(src.row + k) + 2048, _MM_HINT_T0);
        const __m512i raw = _mm512_maskz_loadu_epi8(in, src.row + k);
        // The first byte has none before it; its pair bit is never used.
        const __m512i before = w ? _mm512_maskz_loadu_epi8(in, src.row + k - 1)
                                 : _mm512_maskz_loadu_epi8(in & ~__mmask64{1}, src.row + k - 1);
        const __m512i x = _mm512_xor_si512(raw, f);
        const __mmask64 d = (_mm512_mask_cmpneq_epi8_mask(in, x, _mm512_maskz_loadu_epi8(in, seed + k)) | any) & in;
        _mm512_mask_storeu_epi8(seed + k, d, x);
        diff[w] = d;
        pair[w] = _mm512_mask_cmpeq_epi8_mask(in, raw, before);
    }
    FindSegments512(diff, pair, words, starts, lasts, repeatStarts);
    DWORD segments = 0;
    for (DWORD w = 0; w < words; ++w) segments += DWORD(std::popcount(starts[w]));
    if (*count + segments <= kCommandLimit) {
        if (BYTE* end = WordCommands512(src, starts, lasts, repeatStarts, pair, words, out, start)) {
            *count += segments;
            return end;
        }
    }
    return roomy ? Commands<true>(src, length, starts, lasts, repeatStarts, words, out, start, count)
                 : Commands<false>(src, length, starts, lasts, repeatStarts, words, out, start, count);
}
#pragma GCC diagnostic pop
#endif

}  // namespace

BYTE* CodeRow(const BYTE* row, const BYTE* rowEnd, BYTE flip, BYTE* seed, DWORD length, BYTE* out, const BYTE* limit,
              DWORD start, bool seedValid, std::uint64_t* masks, DWORD* count)
{
    if (!length) return out;
    const Source src{row, flip};
    const bool roomy =
        rowEnd - row >= LONG(length) + 16 && limit && limit - out >= LONG(WorstRowBytes(length, start) + 32);
#if defined(QUORVEL_RASTER_AVX2)
    if (Kernels64()) return CodeRow512(src, seed, length, out, start, seedValid, roomy, masks, count);
#endif
    const DWORD words = Words(length);
    const auto [diff, pair, starts, lasts, repeatStarts] = ArraysOf(masks, words);
    RowMasks(src, rowEnd, seed, length, seedValid, diff, pair);
    FindSegments(diff, pair, words, starts, lasts, repeatStarts);
    return roomy ? Commands<true>(src, length, starts, lasts, repeatStarts, words, out, start, count)
                 : Commands<false>(src, length, starts, lasts, repeatStarts, words, out, start, count);
}

namespace {

// The index of the last byte that is not `blank`, + 1; 0 for none. 64 bytes
// at a time from the end while they are all blank.
inline DWORD LastNot(const BYTE* row, DWORD length, BYTE blank)
{
    DWORD n = length;
#if defined(__SSE2__)
    const __m128i b = _mm_set1_epi8(char(blank));
    auto load = [](const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    while (n >= 64) {
        const __m128i x = _mm_and_si128(_mm_cmpeq_epi8(load(row + n - 64), b), _mm_cmpeq_epi8(load(row + n - 48), b));
        const __m128i y = _mm_and_si128(_mm_cmpeq_epi8(load(row + n - 32), b), _mm_cmpeq_epi8(load(row + n - 16), b));
        if (_mm_movemask_epi8(_mm_and_si128(x, y)) != 0xFFFF) break;
        n -= 64;
    }
    while (n >= 16) {
        const DWORD other = ~DWORD(_mm_movemask_epi8(_mm_cmpeq_epi8(load(row + n - 16), b))) & 0xFFFF;
        if (other) return n - 16 + DWORD(std::bit_width(other));
        n -= 16;
    }
#endif
    while (n && row[n - 1] == blank) --n;
    return n;
}

}  // namespace

#if defined(QUORVEL_RASTER_AVX2)
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// LastNot 64 bytes at a time, the row's first bytes read under a mask.
QUORVEL_RASTER_AVX512 DWORD LastNot512(const BYTE* row, DWORD length, BYTE blank)
{
    const __m512i b = _mm512_set1_epi8(char(blank));
    DWORD n = length;
    for (; n >= 64; n -= 64) {
        // The rows that follow, 2 KB on: blank rows are scanned whole, one after the other.
        _mm_prefetch(reinterpret_cast<const char*>(row + n) + 2048, _MM_HINT_T0);
        const std::uint64_t other = _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(row + n - 64), b);
        if (other) return n - 64 + DWORD(std::bit_width(other));
    }
    const std::uint64_t other =
        _mm512_mask_cmpneq_epi8_mask((__mmask64{1} << n) - 1, _mm512_maskz_loadu_epi8((__mmask64{1} << n) - 1, row), b);
    return DWORD(std::bit_width(other));
}
#pragma GCC diagnostic pop
#endif

DWORD InkLength(const BYTE* raw, DWORD length)
{
#if defined(QUORVEL_RASTER_AVX2)
    if (Kernels64()) return LastNot512(raw, length, 0xFF);
#endif
    return LastNot(raw, length, 0xFF);
}

DWORD TrimmedRowLength(const BYTE* row, DWORD length)
{
#if defined(QUORVEL_RASTER_AVX2)
    if (Kernels64()) return LastNot512(row, length, 0x00);
#endif
    return LastNot(row, length, 0x00);
}

#if defined(QUORVEL_RASTER_AVX2)
QUORVEL_RASTER_AVX512 DWORD FirstNot512(const BYTE* row, DWORD length, BYTE blank)
{
    const __m512i b = _mm512_set1_epi8(char(blank));
    for (DWORD k = 0; k < length; k += 64) {
        const __mmask64 in = length - k >= 64 ? ~__mmask64{0} : _bzhi_u64(~std::uint64_t{0}, length - k);
        // As LastNot512: the rows that follow, 2 KB on.
        _mm_prefetch(reinterpret_cast<const char*>(row + k) + 2048, _MM_HINT_T0);
        const std::uint64_t other = _mm512_mask_cmpneq_epi8_mask(in, _mm512_maskz_loadu_epi8(in, row + k), b);
        if (other) return k + DWORD(std::countr_zero(other));
    }
    return length;
}
#endif

DWORD FirstNot(const BYTE* row, DWORD length, BYTE blank)
{
#if defined(QUORVEL_RASTER_AVX2)
    if (Kernels64()) return FirstNot512(row, length, blank);
#endif
    DWORD k = 0;
#if defined(__SSE2__)
    const __m128i b = _mm_set1_epi8(char(blank));
    for (; k + 16 <= length; k += 16) {
        const DWORD other =
            ~DWORD(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k)), b))) &
            0xFFFF;
        if (other) return k + DWORD(std::countr_zero(other));
    }
#endif
    while (k < length && row[k] == blank) ++k;
    return k;
}

DWORD FirstInk(const BYTE* raw, DWORD length) { return FirstNot(raw, length, 0xFF); }

namespace {

DWORD gWidest = 64;

}  // namespace

void LimitKernels(DWORD bytes) { gWidest = bytes; }

bool WideKernels()
{
#if defined(QUORVEL_RASTER_AVX2)
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return wide && gWidest >= 32;
#else
    return false;
#endif
}

bool Kernels64()
{
#if defined(QUORVEL_RASTER_AVX2)
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    }();
    return wide && gWidest >= 64;
#else
    return false;
#endif
}

DWORD RowMaskWords(DWORD rowBytes) { return kMaskArrays * Words(rowBytes); }

}  // namespace quorvel::driver::render
