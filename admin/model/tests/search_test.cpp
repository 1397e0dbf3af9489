// The broadcast search against psim's devices over real sockets.

#include "conv_fixture.h"

#include "quorvel/admin/options.h"
#include "quorvel/admin/searcher.h"
#include "quorvel/ui/services.h"

#include <gtest/gtest.h>

#include <map>

using namespace quorvel;
using namespace quorvel::admin;
using convtest::Pump;

namespace {

struct View : SearchingView {
    std::map<int, std::string> texts;
    int textCalls = 0;
    int progress = -1;
    int result = 0;
    int timer = 0;
    void SetControlText(int id, const std::string& text) override { texts[id] = text, ++textCalls; }
    void SetProgress(int, int, int position) override { progress = position; }
    void StartTimer(int id, int) override { timer = id; }
    void StopTimer(int) override { timer = 0; }
    void EndDialog(int r) override { result = r; }
};

std::string Dev(const std::string& ip, const std::string& mac, const std::string& extra = "")
{
    return "{\"ip\": \"" + ip + "\", \"family\": \"ip\", \"mac\": \"" + mac + "\"" + extra + "}";
}

const std::string kProfile = "{\"devices\": [" + Dev("127.0.0.2", "00:80:77:00:00:02") + "," +
                             Dev("127.0.0.3", "00:80:77:00:00:03") + "," +
                             Dev("192.0.0.192", "00:80:77:01:02:03") + "," +
                             Dev("127.0.0.4", "00:11:22:00:00:04", ", \"sys_object_id\": \"1.3.6.1.4.1.11.2.3.9.1\"") +
                             "," + Dev("127.0.0.5", "00:80:77:00:00:05", ", \"faults\": {\"binding_count\": 3}") +
                             "," + Dev("127.0.0.6", "00:80:77:00:00:06", ", \"faults\": {\"error_status\": 2}") +
                             "," + Dev("127.0.0.7", "00:11:22:00:00:07", ", \"sys_object_id\": \"1.3.6.1.4.1.1205.9\"") +
                             "]}";

int Broadcasts(const convtest::Psim& psim)
{
    int n = 0;
    for (const auto& l : psim.EventLines())
        n += l.find("\"event\":\"broadcast\"") != std::string::npos ||
             l.find("\"event\": \"broadcast\"") != std::string::npos;
    return n;
}

class Search : public ::testing::Test {
protected:
    void SetUp() override
    {
        convtest::App();
        ui::UseScript({});
        Options& o = GlobalOptions();
        o.NetworkProtocol.Set(kFamilyIp);
        o.IpList.Clear();
        o.IpList.Insert("255.255.255.255", true, 0);
        o.IpList.Insert("127.9.9.255", false, 0);  // disabled: never sent to
        o.RepeatBroadcast.Set(false);
        o.Timeout.Set(3);
    }
};

}  // namespace

