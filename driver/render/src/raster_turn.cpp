// Rotated bands turned a group of 16 byte columns at a time into rows that the
// row coders read as they read a portrait band's. A tile of 16 rows by 16
// bytes is transposed as bytes and then as bits (the top bit of each byte
// gathered 16 rows at a time), a tile without ink costs the reading of its
// rows, and a column without ink is never coded. With 64-byte registers the
// whole band is turned at once, read in memory order into strip rows of its
// own: rows a stride apart, read one by one, wait on memory each.
#include "raster_private.h"
#include "raster_simd.h"

#include <bit>

namespace quorvel::driver::render {

namespace {

constexpr DWORD kGroupColumns = 16;
constexpr DWORD kGroupRows = 8 * kGroupColumns;
constexpr DWORD kTileRows = 16;
constexpr DWORD kFront = 16;  // the 64-column rows start this far in: a last block's masked store may start before

#if defined(QUORVEL_RASTER_AVX2)
// GCC 12 calls the undefined start of its 512-bit intrinsics uninitialized.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define QUORVEL_TURN_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512dq,gfni,bmi,popcnt")))

// A 64-column group's lanes: lane i is byte column first + i; those outside the band's columns read as white.
struct Lanes64 {
    LONG first;
    DWORD lo, hi;
    std::uint64_t valid;
};

inline Lanes64 LanesOf64(DWORD stride, DWORD columns, DWORD group, bool clockwise)
{
    const DWORD from = 64 * group, to = from + 64 < columns ? from + 64 : columns;
    Lanes64 l;
    l.first = clockwise ? LONG(from) : LONG(stride) - LONG(from) - 64;
    l.lo = clockwise ? from : stride - to;
    l.hi = clockwise ? to : stride - from;
    l.valid = (~std::uint64_t{0} >> (64 - (l.hi - l.lo))) << (LONG(l.lo) - l.first);
    return l;
}

// The lanes with ink of every group's 64 rows (map[group * chunks + chunk], the
// chunks counted as the turn takes them), from one pass over the band's rows in
// memory order: a chunk without ink is never read again.
template <bool kClockwise>
QUORVEL_TURN_AVX512 void MapInk64(const BandRows& b, DWORD width, DWORD columns, DWORD chunks, std::uint64_t* map)
{
    const DWORD groups = (columns + 63) / 64, rows = 8 * width;
    const __m512i ones = _mm512_set1_epi8(char(0xFF));
    std::memset(map, 0, 8ull * chunks * groups);
    // Each group's first column and lanes, after the map.
    auto* firsts = reinterpret_cast<LONG*>(map + size_t(chunks) * groups);
    auto* valid = reinterpret_cast<std::uint64_t*>(firsts + 2 * groups);
    for (DWORD g = 0; g < groups; ++g) {
        const Lanes64 l = LanesOf64(b.stride, columns, g, kClockwise);
        firsts[g] = l.first;
        valid[g] = l.valid;
    }
    for (DWORD y = 0; y < rows; ++y) {
        const BYTE* row = b.Row(y);
        std::uint64_t* at = map + (kClockwise ? rows - 1 - y : y) / 64;
        for (DWORD g = 0; g < groups; ++g)
            at[size_t(g) * chunks] |=
                _mm512_mask_cmpneq_epi8_mask(valid[g], _mm512_maskz_loadu_epi8(valid[g], row + firsts[g]), ones);
    }
}
#pragma GCC diagnostic pop
#endif

}  // namespace

TurnedColumns::TurnedColumns(DeviceState* s, const BandRows& b, DWORD columns, bool clockwise)
    : s_(s), b_(b), columns_(columns), clockwise_(clockwise), width_(b.height / 8)
{
#if defined(__SSE2__)
    pitch_ = (width_ + 15) / 16 * 16 + 16;
#if defined(QUORVEL_RASTER_AVX2)
    if (Turns64()) {
        groups_ = (columns + 63) / 64;
        if (TurnBand()) return;
        const DWORD chunks = (8 * width_ + 63) / 64;
        const unsigned long long rowBytes = 512ull * pitch_ + 64, stageBytes = 512ull * 64 + 64;
        const unsigned long long mapBytes = 8ull * chunks * groups_ + 24ull * groups_;
        if (rowBytes + stageBytes + mapBytes + chunks > 0x7FFFFFFF) return;
        rows_ = static_cast<BYTE*>(DeviceAlloc(s, DWORD(rowBytes + stageBytes + mapBytes + chunks)));
        if (!rows_) return;
        wide_ = true;
        end_ = rows_ + rowBytes;
        // 64 registers' room a lane, on a 64-byte boundary.
        stage_ = rows_ + rowBytes + (64 - reinterpret_cast<std::uintptr_t>(rows_ + rowBytes) % 64) % 64;
        map_ = reinterpret_cast<std::uint64_t*>(rows_ + rowBytes + stageBytes);  // both sizes are multiples of 8
        stale_ = rows_ + rowBytes + stageBytes + mapBytes;
        std::memset(rows_, 0, size_t(rowBytes));
        std::memset(stale_, 0, chunks);
        if (clockwise)
            MapInk64<true>(b, width_, columns, chunks, map_);
        else
            MapInk64<false>(b, width_, columns, chunks, map_);
        return;
    }
#endif
    tiles_ = (width_ + 1) / 2;
    groups_ = (columns + kGroupColumns - 1) / kGroupColumns;
    const unsigned long long rowBytes = (unsigned long long)kGroupRows * pitch_ + 64;
    const unsigned long long bytes = rowBytes + 2ull * tiles_ + 2ull * tiles_ * groups_;
    if (bytes > 0x7FFFFFFF) return;
    rows_ = static_cast<BYTE*>(DeviceAlloc(s, DWORD(bytes)));
    if (!rows_) return;
    end_ = rows_ + rowBytes;
    white_ = reinterpret_cast<WORD*>(rows_ + rowBytes);  // rowBytes is a multiple of 16
    dirty_ = white_ + size_t(tiles_) * groups_;
    std::memset(rows_, 0, size_t(rowBytes));
    std::memset(dirty_, 0, 2 * size_t(tiles_));
    MapInk();
#endif
}

#if defined(QUORVEL_RASTER_AVX2)
bool TurnedColumns::Turns64()
{
    // The turn's own instructions beside the 64-byte kernels'.
    static const bool turns = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("gfni") && __builtin_cpu_supports("avx512vbmi");
    }();
    return turns && Kernels64();
}

