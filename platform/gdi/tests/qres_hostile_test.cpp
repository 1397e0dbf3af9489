// qres fed what hostile input feeds it: each blob, resource file and library missing, empty, a
// folder, a file whose read fails, garbage, cut, one long line and bad UTF-8; each output (the
// packed section, the extracted blob, the library it changes) in a read-only folder, onto a
// folder, on a full disk and under the file-size limit; its listing on a full disk; wrong
// arguments.
#include <quorvel/testing/hostile.h>
#include <quorvel/testing/tempdir.h>

#include "gdi_fixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace quorvel::testing;
namespace fs = std::filesystem;

const std::string kQres = QRES_PATH;
const fs::path kLibrary = RESTEST_PATH;

// A section of one 4 KB blob, and a copy of the test library that holds it.
struct Rig {
    TempDir dir{"qres-hostile"};
    fs::path blob = dir / "blob.bin";
    fs::path res = dir / "res.bin";
    fs::path lib = dir / "lib.so";

    Rig()
    {
        gdi_test::WriteText(blob, std::string(4096, 'b'));
        EXPECT_EQ(RunHostile(kQres, {"pack", res.string(), "7:1:0=" + blob.string()}).exitCode, 0);
        fs::copy_file(kLibrary, lib);
        EXPECT_EQ(RunHostile(kQres, {"add-section", lib.string(), res.string()}).exitCode, 0);
    }
};

}  // namespace

// A file that cannot be read is refused with its name and the cause; a resource file or a
// library that is not one (or is cut) is refused with its name and what is wrong; a blob is
// any bytes, so pack takes them all.
TEST(QresHostile, EachKindOfBadFile)
{
    Rig rig;
    const std::string res = gdi_test::ReadText(rig.res.string());
    const std::string lib = gdi_test::ReadText(rig.lib.string());
    struct Argument {
        const char* name;
        std::string good;
        std::vector<std::string> (*args)(const Rig& r, const fs::path& bad, const fs::path& dir);
        bool anyBytes;
    };
    const Argument arguments[] = {
        {"pack FILE", "blob",
         [](const Rig&, const fs::path& bad, const fs::path& dir) {
             return std::vector<std::string>{"pack", (dir / "out.res").string(), "7:1:0=" + bad.string()};
         },
         true},
        {"add-section RESFILE", res,
         [](const Rig& r, const fs::path& bad, const fs::path& dir) {
             fs::copy_file(r.lib, dir / "lib.so");
             return std::vector<std::string>{"add-section", (dir / "lib.so").string(), bad.string()};
         },
         false},
        {"add-section LIB", lib,
         [](const Rig& r, const fs::path& bad, const fs::path&) {
             return std::vector<std::string>{"add-section", bad.string(), r.res.string()};
         },
         false},
        {"list LIB", lib,
         [](const Rig&, const fs::path& bad, const fs::path&) {
             return std::vector<std::string>{"list", bad.string()};
         },
         false},
        {"extract LIB", lib,
         [](const Rig&, const fs::path& bad, const fs::path& dir) {
             return std::vector<std::string>{"extract", bad.string(), "7", "1", (dir / "out.bin").string()};
         },
         false},
    };
    for (const Argument& a : arguments) {
        for (BadInput kind : kBadInputs) {
            const fs::path rowDir = rig.dir.Path() / "in" / a.name / Name(kind);
            const fs::path bad = MakeBadInput(kind, rowDir, a.good);
            const std::string row = std::string(a.name) + " " + Name(kind);
            std::error_code ec;
            const bool plain = fs::is_regular_file(bad, ec) && kind != BadInput::Unreadable;
            const std::string before = plain ? gdi_test::ReadText(bad.string()) : "";
            const FifoFeed feed(bad);  // a tool reads a pipe to its end
            const HostileRun run = RunHostile(kQres, a.args(rig, bad, rowDir));
            std::string_view cause = ReadCause(kind);
            // A library changed in place must be a plain file: a device is refused before it is read.
            if (kind == BadInput::Device && std::string(a.name) == "add-section LIB")
                cause = "not a plain file to change";
            if (!cause.empty()) {
                EXPECT_TRUE(EndedWell(run, bad.string(), 2, cause)) << row;
            } else if (a.anyBytes) {
                EXPECT_EQ(run.exitCode, 0) << row << ": " << run.err;
            } else {
                EXPECT_TRUE(EndedWell(run, bad.string(), 2)) << row;
            }
            EXPECT_FALSE(fs::exists(rowDir / "out.bin", ec)) << row;
            if (plain) {
                EXPECT_EQ(gdi_test::ReadText(bad.string()), before) << row;
            }
        }
    }
    // The library given a bad resource file is as it was.
    EXPECT_EQ(gdi_test::ReadText(rig.lib.string()), lib);
}

