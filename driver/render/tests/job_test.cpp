// Whole jobs through the graphics-engine stand-in: gdihost loads libkelrast.so
// as the engine does, plays page scripts and writes the printer stream, which
// the printer-stream decoder reads back. Capability records and the PCL job
// of the test page against reviewed golden texts; tables of devmode and
// description variants with the lines each must bring; the host-based job;
// devmode changes between pages; the page macro; escapes; the spooler's
// writes and their failures; bands; two devices at once.
#include "render_fixture.h"

#include <quorvel/core/hex.h>
#include <quorvel/gdi/engine.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

using render_test::Folder;
using render_test::FoldRasterTransfers;
using render_test::GoldenMatches;
using render_test::Has;
using render_test::Hex;
using render_test::Lines;
using render_test::Ran;
using render_test::ReadText;
using render_test::WriteText;

namespace {

// Decode appends these when a host-based stream is read. The host-based cases then look for the
// three records with one byte after the name, as in "@IS 31", "@PS 39" or "@MF 31".
const std::vector<std::string> kHostRecords = {"--hbp-record", "PS:1", "--hbp-record", "IS:1", "--hbp-record", "MF:1"};

// Gives the hex form in which the page scripts take an escape's input bytes.
std::string HexBytes(const std::string& bytes) { return quorvel::HexString(bytes); }

// A pass-through escape's input: the 16-bit count and the bytes.
std::string PassThrough(const std::string& bytes)
{
    // The count goes low byte first: "ABC" becomes 0300414243, and 10000 bytes (0x2710) begin with
    // 1027. Two bytes hold the count, so an input must stay below 65536 bytes.
    const size_t n = bytes.size();
    return HexBytes(std::string{char(n & 0xFF), char(n >> 8)} + bytes);
}

// The commands of a listing without their offsets.
std::vector<std::string> Commands(const std::string& listing)
{
    // Nine characters are cut from the front of a line, which leaves text such as "pcl  ESC&l0U
    // left offset registration...". Lines of nine characters or fewer and the fault lines are
    // dropped, so a caller that cares about faults must look at the listing itself, as Listing
    // does.
    std::vector<std::string> out;
    for (const std::string& line : Lines(listing))
        if (line.size() > 9 && line.compare(0, 5, "fault") != 0) out.push_back(line.substr(9));
    return out;
}

// Counts commands, not occurrences: a command that holds the text twice still adds one.
size_t CountOf(const std::vector<std::string>& commands, const std::string& part)
{
    return size_t(std::count_if(commands.begin(), commands.end(), [&](const std::string& c) { return Has(c, part); }));
}

// The text between two form feeds: the commands of page `page` (1-based) after its predecessor's end.
std::vector<std::string> Page(const std::vector<std::string>& commands, int page)
{
    // Pages are told apart by counting the page-end lines, not by reading the number in them. For
    // page 2 the first end raises the count to 1, the commands after it are collected, and the
    // second end returns them. Page 1 therefore includes the job header, and the page-end lines
    // belong to no page. If the wanted page's end is missing, whatever followed the previous end
    // is returned.
    std::vector<std::string> out;
    int ends = 0;
    for (const std::string& c : commands) {
        if (Has(c, "page end (page")) {
            if (++ends == page) return out;
            continue;
        }
        if (ends == page - 1) out.push_back(c);
    }
    return out;
}

// The EngWritePrinter sizes of a call log, in the order the calls began.
std::vector<long> WriteSizes(const std::string& log)
{
    // The pattern matches the part of a log line that gives the call's arguments, so a write
    // counts whether or not it succeeded. SpoolerWrites relies on that when it expects the failing
    // call to be in the list.
    static const std::regex kWrite("\"fn\":\"EngWritePrinter\",\"args\":\\{\"size\":([0-9]+)\\}");
    std::vector<long> sizes;
    for (const std::string& line : Lines(log)) {
        std::smatch m;
        if (std::regex_search(line, m, kWrite)) sizes.push_back(std::stol(m[1]));
    }
    return sizes;
}

// Helpers that chain into one job: a description and a devmode are written to the folder, Script
// writes the page script, Render plays it into out.prn, and Decode or Listing reads that back for
// Commands and Page. The test framework builds a new fixture object for each test, so tests share
// no folder object. Within a test the file names repeat: a second Render replaces out.prn, and its
// content must be read before that.
class RenderJob : public ::testing::Test {
protected:
    // The case tables use -1 for a description without a capability value of their own; a value
    // from 0 up replaces it.
    std::string Rpcl(long caps = -1) { return folder.Description("RPCL.PPD", caps); }
    std::string Rhbp(long caps = -1) { return folder.Description("RHBP.PPD", caps); }

    // A devmode value counts by its bit in dmFields as well, so cases that set a resolution,
    // copies or duplex name the bit too. Starting from the description's default fields, addFields
    // are set and then removeFields cleared; a bit in both ends up clear. The edits are taken by
    // value, so the line inserted here does not grow the caller's table.
    std::string Devmode(const std::string& description, DWORD addFields, std::vector<std::string> edits,
                        const std::string& name = "job.dm", DWORD removeFields = 0)
    {
        edits.insert(edits.begin(), "dmFields=" + Hex((folder.DefaultFields(description) | addFields) & ~removeFields));
        return folder.Devmode(description, edits, name);
    }

    // Returns the path for Render. Calls that leave the name out write the same doc.page, so the
    // earlier script is gone after the next such call.
    std::string Script(const std::string& text, const std::string& name = "doc.page")
    {
        WriteText(folder / name, text);
        return folder / name;
    }