#endif

#if defined(__SSE2__)
// Which lanes of every tile hold ink, from one pass over the band's rows in
// memory order: a tile without ink is never read again.
void TurnedColumns::MapInk()
{
    const __m128i ones = _mm_set1_epi8(char(0xFF));
    // A tile's rows ANDed group by group: the 16 rows' bytes stay in the first-level cache
    // while the groups go across them. Only the last group may hold fewer than 16 columns.
    const Lanes part = LanesOf(groups_ - 1);
    const DWORD whole = part.whole ? groups_ : groups_ - 1;
    const LONG step = clockwise_ ? LONG(kGroupColumns) : -LONG(kGroupColumns);
    const LONG first = LanesOf(0).first;
    for (DWORD t = 0; t < tiles_; ++t) {
        const DWORD y0 = kTileRows * t, rows = 8 * width_ - y0 < kTileRows ? 8 * width_ - y0 : kTileRows;
        const BYTE* at[kTileRows];
        for (DWORD i = 0; i < kTileRows; ++i) at[i] = b_.Row(y0 + (i < rows ? i : 0));
        for (DWORD g = 0; g < whole; ++g) {
            const LONG column = first + step * LONG(g);
            __m128i all = ones;
            if (rows == kTileRows) {
#pragma GCC unroll 16
                for (DWORD i = 0; i < kTileRows; ++i)
                    all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at[i] + column)));
            } else {
                for (DWORD i = 0; i < rows; ++i)
                    all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at[i] + column)));
            }
            white_[size_t(g) * tiles_ + t] = WORD(_mm_movemask_epi8(_mm_cmpeq_epi8(all, ones)));
        }
        if (whole < groups_) {
            WORD white;
            if (b_.stride >= 16) {
                // 16 columns of the row that hold the group's: bit c of the window is column
                // window + c, lane c + window - first of the group.
                const DWORD window = part.lo + 16 <= b_.stride ? part.lo : b_.stride - 16;
                __m128i all = ones;
                for (DWORD i = 0; i < rows; ++i)
                    all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at[i] + window)));
                std::uint64_t m = DWORD(_mm_movemask_epi8(_mm_cmpeq_epi8(all, ones)));
                m |= ~std::uint64_t{0} << (part.hi - window);       // past the group: no ink
                m |= (std::uint64_t{1} << (part.lo - window)) - 1;  // before it: no ink
                const LONG shift = LONG(window) - part.first;       // -15 .. 15
                const std::uint64_t lanes = shift >= 0 ? m << shift | ((std::uint64_t{1} << shift) - 1) : m >> -shift;
                white = WORD(lanes);
            } else {
                alignas(16) BYTE v[16];
                std::memset(v, 0xFF, 16);
                for (DWORD i = 0; i < rows; ++i)
                    for (DWORD k = part.lo; k < part.hi; ++k) v[LONG(k) - part.first] &= at[i][k];
                const __m128i all = _mm_load_si128(reinterpret_cast<const __m128i*>(v));
                white = WORD(_mm_movemask_epi8(_mm_cmpeq_epi8(all, ones)));
            }
            white_[size_t(whole) * tiles_ + t] = white;
        }
    }
}
#endif

TurnedColumns::Lanes TurnedColumns::LanesOf(DWORD group) const
{
    const DWORD from = group * kGroupColumns, to = from + kGroupColumns < columns_ ? from + kGroupColumns : columns_;
    Lanes l;
    if (clockwise_) {
        l.first = LONG(from);
        l.lo = from;
        l.hi = to;
    } else {
        l.first = LONG(b_.stride) - LONG(from) - LONG(kGroupColumns);
        l.lo = b_.stride - to;
        l.hi = b_.stride - from;
    }
    l.whole = l.first >= 0 && LONG(l.lo) == l.first && l.hi == DWORD(l.first) + kGroupColumns;
    return l;
}

TurnedColumns::~TurnedColumns() { DeviceFree(s_, rows_); }

