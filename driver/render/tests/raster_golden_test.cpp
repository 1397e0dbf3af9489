// Every raster encoder's whole output against its golden: the pages the bench times
// (blank, text and a dense halftone, portrait and landscape, for the host
// encoder, PCL, methods 1028 and 1030 at 600 dpi and the 1200-dpi word
// blocks) encoded in this process, and the renderer's fixture jobs through
// gdihost with each encoder at several resolutions and band counts. A golden
// keeps the output's size and a hash of each 8192 bytes; a difference names
// the first differing stretch, and the decoder says which commands, rows and
// page it holds. QUORVEL_UPDATE_GOLDENS=1 writes the goldens anew.
#include "job_fixture.h"
#include "raster_pages.h"
#include "raster_private.h"

#include <quorvel/sim/prnstream/decode.h>

#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

using render_test::Has;
using render_test::Lines;
using render_test::ReadText;
using render_test::WriteText;
namespace prn = quorvel::sim::prnstream;
namespace raster_pages = quorvel::driver::render::raster_pages;

namespace {

// QUORVEL_RASTER_SIMD=sse2 or avx2: the kernels' 16- or 32-byte forms where the processor has wider ones.
[[maybe_unused]] const bool kNarrowKernels = [] {
    // Runs while the program's statics are initialised, before main starts the tests, so a limit
    // holds for each page encoded in this process. With the variable unset or holding some other
    // word, LimitKernels isn't called here.
    const char* simd = std::getenv("QUORVEL_RASTER_SIMD");
    const std::string form = simd ? simd : "";
    if (form == "sse2") quorvel::driver::render::LimitKernels(16);
    if (form == "avx2") quorvel::driver::render::LimitKernels(32);
    return form == "sse2" || form == "avx2";
}();

}  // namespace

namespace {

// GoldenText and ExpectGolden must cut the output at the same size, and the stored goldens depend
// on it too: another value changes every hash line.
constexpr size_t kStretch = 8192;

// 64-bit FNV-1a: xor first, then multiply, wrapping modulo 2^64. The BYTE cast keeps a char of
// 0x80 or more from being sign-extended into the upper bits, which would make the hash depend on
// the platform's char.
std::uint64_t Fnv(const char* p, size_t n)
{
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ BYTE(p[i])) * 0x100000001B3ull;
    return h;
}

// The first line holds the size, then comes one line of 16 hex digits per stretch, the last
// stretch being as short as what is left. 20000 bytes give three hashes, the third over 3616
// bytes; empty output gives the size line alone.
std::string GoldenText(const std::string& bytes)
{
    std::string out = "bytes " + std::to_string(bytes.size()) + "\n";
    for (size_t at = 0; at < bytes.size(); at += kStretch) {
        // Sixteen digits, the newline and the terminating zero take 18 bytes.
        char line[24];
        std::snprintf(line, sizeof line, "%016" PRIx64 "\n",
                      Fnv(bytes.data() + at, std::min(kStretch, bytes.size() - at)));
        out += line;
    }
    return out;
}

// What the decoder reads in bytes [from, to): the commands there, with the page each is on.
std::string Where(const std::string& bytes, size_t from, size_t to, const prn::Options& options)
{
    // Decodes from the first byte, not from the stretch, because a command's meaning and page
    // depend on what came before it.
    const prn::Decoded d = prn::Decode(bytes, options);
    std::string out;
    int page = 1, shown = 0;
    for (const prn::Command& c : d.commands) {
        // A command that ends at or before the stretch is passed over but still counts if it ends
        // a page; one that straddles the start is listed. The early break below relies on commands
        // coming in offset order.
        if (c.offset + c.size <= from) {
            if (c.kind == prn::CommandKind::FormFeed || (c.kind == prn::CommandKind::HostRecord && c.text == "@F"))
                ++page;
            continue;
        }
        // Six commands are enough to find the place without flooding the failure message.
        if (c.offset >= to || shown == 6) break;
        out += "  page " + std::to_string(page) + ", offset " + std::to_string(c.offset) + ": " +
               c.text.substr(0, 160) + "\n";
        ++shown;
    }
    return out.empty() ? "  nothing the decoder reads\n" : out;
}

