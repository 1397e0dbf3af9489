// 1200-dpi raster: the page's ink in blocks of the maker's method 1027, each
// placed on the page by its own header, its rows as 16-bit word commands and
// every row after the first described against the row above it. Blank rows
// cost nothing; a block never crosses a multiple of 128 rows.
#include "raster_private.h"
#include "raster_simd.h"

#include "nup.h"
#include "output.h"
#include "pcl.h"

#include <bit>

namespace quorvel::driver::render {

namespace {

constexpr SHORT kMethodWordBlocks = 1027;
constexpr DWORD kBlockBuffer = 25600;
constexpr DWORD kBlockHeader = 9;
constexpr DWORD kGroupRows = 128;
constexpr LONG kLeftMargin = 160;  // dots the printer's origin lies inside the paper
constexpr LONG kTopMargin = 200;
constexpr DWORD kPortraitBlankStop = 2;  // blank rows a block may carry before a third stops it
constexpr DWORD kRotatedBlankStop = 9;
constexpr DWORD kMaxLiteralWords = 0x7FF;
constexpr DWORD kMaxRunWords = 0x1FFF;
constexpr DWORD kMaxBytePairWords = 31;
constexpr DWORD kMaxNibbleWords = 511;

WORD Word(const BYTE* p) { return WORD(p[0] << 8 | p[1]); }

// The ink bounds of a row (ink as 1 bits): the byte count in the high 16 bits,
// and in the low bit whether the edge byte has ink under the mask.
DWORD LastInkColumn(const BYTE* row, DWORD length, BYTE mask)
{
    const DWORD n = TrimmedRowLength(row, length);
    return n << 16 | (n && (row[n - 1] & mask) ? 1u : 0u);
}

DWORD FirstInkColumn(const BYTE* row, DWORD bound, BYTE mask)
{
    const DWORD k = FirstNot(row, bound, 0);
    return k << 16 | (k < bound && (row[k] & mask) ? 1u : 0u);
}

BYTE* Put16(BYTE* out, DWORD v)
{
    out[0] = BYTE(v >> 8);
    out[1] = BYTE(v);
    return out + 2;
}

// One block's geometry and the rows it reads.
struct Block {
    DWORD xByte = 0, xBit = 0;  // the strip's left start in dots, as byte and bit
    DWORD rowLength = 0;        // bytes of a band row
    DWORD leftByte = 0;         // page byte of the block's left edge, a multiple of 4
    DWORD words = 0;
    LONG y = 0;
    DWORD inks[kGroupRows];  // by row of the block: where its ink ends (0: blank)
};

// The rows a block is made of: portrait band rows as the engine drew them
// (made white when coded), or turned rows of a rotated band (ink as 1).
struct BlockRows {
    const BandRows* band = nullptr;
    DWORD first = 0;  // band row of row 0 (portrait)
    const BYTE* rotated = nullptr;
    DWORD pitch = 0;  // of the rotated rows
    DWORD width = 0;

