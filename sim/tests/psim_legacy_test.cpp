// psim's legacy side from outside, through the platform's own IPX and SPX: the command
// server's login, reads, writes, reset and reload, its switches, and the status reply on
// socket 0x600C.
#include "psim_fixture.h"

#include <quorvel/admin/model/device_constants.h>
#include <quorvel/net/winsock.h>
#include <quorvel/testing/capture.h>

#include <cstring>

using namespace psimtest;
namespace qn = quorvel::net;

namespace {

// Starts psim with three IPX devices and talks to them through the platform's socket calls,
// comparing the replies byte by byte with this profile. Spx carries the command server's packets,
// most tests logging in before they send operations; Ipx carries the one-byte status query and its
// reply. Control changes a running device's faults, and CountLines checks what psim wrote to its
// event log. The expected values in the tests come from the fields here, so a change to the
// profile has to be carried into them.
const char* kProfile = R"({
  "devices": [
    {"family": "ipx", "ipx_network": "00000001", "ipx_node": "00007f000021", "mac": "00:80:77:00:00:21",
     "name": "OLD_21", "legacy": true, "password": "secret", "firmware_version": "3.42h", "hardware_type": 801,
     "status": {"serial_number": 123456, "queue_size": 7, "protocol_code": 2, "text": "ONLINE"},
     "command": {
       "tcpip": {"address": "10.1.2.3", "mask": "255.255.0.0", "gateway": "10.1.0.1", "timeout": 9,
                 "boot_tries": 4, "method": 5, "rarp_gateway": true},
       "supported": ["tcpip", "netware", "nds"], "enabled": ["netware"],
       "services": [
         {"name": "OLD_21_P1", "port": 1, "protocols": ["netware"], "remote_printer": 3, "server_mode": 1,
          "servers": ["FS_B", "FS_A"], "nds_tree": "TREE", "nds_context": "OU=X"},
         {"name": "LPT", "port": 3, "protocols": ["tcpip"]}],
       "ports": ["P1", "P2"]}},
    {"family": "ipx", "ipx_network": "00000001", "ipx_node": "00007f000022", "legacy": true,
     "firmware_version": "3.15"},
    {"family": "ipx", "ipx_network": "00000001", "ipx_node": "00007f000023", "mib_version": "1.3"}
  ]
})";

using Bytes = std::vector<std::uint8_t>;

// One SPX connection of the platform to a device's command socket.
class Spx {
public:
    // Connection n of a device listens on socket 0x400C + 16 * n: 0 gives 0x400C, 1 gives 0x401C
    // and 3 gives 0x403C. The result of the connect is kept for Connected() instead of being
    // checked here.
    Spx(const char* node, int n)
    {
        s_ = qn::OpenSocket(qn::WS_AF_IPX, qn::WS_SOCK_STREAM, qn::NSPROTO_SPX);
        qn::SOCKADDR to{};
        EXPECT_TRUE(
            qn::ParseIpxAddr(std::string("00000001:") + node, static_cast<std::uint16_t>(0x400C + 16 * n), &to));
        connected_ = qn::Connect(s_, &to, sizeof(qn::SOCKADDR_IPX)) == 0;
        const std::uint32_t ms = 3000;
        qn::SetSockOpt(s_, qn::WS_SOL_SOCKET, qn::WS_SO_RCVTIMEO, &ms, sizeof ms);
    }
    ~Spx() { qn::CloseSocket(s_); }
    bool Connected() const { return connected_; }
    void Send(const Bytes& b)
    {
        ASSERT_EQ(qn::Send(s_, b.data(), static_cast<int>(b.size()), 0), static_cast<int>(b.size()));
    }
    // One packet; empty with `ended` set at the end of the stream, empty alone on a time-out.
    Bytes Packet(bool* ended = nullptr, int waitMs = 3000)
    {
        if (ended) *ended = false;
        if (qn::WaitReadable(s_, waitMs) != 1) return {};
        // Larger than the biggest reply these tests provoke, 10050 bytes, so a packet arrives
        // whole in one call.
        Bytes b(70000);
        const int n = qn::Recv(s_, b.data(), static_cast<int>(b.size()), 0);
        // The end of the stream is an error with WSAEDISCON, whereas an empty packet is a
        // successful read of 0 bytes. Both return an empty vector, and `ended` is what tells them
        // apart.
        if (n == qn::SOCKET_ERROR && qn::WSAGetLastError() == qn::WSAEDISCON && ended) *ended = true;
        b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return b;
    }
    // Fits operations that answer with one packet. After a write that has no reply it would sit
    // out the whole wait, so such writes go through Send.
    Bytes Ask(const Bytes& request)
    {
        Send(request);
        return Packet();
    }
    // A login is 19 bytes: 0xBF, 0x01, then the password from offset 2, padded with zeros and cut
    // at 16 characters. The reply is a single byte, 0 for accepted and 1 for refused.
    void Login(const std::string& password, std::uint8_t expect = 0)
    {
        Bytes b(19, 0);
        b[0] = 0xBF;
        b[1] = 0x01;
        std::memcpy(b.data() + 2, password.data(), std::min<std::size_t>(password.size(), 16));
        EXPECT_EQ(Ask(b), Bytes{expect});
    }

private:
    qn::SOCKET s_;
    bool connected_ = false;
};

