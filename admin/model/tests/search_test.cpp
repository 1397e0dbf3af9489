// The broadcast search against psim's devices over real sockets.

#include "quorvel/admin/testing/conversations.h"

#include "quorvel/admin/model/options.h"
#include "quorvel/admin/model/snmp/searcher.h"
#include "quorvel/testing/recording_view.h"
#include "quorvel/ui/services.h"

#include <gtest/gtest.h>

#include <map>

namespace convtest = quorvel::admin::convtest;

using namespace quorvel;
using namespace quorvel::admin;
using convtest::Pump;

namespace {

using View = quorvel::testing::RecordingView<>;

using convtest::Transport;

// A device entry on the transport, with its MAC and further keys.
std::string Dev(const Transport& t, int n, const std::string& mac, const std::string& extra = "")
{
    // The extra text is pasted in right after the MAC, so it has to begin with its own comma.
    return "{" + t.DeviceKeys(n) + ", \"mac\": \"" + mac + "\"" + extra + "}";
}

// Own servers at 2 and 3; foreign, malformed and refused answers at 4 to 6; at 7 an identity
// under 1205 that any MAC may carry; at 8 the other maker's prefix under 1240, at 9 and 10
// prefixes that only look alike, and at 11 an unknown enterprise. Over IP also two
// factory-fresh servers.
std::string Profile(const Transport& t)
{
    // Of these ten devices the search is expected to count exactly four: 2, 3, 7 and 8. Changing
    // an entry here means changing that number and the address list in the test below.
    std::string devices = Dev(t, 2, "00:80:77:00:00:02") + "," + Dev(t, 3, "00:80:77:00:00:03") + "," +
                          Dev(t, 4, "00:11:22:00:00:04", ", \"sys_object_id\": \"1.3.6.1.4.1.11.2.3.9.1\"") + "," +
                          Dev(t, 5, "00:80:77:00:00:05", ", \"faults\": {\"binding_count\": 3}") + "," +
                          Dev(t, 6, "00:80:77:00:00:06", ", \"faults\": {\"error_status\": 2}") + "," +
                          Dev(t, 7, "00:11:22:00:00:07", ", \"sys_object_id\": \"1.3.6.1.4.1.1205.9\"") + "," +
                          Dev(t, 8, "00:40:17:00:00:08", ", \"sys_object_id\": \"1.3.6.1.4.1.1240.1\"") + "," +
                          Dev(t, 9, "00:80:78:00:00:09") + "," + Dev(t, 10, "00:40:71:00:00:0a") + "," +
                          Dev(t, 11, "00:80:77:00:00:0b", ", \"sys_object_id\": \"1.3.6.1.4.1.1241.1\"");
    if (!t.Ipx()) {
        // These two carry fixed addresses instead of the transport's numbered ones, because the
        // address is what marks a server as factory-fresh. Their MACs serve later as the keys of
        // the set-aside list.
        devices += ",{\"ip\": \"192.0.0.192\", \"family\": \"ip\", \"mac\": \"00:80:77:01:02:03\"}";
        devices += ",{\"ip\": \"192.189.207.254\", \"family\": \"ip\", \"mac\": \"00:40:17:09:09:09\"}";
    }
    return "{\"devices\": [" + devices + "]}";
}

// Counts the broadcasts psim has logged for one transport since it started. The count never goes
// back, so a test that runs several searches against one psim must compare with a value taken
// beforehand.
int Broadcasts(const convtest::Psim& psim, const Transport& t)
{
    int n = 0;
    for (const auto& l : psim.EventLines())
        n += l.find("\"event\":\"broadcast\"") != std::string::npos && l.find(t.EventTransport()) != std::string::npos;
    return n;
}

// The enabled networks of the transport: the limited broadcast, or every IPX network;
// a disabled entry beside it is never sent to.
void UseNetworks(const Transport& t)
{
    // The protocol setting picks which of the two lists is walked. Both are cleared because the
    // options are global and would otherwise keep entries from an earlier test.
    Options& o = GlobalOptions();
    o.NetworkProtocol.Set(t.family);
    o.IpList.Clear();
    o.IpxList.Clear();
    if (t.Ipx()) {
        o.IpxList.Insert("00000001", true, 0);
        o.IpxList.Insert("00000009", false, 0);
    } else {
        o.IpList.Insert("255.255.255.255", true, 0);
        o.IpList.Insert("127.9.9.255", false, 0);
    }
}

// Runs every test once per transport. The options outlive a test, so SetUp puts networks, repeat
// flag and search time back to known values each time; a test may then change them freely.
class Search : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override
    {
        convtest::App();
        ui::UseScript({});
        UseNetworks(GetParam());
        Options& o = GlobalOptions();
        o.RepeatBroadcast.Set(false);
        o.Timeout.Set(3);
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Transports, Search, ::testing::ValuesIn(convtest::kTransports), convtest::TransportName);

TEST_P(Search, FindsOwnServersAndSetsFactoryOnesAside)
{
    const Transport& t = GetParam();
    convtest::Psim psim(Profile(t));
    ASSERT_TRUE(psim.Ready());
    GlobalOptions().RepeatBroadcast.Set(true);
    // An entry that cannot be used comes first in the walk; the walk goes on past it.
    if (t.Ipx())
        GlobalOptions().IpxList.Insert("!bad", true, 0);
    else
        GlobalOptions().IpList.Insert("!bad", true, 0);
    const std::size_t unconfigured = t.Ipx() ? 0 : 2;  // an IPX answer is never set aside
    TelvarDoc doc;
    View view;
    Searching dialog(view, t.family, doc);
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(view.texts[Searching::kStatus], "Searching network for 3 seconds.");
    // The view only records the timer, so no tick arrives by itself. The test calls OnTimer by
    // hand and thereby decides when each second passes.
    EXPECT_EQ(view.timers, (std::map<int, int>{{Searching::kTimer, 1000}}));
    Searcher& s = dialog.GetSearcher();
    // All answers must be in before the first tick, since the ticks write the counters that are
    // compared below.
    ASSERT_TRUE(Pump([&] { return s.GetFoundCount() == 4 && doc.Unconfigured().size() == unconfigured; }, 5000));
    // The unusable entry leaves its message behind even though the good network was used
    // afterwards and the search started.
    EXPECT_EQ(s.GetLastError(), "Could not use Address '!bad'");
    for (int tick = 1; tick <= 3; ++tick) {
        dialog.OnTimer(Searching::kTimer);
        // With a search time of 3, the third tick ends the search, so counters and a still open
        // dialog can be checked on the first two only.
        if (tick < 3) {
            EXPECT_EQ(view.texts[Searching::kFound], "4");
            EXPECT_EQ(view.texts[Searching::kUnconfigured], std::to_string(unconfigured));
            EXPECT_EQ(view.Result(), std::nullopt);
            // Let the repeated broadcast's answers in: nothing is counted twice.
            EXPECT_TRUE(Pump([&] { return Broadcasts(psim, t) == tick + 1; }, 5000));
            // The broadcast is logged before its answers have necessarily been handled, so the
            // loop gets another moment to take them in.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        }
    }
    EXPECT_EQ(view.Result(), ui::IDOK);
    EXPECT_TRUE(view.timers.empty());
    EXPECT_EQ(Broadcasts(psim, t), 3);
    // The index picks the other transport, on which nothing may have been sent.
    EXPECT_EQ(Broadcasts(psim, convtest::kTransports[t.Ipx() ? 0 : 1]), 0);
    EXPECT_EQ(s.GetFoundCount(), 4);
    EXPECT_EQ(doc.Devices().Size(), 4u);
    for (int n : {2, 3, 7, 8}) {
        SCOPED_TRACE(n);
        const TftpAddress* r = doc.Devices().Find(t.Address(n));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->family, t.family);
        EXPECT_EQ(r->queryLevel, 3);
    }
    const TftpAddress* two = doc.Devices().Find(t.Address(2));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->macAddress, "00:80:77:00:00:02");
    EXPECT_EQ(two->sortableAddress, t.Ipx() ? t.Address(2) : "127.000.000.002");
    EXPECT_EQ(doc.Devices().Find("192.0.0.192"), nullptr);
    if (!t.Ipx()) {
        // Servers set aside are filed under their MAC, not their address, and do not appear among
        // the devices.
        ASSERT_EQ(doc.Unconfigured().count("00:80:77:01:02:03"), 1u);
        const auto& u = doc.Unconfigured().at("00:80:77:01:02:03");
        EXPECT_EQ(u.first + u.second + u.third, 0);
        EXPECT_EQ(doc.Unconfigured().count("00:40:17:09:09:09"), 1u);
        EXPECT_EQ(doc.Devices().Find("192.189.207.254"), nullptr);
    }
}

