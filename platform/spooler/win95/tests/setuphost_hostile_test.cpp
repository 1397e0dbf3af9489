// setuphost fed what hostile input feeds it: a library bad in every way, by
// host and by Windows path, an export it lacks, arguments that are no 32-bit
// numbers. Each case ends with a non-zero exit naming what failed, and the
// library's code never runs on a refusal.
#include "quorvel/testing/hostile.h"
#include "quorvel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace quorvel::testing;
namespace fs = std::filesystem;

enum : int { kFailed = 1, kBadInput = 2 };

class SetuphostHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.Valid());
        options_.env = {{"QUORVEL_ROOT", (dir_ / "root").string()}, {"QT_QPA_PLATFORM", "offscreen"}};
    }
    HostileRun Run(const std::vector<std::string>& args) const { return RunHostile(SETUPHOST, args, options_); }

    TempDir dir_{"setuphost-hostile"};
    HostileOptions options_;
};

TEST_F(SetuphostHostile, ALibraryThatDoesNotLoadIsNamed)
{
    const std::string good = ReadFile(SETUPHOST_FIXTURE_WINDOW);
    for (BadInput kind : kBadInputs) {
        SCOPED_TRACE(Name(kind));
        const fs::path file = MakeBadInput(kind, dir_ / "root/c/libs", good);
        const FifoFeed feed(file);  // the loader reads a pipe to its end: no library
        HostileRun run = Run({file.string(), "ShowsNoWindow", "41"});
        EXPECT_TRUE(EndedWell(run, file.string(), kFailed));
        EXPECT_EQ(run.out.find("result"), std::string::npos) << run.out;
    }
    // By Windows path, resolved under the machine root.
    HostileRun run = Run({"C:\\LIBS\\NONE.DLL", "RegMon"});
    EXPECT_TRUE(EndedWell(run, "C:\\LIBS\\NONE.DLL", kFailed));
    fs::create_directories(dir_ / "root/c/libs/folder.dll");
    EXPECT_TRUE(EndedWell(Run({"C:\\LIBS\\FOLDER.DLL", "RegMon"}), "C:\\LIBS\\FOLDER.DLL", kFailed));
}

TEST_F(SetuphostHostile, WrongWordsAreRefusedBeforeTheLibraryLoads)
{
    const std::string lib = SETUPHOST_FIXTURE_WINDOW;
    const struct {
        std::vector<std::string> args;
        std::string named;
        int exit;
    } cases[] = {
        {{lib, "NoSuchExport"}, "NoSuchExport", kFailed},
        {{lib, "ShowsNoWindow", "x"}, "x", kBadInput},
        {{lib, "ShowsNoWindow", "99999999999"}, "99999999999", kBadInput},
        {{lib, "ShowsNoWindow", "1", "2", "3", "4"}, "usage", kBadInput},
        {{lib}, "usage", kBadInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        HostileRun run = Run(c.args);
        EXPECT_TRUE(EndedWell(run, c.named, c.exit));
        EXPECT_EQ(run.out.find("result"), std::string::npos) << run.out;
    }
    // The export's answer is its own business: the run that called it succeeded.
    HostileRun run = Run({lib, "ShowsNoWindow", "0xFFFFFFFE"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "result 4294967295\nlast error 0\n");
}

TEST_F(SetuphostHostile, StandardOutputThatCannotBeWrittenFailsTheRun)
{
    HostileOptions o = options_;
    o.fullOutput = true;
    HostileRun run = RunHostile(SETUPHOST, {SETUPHOST_FIXTURE_WINDOW, "ShowsNoWindow", "1"}, o);
    EXPECT_TRUE(EndedWell(run, "standard output", kFailed, "No space left on device"));
}

}  // namespace