// Reads a fixed-width field as text, stopping at the first zero, after n bytes or at the end of
// the packet, so a short packet gives shorter text instead of a read past its end.
std::string Text(const Bytes& b, std::size_t at, std::size_t n)
{
    std::string s;
    for (std::size_t i = at; i < at + n && i < b.size() && b[i]; ++i) s += static_cast<char>(b[i]);
    return s;
}

// Big-endian: the bytes 04 28 give 0x0428. There is no bounds check, so callers assert the
// packet's size first.
unsigned U16(const Bytes& b, std::size_t at) { return (unsigned(b[at]) << 8) | b[at + 1]; }

// gtest builds a new fixture for each test, so each has a psim of its own, with fresh faults and
// an event log whose line counts start at zero. Device 21 has a password, services and status
// values, device 22 has neither password nor services, and device 23 has a MIB version in place of
// the legacy side. A failed ASSERT in SetUp keeps the test body from running.
class Legacy : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(psim.Ready()); }
    Psim psim{kProfile};
};

}  // namespace

TEST_F(Legacy, LoginGatesEveryOperation)
{
    Spx c("00007f000021", 0);
    ASSERT_TRUE(c.Connected());
    // Before a login the operation is turned down with the single byte 1, and the connection stays
    // usable for the next attempt.
    EXPECT_EQ(c.Ask({0xC2}), Bytes{1});
    c.Login("wrong", 1);
    EXPECT_EQ(c.Ask({0xC2}), Bytes{1});
    c.Login("secret", 0);
    EXPECT_EQ(c.Ask({0xC2}).size(), 17u);
    // The password never shows in the log, and a login packet is never dumped.
    for (const std::string& e : psim.EventLines()) {
        EXPECT_EQ(e.find("secret"), std::string::npos) << e;
        // The same password as hex digits, the form a packet dump would give it.
        EXPECT_EQ(e.find("736563726574"), std::string::npos) << e;
    }
    EXPECT_EQ(psim.CountLines("\"login\":\"refused\""), 1);
    // Two logins have been sent so far, one refused and one accepted, and both are logged with the
    // password masked.
    EXPECT_EQ(psim.CountLines("\"password\":\"***\""), 2);
    // A device without a password takes operations at once; an empty login matches.
    Spx open("00007f000022", 0);
    EXPECT_EQ(open.Ask({0xCD, 0x01}).size(), 33u);
    open.Login("", 0);
}

