// spool95's tables changed by four runs at once: every change that said it
// was made is there afterwards, and the table lists; and a change whose lock
// cannot be taken is refused, naming the lock file, with nothing changed.
#include "quorvel/testing/hostile.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/testing/two_at_once.h"

#include <gtest/gtest.h>

namespace {

using namespace quorvel::testing;
namespace fs = std::filesystem;

// Runs the spool95 program as separate processes against a throwaway root folder, handed over in
// QUORVEL_ROOT. The parameterized test takes one table per row of kRows and leaves the racing and
// the checking to the shared helpers. The lock test works in sequence: one good change, a listing
// kept for comparison, then three changes against a blocked lock.
constexpr int kCopies = 4, kRounds = 20;

class Spool95TwoAtOnce : public ::testing::TestWithParam<TwoAtOnceRow> {
protected:
    TempDir dir_{"quorvel-spool95"};
};

TEST_P(Spool95TwoAtOnce, KeepsEveryChange)
{
    ASSERT_TRUE(dir_.Valid());
    // A copy, because GetParam gives a const reference and the environment needs this test's own
    // folder.
    TwoAtOnceRow row = GetParam();
    row.env["QUORVEL_ROOT"] = (dir_ / "root").string();
    row.env["QT_QPA_PLATFORM"] = "offscreen";
    EXPECT_TRUE(KeptEveryChange(RunTwoAtOnce(row, kCopies, kRounds)));
}

// The newline and the bar bound the name: "\nD1X1 | " is not found in a line starting "D1X10 | ".
const TwoAtOnceRow kRows[] = {
    {"drivers", SPOOL95, {}, {"add-driver", "D{r}X{k}", "KELD.DRV"}, {"drivers"}, "\nD{r}X{k} | ", {}},
    {"printers", SPOOL95, {}, {"add-printer", "P{r}X{k}", "LPT1:"}, {"printers"}, "\nP{r}X{k} | LPT1: | ", {}},
};

INSTANTIATE_TEST_SUITE_P(Stores, Spool95TwoAtOnce, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

TEST(Spool95Lock, AChangeWithoutItsLockIsRefusedAndChangesNothing)
{
    TempDir dir("quorvel-spool95");
    ASSERT_TRUE(dir.Valid());
    const fs::path root = dir / "root";
    HostileOptions options;
    options.env = {{"QUORVEL_ROOT", root.string()}, {"QT_QPA_PLATFORM", "offscreen"}};
    // Must come before the lock is blocked: it gives delete-printer a P to aim at.
    ASSERT_EQ(RunHostile(SPOOL95, {"add-printer", "P", "LPT1:"}, options).exitCode, 0);
    const std::string before = RunHostile(SPOOL95, {"printers"}, options).out;
    const fs::path lock = root / "spool95/lock";
    // The file goes first, since a folder cannot be made over it.
    fs::remove(lock);
    fs::create_directory(lock);
    const struct {
        std::vector<std::string> words;
    } changes[] = {{{"add-printer", "Q", "LPT1:"}}, {{"delete-printer", "P"}}, {{"add-driver", "D", "KELD.DRV"}}};
    for (const auto& c : changes) {
        SCOPED_TRACE(c.words[0]);
        const HostileRun run = RunHostile(SPOOL95, c.words, options);
        EXPECT_TRUE(EndedWell(run, lock.string(), 1, "Is a directory"));
        EXPECT_EQ(RunHostile(SPOOL95, {"printers"}, options).out, before);
        EXPECT_EQ(RunHostile(SPOOL95, {"drivers"}, options).out, "");
    }
}

}  // namespace
