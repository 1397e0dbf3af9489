// The raster encoders on device states of the object library: the rotations
// against their definition, the row coders' byte vectors, PackBits, method 9
// and the 1027 word commands read back by the printer-stream decoder's row
// readers, and a seeded property test that hands random bands (ink lengths,
// blank runs, repeated, alternating, worst-case and wide rows) to every
// encoder and decodes what it sent.
#include "job_fixture.h"

#include <quorvel/core/hex.h>
#include <quorvel/sim/prnstream/decode.h>
#include <quorvel/sim/prnstream/rows.h>
#include <quorvel/testing/pbm.h>

#include "nup.h"
#include "output.h"
#include "pcl.h"
#include "raster.h"
#include "raster_private.h"

#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

using namespace quorvel::driver::render;
using quorvel::testing::Bitmap;
using render_test::FromPage;
using render_test::Rig;
using render_test::RootedTest;
namespace prn = quorvel::sim::prnstream;

namespace {

// QUORVEL_RASTER_SIMD=sse2 or avx2: the kernels' 16- or 32-byte forms where the processor has wider ones.
[[maybe_unused]] const bool kNarrowKernels = [] {
    const char* simd = std::getenv("QUORVEL_RASTER_SIMD");
    const std::string form = simd ? simd : "";
    if (form == "sse2") LimitKernels(16);
    if (form == "avx2") LimitKernels(32);
    return form == "sse2" || form == "avx2";
}();

}  // namespace

namespace {

using Bytes = std::vector<BYTE>;

bool Has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::string Hex(const BYTE* p, size_t n) { return quorvel::HexString(p, n, quorvel::HexCase::Upper, " "); }
std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

// The definition: counter-clockwise, output row r is source column 7 - r read
// downward; clockwise, output row r is source column r read upward; the first
// pixel read goes into the top bit.
std::array<BYTE, 8> Turned(const std::array<BYTE, 8>& in, bool clockwise)
{
    std::array<BYTE, 8> out{};
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) {
            const int row = clockwise ? 7 - k : k, column = clockwise ? r : 7 - r;
            if ((in[size_t(row)] >> (7 - column)) & 1) out[size_t(r)] = BYTE(out[size_t(r)] | (0x80 >> k));
        }
    return out;
}

class RenderRaster : public RootedTest {
protected:
    std::string Devmode(const std::string& description, int resolution, std::vector<std::string> edits = {})
    {
        const DWORD fields = folder.DefaultFields(description) | quorvel::driver::description::DM_PRINTQUALITY;
        char head[32];
        std::snprintf(head, sizeof head, "dmFields=0x%X", fields);
        edits.insert(edits.begin(), {head, "dmPrintQuality=" + std::to_string(resolution)});
        return folder.Devmode(description, edits, "raster" + std::to_string(++devmodes_) + ".dm");
    }

private:
    int devmodes_ = 0;
};

// A device of the object library with a band of any size the test wants: the
// band's fields, a compression buffer with room for its rotated rows, and the
// seed row are its own.
class BandBench {
public:
    BandBench(const std::string& description, const std::string& devmode) : rig(description, devmode)
    {
        ok = rig.Enable() && rig.EnableSurface();
        s = rig.state;
    }
    ~BandBench() { Drop(); }

    // A band of w x h pixels, white. Portrait: rows on the page; landscape:
    // w pixel columns on the page (the bitmap rounded up to 32), h rows.
    SURFOBJ* Band(int w, int h, bool landscape)
    {
        auto in = rig.Scope();
        Drop();
        const LONG cx = landscape ? (w + 31) / 32 * 32 : w, cy = landscape ? (h + 7) / 8 * 8 : h;
        bitmap_ = EngCreateBitmap(SIZEL{cx, cy}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
        band = EngLockSurface(reinterpret_cast<HSURF>(bitmap_));
        std::memset(band->pvBits, 0xFF, band->cjBits);
        s->landscapeBand = landscape;
        s->bandIndex = 0;
        s->bandCount = 1;
        s->bandHeight = WORD(landscape ? cx : cy);
        s->lastBandHeight = WORD(landscape ? w : h);
        s->bandExtent = WORD(landscape ? w : h);
        const DWORD rotated = DWORD(cy) / 8, line = DWORD(band->lDelta);
        DeviceFree(s, s->compressionBuffer);
        s->compressionBufferSize = 25600 + 8 * rotated + 10240;
        s->compressionBuffer = static_cast<BYTE*>(DeviceAlloc(s, s->compressionBufferSize));
        EXPECT_TRUE(AllocateRasterRows(s, std::max(line, rotated)));
        width = w;
        height = h;
        return band;
    }

    // Ink (1) of the picture into the band as the engine draws it (0 bits).
    void Draw(const Bitmap& ink)
    {
        for (int y = 0; y < ink.height; ++y) {
            BYTE* row = static_cast<BYTE*>(band->pvScan0) + y * band->lDelta;
            for (size_t k = 0; k < ink.stride; ++k) row[k] = BYTE(~ink.Row(y)[k]);
        }
    }

    bool White() const
    {
        const BYTE* p = static_cast<const BYTE*>(band->pvBits);
        for (ULONG i = 0; i < band->cjBits; ++i)
            if (p[i] != 0xFF) return false;
        return true;
    }

    // The band through one encoder, as DrvNextBand places the cursor first.
    std::string Encode(void (*encoder)(DeviceState*, SURFOBJ*), int cursorX = -1)
    {
        auto in = rig.Scope();
        rig.sink.bytes.clear();
        s->outputEnabled = 1;
        s->rasterX = s->rasterY = -1;
        s->rasterStarted = 0;
        if (IsPcl(s)) {
            if (s->landscapeBand)
                SetCursorX(s, SHORT((cursorX < 0 ? s->bandExtent : cursorX) << s->lowResolutionShift));
            else
                SetCursorY(s, 0);
        }
        encoder(s, band);
        FlushOutput(s);
        s->outputEnabled = 0;
        return rig.sink.bytes;
    }

    Rig rig;
    bool ok = false;
    DeviceState* s = nullptr;
    SURFOBJ* band = nullptr;
    int width = 0, height = 0;

private:
    void Drop()
    {
        if (!band) return;
        auto in = rig.Scope();
        EngUnlockSurface(band);
        EngDeleteSurface(reinterpret_cast<HSURF>(bitmap_));
        band = nullptr;
    }
    HBITMAP bitmap_ = nullptr;
};

// Random rows of the kinds encoders meet: ink of every length, blank runs,
// repeats of the row before, alternating and worst-case patterns, noise.
Bitmap RandomInk(std::mt19937& g, int w, int h)
{
    Bitmap b(w, h);
    const size_t n = b.stride;
    auto pick = [&](int k) { return int(std::uniform_int_distribution<int>(0, k - 1)(g)); };
    auto byte = [&] { return BYTE(pick(256)); };
    for (int y = 0; y < h; ++y) {
        BYTE* row = b.Row(y);
        const int kind = pick(10);
        const size_t t = n ? size_t(pick(int(n)) + 1) : 0;
        switch (kind) {
            case 0: break;  // blank
            case 1: {       // a blank run
                const int k = pick(60);
                y += k;
                break;
            }
            case 2:
                if (y) std::memcpy(row, b.Row(y - 1), n);
                break;
            case 3:  // alternating
                for (size_t i = 0; i < t; ++i) row[i] = (i + y) % 2 ? 0xAA : 0x55;
                break;
            case 4:  // x y y runs against the row before's complement
                for (size_t i = 0; i < t; ++i) row[i] = i % 3 ? 0xF0 : 0x0F;
                if (y % 2)
                    for (size_t i = 0; i < t; ++i) row[i] = BYTE(~row[i]);
                break;
            case 5:  // AA 00 / 55 00
                for (size_t i = 0; i < t; ++i) row[i] = i % 2 ? 0x00 : (y % 2 ? 0x55 : 0xAA);
                break;
            case 6:  // runs
                for (size_t i = 0; i < t;) {
                    const size_t k = std::min(t - i, size_t(pick(300) + 1));
                    const BYTE v = pick(3) == 0 ? byte() : pick(2) ? 0xFF : 0x00;
                    std::memset(row + i, v, k);
                    i += k;
                }
                break;
            case 7:  // sparse bits
                for (int k = pick(8); k >= 0; --k) row[size_t(pick(int(t)))] = BYTE(1 << pick(8));
                break;
            case 8:  // a change or two from the row before
                if (y) std::memcpy(row, b.Row(y - 1), n);
                row[size_t(pick(int(n)))] ^= byte();
                break;
            default:
                for (size_t i = 0; i < t; ++i) row[i] = byte();
        }
        if (w % 8) row[n - 1] &= BYTE(0xFF << (8 - w % 8));
    }
    return b;
}

struct Decoding {
    prn::Decoded decoded;
    Bitmap page;
};

Decoding DecodeFragment(const std::string& bytes, const DeviceState* s, int pageWidth, int pageHeight)
{
    prn::Options o;
    o.wholeJob = false;
    const LONG r = PrintResolution(s);
    if (!IsPcl(s)) {
        o.start.language = prn::Language::Host;
        o.start.hostResolution = int(r);
    } else {
        o.start.language = prn::Language::Pcl;
        o.start.unit = r >= 600 ? 600 : 300;
        o.start.rasterResolution = r == 1200 ? 600 : int(r);
        o.start.ras1200 = r == 1200;
        o.start.orientation = s->landscapeBand ? 1 : 0;
        o.pageWidth = pageWidth;
        o.pageHeight = pageHeight;
    }
    Decoding d;
    d.decoded = prn::Decode(bytes, o);
    if (!d.decoded.pages.empty()) d.page = FromPage(d.decoded.pages[0]);
    return d;
}

std::string Faults(const prn::Decoded& d)
{
    std::string out;
    for (const prn::Fault& f : d.faults) out += prn::FaultText(f) + "\n";
    return out;
}

}  // namespace

