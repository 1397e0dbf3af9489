// spool95 fed what hostile input feeds it: a job's document and a monitor's
// library bad in every way, a port's device that cannot take the job, the
// store's tables damaged or where they cannot be saved, refused calls and
// wrong words. Each case ends with a non-zero exit and a message naming what
// failed, and changes nothing.
#include "quorvel/core/file.h"
#include "quorvel/testing/hostile.h"
#include "quorvel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace {

using namespace quorvel::testing;
namespace fs = std::filesystem;

enum : int { kFailed = 1, kBadInput = 2 };

class Spool95Hostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.Valid());
        root_ = dir_ / "root";
        options_.env = {{"QUORVEL_ROOT", root_.string()},
                        {"QT_QPA_PLATFORM", "offscreen"},
                        {"FIXTURE_MONITOR_LOG", (dir_ / "calls").string()}};
        fs::create_directories(root_ / "c/windows/system");
        fs::create_symlink(SPOOL95_FIXTURE_MONITOR, root_ / "c/windows/system/Fixture.DLL");
        WriteFile(dir_ / "doc", "the document\n");
        ASSERT_EQ(Run({"add-monitor", "Fix", "Windows 95 x86", "FIXTURE.DLL"}).exitCode, 0);
        ASSERT_EQ(Run({"add-printer", "P", "LPT1:"}).exitCode, 0);
        ASSERT_EQ(Run({"add-printer", "Q", "FIX1:"}).exitCode, 0);
        ASSERT_EQ(Run({"print", "P", (dir_ / "doc").string()}).exitCode, 0);
    }

    HostileRun Run(const std::vector<std::string>& args, std::uint64_t sizeLimit = 0, std::string input = {}) const
    {
        HostileOptions o;
        static_cast<ToolOptions&>(o) = options_;
        o.fileSizeLimit = sizeLimit;
        o.input = std::move(input);
        return RunHostile(SPOOL95, args, o);
    }

    // What the spooler holds: its tables as listed, and what LPT1: got.
    std::string State() const
    {
        std::string s;
        for (const char* list : {"monitors", "printers", "drivers"}) s += Run({list}).out + "--\n";
        return s + ReadFile(root_ / "dev/lpt1");
    }

    TempDir dir_{"spool95-hostile"};
    fs::path root_;
    ToolOptions options_;
};

TEST_F(Spool95Hostile, ADocumentThatDoesNotReadIsNotPrinted)
{
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        const fs::path file = MakeBadInput(kind, dir_ / "docs", "the whole document\n");
        const std::string before = State();
        const FifoFeed feed(file);  // a pipe is read to its end
        HostileRun run = Run({"print", "P", file.string()});
        if (kind == BadInput::Missing || ReadRefuses(kind)) {
            EXPECT_TRUE(EndedWell(run, file.string(), kBadInput, ReadCause(kind)));
            EXPECT_EQ(State(), before);
        } else {
            // Any bytes are a document: the port's device gets them as they are.
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            const fs::path sent = kind == BadInput::Fifo ? MakeBadInput(BadInput::Garbage, dir_ / "sent") : file;
            EXPECT_EQ(ReadFile(root_ / "dev/lpt1"), ReadFile(dir_ / "doc") + ReadFile(sent));
            WriteFile(root_ / "dev/lpt1", "the document\n");
        }
    }
}

TEST_F(Spool95Hostile, AMonitorLibraryThatDoesNotLoadIsNotRegistered)
{
    const std::string good = ReadFile(SPOOL95_FIXTURE_MONITOR);
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        const fs::path dir = root_ / "c/bad" / Name(kind);
        fs::path file = MakeBadInput(kind, dir, good);
        if (kind == BadInput::Unreadable || kind == BadInput::Device) {
            const fs::path link = dir / (kind == BadInput::Device ? "zero" : "mem");
            fs::create_symlink(file, link);
            file = link;
        }
        const FifoFeed feed(file);
        const std::string windows = "C:\\BAD\\" + std::string(Name(kind)) + "\\" + file.filename().string();
        const std::string before = State();
        HostileRun run = Run({"add-monitor", "Other", "Windows 95 x86", windows});
        EXPECT_TRUE(EndedWell(run, windows, kFailed));
        EXPECT_EQ(State(), before);
    }
}

