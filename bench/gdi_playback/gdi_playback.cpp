// The graphics engine on a 600-dpi Letter page (5100 x 6600, 4.2 MB), each
// figure beside the one it is measured against: a solid and a hatch fill
// against memset, an unaligned copy against memcpy, a halftoned stretch
// against Qt's nearest-neighbour scaling and ordered dither, and the test page
// through the fixture driver in 8 bands against the engine's one pass.
//   gdi_playback [benchmark options]
#include <quorvel/gdi/script.h>

#include <QImage>

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

using namespace quorvel::gdi;

namespace {

constexpr LONG kW = 5100, kH = 6600;

SurfacePtr Page()
{
    SurfacePtr s = MakeSurface(BMF_1BPP, kW, kH);
    FillWhite(s.get());
    return s;
}

// The floor for the two fills: it writes as many bytes as the page surface holds and does no
// raster work. ClobberMemory makes the compiler treat the page as read, so the writes are not
// dropped.
void Memset(benchmark::State& state)
{
    SurfacePtr page = Page();
    for (auto _ : state) {
        std::memset(page->pvBits, 0, page->cjBits);
        benchmark::ClobberMemory();
    }
}

// Times one brush over the whole page. 0xF0F0 is the pattern-copy operation for both foreground
// and background, so it reads neither source nor mask and those arguments stay null. The page is
// made and whitened before the loop, which keeps the allocation and the first touch of its memory
// out of the figure. The brush stays the caller's and must outlive the call.
void Fill(benchmark::State& state, BRUSHOBJ* brush)
{
    SurfacePtr page = Page();
    RECTL r{0, 0, kW, kH};
    POINTL org{0, 0};
    for (auto _ : state) {
        EngBitBlt(page.get(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush, &org, 0xF0F0);
        benchmark::ClobberMemory();
    }
}

void SolidFill(benchmark::State& state)
{
    BrushPtr black = MakeSolidBrush(0, nullptr);
    Fill(state, black.get());
}

void HatchFill(benchmark::State& state)
{
    // Black lines on a white ground: with the same operation and rectangle as the solid fill, the
    // difference between the two figures is the cost of the pattern.
    BrushPtr hatch = MakeHatchBrush(HS_DIAGCROSS, 0, 0xFFFFFF, nullptr);
    Fill(state, hatch.get());
}

SurfacePtr Noise()
{
    SurfacePtr s = MakeSurface(BMF_1BPP, kW, kH);
    // The seed is fixed, so every run copies the same bits and the figures stay comparable. The
    // loop below fills whole 32-bit words.
    std::mt19937 rng(1);
    auto* p = static_cast<std::uint32_t*>(s->pvBits);
    for (size_t i = 0; i < s->cjBits / 4; ++i) p[i] = rng();
    return s;
}

void Memcpy(benchmark::State& state)
{
    SurfacePtr from = Noise(), page = Page();
    for (auto _ : state) {
        // Both surfaces have the same format and size, so the page's byte count also fits the
        // source.
        std::memcpy(page->pvBits, from->pvBits, page->cjBits);
        benchmark::ClobberMemory();
    }
}

void CopyUnaligned(benchmark::State& state)
{
    SurfacePtr from = Noise(), page = Page();
    XlatePtr xo = MakeXlate(from.get());
    // Destination column 3 takes source column 0, so at one bit a pixel every row is shifted by
    // three bits and no byte lines up with its source. The copy is 5097 pixels wide; a left edge
    // that is a multiple of 8 would no longer measure the shift.
    RECTL r{3, 0, kW, kH};
    POINTL src{0, 0};
    for (auto _ : state) {
        EngCopyBits(page.get(), from.get(), nullptr, xo.get(), &r, &src);
        benchmark::ClobberMemory();
    }
}

// A 1700 x 2200 24-bpp picture with some structure.
SurfacePtr Picture()
{
    SurfacePtr s = MakeSurface(BMF_24BPP, 1700, 2200);
    // Two ramps and an exclusive-or texture, one to a byte. At x = 850, y = 1100 both ramps give
    // 127 and the low byte is 30. The ramps end at 254, so no field spills into the next.
    for (LONG y = 0; y < 2200; ++y)
        for (LONG x = 0; x < 1700; ++x)
            SetPixel(s.get(), x, y, ULONG((x * 255 / 1700) << 16 | (y * 255 / 2200) << 8 | ((x ^ y) & 0xFF)));
    return s;
}

void Stretch(benchmark::State& state)
{
    SurfacePtr from = Picture(), page = Page();
    XlatePtr xo = MakeXlate(from.get());
    // 5100 / 1700 and 6600 / 2200 are both 3, so each source pixel covers a 3 x 3 block.
    RECTL d{0, 0, kW, kH}, s{0, 0, 1700, 2200};
    POINTL org{0, 0};
    for (auto _ : state) {
        EngStretchBlt(page.get(), from.get(), nullptr, nullptr, xo.get(), nullptr, &org, &d, &s, nullptr, HALFTONE);
        benchmark::ClobberMemory();
    }
}

void QtStretch(benchmark::State& state)
{
    SurfacePtr from = Picture();
    // The image wraps the surface's memory without copying it, so `from` must live as long as
    // `image`. The surface's own row stride is passed because rows may be padded.
    QImage image(static_cast<const uchar*>(from->pvScan0), 1700, 2200, from->lDelta, QImage::Format_BGR888);
    for (auto _ : state) {
        // Both steps allocate a new image on every pass, and that is part of Qt's time, while
        // Stretch draws into a page made beforehand.
        QImage mono = image.scaled(kW, kH, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                          .convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::OrderedDither);
        benchmark::DoNotOptimize(mono.constBits());
    }
}

std::unique_ptr<Script> TestPage()
{
    const std::string folder = GDI_DATA_DIR;
    std::ifstream in(folder + "/testpage.page");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto script = ParseScript(text, FolderReader(folder), &error);
    if (!script) std::fprintf(stderr, "%s\n", error.c_str());
    return script;
}

void TestPageReference(benchmark::State& state)
{
    auto script = TestPage();
    // The script is parsed once outside the loop, so only the rendering is timed.
    for (auto _ : state) benchmark::DoNotOptimize(RenderReference(*script, kW, kH, 600));
}

void TestPageEightBands(benchmark::State& state)
{
    auto script = TestPage();
    const std::string config = (std::filesystem::temp_directory_path() / "gdi_playback_fake.cfg").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before a device is given its path.
    std::ofstream(config) << "page 5100 6600\nresolution 600\n";
    std::string error;
    CallLog log;
    log.SetRecording(false);
    auto driver = Driver::Load(FAKEDRV_PATH, &log, &error);
    if (!driver) {
        state.SkipWithError(error.c_str());
        return;
    }
    DeviceSetup setup;
    setup.printerName = "Bench";
    setup.dataFile = config;
    // A band of 825 rows at 640 bytes is 528,000 bytes, which fits the limit, and 6600 / 825 = 8.
    // A change of page size or limit changes the band count, which the "bands" counter shows.
    setup.options.bandLimit = 550000;  // 8 bands of 825 rows
    CountingSink sink;
    int bands = 0;
    for (auto _ : state) {
        // The device is made and torn down in every iteration, so its set-up is part of the time;
        // loading the driver is not.
        Device device(*driver, setup, &sink, &log);
        RenderReport r = RenderScript(device, *script, RenderOptions{});
        bands = r.bands.empty() ? 0 : r.bands[0];
    }
    state.counters["bands"] = bands;
    std::filesystem::remove(config);
}

}  // namespace

// Benchmarks run in the order they are registered, so each yardstick is reported just before the
// engine figures to compare with it.
BENCHMARK(Memset)->Unit(benchmark::kMillisecond);
BENCHMARK(SolidFill)->Unit(benchmark::kMillisecond);
BENCHMARK(HatchFill)->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(CopyUnaligned)->Unit(benchmark::kMillisecond);
BENCHMARK(QtStretch)->Unit(benchmark::kMillisecond);
BENCHMARK(Stretch)->Unit(benchmark::kMillisecond);
BENCHMARK(TestPageReference)->Unit(benchmark::kMillisecond);
BENCHMARK(TestPageEightBands)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