    // Where row i's ink ends (0: blank), and its first ink byte. The row is read from
    // its start first: the band's blank rows are then read in memory order.
    DWORD Bounds(DWORD i, DWORD* firstInk) const
    {
        const BYTE* row = Row(i);
        const DWORD f = band ? FirstNot(row, width, 0xFF) : FirstInkColumn(row, width, 0) >> 16;
        *firstInk = f;
        if (f == width) return 0;
        return band ? InkLength(row, width) : LastInkColumn(row, width, 0) >> 16;
    }
    BYTE Byte(DWORD i, DWORD k) const { return band ? BYTE(~band->Row(first + i)[k]) : rotated[i * pitch + k]; }
    // Row i as it is read (ink as 1 bits once complemented by the flip).
    const BYTE* Row(DWORD i) const { return band ? band->Row(first + i) : rotated + i * pitch; }
    BYTE Flip() const { return band ? 0xFF : 0x00; }
    // A band row is made white once it is coded (its ink ends at `last`).
    void Done(DWORD i, DWORD last) const
    {
        if (band) std::memset(band->Row(first + i), 0xFF, last);
    }
};

inline std::uint64_t BigEndian64(const BYTE* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// The ink span of a row moved to the block's left edge: page byte leftByte + k
// takes the bits of band byte k + leftByte - xByte shifted right by xBit (the
// bytes read through `flip`, those outside the row as 0).
#if defined(QUORVEL_RASTER_AVX2)
// The lanes of 64 bytes from row byte j on that lie in the row.
[[gnu::always_inline]] QUORVEL_RASTER_AVX512 inline __mmask64 InRow(long long j, long long length)
{
    const long long lo = j < 0 ? -j : 0, hi = length - j;
    if (hi <= 0 || lo >= 64) return 0;
    return _bzhi_u64(~std::uint64_t{0}, unsigned(hi < 64 ? hi : 64)) & ~_bzhi_u64(~std::uint64_t{0}, unsigned(lo));
}

// AlignRowBits 64 bytes at a time, the bytes outside the row read under masks as 0.
QUORVEL_RASTER_AVX512 void AlignRowBits512(BYTE* out, const BYTE* row, BYTE flip, const Block& p)
{
    const long long shift = static_cast<long long>(p.leftByte) - p.xByte;
    const long long length = p.rowLength;
    const DWORD n = p.words * 2, bit = p.xBit;
    const __m512i f = _mm512_set1_epi8(char(flip));
    const __m128i right = _mm_cvtsi32_si128(int(bit)), left = _mm_cvtsi32_si128(int(8 - bit));
    const __m512i keepRight = _mm512_set1_epi8(char(0xFF >> bit)), keepLeft = _mm512_set1_epi8(char(0xFF << (8 - bit)));
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(row);
    for (DWORD k = 0; k < n; k += 64) {
        const long long j = shift + k;
        // A lane outside the row reads the flip, which makes it 0.
        const __m512i a =
            _mm512_xor_si512(_mm512_mask_loadu_epi8(f, InRow(j, length), reinterpret_cast<const void*>(base + j)), f);
        __m512i v = a;
        if (bit) {
            const __m512i before = _mm512_xor_si512(
                _mm512_mask_loadu_epi8(f, InRow(j - 1, length), reinterpret_cast<const void*>(base + j - 1)), f);
            v = _mm512_or_si512(_mm512_and_si512(_mm512_srl_epi16(a, right), keepRight),
                                _mm512_and_si512(_mm512_sll_epi16(before, left), keepLeft));
        }
        _mm512_mask_storeu_epi8(out + k, n - k >= 64 ? ~__mmask64{0} : _bzhi_u64(~std::uint64_t{0}, n - k), v);
    }
}
#endif

void AlignRowBits(BYTE* out, const BYTE* row, BYTE flip, const Block& p)
{
#if defined(QUORVEL_RASTER_AVX2)
    if (Kernels64()) return AlignRowBits512(out, row, flip, p);
#endif
    const long long shift = static_cast<long long>(p.leftByte) - p.xByte;
    const long long length = p.rowLength;
    const DWORD n = p.words * 2, bit = p.xBit;
    auto at = [&](long long j) { return j >= 0 && j < length ? DWORD(BYTE(row[j] ^ flip)) : 0u; };
    DWORD k = 0;
    // Where a byte and the one before it lie in the row, 8 at a time.
    const std::uint64_t flips = 0x0101010101010101ull * flip;
    for (; k < n && shift + k < 1; ++k)
        out[k] = BYTE(at(shift + k) >> bit | (bit ? at(shift + k - 1) << (8 - bit) : 0));
#if defined(__SSE2__)
    {
        // 16 at a time: each byte shifted right, the bits the byte before gives it shifted left.
        const __m128i f = _mm_set1_epi8(char(flip));
        const __m128i right = _mm_cvtsi32_si128(int(bit)), left = _mm_cvtsi32_si128(int(8 - bit));
        const __m128i keepRight = _mm_set1_epi8(char(0xFF >> bit)), keepLeft = _mm_set1_epi8(char(0xFF << (8 - bit)));
        for (; k + 16 <= n && shift + k + 16 <= length; k += 16) {
            const BYTE* q = row + shift + k;
            const __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), f);
            __m128i v = a;
            if (bit) {
                const __m128i before = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q - 1)), f);
                v = _mm_or_si128(_mm_and_si128(_mm_srl_epi16(a, right), keepRight),
                                 _mm_and_si128(_mm_sll_epi16(before, left), keepLeft));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
        }
    }