TEST_F(Search, FindsOwnServersAndSetsFactoryOnesAside)
{
    convtest::Psim psim(kProfile);
    ASSERT_TRUE(psim.Ready());
    GlobalOptions().RepeatBroadcast.Set(true);
    TelvarDoc doc;
    View view;
    Searching dialog(view, kFamilyIp, doc);
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(view.texts[Searching::kStatus], "Searching network for 3 seconds.");
    EXPECT_EQ(view.timer, Searching::kTimer);
    Searcher& s = dialog.GetSearcher();
    ASSERT_TRUE(Pump([&] { return s.GetFoundCount() == 3 && doc.Unconfigured().size() == 1; }, 5000));
    for (int tick = 1; tick <= 3; ++tick) {
        dialog.OnTimer(Searching::kTimer);
        if (tick < 3) {
            EXPECT_EQ(view.texts[Searching::kFound], "3");
            EXPECT_EQ(view.texts[Searching::kUnconfigured], "1");
            EXPECT_EQ(view.result, 0);
            // Let the repeated broadcast's answers in: nothing is counted twice.
            EXPECT_TRUE(Pump([&] { return Broadcasts(psim) == tick + 1; }, 5000));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        }
    }
    EXPECT_EQ(view.result, 1);
    EXPECT_EQ(view.timer, 0);
    EXPECT_EQ(Broadcasts(psim), 3);
    EXPECT_EQ(s.GetFoundCount(), 3);
    EXPECT_EQ(doc.Devices().Size(), 3u);
    for (const char* ip : {"127.0.0.2", "127.0.0.3", "127.0.0.7"}) {
        SCOPED_TRACE(ip);
        const TftpAddress* r = doc.Devices().Find(ip);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->family, kFamilyIp);
        EXPECT_EQ(r->queryLevel, 3);
    }
    EXPECT_EQ(doc.Devices().Find("127.0.0.2")->macAddress, "00:80:77:00:00:02");
    EXPECT_EQ(doc.Devices().Find("127.0.0.2")->sortableAddress, "127.000.000.002");
    EXPECT_EQ(doc.Devices().Find("192.0.0.192"), nullptr);
    ASSERT_EQ(doc.Unconfigured().count("00:80:77:01:02:03"), 1u);
    const auto& u = doc.Unconfigured().at("00:80:77:01:02:03");
    EXPECT_EQ(u.first + u.second + u.third, 0);
}

TEST_F(Search, TimesAndEnds)
{
    convtest::Psim psim("{\"devices\": [" + Dev("127.0.0.2", "00:80:77:00:00:02") + "]}");
    ASSERT_TRUE(psim.Ready());
    struct Case {
        const char* name;
        int timeout;
        bool networks;
        int ticksToEnd;
    } cases[] = {{"search time 2", 2, true, 2}, {"no network", 2, false, 2}, {"search time 0", 0, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options& o = GlobalOptions();
        o.Timeout.Set(c.timeout);
        ASSERT_EQ(o.Timeout.Get(), c.timeout);  // stored unchecked, as the settings file may hold it
        if (!c.networks)
            o.IpList.Clear();
        TelvarDoc doc;
        View view;
        Searching dialog(view, kFamilyIp, doc);
        dialog.OnInitDialog();
        int ticks = 0;
        while (view.result == 0 && ticks < 10) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            view.textCalls = 0;
            dialog.OnTimer(Searching::kTimer);
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticksToEnd);
        EXPECT_EQ(view.result, 1);
        EXPECT_EQ(view.textCalls, 0);  // the last tick leaves the counters
        if (!c.networks) {
            EXPECT_EQ(dialog.GetSearcher().GetFoundCount(), 0);
        }
    }
    // Closing otherwise than with Stop cancels; what was found stays.
    TelvarDoc doc;
    View view;
    GlobalOptions().IpList.Insert("255.255.255.255", true, 0);
    Searching dialog(view, kFamilyIp, doc);
    dialog.OnInitDialog();
    EXPECT_TRUE(Pump([&] { return doc.Devices().Size() == 1; }, 5000));
    dialog.OnClose();
    EXPECT_EQ(view.result, 2);
    EXPECT_EQ(doc.Devices().Size(), 1u);
}

TEST_F(Search, StartFailures)
{
    TelvarDoc doc;
    Searcher s(9, doc);
    EXPECT_EQ(s.GetLastError(), "Unspecified error.");
    EXPECT_FALSE(s.Start());
    EXPECT_EQ(s.GetLastError(), "This host cannot use this protocol.");
    View view;
    Searching dialog(view, 9, doc);
    dialog.OnInitDialog();
    EXPECT_EQ(view.texts[Searching::kStatus],
              "Please try another filter. Could not start search: This host cannot use this protocol.");
    EXPECT_EQ(view.timer, 0);

    Searcher ok(kFamilyIp, doc);
    GlobalOptions().IpList.Insert("not an address", true, 0);
    EXPECT_TRUE(ok.Start());
    EXPECT_EQ(ok.GetLastError(), "Could not use Address 'not an address'");
    EXPECT_FALSE(ok.Start());  // once started
}
