// UDP and TCP sockets: truncation, ICMP answers, broadcast, notifications, time-outs on the clock.
#include "netutil.h"

#include "quorvel/net/asyncsocket.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace quorvel::net;
using nettest::Ip;
using nettest::Open;
using nettest::SpinUntil;

namespace {

// Whether the thread sleeps in a call: its state in /proc is S.
bool Sleeping(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t name = stat.rfind(')');
    return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'S';
}

SOCKET BoundUdp(const std::string& addr, std::uint16_t port)
{
    SOCKET s = Open(WS_AF_INET, WS_SOCK_DGRAM, 0);
    SOCKADDR a = Ip(addr, port);
    EXPECT_EQ(Bind(s, &a, sizeof a), 0) << WSAGetLastError();
    return s;
}

TEST(NetUdp, LongDatagramIntoShortBufferIsAFailure)
{
    SOCKET rx = BoundUdp("127.0.0.2", 3000);
    SOCKET tx = BoundUdp("127.0.0.1", 0);
    SOCKADDR to = Ip("127.0.0.2", 3000);
    char big[100];
    std::memset(big, 7, sizeof big);
    ASSERT_EQ(SendTo(tx, big, 100, 0, &to, sizeof to), 100);
    ASSERT_EQ(SendTo(tx, big, 68, 0, &to, sizeof to), 68);
    char buf[68];
    SOCKADDR from{};
    int fl = sizeof from;
    EXPECT_EQ(RecvFrom(rx, buf, sizeof buf, 0, &from, &fl), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(RecvFrom(rx, buf, sizeof buf, 0, &from, &fl), 68);
    EXPECT_EQ(IpAddrText(from), "127.0.0.1");
    CloseSocket(rx);
    CloseSocket(tx);
}

// With QUORVEL_TIME_SCALE=0.01 a 1000 ms wait lasts about 10 ms, and the port
// refusing the datagram is no error: the time-out decides, as on the platform.
TEST(NetUdp, ConnectedToASilentPortTimesOut)
{
    SOCKET s = Open(WS_AF_INET, WS_SOCK_DGRAM, 0, 1000);
    SOCKADDR to = Ip("127.0.0.1", 9);
    ASSERT_EQ(Connect(s, &to, sizeof to), 0);
    ASSERT_EQ(Send(s, "a", 1, 0), 1);
    // The port's refusal (an ICMP answer) is noted on the socket before the next send.
    pollfd p{NativeHandle(s, nullptr), POLLERR, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    ASSERT_TRUE(p.revents & POLLERR);
    ASSERT_EQ(Send(s, "b", 1, 0), 1);
    auto t0 = std::chrono::steady_clock::now();
    char b[8];
    EXPECT_EQ(Recv(s, b, sizeof b, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    EXPECT_EQ(WaitReadable(s, 1000), 0);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::milliseconds(500));
    EXPECT_GE(took, std::chrono::milliseconds(10));
    CloseSocket(s);
}

TEST(NetUdp, LimitedBroadcastStaysOnLoopback)
{
    SOCKET rx = BoundUdp("0.0.0.0", 3001);
    SOCKET tx = BoundUdp("0.0.0.0", 0);
    SOCKADDR to = Ip("255.255.255.255", 3001);
    EXPECT_EQ(SendTo(tx, "q", 1, 0, &to, sizeof to), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEACCES);
    BOOL on = TRUE;
    ASSERT_EQ(SetSockOpt(tx, WS_SOL_SOCKET, WS_SO_BROADCAST, &on, sizeof on), 0);
    ASSERT_EQ(SendTo(tx, "q", 1, 0, &to, sizeof to), 1) << WSAGetLastError();
    char b[4];
    EXPECT_EQ(Recv(rx, b, sizeof b, 0), 1);
    // A factory address named by the namespace passes the guard too.
    SOCKET f = BoundUdp("192.0.0.192", 3002);
    SOCKADDR fa = Ip("192.0.0.192", 3002);
    ASSERT_EQ(SendTo(tx, "f", 1, 0, &fa, sizeof fa), 1) << WSAGetLastError();
    EXPECT_EQ(Recv(f, b, sizeof b, 0), 1);
    for (SOCKET s : {rx, tx, f}) CloseSocket(s);
}

TEST(NetGuard, OtherDestinationsEndTheTestWithTheAddress)
{
    if (!std::getenv("QUORVEL_NETNS")) GTEST_SKIP() << "runs only inside the test namespace";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SOCKET s = OpenSocket(WS_AF_INET, WS_SOCK_DGRAM, 0);
            SOCKADDR to = Ip("10.1.2.3", 161);
            SendTo(s, "x", 1, 0, &to, sizeof to);
        },
        "refused destination 10\\.1\\.2\\.3 port 161");
    EXPECT_DEATH(
        {
            SOCKET s = OpenSocket(WS_AF_INET, WS_SOCK_STREAM, 0);
            SOCKADDR to = Ip("192.168.1.20", 80);
            Connect(s, &to, sizeof to);
        },
        "refused destination 192\\.168\\.1\\.20");
}

class Reader : public CAsyncSocket {
public:
    std::vector<std::string> got;
    int notifications = 0;
    bool writable = false;

protected:
    void OnReceive(int) override
    {
        ++notifications;
        char b[64];
        SOCKADDR from{};
        int fl = sizeof from;
        int n = ReceiveFrom(b, sizeof b, &from, &fl);  // one per notification
        if (n >= 0) got.emplace_back(b, std::size_t(n));
    }
    void OnSend(int) override { writable = true; }
};

TEST(NetUdp, EachDatagramBringsANotificationOnceTheLastWasRead)
{
    nettest::App();
    Reader r;
    ASSERT_TRUE(r.Create(3003, WS_SOCK_DGRAM, FD_READ | FD_WRITE, "127.0.0.2"));
    ASSERT_TRUE(SpinUntil([&] { return r.writable; }));
    SOCKET tx = BoundUdp("127.0.0.1", 0);
    SOCKADDR to = Ip("127.0.0.2", 3003);
    for (const char* m : {"one", "two", "three"})
        ASSERT_EQ(SendTo(tx, m, int(std::strlen(m)), 0, &to, sizeof to), int(std::strlen(m)));
    ASSERT_TRUE(SpinUntil([&] { return r.got.size() == 3; }));
    EXPECT_EQ(r.got, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(r.notifications, 3);
    CloseSocket(tx);
}

// A datagram socket whose handler does what the case says on each notification.
class Handler : public CAsyncSocket {
public:
    enum Does { kReadsOne, kReadsNone, kReadsAllThenCloses };
    explicit Handler(Does does) : does_(does) {}
    std::vector<std::string> got;
    int notifications = 0;
    int wouldBlock = 0;  // reads that found nothing while a notification was being heard

    int ReadOne()
    {
        char b[64];
        SOCKADDR from{};
        int fl = sizeof from;
        int n = ReceiveFrom(b, sizeof b, &from, &fl);
        if (n >= 0) got.emplace_back(b, std::size_t(n));
        return n;
    }

protected:
    void OnReceive(int) override
    {
        ++notifications;
        if (does_ == kReadsOne && ReadOne() < 0) ++wouldBlock;
        if (does_ == kReadsAllThenCloses) {
            while (ReadOne() >= 0) {
            }
            Close();
        }
    }

private:
    Does does_;
};

// One datagram to a second socket after the first's: once it is heard, the loop has
// had the first socket's descriptor ready on a turn too (a notifier left on would fire).
struct Marker {
    Handler r{Handler::kReadsOne};
    SOCKADDR at{};
    explicit Marker(std::uint16_t port) : at(Ip("127.0.0.3", port))
    {
        EXPECT_TRUE(r.Create(port, WS_SOCK_DGRAM, FD_READ, "127.0.0.3"));
    }
    bool Heard(SOCKET tx, std::size_t n)
    {
        if (SendTo(tx, "m", 1, 0, &at, sizeof at) != 1) return false;
        return SpinUntil([&] { return r.got.size() == n; });
    }
};

TEST(NetUdp, DatagramNotificationsFollowWhatTheHandlerReads)
{
    nettest::App();
    struct Case {
        const char* what;
        Handler::Does does;
        int sent;
        std::size_t gotBeforeMarker;
        int notificationsAtMarker;
    };
    const Case cases[] = {
        // Each read re-arms: one notification per datagram, in order.
        {"reads one each time", Handler::kReadsOne, 3, 3, 3},
        // No read, no further notification, however many wait.
        {"reads none", Handler::kReadsNone, 3, 0, 1},
        // Closing in the handler ends the notifications and touches nothing after.
        {"reads all and closes", Handler::kReadsAllThenCloses, 3, 3, 1},
    };
    std::uint16_t port = 3010;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handler h(c.does);
        ASSERT_TRUE(h.Create(port, WS_SOCK_DGRAM, FD_READ, "127.0.0.2"));
        Marker marker(std::uint16_t(port + 1));
        SOCKET tx = BoundUdp("127.0.0.1", 0);
        SOCKADDR to = Ip("127.0.0.2", port);
        for (int i = 0; i < c.sent; ++i) ASSERT_EQ(SendTo(tx, "d", 1, 0, &to, sizeof to), 1);
        ASSERT_TRUE(SpinUntil([&] { return h.notifications >= 1; }));
        ASSERT_TRUE(SpinUntil([&] { return h.got.size() == c.gotBeforeMarker; }));
        ASSERT_TRUE(marker.Heard(tx, 1));
        EXPECT_EQ(h.notifications, c.notificationsAtMarker);
        EXPECT_EQ(h.got.size(), c.gotBeforeMarker);
        EXPECT_EQ(h.wouldBlock, 0);
        if (c.does == Handler::kReadsNone) {
            // A read outside the handler re-arms it: the next waiting one is told.
            ASSERT_EQ(h.ReadOne(), 1);
            ASSERT_TRUE(SpinUntil([&] { return h.notifications == 2; }));
            ASSERT_TRUE(marker.Heard(tx, 2));
            EXPECT_EQ(h.notifications, 2);
        }
        CloseSocket(tx);
        port = std::uint16_t(port + 2);
    }
}

// Once a datagram sent after the case's own has been heard elsewhere, the handler
// has had no notification; a reply from 127.0.0.4:peerPort is then told once and read.
void HearsNothingUntilTheReply(Handler& h, std::uint16_t port, std::uint16_t markerPort, std::uint16_t peerPort)
{
    Marker marker(markerPort);
    SOCKET tx = BoundUdp("127.0.0.1", 0);
    ASSERT_TRUE(marker.Heard(tx, 1));
    EXPECT_EQ(h.notifications, 0);
    SOCKET peer = BoundUdp("127.0.0.4", peerPort);
    SOCKADDR to = Ip("127.0.0.2", port);
    ASSERT_EQ(SendTo(peer, "reply", 5, 0, &to, sizeof to), 5);
    ASSERT_TRUE(SpinUntil([&] { return h.got.size() == 1; }));
    EXPECT_EQ(h.got[0], "reply");
    EXPECT_EQ(h.notifications, 1);
    EXPECT_EQ(h.wouldBlock, 0);
    CloseSocket(peer);
    CloseSocket(tx);
}

// An ICMP answer to a connected socket wakes its descriptor with no datagram: the
// handler hears nothing of it, and the next datagram is told once.
TEST(NetUdp, AnIcmpAnswerAloneBringsNoNotification)
{
    nettest::App();
    Handler h(Handler::kReadsOne);
    ASSERT_TRUE(h.Create(3020, WS_SOCK_DGRAM, FD_READ, "127.0.0.2"));
    SOCKADDR silent = Ip("127.0.0.4", 3021);
    ASSERT_TRUE(h.Connect(&silent, sizeof silent));
    ASSERT_EQ(Send(h.m_hSocket, "a", 1, 0), 1);  // the handle's own send: nothing looks at the socket after it
    // The answer is noted on the socket: its descriptor polls as an error.
    pollfd p{NativeHandle(h.m_hSocket, nullptr), POLLERR, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    ASSERT_TRUE(p.revents & POLLERR);
    // The peer it is connected to answers now.
    HearsNothingUntilTheReply(h, 3020, 3022, 3021);
}

// An unconnected socket whose sends met a closed port is told nothing of it: the
// next notification is the next datagram, and its read finds it.
TEST(NetUdp, AnUnconnectedSocketHearsOnlyItsDatagrams)
{
    nettest::App();
    Handler h(Handler::kReadsOne);
    ASSERT_TRUE(h.Create(3030, WS_SOCK_DGRAM, FD_READ, "127.0.0.2"));
    SOCKADDR silent = Ip("127.0.0.4", 3031);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(h.SendTo("a", 1, &silent, sizeof silent), 1);
    // A connected socket's send to the same port after them: once its answer is noted,
    // theirs have come (loopback keeps the order).
    SOCKET probe = BoundUdp("127.0.0.2", 0);
    ASSERT_EQ(Connect(probe, &silent, sizeof silent), 0);
    ASSERT_EQ(Send(probe, "b", 1, 0), 1);
    pollfd p{NativeHandle(probe, nullptr), POLLERR, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    HearsNothingUntilTheReply(h, 3030, 3032, 3033);
    CloseSocket(probe);
}

TEST(NetTcp, StreamConnectSendAndClose)
{
    nettest::App();
    SOCKET l = Open(WS_AF_INET, WS_SOCK_STREAM, 0);
    SOCKADDR at = Ip("127.0.0.2", 3004);
    ASSERT_EQ(Bind(l, &at, sizeof at), 0);
    ASSERT_EQ(Listen(l, 1), 0);
    struct Client : CAsyncSocket {
        std::vector<std::string> ev;
        void OnConnect(int e) override { ev.push_back("connect:" + std::to_string(e)); }
        void OnSend(int e) override { ev.push_back("send:" + std::to_string(e)); }
        void OnReceive(int) override
        {
            char b[32];
            int n = Receive(b, sizeof b);
            ev.push_back("receive:" + std::string(b, std::size_t(n > 0 ? n : 0)));
        }
        void OnClose(int e) override { ev.push_back("close:" + std::to_string(e)); }
    } c;
    ASSERT_TRUE(c.Create());
    // An unconnected stream has nothing to say, however long the loop runs.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(c.ev.empty());
    if (!c.Connect(&at, sizeof at)) {
        ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    SOCKET s = Accept(l, nullptr, nullptr);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_TRUE(SpinUntil([&] { return c.ev.size() >= 2; }));
    ASSERT_EQ(Send(s, "hi", 2, 0), 2);
    ASSERT_TRUE(SpinUntil([&] { return c.ev.size() >= 3; }));
    CloseSocket(s);
    ASSERT_TRUE(SpinUntil([&] { return c.ev.size() >= 4; }));
    EXPECT_EQ(c.ev, (std::vector<std::string>{"connect:0", "send:0", "receive:hi", "close:0"}));
    CloseSocket(l);
}

// A blocked worker is released when the socket is closed from another thread.
TEST(NetUdp, CloseReleasesABlockedReceive)
{
    SOCKET s = BoundUdp("127.0.0.1", 0);
    DWORD noLimit = 0;
    SetSockOpt(s, WS_SOL_SOCKET, WS_SO_RCVTIMEO, &noLimit, sizeof noLimit);
    DWORD err = 0;
    std::atomic<pid_t> tid{0};
    std::thread worker([&] {
        tid = gettid();
        char b[4];
        if (Recv(s, b, sizeof b, 0) == SOCKET_ERROR) err = WSAGetLastError();
    });
    // Closed once the worker sleeps inside the receive.
    ASSERT_TRUE(SpinUntil([&] { return tid != 0 && Sleeping(tid); }));
    CloseSocket(s);
    worker.join();
    EXPECT_EQ(err, WSAEINTR);
}

}  // namespace