#endif
    for (; k + 8 <= n && shift + k + 8 <= length; k += 8) {
        const long long j = shift + k;
        const std::uint64_t x = BigEndian64(row + j) ^ flips;
        std::uint64_t v = bit ? x >> bit | std::uint64_t(at(j - 1)) << (64 - bit) : x;
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        std::memcpy(out + k, &v, 8);
    }
    for (; k < n; ++k) out[k] = BYTE(at(shift + k) >> bit | (bit ? at(shift + k - 1) << (8 - bit) : 0));
}

// The block being built behind the band's two aligned rows of `half` bytes:
// the header, 25600 bytes and room for one row past them (its commands at
// most 2.5 bytes a word), which the block then leaves out, and the 64 bytes a
// literal's copy may pass it; then the word masks of a row.
DWORD BlockBytes(DWORD half) { return (kBlockHeader + kBlockBuffer + half / 2 * 5 / 2 + 128 + 7) / 8 * 8; }
std::uint64_t* MasksOf(const DeviceState* s)
{
    const DWORD half = s->raster.wordBufferBytes / 2;
    return reinterpret_cast<std::uint64_t*>(s->raster.wordBuffers + 2 * half + BlockBytes(half));
}

// The commands of as many rows as fit the buffer below 25600; the rows coded.
DWORD EncodeWordBlock(DeviceState* s, BlockRows& rows, DWORD from, DWORD count, BYTE* out, const Block& p, DWORD* bytes)
{
    const DWORD* inks = p.inks;
    BYTE* a = s->raster.wordBuffers;
    BYTE* b = a + s->raster.wordBufferBytes / 2;
    DWORD at = 0;
    AlignRowBits(a, rows.Row(from), rows.Flip(), p);
    rows.Done(from, inks[from]);
    std::uint64_t* masks = MasksOf(s);
    at += WordCommands(a, nullptr, p.words, out + at, masks);
    DWORD coded = 1;
    while (coded < count && kBlockHeader + at + p.words * 2 + 4 <= kBlockBuffer) {
        AlignRowBits(b, rows.Row(from + coded), rows.Flip(), p);
        // A row may take more than 2 bytes a word (a literal of one word between a copy and a
        // run costs 4): one that would pass the 25600 bytes is left to the next block.
        const DWORD n = WordCommands(b, a, p.words, out + at, masks);
        if (kBlockHeader + at + n > kBlockBuffer) break;
        rows.Done(from + coded, inks[from + coded]);
        at += n;
        BYTE* t = a;
        a = b;
        b = t;
        ++coded;
    }
    *bytes = at;
    return coded;
}

// The block of ink from the first row on, sent in as many transfers as the
// buffer needs; the rows consumed (0: nothing but blank rows).
DWORD EncodeBlock1027(DeviceState* s, BlockRows& rows, DWORD available, const StripBounds& bounds, bool rotated)
{
    Block p;
    p.xByte = DWORD(bounds.x) / 8;
    p.xBit = DWORD(bounds.x) % 8;
    p.rowLength = rows.width;
    p.y = bounds.topBase + s->rasterY;
    const DWORD toGroup = kGroupRows - DWORD(p.y) % kGroupRows;
    DWORD n = rotated ? (available < 8 ? available : 8) : (available < toGroup ? available : toGroup);
    const DWORD stop = rotated ? kRotatedBlankStop : kPortraitBlankStop;
    const BYTE spillMask = BYTE((1u << p.xBit) - 1);
    DWORD count = 0, blanks = 0, first = ~DWORD{0}, last = 0, lastInkRow = 0;
    bool spill = false, any = false;
    for (; count < n; ++count) {
        DWORD f = 0;
        const DWORD t = rows.Bounds(count, &f);
        p.inks[count] = t;
        if (!t) {
            if (blanks == stop) break;
            ++blanks;
            continue;
        }
        blanks = 0;
        if (f < first) first = f;
        const bool edge = rows.Byte(count, t - 1) & spillMask;
        if (t - 1 > last || !any) {
            last = t - 1;
            spill = edge;
        } else if (t - 1 == last) {
            spill = spill || edge;
        }
        any = true;
        lastInkRow = count;
    }
    if (rotated) {
        count = any ? lastInkRow + 1 : 0;
        if (count > toGroup) count = toGroup;
    }
    if (!any || !count) return count;
    p.leftByte = (p.xByte + first) & ~DWORD{3};
    const DWORD end = p.xByte + last + 1 + (p.xBit && spill ? 1 : 0);
    p.words = (end - p.leftByte + 1) / 2;
    BYTE* buffer = s->raster.wordBuffers + s->raster.wordBufferBytes;
    for (DWORD sent = 0; sent < count;) {
        DWORD bytes = 0;
        const DWORD coded = EncodeWordBlock(s, rows, sent, count - sent, buffer + kBlockHeader, p, &bytes);
        BYTE* h = Put16(buffer, bytes + 7);
        h = Put16(h, p.leftByte * 8);
        h = Put16(h, DWORD(p.y) + sent);
        *h++ = BYTE(coded);
        Put16(h, p.words);
        SendRasterTransfer(s, kMethodWordBlocks, kBlockHeader + bytes, buffer);
        sent += coded;
    }
    return count;
}

}  // namespace

