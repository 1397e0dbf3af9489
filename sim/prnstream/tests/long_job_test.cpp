// A long job page by page: the page of a small good job repeated hundreds of times decodes in
// the memory of one page (the decoder's own count, and prndecode's peak in a child of its own),
// pages handed on are the pages it would have kept, and a page larger than the limit is
// still refused by name.
#include "stream_builder.h"

#include <quorvel/sim/prnstream/decode.h>
#include <quorvel/testing/tempdir.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace prn = quorvel::sim::prnstream;
using prntest::Esc;

const std::string kDecoder = std::getenv("PRNDECODE") ? std::getenv("PRNDECODE") : "prndecode";

// A Letter page at 600 dpi in method 2, grey to its edges: 6600 rows of 640 bytes, each packed
// into four repeats, so that the page holds 4.2 MB of picture for 130 KB of stream.
std::string GoodPage()
{
    std::string page = Esc("*p0x0Y") + Esc("*r1A") + Esc("*b2M");
    for (int row = 0; row < 6600; ++row) {
        const char ink = row % 2 ? '\x55' : '\xAA';
        std::string packed;
        for (int run = 0; run < 5; ++run) packed += std::string(1, '\x81') + ink;  // 128 bytes each
        page += prntest::Transfer(packed);
    }
    return page + Esc("*rB") + "\f";
}

const std::string kSetup = Esc("E") + Esc("&u600D") + Esc("*t600R") + Esc("&l2A");

std::string Job(int copies)
{
    static const std::string page = GoodPage();
    std::string body = kSetup;
    body.reserve(kSetup.size() + page.size() * static_cast<std::size_t>(copies));
    for (int i = 0; i < copies; ++i) body += page;
    return prntest::PclJob(body);
}

std::string Faults(const prn::Decoded& d)
{
    std::string s;
    for (const prn::Fault& f : d.faults) s += prn::FaultText(f) + "\n";
    return s;
}

// The pages a decode hands on, with the options given.
struct Streamed {
    prn::Decoded decoded;
    std::vector<prn::Page> pages;
};

Streamed Stream(const std::string& bytes, prn::Options o = {})
{
    Streamed s;
    o.pageSink = [&](prn::Page&& p) { s.pages.push_back(std::move(p)); };
    o.keepListing = false;
    s.decoded = prn::Decode(bytes, o);
    return s;
}

TEST(LongJob, PagesHandedOnHoldTheMemoryOfOnePageWhateverTheLength)
{
    const prn::Decoded one = prn::Decode(Job(1));
    ASSERT_EQ(Faults(one), "");
    ASSERT_EQ(one.pages.size(), 1u);
    const prn::Page& alone = one.pages[0];
    ASSERT_EQ(alone.width, 5100);
    ASSERT_EQ(alone.height, 6600);
    EXPECT_EQ(alone.Count(), 5100L * 6600 / 2);
    EXPECT_GE(one.peakPageBytes, std::size_t{638} * 6600);

    const Streamed many = Stream(Job(12));
    EXPECT_EQ(Faults(many.decoded), "");
    EXPECT_EQ(many.decoded.peakPageBytes, one.peakPageBytes);
    EXPECT_TRUE(many.decoded.pages.empty());
    EXPECT_TRUE(many.decoded.commands.empty());
    EXPECT_EQ(many.decoded.pageCount, 12u);
    ASSERT_EQ(many.pages.size(), 12u);
    for (std::size_t i = 0; i < many.pages.size(); ++i) {
        EXPECT_EQ(many.pages[i].number, static_cast<int>(i) + 1);
        EXPECT_TRUE(many.pages[i].rows == alone.rows) << "page " << i + 1;
    }
    // Kept, the same pages hold twelve times as much.
    const prn::Decoded kept = prn::Decode(Job(12));
    EXPECT_EQ(Faults(kept), "");
    EXPECT_EQ(kept.peakPageBytes, 12 * one.peakPageBytes);
    EXPECT_EQ(kept.commands.size(), many.decoded.commandCount);
}

// Every job of the fuzz corpus (PCL with raster, HP-GL/2 and soft fonts, the host stream, 1200-dpi
// blocks) decoded page by page gives the pages, faults and counts it gives kept whole.
TEST(LongJob, PagesHandedOnAreThePagesKept)
{
    for (const auto& entry : fs::directory_iterator(PRNSTREAM_CORPUS)) {
        const std::string name = entry.path().filename().string();
        // The fuzz target's first byte picks its state: these are whole jobs from the second on.
        const std::string bytes = prntest::ReadFile(entry.path().string()).substr(1);
        prn::Options o;
        o.hostRecords = {{"IS", 1}, {"PS", 2}};
        const prn::Decoded kept = prn::Decode(bytes, o);
        const Streamed streamed = Stream(bytes, o);
        EXPECT_EQ(Faults(streamed.decoded), Faults(kept)) << name;
        EXPECT_EQ(streamed.decoded.commandCount, kept.commands.size()) << name;
        EXPECT_EQ(streamed.decoded.segmentCount, kept.segments.size()) << name;
        EXPECT_EQ(streamed.decoded.fonts.size(), kept.fonts.size()) << name;
        ASSERT_EQ(streamed.pages.size(), kept.pages.size()) << name;
        for (std::size_t i = 0; i < kept.pages.size(); ++i) {
            const prn::Page &a = streamed.pages[i], &b = kept.pages[i];
            EXPECT_EQ(a.number, b.number) << name;
            EXPECT_EQ(a.width, b.width) << name << " page " << b.number;
            EXPECT_EQ(a.height, b.height) << name << " page " << b.number;
            EXPECT_EQ(a.end, b.end) << name << " page " << b.number;
            EXPECT_TRUE(a.rows == b.rows) << name << " page " << b.number;
        }
    }
}

