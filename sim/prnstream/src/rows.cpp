// Raster row readers: method 9 replacement commands, the counted row format of the host stream
// and methods 1028 and 1030, PackBits, run-length and delta rows, method 1027 word blocks, and
// the HP-GL/2 polyline-encoded numbers.
#include <quorvel/sim/prnstream/rows.h>

#include <algorithm>

namespace quorvel::sim::prnstream {

namespace {

// These two count bytes stand for whole rows, so a counted row carries from 1 to 254 replacement
// commands.
constexpr std::uint8_t kBlankRow = 0xFF;   // count byte: the seed becomes all zero
constexpr std::uint8_t kSameRow = 0x00;    // count byte: the row equals the seed
constexpr std::uint8_t kRepeatBit = 0x80;  // replacement command: a repeat, not a literal
// Each of these four is the largest value its bit field in the command byte can hold. A field at
// that value means extension bytes follow, and the value itself still counts in the sum: a literal
// offset of exactly 15 is the field 15 and one extension byte 0.
constexpr unsigned kLiteralOffsetMore = 15;
constexpr unsigned kLiteralCountMore = 7;
constexpr unsigned kRepeatOffsetMore = 3;
constexpr unsigned kRepeatCountMore = 31;
constexpr std::uint8_t kExtensionMore = 0xFF;

// A failed result gives the same position in used and faultAt. It counts from the start of the
// span the decoder was handed, so a caller that passed a subspan has to add its own start.
RowResult Fail(std::size_t at, std::string why)
{
    RowResult r;
    r.ok = false;
    r.faultAt = at;
    r.fault = std::move(why);
    r.used = at;
    return r;
}

// Adds extension bytes (each 255 says another follows) to value; false when the input ends first.
bool Extension(std::span<const std::uint8_t> in, std::size_t& at, std::size_t& value)
{
    // The value comes in holding the full bit field: 15 followed by the bytes 255 and 4 makes 274.
    // A 255 cannot end the run, so a sum that lands on it needs a closing 0.
    for (;;) {
        if (at >= in.size()) return false;
        const std::uint8_t b = in[at++];
        value += b;
        if (b != kExtensionMore) return true;
        if (value > kMaxRowBytes) return true;  // the caller reports the overrun
    }
}

// Only lengthens, and with zeros, so bytes an offset skips beyond the old end read as blank. A
// refused size leaves the row as it was.
bool Grow(std::vector<std::uint8_t>& row, std::size_t size)
{
    if (size > kMaxRowBytes) return false;
    if (row.size() < size) row.resize(size, 0);
    return true;
}

}  // namespace

// Edits the previous row in place: bytes an offset skips keep their old values. A negative count
// runs to the end of the input; otherwise exactly count commands are read and used tells the
// caller where the next data begins. After a failure the earlier commands stay applied to seed.
RowResult ApplyReplacementCommands(std::span<const std::uint8_t> in, int count, std::vector<std::uint8_t>& seed)
{
    RowResult r;
    std::size_t at = 0;
    std::size_t place = 0;  // next byte of the row a command's offset counts from
    for (int n = 0; count < 0 ? at < in.size() : n < count; ++n) {
        const std::size_t start = at;
        // Only a fixed count can get here with no input left, since the open-ended loop tests for
        // it first.
        if (at >= in.size()) return Fail(start, "replacement command count past the data");
        const std::uint8_t head = in[at++];
        std::size_t offset = 0, length = 0;
        const bool repeat = head & kRepeatBit;
        if (repeat) {
            // Two bits of offset, then five of length. 0xA3 followed by 0x00 skips one byte and
            // writes 3 + 2 = 5 zeros.
            offset = (head >> 5) & 0x03;
            length = head & 0x1F;
            if (offset == kRepeatOffsetMore && !Extension(in, at, offset))
                return Fail(start, "repeat offset past the data");
            if (length == kRepeatCountMore && !Extension(in, at, length))
                return Fail(start, "repeat count past the data");
            // Added after the extension test, which needs the raw field. The shortest repeat is
            // therefore two bytes.
            length += 2;
        } else {
            // Four bits of offset, then three of length. 0x12 skips two bytes and copies the 2 + 1
            // = 3 bytes that follow.
            offset = (head >> 3) & 0x0F;
            length = head & 0x07;
            if (offset == kLiteralOffsetMore && !Extension(in, at, offset))
                return Fail(start, "literal offset past the data");
            if (length == kLiteralCountMore && !Extension(in, at, length))
                return Fail(start, "literal count past the data");
            length += 1;
        }
        place += offset;
        if (place + length > kMaxRowBytes || !Grow(seed, place + length))
            return Fail(start, "replacement past the widest row");
        if (repeat) {
            if (at >= in.size()) return Fail(start, "repeat byte past the data");
            std::fill_n(seed.begin() + static_cast<std::ptrdiff_t>(place), length, in[at++]);
        } else {
            if (in.size() - at < length) return Fail(start, "literal bytes past the data");
            std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at), length,
                        seed.begin() + static_cast<std::ptrdiff_t>(place));
            at += length;
        }
        // The next offset counts from the end of this run, not from the start of the row.
        place += length;
        ++r.commands;
    }
    r.used = at;
    return r;
}

