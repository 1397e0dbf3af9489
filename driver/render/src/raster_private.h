// What the raster encoders share behind raster.h: the band as rows, the row
// coder of the counted row format, the turning of rotated bands and the walk of
// a band that every method takes, giving it only what it does otherwise. The band
// is read as the engine drew it (ink as 0 bits): a row is coded straight from
// it, complemented as it is read, and made white once coded, so blank rows
// are read once and never written; a rotated band is turned 16 byte columns
// at a time into rows the same coders read.
#pragma once

#include "raster.h"

#include <concepts>
#include <cstdint>
#include <cstring>

namespace quorvel::driver::render {

inline constexpr BYTE kRowBlank = 0xFF;  // count byte: a blank row; the seed becomes zero
inline constexpr DWORD kCommandLimit = 253;
inline constexpr BYTE kFinalLiteralCount = 254;
inline constexpr WORD kMethodUnset = 0xFFFF;

// The band surface as rows.
struct BandRows {
    BYTE* bits = nullptr;  // the top row
    LONG delta = 0;
    DWORD stride = 0;           // bytes of a row
    DWORD width = 0;            // pixels
    DWORD height = 0;           // rows of the bitmap
    const BYTE* end = nullptr;  // the bitmap's last byte + 1
    BYTE* Row(DWORD y) const { return bits + static_cast<long long>(y) * delta; }
};
BandRows RowsOf(SURFOBJ* band);

inline bool IsLastBand(const DeviceState* s) { return s->bandIndex + 1 >= s->bandCount; }
// Rows of a portrait band that lie on the page.
DWORD PortraitRows(const DeviceState* s, const BandRows& b);
// Byte columns of a rotated band that lie on the page.
DWORD RotatedColumns(const DeviceState* s, const BandRows& b);

// The length of a row as the engine drew it: the index of its last byte
// that is not 0xFF, + 1.
DWORD InkLength(const BYTE* raw, DWORD length);
// The index of the first byte that is not 0xFF in a row as the engine drew it; `length` for none.
DWORD FirstInk(const BYTE* raw, DWORD length);
// The index of the first byte that is not `blank`; `length` for none.
DWORD FirstNot(const BYTE* row, DWORD length, BYTE blank);
// The row's first `length` bytes complemented into `out`, and its first `ink`
// bytes made white.
void TakeRow(BYTE* raw, DWORD ink, DWORD length, BYTE* out);

// The byte columns of a rotated band turned into rows with ink as 1 bits (16
// columns at a time, or the whole band with 64-byte registers), for the row coders: counter-clockwise from the right, or
// clockwise from the left. The band is made white where it had ink.
class TurnedColumns {
public:
    TurnedColumns(DeviceState* s, const BandRows& b, DWORD columns, bool clockwise);
    ~TurnedColumns();
    TurnedColumns(const TurnedColumns&) = delete;
    TurnedColumns& operator=(const TurnedColumns&) = delete;
    // The 8 rows of the c-th column taken (height / 8 bytes each, Pitch() apart); null when it has no ink.
    const BYTE* Column(DWORD c);
    DWORD Pitch() const { return pitch_; }
    const BYTE* End() const { return end_; }  // the rows are readable up to here

private:
    // A group's byte columns [lo, hi) of the band; lane i of its tiles is byte column first + i.
    struct Lanes {
        LONG first = 0;
        DWORD lo = 0, hi = 0;
        bool whole = false;
    };
    Lanes LanesOf(DWORD group) const;
    void MapInk();
    void Turn(DWORD group);
    template <bool kClockwise>
    void TurnGroup(DWORD group);
    // With 64-byte registers: the whole band at once in memory order when its strip rows
    // have their memory; without it 64 byte columns a group.
    static bool Turns64();
    bool TurnBand();
    template <bool kClockwise>
    void TurnGroup64(DWORD group);
    DeviceState* s_;
    BandRows b_;
    DWORD columns_;
    bool clockwise_;
    DWORD width_;
    DWORD pitch_ = 0;
    DWORD tiles_ = 0;
    BYTE* rows_ = nullptr;
    DWORD groups_ = 0;
    WORD* dirty_ = nullptr;  // by tile: the lanes whose rows hold a former group's ink there
    WORD* white_ = nullptr;  // by group and tile: the lanes without ink
    const BYTE* end_ = nullptr;
    DWORD group_ = ~DWORD{0};
    DWORD ink_ = 0;                  // the group's columns with ink
    bool wide_ = false;              // groups of 64 columns
    std::uint64_t ink64_ = 0;        // the 64-column group's columns with ink
    BYTE* stale_ = nullptr;          // by 64 rows of the band: the rows hold a former group's ink there
    BYTE* stage_ = nullptr;          // the 64-column turn's registers of 512 rows
    BYTE* band_ = nullptr;           // the whole band's strip rows, column after column
    std::uint64_t* inks_ = nullptr;  // by 64-column group: the columns with ink
    std::uint64_t* map_ =
        nullptr;  // by 64-column group and 64 rows: the lanes with ink; then each group's first column and lanes
};

// Byte column `column` of the band rotated into 8 rows of height / 8 bytes
// (complemented: ink as 1 bits), its blocks with ink made white; whether it had ink.
bool TakeColumn(const BandRows& b, DWORD column, BYTE* out, bool clockwise);
// Every pixel of rows [from, to) white; and the byte columns [from, to) of every row.
void WhitenRows(const BandRows& b, DWORD from, DWORD to);
void WhitenColumns(const BandRows& b, DWORD from, DWORD to);
// The parts of the bitmap outside the page, which no encoder reads.
void WhitenOffPage(const DeviceState* s, const BandRows& b);

// The blank rows above the image of a page, whichever band is encoded.
WORD PageTopBlankRows(const DeviceState* s, LONG resolution);

// The replacement commands of a row over `length` bytes against the seed (or,
// invalid, as if every byte differed), from `out`; *count counts them on. The
// row is read as it is (flip 0) or complemented (flip 0xFF), readable up to
// rowEnd; the output may take whole 16-byte stores up to `limit`. The seed is
// left holding the row over `length`; `masks` has RowMaskWords of the width.
BYTE* CodeRow(const BYTE* row, const BYTE* rowEnd, BYTE flip, BYTE* seed, DWORD length, BYTE* out, const BYTE* limit,
              DWORD start, bool seedValid, std::uint64_t* masks, DWORD* count);
DWORD RowMaskWords(DWORD rowBytes);

// Whether the kernels take their 32-byte (AVX2) or 64-byte (AVX-512) forms: when the processor
// has them and they are allowed (the tests run the narrower ones too). Every form gives the same bytes.
bool WideKernels();
bool Kernels64();
void LimitKernels(DWORD bytes);  // the widest form taken: 16, 32 or 64 bytes

// Where the encoders' rows may be coded with whole 16-byte stores.
inline BYTE* OutputLimit(const DeviceState* s)
{
    return s->compressionBuffer ? s->compressionBuffer + kRotationScratch : nullptr;
}

// EncodeRows one row at a time: `previous` starts at the row width at each
// call, as the row format's rule has it.
struct RowCoder {
    BYTE* seed;
    std::uint64_t* masks;
    DWORD width;
    DWORD start;
    DWORD previous;
    const BYTE* limit;
    RowCoder(DeviceState* s, DWORD w, DWORD startOffset, const BYTE* outputLimit = nullptr)
        : seed(s->raster.seedRow), masks(s->raster.rowMasks), width(w), start(startOffset), previous(w),
          limit(outputLimit)
    {}
    // The length the next row of trimmed length t is coded over (0 for a blank row).
    DWORD Length(DWORD t) const { return t ? (t > previous ? t : previous) : 0; }
    // Codes a row (ink as 1 bits, readable up to `end`) into out.
    DWORD Code(const BYTE* row, const BYTE* end, DWORD t, BYTE* out, bool seedValid);
    // Codes a band row as the engine drew it (its InkLength `ink`, readable up to `end`) and makes it white.
    DWORD CodeRaw(BYTE* raw, const BYTE* end, DWORD ink, BYTE* out, bool seedValid);

private:
    DWORD Coded(const BYTE* row, const BYTE* end, BYTE flip, DWORD t, BYTE* out, bool seedValid);
};

// A group of portrait band rows as the engine drew them, from row y on (the
// first one's ink t known); each is coded complemented as it is read and made white.
struct DrawnRows {
    const BandRows& band;
    DWORD y, t, width;
    DWORD Ink(DWORD k) const { return k ? InkLength(band.Row(y + k), width) : t; }
    DWORD Code(RowCoder& coder, DWORD k, DWORD ink, BYTE* out, bool seedValid) const
    {
        return coder.CodeRaw(band.Row(y + k), band.end, ink, out, seedValid);
    }
};

// Rows with ink as 1 bits, `pitch` apart and readable up to `end`: a turned column's 8.
struct InkRows {
    const BYTE* rows;
    DWORD pitch;
    const BYTE* end;
    DWORD width;
    const BYTE* Row(DWORD k) const { return rows + k * pitch; }
    DWORD Ink(DWORD k) const { return TrimmedRowLength(Row(k), width); }
    DWORD Code(RowCoder& coder, DWORD k, DWORD ink, BYTE* out, bool seedValid) const
    {
        return coder.Code(Row(k), end, ink, out, seedValid);
    }
};

// What a raster method gives the band walk below, each hook held to its form:
// whether it can code (else the band is only made white); how a rotated band is
// turned; whether a drawn row has ink (its ink length where it counts); blank
// rows counted, and sent before the next ink; the rows with ink from y on (the
// first one's ink t known; how many it took); the turned rows of a byte column
// with ink; the end of the band.
template <class M>
concept BandMethod = requires(M& m, const BandRows& band, DWORD n, const BYTE* raw, const InkRows& turned, bool last)
{
    requires std::same_as<decltype(m.Open(band, n)), bool>;
    requires std::same_as<decltype(m.Clockwise()), bool>;
    requires std::same_as<decltype(m.Ink(raw)), DWORD>;
    requires std::same_as<decltype(m.Blank(n)), void>;
    requires std::same_as<decltype(m.Flush()), void>;
    requires std::same_as<decltype(m.Rows(band, n, n, n)), DWORD>;
    requires std::same_as<decltype(m.Column(n, turned)), void>;
    requires std::same_as<decltype(m.Close(last)), void>;
};

// One band through a raster method, the walk every method shares (as a
// driver's print-page loop): the rows that lie on the page, or the byte columns
// of a rotated band turned into 8 rows each; blank ones counted to the method,
// which sends them before the next ink; then the method's end of band and the
// parts off the page made white.
template <BandMethod Method>
void WalkBand(DeviceState* s, SURFOBJ* band, Method& m)
{
    const BandRows b = RowsOf(band);
    const DWORD width = s->landscapeBand ? b.height / 8 : b.stride;
    if (!m.Open(b, width)) {
        WhitenRows(b, 0, b.height);
        return;
    }
    if (!s->landscapeBand) {
        const DWORD rows = PortraitRows(s, b);
        for (DWORD y = 0; y < rows;) {
            const DWORD t = m.Ink(b.Row(y));
            if (!t) {
                m.Blank(1);
                ++y;
                continue;
            }
            m.Flush();
            y += m.Rows(b, y, t, rows - y);
        }
    } else {
        const DWORD columns = RotatedColumns(s, b);
        TurnedColumns turned(s, b, columns, m.Clockwise());
        for (DWORD c = 0; c < columns; ++c) {
            const BYTE* rows = turned.Column(c);
            if (!rows) {
                m.Blank(8);
                continue;
            }
            m.Flush();
            m.Column(c, InkRows{rows, turned.Pitch(), turned.End(), width});
        }
    }
    m.Close(IsLastBand(s));
    WhitenOffPage(s, b);
}

// The walk of the methods of counted rows (the host stream, 1028 and 1030): the
// image placed, the first band's opening and the blank rows above the image,
// blank rows kept until the next ink (the seed zeroed at the first of them) and
// sent as the method sends them, and groups of rows packed by the method. M gives
// Opening() (the first band's seed and escape), SendBlank(k), GroupRows(left) (a
// portrait group's rows) and Pack(rows, n); it may give a Close of its own.
template <class M>
class CountedRows {
public:
    bool Open(const BandRows&, DWORD rowWidth)
    {
        if (!s->compressionBuffer || !s->raster.seedRow) return false;
        width = rowWidth;
        if (s->bandIndex == 0) {
            Self().Opening();
            pending = top;
        }
        return true;
    }
    bool Clockwise() const { return false; }
    DWORD Ink(const BYTE* raw) const { return InkLength(raw, width); }
    void Blank(DWORD rows)
    {
        if (!pending) ClearSeed(width);
        pending += rows;
    }
    void Flush()
    {
        if (pending) Self().SendBlank(pending);
        pending = 0;
    }
    DWORD Rows(const BandRows& b, DWORD y, DWORD t, DWORD left)
    {
        const DWORD n = Self().GroupRows(left);
        Self().Pack(DrawnRows{b, y, t, width}, n);
        return n;
    }
    void Column(DWORD, const InkRows& rows) { Self().Pack(rows, 8); }
    // A page with ink to its last row ends on a blank one.
    void Close(bool last)
    {
        if (!last)
            Flush();
        else if (!pending)
            Self().SendBlank(1);
    }

protected:
    CountedRows(DeviceState* state, CompressedPlacement at) : s(state), start(at.start), top(at.top) {}
    void ClearSeed(DWORD bytes) { std::memset(s->raster.seedRow, 0, bytes); }
    DeviceState* s;
    DWORD start;      // the bytes the image goes right
    DWORD top;        // the first band's blank rows above the image
    DWORD width = 0;  // bytes of a row
    DWORD pending = 0;

private:
    M& Self() { return static_cast<M&>(*this); }
};

// The word commands of a row of n words (WordRunCommands' from its first word
// on; against the row above, WordRowDelta's), found from bit masks of its
// words: equal to the word above, equal to the next one, beginning three equal
// ones. Both rows are readable 2n + 64 bytes, `out` has 64 bytes of room past
// the commands; `masks` has WordMaskWords of n.
DWORD WordCommands(const BYTE* row, const BYTE* above, DWORD n, BYTE* out, std::uint64_t* masks);
DWORD WordMaskWords(DWORD n);

// The replacement commands of a row against the seed (or, invalid, as if
// every byte differed); the count of commands. Nothing is written to the seed.
BYTE* DeltaCommands(const BYTE* row, const BYTE* seed, DWORD length, BYTE* out, DWORD start, bool seedValid,
                    DWORD* count);

}  // namespace quorvel::driver::render