TEST_F(Spool95Hostile, AJobThePortCannotTakeFailsTheRun)
{
    // LPT1:'s device file is appended to in place: a folder's mode does not
    // stop that, so the read-only folder is no case here.
    const std::string old(2048, 'o');
    for (BadOutput kind : {BadOutput::Folder, BadOutput::FullDisk, BadOutput::SizeLimit}) {
        SCOPED_TRACE(Name(kind));
        OutputPlace place = MakeBadOutput(kind, dir_ / Name(kind), "lpt1", old);
        fs::remove(root_ / "dev/lpt1");
        fs::create_symlink(place.path, root_ / "dev/lpt1");
        HostileRun run = Run({"print", "P", (dir_ / "doc").string()}, place.sizeLimit);
        EXPECT_TRUE(EndedWell(run, "LPT1:", kFailed));
        EXPECT_TRUE(Kept(place));
    }
}

TEST_F(Spool95Hostile, ARefusedCallFailsTheRun)
{
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"add-printer", "X", "NOPE:"}, "NOPE:"},
        {{"add-printer", "p", "LPT2:"}, "p"},
        {{"add-printer", "X", "LPT2:", "NoDriver"}, "NoDriver"},
        {{"delete-printer", "Nobody"}, "Nobody"},
        {{"print", "Nobody", (dir_ / "doc").string()}, "Nobody"},
        {{"add-monitor", "fix", "Windows 95 x86", "FIXTURE.DLL"}, "fix"},
        {{"add-monitor", "Gone", "Windows 95 x86", "C:\\WINDOWS\\SYSTEM\\Missing.DLL"}, "Missing.DLL"},
        // A path without a drive, or one climbing out, is looked for under the root: named as looked at.
        {{"add-monitor", "Gone", "Windows 95 x86", "/tmp/nowhere/Fix.DLL"}, (root_ / "c/tmp/nowhere/Fix.DLL").string()},
        {{"add-monitor", "Gone", "Windows 95 x86", "C:\\..\\..\\etc\\Fix.DLL"}, (root_ / "c/etc/Fix.DLL").string()},
        {{"delete-monitor", "Other"}, "Other"},
        {{"delete-monitor", "Fix"}, "Fix"},
        {{"delete-driver", "Nobody"}, "Nobody"},
    };
    const std::string before = State();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.named);
        HostileRun run = Run(c.args);
        EXPECT_TRUE(EndedWell(run, c.named, kFailed));
        EXPECT_EQ(run.out.rfind("FALSE ", 0), 0u) << run.out;
    }
    EXPECT_EQ(State(), before);
    // In one shell, a refused line fails the run too; the others still run.
    HostileRun shell = Run({"shell"}, 0, "add-printer X NOPE:\nprinters\n");
    EXPECT_TRUE(EndedWell(shell, "NOPE:", kFailed));
    EXPECT_NE(shell.out.find("P | LPT1:"), std::string::npos) << shell.out;
    EXPECT_EQ(Run({"shell"}, 0, "printers\nmonitors\n").exitCode, 0);
}

