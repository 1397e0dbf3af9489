// Reading bitmap files into the watermark's packed bitmap.
#include "bmp.h"

#include "sheet_context.h"
#include "values.h"

#include <quorvel/core/file.h>
#include <quorvel/core/path.h>
#include <quorvel/ui/codes.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace quorvel::driver::ui {

namespace {

DWORD U32(const BYTE* p) { return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24); }
WORD U16(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }
void Put32(BYTE* p, DWORD v)
{
    for (int i = 0; i < 4; ++i) p[i] = BYTE(v >> (8 * i));
}

// Expands run-length encoded rows into `rows` (zeroed, `stride` a row);
// false when a run passes the row, a row passes the height, or the data ends
// before the end-of-bitmap code.
bool ExpandRle(const BYTE* data, size_t size, bool four, LONG width, LONG height, DWORD stride, BYTE* rows)
{
    size_t i = 0;
    LONG x = 0, y = 0;
    // A nibble of a 4-bit row.
    auto nibble = [](BYTE* row, LONG at, BYTE index) {
        BYTE& b = row[at / 2];
        b = (at & 1) ? BYTE((b & 0xF0) | (index & 0x0F)) : BYTE((b & 0x0F) | (index << 4));
    };
    for (;;) {
        if (i + 2 > size) return false;  // no end-of-bitmap code
        const BYTE count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) {
            if (y >= height || x + count > width) return false;
            BYTE* row = rows + std::size_t(y) * stride;
            if (!four) {
                std::memset(row + x, value, count);
            } else if (!(x & 1)) {
                // From a whole byte on the pairs are the value itself.
                std::memset(row + x / 2, value, std::size_t(count / 2));
                if (count & 1) nibble(row, x + count - 1, value >> 4);
            } else {
                for (int k = 0; k < count; ++k) nibble(row, x + k, (k & 1) ? value & 0x0F : value >> 4);
            }
            x += count;
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
            if (y > height) return false;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // delta
            if (i + 2 > size) return false;
            x += data[i];
            y += data[i + 1];
            i += 2;
            if (x > width || y > height || (y == height && x > 0)) return false;
        } else {  // an absolute run, padded to 16 bits
            const size_t bytes = four ? (value + 1u) / 2u : value;
            if (i + bytes > size || y >= height || x + value > width) return false;
            BYTE* row = rows + std::size_t(y) * stride;
            if (!four) {
                std::memcpy(row + x, data + i, value);
            } else {
                for (int k = 0; k < value; ++k) {
                    const BYTE b = data[i + std::size_t(k / 2)];
                    nibble(row, x + k, (k & 1) ? b & 0x0F : b >> 4);
                }
            }
            x += value;
            i += bytes + (bytes & 1);
        }
    }
}

}  // namespace

BitmapInfo ReadBitmapInfo(const BYTE* p)
{
    BitmapInfo info;
    if (!p) return info;
    info.width = LONG(U32(p + 4));
    info.height = LONG(U32(p + 8));
    info.bitCount = U16(p + 14);
    info.xPelsPerMeter = LONG(U32(p + 24));
    info.yPelsPerMeter = LONG(U32(p + 28));
    info.colours = U32(p + 32);
    return info;
}

DWORD BitmapStride(const BitmapInfo& info)
{
    return DWORD(((std::uint64_t(info.width) * info.bitCount + 31) / 32) * 4);
}

DWORD BitmapBitsOffset(const BitmapInfo& info) { return kBitmapInfoSize + 4 * info.colours; }

