// psim over real sockets in the namespace: broadcasts on both transports, the IPX
// tunnel's headers, fault switches, the factory set-up and the password rules.
#include "psim_fixture.h"

#include <quorvel/core/hex.h>

#include <algorithm>
#include <functional>
#include <set>

using namespace psimtest;

namespace {

const char* kProfile = R"({
  "devices": [
    {"ip": "127.0.0.2", "family": "both", "ipx_network": "00000001", "ipx_node": "00007f000002",
     "mac": "00:80:77:00:00:02", "mib_version": "1.3", "password": "pw2"},
    {"ip": "127.0.0.3", "family": "both", "ipx_network": "00000001", "ipx_node": "00007f000003",
     "mac": "00:80:77:00:00:03", "mib_version": "1.1", "password": "pw3"},
    {"ip": "127.0.0.4", "mac": "00:80:77:00:00:04", "password": "pw4"},
    {"family": "ipx", "ipx_network": "00000002", "ipx_node": "00007f000005", "mac": "00:80:77:00:00:05"},
    {"ip": "192.0.0.192", "mac": "00:80:77:01:02:03"},
    {"ip": "192.0.0.192", "mac": "00:80:77:0a:0b:0c"}
  ]
})";

const std::string kSysObjectId = "1.3.6.1.2.1.1.2.0";
const std::string kIfPhys = "1.3.6.1.2.1.2.2.1.6.1";
const std::string kNodeName = "1.3.6.1.4.1.1240.2.3.4.1.1.0";
// A set of the current password here permits later writes; a set of kPassword replaces the
// password and withdraws that permission.
const std::string kVerify = "1.3.6.1.4.1.1240.2.3.4.1.6.0";
const std::string kPassword = "1.3.6.1.4.1.1240.2.3.4.1.7.0";
const std::string kReset = "1.3.6.1.4.1.1240.2.3.4.2.3.0";
const std::string kTimeout = "1.3.6.1.4.1.1240.2.3.4.5.2.7.0";

// Relies on the caller having asked for kIfPhys as the second name. With fewer bindings it returns
// an empty string, so the comparison fails instead of reading past the end.
std::string MacOf(const quorvel::sim::Message& m)
{
    if (m.bindings.size() < 2) return {};
    return quorvel::HexString(m.bindings[1].octets, quorvel::HexCase::Lower, ":");
}

// Builds the 30-byte IPX header by hand, with multi-byte fields high byte first, and puts the SNMP
// message behind it. Bytes left at zero, such as the upper part of the source network, rely on the
// vector's initial fill.
std::vector<std::uint8_t> IpxFrame(std::uint32_t destNet, const std::array<std::uint8_t, 6>& destNode, int mySocket,
                                   const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> f(30 + payload.size(), 0);
    f[0] = f[1] = 0xFF;
    // The length field counts the header as well: a payload of 50 bytes gives 80, stored as 0x00
    // 0x50.
    const std::size_t len = 30 + payload.size();
    f[2] = static_cast<std::uint8_t>(len >> 8);
    f[3] = static_cast<std::uint8_t>(len);
    f[5] = 4;
    // Shifts of 24, 16, 8 and 0 put the high byte first, so network 2 becomes 00 00 00 02.
    for (int i = 0; i < 4; ++i) f[6 + i] = static_cast<std::uint8_t>(destNet >> (24 - 8 * i));
    std::copy(destNode.begin(), destNode.end(), f.begin() + 10);
    // Destination socket 0x900F, the one SNMP uses over IPX. The tests send the frame to the UDP
    // port of the same number.
    f[16] = 0x90;
    f[17] = 0x0F;
    f[21] = 1;  // source network 00000001
    const std::uint8_t me[6] = {0, 0, 0x7f, 0, 0, 1};
    std::copy(me, me + 6, f.begin() + 22);
    // Callers pass their UDP port as the source socket, and the answer must come back to that
    // port.
    f[28] = static_cast<std::uint8_t>(mySocket >> 8);
    f[29] = static_cast<std::uint8_t>(mySocket);
    for (std::size_t i = 0; i < payload.size(); ++i) f[30 + i] = payload[i];
    return f;
}