// An empty packet is a request of no bytes: logged, left unanswered, and the connection goes on.
TEST_F(Legacy, AnEmptyPacketIsNotTheEnd)
{
    Spx c("00007f000021", 0);
    c.Send({});
    // Nothing is read in between: a reply to the empty packet would be taken for the login's and
    // fail the comparison there.
    c.Login("secret");
    EXPECT_EQ(c.Ask({0xC2}).size(), 17u);
    EXPECT_EQ(psim.CountLines("\"bytes\":0,"), 1);
    EXPECT_EQ(psim.CountLines("\"event\":\"closed\""), 0);
}

// Reads the settings of the whole device on connection 0 and checks them at their offsets. List
// operations take an index from 0 and answer the single byte 1 once it is past the end.
TEST_F(Legacy, DeviceWideReadsFollowTheLayouts)
{
    Spx c("00007f000021", 0);
    c.Login("secret");
    const Bytes tcp = c.Ask({0xC2});
    ASSERT_EQ(tcp.size(), 17u);
    // Address, mask and gateway take four bytes each, followed by the timeout at 12 and the boot
    // tries at 13; the method is at 16.
    EXPECT_EQ(Bytes(tcp.begin(), tcp.begin() + 12), (Bytes{10, 1, 2, 3, 255, 255, 0, 0, 10, 1, 0, 1}));
    EXPECT_EQ(tcp[12], 9);
    EXPECT_EQ(tcp[13], 4);
    EXPECT_EQ(tcp[15], 0x02);
    EXPECT_EQ(tcp[16], 5);
    const Bytes masks = c.Ask({0xD3, 0x01});
    ASSERT_EQ(masks.size(), 6u);
    // The supported set holds three protocols, 0x0400 + 0x0020 + 0x0008. The enabled set below has
    // netware alone, which makes that one 0x0008.
    EXPECT_EQ(U16(masks, 2), 0x0428u);
    EXPECT_EQ(U16(masks, 4), 0x0008u);
    const Bytes name = c.Ask({0xCD, 0x01});
    ASSERT_EQ(name.size(), 33u);
    // The 32-byte name field starts after one leading byte, which makes 33.
    EXPECT_EQ(Text(name, 1, 32), "OLD_21");
    const Bytes first = c.Ask({0xCA, 0});
    ASSERT_EQ(first.size(), 41u);
    // The name's length, 9 for OLD_21_P1; the name follows at 1 and the port is at 34. The
    // protocol byte at 35 is coded differently from the masks above: netware is 0x04 here.
    EXPECT_EQ(first[0], 9);
    EXPECT_EQ(Text(first, 1, 9), "OLD_21_P1");
    EXPECT_EQ(first[34], 1);
    EXPECT_EQ(first[35], 0x04);
    EXPECT_EQ(first[40], 3);
    EXPECT_EQ(c.Ask({0xCA, 1})[34], 3);
    EXPECT_EQ(c.Ask({0xCA, 2}), Bytes{1});  // the list ends
    const Bytes port = c.Ask({0xC0, 1});
    ASSERT_EQ(port.size(), 16u);
    EXPECT_EQ(port[0], 0);
    EXPECT_EQ(port[1], 2);
    // Index 1 is the second of the profile's two ports, so index 2 below is already past the end.
    EXPECT_EQ(Text(port, 2, 2), "P2");
    EXPECT_EQ(port[7], 1);
    EXPECT_EQ(c.Ask({0xC0, 2}), Bytes{1});
    EXPECT_EQ(c.Ask({0xCC, 0x01, 1}), Bytes{1});  // no service strings
    EXPECT_EQ(c.Ask({0xBE}).size(), 34u);
    EXPECT_EQ(c.Ask({0xD6, 0x01}).size(), 40u);
    // A service operation has no place on connection 0.
    EXPECT_EQ(c.Ask({0x01}), Bytes{1});
    EXPECT_EQ(psim.CountLines("\"event\":\"accept\",\"source\""), 1);
    EXPECT_EQ(psim.CountLines("\"socket\":\"0x400C\",\"conn_id\":1,\"event\":\"accept\""), 1);
}

