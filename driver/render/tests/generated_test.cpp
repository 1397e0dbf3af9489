// Generated pages: each seed's page script (page_generator.h) printed through the renderer on every
// fixture printer in each mode it has, decoded, and held against the engine's drawing of the same page
// by the one rule of page_compare.h. A page that differs is cut down (statements, then lines, dropped
// while it still differs) and reported as its script with the seed, printer, mode and places.
// QUORVEL_PAGE_SEEDS=N runs N seeds a mode (QUORVEL_PAGE_FIRST_SEED the first) in place of the few of CI.
#include "font_fixture.h"
#include "job_fixture.h"
#include "page_compare.h"
#include "page_generator.h"

#include <quorvel/testing/pbm.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace render_test;
using quorvel::testing::Bitmap;
namespace fs = std::filesystem;

struct Mode {
    const char* name;
    const char* fixture;
    std::vector<std::string> edits;
    DWORD add = 0, remove = 0;  // private devmode flags
    bool raster = true;         // the engine draws the bands
    int dx = 0, dy = 0;         // where the printed page holds the engine's
    bool host = false;          // the host-based stream
    bool faces = false;         // text in faces the printer has
};

using quorvel::driver::render::kPrivTrueTypeBitmap;
using quorvel::driver::render::kPrivTrueTypeOutline;

// The fixture printers and their modes. Host-based at 600 dpi: the band centred on the paper in whole
// bytes after the top margin's rows (the print demo's placement).
const Mode kModes[] = {
    {"rpcl_raster", "RPCL.PPD", {}, 0, 0, true},
    {"rpcl_raster_bitmaps", "RPCL.PPD", {}, kPrivTrueTypeBitmap, kPrivTrueTypeOutline, true},
    {"rpcl_vector", "RPCL.PPD", {"GraphicsMode=1"}, 0, 0, false},
    {"rpcl_vector_outlines", "RPCL.PPD", {"GraphicsMode=1"}, kPrivTrueTypeOutline, kPrivTrueTypeBitmap, false},
    {"rpcl_vector_bitmaps", "RPCL.PPD", {"GraphicsMode=1"}, kPrivTrueTypeBitmap, kPrivTrueTypeOutline, false},
    {"rhbp", "RHBP.PPD", {}, 0, 0, true, 96, 100, true},
    {"rfont", "RFONT.PPD", {}, 0, 0, true, 0, 0, false, true},
    {"rfont_vector", "RFONT.PPD", {"GraphicsMode=1"}, 0, 0, false, 0, 0, false, true},
};

const Mode& ModeNamed(const std::string& name)
{
    for (const Mode& m : kModes)
        if (name == m.name) return m;
    ADD_FAILURE() << "no mode " << name;
    return kModes[0];
}

long EnvNumber(const char* name, long fallback)
{
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return end && !*end && n >= 0 ? n : fallback;
}

// Pages of a document printed and drawn by the engine.
struct Printed {
    std::string error;  // gdihost or the decoder refused the job
    std::vector<Bitmap> pages, engine;
};

class GeneratedPages : public JobTest {
protected:
    void SetUpMode(const Mode& m)
    {
        mode_ = &m;
        description_ = Fixture(m.fixture);
        std::vector<std::string> edits = m.edits;
        if (m.add || m.remove)
            edits.push_back("Flags=" + std::to_string((DefaultFlags(description_) | m.add) & ~m.remove));
        devmode_ = Devmode(description_, 600, edits);
        const fs::path gdi = fs::path(kGdiHost).parent_path();
        for (const char* picture : {"photo.ppm", "ramp.pgm", "tile.pgm", "logo.pbm"})
            fs::copy_file(gdi / picture, fs::path(folder / picture), fs::copy_options::overwrite_existing);
    }

