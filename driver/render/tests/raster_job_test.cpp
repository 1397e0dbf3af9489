// Whole jobs through gdihost with the raster encoders, read back with the
// printer-stream decoder: for every encoder, resolution, orientation and band
// count, the bands gdihost dumped, put together and moved by the offsets the
// test computes from the paper, are the pages the decoder sees; the page and
// sheet ends of N-up jobs; the 1200-dpi strip on a custom paper wider than
// Letter; two devices at once; and the paper source a job names.
#include "job_fixture.h"

#include <quorvel/sim/prnstream/decode.h>
#include <quorvel/testing/pbm.h>

#include "geometry.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using quorvel::testing::Bitmap;
using render_test::Facts;
using render_test::FromPage;
using render_test::Has;
using render_test::Hex;
using render_test::Job;
using render_test::Lines;
using render_test::Ran;
using render_test::ReadText;
using render_test::Rig;
using render_test::RootedTest;
using render_test::WriteText;
namespace prn = quorvel::sim::prnstream;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kHostRecords = {"--hbp-record", "PS:1", "--hbp-record", "IS:1", "--hbp-record", "MF:1"};
const std::string kFailures = render_test::kOutput + "/raster-failures";  // what a failing comparison saw

// Points (of 1/256) to dots, as the description library converts them.
LONG Dots(DWORD length, LONG r) { return LONG(quorvel::driver::description::PointsToDeviceUnits(length, DWORD(r))); }

struct PclCase {
    const char* name;
    long caps;
    std::vector<std::string> edits;
    int resolution;
    bool landscape;
    int bands;
};

class RasterJob : public render_test::JobTest {
protected:
    void PclRoundTrips(const std::vector<PclCase>& cases);

    // A logical page as its bands drew it, in the frame the encoder sends it in:
    // portrait as it is, a rotated page turned (counter-clockwise, or clockwise
    // for the host's 2-up bands from the left), its rows as wide as the bitmap.
    Bitmap Sent(const Job& job, int page, const Facts& f)
    {
        if (!f.landscapeBand) return quorvel::testing::ComposeBands(job.bands, page, f.width, f.height);
        const bool fromLeft = !f.pcl && f.pagesPerSheet == 2;
        // Bands from the left send whole byte columns of the last band, up to 7 dots past the page.
        const LONG width = fromLeft ? RotatedRows(job, page, f) : f.width;
        const Bitmap composed = quorvel::testing::ComposeBands(job.bands, page, width, (f.height + 7) / 8 * 8);
        return quorvel::testing::QuarterTurn(composed, fromLeft);
    }

    // The rows a rotated page's bands send: every byte column of every band.
    static LONG RotatedRows(const Job& job, int page, const Facts& f)
    {
        const int n = job.bandCounts[size_t(page - 1)];
        const auto band = quorvel::testing::ReadPbm(job.bands + "/page" + std::to_string(page) + "-band1.pbm");
        const LONG h = band ? band->width : 0;
        return LONG(n - 1) * h + (f.width - LONG(n - 1) * h + 7) / 8 * 8;
    }

    void ExpectPage(const Bitmap& want, const prn::Page& page, int dx, int dy, const std::string& name)
    {
        const auto c = quorvel::testing::CompareAt(want, FromPage(page), dx, dy, kFailures, name);
        EXPECT_TRUE(c.same) << name << ": " << c.message;
    }

    // The host encoder's centring and top rows.
    static int HostStart(const Facts& f)
    {
        const LONG r = f.resolution, reference = r == 300 ? 2550 : r == 150 ? 1275 : 5100;
        const LONG across = f.landscapeBand ? (f.height + 7) / 8 * 8 : f.width;
        return reference < across ? 0 : int((reference - across) / 2) >> 3;
    }
    static int TopRows(const Facts& f, int pageCount)
    {
        const LONG r = f.resolution;
        LONG d = Dots(f.orientation == 2 ? f.paper.area[0] : f.paper.height - f.paper.area[3], r);
        if (f.pagesPerSheet && pageCount % 2 == 0)
            d /= 2;
        else if (!(f.caps & 0x4))
            d = std::max(LONG(0), LONG(d - (r >= 600 ? 100 : r * 100 / 600)));
        return int(f.gap + d);
    }
};