namespace {

// Bits k on of a mask array (at least 57 of them, those past the array's
// end as 0): one load from the byte that holds bit k.
[[gnu::always_inline]] inline std::uint64_t BitsAt(const std::uint64_t* m, DWORD k)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t v;
        std::memcpy(&v, reinterpret_cast<const BYTE*>(m) + k / 8, 8);
        return v >> (k % 8);
    } else {
        const DWORD r = k % 64;
        return m[k / 64] >> r | (m[k / 64 + 1] << 1) << (63 - r);
    }
}

// The set bits of `m` from k on (the array holds a clear bit after them).
[[gnu::always_inline]] inline DWORD OnesFrom(const std::uint64_t* m, DWORD k)
{
    for (DWORD c = 0;; c += 56) {
        const DWORD r = DWORD(std::countr_zero(~BitsAt(m, k + c)));
        if (r < 56) return c + r;
    }
}

// The first set bit at or after k (the array holds one).
[[gnu::always_inline]] inline DWORD NextSet(const std::uint64_t* m, DWORD k)
{
    for (;; k += 56)
        if (const std::uint64_t v = BitsAt(m, k)) return k + DWORD(std::countr_zero(v));
}

// The masks' layout: three arrays of a row's 64-word groups, each with a word
// past them so that BitsAt may read there.
struct WordMasks {
    std::uint64_t *same, *pairs, *triples;
    DWORD words;
    WordMasks(std::uint64_t* masks, DWORD n)
        : same(masks), pairs(masks + (n + 63) / 64 + 1), triples(masks + 2 * ((n + 63) / 64 + 1)), words((n + 63) / 64)
    {}
    // Only bits of the row's words (a pair needs the next word too), the
    // triples, and past the last word a triple that ends every literal.
    [[gnu::always_inline]] void Finish(DWORD n) const
    {
        // Only the last group holds bits past the words.
        const DWORD last = words - 1;
        auto keep = [&](std::uint64_t* bits, DWORD count) {
            const DWORD r = count - 64 * last;
            if (r < 64) bits[last] &= (std::uint64_t{1} << r) - 1;
            bits[words] = 0;
        };
        keep(same, n);
        keep(pairs, n - 1);
        for (DWORD w = 0; w < words; ++w) triples[w] = pairs[w] & (pairs[w] >> 1 | pairs[w + 1] << 63);
        triples[words] = 0;
        triples[n / 64] |= std::uint64_t{1} << (n % 64);
    }
};