namespace {

// The checks of a file's bytes and where its parts lie.
struct Layout {
    const BYTE* info;
    DWORD headerSize;
    LONG width, height;
    WORD bits;
    DWORD compression, imageSize;
    std::uint64_t table, bitsAt, stride, rowsBytes;
};

bool Check(const BYTE* data, size_t size, Layout* l)
{
    if (!data || size < kBitmapFileHeaderSize || data[0] != 'B' || data[1] != 'M') return false;
    const DWORD pixelOffset = U32(data + 10);
    const BYTE* info = data + kBitmapFileHeaderSize;
    const size_t rest = size - kBitmapFileHeaderSize;
    if (rest < kBitmapInfoSize) return false;
    const DWORD headerSize = U32(info);
    const std::int64_t width = LONG(U32(info + 4)), height = LONG(U32(info + 8));
    const WORD planes = U16(info + 12), bits = U16(info + 14);
    const DWORD compression = U32(info + 16), imageSize = U32(info + 20), used = U32(info + 32);
    if (headerSize < kBitmapInfoSize || headerSize > rest) return false;
    if (planes != 1 || width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return false;
    if (!(compression == BI_RGB || (compression == BI_RLE8 && bits == 8) || (compression == BI_RLE4 && bits == 4)))
        return false;
    const std::uint64_t most = bits == 24 ? 0 : (1ull << bits);
    const std::uint64_t table = bits == 24 ? 0 : (used ? used : most);
    if (table > most) return false;
    const std::uint64_t tableEnd = std::uint64_t(headerSize) + 4 * table;
    if (tableEnd > rest) return false;
    std::uint64_t bitsAt = tableEnd;
    if (pixelOffset) {
        if (pixelOffset < kBitmapFileHeaderSize || pixelOffset - kBitmapFileHeaderSize < tableEnd) return false;
        bitsAt = pixelOffset - kBitmapFileHeaderSize;
        if (bitsAt > rest) return false;
    }
    const std::uint64_t available = rest - bitsAt;
    const std::uint64_t stride = ((std::uint64_t(width) * bits + 31) / 32) * 4;
    const std::uint64_t rowsBytes = stride * std::uint64_t(height);
    if (compression == BI_RGB ? available < rowsBytes : available < imageSize) return false;
    *l = Layout{info,      headerSize, LONG(width), LONG(height), bits,     compression,
                imageSize, table,      bitsAt,      stride,       rowsBytes};
    return true;
}

// The packed header of a checked file: 40 bytes, uncompressed, the table's count.
void PackHeader(BYTE* out, const Layout& l)
{
    std::memmove(out, l.info, kBitmapInfoSize);
    Put32(out, kBitmapInfoSize);
    Put32(out + 16, BI_RGB);
    Put32(out + 20, DWORD(l.rowsBytes));
    Put32(out + 32, DWORD(l.table));
    Put32(out + 36, 0);
}

std::uint64_t PackedSize(const Layout& l) { return kBitmapInfoSize + 4 * l.table + l.rowsBytes; }

// A packed bitmap of its own memory (malloc), or none.
BYTE* Pack(const Layout& l)
{
    const std::uint64_t total = PackedSize(l);
    auto* out = static_cast<BYTE*>(l.compression == BI_RGB ? std::malloc(std::size_t(total))
                                                           : std::calloc(1, std::size_t(total)));
    if (!out) return nullptr;
    PackHeader(out, l);
    std::memcpy(out + kBitmapInfoSize, l.info + l.headerSize, std::size_t(4 * l.table));
    BYTE* rows = out + kBitmapInfoSize + 4 * l.table;
    const BYTE* pixels = l.info + l.bitsAt;
    if (l.compression == BI_RGB) {
        std::memcpy(rows, pixels, std::size_t(l.rowsBytes));
    } else if (!ExpandRle(pixels, l.imageSize, l.compression == BI_RLE4, l.width, l.height, DWORD(l.stride), rows)) {
        std::free(out);
        return nullptr;
    }
    return out;
}

// The bytes of a checked file that its bitmap takes, from the file header on.
std::uint64_t BitmapBytes(const Layout& l)
{
    return kBitmapFileHeaderSize + l.bitsAt + (l.compression == BI_RGB ? l.rowsBytes : l.imageSize);
}

// The packed bitmap (its own memory, malloc) of a file of `size` bytes that
// `read(to, n)` reads on from its start, or none. The headers come first:
// checked against the file's size (the check reads nothing past them) they
// say how much to read, so a file that holds less is refused unread and what
// lies past the pixels is never read.
template <class Read>
BYTE* LoadBitmap(std::uint64_t size, Read read, DWORD* packedSize, DWORD* colours)
{
    BYTE head[kBitmapFileHeaderSize + kBitmapInfoSize];
    Layout l{};
    if (size < sizeof head || !read(head, sizeof head) || !Check(head, std::size_t(size), &l)) return nullptr;
    const std::uint64_t take = BitmapBytes(l);
    auto* data = take <= SIZE_MAX ? static_cast<BYTE*>(std::malloc(std::size_t(take))) : nullptr;
    if (!data) return nullptr;
    std::memcpy(data, head, sizeof head);
    if (!read(data + sizeof head, take - sizeof head) || !Check(data, std::size_t(take), &l)) {
        std::free(data);
        return nullptr;
    }
    BYTE* packed = data;
    if (l.compression == BI_RGB && l.headerSize == kBitmapInfoSize && l.bitsAt == kBitmapInfoSize + 4 * l.table) {
        // Laid out as the packed bitmap already: moved down over the file header, no copy.
        std::memmove(data, data + kBitmapFileHeaderSize, std::size_t(PackedSize(l)));
        l.info = data;
        PackHeader(data, l);
    } else {
        packed = Pack(l);
        std::free(data);
        if (!packed) return nullptr;
    }
    *packedSize = DWORD(PackedSize(l));
    *colours = DWORD(l.table);
    return packed;
}

// Reads `n` bytes at the file's position in pieces of at most 32767.
bool ReadPieces(HANDLE h, BYTE* to, std::uint64_t n)
{
    std::uint64_t done = 0;
    while (done < n) {
        DWORD got = 0;
        const DWORD piece = DWORD(std::min<std::uint64_t>(kBitmapReadPiece, n - done));
        if (!ReadFile(h, to + done, piece, &got, nullptr) || got != piece) return false;
        done += got;
    }
    return true;
}

}  // namespace

bool ParseBitmapFile(const BYTE* data, size_t size, std::vector<BYTE>* packed, DWORD* colours)
{
    if (!data) return false;
    std::size_t at = 0;
    auto read = [&](BYTE* to, std::uint64_t n) {
        if (n > size - at) return false;
        std::memcpy(to, data + at, std::size_t(n));
        at += std::size_t(n);
        return true;
    };
    DWORD bytes = 0;
    BYTE* out = LoadBitmap(size, read, &bytes, colours);
    if (!out) return false;
    packed->assign(out, out + bytes);
    std::free(out);
    return true;
}

BitmapLoad ReadBitmapFile(const char* windowsPath, BYTE** packed, DWORD* packedSize, DWORD* colours)
{
    *packed = nullptr;
    const std::optional<std::filesystem::path> host = windowsPath ? path::Resolve(windowsPath) : std::nullopt;
    struct stat st;
    if (!host || ::stat(host->c_str(), &st) != 0) return BitmapLoad::kCannotOpen;
    // A FIFO or a device would hang the open or the read: refused unopened.
    if (!S_ISREG(st.st_mode)) return BitmapLoad::kInvalid;
    HANDLE h = CreateFile(windowsPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return BitmapLoad::kCannotOpen;
    LONG high = 0;
    const DWORD low = SetFilePointer(h, 0, &high, FILE_END);
    const bool sized = !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) &&
                       SetFilePointer(h, 0, nullptr, FILE_BEGIN) == 0;
    const std::uint64_t size = sized ? (std::uint64_t(DWORD(high)) << 32) | low : 0;
    *packed = LoadBitmap(
        size, [h](BYTE* to, std::uint64_t n) { return ReadPieces(h, to, n); }, packedSize, colours);
    CloseHandle(h);
    return *packed ? BitmapLoad::kLoaded : BitmapLoad::kInvalid;
}

bool LoadWatermarkBitmap(const char* windowsPath, SheetContext* context, bool boxes)
{
    BYTE* packed = nullptr;
    DWORD size = 0, colours = 0;
    const BitmapLoad r = ReadBitmapFile(windowsPath, &packed, &size, &colours);
    WatermarkState& w = context->watermark;
    if (r != BitmapLoad::kCannotOpen) {
        std::free(w.bitmap);
        w.bitmap = nullptr;
        w.bitmapSize = 0;
        w.colourCount = 0;
    }
    if (r == BitmapLoad::kLoaded) {
        w.bitmap = packed;
        w.bitmapSize = size;
        w.colourCount = colours;
        ++w.bitmapGeneration;
        return true;
    }
    if (boxes)
        ContextBox(context, nullptr, kTextBitmapAdvice, kTextCannotLoadBitmap,
                   quorvel::ui::MB_OK | quorvel::ui::MB_ICONHAND);
    return false;
}

}  // namespace quorvel::driver::ui
