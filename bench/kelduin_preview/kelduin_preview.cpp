// The watermark preview and the bitmap reader beside what Qt does with the
// same input: a drag frame of a 45-degree text beside QPainter's rotated
// text, a frame with a held 2000 x 2000 bitmap beside QPainter's drawImage
// of the same picture (the bitmap is not converted again at every frame),
// and our reader of 2000 x 2000 24-bit and RLE8 files beside Qt's.
//   kelduin_preview [benchmark options]
#include "bmp.h"
#include "watermark_file.h"
#include "watermark_preview.h"

#include <quorvel/core/path.h>

#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel::driver::ui;
using namespace quorvel::driver::description;
namespace fs = std::filesystem;

namespace {

// Main creates the Qt application and then the static Files object, which points QUORVEL_ROOT at a
// temporary folder and writes both bitmaps there; only then do the benchmarks run. The preview and
// loader benchmarks each build their own Context, whose SheetContext carries the devmode and,
// after a load, the bitmap. Our reader is given the C: form of a path and Qt the host form, and
// both name the same file. Building a C: path does not create the file, so TheFiles must have run
// before the first load.
constexpr int kSide = 2000;
// 88 / 114 is about 0.772 and 8.5 / 11 about 0.773, so the page keeps the sheet's proportions to
// within a pixel.
const QSize kPage(88, 114);  // the dialog's preview page of a Letter sheet
constexpr const char* kText = "CONFIDENTIAL";

void Put32(std::vector<BYTE>& d, std::size_t at, DWORD v)
{
    // Low byte first, as BMP stores its numbers: 2000 is 0x7D0 and becomes D0 07 00 00. The four
    // bytes must already exist in d.
    for (int i = 0; i < 4; ++i) d[at + std::size_t(i)] = BYTE(v >> (8 * i));
}

// Builds the 14-byte file header and the 40-byte info header in one block; fields not written here
// stay zero. The positive height means that rows are stored bottom-up, so row 0 of the data is the
// lowest line of the picture.
std::vector<BYTE> Header(DWORD fileSize, DWORD offset, int bits, DWORD compression, DWORD image, DWORD used)
{
    std::vector<BYTE> d(54, 0);
    d[0] = 'B';
    d[1] = 'M';
    Put32(d, 2, fileSize);
    Put32(d, 10, offset);
    Put32(d, 14, 40);
    Put32(d, 18, kSide);
    Put32(d, 22, kSide);
    d[26] = 1;
    d[28] = BYTE(bits);
    Put32(d, 30, compression);
    Put32(d, 34, image);
    // Pixels per metre: 11811 is 300 dpi, which makes the 2000 pixels about 6.67 inches wide.
    // QtScaledImage2000 repeats these values in its BitmapInfo and must change with them.
    Put32(d, 38, 11811);
    Put32(d, 42, 11811);
    Put32(d, 46, used);
    return d;
}

// The two files the reader benchmarks read, under a machine root of their own.
struct Files {
    fs::path root;
    Files()
    {
        // mkdtemp replaces the X characters in place, so dir holds the real folder name
        // afterwards.
        std::string dir = (fs::temp_directory_path() / "kelduin-preview-XXXXXX").string();
        if (!mkdtemp(dir.data())) std::abort();
        root = dir;
        setenv("QUORVEL_ROOT", dir.c_str(), 1);
        fs::create_directories(root / "c" / "bench");
        // 24 bits: a gradient.
        const DWORD stride = kSide * 3;
        // BMP rows are padded to four bytes. 2000 * 3 = 6000 already divides by four, so the loops
        // write no padding; another kSide might need some.
        std::vector<BYTE> d = Header(54 + stride * kSide, 54, 24, 0, 0, 0);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                d.push_back(BYTE(x));
                d.push_back(BYTE(y));
                d.push_back(BYTE(x + y));
            }
        Write("bmp24.bmp", d);
        // RLE8: runs of 25 pixels, ends of line, end of bitmap.
        std::vector<BYTE> body;
        for (int y = 0; y < kSide; ++y) {
            // The run length must divide kSide, or the last run would pass the end of the row.
            // Here 80 runs of 25 make 2000 pixels.
            for (int x = 0; x < kSide; x += 25) {
                body.push_back(25);
                body.push_back(BYTE((x / 25 + y) & 0xFF));
            }
            // The pair 0 0 ends a line. A row takes 80 * 2 + 2 = 162 bytes, and the whole body
            // 324000.
            body.push_back(0);
            body.push_back(0);
        }
        // Turns the last row's 0 0 into 0 1, the end of the bitmap.
        body.back() = 1;
        // The pixel data starts after the headers and a palette of 256 entries of four bytes, at
        // 1078.
        const DWORD offset = 54 + 1024;
        std::vector<BYTE> r = Header(offset + DWORD(body.size()), offset, 8, 1, DWORD(body.size()), 256);
        for (int i = 0; i < 256; ++i)
            for (BYTE b : {BYTE(i), BYTE(255 - i), BYTE(i / 2), BYTE(0)}) r.push_back(b);
        r.insert(r.end(), body.begin(), body.end());
        Write("rle8.bmp", r);
    }
    ~Files()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void Write(const char* name, const std::vector<BYTE>& d)
    {
        std::ofstream(root / "c" / "bench" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
    }
    std::string Host(const char* name) const { return (root / "c" / "bench" / name).string(); }
    static std::string Windows(const char* name) { return std::string("C:\\bench\\") + name; }
};

Files& TheFiles()
{
    // Built on the first call and destroyed at normal program exit, which removes the folder.
    static Files f;
    return f;
}

// A context with the devmode the preview reads: Letter by its sizes, the watermark on.
struct Context {
    SheetContext* c;
    // The context is zeroed memory from calloc, so the destructor has to pair it with free, not
    // delete.
    Context() : c(static_cast<SheetContext*>(std::calloc(1, sizeof(SheetContext))))
    {
        DriverDevmode& dm = c->devmode;
        dm.SetWord(kDmOrientation, 1);
        dm.SetWord(kDmPaperWidth, 2159);
        dm.SetWord(kDmPaperLength, 2794);
        // The reset comes before the text, switch and font settings so that it cannot undo them.
        ResetWatermarkFields(&dm);
        SetWatermarkText(&dm, kText);
        dm.SetPrivDword(kPrivWatermarkOn, 1);
        dm.SetPrivDword(kPrivWatermarkFont + kFontHeight, 36);
        // Tenths of a degree, so 450 is the 45 degrees that QtRotatedText45 draws.
        dm.SetPrivDword(kPrivWatermarkFont + kFontEscapement, 450);
        c->watermark.currentIndex = kNoWatermark;
    }
    ~Context()
    {
        // Must come before the free, because the state to release is reached through c.
        ReleaseWatermarkState(c);
        std::free(c);
    }
    double Ppi() const { return PixelsPerInch(kPage, PaperMicrometres(c), false); }
};

void PreviewText45(benchmark::State& state)
{
    Context ctx;
    QImage image(kPage, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        // The painter lives for one iteration, so it has ended before the next fill touches the
        // image.
        QPainter p(&image);
        DrawWatermarkPreview(p, kPage, ctx.Ppi(), ctx.c, QImage(), true);
    }
}
BENCHMARK(PreviewText45)->Unit(benchmark::kMicrosecond);

void QtRotatedText45(benchmark::State& state)
{
    Context ctx;
    QImage image(kPage, QImage::Format_RGB32);
    QFont font(QStringLiteral("Arial"));
    // Qt wants a positive pixel size, while the preview's height is negative in the manner of a
    // Windows font height, hence the sign change.
    font.setPixelSize(-PreviewFontHeight(ctx.Ppi(), 36));
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(font);
        p.setPen(QColor(204, 204, 204));
        // Moving before rotating makes (20, 80) the pivot. Qt turns clockwise for positive angles,
        // so -45 makes the text rise to the right.
        p.translate(20, 80);
        p.rotate(-45);
        // drawText places the baseline, so the ascent puts the top of the text at the pivot.
        p.drawText(QPoint(0, QFontMetrics(font).ascent()), QString::fromLatin1(kText));
    }
}
BENCHMARK(QtRotatedText45)->Unit(benchmark::kMicrosecond);

