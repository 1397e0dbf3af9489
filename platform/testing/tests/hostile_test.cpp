#include "quorvel/testing/hostile.h"
#include "quorvel/testing/tempdir.h"

#include <gtest/gtest.h>

namespace {

using namespace quorvel::testing;
namespace fs = std::filesystem;

// The harness's own promises: a root run too meets read-only folders and the
// size limit, and a crash or a silent success is told.
TEST(TestingHostile, OutputsAreBadForRootToo)
{
    TempDir dir("quorvel-hostile");
    const std::string big(4096, 'o');
    // A careful writer, as the shell gives one: a new file beside the output, renamed over it.
    const std::string careful = "printf '%s' \"$1\" > \"$0.new\" && mv -T \"$0.new\" \"$0\"";
    for (BadOutput kind : {BadOutput::ReadOnlyFolder, BadOutput::Folder}) {
        OutputPlace place = MakeBadOutput(kind, dir.Path() / Name(kind), "out.txt", "the old bytes");
        HostileRun run = RunHostile("/bin/sh", {"-c", careful, place.path.string(), big});
        EXPECT_TRUE(run.started && !run.hung && !run.signalled) << Name(kind);
        EXPECT_NE(run.exitCode, 0) << Name(kind);
        EXPECT_TRUE(Kept(place)) << Name(kind);
    }
    OutputPlace full = MakeBadOutput(BadOutput::FullDisk, dir.Path(), "out.txt", "");
    HostileRun run = RunHostile("/bin/sh", {"-c", "printf '%s' \"$1\" > \"$0\"", full.path.string(), big});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(Kept(full));
    // Where the test may make a node, a writer that renames over the full disk replaces only the test's own.
    if (full.path != "/dev/full") {
        run = RunHostile("/bin/sh", {"-c", careful, full.path.string(), big});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_FALSE(Kept(full));
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    }
    // A write past the limit kills a program that does not ignore the signal.
    OutputPlace limited = MakeBadOutput(BadOutput::SizeLimit, dir.Path(), "out.txt", std::string(2048, 'k'));
    HostileOptions o;
    o.fileSizeLimit = limited.sizeLimit;
    run = RunHostile("/bin/sh", {"-c", careful, limited.path.string(), big}, o);
    EXPECT_TRUE(run.signalled);
    EXPECT_FALSE(Kept(limited));  // the cut new file is left beside it
}

TEST(TestingHostile, TheRuleTellsEachWayToEndBadly)
{
    HostileRun crashed = RunHostile("/bin/sh", {"-c", "kill -ABRT $$"});
    EXPECT_FALSE(EndedWell(crashed, "x"));
    EXPECT_TRUE(crashed.signalled);
    HostileRun silent = RunHostile("/bin/sh", {"-c", "echo f.txt: broken >&2; exit 0"});
    EXPECT_FALSE(EndedWell(silent, "f.txt"));
    HostileRun unnamed = RunHostile("/bin/sh", {"-c", "echo broken >&2; exit 1"});
    EXPECT_FALSE(EndedWell(unnamed, "f.txt"));
    HostileRun good = RunHostile("/bin/sh", {"-c", "echo 'prog: f.txt: Is a directory' >&2; exit 2"});
    EXPECT_TRUE(EndedWell(good, "f.txt", 2, "Is a directory"));
    EXPECT_FALSE(EndedWell(good, "f.txt", 1));
    HostileOptions quick;
    quick.timeoutMs = 200;
    HostileRun hung = RunHostile("/bin/sh", {"-c", "exec sleep 30"}, quick);
    EXPECT_TRUE(hung.hung);
    EXPECT_FALSE(EndedWell(hung, "x"));
}

// A windowed run's rule: its exit, and boxes exactly as said in order, or each said among them.
TEST(TestingHostile, TheWindowsRuleHoldsTheBoxes)
{
    const HostileRun ended = RunHostile("/bin/sh", {"-c", "exit 1"});
    const std::vector<std::string> boxes = {"Could not open a.txt: Is a directory", "Save changes?"};
    EXPECT_TRUE(EndedWithBoxes(ended, 1, boxes, {{"a.txt", "Is a directory"}, {"Save"}}));
    EXPECT_TRUE(EndedWithBoxes(ended, 1, boxes, {{"Save"}}, BoxMatch::Among));
    EXPECT_TRUE(EndedWithBoxes(ended, 1, {}, {}));
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> said;
        BoxMatch match;
        int exit;
    } bad[] = {
        {"a box too many", {{"a.txt"}}, BoxMatch::Exactly, 1},
        {"out of order", {{"Save"}, {"a.txt"}}, BoxMatch::Exactly, 1},
        {"a cause not said", {{"a.txt", "No such file"}, {"Save"}}, BoxMatch::Exactly, 1},
        {"none says it", {{"b.txt"}}, BoxMatch::Among, 1},
        {"another exit", {{"a.txt"}}, BoxMatch::Among, 0},
    };
    for (const Case& c : bad) EXPECT_FALSE(EndedWithBoxes(ended, c.exit, boxes, c.said, c.match)) << c.what;
    HostileOptions quick;
    quick.timeoutMs = 200;
    EXPECT_FALSE(EndedWithBoxes(RunHostile("/bin/sh", {"-c", "exec sleep 30"}, quick), -1, {}, {}));
    EXPECT_FALSE(EndedWithBoxes(RunHostile("/bin/sh", {"-c", "kill -ABRT $$"}), -1, {}, {}));
}

