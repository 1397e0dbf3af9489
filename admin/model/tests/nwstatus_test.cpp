// The legacy status probe of a refresh and the status query of one server, against psim.

#include "quorvel/admin/testing/conversations.h"

#include "quorvel/admin/model/netware/nw_status.h"

#include "quorvel/ui/dialog.h"
#include "quorvel/ui/services.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace convtest = quorvel::admin::convtest;

using namespace quorvel;
using namespace quorvel::admin;

namespace {

using convtest::Psim;
using convtest::Pump;

std::string Node(int n) { return convtest::kTransports[1].Address(n); }

// Version 3.15 and type 801 are what a probe has to bring back; both differ from what Record
// starts with. `extra` needs its own leading comma, as it is pasted in before the closing brace.
std::string Device(int n, const std::string& extra = {})
{
    return R"({"family": "ipx", "ipx_network": "00000001", "ipx_node": ")" + Node(n).substr(9) +
           R"(", "legacy": true, "firmware_version": "3.15", "hardware_type": 801)" + extra + "}";
}

TftpAddress Record(int n, int level, bool legacy = false)
{
    TftpAddress r;
    r.address = Node(n);
    r.family = kFamilyIpx;
    r.found = true;
    r.queryLevel = level;
    r.legacy = legacy;
    // A value psim does not send, so a reply that was wrongly accepted shows as a change.
    r.firmwareVersion = "0.00";
    return r;
}

using convtest::Count;

class NwStatus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The querier's notices go through a window: widgets, so the widget application.
        quorvel::testing::Application<QApplication>("admin_model_nwstatus");
        ui::UseScript({});
    }
};

}  // namespace

TEST_F(NwStatus, RefreshProbesLevelZeroServersUntilTheyAnswerOrStaySilent)
{
    // Four devices get a fault: a reply of 67 bytes, no reply, a reply of 100 bytes, and a reply
    // under another node's address. 0x41 answers properly, and the rest must not be asked.
    Psim psim("{\"devices\": [" + Device(0x41) + "," + Device(0x42, R"(, "status_faults": {"length": 67})") + "," +
              Device(0x43, R"(, "status_faults": {"silent": true})") + "," + Device(0x44) + "," + Device(0x45) + "," +
              Device(0x46) + "," + Device(0x48, R"(, "status_faults": {"length": 100})") + "," +
              Device(0x4a, R"(, "status_faults": {"from_node": "00007f000063"})") + "]}");
    ASSERT_TRUE(psim.Ready());
    TftpAddressMap map;
    for (const TftpAddress& r : {Record(0x41, 0), Record(0x42, 0), Record(0x43, 0), Record(0x44, 1), Record(0x45, 2),
                                 Record(0x46, 0, true), Record(0x48, 0), Record(0x4a, 0)})
        map.AddCopy(r);
    TftpAddress unfound = Record(0x47, 0);
    unfound.found = false;
    map.AddCopy(unfound);
    TftpAddress ip = Record(0x49, 0);  // a server reached over IP is no legacy IPX one
    ip.family = kFamilyIp;
    map.AddCopy(ip);
    Log log;
    {
        // In a block of its own, so the fetcher is gone before the log and the map are examined.
        NwStatusFetcher fetcher(log, map);
        // Of the ten records, 0x41, 0x42, 0x43, 0x48 and 0x4a are found, on IPX, at level 0 and
        // not yet legacy.
        EXPECT_EQ(fetcher.Start(), 5);
        // The next Start must not run before 0x41 is marked legacy: it would be probed again, and
        // the single "attempting" line expected below would become two.
        ASSERT_TRUE(Pump([&] { return map.Find(Node(0x41))->legacy; }));
        ASSERT_TRUE(Pump([&] { return psim.CountLines("\"answer\":\"sent\",\"answer_bytes\":67") == 1; }));
        // Starts at 1 for the Start above. The loop condition is itself the next tick, so five
        // more sending calls make 6, and the call that returns 0 ends the loop uncounted. The
        // limit of 20 stops a fetcher that never gives up.
        int ticks = 1;
        while (fetcher.Start() > 0 && ticks < 20) {
            ++ticks;
            // The predicate never holds, so this waits the full 20 ms and gives replies time to
            // come in.
            Pump([] { return false; }, 20);
        }
        // Five more probes of each silent one, then a tick that sends nothing.
        EXPECT_EQ(ticks, 6);
        EXPECT_EQ(fetcher.Start(), 0);
    }
    const std::string text = log.GetText();
    const TftpAddress& found = *map.Find(Node(0x41));
    EXPECT_TRUE(found.legacy);
    EXPECT_EQ(found.firmwareVersion, "3.15");
    EXPECT_EQ(found.hardwareType, 801);
    EXPECT_EQ(Count(text, Node(0x41) + " : attempting non-SNMP protocol.\n"), 1);
    EXPECT_EQ(Count(text, Node(0x41) + " found; using non-SNMP protocol.\n"), 1);
    EXPECT_LT(text.find(Node(0x41) + " : attempting"), text.find(Node(0x41) + " found;"));
    // A 67-byte reply changes nothing, and neither does a 100-byte one or one from a node
    // that is no record.
    for (int n : {0x42, 0x48, 0x4a}) {
        const TftpAddress& wrong = *map.Find(Node(n));
        EXPECT_FALSE(wrong.legacy) << n;
        EXPECT_EQ(wrong.firmwareVersion, "0.00") << n;
        // Record leaves the hardware type alone, so 0 is the value from TftpAddress itself.
        EXPECT_EQ(wrong.hardwareType, 0) << n;
        EXPECT_EQ(Count(text, Node(n) + " found"), 0) << n;
    }
    // Six replies of the wrong length did go out, so 0x48 was ignored for its length and not for
    // want of an answer. Waited for, as the last one may be recorded late.
    EXPECT_TRUE(Pump([&] { return psim.CountLines("\"answer\":\"sent\",\"answer_bytes\":100") == 6; }));
    // The sender's address of a stray reply must not become a new record.
    EXPECT_EQ(map.Find("00000001:00007f000063"), nullptr);
    for (int n : {0x42, 0x43, 0x48, 0x4a}) {
        // One attempt for each of the six ticks, but a single "no response" at the end, even
        // though Start was called once more after giving up.
        EXPECT_EQ(Count(text, Node(n) + " : attempting non-SNMP protocol.\n"), 6) << n;
        EXPECT_EQ(Count(text, Node(n) + " : no response.\n"), 1) << n;
        EXPECT_EQ(psim.CountLines("\"device\":\"" + Node(n) + "\""), 6) << n;
    }
    // Levels 1 and 2, a server already legacy, one not found and one on IP are never probed.
    for (int n : {0x44, 0x45, 0x46, 0x47, 0x49}) {
        EXPECT_EQ(Count(text, Node(n)), 0) << n;
        EXPECT_EQ(psim.CountLines("\"device\":\"" + Node(n) + "\""), 0) << n;
    }
    EXPECT_TRUE(ui::Record().empty());
}

