// SPX over TCP through the asynchronous socket: notifications, packet boundaries, both closes.
#include "netutil.h"

#include "quorvel/net/asyncsocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel::net;
using nettest::Ipx;
using nettest::SpinUntil;

namespace {

// Records every notification and every packet it reads.
class Peer : public CAsyncSocket {
public:
    // Kept in order of arrival, as "name:error", so tests can check the sequence as well as the
    // codes.
    std::vector<std::string> events;
    std::vector<std::string> packets;
    DWORD lastReceiveError = 0;
    // Set only when the read made inside the close notification fails with WSAEDISCON, the orderly
    // end. Any other failure goes to lastReceiveError, so the two endings stay apart.
    bool sawEnd = false;

protected:
    void OnConnect(int e) override { events.push_back("connect:" + std::to_string(e)); }
    void OnSend(int e) override { events.push_back("send:" + std::to_string(e)); }
    void OnClose(int e) override
    {
        events.push_back("close:" + std::to_string(e));
        char b[64];
        int n = Receive(b, sizeof b);
        if (n == SOCKET_ERROR && GetLastError() == WSAEDISCON)
            sawEnd = true;
        else if (n == SOCKET_ERROR)
            lastReceiveError = GetLastError();
    }
    void OnReceive(int e) override
    {
        events.push_back("receive:" + std::to_string(e));
        char b[64];
        // One read per notification. The buffer is larger than any packet these tests send, so
        // each read takes a whole packet.
        int n = Receive(b, sizeof b);
        // Zero counts as a packet: an empty one is stored as an empty string, and only a negative
        // result is an error.
        if (n >= 0) packets.emplace_back(b, std::size_t(n));
    }
};

class Listener : public CAsyncSocket {
public:
    // Held by pointer, so a reference to an accepted peer stays valid when the vector grows.
    std::vector<std::unique_ptr<Peer>> accepted;

protected:
    void OnAccept(int) override
    {
        auto p = std::make_unique<Peer>();
        if (Accept(*p)) accepted.push_back(std::move(p));
    }
};

// Both ends live in one thread, so their notifications run only while SpinUntil turns the event
// loop.
struct Connection {
    Listener listener;
    Peer client;

