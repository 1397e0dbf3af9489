// The status poll against psim over real sockets.

#include "quorvel/admin/testing/conversations.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/core/strings.h"
#include "quorvel/admin/model/snmp/snmp_status_fetcher.h"
#include "quorvel/ui/services.h"

#include <gtest/gtest.h>

namespace convtest = quorvel::admin::convtest;

using namespace quorvel;
using namespace quorvel::admin;
using convtest::Pump;

namespace {

using convtest::Transport;

// Polls simulated printers with SnmpStatusFetcher and checks both the address records it fills in
// and the lines it logs. A test builds a TftpAddressMap, gives it to a fetcher with a log, an
// address family and a budget, and calls Poll to send the requests. Where a simulator runs, it
// must be ready before the first poll, and Pump then runs the event loop so that answers are taken
// in. The map is the shared state: the fetcher changes found, queryLevel and the printer fields in
// its records, and the tests watch them through references into the map.
TftpAddress New(const Transport& t, int n)
{
    const std::string a = t.Address(n);
    return TftpAddress(a, t.family, "", a, "", 0, "", "", "", "", "", "", false, false, 0, 0);
}

// The search goes on one character after the start of the last match, so overlapping matches
// count: "aa" is found twice in "aaa".
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Counts the get requests that the simulator itself recorded for a device. All three fragments
// must stand in the same event line, so a get over another transport does not count.
int Requests(const convtest::Psim& psim, const Transport& t, const std::string& device)
{
    int n = 0;
    for (const auto& l : psim.EventLines())
        n += l.find("\"device\":\"" + device + "\"") != std::string::npos &&
             l.find("\"pdu\":\"get\"") != std::string::npos && l.find(t.EventTransport()) != std::string::npos;
    return n;
}

std::string Sending(const Transport& t, int index, const std::string& address)
{
    return "Sending query " + std::to_string(index) + " to " + address + "/ " + t.port;
}

class StatusPoll : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override
    {
        convtest::App();
        ui::UseScript({});
    }
};

}  // namespace

// The tests run once per transport, so their bodies take address, port and family from the
// parameter and do not assume IP.
INSTANTIATE_TEST_SUITE_P(Transports, StatusPoll, ::testing::ValuesIn(convtest::kTransports), convtest::TransportName);

