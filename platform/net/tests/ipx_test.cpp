// IPX datagrams over UDP: addresses, source filling, broadcast node, the header carried whole.
#include "netutil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

using namespace quorvel::net;
using nettest::Ipx;
using nettest::Open;

namespace {

// Opens through the helper, so a receive that gets nothing ends after 5 seconds instead of
// hanging. The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
// The node's last four bytes are the IPv4 address: 00007f000002 is 127.0.0.2.
SOCKET BoundIpx(const std::string& node, std::uint16_t socket, int protocol = NSPROTO_IPX)
{
    SOCKET s = Open(WS_AF_IPX, WS_SOCK_DGRAM, protocol);
    EXPECT_NE(s, INVALID_SOCKET);
    SOCKADDR a = Ipx(node, socket);
    EXPECT_EQ(Bind(s, &a, sizeof(SOCKADDR_IPX)), 0) << WSAGetLastError();
    return s;
}

TEST(NetIpx, DatagramArrivesWithItsSourceFilledIn)
{
    SOCKET rx = BoundIpx("00000001:00007f000002", 0x600C);
    SOCKET tx = BoundIpx("00000000:000000000000", 0);  // any node, a socket the system picks
    SOCKADDR to = Ipx("00000001:00007f000002", 0x600C);
    const char msg[] = {0x01};
    ASSERT_EQ(SendTo(tx, msg, 1, 0, &to, sizeof(SOCKADDR_IPX)), 1) << WSAGetLastError();

    SOCKADDR self{};
    // Goes in as the room available and comes back as the length of an IPX address.
    int selfLen = sizeof self;
    ASSERT_EQ(GetSockName(tx, &self, &selfLen), 0);
    EXPECT_EQ(selfLen, int(sizeof(SOCKADDR_IPX)));

    char buf[68];
    SOCKADDR from{};
    int fromLen = sizeof from;
    ASSERT_EQ(RecvFrom(rx, buf, sizeof buf, 0, &from, &fromLen), 1) << WSAGetLastError();
    EXPECT_EQ(buf[0], 0x01);
    // An IPX address is 14 bytes: family 2, network 4, node 6, socket 2.
    EXPECT_EQ(fromLen, 14);
    EXPECT_EQ(from.sa_family, WS_AF_IPX);
    // The sender was bound to network 0 and node 0, yet the receiver must see a full address it
    // could answer.
    EXPECT_EQ(IpxAddrText(from), "00000001:00007f000001");
    EXPECT_EQ(AddrPort(from), AddrPort(self));
    EXPECT_NE(AddrPort(from), 0);
    CloseSocket(rx);
    CloseSocket(tx);
}

TEST(NetIpx, BroadcastNodeReachesEveryListenerAndRepliesHaveDistinctSources)
{
    SOCKET a = BoundIpx("00000001:00007f000002", 0x900F);
    SOCKET b = BoundIpx("00000001:00007f000003", 0x900F);
    SOCKET tx = BoundIpx("00000000:000000000000", 0);
    SOCKADDR to = Ipx("00000001:ffffffffffff", 0x900F);
    const char q[] = "search";
    // Broadcasts need the option, as on the platform.
    ASSERT_EQ(SendTo(tx, q, 6, 0, &to, sizeof(SOCKADDR_IPX)), SOCKET_ERROR);
    // The refusal comes from the missing option alone: the same send succeeds once it is set.
    EXPECT_EQ(WSAGetLastError(), WSAEACCES);
    BOOL on = TRUE;
    ASSERT_EQ(SetSockOpt(tx, WS_SOL_SOCKET, WS_SO_BROADCAST, &on, sizeof on), 0);
    ASSERT_EQ(SendTo(tx, q, 6, 0, &to, sizeof(SOCKADDR_IPX)), 6) << WSAGetLastError();

    // Each listener answers the address it was given, so this also proves that a received source
    // works as a destination without any change.
    for (SOCKET l : {a, b}) {
        char buf[64];
        SOCKADDR from{};
        int fl = sizeof from;
        ASSERT_EQ(RecvFrom(l, buf, sizeof buf, 0, &from, &fl), 6) << WSAGetLastError();
        EXPECT_EQ(std::string(buf, 6), "search");
        EXPECT_EQ(IpxAddrText(from), "00000001:00007f000001");
        ASSERT_EQ(SendTo(l, "here", 4, 0, &from, fl), 4) << WSAGetLastError();
    }
    // The two replies may come in either order, so they are compared as a set. One shared source
    // address would leave a single entry and fail.
    std::set<std::string> sources;
    for (int i = 0; i < 2; ++i) {
        char buf[64];
        SOCKADDR from{};
        int fl = sizeof from;
        ASSERT_EQ(RecvFrom(tx, buf, sizeof buf, 0, &from, &fl), 4) << WSAGetLastError();
        EXPECT_EQ(AddrPort(from), 0x900F);
        sources.insert(IpxAddrText(from));
    }
    EXPECT_EQ(sources, (std::set<std::string>{"00000001:00007f000002", "00000001:00007f000003"}));
    for (SOCKET s : {a, b, tx}) CloseSocket(s);
}

// The UDP payload is the IPX packet itself: a plain UDP socket sees the header.
TEST(NetIpx, HeaderTravelsWholeInsideTheUdpPayload)
{
    int plain = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    // The IPX socket number is used directly as the UDP port, and the node's last four bytes as
    // the address, so this socket stands where an IPX listener would.
    at.sin_port = htons(0x600D);
    at.sin_addr.s_addr = htonl(0x7f000004);
    ASSERT_EQ(::bind(plain, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);

    SOCKET tx = BoundIpx("00000007:00007f000001", 0x4321, NSPROTO_IPX + 4);
    SOCKADDR to = Ipx("00000007:00007f000004", 0x600D);
    ASSERT_EQ(SendTo(tx, "abc", 3, 0, &to, sizeof(SOCKADDR_IPX)), 3);
    unsigned char p[100];
    ssize_t n = ::recv(plain, p, sizeof p, 0);
    ASSERT_EQ(n, 33);
    // In order: checksum 0xffff, length 33 (30 of header and 3 of data), hop count 0, packet type
    // 4 from the protocol NSPROTO_IPX + 4, then destination network, node and socket, then the
    // same three for the source. Numbers are high byte first.
    const unsigned char want[30] = {0xff, 0xff, 0,    33, 0, 4, 0, 0, 0, 7,    0, 0, 0x7f, 0,    0,
                                    4,    0x60, 0x0d, 0,  0, 0, 7, 0, 0, 0x7f, 0, 0, 1,    0x43, 0x21};
    EXPECT_EQ(std::memcmp(p, want, 30), 0);
    EXPECT_EQ(std::memcmp(p + 30, "abc", 3), 0);

    // What is not an IPX packet never reaches an IPX socket; a well-formed one does.
    SOCKET rx = BoundIpx("00000000:00007f000005", 0x600E);
    DWORD limit = 10000;
    SetSockOpt(rx, WS_SOL_SOCKET, WS_SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(0x600E);
    dst.sin_addr.s_addr = htonl(0x7f000005);
    ::sendto(plain, "junk", 4, 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
    unsigned char pkt[32];
    std::memcpy(pkt, want, 30);
    pkt[3] = 32;
    pkt[18] = 0, pkt[19] = 0, pkt[20] = 0x12, pkt[21] = 0x34;  // source network
    pkt[30] = 'o', pkt[31] = 'k';
    ::sendto(plain, pkt, 32, 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
    // The receive waits for the good one, dropping the junk that comes first.
    char buf[8];
    SOCKADDR from{};
    int fl = sizeof from;
    ASSERT_EQ(RecvFrom(rx, buf, sizeof buf, 0, &from, &fl), 2) << WSAGetLastError();
    EXPECT_EQ(std::string(buf, 2), "ok");
    EXPECT_EQ(IpxAddrText(from), "00001234:00007f000004");
    EXPECT_EQ(AddrPort(from), 0x600D);
    // With blocking off, an empty queue answers at once. This shows that the junk was dropped, not
    // kept for a later read.
    ULONG nb = 1;
    IoctlSocket(rx, WS_FIONBIO, &nb);
    EXPECT_EQ(RecvFrom(rx, buf, sizeof buf, 0, &from, &fl), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ::close(plain);
    CloseSocket(tx);
    CloseSocket(rx);
}

TEST(NetIpx, TooLongDatagramFailsInsteadOfBeingCut)
{
    SOCKET rx = BoundIpx("00000001:00007f000002", 0x600C);
    SOCKET tx = BoundIpx("00000001:00007f000001", 0);
    SOCKADDR to = Ipx("00000001:00007f000002", 0x600C);
    char big[100];
    std::memset(big, 'x', sizeof big);
    ASSERT_EQ(SendTo(tx, big, 100, 0, &to, sizeof(SOCKADDR_IPX)), 100);
    // Shorter than the 100 bytes sent. The receive must report an error, not 68 bytes that look
    // like a complete datagram.
    char reply[68];
    SOCKADDR from{};
    int fl = sizeof from;
    EXPECT_EQ(RecvFrom(rx, reply, sizeof reply, 0, &from, &fl), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    CloseSocket(rx);
    CloseSocket(tx);
}

TEST(NetIpx, AddressesOutsideTheMappingAreRefused)
{
    SOCKET tx = BoundIpx("00000001:00007f000001", 0);
    // The node does not carry a loopback address in the form the other tests use, so there is no
    // UDP destination for it and the send fails.
    SOCKADDR to = Ipx("00000001:008077123456", 0x900F);  // a real adapter's node
    EXPECT_EQ(SendTo(tx, "x", 1, 0, &to, sizeof(SOCKADDR_IPX)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRNOTAVAIL);
    // A valid address of the wrong family gets a different error from an IPX address that cannot
    // be mapped.
    SOCKADDR ip = nettest::Ip("127.0.0.1", 9);
    EXPECT_EQ(SendTo(tx, "x", 1, 0, &ip, sizeof ip), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    CloseSocket(tx);
}

TEST(NetIpx, SwitchMakesTheFamilyUnsupported)
{
    ::setenv("QUORVEL_NO_IPX", "1", 1);
    // The variable is set and cleared within one process and both changes take effect, so it is
    // looked at when a socket is opened. The checks are EXPECT so that a failure still reaches the
    // line that clears it.
    EXPECT_EQ(OpenSocket(WS_AF_IPX, WS_SOCK_DGRAM, NSPROTO_IPX), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    EXPECT_EQ(OpenSocket(WS_AF_IPX, WS_SOCK_STREAM, NSPROTO_SPX), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    // The switch touches only the IPX family; IP sockets still open.
    SOCKET ip = OpenSocket(WS_AF_INET, WS_SOCK_DGRAM, 0);
    EXPECT_NE(ip, INVALID_SOCKET);
    CloseSocket(ip);
    ::unsetenv("QUORVEL_NO_IPX");
    SOCKET back = OpenSocket(WS_AF_IPX, WS_SOCK_DGRAM, NSPROTO_IPX);
    EXPECT_NE(back, INVALID_SOCKET);
    CloseSocket(back);
}

TEST(NetIpx, TextFormsAndBadHandles)
{
    SOCKADDR a{};
    // Upper-case hex digits are accepted, and the text form comes back in lower case.
    EXPECT_TRUE(ParseIpxAddr("0000000A:00007F0A0B0C", 0x900F, &a));
    EXPECT_EQ(IpxAddrText(a), "0000000a:00007f0a0b0c");
    EXPECT_EQ(AddrPort(a), 0x900F);
    // The cases are empty text, no colon, a digit that is not hex, and a node of 11 digits instead
    // of 12.
    for (const char* bad : {"", "0000000a00007f0a0b0c", "0000000g:00007f0a0b0c", "0000000a:00007f0a0b0"})
        EXPECT_FALSE(ParseIpxAddr(bad, 1, &a)) << bad;
    char b;
    EXPECT_EQ(Recv(SOCKET(123456), &b, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

}  // namespace