// Connection n serves the service on port n. The test reads port 1's NetWare settings, overwrites
// them and reads them again, then tries port 3, whose service is a tcpip one.
TEST_F(Legacy, ServiceConnectionsServeTheirNetwareService)
{
    Spx c("00007f000021", 1);
    ASSERT_TRUE(c.Connected());
    c.Login("secret");
    const Bytes nw = c.Ask({0x01});
    // The first server's name lies in the 80-byte part at offset 4, and each further server adds
    // 50 bytes. Servers come in the profile's order, FS_B before FS_A.
    ASSERT_EQ(nw.size(), 80u + 50u);
    EXPECT_EQ(nw[1], 1);
    EXPECT_EQ(nw[52], 3);
    EXPECT_EQ(Text(nw, 4, 48), "FS_B");
    EXPECT_EQ(Text(nw, 80, 50), "FS_A");
    const Bytes tree = c.Ask({0xDA, 0x01});
    ASSERT_EQ(tree.size(), 4u + 5u);
    // The length at offset 2 counts the closing zero, so TREE gives 5.
    EXPECT_EQ(U16(tree, 2), 5u);
    EXPECT_EQ(Text(tree, 4, 5), "TREE");
    const Bytes context = c.Ask({0xDB, 0x01});
    ASSERT_EQ(context.size(), 4u + 10u);
    // The context has two bytes per character, low byte first: OU=X and its closing zero make 5
    // characters, or 10 bytes. Counted from offset 4, X is the fourth character and lands at 10.
    EXPECT_EQ(U16(context, 2), 10u);
    EXPECT_EQ(context[4], 'O');
    EXPECT_EQ(context[5], 0);
    EXPECT_EQ(context[10], 'X');
    // Writes of the service, read back.
    Bytes names(388, 0);
    names[0] = 0x02;
    names[1] = 0;
    // Fields of the write lie two bytes earlier than in the reply: the name goes in at 2 and is
    // read at 4, the printer number goes in at 50 and is read at 52.
    std::memcpy(names.data() + 2, "FS_C", 4);
    names[50] = 9;
    c.Send(names);
    // The write has no reply, so the next packet on the connection belongs to this read.
    const Bytes back = c.Ask({0x01});
    ASSERT_EQ(back.size(), 76u);
    EXPECT_EQ(back[1], 0);
    EXPECT_EQ(back[52], 9);
    EXPECT_EQ(Text(back, 4, 48), "FS_C");
    // Port 3's service is not a NetWare one; its socket is there all the same.
    Spx three("00007f000021", 3);
    ASSERT_TRUE(three.Connected());
    three.Login("secret");
    EXPECT_EQ(three.Ask({0x01}), Bytes{1});
    EXPECT_EQ(psim.CountLines("\"socket\":\"0x401C\",\"conn_id\":1,\"event\":\"accept\""), 1);
    // The id is 2 although this is the first connection on socket 0x403C: the numbering runs on
    // across the sockets.
    EXPECT_EQ(psim.CountLines("\"socket\":\"0x403C\",\"conn_id\":2,\"event\":\"accept\""), 1);
}