void PreviewBitmap2000(benchmark::State& state)
{
    Context ctx;
    if (!LoadWatermarkBitmap(Files::Windows("bmp24.bmp").c_str(), ctx.c, false)) {
        state.SkipWithError("the bitmap did not load");
        return;
    }
    ctx.c->watermark.style = kStyleBitmap;
    // Declared outside the loop so that what it holds lasts from frame to frame.
    BitmapPicture picture;
    QImage image(kPage, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        DrawWatermarkPreview(p, kPage, ctx.Ppi(), ctx.c, picture.Of(ctx.c->watermark), true);
    }
}
BENCHMARK(PreviewBitmap2000)->Unit(benchmark::kMicrosecond);

void QtScaledImage2000(benchmark::State& state)
{
    Context ctx;
    const QImage picture(QString::fromStdString(TheFiles().Host("bmp24.bmp")));
    const BitmapInfo info{kSide, kSide, 24, 11811, 11811, 0};
    // Worked out once, outside the timing, whereas our frames call Ppi inside the loop.
    const QRect target = BitmapDrawRect(kPage, ctx.Ppi(), info, 100, 0, 0);
    QImage image(kPage, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(target, picture);
    }
}
BENCHMARK(QtScaledImage2000)->Unit(benchmark::kMicrosecond);

void Load(benchmark::State& state, const char* name)
{
    Context ctx;
    // Files::Windows is static and only joins strings; this call is what makes sure the files and
    // the root exist.
    TheFiles();
    for (auto _ : state)
        if (!LoadWatermarkBitmap(Files::Windows(name).c_str(), ctx.c, false)) {
            state.SkipWithError("the bitmap did not load");
            return;
        }
}
void LoadBmp24(benchmark::State& state) { Load(state, "bmp24.bmp"); }
void LoadRle8(benchmark::State& state) { Load(state, "rle8.bmp"); }
BENCHMARK(LoadBmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadRle8)->Unit(benchmark::kMillisecond);

void QtLoad(benchmark::State& state, const char* name)
{
    const QString path = QString::fromStdString(TheFiles().Host(name));
    for (auto _ : state) {
        QImage image(path);
        if (image.isNull()) {
            state.SkipWithError("Qt read nothing");
            return;
        }
        // Keeps the compiler from dropping a picture that nothing else uses.
        benchmark::DoNotOptimize(image.constBits());
    }
}
void QtLoadBmp24(benchmark::State& state) { QtLoad(state, "bmp24.bmp"); }
void QtLoadRle8(benchmark::State& state) { QtLoad(state, "rle8.bmp"); }
BENCHMARK(QtLoadBmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(QtLoadRle8)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Has to precede QGuiApplication, which picks its platform when constructed. The 0 leaves a
    // value set by the caller in place.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    TheFiles();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