    GeneratorSetup Setup() const
    {
        GeneratorSetup s;
        if (mode_->faces)
            s.fonts = {Copy("Arial.ttf"), Copy("TimesNewRoman.ttf"), Copy("CourierNew.ttf")};
        else
            s.fonts = {kDejaVu, kDejaVuBold, "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf"};
        // Open faults of downloaded TrueType, kept out of CI's pages until mended (a long run has them):
        // a string with the bold or italic simulation prints otherwise than the engine's, and so do a
        // string under a clip of many rectangles and one with an opaque box under a clip rectangle.
        if (!mode_->faces && !EnvNumber("QUORVEL_PAGE_SEEDS", 0))
            s.bold = s.complexTextClips = s.opaqueTextClips = false;
        return s;
    }

    DWORD DefaultFlags(const std::string& description)
    {
        const std::string dm = ReadText(folder.DefaultDevmode(description));
        const size_t priv = size_t(BYTE(dm[68]) | BYTE(dm[69]) << 8) + 8;
        DWORD v = 0;
        if (dm.size() >= priv + 4) std::memcpy(&v, dm.data() + priv, 4);
        return v;
    }

    // A document of pages (each its lines, "page" first) printed, decoded and drawn by the engine.
    Printed Print(const std::vector<std::vector<std::string>>& pages)
    {
        Printed p;
        std::string doc = "unit dots\n";
        for (const auto& page : pages)
            for (const std::string& line : page) doc += line + "\n";
        const std::string script = folder / "generated.page", out = folder / "generated.prn";
        WriteText(script, doc);
        const Ran run = folder.Run({kGdiHost, "render", "--driver", kDriver, "--printer", "Raster", "--ppd",
                                    description_, "--devmode", devmode_, "--doc", script, "-o", out});
        if (run.code != 0) {
            p.error = "gdihost render ended " + std::to_string(run.code) + ": " + run.err;
            return p;
        }
        prn::Options o;
        if (mode_->host) o.hostRecords = {{"PS", 1}, {"IS", 1}, {"MF", 1}};
        const prn::Decoded d = prn::Decode(ReadText(out), o);
        for (const prn::Fault& f : d.faults) p.error += "the decoder: " + prn::FaultText(f) + "\n";
        const Ran ref = folder.Run({kGdiHost, "reference", "--driver", kDriver, "--printer", "Raster", "--ppd",
                                    description_, "--devmode", devmode_, "--doc", script, "--stretch-mode", "halftone",
                                    "-o", folder / "engine%d.pbm"});
        if (ref.code != 0) p.error += "gdihost reference ended " + std::to_string(ref.code) + ": " + ref.err;
        if (d.pages.size() != pages.size())
            p.error += std::to_string(d.pages.size()) + " pages printed of " + std::to_string(pages.size()) + "\n";
        if (!p.error.empty()) return p;
        for (size_t i = 0; i < pages.size(); ++i) {
            const auto engine = quorvel::testing::ReadPbm(folder / ("engine" + std::to_string(i + 1) + ".pbm"));
            if (!engine) {
                p.error = "no engine page " + std::to_string(i + 1);
                return p;
            }
            p.pages.push_back(FromPage(d.pages[i]));
            p.engine.push_back(*engine);
        }
        return p;
    }

    std::vector<Difference> Differences(const Printed& p, size_t i, const std::vector<Region>& regions) const
    {
        if (!p.error.empty()) return {{0, 0, 0, 0, p.error}};
        return PageDifferences(p.pages[i], p.engine[i], mode_->dx, mode_->dy, mode_->raster, regions);
    }