TEST(TestingHostile, InputsAreWhatTheyClaim)
{
    TempDir dir("quorvel-hostile");
    std::error_code ec;
    EXPECT_FALSE(fs::exists(MakeBadInput(BadInput::Missing, dir.Path()), ec));
    EXPECT_EQ(fs::file_size(MakeBadInput(BadInput::Empty, dir.Path())), 0u);
    EXPECT_TRUE(fs::is_directory(MakeBadInput(BadInput::Folder, dir.Path())));
    EXPECT_EQ(ReadFile(MakeBadInput(BadInput::Cut, dir.Path(), "abcdef")), "abc");
    EXPECT_EQ(fs::file_size(MakeBadInput(BadInput::LongLine, dir.Path())), (1u << 20) + 1);
    EXPECT_EQ(ReadFile(MakeBadInput(BadInput::Garbage, dir.Path())),
              ReadFile(MakeBadInput(BadInput::Garbage, dir.Path() / "again")));
    // The program that reads it opens it and fails the read.
    HostileRun cat = RunHostile("/bin/cat", {MakeBadInput(BadInput::Unreadable, dir.Path()).string()});
    EXPECT_TRUE(EndedWell(cat, "/proc/self/mem", 1, "Input/output error"));
    EXPECT_EQ(MakeBadInput(BadInput::Device, dir.Path()), "/dev/zero");
    // A FIFO's feed gives a reader the garbage's bytes to the end, and each run has its own.
    const fs::path fifo = MakeBadInput(BadInput::Fifo, dir.Path());
    EXPECT_TRUE(fs::is_fifo(fifo));
    for (int run = 0; run < 2; ++run) {
        FifoFeed feed(fifo);
        EXPECT_EQ(RunHostile("/bin/cat", {fifo.string()}).out, ReadFile(MakeBadInput(BadInput::Garbage, dir.Path())));
    }
    // A feed that no reader came for, or that a reader left at once, ends with the test.
    {
        FifoFeed unread(fifo);
    }
    {
        FifoFeed refused(fifo);
        EXPECT_EQ(RunHostile("/bin/sh", {"-c", "exec 3<\"$0\"; exec 3<&-", fifo.string()}).exitCode, 0);
    }
    // Without a feed a reader that waits on the FIFO hangs, and the run says so at its time-out.
    HostileOptions quick;
    quick.timeoutMs = 200;
    EXPECT_TRUE(RunHostile("/bin/cat", {fifo.string()}, quick).hung);
    EXPECT_EQ(ToolSees(BadInput::Fifo), BadInput::Garbage);
    EXPECT_EQ(ToolSees(BadInput::Device), BadInput::Device);
}

// What a table test puts at the path a program reads: the same bytes, a folder, a link to the
// unreadable file, nothing; whatever stood there is gone.
TEST(TestingHostile, InputsArePlacedWhereTheProgramReads)
{
    TempDir dir("quorvel-hostile");
    const fs::path at = dir.Path() / "prog" / "settings";
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        std::error_code ec;
        fs::remove_all(at, ec);  // never written through: the last row's FIFO waits for a reader
        WriteFile(at, "what stood there");
        const fs::path made = PlaceBadInput(kind, at, dir.Path() / "made", "abcdef");
        switch (kind) {
            case BadInput::Missing: EXPECT_FALSE(fs::exists(fs::symlink_status(at, ec))); break;
            case BadInput::Folder: EXPECT_TRUE(fs::is_directory(at / "inside")); break;
            case BadInput::Unreadable:
            case BadInput::Device:
                EXPECT_TRUE(fs::is_symlink(at));
                EXPECT_EQ(fs::read_symlink(at), made);
                break;
            case BadInput::Fifo: EXPECT_TRUE(fs::is_fifo(at)); break;
            default:
                EXPECT_FALSE(fs::is_symlink(at));
                EXPECT_EQ(ReadFile(at), ReadFile(made));
                EXPECT_NE(ReadFile(at), "what stood there");
                break;
        }
    }
}

// A run without a display sees none of the variables that name one (or only an X display
// of no server), whatever the options set; a run whose output is a full disk fails its write.
TEST(TestingHostile, ARunCanLoseItsDisplayAndItsOutput)
{
    const std::string say = "echo \"${DISPLAY-unset} ${WAYLAND_DISPLAY-unset} ${QT_QPA_PLATFORM-unset} $KEPT\"";
    HostileOptions o;
    o.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"KEPT", "kept"}};
    EXPECT_EQ(RunHostile("/bin/sh", {"-c", say}, WithoutDisplay(NoDisplay::NoneNamed, o)).out,
              "unset unset unset kept\n");
    EXPECT_EQ(RunHostile("/bin/sh", {"-c", say}, WithoutDisplay(NoDisplay::NoServer, o)).out, ":93 unset unset kept\n");
    HostileOptions full;
    full.fullOutput = true;
    EXPECT_TRUE(EndedWell(RunHostile("/bin/sh", {"-c", "echo x || { echo standard output lost >&2; exit 3; }"}, full),
                          "standard output", 3));
}

}  // namespace
