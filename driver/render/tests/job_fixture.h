// Whole jobs through gdihost for the renderer's tests: fixture copies, devmodes
// with edits, the device state a job starts with, and a run read back with the
// printer-stream decoder (its faults are what prndecode check reports, its
// pages compared as bitmaps).
#pragma once

#include "render_fixture.h"

#include <quorvel/sim/prnstream/decode.h>
#include <quorvel/testing/pbm.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace render_test {

namespace prn = quorvel::sim::prnstream;

// A decoded page as a bitmap as wide as its widest row.
inline quorvel::testing::Bitmap FromPage(const prn::Page& page)
{
    int width = page.width;
    for (const auto& row : page.rows) width = std::max(width, int(row.size() * 8));
    quorvel::testing::Bitmap b(width, std::max(page.height, int(page.rows.size())));
    for (size_t y = 0; y < page.rows.size(); ++y)
        if (!page.rows[y].empty())
            std::memcpy(b.Row(int(y)), page.rows[y].data(), std::min(page.rows[y].size(), b.stride));
    return b;
}

// What the device makes of a description and devmode: its paper and page.
struct Facts {
    quorvel::driver::description::PaperRecord paper{};
    LONG resolution = 0;
    bool pcl = false, landscapeBand = false, turned = false;
    int orientation = 1;
    int pagesPerSheet = 0;
    LONG gap = 0;
    WORD caps = 0;
    LONG width = 0, height = 0;  // the logical page in dots
};

struct Job {
    Ran run;
    prn::Decoded decoded;
    std::string bands;  // the folder of the dumps
    std::vector<int> bandCounts;
};

class JobTest : public RootedTest {
protected:
    std::string Fixture(const std::string& name, long caps = -1)
    {
        return folder.Description(name, caps, "d" + std::to_string(++files_) + "-" + name);
    }

    std::string Devmode(const std::string& description, int resolution, std::vector<std::string> edits = {},
                        DWORD moreFields = 0)
    {
        using namespace quorvel::driver::description;
        const DWORD fields = folder.DefaultFields(description) | DM_PRINTQUALITY | DM_ORIENTATION | moreFields;
        edits.insert(edits.begin(), {"dmFields=" + Hex(fields), "dmPrintQuality=" + std::to_string(resolution)});
        return folder.Devmode(description, edits, "j" + std::to_string(++files_) + ".dm");
    }

    // The device state the job's first page is drawn with.
    Facts FactsOf(const std::string& description, const std::string& devmode)
    {
        Rig rig(description, devmode, "Facts");
        Facts f;
        EXPECT_TRUE(rig.Enable());
        if (!rig.state) return f;
        const quorvel::driver::render::DeviceState* s = rig.state;
        f.paper = s->paper;
        f.resolution = quorvel::driver::render::PrintResolution(s);
        f.pcl = quorvel::driver::render::IsPcl(s);
        f.landscapeBand = s->landscapeBand;
        f.turned = s->paperTurned;
        f.orientation = s->devmode.Short(quorvel::driver::description::kDmOrientation);
        f.pagesPerSheet = s->pagesPerSheet;
        f.gap = s->nupGap;
        f.caps = quorvel::driver::render::Caps(s);
        f.width = LONG(rig.gdi.ulHorzRes);
        f.height = LONG(rig.gdi.ulVertRes);
        return f;
    }

    // The band limit that gives a page of this device n bands.
    static unsigned long long BandLimit(const Facts& f, int n)
    {
        const LONG extent = f.landscapeBand ? f.width : f.height;
        const LONG size = (extent + n - 1) / n;
        if (f.landscapeBand) return (unsigned long long)((size + 31) / 32 * 4) * ((f.height + 7) / 8 * 8);
        return (unsigned long long)((f.width + 31) / 32 * 4) * size;
    }

    // The engine's test page, then the raster pages and the edge page, as one document.
    std::string Document()
    {
        const fs::path gdi = fs::path(render_test::kGdiHost).parent_path();
        for (const char* picture : {"photo.ppm", "ramp.pgm", "tile.pgm", "logo.pbm"})
            fs::copy_file(gdi / picture, fs::path(folder / picture), fs::copy_options::overwrite_existing);
        std::string doc = ReadText((gdi / "testpage.page").string());
        doc += "\n" + ReadText(render_test::kData + "/raster-pages.page");
        doc += "\n" + ReadText(render_test::kData + "/raster-edge.page");
        WriteText(folder / "raster.page", doc);
        return folder / "raster.page";
    }

    Job Render(const std::string& description, const std::string& devmode, const std::string& doc,
               unsigned long long bandLimit = 0)
    {
        Job job;
        job.bands = folder / ("bands" + std::to_string(++files_));
        fs::create_directories(job.bands);
        std::vector<std::string> args = {render_test::kGdiHost,
                                         "render",
                                         "--driver",
                                         render_test::kDriver,
                                         "--printer",
                                         "Raster",
                                         "--ppd",
                                         description,
                                         "--devmode",
                                         devmode,
                                         "--doc",
                                         doc,
                                         "-o",
                                         folder / "out.prn",
                                         "--dump-bands",
                                         job.bands};
        if (bandLimit) args.insert(args.end(), {"--band-limit", std::to_string(bandLimit)});
        job.run = folder.Run(args);
        EXPECT_EQ(job.run.code, 0) << job.run.out << job.run.err;
        static const std::regex kBands("page [0-9]+: ([0-9]+) band\\(s\\)");
        for (const std::string& line : Lines(job.run.out)) {
            std::smatch m;
            if (std::regex_search(line, m, kBands)) job.bandCounts.push_back(std::stoi(m[1]));
        }
        prn::Options o;
        o.hostRecords = {{"PS", 1}, {"IS", 1}, {"MF", 1}};
        job.decoded = prn::Decode(ReadText(folder / "out.prn"), o);
        std::string faults;
        for (const prn::Fault& f : job.decoded.faults) faults += prn::FaultText(f) + "\n";
        EXPECT_EQ(faults, "");  // what prndecode check would report
        return job;
    }

    int files_ = 0;
};

}  // namespace render_test