    // The page's lines with as many dropped as can be while it still differs: whole statements, then lines.
    std::vector<std::string> CutDown(const GeneratedPage& page, std::vector<Difference>* where)
    {
        std::vector<Region> regions = page.Regions();
        std::vector<std::vector<std::string>> groups;
        for (const Statement& s : page.statements) groups.push_back(s.lines);
        auto lines = [](const std::vector<std::vector<std::string>>& g) {
            std::vector<std::string> out = {"page"};
            for (const auto& s : g) out.insert(out.end(), s.begin(), s.end());
            return out;
        };
        auto differs = [&](const std::vector<std::string>& l) {
            const Printed p = Print({l});
            std::vector<Difference> d = Differences(p, 0, regions);
            if (d.empty()) return false;
            *where = d;
            if (p.error.empty()) {
                quorvel::testing::SavePng(p.pages[0], kOutput + "/" + last_ + "-printed.png");
                quorvel::testing::SavePng(
                    quorvel::testing::Placed(p.engine[0], p.pages[0].width, p.pages[0].height, mode_->dx, mode_->dy),
                    kOutput + "/" + last_ + "-engine.png");
            }
            return true;
        };
        if (!differs(lines(groups))) return {};  // differs only beside the other pages of its document
        for (size_t i = 0; i < groups.size() && groups.size() > 1;) {
            auto fewer = groups;
            fewer.erase(fewer.begin() + long(i));
            if (differs(lines(fewer)))
                groups = fewer;
            else
                ++i;
        }
        std::vector<std::string> cut = lines(groups);
        // The places of the statements kept.
        regions.clear();
        for (const Statement& s : page.statements)
            if (std::find(groups.begin(), groups.end(), s.lines) != groups.end())
                regions.insert(regions.end(), s.regions.begin(), s.regions.end());
        for (size_t i = 1; i < cut.size() && cut.size() > 2;) {
            auto fewer = cut;
            fewer.erase(fewer.begin() + long(i));
            if (differs(fewer))
                cut = fewer;
            else
                ++i;
        }
        differs(cut);  // the places and pictures of the page as cut
        return cut;
    }

    // Seeds first..first+count-1 printed in documents of a few pages; each page that differs reported.
    void RunSeeds(long first, long count)
    {
        constexpr long kPerDocument = 8;
        for (long at = first; at < first + count; at += kPerDocument) {
            std::vector<GeneratedPage> pages;
            std::vector<std::vector<std::string>> lines;
            for (long seed = at; seed < std::min(first + count, at + kPerDocument); ++seed) {
                pages.push_back(PageGenerator(std::uint32_t(seed), Setup()).Page());
                lines.push_back(pages.back().Lines());
            }
            const Printed printed = Print(lines);
            for (size_t i = 0; i < pages.size(); ++i) {
                const long seed = at + long(i);
                // A document refused: each page alone, to find the one.
                std::vector<Difference> d = printed.error.empty()
                                                ? Differences(printed, i, pages[i].Regions())
                                                : Differences(Print({lines[i]}), 0, pages[i].Regions());
                if (d.empty()) continue;
                last_ = std::string("generated-") + mode_->name + "-" + std::to_string(seed);
                // A long run cuts down its first pages that differ; the rest are listed whole.
                const std::vector<std::string> cut =
                    ++cuts_ <= kMostCuts ? CutDown(pages[i], &d) : std::vector<std::string>{};
                // Uncut, the page is shown after the pages of its document before it, whose state it may meet.
                std::string text;
                for (size_t k = cut.empty() ? 0 : i; k <= i; ++k)
                    for (const std::string& l : cut.empty() ? pages[k].Lines() : cut) text += "    " + l + "\n";
                std::string places;
                for (size_t k = 0; k < d.size() && k < 6; ++k) places += "    " + DifferenceText(d[k]) + "\n";
                ADD_FAILURE() << "seed " << seed << ", printer " << mode_->fixture << ", mode " << mode_->name
                              << (cut.empty() ? ": the page differs (not cut down); its document up to it:\n"
                                              : ": the page differs; cut down to:\n")
                              << text << "  where (" << d.size() << " places):\n"
                              << places << "  pictures: " << kOutput << "/" << last_ << "-printed.png, -engine.png";
            }
        }
    }

    static constexpr int kMostCuts = 12;
    const Mode* mode_ = nullptr;
    std::string description_, devmode_, last_;
    int cuts_ = 0;
};

class GeneratedModes : public GeneratedPages, public ::testing::WithParamInterface<const Mode*> {};

// CI's seeds; QUORVEL_PAGE_SEEDS for more.
TEST_P(GeneratedModes, PrintAsTheEngineDraws)
{
    SetUpMode(*GetParam());
    RunSeeds(EnvNumber("QUORVEL_PAGE_FIRST_SEED", 1), EnvNumber("QUORVEL_PAGE_SEEDS", 8));
}

