// Addresses: the IPv4 and IPX forms the calls take and give, and their texts.
#include "socket_private.h"

#include "quorvel/core/hex.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace quorvel::net {

namespace detail {

// Builds the value from single bytes, most significant first, so neither alignment nor the host's
// byte order matters: 7f 00 00 01 gives 0x7f000001.
std::uint32_t GetU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
void PutU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
void PutU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
std::uint16_t GetU16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

// Node 00:00:a:b:c:d <-> a.b.c.d; the broadcast node <-> 127.255.255.255.
bool NodeToIp(const std::uint8_t node[6], std::uint32_t* ip)
{
    static const std::uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    // Must come before the zero-prefix test below, which would reject the broadcast node's leading
    // ff bytes.
    if (std::memcmp(node, bcast, 6) == 0) {
        *ip = 0x7fffffffu;
        return true;
    }
    // Other nodes have no IPv4 counterpart; *ip is left unwritten then.
    if (node[0] != 0 || node[1] != 0) return false;
    *ip = GetU32(node + 2);
    return true;
}

void IpToNode(std::uint32_t ip, std::uint8_t node[6])
{
    if (ip == 0x7fffffffu) {
        std::memset(node, 0xff, 6);
        return;
    }
    node[0] = node[1] = 0;
    PutU32(node + 2, ip);
}

// Checks the caller's address against the handle's family and gives the IPv4 form.
int ToInet(const Sock& k, const SOCKADDR* addr, int len, sockaddr_in* out, std::uint32_t* ipxNet)
{
    if (!addr) return Fail(WSAEFAULT);
    if (addr->sa_family != k.family) return Fail(WSAEAFNOSUPPORT);
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    if (k.family == WS_AF_INET) {
        if (len < int(sizeof(SOCKADDR_IN))) return Fail(WSAEFAULT);
        SOCKADDR_IN in;
        // Copied into a typed struct rather than cast, which avoids aliasing trouble. Port and
        // address are in network order on both sides, so neither is swapped.
        std::memcpy(&in, addr, sizeof in);
        out->sin_port = in.sin_port;
        std::memcpy(&out->sin_addr, in.sin_addr, 4);
        return 0;
    }
    // The IPX form needs just 14 bytes, where the IP form above needs all 16.
    if (len < int(sizeof(SOCKADDR_IPX))) return Fail(WSAEFAULT);
    SOCKADDR_IPX x;
    std::memcpy(&x, addr, sizeof x);
    std::uint32_t ip;
    if (!NodeToIp(x.sa_nodenum, &ip)) return Fail(WSAEADDRNOTAVAIL);
    out->sin_port = x.sa_socket;
    out->sin_addr.s_addr = htonl(ip);
    // sockaddr_in has no room for the network number, so it travels separately; for an IP socket
    // *ipxNet is not written.
    if (ipxNet) *ipxNet = GetU32(x.sa_netnum);
    return 0;
}

// Reverse of ToInet. The caller supplies the IPX network, since the IPv4 form cannot carry it; an
// IP socket ignores it.
SOCKADDR FromInet(const Sock& k, const sockaddr_in& in, std::uint32_t ipxNet)
{
    if (k.family == WS_AF_INET) return MakeIpAddr(ntohl(in.sin_addr.s_addr), ntohs(in.sin_port));
    std::uint8_t node[6];
    IpToNode(ntohl(in.sin_addr.s_addr), node);
    return MakeIpxAddr(ipxNet, node, ntohs(in.sin_port));
}

void StoreAddr(const SOCKADDR& a, int family, SOCKADDR* out, int* len)
{
    if (!out || !len) return;
    int size = family == WS_AF_IPX ? int(sizeof(SOCKADDR_IPX)) : int(sizeof(SOCKADDR));
    // Copies no more than the caller's buffer holds but reports the full size: with *len 8, an IP
    // address stores 8 bytes and sets *len to 16.
    int n = *len < size ? *len : size;
    if (n > 0) std::memcpy(out, &a, std::size_t(n));
    *len = size;
}

// Takes host order, so callers holding s_addr convert it first.
bool IsBroadcastIp(std::uint32_t ip) { return ip == 0xffffffffu || ip == 0x7fffffffu; }

}  // namespace detail

using namespace detail;

SOCKADDR MakeIpAddr(std::uint32_t ip, std::uint16_t port)
{
    SOCKADDR_IN in{};
    in.sin_family = WS_AF_INET;
    in.sin_port = htons(port);
    PutU32(in.sin_addr, ip);
    SOCKADDR a;
    std::memcpy(&a, &in, sizeof a);
    return a;
}

bool ParseIpAddr(const std::string& dotted, std::uint16_t port, SOCKADDR* out)
{
    in_addr ia{};
    // inet_pton takes only the full four-part decimal form; on failure *out keeps its old value.
    if (!out || ::inet_pton(AF_INET, dotted.c_str(), &ia) != 1) return false;
    *out = MakeIpAddr(ntohl(ia.s_addr), port);
    return true;
}

SOCKADDR MakeIpxAddr(std::uint32_t network, const std::uint8_t node[6], std::uint16_t socket)
{
    SOCKADDR_IPX x{};
    x.sa_family = WS_AF_IPX;
    PutU32(x.sa_netnum, network);
    std::memcpy(x.sa_nodenum, node, 6);
    x.sa_socket = htons(socket);
    // The IPX struct fills 14 of the 16 bytes, so zeroing keeps the last two defined.
    SOCKADDR a{};
    std::memcpy(&a, &x, sizeof x);
    return a;
}

bool ParseIpxAddr(const std::string& text, std::uint16_t socket, SOCKADDR* out)
{
    // 8 network digits, the colon and 12 node digits make 21.
    if (!out || text.size() != 21 || text[8] != ':') return false;
    std::uint8_t b[10];
    // Without the colon, 20 digits give 10 bytes: b[0..3] is the network, b[4..9] the node.
    std::string hex = text.substr(0, 8) + text.substr(9);
    for (int i = 0; i < 10; ++i) {
        unsigned v = 0;
        for (int j = 0; j < 2; ++j) {
            const int d = HexDigit(hex[std::size_t(i * 2 + j)]);
            if (d < 0) return false;
            v = v * 16 + unsigned(d);
        }
        b[i] = std::uint8_t(v);
    }
    *out = MakeIpxAddr(GetU32(b), b + 4, socket);
    return true;
}

std::string IpxAddrText(const SOCKADDR& addr)
{
    SOCKADDR_IPX x;
    std::memcpy(&x, &addr, sizeof x);
    return HexString(x.sa_netnum, 4, HexCase::Lower) + ":" + HexString(x.sa_nodenum, 6, HexCase::Lower);
}

std::uint16_t AddrPort(const SOCKADDR& addr)
{
    // The port sits at byte 2 in the IP form but the socket number at byte 12 in the IPX form; any
    // other family is read as IP.
    if (addr.sa_family == WS_AF_IPX) {
        SOCKADDR_IPX x;
        std::memcpy(&x, &addr, sizeof x);
        return ntohs(x.sa_socket);
    }
    SOCKADDR_IN in;
    std::memcpy(&in, &addr, sizeof in);
    return ntohs(in.sin_port);
}

std::string IpAddrText(const SOCKADDR& addr)
{
    SOCKADDR_IN in;
    std::memcpy(&in, &addr, sizeof in);
    char buf[20];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", in.sin_addr[0], in.sin_addr[1], in.sin_addr[2], in.sin_addr[3]);
    return buf;
}

}  // namespace quorvel::net
