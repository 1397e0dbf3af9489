// The network's settings and connections changed by four netctl runs at
// once: every change that said it was made is there afterwards, and the
// network lists.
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

}  // namespace