TEST_F(RenderRaster, RotationsMatchTheirDefinition)
{
    std::mt19937 g(7);
    for (int i = 0; i < 2000; ++i) {
        std::array<BYTE, 8> block;
        for (BYTE& b : block) b = BYTE(g() & (i % 3 ? 0xFF : 0x11));
        for (bool clockwise : {false, true}) {
            std::array<BYTE, 8> turned = block;
            BYTE any = 0;
            for (BYTE b : block) any = BYTE(any | b);
            EXPECT_EQ(clockwise ? RotateBlockClockwise(turned.data()) : RotateBlockCounterClockwise(turned.data()),
                      any);
            ASSERT_EQ(turned, Turned(block, clockwise)) << Hex(block.data(), 8) << (clockwise ? " clockwise" : "");
        }
    }
    // Strips: block j is byte j of every output row (clockwise: from the bottom up).
    const WORD stride = 5, k = 3;
    Bytes column(size_t(stride) * 8 * k, 0);
    for (size_t i = 0; i < column.size(); ++i) column[i] = BYTE(g());
    Bytes ccw(8 * k), cw(8 * k);
    BYTE orAll = 0;
    for (int row = 0; row < 8 * k; ++row) orAll = BYTE(orAll | column[size_t(row) * stride]);
    EXPECT_EQ(RotateStripCounterClockwise(column.data(), ccw.data(), stride, k), orAll);
    EXPECT_EQ(RotateStripClockwise(column.data(), cw.data(), stride, k, 8 * k), orAll);
    for (int j = 0; j < k; ++j) {
        std::array<BYTE, 8> top, bottom;
        for (int m = 0; m < 8; ++m) {
            top[size_t(m)] = column[size_t(8 * j + m) * stride];
            bottom[size_t(m)] = column[size_t(8 * (k - 1 - j) + m) * stride];
        }
        const auto a = Turned(top, false), b = Turned(bottom, true);
        for (int r = 0; r < 8; ++r) {
            EXPECT_EQ(ccw[size_t(r * k + j)], a[size_t(r)]) << j << "," << r;
            EXPECT_EQ(cw[size_t(r * k + j)], b[size_t(r)]) << j << "," << r;
        }
    }
    Bytes blank(size_t(stride) * 8 * k, 0), out(8 * k, 0x5A);
    EXPECT_EQ(RotateStripCounterClockwise(blank.data(), out.data(), stride, k), 0);
    EXPECT_EQ(out, Bytes(8 * k, 0));
}

TEST_F(RenderRaster, TrimmedLengthAndInversion)
{
    struct Case {
        Bytes row;
        DWORD length;
    };
    const Case cases[] = {
        {Bytes(20, 0), 0},
        {{1}, 1},
        {[] {
             Bytes b(30, 0);
             b[16] = 0x80;
             return b;
         }(),
         17},
        {[] {
             Bytes b(30, 0);
             b[29] = 1;
             return b;
         }(),
         30},
        {[] {
             Bytes b(9, 0);
             b[0] = 1;
             return b;
         }(),
         1},
    };
    for (const Case& c : cases) EXPECT_EQ(TrimmedRowLength(c.row.data(), DWORD(c.row.size())), c.length);

    BYTE bits[13];
    for (int i = 0; i < 13; ++i) bits[i] = BYTE(i * 37);
    SURFOBJ so{};
    so.pvBits = bits;
    so.cjBits = sizeof bits;
    InvertBand(&so);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(bits[i], BYTE(~(i * 37)));
}

