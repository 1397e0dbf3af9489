// The configuration conversation against net-snmp's own agent: it knows no
// print-server password, so the verification is refused and the prompt shows.

#include "snmpconf_fixture.h"

#include "quorvel/admin/model/options.h"
#include "quorvel/admin/model/snmp/snmp_configurator.h"
#include "quorvel/testing/peers.h"
#include "quorvel/testing/tool.h"
#include "quorvel/ui/services.h"

#include <gtest/gtest.h>

namespace convtest = quorvel::admin::convtest;

using namespace quorvel;
using namespace quorvel::admin;

using quorvel::testing::Snmpd;

TEST(SnmpConfPeer, SnmpdRefusesTheVerifyAndThePromptShows)
{
    if (Snmpd::Program().empty()) GTEST_SKIP() << "snmpd is not installed";
    ui::UseScript({{"prompt", "cancel"}});
    ui::ClearRecord();
    GlobalOptions().TryDefaultPassword.Set(true);
    Snmpd agent("rwcommunity fernwork\n");
    ASSERT_TRUE(agent.Started());
    TftpAddress record("127.0.0.1", kFamilyIp, "", "127.0.0.1", "agent", 0, "", "", "", "", "", "", false, true, 1, 3);
    convtest::TestView view;
    SnmpConfigurator conf(record, view);
    // The agent may still be starting: the conversation's own resends cover that.
    EXPECT_EQ(conf.GetConfiguration(), 2);
    EXPECT_EQ(view.attempts, std::vector<int>{1});
    const auto rec = ui::Record();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].kind.toStdString(), "prompt");
    EXPECT_EQ(rec[0].text.toStdString(), "This print server requires a password. Please enter it now.");
    EXPECT_EQ(view.states, std::vector<std::string>{"Verifying Password"});
    EXPECT_EQ(view.ended, std::vector<int>{2});

    // The refusal is v1's noSuchName, as net-snmp's own tool sees it.
    const quorvel::testing::ToolRun set =
        quorvel::testing::RunTool("snmpset", {"-v1", "-c", "fernwork", "-m", "", "-r", "2", "-t", "1", "127.0.0.1",
                                              ".1.3.6.1.4.1.1240.2.3.4.1.6.0", "s", "x"});
    ASSERT_TRUE(set.finished);
    EXPECT_NE((set.out + set.err).find("noSuchName"), std::string::npos) << set.out << set.err;
}
