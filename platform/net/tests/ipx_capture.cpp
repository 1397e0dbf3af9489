// Sends IPX datagrams (a unicast to socket 0x900F and a broadcast) and writes
// what reached the UDP side as a pcap file, so tshark can judge the packets.
//   net_ipx_capture FILE
#include "netutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace quorvel::net;

namespace {

// Appends the value high byte first, the order IP and UDP fields use: 0x900F becomes 0x90, 0x0F.
// Bits above the low 16 are lost in the conversion to a byte.
void Put16(std::vector<unsigned char>& v, unsigned x)
{
    v.push_back(x >> 8);
    v.push_back(x & 0xff);
}

// The receiving socket hands over only the UDP payload, while the capture's link type needs
// packets that start at the IPv4 header, so both headers are rebuilt here. Addresses and ports are
// taken in host order.
std::vector<unsigned char> IpUdp(std::uint32_t src, std::uint16_t sport, std::uint32_t dst, std::uint16_t dport,
                                 const unsigned char* data, std::size_t n)
{
    std::vector<unsigned char> p;
    p.push_back(0x45), p.push_back(0);
    // Total length counts both headers. The 26-byte request behind a 30-byte IPX header gives n =
    // 56, so 84 here and 64 in the UDP length below.
    Put16(p, unsigned(20 + 8 + n));
    Put16(p, 0), Put16(p, 0x4000);
    p.push_back(64), p.push_back(17);
    // The checksum field must hold zero while the header is summed; bytes 10 and 11 get the real
    // value afterwards.
    Put16(p, 0);
    for (std::uint32_t a : {src, dst})
        for (int s = 24; s >= 0; s -= 8) p.push_back((a >> s) & 0xff);
    std::uint32_t sum = 0;
    // One's complement sum over the ten 16-bit header words; the loop after it folds carries back
    // into the low 16 bits.
    for (int i = 0; i < 20; i += 2) sum += std::uint32_t(p[std::size_t(i)] << 8 | p[std::size_t(i + 1)]);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    p[10] = std::uint8_t(~sum >> 8), p[11] = std::uint8_t(~sum);
    // A zero UDP checksum means "not computed" over IPv4, so readers do not judge it.
    Put16(p, sport), Put16(p, dport), Put16(p, unsigned(8 + n)), Put16(p, 0);
    p.insert(p.end(), data, data + n);
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: net_ipx_capture FILE\n");
        return 2;
    }
    // The UDP side: one socket on the wildcard sees unicast and broadcast, with the destination.
    int plain = ::socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    ::setsockopt(plain, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(0x900F);
    // Bound before anything is sent, so both datagrams queue here until the receive loop runs.
    if (::bind(plain, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        std::perror("bind");
        return 1;
    }
    SOCKET tx = OpenSocket(WS_AF_IPX, WS_SOCK_DGRAM, NSPROTO_IPX + 4);
    SOCKADDR self = nettest::Ipx("00000001:00007f000001", 0x4008);
    BOOL on = TRUE;
    if (Bind(tx, &self, sizeof(SOCKADDR_IPX)) != 0 ||
        SetSockOpt(tx, WS_SOL_SOCKET, WS_SO_BROADCAST, &on, sizeof on) != 0) {
        std::fprintf(stderr, "ipx socket: %u\n", unsigned(WSAGetLastError()));
        return 1;
    }
    SOCKADDR uni = nettest::Ipx("00000001:00007f000002", 0x900F);
    SOCKADDR all = nettest::Ipx("00000001:ffffffffffff", 0x900F);
    // An SNMPv1 GET with no variables, so the payload decodes cleanly too.
    static const unsigned char get[] = {0x30, 0x18, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',  'l',  'i',  'c',
                                        0xa0, 0x0b, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x00};
    // The count returned is the payload alone, without the IPX header. The unicast goes first and
    // the broadcast second.
    if (SendTo(tx, get, sizeof get, 0, &uni, sizeof(SOCKADDR_IPX)) != int(sizeof get) ||
        SendTo(tx, get, sizeof get, 0, &all, sizeof(SOCKADDR_IPX)) != int(sizeof get)) {
        std::fprintf(stderr, "send: %u\n", unsigned(WSAGetLastError()));
        return 1;
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    // Written in host order; the magic number tells a reader which order that is. On a
    // little-endian machine the second word lays out as major 2, minor 4.
    const std::uint32_t hdr[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 101};  // raw IPv4 link type
    std::fwrite(hdr, 4, 2, f);
    std::fwrite(&hdr[2], 4, 4, f);
    for (int i = 0; i < 2; ++i) {
        unsigned char buf[2048];
        char ctl[256];
        sockaddr_in from{};
        iovec iov{buf, sizeof buf};
        msghdr m{};
        m.msg_name = &from;
        m.msg_namelen = sizeof from;
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = ctl;
        m.msg_controllen = sizeof ctl;
        ssize_t n = ::recvmsg(plain, &m, 0);
        if (n < 0) return 1;
        // The packet info gives the destination from the IP header, which is what tells the
        // broadcast from the unicast.
        std::uint32_t dst = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                dst = ntohl(reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_addr.s_addr);
        auto pkt = IpUdp(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port), dst, 0x900F, buf, std::size_t(n));
        // Seconds 1 and 2 stand in for real time, so timestamps do not vary between runs. Captured
        // and original lengths are equal because nothing is cut.
        std::uint32_t rec[4] = {std::uint32_t(i + 1), 0, std::uint32_t(pkt.size()), std::uint32_t(pkt.size())};
        std::fwrite(rec, 4, 4, f);
        std::fwrite(pkt.data(), 1, pkt.size(), f);
    }
    std::fclose(f);
    CloseSocket(tx);
    ::close(plain);
    return 0;
}