class PsimNet : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
    // simulator that did not start.
    void SetUp() override { ASSERT_TRUE(sim.Ready()); }
    // A missing answer is recorded as a failure and replaced by a default Message, because the
    // ASSERT macros cannot be used in a function that returns a value.
    quorvel::sim::Message Ask(Udp& udp, const quorvel::sim::Message& request, const char* ip = "127.0.0.4")
    {
        udp.SendTo(quorvel::sim::Encode(request), ip, 161);
        auto m = Decoded(udp.Receive());
        EXPECT_TRUE(m.has_value());
        return m.value_or(quorvel::sim::Message{});
    }
    Psim sim{kProfile};
};

TEST_F(PsimNet, UdpBroadcastReachesEveryIpDeviceFromItsOwnAddress)
{
    Udp udp;
    const auto search = quorvel::sim::Encode(Request(0xA0, {kSysObjectId, kIfPhys}));
    for (const char* to : {"127.255.255.255", "255.255.255.255"}) {
        udp.SendTo(search, to, 161);
        // A multiset keeps repeats, so a device that answered twice would show up instead of
        // merging into one entry.
        std::multiset<std::string> seen;
        for (const Datagram& d : udp.ReceiveCount(5)) {
            auto m = Decoded(d);
            ASSERT_TRUE(m) << "from " << d.FromIp();
            EXPECT_EQ(d.FromPort(), 161);
            EXPECT_EQ(m->bindings.size(), 2u);
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            EXPECT_EQ(quorvel::sim::ArcsText(m->bindings[0].objectId).rfind("1.3.6.1.4.1.2435.", 0), 0u);
            seen.insert(d.FromIp() + " " + MacOf(*m));
        }
        const std::multiset<std::string> want = {"127.0.0.2 00:80:77:00:00:02", "127.0.0.3 00:80:77:00:00:03",
                                                 "127.0.0.4 00:80:77:00:00:04", "192.0.0.192 00:80:77:01:02:03",
                                                 "192.0.0.192 00:80:77:0a:0b:0c"};
        EXPECT_EQ(seen, want) << "broadcast to " << to;
    }
    // One line for each of the two broadcasts, not one for each device reached.
    EXPECT_EQ(sim.CountLines("\"event\":\"broadcast\",\"transport\":\"udp\""), 2);
}

TEST_F(PsimNet, IpxBroadcastRoundTripThroughTheTunnel)
{
    Udp udp;
    const auto payload = quorvel::sim::Encode(Request(0xA0, {kSysObjectId, kIfPhys}));
    const std::array<std::uint8_t, 6> all = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    struct Case {
        std::uint32_t network;
        std::set<std::string> nodes;
    };
    // Network 0 reaches the nodes of every network in the profile, while 1 and 2 reach only their
    // own.
    const Case cases[] = {
        {0, {"127.0.0.2", "127.0.0.3", "127.0.0.5"}},
        {1, {"127.0.0.2", "127.0.0.3"}},
        {2, {"127.0.0.5"}},
    };
    for (const Case& c : cases) {
        udp.SendTo(IpxFrame(c.network, all, udp.Port(), payload), "127.255.255.255", 0x900F);
        std::set<std::string> seen;
        for (const Datagram& d : udp.ReceiveCount(c.nodes.size())) {
            // Guards the fixed header offsets read below.
            ASSERT_GE(d.bytes.size(), 30u);
            const auto& b = d.bytes;
            EXPECT_EQ(d.FromPort(), 0x900F);
            EXPECT_EQ((b[2] << 8) | b[3], static_cast<int>(b.size()));
            // To us: our network, node and socket.
            EXPECT_EQ(b[9], 1);
            EXPECT_TRUE(std::equal(b.begin() + 10, b.begin() + 16, std::begin({0, 0, 0x7f, 0, 0, 1})));
            EXPECT_EQ((b[16] << 8) | b[17], udp.Port());
            // From the device: its node is the address it answered from, its socket 0x900F.
            EXPECT_EQ(b[22], 0);
            EXPECT_EQ(b[24], 0x7f);
            // The last four node bytes spell the IPv4 address: node 00007f000003 must come from
            // 127.0.0.3.
            EXPECT_EQ("127." + std::to_string(b[25]) + "." + std::to_string(b[26]) + "." + std::to_string(b[27]),
                      d.FromIp());
            EXPECT_EQ((b[28] << 8) | b[29], 0x900F);
            // The offset 30 skips the IPX header so that decoding starts at the SNMP message.
            auto m = Decoded(d, 30);
            ASSERT_TRUE(m);
            EXPECT_EQ(MacOf(*m), "00:80:77:00:00:0" + d.FromIp().substr(d.FromIp().size() - 1));
            seen.insert(d.FromIp());
        }
        EXPECT_EQ(seen, c.nodes) << "network " << c.network;
    }
    // A unicast over the tunnel reaches the one node.
    udp.SendTo(IpxFrame(1, {0, 0, 0x7f, 0, 0, 3}, udp.Port(), quorvel::sim::Encode(Request(0xA0, {kNodeName}))),
               "127.0.0.3", 0x900F);
    auto m = Decoded(udp.Receive(), 30);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->bindings[0].octets, "QPS_000003");
    // The pattern stops before the broadcast flag's value so that both kinds count: 3 + 2 + 1
    // requests delivered by the broadcasts, plus the one unicast, make 7.
    EXPECT_EQ(sim.CountLines("\"source\":\"00000001:00007f000001\",\"port\":" + std::to_string(udp.Port()) +
                             ",\"broadcast\":"),
              7);
    EXPECT_EQ(sim.CountLines("\"event\":\"broadcast\",\"transport\":\"ipx\""), 3);
}

