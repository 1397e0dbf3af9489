// gdihost as a program: its subcommands, bad input, sink faults seen in the
// call log, pool failures, printer data, the test page and two devices at once.
#include <quorvel/gdi/engine.h>
#include <quorvel/spooler/printerdata/printerdata.h>
#include <quorvel/testing/pbm.h>

#include "gdi_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <map>

using gdi_test::Folder;
using gdi_test::Ran;

namespace {

// Both paths are compile-time macros, so the tests run the host and load the driver that the build
// names. ReferenceWithAForcedStretchMode also looks for ramp.pgm in the folder that holds the
// host.
const std::string kHost = GDIHOST_PATH;
const std::string kDriver = FAKEDRV_PATH;

// A machine root, a fixture configuration and a small document in a folder.
class Host {
public:
    Host()
    {
        // A NAME=value entry handed to each host run. It puts the machine root inside the test's
        // own folder, so printer data and Windows paths of one test do not mix with another's. The
        // path is quoted before it goes into the entry.
        env = "QUORVEL_ROOT=" + gdi_test::Quote(folder / "root");
        // The %p in the log name becomes the printer name, so two devices keep separate driver
        // logs. The parallel test relies on this when it looks for fake-Fake-2.log.
        gdi_test::WriteText(folder / "fake.cfg", gdi_test::FakeConfig("", folder / "fake-%p.log"));
        // Two pages for the fixture's default 850 by 1100 page. fill-rect takes x, y, width and
        // height, so the grey square covers x 300 to 799 and y 500 to 999. The job is named Small
        // with number 5, and the driver echoes both in its output.
        gdi_test::WriteText(folder / "doc.page",
                            "doc Small 5\npage\nbrush hatch 3 000000\nfill-rect 10 10 400 700\n"
                            "brush solid 909090\nfill-rect 300 500 500 500\npage\nfill-rect 0 0 850 100\n");
    }

    // Runs `render` with the arguments every document needs and puts the extras after them. The
    // output is out.prn in the folder each time, so a test that needs two results must rename the
    // first before it calls this again.
    Ran Render(std::vector<std::string> extra, const std::string& doc = "doc.page")
    {
        // A bare document name is taken from the test folder. A name with a slash goes through
        // unchanged, and so does the word testpage, which names the built-in document and not a
        // file.
        std::vector<std::string> args = {
            kHost,       "render",
            "--driver",  kDriver,
            "--printer", "Fake",
            "--ppd",     folder / "fake.cfg",
            "--doc",     doc.find('/') == std::string::npos && doc != "testpage" ? folder / doc : doc,
            "-o",        folder / "out.prn"};
        args.insert(args.end(), extra.begin(), extra.end());
        return gdi_test::Run(folder, args, env);
    }

    // Reads the host's call log, which holds one JSON object per line in call order. Parent
    // depends on that order. The run must have been given --log with this file name.
    std::vector<QJsonObject> Log(const std::string& name = "log.json")
    {
        std::vector<QJsonObject> out;
        // A line that does not parse becomes an empty object and still takes its place in the
        // vector, so later indices do not shift.
        for (const std::string& line : gdi_test::Lines(gdi_test::ReadText(folder / name)))
            out.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return out;
    }

