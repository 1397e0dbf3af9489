// LZCopy of a 16 MiB SZDD file between platform handles, beside libmspack's
// own decompression on host paths (the anchor) and a plain copy of the
// expanded bytes (the floor). The corpus is the build's libraries and the
// PPD files under /usr/share/ppd, compressed once with mscompress.
#include "quorvel/core/lz.h"
#include "quorvel/core/process.h"

#include <benchmark/benchmark.h>
#include <mspack.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Get builds the corpus on its first call and hands the same paths to each benchmark afterwards.
// The benchmarks make that call before their timed loop, so collecting and compressing stay out of
// the figures. All three count the expanded bytes, not the packed ones, so their rates can be
// compared directly. Main removes the folder after the last benchmark.
constexpr size_t kCorpusBytes = 16u << 20;

struct Corpus {
    fs::path root, plain, packed, hostOut;
    // Set only at the end of a complete build. While it is false, packed and hostOut may be empty,
    // so benchmarks check it before using a path.
    bool ok = false;
};

Corpus& Get()
{
    static Corpus c = [] {
        Corpus k;
        k.root = fs::temp_directory_path() / ("lz_bench-" + std::to_string(::getpid()));
        fs::create_directories(k.root / "c");
        ::setenv("QUORVEL_ROOT", k.root.c_str(), 1);
        std::string bytes;
        std::vector<fs::path> from = {"/usr/share/ppd"};
        // The libraries go in front, so the PPD files only fill what they leave of the 16 MiB.
        if (const char* libs = std::getenv("LZ_BENCH_LIBS")) from.insert(from.begin(), libs);
        for (const auto& dir : from) {
            std::error_code ec;
            // With the error code, a folder that is missing or cannot be read ends the walk
            // instead of throwing.
            for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec)) {
                // Checked before each file and files are added whole, so bytes can overshoot; the
                // resize below cuts it back.
                if (bytes.size() >= kCorpusBytes) break;
                if (!it->is_regular_file()) continue;
                std::string name = it->path().filename().string();
                // Matches anywhere in the name, so versioned libraries such as libx.so.1 count
                // too.
                if (dir != "/usr/share/ppd" && name.find(".so") == std::string::npos) continue;
                std::ifstream in(it->path(), std::ios::binary);
                std::ostringstream s;
                s << in.rdbuf();
                bytes += s.str();
            }
        }
        while (!bytes.empty() && bytes.size() < kCorpusBytes) bytes += bytes.substr(0, kCorpusBytes - bytes.size());
        bytes.resize(std::min(bytes.size(), kCorpusBytes));
        k.plain = k.root / "c" / "CORPUS.BIN";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // mscompress reads it.
        std::ofstream(k.plain, std::ios::binary) << bytes;
        auto p = quorvel::process::Start("/usr/bin/mscompress", {k.plain.string()});
        // A missing exit code becomes -1 and counts as a failure.
        if (!p.started() || p.Wait().value_or(-1) != 0) return k;
        k.packed = k.root / "c" / "CORPUS.BI_";
        fs::rename(k.root / "c" / "CORPUS.BIN_", k.packed);
        k.hostOut = k.root / "host.out";
        // False when no source file gave any bytes, since the filling loop cannot grow an empty
        // string.
        k.ok = bytes.size() == kCorpusBytes;
        std::cerr << "corpus " << bytes.size() << " bytes, compressed " << fs::file_size(k.packed) << "\n";
        return k;
    }();
    return c;
}

void LzCopy(benchmark::State& state)
{
    if (!Get().ok) return state.SkipWithError("no corpus");
    for (auto _ : state) {
        OFSTRUCT ofs;
        INT in = LZOpenFile("C:\\CORPUS.BI_", &ofs, OF_READ);
        INT out = LZOpenFile("C:\\OUT.BIN", &ofs, OF_CREATE);
        LONG n = LZCopy(in, out);
        // Both handles are closed before the result is checked, so the early return leaves none
        // open.
        LZClose(in);
        LZClose(out);
        // A failed LZCopy gives a negative code, so this one comparison catches errors as well as
        // short output.
        if (n != static_cast<LONG>(kCorpusBytes)) return state.SkipWithError("short copy");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCorpusBytes);
}

void MspackDecompress(benchmark::State& state)
{
    if (!Get().ok) return state.SkipWithError("no corpus");
    for (auto _ : state) {
        msszdd_decompressor* d = mspack_create_szdd_decompressor(nullptr);
        msszddd_header* h = d->open(d, Get().packed.c_str());
        // A file that does not open gives -1, which differs from MSPACK_ERR_OK and is reported
        // after the clean-up.
        int err = h ? d->extract(d, h, Get().hostOut.c_str()) : -1;
        if (h) d->close(d, h);
        mspack_destroy_szdd_decompressor(d);
        if (err != MSPACK_ERR_OK) return state.SkipWithError("libmspack failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCorpusBytes);
}

void PlainCopy(benchmark::State& state)
{
    if (!Get().ok) return state.SkipWithError("no corpus");
    for (auto _ : state) {
        std::ifstream in(Get().plain, std::ios::binary);
        // Both streams close at the end of each iteration, so flushing the copy is part of the
        // time.
        std::ofstream out(Get().root / "plain.out", std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCorpusBytes);
}

BENCHMARK(MspackDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK(LzCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCopy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!Get().root.empty()) fs::remove_all(Get().root);
    return 0;
}