TEST_F(PsimNet, FaultSwitchesFromTheControlChannel)
{
    struct Case {
        const char* faults;
        std::function<void(Udp&)> check;
    };
    const auto get = quorvel::sim::Encode(Request(0xA0, {kNodeName}, 99));
    const Case cases[] = {
        {R"({"silent": true})",
         [&](Udp& u) {
             u.SendTo(get, "127.0.0.4", 161);
             EXPECT_FALSE(u.Receive(300));
         }},
        {R"({"duplicate": 1})",
         [&](Udp& u) {
             u.SendTo(get, "127.0.0.4", 161);
             auto all = u.ReceiveCount(2);
             ASSERT_EQ(all.size(), 2u);
             EXPECT_EQ(all[0].bytes, all[1].bytes);
         }},
        {R"({"drop_answer": [1]})",
         [&](Udp& u) {
             u.SendTo(get, "127.0.0.4", 161);
             EXPECT_FALSE(u.Receive(300));
             u.SendTo(get, "127.0.0.4", 161);
             EXPECT_TRUE(Decoded(u.Receive()));
         }},
        {R"({"garble": true})",
         [&](Udp& u) {
             u.SendTo(get, "127.0.0.4", 161);
             auto d = u.Receive();
             ASSERT_TRUE(d);
             EXPECT_FALSE(Decoded(d));
         }},
        {R"({"error_status": 5, "error_index": 1, "error_pdu": "get"})",
         [&](Udp& u) {
             u.SendTo(get, "127.0.0.4", 161);
             auto m = Decoded(u.Receive());
             ASSERT_TRUE(m);
             EXPECT_EQ(m->errorStatus, 5);
             EXPECT_EQ(m->errorIndex, 1);
             EXPECT_EQ(m->requestId, 99);
         }},
        {R"({"binding_count": 3})",
         [&](Udp& u) {
             u.SendTo(quorvel::sim::Encode(Request(0xA0, {kSysObjectId, kIfPhys})), "127.0.0.4", 161);
             auto m = Decoded(u.Receive());
             ASSERT_TRUE(m);
             EXPECT_EQ(m->bindings.size(), 3u);
         }},
        {R"({"max_size": 120})",
         [&](Udp& u) {
             u.SendTo(get, "127.0.0.4", 161);
             EXPECT_EQ(Decoded(u.Receive())->errorStatus, 0);
             // Twelve names of 15 encoded bytes each already take 180 bytes, more than the 120
             // allowed, while a single binding fits.
             std::vector<std::string> many(12, kNodeName);
             u.SendTo(quorvel::sim::Encode(Request(0xA0, many)), "127.0.0.4", 161);
             auto m = Decoded(u.Receive());
             ASSERT_TRUE(m);
             // In SNMPv1 status 1 is tooBig, which blames no single binding, hence index 0.
             EXPECT_EQ(m->errorStatus, 1);
             EXPECT_EQ(m->errorIndex, 0);
         }},
        {R"({"answer_from": "127.0.0.99"})",
         [&](Udp& u) {
             u.SendTo(get, "127.0.0.4", 161);
             auto d = u.Receive();
             ASSERT_TRUE(d);
             EXPECT_EQ(d->FromIp(), "127.0.0.99");
             EXPECT_TRUE(Decoded(d));
         }},
        {R"({"delay_ms": 300})",
         [&](Udp& u) {
             // Taken before sending, so the measured time cannot come out shorter than the delay
             // itself.
             const auto t0 = std::chrono::steady_clock::now();
             u.SendTo(get, "127.0.0.4", 161);
             EXPECT_TRUE(Decoded(u.Receive(3000)));
             // The delay is expected to shrink or grow with this variable: at 0.5 the answer may
             // come after 150 ms.
             const double scale =
                 std::getenv("QUORVEL_TIME_SCALE") ? std::atof(std::getenv("QUORVEL_TIME_SCALE")) : 1.0;
             EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(static_cast<int>(300 * scale)));
         }},
    };
    // Neutral is not zero throughout: binding_count needs -1 and max_size goes back to 1500.
    const char* clear = R"({"silent": false, "duplicate": 0, "drop_answer": [], "garble": false, "error_status": 0,
        "error_pdu": "any", "binding_count": -1, "max_size": 1500, "answer_from": "", "delay_ms": 0})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        // The answer count restarts with each case; otherwise the answers of earlier cases would
        // shift which one drop_answer hits.
        ASSERT_EQ(
            sim.Control(std::string(R"({"device": "127.0.0.4", "reset_count": true, "faults": )") + c.faults + "}"),
            "ok");
        // With a socket for each case, a late answer to an earlier one is not read as this one's.
        Udp udp;
        c.check(udp);
        std::string line = std::string(R"({"device": "127.0.0.4", "faults": )") + clear + "}";
        // The raw string above spans two lines; the newline is removed so that the command goes
        // out as a single line.
        line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
        ASSERT_EQ(sim.Control(line), "ok");
    }
    // An unknown device and an unknown fault name are both refused with an error text, so a
    // misspelt switch cannot pass unnoticed.
    EXPECT_EQ(sim.Control(R"({"device": "127.0.0.77", "faults": {"silent": true}})").rfind("error:", 0), 0u);
    EXPECT_EQ(sim.Control(R"({"device": "127.0.0.4", "faults": {"bogus": 1}})").rfind("error:", 0), 0u);
}