TEST_F(Legacy, WritesAreStoredWithoutReplyAndChosenOnesDropped)
{
    // The fault picks out one write by its operation number; of those below, the 0xCE one is lost
    // and reads back empty.
    ASSERT_EQ(psim.Control(R"({"device": "00000001:00007f000021", "command_faults": {"drop_write": 32}})"), "ok");
    Spx c("00007f000021", 0);
    c.Login("secret");
    Bytes name(34, 0);
    name[0] = 0xCD;
    std::memcpy(name.data() + 2, "RENAMED", 7);
    c.Send(name);
    Bytes banyan(67, 0);
    banyan[0] = 0xCE;
    std::memcpy(banyan.data() + 2, "LOGIN", 5);
    c.Send(banyan);
    // Two leading bytes, the operation and the index, come before the 41-byte entry that 0xCA
    // returns. Hence the `2 +` offsets: the port at 34 of the entry is at 36 of the packet.
    Bytes entry(43, 0);
    entry[0] = 0xCB;
    entry[1] = 1;
    entry[2] = 3;
    std::memcpy(entry.data() + 3, "NEW", 3);
    entry[2 + 34] = 5;  // a new port: psim listens there from now on
    entry[2 + 35] = 0x04;
    c.Send(entry);
    // The writes give no sign of success themselves, so each is checked by a read on the same
    // connection.
    EXPECT_EQ(Text(c.Ask({0xCD, 0x01}), 1, 32), "RENAMED");
    EXPECT_EQ(Text(c.Ask({0xCE, 0x01}), 1, 65), "");
    EXPECT_EQ(c.Ask({0xCA, 1})[34], 5);
    Spx five("00007f000021", 5);
    EXPECT_TRUE(five.Connected());
    // A reset with the guard bytes, and one without.
    c.Send({0xD4, quorvel::admin::device::kCommandResetGuard[0], quorvel::admin::device::kCommandResetGuard[1]});
    c.Send({0xD4, 0, 0});
    // An answered read shows that the connection outlives both reset packets, and it comes after
    // them, ahead of the log counts below.
    EXPECT_EQ(c.Ask({0xBE}).size(), 34u);
    // The head is the packet's first two bytes. In cd00 the second byte is 0 for a write, while
    // the read sent above would be cd01.
    EXPECT_EQ(psim.CountLines(OpText(quorvel::sim::kOpWriteServerName) + ",\"head\":\"cd00\""), 1);
    // Five writes were sent. One is dropped and one has a bad guard, which leaves three stored:
    // the name, the service entry and the guarded reset.
    EXPECT_EQ(psim.CountLines("\"write\":\"stored\""), 3);
    EXPECT_EQ(psim.CountLines(OpText(quorvel::sim::kOpWriteBanyanLogin) + ",\"head\":\"ce00\""), 1);
    EXPECT_EQ(psim.CountLines("\"write\":\"dropped\""), 1);
    EXPECT_EQ(psim.CountLines("\"action\":\"reset\""), 1);
    EXPECT_EQ(psim.CountLines("\"write\":\"bad guard\""), 1);
}

// A reload packet with the right guard byte ends the connection without any reply; with a wrong
// one it gets the refusal byte 1 and the connection goes on.
TEST_F(Legacy, ReloadIsLoggedAndEndsTheConnection)
{
    Spx c("00007f000021", 0);
    c.Login("secret");
    Bytes reload(65, 0);
    reload[0] = 0xC9;
    // The server's address fills bytes 2 to 5, so setting the first and last gives 127.0.0.9. The
    // file name starts at 6, the host name at 39, and the guard is the final byte, at 64.
    reload[2] = 127;
    reload[5] = 9;
    std::memcpy(reload.data() + 6, "firmware.bin", 12);
    std::memcpy(reload.data() + 39, "NWHOST", 6);
    reload[64] = quorvel::admin::device::kReloadPacketGuard;
    c.Send(reload);
    bool ended = false;
    EXPECT_TRUE(c.Packet(&ended).empty());
    EXPECT_TRUE(ended);
    EXPECT_EQ(psim.CountLines(
                  "\"reload\":\"accepted\",\"address\":\"127.0.0.9\",\"file\":\"firmware.bin\",\"host\":\"NWHOST\""),
              1);
    EXPECT_EQ(psim.CountLines("\"event\":\"closed\",\"by\":\"psim\""), 1);
    // A packet without the guard is refused and the connection stays.
    Spx d("00007f000021", 0);
    d.Login("secret");
    reload[64] = 0;
    EXPECT_EQ(d.Ask(reload), Bytes{1});
    EXPECT_EQ(psim.CountLines("\"reload\":\"refused\""), 1);
}

