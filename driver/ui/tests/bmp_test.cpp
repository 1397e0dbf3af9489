// Bitmap files of bitmap watermarks: every valid fixture as Qt's own reader
// sees it, the broken ones and a FIFO refused with the box and nothing held,
// a missing file leaving the held bitmap alone.
#include "bmp.h"
#include "watermark_preview.h"

#include "kelduin_fixture.h"
#include "sheet_context.h"

#include <quorvel/testing/loop.h>
#include <quorvel/ui/services.h>

#include <QApplication>
#include <QImage>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

using namespace kelduin_test;
using namespace quorvel::driver::ui;
namespace ui = quorvel::ui;

namespace {

// Runs LoadWatermarkBitmap on real files and ParseBitmapFile on headers built in memory. The
// fixture copies the test bitmaps into a folder that stands for C:\bmp, so tests can add files of
// their own beside them. File tests load by the Windows path, then inspect the bitmap held in the
// context's watermark state and the message boxes recorded. Those that expect a box script its
// answer and clear the record first, so counts and texts belong to the load under test.
class BmpTest : public MakersContextTest {
protected:
    BmpTest() : MakersContextTest("driver_ui_bmp_test") {}
    void SetUp() override
    {
        // A fatal failure in the base's SetUp returns only from that function; the macro stops
        // this one too, before it uses the base's directory.
        ASSERT_NO_FATAL_FAILURE(MakersContextTest::SetUp());
        folder_ = dir_.Path() / "c" / "bmp";
        fs::create_directories(folder_);
        for (const auto& e : fs::directory_iterator(fs::path(KELDUIN_TEST_DATA) / "bmp"))
            if (e.path().extension() == ".bmp") fs::copy_file(e.path(), folder_ / e.path().filename());
    }
    static std::string Win(const std::string& name) { return "C:\\bmp\\" + name; }
    static int Boxes() { return int(MessageBoxes().size()); }
    fs::path folder_;
};

TEST_F(BmpTest, ValidFilesReadAsQtReadsThem)
{
    // The expected colours are the table's entries, not the depth's limit: used16.bmp has 8 bits
    // but only 16 colours, and 24 bits has none.
    struct Case {
        const char* file;
        WORD bits;
        DWORD colours;
    } cases[] = {{"bpp1.bmp", 1, 2},   {"bpp4.bmp", 4, 16},  {"bpp8.bmp", 8, 256},
                 {"bpp24.bmp", 24, 0}, {"rle8.bmp", 8, 256}, {"rle4.bmp", 4, 16},
                 {"gap.bmp", 8, 256},  {"ppm0.bmp", 8, 256}, {"used16.bmp", 8, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(LoadWatermarkBitmap(Win(c.file).c_str(), context_));
        const WatermarkState& w = context_->watermark;
        ASSERT_NE(w.bitmap, nullptr);
        EXPECT_EQ(w.colourCount, c.colours);
        const BitmapInfo info = ReadBitmapInfo(w.bitmap);
        EXPECT_EQ(info.bitCount, c.bits);
        EXPECT_EQ(info.colours, c.colours);
        // The held size is exactly header, colour table and rows, so nothing else from the file,
        // such as a gap before the pixels, may be carried along.
        EXPECT_EQ(w.bitmapSize, BitmapBitsOffset(info) + BitmapStride(info) * DWORD(info.height));
        // Byte 16 of the header is the compression field. Run-length files must be held as plain
        // rows, since PackedBitmapImage does not decode runs.
        EXPECT_EQ(quorvel::driver::description::LoadDword(w.bitmap + 16), DWORD(BI_RGB)) << "expanded";
        // Both images are brought to one format, so that pixel values compare directly whatever
        // the depth.
        const QImage ours = PackedBitmapImage(w.bitmap, w.bitmapSize).convertToFormat(QImage::Format_RGB32);
        const QImage qt =
            QImage(QString::fromStdString((folder_ / c.file).string())).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(qt.isNull());
        ASSERT_EQ(ours.size(), qt.size());
        // Differences are counted and checked once, so a bad file gives one failure rather than
        // one for each pixel.
        int differ = 0;
        for (int y = 0; y < qt.height(); ++y)
            for (int x = 0; x < qt.width(); ++x) differ += ours.pixel(x, y) != qt.pixel(x, y);
        EXPECT_EQ(differ, 0);
    }
    EXPECT_EQ(Boxes(), 0);
    ASSERT_TRUE(LoadWatermarkBitmap(Win("ppm0.bmp").c_str(), context_));
    // The resolution stays 0 in the held header; BitmapDrawRect substitutes 72 dots per inch when
    // it draws.
    EXPECT_EQ(ReadBitmapInfo(context_->watermark.bitmap).xPelsPerMeter, 0) << "the header as the file has it";
}

// A delta passes over pixels, which stay 0 (readers differ there: this one
// is checked against its own table, bottom row first).
TEST_F(BmpTest, ADeltaLeavesZeros)
{
    ASSERT_TRUE(LoadWatermarkBitmap(Win("rle8_delta.bmp").c_str(), context_));
    const WatermarkState& w = context_->watermark;
    const BitmapInfo info = ReadBitmapInfo(w.bitmap);
    ASSERT_EQ(info.width, 4);
    ASSERT_EQ(info.height, 3);
    const BYTE* rows = w.bitmap + BitmapBitsOffset(info);
    // Values are colour indexes as stored, so the row of nines is the picture's bottom row. The
    // zeros in the first two rows are the pixels passed over.
    const BYTE want[3][4] = {{9, 9, 0, 0}, {0, 0, 8, 8}, {7, 7, 7, 7}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(rows[y * BitmapStride(info) + DWORD(x)], want[y][x]) << x << "," << y;
}

// A broken file shows the box and leaves no bitmap; a missing one shows the
// box and keeps the one held; a FIFO is refused without being opened.
TEST_F(BmpTest, BrokenFilesAndTheHeldBitmap)
{
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // loader that opened it would hang the test.
    ASSERT_EQ(::mkfifo((folder_ / "fifo.bmp").c_str(), 0600), 0);
    const char* broken[] = {"no_bm.bmp",
                            "rle8_no_end.bmp",
                            "rle8_run_past_row.bmp",
                            "rle8_too_many_rows.bmp",
                            "rows_missing.bmp",
                            "bpp16.bmp",
                            "bpp32.bmp",
                            "height_neg.bmp",
                            "huge.bmp",
                            "fifo.bmp"};
    for (const char* file : broken) {
        SCOPED_TRACE(file);
        // A good bitmap is loaded before each broken one; otherwise the null check below would
        // pass even if the loader left the held bitmap alone.
        ASSERT_TRUE(LoadWatermarkBitmap(Win("bpp8.bmp").c_str(), context_));
        quorvel::ui::UseScript({{"messagebox", "ok"}});
        quorvel::ui::ClearRecord();
        EXPECT_FALSE(LoadWatermarkBitmap(Win(file).c_str(), context_));
        EXPECT_EQ(context_->watermark.bitmap, nullptr);
        ASSERT_EQ(Boxes(), 1);
        EXPECT_EQ(quorvel::ui::Record()[0].caption, "Cannot load Bitmap file");
        EXPECT_EQ(quorvel::ui::Record()[0].text, "Make sure that:\n- File is not found or the file format is invalid.");
    }
    ASSERT_TRUE(LoadWatermarkBitmap(Win("bpp4.bmp").c_str(), context_));
    // The address is kept so the last check can tell the untouched bitmap from one that was
    // released and loaded again.
    const BYTE* held = context_->watermark.bitmap;
    quorvel::ui::UseScript({{"messagebox", "ok"}});
    quorvel::ui::ClearRecord();
    EXPECT_FALSE(LoadWatermarkBitmap(Win("missing.bmp").c_str(), context_));
    EXPECT_EQ(context_->watermark.bitmap, held) << "a file that cannot be opened keeps the held bitmap";
    EXPECT_EQ(Boxes(), 1);
}

// Bytes this process has read from files so far.
std::uint64_t BytesRead()
{
    // The kernel's rchar counter covers the whole process and includes reads served from the page
    // cache, so it shows what the loader asked for. The answer is 0 if the file or the key is
    // absent.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// The headers say how much of the file the bitmap needs: a file that holds
// less is refused before the rest is read, and a long tail past the pixels is
// never read.
TEST_F(BmpTest, TheFilesSizeAgainstItsHeaders)
{
    ASSERT_GT(BytesRead(), 0u) << "no /proc/self/io";
    const std::uint64_t tail = 256ull << 20;  // sparse: no disk, but the old reader read it all
    fs::copy_file(folder_ / "bpp8.bmp", folder_ / "tail.bmp");
    // Growing the file leaves a hole that reads as zeros, so the 256 MB take up almost no disk
    // space.
    fs::resize_file(folder_ / "tail.bmp", fs::file_size(folder_ / "bpp8.bmp") + tail);
    std::uint64_t before = BytesRead();
    ASSERT_TRUE(LoadWatermarkBitmap(Win("tail.bmp").c_str(), context_));
    // One megabyte leaves room for the bitmap itself and for reading the counter, yet is far below
    // the 256 MB tail.
    EXPECT_LT(BytesRead() - before, 1u << 20) << "the tail was read";
    EXPECT_EQ(context_->watermark.bitmapSize, BitmapBitsOffset(ReadBitmapInfo(context_->watermark.bitmap)) +
                                                  BitmapStride(ReadBitmapInfo(context_->watermark.bitmap)) *
                                                      DWORD(ReadBitmapInfo(context_->watermark.bitmap).height));

    // A header of 16384 x 16384 at 24 bits (768 MB of rows) on a file of 256 MB.
    std::string head;
    {
        std::ifstream in(folder_ / "bpp24.bmp", std::ios::binary);
        head.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Keeps the 14-byte file header and the 40-byte info header, and drops the pixels.
    head.resize(54);
    // Width is at offset 18 and height at 22, lowest byte first: 00 40 00 00 is 0x4000, or 16384.
    for (int at : {18, 22}) {
        head[std::size_t(at)] = 0;
        head[std::size_t(at) + 1] = char(0x40);
        head[std::size_t(at) + 2] = head[std::size_t(at) + 3] = 0;
    }
    // The temporary stream closes at the end of the statement, so the header is on file before
    // resize_file extends it.
    std::ofstream(folder_ / "short.bmp", std::ios::binary) << head;
    fs::resize_file(folder_ / "short.bmp", tail);
    quorvel::ui::UseScript({{"messagebox", "ok"}});
    quorvel::ui::ClearRecord();
    before = BytesRead();
    EXPECT_FALSE(LoadWatermarkBitmap(Win("short.bmp").c_str(), context_));
    EXPECT_LT(BytesRead() - before, 1u << 20) << "read before its size was checked";
    EXPECT_EQ(context_->watermark.bitmap, nullptr);
    EXPECT_EQ(Boxes(), 1);
}

// The reader over bytes: the corners of its checks.
TEST(KelduinBmpParse, HeaderChecks)
{
    // Builds a file of zeros with a 54-byte header. The pixels argument counts all bytes after
    // that header, the colour table included.
    auto file = [](LONG w, LONG h, WORD bits, DWORD compression, DWORD used, DWORD offset, DWORD image, WORD planes,
                   std::size_t pixels) {
        std::vector<BYTE> d(54, 0);
        d[0] = 'B';
        d[1] = 'M';
        auto put32 = [&](std::size_t at, DWORD v) {
            // Writes the value lowest byte first, as the format stores it, whatever the machine's
            // own order.
            for (int i = 0; i < 4; ++i) d[at + std::size_t(i)] = BYTE(v >> (8 * i));
        };
        put32(10, offset);
        put32(14, 40);
        put32(18, DWORD(w));
        put32(22, DWORD(h));
        d[26] = BYTE(planes);
        d[28] = BYTE(bits);
        put32(30, compression);
        put32(34, image);
        put32(46, used);
        d.resize(d.size() + pixels, 0);
        return d;
    };
    // Sizes are chosen so that a case sits right at its limit. A 2 x 2 picture at 24 bits has rows
    // of 6 bytes padded to 8, so 16 bytes pass and 15 fail. At 1 bit, 16384 pixels need 2048 bytes
    // after a table of 8, while 16385 pads to 2052 and is refused for its width, not for missing
    // data. Offset 58 falls inside a two-colour table, which spans bytes 54 to 61.
    struct Case {
        const char* what;
        std::vector<BYTE> data;
        bool ok;
    } cases[] = {
        {"24 bits, 2 x 2", file(2, 2, 24, 0, 0, 54, 0, 1, 16), true},
        {"a row short", file(2, 2, 24, 0, 0, 54, 0, 1, 15), false},
        {"two planes", file(2, 2, 24, 0, 0, 54, 0, 2, 16), false},
        {"RLE8 on 4 bits", file(2, 2, 4, 1, 16, 0, 2, 1, 64 + 2), false},
        {"compression 3", file(2, 2, 8, 3, 0, 0, 0, 1, 1024 + 8), false},
        {"more colours than the depth has", file(2, 2, 1, 0, 3, 0, 0, 1, 12 + 8), false},
        {"an offset inside the colour table", file(2, 2, 1, 0, 2, 58, 0, 1, 8 + 8), false},
        {"an offset past the file", file(2, 2, 24, 0, 0, 4000, 0, 1, 16), false},
        {"a width of 0", file(0, 2, 24, 0, 0, 54, 0, 1, 16), false},
        {"16385 wide", file(16385, 1, 1, 0, 0, 0, 0, 1, 8 + 2052), false},
        {"16384 wide", file(16384, 1, 1, 0, 0, 0, 0, 1, 8 + 2048), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> packed;
        DWORD colours = 0;
        EXPECT_EQ(ParseBitmapFile(c.data.data(), c.data.size(), &packed, &colours), c.ok);
    }
    // No data must be refused before anything is read or written through the null pointers.
    EXPECT_FALSE(ParseBitmapFile(nullptr, 0, nullptr, nullptr));
}

}  // namespace
