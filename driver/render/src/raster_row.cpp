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
constexpr DWORD kMaskArrays = 5;  // differing bytes, pairs, segment starts and last bytes, repeat starts

inline DWORD Words(DWORD length) { return (length + kWordBits - 1) / kWordBits; }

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
void FindSegments(const std::uint64_t* diff, const std::uint64_t* pair, DWORD words, std::uint64_t* starts,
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

}  // namespace

BYTE* CodeRow(const BYTE* row, const BYTE* rowEnd, BYTE flip, BYTE* seed, DWORD length, BYTE* out, const BYTE* limit,
              DWORD start, bool seedValid, std::uint64_t* masks, DWORD* count)
{
    if (!length) return out;
    const Source src{row, flip};
    const DWORD words = Words(length);
    std::uint64_t* diff = masks;
    std::uint64_t* pair = masks + words;
    std::uint64_t* starts = masks + 2 * words;
    std::uint64_t* lasts = masks + 3 * words;
    std::uint64_t* repeatStarts = masks + 4 * words;
    RowMasks(src, rowEnd, seed, length, seedValid, diff, pair);
    FindSegments(diff, pair, words, starts, lasts, repeatStarts);
    const bool roomy =
        rowEnd - row >= LONG(length) + 16 && limit && limit - out >= LONG(WorstRowBytes(length, start) + 32);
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

DWORD InkLength(const BYTE* raw, DWORD length) { return LastNot(raw, length, 0xFF); }

DWORD TrimmedRowLength(const BYTE* row, DWORD length) { return LastNot(row, length, 0x00); }

DWORD FirstInk(const BYTE* raw, DWORD length)
{
    DWORD k = 0;
#if defined(__SSE2__)
    const __m128i b = _mm_set1_epi8(char(0xFF));
    for (; k + 16 <= length; k += 16) {
        const DWORD other =
            ~DWORD(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + k)), b))) &
            0xFFFF;
        if (other) return k + DWORD(std::countr_zero(other));
    }
#endif
    while (k < length && raw[k] == 0xFF) ++k;
    return k;
}

namespace {

bool gWideAllowed = true;

}  // namespace

void AllowWideKernels(bool allowed) { gWideAllowed = allowed; }

bool WideKernels()
{
#if defined(QUORVEL_RASTER_AVX2)
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return wide && gWideAllowed;
#else
    return false;
#endif
}

DWORD RowMaskWords(DWORD rowBytes) { return kMaskArrays * Words(rowBytes); }

}  // namespace quorvel::driver::render