    Folder folder;
    std::string env;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The driver call a record was made in: the nearest record before it one level up.
const QJsonObject* Parent(const std::vector<QJsonObject>& log, size_t i)
{
    // Depth counts how far a call is nested, so siblings share a depth and a caller sits one
    // lower. For depths 0, 1, 2, 1 and i = 3, the walk passes the 2 and the first 1 and stops at
    // index 0.
    const int depth = log[i]["depth"].toInt();
    // The test reads j before decrementing it, so the body runs from i - 1 down to 0 and the
    // unsigned index never wraps inside the loop. The result points into the caller's vector and
    // stays valid while that vector is unchanged.
    for (size_t j = i; j-- > 0;)
        if (log[j]["depth"].toInt() == depth - 1) return &log[j];
    // A record at depth 0 has no caller, since no record has depth -1.
    return nullptr;
}

}  // namespace

// Each command must end with exit code 2 and a message on the error stream. Code 2 stands for
// input the host refuses; the later tests expect 1 when the work starts and then fails.
TEST(GdiHost, BadInputGetsAMessageAndNoOutput)
{
    Host h;
    gdi_test::WriteText(h.folder / "bad.page", "page\nfill-rect 0 0 1\n");
    // The size field of this file reads as 0, which must be refused with its own message and not
    // be taken for an empty but valid record.
    gdi_test::WriteText(h.folder / "short.dm", std::string(100, '\0'));
    std::string dm(120, '\0');
    // Byte 68 is the low byte of dmSize in the wide DEVMODE: 64 bytes of device name and two
    // 16-bit versions come before it. The record then claims 220 bytes while the file has 120, and
    // dmDriverExtra stays 0.
    dm[68] = char(220);  // says 220 bytes
    gdi_test::WriteText(h.folder / "cut.dm", dm);
    // args is the whole command line, program included, so a case can also be the bare program.
    // message is a fragment that must appear somewhere in the error text.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Where a command lacks several options, the message names the first one the host checks:
    // `render` with just a driver complains about --printer, though the document and output are
    // absent too. Keep one distinct reason per case, or the fragment may match for another cause.
    const Case cases[] = {
        {{kHost}, "usage"},
        {{kHost, "paint"}, "unknown subcommand paint"},
        {{kHost, "render", "--driver", kDriver}, "render needs --printer"},
        {{kHost, "render", "--bogus"}, "unknown argument --bogus"},
        {{kHost, "render", "--driver", kDriver, "--printer", "P", "--ppd", h.folder / "fake.cfg", "--doc",
          h.folder / "bad.page", "-o", h.folder / "out.prn"},
         "bad.page: line 2: 'fill-rect' takes 4 to 5 arguments"},
        {{kHost, "render", "--driver", kDriver, "--printer", "P", "--ppd", h.folder / "fake.cfg", "--doc",
          h.folder / "none.page", "-o", h.folder / "out.prn"},
         "cannot read"},
        {{kHost, "render", "--driver", kDriver, "--printer", "P", "--ppd", h.folder / "fake.cfg", "--devmode",
          h.folder / "cut.dm", "--doc", h.folder / "doc.page", "-o", h.folder / "out.prn"},
         "shorter than its dmSize 220 + dmDriverExtra 0"},
        {{kHost, "render", "--driver", h.folder / "nolib.so", "--printer", "P", "--ppd", h.folder / "fake.cfg", "--doc",
          h.folder / "doc.page", "-o", h.folder / "out.prn"},
         "cannot load"},
        {{kHost, "render", "--driver", kDriver, "--printer", "P", "--ppd", h.folder / "fake.cfg", "--doc",
          h.folder / "doc.page", "-o", h.folder / "out.prn", "--band-limit", "lots"},
         "--band-limit needs a number"},
        {{kHost, "enable", "--driver", kDriver, "--printer", "P", "--ppd", h.folder / "fake.cfg", "--devmode",
          h.folder / "short.dm"},
         "devmode says its size is 0"},
        {{kHost, "reference", "--doc", h.folder / "doc.page", "--size", "10x", "--dpi", "100", "-o", "p%d.pbm"},
         "--size needs WxH"},
        {{kHost, "reference", "--doc", h.folder / "doc.page", "--size", "10x10", "--dpi", "100", "-o", "p.pbm"},
         "one %d"},
        {{kHost, "reference", "--doc", h.folder / "doc.page", "--size", "10x10", "--dpi", "100", "-o", "p%d.pbm",
          "--stretch-mode", "nearest"},
         "--stretch-mode must be halftone"},
        {{kHost, "reference", "--doc", h.folder / "doc.page", "-o", "p%d.pbm"}, "reference needs --size or --driver"},
        {{kHost, "reference", "--doc", h.folder / "doc.page", "--size", "10x10", "--dpi", "100", "-o", "p%d.pbm",
          "--printer", "P"},
         "reference takes --printer only with --driver"},
        {{kHost, "reference", "--doc", h.folder / "doc.page", "-o", "p%d.pbm", "--driver", kDriver, "--printer", "P"},
         "reference with --driver needs --ppd"},
        {{kHost, "reference", "--doc", h.folder / "doc.page", "-o", "p%d.pbm", "--driver", h.folder / "nolib.so",
          "--printer", "P", "--ppd", h.folder / "fake.cfg"},
         "cannot load"},
        {{kHost, "render", "--driver", kDriver, "--printer", "P", "--ppd", h.folder / "fake.cfg", "--doc",
          h.folder / "doc.page", "-o", h.folder / "none/out.prn"},
         "no folder for"},
        {{kHost, "printer-data", "P", "set", "X", "dword", "ten"}, "not a dword"},
        {{kHost, "printer-data", "P", "set", "X", "qword", "1"}, "dword, sz or binary"},
    };
    // The file exists before the loop to prove that a refused command neither truncates nor
    // replaces the previous output. The cases share it, so a case that damaged it would also make
    // the later ones fail.
    gdi_test::WriteText(h.folder / "out.prn", "a good file from before");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Ran r = gdi_test::Run(h.folder, c.args, h.env);
        EXPECT_EQ(r.code, 2) << r.out << r.err;
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_EQ(gdi_test::ReadText(h.folder / "out.prn"), "a good file from before");
    }
}