    // Plays a script through the driver and returns the host's exit code and output unchecked,
    // because several tests expect a failure. The stream goes to out.prn in the folder whatever
    // the extra options are.
    Ran Render(const std::string& description, const std::string& devmode, const std::string& doc,
               std::vector<std::string> extra = {}, const std::string& printer = "Job")
    {
        std::vector<std::string> args = {render_test::kGdiHost,
                                         "render",
                                         "--driver",
                                         render_test::kDriver,
                                         "--printer",
                                         printer,
                                         "--ppd",
                                         description,
                                         "--doc",
                                         doc,
                                         "-o",
                                         folder / "out.prn"};
        // An empty devmode leaves the option out altogether, which is a different case from
        // passing a devmode without edits; the Escapes test depends on the difference.
        if (!devmode.empty()) {
            args.push_back("--devmode");
            args.push_back(devmode);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return folder.Run(args);
    }

    // Runs the decoder and checks nothing. Tests that must not stop at a fault line call this
    // directly; the others go through Listing.
    Ran Decode(const std::string& verb, const std::string& prn, bool host = false)
    {
        std::vector<std::string> args = {render_test::kPrnDecode, verb, prn};
        if (host) args.insert(args.end(), kHostRecords.begin(), kHostRecords.end());
        return folder.Run(args);
    }

    // The decoder's listing of a stream, with no fault in it: the listing ends with a line for
    // each fault its check would report, so one decode does for both.
    std::string Listing(const std::string& prn, bool host = false)
    {
        // The checks are EXPECT and not ASSERT since ASSERT can only be used in a function that
        // returns void. After a failure the listing is still returned, so the caller's own checks
        // add to the report.
        const Ran list = Decode("list", prn, host);
        EXPECT_EQ(list.code, 0) << list.err;
        for (const std::string& line : Lines(list.out)) EXPECT_NE(line.rfind("fault ", 0), 0u) << line;
        return list.out;
    }

    // Two pages with a mark on each: a job of every command the test page brings but its
    // raster (header, page set-up, the second page's repeats) at a fraction of its cost.
    std::string TwoPages()
    {
        return Script(
            "doc \"Test page\" 1\nunit in\npage\nbrush solid 000000\nfill-rect 1 1 2 0.5\n"
            "page\nbrush solid 000000\nfill-rect 1 1 2 0.5\n",
            "two.page");
    }

    // Renders, checks the stream and gives its commands.
    std::vector<std::string> Job(const std::string& description, const std::string& devmode,
                                 const std::string& doc = {}, bool host = false)
    {
        // An empty script path selects the two-page job. A failed render does not stop here: the
        // stream is decoded all the same, so its state shows up beside the host's output.
        const Ran r = Render(description, devmode, doc.empty() ? TwoPages() : doc);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        return Commands(Listing(folder / "out.prn", host));
    }

    // Stores a value for a printer by name, so it must run before the render that is to see it and
    // with the same printer name. A fatal failure here returns from this helper, and the test goes
    // on after the call.
    void PrinterData(const std::string& printer, const std::string& name, const std::string& type,
                     const std::string& value)
    {
        const Ran r = folder.Run({render_test::kGdiHost, "printer-data", printer, "set", name, type, value});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
    }

    Folder folder;
};

}  // namespace

// Enables the device at three resolutions for each of the two descriptions and compares the
// printed function table and records with one golden text per pair, for instance
// enable-RPCL-300.txt.
TEST_F(RenderJob, CapabilityRecordsAtEachResolution)
{
    struct Case {
        const char* fixture;
        int resolution;
    };
    const Case cases[] = {{"RPCL", 300}, {"RPCL", 600}, {"RPCL", 1200}, {"RHBP", 150}, {"RHBP", 300}, {"RHBP", 600}};
    for (const Case& c : cases) {
        const std::string name = std::string(c.fixture) + "-" + std::to_string(c.resolution);
        SCOPED_TRACE(name);
        const std::string description = folder.Description(std::string(c.fixture) + ".PPD");
        // The resolution edit goes with the DM_PRINTQUALITY bit, and the file name carries the
        // case so that each devmode has its own file.
        const std::string devmode = Devmode(description, quorvel::driver::description::DM_PRINTQUALITY,
                                            {"dmPrintQuality=" + std::to_string(c.resolution)}, name + ".dm");
        const Ran r = folder.Run({render_test::kGdiHost, "enable", "--driver", render_test::kDriver, "--printer",
                                  c.fixture, "--ppd", description, "--devmode", devmode, "--print-table",
                                  "--print-gdiinfo", "--print-devinfo"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(Has(r.out, "pool: no live blocks"));
        GoldenMatches("enable-" + name + ".txt", r.out);
    }
}

// Makes one allocation fail per run, at growing positions, until the position lies beyond what
// enabling needs and the device comes up. Small steps at the start cover the early allocations
// closely, larger ones reach the later ones without a run for each.
TEST_F(RenderJob, EnablesThatRunOutOfMemoryFailCleanly)
{
    const std::string description = Rpcl();
    int refused = 0;
    for (int k : {1, 2, 3, 5, 8, 13, 21, 34, 55, 89}) {
        SCOPED_TRACE(k);
        const Ran r = folder.Run({render_test::kGdiHost, "enable", "--driver", render_test::kDriver, "--printer",
                                  "Short", "--ppd", description, "--fail-alloc", std::to_string(k)});
        // Checked before the loop can end, so it holds for the refused runs and for the one that
        // succeeds: whatever was allocated before the failure must have been given back.
        EXPECT_TRUE(Has(r.out, "pool: no live blocks")) << r.out;
        if (Has(r.out, "DrvEnablePDEV: enabled")) break;
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(Has(r.out, "DrvEnablePDEV: refused")) << r.out;
        ++refused;
    }
    // Five refusals mean that 1, 2, 3, 5 and 8 all failed. If enabling first succeeded at 8 the
    // count would be 4 and the test would fail, which guards against a run in which the failure
    // never strikes.
    EXPECT_GE(refused, 5);
}

TEST_F(RenderJob, PclTestPage)
{
    const std::string description = Rpcl();
    // Taken straight from the folder helper and without edits, so the golden text shows the
    // defaults of the description and not a field mask put together by the test.
    const std::string devmode = folder.Devmode(description, {}, "default.dm");
    const Ran r = Render(description, devmode, "testpage");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "pool: no live blocks"));
    GoldenMatches("RPCL-testpage.list", FoldRasterTransfers(Listing(folder / "out.prn")));
}

// Runs one small job per row, each changing a setting or a capability bit, and searches the
// listing for texts that must or must not be there. The absent texts matter as much as the present
// ones: they show that the usual command was replaced and not merely joined by another.
TEST_F(RenderJob, PclJobHeaderVariants)
{
    using namespace quorvel::driver::description;
    const std::string base = Rpcl();
    // The literal's own terminator is part of the array and serves as the empty third string. That
    // makes 11 + 1 + 6 + 1 + 1 = 20 units, or 40 bytes.
    const WCHAR tray[] = u"Manual Feed\0Letter\0";  // and an empty printer form
    std::string table(2, '\0');                     // the size, set below
    // Units are written low byte first. The loop runs over the whole array and not to the first
    // zero, since the strings are separated by zeros.
    for (size_t i = 0; i < sizeof tray / sizeof tray[0]; ++i) table += {char(tray[i] & 0xFF), char(tray[i] >> 8)};
    table += std::string("\x01\x00\x00\x00", 4);  // the flag, then the empty tray name
    // The total counts the size field itself: 2 + 40 + 4 = 46. One byte is enough while the table
    // stays below 256 bytes; the high byte remains the zero set above.
    table[0] = char(table.size());
    WriteText(folder / "trayform.bin", table);

    // A caps of -1 takes the shared description. A null doc means the two-page job, except for the
    // row of 200 characters, whose script is built at run time and picked by the row's name.
    struct Case {
        const char* name;
        long caps;
        DWORD addFields, removeFields;
        std::vector<std::string> edits;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        const char* doc;
    };
    // The capability values keep bit 15 and add the bit under test: 0x8002 is bit 1, 0x8080 bit 7,
    // 0xA000 bit 13. Custom sizes are in tenths of a millimetre: 2032 / 254 is 8 in or 576 points,
    // 2540 / 254 is 10 in or 720 points. Some settings reach several commands at different values:
    // 1200 dpi must bring RESOLUTION=600, a unit of 1200 and a raster of 600. Names are matched
    // with their closing quotation mark, so the 127-character row fixes the exact length and not
    // just a minimum.
    const Case cases[] = {
        {"toner save 2", -1, 0, 0, {"TonerSave=2"}, {"ECONOMODE=ON", "ECONOLEVEL=1"}, {"ECONOMODE=OFF"}, nullptr},
        {"toner save 1", -1, 0, 0, {"TonerSave=1"}, {"ECONOLEVEL=2"}, {}, nullptr},
        {"sleep 0",
         -1,
         0,
         0,
         {"SleepTime=0"},
         {"\"@PJL DEFAULT AUTOSLEEP=OFF\\n\"", "\"@PJL SET AUTOSLEEP=OFF\\n\""},
         {"TIMEOUTSLEEP", "AUTOSLEEP=ON"},
         nullptr},
        {"caps bit 7: no sleep", 0x8080, 0, 0, {}, {"ECONOMODE"}, {"AUTOSLEEP", "TIMEOUTSLEEP"}, nullptr},
        {"caps bit 1",
         0x8002,
         0,
         0,
         {"TonerSave=2"},
         {"ECONOMODE=ON", "RESOLUTION=300", "ESC&u300D"},
         {"ECONOLEVEL", "PAGEPROTECT", "=600", "u600D", "600R"},
         nullptr},
        {"caps bit 13", 0xA000, 0, 0, {}, {"\"@PJL SET PAPER=A4\\n\"", "\"@PJL SET RIGHTMARGIN=80\\n\""}, {}, nullptr},
        {"caps bit 5",
         0x8020,
         0,
         0,
         {},
         {"\"@PJL DEFAULT ERRORPRINT=ON\\n\"", "\"@PJL SET ERRORPRINT=ON\\n\""},
         {},
         nullptr},
        {"caps bit 6", 0x8040, 0, 0, {"dmDefaultSource=2"}, {"SOURCETRAY=TRAY2"}, {}, nullptr},
        {"media type 5", -1, 0, 0, {"MediaType=5"}, {"MEDIATYPE=THICK2"}, {"REGULAR"}, nullptr},
        {"page protect Letter", -1, 0, 0, {"PageProtect=2"}, {"PAGEPROTECT=LETTER"}, {}, nullptr},
        {"plain raster page", 0x8004, 0, 0, {"PageProtect=0"}, {"PAGEPROTECT=AUTO"}, {"PAGEPROTECT=OFF"}, nullptr},
        {"ZTQ 3", -1, 0, 0, {"Ztq=3"}, {"RET=DARK"}, {}, nullptr},
        {"ZTQ of no word", -1, 0, 0, {"Ztq=9"}, {}, {"RET="}, nullptr},
        {"150 dpi",
         -1,
         DM_PRINTQUALITY,
         0,
         {"dmPrintQuality=150"},
         {"RESOLUTION=300", "ESC&u300D", "ESC*t150R"},
         {"RAS1200MODE"},
         nullptr},
        {"1200 dpi",
         -1,
         DM_PRINTQUALITY,
         0,
         {"dmPrintQuality=1200"},
         {"RESOLUTION=600", "RAS1200MODE=TRUE", "ESC&u1200D", "ESC*t600R"},
         {},
         nullptr},
        {"second slot", -1, 0, 0, {"dmDefaultSource=257"}, {"ESC&l4H"}, {"ESC&l1H"}, nullptr},
        {"manual feed", -1, 0, 0, {"dmDefaultSource=4"}, {"ESC&l2H"}, {"ESC&l1H"}, nullptr},
        {"tray of the form", -1, 0, 0, {"dmDefaultSource=15"}, {"ESC&l2H"}, {"ESC&l1H"}, nullptr},
        {"tower", -1, 0, 0, {"dmDefaultSource=258"}, {"ESC&l20H", "ESC~l01X"}, {}, nullptr},
        // The tower counts two digits: the job's copies agree with its count.
        {"tower of 150 copies",
         -1,
         DM_COPIES,
         0,
         {"dmDefaultSource=258", "dmCopies=150"},
         {"ESC&l99X", "ESC~l99X"},
         {"ESC&l150X", "ESC~l50X"},
         nullptr},
        {"150 copies", -1, DM_COPIES, 0, {"dmCopies=150"}, {"ESC&l150X"}, {"ESC~l"}, nullptr},
        {"custom 8 x 10 in",
         -1,
         0,
         0,
         {"dmPaperSize=261", "CustomWidth=2032", "CustomLength=2540"},
         {"\"720 576 0 0 0 \"", "ESC&l101A"},
         {"ESC&l2A"},
         nullptr},
        {"bias 1", -1, 0, 0, {"Bias=1"}, {"ESC\\rFCdev-"}, {"FCdev0"}, nullptr},
        {"no bias shown", -1, 0, 0, {"ShowBias=0"}, {}, {"FCdev"}, nullptr},
        {"duplex 2", -1, DM_DUPLEX, 0, {"dmDuplex=2"}, {"ESC&l1S"}, {"ESC&l0S"}, nullptr},
        {"no copies", -1, 0, DM_COPIES, {}, {"ESC&l1X"}, {"ESC&l0X"}, nullptr},
        {"landscape", -1, 0, 0, {"dmOrientation=2"}, {"ESC&l1O", "ESC&l2A"}, {"ESC&l0O"}, nullptr},
        {"control character",
         -1,
         0,
         0,
         {},
         {"JOB NAME=\\\"ab\\\"", "EOJ NAME=\\\"ab\\\""},
         {"cd"},
         "doc ab\x01"
         "cd\npage\n"},
        {"quotation mark",
         -1,
         0,
         0,
         {},
         {"JOB NAME=\\\"ab\\\"\\r\\n", "EOJ NAME=\\\"ab\\\"\\r\\n"},
         {},
         "doc ab\"cd\npage\n"},
        {"200 characters",
         -1,
         0,
         0,
         {},
         {"JOB NAME=\\\"" + std::string(127, 'n') + "\\\"", "EOJ NAME=\\\"" + std::string(127, 'n') + "\\\""},
         {std::string(128, 'n')},
         nullptr},
    };
    // The name is longer than the 127 characters the job lines may carry, so the row can show both
    // that 127 arrive and that 128 do not.
    const std::string longName = "doc " + std::string(200, 'n') + "\npage\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows with their own capability value overwrite the same variant.PPD; that works because
        // each row renders before the next one writes.
        const std::string description = c.caps >= 0 ? folder.Description("RPCL.PPD", c.caps, "variant.PPD") : base;
        // The row's index makes the printer name, V0, V1 and so on. Printer data stored for one
        // row therefore cannot reach another row's job.
        const std::string printer = std::string("V") + std::to_string(&c - cases);
        // The source 15 row needs the table in the printer's data before rendering. The table ties
        // Letter to Manual Feed, which is why the row expects the manual-feed command ESC&l2H.
        if (std::string(c.name) == "tray of the form")
            PrinterData(printer, "TrayFormTable", "binary", "@" + folder / "trayform.bin");
        const std::string devmode = Devmode(description, c.addFields, c.edits, "variant.dm", c.removeFields);
        // Chosen per row and written just before its render, since the scripts built from the
        // table share one file name.
        const std::string doc = std::string(c.name) == "200 characters" ? Script(longName)
                                : c.doc                                 ? Script(c.doc)
                                                                        : TwoPages();
        const Ran r = Render(description, devmode, doc, {}, printer);
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const std::string listing = Listing(folder / "out.prn");
        for (const std::string& p : c.present) EXPECT_TRUE(Has(listing, p)) << p << "\n" << listing;
        for (const std::string& a : c.absent) EXPECT_FALSE(Has(listing, a)) << a << "\n" << listing;
        const std::vector<std::string> commands = Commands(listing);
        // The job has two pages, so a count of one shows that the second page does not select the
        // source again when nothing changed.
        if (std::string(c.name) == "manual feed") {
            EXPECT_EQ(CountOf(commands, "ESC&l2H"), 1u);
        }
        if (std::string(c.name) == "tower") {
            // Once in the header after the copies, once before the job's exit.
            ASSERT_GE(commands.size(), 4u);
            // Fourth from the end of the job. The size check before it is fatal because the
            // subtraction is unsigned and would wrap on a shorter list.
            EXPECT_TRUE(Has(commands[commands.size() - 4], "ESC~l01X")) << listing;
            EXPECT_EQ(CountOf(commands, "ESC~l01X"), 2u);
        }
    }
}

