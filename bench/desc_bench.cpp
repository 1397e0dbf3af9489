// Timing of parse, pack and cache load of a description.
//   desc_bench FILE...   (copies each file to a temp folder to write its cache)
#include <quorvel/description/cache.h>
#include <quorvel/description/reader.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quorvel::desc;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Times the steps from description text to loaded image, one file at a time. For each file main
// times parsing and packing from memory, then writes the packed image as a cache file and times a
// load with that file moved aside and again with it back in place. Paths are widened byte by byte
// here and narrowed the same way in main, so a name comes back unchanged whatever its encoding.
std::u16string Wide(const std::string& s)
{
    std::u16string w;
    for (char c : s) w += char16_t(static_cast<unsigned char>(c));
    return w;
}

// Repeats until both 300000 microseconds and 20 runs are reached. A run of 1 ms is repeated about
// 300 times; one of 50 ms stops at 20 runs, after a second. The clock is read after each run, so
// that small cost is in the result.
template <class F>
double MicrosPerRun(F&& f)
{
    int runs = 0;
    auto start = Clock::now();
    std::chrono::duration<double, std::micro> spent{};
    do {
        f();
        ++runs;
        spent = Clock::now() - start;
    } while (spent.count() < 300000 || runs < 20);
    return spent.count() / runs;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: desc_bench FILE...\n");
        return 64;
    }
    // The process id keeps two runs at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("desc_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::printf("%-32s %7s %9s %8s %10s %9s %10s %7s\n", "file", "bytes", "parse us", "pack us", "load(parse)",
                "load(bpd)", "parse MB/s", "ratio");
    for (int i = 1; i < argc; ++i) {
        fs::path copy = dir / fs::path(argv[i]).filename();
        fs::copy_file(argv[i], copy, fs::copy_options::overwrite_existing);
        std::ifstream in(copy, std::ios::binary);
        std::vector<BYTE> data((std::istreambuf_iterator<char>(in)), {});
        std::u16string name = Wide(copy.string());

        double parse = MicrosPerRun(
            [&] { FreeParserState(ParsePrinterDescriptionBytes(name.c_str(), data.data(), data.size())); });
        // Times both steps together; the pack column is this minus the parse time.
        double parseAndPack = MicrosPerRun([&] {
            FreePrinterDescription(
                BuildPrinterDescription(ParsePrinterDescriptionBytes(name.c_str(), data.data(), data.size())));
        });
        PrinterDescription* image =
            BuildPrinterDescription(ParsePrinterDescriptionBytes(name.c_str(), data.data(), data.size()));
        if (!image) {
            std::printf("%-40s does not parse\n", copy.filename().c_str());
            continue;
        }
        DescView v(image);
        // Copied out because the view points into the image, which is freed on the next line.
        std::vector<BYTE> bytes(v.base, v.base + v.size);
        FreePrinterDescription(image);
        WCHAR cacheName[kBpdNameChars];
        MakeBpdFileName(cacheName, name.c_str());
        std::string cachePath;
        for (const WCHAR* p = cacheName; *p; ++p) cachePath += char(*p);
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before it is renamed.
        std::ofstream(cachePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        LoadSource source;
        // With the cache file out of the way, the load has to parse. The rename back must come
        // before the next measure.
        fs::rename(cachePath, cachePath + ".off");
        double parseFile = MicrosPerRun([&] { FreePrinterDescription(LoadPrinterDescription(name.c_str(), &source)); });
        fs::rename(cachePath + ".off", cachePath);
        double cache = MicrosPerRun([&] { FreePrinterDescription(LoadPrinterDescription(name.c_str(), &source)); });
        // source still holds what the last load reported. The row is printed all the same, so this
        // note tells that its cache figures mean something else.
        if (source != LoadSource::Cache) std::printf("(cache not taken for %s)\n", copy.filename().c_str());
        // Bytes per microsecond equal megabytes per second: 30000 bytes in 300 us are 100 MB/s.
        std::printf("%-32s %7zu %9.1f %8.1f %10.1f %9.1f %10.1f %7.1f\n", copy.filename().c_str(), data.size(), parse,
                    parseAndPack - parse, parseFile, cache, data.size() / parse, parseFile / cache);
    }
    fs::remove_all(dir);
    return 0;
}
