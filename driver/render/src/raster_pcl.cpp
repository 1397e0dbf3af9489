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

// The standard encoder's rule for one row with ink: after a skip the row is
// coded without the seed, as is the first row of the band.
struct StandardRows {
    DeviceState* s;
    DWORD previous;
    const BYTE* end;  // rows are readable up to here
    DWORD skip = 0;
    // A band row as the engine drew it, made white.
    void RowRaw(BYTE* raw, DWORD t, BYTE* work)
    {
        if (!t) {
            ++skip;
            return;
        }
        const DWORD length = t > previous ? t : previous;
        if (skip || s->compressionMethod == kMethodUnset) {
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
        if (!t) {
            ++skip;
            return;
        }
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
    const BandRows b = RowsOf(band);
    s->compressionMethod = kMethodUnset;
    const bool last = IsLastBand(s);
    if (s->compressionBuffer && s->raster.seedRow) {
        if (!s->landscapeBand) {
            const DWORD rows = PortraitRows(s, b), width = b.stride;
            if (s->rasterX != 0) MoveCursorX(s, 0, false);
            StandardRows coder{s, width, b.end};
            BYTE* work = s->raster.workRow;
            for (DWORD y = 0; y < rows; ++y) {
                BYTE* raw = b.Row(y);
                coder.RowRaw(raw, InkLength(raw, width), work);
            }
            EndRaster(s);
            if (coder.skip) Skip(s, coder.skip);
        } else {
            const DWORD width = b.height / 8, columns = RotatedColumns(s, b);
            if (s->rasterY != 0) MoveCursorY(s, 0, false);
            TurnedColumns turned(s, b, columns, false);
            StandardRows coder{s, width, nullptr};
            for (DWORD c = 0; c < columns; ++c) {
                const BYTE* rows = turned.Column(c);
                if (!rows) {
                    coder.skip += 8;
                    continue;
                }
                coder.end = turned.End();
                for (DWORD r = 0; r < 8; ++r) {
                    const BYTE* row = rows + r * turned.Pitch();
                    coder.Row(row, TrimmedRowLength(row, width));
                }
            }
            EndRaster(s);
            if (coder.skip) Skip(s, coder.skip);
        }
    }
    if (s->pagesPerSheet && last) {
        if (s->pageCount % s->pagesPerSheet)
            s->flags |= kFlagSheetOpen;
        else
            s->flags &= ~DWORD(kFlagSheetOpen);
    }
    if (s->compressionBuffer && s->raster.seedRow)
        WhitenOffPage(s, b);
    else
        WhitenRows(b, 0, b.height);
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

void EncodeBand1028(DeviceState* s, SURFOBJ* band)
{
    const BandRows b = RowsOf(band);
    BYTE* buffer = s->compressionBuffer;
    if (!buffer || !s->raster.seedRow) {
        WhitenRows(b, 0, b.height);
        return;
    }
    const CompressedPlacement at = PlacementOf(s);
    const bool last = IsLastBand(s);
    const DWORD width = s->landscapeBand ? b.height / 8 : b.stride;
    DWORD pending = 0;
    if (s->bandIndex == 0) {
        std::memset(s->raster.seedRow, 0, s->raster.seedBytes);
        WriteEscape(s, '*', 'b', 'M', kMethodCountedRows);
        pending = at.top;
    }
    auto blank = [&](DWORD rows) {
        if (!pending) std::memset(s->raster.seedRow, 0, width);
        pending += rows;
    };
    auto flushPending = [&] {
        if (pending) SendBlankRows1028(s, pending);
        pending = 0;
    };
    // Each row its own call of the row coder, into the buffer, then out with its head.
    auto send = [&](const BYTE* row, const BYTE* end, DWORD t, DWORD i, DWORD n) {
        RowCoder coder(s, width, at.start, OutputLimit(s));
        const DWORD bytes = coder.Code(row, end, t, buffer, true);
        WriteRasterRow(s, buffer, SHORT(bytes), SequenceMode(i, n));
    };
    auto sendRaw = [&](BYTE* raw, DWORD ink, DWORD i, DWORD n) {
        RowCoder coder(s, width, at.start, OutputLimit(s));
        const DWORD bytes = coder.CodeRaw(raw, b.end, ink, buffer, true);
        WriteRasterRow(s, buffer, SHORT(bytes), SequenceMode(i, n));
    };
    if (!s->landscapeBand) {
        const DWORD rows = PortraitRows(s, b);
        for (DWORD y = 0; y < rows;) {
            const DWORD t = InkLength(b.Row(y), width);
            if (!t) {
                blank(1);
                ++y;
                continue;
            }
            flushPending();
            const DWORD group = rows - y < kMaxGroupRows ? rows - y : kMaxGroupRows;
            for (DWORD k = 0; k < group; ++k) {
                BYTE* raw = b.Row(y + k);
                sendRaw(raw, k ? InkLength(raw, width) : t, k, group);
            }
            y += group;
        }
    } else {
        const DWORD columns = RotatedColumns(s, b);
        TurnedColumns turned(s, b, columns, false);
        for (DWORD c = 0; c < columns; ++c) {
            const BYTE* rows = turned.Column(c);
            if (!rows) {
                blank(8);
                continue;
            }
            flushPending();
            for (DWORD r = 0; r < 8; ++r) {
                const BYTE* row = rows + r * turned.Pitch();
                send(row, turned.End(), TrimmedRowLength(row, width), r, 8);
            }
        }
    }
    if (!last) {
        flushPending();
    } else if (!pending) {
        SendBlankRows1028(s, 1);  // a page with ink to its last row ends on a blank one
    }
    WhitenOffPage(s, b);
}

void EncodeBand1030(DeviceState* s, SURFOBJ* band)
{
    const BandRows b = RowsOf(band);
    BYTE* buffer = s->compressionBuffer;
    if (!buffer || !s->raster.seedRow) {
        WhitenRows(b, 0, b.height);
        return;
    }
    const CompressedPlacement at = PlacementOf(s);
    const bool last = IsLastBand(s);
    const DWORD width = s->landscapeBand ? b.height / 8 : b.stride;
    DWORD pending = 0;
    if (s->bandIndex == 0) {
        std::memset(s->raster.seedRow, 0, s->raster.seedBytes);
        WriteEscape(s, '*', 'b', 'M', kMethodRowGroups);
        pending = at.top;
    }
    // The rows the printer has had: the top blank rows, then every band's rows.
    DWORD r = DWORD(s->bandIndex) * s->bandHeight + at.top;
    auto blank = [&](DWORD rows) {
        if (!pending) std::memset(s->raster.seedRow, 0, width);
        pending += rows;
        r += rows;
    };
    auto flushPending = [&] {
        if (pending) SendBlankTransfers1030(s, pending, r);
        pending = 0;
    };
    // Rows into transfers behind the two head bytes; a transfer that begins
    // at a multiple of 128 rows codes its first row without the seed. One that
    // might pass the buffer goes out and the rows go on in the next.
    BYTE* data = buffer + 2;
    const DWORD room = kRotationScratch - 2;
    DWORD used = 0, rows = 0;
    RowCoder coder(s, width, at.start, OutputLimit(s));
    auto open = [&] {
        used = rows = 0;
        coder = RowCoder(s, width, at.start, OutputLimit(s));
    };
    auto close = [&] {
        if (rows) WriteRasterRowWithHead(s, data, SHORT(used), BYTE(rows));
        used = rows = 0;
    };
    // A row into the open transfer, which goes first when the row might not fit: a row of the
    // band as the engine drew it (made white), or a turned row readable up to `end`.
    auto put = [&](const BYTE* row, const BYTE* end, DWORD t, BYTE* raw) {
        if (rows && used + WorstRowBytes(t ? coder.Length(t) : 1, at.start) > room) {
            close();
            coder = RowCoder(s, width, at.start, OutputLimit(s));
        }
        const bool first = rows == 0 && r % kGroupRows == 0;
        used += raw ? coder.CodeRaw(raw, b.end, t, data + used, !first) : coder.Code(row, end, t, data + used, !first);
        ++rows;
        ++r;
    };
    if (!s->landscapeBand) {
        const DWORD height = PortraitRows(s, b);
        for (DWORD y = 0; y < height;) {
            const DWORD t = InkLength(b.Row(y), width);
            if (!t) {
                blank(1);
                ++y;
                continue;
            }
            flushPending();
            const DWORD left = height - y;
            DWORD k = kGroupRows - r % kGroupRows;
            const DWORD limit = left >= kMaxTransferRows ? kMaxTransferRows : left;
            if (k > limit) k = limit;
            open();
            for (DWORD i = 0; i < k; ++i) {
                BYTE* raw = b.Row(y + i);
                put(raw, b.end, i ? InkLength(raw, width) : t, raw);
            }
            close();
            y += k;
        }
    } else {
        const DWORD columns = RotatedColumns(s, b);
        TurnedColumns turned(s, b, columns, false);
        for (DWORD c = 0; c < columns; ++c) {
            const BYTE* turnedRows = turned.Column(c);
            if (!turnedRows) {
                blank(8);
                continue;
            }
            flushPending();
            // A strip that would cross a multiple of 128 rows goes in two transfers.
            const DWORD split = r % kGroupRows > kGroupRows - 8 ? kGroupRows - r % kGroupRows : 8;
            open();
            for (DWORD i = 0; i < 8; ++i) {
                if (i == split) {
                    close();
                    open();
                }
                const BYTE* row = turnedRows + i * turned.Pitch();
                put(row, turned.End(), TrimmedRowLength(row, width), nullptr);
            }
            close();
        }
    }
    if (!last) {
        flushPending();
    } else if (!pending) {
        SendBlankTransfers1030(s, 1, r);
    }
    WhitenOffPage(s, b);
}

}  // namespace quorvel::driver::render