// Both factory devices share an address, so the set-up is broadcast and the MAC inside it picks
// the one that obeys. No password is sent first.
TEST_F(PsimNet, FactoryServerTakesTheSetupOnlyWithItsMacThenAnswersOnItsNewAddress)
{
    auto setup = [](const std::string& mac) {
        quorvel::sim::Binding m;
        quorvel::sim::ParseArcs("1.3.6.1.4.1.1240.2.3.4.5.2.12.0", m.name);
        m.type = 0x04;
        // Each byte takes three characters of the text: i = 3 reads "01" at offset 9 of
        // 00:80:77:01:02:03.
        for (int i = 0; i < 6; ++i) m.octets += static_cast<char>(std::stoi(mac.substr(i * 3, 2), nullptr, 16));
        return quorvel::sim::Encode(SetRequest(
            {Ip("1.3.6.1.4.1.1240.2.3.4.5.2.3.0", "127.0.0.50"), Ip("1.3.6.1.4.1.1240.2.3.4.5.2.4.0", "255.0.0.0"),
             Ip("1.3.6.1.4.1.1240.2.3.4.5.2.5.0", "127.0.0.1"), Integer("1.3.6.1.4.1.1240.2.3.4.5.2.6.0", 7), m}));
    };
    Udp udp;
    udp.SendTo(setup("00:80:77:99:99:99"), "127.255.255.255", 161);
    EXPECT_TRUE(udp.ReceiveAll(300).empty()) << "no device has that MAC";
    udp.SendTo(setup("00:80:77:01:02:03"), "127.255.255.255", 161);
    auto all = udp.ReceiveCount(1);
    ASSERT_EQ(all.size(), 1u);
    // The answer to the set-up still leaves from the old address; the new one counts from the next
    // request on.
    EXPECT_EQ(all[0].FromIp(), "192.0.0.192");
    EXPECT_EQ(Decoded(all[0])->errorStatus, 0);
    // Now it answers at 127.0.0.50, with the address it was given.
    udp.SendTo(quorvel::sim::Encode(Request(0xA0, {"1.3.6.1.4.1.1240.2.3.4.5.2.3.0", kIfPhys})), "127.0.0.50", 161);
    auto d = udp.Receive();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->FromIp(), "127.0.0.50");
    auto m = Decoded(d);
    ASSERT_TRUE(m);
    // 0x32 is 50, and the explicit length keeps the two zero bytes in the string.
    EXPECT_EQ(m->bindings[0].octets, std::string("\x7f\x00\x00\x32", 4));
    EXPECT_EQ(MacOf(*m), "00:80:77:01:02:03");
    // A search now finds it configured; the other factory server stays at 192.0.0.192.
    udp.SendTo(quorvel::sim::Encode(Request(0xA0, {kSysObjectId, kIfPhys})), "127.255.255.255", 161);
    std::set<std::string> from;
    // Still five answers: the device that moved replaces its old entry, and the other factory
    // device keeps its own.
    for (const Datagram& x : udp.ReceiveCount(5)) from.insert(x.FromIp() + " " + MacOf(*Decoded(x)));
    EXPECT_TRUE(from.count("127.0.0.50 00:80:77:01:02:03"));
    EXPECT_TRUE(from.count("192.0.0.192 00:80:77:0a:0b:0c"));
    EXPECT_EQ(sim.CountLines("\"new_address\":\"127.0.0.50\""), 1);
}

