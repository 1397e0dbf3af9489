// PCL raster graphics: start and end, transfers in methods 0, 1, 2, 3 and 9 and the maker's
// 1027 (word blocks placed by their headers), 1028 (one counted row a transfer) and 1030 (groups
// of counted rows), the y offset, and where each row lands on the physical page.
#include "decoder_private.h"

#include <quorvel/sim/prnstream/rows.h>

#include <algorithm>
#include <cmath>

namespace quorvel::sim::prnstream::detail {

namespace {

// These values are matched against pcl_.method in RasterTransfer. Methods 1027 and 1030 return
// from that switch by themselves; the other known methods leave a finished row in pcl_.seed for
// the shared draw and advance at its end.
enum Method {
    kMethodNone = 0,
    kMethodRunLength = 1,
    kMethodPackBits = 2,
    kMethodDelta = 3,
    kMethodReplacement = 9,
    kMethodWordBlocks = 1027,
    kMethodCountedRows = 1028,
    kMethodRowGroups = 1030,
};

// Tests whole bytes, including those past the raster width. An empty row has no ink, so
// DrawRasterRow may leave before touching pixels.
bool Ink(const std::vector<std::uint8_t>& row)
{
    return std::any_of(row.begin(), row.end(), [](std::uint8_t b) { return b != 0; });
}

// Each source pixel becomes the page pixels [floor(i s), floor((i + 1) s)).
std::vector<std::uint8_t> Scale(const std::vector<std::uint8_t>& row, std::size_t nbits, double s, std::size_t& out)
{
    // Rounded down like the pixel ranges below, so the last range ends exactly at out. With s =
    // 1.5 three source pixels give 4 page pixels: [0, 1), [1, 3) and [3, 4), without gap or
    // overlap.
    out = static_cast<std::size_t>(std::floor(static_cast<double>(nbits) * s));
    std::vector<std::uint8_t> bits((out + 7) / 8, 0);
    for (std::size_t i = 0; i < nbits; ++i) {
        if (!((row[i / 8] >> (7 - i % 8)) & 1)) continue;
        const auto a = static_cast<std::size_t>(std::floor(static_cast<double>(i) * s));
        const auto b = std::min(out, static_cast<std::size_t>(std::floor(static_cast<double>(i + 1) * s)));
        for (std::size_t j = a; j < b; ++j) bits[j / 8] = static_cast<std::uint8_t>(bits[j / 8] | (0x80 >> (j % 8)));
    }
    return bits;
}

}  // namespace

// Freezes the cursor, registration and resolution that place the graphic's rows; later changes of
// them do not move rows already under way. A second start inside a graphic changes nothing.
// RasterTransfer and RasterOffset call this with mode 0 when no graphic is open.
std::string Decoder::RasterStart(int mode, std::size_t at)
{
    if (pcl_.raster) return "ignored in raster graphics";
    MarkPage(at);
    pcl_.raster = true;
    pcl_.rasterStart = pcl_.cursor;
    pcl_.rasterAtLeftEdge = mode == 0;
    pcl_.rasterRegistration = pcl_.cursorRegistration;
    pcl_.rasterRow = 0;
    // Rows are spaced and scaled by this copy, so a new rasterResolution takes effect at the next
    // start.
    pcl_.rasterSessionResolution = pcl_.rasterResolution;
    pcl_.seed.clear();
    // Used for the returned text: it turns the cursor's internal units into units of pcl_.unit to
    // the inch.
    const double unit = kInch / pcl_.unit;
    return std::string(mode == 0 ? "at the left edge, y " : "at the cursor, ") +
           (mode == 0 ? "" : "x " + Number(pcl_.cursor.x / unit) + " y ") + Number(pcl_.cursor.y / unit) + " at " +
           std::to_string(pcl_.rasterResolution) + " dpi";
}

// The cursor is left where the last AdvanceRasterRow put it.
void Decoder::RasterEnd()
{
    pcl_.raster = false;
    pcl_.seed.clear();
}

// Works the cursor out from the start and the row count instead of adding a step each time, so
// rounding does not pile up. At 300 dpi, row 150 is half an inch from the start.
void Decoder::AdvanceRasterRow()
{
    ++pcl_.rasterRow;
    // In presentation 3 rows go down the physical page, so that direction is first turned into the
    // logical page's axes; it must agree with down in DrawRasterRow.
    const Point step = pcl_.presentation == 3 ? LogicalVector({0, 1}) : Point{0, 1};
    const double row = kInch / pcl_.rasterSessionResolution * static_cast<double>(pcl_.rasterRow);
    pcl_.cursor.y = pcl_.rasterStart.y + step.y * row;
    if (step.x != 0) pcl_.cursor.x = pcl_.rasterStart.x + step.x * row;
}

// Draws pcl_.seed at row rasterRow and does not move on; callers follow it with AdvanceRasterRow,
// so blank rows and rows past the height still take up their space.
void Decoder::DrawRasterRow(std::size_t at)
{
    MarkPage(at);
    // A height of 0 sets no limit. With a height of 100, rows 0 to 99 are drawn.
    if (pcl_.rasterHeight > 0 && pcl_.rasterRow >= pcl_.rasterHeight) return;
    const std::vector<std::uint8_t>& row = pcl_.seed;
    if (!Ink(row)) return;
    std::size_t nbits = row.size() * 8;
    if (pcl_.rasterWidth > 0) nbits = std::min<std::size_t>(nbits, static_cast<std::size_t>(pcl_.rasterWidth));
    Page& page = pcl_.page;
    // Page pixels to one raster pixel: a 300 dpi raster on a 600 dpi page gives 2.
    const double s = static_cast<double>(page.resolution) / pcl_.rasterSessionResolution;
    const double r = page.resolution / kInch;
    Point start = pcl_.rasterStart;
    if (pcl_.rasterAtLeftEdge && pcl_.presentation == 0) start.x = 0;
    Point p = Physical(start);
    p.x += pcl_.rasterRegistration.x * r;
    p.y += pcl_.rasterRegistration.y * r;
    // Must follow the registration added above, as it replaces p.x: here the left edge is the
    // physical page's, not the logical page's.
    if (pcl_.rasterAtLeftEdge && pcl_.presentation == 3) p.x = pcl_.rasterRegistration.x * r;
    const Point along = pcl_.presentation == 3 ? Point{1, 0} : PhysicalVector({1, 0});
    const Point down = pcl_.presentation == 3 ? Point{0, 1} : PhysicalVector({0, 1});
    const double k = static_cast<double>(pcl_.rasterRow);
    const auto clampPixel = [](double v) {
        // Clamped before the cast, because converting a double outside the range of int is
        // undefined.
        return static_cast<int>(std::clamp(std::floor(v), -1.0, kMaxPixels + 1.0));
    };
    if (along.x == 1 && down.y == 1) {
        const int x0 = clampPixel(p.x + 1e-9);
        // Both ends come from the row number, so neighbouring rows meet exactly: with s = 1.5 and
        // p.y = 0, row 1 covers y 1 and 2, and row 2 covers y 3. The 1e-9 keeps a value a hair
        // under a whole number from dropping a pixel.
        const int y0 = clampPixel(p.y + k * s + 1e-9), y1 = clampPixel(p.y + (k + 1) * s + 1e-9);
        if (s == 1) {
            InkBits(page, budget_, x0, y0, row.data(), nbits);
            return;
        }
        std::size_t scaledBits = 0;
        const std::vector<std::uint8_t> scaled = Scale(row, nbits, s, scaledBits);
        for (int y = y0; y < y1; ++y) InkBits(page, budget_, x0, y, scaled.data(), scaledBits);
        return;
    }
    // A row along another axis of the physical page: pixel by pixel.
    for (std::size_t i = 0; i < nbits; ++i) {
        if (!((row[i / 8] >> (7 - i % 8)) & 1)) continue;
        const double ai = static_cast<double>(i) * s;
        const Point q0{p.x + ai * along.x + k * s * down.x, p.y + ai * along.y + k * s * down.y};
        // The corner opposite q0. The axes may point backwards, hence the min and max below: p =
        // (10, 100), along (0, -1), down (1, 0), s = 2, i = 3, k = 0 give corners (10, 94) and
        // (12, 92).
        const Point q1{q0.x + s * along.x + s * down.x, q0.y + s * along.y + s * down.y};
        FillRect(page, budget_, clampPixel(std::min(q0.x, q1.x) + 1e-9), clampPixel(std::min(q0.y, q1.y) + 1e-9),
                 clampPixel(std::max(q0.x, q1.x) + 1e-9), clampPixel(std::max(q0.y, q1.y) + 1e-9), true);
    }
}

std::string Decoder::RasterOffset(long long rows, std::size_t at)
{
    if (rows < 0) {
        AddFault(at, "negative raster y offset");
        return "";
    }
    std::string detail;
    if (!pcl_.raster) detail = "raster started: " + RasterStart(0, at) + "; ";
    // The loop is capped so that a huge count cannot hold up the decoder; the remainder is added
    // to rasterRow at once, and the cursor catches up at the next AdvanceRasterRow.
    for (long long i = 0; i < rows && i < kMaxPixels + 1; ++i) AdvanceRasterRow();
    if (rows > kMaxPixels) pcl_.rasterRow += rows - kMaxPixels - 1;
    // Skipped rows count as blank, so a following delta row builds on zeros. The seed keeps its
    // length.
    std::fill(pcl_.seed.begin(), pcl_.seed.end(), 0);
    return detail + "skip " + Counted(rows, "row");
}

// The block places itself, so the seed, the row count and the cursor stay as they are. Rows
// decoded before a fault are still drawn.
std::string Decoder::DrawWordBlock(const std::uint8_t* data, std::size_t size, std::size_t at)
{
    WordBlock block;
    const RowResult r = DecodeWordBlock({data, size}, block);
    // The decoder reports offsets within the block; adding the block's distance from in_ makes
    // them offsets in the job.
    if (!r.ok) AddFault(static_cast<std::size_t>(data - in_) + r.faultAt, r.fault);
    if (!ras1200_) AddFault(at, "method 1027 block in a job without RAS1200MODE=TRUE");
    MarkPage(at);
    for (std::size_t j = 0; j < block.rows.size(); ++j)
        InkBits(pcl_.page, budget_, block.left, block.top + static_cast<int>(j), block.rows[j].data(),
                block.rows[j].size() * 8);
    return "block at " + std::to_string(block.left) + "," + std::to_string(block.top) + ": " +
           Counted(block.rowCount, "row") + " of " + Counted(block.words, "word") + ", " +
           Counted(r.commands, "command");
}

std::string Decoder::RasterTransfer(const Param& param)
{
    const std::uint8_t* data = in_ + param.dataOffset;
    const std::size_t n = param.dataSize;
    const std::size_t dataAt = param.dataOffset;
    std::string detail;
    if (!pcl_.raster) detail = "raster started: " + RasterStart(0, param.offset) + "; ";
    const int method = pcl_.method;
    // Read after a possible RasterStart, which resets it, and before the advance, so the text
    // names the row this transfer began at.
    const long long row = pcl_.rasterRow;
    detail += "method " + std::to_string(method);
    auto fault = [&](const RowResult& r) {
        if (!r.ok) AddFault(dataAt + r.faultAt, r.fault);
    };
    // The seed does not shrink: a fresh row of 80 bytes over a seed of 100 clears bytes 80 to 99,
    // so no ink of the old row shows through.
    auto replaceRow = [&](const std::vector<std::uint8_t>& fresh) {
        pcl_.seed.resize(std::max(pcl_.seed.size(), fresh.size()), 0);
        std::copy(fresh.begin(), fresh.end(), pcl_.seed.begin());
        std::fill(pcl_.seed.begin() + static_cast<std::ptrdiff_t>(fresh.size()), pcl_.seed.end(), 0);
    };
    switch (method) {
        case kMethodNone: {
            std::vector<std::uint8_t> fresh(data, data + std::min(n, kMaxRowBytes));
            if (n > kMaxRowBytes) AddFault(dataAt, "row past the widest row");
            replaceRow(fresh);
            break;
        }
        case kMethodRunLength:
        case kMethodPackBits: {
            std::vector<std::uint8_t> fresh;
            const RowResult r =
                method == kMethodPackBits ? DecodePackBits({data, n}, fresh) : DecodeRunLength({data, n}, fresh);
            fault(r);
            replaceRow(fresh);
            break;
        }
        case kMethodDelta: {
            // Decoded in place: the seed holds the previous row on entry and the new one
            // afterwards.
            const RowResult r = DecodeDeltaRow({data, n}, pcl_.seed);
            fault(r);
            detail += ", " + Counted(r.commands, "command");
            break;
        }
        case kMethodReplacement: {
            const RowResult r = ApplyReplacementCommands({data, n}, -1, pcl_.seed);
            fault(r);
            detail += ", " + Counted(r.commands, "command");
            break;
        }
        case kMethodWordBlocks: return DrawWordBlock(data, n, param.offset);
        case kMethodCountedRows: {
            const RowResult r = DecodeCountedRow({data, n}, pcl_.seed);
            fault(r);
            if (r.ok && r.used != n)
                AddFault(dataAt + r.used,
                         "1028 row of " + std::to_string(r.used) + " bytes in a transfer of " + std::to_string(n));
            // Affects the text alone. Testing n first keeps data[0] from being read in an empty
            // transfer.
            detail += n && data[0] == 0xFF ? ", blank row"
                      : n && data[0] == 0  ? ", the seed row again"
                                           : ", " + Counted(r.commands, "command");
            break;
        }
        case kMethodRowGroups: {
            std::vector<std::vector<std::uint8_t>> rows;
            const RowResult r = DecodeRowGroup({data, n}, pcl_.seed, rows);
            fault(r);
            for (const auto& decoded : rows) {
                // DrawRasterRow reads the seed, so each row must be stored there before it is
                // drawn; the last one stays as the seed for the next transfer.
                pcl_.seed = decoded;
                DrawRasterRow(param.offset);
                AdvanceRasterRow();
            }
            return detail + ", rows " + std::to_string(row) + " to " +
                   std::to_string(row + static_cast<long long>(rows.size()) - 1);
        }
        // No row is drawn and the position does not advance.
        default: AddFault(param.offset, "transfer in unknown method " + std::to_string(method)); return detail;
    }
    DrawRasterRow(param.offset);
    AdvanceRasterRow();
    return detail + ", row " + std::to_string(row);
}

}  // namespace quorvel::sim::prnstream::detail