// Turns on one fault of the command server after another, with a new connection for each. A switch
// keeps its value until a later Control changes it, so the blocks depend on their order and each
// one first undoes what would disturb it.
TEST_F(Legacy, SwitchesOfTheCommandServer)
{
    // An unfinished JSON text: every use appends the switches and the brace that closes the outer
    // object.
    const std::string device = R"({"device": "00000001:00007f000021", "command_faults": )";
    {
        ASSERT_EQ(psim.Control(device + R"({"split_at": 10, "split_pause_ms": 50, "ops": [4]}})"), "ok");
        Spx c("00007f000021", 0);
        c.Login("secret");
        c.Send({0xC2});
        EXPECT_EQ(c.Packet().size(), 10u);
        // The 17-byte reply is split after 10 bytes, so 7 remain. The `ops` list limits the fault
        // to operation 4, which 0xC2 is.
        EXPECT_EQ(c.Packet().size(), 7u);
        EXPECT_EQ(c.Ask({0xCD, 0x01}).size(), 33u);  // other operations whole
    }
    {
        // `ops` is still [4] from the block before, so the login keeps its one-byte reply and just
        // the 0xC2 reply grows.
        ASSERT_EQ(psim.Control(device + R"({"split_at": 0, "oversize": 10050}})"), "ok");
        Spx c("00007f000021", 0);
        c.Login("secret");
        EXPECT_EQ(c.Ask({0xC2}).size(), 10050u);
    }
    {
        ASSERT_EQ(psim.Control(device + R"({"oversize": 0, "ops": [], "close_after_login": true}})"), "ok");
        Spx c("00007f000021", 0);
        // The login packet is written out because Login() expects a reply byte, and here the
        // stream ends in its place.
        c.Send({0xBF, 0x01, 's', 'e', 'c', 'r', 'e', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        bool ended = false;
        EXPECT_TRUE(c.Packet(&ended).empty());
        EXPECT_TRUE(ended);
    }
    {
        // An empty packet ahead of the reply: a packet of its own, not the end.
        ASSERT_EQ(psim.Control(device + R"({"close_after_login": false, "empty_first": true, "ops": [4]}})"), "ok");
        Spx c("00007f000021", 0);
        c.Login("secret");
        c.Send({0xC2});
        // Starts as true so that the check below proves Packet cleared it.
        bool ended = true;
        EXPECT_TRUE(c.Packet(&ended).empty());
        EXPECT_FALSE(ended);
        EXPECT_EQ(c.Packet().size(), 17u);
        EXPECT_EQ(psim.CountLines("\"empty_first\":true"), 1);
        ASSERT_EQ(psim.Control(device + R"({"empty_first": false, "ops": []}})"), "ok");
    }
    {
        ASSERT_EQ(psim.Control(device + R"({"close_after_login": false, "silent": true}})"), "ok");
        Spx c("00007f000021", 0);
        c.Send({0xC2});
        bool ended = true;
        // Without the fault this request would be refused with a byte, since there was no login.
        // Silence within 300 ms and no end of stream show that the connection is merely quiet.
        EXPECT_TRUE(c.Packet(&ended, 300).empty());
        EXPECT_FALSE(ended);
    }
    {
        ASSERT_EQ(psim.Control(device + R"({"silent": false, "stale_bytes": 5, "stale_pause_ms": 10}})"), "ok");
        Spx c("00007f000021", 0);
        c.Login("secret");
        // No request was sent after the login, so these five filler bytes are a packet psim sends
        // unasked.
        EXPECT_EQ(c.Packet(), Bytes(5, 0xEE));
    }
    {
        ASSERT_EQ(psim.Control(device + R"({"stale_bytes": 0, "keep_sending": true, "keep_sending_ms": 5}})"), "ok");
        Spx c("00007f000021", 0);
        c.Login("secret");
        // Five packets in a row arrive without a request; `stale_bytes` was set back to 0 so that
        // its filler does not come in between.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(c.Packet(), Bytes(16, 0xEE));
    }
    // Device 23 has no command server to apply the fault to, and the second call names an unknown
    // switch. Both must give an error instead of "ok".
    EXPECT_EQ(
        psim.Control(R"({"device": "00000001:00007f000023", "command_faults": {"silent": true}})").rfind("error", 0),
        0u);
    EXPECT_EQ(psim.Control(device + R"({"nonsense": 1}})").rfind("error", 0), 0u);
}

namespace {

// The platform's IPX datagram socket, as the administration program opens it.
class Ipx {
public:
    Ipx()
    {
        s_ = qn::OpenSocket(qn::WS_AF_IPX, qn::WS_SOCK_DGRAM, qn::NSPROTO_IPX);
        // Only the family is filled in. Network, node and socket number stay zero, which leaves
        // the choice to the platform.
        qn::SOCKADDR any{};
        any.sa_family = qn::WS_AF_IPX;
        EXPECT_EQ(qn::Bind(s_, &any, sizeof(qn::SOCKADDR_IPX)), 0);
    }
    ~Ipx() { qn::CloseSocket(s_); }
    void Query(const char* node)
    {
        qn::SOCKADDR to{};
        ASSERT_TRUE(qn::ParseIpxAddr(std::string("00000001:") + node, 0x600C, &to));
        const std::uint8_t one = 0x01;
        ASSERT_EQ(qn::SendTo(s_, &one, 1, 0, &to, sizeof(qn::SOCKADDR_IPX)), 1);
    }
    // The next datagram and its sender, or -1 after the wait.
    int Receive(Bytes& out, std::string& from, int waitMs = 2000)
    {
        if (qn::WaitReadable(s_, waitMs) != 1) return -1;
        // Room for more than the longest status reply in these tests, 100 bytes, so a wrong length
        // is seen as it is.
        out.assign(200, 0);
        qn::SOCKADDR a{};
        int length = sizeof a;
        const int n = qn::RecvFrom(s_, out.data(), static_cast<int>(out.size()), 0, &a, &length);
        from = n >= 0 ? qn::IpxAddrText(a) : std::string();
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return n;
    }

private:
    qn::SOCKET s_;
};

}  // namespace

TEST_F(Legacy, StatusReplyFromTheProfile)
{
    Ipx ipx;
    ipx.Query("00007f000021");
    Bytes r;
    std::string from;
    ASSERT_EQ(ipx.Receive(r, from), 68);
    EXPECT_EQ(from, "00000001:00007f000021");
    // The firmware version is split into characters: 3.42h gives 3, 4, 2 and 'h'. Device 22's 3.15
    // has no letter, and its fourth byte is 0.
    EXPECT_EQ(Bytes(r.begin() + 4, r.begin() + 8), (Bytes{3, 4, 2, 'h'}));
    EXPECT_EQ(U16(r, 8), 801u);
    // The serial number is four bytes, highest first: 123456 is 00 01 e2 40.
    EXPECT_EQ((std::uint32_t(r[10]) << 24) | (r[11] << 16) | (r[12] << 8) | r[13], 123456u);
    EXPECT_EQ(U16(r, 30), 7u);
    EXPECT_EQ(U16(r, 32), 2u);
    // The text field fills the rest of the packet, 34 bytes from offset 34 to the end at 68.
    EXPECT_EQ(Text(r, 34, 34), "ONLINE");
    ipx.Query("00007f000022");
    ASSERT_EQ(ipx.Receive(r, from), 68);
    EXPECT_EQ(Bytes(r.begin() + 4, r.begin() + 8), (Bytes{3, 1, 5, 0}));
    // A device with the private MIB has no status socket.
    ipx.Query("00007f000023");
    EXPECT_EQ(ipx.Receive(r, from, 200), -1);
}

// Sends one query per row and checks length and sender of each reply. Faults stay set from row to
// row, so the order matters: the third row puts the length back to 68, the fourth ends the
// silence, and the last still has the foreign sender from the fourth.
TEST_F(Legacy, StatusSwitches)
{
    const std::string device = R"({"device": "00000001:00007f000022", "status_faults": )";
    Ipx ipx;
    Bytes r;
    std::string from;
    struct Case {
        const char* faults;
        std::vector<std::pair<int, std::string>> replies;
    };
    const Case cases[] = {
        {R"({"length": 67})", {{67, "00000001:00007f000022"}}},
        {R"({"length": 100})", {{100, "00000001:00007f000022"}}},
        {R"({"length": 68, "silent": true})", {}},
        {R"({"silent": false, "from_node": "00007f000063"})", {{68, "00000001:00007f000063"}}},
        {R"({"then_own": true})", {{68, "00000001:00007f000063"}, {68, "00000001:00007f000022"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        ASSERT_EQ(psim.Control(device + c.faults + "}"), "ok");
        ipx.Query("00007f000022");
        for (const auto& [length, sender] : c.replies) {
            EXPECT_EQ(ipx.Receive(r, from), length);
            EXPECT_EQ(from, sender);
        }
        // Shows that nothing beyond the listed replies comes; for the silent row it is the whole
        // check.
        EXPECT_EQ(ipx.Receive(r, from, 150), -1);
    }
    // Five queries leave six lines, because the last one is answered twice and the silent one is
    // logged too.
    EXPECT_EQ(psim.CountLines("\"transport\":\"ipx_status\""), 6);
    EXPECT_EQ(psim.CountLines("\"answer\":\"silent\""), 1);
}

// The exchange on the wire, as a capture of lo and tshark's IPX decoder see it.
TEST_F(Legacy, StatusExchangeOnTheWire)
{
    if (!quorvel::testing::LoopbackCapture::Available()) GTEST_SKIP() << "dumpcap and tshark are not installed";
    // 24588 is 0x600C: the IPX socket number serves as the UDP port that carries it. The capture
    // has to run before the query is sent, or the first packet would be missed.
    quorvel::testing::LoopbackCapture wire(psim.Dir() / "lo.pcap", "udp port 24588");
    std::string why;
    if (!wire.Live(why)) GTEST_SKIP() << why;
    Ipx ipx;
    ipx.Query("00007f000022");
    Bytes r;
    std::string from;
    EXPECT_EQ(ipx.Receive(r, from), 68);
    wire.Stop();
    const auto packets =
        wire.Fields("ipx.dst.socket == 0x600c || ipx.src.socket == 0x600c",
                    {"ipx.dst.socket", "ipx.src.socket", "data.len", "data.data"}, {"-d", "udp.port==24588,ipx"});
    // Exactly the query and its reply, in that order. Each row has one entry per requested field,
    // and the sizes are asserted before the entries are indexed.
    ASSERT_EQ(packets.size(), 2u) << wire.File();
    ASSERT_EQ(packets[0].size(), 4u);
    ASSERT_EQ(packets[1].size(), 4u);
    EXPECT_EQ(packets[0][0], "0x600c");
    EXPECT_EQ(packets[0][2], "1");
    EXPECT_EQ(packets[0][3].substr(0, 2), "01") << packets[0][3];
    EXPECT_EQ(packets[1][1], "0x600c");
    EXPECT_EQ(packets[1][2], "68");
    // Sixteen hex digits are the reply's first 8 bytes: four zeros, then the version 3.15 as 03 01
    // 05 00.
    EXPECT_EQ(packets[1][3].substr(0, 16), "0000000003010500") << packets[1][3];
}