TEST_P(Search, TimesAndEnds)
{
    const Transport& t = GetParam();
    convtest::Psim psim("{\"devices\": [" + Dev(t, 2, "00:80:77:00:00:02") + "]}");
    ASSERT_TRUE(psim.Ready());
    struct Case {
        const char* name;
        int timeout;
        bool networks;
        int ticksToEnd;
    } cases[] = {{"search time 2", 2, true, 2},
                 {"no network", 2, false, 2},
                 {"search time 0", 0, true, 1},
                 {"search time -5", -5, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options& o = GlobalOptions();
        o.Timeout.Set(c.timeout);
        ASSERT_EQ(o.Timeout.Get(), c.timeout);  // stored unchecked, as the settings file may hold it
        if (!c.networks) {
            o.IpList.Clear();
            o.IpxList.Clear();
        }
        TelvarDoc doc;
        View view;
        Searching dialog(view, t.family, doc);
        dialog.OnInitDialog();
        int ticks = 0;
        // The limit of ten ticks keeps a search that never ends from hanging the test; it then
        // fails on the tick count.
        while (!view.Result() && ticks < 10) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            // Forgetting the earlier calls before each tick leaves only those of the last one for
            // the counter check after the loop.
            view.calls.clear();
            dialog.OnTimer(Searching::kTimer);
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticksToEnd);
        EXPECT_EQ(view.Result(), ui::IDOK);
        EXPECT_TRUE(view.Calls("SetControlText").empty());  // the last tick leaves the counters
        if (!c.networks) {
            EXPECT_EQ(dialog.GetSearcher().GetFoundCount(), 0);
        }
    }
    // Closing otherwise than with Stop cancels; what was found stays.
    TelvarDoc doc;
    View view;
    // The loop emptied both network lists, so they must be filled again before this search can
    // reach the device.
    UseNetworks(t);
    Searching dialog(view, t.family, doc);
    dialog.OnInitDialog();
    // The search time is still -5 here, which does no harm: time is only checked on a tick, and
    // this part makes none.
    EXPECT_TRUE(Pump([&] { return doc.Devices().Size() == 1; }, 5000));
    dialog.OnClose();
    EXPECT_EQ(view.Result(), ui::IDCANCEL);
    EXPECT_EQ(doc.Devices().Size(), 1u);
}