TEST_F(RenderRaster, CountedRowVectors)
{
    struct Case {
        const char* name;
        Bytes row;
        Bytes seed;
        DWORD start;
        bool seedValid;
        std::string expected;  // empty: only the count byte is checked
        BYTE count;
    };
    auto with = [](size_t n, std::initializer_list<std::pair<size_t, BYTE>> set) {
        Bytes b(n, 0);
        for (auto [i, v] : set) b[i] = v;
        return b;
    };
    Bytes alternating(600, 0);
    for (size_t i = 0; i < alternating.size(); i += 2) alternating[i] = BYTE(i / 2 + 1);
    const Case cases[] = {
        {"a change at index 20", with(30, {{20, 0x5A}}), Bytes(30, 0), 0, true, "01 78 05 5A", 1},
        {"40 equal bytes", Bytes(40, 0x33), Bytes(40, 0), 0, true, "01 9F 07 33", 1},
        {"offset 270", with(272, {{270, 0x11}}), Bytes(272, 0), 0, true, "01 78 FF 00 11", 1},
        {"the row of the seed", Bytes(12, 0x42), Bytes(12, 0x42), 0, true, "00", 0},
        {"the start offset", with(4, {{0, 7}}), Bytes(4, 0), 3, true, "01 18 07", 1},
        {"a literal then a repeat", {1, 2, 3, 3, 3}, Bytes(5, 0), 0, true, "02 01 01 02 81 03", 2},
        {"no usable seed", {9, 0, 0}, {9, 0, 0}, 0, false, "02 00 09 80 00", 2},
        {"more than 253 changes", alternating, Bytes(600, 0), 0, true, "", 254},
    };
    for (const Case& c : cases)
        for (const LONG columns : {168, 600}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(columns));
            Bytes seed = c.seed, out(4096, 0xEE);
            const DWORD n =
                EncodeDeltaRow(c.row.data(), seed.data(), DWORD(c.row.size()), out.data(), c.start, c.seedValid);
            out.resize(n);
            EXPECT_EQ(out[0], c.count) << Hex(out);
            if (!c.expected.empty()) {
                EXPECT_EQ(Hex(out), c.expected);
            }
            // The seed is left as row XOR seed (every byte changed without a seed).
            for (size_t i = 0; i < c.row.size(); ++i)
                EXPECT_EQ(seed[i], c.seedValid ? BYTE(c.row[i] ^ c.seed[i]) : BYTE(0xFF)) << i;
            // The printer's reading: the seed becomes the row, whatever it held before.
            std::vector<uint8_t> printer(c.seed.begin(), c.seed.end());
            if (!c.seedValid)
                for (auto& b : printer) b = 0xA5;
            Bytes padded(c.start, 0);
            padded.insert(padded.end(), c.row.begin(), c.row.end());
            printer.insert(printer.begin(), c.start, 0);
            const prn::RowResult r = prn::DecodeCountedRow(out, printer);
            ASSERT_TRUE(r.ok) << r.fault;
            EXPECT_EQ(r.used, out.size());
            printer.resize(padded.size());
            EXPECT_EQ(Bytes(printer.begin(), printer.end()), padded);
        }
    // The last command of count 254 is a literal to the end of the coded length.
    Bytes seed(600, 0), out(4096);
    const DWORD n = EncodeDeltaRow(alternating.data(), seed.data(), 600, out.data(), 0, true);
    EXPECT_EQ(out[0], 254);
    EXPECT_LT(n, 600u + 600 / 3 + 16);
    EXPECT_EQ(EncodeDeltaRow(alternating.data(), seed.data(), 0, out.data(), 0, true), 1u);
    EXPECT_EQ(out[0], 0xFF);
}

TEST_F(RenderRaster, RowsKeepTheSeedAsThePrinterDoes)
{
    const std::string description = folder.Description("RHBP.PPD");
    BandBench bench(description, Devmode(description, 600));
    ASSERT_TRUE(bench.ok);
    DeviceState* s = bench.s;
    auto in = bench.rig.Scope();
    std::mt19937 g(11);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const DWORD w = 1 + g() % 300, count = 1 + g() % 12, start = g() % 40;
        const Bitmap ink = RandomInk(g, int(w * 8), int(count));
        ASSERT_TRUE(AllocateRasterRows(s, w));
        for (DWORD i = 0; i < w; ++i) s->raster.seedRow[i] = BYTE(g());
        std::vector<uint8_t> printer(s->raster.seedRow, s->raster.seedRow + w);
        printer.insert(printer.begin(), start, 0);
        Bytes out(count * WorstRowBytes(w, start));
        const bool literal = round % 2;
        const DWORD n = literal ? EncodeRowsFirstLiteral(s, ink.bits.data(), out.data(), w, count, start)
                                : EncodeRows(s, ink.bits.data(), out.data(), w, count, start);
        ASSERT_LE(n, out.size());
        std::span<const uint8_t> rest(out.data(), n);
        for (DWORD y = 0; y < count; ++y) {
            const prn::RowResult r = prn::DecodeCountedRow(rest, printer);
            ASSERT_TRUE(r.ok) << r.fault;
            EXPECT_LE(r.used, WorstRowBytes(w, start));
            rest = rest.subspan(r.used);
            printer.resize(start + w);
            if (!literal || y) {
                EXPECT_EQ(Bytes(printer.begin() + start, printer.end()), Bytes(ink.Row(int(y)), ink.Row(int(y)) + w))
                    << "row " << y;
            } else {
                // Without a seed the first row replaces every byte over the full width.
                EXPECT_EQ(Bytes(printer.begin() + start, printer.end()), Bytes(ink.Row(0), ink.Row(0) + w));
            }
            EXPECT_EQ(Bytes(printer.begin(), printer.begin() + start), Bytes(start, 0));
        }
        EXPECT_TRUE(rest.empty());
        EXPECT_EQ(Bytes(s->raster.seedRow, s->raster.seedRow + w), Bytes(printer.begin() + start, printer.end()));
    }
}

// The row coder the encoders use, which finds its runs and segments from bit
// masks, against the byte-by-byte walk: rows of every kind and length (across
// 16- and 64-byte pieces, words with more segments than one vector holds), either way up, seed valid or not, start offsets of
// every extension, a count that meets the command limit; rows that end at the
// end of their memory and outputs with no room to spare (under the address
// sanitizer too). The seed is left holding the row over the coded length and
// nothing past it.
TEST_F(RenderRaster, RowCoderAgreesWithTheByteWalk)
{
    std::mt19937 g(23);
    auto pick = [&](unsigned k) { return unsigned(g() % k); };
    for (int round = 0; round < 4000; ++round) {
        SCOPED_TRACE(round);
        const DWORD length = round < 3000 ? 1 + pick(200) : 1 + pick(1500);
        Bytes seed(length + 64), row(length);
        for (BYTE& b : seed) b = BYTE(g());
        const unsigned kind = pick(7);
        for (DWORD k = 0; k < length; ++k) {
            BYTE v = BYTE(g());
            switch (kind) {
                case 0: break;                                          // noise
                case 1: v = pick(8) ? seed[k] : v; break;               // a change here and there
                case 2: v = pick(6) ? (k ? row[k - 1] : v) : v; break;  // runs
                case 3: v = pick(3) ? seed[k] : BYTE(pick(2) ? 0xFF : 0x00); break;
                case 4: v = BYTE(k % 2 ? 0xAA : 0x55) ^ BYTE(pick(10) ? 0 : 1 << pick(8)); break;
                case 5: v = k % 3 == 2 ? row[k - 1] : BYTE(seed[k] ^ (1 + pick(255))); break;  // 42 segments a word
                default: v = pick(4) ? seed[k] : (k && pick(2) ? row[k - 1] : v);
            }
            row[k] = v;
        }
        const DWORD start = pick(4) ? pick(20) : pick(700);
        const bool valid = pick(5) != 0, flipped = pick(2) != 0;
        const DWORD first = pick(4) ? 0 : 200 + pick(60);
        // The reference: the byte walk on the row with ink as 1 bits.
        Bytes want(WorstRowBytes(length, start) + first * 4 + 64);
        DWORD wantCount = first;
        want.resize(size_t(DeltaCommands(row.data(), seed.data(), length, want.data(), start, valid, &wantCount) -
                           want.data()));
        // The coder, on a row at the very end of its memory, as the engine drew it or not.
        std::vector<BYTE> memory(row.begin(), row.end());
        if (flipped)
            for (BYTE& b : memory) b = BYTE(~b);
        const bool roomy = pick(2) != 0;
        if (roomy) memory.resize(length + 16 + pick(40), 0x5A);
        Bytes got(want.size() + (roomy ? 64 : 0), 0xEE);
        Bytes masks(RowMaskWords(length) * 8);
        Bytes after = seed;
        DWORD gotCount = first;
        BYTE* end = CodeRow(memory.data(), memory.data() + memory.size(), flipped ? 0xFF : 0x00, after.data(), length,
                            got.data(), roomy ? got.data() + got.size() : nullptr, start, valid,
                            reinterpret_cast<std::uint64_t*>(masks.data()), &gotCount);
        ASSERT_LE(end, got.data() + got.size());
        got.resize(size_t(end - got.data()));
        ASSERT_EQ(Hex(got), Hex(want));
        EXPECT_EQ(gotCount, wantCount);
        EXPECT_EQ(Bytes(after.begin(), after.begin() + length), row);
        EXPECT_EQ(Bytes(after.begin() + length, after.end()), Bytes(seed.begin() + length, seed.end()));
    }
}

