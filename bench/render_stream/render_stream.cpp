// The renderer's output stream against memcpy of the same bytes: 25600-byte
// blocks (raster and font data) and 6-byte commands through WriteOutput into
// a counting spooler sink, with the sink calls they cost; a blank 600-dpi
// Letter job through libkelrast.so (enable, one page, disable) beside a
// memset of its band bitmap; and every raster encoder on a whole page in one
// band (blank, text, halftone; portrait and landscape) beside a memcpy of the
// page's bitmap (x_memcpy: the encoder's time over the memcpy's in the run).
//   render_stream [benchmark options]
#include <quorvel/gdi/host.h>
#include <quorvel/gdi/script.h>

#include "entries.h"
#include "output.h"
#include "pcl.h"
#include "raster.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel::render;

namespace {

constexpr DWORD kBlock = 25600;
constexpr DWORD kCommand = 6;
constexpr int kCommandsPerRound = 4096;

// A device state with its output stream alone, writing to a counting sink.
class Stream {
public:
    Stream()
    {
        blocks_ = quorvel::desc::CreateBlockList();
        s = static_cast<DeviceState*>(quorvel::desc::BlockListAlloc(blocks_, sizeof(DeviceState)));
        std::memset(s, 0, sizeof *s);
        s->blocks = blocks_;
        s->printer = &token_;
        quorvel::gdi::BindSink(s->printer, &sink);
        ResetOutputBuffer(s);
        s->outputEnabled = 1;
    }
    ~Stream()
    {
        quorvel::gdi::BindSink(s->printer, nullptr);
        quorvel::desc::FreeBlockList(blocks_);
    }
    DeviceState* s;
    quorvel::gdi::CountingSink sink;

private:
    int token_ = 0;
    BlockList* blocks_;
};

std::vector<BYTE> Data(size_t n)
{
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = BYTE(i * 131 + 7);
    return v;
}

void MemcpyBlocks(benchmark::State& state)
{
    const std::vector<BYTE> block = Data(kBlock);
    std::vector<BYTE> to(kBlock);
    for (auto _ : state) {
        std::memcpy(to.data(), block.data(), kBlock);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}

void WriteOutputBlocks(benchmark::State& state)
{
    const std::vector<BYTE> block = Data(kBlock);
    Stream out;
    for (auto _ : state) {
        WriteOutput(out.s, block.data(), kBlock);
        benchmark::ClobberMemory();
    }
    FlushOutput(out.s);
    state.SetBytesProcessed(state.iterations() * kBlock);
    state.counters["sink_calls_per_block"] = double(out.sink.Calls()) / double(state.iterations());
}

void MemcpyCommands(benchmark::State& state)
{
    const std::vector<BYTE> command = Data(kCommand);
    std::vector<BYTE> to(kOutputBufferSize);
    for (auto _ : state) {
        size_t at = 0;
        for (int i = 0; i < kCommandsPerRound; ++i) {
            if (at + kCommand > to.size()) at = 0;
            std::memcpy(to.data() + at, command.data(), kCommand);
            at += kCommand;
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * kCommandsPerRound * kCommand);
}

void WriteOutputCommands(benchmark::State& state)
{
    const std::vector<BYTE> command = Data(kCommand);
    Stream out;
    for (auto _ : state) {
        for (int i = 0; i < kCommandsPerRound; ++i) {
            WriteOutput(out.s, command.data(), kCommand);
            benchmark::ClobberMemory();
        }
    }
    FlushOutput(out.s);
    const double bytes = double(state.iterations()) * kCommandsPerRound * kCommand;
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["bytes_per_sink_call"] = bytes / double(out.sink.Calls());
}

// The band bitmap of a blank 600-dpi Letter page: 4900 x 6400 dots in one band.
void MemsetBand(benchmark::State& state)
{
    const size_t bytes = size_t((4900 + 31) / 32 * 4) * 6400;
    std::unique_ptr<BYTE[]> band(new BYTE[bytes]);
    for (auto _ : state) {
        std::memset(band.get(), 0xFF, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void BlankJob(benchmark::State& state)
{
    static const std::string root = [] {
        std::string r = (std::filesystem::temp_directory_path() / "render_stream_XXXXXX").string();
        if (::mkdtemp(r.data())) ::setenv("QUORVEL_ROOT", r.c_str(), 1);
        return r;
    }();
    std::string error;
    auto driver = quorvel::gdi::Driver::Load(KELRAST_PATH, nullptr, &error);
    if (!driver) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto script = quorvel::gdi::ParseScript("doc Blank\npage\n", quorvel::gdi::FolderReader("."), &error);
    quorvel::gdi::DeviceSetup setup;
    setup.printerName = "Blank";
    setup.dataFile = RPCL_PPD;
    long long bytes = 0;
    for (auto _ : state) {
        quorvel::gdi::CountingSink sink;
        quorvel::gdi::Device device(*driver, setup, &sink, nullptr);
        const quorvel::gdi::RenderReport report = quorvel::gdi::RenderScript(device, *script, {});
        if (report.aborted) state.SkipWithError(report.reason.c_str());
        bytes = sink.Bytes();
    }
    state.counters["job_bytes"] = double(bytes);
}

// A device of the object library on an engine device, its page in one band.
class PageDevice {
public:
    PageDevice(const std::string& ppd, LONG resolution, bool landscape, WORD compMode)
    {
        static std::unique_ptr<quorvel::gdi::Driver> driver = [] {
            DRVENABLEDATA data{};
            DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof data, &data);
            std::string error;
            return quorvel::gdi::Driver::Load(KELRAST_PATH, nullptr, &error);
        }();
        if (!driver) return;
        quorvel::gdi::DeviceSetup setup;
        setup.printerName = "Bench";
        setup.dataFile = ppd;
        engine_ = std::make_unique<quorvel::gdi::Device>(*driver, setup, &sink, nullptr);
        quorvel::gdi::Device::Scope in(*engine_);
        // The description's devmode with the resolution, orientation and method set.
        DeviceState* first = Enable(nullptr);
        if (!first) return;
        quorvel::desc::DriverDevmode dm = first->devmode;
        DrvDisablePDEV(reinterpret_cast<DHPDEV>(first));
        dm.SetFields(dm.Fields() | quorvel::desc::DM_PRINTQUALITY | quorvel::desc::DM_ORIENTATION);
        dm.SetWord(quorvel::desc::kDmPrintQuality, WORD(resolution));
        dm.SetWord(quorvel::desc::kDmOrientation, landscape ? 2 : 1);
        dm.SetPrivWord(quorvel::desc::kPrivCompMode, compMode);
        s = Enable(dm.raw);
        if (!s) return;
        HSURF h = DrvEnableSurface(reinterpret_cast<DHPDEV>(s));
        band = h ? EngLockSurface(h) : nullptr;
        if (band) band->dhpdev = reinterpret_cast<DHPDEV>(s);
        s->pageCount = 1;
    }
    ~PageDevice()
    {
        if (!s) return;
        quorvel::gdi::Device::Scope in(*engine_);
        if (band) EngUnlockSurface(band);
        DrvDisableSurface(reinterpret_cast<DHPDEV>(s));
        DrvDisablePDEV(reinterpret_cast<DHPDEV>(s));
    }
    bool Ready() const { return s && band && s->bandCount == 1 && PrintResolution(s) > 0; }

    // The page's content, kept to put it back before each encoding.
    void Draw(const std::string& kind)
    {
        const LONG w = band->sizlBitmap.cx, h = band->sizlBitmap.cy, stride = band->lDelta;
        BYTE* bits = static_cast<BYTE*>(band->pvScan0);
        std::memset(bits, 0xFF, size_t(stride) * h);
        std::mt19937 g(42);
        if (kind == "text") {
            // 12-point lines of DejaVu Sans, a sixth of an inch apart, drawn by the engine.
            const LONG r = PrintResolution(s);
            std::string script = "unit dots\npage\n";
            static const char* const kWords[] = {"the", "quick",   "brown",  "fox",     "jumps",      "over", "lazy",
                                                 "dog", "Quorvel", "raster", "encoder", "0123456789", "page", "band"};
            for (LONG y = r / 2, line = 0; y < h - r / 2; y += r / 6, ++line) {
                std::string text;
                for (int k = 0; text.size() < size_t(w / (r / 12)); ++k)
                    text += std::string(kWords[(line * 5 + k * 3) % 14]) + " ";
                script += "text /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 12 " + std::to_string(r / 2) + " " +
                          std::to_string(y) + " \"" + text + "\"\n";
            }
            std::string error;
            auto parsed = quorvel::gdi::ParseScript(script, quorvel::gdi::FolderReader("."), &error);
            const auto pages = parsed ? quorvel::gdi::RenderReference(*parsed, w, h, ULONG(r))
                                      : std::vector<quorvel::gdi::InkBitmap>{};
            if (!pages.empty()) {
                const size_t row = size_t(w + 7) / 8;
                for (LONG y = 0; y < h; ++y)
                    for (size_t k = 0; k < row; ++k)
                        bits[y * stride + LONG(k)] = BYTE(~pages[0].rows[size_t(y) * row + k]);
                const LONG tail = w % 8;
                if (tail)
                    for (LONG y = 0; y < h; ++y) bits[y * stride + w / 8] |= BYTE(0xFF >> tail);
            }
        } else if (kind == "halftone") {
            // AA and 55 rows with a bit in ten flipped.
            for (LONG y = 0; y < h; ++y)
                for (LONG k = 0; k < (w + 7) / 8; ++k) {
                    BYTE v = y % 2 ? 0x55 : 0xAA;
                    if (g() % 10 == 0) v = BYTE(v ^ (1 << (g() % 8)));
                    bits[y * stride + k] = BYTE(~v);
                }
            const LONG tail = w % 8;
            if (tail)
                for (LONG y = 0; y < h; ++y) bits[y * stride + w / 8] |= BYTE(0xFF >> tail);
        }
        page_.assign(bits, bits + size_t(stride) * h);
    }
    void PutBack() { std::memcpy(band->pvScan0, page_.data(), page_.size()); }
    size_t PageBytes() const { return page_.size(); }

    // One band as DrvNextBand hands it over, the cursor placed first.
    void Encode(void (*encoder)(DeviceState*, SURFOBJ*))
    {
        s->outputEnabled = 1;
        s->rasterX = s->rasterY = -1;
        s->rasterStarted = 0;
        if (IsPcl(s)) {
            if (s->landscapeBand)
                SetCursorX(s, SHORT(s->bandExtent << s->lowResolutionShift));
            else
                SetCursorY(s, 0);
        }
        encoder(s, band);
        FlushOutput(s);
        s->outputEnabled = 0;
    }

    quorvel::gdi::CountingSink sink;
    DeviceState* s = nullptr;
    SURFOBJ* band = nullptr;
    std::unique_ptr<quorvel::gdi::Device> engine_;

private:
    DeviceState* Enable(const BYTE* devmode)
    {
        DHPDEV p = DrvEnablePDEV(devmode, nullptr, 0, nullptr, sizeof gdi_, &gdi_, sizeof dev_, &dev_, engine_->Hdev(),
                                 name_, engine_->Printer());
        if (p) DrvCompletePDEV(p, engine_->Hdev());
        return reinterpret_cast<DeviceState*>(p);
    }
    GDIINFO gdi_{};
    DEVINFO dev_{};
    WCHAR name_[6] = u"Bench";
    std::vector<BYTE> page_;
};

// The fixtures' Letter page, the anchor of each resolution.
std::map<LONG, double> gMemcpySeconds;

void MemcpyPage(benchmark::State& state, LONG resolution)
{
    const size_t bytes = size_t((4900 * resolution / 600 + 31) / 32 * 4) * size_t(6400 * resolution / 600);
    std::vector<BYTE> from(bytes, 0x5A), to(bytes);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dt);
        total += dt;
    }
    gMemcpySeconds[resolution] = total / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

std::string PlainRasterCopy()
{
    // The fixture with caps bit 2 as well, so that its pages are plain raster pages.
    static const std::string path = [] {
        std::ifstream in(RPCL_PPD, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::string caps = "*PrinterCaps: \"32768\"";
        text.replace(text.find(caps), caps.size(), "*PrinterCaps: \"32772\"");
        const std::string out = (std::filesystem::temp_directory_path() / "render_stream_plain.PPD").string();
        std::ofstream(out, std::ios::binary | std::ios::trunc) << text;
        return out;
    }();
    return path;
}

struct Encoder {
    const char* name;
    LONG resolution;
    WORD compMode;
    bool plain;  // the caps-bit-2 copy
    bool host;
    void (*encode)(DeviceState*, SURFOBJ*);
};

const Encoder kEncoders[] = {
    {"host", 600, 0, false, true, EncodeHostBand},    {"pcl", 600, 0, false, false, EncodePclBand},
    {"m1028", 600, 1, true, false, EncodeBand1028},   {"m1030", 600, 0, true, false, EncodeBand1030},
    {"m1027", 1200, 0, false, false, EncodeBand1200},
};

void EncodePage(benchmark::State& state, const Encoder& e, const std::string& page, bool landscape)
{
    const std::string ppd = e.host ? RHBP_PPD : e.plain ? PlainRasterCopy() : RPCL_PPD;
    PageDevice device(ppd, e.resolution, landscape, e.compMode);
    if (!device.Ready()) {
        state.SkipWithError("no device with its page in one band");
        return;
    }
    quorvel::gdi::Device::Scope in(*device.engine_);
    device.Draw(page);
    double total = 0;
    long long before = device.sink.Bytes();
    for (auto _ : state) {
        device.PutBack();
        device.s->rasterByteCount = 0;
        const auto t0 = std::chrono::steady_clock::now();
        device.Encode(e.encode);
        const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(dt);
        total += dt;
    }
    const double mean = total / double(state.iterations());
    state.counters["bytes_out"] = double(device.sink.Bytes() - before) / double(state.iterations());
    const auto anchor = gMemcpySeconds.find(e.resolution);
    if (anchor != gMemcpySeconds.end() && anchor->second > 0) state.counters["x_memcpy"] = mean / anchor->second;
    state.SetBytesProcessed(int64_t(state.iterations() * device.PageBytes()));
}

void RegisterPages()
{
    benchmark::RegisterBenchmark("MemcpyPage/600", MemcpyPage, 600)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("MemcpyPage/1200", MemcpyPage, 1200)->UseManualTime()->Unit(benchmark::kMicrosecond);
    for (const Encoder& e : kEncoders)
        for (const char* page : {"blank", "text", "halftone"})
            for (bool landscape : {false, true}) {
                const std::string name =
                    std::string("EncodePage/") + e.name + "/" + page + "/" + (landscape ? "landscape" : "portrait");
                auto* b = benchmark::RegisterBenchmark(name.c_str(), EncodePage, e, std::string(page), landscape)
                              ->UseManualTime()
                              ->Unit(benchmark::kMicrosecond);
                // A fixed count, for instruction counts (callgrind) on a machine too busy to time.
                if (const char* n = std::getenv("RENDER_STREAM_ITERATIONS")) b->Iterations(std::atol(n));
            }
}

}  // namespace

BENCHMARK(MemcpyBlocks);
BENCHMARK(WriteOutputBlocks);
BENCHMARK(MemcpyCommands);
BENCHMARK(WriteOutputCommands);
BENCHMARK(MemsetBand)->Unit(benchmark::kMicrosecond);
BENCHMARK(BlankJob)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    RegisterPages();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