// A forced stretch mode draws every stretch of the page in it, whatever the
// line asks, and nothing else changes: the page a driver that forces one mode
// should print. The grey ramp tells the modes apart.
TEST(GdiHost, ReferenceWithAForcedStretchMode)
{
    Host h;
    const std::filesystem::path data = std::filesystem::path(kHost).parent_path();
    // The page names the picture without a folder, so the picture has to lie beside it.
    std::filesystem::copy_file(data / "ramp.pgm", std::filesystem::path(h.folder / "ramp.pgm"));
    // Writes a page whose stretch asks for the given mode and returns its path. The black strip in
    // rows 0 to 3 is no stretch, so it shows whether a forced mode leaks into other drawing. The
    // picture fills x 20 to 379 and y 10 to 89 of a 400 by 100 page.
    const auto page = [&](const std::string& mode) {
        const std::string name = "ramp-" + mode + ".page";
        gdi_test::WriteText(h.folder / name,
                            "page\nbrush solid 000000\nfill-rect 0 0 400 4\nstretch 20 10 360 80 "
                            "ramp.pgm " +
                                mode + "\n");
        return h.folder / name;
    };
    // Draws one page and returns the bytes of its PBM. Each call overwrites r1.pbm, so the bytes
    // are read before the next run. An empty forced mode leaves the option out.
    const auto reference = [&](const std::string& doc, const std::string& forced) {
        std::vector<std::string> args = {kHost,     "reference", "--doc", doc,  "--size",
                                         "400x100", "--dpi",     "100",   "-o", h.folder / "r%d.pbm"};
        if (!forced.empty()) args.insert(args.end(), {"--stretch-mode", forced});
        const Ran r = gdi_test::Run(h.folder, args, h.env);
        // A non-fatal check, because googletest's ASSERT macros need a function that returns void
        // and this lambda returns a string.
        EXPECT_EQ(r.code, 0) << r.err;
        return gdi_test::ReadText(h.folder / "r1.pbm");
    };
    const std::vector<std::string> modes = {"halftone", "coloroncolor", "blackonwhite", "whiteonblack"};
    std::map<std::string, std::string> own;
    // The expected images: each mode asked for by the page itself with nothing forced. The cases
    // below compare against these byte for byte, so no stored picture is needed.
    for (const std::string& m : modes) own[m] = reference(page(m), "");
    // The ramp halftoned is not the ramp thresholded, else the table shows nothing.
    ASSERT_NE(own["halftone"], own["coloroncolor"]);
    // line is the mode the page asks for, forced is the option's value, and drawnAs selects the
    // image in own that must come out.
    struct Case {
        const char* line;
        const char* forced;
        const char* drawnAs;
    };
    // For example, a page asking for whiteonblack with halftone forced must equal own["halftone"].
    // The table also forces the mode already asked for, which must change nothing, forces away
    // from halftone, and has a row with no force, which shows that a repeated run gives the same
    // bytes.
    const Case cases[] = {
        {"coloroncolor", "halftone", "halftone"},     {"blackonwhite", "halftone", "halftone"},
        {"whiteonblack", "halftone", "halftone"},     {"halftone", "halftone", "halftone"},
        {"halftone", "coloroncolor", "coloroncolor"}, {"coloroncolor", "", "coloroncolor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " forced " + c.forced);
        EXPECT_EQ(reference(page(c.line), c.forced), own[c.drawnAs]);
    }
}

// A reference drawn for a device: its page size and resolution, and the cells
// its DrvDitherColor answers for solid colours (its own, or the engine's when
// it lets the engine halftone); black and white stay solid.
TEST(GdiHost, ReferenceWithADevicesDitherCells)
{
    Host h;
    // Grey fills 64 by 64, which is 8 by 8 whole dither cells. Beside it lies a 16 by 16 black
    // square whose lower left 8 by 8 quarter is painted white again, so both solid colours can be
    // probed in columns 64 to 71.
    gdi_test::WriteText(h.folder / "grey.page",
                        "page\nbrush solid 808080\nfill-rect 0 0 64 64\nbrush solid 000000\n"
                        "fill-rect 64 0 16 16\nbrush solid FFFFFF\nfill-rect 64 8 8 8\n");
    // Draws grey.page with the given source of size and resolution and reads back page 1. A page
    // that cannot be read tests false, which the callers check before they use it.
    const auto draw = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {kHost, "reference",         "--doc", h.folder / "grey.page",
                                         "-o",  h.folder / "g%d.pbm"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Ran r = gdi_test::Run(h.folder, args, h.env);
        EXPECT_EQ(r.code, 0) << r.err;
        return quorvel::testing::ReadPbm(h.folder / "g1.pbm");
    };
    // Size and resolution match the fixture's defaults, so this page can be compared pixel by
    // pixel and by ink count with the one drawn for the device.
    const auto engine = draw({"--size", "850x1100", "--dpi", "100"});
    ASSERT_TRUE(engine);
    struct Case {
        const char* name;
        const char* config;
        const BYTE* rows;  // the cell, 1 white; null: the engine's own
    };
    // The same eight bytes as dither-rows in the first configuration; the two must be changed
    // together. With 1 as white, rows 0 to 3 have ink in columns 4 to 7 and rows 4 to 7 in columns
    // 0 to 3, so half of the cell is ink.
    const BYTE driverRows[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F};
    const Case cases[] = {
        {"the driver's cell", "dither 1\ndither-rows F0F0F0F00F0F0F0F\n", driverRows},
        {"the engine's cell when the driver lets it halftone", "dither 2\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gdi_test::WriteText(h.folder / "fake.cfg", gdi_test::FakeConfig(c.config));
        // No --size or --dpi is passed here, so the 850 by 1100 checked below can come only from
        // the driver.
        const auto page = draw({"--driver", kDriver, "--printer", "Fake", "--ppd", h.folder / "fake.cfg"});
        ASSERT_TRUE(page);
        EXPECT_EQ(page->width, 850);
        EXPECT_EQ(page->height, 1100);
        long wrong = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // The cell repeats from the page origin and its leftmost pixel is the high bit. At
                // x = 5, y = 0 the shift is 2, 0xF0 >> 2 is 0x3C, its low bit is 0, and the pixel
                // is ink; at x = 0 the shift is 7 and the bit is 1, so it is white.
                const bool ink = c.rows ? !((c.rows[y & 7] >> (7 - (x & 7))) & 1) : engine->Get(x, y);
                // Mismatches are summed so that a wrong cell gives one failure with a count and
                // not up to 4096 messages.
                wrong += page->Get(x, y) != ink;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_TRUE(page->Get(70, 2) && !page->Get(70, 10)) << "black and white are solid";
        // Ink over the whole page: 64 cells with 32 ink pixels each give 2048, and the black
        // square less its white quarter gives 256 - 64 = 192, so 2240 in all. The count also
        // catches stray ink outside the probed area.
        EXPECT_EQ(page->Count(), c.rows ? 32 * 64 + 16 * 16 - 64 : engine->Count());
    }
}

TEST(GdiHost, RendersThroughADriverNamedByAWindowsPath)
{
    Host h;
    // Drive C: maps to the folder c under the root. These folders and files are in lower case
    // while the command below uses upper and mixed case, so the lookup has to ignore case.
    const auto drivers = h.folder.Path() / "root/c/windows/system32/spool/drivers/w32x86";
    std::filesystem::create_directories(drivers);
    std::filesystem::copy_file(kDriver, drivers / "fakedrv.dll");
    std::filesystem::copy_file(h.folder / "fake.cfg", drivers / "fake.cfg");
    // The limit gives three bands a page. A one-bit row of 850 pixels takes 108 bytes when padded
    // to four, so 367 rows need 39,636 bytes and fit in 40,000; two bands of 550 rows would need
    // 59,400.
    const Ran r = gdi_test::Run(
        h.folder,
        {kHost, "render", "--driver", "C:\\WINDOWS\\SYSTEM32\\SPOOL\\DRIVERS\\W32X86\\FAKEDRV.DLL", "--printer", "Fake",
         "--ppd", "C:\\Windows\\System32\\Spool\\Drivers\\W32X86\\FAKE.CFG", "--doc", h.folder / "doc.page", "-o",
         h.folder / "out.prn", "--band-limit", "40000", "--log", h.folder / "log.json"},
        h.env);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(
        Has(r.out, "document \"Small\": 2 page(s) started, 2 completed\npage 1: 3 band(s)\npage 2: 3 band(s)\n"))
        << r.out;
    // Two pages of three bands make six calls, one for each band, the last of each page included.
    EXPECT_TRUE(Has(r.out, "entry DrvNextBand: calls 6, failed 0, last 1, error 0")) << r.out;
    EXPECT_TRUE(Has(r.out, "pool: no live blocks")) << r.out;
    const std::string out = gdi_test::ReadText(h.folder / "out.prn");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The first band's 367 rows are 1100 / 3 rounded up.
    EXPECT_EQ(out.rfind("FAKEDRV DOC Small 5\nPAGE 1\nBAND 0 0 850 367\n", 0), 0u);
    EXPECT_TRUE(Has(out, "END 0\n"));
    // The driver saw the names as given.
    bool sawName = false;
    // Resolving the path must not alter what the driver is told: the name has to come back with
    // its drive letter, backslashes and mixed case.
    for (const QJsonObject& o : h.Log())
        if (o["fn"] == "EngGetPrinterDataFileName")
            sawName = o["out"]["name"] == "C:\\Windows\\System32\\Spool\\Drivers\\W32X86\\FAKE.CFG";
    EXPECT_TRUE(sawName);
}

// Sink faults: the log shows each write's size, what it took and the answer of
// the driver entry that made it; the document then ends with ED_ABORTDOC.
TEST(GdiHost, SinkFaultsShowInTheLog)
{
    struct Case {
        std::vector<std::string> option;
        int faulty;          // which write (1-based) the fault hits
        bool answer;         // EngWritePrinter's answer there
        // Zero or more is the number of bytes missing from the write. Negative values are codes:
        // -1 means nothing was written, -2 means the write was cut where the sink's byte limit was
        // reached.
        long writtenLess;    // size - written there
        const char* driver;  // the entry that made it
    };
    // A short call still answers TRUE and takes one byte less, so the driver can notice it only by
    // comparing the written count. With the 1000-byte limit the first three writes fit whole and
    // the fourth crosses it.
    const Case cases[] = {
        {{"--sink-short-call", "2"}, 2, true, 1, "DrvStartPage"},
        {{"--sink-fail-call", "3"}, 3, false, -1, "DrvNextBand"},
        {{"--sink-fail-after", "1000"}, 4, false, -2, "DrvNextBand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option[0]);
        // A new folder for each case, so the log and the output hold this run alone.
        Host h;
        std::vector<std::string> args = c.option;
        args.insert(args.end(), {"--log", h.folder / "log.json"});
        const Ran r = h.Render(args);
        // Exit code 1, not 2: the input was good and the document failed while printing.
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "aborted: ")) << r.out;
        const std::vector<QJsonObject> log = h.Log();
        // Positions are kept instead of records, because Parent needs the index to walk back from.
        std::vector<size_t> writes;
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i]["fn"] == "EngWritePrinter") writes.push_back(i);
        // Fatal, because the checks of the failing write would be skipped silently if the run
        // never got that far.
        ASSERT_GE(writes.size(), size_t(c.faulty));
        long long total = 0;
        for (size_t k = 0; k < writes.size(); ++k) {
            const QJsonObject& w = log[writes[k]];
            const long size = w["args"]["size"].toInt(), written = w["out"]["written"].toInt();
            // k counts from 0 and faulty from 1, hence the added 1. Writes ahead of the fault must
            // be taken whole and answered with TRUE.
            if (int(k) + 1 < c.faulty) {
                EXPECT_EQ(written, size);
                EXPECT_EQ(w["ret"].toInt(), 1);
            } else if (int(k) + 1 == c.faulty) {
                EXPECT_EQ(w["ret"].toInt(), c.answer ? 1 : 0);
                if (c.writtenLess >= 0) {
                    EXPECT_EQ(size - written, c.writtenLess);
                } else if (c.writtenLess == -1) {
                    EXPECT_EQ(written, 0);
                } else {
                    // total holds the bytes of the earlier writes, since it is increased at the
                    // end of each round. Adding this write's part must land exactly on the limit.
                    EXPECT_EQ(total + written, 1000);  // what fits
                }
                // The entry whose call contained the write. Its answer of 0 shows that the driver
                // passed the failure on to the engine.
                const QJsonObject* parent = Parent(log, writes[k]);
                ASSERT_TRUE(parent);
                EXPECT_EQ((*parent)["fn"].toString().toStdString(), c.driver);
                EXPECT_EQ((*parent)["ret"].toInt(), 0);  // the driver's answer
            }
            // The failing write counts with what it did take, because those bytes reach the file
            // too.
            total += w["out"]["written"].toInt();
        }
        // The fixture stops writing after the fault; the document ends aborted.
        EXPECT_EQ(writes.size(), size_t(c.faulty));
        // The flags are logged as hexadecimal text, so the comparison is with a string. If the
        // entry was never called, aborted stays false and the test fails.
        bool aborted = false;
        for (const QJsonObject& o : log)
            if (o["fn"] == "DrvEndDoc") aborted = o["args"]["flags"] == "0x1";
        EXPECT_TRUE(aborted);
        // Aborting does not remove the output: the file keeps exactly the bytes the sink reported
        // as written.
        EXPECT_EQ(gdi_test::ReadText(h.folder / "out.prn").size(), size_t(total));
    }
}