TEST_F(RenderRaster, PackBitsAndMethod9)
{
    struct Case {
        const char* name;
        Bytes row;
        std::string expected;
    };
    Bytes zeros300(300, 0);
    zeros300[299] = 1;
    const Case cases[] = {
        {"a leading zero", {0, 1, 2}, "00 00 01 01 02"},
        {"leading zeros", {0, 0, 0, 5}, "FE 00 00 05"},
        {"300 leading zeros", zeros300, "81 00 81 00 D6 00 00 01"},
        {"a run", {7, 7, 7, 7, 1}, "FD 07 00 01"},
        {"a literal before a run of three", {1, 2, 3, 3, 3}, "01 01 02 FE 03"},
        {"a pair inside a literal", {1, 2, 2, 3, 4}, "04 01 02 02 03 04"},
        {"a pair before another pair", {1, 2, 2, 3, 3}, "00 01 FF 02 FF 03"},
    };
    for (const Case& c : cases)
        for (const LONG columns : {168, 600}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(columns));
            Bytes out(1024);
            out.resize(PackBitsRow(c.row.data(), DWORD(c.row.size()), out.data()));
            EXPECT_EQ(Hex(out), c.expected);
        }
    // Random rows round-trip, literals and runs at most 128 long.
    std::mt19937 g(3);
    for (int round = 0; round < 500; ++round) {
        Bytes row(1 + g() % 700);
        for (size_t i = 0; i < row.size();) {
            const size_t k = std::min(row.size() - i, size_t(1 + g() % (round % 4 ? 5 : 300)));
            const BYTE v = BYTE(g() % (round % 3 ? 256 : 3));
            for (size_t j = 0; j < k; ++j) row[i + j] = g() % 4 ? v : BYTE(g());
            i += k;
        }
        Bytes out(row.size() * 2 + 16);
        out.resize(PackBitsRow(row.data(), DWORD(row.size()), out.data()));
        EXPECT_LE(out.size(), row.size() + row.size() / 127 + 3);
        std::vector<uint8_t> back;
        const prn::RowResult r = prn::DecodePackBits(out, back);
        ASSERT_TRUE(r.ok) << r.fault;
        ASSERT_EQ(Bytes(back.begin(), back.end()), row) << round;

        Bytes seed(row.size()), delta(row.size() * 2 + 16);
        for (BYTE& b : seed) b = g() % 2 ? BYTE(g()) : 0;
        for (size_t i = 0; i < row.size(); ++i)
            if (g() % 3 == 0) seed[i] = row[i];
        delta.resize(DeltaRowMethod9(row.data(), seed.data(), DWORD(row.size()), delta.data()));
        std::vector<uint8_t> printer(seed.begin(), seed.end());
        const prn::RowResult d = prn::ApplyReplacementCommands(delta, -1, printer);
        ASSERT_TRUE(d.ok) << d.fault;
        EXPECT_LE(d.commands, 254);
        EXPECT_EQ(Bytes(printer.begin(), printer.end()), row) << round;
    }
    // The method rule: more than n / 3 equal neighbours make a row repetitive.
    Bytes pairs150(300), pairs100(300);
    for (size_t i = 0; i < 300; ++i) {
        pairs150[i] = BYTE(i / 2 * 2 + 1);                    // 150 pairs, each equal to its neighbour once
        pairs100[i] = BYTE(i < 200 ? i / 2 * 2 + 1 : i + 7);  // 100 pairs
    }
    auto pairsOf = [](const Bytes& b) {
        int n = 0;
        for (size_t i = 1; i < b.size(); ++i) n += b[i] == b[i - 1];
        return n;
    };
    ASSERT_EQ(pairsOf(pairs150), 150);
    ASSERT_EQ(pairsOf(pairs100), 100);
    EXPECT_TRUE(IsRepetitiveRow(pairs150.data(), 300));
    EXPECT_FALSE(IsRepetitiveRow(pairs100.data(), 300));
}

TEST_F(RenderRaster, WordCommandVectors)
{
    auto words = [](int n, BYTE a, BYTE b) {
        Bytes w;
        for (int i = 0; i < n; ++i) w.insert(w.end(), {a, b});
        return w;
    };
    struct Case {
        const char* name;
        Bytes row;
        std::string expected;
        DWORD left;
    };
    const Case cases[] = {
        {"40 words FFFF", words(40, 0xFF, 0xFF), "BE 28", 0},
        {"20 words 5555", words(20, 0x55, 0x55), "D4 55", 0},
        {"600 words 1111", words(600, 0x11, 0x11), "82 58 11 11", 0},
        {"40 words 1234", words(40, 0x12, 0x34), "80 28 12 34", 0},
        {"one word", {0xAB, 0xCD}, "00 10 AB CD", 0},
        {"a literal before a run of three",
         [&] {
             Bytes b = {1, 2, 3, 4};
             Bytes run = words(3, 9, 9);
             b.insert(b.end(), run.begin(), run.end());
             return b;
         }(),
         "00 20 01 02 03 04", 3},
    };
    for (const Case& c : cases)
        for (const LONG columns : {168, 600}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(columns));
            Bytes out(4096);
            DWORD left = DWORD(c.row.size() / 2);
            out.resize(WordRunCommands(c.row.data(), out.data(), &left));
            EXPECT_EQ(Hex(out), c.expected);
            EXPECT_EQ(left, c.left);
        }
    // A row of 80 bytes 0x00 with two ink bytes in the middle, under a white row.
    Bytes row(80, 0), above(80, 0), out(512);
    row[40] = 0x18;
    row[41] = 0x81;
    out.resize(WordRowDelta(row.data(), above.data(), out.data(), 40));
    EXPECT_EQ(Hex(out), "E0 14 00 10 18 81 E0 13");
}

// The word commands the 1200-dpi encoder writes, found from masks of the row's
// words, against the word-by-word commands: rows of every length with runs,
// triples, words equal to the row above and noise, long runs past the commands'
// limits; a block's first row alone and every other row against the one above.
TEST_F(RenderRaster, WordCommandsAgreeWithTheWordWalk)
{
    std::mt19937 g(41);
    auto pick = [&](unsigned k) { return unsigned(g() % k); };
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        const DWORD n = round < 2900 ? 1 + pick(300) : 2000 + pick(9000);
        Bytes above(2 * n + 64), row(2 * n + 64);
        for (DWORD k = 0; k < 2 * n; ++k) above[k] = BYTE(pick(3) ? 0 : g());
        const unsigned kind = pick(4);
        for (DWORD w = 0; w < n; ++w) {
            BYTE hi = BYTE(g()), lo = BYTE(g());
            const unsigned r = pick(8);
            if (kind == 0 || r < 3) {  // the word above
                hi = above[2 * w];
                lo = above[2 * w + 1];
            } else if (w && r < 6) {  // the word before
                hi = row[2 * w - 2];
                lo = row[2 * w - 1];
            } else if (kind == 1) {
                hi = lo = BYTE(pick(2) ? 0xFF : 0x00);
            } else if (kind == 2) {
                lo = hi;
            }
            row[2 * w] = hi;
            row[2 * w + 1] = lo;
        }
        Bytes want(8 * n + 64), got(8 * n + 64), masks(WordMaskWords(n) * 8);
        auto* bits = reinterpret_cast<std::uint64_t*>(masks.data());
        DWORD wantBytes = 0;
        for (DWORD left = n; left;)
            wantBytes += WordRunCommands(row.data() + 2 * (n - left), want.data() + wantBytes, &left);
        DWORD gotBytes = WordCommands(row.data(), nullptr, n, got.data(), bits);
        ASSERT_EQ(Hex(got.data(), gotBytes), Hex(want.data(), wantBytes)) << "alone";
        wantBytes = WordRowDelta(row.data(), above.data(), want.data(), n);
        gotBytes = WordCommands(row.data(), above.data(), n, got.data(), bits);
        ASSERT_EQ(Hex(got.data(), gotBytes), Hex(want.data(), wantBytes)) << "against the row above";
    }
}

