// Timing of the description library beside libcups' PPD reader, in one run.
//   desc_bench [FILE...]     per file, then the median of each ratio; with no
//                            file, the PPDs under /usr/share/ppd
//   desc_bench --only MEASURE [--iterations N] FILE
//                            one measure alone, for a profiler (the loop is
//                            RunMeasure: callgrind --toggle-collect=*RunMeasure*)
// Each file is copied twice to a temp folder: one copy with its cache file
// beside it, one without. The measures of a file run in interleaved rounds and
// each reports the median round, so a change of load on the machine shifts
// all of them alike.
#include <quorvel/driver/description/cache.h>
#include <quorvel/driver/description/reader.h>

#include "bench/options.h"

#include <cups/ppd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quorvel::driver::description;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Compares seven ways of handling one description file and prints their times, their ratios and
// the medians of those ratios. Prepare lays out a Subject with its copies and cache file, TimeFile
// sets a batch size for each measure and runs the rounds, and RunOnce does the work of a single
// run. The Measure value ties it together: it picks the branch in RunOnce and indexes the names
// and the times. With --only, main skips the table and calls RunMeasure directly, printing no
// times.
constexpr int kRounds = 21;
// The length a batch aims at. Runs of 200 us are grouped by 7 (1500 / 200, cut down), while a run
// longer than 1500 us makes a batch alone.
constexpr double kBatchMicros = 1500;
// 20480 bytes. Files of at least this size also enter the separate median for the cache gain.
constexpr size_t kLargeFile = 20 * 1024;

// The order must match kMeasureNames below, and kMeasureCount must stay last because it sizes the
// arrays.
enum Measure { kParse, kCups, kCache, kCheck, kByParse, kPack, kBuild, kMeasureCount };
const char* const kMeasureNames[kMeasureCount] = {"parse", "libcups", "cache", "check", "byparse", "pack", "build"};

std::u16string Wide(const std::string& s)
{
    std::u16string w;
    for (char c : s) w += char16_t(static_cast<unsigned char>(c));
    return w;
}

// Undoes Wide. It keeps the low byte of each unit, so it suits names that were widened from bytes:
// C3 A9 becomes two units and then two bytes again.
std::string Narrow(const WCHAR* s)
{
    std::string n;
    for (; *s; ++s) n += char(*s);
    return n;
}

// The whole file into a fresh buffer, the way a careful caller reads it.
BYTE* ReadWhole(const char* path, size_t* size)
{
    // Returns null on failure, and size is then left alone if the file could not be opened, so
    // callers start it at 0. The caller frees the buffer.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    BYTE* data = nullptr;
    if (::fstat(fd, &st) == 0) {
        // The extra byte means an empty file still asks for one byte, so it gets a real buffer and
        // is not taken for a failure.
        data = static_cast<BYTE*>(std::malloc(size_t(st.st_size) + 1));
        // One read call has to deliver the whole file; fewer bytes count as a failure.
        if (data && ::read(fd, data, size_t(st.st_size)) != st.st_size) {
            std::free(data);
            data = nullptr;
        }
        *size = size_t(st.st_size);
    }
    ::close(fd);
    return data;
}

// The cache file as a writer leaves it: kind slots empty, written to a
// temporary name and renamed over the old one.
bool WriteCache(const std::string& path, const PrinterDescription* image)
{
    DescView v(image);
    std::vector<BYTE> bytes(v.base, v.base + v.size);
    // Done in the copy, so the image in the caller's hands keeps its slots. The copy has to reach
    // at least to the end of this range.
    std::memset(bytes.data() + 248, 0, 4 * kKindCount);
    std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    // close stands first so that the descriptor is closed even when the write failed; the other
    // way round, && would skip it.
    ok = ::close(fd) == 0 && ok;
    // The rename happens only after a full write and a good close, so a reader finds the old cache
    // or the new one, never half of one.
    return ok && ::rename(tmp.c_str(), path.c_str()) == 0;
}

// libcups marks its PPD reader as deprecated; it is still the reader CUPS uses.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void CupsOpenClose(const char* path) { ppdClose(ppdOpenFile(path)); }
#pragma GCC diagnostic pop

