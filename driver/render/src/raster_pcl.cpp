// PCL raster output: the standard encoder with methods 0, 2 and 9 chosen per
// row, and the maker's methods 1028 (one counted row a transfer, 40 to a
// combined sequence) and 1030 (groups of up to 16 counted rows that never
// cross a multiple of 128 rows) of plain raster pages.
#include "raster_private.h"

#include "job.h"
#include "nup.h"
#include "output.h"
#include "pcl.h"

namespace quorvel::driver::render {

namespace {

constexpr SHORT kMethodUncompressed = 0;
constexpr SHORT kMethodPackBits = 2;
constexpr SHORT kMethodReplacement = 9;
constexpr SHORT kMethodCountedRows = 1028;
constexpr SHORT kMethodRowGroups = 1030;
constexpr DWORD kMaxGroupRows = 40;
constexpr DWORD kGroupRows = 128;  // a 1030 transfer never crosses a multiple of this
constexpr DWORD kMaxTransferRows = 16;
constexpr DWORD kPackBitsRun = 128;
constexpr char kEndRaster[] = "\x1B*rB";

// The bytes PackBits may take for n bytes.
constexpr DWORD PackBitsWorst(DWORD n) { return n + (n + 126) / 127 + 2; }

void EndRaster(DeviceState* s)
{
    if (!s->rasterStarted) return;
    WriteText(s, kEndRaster);
    s->rasterStarted = 0;
}

// A run of blank rows in the standard encoder: a relative move down, or left
// across a rotated band.
void Skip(DeviceState* s, DWORD rows)
{
    const SHORT n = SHORT(rows << s->lowResolutionShift);
    if (s->landscapeBand)
        MoveCursorX(s, SHORT(-n), true);
    else
        MoveCursorY(s, n, true);
}

// The standard encoder's part of the walk: each row with ink its own transfer,
// method 9 against the seed; a run of blank rows a relative move, after which the
// next row is coded without the seed, as is the band's first.
class StandardRows {
public:
    explicit StandardRows(DeviceState* state) : s(state) {}
    bool Open(const BandRows& b, DWORD rowWidth)
    {
        s->compressionMethod = kMethodUnset;
        if (!s->compressionBuffer || !s->raster.seedRow) return false;
        width = previous = rowWidth;
        end = b.end;
        if (!s->landscapeBand && s->rasterX != 0) MoveCursorX(s, 0, false);
        if (s->landscapeBand && s->rasterY != 0) MoveCursorY(s, 0, false);
        return true;
    }
    bool Clockwise() const { return false; }
    DWORD Ink(const BYTE* raw) const { return InkLength(raw, width); }
    void Blank(DWORD rows) { skip += rows; }
    // A skip goes out with the next row with ink, which may lie below blank rows of a turned column.
    void Flush() {}
    DWORD Rows(const BandRows& b, DWORD y, DWORD t, DWORD)
    {
        RowRaw(b.Row(y), t);
        return 1;
    }
    // A column's blank rows are skipped as the band's are.
    void Column(DWORD, const InkRows& rows)
    {
        end = rows.end;
        for (DWORD r = 0; r < 8; ++r) {
            const DWORD t = rows.Ink(r);
            if (t)
                Row(rows.Row(r), t);
            else
                Blank(1);
        }
    }
    void Close(bool)
    {
        EndRaster(s);
        if (skip) Skip(s, skip);
    }

private:
    // A band row as the engine drew it (ink length t), made white.
    void RowRaw(BYTE* raw, DWORD t)
    {
        const DWORD length = t > previous ? t : previous;
        if (skip || s->compressionMethod == kMethodUnset) {
            BYTE* work = s->raster.workRow;
            TakeRow(raw, t, length, work);
            Row(work, t);
            return;
        }
        previous = t;
        Replace(raw, 0xFF, length);
        std::memset(raw, 0xFF, t);
    }
    // A row with ink as 1 bits.
    void Row(const BYTE* row, DWORD t)
    {
        const DWORD length = t > previous ? t : previous;
        previous = t;
        if (skip) {
            EndRaster(s);
            Skip(s, skip);
            skip = 0;
            SendPclRow(s, row, -LONG(length));
        } else if (s->compressionMethod == kMethodUnset) {
            SendPclRow(s, row, -LONG(length));
        } else {
            Replace(row, 0, length);
        }
    }
    // Method 9 against the seed, which the commands leave holding the row.
    void Replace(const BYTE* row, BYTE flip, DWORD length)
    {
        DWORD count = 0;
        BYTE* out = s->compressionBuffer;
        const BYTE* stop = CodeRow(row, end, flip, s->raster.seedRow, length, out, OutputLimit(s), 0, true,
                                   s->raster.rowMasks, &count);
        SendRasterTransfer(s, kMethodReplacement, DWORD(stop - out), out);
    }
    DeviceState* s;
    DWORD width = 0;
    DWORD previous = 0;
    const BYTE* end = nullptr;  // rows are readable up to here
    DWORD skip = 0;
};

}  // namespace

CompressedPlacement PlacementOf(const DeviceState* s)
{
    const LONG r = PrintResolution(s);
    const DWORD dpi = DWORD(r > 0 ? r : 1);
    const int shift = s->lowResolutionShift;
    const LONG h = HorizontalPageOffset(s);
    const LONG a =
        h < 0 ? EngMulDiv(h / 200, r, 254) : LONG(description::PointsToDeviceUnits(PaperOffsetValue(s, 0), dpi) / 2);
    const PaperRecord& p = s->paper;
    const DWORD left = s->landscapeBand ? (p.height > p.area[3] ? p.height - p.area[3] : 0) : p.area[0];
    const LONG m = LONG(description::PointsToDeviceUnits(left, dpi));
    LONG x = ((a + m) << shift) - (r >= 600 ? 80 : 40);
    if (x < 0) x = 0;
    // Band 0's top rows: later bands number their rows from the same start.
    LONG y = (LONG(PageTopBlankRows(s, r)) << shift) - (r >= 600 ? 100 : 50);
    if (y < 0) y = 0;
    return {DWORD(x >> shift) >> 3, DWORD(y >> shift)};
}

namespace {

// One mode-1028 transfer of a combined sequence of n rows.
int SequenceMode(DWORD i, DWORD n)
{
    return n == 1 ? kEscapeWhole : i == 0 ? kEscapeOpen : i + 1 == n ? kEscapeNext : kEscapeNextOpen;
}

}  // namespace

bool IsRepetitiveRow(const BYTE* bytes, DWORD n)
{
    DWORD same = 0;
    for (DWORD i = 1; i < n; ++i) same += bytes[i] == bytes[i - 1];
    return same > n / 3;
}

DWORD PackBitsRow(const BYTE* row, DWORD length, BYTE* out)
{
    BYTE* o = out;
    DWORD i = 0;
    while (i < length && !row[i]) ++i;
    for (DWORD z = i; z;) {
        const DWORD n = z < kPackBitsRun ? z : kPackBitsRun;
        *o++ = BYTE(1 - LONG(n));  // 1 - n: a repeat of n, a literal of one for n = 1
        *o++ = 0x00;
        z -= n;
    }
    while (i < length) {
        const BYTE b = row[i];
        DWORD same = 0;
        while (same < kPackBitsRun - 1 && i + 1 + same < length && row[i + 1 + same] == b) ++same;
        if (same) {
            *o++ = BYTE(-LONG(same));
            *o++ = b;
            i += same + 1;
            continue;
        }
        // A literal stops before a pair that a third equal byte or another pair follows.
        DWORD j = i + 1;
        while (j < length && j - i < kPackBitsRun) {
            const bool pair = row[j] == row[j - 1];
            if (pair && ((j + 1 < length && row[j + 1] == row[j]) || (j + 2 < length && row[j + 1] == row[j + 2])))
                break;
            ++j;
        }
        const DWORD end = j < length ? j - 1 : j;  // stopped early: the last byte starts the next step
        *o++ = BYTE(end - i - 1);
        std::memcpy(o, row + i, end - i);
        o += end - i;
        i = end;
    }
    return DWORD(o - out);
}

DWORD DeltaRowMethod9(const BYTE* row, BYTE* seed, DWORD length, BYTE* out)
{
    DWORD count = 0;
    return DWORD(DeltaCommands(row, seed, length, out, 0, true, &count) - out);
}

void SendRasterTransfer(DeviceState* s, SHORT method, DWORD n, const BYTE* data)
{
    if (!s->rasterStarted) {
        WriteText(s, "\x1B*r1A");
        s->rasterStarted = 1;
    }
    if (WORD(method) == s->compressionMethod) {
        WriteEscape(s, '*', 'b', 'W', SHORT(n));
    } else {
        s->compressionMethod = WORD(method);
        WriteEscapeEx(s, '*', 'b', 'M', method, kEscapeOpen);
        WriteEscapeEx(s, '*', 'b', 'W', SHORT(n), kEscapeNext);
    }
    WriteOutput(s, data, n);
}

void SendPclRow(DeviceState* s, const BYTE* row, LONG length)
{
    BYTE* out = s->compressionBuffer;
    SHORT method;
    DWORD n;
    const BYTE* data = out;
    if (length < 0) {
        const DWORD l = DWORD(-length);
        if (IsRepetitiveRow(row, l)) {
            method = kMethodPackBits;
            n = PackBitsRow(row, l, out);
        } else {
            method = kMethodUncompressed;
            n = l;
            data = row;
        }
        length = LONG(l);
    } else {
        method = kMethodReplacement;
        n = DeltaRowMethod9(row, s->raster.seedRow, DWORD(length), out);
    }
    if (method != kMethodReplacement || n) std::memcpy(s->raster.seedRow, row, DWORD(length));
    SendRasterTransfer(s, method, n, data);
}

void EncodePclBand(DeviceState* s, SURFOBJ* band)
{
    StandardRows standard(s);
    WalkBand(s, band, standard);
    if (s->pagesPerSheet && IsLastBand(s)) {
        if (s->pageCount % s->pagesPerSheet)
            s->flags |= kFlagSheetOpen;
        else
            s->flags &= ~DWORD(kFlagSheetOpen);
    }
}

DWORD SendBlankRows1028(DeviceState* s, DWORD k)
{
    static const BYTE kBlank[1] = {kRowBlank};
    for (DWORD i = 0; i < k; ++i) WriteRasterRow(s, kBlank, 1, SequenceMode(i, k));
    return k == 1 ? 6 : 3 * (k + 1);
}

DWORD SendBlankTransfers1030(DeviceState* s, DWORD k, DWORD r)
{
    BYTE* buffer = s->compressionBuffer;
    DWORD row = r - k, n = 0;
    // How many transfers: each ends at the next multiple of 128.
    DWORD transfers = 0;
    for (DWORD at = row, left = k; left;) {
        const DWORD c = kGroupRows - at % kGroupRows < left ? kGroupRows - at % kGroupRows : left;
        at += c;
        left -= c;
        ++transfers;
    }
    for (DWORD i = 0, left = k; left; ++i) {
        const DWORD c = kGroupRows - row % kGroupRows < left ? kGroupRows - row % kGroupRows : left;
        buffer[0] = 0x00;
        buffer[1] = BYTE(c);
        std::memset(buffer + 2, kRowBlank, c);
        n = c + 2;
        WriteRasterRow(s, buffer, SHORT(n), SequenceMode(i, transfers));
        row += c;
        left -= c;
    }
    return n;
}

namespace {

// Method 1028's part of the walk: each row its own call of the row coder and its
// own transfer, up to 40 in one combined sequence; blank rows one byte each.
class CountedRows1028 final : public CountedRows<CountedRows1028> {
public:
    explicit CountedRows1028(DeviceState* state) : CountedRows(state, PlacementOf(state)) {}
    void Opening()
    {
        ClearSeed(s->raster.seedBytes);
        WriteEscape(s, '*', 'b', 'M', kMethodCountedRows);
    }
    void SendBlank(DWORD k) { SendBlankRows1028(s, k); }
    static DWORD GroupRows(DWORD left) { return left < kMaxGroupRows ? left : kMaxGroupRows; }
    template <class Group>
    void Pack(const Group& rows, DWORD n)
    {
        BYTE* buffer = s->compressionBuffer;
        for (DWORD i = 0; i < n; ++i) {
            const DWORD ink = rows.Ink(i);
            RowCoder coder(s, width, start, OutputLimit(s));
            const DWORD bytes = rows.Code(coder, i, ink, buffer, true);
            WriteRasterRow(s, buffer, SHORT(bytes), SequenceMode(i, n));
        }
    }
};

// Method 1030's part of the walk: transfers of up to 16 rows behind two head
// bytes that never cross a multiple of 128 rows, the first row of one that begins
// there coded without the seed; one that might pass the buffer goes out and the
// rows go on in the next. Blank rows as blank transfers.
class CountedRows1030 final : public CountedRows<CountedRows1030> {
public:
    explicit CountedRows1030(DeviceState* state)
        : CountedRows(state, PlacementOf(state)), r_(DWORD(state->bandIndex) * state->bandHeight + top),
          coder_(state, 0, start)
    {}
    void Opening()
    {
        ClearSeed(s->raster.seedBytes);
        WriteEscape(s, '*', 'b', 'M', kMethodRowGroups);
    }
    void Blank(DWORD rows)
    {
        CountedRows::Blank(rows);
        r_ += rows;
    }
    void SendBlank(DWORD k) { SendBlankTransfers1030(s, k, r_); }
    DWORD GroupRows(DWORD left) const
    {
        const DWORD k = kGroupRows - r_ % kGroupRows;
        const DWORD limit = left >= kMaxTransferRows ? kMaxTransferRows : left;
        return k > limit ? limit : k;
    }
    template <class Group>
    void Pack(const Group& rows, DWORD n)
    {
        Begin();
        for (DWORD i = 0; i < n; ++i) {
            if (i && r_ % kGroupRows == 0) {
                End();
                Begin();
            }
            Put(rows, i);
        }
        End();
    }

private:
    static constexpr DWORD kRoom = kRotationScratch - 2;
    BYTE* Data() const { return s->compressionBuffer + 2; }
    void Begin()
    {
        used_ = rows_ = 0;
        coder_ = RowCoder(s, width, start, OutputLimit(s));
    }
    void End()
    {
        if (rows_) WriteRasterRowWithHead(s, Data(), SHORT(used_), BYTE(rows_));
        used_ = rows_ = 0;
    }
    template <class Group>
    void Put(const Group& rows, DWORD i)
    {
        const DWORD t = rows.Ink(i);
        if (rows_ && used_ + WorstRowBytes(t ? coder_.Length(t) : 1, start) > kRoom) {
            End();
            coder_ = RowCoder(s, width, start, OutputLimit(s));
        }
        const bool first = rows_ == 0 && r_ % kGroupRows == 0;
        used_ += rows.Code(coder_, i, t, Data() + used_, !first);
        ++rows_;
        ++r_;
    }
    DWORD r_;  // the rows the printer has had: the top blank rows, then every band's rows
    DWORD used_ = 0, rows_ = 0;
    RowCoder coder_;
};

}  // namespace

void EncodeBand1028(DeviceState* s, SURFOBJ* band)
{
    CountedRows1028 method(s);
    WalkBand(s, band, method);
}

void EncodeBand1030(DeviceState* s, SURFOBJ* band)
{
    CountedRows1030 method(s);
    WalkBand(s, band, method);
}

}  // namespace quorvel::driver::render