const BYTE* TurnedColumns::Column(DWORD c)
{
    if (!rows_) {
        // Without memory, one column at a time in the compression buffer's rotation area.
        BYTE* scratch = s_->compressionBuffer + kRotationScratch;
        pitch_ = width_;
        end_ = s_->compressionBuffer + s_->compressionBufferSize;
        const DWORD column = clockwise_ ? c : b_.stride - 1 - c;
        return TakeColumn(b_, column, scratch, clockwise_) ? scratch : nullptr;
    }
#if defined(QUORVEL_RASTER_AVX2)
    if (band_) return (inks_[c / 64] >> (c % 64)) & 1 ? band_ + size_t(8) * c * pitch_ : nullptr;
    if (wide_) {
        const DWORD group = c / 64;
        if (group != group_) {
            if (clockwise_)
                TurnGroup64<true>(group);
            else
                TurnGroup64<false>(group);
        }
        const DWORD strip = c % 64;
        return (ink64_ >> strip) & 1 ? rows_ + kFront + size_t(8) * strip * pitch_ : nullptr;
    }
#endif
    const DWORD group = c / kGroupColumns;
    if (group != group_) Turn(group);
    const DWORD strip = c % kGroupColumns;
    return (ink_ >> strip) & 1 ? rows_ + size_t(8) * strip * pitch_ : nullptr;
}

#if defined(__SSE2__)
namespace {

// 16 rows of 16 bytes (lane i of a[i] is row i's, in the order that puts each
// output byte's top bit first), transposed as bytes: v[c] holds byte c of every row.
void TransposeBytes(const __m128i* a, __m128i* v)
{
    __m128i x[kTileRows], y[kTileRows];
#pragma GCC unroll 8
    for (DWORD j = 0; j < 8; ++j) {
        y[2 * j] = _mm_unpacklo_epi8(a[2 * j], a[2 * j + 1]);
        y[2 * j + 1] = _mm_unpackhi_epi8(a[2 * j], a[2 * j + 1]);
    }
    // y[2j + h]: 16-bit element c of rows 2j, 2j + 1, byte column 8h + c.
#pragma GCC unroll 4
    for (DWORD m = 0; m < 4; ++m)
#pragma GCC unroll 2
        for (DWORD h = 0; h < 2; ++h) {
            x[4 * m + 2 * h] = _mm_unpacklo_epi16(y[4 * m + h], y[4 * m + 2 + h]);
            x[4 * m + 2 * h + 1] = _mm_unpackhi_epi16(y[4 * m + h], y[4 * m + 2 + h]);
        }
        // x[4m + 2h + q]: 32-bit element c of rows 4m .. 4m + 3, byte column 8h + 4q + c.
#pragma GCC unroll 2
    for (DWORD p = 0; p < 2; ++p)
#pragma GCC unroll 4
        for (DWORD hq = 0; hq < 4; ++hq) {
            y[8 * p + 2 * hq] = _mm_unpacklo_epi32(x[8 * p + hq], x[8 * p + 4 + hq]);
            y[8 * p + 2 * hq + 1] = _mm_unpackhi_epi32(x[8 * p + hq], x[8 * p + 4 + hq]);
        }
        // y[8p + k]: 64-bit element c of rows 8p .. 8p + 7, byte column 2k + c.
#pragma GCC unroll 8
    for (DWORD k = 0; k < 8; ++k) {
        v[2 * k] = _mm_unpacklo_epi64(y[k], y[8 + k]);
        v[2 * k + 1] = _mm_unpackhi_epi64(y[k], y[8 + k]);
    }
}

inline DWORD Reverse16(DWORD v)
{
    v = (v >> 1 & 0x5555) | (v & 0x5555) << 1;
    v = (v >> 2 & 0x3333) | (v & 0x3333) << 2;
    v = (v >> 4 & 0x0F0F) | (v & 0x0F0F) << 4;
    return (v >> 8 & 0x00FF) | (v & 0x00FF) << 8;
}

// A byte column's 16 rows (ink as 1 bits) into its strip's 8 rows: the top bits
// of the 16 bytes, a bit column at a time, are 16 bits of one output row.
template <bool kClockwise, bool kHalf>
inline void TurnLane(__m128i bits, BYTE* out, DWORD pitch)
{
#pragma GCC unroll 8
    for (DWORD q = 0; q < 8; ++q) {
        const DWORD m = DWORD(_mm_movemask_epi8(bits));
        BYTE* row = out + size_t(kClockwise ? q : 7 - q) * pitch;
        if (kHalf) {
            row[0] = BYTE(kClockwise ? m >> 8 : m);
        } else {
            const WORD w = WORD(m);
            std::memcpy(row, &w, 2);
        }
        bits = _mm_add_epi8(bits, bits);
    }
}

#if defined(QUORVEL_RASTER_AVX2)
// Two tiles one above the other at once, one in each half of 32-byte registers:
// each top-bit gather gives 4 bytes of an output row. The rows of the band are
// made white.
template <bool kClockwise>
__attribute__((target("avx2"))) void TurnTilePair(BYTE* const* top, BYTE* const* bottom, LONG first, BYTE* const* out,
                                                  DWORD offset, DWORD pitch, DWORD lanes)
{
    const __m256i ones = _mm256_set1_epi8(char(0xFF));
    __m256i x[kTileRows], y[kTileRows];
#pragma GCC unroll 16
    for (DWORD i = 0; i < kTileRows; ++i) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top[i] + first));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom[i] + first));
        x[i] = _mm256_xor_si256(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), ones);
    }
    // The transpose of TransposeBytes in each half.
#pragma GCC unroll 8
    for (DWORD j = 0; j < 8; ++j) {
        y[2 * j] = _mm256_unpacklo_epi8(x[2 * j], x[2 * j + 1]);
        y[2 * j + 1] = _mm256_unpackhi_epi8(x[2 * j], x[2 * j + 1]);
    }
#pragma GCC unroll 4
    for (DWORD m = 0; m < 4; ++m)