// Rewrites the order numbers of the custom page size parameters in a copy of the description and
// checks the order in which the five values are sent.
TEST_F(RenderJob, CustomPageSizeOrder)
{
    const std::string text = ReadText(render_test::kData + "/RPCL.PPD");
    struct Case {
        const char* name;
        const char* width;
        const char* height;
        const char* values;
    };
    // The page is 8 x 10 in, so 576 points wide and 720 long. Order numbers 2 and 1 must bring
    // "576 720"; a repeated number or a 0 gives no usable order, and "720 576" is expected
    // instead.
    const Case cases[] = {
        {"as the description orders them", "2", "1", "\"576 720 0 0 0 \""},
        {"order numbers repeated: the usual order", "1", "1", "\"720 576 0 0 0 \""},
        {"order number 0: the usual order", "0", "2", "\"720 576 0 0 0 \""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string variant = text;
        // Replaces exactly one character after the parameter's heading. The fixture must contain
        // that line with a single space after the colon and a one-digit order number, because the
        // position found is used unchecked.
        auto order = [&](const std::string& param, const char* n) {
            const std::string head = "*ParamCustomPageSize " + param + ": ";
            const size_t at = variant.find(head);
            variant.replace(at + head.size(), 1, n);
        };
        order("Width", c.width);
        order("Height", c.height);
        WriteText(folder / "custom.PPD", variant);
        const std::string description = folder / "custom.PPD";
        // Job has already checked the exit code and the faults; the commands are joined so that a
        // failed search prints the complete job.
        const std::string listing = [&] {
            const std::vector<std::string> commands =
                Job(description, Devmode(description, 0, {"dmPaperSize=261", "CustomWidth=2032", "CustomLength=2540"}));
            std::string all;
            for (const std::string& line : commands) all += line + "\n";
            return all;
        }();
        EXPECT_TRUE(Has(listing, c.values)) << listing;
    }
}

// Checks the frame that each host-based job shares, then the records that a setting or capability
// bit changes. The last argument of Job makes the decoder accept the paper records.
TEST_F(RenderJob, HostBasedJob)
{
    using namespace quorvel::driver::description;
    struct Case {
        const char* name;
        long caps;
        DWORD addFields;
        std::vector<std::string> edits;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The capability values differ in the bits under test: 0x6FC5 has bit 0 set, while 0x6FE4 and
    // 0x6F44 have it clear; 0x6F44 also lacks bit 7, which the other two have. The letters of a
    // record are followed by its bytes in hex, so "@IS 31" and "@IS 33" are the same record with
    // another value. Manual feed is checked both ways: its own record must be there and the slot
    // record must not.
    const Case cases[] = {
        {"defaults",
         -1,
         0,
         {},
         {"\"@PJL DEFAULT AUTOSLEEP=ON\\n\"", "\"@PJL DEFAULT TIMEOUTSLEEP=30\\n\"", "@L 00", "@E 00", "@J 00 00",
          "@M 01", "@IS 31", "@PS 31"},
         {}},
        {"media type 5, 150 dpi, toner save, error print",
         0x6FE4,
         DM_PRINTQUALITY,
         {"MediaType=5", "dmPrintQuality=150", "TonerSave=1"},
         {"@J 00 02", "@L 0a", "@E 02", "@M 81"},
         {}},
        {"sleep 0", -1, 0, {"SleepTime=0"}, {"\"@PJL DEFAULT AUTOSLEEP=OFF\\n\"", "@T 00"}, {"TIMEOUTSLEEP"}},
        {"caps bit 0: no sleep lines", 0x6FC5, 0, {}, {"@PJL ENTER LANGUAGE = HBP"}, {"AUTOSLEEP", "TIMEOUTSLEEP"}},
        {"caps bit 7 clear: no paper records", 0x6F44, 0, {}, {"@M 01"}, {"@IS", "@PS"}},
        {"A4 from the second tray", -1, 0, {"dmPaperSize=9", "dmDefaultSource=257"}, {"@IS 33", "@PS 39"}, {}},
        {"manual feed", -1, 0, {"dmDefaultSource=4"}, {"@MF 31"}, {"@IS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string description = folder.Description("RHBP.PPD", c.caps, "host.PPD");
        const std::vector<std::string> commands =
            Job(description, Devmode(description, c.addFields, c.edits), {}, true);
        // Fatal, because the checks below index the list from both ends.
        ASSERT_GE(commands.size(), 9u);
        // The job opens with the universal exit and the bare @PJL line and switches to its
        // language once. From the end, the @T record must be the last but one and @X the last, so
        // nothing may be written after them.
        EXPECT_TRUE(Has(commands[0], "ESC%-12345X"));
        EXPECT_TRUE(Has(commands[1], "\"@PJL\\n\""));
        EXPECT_EQ(CountOf(commands, "\"@PJL ENTER LANGUAGE = HBP\\n\""), 1u);
        EXPECT_TRUE(Has(commands[commands.size() - 2], "@T ")) << commands[commands.size() - 2];
        EXPECT_TRUE(Has(commands.back(), "@X"));
        std::string listing;
        for (const std::string& line : commands) listing += line + "\n";
        for (const std::string& p : c.present) EXPECT_TRUE(Has(listing, p)) << p << "\n" << listing;
        for (const std::string& a : c.absent) EXPECT_FALSE(Has(listing, a)) << a << "\n" << listing;
    }
}

TEST_F(RenderJob, DevmodeChangesBetweenPages)
{
    using namespace quorvel::driver::description;
    const std::string description = Rpcl();
    // Toner saving belongs to the job header, so this devmode differs from the default and must
    // still bring no set-up command in the middle of a job.
    const std::string same = Devmode(description, 0, {"TonerSave=2"}, "same.dm");
    const std::string res = Devmode(description, DM_PRINTQUALITY, {"dmPrintQuality=300"}, "res.dm");
    const std::string a4 = Devmode(description, 0, {"dmPaperSize=9"}, "a4.dm");
    {
        // Three pages with a change before the second and another before the third, so each page
        // shows what its own change brought.
        const std::string doc =
            Script("doc Changes\npage\ndevmode " + same + "\npage\ndevmode " + res + "\npage\n", "changes.page");
        const std::vector<std::string> commands = Job(description, {}, doc);
        // A blank page: the page's registration (one page a sheet: none), the band's cursor and, from the
        // raster encoder, the left edge and its blank rows.
        const std::string left = "pcl  ESC&l0U  left offset registration: 0 decipoints from the next position on";
        // Both offsets appear on each page because the page's registration is sent anew, even when
        // it is zero.
        const std::string top = "pcl  ESC&l0Z  top offset registration: 0 decipoints from the next position on";
        EXPECT_EQ(Page(commands, 2),
                  (std::vector<std::string>{left, top, "pcl  ESC*p0Y  cursor y: 0", "pcl  ESC*p0X  cursor x: 0",
                                            "pcl  ESC*p+6400Y  cursor y: 6400"}));
        // Only the unit and the raster resolution are set again; paper, source and orientation did
        // not change. The blank band is skipped in one step that shrinks with the resolution: 6400
        // rows at 600 dpi and 3200 at 300 dpi are both 10 2/3 in.
        EXPECT_EQ(Page(commands, 3), (std::vector<std::string>{"pcl  ESC&u300D  unit of measure: 300 units an inch",
                                                               "pcl  ESC*t300R  raster resolution: 300 dpi", left, top,
                                                               "pcl  ESC*p0Y  cursor y: 0", "pcl  ESC*p0X  cursor x: 0",
                                                               "pcl  ESC*p+3200Y  cursor y: 3200"}));
        // A devmode change continues the job: a second end-of-job line would mean that it had been
        // closed and reopened.
        EXPECT_EQ(CountOf(commands, "EOJ NAME=\\\"Changes\\\""), 1u);
    }
    {
        const std::string doc = Script("doc Paper\npage\ndevmode " + a4 + "\npage\n", "paper.page");
        // Eight commands are expected: orientation, source and paper size, then the same five that
        // an unchanged blank page sends. The set-up has to come first, since the registration and
        // cursor moves apply to the sheet it selects.
        const std::vector<std::string> page2 = Page(Job(description, {}, doc), 2);
        ASSERT_EQ(page2.size(), 8u);  // with the registration and the blank band's left edge and rows
        EXPECT_TRUE(Has(page2[0], "ESC&l0O"));
        EXPECT_TRUE(Has(page2[1], "ESC&l1H"));
        EXPECT_TRUE(Has(page2[2], "ESC&l26A"));
    }
    {
        // After the maker's escape, pages set up nothing more, a devmode change included.
        const std::string doc =
            Script("doc Quiet\npage\nescape 2147483647 - 0\npage\ndevmode " + a4 + "\npage\n", "quiet.page");
        // Rendered and decoded step by step instead of through Job, so a fault line in the listing
        // does not fail the test here.
        const Ran r = Render(description, {}, doc);
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(Has(r.out, "escape 2147483647: result 1, error 0"));
        const std::vector<std::string> commands = Commands(Decode("list", folder / "out.prn").out);
        // The A4 command from the later devmode must be missing while all three pages still end,
        // so the escape silences the set-up and not the pages.
        EXPECT_EQ(CountOf(commands, "ESC&l26A"), 0u);
        EXPECT_EQ(CountOf(commands, "page end (page"), 3u);
    }
}

// With these flags the first page is recorded as a macro and the later pages call it. The test
// follows the macro commands page by page, then repeats the job with a devmode change in between.
TEST_F(RenderJob, PageMacro)
{
    const std::string description = Rpcl();
    const std::string devmode = Devmode(description, 0, {"MacroFlags=0x22", "MacroId=7"});
    const std::string doc = Script("doc Macro\npage\npage\npage\n");
    const std::vector<std::string> commands = Job(description, devmode, doc);
    const std::vector<std::string> page1 = Page(commands, 1), page2 = Page(commands, 2), page3 = Page(commands, 3);
    std::string first;
    for (const std::string& c : page1) first += c + "\n";
    // The notice with the macro's number belongs to the page being recorded, so it is searched for
    // in the first page alone.
    EXPECT_TRUE(Has(first, "*** This page has been saved as Macro ID=7 ***")) << first;
    // The decoder lists each part of a combined command: ESC "&f7y0X" is ESC&f7Y and ESC&f0X.
    EXPECT_EQ(CountOf(page1, "start of macro 7"), 1u);
    EXPECT_EQ(CountOf(page1, "ESC&f3X"), 1u);  // the call at the page end, still inside the definition
    EXPECT_EQ(CountOf(page1, "end of macro 7"), 1u);
    // In PCL, macro control 10 makes the current macro permanent, so it survives a printer reset.
    EXPECT_EQ(CountOf(page1, "ESC&f10X"), 1u);
    EXPECT_EQ(CountOf(commands, "end of macro 7"), 1u);  // only the first page is recorded
    // Later pages select the macro by its number and call it once, without opening a definition of
    // their own.
    for (const auto* page : {&page2, &page3}) {
        EXPECT_EQ(CountOf(*page, "call of macro 7"), 1u);
        EXPECT_EQ(CountOf(*page, "macro id: 7"), 1u);
        EXPECT_EQ(CountOf(*page, "start of macro"), 0u);
    }
    EXPECT_EQ(CountOf(commands, "ESC&l1X"), 0u);  // recording sends no copy count

    // A devmode change after the first page does not start a second recording.
    const std::string changed = Script("doc Macro\npage\ndevmode " + devmode + "\npage\n", "changed.page");
    const std::vector<std::string> again = Job(description, devmode, changed);
    EXPECT_EQ(CountOf(again, "start of macro 7"), 1u);
    EXPECT_EQ(CountOf(again, "end of macro 7"), 1u);
    EXPECT_EQ(CountOf(Page(again, 2), "call of macro 7"), 1u);
    // Neither the end of a definition nor the raster presentation command may be repeated on the
    // page that calls the macro.
    EXPECT_EQ(CountOf(Page(again, 2), "ESC&f1X"), 0u);
    EXPECT_EQ(CountOf(Page(again, 2), "ESC*r3F"), 0u);
}

// Plays single escapes and compares the result, error and output the host prints. The second half
// draws encapsulated PostScript and looks at the call log and the stream.
TEST_F(RenderJob, Escapes)
{
    // Three devices with different copy limits: 999 for the full PCL description, 99 when the
    // capability value has bit 1, and 1 for the host-based one.
    const std::string pcl = Rpcl(), limited = folder.Description("RPCL.PPD", 0x8002, "limited.PPD"), host = Rhbp();
    const std::string hostDevmode = folder.Devmode(host, {}, "host.dm");
    WriteText(folder / "late.eps",
              "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\nnewpath\n%%BoundingBox: 0 0 200 100\n");
    WriteText(folder / "box.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\nshowpage\n");
    struct Case {
        const char* name;
        std::string description;
        std::string line;
        std::string printed;
    };
    // A line holds the escape's number, its input in hex or a dash for none, and the output size.
    // Numbers are little-endian: 1100 asks about escape 17, and 88130000 is 5000, which comes back
    // as E7030000 (999) or 63000000 (99). Values below 1 become 1. Input or output that is too
    // short gives error 87, the invalid parameter code, and leaves the output zero. The short
    // pass-through announces 4 bytes and brings 3.
    const Case cases[] = {
        {"copy limit PCL", pcl, "escape 8 1100 0", "escape 8: result 999, error 0"},
        {"copy limit with caps bit 1", limited, "escape 8 1100 0", "escape 8: result 99, error 0"},
        {"copy limit without the helper", host, "escape 8 1100 0", "escape 8: result 1, error 0"},
        {"query of the technology", host, "escape 8 1400 0", "escape 8: result 1, error 0"},
        {"query of another escape", host, "escape 8 1500 0", "escape 8: result 0, error 0"},
        {"query with one byte", pcl, "escape 8 11 0", "escape 8: result 0, error 87"},
        {"copies 0", pcl, "escape 17 00000000 4", "escape 17: result 1, error 0, out 01000000"},
        {"copies 5000", pcl, "escape 17 88130000 4", "escape 17: result 1, error 0, out E7030000"},
        {"copies 5000 limited", limited, "escape 17 88130000 4", "escape 17: result 1, error 0, out 63000000"},
        {"copies -5", pcl, "escape 17 FBFFFFFF 4", "escape 17: result 1, error 0, out 01000000"},
        {"copies without the helper", host, "escape 17 05000000 4", "escape 17: result 1, error 0, out 01000000"},
        {"copies without input", pcl, "escape 17 - 4", "escape 17: result -1, error 87, out 00000000"},
        {"copies from 2 bytes", pcl, "escape 17 0500 4", "escape 17: result 0, error 87, out 00000000"},
        {"copies into 2 bytes", pcl, "escape 17 05000000 2", "escape 17: result 0, error 87, out 0000"},
        {"pass-through short", pcl, "escape 19 0400414243 0", "escape 19: result -1, error 87"},
        {"pass-through", pcl, "escape 19 " + PassThrough("ABC") + " 0", "escape 19: result 3, error 0"},
        {"technology into 3 bytes", pcl, "escape 20 - 3", "escape 20: result 0, error 87, out 000000"},
        {"technology", pcl, "escape 20 - 4", "escape 20: result 1, error 0, out 50434C00"},
        {"printable area", pcl, "escape 42 - 16", "escape 42: result 1, error 0, out 002099450000C8450000C8420000C842"},
        {"printable area into 8 bytes", pcl, "escape 42 - 8", "escape 42: result 0, error 87, out 0000000000000000"},
        {"private FD", pcl, "escape 2147483645 - 0", "escape 2147483645: result 1, error 0"},
        {"unknown", pcl, "escape 4000 - 0", "escape 4000: result 0, error 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With a devmode of the caller's, the merge decides whether the helper program is named.
        const Ran r = Render(c.description, c.description == host ? hostDevmode : std::string(),
                             Script("page\n" + c.line + "\n"));
        // A refused escape is a result for the caller and not a failed job, so the host still ends
        // with 0.
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        // The newline ends the comparison, so a line that goes on, for example with unexpected
        // output bytes, does not match.
        EXPECT_TRUE(Has(r.out, c.printed + "\n")) << r.out;
    }

    // Encapsulated PostScript: the transform, a box deferred to the end, and refused heads.
    struct Eps {
        const char* name;
        std::string line;
        std::string concat;  // empty: refused with error 87
    };
    // Both heads are 32 bytes long: a total, a 1, and 24 zero bytes. The first gives its total as
    // 16, too small for the head itself, the second as 1000 (0x03E8), more than the input holds.
    // The explicit length 8 is needed because the literal contains zero bytes.
    const std::string head16 = HexBytes(std::string("\x10\0\0\0\x01\0\0\0", 8) + std::string(24, '\0'));
    const std::string head1000 = HexBytes(std::string("\xE8\x03\0\0\x01\0\0\0", 8) + std::string(24, '\0'));
    // Two boxes that cannot be used: one has three of its four numbers, the other runs from 5 to 5
    // and would lead to a division by a zero width.
    WriteText(folder / "cut.eps", "%%BoundingBox: 0 0 100");
    WriteText(folder / "flat.eps", "%%BoundingBox: 5 0 5 100\n");
    // The three points are the target's top left, top right and bottom left corners. Device y
    // grows downwards and PostScript y upwards, hence the negative scale and the offset: with [1 0
    // 0 -1 0 100] the box corner (0,0) lands on (0,100). The deferred box is 200 wide and 100
    // high, so x is scaled by 100 / 200 = 0.5 and y by -1.
    const Eps eps[] = {
        {"box onto the points", "draw-escape 4116 0 0 100 100 box.eps 0,0 100,0 0,100", "[1 0 0 -1 0 100] concat\n"},
        {"deferred box", "draw-escape 4116 0 0 100 100 late.eps 0,0 100,0 0,100", "[0.5 0 0 -1 0 100] concat\n"},
        {"head total below 32", "draw-escape 4116 0 0 100 100 " + head16, ""},
        {"head total past the input", "draw-escape 4116 0 0 100 100 " + head1000, ""},
        {"box cut short", "draw-escape 4116 0 0 100 100 cut.eps 0,0 100,0 0,100", ""},
        {"box without width", "draw-escape 4116 0 0 100 100 flat.eps 0,0 100,0 0,100", ""},
    };
    for (const Eps& e : eps) {
        SCOPED_TRACE(e.name);
        // Drawn in a job of its own each time, so the log and the stream hold the output of one
        // case.
        const Ran r = Render(pcl, {}, Script("page\n" + e.line + "\n"), {"--log", folder / "log.json"});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        const std::string log = ReadText(folder / "log.json");
        const std::string out = ReadText(folder / "out.prn");
        if (e.concat.empty()) {
            // A refusal must be visible in the log as result 0 with error 87 and must leave no
            // matrix behind in the stream.
            EXPECT_TRUE(Has(log, "\"fn\":\"DrvDrawEscape\"") && Has(log, "\"ret\":0,\"err\":87")) << log;
            EXPECT_FALSE(Has(out, "concat"));
        } else {
            EXPECT_TRUE(Has(out, e.concat)) << out;
            // The file's first line has to follow the matrix directly, because anything between
            // them would be read by the printer before the picture.
            EXPECT_TRUE(Has(out, e.concat + "%!PS-Adobe-3.0 EPSF-3.0\n"));
        }
    }
}

// Sends two large pass-through blocks and checks the sizes in which they reach the spooler, then
// makes the first or second write fail and follows the error through the driver's entries.
TEST_F(RenderJob, SpoolerWrites)
{
    const std::string description = Rpcl();
    // The large block repeats the alphabet, so a piece lost or swapped at a 4096-byte boundary
    // changes the text; 4096 is not a multiple of 26.
    std::string big(10000, 'a'), mid(5000, 'b');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    const std::string doc =
        Script("doc Writes\npage\nescape 19 " + PassThrough(big) + " 0\nescape 19 " + PassThrough(mid) + " 0\n");
    {
        const Ran r = Render(description, {}, doc, {"--log", folder / "log.json"});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const std::vector<long> sizes = WriteSizes(ReadText(folder / "log.json"));
        ASSERT_GE(sizes.size(), 6u);
        // The first write carries what came before the blocks and is skipped. Then 10000 bytes go
        // out as 4096 + 4096 + 1808 and 5000 as 4096 + 904, so a block's remainder is written at
        // once and not joined to the next block.
        EXPECT_EQ(std::vector<long>(sizes.begin() + 1, sizes.begin() + 6),
                  (std::vector<long>{4096, 4096, 1808, 4096, 904}));
        const std::string out = ReadText(folder / "out.prn");
        // Both blocks must arrive whole and next to each other, with no page command between them.
        EXPECT_TRUE(Has(out, big + mid));
    }
    {
        // The second write fails: nothing more reaches the spooler and the page and job say so.
        const Ran r = Render(description, {}, doc, {"--log", folder / "log.json", "--sink-fail-call", "2"});
        EXPECT_EQ(r.code, 1) << r.out;
        // The first write and the failing one are logged, and none after them, although the script
        // still has a second block to send.
        EXPECT_EQ(WriteSizes(ReadText(folder / "log.json")).size(), 2u);
        EXPECT_TRUE(Has(r.out, "escape 19: result -1")) << r.out;
        // The failure is remembered beyond the escape: the band and the end of the document report
        // it as well.
        EXPECT_TRUE(Has(r.out, "entry DrvNextBand: calls 1, failed 1")) << r.out;
        EXPECT_TRUE(Has(r.out, "entry DrvEndDoc: calls 1, failed 1")) << r.out;
        size_t results = 0;
        for (const std::string& line : Lines(r.out)) results += Has(line, "escape 19: result -1, error ");
        EXPECT_EQ(results, 2u) << r.out;  // the failed write, and the one after it
    }
    {
        // When the first write fails, the start of the page reports it, which shows that the job
        // header is sent there. The device's memory must still be released.
        const Ran r = Render(description, {}, doc, {"--sink-fail-call", "1"});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(Has(r.out, "entry DrvStartPage: calls 1, failed 1")) << r.out;
        EXPECT_TRUE(Has(r.out, "pool: no live blocks"));
    }
}

// Limits the surface's memory so that a full page needs 2 to 8 bands, then makes the surface
// impossible, and last checks how copies from a source are drawn.
TEST_F(RenderJob, Bands)
{
    using namespace quorvel::driver::description;
    const std::string description = Rpcl();
    const std::string full = Devmode(description, 0, {"dmPaperSize=280"}, "full.dm");
    // The whole sheet is filled because a blank band would add cursor moves of its own and upset
    // the count below.
    const std::string doc = Script("doc Bands\npage\nbrush solid 000000\nfill-rect 0 0 5100 6600\n");
    for (int n = 2; n <= 8; ++n) {
        SCOPED_TRACE(n);
        // Rows per band, rounded up: for n = 7 it is 6606 / 7 = 943, and seven bands reach 6601
        // rows, enough for 6600. A row of 5100 dots takes 638 bytes, 640 after rounding up to a
        // multiple of four, so the limit holds exactly one band.
        const LONG size = (6600 + n - 1) / n;
        const Ran r = Render(description, full, doc, {"--band-limit", std::to_string(640L * size)});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_TRUE(Has(r.out, "page 1: " + std::to_string(n) + " band(s)")) << r.out;
        const std::vector<std::string> commands = Commands(Decode("list", folder / "out.prn").out);
        // A band starts where the previous one ended: with n = 4 the cursor goes to 0, 1650, 3300
        // and 4950. The count after the loop excludes any further vertical move.
        for (int i = 0; i < n; ++i) EXPECT_EQ(CountOf(commands, "ESC*p" + std::to_string(i * size) + "Y"), 1u) << i;
        EXPECT_EQ(CountOf(commands, "cursor y"), size_t(n));
    }
    // A limit of 600 bytes cannot hold even one row of 640, so no number of bands helps; the other
    // option refuses banding outright. Both must end the job without a surface and without memory
    // left over.
    for (const std::vector<std::string>& refusal :
         {std::vector<std::string>{"--band-limit", "600"}, std::vector<std::string>{"--refuse-banding"}}) {
        SCOPED_TRACE(refusal[0]);
        const Ran r = Render(description, full, doc, refusal);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(Has(r.out, "aborted: DrvEnableSurface gave no surface")) << r.out;
        EXPECT_TRUE(Has(r.out, "pool: no live blocks")) << r.out;
    }

    // Source copies are halftoned with the devmode's colour adjustment from the brush origin.
    const std::string adjusted =
        Devmode(description, 0, {"ColorAdjustment=180000000000102710271027000010271900000000000000"}, "ca.dm");
    WriteText(folder / "dot.pbm", "P1\n2 2\n1 0\n0 1\n");
    // Two copies from a bitmap, one of them through a mask, and one fill that combines the brush
    // with the page and has no source.
    const std::string blits = Script(
        "page\nbrush-origin 5 7\nblt 10 10 dot.pbm 0xCCCC\nblt 20 20 dot.pbm 0xCCAA mask dot.pbm\n"
        "fill-rect 30 30 10 10 0x5A5A\n",
        "blits.page");
    const Ran r = Render(description, adjusted, blits, {"--log", folder / "log.json"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    int stretches = 0, blts = 0;
    // The copies must go through the stretching call in halftone mode, which is 4, with the brush
    // origin from the script. The fill is the one operation expected at the plain call, so a copy
    // that went there would fail on its rop code.
    for (const std::string& line : Lines(ReadText(folder / "log.json"))) {
        if (Has(line, "\"fn\":\"EngStretchBlt\"")) {
            ++stretches;
            EXPECT_TRUE(Has(line, "\"mode\":4")) << line;
            EXPECT_TRUE(Has(line, "\"contrast\":25")) << line;
            EXPECT_TRUE(Has(line, "\"halftoneOrigin\":[5,7]")) << line;
        }
        if (Has(line, "\"fn\":\"EngBitBlt\"")) {
            ++blts;
            EXPECT_TRUE(Has(line, "\"rop4\":\"0x5A5A\"")) << line;
        }
    }
    EXPECT_EQ(stretches, 2);
    EXPECT_EQ(blts, 1);
}

// Renders two jobs singly and keeps their streams, then runs both at once in one host and compares
// byte for byte. State shared between the devices would show as a difference.
TEST_F(RenderJob, TwoDevicesAtOnceWriteWhatEachWritesAlone)
{
    const std::string pcl = Rpcl(), host = Rhbp();
    const std::string doc = Script("doc Two\npage\nescape 19 " + PassThrough("payload") + " 0\npage\n");
    ASSERT_EQ(Render(pcl, {}, doc).code, 0);
    // Read before the next render, which writes to the same out.prn.
    const std::string alonePcl = ReadText(folder / "out.prn");
    ASSERT_EQ(Render(host, {}, "testpage", {}, "Job-2").code, 0);
    const std::string aloneHost = ReadText(folder / "out.prn");
    // Repeated because the two jobs can interleave differently in each round.
    for (int round = 0; round < 3; ++round) {
        const Ran r = Render(pcl, {}, doc, {"--parallel", "testpage", folder / "out2.prn", "--ppd2", host});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_FALSE(Has(r.err, "ThreadSanitizer")) << r.err;  // run on the tsan tree too
        EXPECT_EQ(ReadText(folder / "out.prn"), alonePcl);
        EXPECT_EQ(ReadText(folder / "out2.prn"), aloneHost);
    }
}

// Every bin the configuration library hands out (DC_BINS), set as the job's
// dmDefaultSource, prints from the InputSlot option DC_BINNAMES names at the
// same position (manual feed from the manual-feed invocation).
TEST_F(RenderJob, EveryOfferedBinSelectsItsSlot)
{
    const std::string ui = KELDUIN_TEST_DATA;
    // A first slot whose keyword the tray-name table knows as another bin than 1.
    std::string lower = ReadText(ui + "/QVTRAY.PPD");
    // Both lines must be in the fixture as written: replace throws when find gives no position,
    // which ends the test instead of letting it run on an unchanged description.
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"*DefaultInputSlot: Tray1", "*DefaultInputSlot: Lower"},
          {"*InputSlot Tray1/First Tray:", "*InputSlot Lower/First Tray:"}})
        lower.replace(lower.find(from), from.size(), to);
    WriteText(folder / "QVLOWER.PPD", lower);
    const std::vector<std::string> fixtures = {ui + "/QVTRAY.PPD", folder / "QVLOWER.PPD", ui + "/QV4100.PPD",
                                               render_test::kData + "/RPCL.PPD"};
    // Counts the bins rendered across the fixtures; the running value also serves as the suffix of
    // the printer names.
    int checked = 0;
    for (const std::string& fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const std::string text = ReadText(fixture);
        const std::string name = std::filesystem::path(fixture).filename().string();
        const std::string description = folder / name;
        // The copy in the folder is for the renderer, while the library is given the fixture
        // itself; both therefore work from the same text.
        WriteText(description, text);
        // The library's own answer, through the spooler as an application asks it.
        const std::string printer = "Bins" + std::to_string(checked);
        Ran r = folder.Run({SPOOLHOST_PATH, "add-driver", printer, KELDUIN_PATH, fixture});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        r = folder.Run({SPOOLHOST_PATH, "add-printer", printer, printer, "C:\\BINS.PRN"});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        const Ran caps = folder.Run({SPOOLHOST_PATH, "caps", printer, "all", "--buffer"});
        ASSERT_EQ(caps.code, 0) << caps.out << caps.err;
        std::vector<long> bins;
        std::vector<std::string> names;
        std::vector<std::string>* into = nullptr;
        bool inBins = false;
        // A heading line decides where the indented lines after it go: to the bins, to the names,
        // or nowhere when it announces another capability or a query without a buffer.
        for (const std::string& line : Lines(caps.out)) {
            if (line.rfind("DeviceCapabilitiesW", 0) == 0) {
                inBins = Has(line, "DC_BINS(6) with a buffer");
                into = Has(line, "DC_BINNAMES(12) with a buffer") ? &names : nullptr;
                continue;
            }
            if (line.rfind("  ", 0) != 0) continue;
            if (inBins) bins.push_back(std::stol(line.substr(2)));
            // Drops two spaces and the opening quotation mark in front and the closing one at the
            // end: a line of 9 characters holding "Lower" gives the 5 characters from position 3.
            if (into) into->push_back(line.substr(3, line.size() - 4));
        }
        ASSERT_FALSE(bins.empty()) << caps.out;
        // Bins and names are two separate answers joined only by position, so the loop below needs
        // them equally long.
        ASSERT_EQ(bins.size(), names.size()) << caps.out;
        // The InputSlot options by their display names and keywords, and the manual-feed
        // invocation, as the description writes them (the renderer sends them so).
        std::map<std::string, std::string> inputSlots, byKeyword;
        std::string manual;
        // The groups are the option's keyword, its display name and the quoted invocation. An
        // option without a display name does not match and is missing from both maps.
        static const std::regex kSlot("^\\*InputSlot ([^/:]+)/([^:]+): \"([^\"]*)\"");
        static const std::regex kManual("^\\*ManualFeed True: \"([^\"]*)\"");
        for (const std::string& line : Lines(text)) {
            std::smatch m;
            if (std::regex_search(line, m, kSlot)) {
                inputSlots[m[2]] = m[3];
                byKeyword[m[1]] = m[3];
            }
            if (std::regex_search(line, m, kManual)) manual = m[1];
        }
        for (size_t i = 0; i < bins.size(); ++i) {
            SCOPED_TRACE(std::to_string(bins[i]) + " " + names[i]);
            if (bins[i] == 15) continue;  // the form's own source: the tray-form table decides
            // Source 4 is the system's number for manual feed, which the description writes under
            // its own keyword and not as an input slot.
            const bool manualFeed = bins[i] == 4;
            // The library's own name of a known keyword: "Tower 1" for Tower1.
            std::string keyword = names[i];
            keyword.erase(std::remove(keyword.begin(), keyword.end(), ' '), keyword.end());
            // The display name is tried first and the keyword without spaces second. A name known
            // to neither gives an empty string, which the next check turns into a failure; without
            // it the search for an empty text would succeed in any header.
            const std::string want = manualFeed                   ? manual
                                     : inputSlots.count(names[i]) ? inputSlots[names[i]]
                                                                  : byKeyword[keyword];
            ASSERT_FALSE(want.empty());
            const std::string devmode = Devmode(description, quorvel::driver::description::DM_DEFAULTSOURCE,
                                                {"dmDefaultSource=" + std::to_string(bins[i])}, "bin.dm");
            const Ran job = Render(description, devmode, Script("page\n"));
            ASSERT_EQ(job.code, 0) << job.out << job.err;
            const std::string out = ReadText(folder / "out.prn");
            // The header ends at the first cursor command; without one the whole stream is
            // searched. The cut keeps page content from matching a slot's command by chance.
            const std::string header = out.substr(0, out.find("\x1B*p"));
            EXPECT_TRUE(Has(header, want)) << "wanted " << want;
            // No other slot may be selected as well. Options that share the wanted invocation are
            // passed over, since their text is rightly there.
            for (const auto& [keyword, invocation] : byKeyword)
                if (invocation != want) {
                    EXPECT_FALSE(Has(header, invocation)) << keyword;
                }
            ++checked;
        }
    }
    // Keeps the test from passing when the lists are short or most bins are skipped.
    EXPECT_GE(checked, 10);
}