// The networks walked are those of the protocol setting, whatever family the searcher has:
// a searcher of the other family cannot use them and sends nothing.
TEST(SearchNetworks, ListFollowsTheProtocolSetting)
{
    convtest::App();
    ui::UseScript({});
    const Transport& udp = convtest::kTransports[0];
    const Transport& ipx = convtest::kTransports[1];
    // One device per transport, so a search that sends finds exactly one, whichever family it has.
    convtest::Psim psim("{\"devices\": [{" + udp.DeviceKeys(2) + "}, {" + ipx.DeviceKeys(3) + "}]}");
    ASSERT_TRUE(psim.Ready());
    Options& o = GlobalOptions();
    o.IpList.Clear();
    o.IpxList.Clear();
    o.IpList.Insert("255.255.255.255", true, 0);
    o.IpxList.Insert("00000001", true, 0);
    struct Case {
        const Transport& searcher;
        const Transport& setting;
        const char* error;
    } cases[] = {
        {udp, ipx, "Could not use Address '00000001'"},
        {ipx, udp, "Could not use Address '255.255.255.255'"},
        {udp, udp, "Unspecified error."},
        {ipx, ipx, "Unspecified error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.searcher.name) + " searcher, protocol setting " + c.setting.name);
        o.NetworkProtocol.Set(c.setting.family);
        const int before = Broadcasts(psim, c.searcher);
        TelvarDoc doc;
        Searcher s(c.searcher.family, doc);
        // Start reports success even if no entry of the list could be used. Only an unusable
        // family or a second start makes it fail, as the next test shows.
        EXPECT_TRUE(s.Start());
        EXPECT_EQ(s.GetLastError(), c.error);
        const bool sends = c.searcher.family == c.setting.family;
        EXPECT_EQ(s.Broadcast(), sends);
        if (sends) {
            EXPECT_TRUE(Pump([&] { return doc.Devices().Size() == 1; }, 5000));
            // Start sends the first broadcast and the explicit Broadcast call the second, hence
            // two more than before.
            EXPECT_TRUE(Pump([&] { return Broadcasts(psim, c.searcher) == before + 2; }, 5000));
        } else {
            // Nothing is expected to arrive, so there is no condition to wait for; the loop simply
            // runs for a while to give a wrong answer the chance to show up.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
            EXPECT_EQ(doc.Devices().Size(), 0u);
        }
    }
    // Only the searchers whose family matches the setting sent anything.
    EXPECT_EQ(Broadcasts(psim, udp), 2);
    EXPECT_EQ(Broadcasts(psim, ipx), 2);
}

TEST(SearchStart, Failures)
{
    convtest::App();
    ui::UseScript({});
    GlobalOptions().NetworkProtocol.Set(kFamilyIp);
    GlobalOptions().IpList.Clear();
    TelvarDoc doc;
    // Family 9 is neither IP nor IPX. The constructor accepts it and the failure comes from Start,
    // which replaces the initial error text with the real reason.
    Searcher s(9, doc);
    EXPECT_EQ(s.GetLastError(), "Unspecified error.");
    EXPECT_FALSE(s.Start());
    EXPECT_EQ(s.GetLastError(), "This host cannot use this protocol.");
    View view;
    Searching dialog(view, 9, doc);
    dialog.OnInitDialog();
    // The dialog puts the searcher's error behind its own advice in the status line and starts no
    // timer, so no tick will ever end it.
    EXPECT_EQ(view.texts[Searching::kStatus],
              "Please try another filter. Could not start search: This host cannot use this protocol.");
    EXPECT_TRUE(view.timers.empty());

    Searcher ok(kFamilyIp, doc);
    GlobalOptions().IpList.Insert("not an address", true, 0);
    EXPECT_TRUE(ok.Start());
    EXPECT_EQ(ok.GetLastError(), "Could not use Address 'not an address'");
    // A searcher can be started once only; a further search needs a new object.
    EXPECT_FALSE(ok.Start());  // once started
}