#pragma GCC unroll 2
        for (DWORD h = 0; h < 2; ++h) {
            x[4 * m + 2 * h] = _mm256_unpacklo_epi16(y[4 * m + h], y[4 * m + 2 + h]);
            x[4 * m + 2 * h + 1] = _mm256_unpackhi_epi16(y[4 * m + h], y[4 * m + 2 + h]);
        }
#pragma GCC unroll 2
    for (DWORD p = 0; p < 2; ++p)
#pragma GCC unroll 4
        for (DWORD hq = 0; hq < 4; ++hq) {
            y[8 * p + 2 * hq] = _mm256_unpacklo_epi32(x[8 * p + hq], x[8 * p + 4 + hq]);
            y[8 * p + 2 * hq + 1] = _mm256_unpackhi_epi32(x[8 * p + hq], x[8 * p + 4 + hq]);
        }
    __m256i v[kTileRows];
#pragma GCC unroll 8
    for (DWORD k = 0; k < 8; ++k) {
        v[2 * k] = _mm256_unpacklo_epi64(y[k], y[8 + k]);
        v[2 * k + 1] = _mm256_unpackhi_epi64(y[k], y[8 + k]);
    }
    for (; lanes; lanes &= lanes - 1) {
        const DWORD lane = DWORD(std::countr_zero(lanes));
        __m256i bits = v[lane];
        BYTE* base = out[lane] + offset;
#pragma GCC unroll 8
        for (DWORD q = 0; q < 8; ++q) {
            DWORD m = DWORD(_mm256_movemask_epi8(bits));
            // Clockwise the lower tile's bytes come first.
            if (kClockwise) m = m >> 16 | m << 16;
            std::memcpy(base + size_t(kClockwise ? q : 7 - q) * pitch, &m, 4);
            bits = _mm256_add_epi8(bits, bits);
        }
    }
    const __m128i white = _mm_set1_epi8(char(0xFF));
#pragma GCC unroll 16
    for (DWORD i = 0; i < kTileRows; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(top[i] + first), white);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bottom[i] + first), white);
    }
}
#endif

}  // namespace
#endif

#if defined(QUORVEL_RASTER_AVX2)
// GCC 12 calls the undefined start of its 512-bit intrinsics uninitialized.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace {

inline std::uint64_t Reverse64(std::uint64_t v)
{
    v = (v >> 1 & 0x5555555555555555ull) | (v & 0x5555555555555555ull) << 1;
    v = (v >> 2 & 0x3333333333333333ull) | (v & 0x3333333333333333ull) << 2;
    v = (v >> 4 & 0x0F0F0F0F0F0F0F0Full) | (v & 0x0F0F0F0F0F0F0F0Full) << 4;
    return __builtin_bswap64(v);
}

// 8 rows of 64 bytes into 8 registers of the 64 columns' 8-row blocks (a
// block a quadword, the top row in its first byte): register j, 128-bit lane
// L, quadword k holds column 16L + 2j + k.
QUORVEL_TURN_AVX512 inline void Blocks(const __m512i* r, __m512i* v)
{
    __m512i t[8], u[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm512_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm512_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
    }
    for (int h = 0; h < 2; ++h) {
        u[4 * h + 0] = _mm512_unpacklo_epi16(t[4 * h + 0], t[4 * h + 2]);
        u[4 * h + 1] = _mm512_unpackhi_epi16(t[4 * h + 0], t[4 * h + 2]);
        u[4 * h + 2] = _mm512_unpacklo_epi16(t[4 * h + 1], t[4 * h + 3]);
        u[4 * h + 3] = _mm512_unpackhi_epi16(t[4 * h + 1], t[4 * h + 3]);
    }
    for (int i = 0; i < 4; ++i) {
        v[2 * i] = _mm512_unpacklo_epi32(u[i], u[4 + i]);
        v[2 * i + 1] = _mm512_unpackhi_epi32(u[i], u[4 + i]);
    }
}

// The quadwords of 8 registers (one a block of rows: g[b] holds block b of
// 8 columns as Blocks lays them out) regathered a column a register: out[2L + k]
// holds column (L, k)'s 8 blocks in order.
QUORVEL_TURN_AVX512 inline void Columns(const __m512i* g, __m512i* out)
{
    __m512i p[8];
    for (int i = 0; i < 4; ++i) {
        p[2 * i] = _mm512_unpacklo_epi64(g[2 * i], g[2 * i + 1]);  // k = 0, blocks 2i, 2i + 1
        p[2 * i + 1] = _mm512_unpackhi_epi64(g[2 * i], g[2 * i + 1]);
    }
    for (int k = 0; k < 2; ++k) {
        const __m512i s0 = _mm512_shuffle_i64x2(p[k], p[2 + k], _MM_SHUFFLE(2, 0, 2, 0));
        const __m512i s1 = _mm512_shuffle_i64x2(p[k], p[2 + k], _MM_SHUFFLE(3, 1, 3, 1));
        const __m512i s2 = _mm512_shuffle_i64x2(p[4 + k], p[6 + k], _MM_SHUFFLE(2, 0, 2, 0));
        const __m512i s3 = _mm512_shuffle_i64x2(p[4 + k], p[6 + k], _MM_SHUFFLE(3, 1, 3, 1));
        out[0 + k] = _mm512_shuffle_i64x2(s0, s2, _MM_SHUFFLE(2, 0, 2, 0));  // L = 0
        out[4 + k] = _mm512_shuffle_i64x2(s0, s2, _MM_SHUFFLE(3, 1, 3, 1));  // L = 2
        out[2 + k] = _mm512_shuffle_i64x2(s1, s3, _MM_SHUFFLE(2, 0, 2, 0));  // L = 1
        out[6 + k] = _mm512_shuffle_i64x2(s1, s3, _MM_SHUFFLE(3, 1, 3, 1));  // L = 3
    }
}