struct HostCase {
    int resolution;
    const char* layout;  // portrait, landscape, 2-up
    int bands;
};

std::string Name(const HostCase& c)
{
    return std::to_string(c.resolution) + "-" + c.layout + "-" + std::to_string(c.bands);
}

}  // namespace

TEST_F(RasterJob, HostRoundTrips)
{
    const std::string doc = Document();
    const std::string description = Fixture("RHBP.PPD");
    std::vector<HostCase> cases;
    for (int r : {150, 300, 600})
        for (const char* layout : {"portrait", "landscape", "2-up"})
            for (int n : {1, 3, 8}) cases.push_back({r, layout, n});
    for (const HostCase& c : cases) {
        SCOPED_TRACE(Name(c));
        std::vector<std::string> edits;
        if (std::string(c.layout) == "landscape") edits.push_back("dmOrientation=2");
        if (std::string(c.layout) == "2-up") edits.insert(edits.end(), {"MultiplePage=2", "BorderLine=1"});
        const std::string devmode = Devmode(description, c.resolution, edits);
        const Facts f = FactsOf(description, devmode);
        ASSERT_EQ(f.resolution, c.resolution);
        const Job job = Render(description, devmode, doc, BandLimit(f, c.bands));
        ASSERT_EQ(job.bandCounts.size(), 7u);
        EXPECT_EQ(job.bandCounts[0] > 1, c.bands > 1) << job.run.out;
        const int dx = HostStart(f) * 8;
        if (!f.pagesPerSheet) {
            ASSERT_EQ(job.decoded.pages.size(), 7u);
            for (int p = 1; p <= 7; ++p)
                ExpectPage(Sent(job, p, f), job.decoded.pages[size_t(p - 1)], dx, TopRows(f, p),
                           Name(c) + "-page" + std::to_string(p));
            continue;
        }
        // Two pages a sheet with the line between them: the first page's rows (every byte
        // column of its bands counts 8), half the bottom margin, the line, the second page.
        ASSERT_EQ(job.decoded.pages.size(), 4u);
        const LONG r = f.resolution, h = (f.height + 7) / 8 * 8;
        const int thick = r == 600 ? 4 : r == 300 ? 2 : 1;
        for (int sheet = 1; sheet <= 4; ++sheet) {
            const int first = 2 * sheet - 1, second = first + 1;
            const LONG rows = RotatedRows(job, first, f);
            const int top = TopRows(f, first);
            const int line = top + int(rows) + Dots(f.paper.area[1], r) / 2 + int(f.gap);
            const prn::Page& got = job.decoded.pages[size_t(sheet - 1)];
            Bitmap want(std::max(got.width, dx + int(h)), std::max(got.height, line + thick + 1));
            quorvel::testing::Paint(want, Sent(job, first, f), dx, top);
            for (int y = line; y < line + thick; ++y)
                for (int x = dx; x < dx + h; ++x) want.Set(x, y, true);
            if (second <= 7) quorvel::testing::Paint(want, Sent(job, second, f), dx, line + thick + TopRows(f, second));
            ExpectPage(want, got, 0, 0, Name(c) + "-sheet" + std::to_string(sheet));
        }
    }
}