// Three places for one file: a copy with a cache beside it, a copy without, and a separate target
// for the caches that the build measure writes. Paths are kept in both widths so that no
// conversion falls into the timed calls that use them.
struct Subject {
    std::string cachedPath, barePath, outCache;
    std::u16string cachedName, bareName;
    size_t bytes = 0;
    bool sourcesRight = true;
};

bool Prepare(const fs::path& dir, const std::string& file, Subject& s)
{
    std::string leaf = fs::path(file).filename().string();
    // The copies share a leaf name, so each needs its own folder. Existing folders are no error,
    // which matters from the second file on.
    for (const char* sub : {"cached", "bare", "out"}) fs::create_directories(dir / sub);
    std::error_code ec;
    // Two inputs may have the same leaf name, such as a/x.ppd and b/x.ppd. The later one replaces
    // the earlier, which has been measured by then.
    fs::copy_file(file, dir / "cached" / leaf, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    fs::copy_file(file, dir / "bare" / leaf, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    s.cachedPath = (dir / "cached" / leaf).string();
    s.barePath = (dir / "bare" / leaf).string();
    s.cachedName = Wide(s.cachedPath);
    s.bareName = Wide(s.barePath);
    s.bytes = fs::file_size(file);
    WCHAR name[kBpdNameChars];
    // Names a cache in the out folder, although the description itself is not copied there; just
    // the name is derived from the path.
    if (!MakeBpdFileName(name, Wide((dir / "out" / leaf).string()).c_str())) return false;
    s.outCache = Narrow(name);
    // The buffer is used again; the first name is already safe in outCache. This second one is
    // where the valid cache for the cached copy goes.
    if (!MakeBpdFileName(name, s.cachedName.c_str())) return false;
    PrinterDescription* image = BuildPrinterDescription(ParsePrinterDescription(s.cachedName.c_str()));
    bool ok = image && WriteCache(Narrow(name), image);
    FreePrinterDescription(image);
    return ok;
}

// One run of one measure, including the freeing of what it made. Nothing is carried over to the
// next run except files on disk and sourcesRight.
void RunOnce(Measure m, Subject& s)
{
    switch (m) {
        case kParse: FreeParserState(ParsePrinterDescription(s.cachedName.c_str())); break;
        case kCups: CupsOpenClose(s.cachedPath.c_str()); break;
        case kCache:
        case kByParse: {
            LoadSource source;
            FreePrinterDescription(LoadPrinterDescription((m == kCache ? s.cachedName : s.bareName).c_str(), &source));
            // The load says where its result came from. The flag is never set back to true, so one
            // wrong source in any round marks the file's row in the table.
            if (source != (m == kCache ? LoadSource::Cache : LoadSource::Parse)) s.sourcesRight = false;
            break;
        }
        case kCheck: {
            // What a cache load cannot avoid: both files read, the id computed.
            size_t n = 0, c = 0;
            BYTE* data = ReadWhole(s.cachedPath.c_str(), &n);
            WCHAR name[kBpdNameChars];
            MakeBpdFileName(name, s.cachedName.c_str());
            BYTE* cache = ReadWhole(Narrow(name).c_str(), &c);
            // volatile keeps the compiler from dropping the checksum as unused. A file that could
            // not be read skips it.
            volatile WORD id = data ? DescriptionCrc(data, n) : 0;
            (void)id;
            std::free(cache);
            std::free(data);
            break;
        }
        case kPack:
        case kBuild: {
            // Uses the bare copy, like the by-parse measure, so the two can be set against each
            // other.
            PrinterDescription* image = BuildPrinterDescription(ParsePrinterDescription(s.bareName.c_str()));
            // Written under the out folder and not beside the bare copy; a cache there would let
            // the by-parse load stop parsing.
            if (image && m == kBuild) WriteCache(s.outCache, image);
            FreePrinterDescription(image);
            break;
        }
        case kMeasureCount: break;
    }
}

// Kept out of line so that it remains a function of its own, which a profiler can switch on by
// name.
[[gnu::noinline]] void RunMeasure(Measure m, Subject& s, long iterations)
{
    for (long i = 0; i < iterations; ++i) RunOnce(m, s);
}

// The clock is read around the whole batch and the time divided by iterations, which must be at
// least 1.
double MicrosOf(Measure m, Subject& s, long iterations)
{
    auto start = Clock::now();
    RunMeasure(m, s, iterations);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / double(iterations);
}

// Sorts its own copy. An odd number of values gives the middle one, an even number the mean of the
// middle two: 1, 2, 4, 8 gives 3. No values give 0, which the large-file line prints when no file
// is that big.
double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Median per-run time of each measure over interleaved rounds.
std::vector<double> TimeFile(Subject& s)
{
    long iterations[kMeasureCount];
    for (int m = 0; m < kMeasureCount; ++m) {
        double once = MicrosOf(Measure(m), s, 1);  // also warms the caches
        // The faster of two single runs sets the batch size, so a slow first run does not make the
        // batches too short.
        once = std::min(once, MicrosOf(Measure(m), s, 1));
        // The floor of 0.01 us prevents a division by zero and limits a batch to 150000 runs; the
        // outer maximum gives slow measures one run.
        iterations[m] = std::max(1L, long(kBatchMicros / std::max(once, 0.01)));
    }
    std::vector<std::vector<double>> rounds(kMeasureCount);
    // Each round runs one batch of each measure in turn. With batches near 1.5 ms, 21 rounds of 7
    // measures take about 0.22 s per file.
    for (int r = 0; r < kRounds; ++r)
        for (int m = 0; m < kMeasureCount; ++m) rounds[m].push_back(MicrosOf(Measure(m), s, iterations[m]));
    // Holds one median per measure in enum order, so main can index it with the Measure names.
    std::vector<double> out;
    for (auto& r : rounds) out.push_back(Median(r));
    return out;
}

std::vector<std::string> DefaultFiles()
{
    std::vector<std::string> files;
    std::error_code ec;
    // A folder that doesn't exist sets ec and its loop is skipped, so either package may be
    // absent. Only the last extension counts: x.ppd.gz is left out.
    for (const char* root : {"/usr/share/ppd/cupsfilters", "/usr/share/ppd/hp-ppd"})
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->is_regular_file() && it->path().extension() == ".ppd") files.push_back(it->path().string());
    // Directory order is not fixed; sorting gives the table the same row order on each run.
    std::sort(files.begin(), files.end());
    return files;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: desc_bench [FILE...] | desc_bench --only MEASURE [--iterations N] FILE\n"
                 "measures: parse libcups cache check byparse pack build\n");
    return 64;
}

}  // namespace