namespace {

// Every encoder a resolution has, with the offsets the Parts place its image at.
struct Road {
    const char* name;
    const char* fixture;
    long caps;
    int resolution;
    std::vector<std::string> edits;
    void (*encoder)(DeviceState*, SURFOBJ*);
};

const Road kRoads[] = {
    {"host 600", "RHBP.PPD", -1, 600, {}, EncodeHostBand},
    {"host 300 without the wake block", "RHBP.PPD", 0x6EC4, 300, {}, EncodeHostBand},
    {"host 150", "RHBP.PPD", -1, 150, {}, EncodeHostBand},
    {"pcl 600", "RPCL.PPD", -1, 600, {}, EncodePclBand},
    {"pcl 300", "RPCL.PPD", -1, 300, {}, EncodePclBand},
    {"pcl 150", "RPCL.PPD", -1, 150, {}, EncodePclBand},
    {"pcl 75", "RPCL.PPD", -1, 75, {}, EncodePclBand},
    {"1028 at 600", "RPCL.PPD", 0x8004, 600, {"CompMode=1"}, EncodeBand1028},
    {"1028 at 300", "RPCL.PPD", 0x8004, 300, {"CompMode=1"}, EncodeBand1028},
    {"1030 at 600", "RPCL.PPD", 0x8004, 600, {"CompMode=0"}, EncodeBand1030},
    {"1030 at 300", "RPCL.PPD", 0x8004, 300, {"CompMode=0"}, EncodeBand1030},
    {"1027", "RPCL.PPD", -1, 1200, {}, EncodeBand1200},
};

// Where band pixel (0, 0) lands on the decoded page, and the page to decode into.
struct Placement {
    int dx, dy, pageWidth, pageHeight;
    int cursorX = -1;  // landscape: where the raster starts, from the page's right edge
};

Placement PlacementFor(const Road& road, const DeviceState* s, SURFOBJ* band, int w, int h)
{
    const bool landscape = s->landscapeBand;
    const int across = landscape ? int(band->sizlBitmap.cy) : w;  // pixels along a sent row
    const int rows = landscape ? w : h;
    if (road.encoder == EncodeHostBand)
        return {int(HostStartOffset(s, band)) * 8, int(TopBlankRows(s, PrintResolution(s))), 0, 0};
    if (road.encoder == EncodeBand1200) {
        StripBounds b;
        ComputeStripBounds(s, &b);
        return {int(b.x), int(b.topBase), int(b.x) + across + 64, int(b.topBase) + rows + 64};
    }
    int dx = 0, dy = 0;
    if (road.encoder != EncodePclBand) {
        const CompressedPlacement p = PlacementOf(s);
        dx = int(p.start) * 8;
        dy = int(p.top);
    }
    // Landscape: the cursor's logical x is its physical row from the page's bottom; the
    // raster starts high enough that its top blank rows and its rows stay on the page.
    const int pageHeight = dy + rows + 64;
    if (!landscape) return {dx, dy, dx + across + 64, pageHeight};
    return {dx, pageHeight - rows, dx + across + 64, pageHeight, rows + dy};
}

}  // namespace

TEST_F(RenderRaster, RandomBandsRoundTripThroughEveryEncoder)
{
    const unsigned seed = std::random_device{}();
    std::printf("raster property seed %u (RENDER_RASTER_SEED=%u repeats it)\n", seed, seed);
    const char* fixed = std::getenv("RENDER_RASTER_SEED");
    std::mt19937 g(fixed ? unsigned(std::strtoul(fixed, nullptr, 10)) : seed);
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        const std::string description = folder.Description(road.fixture, road.caps, "road.PPD");
        BandBench bench(description, Devmode(description, road.resolution, road.edits));
        ASSERT_TRUE(bench.ok);
        DeviceState* s = bench.s;
        ASSERT_EQ(PrintResolution(s), road.resolution);
        // Widths up to A3 across at 1200 dpi (14032 dots); the last rounds are the worst cases, wide.
        const int maxWidth = road.resolution == 1200 ? 14032 : road.resolution * 14032 / 1200;
        for (int round = 0; round < 24; ++round) {
            const bool landscape = round % 2;
            int w = 1 + int(g() % unsigned(maxWidth)), h = 1 + int(g() % 160);
            if (round >= 20) w = maxWidth - int(g() % 8);
            if (landscape) std::swap(w, h);  // w columns of the page, h pixels a rotated row
            if (landscape) w = std::min(w, 64 + int(g() % 200));
            SCOPED_TRACE(std::string(landscape ? "landscape " : "portrait ") + std::to_string(w) + " x " +
                         std::to_string(h) + ", round " + std::to_string(round));
            SURFOBJ* band = bench.Band(w, h, landscape);
            // The page's ink: a portrait band as it is; a landscape one turned as it is sent.
            Bitmap ink =
                RandomInk(g, landscape ? int(band->sizlBitmap.cx) : w, landscape ? int(band->sizlBitmap.cy) : h);
            if (landscape)  // nothing past the page's left edge, which no encoder reads
                for (int y = 0; y < ink.height; ++y)
                    for (int x = 0; x < ink.width - w; ++x) ink.Set(x, y, false);
            bench.Draw(ink);
            // Margins and the paper's fifth value of any size: left starts of every bit offset.
            s->paper.area[0] = DWORD(g() % (40 * 256));
            s->paper.area[3] = s->paper.height - DWORD(g() % (40 * 256));
            s->paper.extra[0] = round % 3 ? DWORD(g() % (30 * 256)) : DWORD(-LONG(g() % 5000));
            s->pageCount = 1;
            const Placement at = PlacementFor(road, s, band, w, h);
            const std::string bytes = bench.Encode(road.encoder, at.cursorX);
            EXPECT_TRUE(bench.White());
            const Decoding d = DecodeFragment(bytes, s, at.pageWidth, at.pageHeight);
            ASSERT_EQ(Faults(d.decoded), "");
            Bitmap want = landscape ? quorvel::testing::QuarterTurn(ink, false) : ink;
            if (ink.Count() == 0) {
                EXPECT_EQ(d.page.Count(), 0);
                continue;
            }
            const auto c =
                quorvel::testing::CompareAt(want, d.page, at.dx, at.dy, render_test::kOutput + "/raster-failures",
                                            std::string(road.name) + "-" + std::to_string(round));
            ASSERT_TRUE(c.same) << c.message;
        }
    }
}