// The PCL pages of every case: standard pages where the bands drew them; 1028 and 1030
// moved by S x 8 dots and T rows; 1027 at the strip's left start and top row base; rotated
// pages turned, their rows starting at the physical row of the page's right edge.
void RasterJob::PclRoundTrips(const std::vector<PclCase>& cases)
{
    const std::string doc = Document();
    const std::string standard = Fixture("RPCL.PPD"), plain = Fixture("RPCL.PPD", 0x8004);
    for (const PclCase& c : cases) {
        const std::string name = std::string(c.name) + "-" + std::to_string(c.resolution) +
                                 (c.landscape ? "-landscape-" : "-portrait-") + std::to_string(c.bands);
        SCOPED_TRACE(name);
        const std::string& description = c.caps < 0 ? standard : plain;
        std::vector<std::string> edits = c.edits;
        if (c.landscape) edits.push_back("dmOrientation=2");
        const std::string devmode = Devmode(description, c.resolution, edits);
        const Facts f = FactsOf(description, devmode);
        ASSERT_EQ(f.resolution, c.resolution);
        const Job job = Render(description, devmode, doc, BandLimit(f, c.bands));
        ASSERT_EQ(job.bandCounts.size(), 7u);
        EXPECT_EQ(job.bandCounts[0] > 1, c.bands > 1) << job.run.out;
        ASSERT_EQ(job.decoded.pages.size(), 7u);
        const LONG r = f.resolution;
        const quorvel::driver::description::PaperRecord& p = f.paper;
        int dx = 0, dy = 0;
        const std::string method = c.name;
        if (method == "1028" || method == "1030") {
            // The fifth value is 0 on these papers, and none is wider than Letter.
            const LONG m = Dots(f.landscapeBand ? p.height - p.area[3] : p.area[0], r);
            dx = int(std::max(LONG(0), LONG(m - (r >= 600 ? 80 : 40))) >> 3) * 8;
            dy = std::max(0, TopRows(f, 1) - (r >= 600 ? 100 : 50));
        } else if (method == "1027") {
            const LONG left = Dots(f.landscapeBand ? p.height - p.area[3] : p.area[0], r);
            const LONG top = Dots(f.landscapeBand ? p.width - p.area[2] : p.height - p.area[3], r);
            dx = int(left > 160 ? left - 160 : 0);
            dy = int(top > 200 ? top - 200 : 0);
        }
        for (int page = 1; page <= 7; ++page) {
            const prn::Page& got = job.decoded.pages[size_t(page - 1)];
            // Rotated rows start at the physical row of the page's right edge.
            const int y = dy + (f.landscapeBand && method != "1027" ? got.height - int(f.width) : 0);
            ExpectPage(Sent(job, page, f), got, dx, y, name + "-page" + std::to_string(page));
        }
    }
}

TEST_F(RasterJob, StandardRoundTrips)
{
    std::vector<PclCase> cases;
    for (bool landscape : {false, true})
        for (int n : {1, 3})
            for (int r : {75, 150, 300, 600}) cases.push_back({"standard", -1, {}, r, landscape, n});
    PclRoundTrips(cases);
}

TEST_F(RasterJob, CompressedRoundTrips)
{
    std::vector<PclCase> cases;
    for (bool landscape : {false, true})
        for (int n : {1, 3})
            for (int r : {300, 600}) {
                cases.push_back({"1028", 0x8004, {"CompMode=1"}, r, landscape, n});
                cases.push_back({"1030", 0x8004, {"CompMode=0"}, r, landscape, n});
            }
    PclRoundTrips(cases);
}

TEST_F(RasterJob, WordBlockRoundTrips)
{
    std::vector<PclCase> cases;
    for (bool landscape : {false, true})
        for (int n : {1, 3}) cases.push_back({"1027", -1, {}, 1200, landscape, n});
    PclRoundTrips(cases);
}