// The limit bounds each page handed on, and all pages kept; the fault names the page and the limit.
TEST(LongJob, APageLargerThanTheLimitIsRefusedByName)
{
    struct Case {
        bool handedOn;
        std::size_t limit;
        std::string faults;
    };
    const std::string job = Job(3);
    const Case cases[] = {
        {true, std::size_t{8} << 20, ""},
        {false, std::size_t{8} << 20,
         "page memory limit reached on page 2 (8388608 bytes for all pages kept): ink dropped\n"
         "page memory limit reached on page 3 (8388608 bytes for all pages kept): ink dropped\n"},
        {true, std::size_t{1} << 20,
         "page memory limit reached on page 1 (1048576 bytes a page): ink dropped\n"
         "page memory limit reached on page 2 (1048576 bytes a page): ink dropped\n"
         "page memory limit reached on page 3 (1048576 bytes a page): ink dropped\n"},
    };
    for (const Case& c : cases) {
        prn::Options o;
        o.maxPageBytes = c.limit;
        const prn::Decoded d = c.handedOn ? Stream(job, o).decoded : prn::Decode(job, o);
        std::string faults;
        for (const prn::Fault& f : d.faults) faults += f.reason + "\n";
        EXPECT_EQ(faults, c.faults) << (c.handedOn ? "handed on, " : "kept, ") << c.limit;
        EXPECT_LE(d.peakPageBytes, c.limit);
    }
}

// What a run of prndecode printed and its peak resident memory.
struct Child {
    int status = -1;
    std::string out;
    long peakKb = -1;
};

// prndecode under the peak meter, its standard output and error into files of the folder.
Child RunDecoder(const std::vector<std::string>& args, const fs::path& dir)
{
    const char* meter = std::getenv("PRNSTREAM_PEAK");
    std::vector<std::string> words = {meter ? meter : "sim_prnstream_peak", kDecoder};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const fs::path out = dir / "decoder.out", err = dir / "decoder.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Child c;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return c;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return c;
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    c.out = prntest::ReadFile(out.string());
    const std::string said = prntest::ReadFile(err.string());
    if (const std::size_t at = said.rfind("peak "); at != std::string::npos)
        c.peakKb = std::atol(said.c_str() + at + 5);
    std::printf("prndecode %s: peak %ld kB\n", args.front().c_str(), c.peakKb);
    return c;
}

// The sanitizer's own memory (its shadow, its quarantine of freed blocks) is no part of the
// decoder's: there the job is shorter and its peak not held to the bound.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PRNSTREAM_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(PRNSTREAM_UNDER_ASAN)
constexpr bool kPeakMeasured = false;
constexpr int kCopies = 40;
#else
constexpr bool kPeakMeasured = true;
constexpr int kCopies = 500;
#endif

// prndecode check and pages of a job longer than a few tens of megabytes: every page, in the
// memory of one page and a little of the stream, each picture written as it is finished.
TEST(LongJob, PrndecodeChecksAndWritesALongJobInBoundedMemory)
{
    quorvel::testing::TempDir dir("prndecode-long");
    // The job written a page at a time: this test holds no more of it than the decoder may.
    const fs::path job = dir / "long.prn";
    {
        const std::string page = GoodPage();
        std::ofstream f(job, std::ios::binary);
        f << prntest::kUel << "@PJL ENTER LANGUAGE=PCL\n" << kSetup;
        for (int i = 0; i < kCopies; ++i) f << page;
        f << prntest::kUel;
        ASSERT_TRUE(f.good());
    }
    // The decoder's baseline (its libraries) and one page of 4.2 MB come to about 15 MB; the
    // job is more than the bound, and the pages all kept a hundred times more.
    constexpr long kBoundKb = 40 << 10;
    if (kPeakMeasured) {
        ASSERT_GT(fs::file_size(job), std::uintmax_t{kBoundKb} << 10);
    }

    const Child check = RunDecoder({"check", job.string()}, dir.Path());
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find(", " + std::to_string(kCopies) + " pages,"), std::string::npos) << check.out;
    EXPECT_GT(check.peakKb, 0);
    if (kPeakMeasured) {
        EXPECT_LT(check.peakKb, kBoundKb);
    }

    // pages: a picture a page, each as the page decodes alone, written as it is finished; twelve
    // pages kept would be 50 MB.
    constexpr int kPages = 12;
    const fs::path shorter = dir / "short.prn";
    ASSERT_TRUE(prntest::WriteFile(shorter.string(), Job(kPages)));
    const Child pages = RunDecoder({"pages", shorter.string(), "-o", (dir / "page%d.pbm").string()}, dir.Path());
    EXPECT_EQ(pages.status, 0);
    if (kPeakMeasured) {
        EXPECT_LT(pages.peakKb, kBoundKb);
    }
    const std::string alone = prn::Decode(Job(1)).pages.at(0).Pbm();
    for (int n = 1; n <= kPages; ++n) {
        const fs::path picture = dir / ("page" + std::to_string(n) + ".pbm");
        ASSERT_TRUE(prntest::ReadFile(picture.string()) == alone) << picture;
        EXPECT_NE(pages.out.find("page " + std::to_string(n) + ": pcl 5100x6600"), std::string::npos) << n;
    }
    EXPECT_FALSE(fs::exists(dir / ("page" + std::to_string(kPages + 1) + ".pbm")));
}

}  // namespace
