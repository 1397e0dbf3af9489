// gdihost fed what hostile input feeds it: each of its files (the driver, its data file, the
// devmode, the page script and a picture it names, the second device's, a font, a printer-data
// value) missing, empty, a folder, a file whose read fails, garbage, cut, one long line and bad
// UTF-8; each output (the job, the second job, the call log, the reference pages, the band
// dumps) in a read-only folder, onto a folder, on a full disk and under the file-size limit;
// standard output on a full disk; wrong arguments.
#include <quorvel/testing/hostile.h>
#include <quorvel/testing/tempdir.h>

#include "gdi_fixture.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace quorvel::testing;
namespace fs = std::filesystem;

const std::string kHost = GDIHOST_PATH;
const std::string kDriver = FAKEDRV_PATH;
const fs::path kData = GDI_DATA_DIR;

// A machine root, the fixture driver's configuration, a devmode and a document with a
// picture, as a good run has them.
struct Rig {
    TempDir dir{"gdihost-hostile"};
    fs::path cfg = dir / "fake.cfg";
    fs::path devmode = dir / "dm.bin";
    fs::path doc = dir / "doc.page";
    fs::path out = dir / "out.prn";
    HostileOptions options;

    Rig()
    {
        gdi_test::WriteText(cfg, gdi_test::FakeConfig());
        std::string dm(220, '\0');
        dm[68] = char(220);
        gdi_test::WriteText(devmode, dm);
        fs::copy_file(kData / "logo.pbm", dir / "logo.pbm");
        gdi_test::WriteText(doc, "doc Hostile\npage\nfill-rect 10 10 400 400\nblt 20 20 logo.pbm\n");
        options.env["QUORVEL_ROOT"] = (dir / "root").string();
    }