// The steps depend on each other: each write succeeds or fails by the verification state the
// earlier ones left behind. Status 4 means that state has ended, status 3 that a value was
// refused.
TEST_F(PsimNet, PasswordChangeAndResetEndTheVerification)
{
    Udp udp;
    EXPECT_EQ(Ask(udp, SetRequest({Octets(kVerify, "pw4")}, 1)).errorStatus, 0);
    EXPECT_EQ(Ask(udp, SetRequest({Integer(kTimeout, 9)}, 2)).errorStatus, 0);
    EXPECT_EQ(Ask(udp, SetRequest({Octets(kPassword, "new4")}, 3)).errorStatus, 0);
    EXPECT_EQ(Ask(udp, SetRequest({Integer(kTimeout, 8)}, 4)).errorStatus, 4) << "the change ends it";
    EXPECT_EQ(Ask(udp, SetRequest({Octets(kVerify, "pw4")}, 5)).errorStatus, 3);
    // Verification and a write may share one request, with the password placed first. This leaves
    // the timeout at 7 for the read below.
    EXPECT_EQ(Ask(udp, SetRequest({Octets(kVerify, "new4"), Integer(kTimeout, 7)}, 6)).errorStatus, 0);
    // A wrong reset guard is badValue and changes nothing; the right one ends the verification.
    auto wrong = Ask(udp, SetRequest({Integer(kTimeout, 6), Integer(kReset, 1)}, 7));
    EXPECT_EQ(wrong.errorStatus, 3);
    EXPECT_EQ(wrong.errorIndex, 2);
    // The 6 stood before the refused binding and still was not stored: a set applies as a whole or
    // not at all.
    EXPECT_EQ(Ask(udp, Request(0xA0, {kTimeout})).bindings[0].integer, 7);
    EXPECT_EQ(Ask(udp, SetRequest({Integer(kReset, 0x5253)}, 8)).errorStatus, 0);
    EXPECT_EQ(Ask(udp, SetRequest({Integer(kTimeout, 5)}, 9)).errorStatus, 4);
    // The password never reads back, and never reaches the log.
    EXPECT_EQ(Ask(udp, Request(0xA0, {kPassword, kVerify})).bindings[0].octets, "");
    EXPECT_EQ(sim.CountLines("new4"), 0);
    EXPECT_EQ(sim.CountLines("pw4"), 0);
    // Only the accepted reset is logged as an action, though two were requested.
    EXPECT_EQ(sim.CountLines("\"actions\":[\"reset\"]"), 1);
    // A wrong community is not answered.
    udp.SendTo(quorvel::sim::Encode(Request(0xA0, {kNodeName}, 1, "public")), "127.0.0.4", 161);
    EXPECT_FALSE(udp.Receive(300));
    // GETNEXT past the last object is noSuchName.
    auto end = Ask(udp, Request(0xA1, {"1.3.6.1.4.1.99999"}));
    EXPECT_EQ(end.errorStatus, 2);
    EXPECT_EQ(end.errorIndex, 1);
}

}  // namespace