// The affine transform's matrix: each output row's bit taken from its own pixel column.
QUORVEL_TURN_AVX512 inline __m512i Pick(bool clockwise)
{
    return _mm512_set1_epi64(clockwise ? 0x0102040810204080ll : 0x8040201008040201ll);
}

// A column's 8 blocks by output row: quadword r holds row r's bytes of the blocks.
QUORVEL_TURN_AVX512 inline __m512i ByRow()
{
    alignas(64) BYTE order[64];
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) order[8 * r + k] = BYTE(8 * k + r);
    return _mm512_load_si512(order);
}

// 64 rows of 64 byte columns (as the band holds them) turned: each 8-row block
// of a column by one affine bit transform (ink as 1 bits), the blocks regathered
// by output row. Lane i's strip rows take their 8 bytes in quadword r of
// stage[8 * i + slot], strip row r.
[[gnu::always_inline]] QUORVEL_TURN_AVX512 inline void TurnChunk(const __m512i* r, __m512i* stage, DWORD slot,
                                                                 __m512i pick, __m512i byRow)
{
    __m512i blk[8][8];
    for (int b = 0; b < 8; ++b) {
        Blocks(r + 8 * b, blk[b]);
        for (int j = 0; j < 8; ++j) blk[b][j] = _mm512_gf2p8affine_epi64_epi8(pick, blk[b][j], 0xFF);
    }
    for (int j = 0; j < 8; ++j) {
        __m512i g[8], c[8];
        for (int b = 0; b < 8; ++b) g[b] = blk[b][j];
        Columns(g, c);
        // Column 16L + 2j + k of the lanes in c[2L + k]: quadword r, strip row r's 8 bytes.
        for (int m = 0; m < 8; ++m)
            stage[8 * (16 * (m / 2) + 2 * j + m % 2) + slot] = _mm512_permutexvar_epi8(byRow, c[m]);
    }
}

// 64 rows of the group's 64 byte columns at a time, turned by TurnChunk, and
// every row of the strips takes 8 bytes.
template <bool kClockwise>
QUORVEL_TURN_AVX512 std::uint64_t Turn64(const BandRows& b_, DWORD width_, DWORD pitch_, BYTE* rows_, BYTE* stale_,
                                         BYTE* stageBytes, const std::uint64_t* map, const Lanes64& l)
{
    std::uint64_t ink64_ = 0;
    const LONG first = l.first;
    const DWORD lo = l.lo, hi = l.hi;
    const __mmask64 lanes = l.valid;
    const __m512i ones = _mm512_set1_epi8(char(0xFF));
    const __m512i pick = Pick(kClockwise), byRow = ByRow();
    const DWORD rows = 8 * width_;
    // 512 rows at a time: each 64 rows' 8 bytes of every strip row are put by
    // quadwords in `stage` (lane by lane, 8 registers a lane), then a lane's
    // 8 registers regathered give its strip rows' 64 bytes, stored whole.
    auto* stage = reinterpret_cast<__m512i*>(stageBytes);
    for (DWORD top = 0; top < rows; top += 512) {
        bool any = false;
        DWORD filled = 0;  // the chunks put in the stage
        for (DWORD chunk = top / 64, y = top; y < rows && y < top + 512; y += 64, ++chunk) {
            const DWORD n = rows - y < 64 ? rows - y : 64;
            const DWORD c8 = chunk % 8;
            const std::uint64_t ink = map[chunk];
            if (!ink) {
                any |= stale_[chunk] != 0;  // the strip rows are cleared there
                stale_[chunk] = 0;
                continue;
            }
            // The next rows' lines asked for now: rows a stride apart are not fetched ahead by themselves.
            if (y + 64 < rows && map[chunk + 1]) {
                for (DWORD i = 64; i < 128 && y + i < rows; ++i) {
                    const BYTE* next = b_.Row(kClockwise ? rows - 1 - (y + i) : y + i);
                    _mm_prefetch(reinterpret_cast<const char*>(next + lo), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char*>(next + hi - 1), _MM_HINT_T0);
                }
            }
            // Counter-clockwise from the top row down; clockwise from the bottom row up; the
            // band white again while its lines are at hand.
            __m512i r[64];
            for (DWORD i = 0; i < 64; ++i) {
                if (i < n) {
                    BYTE* line = b_.Row(kClockwise ? rows - 1 - (y + i) : y + i) + first;
                    r[i] = _mm512_mask_loadu_epi8(ones, lanes, line);
                    _mm512_mask_storeu_epi8(line, lanes, ones);
                } else {
                    r[i] = ones;
                }
            }
            any = true;
            filled |= 1u << c8;
            stale_[chunk] = 1;
            ink64_ |= kClockwise ? ink : Reverse64(ink);
            TurnChunk(r, stage, c8, pick, byRow);
        }
        if (!any) continue;
        // Chunks without ink, and those past the band's rows, are zeros in the stage.
        for (DWORD c8 = 0; c8 < 8; ++c8)
            if (!((filled >> c8) & 1))
                for (DWORD lane = 0; lane < 64; ++lane) stage[8 * lane + c8] = _mm512_setzero_si512();
        // Bytes of each strip row from byte top / 8 (clockwise the rows are read from the
        // bottom up, so the bottom block comes first either way).
        const DWORD bytes = (rows - top) / 8 < 64 ? (rows - top) / 8 : 64;
        const __mmask64 keep = ~__mmask64{0} >> (64 - bytes);
        for (DWORD lane = 0; lane < 64; ++lane) {
            if (!((lanes >> lane) & 1)) continue;  // outside the band's columns
            // Chunk c8's quadword r of the lane, regathered: row r's 64 bytes.
            __m512i out[8];
            Columns(stage + 8 * lane, out);
            BYTE* strip = rows_ + size_t(8) * (kClockwise ? lane : 63 - lane) * pitch_ + top / 8;
            for (int q = 0; q < 8; ++q) _mm512_mask_storeu_epi8(strip + size_t(q) * pitch_, keep, out[q]);
        }
    }
    return ink64_;
}