TEST_P(StatusPoll, LevelsAndFaults)
{
    const Transport& t = GetParam();
    // Device 2 answers in full, device 3 answers with 13 bindings where the plain level 2 request
    // carries 12, and device 4 never answers. The panel text is 70 characters long so that the cut
    // to 64 can be seen.
    convtest::Psim psim("{\"devices\": [{" + t.DeviceKeys(2) +
                        R"(, "mac": "00:80:77:00:00:02", "name": "QPS_2", "location": "Lab 2",
         "contact": "Operator", "hardware_type": 1025, "firmware_version": "3.50", "mib_version": "1.3",
         "front_panel": ")" +
                        std::string(70, 'P') + R"("},
        {)" + t.DeviceKeys(3) +
                        R"(, "faults": {"binding_count": 13}},
        {)" + t.DeviceKeys(4) +
                        R"(, "faults": {"silent": true}}]})");
    ASSERT_TRUE(psim.Ready());
    const std::string full2 = t.Address(2), wrong3 = t.Address(3), silent4 = t.Address(4);
    TftpAddressMap map;
    for (int n : {2, 3, 4}) map.AddCopy(New(t, n));
    // A record of the other family is never asked.
    const Transport& other = convtest::kTransports[t.Ipx() ? 0 : 1];
    map.AddCopy(New(other, 9));
    Log log;
    // A budget of 1000 is far above the number of records, so no record has to wait for its turn
    // in this test.
    SnmpStatusFetcher fetcher(log, map, t.family, 1000);
    EXPECT_EQ(fetcher.GetRequest(0).IsValid() && fetcher.GetRequest(1).IsValid() && fetcher.GetRequest(2).IsValid(),
              true);
    // Four records are in the map, but the one of the other family is not counted.
    EXPECT_EQ(fetcher.Poll(), 3);
    const TftpAddress& full = *map.Find(full2);
    // Poll only sends. The answer is handled while Pump runs the event loop, and the reference
    // into the map then shows the change.
    ASSERT_TRUE(Pump([&] { return full.found; }, 5000)) << log.GetText();
    // The first and largest question was answered, so the level was never lowered from 2.
    EXPECT_EQ(full.queryLevel, 2);
    EXPECT_EQ(full.tries, 0);
    EXPECT_EQ(full.nodeName, "QPS_2");
    EXPECT_EQ(full.location, "Lab 2");
    EXPECT_EQ(full.contact, "Operator");
    EXPECT_EQ(full.macAddress, "00:80:77:00:00:02");
    EXPECT_EQ(full.hardwareType, 1025);
    EXPECT_EQ(full.firmwareVersion, "3.50");
    EXPECT_TRUE(full.mibVersion.Equals(1, 3));
    EXPECT_EQ(full.frontPanel, std::string(64, 'P'));  // a longer display text is cut
    if (!t.Ipx()) {
        EXPECT_EQ(full.tcpIpAddress, "127.0.0.2");
    }
    // Waits for the first wrong answer, so that the loop below starts with as many answers judged
    // as requests sent.
    ASSERT_TRUE(Pump([&] { return log.GetText().find("wrong number") != std::string::npos; }, 5000));

    // The silent one: six requests in six polls, then given up on the seventh, once.
    // Each poll waits for the 13-binding answer to its request, so every answer is judged.
    for (int poll = 2; poll <= 8; ++poll) {
        fetcher.Poll();
        EXPECT_TRUE(Pump(
            [&] {
                // If a poll sends this device nothing, the two counts are equal already and the
                // wait ends at once.
                return Count(log.GetText(), wrong3 + " : wrong number of VBs 13") ==
                       Count(log.GetText(), Sending(t, 2, wrong3));
            },
            3000));
    }
    const std::string text = log.GetText();
    // Poll 1 above and polls 2 to 6 send the six requests, poll 7 gives up, and poll 8 shows that
    // the message is not repeated.
    EXPECT_EQ(Count(text, silent4 + " : no response."), 1);
    EXPECT_EQ(Count(text, Sending(t, 2, silent4)), 6);
    EXPECT_EQ(map.Find(silent4)->queryLevel, -1);
    // The log tells what was sent, while this asks the simulator what arrived, which it may record
    // a little later.
    EXPECT_TRUE(Pump([&] { return Requests(psim, t, silent4) == 6; }, 5000));
    EXPECT_EQ(Count(text, wrong3 + " : wrong number of VBs 13"), Count(text, Sending(t, 2, wrong3))) << text;
    EXPECT_GE(Count(text, wrong3 + " : wrong number of VBs 13"), 1) << text;
    EXPECT_FALSE(map.Find(wrong3)->found);
    // Found on the first poll, device 2 gets no further request in the seven polls that follow.
    EXPECT_EQ(Count(text, Sending(t, 2, full2)), 1);
    EXPECT_EQ(Count(text, full2 + " : found, level 2"), 1);
    EXPECT_EQ(text.find(other.Address(9)), std::string::npos);
}

// An error answer lowers queryLevel by one and the next poll asks the smaller question: level 2 on
// poll 1, level 1 on poll 2, level 0 on poll 3, which is answered.
TEST_P(StatusPoll, SmallerQuestionsAfterErrors)
{
    // No private MIB: errors for requests 2 and 1, then level 0.
    const Transport& t = GetParam();
    convtest::Psim psim("{\"devices\": [{" + t.DeviceKeys(2) +
                        ", \"mib_version\": \"0.0\", \"front_panel\": \"READY\"}]}");
    ASSERT_TRUE(psim.Ready());
    TftpAddressMap map;
    map.AddCopy(New(t, 2));
    Log log;
    SnmpStatusFetcher fetcher(log, map, t.family, 1000);
    const TftpAddress& r = *map.Find(t.Address(2));
    int polls = 0;
    // The limit of six polls ends the loop if the record is never found.
    while (!r.found && polls < 6) {
        const int level = r.queryLevel;
        fetcher.Poll();
        ++polls;
        // Waits for the level to move from the value read before the poll. Polling again sooner
        // would raise the count above the three expected below.
        Pump([&] { return r.queryLevel != level || r.found; }, 3000);
    }
    ASSERT_TRUE(r.found) << log.GetText();
    EXPECT_EQ(polls, 3);
    EXPECT_EQ(r.queryLevel, 0);
    // The level 0 answer leaves the version unknown but still brings the panel text.
    EXPECT_FALSE(r.mibVersion.IsKnown());
    EXPECT_EQ(r.frontPanel, "READY");
}

