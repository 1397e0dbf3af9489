// The host-based raster encoder and the parts every encoder shares: 8 x 8
// rotations, the band as rows, the counted row format (a count byte and
// replacement commands against the seed row) and the blank-row forms.
#include "raster.h"

#include "geometry.h"
#include "output.h"
#include "pcl.h"
#include "raster_private.h"

#include <bit>

namespace quorvel::driver::render {

namespace {

constexpr BYTE kHostBlock[2] = {'@', 'G'};
constexpr DWORD kMaxGroupRows = 40;
constexpr DWORD kWakeRows = 4104;
constexpr DWORD kFirstSheetBytes = 4096;
constexpr BYTE kBorderNone = 0, kBorderSolid = 1, kBorderDashed = 2;

std::uint64_t Load64(const BYTE* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

void Store64(BYTE* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// Row 0 in the top byte; the result's row j is the source's pixel column j
// read from the top row down, the top row in the top bit.
std::uint64_t Transpose8(std::uint64_t x)
{
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    return x ^ t ^ (t << 28);
}

std::uint64_t Pack(const BYTE* rows, int step)
{
    std::uint64_t x = 0;
    for (int i = 0; i < 8; ++i) x = x << 8 | rows[i * step];
    return x;
}

// The pixel columns of an 8 x 8 block (row 0 in the top byte) as rows, turned.
void Turn(std::uint64_t x, bool clockwise, BYTE* out, DWORD step)
{
    if (clockwise) x = __builtin_bswap64(x);  // read from the bottom row up
    const std::uint64_t t = Transpose8(x);
    for (int r = 0; r < 8; ++r) {
        const int from = clockwise ? r : 7 - r;
        out[r * step] = BYTE(t >> (56 - 8 * from));
    }
}

BYTE* Extension(BYTE* out, DWORD v)
{
    while (v >= 255) {
        *out++ = 0xFF;
        v -= 255;
    }
    *out++ = BYTE(v);
    return out;
}

// Replacement commands: a literal of n bytes, a repeat of one byte n times.
BYTE* Literal(BYTE* out, DWORD offset, const BYTE* bytes, DWORD n)
{
    const DWORD o = offset < 15 ? offset : 15, l = n - 1 < 7 ? n - 1 : 7;
    *out++ = BYTE(o << 3 | l);
    if (o == 15) out = Extension(out, offset - 15);
    if (l == 7) out = Extension(out, n - 8);
    std::memcpy(out, bytes, n);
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

// One changed run of new bytes [p, p + n), `after` more bytes of the coded
// length behind it. Literal segments grow while each byte differs from the one
// before; two equal bytes start a repeat. At the command limit one literal
// runs to the end of the coded length and ends the row (*done).
BYTE* ChangedRun(BYTE* out, const BYTE* p, DWORD n, DWORD offset, DWORD after, DWORD* count, bool* done)
{
    DWORD i = 0;
    while (i < n) {
        if (*count >= kCommandLimit) {
            out = Literal(out, offset, p + i, n - i + after);
            *count = kFinalLiteralCount;
            *done = true;
            return out;
        }
        if (i + 1 < n && p[i] == p[i + 1]) {
            DWORD j = i + 2;
            while (j < n && p[j] == p[i]) ++j;
            out = Repeat(out, offset, p[i], j - i);
            i = j;
        } else {
            DWORD j = i + 1;
            while (j < n && p[j] != p[j - 1]) ++j;
            const DWORD end = j < n ? j - 1 : n;  // a pair begins the next segment
            out = Literal(out, offset, p + i, end - i);
            i = end;
        }
        ++*count;
        offset = 0;
    }
    return out;
}

void SendHostBlock(DeviceState* s, BYTE* buffer, DWORD payload)
{
    buffer[0] = kHostBlock[0];
    buffer[1] = kHostBlock[1];
    buffer[2] = BYTE(payload >> 16);
    buffer[3] = BYTE(payload >> 8);
    buffer[4] = BYTE(payload);
    WriteOutput(s, buffer, kHostHeaderBytes + payload);
}

// A host block being filled in the compression buffer.
struct HostBlock {
    DeviceState* s;
    DWORD used = 0;
    BYTE* Payload() const { return s->compressionBuffer + kHostHeaderBytes + used; }
    // Room for a row that may take up to `worst` bytes; else the block goes first.
    void Reserve(DWORD worst)
    {
        if (used && used + worst > kHostPayloadMax) Send();
    }
    void Send()
    {
        if (!used) return;
        SendHostBlock(s, s->compressionBuffer, used);
        s->rasterByteCount += kHostHeaderBytes + used;
        used = 0;
    }
};

// The N-up border row: none, solid, or dashes of 1/150 inch by resolution.
void BorderRow(BYTE* row, DWORD width, BYTE kind, LONG resolution)
{
    std::memset(row, kind == kBorderNone ? 0x00 : 0xFF, width);
    if (kind != kBorderDashed) return;
    if (resolution == 600) {
        for (DWORD g = 0; g < width / 8; ++g) std::memset(row + 8 * g + 4, 0, 4);
        std::memset(row + width / 8 * 8, 0, width % 8);
    } else if (resolution == 300) {
        for (DWORD g = 0; g < width / 4; ++g) std::memset(row + 4 * g + 2, 0, 2);
        std::memset(row + width / 4 * 4, 0, width % 4);
    } else {
        for (DWORD i = 1; i < width; i += 2) row[i] = 0;
        if (width % 2) row[width - 1] = 0;
    }
}

}  // namespace

DWORD HostStartOffset(const DeviceState* s, SURFOBJ* band)
{
    const LONG r = PrintResolution(s);
    const LONG reference = r == 300 ? 2550 : r == 150 ? 1275 : 5100;
    const LONG width = s->landscapeBand ? band->sizlBitmap.cy : band->sizlBitmap.cx;
    return reference < width ? 0 : DWORD((reference - width) / 2) >> 3;
}

BandRows RowsOf(SURFOBJ* band)
{
    BandRows b;
    b.bits = static_cast<BYTE*>(band->pvScan0);
    b.delta = band->lDelta;
    b.stride = DWORD(band->lDelta < 0 ? -band->lDelta : band->lDelta);
    b.width = DWORD(band->sizlBitmap.cx);
    b.height = DWORD(band->sizlBitmap.cy);
    b.end = static_cast<BYTE*>(band->pvBits) + band->cjBits;
    return b;
}

DWORD PortraitRows(const DeviceState* s, const BandRows& b)
{
    const DWORD rows = IsLastBand(s) ? s->lastBandHeight : s->bandHeight;
    return rows < b.height ? rows : b.height;
}

DWORD RotatedColumns(const DeviceState* s, const BandRows& b)
{
    const DWORD columns = IsLastBand(s) ? (DWORD(s->lastBandHeight) + 7) / 8 : b.stride;
    return columns < b.stride ? columns : b.stride;
}

void TakeRow(BYTE* raw, DWORD ink, DWORD length, BYTE* out)
{
    DWORD i = 0;
    for (; i + 8 <= length; i += 8) Store64(out + i, ~Load64(raw + i));
    for (; i < length; ++i) out[i] = BYTE(~raw[i]);
    std::memset(raw, 0xFF, ink);
}

bool TakeColumn(const BandRows& b, DWORD column, BYTE* out, bool clockwise)
{
    const DWORD k = b.height / 8;
    std::memset(out, 0, 8 * k);
    bool ink = false;
    for (DWORD j = 0; j < k; ++j) {
        // Counter-clockwise from the top block down; clockwise from the bottom up.
        const DWORD block = clockwise ? k - 1 - j : j;
        BYTE* top = b.Row(8 * block) + column;
        const std::uint64_t raw = Pack(top, int(b.delta));
        if (raw == ~std::uint64_t{0}) continue;
        ink = true;
        Turn(~raw, clockwise, out + j, k);
        for (int i = 0; i < 8; ++i) top[i * b.delta] = 0xFF;
    }
    return ink;
}

void WhitenRows(const BandRows& b, DWORD from, DWORD to)
{
    for (DWORD y = from; y < to; ++y) std::memset(b.Row(y), 0xFF, b.stride);
}

void WhitenColumns(const BandRows& b, DWORD from, DWORD to)
{
    if (to <= from) return;
    for (DWORD y = 0; y < b.height; ++y) std::memset(b.Row(y) + from, 0xFF, to - from);
}

void WhitenOffPage(const DeviceState* s, const BandRows& b)
{
    if (!s->landscapeBand) {
        WhitenRows(b, PortraitRows(s, b), b.height);
        return;
    }
    const DWORD columns = RotatedColumns(s, b);
    if (!IsPcl(s) && s->pagesPerSheet == 2)
        WhitenColumns(b, columns, b.stride);
    else
        WhitenColumns(b, 0, b.stride - columns);
}

namespace {

BYTE RotateBlock(BYTE* block, bool clockwise)
{
    BYTE any = 0;
    for (int i = 0; i < 8; ++i) any = BYTE(any | block[i]);
    if (any) Turn(Pack(block, 1), clockwise, block, 1);
    return any;
}

}  // namespace

BYTE RotateBlockCounterClockwise(BYTE* block) { return RotateBlock(block, false); }
BYTE RotateBlockClockwise(BYTE* block) { return RotateBlock(block, true); }

BYTE RotateStripCounterClockwise(const BYTE* column, BYTE* out, WORD stride, WORD k)
{
    BYTE any = 0;
    for (DWORD j = 0; j < k; ++j) {
        const std::uint64_t x = Pack(column + 8ull * j * stride, stride);
        for (int i = 0; i < 8; ++i) {
            any = BYTE(any | BYTE(x >> (8 * i)));
            out[i * k + j] = 0;
        }
        if (x) Turn(x, false, out + j, k);
    }
    return any;
}

BYTE RotateStripClockwise(const BYTE* column, BYTE* out, WORD stride, WORD k, DWORD height)
{
    BYTE any = 0;
    for (DWORD j = 0; j < k; ++j) {
        // The bottom block becomes byte 0; rows above the strip's top read as 0.
        std::uint64_t x = 0;
        for (int i = 0; i < 8; ++i) {
            const long long row = static_cast<long long>(height) - 8ll * (j + 1) + i;
            x = x << 8 | (row >= 0 ? column[row * stride] : 0);
        }
        for (int i = 0; i < 8; ++i) {
            any = BYTE(any | BYTE(x >> (8 * i)));
            out[i * k + j] = 0;
        }
        if (x) Turn(x, true, out + j, k);
    }
    return any;
}

void InvertBand(SURFOBJ* band)
{
    BYTE* p = static_cast<BYTE*>(band->pvBits);
    const DWORD n = band->cjBits;
    DWORD i = 0;
    for (; i + 8 <= n; i += 8) Store64(p + i, ~Load64(p + i));
    for (; i < n; ++i) p[i] = BYTE(~p[i]);
}

namespace {

// Bytes from `at` to the first one where row and seed differ (or `limit`); short
// distances, the common case in text, byte by byte, long ones a word at a time.
inline DWORD SameBytes(const BYTE* row, const BYTE* seed, DWORD at, DWORD limit)
{
    DWORD i = at;
    for (const DWORD near = at + 4 < limit ? at + 4 : limit; i < near; ++i)
        if (row[i] != seed[i]) return i - at;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= limit; i += 8) {
            const std::uint64_t x = Load64(row + i) ^ Load64(seed + i);
            if (x) return i + DWORD(__builtin_ctzll(x) >> 3) - at;
        }
    }
    while (i < limit && row[i] == seed[i]) ++i;
    return i - at;
}

// Bytes from `at` to the first one where row and seed agree (or `limit`).
inline DWORD DifferentBytes(const BYTE* row, const BYTE* seed, DWORD at, DWORD limit)
{
    DWORD i = at;
    for (const DWORD near = at + 4 < limit ? at + 4 : limit; i < near; ++i)
        if (row[i] == seed[i]) return i - at;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kLow = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        for (; i + 8 <= limit; i += 8) {
            const std::uint64_t x = Load64(row + i) ^ Load64(seed + i);
            const std::uint64_t zero = (x - kLow) & ~x & kHigh;  // exact at its lowest byte
            if (zero) return i + DWORD(__builtin_ctzll(zero) >> 3) - at;
        }
    }
    while (i < limit && row[i] != seed[i]) ++i;
    return i - at;
}

}  // namespace

BYTE* DeltaCommands(const BYTE* row, const BYTE* seed, DWORD length, BYTE* out, DWORD start, bool seedValid,
                    DWORD* count)
{
    bool done = false;
    if (!seedValid) return ChangedRun(out, row, length, start, 0, count, &done);
    DWORD offset = start, i = 0;
    while (i < length) {
        // Unchanged bytes only add to the next command's offset.
        const DWORD same = SameBytes(row, seed, i, length);
        i += same;
        offset += same;
        if (i >= length) break;
        const DWORD j = i + 1 + DifferentBytes(row, seed, i + 1, length);
        out = ChangedRun(out, row + i, j - i, offset, length - j, count, &done);
        if (done) break;
        offset = 1;  // the unchanged byte that ended the run
        i = j + 1;
    }
    return out;
}

DWORD EncodeDeltaRow(const BYTE* row, BYTE* seed, DWORD length, BYTE* out, DWORD start, bool seedValid)
{
    if (!length) {
        out[0] = kRowBlank;
        return 1;
    }
    DWORD count = 0;
    BYTE* end = DeltaCommands(row, seed, length, out + 1, start, seedValid, &count);
    out[0] = BYTE(count);
    for (DWORD i = 0; i < length; ++i) seed[i] = seedValid ? BYTE(seed[i] ^ row[i]) : BYTE(0xFF);
    return DWORD(end - out);
}

DWORD RowCoder::Coded(const BYTE* row, const BYTE* end, BYTE flip, DWORD t, BYTE* out, bool seedValid)
{
    if (!t) {
        out[0] = kRowBlank;
        std::memset(seed, 0, previous);
        previous = 0;
        return 1;
    }
    const DWORD length = Length(t);
    DWORD count = 0;
    BYTE* stop = CodeRow(row, end, flip, seed, length, out + 1, limit, start, seedValid, masks, &count);
    out[0] = BYTE(count);
    previous = length;
    return DWORD(stop - out);
}

DWORD RowCoder::Code(const BYTE* row, const BYTE* end, DWORD t, BYTE* out, bool seedValid)
{
    return Coded(row, end, 0, t, out, seedValid);
}

DWORD RowCoder::CodeRaw(BYTE* raw, const BYTE* end, DWORD ink, BYTE* out, bool seedValid)
{
    const DWORD n = Coded(raw, end, 0xFF, ink, out, seedValid);
    std::memset(raw, 0xFF, ink);
    return n;
}

namespace {

DWORD EncodeRowsWith(DeviceState* s, const BYTE* rows, BYTE* out, DWORD width, DWORD count, DWORD start,
                     bool firstLiteral)
{
    RowCoder coder(s, width, start);
    const BYTE* end = rows + static_cast<size_t>(count) * width;
    DWORD n = 0;
    for (DWORD i = 0; i < count; ++i) {
        const BYTE* row = rows + static_cast<size_t>(i) * width;
        n += coder.Code(row, end, TrimmedRowLength(row, width), out + n, !(firstLiteral && i == 0));
    }
    return n;
}

}  // namespace

DWORD EncodeRows(DeviceState* s, const BYTE* rows, BYTE* out, DWORD width, DWORD count, DWORD start)
{
    return EncodeRowsWith(s, rows, out, width, count, start, false);
}

DWORD EncodeRowsFirstLiteral(DeviceState* s, const BYTE* rows, BYTE* out, DWORD width, DWORD count, DWORD start)
{
    return EncodeRowsWith(s, rows, out, width, count, start, true);
}

BOOL AllocateRasterRows(DeviceState* s, DWORD rowBytes)
{
    FreeRasterRows(s);
    // Passes of 16 bytes may read and write up to 15 bytes past a row's end.
    const DWORD bytes = (rowBytes + 64) / 16 * 16;
    s->raster.seedRow = static_cast<BYTE*>(DeviceAlloc(s, bytes));
    s->raster.workRow = static_cast<BYTE*>(DeviceAlloc(s, bytes));
    s->raster.rowMasks = static_cast<std::uint64_t*>(DeviceAlloc(s, RowMaskWords(rowBytes) * 8));
    if (!s->raster.seedRow || !s->raster.workRow || !s->raster.rowMasks) {
        FreeRasterRows(s);
        return FALSE;
    }
    std::memset(s->raster.seedRow, 0, bytes);
    std::memset(s->raster.workRow, 0, bytes);
    s->raster.seedBytes = rowBytes;
    return TRUE;
}

void FreeRasterRows(DeviceState* s)
{
    DeviceFree(s, s->raster.seedRow);
    DeviceFree(s, s->raster.workRow);
    DeviceFree(s, s->raster.rowMasks);
    DeviceFree(s, s->raster.wordBuffers);
    s->raster.seedRow = s->raster.workRow = s->raster.wordBuffers = nullptr;
    s->raster.rowMasks = nullptr;
    s->raster.seedBytes = s->raster.wordBufferBytes = 0;
}

DWORD SendBlankRows(DeviceState* s, DWORD k)
{
    BYTE* buffer = s->compressionBuffer;
    if (!buffer || !k) return 0;
    DWORD sent = 0;
    if (!s->rasterByteCount && (Caps(s) & kCapsHostWake) && k < kFirstSheetBytes && s->pageCount == 1) {
        // Blank rows the printer discards at "@R" 0x01: the first sheet starts with 4112 bytes.
        std::memset(buffer + kHostHeaderBytes, 0xFF, kWakeRows);
        BYTE* tail = buffer + kHostHeaderBytes + kWakeRows;
        tail[0] = '@';
        tail[1] = 'R';
        tail[2] = 0x01;
        buffer[0] = kHostBlock[0];
        buffer[1] = kHostBlock[1];
        buffer[2] = BYTE(kWakeRows >> 16);
        buffer[3] = BYTE(kWakeRows >> 8);
        buffer[4] = BYTE(kWakeRows);
        WriteOutput(s, buffer, kHostHeaderBytes + kWakeRows + 3);
        sent += kHostHeaderBytes + kWakeRows + 3;
    }
    std::memset(buffer + kHostHeaderBytes, 0xFF, k < kHostPayloadMax ? k : kHostPayloadMax);
    while (k) {
        const DWORD n = k < kHostPayloadMax ? k : kHostPayloadMax;
        SendHostBlock(s, buffer, n);
        sent += kHostHeaderBytes + n;
        k -= n;
    }
    s->rasterByteCount += sent;
    return sent;
}

WORD TopBlankRows(const DeviceState* s, LONG resolution) { return s->bandIndex ? 0 : PageTopBlankRows(s, resolution); }

WORD PageTopBlankRows(const DeviceState* s, LONG resolution)
{
    const PaperRecord& p = s->paper;
    const DWORD r = DWORD(resolution > 0 ? resolution : 1);
    // The top margin: in landscape the imageable area's left edge.
    const DWORD margin = s->devmode.Short(description::kDmOrientation) == 2
                             ? p.area[0]
                             : (p.height > p.area[3] ? p.height - p.area[3] : 0);
    LONG d = LONG(description::PointsToDeviceUnits(margin, r));
    if (s->pagesPerSheet && s->pageCount % 2 == 0) {
        d /= 2;
    } else if (!(Caps(s) & kCapsDither)) {
        d -= resolution >= 600 ? 100 : resolution * 100 / 600;
        if (d < 0) d = 0;
    }
    return WORD(s->nupGap + d);
}

namespace {

// The host stream's part of the walk: a group's rows in one host block, blank
// rows as blocks of 0xFF, and the line between the halves of an N-up sheet.
class HostRows final : public CountedRows<HostRows> {
public:
    HostRows(DeviceState* state, SURFOBJ* band)
        : CountedRows(state, {HostStartOffset(state, band), TopBlankRows(state, PrintResolution(state))}), block_{state}
    {}
    bool Clockwise() const { return s->pagesPerSheet == 2; }
    void Opening() { ClearSeed(width); }
    void SendBlank(DWORD k) { SendBlankRows(s, k); }
    static DWORD GroupRows(DWORD left) { return left < kMaxGroupRows ? left : kMaxGroupRows; }
    template <class Group>
    void Pack(const Group& rows, DWORD n)
    {
        RowCoder coder(s, width, start, OutputLimit(s));
        for (DWORD k = 0; k < n; ++k) Put(coder, rows, k);
        block_.Send();
    }
    void Close(bool last);

private:
    // One coded row into the block, which goes first when the row might not fit.
    template <class Group>
    void Put(RowCoder& coder, const Group& rows, DWORD k)
    {
        const DWORD ink = rows.Ink(k);
        block_.Reserve(WorstRowBytes(ink ? coder.Length(ink) : 1, start));
        block_.used += rows.Code(coder, k, ink, block_.Payload(), true);
    }
    HostBlock block_;
};

void HostRows::Close(bool last)
{
    const LONG resolution = PrintResolution(s);
    // The line between the halves of an N-up sheet, after the first page.
    const bool borderBand = s->landscapeBand ? s->pagesPerSheet == 2 : s->pagesPerSheet != 0;
    if (last && borderBand && s->pageCount % 2 == 1) {
        s->flags |= kFlagSheetOpen;
        pending += description::PointsToDeviceUnits(s->paper.area[1], DWORD(resolution)) / 2 + s->nupGap;
        Flush();
        ClearSeed(width);
        BYTE* row = s->raster.workRow;
        BorderRow(row, width, s->devmode.PrivByte(description::kPrivBorderLine), resolution);
        RowCoder coder(s, width, start, OutputLimit(s));
        Put(coder, InkRows{row, 0, row + width + 16, width}, 0);
        const DWORD thicker = resolution == 600 ? 3 : resolution == 300 ? 1 : 0;
        std::memset(block_.Payload(), 0, thicker);  // count 0: the row again
        block_.used += thicker;
        block_.Send();
    } else if (last && s->pagesPerSheet && s->pageCount % 2 == 0) {
        s->flags &= ~DWORD(kFlagSheetOpen);
    }
    // The blank rows below a sheet's last ink are not sent.
    if (!last || (s->flags & kFlagSheetOpen)) Flush();
}

}  // namespace

void EncodeHostBand(DeviceState* s, SURFOBJ* band)
{
    HostRows host(s, band);
    WalkBand(s, band, host);
}

void EndHostPage(DeviceState* s)
{
    const DWORD sheet = s->pagesPerSheet ? s->pagesPerSheet : 1;
    BYTE* buffer = s->compressionBuffer;
    if (s->pageCount <= sheet && !(Caps(s) & kCapsHostNoSleep) && s->rasterByteCount < kFirstSheetBytes && buffer) {
        DWORD p = kFirstSheetBytes - s->rasterByteCount;
        p = p > kHostHeaderBytes ? p - kHostHeaderBytes : 1;
        std::memset(buffer + kHostHeaderBytes, 0xFF, p);
        SendHostBlock(s, buffer, p);
    }
    static const BYTE kPageEnd[8] = {'@', 'G', 0x00, 0x00, 0x01, 0xFF, '@', 'F'};
    WriteOutput(s, kPageEnd, sizeof kPageEnd);
}

}  // namespace quorvel::driver::render