    // render with the given words in place of the defaults.
    std::vector<std::string> Render(const std::vector<std::string>& more) const
    {
        std::vector<std::string> args = {"render", "--driver", kDriver, "--printer", "P"};
        auto has = [&](const char* k) { return std::find(more.begin(), more.end(), k) != more.end(); };
        if (!has("--ppd")) args.insert(args.end(), {"--ppd", cfg.string()});
        if (!has("--doc")) args.insert(args.end(), {"--doc", doc.string()});
        if (!has("-o")) args.insert(args.end(), {"-o", out.string()});
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

}  // namespace

// Each file argument of each subcommand: a file that cannot be read is refused before the
// driver runs, with the file and the cause; bytes it can read are the format's business, and
// a format the host reads (script, devmode, picture, font) names the file and what is wrong.
TEST(GdiHostHostile, EachKindOfBadFile)
{
    Rig s;
    const std::string script = gdi_test::ReadText(s.doc);
    const std::string picture = gdi_test::ReadText(s.dir / "logo.pbm");
    const std::string devmode = gdi_test::ReadText(s.devmode);
    const std::string font = gdi_test::ReadText(gdi_test::kDejaVuSans);
    struct Argument {
        const char* name;
        std::string good;
        // The run with the bad file in place.
        std::vector<std::string> (*args)(const Rig& s, const fs::path& bad, const fs::path& dir);
        // The kinds the argument takes (a data file is the driver's to read; a printer-data
        // value of any bytes is a value), with the exit they end in.
        bool anyBytes;
    };
    const Argument arguments[] = {
        {"--ppd", gdi_test::FakeConfig(),
         [](const Rig& s, const fs::path& bad, const fs::path&) {
             return s.Render({"--ppd", bad.string()});
         },
         true},
        {"enable --ppd", gdi_test::FakeConfig(),
         [](const Rig&, const fs::path& bad, const fs::path&) {
             return std::vector<std::string>{"enable", "--driver", kDriver, "--printer", "P", "--ppd", bad.string()};
         },
         true},
        {"--devmode", devmode,
         [](const Rig& s, const fs::path& bad, const fs::path&) {
             return s.Render({"--devmode", bad.string()});
         },
         false},
        {"--doc", script,
         [](const Rig& s, const fs::path& bad, const fs::path&) {
             return s.Render({"--doc", bad.string()});
         },
         false},
        {"picture", picture,
         [](const Rig& s, const fs::path& bad, const fs::path& dir) {
             const fs::path doc = dir / "pic.page";
             gdi_test::WriteText(doc, "page\nblt 0 0 " + bad.string() + "\n");
             return s.Render({"--doc", doc.string()});
         },
         false},
        {"--parallel DOC2", script,
         [](const Rig& s, const fs::path& bad, const fs::path& dir) {
             return s.Render({"--parallel", bad.string(), (dir / "out2.prn").string()});
         },
         false},
        {"--ppd2", gdi_test::FakeConfig(),
         [](const Rig& s, const fs::path& bad, const fs::path& dir) {
             return s.Render({"--parallel", s.doc.string(), (dir / "out2.prn").string(), "--ppd2", bad.string()});
         },
         true},
        {"reference --doc", script,
         [](const Rig&, const fs::path& bad, const fs::path& dir) {
             return std::vector<std::string>{"reference", "--doc",   bad.string(),
                                             "--size",    "100x100", "--dpi",
                                             "100",       "-o",      (dir / "r%d.pbm").string()};
         },
         false},
        {"font", font,
         [](const Rig&, const fs::path& bad, const fs::path&) {
             return std::vector<std::string>{"font", bad.string(), "--size", "12", "--dpi", "100"};
         },
         false},
        {"printer-data @FILE", "\1\2\3\4",
         [](const Rig&, const fs::path& bad, const fs::path&) {
             return std::vector<std::string>{"printer-data", "P", "set", "Value", "dword", "@" + bad.string()};
         },
         false},
    };
    for (const Argument& a : arguments) {
        for (BadInput kind : kBadInputs) {
            const fs::path rowDir = s.dir.Path() / "in" / a.name / Name(kind);
            const fs::path bad = MakeBadInput(kind, rowDir, a.good);
            const std::string row = std::string(a.name) + " " + Name(kind);
            const FifoFeed feed(bad);  // a tool reads a pipe to its end
            const HostileRun run = RunHostile(kHost, a.args(s, bad, rowDir), s.options);
            if (const std::string_view cause = ReadCause(kind); !cause.empty()) {
                EXPECT_TRUE(EndedWell(run, bad.string(), 2, cause)) << row;
            } else if (a.anyBytes) {
                // The fixture driver reads any configuration (lines it does not know are skipped).
                EXPECT_EQ(run.exitCode, 0) << row << ": " << run.err;
            } else {
                EXPECT_TRUE(EndedWell(run, bad.string(), 2)) << row;
            }
            std::error_code ec;
            if (run.exitCode != 0) {
                EXPECT_FALSE(fs::exists(s.out, ec)) << row;
            }
            fs::remove(s.out, ec);
        }
    }
}

// --driver: a library that cannot be read, is not one, or is cut short of what the loader
// maps is refused with its name and why, never loaded into a crash.
TEST(GdiHostHostile, EachKindOfBadDriver)
{
    Rig s;
    const std::string library = gdi_test::ReadText(kDriver);
    for (BadInput kind : kBadInputs) {
        const fs::path bad = MakeBadInput(kind, s.dir.Path() / "driver" / Name(kind), library);
        const FifoFeed feed(bad);  // a tool reads a pipe to its end
        const HostileRun run = RunHostile(
            kHost, {"enable", "--driver", bad.string(), "--printer", "P", "--ppd", s.cfg.string()}, s.options);
        // The loader maps plain files only: a pipe or a device is refused unread, in its words.
        const std::string_view cause =
            kind == BadInput::Fifo || kind == BadInput::Device ? std::string_view() : ReadCause(kind);
        EXPECT_TRUE(EndedWell(run, bad.string(), 2, cause)) << Name(kind);
    }
    // Cut anywhere inside what the loader maps.
    for (std::size_t size : {std::size_t{64}, library.size() / 20, library.size() / 8, library.size() / 4}) {
        const fs::path cut = s.dir / ("cut-" + std::to_string(size) + ".so");
        gdi_test::WriteText(cut, library.substr(0, size));
        const HostileRun run = RunHostile(
            kHost, {"enable", "--driver", cut.string(), "--printer", "P", "--ppd", s.cfg.string()}, s.options);
        EXPECT_TRUE(EndedWell(run, cut.string(), 2)) << size;
    }
}

// Each output: refused before the driver runs when it cannot be made, a failure when it
// cannot be written; what stood there is kept byte for byte and no temporary is left.
TEST(GdiHostHostile, EachKindOfBadOutput)
{
    Rig s;
    const std::string old(2048, 'o');
    struct Output {
        const char* name;
        const char* file;
        std::vector<std::string> (*args)(const Rig& s, const fs::path& out);
    };
    const Output outputs[] = {
        {"-o", "out.prn",
         [](const Rig& s, const fs::path& out) {
             return s.Render({"-o", out.string()});
         }},
        {"OUT2", "out2.prn",
         [](const Rig& s, const fs::path& out) {
             return s.Render({"--parallel", s.doc.string(), out.string(), "-o", "/dev/null"});
         }},
        {"--log", "log.json",
         [](const Rig& s, const fs::path& out) {
             return s.Render({"--log", out.string(), "-o", "/dev/null", "--doc", "testpage"});
         }},
    };
    for (const Output& o : outputs) {
        for (BadOutput kind : kBadOutputs) {
            const std::string row = std::string(o.name) + " " + Name(kind);
            OutputPlace place = MakeBadOutput(kind, s.dir.Path() / "out" / o.name / Name(kind), o.file, old);
            HostileOptions options = s.options;
            options.fileSizeLimit = place.sizeLimit;
            const HostileRun run = RunHostile(kHost, o.args(s, place.path), options);
            EXPECT_TRUE(EndedWell(run, place.path.string())) << row << "\n" << run.out;
            EXPECT_TRUE(Kept(place)) << row;
        }
    }
    // reference -o 'r%d.pbm': a name a page, so no /dev/full.
    for (BadOutput kind : {BadOutput::ReadOnlyFolder, BadOutput::Folder, BadOutput::SizeLimit}) {
        OutputPlace place = MakeBadOutput(kind, s.dir.Path() / "reference" / Name(kind), "r1.pbm", old);
        HostileOptions options = s.options;
        options.fileSizeLimit = place.sizeLimit;
        const HostileRun run = RunHostile(kHost,
                                          {"reference", "--doc", s.doc.string(), "--size", "850x1100", "--dpi", "100",
                                           "-o", (place.path.parent_path() / "r%d.pbm").string()},
                                          options);
        EXPECT_TRUE(EndedWell(run, place.path.string(), 1)) << Name(kind);
        EXPECT_TRUE(Kept(place)) << Name(kind);
    }
    // --dump-bands DIR where no folder can be made.
    {
        const fs::path file = s.dir / "bands-file";
        gdi_test::WriteText(file, old);
        const HostileRun run = RunHostile(kHost, s.Render({"--dump-bands", file.string()}), s.options);
        EXPECT_TRUE(EndedWell(run, file.string(), 2)) << run.out;
        EXPECT_EQ(gdi_test::ReadText(file), old);
        EXPECT_FALSE(fs::exists(s.out));
    }
    // The summary on a full disk.
    for (const std::vector<std::string>& args :
         {s.Render({}), std::vector<std::string>{"enable", "--driver", kDriver, "--printer", "P", "--ppd",
                                                 s.cfg.string(), "--print-gdiinfo"}}) {
        HostileOptions options = s.options;
        options.fullOutput = true;
        const HostileRun run = RunHostile(kHost, args, options);
        EXPECT_TRUE(EndedWell(run, "standard output", 1, "No space left on device")) << args[0];
    }
}

TEST(GdiHostHostile, WrongArguments)
{
    Rig s;
    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    const Case cases[] = {
        {{}, "usage"},
        {{"paint"}, "unknown subcommand paint"},
        {s.Render({"--bogus"}), "unknown argument --bogus"},
        {s.Render({"--band-limit"}), "--band-limit needs a value"},
        {s.Render({"--band-limit", "-1"}), "--band-limit needs a number"},
        {s.Render({"--fail-alloc", "99999999999999"}), "--fail-alloc needs a number"},
        {s.Render({"--parallel", s.doc.string()}), "--parallel needs DOC2 and OUT2"},
        {s.Render({"--parallel", s.doc.string(), s.out.string()}), "the two outputs must differ"},
        {{"render", "--driver", kDriver}, "render needs --printer"},
        {{"reference", "--doc", s.doc.string(), "--size", "0x10", "--dpi", "100", "-o", "p%d.pbm"}, "--size needs"},
        {{"reference", "--doc", s.doc.string(), "--size", "10x10", "--dpi", "9999", "-o", "p%d.pbm"}, "--dpi needs"},
        {{"font", gdi_test::kDejaVuSans, "--size", "1000", "--dpi", "100"}, "--size needs"},
        {{"printer-data", "P", "set", "X", "dword"}, "set needs a type and a value"},
        {{"printer-data", "P", "set", "X", "dword", "99999999999"}, "not a dword"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        EXPECT_TRUE(EndedWell(RunHostile(kHost, c.args, s.options), c.named, 2)) << line;
    }
    EXPECT_FALSE(fs::exists(s.out));
}