// Decodes one row against seed, which then holds the new row and serves as the seed of the next
// one.
RowResult DecodeCountedRow(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& seed)
{
    if (in.empty()) return Fail(0, "row count byte past the data");
    const std::uint8_t count = in[0];
    RowResult r;
    r.used = 1;
    if (count == kSameRow) return r;
    if (count == kBlankRow) {
        // The width is kept; only the contents are cleared.
        std::fill(seed.begin(), seed.end(), 0);
        return r;
    }
    RowResult c = ApplyReplacementCommands(in.subspan(1), count, seed);
    // The inner call counted from the byte after the count byte, so both positions move by one to
    // fit this function's input.
    c.used += 1;
    c.faultAt += 1;
    return c;
}

// Builds the row afresh, with no seed. The bytes 02 41 42 43 FE 00 give 41 42 43 and then three
// zeros.
RowResult DecodePackBits(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& row)
{
    row.clear();
    std::size_t at = 0;
    while (at < in.size()) {
        const std::size_t start = at;
        const auto control = static_cast<std::int8_t>(in[at++]);
        if (control >= 0) {
            const std::size_t n = static_cast<std::size_t>(control) + 1;
            if (in.size() - at < n) return Fail(start, "PackBits literal past the data");
            if (row.size() + n > kMaxRowBytes) return Fail(start, "PackBits row past the widest row");
            row.insert(row.end(), in.begin() + static_cast<std::ptrdiff_t>(at),
                       in.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        } else if (control != -128) {
            // Controls -1 to -127 give 2 to 128 copies. The control -128 matches neither branch
            // and is passed over alone, without a data byte.
            const std::size_t n = static_cast<std::size_t>(1 - control);
            if (at >= in.size()) return Fail(start, "PackBits repeat byte past the data");
            if (row.size() + n > kMaxRowBytes) return Fail(start, "PackBits row past the widest row");
            row.insert(row.end(), n, in[at++]);
        }
    }
    RowResult r;
    r.used = at;
    return r;
}

RowResult DecodeRunLength(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& row)
{
    row.clear();
    // The input is pairs of a count less one and a value, so an odd size leaves a count without
    // its value. It is refused before a pair is decoded, with row already empty.
    if (in.size() % 2) return Fail(in.size() - 1, "run-length pair cut");
    for (std::size_t at = 0; at < in.size(); at += 2) {
        const std::size_t n = static_cast<std::size_t>(in[at]) + 1;
        if (row.size() + n > kMaxRowBytes) return Fail(at, "run-length row past the widest row");
        row.insert(row.end(), n, in[at + 1]);
    }
    RowResult r;
    r.used = in.size();
    return r;
}

RowResult DecodeDeltaRow(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& seed)
{
    std::size_t at = 0, place = 0;
    RowResult r;
    while (at < in.size()) {
        const std::size_t start = at;
        const std::uint8_t head = in[at++];
        // The top three bits give 1 to 8 replacement bytes and the low five the offset: 0x41 skips
        // one byte and replaces three.
        const std::size_t length = static_cast<std::size_t>(head >> 5) + 1;
        std::size_t offset = head & 0x1F;
        // The bytes 1F FF 02 make an offset of 31 + 255 + 2 = 288.
        if (offset == 31) {
            for (;;) {
                if (at >= in.size()) return Fail(start, "delta offset past the data");
                const std::uint8_t b = in[at++];
                offset += b;
                // A sum beyond the widest row ends the loop early; the width test below then
                // refuses it, unless the data runs out first.
                if (b != 0xFF || offset > kMaxRowBytes) break;
            }
        }
        place += offset;
        if (in.size() - at < length) return Fail(start, "delta bytes past the data");
        if (place + length > kMaxRowBytes || !Grow(seed, place + length))
            return Fail(start, "delta past the widest row");
        std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at), length,
                    seed.begin() + static_cast<std::ptrdiff_t>(place));
        at += length;
        place += length;
        ++r.commands;
    }
    r.used = at;
    return r;
}

