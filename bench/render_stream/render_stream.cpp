// The renderer's output stream against memcpy of the same bytes: 25600-byte
// blocks (raster and font data) and 6-byte commands through WriteOutput into
// a counting spooler sink, with the sink calls they cost; a blank 600-dpi
// Letter job through libkelrast.so (enable, one page, disable) beside a
// memset of its band bitmap; and every raster encoder on a whole page in one
// band (blank, text, halftone; portrait and landscape) beside a memcpy of the
// page's bitmap (x_memcpy: the encoder's time over the memcpy's in the run,
// both in the thread's processor time).
//   render_stream [benchmark options]
#include <quorvel/gdi/host.h>
#include <quorvel/gdi/script.h>

#include "entries.h"
#include "output.h"
#include "pcl.h"
#include "raster.h"
#include "raster_pages.h"

#include <ctime>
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

using namespace quorvel::driver::render;
using raster_pages::Encoder;
using raster_pages::kEncoders;
using raster_pages::kPages;
using raster_pages::PageDevice;
using raster_pages::PlainRasterCopy;

namespace {

constexpr DWORD kBlock = 25600;
constexpr DWORD kCommand = 6;
constexpr int kCommandsPerRound = 4096;

// A device state with its output stream alone, writing to a counting sink.
class Stream {
public:
    Stream()
    {
        blocks_ = quorvel::driver::description::CreateBlockList();
        s = static_cast<DeviceState*>(quorvel::driver::description::BlockListAlloc(blocks_, sizeof(DeviceState)));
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
        quorvel::driver::description::FreeBlockList(blocks_);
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

// The page cases are timed by the thread's own processor time, the anchor and
// the encoders alike, so that a busy machine's other work stays out of them.
double ThreadSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The fixtures' Letter page, the anchor of each resolution.
std::map<LONG, double> gMemcpySeconds;

void MemcpyPage(benchmark::State& state, LONG resolution)
{
    const size_t bytes = size_t((4900 * resolution / 600 + 31) / 32 * 4) * size_t(6400 * resolution / 600);
    std::vector<BYTE> from(bytes, 0x5A), to(bytes);
    double total = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
        const double dt = ThreadSeconds() - t0;
        state.SetIterationTime(dt);
        total += dt;
    }
    gMemcpySeconds[resolution] = total / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void EncodePage(benchmark::State& state, const Encoder& e, const std::string& page, bool landscape)
{
    static const std::string plain = PlainRasterCopy(RPCL_PPD, std::filesystem::temp_directory_path());
    const std::string ppd = e.host ? RHBP_PPD : e.plain ? plain : RPCL_PPD;
    quorvel::gdi::CountingSink sink;
    PageDevice device(KELRAST_PATH, ppd, e.resolution, landscape, e.compMode, &sink);
    if (!device.Ready()) {
        state.SkipWithError("no device with its page in one band");
        return;
    }
    auto in = device.Scope();
    device.Draw(page);
    double total = 0;
    long long before = sink.Bytes();
    for (auto _ : state) {
        device.PutBack();
        device.s->rasterByteCount = 0;
        const double t0 = ThreadSeconds();
        device.Encode(e.encode);
        const double dt = ThreadSeconds() - t0;
        state.SetIterationTime(dt);
        total += dt;
    }
    const double mean = total / double(state.iterations());
    state.counters["bytes_out"] = double(sink.Bytes() - before) / double(state.iterations());
    const auto anchor = gMemcpySeconds.find(e.resolution);
    if (anchor != gMemcpySeconds.end() && anchor->second > 0) state.counters["x_memcpy"] = mean / anchor->second;
    state.SetBytesProcessed(int64_t(state.iterations() * device.PageBytes()));
}

void RegisterPages()
{
    benchmark::RegisterBenchmark("MemcpyPage/600", MemcpyPage, 600)->UseManualTime()->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("MemcpyPage/1200", MemcpyPage, 1200)->UseManualTime()->Unit(benchmark::kMicrosecond);
    for (const Encoder& e : kEncoders)
        for (const char* page : kPages)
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