    void Open(std::uint16_t socket)
    {
        nettest::App();
        ASSERT_TRUE(listener.Socket(WS_SOCK_STREAM, kAllEvents, NSPROTO_SPX, WS_AF_IPX));
        SOCKADDR at = Ipx("00000001:00007f000002", socket);
        ASSERT_TRUE(listener.Bind(&at, sizeof(SOCKADDR_IPX))) << WSAGetLastError();
        ASSERT_TRUE(listener.Listen());
        ASSERT_TRUE(client.Socket(WS_SOCK_STREAM, kAllEvents, NSPROTO_SPX, WS_AF_IPX));
        SOCKADDR any = Ipx("00000000:000000000000", 0);
        ASSERT_TRUE(client.Bind(&any, sizeof(SOCKADDR_IPX)));
        // Connecting may finish at once or be left pending; either way the result is awaited as a
        // notification below.
        if (!client.Connect(&at, sizeof(SOCKADDR_IPX))) {
            ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        }
        // Both conditions are needed: the client can hear of its connection before the listener
        // has accepted it, and callers use accepted[0] straight after this.
        ASSERT_TRUE(SpinUntil([&] { return client.events.size() >= 2 && !listener.accepted.empty(); }));
        EXPECT_EQ(client.events[0], "connect:0");
        EXPECT_EQ(client.events[1], "send:0");
    }
};

TEST(NetSpx, PacketsKeepTheirBoundariesAndOrderlyCloseIsSeen)
{
    Connection c;
    c.Open(0x400C);
    Peer& server = *c.listener.accepted[0];

    SOCKADDR peer{};
    int pl = sizeof peer;
    ASSERT_TRUE(server.GetPeerName(&peer, &pl));
    EXPECT_EQ(IpxAddrText(peer), "00000001:00007f000001");

    // An empty packet is a packet of its own, not the end of the stream.
    ASSERT_EQ(c.client.Send("0123456789", 10), 10);
    ASSERT_EQ(c.client.Send("", 0), 0);
    ASSERT_EQ(c.client.Send("abcdef", 6), 6);
    ASSERT_TRUE(SpinUntil([&] { return server.packets.size() >= 3; }));
    EXPECT_EQ(server.packets, (std::vector<std::string>{"0123456789", "", "abcdef"}));
    // A zero-byte read on plain TCP means the end of the stream, so the empty packet must not have
    // caused a close notification.
    EXPECT_TRUE(std::none_of(server.events.begin(), server.events.end(),
                             [](const std::string& e) { return e.rfind("close:", 0) == 0; }));

    server.Close();
    // Only the last event is compared, since other notifications may come before the close.
    ASSERT_TRUE(SpinUntil([&] { return !c.client.events.empty() && c.client.events.back().rfind("close:", 0) == 0; }));
    EXPECT_EQ(c.client.events.back(), "close:0");
    EXPECT_TRUE(c.client.sawEnd);
}

TEST(NetSpx, AbortiveCloseIsSeenAsAReset)
{
    Connection c;
    c.Open(0x401C);
    Peer& server = *c.listener.accepted[0];
    ASSERT_EQ(c.client.Send("x", 1), 1);
    // The server reads the byte before closing. TCP may also reset a connection closed with unread
    // data, so this leaves the linger option as the cause of the reset.
    ASSERT_TRUE(SpinUntil([&] { return !server.packets.empty(); }));

    // The platform's structure is two 16-bit fields, on/off then seconds. The value 1 in
    // little-endian order gives on = 1 and seconds = 0, which makes the close abortive.
    std::uint32_t lingerOnZero = 1;  // the 4-byte value the programs pass: on, no wait
    ASSERT_TRUE(server.SetSockOpt(WS_SO_LINGER, &lingerOnZero, 4));
    server.Close();
    ASSERT_TRUE(SpinUntil([&] { return !c.client.events.empty() && c.client.events.back().rfind("close:", 0) == 0; }));
    EXPECT_EQ(c.client.events.back(), "close:" + std::to_string(WSAECONNRESET));
    EXPECT_EQ(c.client.lastReceiveError, WSAECONNRESET);
}

TEST(NetSpx, ConnectToNobodyReportsTheError)
{
    nettest::App();
    Peer client;
    ASSERT_TRUE(client.Socket(WS_SOCK_STREAM, kAllEvents, NSPROTO_SPX, WS_AF_IPX));
    // Nothing listens at this node and socket, so the refusal comes from the loopback stack.
    SOCKADDR to = Ipx("00000001:00007f000009", 0x402C);
    if (!client.Connect(&to, sizeof(SOCKADDR_IPX))) {
        ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    ASSERT_TRUE(SpinUntil([&] { return !client.events.empty(); }));
    // The whole list is compared: a failed connect brings its error and no send notification with
    // it.
    EXPECT_EQ(client.events, std::vector<std::string>{"connect:" + std::to_string(WSAECONNREFUSED)});
}

// A worker's blocking SPX exchange: whole packets, a short buffer takes the front.
TEST(NetSpx, BlockingSocketsFrameToo)
{
    SOCKET l = nettest::Open(WS_AF_IPX, WS_SOCK_STREAM, NSPROTO_SPX);
    SOCKADDR at = Ipx("00000001:00007f000003", 0x403C);
    ASSERT_EQ(Bind(l, &at, sizeof(SOCKADDR_IPX)), 0);
    ASSERT_EQ(Listen(l, 1), 0);
    SOCKET c = nettest::Open(WS_AF_IPX, WS_SOCK_STREAM, NSPROTO_SPX);
    // One thread can do this before accepting, because the connection completes in the listen
    // queue.
    ASSERT_EQ(Connect(c, &at, sizeof(SOCKADDR_IPX)), 0) << WSAGetLastError();
    SOCKET s = Accept(l, nullptr, nullptr);
    ASSERT_NE(s, INVALID_SOCKET);
    // The accepted socket did not come from the helper, so it is given its receive limit here.
    DWORD t = 5000;
    SetSockOpt(s, WS_SOL_SOCKET, WS_SO_RCVTIMEO, &t, sizeof t);
    ASSERT_EQ(Send(c, "hello world", 11, 0), 11);
    ASSERT_EQ(Send(c, "", 0, 0), 0);
    ASSERT_EQ(Send(c, "xy", 2, 0), 2);
    char b[8];
    ASSERT_EQ(Recv(s, b, 5, 0), 5);
    EXPECT_EQ(std::string(b, 5), "hello");
    // The 5 bytes read before leave 6 of the 11. The buffer has room for 8, but the read stops at
    // the packet's end and takes nothing from the packets behind it.
    ASSERT_EQ(Recv(s, b, 8, 0), 6);
    EXPECT_EQ(std::string(b, 6), " world");
    // The empty packet reads as 0 bytes, and the conversation goes on after it.
    ASSERT_EQ(Recv(s, b, 8, 0), 0);
    ASSERT_EQ(Recv(s, b, 8, 0), 2);
    EXPECT_EQ(std::string(b, 2), "xy");
    // The peer's end is no packet: the platform's code for a message stream closed by its peer.
    ASSERT_EQ(Shutdown(c, SD_SEND), 0);
    EXPECT_EQ(Recv(s, b, 8, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEDISCON);
    EXPECT_EQ(Recv(s, b, 8, 0), SOCKET_ERROR);  // and stays so
    EXPECT_EQ(WSAGetLastError(), WSAEDISCON);
    for (SOCKET h : {l, c, s}) CloseSocket(h);
}

}  // namespace