namespace {

constexpr std::size_t kWordHeader = 9;  // length, left, top, rows, words
constexpr std::uint8_t kWordLiteralTop = 0x7F;
constexpr std::uint8_t kWordRepeatTop = 0x9F;
constexpr std::uint8_t kWordNibbleTop = 0xBF;
constexpr std::uint8_t kWordBytePairTop = 0xDF;  // 0xE0 and up: copy from the row above

unsigned Be16(std::span<const std::uint8_t> in, std::size_t at) { return (unsigned{in[at]} << 8) | in[at + 1]; }

}  // namespace

// Rows build only on rows of the same block, so no seed passes between blocks. After a failure
// block still holds the header fields read and the rows finished so far.
RowResult DecodeWordBlock(std::span<const std::uint8_t> in, WordBlock& block)
{
    block = WordBlock{};
    if (in.size() < kWordHeader) return Fail(0, "1027 block header past the data");
    const unsigned length = Be16(in, 0);
    // The length field does not count its own two bytes.
    if (length + 2 != in.size()) return Fail(0, "1027 block length differs from the transfer");
    block.left = static_cast<int>(Be16(in, 2));
    block.top = static_cast<int>(Be16(in, 4));
    block.rowCount = in[6];
    block.words = static_cast<int>(Be16(in, 7));
    if (block.left % 32) return Fail(2, "1027 block left edge not a multiple of 32");
    if (block.rowCount == 0) return Fail(6, "1027 block without rows");
    if (block.words == 0) return Fail(7, "1027 block of zero width");
    const std::size_t rowBytes = static_cast<std::size_t>(block.words) * 2;
    std::size_t at = kWordHeader;
    RowResult r;
    for (int y = 0; y < block.rowCount; ++y) {
        std::vector<std::uint8_t> row(rowBytes, 0);
        std::size_t w = 0;
        while (w < static_cast<std::size_t>(block.words)) {
            const std::size_t start = at;
            if (in.size() - at < 2) return Fail(start, "1027 row command past the data");
            const std::uint8_t b0 = in[at], b1 = in[at + 1];
            at += 2;
            std::size_t c = 0;
            // A command must yield at least one word and may not run over into the next row, so
            // each row ends exactly on a command.
            auto room = [&](std::size_t n) { return n > 0 && w + n <= static_cast<std::size_t>(block.words); };
            if (b0 <= kWordLiteralTop) {
                // The count sits above four zero bits: 00 30 announces three words, six bytes.
                const unsigned v = (unsigned{b0} << 8) | b1;
                if (v & 0x0F) return Fail(start, "1027 literal count with its low bits set");
                c = v >> 4;
                if (!room(c)) return Fail(start, "1027 literal past the row width");
                if (in.size() - at < 2 * c) return Fail(start, "1027 literal words past the data");
                std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at), 2 * c,
                            row.begin() + static_cast<std::ptrdiff_t>(2 * w));
                at += 2 * c;
            } else if (b0 <= kWordRepeatTop) {
                // The low 13 bits are the count: 80 05 writes the next word five times.
                c = ((unsigned{b0} << 8) | b1) - 0x8000;
                if (!room(c)) return Fail(start, "1027 word repeat past the row width");
                if (in.size() - at < 2) return Fail(start, "1027 repeated word past the data");
                for (std::size_t i = 0; i < c; ++i) {
                    row[2 * (w + i)] = in[at];
                    row[2 * (w + i) + 1] = in[at + 1];
                }
                at += 2;
            } else if (b0 <= kWordNibbleTop) {
                // Bits 4 to 1 are the nibble and bit 0 is the top of a nine-bit count: A7 02 fills
                // 258 words with 0x33.
                const unsigned nibble = (b0 - 0xA0u) >> 1;
                c = ((b0 & 1u) << 8) | b1;
                if (!room(c)) return Fail(start, "1027 nibble run past the row width");
                std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(2 * w), 2 * c,
                            static_cast<std::uint8_t>(nibble * 0x11));
            } else if (b0 <= kWordBytePairTop) {
                // The count is in the first byte and the fill in the second: C4 55 writes four
                // words, eight bytes of 0x55.
                c = b0 - 0xC0u;
                if (!room(c)) return Fail(start, "1027 byte-pair run past the row width");
                std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(2 * w), 2 * c, b1);
            } else {
                c = ((unsigned{b0} << 8) | b1) - 0xE000;
                if (!room(c)) return Fail(start, "1027 copy past the row width");
                // The first row has nothing above it, and back() on an empty vector is undefined.
                if (y == 0) return Fail(start, "1027 copy from above in a block's first row");
                std::copy_n(block.rows.back().begin() + static_cast<std::ptrdiff_t>(2 * w), 2 * c,
                            row.begin() + static_cast<std::ptrdiff_t>(2 * w));
            }
            w += c;
            ++r.commands;
        }
        block.rows.push_back(std::move(row));
    }
    if (at != in.size()) return Fail(at, "1027 block bytes after its last row");
    r.used = at;
    return r;
}