// The strip rows of a whole band: strip row q of column c at 8 * c + q rows of
// `pitch` bytes from a 64-byte boundary, each row taking its bytes 64 at a time
// (one piece a slab of 512 band rows), zeros past the band's rows.
struct BandStrips {
    BYTE* rows;
    DWORD pitch;  // 64 bytes a slab
    DWORD slabs;
    // Strip row q of lane `lane` of group g, from piece `slab`.
    template <bool kClockwise>
    BYTE* At(DWORD g, DWORD lane, DWORD q, DWORD slab) const
    {
        const DWORD column = 64 * g + (kClockwise ? lane : 63 - lane);
        return rows + (size_t(8) * column + q) * pitch + 64 * size_t(slab);
    }
};

// Pieces [from, to) of a group's strip rows made zeros.
template <bool kClockwise>
QUORVEL_TURN_AVX512 void ZeroSlabs(const BandStrips& o, DWORD g, std::uint64_t lanes, DWORD from, DWORD to)
{
    if (from >= to) return;
    const __m512i zero = _mm512_setzero_si512();
    for (; lanes; lanes &= lanes - 1) {
        const DWORD lane = DWORD(std::countr_zero(lanes));
        for (DWORD q = 0; q < 8; ++q) {
            BYTE* row = o.At<kClockwise>(g, lane, q, 0);
            for (DWORD slab = from; slab < to; ++slab)
                _mm512_stream_si512(reinterpret_cast<__m512i*>(row + 64 * size_t(slab)), zero);
        }
    }
}

// Row y of the band as the turn takes them: counter-clockwise from the top down, clockwise from the bottom up.
template <bool kClockwise>
inline BYTE* TurnedRow(const BandRows& b, DWORD rows, DWORD y)
{
    return b.Row(kClockwise ? rows - 1 - y : y);
}

constexpr DWORD kSpanGroups = 16;  // groups turned side by side: a stage each, 32 KB

