// Datagrams: UDP, and IPX as a whole IPX packet (its 30-byte header included) inside a
// UDP datagram, with a second descriptor on the broadcast node.
#include "socket_private.h"

#include "guard.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::net::detail {

namespace {

// 65507 is the largest UDP payload over IPv4 (65535 less 20 bytes of IP header and 8 of UDP); the
// IPX header takes 30 of it and leaves 65477 for data.
constexpr int kIpxMaxData = 65507 - kIpxHeaderSize;

// Host order. Zero means bound to no particular address; a failed getsockname gives the same,
// since the struct starts zeroed.
std::uint32_t LocalIp(Sock& k)
{
    sockaddr_in got{};
    socklen_t gl = sizeof got;
    ::getsockname(k.fd, reinterpret_cast<sockaddr*>(&got), &gl);
    return ntohl(got.sin_addr.s_addr);
}

// The address a datagram to `dest` leaves from, for the IPX header's source node.
std::uint32_t SourceIpFor(Sock& k, std::uint32_t dest)
{
    std::uint32_t bound = LocalIp(k);
    if (bound != 0) return bound;
    // One remembered answer, so a run of datagrams to the same address probes only once.
    if (k.lastDest == dest && k.lastSrc != 0) return k.lastSrc;
    std::uint32_t src = 0x7f000001u;
    int t = NewFd(SOCK_DGRAM);
    if (t >= 0) {
        // Without this option Linux refuses to connect a datagram socket to a broadcast address.
        int one = 1;
        ::setsockopt(t, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in d{};
        d.sin_family = AF_INET;
        d.sin_port = htons(9);
        d.sin_addr.s_addr = htonl(dest);
        // Connecting a datagram socket sends nothing; it makes the system pick a route, and
        // getsockname then tells that route's source address.
        if (::connect(t, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0) {
            sockaddr_in got{};
            socklen_t gl = sizeof got;
            if (::getsockname(t, reinterpret_cast<sockaddr*>(&got), &gl) == 0 && got.sin_addr.s_addr != 0)
                src = ntohl(got.sin_addr.s_addr);
        }
        ::close(t);
    }
    k.lastDest = dest;
    k.lastSrc = src;
    return src;
}

std::uint16_t LocalPort(Sock& k)
{
    sockaddr_in got{};
    socklen_t gl = sizeof got;
    ::getsockname(k.fd, reinterpret_cast<sockaddr*>(&got), &gl);
    return ntohs(got.sin_port);
}

// Needs a bound handle, or the source port would be written as 0. The last field starts at 28 and
// ends the header at byte 30.
void BuildIpxHeader(Sock& k, std::uint8_t* h, std::size_t total, std::uint8_t type, const sockaddr_in& dest,
                    std::uint32_t destNet)
{
    std::uint32_t dip = ntohl(dest.sin_addr.s_addr);
    // A handle without a network number of its own takes the destination's, so both ends appear on
    // one network.
    std::uint32_t srcNet = k.ipxNet != 0 ? k.ipxNet : destNet;
    PutU16(h + 0, 0xffff);  // no checksum
    PutU16(h + 2, std::uint16_t(total));
    h[4] = 0;  // transport control
    h[5] = type;
    PutU32(h + 6, destNet);
    IpToNode(dip, h + 10);
    PutU16(h + 16, ntohs(dest.sin_port));
    PutU32(h + 18, srcNet);
    IpToNode(SourceIpFor(k, dip), h + 22);
    PutU16(h + 28, LocalPort(k));
}

}  // namespace

// The caller holds the handle's lock through `lk`; it is let go only while waiting for room. The
// result counts the caller's bytes, without the IPX header.
int SendDatagram(Sock& k, std::unique_lock<std::mutex>& lk, const void* buf, int len, const SOCKADDR* to, int tolen)
{
    if (len < 0 || (len > 0 && !buf)) return Fail(WSAEFAULT);
    sockaddr_in dest{};
    std::uint32_t destNet = 0;
    bool viaConnect = false;
    if (to) {
        if (ToInet(k, to, tolen, &dest, &destNet) != 0) return SOCKET_ERROR;
    } else if (k.kind == Kind::Ipx && k.connected) {
        ToInet(k, &k.peer, sizeof(SOCKADDR_IPX), &dest, &destNet);
    } else if (k.kind == Kind::Udp && k.connected) {
        // The system keeps the peer, and Connect has already made the guard and broadcast checks
        // on it.
        viaConnect = true;
    } else {
        return Fail(WSAENOTCONN);
    }
    if (!viaConnect) {
        // Comes first because it may rewrite the address, and the broadcast test must see the
        // final one.
        if (!GuardDestination(&dest)) return Fail(WSAEACCES);
        if (IsBroadcastIp(ntohl(dest.sin_addr.s_addr)) && !k.broadcast) return Fail(WSAEACCES);
    }
    // Before the header is built, which needs the local port.
    if (ImplicitBind(k) != 0) return SOCKET_ERROR;
    std::string packet;
    const void* data = buf;
    std::size_t size = std::size_t(len);
    if (k.kind == Kind::Ipx) {
        if (len > kIpxMaxData) return Fail(WSAEMSGSIZE);
        packet.resize(kIpxHeaderSize + std::size_t(len));
        auto* h = reinterpret_cast<std::uint8_t*>(packet.data());
        BuildIpxHeader(k, h, packet.size(), k.packetType, dest, destNet);
        if (len > 0) std::memcpy(h + kIpxHeaderSize, buf, std::size_t(len));
        data = packet.data();
        size = packet.size();
    }
    // Waits for room count as attempts too, so an ICMP error is skipped only on the first two
    // passes.
    for (int attempt = 0;; ++attempt) {
        ssize_t n = viaConnect
                        ? ::send(k.fd, data, size, MSG_NOSIGNAL)
                        : ::sendto(k.fd, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
        if (n >= 0) return len;
        if (IsIcmpError(errno) && attempt < 2) continue;  // an earlier datagram's ICMP answer, not this send's fault
        if (errno == EAGAIN && !k.nonblocking) {
            bool timedOut = false;
            // A stored time-out of 0 means none, hence -1. A later wait in the same call starts
            // with the full time again.
            if (!WaitFds(k, lk, POLLOUT, k.sndTimeout ? k.sndTimeout : -1, &timedOut))
                return Fail(timedOut ? WSAETIMEDOUT : WSAEINTR);
            continue;
        }
        return Fail(FromErrno(errno));
    }
}

// Reads one datagram from one descriptor: its length (whole, even beyond `cap`), or -1 with errno.
ssize_t ReadOne(int fd, std::uint8_t* buf, std::size_t cap, int flags, sockaddr_in* from)
{
    socklen_t fl = sizeof *from;
    return ::recvfrom(fd, buf, cap, flags | MSG_TRUNC, reinterpret_cast<sockaddr*>(from), &fl);
}

// The size test comes first, so the length field is read only when a whole header is there. 12
// data bytes make n = 42, and the field must say 42 as well.
bool ValidIpx(const std::uint8_t* p, ssize_t n) { return n >= kIpxHeaderSize && GetU16(p + 2) == n; }

// For a connected IPX handle: address and port must match the peer, while its network number is
// not compared.
bool SameSource(const Sock& k, const sockaddr_in& from)
{
    sockaddr_in want{};
    ToInet(k, &k.peer, sizeof(SOCKADDR_IPX), &want);
    return want.sin_addr.s_addr == from.sin_addr.s_addr && want.sin_port == from.sin_port;
}

int RecvDatagram(Sock& k, std::unique_lock<std::mutex>& lk, void* buf, int len, int flags, SOCKADDR* from, int* fromlen)
{
    if (len < 0 || (len > 0 && !buf)) return Fail(WSAEFAULT);
    if (!k.bound && k.kind == Kind::Ipx) return Fail(WSAEINVAL);
    bool peek = (flags & WS_MSG_PEEK) != 0;
    int lf = peek ? MSG_PEEK : 0;
    std::string tmp(k.kind == Kind::Ipx ? std::size_t(len) + kIpxHeaderSize : 0, '\0');  // IPX: the header too
    for (;;) {
        int fds[2] = {k.fd, k.bfd};
        // The handle's own descriptor is tried before the broadcast one; the wait below starts
        // only when neither gave a datagram.
        for (int i = 0; i < 2; ++i) {
            int fd = fds[i];
            if (fd < 0) continue;
            sockaddr_in src{};
            ssize_t n;
            if (k.kind == Kind::Ipx) {
                auto* t = reinterpret_cast<std::uint8_t*>(tmp.data());
                n = ReadOne(fd, t, tmp.size(), lf, &src);
                if (n < 0) {
                    if (errno == EAGAIN || IsIcmpError(errno)) continue;
                    return Fail(FromErrno(errno));
                }
                if (!ValidIpx(t, n) || (k.connected && !SameSource(k, src))) {
                    // A peeked datagram is still queued and would be found again forever. Reading
                    // one byte discards all of it.
                    if (peek) ::recv(fd, t, 1, 0);  // drop what IPX would never have delivered
                    --i;                            // and look at the next datagram of the same descriptor
                    continue;
                }
                std::size_t data = std::size_t(n) - kIpxHeaderSize;
                // `n` is the whole length even if the buffer was smaller. With len = 8 and n = 50,
                // data is 20: 8 bytes are copied, the address is stored, and the call fails with
                // WSAEMSGSIZE.
                std::size_t copy = data < std::size_t(len) ? data : std::size_t(len);
                if (copy) std::memcpy(buf, t + kIpxHeaderSize, copy);
                SOCKADDR a = FromInet(k, src, GetU32(t + 18));
                StoreAddr(a, k.family, from, fromlen);
                if (data > std::size_t(len)) return Fail(WSAEMSGSIZE);
                return int(data);
            }
            n = ReadOne(fd, static_cast<std::uint8_t*>(buf), std::size_t(len), lf, &src);
            if (n < 0) {
                if (errno == EAGAIN || IsIcmpError(errno)) continue;
                return Fail(FromErrno(errno));
            }
            StoreAddr(FromInet(k, src, 0), k.family, from, fromlen);
            if (n > len) return Fail(WSAEMSGSIZE);  // never a silent cut
            return int(n);
        }
        if (k.nonblocking) return Fail(WSAEWOULDBLOCK);
        bool timedOut = false;
        if (!WaitFds(k, lk, POLLIN, k.rcvTimeout ? k.rcvTimeout : -1, &timedOut))
            return Fail(timedOut ? WSAETIMEDOUT : WSAEINTR);
    }
}

// Gives 1 if a read is worth trying, 0 if nothing waits, -1 if the handle is unknown or not UDP.
// The datagram stays queued.
int UdpDatagramWaits(SOCKET s)
{
    auto k = Find(s);
    if (!k || k->kind != Kind::Udp) return -1;
    std::unique_lock lk(k->m);
    // An unconnected socket is told of no ICMP answer (the system notes them only on a
    // connected one), so its wake is a datagram: no look needed.
    if (!k->connected) return 1;
    // A noted error comes back (and is cleared) before the data behind it: one more look.
    for (int look = 0; look < 2; ++look) {
        std::uint8_t b;
        sockaddr_in src{};
        // One byte is enough to look, and an empty datagram counts too, since its length 0 is not
        // an error.
        if (ReadOne(k->fd, &b, 1, MSG_PEEK | MSG_DONTWAIT, &src) >= 0) return 1;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    }
    return 0;
}

}  // namespace quorvel::net::detail
