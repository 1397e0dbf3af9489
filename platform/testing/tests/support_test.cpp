// The support library's own rules: tools run without a shell, folders go with their owner.

#include "quorvel/testing/psim.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/testing/tool.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace quorvel::testing;

TEST(TestingTool, ArgumentsReachTheProgramAsTheyAreAndNothingIsAShell)
{
    const std::string sh = FindTool("sh");
    ASSERT_FALSE(sh.empty());
    // Each argument arrives whole: spaces, quotes and a would-be command substitution.
    const ToolRun run = RunTool(sh, {"-c", "printf '%s|' \"$@\"; exit 3", "sh", "a b", "'q'", "$(false)", ";x"});
    // finished says that the program ran to its end, not that it succeeded; exit code 3 still
    // counts as finished.
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "a b|'q'|$(false)|;x|");

    ToolOptions o;
    // cat stops only at the end of its input, so RunTool must close the pipe after these bytes or
    // the run would time out.
    o.input = "from stdin\n";
    o.env["QUORVEL_TOOL_TEST"] = "set";
    const ToolRun cat = RunTool(sh, {"-c", "cat; echo \"$QUORVEL_TOOL_TEST\" >&2"}, o);
    ASSERT_TRUE(cat.finished);
    EXPECT_EQ(cat.out, "from stdin\n");
    EXPECT_EQ(cat.err, "set\n");

    EXPECT_FALSE(RunTool("/nonexistent/tool", {}).finished);
    EXPECT_TRUE(FindTool("no-such-tool-anywhere").empty());
    // Clears the input and the variable set above before the time-out is tried.
    o = {};
    o.timeoutMs = 200;
    EXPECT_FALSE(RunTool(FindTool("sleep"), {"30"}, o).finished) << "a hang ends at the time-out";
}

TEST(TestingTempDir, RemovedWithEverythingInItUnlessKept)
{
    std::filesystem::path where;
    {
        TempDir dir("support");
        ASSERT_TRUE(dir.Valid());
        where = dir.Path();
        EXPECT_NE(where.filename().string().find("support-"), std::string::npos);
        std::filesystem::create_directories(dir / "a" / "b");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the folder is removed.
        std::ofstream(dir / "a" / "b" / "f") << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(where));

    setenv("QUORVEL_KEEP_TEMP", "1", 1);
    {
        TempDir kept("support");
        where = kept.Path();
    }
    unsetenv("QUORVEL_KEEP_TEMP");
    EXPECT_TRUE(std::filesystem::exists(where));
    // A kept folder has no owner left to remove it, so the test does.
    std::filesystem::remove_all(where);
}

TEST(TestingPsim, WithoutAProgramTheStartSaysWhy)
{
    // This binary was not built with PSIM: with none in the environment there is no psim.
    unsetenv("PSIM");
    // The expectation below passes only on exactly one failure containing "no psim". A found
    // program would prevent it, and a Ready() that returned true would add a second failure.
    ASSERT_TRUE(PsimProgram().empty());
    EXPECT_NONFATAL_FAILURE(
        {
            Psim psim("{}");
            EXPECT_FALSE(psim.Ready());
        },
        "no psim");
    setenv("PSIM", "/nonexistent/psim", 1);
    // The path is returned without a check that it exists; the fault shows only when the program
    // is started, with a different message.
    EXPECT_EQ(PsimProgram(), "/nonexistent/psim");
    EXPECT_NONFATAL_FAILURE({ Psim psim("{}"); }, "psim did not start");
    unsetenv("PSIM");
}

}  // namespace