// Three ways to end with code 1: an allocation refused during a render, the same in `enable`, and
// a driver that leaves a block behind. The pool report at the end tells whether anything stayed
// allocated.
TEST(GdiHost, FailedAllocationsAndLeftBlocks)
{
    Host h;
    // The first allocation fails, so DrvEnablePDEV returns null and no document begins. The output
    // must therefore not exist at all, unlike an abort in mid-document, which leaves a partial
    // file.
    Ran r = h.Render({"--fail-alloc", "1"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Has(r.out, "aborted: DrvEnablePDEV refused")) << r.out;
    EXPECT_TRUE(Has(r.out, "entry DrvEnablePDEV: calls 1, failed 1, last null")) << r.out;
    EXPECT_TRUE(Has(r.out, "pool: no live blocks")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(h.folder / "out.prn"));

    // The same refusal without a document. Error 8 is ERROR_NOT_ENOUGH_MEMORY, which shows that
    // the cause reaches the report.
    r = gdi_test::Run(
        h.folder,
        {kHost, "enable", "--driver", kDriver, "--printer", "P", "--ppd", h.folder / "fake.cfg", "--fail-alloc", "1"},
        h.env);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Has(r.out, "DrvEnablePDEV: refused, error 8")) << r.out;

    // Here the configuration makes the driver keep one block. No other failure is asked for, yet
    // the leftover alone must turn the exit code to 1, and the report names the block's tag so
    // that its owner can be found.
    gdi_test::WriteText(h.folder / "fake.cfg", gdi_test::FakeConfig("leak 1\n"));
    r = h.Render({});
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_TRUE(Has(r.out, "pool: 1 live block(s) of tag Fklk")) << r.out;
}

