// The network's settings and connections changed by four netctl runs at
// once: every change that said it was made is there afterwards, and the
// network lists.
#include "quorvel/core/storelock.h"
#include "quorvel/testing/hostile.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/testing/two_at_once.h"

#include <gtest/gtest.h>

namespace {

using quorvel::testing::TwoAtOnceRow;

constexpr int kCopies = 4, kRounds = 20;

class NetctlTwoAtOnce : public ::testing::TestWithParam<TwoAtOnceRow> {
protected:
    quorvel::testing::TempDir dir_{"quorvel-netctl"};
};

TEST_P(NetctlTwoAtOnce, KeepsEveryChange)
{
    ASSERT_TRUE(dir_.Valid());
    TwoAtOnceRow row = GetParam();
    row.env["QUORVEL_ROOT"] = (dir_ / "root").string();
    EXPECT_TRUE(quorvel::testing::KeptEveryChange(quorvel::testing::RunTwoAtOnce(row, kCopies, kRounds)));
}

const TwoAtOnceRow kRows[] = {
    {"settings", NETCTL, {{"set", "batch", "2"}}, {"set", "k{r}x{k}", "v"}, {"state"}, "k{r}x{k}=v", {}},
    {"connections",
     NETCTL,
     {{"share", "WG", "SRV1", "LASER", "print"}},
     {"connect", "L{r}X{k}", "\\\\SRV1\\LASER"},
     {"state"},
     "\n  L{r}X{k}: \\\\SRV1\\LASER\n",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Stores, NetctlTwoAtOnce, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return info.param.name; });

// A change whose lock cannot be taken (a folder in the lock file's place) is
// refused, naming the lock file and the cause, and the network stays as it was.
TEST(NetctlLock, AChangeWithoutItsLockIsRefusedAndChangesNothing)
{
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        std::vector<std::string> change;
        const char* lockFor;  // the store the lock stands for, under the network's folder
    } cases[] = {
        {"settings", {"set", "other", "1"}, ".settings"},
        {"connections", {"connect", "LPT2", "\\\\SRV1\\LASER"}, ".connections"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorvel::testing::TempDir dir("quorvel-netctl");
        ASSERT_TRUE(dir.Valid());
        const fs::path root = dir / "root";
        quorvel::testing::HostileOptions options;
        options.env = {{"QUORVEL_ROOT", root.string()}};
        ASSERT_EQ(quorvel::testing::RunHostile(NETCTL, {"share", "WG", "SRV1", "LASER", "print"}, options).exitCode, 0);
        ASSERT_EQ(quorvel::testing::RunHostile(NETCTL, {"set", "batch", "2"}, options).exitCode, 0);
        ASSERT_EQ(quorvel::testing::RunHostile(NETCTL, {"connect", "LPT1", "\\\\SRV1\\LASER"}, options).exitCode, 0);
        const std::string before = quorvel::testing::RunHostile(NETCTL, {"state"}, options).out;
        // The lock files are the machine's own, under the root the test names.
        setenv("QUORVEL_ROOT", root.c_str(), 1);
        const fs::path lock = quorvel::file::StoreLock::LockFileFor(root / "net" / c.lockFor);
        fs::remove(lock);
        fs::create_directories(lock);
        const quorvel::testing::HostileRun run = quorvel::testing::RunHostile(NETCTL, c.change, options);
        EXPECT_TRUE(quorvel::testing::EndedWell(run, lock.string(), 1, "Is a directory"));
        EXPECT_EQ(quorvel::testing::RunHostile(NETCTL, {"state"}, options).out, before);
    }
}

}  // namespace