TEST_F(RasterJob, RowGroupsNumberTheRowsThePrinterHas)
{
    // Method 1030 on three bands of A4 below its top margin (30 points: 150 rows above the
    // image): every transfer stays within a group of 128 rows as the printer counts them (the top
    // blank rows, then every band's rows), and one that begins a group reads the same whatever
    // seed row the printer holds.
    const std::string description = Fixture("RPCL.PPD", 0x8004);
    const std::string devmode = Devmode(description, 600, {"CompMode=0", "dmPaperSize=9"});
    const Facts f = FactsOf(description, devmode);
    WriteText(folder / "grey.page",
              "unit in\npage\nbrush solid 808080\nfill-rect 0.5 0.3 7 10.2\nbrush solid 000000\n"
              "fill-rect 1 1 2 9\n");
    const Job job = Render(description, devmode, folder / "grey.page", BandLimit(f, 3));
    ASSERT_EQ(job.bandCounts, std::vector<int>{3});
    const int top = std::max(0, TopRows(f, 1) - 100);
    const int bandRows = int((f.height + 2) / 3);
    ASSERT_EQ(top, 150);
    ASSERT_NE(bandRows % 128, 0) << bandRows;
    prn::Options alone;
    alone.wholeJob = false;
    alone.start.language = prn::Language::Pcl;
    alone.start.unit = 600;
    alone.start.rasterResolution = 600;
    alone.start.method = 1030;
    alone.start.rasterMode = true;
    alone.pageWidth = int(f.width) + 64;
    alone.pageHeight = 16;
    const std::regex kRows("rows ([0-9]+) to ([0-9]+)");
    std::vector<int> groupStarts(3);  // transfers that begin a group, by band
    for (const prn::Command& c : job.decoded.commands) {
        std::smatch m;
        if (c.terminator != 'W' || !std::regex_search(c.text, m, kRows)) continue;
        const int first = std::stoi(m[1]), last = std::stoi(m[2]);
        SCOPED_TRACE("rows " + std::to_string(first) + " to " + std::to_string(last));
        EXPECT_EQ(first / 128, last / 128);
        if (first % 128 || c.data.size() < 3 || BYTE(c.data[2]) == 0xFF) continue;
        const std::string transfer = "\x1B*b" + std::to_string(c.data.size()) + "W" + c.data;
        std::vector<Bitmap> pages;
        for (BYTE seed : {0x00, 0xA5}) {
            alone.start.seed = std::vector<uint8_t>(size_t(f.width + 7) / 8, seed);
            const prn::Decoded d = prn::Decode(transfer, alone);
            ASSERT_EQ(d.pages.size(), 1u);
            ASSERT_TRUE(d.faults.empty()) << prn::FaultText(d.faults[0]);
            pages.push_back(FromPage(d.pages[0]));
        }
        const auto same = quorvel::testing::CompareAt(pages[0], pages[1], 0, 0);
        EXPECT_TRUE(same.same) << same.message;
        const int band = (first - top) / bandRows;
        if (band >= 0 && band < 3) ++groupStarts[size_t(band)];
    }
    for (int band = 0; band < 3; ++band) EXPECT_GT(groupStarts[size_t(band)], 0) << "band " << band;
}

namespace {

// The host records of a decoded job, page by page: "@G 4091", "@R 01", "@F" and the like.
std::vector<std::vector<std::string>> HostPages(const prn::Decoded& d)
{
    std::vector<std::vector<std::string>> pages(1);
    for (const prn::Command& c : d.commands) {
        if (c.kind != prn::CommandKind::HostRecord) continue;
        const std::string head = c.text.substr(0, c.text.find("  "));
        if (head.rfind("@G", 0) != 0 && head != "@R 01" && head != "@F") continue;
        pages.back().push_back(head);
        if (head == "@F") pages.emplace_back();
    }
    pages.pop_back();
    return pages;
}

}  // namespace

