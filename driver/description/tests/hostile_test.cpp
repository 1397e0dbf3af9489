// kelppd fed what hostile input feeds it: each description, devmode and cache argument
// missing, empty, a folder, a file whose read fails, garbage, cut, one long line and bad UTF-8;
// the devmode and cache outputs in a read-only folder, onto a folder, on a full disk and under
// the file-size limit, the dumps to a full disk; wrong arguments.
#include <quorvel/testing/hostile.h>
#include <quorvel/testing/tempdir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace quorvel::testing;
namespace fs = std::filesystem;

const std::string kKelppd = KELPPD_PATH;
const fs::path kPpd = fs::path(DESC_TEST_DATA) / "QV4100.PPD";

std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

void WriteFileForTest(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string DefaultDevmode()
{
    const HostileRun run = RunHostile(kKelppd, {"--default-devmode", kPpd.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

}  // namespace

// A description that cannot be read, or holds no statement of one (an empty file, garbage, a
// megabyte of one line, bad UTF-8), is an error naming the file; a cut one is the description
// of the statements it holds, as the reader takes any file without its last line end. --crc is
// the id of whatever bytes the file holds.
TEST(KelppdHostile, EachKindOfBadDescription)
{
    TempDir dir("kelppd-hostile");
    const std::string good = ReadFile(kPpd);
    ASSERT_FALSE(good.empty());
    const std::vector<std::vector<std::string>> modes = {
        {"--dump"}, {"--default-devmode"}, {"--write-bpd"}, {"--dump", "--via-bpd"}, {"--crc"}};
    for (const auto& mode : modes) {
        const std::string name = mode.size() > 1 ? "via-bpd" : mode[0].substr(2);
        for (BadInput kind : kBadInputs) {
            const fs::path file = MakeBadInput(kind, dir.Path() / name / Name(kind), good);
            std::vector<std::string> args = mode;
            args.push_back(file.string());
            const FifoFeed feed(file);  // a pipe is read to its end: the garbage's bytes
            const HostileRun run = RunHostile(kKelppd, args);
            const std::string row = name + " " + Name(kind);
            const BadInput seen = ToolSees(kind);
            if (const std::string_view cause = ReadCause(kind); !cause.empty()) {
                EXPECT_TRUE(EndedWell(run, file.string(), 1, cause)) << row;
            } else if (mode[0] == "--crc") {
                EXPECT_EQ(run.exitCode, 0) << row << ": " << run.err;
                EXPECT_EQ(run.out.size(), 5u) << row;
            } else if (seen == BadInput::Cut) {
                // The cache of a cut file is written by --write-bpd only: none is there to read.
                EXPECT_EQ(run.exitCode, name == "via-bpd" ? 2 : 0) << row << ": " << run.err;
            } else if (name == "via-bpd" && seen != BadInput::Empty) {
                EXPECT_TRUE(EndedWell(run, file.string(), 2, "missing or not current")) << row;
            } else {
                EXPECT_TRUE(EndedWell(run, file.string(), 1, "printer description")) << row;
            }
            if (name == "write-bpd" && run.exitCode != 0) {
                std::error_code ec;
                EXPECT_FALSE(fs::exists(file.parent_path() / (file.stem().string() + ".BPD"), ec)) << row;
            }
        }
    }
}

// --edit-devmode takes a devmode: its dmSize and dmDriverExtra make the file's length.
TEST(KelppdHostile, EachKindOfBadDevmode)
{
    TempDir dir("kelppd-hostile");
    const std::string good = DefaultDevmode();
    ASSERT_EQ(good.size(), 772u);
    for (BadInput kind : kBadInputs) {
        const fs::path file = MakeBadInput(kind, dir.Path() / Name(kind), good);
        const fs::path out = dir.Path() / Name(kind) / "out.dm";
        const FifoFeed feed(file);
        const HostileRun run = RunHostile(kKelppd, {"--edit-devmode", file.string(), out.string(), "dmCopies=2"});
        const std::string_view cause = ReadCause(kind);
        EXPECT_TRUE(EndedWell(run, file.string(), 1, cause)) << Name(kind);
        if (cause.empty()) {
            EXPECT_NE(run.err.find("devmode"), std::string::npos) << Name(kind) << ": " << run.err;
        }
        EXPECT_FALSE(fs::exists(out)) << Name(kind);
    }
}

// The outputs: the edited devmode and the cache file keep what stood there when they cannot be
// written; the dumps fail the run when standard output cannot take them.
TEST(KelppdHostile, EachKindOfBadOutput)
{
    TempDir dir("kelppd-hostile");
    // A devmode of another driver's size: 2220 bytes, more than the limit's 1 KB.
    std::string devmode = DefaultDevmode();
    ASSERT_EQ(devmode.size(), 772u);
    devmode.resize(2220, '\0');
    devmode[70] = char(2000 & 0xFF);
    devmode[71] = char(2000 >> 8);
    const fs::path in = dir / "in.dm";
    WriteFileForTest(in, devmode);
    const std::string old(1500, 'o');
    for (BadOutput kind : kBadOutputs) {
        OutputPlace place = MakeBadOutput(kind, dir.Path() / "dm" / Name(kind), "out.dm", old);
        HostileOptions options;
        options.fileSizeLimit = place.sizeLimit;
        const HostileRun run =
            RunHostile(kKelppd, {"--edit-devmode", in.string(), place.path.string(), "dmCopies=3"}, options);
        EXPECT_TRUE(EndedWell(run, place.path.string(), 1)) << Name(kind);
        EXPECT_TRUE(Kept(place)) << Name(kind);
    }
    // The cache file beside the description (no path of its own, so no /dev/full).
    for (BadOutput kind : {BadOutput::ReadOnlyFolder, BadOutput::Folder, BadOutput::SizeLimit}) {
        const fs::path folder = dir.Path() / "bpd" / Name(kind);
        fs::create_directories(folder);
        fs::copy_file(kPpd, folder / "D.PPD");
        const fs::path bpd = folder / "D.BPD";
        const fs::path kept = kind == BadOutput::Folder ? bpd / "kept.txt" : bpd;
        if (kind == BadOutput::Folder) fs::create_directory(bpd);
        WriteFileForTest(kept, old);
        if (kind == BadOutput::ReadOnlyFolder)
            fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
        HostileOptions options;
        options.fileSizeLimit = kind == BadOutput::SizeLimit ? 1024 : 0;
        const HostileRun run = RunHostile(kKelppd, {"--write-bpd", (folder / "D.PPD").string()}, options);
        EXPECT_TRUE(EndedWell(run, bpd.string(), 1)) << Name(kind);
        EXPECT_EQ(ReadFile(kept), old) << Name(kind);
        EXPECT_EQ(Entries(folder), (std::vector<std::string>{"D.BPD", "D.PPD"})) << Name(kind);
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    }
    for (const char* mode : {"--dump", "--default-devmode", "--crc"}) {
        HostileOptions options;
        options.fullOutput = true;
        const HostileRun run = RunHostile(kKelppd, {mode, kPpd.string()}, options);
        EXPECT_TRUE(EndedWell(run, "standard output", 1, "No space left on device")) << mode;
    }
}

TEST(KelppdHostile, WrongArguments)
{
    TempDir dir("kelppd-hostile");
    const std::string devmode = DefaultDevmode();
    const fs::path in = dir / "in.dm";
    WriteFileForTest(in, devmode);
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* named;
    };
    const Case cases[] = {
        {{}, 64, "usage"},
        {{"--dump"}, 64, "usage"},
        {{"--dump", kPpd.string(), kPpd.string()}, 64, "usage"},
        {{"--dump", "--crc", kPpd.string()}, 64, "usage"},
        {{"--bogus", kPpd.string()}, 64, "usage"},
        {{"--edit-devmode", in.string()}, 64, "usage"},
        {{"--edit-devmode", in.string(), (dir / "o.dm").string(), "dmCopies"}, 1, "not NAME=VALUE"},
        {{"--edit-devmode", in.string(), (dir / "o.dm").string(), "dmCopies=99999"}, 1, "dmCopies"},
        {{"--edit-devmode", in.string(), (dir / "o.dm").string(), "NoSuch=1"}, 1, "NoSuch"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        EXPECT_TRUE(EndedWell(RunHostile(kKelppd, c.args), c.named, c.exit)) << line;
    }
    // A wide field takes text: bytes that are no UTF-8 are refused, not stored as they fall.
    // The shell's printf puts the bytes on the command line as they are.
    const struct {
        const char* assignment;  // printf's escapes
        const char* said;
    } bytes[] = {
        {"dmFormName=Let\\377ter", "dmFormName is not valid UTF-8"},
        {"CustomName=Cut\\303", "CustomName is not valid UTF-8"},
        {"dmDeviceName=\\355\\240\\200", "dmDeviceName is not valid UTF-8"},
    };
    for (const auto& b : bytes) {
        const HostileRun run = RunHostile(
            "/bin/sh",
            {"-c", std::string("exec \"$0\" --edit-devmode \"$1\" \"$2\" \"$(printf '") + b.assignment + "')\"",
             kKelppd, in.string(), (dir / "o.dm").string()});
        EXPECT_TRUE(EndedWell(run, b.said, 1)) << b.assignment;
    }
    EXPECT_FALSE(fs::exists(dir / "o.dm"));
}
