// 1200-dpi raster: the page's ink in blocks of the maker's method 1027, each
// placed on the page by its own header, its rows as 16-bit word commands and
// every row after the first described against the row above it. Blank rows
// cost nothing; a block never crosses a multiple of 128 rows.
#include "raster_private.h"

#include "nup.h"
#include "output.h"
#include "pcl.h"

namespace quorvel::render {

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
    DWORD k = 0;
    while (k < bound && !row[k]) ++k;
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
};

// The rows a block is made of: portrait band rows as the engine drew them
// (taken when coded), or turned rows of a rotated band (ink as 1).
struct Rows {
    const BandRows* band = nullptr;
    DWORD first = 0;  // band row of row 0 (portrait)
    const BYTE* rotated = nullptr;
    DWORD pitch = 0;  // of the rotated rows
    DWORD width = 0;
    BYTE* work = nullptr;

    DWORD Last(DWORD i) const
    {
        return band ? InkLength(band->Row(first + i), width) : LastInkColumn(rotated + i * pitch, width, 0) >> 16;
    }
    DWORD First(DWORD i) const
    {
        if (!band) return FirstInkColumn(rotated + i * pitch, width, 0) >> 16;
        const BYTE* raw = band->Row(first + i);
        DWORD k = 0;
        while (k < width && raw[k] == 0xFF) ++k;
        return k;
    }
    BYTE Byte(DWORD i, DWORD k) const { return band ? BYTE(~band->Row(first + i)[k]) : rotated[i * pitch + k]; }
    // The row with ink as 1 bits; a band row is made white as it is taken.
    const BYTE* Take(DWORD i)
    {
        if (!band) return rotated + i * pitch;
        BYTE* raw = band->Row(first + i);
        TakeRow(raw, InkLength(raw, width), width, work);
        return work;
    }
};

// The ink span of a row moved to the block's left edge: page byte leftByte + k
// takes the bits of band byte k + leftByte - xByte shifted right by xBit.
void AlignRowBits(BYTE* out, const BYTE* row, const Block& p)
{
    const long long shift = static_cast<long long>(p.leftByte) - p.xByte;
    const DWORD n = p.words * 2, bit = p.xBit;
    for (DWORD k = 0; k < n; ++k) {
        const long long j = shift + k;
        DWORD v = 0;
        if (j >= 0 && j < static_cast<long long>(p.rowLength)) v = DWORD(row[j]) >> bit;
        if (bit && j >= 1 && j - 1 < static_cast<long long>(p.rowLength)) v |= DWORD(row[j - 1]) << (8 - bit);
        out[k] = BYTE(v);
    }
}

// The commands of as many rows as fit the buffer below 25600; the rows coded.
DWORD EncodeWordBlock(DeviceState* s, Rows& rows, DWORD from, DWORD count, BYTE* out, const Block& p, DWORD* bytes)
{
    BYTE* a = s->raster.wordBuffers;
    BYTE* b = a + s->raster.wordBufferBytes / 2;
    DWORD at = 0;
    AlignRowBits(a, rows.Take(from), p);
    for (DWORD left = p.words; left;) at += WordRunCommands(a + 2 * (p.words - left), out + at, &left);
    DWORD coded = 1;
    while (coded < count && kBlockHeader + at + p.words * 2 + 4 <= kBlockBuffer) {
        AlignRowBits(b, rows.Take(from + coded), p);
        at += WordRowDelta(b, a, out + at, p.words);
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
DWORD EncodeBlock1027(DeviceState* s, Rows& rows, DWORD available, const StripBounds& bounds, bool rotated)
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
        const DWORD t = rows.Last(count);
        if (!t) {
            if (blanks == stop) break;
            ++blanks;
            continue;
        }
        blanks = 0;
        const DWORD f = rows.First(count);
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
    BYTE* buffer = s->compressionBuffer;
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
    const LONG f = LONG(desc::PointsToDeviceUnits(left, dpi));
    const LONG g = LONG(desc::PointsToDeviceUnits(PaperOffsetValue(s, 0), dpi));
    const LONG l = f + g / 2 - d;
    out->x = l > kLeftMargin ? l - kLeftMargin : 0;
    const DWORD top = s->landscapeBand ? (p.width > p.area[2] ? p.width - p.area[2] : 0)
                                       : (p.height > p.area[3] ? p.height - p.area[3] : 0);
    const LONG t = LONG(desc::PointsToDeviceUnits(top, dpi));
    out->topBase = t > kTopMargin ? t - kTopMargin : 0;
}

void EncodeBand1200(DeviceState* s, SURFOBJ* band)
{
    const BandRows b = RowsOf(band);
    const SHORT savedX = s->rasterX, savedY = s->rasterY;
    s->compressionMethod = kMethodUnset;
    StripBounds bounds;
    ComputeStripBounds(s, &bounds);
    const DWORD width = s->landscapeBand ? b.height / 8 : b.stride;
    // Two aligned rows: a row's bytes, the alignment's byte or four, a word's padding.
    const DWORD half = (width + 16 + 7) / 8 * 8;
    if (s->compressionBuffer && s->raster.seedRow) s->raster.wordBuffers = static_cast<BYTE*>(DeviceAlloc(s, 2 * half));
    if (!s->raster.wordBuffers) {
        WhitenRows(b, 0, b.height);
        return;
    }
    s->raster.wordBufferBytes = 2 * half;
    Rows rows;
    rows.width = width;
    rows.work = s->raster.workRow;
    if (!s->landscapeBand) {
        const DWORD height = PortraitRows(s, b);
        rows.band = &b;
        DWORD blanks = 0;
        for (DWORD y = 0; y < height;) {
            if (!InkLength(b.Row(y), width)) {
                ++blanks;
                ++y;
                continue;
            }
            s->rasterY = SHORT(s->rasterY + blanks);
            blanks = 0;
            rows.first = y;
            const DWORD used = EncodeBlock1027(s, rows, height - y, bounds, false);
            s->rasterY = SHORT(s->rasterY + used);
            y += used;
        }
    } else {
        const DWORD columns = RotatedColumns(s, b);
        const SHORT right = s->rasterX < SHORT(s->bandExtent) ? s->rasterX : SHORT(s->bandExtent);
        TurnedColumns turned(s, b, columns, false);
        for (DWORD c = 0; c < columns; ++c) {
            const BYTE* turnedRows = turned.Column(c);
            if (!turnedRows) continue;
            rows.pitch = turned.Pitch();
            // Every column counts 8, blank or not; rows run from the band's right edge.
            s->rasterX = SHORT(right - LONG(8 * c));
            s->rasterY = SHORT(s->bandExtent - s->rasterX);
            for (DWORD i = 0; i < 8;) {
                rows.rotated = turnedRows + i * turned.Pitch();
                const DWORD used = EncodeBlock1027(s, rows, 8 - i, bounds, true);
                if (!used) break;
                i += used;
                s->rasterY = SHORT(s->rasterY + used);
            }
        }
    }
    if (s->rasterStarted) {
        WriteText(s, "\x1B*rB");
        s->rasterStarted = 0;
    }
    s->rasterX = savedX;
    s->rasterY = savedY;
    WhitenOffPage(s, b);
    DeviceFree(s, s->raster.wordBuffers);
    s->raster.wordBuffers = nullptr;
    s->raster.wordBufferBytes = 0;
}

}  // namespace quorvel::render