int main(int argc, char** argv)
{
    // Left to itself the allocator hands freed memory back to the system and
    // faults it in again on the next run; on a virtual machine that costs more
    // than the work measured, and lands on whichever measure frees last. All
    // measures run with it kept.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    std::vector<std::string> files;
    // -1 stands for the full table; otherwise it is the index of the one measure to run.
    int only = -1;
    long onlyIterations = 1000;
    std::string onlyName;
    if (!bench::ReadOptions(argc, argv, {{"--only", &onlyName}, {"--iterations", &onlyIterations}}, &files))
        return Usage();
    if (!onlyName.empty()) {
        for (int m = 0; m < kMeasureCount; ++m)
            if (onlyName == kMeasureNames[m]) only = m;
        if (only < 0) return Usage();
    }
    // A single measure needs exactly one named file, so the default list is never used with it.
    if (only >= 0 && files.size() != 1) return Usage();
    bool defaults = files.empty();
    if (defaults) files = DefaultFiles();
    if (files.empty()) {
        std::fprintf(stderr,
                     "desc_bench: no file given and none under /usr/share/ppd (packages cups-filters, hp-ppd)\n");
        return 1;
    }

    fs::path dir = fs::temp_directory_path() / ("desc_bench_" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left, so no old cache is picked up.
    fs::remove_all(dir);
    int rc = 0;
    if (only >= 0) {
        Subject s;
        if (!Prepare(dir, files[0], s)) {
            std::fprintf(stderr, "desc_bench: %s does not parse\n", files[0].c_str());
            rc = 1;
        } else {
            // Prepare has done the copying and the first cache write before this call, so they
            // stay outside the profiled function.
            RunMeasure(Measure(only), s, onlyIterations);
        }
        fs::remove_all(dir);
        return rc;
    }

    std::printf(
        "times in microseconds: parse = ours, libcups = ppdOpenFile+ppdClose, cache = load from a valid cache,\n"
        "check = read the file + its id + read the cache, by-parse = load with no cache file,\n"
        "pack = parse + pack, build = parse + pack + write of the cache (temporary file, rename)\n\n");
    std::printf("%-36s %6s %6s %7s %6s %6s %8s %6s %7s | %10s %11s %11s %11s %11s\n", "file", "bytes", "parse",
                "libcups", "cache", "check", "by-parse", "pack", "build", "cups/parse", "parse/cache", "cache/check",
                "byparse/bld", "byparse/pck");
    std::vector<double> speedup, cacheGain, cacheOverCheck, byParseOverBuild, byParseOverPack, cacheGainLarge;
    for (const std::string& file : files) {
        Subject s;
        std::string leaf = fs::path(file).filename().string();
        // Fits the 36-character column: 33 characters and three dots.
        if (leaf.size() > 36) leaf = leaf.substr(0, 33) + "...";
        // A file that can't be prepared gets a line in the table but no ratios, and the exit
        // status stays 0.
        if (!Prepare(dir, file, s)) {
            std::printf("%-36s does not parse\n", leaf.c_str());
            continue;
        }
        std::vector<double> t = TimeFile(s);
        // The first two ratios are gains, where more is better; the rest are costs against a
        // baseline. Times of 100 for parse, 250 for libcups, 8 for cache and 5 for check give r1 =
        // 2.5, r2 = 12.5 and r3 = 1.6.
        double r1 = t[kCups] / t[kParse], r2 = t[kParse] / t[kCache], r3 = t[kCache] / t[kCheck],
               r4 = t[kByParse] / t[kBuild], r5 = t[kByParse] / t[kPack];
        speedup.push_back(r1);
        cacheGain.push_back(r2);
        if (s.bytes >= kLargeFile) cacheGainLarge.push_back(r2);
        cacheOverCheck.push_back(r3);
        byParseOverBuild.push_back(r4);
        byParseOverPack.push_back(r5);
        std::printf("%-36s %6zu %6.1f %7.1f %6.1f %6.1f %8.1f %6.1f %7.1f | %10.2f %11.2f %11.2f %11.2f %11.2f%s\n",
                    leaf.c_str(), s.bytes, t[kParse], t[kCups], t[kCache], t[kCheck], t[kByParse], t[kPack], t[kBuild],
                    r1, r2, r3, r4, r5, s.sourcesRight ? "" : "  (a load took the wrong source)");
        // Shows each row as soon as it is measured, also when the output goes to a pipe.
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    std::printf("\nmedians over %zu files%s:\n", speedup.size(), defaults ? " (the PPDs under /usr/share/ppd)" : "");
    // These are medians of the per-file ratios, so each file weighs the same whatever its size.
    // The goals are printed for the reader and do not affect the exit status.
    std::printf("  libcups / our parse                      %6.2f  (goal >= 2)\n", Median(speedup));
    std::printf("  our parse / cache load, files >= 20 KB   %6.2f  (goal >= 10, %zu files; all files %.2f)\n",
                Median(cacheGainLarge), cacheGainLarge.size(), Median(cacheGain));
    std::printf("  cache load / (read + id + read cache)    %6.2f  (goal <= 2)\n", Median(cacheOverCheck));
    std::printf("  load by parsing / (parse + pack + write) %6.2f  (goal <= 1.3)\n", Median(byParseOverBuild));
    std::printf("  load by parsing / (parse + pack)         %6.2f  (the same with the write left out)\n",
                Median(byParseOverPack));
    return rc;
}