TEST(GdiHost, EnablePrintsTheRecords)
{
    Host h;
    const Ran r = gdi_test::Run(h.folder,
                                {kHost, "enable", "--driver", kDriver, "--printer", "P", "--ppd", h.folder / "fake.cfg",
                                 "--print-table", "--print-gdiinfo", "--print-devinfo"},
                                h.env);
    EXPECT_EQ(r.code, 0) << r.err;
    // Each fragment ends in a line break, so a value cannot match as the start of a longer one:
    // 850 does not pass for 8500. Their order is not checked. The last fragment shows that the
    // device was also released.
    for (const char* line :
         {"DrvEnableDriver: version 0x20000, 28 entries\n", "  58 DrvNextBand\n", "  13 DrvDitherColor\n",
          "  26 DrvQueryFont\n", "DrvEnablePDEV: enabled\n", "  ulHorzRes 850\n", "  ulLogPixelsX 100\n",
          "  ulHTPatternSize 7\n", "  szlPhysSize 850 1100\n", "  flGraphicsCaps 0x0\n",
          "  lfDefaultFont: height -14, width 0, weight 400, charset 0, pitch 0x00, face \"Courier\"\n",
          "  cxDither 8\n", "  hpalDefault set\n", "pool: no live blocks\n"})
        EXPECT_TRUE(Has(r.out, line)) << line << "\n" << r.out;
}

// The fixture's device faces as the engine sees them, and its answers to
// --query-font in each mode, in the order given: the IFIMETRICS and the
// kerning pairs in its module, the glyph set in engine memory, the extents
// and glyph metrics, the advances; the damaged face refused with its reason.
TEST(GdiHost, DeviceFacesAnswerInEachMode)
{
    Host h;
    gdi_test::WriteText(h.folder / "fonts.cfg", gdi_test::FakeConfig("fonts 2\n"));
    // A --query-font opens a group, and the --mode, --handles and --xform after it belong to that
    // group until the next one. Group 5 repeats mode 1 with its own transform, and the last asks
    // for face 3 where the driver has two.
    const Ran r = gdi_test::Run(h.folder,
                                {kHost,
                                 "enable",
                                 "--driver",
                                 kDriver,
                                 "--printer",
                                 "P",
                                 "--ppd",
                                 h.folder / "fonts.cfg",
                                 "--print-fonts",
                                 "--query-font",
                                 "1",
                                 "--mode",
                                 "3",
                                 "--query-font",
                                 "1",
                                 "--mode",
                                 "2",
                                 "--query-font",
                                 "1",
                                 "--mode",
                                 "1",
                                 "--handles",
                                 "65,98",
                                 "--query-font",
                                 "1",
                                 "--mode",
                                 "0",
                                 "--handles",
                                 "65,98,99",
                                 "--query-font",
                                 "1",
                                 "--mode",
                                 "1",
                                 "--handles",
                                 "65",
                                 "--xform",
                                 "0.5,0,0,0.5",
                                 "--query-font",
                                 "3"},
                                h.env);
    // Success even though face 2 is refused and face 3 does not exist: both are reported as
    // answers. Widths are rounded to whole dots and given in sixteenths: 'A' is 0.7 x 16.67 =
    // 11.67, so 12 dots or 192; 'b' is 8.33, so 8 dots or 128. At half a dot per unit 'A' is 350
    // dots, or 5600.
    EXPECT_EQ(r.code, 0) << r.err;
    // 12-point default size at 100 dpi: an em of 16.67 dots; 'A' is 700 units, 'b' and 'c' 500.
    for (const char* part :
         {"device fonts: 2\nface 1: in module\n", "  family \"Fake Sans\"\n", "  unique \"Fake Sans 1\"\n",
          "  fwdUnitsPerEm 1000\n", "  cKerningPairs 2\n", "  glyph set: 256 glyphs in 22 runs\n",
          "face 2: refused: face name offset 280 lies outside the names (184 to 264)\n",
          // QFT_GLYPHSET and QFD_MAXEXTENTS
          "  DrvQueryFont: in module, error 0, id 0\n  DrvQueryFontTree mode 3: engine memory, error 0, id 0\n",
          "  DrvQueryFontData mode 3 handle 65: 124, error 0\n", "      fxMaxAscender 208 (13 px)\n",
          "      cxMax 16\n",
          // QFT_KERNPAIRS: the pairs in place in the module
          "  DrvQueryFontTree mode 2: in module, error 0, id 0\n    pair 65 86 -80\n    pair 86 65 -80\n",
          // QFD_GLYPHANDBITMAP
          "  DrvQueryFontData mode 1 handle 65: 0, error 0\n", "      hg 65\n      fxD 192 (12 px)\n",
          "      hg 98\n      fxD 128 (8 px)\n",
          // QAW_GETWIDTHS (mode 0) with the font's own transform: 12 + 8 + 8 dots
          "  DrvQueryAdvanceWidths mode 0: TRUE, error 0\n    widths 192 128 128\n",
          // a half-size transform: 'A' 0.5 dots a unit
          "  font transform 0.5 0 0 0.5\n", "      fxD 5600 (350 px)\n",
          "query-font 3:\n  DrvQueryFont: null, error 87, id 0\n", "pool: no live blocks\n"})
        EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;

    // Bad groups are refused before the driver loads.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--query-font"},
                                                {"--query-font", "x"},
                                                {"--mode", "1"},
                                                {"--query-font", "1", "--xform", "1,2"},
                                                {"--query-font", "1", "--handles", "1,,2"}}) {
        // The common part is valid, so the exit code can come only from the appended group: a
        // missing number, a word for a number, a mode with no query before it, two transform
        // values where four are needed, and an empty handle in the list.
        std::vector<std::string> args = {kHost,       "enable", "--driver", kDriver,
                                         "--printer", "P",      "--ppd",    h.folder / "fonts.cfg"};
        args.insert(args.end(), bad.begin(), bad.end());
        const Ran b = gdi_test::Run(h.folder, args, h.env);
        EXPECT_EQ(b.code, 2) << bad.back() << "\n" << b.out;
        EXPECT_FALSE(b.err.empty()) << bad.back();
    }
}