namespace {

// Collects the WPARAM of each status message and still hands the message on to the dialog.
struct Target : ui::CDialog {
    Target() : ui::CDialog("StatusQuery") {}
    std::vector<WPARAM> got;
    LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l) override
    {
        if (msg == kNwStatusMessage) got.push_back(w);
        return ui::CDialog::OnMessage(msg, w, l);
    }
};

}  // namespace

TEST_F(NwStatus, QuerierEndsOnlyOnTheQueriedServersReply)
{
    Psim psim("{\"devices\": [" + Device(0x51, R"(, "status_faults": {"from_node": "00007f000063"})") + "," +
              Device(0x52, R"(, "status_faults": {"from_node": "00007f000063", "then_own": true})") + "]}");
    ASSERT_TRUE(psim.Ready());
    EXPECT_EQ(kNwStatusMessage, 0x0400u + 101);  // WM_USER + 101
    Target target;
    NwNetAddress address;
    ASSERT_TRUE(address.Parse(Node(0x51)));
    ASSERT_TRUE(address.UseStatusPort());
    {
        // Only another node answers: the query goes on.
        NwStatusQuerier querier;
        ASSERT_TRUE(querier.Query(ZuvNotify(&target, kNwStatusMessage, 0), address));
        ASSERT_TRUE(Pump([&] { return psim.CountLines("\"from\":\"00007f000063\"") == 1; }));
        // Once psim has sent the stray reply, 200 ms more let it be handled. Without this wait the
        // empty `got` below would prove nothing.
        Pump([] { return false; }, 200);
        EXPECT_TRUE(target.got.empty());
        EXPECT_TRUE(querier.IsAwaitingReply());
    }
    NwStatusQuerier querier;
    // Just the node changes: the query relies on the status port set after the first Parse.
    ASSERT_TRUE(address.Parse(Node(0x52)));
    ASSERT_TRUE(querier.Query(ZuvNotify(&target, kNwStatusMessage, 0), address));
    ASSERT_TRUE(Pump([&] { return !target.got.empty(); }));
    // A vector with one element of value 0, not an empty one: exactly one notification came, with
    // code 0.
    EXPECT_EQ(target.got, std::vector<WPARAM>{0});
    EXPECT_FALSE(querier.IsAwaitingReply());
    EXPECT_EQ(querier.GetReplyLength(), kNwStatusLength);
    EXPECT_EQ(NwStatusVersion(querier.GetReply()), "3.15");
    // One stray reply from each device. 0x52 then answers under its own node as well, and that
    // reply alone ended the query.
    EXPECT_EQ(psim.CountLines("\"from\":\"00007f000063\""), 2);
    EXPECT_EQ(psim.CountLines("\"from\":\"00007f000052\""), 1);
    // Time for a second notification to turn up, if there were one.
    Pump([] { return false; }, 100);
    EXPECT_EQ(target.got.size(), 1u);
}

TEST(NwStatusVersion, DigitsAndUpperCaseLetter)
{
    struct Case {
        std::uint8_t b[8];
        const char* version;
    };
    // The version starts at byte 4: the major number, two single digits, then a letter or 0 for
    // none. So 10, 0, 7, 'B' gives "10.07B", with the 0 kept, and a small 'h' comes out as 'H'.
    const Case cases[] = {
        {{0, 0, 0, 0, 3, 1, 5, 0}, "3.15"},
        {{0, 0, 0, 0, 3, 4, 2, 'h'}, "3.42H"},
        {{0, 0, 0, 0, 10, 0, 7, 'B'}, "10.07B"},
    };
    for (const Case& c : cases) EXPECT_EQ(NwStatusVersion(c.b), c.version);
}