// Every group of a band turned at once, 64 rows at a time in the band's memory
// order (rows a stride apart are fetched slowly one by one, whole rows in order
// quickly): each group's 64 rows are tested for ink, turned into its stage and
// made white; every 512 rows the stages give their strip rows' next 64 bytes.
// A group's strip rows are written only once it has ink; inks[g] gets its
// columns with ink (bit i: column 64g + i).
template <bool kClockwise>
QUORVEL_TURN_AVX512 void TurnBand64(const BandRows& b, DWORD width, DWORD columns, const BandStrips& o,
                                    BYTE* stageBytes, std::uint64_t* inks)
{
    const DWORD groups = (columns + 63) / 64, rows = 8 * width;
    const __m512i ones = _mm512_set1_epi8(char(0xFF)), zero = _mm512_setzero_si512();
    const __m512i pick = Pick(kClockwise), byRow = ByRow();
    auto* stage = reinterpret_cast<__m512i*>(stageBytes);
    for (DWORD g0 = 0; g0 < groups; g0 += kSpanGroups) {
        const DWORD span = groups - g0 < kSpanGroups ? groups - g0 : kSpanGroups;
        Lanes64 lanes[kSpanGroups];
        DWORD done[kSpanGroups];  // pieces of the strip rows written
        std::uint64_t ink[kSpanGroups];
        DWORD lo = b.stride, hi = 0;  // the span's bytes of a row
        for (DWORD k = 0; k < span; ++k) {
            lanes[k] = LanesOf64(b.stride, columns, g0 + k, kClockwise);
            lo = lanes[k].lo < lo ? lanes[k].lo : lo;
            hi = lanes[k].hi > hi ? lanes[k].hi : hi;
            done[k] = 0;
            ink[k] = 0;
        }
        // Group k's 64 bytes of a row lie 64k bytes on from the span's first (back from it
        // counter-clockwise); only the band's last group can have fewer columns.
        const LONG first0 = lanes[0].first, step = kClockwise ? 64 : -64;
        const __mmask64 partial = __mmask64(lanes[span - 1].valid);
        const DWORD fulls = ~partial ? span - 1 : span;
        for (DWORD slab = 0; slab < o.slabs; ++slab) {
            DWORD filled[kSpanGroups] = {};  // the chunks of the slab put in each stage
            for (DWORD c8 = 0, y = 512 * slab; c8 < 8 && y < rows; ++c8, y += 64) {
                const DWORD n = rows - y < 64 ? rows - y : 64;
                // Which groups have ink in these rows, from the rows read whole in order (the
                // next 64 asked for meanwhile); only the groups with ink are read again, from cache.
                __m512i all[kSpanGroups], part = ones;
#pragma GCC unroll 16
                for (DWORD k = 0; k < kSpanGroups; ++k) all[k] = ones;
                for (DWORD i = 0; i < n; ++i) {
                    const BYTE* row = TurnedRow<kClockwise>(b, rows, y + i) + first0;
                    if (y + 64 + i < rows) {
                        const BYTE* ahead = TurnedRow<kClockwise>(b, rows, y + 64 + i);
                        const auto* p = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(ahead + lo) &
                                                                      ~std::uintptr_t{63});
                        for (; p < reinterpret_cast<const char*>(ahead + hi); p += 64) _mm_prefetch(p, _MM_HINT_T0);
                    }
#pragma GCC unroll 16
                    for (DWORD k = 0; k < kSpanGroups; ++k)
                        if (k < fulls) all[k] = _mm512_and_si512(all[k], _mm512_loadu_si512(row + step * LONG(k)));
                    if (fulls < span)
                        part = _mm512_and_si512(part, _mm512_mask_loadu_epi8(ones, partial, row + step * LONG(fulls)));
                }
                std::uint64_t inks[kSpanGroups];
#pragma GCC unroll 16
                for (DWORD k = 0; k < kSpanGroups; ++k) inks[k] = _mm512_cmpneq_epi8_mask(all[k], ones);
                if (fulls < span) inks[fulls] = _mm512_mask_cmpneq_epi8_mask(partial, part, ones);
                for (DWORD k = 0; k < span; ++k) {
                    const Lanes64& l = lanes[k];
                    const std::uint64_t m = inks[k];
                    if (!m) continue;
                    __m512i r[64];
                    for (DWORD i = 0; i < 64; ++i)
                        r[i] = i < n ? _mm512_mask_loadu_epi8(ones, l.valid,
                                                              TurnedRow<kClockwise>(b, rows, y + i) + l.first)
                                     : ones;
                    for (DWORD i = 0; i < n; ++i)
                        _mm512_mask_storeu_epi8(TurnedRow<kClockwise>(b, rows, y + i) + l.first, l.valid, ones);
                    ink[k] |= m;
                    filled[k] |= 1u << c8;
                    TurnChunk(r, stage + 512 * k, c8, pick, byRow);
                }
            }
            for (DWORD k = 0; k < span; ++k) {
                if (!filled[k]) continue;
                __m512i* s = stage + 512 * k;
                ZeroSlabs<kClockwise>(o, g0 + k, lanes[k].valid, done[k], slab);
                // Chunks without ink, and those past the band's rows, are zeros in the stage.
                for (DWORD c8 = 0; c8 < 8; ++c8)
                    if (!((filled[k] >> c8) & 1))
                        for (DWORD lane = 0; lane < 64; ++lane) s[8 * lane + c8] = zero;
                for (std::uint64_t v = lanes[k].valid; v; v &= v - 1) {
                    const DWORD lane = DWORD(std::countr_zero(v));
                    __m512i out[8];
                    Columns(s + 8 * lane, out);
                    for (DWORD q = 0; q < 8; ++q) {
                        auto* at = reinterpret_cast<__m512i*>(o.At<kClockwise>(g0 + k, lane, q, slab));
                        _mm512_stream_si512(at, out[q]);
                    }
                }
                done[k] = slab + 1;
            }
        }
        for (DWORD k = 0; k < span; ++k) {
            if (ink[k]) ZeroSlabs<kClockwise>(o, g0 + k, lanes[k].valid, done[k], o.slabs);
            inks[g0 + k] = kClockwise ? ink[k] : Reverse64(ink[k]);
        }
    }
    _mm_sfence();
}

}  // namespace

template <bool kClockwise>
void TurnedColumns::TurnGroup64(DWORD group)
{
    group_ = group;
    const DWORD chunks = (8 * width_ + 63) / 64;
    ink64_ = Turn64<kClockwise>(b_, width_, pitch_, rows_ + kFront, stale_, stage_, map_ + size_t(group) * chunks,
                                LanesOf64(b_.stride, columns_, group, kClockwise));
}

bool TurnedColumns::TurnBand()
{
    const DWORD slabs = (width_ + 63) / 64, pitch = 64 * slabs;
    const DWORD span = groups_ < kSpanGroups ? groups_ : kSpanGroups;
    const unsigned long long stripBytes = 512ull * groups_ * pitch;
    const unsigned long long bytes = 64 + stripBytes + 64 + 32768ull * span + 8ull * groups_;
    if (bytes > 0x7FFFFFFF) return false;
    rows_ = static_cast<BYTE*>(DeviceAlloc(s_, DWORD(bytes)));
    if (!rows_) return false;
    band_ = rows_ + (64 - reinterpret_cast<std::uintptr_t>(rows_) % 64) % 64;
    pitch_ = pitch;
    end_ = band_ + stripBytes + 64;
    BYTE* stage = band_ + stripBytes + 64;
    inks_ = reinterpret_cast<std::uint64_t*>(stage + 32768ull * span);
    const BandStrips o{band_, pitch, slabs};
    if (clockwise_)
        TurnBand64<true>(b_, width_, columns_, o, stage, inks_);
    else
        TurnBand64<false>(b_, width_, columns_, o, stage, inks_);
    return true;
}
#pragma GCC diagnostic pop
#endif

void TurnedColumns::Turn(DWORD group)
{
    if (clockwise_)
        TurnGroup<true>(group);
    else
        TurnGroup<false>(group);
}