// The commands from the masks. Each is found with a look at the masks from
// its first word on; literals are copied 64 bytes at a time (the row is
// readable 64 bytes past its words, `out` has as much room past the commands).
[[gnu::always_inline]] inline DWORD WalkWordCommands(const BYTE* row, DWORD n, BYTE* out, const WordMasks& m)
{
    BYTE* o = out;
    for (DWORD i = 0; i < n;) {
        const std::uint64_t same = BitsAt(m.same, i);
        if (same & 1) {
            DWORD c = DWORD(std::countr_zero(~same));
            if (c >= 56) c = OnesFrom(m.same, i);
            if (c > kMaxRunWords) c = kMaxRunWords;
            o = Put16(o, 0xE000 + c);
            i += c;
            continue;
        }
        const std::uint64_t pairs = BitsAt(m.pairs, i);
        const BYTE* at = row + 2 * i;
        if (pairs & 1) {
            DWORD c = DWORD(std::countr_zero(~pairs));
            if (c >= 56) c = OnesFrom(m.pairs, i);
            ++c;
            if (c > kMaxRunWords) c = kMaxRunWords;
            const BYTE hi = at[0], lo = at[1];
            if (hi == lo && c <= kMaxBytePairWords) {
                o[0] = BYTE(0xC0 + c);
                o[1] = hi;
                o += 2;
            } else if (hi == lo && (hi >> 4) == (hi & 15) && c <= kMaxNibbleWords) {
                o[0] = BYTE(0xA0 + ((hi & 15) << 1) + (c >> 8));
                o[1] = BYTE(c);
                o += 2;
            } else {
                o = Put16(o, 0x8000 + c);
                o[0] = hi;
                o[1] = lo;
                o += 2;
            }
            i += c;
            continue;
        }
        // A literal stops before a word that begins three equal words.
        const std::uint64_t triples = BitsAt(m.triples, i) & ~std::uint64_t{1};
        DWORD c = triples ? DWORD(std::countr_zero(triples)) : NextSet(m.triples, i + 1) - i;
        if (c > kMaxLiteralWords) c = kMaxLiteralWords;
        o = Put16(o, c << 4);
        std::memcpy(o, at, 64);
        for (DWORD k = 64; k < 2 * c; k += 64) std::memcpy(o + k, at + k, 64);
        o += 2 * c;
        i += c;
    }
    return DWORD(o - out);
}

#if defined(QUORVEL_RASTER_AVX2)
// The masks 32 words at a time.
QUORVEL_RASTER_AVX512 DWORD WordCommands512(const BYTE* row, const BYTE* above, DWORD n, BYTE* out,
                                            std::uint64_t* masks)
{
    const WordMasks m(masks, n);
    for (DWORD w = 0; w < m.words; ++w) {
        std::uint64_t pw = 0, ew = 0;
        for (DWORD h = 0; h < 2 && 64 * w + 32 * h < n; ++h) {
            const BYTE* q = row + 2 * (64 * w + 32 * h);
            const __m512i x = _mm512_loadu_si512(q);
            pw |= std::uint64_t(_mm512_cmpeq_epi16_mask(x, _mm512_loadu_si512(q + 2))) << (32 * h);
            if (above)
                ew |= std::uint64_t(_mm512_cmpeq_epi16_mask(x, _mm512_loadu_si512(above + (q - row)))) << (32 * h);
        }
        m.pairs[w] = pw;
        m.same[w] = ew;
    }
    m.Finish(n);
    return WalkWordCommands(row, n, out, m);
}
#endif

}  // namespace

DWORD WordMaskWords(DWORD n) { return 3 * ((n + 63) / 64 + 1); }