// `font` prints a FONTOBJ's metrics and, per code, its handle and advance:
// at 12 points and 600 dpi (100 dots an em) each advance is within a dot of
// fontTools' hmtx width scaled to that em, and the handle is its glyph.
TEST(GdiHost, FontAdvancesAgreeWithFontTools)
{
    Host h;
    const std::string font = gdi_test::kDejaVuSans;
    // The range covers the printable ASCII codes, 95 in all. At 12 points and 600 dpi an em is 12
    // x 600 / 72 = 100 dots, the same factor the script below uses.
    const Ran r =
        gdi_test::Run(h.folder, {kHost, "font", font, "--size", "12", "--dpi", "600", "--codes", "32-126"}, h.env);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "fwdUnitsPerEm 2048\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "family \"DejaVu Sans\"\n")) << r.out;
    gdi_test::WriteText(h.folder / "hmtx.py",
                        "import sys\nfrom fontTools.ttLib import TTFont\n"
                        "f = TTFont(sys.argv[1])\ncmap = f.getBestCmap()\nem = f['head'].unitsPerEm\n"
                        "for c in range(32, 127):\n"
                        "    g = cmap[c]\n"
                        "    print(c, f.getGlyphID(g), f['hmtx'][g][0] * 100.0 / em)\n");
    // The expected values come from a separate font reader, so an error in the engine's own
    // scaling cannot hide in both sides.
    const Ran py = gdi_test::Run(h.folder, {gdi_test::Python(), h.folder / "hmtx.py", font});
    ASSERT_EQ(py.code, 0) << py.err;
    // Character code to glyph index and unrounded advance in dots.
    std::map<int, std::pair<unsigned long, double>> want;
    for (const std::string& line : gdi_test::Lines(py.out)) {
        std::istringstream in(line);
        int code;
        unsigned long glyph;
        double width;
        in >> code >> glyph >> width;
        want[code] = {glyph, width};
    }
    // 126 - 32 + 1 codes. Lines from the script that were lost or repeated would leave fewer
    // entries.
    ASSERT_EQ(want.size(), 95u);
    size_t seen = 0;
    for (const std::string& line : gdi_test::Lines(r.out)) {
        unsigned code, handle;
        long fxd;
        // The metric lines printed ahead of the codes do not match this pattern and are passed
        // over. seen counts those that do, so a changed output format cannot make the test pass
        // with nothing compared.
        if (std::sscanf(line.c_str(), "code %u: handle %u, fxD %ld", &code, &handle, &fxd) != 3) continue;
        ++seen;
        SCOPED_TRACE(line);
        // Checked before the lookups, because operator[] would add a zero entry for an unexpected
        // code and the message would mislead.
        ASSERT_TRUE(want.count(int(code)));
        EXPECT_EQ(handle, want[int(code)].first);
        // fxD is in sixteenths of a dot. A width of 1401 units in an em of 2048 is 68.41 dots; an
        // answer of 1088 is 68 dots, 0.41 away. One dot of tolerance leaves room for rounding to
        // whole dots.
        EXPECT_LE(std::fabs(double(fxd) / 16 - want[int(code)].second), 1.0);
    }
    EXPECT_EQ(seen, 95u);

    // A missing file, a file that is no font, a size of zero and a code range that runs backwards:
    // each is refused as bad input with code 2 and some message.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"font", h.folder / "missing.ttf", "--size", "12", "--dpi", "600"},
          {"font", h.folder / "fake.cfg", "--size", "12", "--dpi", "600"},
          {"font", font, "--size", "0", "--dpi", "600"},
          {"font", font, "--size", "12", "--dpi", "600", "--codes", "70-65"}}) {
        std::vector<std::string> args = {kHost};
        args.insert(args.end(), bad.begin(), bad.end());
        const Ran b = gdi_test::Run(h.folder, args, h.env);
        EXPECT_EQ(b.code, 2) << bad[1] << "\n" << b.out;
        EXPECT_FALSE(b.err.empty()) << bad[1];
    }
}