// What another job or a lost file takes away is named, with what it means.
TEST_F(Spool95Hostile, ABusyPortAndAMissingLibraryAreSaid)
{
    const fs::path library = root_ / "c/windows/system/Fixture.DLL";
    HANDLE held = INVALID_HANDLE_VALUE;
    const struct {
        const char* what;
        std::function<void()> make, undo;
        std::vector<std::string> args;
        std::string named, cause;
    } cases[] = {
        // LPT1: held as a print to it holds it while it writes.
        {"a second print to one port",
         [&] { held = quorvel::file::CreateHostFile(root_ / "dev/lpt1", GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS); },
         [&] { CloseHandle(held); },
         {"print", "P", (dir_ / "doc").string()},
         "LPT1:",
         "the port is busy"},
        {"ports with a monitor's library gone",
         [&] { fs::remove(library); },
         [&] { fs::create_symlink(SPOOL95_FIXTURE_MONITOR, library); },
         {"ports"},
         (root_ / "c/windows/system/FIXTURE.DLL").string(),
         "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string lpt1 = ReadFile(root_ / "dev/lpt1");
        c.make();
        HostileRun run = Run(c.args);
        c.undo();
        EXPECT_TRUE(EndedWell(run, c.named, kFailed, c.cause));
        EXPECT_EQ(ReadFile(root_ / "dev/lpt1"), lpt1);
        EXPECT_EQ(Run(c.args).exitCode, 0) << "once the port or the library is back";
        WriteFile(root_ / "dev/lpt1", lpt1);
    }
}

TEST_F(Spool95Hostile, WrongWordsAreToldApart)
{
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"delete-monitor"}, "delete-monitor takes 1 word, not 0: delete-monitor NAME"},
        {{"ports", "1", "2"}, "ports takes 0 to 1 words, not 2: ports [1|2]"},
        {{"add-printer", "X"}, "add-printer takes 2 to 4 words, not 1"},
        {{"print", "P"}, "print takes 2 words, not 1: print PRINTER FILE"},
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"delete-job", "P", "x"}, "x"},
        {{"delete-job", "P", "99999999999"}, "99999999999"},
        {{"add-printer", "X", "LPT3:", "", "0x1FFFFFFFF"}, "0x1FFFFFFFF"},
        {{"wait", "P", "99999999999999999999"}, "99999999999999999999"},
    };
    const std::string before = State();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_TRUE(EndedWell(Run(c.args), c.said, kBadInput));
    }
    EXPECT_EQ(State(), before);
}

TEST_F(Spool95Hostile, ADamagedTableIsReportedAndKept)
{
    const fs::path table = root_ / "spool95/printers";
    // The cut falls inside a row (a cut at a row's end leaves a table of fewer rows).
    const std::string good = ReadFile(table) + "Old|LPT2:\n";
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        PlaceBadInput(kind, table, dir_ / "tables", good);
        if (kind == BadInput::Missing) continue;  // no table is no printers: that reads
        if (kind == BadInput::Empty) {
            // An empty table is no printers.
            HostileRun run = Run({"printers"});
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.out, "");
            continue;
        }
        std::error_code ec;
        const bool file = fs::is_regular_file(table, ec);
        const std::string bytes = file ? ReadFile(table) : std::string();
        // A pipe is read to its end, the garbage's bytes: a feed for each run.
        auto run = [&](const std::vector<std::string>& args) {
            const FifoFeed feed(table);
            return Run(args);
        };
        EXPECT_TRUE(EndedWell(run({"printers"}), table.string(), kFailed, ReadCause(kind)));
        EXPECT_TRUE(EndedWell(run({"add-printer", "Z", "LPT3:"}), table.string(), kFailed, ReadCause(kind)));
        if (file) {
            EXPECT_EQ(ReadFile(table), bytes);
        }
    }
}

TEST_F(Spool95Hostile, ATableThatCannotBeSavedIsKept)
{
    const fs::path store = root_ / "spool95";
    // Rows enough to pass the size limit.
    std::string many;
    for (int i = 0; i < 40; ++i) many += "Printer" + std::to_string(i) + "|LPT2:||WinPrint|RAW|0x0|1|1\n";
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(store)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    WriteFile(store / "printers", many);
    const std::vector<std::string> before = names();
    // The store's folder cannot be written.
    fs::permissions(store, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_TRUE(EndedWell(Run({"add-printer", "Z", "LPT3:"}), (store / "printers").string(), kFailed));
    fs::permissions(store, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(ReadFile(store / "printers"), many);
    EXPECT_EQ(names(), before);
    // The table would pass the file-size limit.
    EXPECT_TRUE(
        EndedWell(Run({"add-printer", "Z", "LPT3:"}, 1024), (store / "printers").string(), kFailed, "File too large"));
    EXPECT_EQ(ReadFile(store / "printers"), many);
    EXPECT_EQ(names(), before);
}

TEST_F(Spool95Hostile, StandardOutputThatCannotBeWrittenFailsTheRun)
{
    HostileOptions o;
    static_cast<ToolOptions&>(o) = options_;
    o.fullOutput = true;
    HostileRun run = RunHostile(SPOOL95, {"printers"}, o);
    EXPECT_TRUE(EndedWell(run, "standard output", kFailed, "No space left on device"));
}

}  // namespace