TEST_F(RasterJob, FirstSheetOfAHostJob)
{
    using Pages = std::vector<std::vector<std::string>>;
    const std::string ink = folder / "ink.page", blank = folder / "blank.page";
    WriteText(ink, "unit in\npage\nbrush solid 000000\nfill-rect 1 1 1 0.5\npage\nfill-rect 1 1 1 0.5\n");
    WriteText(blank, "page\npage\nbrush solid 000000\nfill-rect 1 1 1 0.5\n");
    struct Case {
        const char* name;
        long caps;
        std::string doc;
        Pages pages;
    };
    // 600 dpi Letter, RHBP's caps: 100 top rows and the inch above the rectangle as one blank
    // block, its 300 rows in groups of 40 (the first row coded, the rest the same; the last
    // group ends in 20 blank rows), the trailing blank rows dropped, one blank row and "@F".
    // The first page starts with the wake block, whose rows "@R" 0x01 discards.
    std::vector<std::string> later = {"@G 700", "@G 44"};
    for (int i = 0; i < 7; ++i) later.push_back("@G 40");
    std::vector<std::string> inked = {"@G 4104", "@R 01"};
    inked.insert(inked.end(), later.begin(), later.end());
    for (auto* page : {&later, &inked}) page->insert(page->end(), {"@G 1", "@F"});
    // Without the wake block the first sheet is filled up to 4096 bytes: 4096 - 1069 - 5.
    std::vector<std::string> filled(later.begin(), later.end() - 2);
    filled.insert(filled.end(), {"@G 3022", "@G 1", "@F"});
    // A blank page is its page end, after the fill block on the first sheet; the second page's
    // dot at (1, 1): 101 blank rows, then a group of the dot's row and 39 blank rows.
    const std::vector<std::string> blankFirst = {"@G 4091", "@G 1", "@F"}, dot = {"@G 101", "@G 42", "@G 1", "@F"};
    const Case cases[] = {
        {"the wake block once, before the first rows", -1, ink, {inked, later}},
        {"no wake block without caps bit 8", 0x6EC4, ink, {filled, later}},
        {"a blank first page: the fill block and the page end", -1, blank, {blankFirst, dot}},
        {"no fill block with caps bit 0", 0x6FC5, blank, {{"@G 1", "@F"}, dot}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string description = Fixture("RHBP.PPD", c.caps);
        const Job job = Render(description, Devmode(description, 600), c.doc);
        EXPECT_EQ(HostPages(job.decoded), c.pages);
    }
}

TEST_F(RasterJob, SheetsOfFourPagesEndOnce)
{
    const std::string description = Fixture("RPCL.PPD");
    std::string doc = "unit in\n";
    for (int p = 0; p < 6; ++p) doc += "page\nbrush solid 000000\nfill-rect 1 1 2 " + std::to_string(p + 1) + "\n";
    WriteText(folder / "six.page", doc);
    // N-up by the renderer: the private pages-per-sheet value says the helper program does not.
    const Job job =
        Render(description, Devmode(description, 600, {"MultiplePage=4", "PagesPerSheet=-1"}), folder / "six.page");
    std::vector<std::string> ends;  // form feeds and resets, with the page starts (band cursors) between them
    int page = 0;
    for (const prn::Command& c : job.decoded.commands) {
        const std::string head = c.text.substr(0, c.text.find("  "));
        if (head == "ESC*p0Y" && !c.combined) ends.push_back("page " + std::to_string(++page));
        if (c.kind == prn::CommandKind::FormFeed) ends.push_back("FF");
        if (head == "ESCE") ends.push_back("reset");
    }
    EXPECT_EQ(ends, (std::vector<std::string>{"page 1", "page 2", "page 3", "page 4", "FF", "page 5", "page 6", "FF",
                                              "reset"}));
    EXPECT_EQ(job.decoded.pages.size(), 2u);
}

TEST_F(RasterJob, WordBlocksOnPaperWiderThanLetter)
{
    // 297 mm across: the fifth value of a user form, 156672 less the width, would wrap.
    const std::string description = Fixture("RPCL.PPD");
    const std::string devmode =
        Devmode(description, 1200, {"dmPaperSize=261", "CustomWidth=2970", "CustomLength=4200"});
    const Facts f = FactsOf(description, devmode);
    ASSERT_EQ(f.resolution, 1200);
    ASSERT_GT(f.paper.width, 612u * 256);
    ASSERT_LT(LONG(f.paper.extra[0]), 0);  // as the description library stores it
    WriteText(folder / "wide.page", "page\nbrush solid 000000\nfill-rect 64 64 512 128\n");
    const Job job = Render(description, devmode, folder / "wide.page");
    ASSERT_EQ(job.decoded.pages.size(), 1u);
    // The left start with the fifth value counted as 0: the image is wider than Letter by
    // (width - 215900) micrometres, half of that to the left, 160 dots inside.
    const LONG across = LONG(quorvel::driver::description::PointsToMicrons(f.paper.width));
    const LONG d = EngMulDiv((across - 215900) / 200, 1200, 254);
    const LONG l = Dots(f.paper.area[0], 1200) - d;
    const int x = int(l > 160 ? l - 160 : 0);
    const LONG t = Dots(f.paper.height - f.paper.area[3], 1200);
    const int y = int(t > 200 ? t - 200 : 0);
    Bitmap want(512, 128);
    for (int row = 0; row < 128; ++row) std::memset(want.Row(row), 0xFF, want.stride);
    ExpectPage(want, job.decoded.pages[0], x + 64, y + 64, "wide");
}

TEST_F(RasterJob, TwoDevicesEncodeAsEachAlone)
{
    // A host-based and a PCL job at once: each device's seed row, buffers and counts are its own.
    const std::string doc = Document();
    const std::string host = Fixture("RHBP.PPD"), pcl = Fixture("RPCL.PPD");
    const std::string out2 = folder / "out2.prn";
    auto run = [&](std::vector<std::string> args) {
        const Ran r = folder.Run(args);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_FALSE(Has(r.err, "ThreadSanitizer")) << r.err;
    };
    const std::vector<std::string> base = {render_test::kGdiHost, "render", "--driver", render_test::kDriver};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = base;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    run(with({"--printer", "Host", "--ppd", host, "--doc", doc, "-o", folder / "host.prn"}));
    run(with({"--printer", "Pcl", "--ppd", pcl, "--doc", doc, "-o", folder / "pcl.prn"}));
    for (int round = 0; round < 2; ++round) {
        run(with({"--printer", "Host", "--ppd", host, "--doc", doc, "-o", folder / "both.prn", "--parallel", doc, out2,
                  "--printer2", "Pcl", "--ppd2", pcl}));
        EXPECT_EQ(ReadText(folder / "both.prn"), ReadText(folder / "host.prn"));
        EXPECT_EQ(ReadText(out2), ReadText(folder / "pcl.prn"));
    }
}

TEST_F(RasterJob, StretchesAreHalftonedWhateverTheirMode)
{
    // The printer halftones every stretched picture: a grey ramp asked for in each mode comes out
    // as the engine halftones it, not as the engine thresholds it for the modes that pick black or white.
    const fs::path gdi = fs::path(render_test::kGdiHost).parent_path();
    fs::copy_file(gdi / "ramp.pgm", fs::path(folder / "ramp.pgm"), fs::copy_options::overwrite_existing);
    WriteText(folder / "modes.page",
              "unit in\npage\nstretch 1 1 6 0.5 ramp.pgm halftone\n"
              "stretch 1 2 6 0.5 ramp.pgm coloroncolor\nstretch 1 3 6 0.5 ramp.pgm blackonwhite\n"
              "stretch 1 4 6 0.5 ramp.pgm whiteonblack\nstretch 1 5 6 0.5 ramp.pgm 3\n");
    for (const char* fixture : {"RPCL.PPD", "RHBP.PPD"}) {
        SCOPED_TRACE(fixture);
        const std::string description = Fixture(fixture);
        const std::string devmode = Devmode(description, 600);
        const Facts f = FactsOf(description, devmode);
        const Job job = Render(description, devmode, folder / "modes.page");
        ASSERT_EQ(job.bandCounts.size(), 1u);
        const Bitmap drawn = quorvel::testing::ComposeBands(job.bands, 1, f.width, f.height);
        const auto reference = [&](const std::vector<std::string>& extra) {
            std::vector<std::string> args = {render_test::kGdiHost,
                                             "reference",
                                             "--doc",
                                             folder / "modes.page",
                                             "--size",
                                             std::to_string(f.width) + "x" + std::to_string(f.height),
                                             "--dpi",
                                             "600",
                                             "-o",
                                             folder / "ref%d.pbm"};
            args.insert(args.end(), extra.begin(), extra.end());
            const Ran r = folder.Run(args);
            EXPECT_EQ(r.code, 0) << r.err;
            return quorvel::testing::ReadPbm(folder / "ref1.pbm");
        };
        const auto asked = reference({}), halftoned = reference({"--stretch-mode", "halftone"});
        ASSERT_TRUE(asked && halftoned);
        EXPECT_TRUE(quorvel::testing::FirstDifference(*asked, drawn)) << "the modes asked for were drawn";
        const auto c = quorvel::testing::CompareAt(*halftoned, drawn, 0, 0, kFailures, "stretch-modes");
        EXPECT_TRUE(c.same) << c.message;
        EXPECT_GT(drawn.Count(), 100000);
    }
}