template <bool kClockwise>
void TurnedColumns::TurnGroup(DWORD group)
{
    group_ = group;
    ink_ = 0;
#if defined(__SSE2__)
    // Lane i of a tile is byte column first + i of the band.
    const Lanes lanes = LanesOf(group);
    const LONG first = lanes.first;
    const DWORD lo = lanes.lo, hi = lanes.hi;
    const bool whole = lanes.whole;
    const __m128i ones = _mm_set1_epi8(char(0xFF));
    // A lane's strip in the group.
    auto strip = [](DWORD lane) { return kClockwise ? lane : kGroupColumns - 1 - lane; };
    BYTE* out[kGroupColumns];
    for (DWORD lane = 0; lane < kGroupColumns; ++lane) out[lane] = rows_ + size_t(8) * strip(lane) * pitch_;
    const WORD* whites = white_ + size_t(group) * tiles_;
    const bool wide = WideKernels() && whole;
    for (DWORD t = 0; t < tiles_; ++t) {
        const DWORD y0 = kTileRows * t;
        const bool half = width_ % 2 && t + 1 == tiles_;  // only 8 rows left
#if defined(QUORVEL_RASTER_AVX2)
        if (wide && t + 1 < tiles_ && !(width_ % 2 && t + 2 == tiles_) &&
            (whites[t] != 0xFFFF || whites[t + 1] != 0xFFFF)) {
            // Two tiles at once; a tile without ink comes out as zeros.
            const DWORD ink0 = ~DWORD(whites[t]) & 0xFFFF, ink1 = ~DWORD(whites[t + 1]) & 0xFFFF;
            const DWORD lanes = ink0 | ink1 | dirty_[t] | dirty_[t + 1];
            dirty_[t] = WORD(ink0);
            dirty_[t + 1] = WORD(ink1);
            BYTE* top[kTileRows];
            BYTE* bottom[kTileRows];
#pragma GCC unroll 16
            for (DWORD i = 0; i < kTileRows; ++i) {
                const DWORD r = kClockwise ? (i < 8 ? 8 + i : i - 8) : (i < 8 ? 7 - i : 23 - i);
                top[i] = b_.Row(y0 + r);
                bottom[i] = b_.Row(y0 + kTileRows + r);
            }
            const DWORD offset = kClockwise ? width_ - 4 - 2 * t : 2 * t;
            TurnTilePair<kClockwise>(top, bottom, first, out, offset, pitch_, lanes);
            const DWORD ink = ink0 | ink1;
            ink_ |= kClockwise ? ink : Reverse16(ink);
            ++t;
            continue;
        }
#endif
        const DWORD white = whites[t];
        // The output bytes of this tile: two, or one for the last 8 rows.
        const DWORD offset = kClockwise ? (half ? 0 : width_ - 2 - 2 * t) : 2 * t;
        // Lanes with ink, and lanes whose rows still hold a former group's ink here.
        const DWORD ink = ~white & 0xFFFF, stale = dirty_[t] & white;
        dirty_[t] = WORD(ink);
        for (DWORD lanes = stale; lanes; lanes &= lanes - 1) {
            BYTE* row = out[std::countr_zero(lanes)] + offset;
            for (DWORD r = 0; r < 8; ++r) {
                row[size_t(r) * pitch_] = 0;
                if (!half) row[size_t(r) * pitch_ + 1] = 0;
            }
        }
        if (!ink) continue;
        // Rows in the order that puts each output byte's top bit first.
        BYTE* at[kTileRows];
#pragma GCC unroll 16
        for (DWORD i = 0; i < kTileRows; ++i) {
            const DWORD r = kClockwise ? (i < 8 ? 8 + i : i - 8) : (i < 8 ? 7 - i : 23 - i);
            at[i] = (half && r >= 8) ? nullptr : b_.Row(y0 + r);
        }
        __m128i a[kTileRows];
        if (whole && !half) {
#pragma GCC unroll 16
            for (DWORD i = 0; i < kTileRows; ++i)
                a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at[i] + first));
        } else {
            for (DWORD i = 0; i < kTileRows; ++i) {
                alignas(16) BYTE v[16];
                for (DWORD k = 0; k < 16; ++k) {
                    const LONG column = first + LONG(k);
                    v[k] = at[i] && column >= LONG(lo) && column < LONG(hi) ? at[i][column] : 0xFF;
                }
                a[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(v));
            }
        }
#pragma GCC unroll 16
        for (DWORD i = 0; i < kTileRows; ++i) a[i] = _mm_xor_si128(a[i], ones);  // ink as 1 bits
        alignas(16) __m128i v[kTileRows];
        TransposeBytes(a, v);
        if (half) {
            for (DWORD lanes = ink; lanes; lanes &= lanes - 1) {
                const DWORD lane = DWORD(std::countr_zero(lanes));
                TurnLane<kClockwise, true>(v[lane], out[lane] + offset, pitch_);
            }
        } else if (ink == 0xFFFF) {
#pragma GCC unroll 16
            for (DWORD lane = 0; lane < kGroupColumns; ++lane)
                TurnLane<kClockwise, false>(v[lane], out[lane] + offset, pitch_);
        } else {
            for (DWORD lanes = ink; lanes; lanes &= lanes - 1) {
                const DWORD lane = DWORD(std::countr_zero(lanes));
                TurnLane<kClockwise, false>(v[lane], out[lane] + offset, pitch_);
            }
        }
        // The lanes with ink, as strips (reversed counter-clockwise).
        ink_ |= kClockwise ? ink : Reverse16(ink);
        // The band white again where the tile had ink.
#pragma GCC unroll 16
        for (DWORD i = 0; i < kTileRows; ++i) {
            if (!at[i]) continue;
            if (whole)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(at[i] + first), ones);
            else
                std::memset(at[i] + lo, 0xFF, hi - lo);
        }
    }
#endif
}

}  // namespace quorvel::driver::render
