// The registry's hives and the profiles changed by four processes at once:
// every change that said it was made is there afterwards, and the file reads.
#include "core_fixture.h"

#include "quorvel/core/storelock.h"
#include "quorvel/testing/tool.h"
#include "quorvel/testing/two_at_once.h"

namespace {

using quorvel::testing::TwoAtOnceRow;

constexpr int kCopies = 4, kRounds = 20;

class CoreTwoAtOnce : public CoreRoot, public ::testing::WithParamInterface<TwoAtOnceRow> {};

TEST_P(CoreTwoAtOnce, KeepsEveryChange)
{
    TwoAtOnceRow row = GetParam();
    row.env["QUORVEL_ROOT"] = root_.string();
    EXPECT_TRUE(quorvel::testing::KeptEveryChange(quorvel::testing::RunTwoAtOnce(row, kCopies, kRounds)));
}

const TwoAtOnceRow kRows[] = {
    {"hive", CORE_HELPER, {}, {"reg-set", "k{r}x{k}_", "1"}, {"reg-list"}, "\nk{r}x{k}_0=k{r}x{k}_0 value\n", {}},
    {"profile",
     CORE_HELPER,
     {},
     {"ini-set", "two.ini", "k{r}x{k}_", "1"},
     {"ini-list", "two.ini"},
     "\nk{r}x{k}_0=k{r}x{k}_0\n",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Stores, CoreTwoAtOnce, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// A change whose lock cannot be taken (a folder in the lock file's place) is
// refused, naming the lock file and the cause, and the store stays as it was.
TEST_F(CoreRoot, AChangeWithoutItsLockIsRefusedAndChangesNothing)
{
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        std::vector<std::string> change;
        fs::path file;
    } cases[] = {
        {"hive", {"reg-set", "v", "1"}, root_ / "registry/hklm.reg"},
        {"profile", {"ini-set", "locked.ini", "k", "1"}, root_ / "c/windows/locked.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorvel::testing::WriteFile(c.file, "kept\n");
        const fs::path lock = quorvel::file::StoreLock::LockFileFor(c.file);
        fs::create_directories(lock);
        const quorvel::testing::ToolRun run = quorvel::testing::RunTool(CORE_HELPER, c.change);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(lock.string() + ": Is a directory"), std::string::npos) << run.err;
        EXPECT_EQ(quorvel::testing::ReadFile(c.file), "kept\n");
    }
}

}  // namespace