// The output against its golden; on a difference, the first stretch that differs as the decoder reads it.
void ExpectGolden(const std::string& name, const std::string& bytes, const prn::Options& options)
{
    const std::string path = render_test::kGolden + "/raster/" + name + ".txt";
    const std::string text = GoldenText(bytes);
    const std::vector<std::string> want = Lines(quorvel::testing::Golden(path, text)), got = Lines(text);
    // Leaves only this function, so the caller goes on to its next page or job.
    ASSERT_FALSE(want.empty()) << "no golden " << path;
    if (want == got) return;
    size_t stretch = 0;
    while (stretch + 1 < want.size() && stretch + 1 < got.size() && want[stretch + 1] == got[stretch + 1]) ++stretch;
    const size_t from = stretch * kStretch, to = from + kStretch;
    ADD_FAILURE() << name << ": " << got[0] << " where the golden has " << want[0] << "; the first difference lies in "
                  << "bytes " << from << " to " << to << ", which read:\n"
                  << Where(bytes, from, to, options);
}

// Also the golden's file name, so it must stay unique for each encoder, page and orientation.
std::string Name(const raster_pages::Encoder& e, const char* page, bool landscape)
{
    return std::string("page-") + e.name + "-" + page + (landscape ? "-landscape" : "-portrait");
}

}  // namespace

namespace {

class RasterGolden : public render_test::RootedTest {};

}  // namespace

// The pages of raster_pages.h, each encoder's one band as DrvNextBand hands it over.
TEST_F(RasterGolden, BenchPages)
{
    // Made once, before the loops, and shared by the encoders marked plain.
    const std::string plain = raster_pages::PlainRasterCopy(render_test::kData + "/RPCL.PPD", folder / "");
    for (const raster_pages::Encoder& e : raster_pages::kEncoders)
        for (const char* page : raster_pages::kPages)
            for (bool landscape : {false, true}) {
                const std::string name = Name(e, page, landscape);
                SCOPED_TRACE(name);
                const std::string ppd = render_test::kData + (e.host ? "/RHBP.PPD" : "/RPCL.PPD");
                render_test::RecordingSink sink;
                raster_pages::PageDevice device(render_test::kDriver, e.plain ? plain : ppd, e.resolution, landscape,
                                                e.compMode, &sink);
                ASSERT_TRUE(device.Ready());
                // Lives to the end of the iteration, so drawing and encoding both happen inside
                // the scope.
                auto in = device.Scope();
                device.Draw(page);
                // Drops whatever reached the sink before the encoder ran, so the golden covers
                // Encode's bytes alone.
                sink.bytes.clear();
                device.Encode(e.encode);
                prn::Options o;
                // The bytes are a lone band with no job around it, so the decoder has to be told
                // the state that earlier commands would have set.
                o.wholeJob = false;
                if (e.host) {
                    o.start.language = prn::Language::Host;
                    o.start.hostResolution = int(e.resolution);
                } else {
                    o.start.language = prn::Language::Pcl;
                    // The unit and raster resolution stay 600 for the 1200-dpi encoder too;
                    // ras1200 alone tells it apart.
                    o.start.unit = 600;
                    o.start.rasterResolution = 600;
                    o.start.ras1200 = e.resolution == 1200;
                    o.start.orientation = landscape ? 1 : 0;
                }
                ExpectGolden(name, sink.bytes, o);
            }
}