namespace {

// The PCL commands of a fragment, one a line: "ESC*b9m", "ESC*b0W" and the like (data left out).
std::vector<std::string> Commands(const prn::Decoded& d)
{
    std::vector<std::string> out;
    for (const prn::Command& c : d.commands)
        if (c.kind == prn::CommandKind::Parameter || c.kind == prn::CommandKind::Escape)
            out.push_back(c.text.substr(0, c.text.find("  ")));
    return out;
}

// Rows of a band, each a hex byte pattern repeated (or cut) to the row's length; "" is blank.
void Rows(Bitmap& b, int from, const std::vector<Bytes>& rows)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        BYTE* row = b.Row(from + int(i));
        std::memset(row, 0, b.stride);
        for (size_t k = 0; k < b.stride && !rows[i].empty(); ++k) row[k] = rows[i][k % rows[i].size()];
    }
}

}  // namespace

TEST_F(RenderRaster, StandardMethodsRowByRow)
{
    const std::string description = folder.Description("RPCL.PPD");
    BandBench bench(description, Devmode(description, 600));
    ASSERT_TRUE(bench.ok);
    DeviceState* s = bench.s;
    Bytes pairs150(300), pairs100(300);
    for (size_t i = 0; i < 300; ++i) {
        pairs150[i] = BYTE(i / 2 * 2 + 1);
        pairs100[i] = BYTE(i < 200 ? i / 2 * 2 + 1 : i + 7);
    }
    struct Case {
        const char* name;
        std::vector<Bytes> rows;  // from row 0 of a band 300 bytes wide
        std::vector<std::string> commands;
    };
    const Bytes blank, a = {0x81, 0x42, 0x18}, b = {0x3C};
    const Case cases[] = {
        // The first row has no seed; a repeat then costs no data, in method 9.
        {"a repeated row",
         {a, a, a},
         {"ESC*p0Y", "ESC*p0X", "ESC*r1A", "ESC*b0M", "ESC*bW", "ESC*b9M", "ESC*b0W", "ESC*b0W", "ESC*rB"}},
        // Blank rows first: no raster start until the first ink row, which follows a relative move.
        {"a band starting blank",
         {blank, blank, a, b},
         {"ESC*p0Y", "ESC*p0X", "ESC*p+2Y", "ESC*r1A", "ESC*b0M", "ESC*bW", "ESC*b9M", "ESC*bW", "ESC*rB"}},
        // After a skip a row goes without the seed: 150 equal pairs are PackBits, 100 are not.
        {"150 pairs after a skip",
         {a, blank, pairs150},
         {"ESC*p0Y", "ESC*p0X", "ESC*r1A", "ESC*b0M", "ESC*bW", "ESC*rB", "ESC*p+1Y", "ESC*r1A", "ESC*b2M", "ESC*bW",
          "ESC*rB"}},
        {"100 pairs after a skip",
         {a, blank, pairs100},
         {"ESC*p0Y", "ESC*p0X", "ESC*r1A", "ESC*b0M", "ESC*bW", "ESC*rB", "ESC*p+1Y", "ESC*r1A", "ESC*bW", "ESC*rB"}},
    };
    for (const Case& c : cases)
        for (const LONG columns : {168, 600}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(columns));
            bench.Band(2400, int(c.rows.size()), false);
            Bitmap ink(2400, int(c.rows.size()));
            Rows(ink, 0, c.rows);
            bench.Draw(ink);
            const std::string bytes = bench.Encode(EncodePclBand);
            const Decoding d = DecodeFragment(bytes, s, 2400, 64);
            ASSERT_EQ(Faults(d.decoded), "");
            std::vector<std::string> got = Commands(d.decoded);
            // A transfer with data is named by its head alone.
            for (std::string& g : got)
                if (g.rfind("ESC*b", 0) == 0 && g.back() == 'W' && g != "ESC*b0W") g = "ESC*bW";
            EXPECT_EQ(got, c.commands);
            const auto cmp = quorvel::testing::CompareAt(ink, d.page, 0, 0);
            EXPECT_TRUE(cmp.same) << cmp.message;
        }
    // The method after 0 or 2 goes with the row: ESC "*b9m0W" for a repeat.
    bench.Band(2400, 2, false);
    Bitmap ink(2400, 2);
    Rows(ink, 0, {a, a});
    bench.Draw(ink);
    const std::string bytes = bench.Encode(EncodePclBand);
    EXPECT_TRUE(Has(bytes, "\x1B*b9m0W")) << bytes;
}

TEST_F(RenderRaster, HostCentringAndTheSheetLine)
{
    const std::string description = folder.Description("RHBP.PPD");
    BandBench bench(description, Devmode(description, 300));
    ASSERT_TRUE(bench.ok);
    DeviceState* s = bench.s;
    // Rotated rows of 2400 pixels at 300 dpi start 75 >> 3 = 9 bytes in; of 2550, at 0.
    for (const auto& [across, start] : {std::pair{2400, 9u}, std::pair{2550, 0u}}) {
        SURFOBJ* band = bench.Band(64, across, true);
        EXPECT_EQ(HostStartOffset(s, band), start) << across;
        Bitmap ink(int(band->sizlBitmap.cx), int(band->sizlBitmap.cy));
        ink.Set(int(band->sizlBitmap.cx) - 1, 0, true);  // the first sent row's first pixel
        bench.Draw(ink);
        s->pageCount = 2;
        const Decoding d = DecodeFragment(bench.Encode(EncodeHostBand), s, 0, 0);
        ASSERT_EQ(Faults(d.decoded), "");
        const int top = TopBlankRows(s, 300);
        EXPECT_TRUE(d.page.Get(int(start) * 8, top)) << across;
        EXPECT_EQ(d.page.Count(), 1);
    }
}

TEST_F(RenderRaster, HostSheetLineAt600)
{
    const std::string description = folder.Description("RHBP.PPD");
    BandBench bench(description, Devmode(description, 600, {"MultiplePage=2", "BorderLine=2"}));
    ASSERT_TRUE(bench.ok);
    DeviceState* s = bench.s;
    ASSERT_EQ(s->pagesPerSheet, 2);
    // The last band of the sheet's first page: a blank band, then half the bottom
    // margin, one dashed row (4 bytes of ink, 4 blank) and three rows of count 0.
    SURFOBJ* band = bench.Band(64, 800, true);
    s->pageCount = 1;
    s->bandIndex = 1;
    s->bandCount = 2;
    const std::string bytes = bench.Encode(EncodeHostBand);
    EXPECT_TRUE(s->flags & kFlagSheetOpen);
    const Decoding d = DecodeFragment(bytes, s, 0, 0);
    ASSERT_EQ(Faults(d.decoded), "");
    const int blank =
        64 + int(quorvel::driver::description::PointsToDeviceUnits(s->paper.area[1], 600)) / 2 + s->nupGap;
    const int start = int(HostStartOffset(s, band)) * 8;
    ASSERT_EQ(int(d.page.height), blank + 4);
    for (int y = 0; y < d.page.height; ++y)
        for (int x = 0; x < 800 + start; ++x) {
            const bool dash = y >= blank && x >= start && (x - start) / 32 % 2 == 0 && (x - start) / 64 < 800 / 64;
            ASSERT_EQ(d.page.Get(x, y), dash) << x << "," << y;
        }
    // The row's block: one coded row, then three count bytes of 0.
    const std::string tail = bytes.substr(bytes.size() - 3);
    EXPECT_EQ(tail, std::string(3, '\0'));
    // The sheet's second page ends it.
    s->pageCount = 2;
    bench.Encode(EncodeHostBand);
    EXPECT_FALSE(s->flags & kFlagSheetOpen);
}