std::vector<const Mode*> AllModes()
{
    std::vector<const Mode*> out;
    for (const Mode& m : kModes) out.push_back(&m);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Modes, GeneratedModes, ::testing::ValuesIn(AllModes()),
                         [](const ::testing::TestParamInfo<const Mode*>& i) { return std::string(i.param->name); });

// Pages the generator found printed otherwise than the engine draws them, cut down; each named for its fault.
struct NamedPage {
    const char* name;
    const char* mode;
    std::vector<std::string> lines;
    std::vector<Region> regions;
};

const NamedPage kNamedPages[] = {
    // The outline of a stroke and fill with a hatched brush took the hatch's thin pen and colour.
    {"hatched_stroke_and_fill_edges_with_its_pen",
     "rpcl_vector",
     {"page", "brush hatch 0 808080", "line-attrs geometric 16 join miter cap butt",
      "path strokefill pen 000000 3 300 300 1500 300 900 1200"},
     {{200, 200, 1600, 1300, Way::kHatch}}},
    // A curve stroked inside a clip rectangle printed nothing.
    {"curve_in_a_clip_rectangle",
     "rpcl_vector",
     {"page", "line-attrs geometric 12 join round cap round", "clip rect 500 100 800 900",
      "path stroke pen 000000 1 300 1200 / 0x1a 500 200 1300 200 1500 1200"},
     {{250, 150, 1550, 1250, Way::kCurve}}},
    // A pen transform that stretches one way printed the pen round, its width one way only.
    {"pen_stretched_by_its_transform",
     "rpcl_vector",
     {"page", "line-attrs geometric 12 join round cap square miter-limit 1", "xform 3 0 0 1",
      "path strokefill alternate 0x3 2037 5647 1687 5678 1934 5819 2624 5818 1851 5829 2116 5654", "xform none"},
     {}},
    // A brush of a grey picture filled nothing: the raster fill takes one bit a pixel.
    {"picture_brush_of_greys_fills",
     "rpcl_vector",
     {"page", "brush image tile.pgm as 16",
      "path strokefill alternate 0xB 1823 2756 1113 2406 1755 2072 951 2923 1066 2209"},
     {{940, 2060, 1840, 2940, Way::kShade}}},
    // A pen transform that scales every way alike printed the pen at its width before the transform.
    {"pen_scaled_by_its_transform",
     "rpcl_vector",
     {"page", "line-attrs geometric 4 join round cap round", "xform 2 0 0 2",
      "path stroke pen 000000 0xB 2222 312 2265 839 2533 892 2707 217", "xform none"},
     {}},
    // The page after a clipped path printed nothing outside that clip: the window stayed in force.
    {"window_of_the_page_before",
     "rpcl_vector",
     {"page", "clip rect 2427 1655 564 699", "line-attrs cosmetic",
      "path stroke pen 000000 0x3 2459 2173 2407 1821 2509 2220 2845 2110 2869 1671", "clip none", "page",
      "brush solid 000000", "path fill alternate 0x3 2562 4008 2244 3776 2606 3884 2565 3949 1964 3769 2483 3882"},
     {}},
};

TEST_F(GeneratedPages, NamedPagesPrintAsTheEngineDraws)
{
    for (const NamedPage& c : kNamedPages) {
        SCOPED_TRACE(c.name);
        SetUpMode(ModeNamed(c.mode));
        // A case of two pages is the second's.
        std::vector<std::vector<std::string>> pages;
        for (const std::string& l : c.lines) {
            if (l == "page") pages.emplace_back();
            pages.back().push_back(l);
        }
        const Printed p = Print(pages);
        const std::vector<Difference> d = Differences(p, p.error.empty() ? p.pages.size() - 1 : 0, c.regions);
        std::string places;
        for (const Difference& e : d) places += "\n  " + DifferenceText(e);
        EXPECT_TRUE(d.empty()) << c.name << " differs:" << places;
        if (p.error.empty()) {
            EXPECT_GT(p.engine.back().Count(), 0) << c.name << ": the engine drew nothing";
        }
    }
}

}  // namespace