namespace {

struct JobCase {
    const char* name;
    const char* fixture;
    long caps;
    int resolution;
    std::vector<std::string> edits;
    // 1 renders without a band limit; a larger number is what BandLimit aims for.
    int bands;
};

class RasterGoldenJobs : public render_test::JobTest {
protected:
    void Run(const std::vector<JobCase>& cases)
    {
        const std::string doc = Document();
        for (const JobCase& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string description = Fixture(c.fixture, c.caps);
            const std::string devmode = Devmode(description, c.resolution, c.edits);
            const render_test::Facts f = FactsOf(description, devmode);
            // Stops a job that fell back to another resolution from being compared under this
            // case's name.
            ASSERT_EQ(f.resolution, c.resolution);
            std::vector<std::string> args = {render_test::kGdiHost,
                                             "render",
                                             "--driver",
                                             render_test::kDriver,
                                             "--printer",
                                             "Golden",
                                             "--ppd",
                                             description,
                                             "--devmode",
                                             devmode,
                                             "--doc",
                                             doc,
                                             "-o",
                                             folder / "golden.prn"};
            if (c.bands > 1) args.insert(args.end(), {"--band-limit", std::to_string(BandLimit(f, c.bands))});
            const render_test::Ran r = folder.Run(args);
            ASSERT_EQ(r.code, 0) << r.out << r.err;
            // A limit that had no effect would leave the band joins untested. Only more than one
            // band on page 1 is required, not the exact count.
            if (c.bands > 1) {
                EXPECT_TRUE(Has(r.out, "band(s)") && !Has(r.out, "page 1: 1 band(s)")) << r.out;
            }
            prn::Options o;
            o.hostRecords = {{"PS", 1}, {"IS", 1}, {"MF", 1}};
            // Each case overwrites golden.prn, so it is read back before the next render.
            ExpectGolden(std::string("job-") + c.name, ReadText(folder / "golden.prn"), o);
        }
    }
};

}  // namespace

TEST_F(RasterGoldenJobs, Host)
{
    Run({
        {"host-600-portrait", "RHBP.PPD", -1, 600, {}, 1},
        {"host-600-landscape-3", "RHBP.PPD", -1, 600, {"dmOrientation=2"}, 3},
        {"host-300-2up-3", "RHBP.PPD", -1, 300, {"MultiplePage=2", "BorderLine=2"}, 3},
        {"host-150-portrait-8", "RHBP.PPD", -1, 150, {}, 8},
    });
}

TEST_F(RasterGoldenJobs, Standard)
{
    Run({
        {"pcl-600-portrait-3", "RPCL.PPD", -1, 600, {}, 3},
        {"pcl-600-landscape", "RPCL.PPD", -1, 600, {"dmOrientation=2"}, 1},
        {"pcl-300-landscape-3", "RPCL.PPD", -1, 300, {"dmOrientation=2"}, 3},
        {"pcl-75-portrait", "RPCL.PPD", -1, 75, {}, 1},
    });
}

TEST_F(RasterGoldenJobs, Compressed)
{
    // CompMode picks the method under the same caps: 1 gives 1028, 0 gives 1030.
    Run({
        {"m1028-600-portrait-3", "RPCL.PPD", 0x8004, 600, {"CompMode=1"}, 3},
        {"m1028-300-landscape", "RPCL.PPD", 0x8004, 300, {"CompMode=1", "dmOrientation=2"}, 1},
        {"m1030-600-portrait", "RPCL.PPD", 0x8004, 600, {"CompMode=0"}, 1},
        {"m1030-600-landscape-3", "RPCL.PPD", 0x8004, 600, {"CompMode=0", "dmOrientation=2"}, 3},
        {"m1030-300-portrait-3", "RPCL.PPD", 0x8004, 300, {"CompMode=0", "dmPaperSize=9"}, 3},
    });
}

TEST_F(RasterGoldenJobs, WordBlocks)
{
    // No CompMode edit here: the 1200-dpi resolution is what sets these cases apart from the
    // Standard ones.
    Run({
        {"m1027-portrait-3", "RPCL.PPD", -1, 1200, {}, 3},
        {"m1027-landscape", "RPCL.PPD", -1, 1200, {"dmOrientation=2"}, 1},
    });
}