TEST(QresHostile, EachKindOfBadOutput)
{
    Rig rig;
    const std::string old(2048, 'o');
    struct Output {
        const char* name;
        const char* file;
        std::vector<std::string> (*args)(const Rig& r, const fs::path& out);
    };
    const Output outputs[] = {
        {"pack OUT", "out.res",
         [](const Rig& r, const fs::path& out) {
             return std::vector<std::string>{"pack", out.string(), "7:1:0=" + r.blob.string()};
         }},
        {"extract OUT", "out.bin",
         [](const Rig& r, const fs::path& out) {
             return std::vector<std::string>{"extract", r.lib.string(), "7", "1", out.string()};
         }},
    };
    for (const Output& o : outputs) {
        for (BadOutput kind : kBadOutputs) {
            const std::string row = std::string(o.name) + " " + Name(kind);
            OutputPlace place = MakeBadOutput(kind, rig.dir.Path() / "out" / o.name / Name(kind), o.file, old);
            HostileOptions options;
            options.fileSizeLimit = place.sizeLimit;
            const HostileRun run = RunHostile(kQres, o.args(rig, place.path), options);
            EXPECT_TRUE(EndedWell(run, place.path.string())) << row;
            EXPECT_TRUE(Kept(place)) << row;
        }
    }
    // add-section changes the library in place: it stays as it was when it cannot be changed.
    const std::string library = gdi_test::ReadText(kLibrary.string());
    for (BadOutput kind : kBadOutputs) {
        OutputPlace place = MakeBadOutput(kind, rig.dir.Path() / "lib" / Name(kind), "lib.so", library);
        HostileOptions options;
        options.fileSizeLimit = place.sizeLimit;
        const HostileRun run = RunHostile(kQres, {"add-section", place.path.string(), rig.res.string()}, options);
        EXPECT_TRUE(EndedWell(run, place.path.string())) << Name(kind);
        EXPECT_TRUE(Kept(place)) << Name(kind);
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", rig.lib.string()},
          std::vector<std::string>{"extract", rig.lib.string(), "7", "1", (rig.dir / "x.bin").string()}}) {
        HostileOptions options;
        options.fullOutput = true;
        EXPECT_TRUE(EndedWell(RunHostile(kQres, args, options), "standard output", 1, "No space left on device"))
            << args[0];
    }
}

TEST(QresHostile, WrongArguments)
{
    Rig rig;
    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    const Case cases[] = {
        {{}, "usage"},
        {{"frobnicate"}, "unknown command"},
        {{"pack", (rig.dir / "x.res").string()}, "usage"},
        {{"pack", (rig.dir / "x.res").string(), "7:1=" + rig.blob.string()}, "TYPE:ID:LANG=FILE"},
        {{"pack", (rig.dir / "x.res").string(), "7:1:99999=" + rig.blob.string()}, "up to 65535"},
        {{"list"}, "usage"},
        {{"list", rig.lib.string(), "more"}, "usage"},
        {{"extract", rig.lib.string(), "seven", "1", (rig.dir / "x.res").string()}, "TYPE and ID"},
        {{"extract", rig.lib.string(), "7", "9", (rig.dir / "x.res").string()}, "has no resource 7:9"},
        {{"add-section", "--objcopy"}, "usage"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        EXPECT_TRUE(EndedWell(RunHostile(kQres, c.args), c.named, 2)) << line;
    }
    EXPECT_FALSE(fs::exists(rig.dir / "x.res"));
}