TEST_F(RenderRaster, CompressedModesAtTheirBoundaries)
{
    const std::string description = folder.Description("RPCL.PPD", 0x8004);
    for (const char* mode : {"CompMode=0", "CompMode=1"}) {
        SCOPED_TRACE(mode);
        BandBench bench(description, Devmode(description, 600, {mode}));
        ASSERT_TRUE(bench.ok);
        DeviceState* s = bench.s;
        const bool rowGroups = std::string(mode) == "CompMode=0";
        // No top rows and no left offset: page rows are band rows.
        s->paper.area[3] = s->paper.height;
        s->paper.area[0] = 0;
        ASSERT_EQ(PlacementOf(s).top, 0u);
        ASSERT_EQ(PlacementOf(s).start, 0u);
        bench.Band(800, 136, false);
        Bitmap ink(800, 136);
        for (int y = 120; y < 136; ++y)
            for (int x = 0; x < 800; x += 3 + y % 5) ink.Set(x, y, true);
        bench.Draw(ink);
        const std::string bytes = bench.Encode(rowGroups ? EncodeBand1030 : EncodeBand1028);
        const Decoding d = DecodeFragment(bytes, s, 800, 200);
        ASSERT_EQ(Faults(d.decoded), "");
        const auto cmp = quorvel::testing::CompareAt(ink, d.page, 0, 0);
        EXPECT_TRUE(cmp.same) << cmp.message;
        if (!rowGroups) {
            // Ink to the band's last row: the page ends on one blank row.
            EXPECT_EQ(bytes.substr(bytes.size() - 6), std::string("\x1B*b1W\xFF"));
            continue;
        }
        // Rows 120 to 127 in one transfer, 128 to 135 in another that needs no seed.
        std::string last;
        bool before = false;
        for (const prn::Command& c : d.decoded.commands) {
            before = before || Has(c.text, "rows 120 to 127 ");
            if (Has(c.text, "rows 128 to 135 ")) last = bytes.substr(c.offset, c.size);
        }
        EXPECT_TRUE(before);
        ASSERT_FALSE(last.empty());
        prn::Options o;
        o.wholeJob = false;
        o.start.language = prn::Language::Pcl;
        o.start.unit = 600;
        o.start.rasterResolution = 600;
        o.start.method = 1030;
        o.start.rasterMode = true;
        o.start.seed = std::vector<uint8_t>(100, 0xA5);
        o.pageWidth = 800;
        o.pageHeight = 8;
        const prn::Decoded alone = prn::Decode(last, o);
        ASSERT_EQ(Faults(alone), "");
        ASSERT_EQ(alone.pages.size(), 1u);
        Bitmap rows(800, 8);
        for (int y = 0; y < 8; ++y) std::memcpy(rows.Row(y), ink.Row(128 + y), rows.stride);
        const auto same = quorvel::testing::CompareAt(rows, FromPage(alone.pages[0]), 0, 0);
        EXPECT_TRUE(same.same) << same.message;
    }
}

TEST_F(RenderRaster, WordBlocksPlacedOnThePage)
{
    const std::string description = folder.Description("RPCL.PPD");
    BandBench bench(description, Devmode(description, 1200));
    ASSERT_TRUE(bench.ok);
    DeviceState* s = bench.s;
    // A white band: nothing at all.
    bench.Band(1000, 50, false);
    EXPECT_EQ(bench.Encode(EncodeBand1200), "\x1B*p0Y");
    // Rows 120 to 135 of the page: two blocks, split at row 128, each left edge a multiple of 32.
    s->paper.area[3] = s->paper.height;  // the top row base 0
    s->paper.area[0] = 3260;             // 212 dots: a left start that is no multiple of 8
    StripBounds b;
    ComputeStripBounds(s, &b);
    ASSERT_EQ(b.topBase, 0);
    ASSERT_NE(b.x % 8, 0);
    bench.Band(1000, 136, false);
    Bitmap ink(1000, 136);
    for (int y = 120; y < 136; ++y)
        for (int x = 300 + y; x < 700; x += 7) ink.Set(x, y, true);
    bench.Draw(ink);
    const std::string bytes = bench.Encode(EncodeBand1200);
    const Decoding d = DecodeFragment(bytes, s, 2000, 200);
    ASSERT_EQ(Faults(d.decoded), "");
    std::vector<std::string> blocks;
    for (const prn::Command& c : d.decoded.commands)
        if (Has(c.text, "block at ")) blocks.push_back(c.text.substr(c.text.find("block at ")));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_TRUE(Has(blocks[0], ",120: 8 rows")) << blocks[0];
    EXPECT_TRUE(Has(blocks[1], ",128: 8 rows")) << blocks[1];
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'A'), 1);  // ESC "*r1A" once for the band
    const auto cmp = quorvel::testing::CompareAt(ink, d.page, int(b.x), 0);
    EXPECT_TRUE(cmp.same) << cmp.message;
}

// Rows whose word commands cost the most against the row above: a literal of
// one word, a copy of one and a run of two in every four words (2.5 bytes a
// word, where a block keeps room for 2 a word) under rows that cost 2: no
// block passes the 25600-byte buffer (the address sanitizer sees any write
// past it), and the page comes back as it was drawn.
TEST_F(RenderRaster, WordBlocksOfTheCostliestRowsStayInTheirBuffer)
{
    const std::string description = folder.Description("RPCL.PPD");
    BandBench bench(description, Devmode(description, 1200));
    ASSERT_TRUE(bench.ok);
    DeviceState* s = bench.s;
    s->paper.area[0] = 0;  // the strip's left start at 0 dots: words of the band are words on the page
    s->paper.extra[0] = 0;
    s->paper.area[3] = s->paper.height;
    StripBounds bounds;
    ComputeStripBounds(s, &bounds);
    ASSERT_EQ(bounds.x, 0);
    ASSERT_EQ(bounds.topBase, 0);
    // 520 words a row: the 21st row of a block, 2.5 bytes a word, is let in 1303 bytes before the end.
    const int w = 8320, h = 128;
    bench.Band(w, h, false);
    // The device's own buffer of a portrait band.
    DeviceFree(s, s->compressionBuffer);
    s->compressionBufferSize = 25600;
    s->compressionBuffer = static_cast<BYTE*>(DeviceAlloc(s, s->compressionBufferSize));
    Bitmap ink(w, h);
    auto put = [&](int y, size_t word, WORD v) {
        ink.Row(y)[2 * word] = BYTE(v >> 8);
        ink.Row(y)[2 * word + 1] = BYTE(v);
    };
    for (int y = 0; y < h; ++y)
        for (size_t j = 0; j < size_t(w / 16); j += 4) {
            if (y % 2) {  // x y y y under p y z q: a literal, a copy, a run of two
                put(y, j, 0x1234);
                for (size_t k = 1; k < 4; ++k) put(y, j + k, 0x5678);
            } else {
                put(y, j, 0xDEF0);
                put(y, j + 1, 0x5678);
                put(y, j + 2, 0x9ABC);
                put(y, j + 3, 0x2468);
            }
        }
    bench.Draw(ink);
    const std::string bytes = bench.Encode(EncodeBand1200);
    const Decoding d = DecodeFragment(bytes, s, w + 64, h + 64);
    ASSERT_EQ(Faults(d.decoded), "");
    size_t blocks = 0;
    for (const prn::Command& c : d.decoded.commands)
        if (Has(c.text, "block at ")) {
            ++blocks;
            EXPECT_LE(c.data.size(), 25600u) << c.text.substr(0, 80);
        }
    EXPECT_GT(blocks, 5u);
    const auto cmp = quorvel::testing::CompareAt(ink, d.page, 0, 0);
    EXPECT_TRUE(cmp.same) << cmp.message;
}