// With a budget of 5, the first five records take every place for six polls, 30 requests in all,
// and the other fifteen get none. No Pump is needed because Poll writes the log lines itself.
TEST_P(StatusPoll, BudgetServesTheFirstRecords)
{
    // Twenty records where nobody answers.
    const Transport& t = GetParam();
    TftpAddressMap map;
    for (int i = 0; i < 20; ++i) map.AddCopy(New(t, 0x301 + i));
    Log log;
    SnmpStatusFetcher fetcher(log, map, t.family, 5);
    for (int poll = 0; poll < 6; ++poll) EXPECT_EQ(fetcher.Poll(), 5);
    const std::string text = log.GetText();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const std::string line = Sending(t, 2, t.Address(0x301 + i));
        EXPECT_EQ(Count(text, line), i < 5 ? 6 : 0);
    }
    // The seventh poll gives the first five up and serves the next five.
    log.Reset();
    // Giving up a record uses none of the budget: the same poll logs five give-ups and still sends
    // five requests. 0x306 is the first record of the second five, and 0x30b is the first one
    // after them.
    EXPECT_EQ(fetcher.Poll(), 5);
    EXPECT_EQ(Count(log.GetText(), " : no response."), 5);
    EXPECT_EQ(Count(log.GetText(), Sending(t, 2, t.Address(0x306))), 1);
    EXPECT_EQ(Count(log.GetText(), Sending(t, 2, t.Address(0x30b))), 0);
    // Given up means level -1: later polls pass over those records from the start.
    log.Reset();
    EXPECT_EQ(fetcher.Poll(), 5);
    // The search text names no level, so a request of any size to a given-up record would be
    // found.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Count(log.GetText(), " to " + t.Address(0x301 + i) + "/"), 0) << i;
    EXPECT_EQ(Count(log.GetText(), Sending(t, 2, t.Address(0x306))), 1);
}

// Brand mode adds two bindings to the level 2 request (12 to 14) and one to level 1 (10 to 11),
// and leaves level 0 at 5.
TEST_P(StatusPoll, BrandModeAsksForTheModelToo)
{
    const Transport& t = GetParam();
    convtest::Psim psim("{\"devices\": [{" + t.DeviceKeys(2) + R"(, "device_id": "MFG:Quorvel;MDL:QL-5380N series;",
         "description": "Quorvel QL-6610Ce"}]})");
    ASSERT_TRUE(psim.Ready());
    for (bool brand : {false, true}) {
        SCOPED_TRACE(brand ? "brand mode" : "plain");
        quorvel::strings::Table table;
        table.Parse(brand ? "1314\tQuorvel\n" : "1314\tOther\n");
        // The table has to be in place before the fetcher is made, since the requests it holds
        // depend on the mode.
        SetAdminStringsForTest(&table);
        ASSERT_EQ(IsBrandMode(), brand);
        TftpAddressMap map;
        map.AddCopy(New(t, 2));
        Log log;
        SnmpStatusFetcher fetcher(log, map, t.family, 1000);
        snmp::Pdu pdu;
        snmp::OctetStr community;
        ASSERT_TRUE(fetcher.GetRequest(2).Unload(pdu, community));
        EXPECT_EQ(pdu.GetVbCount(), brand ? 14u : 12u);
        ASSERT_TRUE(fetcher.GetRequest(1).Unload(pdu, community));
        EXPECT_EQ(pdu.GetVbCount(), brand ? 11u : 10u);
        ASSERT_TRUE(fetcher.GetRequest(0).Unload(pdu, community));
        EXPECT_EQ(pdu.GetVbCount(), 5u);
        EXPECT_EQ(fetcher.Poll(), 1);
        const TftpAddress& r = *map.Find(t.Address(2));
        EXPECT_TRUE(Pump([&] { return r.found; }, 5000));
        EXPECT_EQ(r.queryLevel, 2);
        // hrDeviceDescr comes last and overrides the port's device ID.
        EXPECT_EQ(r.printerType, brand ? "Quorvel QL-6610Ce" : "");
        // The table is local to one round of the loop, so the pointer is cleared at the end of the
        // round, before the table is destroyed.
        SetAdminStringsForTest(nullptr);
    }
}