// The seed runs through the whole group and keeps the last row when it returns, so a caller can
// carry it into the next transfer.
RowResult DecodeRowGroup(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& seed,
                         std::vector<std::vector<std::uint8_t>>& rows)
{
    rows.clear();
    if (in.size() < 2) return Fail(0, "1030 transfer head past the data");
    if (in[0] != 0) return Fail(0, "1030 transfer not starting with 0x00");
    const int k = in[1];
    if (k == 0) return Fail(1, "1030 transfer of zero rows");
    std::size_t at = 2;
    RowResult r;
    for (int i = 0; i < k; ++i) {
        RowResult row = DecodeCountedRow(in.subspan(at), seed);
        // The row's fault position is moved from its subspan to the whole transfer.
        if (!row.ok) return Fail(at + row.faultAt, row.fault);
        at += row.used;
        r.commands += row.commands;
        // A copy, because the next row edits seed again. Rows can differ in length when a later
        // one widens it.
        rows.push_back(seed);
    }
    if (at != in.size()) return Fail(at, "1030 transfer bytes after its last row");
    r.used = at;
    return r;
}

// Reads one number, least significant digit first. On false, value and used are left untouched,
// and a bad byte looks the same as input that ends too soon.
bool DecodePeNumber(std::span<const std::uint8_t> in, bool sevenBit, long long& value, std::size_t& used)
{
    const unsigned base = sevenBit ? 32 : 64;
    // The range a byte falls in tells whether it ends the number. With base 64, 63 to 126 continue
    // and 191 to 254 end; with base 32, 63 to 94 continue and 95 to 126 end.
    const unsigned lastLow = sevenBit ? 95 : 191;
    unsigned long long magnitude = 0, scale = 1;
    for (std::size_t at = 0; at < in.size(); ++at) {
        const std::uint8_t b = in[at];
        unsigned digit;
        bool last;
        if (b >= 63 && b < 63 + base) {
            digit = b - 63u;
            last = false;
        } else if (b >= lastLow && b < lastLow + base) {
            digit = b - lastLow;
            last = true;
        } else {
            return false;
        }
        // Allows seven digits in base 64 and nine in base 32, which keeps magnitude far below
        // overflow.
        if (scale > (1ull << 40)) return false;  // longer than any coordinate
        magnitude += digit * scale;
        scale *= base;
        if (last) {
            // The lowest bit is the sign. In base 64 the bytes 64 and 193 are digits 1 and 2, so
            // magnitude is 1 + 2 * 64 = 129 and the value is -64.
            const long long m = static_cast<long long>(magnitude >> 1);
            value = (magnitude & 1) ? -m : m;
            used = at + 1;
            return true;
        }
    }
    return false;
}

}  // namespace quorvel::sim::prnstream