// Ink in a few rectangles of 64 byte columns by 512 rows (a piece of one each),
// so that some column groups have ink above and below rows without any, and
// some none at all.
Bitmap InkIslands(std::mt19937& g, int w, int h)
{
    Bitmap b(w, h);
    auto pick = [&](int k) { return int(std::uniform_int_distribution<int>(0, k - 1)(g)); };
    const int groups = (w / 8 + 63) / 64, slabs = (h + 511) / 512;
    for (int k = 0; k < groups * slabs / 3 + 1; ++k) {
        int group = pick(groups);
        if (group == 1) group = 0;  // the second group from the left without ink
        const int slab = pick(slabs);
        const int y0 = 512 * slab + pick(400), x0 = 512 * group + pick(400);
        for (int y = y0; y < y0 + 1 + pick(100) && y < h; ++y)
            for (int x = x0; x < x0 + 1 + pick(100) && x < w; ++x)
                if (pick(3)) b.Row(y)[x / 8] |= BYTE(0x80 >> (x % 8));
    }
    return b;
}

// Rotated bands are turned in memory of their own: the whole band at once
// with 64-byte registers, else 16 byte columns at a time; without the band's
// memory 64 columns at a time, and without that a column at a time in the
// compression buffer: the same bytes either way, for every encoder (the host's
// 2-up bands turn clockwise), on bands of less than a group and more, of one
// slab of 512 rows and of several with holes.
TEST_F(RenderRaster, RotatedBandsTurnAlikeWithoutTheirMemory)
{
    std::mt19937 g(31);
    struct Case {
        const char* name;
        int road;  // into kRoads
        std::vector<std::string> edits;
        long allocation;  // the turning memory is the band's k-th allocation
    };
    const Case cases[] = {
        {"host", 0, {}, 1},
        {"host 2-up", 0, {"MultiplePage=2"}, 1},
        {"pcl", 3, {}, 1},
        {"1028", 7, {"CompMode=1"}, 1},
        {"1030", 9, {"CompMode=0"}, 1},
        {"1027", 11, {}, 2},
    };
    struct Shape {
        LONG columns, rows;
        bool islands;
    };
    // 21 or 75 byte columns of 250 pixels (31 bytes: an odd count) of rows, random
    // ink; islands on 4 slabs (the last one short), on 2 whole ones of 2 whole groups,
    // and on 17 groups (more than the turn takes side by side; the last one short).
    const Shape shapes[] = {
        {168, 250, false}, {600, 250, false}, {1200, 1700, true}, {1024, 1024, true}, {8400, 600, true}};
    for (const Case& c : cases)
        for (const Shape& shape : shapes) {
            const LONG columns = shape.columns;
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(columns) + " x " + std::to_string(shape.rows));
            const Road& road = kRoads[size_t(c.road)];
            const std::string description = folder.Description(road.fixture, road.caps, "turn.PPD");
            std::vector<std::string> edits = road.edits;
            edits.insert(edits.end(), c.edits.begin(), c.edits.end());
            BandBench bench(description, Devmode(description, road.resolution, edits));
            ASSERT_TRUE(bench.ok);
            DeviceState* s = bench.s;
            SURFOBJ* band = bench.Band(columns, shape.rows, true);
            const int w = int(band->sizlBitmap.cx), h = int(band->sizlBitmap.cy);
            const Bitmap ink = shape.islands ? InkIslands(g, w, h) : RandomInk(g, w, h);
            std::string bytes[2];
            for (int run = 0; run < 2; ++run) {
                bench.Draw(ink);
                s->pageCount = 1;
                s->rasterByteCount = 0;
                if (run) EngFailAllocationAt(c.allocation);
                bytes[run] = bench.Encode(road.encoder);
                EngFailAllocationAt(0);
                EXPECT_TRUE(bench.White());
            }
            EXPECT_GT(bytes[0].size(), 100u);
            EXPECT_TRUE(bytes[1] == bytes[0]) << bytes[1].size() << " bytes against " << bytes[0].size();
        }
}

// Rows that cost the most: x y y runs against their complement, and AA 00 against
// 55 00, every row unlike the one before, on Letter at 600 dpi and across A3 in
// landscape at 600 and 1200 dpi (run under the address sanitizer too): every host
// block within its 25595 bytes, every buffer in bounds, every page exact.
TEST_F(RenderRaster, WorstCaseRowsThroughEveryEncoder)
{
    struct Case {
        const char* name;
        int w, h;
        bool landscape;
        std::vector<int> roads;  // indexes into kRoads
    };
    const Case cases[] = {
        {"Letter at 600 dpi", 4900, 6400, false, {0, 3, 7, 9}},
        {"A3 across at 600 dpi", 2048, 7016, true, {0, 3, 7, 9}},
        {"A3 across at 1200 dpi", 1024, 14032, true, {11}},
    };
    for (const Case& c : cases)
        for (int index : c.roads) {
            const Road& road = kRoads[size_t(index)];
            SCOPED_TRACE(std::string(c.name) + ", " + road.name);
            const std::string description = folder.Description(road.fixture, road.caps, "worst.PPD");
            BandBench bench(description, Devmode(description, road.resolution, road.edits));
            ASSERT_TRUE(bench.ok);
            DeviceState* s = bench.s;
            SURFOBJ* band = bench.Band(c.w, c.h, c.landscape);
            const int bw = int(band->sizlBitmap.cx), bh = int(band->sizlBitmap.cy);
            Bitmap ink(bw, bh);
            for (int y = 0; y < bh; ++y) {
                BYTE* row = ink.Row(y);
                const bool second = (y / 2) % 2, complement = y % 2;
                for (size_t k = 0; k < ink.stride; ++k) {
                    BYTE v = second ? BYTE(k % 2 ? 0x00 : (complement ? 0x55 : 0xAA)) : BYTE(k % 3 ? 0x66 : 0x99);
                    if (!second && complement) v = BYTE(~v);
                    row[k] = v;
                }
                if (bw % 8) row[ink.stride - 1] &= BYTE(0xFF << (8 - bw % 8));
            }
            if (c.landscape)
                for (int y = 0; y < bh; ++y)
                    for (int x = 0; x < bw - c.w; ++x) ink.Set(x, y, false);
            bench.Draw(ink);
            s->pageCount = 2;
            const Placement at = PlacementFor(road, s, band, c.w, c.h);
            const std::string bytes = bench.Encode(road.encoder, at.cursorX);
            EXPECT_TRUE(bench.White());
            const Decoding d = DecodeFragment(bytes, s, at.pageWidth, at.pageHeight);
            ASSERT_EQ(Faults(d.decoded), "");  // a host block past 25595 bytes would be one
            const Bitmap want = c.landscape ? quorvel::testing::QuarterTurn(ink, false) : ink;
            const auto cmp = quorvel::testing::CompareAt(want, d.page, at.dx, at.dy,
                                                         render_test::kOutput + "/raster-failures", "worst");
            EXPECT_TRUE(cmp.same) << cmp.message;
        }
}