DWORD WordCommands(const BYTE* row, const BYTE* above, DWORD n, BYTE* out, std::uint64_t* masks)
{
    if (!n) return 0;
#if defined(QUORVEL_RASTER_AVX2)
    if (Kernels64()) return WordCommands512(row, above, n, out, masks);
#endif
    const WordMasks m(masks, n);
#if defined(__SSE2__)
    auto load = [](const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (DWORD w = 0; w < m.words; ++w) {
        std::uint64_t pw = 0, ew = 0;
        for (DWORD k = 64 * w; k < 64 * w + 64 && k < n; k += 16) {
            // 16 words: two compares packed into one byte mask.
            const __m128i x0 = load(row + 2 * k), x1 = load(row + 2 * k + 16);
            const __m128i p = _mm_packs_epi16(_mm_cmpeq_epi16(x0, load(row + 2 * k + 2)),
                                              _mm_cmpeq_epi16(x1, load(row + 2 * k + 18)));
            pw |= std::uint64_t(DWORD(_mm_movemask_epi8(p))) << (k % 64);
            if (above) {
                const __m128i e = _mm_packs_epi16(_mm_cmpeq_epi16(x0, load(above + 2 * k)),
                                                  _mm_cmpeq_epi16(x1, load(above + 2 * k + 16)));
                ew |= std::uint64_t(DWORD(_mm_movemask_epi8(e))) << (k % 64);
            }
        }
        m.pairs[w] = pw;
        m.same[w] = ew;
    }
#else
    for (DWORD w = 0; w <= m.words; ++w) m.same[w] = m.pairs[w] = 0;
    for (DWORD k = 0; k < n; ++k) {
        if (k + 1 < n && Word(row + 2 * k) == Word(row + 2 * k + 2)) m.pairs[k / 64] |= std::uint64_t{1} << (k % 64);
        if (above && Word(row + 2 * k) == Word(above + 2 * k)) m.same[k / 64] |= std::uint64_t{1} << (k % 64);
    }
#endif
    m.Finish(n);
    return WalkWordCommands(row, n, out, m);
}

DWORD WordRunCommands(const BYTE* words, BYTE* out, DWORD* wordsLeft)
{
    const DWORD n = *wordsLeft;
    if (!n) return 0;
    if (n == 1) {
        out[0] = 0x00;
        out[1] = 0x10;
        out[2] = words[0];
        out[3] = words[1];
        *wordsLeft = 0;
        return 4;
    }
    const WORD w = Word(words);
    if (Word(words + 2) == w) {
        DWORD c = 2;
        while (c < n && c < kMaxRunWords && Word(words + 2 * c) == w) ++c;
        const BYTE hi = BYTE(w >> 8), lo = BYTE(w);
        *wordsLeft = n - c;
        if (hi == lo && c <= kMaxBytePairWords) {
            out[0] = BYTE(0xC0 + c);
            out[1] = hi;
            return 2;
        }
        if (hi == lo && (hi >> 4) == (hi & 15) && c <= kMaxNibbleWords) {
            out[0] = BYTE(0xA0 + ((hi & 15) << 1) + (c >> 8));
            out[1] = BYTE(c);
            return 2;
        }
        Put16(out, 0x8000 + c);
        out[2] = hi;
        out[3] = lo;
        return 4;
    }
    // A literal stops before a word that begins a run of three.
    DWORD c = 1;
    while (c < n && c < kMaxLiteralWords &&
           !(c + 2 < n && Word(words + 2 * c) == Word(words + 2 * c + 2) &&
             Word(words + 2 * c + 2) == Word(words + 2 * c + 4)))
        ++c;
    Put16(out, c << 4);
    std::memcpy(out + 2, words, 2 * c);
    *wordsLeft = n - c;
    return 2 + 2 * c;
}

DWORD WordCopyCommand(const BYTE* row, const BYTE* above, BYTE* out, DWORD* wordsLeft)
{
    const DWORD n = *wordsLeft;
    DWORD c = 0;
    while (c < n && c < kMaxRunWords && Word(row + 2 * c) == Word(above + 2 * c)) ++c;
    if (!c) return 0;
    Put16(out, 0xE000 + c);
    *wordsLeft = n - c;
    return 2;
}

DWORD WordRowDelta(const BYTE* row, const BYTE* above, BYTE* out, DWORD words)
{
    DWORD at = 0;
    for (DWORD left = words; left;) {
        const DWORD i = words - left;
        if (Word(row + 2 * i) == Word(above + 2 * i))
            at += WordCopyCommand(row + 2 * i, above + 2 * i, out + at, &left);
        else
            at += WordRunCommands(row + 2 * i, out + at, &left);
    }
    return at;
}

void ComputeStripBounds(const DeviceState* s, StripBounds* out)
{
    const LONG r = PrintResolution(s);
    const DWORD dpi = DWORD(r > 0 ? r : 1);
    const PaperRecord& p = s->paper;
    const LONG h = HorizontalPageOffset(s);
    const LONG d = h < 0 ? EngMulDiv(-h / 200, r, 254) : 0;
    const DWORD left = s->landscapeBand ? (p.height > p.area[3] ? p.height - p.area[3] : 0) : p.area[0];
    const LONG f = LONG(description::PointsToDeviceUnits(left, dpi));
    const LONG g = LONG(description::PointsToDeviceUnits(PaperOffsetValue(s, 0), dpi));
    const LONG l = f + g / 2 - d;
    out->x = l > kLeftMargin ? l - kLeftMargin : 0;
    const DWORD top = s->landscapeBand ? (p.width > p.area[2] ? p.width - p.area[2] : 0)
                                       : (p.height > p.area[3] ? p.height - p.area[3] : 0);
    const LONG t = LONG(description::PointsToDeviceUnits(top, dpi));
    out->topBase = t > kTopMargin ? t - kTopMargin : 0;
}

namespace {

// The 1200-dpi part of the walk: blocks of ink from each row with ink (of a
// rotated band, from each column's 8 rows, placed by the column), the blank rows
// before a block only moving its place down.
class WordBlocks {
public:
    explicit WordBlocks(DeviceState* state) : s(state), savedX(state->rasterX), savedY(state->rasterY) {}
    bool Open(const BandRows& b, DWORD width)
    {
        s->compressionMethod = kMethodUnset;
        ComputeStripBounds(s, &bounds);
        // Two aligned rows: a row's bytes, the alignment's byte or four, a word's padding, and
        // room for loads of 64 bytes past the row's last word. Then the block and the masks.
        const DWORD half = (width + 96 + 7) / 8 * 8;
        if (s->compressionBuffer && s->raster.seedRow)
            s->raster.wordBuffers =
                static_cast<BYTE*>(DeviceAlloc(s, 2 * half + BlockBytes(half) + WordMaskWords(half / 2) * 8));
        if (!s->raster.wordBuffers) return false;
        s->raster.wordBufferBytes = 2 * half;
        std::memset(s->raster.wordBuffers, 0, 2 * half);
        rows.width = width;
        if (!s->landscapeBand)
            rows.band = &b;
        else
            right = s->rasterX < SHORT(s->bandExtent) ? s->rasterX : SHORT(s->bandExtent);
        return true;
    }
    bool Clockwise() const { return false; }
    DWORD Ink(const BYTE* raw) const { return FirstNot(raw, rows.width, 0xFF) != rows.width; }
    void Blank(DWORD n) { blanks += n; }
    void Flush()
    {
        s->rasterY = SHORT(s->rasterY + blanks);
        blanks = 0;
    }
    DWORD Rows(const BandRows&, DWORD y, DWORD, DWORD left)
    {
        rows.first = y;
        const DWORD used = EncodeBlock1027(s, rows, left, bounds, false);
        s->rasterY = SHORT(s->rasterY + used);
        return used;
    }
    void Column(DWORD c, const InkRows& turned)
    {
        rows.pitch = turned.pitch;
        // Every column counts 8, blank or not; rows run from the band's right edge.
        s->rasterX = SHORT(right - LONG(8 * c));
        s->rasterY = SHORT(s->bandExtent - s->rasterX);
        for (DWORD i = 0; i < 8;) {
            rows.rotated = turned.Row(i);
            const DWORD used = EncodeBlock1027(s, rows, 8 - i, bounds, true);
            if (!used) break;
            i += used;
            s->rasterY = SHORT(s->rasterY + used);
        }
    }
    void Close(bool)
    {
        if (s->rasterStarted) {
            WriteText(s, "\x1B*rB");
            s->rasterStarted = 0;
        }
        s->rasterX = savedX;
        s->rasterY = savedY;
        DeviceFree(s, s->raster.wordBuffers);
        s->raster.wordBuffers = nullptr;
        s->raster.wordBufferBytes = 0;
    }

private:
    DeviceState* s;
    SHORT savedX, savedY;
    StripBounds bounds{};
    BlockRows rows;
    DWORD blanks = 0;  // rows since the last block (a rotated band's column is placed by its index)
    SHORT right = 0;   // a rotated band's right edge
};

}  // namespace

void EncodeBand1200(DeviceState* s, SURFOBJ* band)
{
    WordBlocks blocks(s);
    WalkBand(s, band, blocks);
}

}  // namespace quorvel::driver::render