// What printer-data writes, EngGetPrinterData reads; the pairs keep their size values.
TEST(GdiHost, PrinterDataAgreesWithTheEngine)
{
    Host h;
    // The length 4 is given because the literal ends in a zero byte, which would otherwise end the
    // string one byte early. With the 104 bytes after it the value is 108 bytes long.
    gdi_test::WriteText(h.folder / "pd.bin", std::string("\x0A\x04\x6C\x00", 4) + std::string(104, '\x01'));
    // Takes its arguments by value, since it puts the program, the subcommand and the printer name
    // in front of them.
    auto run = [&](std::vector<std::string> a) {
        a.insert(a.begin(), {kHost, "printer-data", "Laser 1"});
        return gdi_test::Run(h.folder, a, h.env);
    };
    Ran r = run({"set", "FreeMem", "dword", "4096"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "FreeMem: dword 4096\n");
    // A leading @ makes the value the contents of that file. Setting PrinterData also stores
    // PrinterDataSize as a dword, here 108, without being asked; the engine's side is checked for
    // both.
    r = run({"set", "PrinterData", "binary", "@" + (h.folder / "pd.bin")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "PrinterData: binary 108 bytes\n 0A046C00")) << r.out;
    EXPECT_TRUE(Has(r.out, "PrinterDataSize: dword 108\n")) << r.out;
    r = run({"set", "Model", "sz", "Quorvel 4100"});
    EXPECT_EQ(r.out, "Model: sz \"Quorvel 4100\"\n");
    // Value names are matched without regard to case, and the reply repeats the name as asked for,
    // not as stored.
    r = run({"get", "model"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "model: sz \"Quorvel 4100\"\n");

    ::setenv("QUORVEL_ROOT", (h.folder / "root").c_str(), 1);
    using namespace quorvel::spooler::printerdata;
    // Opened in the test process itself, so QUORVEL_ROOT has to be set here first. Until now only
    // the child processes had it, and without it this read would not look in the folder they wrote
    // to.
    Printer* p = OpenPrinterData(u"Laser 1");
    DWORD type = 0, needed = 0, v = 0;
    EXPECT_EQ(EngGetPrinterData(p, u"FreeMem", &type, reinterpret_cast<BYTE*>(&v), 4, &needed), ERROR_SUCCESS);
    EXPECT_EQ(v, 4096u);
    EXPECT_EQ(type, kTypeDword);
    // Exactly as large as the value, so the read must accept a buffer with no byte to spare.
    BYTE data[108];
    EXPECT_EQ(EngGetPrinterData(p, u"PrinterData", &type, data, sizeof data, &needed), ERROR_SUCCESS);
    EXPECT_EQ(needed, 108u);
    EXPECT_EQ(data[0], 0x0A);
    EXPECT_EQ(EngGetPrinterData(p, u"PrinterDataSize", &type, reinterpret_cast<BYTE*>(&v), 4, &needed), ERROR_SUCCESS);
    EXPECT_EQ(v, 108u);
    ClosePrinterData(p);

    // Deleting PrinterData must take its size value along. A size left behind would describe data
    // that no longer exists.
    r = run({"delete", "PrinterData"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "PrinterData: deleted\n");
    // A new handle after the delete, so the answer does not hang on anything the earlier one may
    // have held.
    p = OpenPrinterData(u"Laser 1");
    // Asked with no buffer at all: a missing value must answer that it is not found.
    EXPECT_EQ(EngGetPrinterData(p, u"PrinterData", &type, nullptr, 0, &needed), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(EngGetPrinterData(p, u"PrinterDataSize", &type, nullptr, 0, &needed), ERROR_FILE_NOT_FOUND);
    ClosePrinterData(p);
    ::unsetenv("QUORVEL_ROOT");
    // An absent value is an ordinary answer with code 1, not bad input with code 2, and both
    // halves of the pair are listed.
    r = run({"get", "PrinterData"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "PrinterData: absent\nPrinterDataSize: absent\n");
}

// The test page: the engine alone draws it (kept as PNG for a developer to
// look at), and through the fixture driver in bands it comes out the same.
TEST(GdiHost, TestPageByTheEngineAndThroughTheDriver)
{
    Host h;
    // 2550 by 3300 at 300 dpi is a page of 8.5 by 11 inches. The fixture is configured to the same
    // figures below; otherwise the two drawings could not be compared pixel by pixel.
    Ran r = gdi_test::Run(
        h.folder,
        {kHost, "reference", "--doc", "testpage", "--size", "2550x3300", "--dpi", "300", "-o", h.folder / "ref%d.pbm"},
        h.env);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "page 1: " + (h.folder / "ref1.pbm") + "\npage 2: " + (h.folder / "ref2.pbm") + "\n2 page(s)\n");
    // Kept in page order, so page p is at index p - 1.
    std::vector<quorvel::testing::Bitmap> refs;
    for (int p = 1; p <= 2; ++p) {
        auto ref = quorvel::testing::ReadPbm(h.folder / ("ref" + std::to_string(p) + ".pbm"));
        ASSERT_TRUE(ref);
        EXPECT_EQ(ref->width, 2550);
        // Guards against a blank reference, which blank bands would match. The page has 8,415,000
        // pixels.
        EXPECT_GT(ref->Count(), 100000);
        // Written to the working directory and not the test folder, so that it outlasts the test.
        // Page 1 has no number in its name.
        const std::string png =
            (std::filesystem::current_path() / (p == 1 ? std::string("gdi_testpage_reference.png")
                                                       : "gdi_testpage_reference_page" + std::to_string(p) + ".png"))
                .string();
        EXPECT_TRUE(quorvel::testing::SavePng(*ref, png));
        std::cout << "test page " << p << ": " << png << "\n";
        // The bitmap is moved from here, so its checks and the PNG must come first.
        refs.push_back(std::move(*ref));
    }

    // Through the fixture in bands, paths and text hooked and handed back.
    gdi_test::WriteText(h.folder / "fake.cfg",
                        gdi_test::FakeConfig("page 2550 3300\nresolution 300\nhooks 0x4EB\ncaps 0x10F\n"));
    std::filesystem::create_directory(h.folder / "bands");
    // Rows of 2550 pixels take 320 bytes, so the limit holds 625 rows and 3300 rows need six
    // bands. Six bands of 550 rows take 176,000 bytes each; five of 660 would take 211,200.
    r = h.Render({"--band-limit", "200000", "--dump-bands", h.folder / "bands"}, "testpage");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "page 1: 6 band(s)")) << r.out;
    EXPECT_TRUE(Has(r.out, "page 2: 6 band(s)")) << r.out;
    for (int p = 1; p <= 2; ++p) {
        SCOPED_TRACE(p);
        // The page is put together from its bands on an empty bitmap, each placed at the origin
        // the dump recorded. A band with a wrong origin or a missing part therefore shows as a
        // difference.
        quorvel::testing::Bitmap page(2550, 3300);
        for (int b = 1; b <= 6; ++b) {
            auto band = quorvel::testing::ReadPbm(
                h.folder / ("bands/page" + std::to_string(p) + "-band" + std::to_string(b) + ".pbm"));
            ASSERT_TRUE(band);
            int ox = 0, oy = 0;
            // The origin is carried in the PBM's comment line. Without both numbers the band
            // cannot be placed, so the test stops here.
            ASSERT_EQ(std::sscanf(band->comment.c_str(), " origin %d %d", &ox, &oy), 2);
            // Rows that would fall below the page are dropped, so a last band taller than the
            // remaining space does no harm.
            for (int y = 0; y < band->height && oy + y < 3300; ++y)
                for (int x = 0; x < band->width; ++x) page.Set(ox + x, oy + y, band->Get(x, y));
        }
        auto diff = quorvel::testing::FirstDifference(page, refs[size_t(p - 1)]);
        // The coordinates are read only if the check fails, when there is a difference to point
        // to.
        EXPECT_FALSE(diff) << diff->first << "," << diff->second;
    }
}

// Two devices of two printers on two threads at once give what each gives alone.
TEST(GdiHost, ParallelDevicesMatchTheirSingleRuns)
{
    Host h;
    gdi_test::WriteText(h.folder / "other.page",
                        "doc Other 9\npage\nbrush solid 505050\nfill-rect 0 0 850 1100\n"
                        "stretch 0 0 850 1100 ramp.pgm\npage\nfill-rect 5 5 5 5 0x55\n");
    // The second document stretches this picture over its page, and it is named there without a
    // folder.
    std::filesystem::copy_file(std::string(GDI_DATA_DIR) + "/ramp.pgm", h.folder / "ramp.pgm");
    // At 108 bytes a row the limit holds 138 rows, so each page takes eight bands. That makes many
    // driver calls which the two devices can interleave later.
    Ran one = h.Render({"--band-limit", "15000"});
    ASSERT_EQ(one.code, 0) << one.out << one.err;
    // Render writes to out.prn each time, so each single result is moved aside before the next run
    // replaces it.
    std::filesystem::rename(h.folder / "out.prn", h.folder / "single1.prn");
    Ran two = h.Render({"--band-limit", "15000"}, "other.page");
    ASSERT_EQ(two.code, 0) << two.out << two.err;
    std::filesystem::rename(h.folder / "out.prn", h.folder / "single2.prn");
    // --parallel takes the second document and its output. Both are full paths, because Render
    // completes the name of its own document only. The two devices share one call log.
    Ran both = h.Render({"--band-limit", "15000", "--parallel", h.folder / "other.page", h.folder / "out2.prn", "--log",
                         h.folder / "log.json"});
    ASSERT_EQ(both.code, 0) << both.out << both.err;
    EXPECT_TRUE(Has(both.out, "device 1: document \"Small\"")) << both.out;
    EXPECT_TRUE(Has(both.out, "device 2: document \"Other\"")) << both.out;
    // Compared byte for byte: state shared between the devices, such as a band buffer or a brush,
    // would show here.
    EXPECT_EQ(gdi_test::ReadText(h.folder / "out.prn"), gdi_test::ReadText(h.folder / "single1.prn"));
    EXPECT_EQ(gdi_test::ReadText(h.folder / "out2.prn"), gdi_test::ReadText(h.folder / "single2.prn"));
    // The second device is its own printer.
    EXPECT_TRUE(std::filesystem::exists(h.folder / "fake-Fake-2.log"));
    int devices[3] = {0, 0, 0};
    // Counts the log's records by device number. Slot 0 takes records without one, and numbers
    // above 2 fall into slot 2, so the index stays inside the array. Both devices must have made
    // calls, or the equal outputs would prove little.
    for (const QJsonObject& o : h.Log()) ++devices[std::min(2, o["dev"].toInt())];
    EXPECT_GT(devices[1], 0);
    EXPECT_GT(devices[2], 0);
}
