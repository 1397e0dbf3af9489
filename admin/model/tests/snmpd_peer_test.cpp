// The search and the status poll against net-snmp's own agent on loopback.

#include "quorvel/admin/testing/conversations.h"

#include "quorvel/admin/model/options.h"
#include "quorvel/admin/model/snmp/searcher.h"
#include "quorvel/testing/recording_view.h"
#include "quorvel/admin/model/snmp/snmp_status_fetcher.h"
#include "quorvel/testing/peers.h"
#include "quorvel/ui/services.h"

#include <gtest/gtest.h>

namespace convtest = quorvel::admin::convtest;

using namespace quorvel;
using namespace quorvel::admin;
using convtest::Pump;

using quorvel::testing::Snmpd;

namespace {

using View = quorvel::testing::RecordingView<>;

// A record for a device of which just the address is known. The poll test needs it to start with
// found false and queryLevel above 0, or its loop would not run at all.
TftpAddress New(const std::string& ip)
{
    return TftpAddress(ip, kFamilyIp, "", ip, "", 0, "", "", "", "", "", "", false, false, 0, 0);
}

}  // namespace

// The agent reports an object id under another enterprise and has no MAC to offer. It must still
// be listed, with an empty macAddress.
TEST(SnmpdPeer, SearchFindsAnAgentOfTheOtherEnterpriseWithoutAMac)
{
    if (Snmpd::Program().empty()) GTEST_SKIP() << "snmpd is not installed";
    ui::UseScript({});
    Snmpd agent("rocommunity fernwork\nsysobjectid .1.3.6.1.4.1.1205.9\n");
    ASSERT_TRUE(agent.Started());
    Options& o = GlobalOptions();
    o.NetworkProtocol.Set(kFamilyIp);
    o.IpList.Clear();
    // snmpd takes a broadcast on its wildcard socket but cannot answer from the
    // broadcast address it came to, so the agent is searched at its own address.
    o.IpList.Insert("127.0.0.1", true, 0);
    o.RepeatBroadcast.Set(false);
    o.Timeout.Set(2);
    TelvarDoc doc;
    View view;
    Searching dialog(view, kFamilyIp, doc);
    // Called directly, without a modal run, so the Pump below is what lets the answers come in.
    dialog.OnInitDialog();
    ASSERT_TRUE(Pump([&] { return dialog.GetSearcher().GetFoundCount() == 1; }, 5000));
    ASSERT_EQ(doc.Devices().Size(), 1u);
    const TftpAddress* r = doc.Devices().Records().front();
    EXPECT_EQ(r->address, "127.0.0.1");
    EXPECT_EQ(r->macAddress, "");
}

// Polls one agent per pass, lowering queryLevel step by step. Both passes reach level 0, but the
// record counts as found only when the agent serves the display text.
TEST(SnmpdPeer, StatusPollEndsAtLevelZeroOnlyWithTheDisplayText)
{
    if (Snmpd::Program().empty()) GTEST_SKIP() << "snmpd is not installed";
    ui::UseScript({});
    for (bool display : {true, false}) {
        SCOPED_TRACE(display ? "with the display text" : "without it");
        // Declared inside the loop so that the first agent is stopped and port 161 released before
        // the second one starts.
        Snmpd agent(std::string("rocommunity fernwork\n") +
                    (display ? "override .1.3.6.1.4.1.11.2.3.9.1.1.3.0 octet_str \"READY\"\n" : ""));
        ASSERT_TRUE(agent.Started());
        TftpAddressMap map;
        map.AddCopy(New("127.0.0.1"));
        Log log;
        SnmpStatusFetcher fetcher(log, map, kFamilyIp, 1000);
        // Refers to the map's own copy, the one the fetcher updates, so the loop sees each change
        // without another lookup.
        const TftpAddress& r = *map.Find("127.0.0.1");
        int polls = 0;
        while (!r.found && polls < 8 && r.queryLevel > 0) {
            // Taken before Poll so that the wait below can notice the change. If nothing changes
            // within 3 seconds the same level is polled again, and the limit of 8 polls keeps a
            // silent agent from looping forever.
            const int level = r.queryLevel;
            fetcher.Poll();
            ++polls;
            Pump([&] { return r.queryLevel != level || r.found; }, 3000);
        }
        if (display) {
            EXPECT_TRUE(r.found) << log.GetText();
            // Exactly three polls: a lost answer that forced a repeat would show up as a fourth.
            EXPECT_EQ(polls, 3);
            EXPECT_EQ(r.queryLevel, 0);
            EXPECT_FALSE(r.mibVersion.IsKnown());
            EXPECT_EQ(r.frontPanel, "READY");
        } else {
            EXPECT_FALSE(r.found);
            EXPECT_EQ(r.queryLevel, 0);  // asked for everything it could, and refused even that
            fetcher.Poll();
            EXPECT_FALSE(r.found);
        }
    }
}
