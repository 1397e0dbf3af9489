// Handles, addresses and the four transports: UDP and TCP over IPv4, IPX as a
// whole IPX packet inside a UDP datagram, SPX as framed packets on TCP.
// Descriptors are always non-blocking underneath; a blocking handle waits with
// poll on the platform clock, so time-outs follow QUORVEL_TIME_SCALE.
#include "quorvel/net/winsock.h"
#include "guard.h"

#include "quorvel/core/clock.h"
#include "quorvel/core/hex.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorvel::net {
namespace {

constexpr std::size_t kSpxMaxData = 0xFFFF - kSpxHeaderSize;
constexpr std::size_t kSpxSendBacklog = 64 * 1024;
constexpr int kIpxMaxData = 65507 - kIpxHeaderSize;

enum class Kind { Udp, Tcp, Ipx, Spx };

struct Sock {
    Kind kind;
    int family;
    int type;
    int protocol;
    int fd = -1;
    int bfd = -1;  // IPX: companion on the broadcast node
    std::mutex m;
    std::atomic<int> waiters{0};
    std::atomic<bool> closed{false};
    bool nonblocking = false;
    bool broadcast = false;
    bool bound = false;
    bool listening = false;
    bool connecting = false;
    bool connected = false;
    bool lingerAbort = false;
    std::int64_t rcvTimeout = 0;  // system ms, 0 = wait forever
    std::int64_t sndTimeout = 0;
    std::uint8_t packetType = 0;
    std::uint32_t ipxNet = 0;  // our network number once bound or learnt
    SOCKADDR peer{};           // IPX: the connected destination
    std::uint32_t lastDest = 0, lastSrc = 0;
    // SPX
    std::string raw;  // bytes read but not yet a whole packet
    std::deque<std::string> packets;
    std::string out;  // framed bytes not yet written
    bool eof = false;
    DWORD resetError = 0;

    ~Sock()
    {
        if (fd >= 0) {
            if ((kind == Kind::Tcp || kind == Kind::Spx) && !lingerAbort && !out.empty()) {
                // An orderly close still delivers what was framed; bounded, so close never hangs.
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (!out.empty() && std::chrono::steady_clock::now() < deadline) {
                    ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
                    if (n > 0) {
                        out.erase(0, std::size_t(n));
                    } else if (n < 0 && errno == EAGAIN) {
                        pollfd p{fd, POLLOUT, 0};
                        ::poll(&p, 1, 100);
                    } else {
                        break;
                    }
                }
            }
            ::close(fd);
        }
        if (bfd >= 0) ::close(bfd);
    }
};

std::mutex g_tableLock;
std::unordered_map<SOCKET, std::shared_ptr<Sock>> g_table;
SOCKET g_next = 1;

std::shared_ptr<Sock> Find(SOCKET s)
{
    std::lock_guard lk(g_tableLock);
    auto it = g_table.find(s);
    if (it == g_table.end()) return nullptr;
    return it->second;
}

int Fail(DWORD code)
{
    SetLastError(code);
    return SOCKET_ERROR;
}

DWORD FromErrno(int e)
{
    switch (e) {
        case EAGAIN: return WSAEWOULDBLOCK;
        case EINPROGRESS: return WSAEWOULDBLOCK;
        case EALREADY: return WSAEALREADY;
        case EINTR: return WSAEINTR;
        case EBADF: return WSAENOTSOCK;
        case ENOTSOCK: return WSAENOTSOCK;
        case EACCES: return WSAEACCES;
        case EPERM: return WSAEACCES;
        case EFAULT: return WSAEFAULT;
        case EINVAL: return WSAEINVAL;
        case EMFILE: return WSAEMFILE;
        case ENFILE: return WSAEMFILE;
        case EMSGSIZE: return WSAEMSGSIZE;
        case EPROTOTYPE: return WSAEPROTOTYPE;
        case ENOPROTOOPT: return WSAENOPROTOOPT;
        case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
        case EOPNOTSUPP: return WSAEOPNOTSUPP;
        case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
        case EADDRINUSE: return WSAEADDRINUSE;
        case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
        case ENETDOWN: return WSAENETDOWN;
        case ENETUNREACH: return WSAENETUNREACH;
        case ECONNABORTED: return WSAECONNABORTED;
        case ECONNRESET: return WSAECONNRESET;
        case EPIPE: return WSAECONNRESET;
        case ENOBUFS: return WSAENOBUFS;
        case ENOMEM: return WSAENOBUFS;
        case EISCONN: return WSAEISCONN;
        case ENOTCONN: return WSAENOTCONN;
        case ESHUTDOWN: return WSAESHUTDOWN;
        case ETIMEDOUT: return WSAETIMEDOUT;
        case ECONNREFUSED: return WSAECONNREFUSED;
        case EHOSTUNREACH: return WSAEHOSTUNREACH;
        default: return WSAEINVAL;
    }
}

// ICMP answers to a datagram: the platform lets the program's own time-out decide.
bool IsIcmpError(int e) { return e == ECONNREFUSED || e == EHOSTUNREACH || e == ENETUNREACH; }

int RealMs(std::int64_t ms)
{
    if (ms < 0) return -1;
    auto ns = quorvel::clock::RealDuration(ms).count();
    return int((ns + 999999) / 1000000);
}

// Waits on the handle's descriptors without its lock; false on time-out or close.
bool WaitFds(Sock& k, std::unique_lock<std::mutex>& lk, short events, std::int64_t timeoutMs, bool* timedOut)
{
    pollfd p[2];
    int n = 0;
    p[n++] = pollfd{k.fd, events, 0};
    if (k.bfd >= 0 && (events & POLLIN)) p[n++] = pollfd{k.bfd, POLLIN, 0};
    ++k.waiters;
    lk.unlock();
    int r;
    do {
        r = ::poll(p, nfds_t(n), RealMs(timeoutMs));
    } while (r < 0 && errno == EINTR);
    lk.lock();
    --k.waiters;
    if (timedOut) *timedOut = (r == 0);
    return r > 0 && !k.closed;
}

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
    if (std::memcmp(node, bcast, 6) == 0) {
        *ip = 0x7fffffffu;
        return true;
    }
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
int ToInet(const Sock& k, const SOCKADDR* addr, int len, sockaddr_in* out, std::uint32_t* ipxNet = nullptr)
{
    if (!addr) return Fail(WSAEFAULT);
    if (addr->sa_family != k.family) return Fail(WSAEAFNOSUPPORT);
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    if (k.family == WS_AF_INET) {
        if (len < int(sizeof(SOCKADDR_IN))) return Fail(WSAEFAULT);
        SOCKADDR_IN in;
        std::memcpy(&in, addr, sizeof in);
        out->sin_port = in.sin_port;
        std::memcpy(&out->sin_addr, in.sin_addr, 4);
        return 0;
    }
    if (len < int(sizeof(SOCKADDR_IPX))) return Fail(WSAEFAULT);
    SOCKADDR_IPX x;
    std::memcpy(&x, addr, sizeof x);
    std::uint32_t ip;
    if (!NodeToIp(x.sa_nodenum, &ip)) return Fail(WSAEADDRNOTAVAIL);
    out->sin_port = x.sa_socket;
    out->sin_addr.s_addr = htonl(ip);
    if (ipxNet) *ipxNet = GetU32(x.sa_netnum);
    return 0;
}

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
    int n = *len < size ? *len : size;
    if (n > 0) std::memcpy(out, &a, std::size_t(n));
    *len = size;
}

int NewFd(int type) { return ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

int BindLocked(Sock& k, const sockaddr_in& in, std::uint32_t net)
{
    if (k.bound) return Fail(WSAEINVAL);
    if (::bind(k.fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) return Fail(FromErrno(errno));
    k.bound = true;
    k.ipxNet = net;
    if (k.kind == Kind::Ipx && in.sin_addr.s_addr != htonl(INADDR_ANY)) {
        // A node hears the broadcast node too: a second descriptor on 127.255.255.255.
        sockaddr_in got{};
        socklen_t gl = sizeof got;
        ::getsockname(k.fd, reinterpret_cast<sockaddr*>(&got), &gl);
        int b = NewFd(SOCK_DGRAM);
        int one = 1;
        ::setsockopt(b, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in bc = got;
        bc.sin_addr.s_addr = htonl(0x7fffffffu);
        if (b >= 0 && ::bind(b, reinterpret_cast<sockaddr*>(&bc), sizeof bc) == 0) {
            k.bfd = b;
        } else if (b >= 0) {
            ::close(b);
        }
    }
    return 0;
}

int ImplicitBind(Sock& k)
{
    if (k.bound) return 0;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    return BindLocked(k, any, 0);
}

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
    if (k.lastDest == dest && k.lastSrc != 0) return k.lastSrc;
    std::uint32_t src = 0x7f000001u;
    int t = NewFd(SOCK_DGRAM);
    if (t >= 0) {
        int one = 1;
        ::setsockopt(t, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in d{};
        d.sin_family = AF_INET;
        d.sin_port = htons(9);
        d.sin_addr.s_addr = htonl(dest);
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

void BuildIpxHeader(Sock& k, std::uint8_t* h, std::size_t total, std::uint8_t type, const sockaddr_in& dest,
                    std::uint32_t destNet)
{
    std::uint32_t dip = ntohl(dest.sin_addr.s_addr);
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

bool IsBroadcastIp(std::uint32_t ip) { return ip == 0xffffffffu || ip == 0x7fffffffu; }

// ---- datagrams --------------------------------------------------------------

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
        viaConnect = true;
    } else {
        return Fail(WSAENOTCONN);
    }
    if (!viaConnect) {
        if (!GuardDestination(&dest)) return Fail(WSAEACCES);
        if (IsBroadcastIp(ntohl(dest.sin_addr.s_addr)) && !k.broadcast) return Fail(WSAEACCES);
    }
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
    for (int attempt = 0;; ++attempt) {
        ssize_t n = viaConnect
                        ? ::send(k.fd, data, size, MSG_NOSIGNAL)
                        : ::sendto(k.fd, data, size, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
        if (n >= 0) return len;
        if (IsIcmpError(errno) && attempt < 2) continue;  // an earlier datagram's ICMP answer, not this send's fault
        if (errno == EAGAIN && !k.nonblocking) {
            bool timedOut = false;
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

bool ValidIpx(const std::uint8_t* p, ssize_t n) { return n >= kIpxHeaderSize && GetU16(p + 2) == n; }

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
    std::string tmp(std::size_t(len) + kIpxHeaderSize, '\0');
    for (;;) {
        int fds[2] = {k.fd, k.bfd};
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
                    if (peek) ::recv(fd, t, 1, 0);  // drop what IPX would never have delivered
                    --i;                            // and look at the next datagram of the same descriptor
                    continue;
                }
                std::size_t data = std::size_t(n) - kIpxHeaderSize;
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

// ---- streams ----------------------------------------------------------------

// Reads what the descriptor has into whole SPX packets; notes the end or a reset.
void PumpSpx(Sock& k)
{
    char chunk[16384];
    for (;;) {
        ssize_t n = ::recv(k.fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            k.raw.append(chunk, std::size_t(n));
            continue;
        }
        if (n == 0) {
            k.eof = true;
        } else if (errno != EAGAIN && errno != EINTR) {
            k.resetError = FromErrno(errno);
        } else if (errno == EINTR) {
            continue;
        }
        break;
    }
    while (k.raw.size() >= std::size_t(kSpxHeaderSize)) {
        auto* h = reinterpret_cast<const std::uint8_t*>(k.raw.data());
        std::size_t total = GetU16(h + 2);
        if (total < std::size_t(kSpxHeaderSize)) {
            k.resetError = WSAECONNABORTED;  // not an SPX peer
            k.raw.clear();
            break;
        }
        if (k.raw.size() < total) break;
        k.packets.emplace_back(k.raw.substr(kSpxHeaderSize, total - kSpxHeaderSize));
        k.raw.erase(0, total);
    }
}

bool FlushOut(Sock& k)
{
    while (!k.out.empty()) {
        ssize_t n = ::send(k.fd, k.out.data(), k.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            k.out.erase(0, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) k.resetError = FromErrno(errno);
        return false;
    }
    return true;
}

void FrameSpx(Sock& k, const std::uint8_t* data, std::size_t size)
{
    sockaddr_in peer{}, self{};
    socklen_t pl = sizeof peer, sl = sizeof self;
    ::getpeername(k.fd, reinterpret_cast<sockaddr*>(&peer), &pl);
    ::getsockname(k.fd, reinterpret_cast<sockaddr*>(&self), &sl);
    do {
        std::size_t part = size < kSpxMaxData ? size : kSpxMaxData;
        std::uint8_t h[kSpxHeaderSize] = {};
        PutU16(h + 0, 0xffff);
        PutU16(h + 2, std::uint16_t(kSpxHeaderSize + part));
        h[5] = 5;  // SPX
        PutU32(h + 6, k.ipxNet);
        IpToNode(ntohl(peer.sin_addr.s_addr), h + 10);
        PutU16(h + 16, ntohs(peer.sin_port));
        PutU32(h + 18, k.ipxNet);
        IpToNode(ntohl(self.sin_addr.s_addr), h + 22);
        PutU16(h + 28, ntohs(self.sin_port));
        h[30] = 0x10;  // end of message
        k.out.append(reinterpret_cast<const char*>(h), sizeof h);
        k.out.append(reinterpret_cast<const char*>(data), part);
        data += part;
        size -= part;
    } while (size > 0);
}

int StreamSend(Sock& k, std::unique_lock<std::mutex>& lk, const void* buf, int len)
{
    if (len < 0 || (len > 0 && !buf)) return Fail(WSAEFAULT);
    if (!k.connected) return Fail(WSAENOTCONN);
    if (k.kind == Kind::Tcp) {
        for (;;) {
            ssize_t n = ::send(k.fd, buf, std::size_t(len), MSG_NOSIGNAL);
            if (n >= 0) return int(n);
            if (errno == EINTR) continue;
            if (errno == EAGAIN && !k.nonblocking) {
                bool timedOut = false;
                if (!WaitFds(k, lk, POLLOUT, k.sndTimeout ? k.sndTimeout : -1, &timedOut))
                    return Fail(timedOut ? WSAETIMEDOUT : WSAEINTR);
                continue;
            }
            return Fail(FromErrno(errno));
        }
    }
    if (k.resetError) return Fail(k.resetError);
    if (k.out.size() > kSpxSendBacklog) {
        FlushOut(k);
        while (k.out.size() > kSpxSendBacklog) {
            if (k.nonblocking) return Fail(WSAEWOULDBLOCK);
            bool timedOut = false;
            if (!WaitFds(k, lk, POLLOUT, k.sndTimeout ? k.sndTimeout : -1, &timedOut))
                return Fail(timedOut ? WSAETIMEDOUT : WSAEINTR);
            FlushOut(k);
            if (k.resetError) return Fail(k.resetError);
        }
    }
    FrameSpx(k, static_cast<const std::uint8_t*>(buf), std::size_t(len));
    FlushOut(k);
    while (!k.nonblocking && !k.out.empty() && !k.resetError) {
        bool timedOut = false;
        if (!WaitFds(k, lk, POLLOUT, k.sndTimeout ? k.sndTimeout : -1, &timedOut))
            return Fail(timedOut ? WSAETIMEDOUT : WSAEINTR);
        FlushOut(k);
    }
    if (k.resetError) return Fail(k.resetError);
    return len;
}

int StreamRecv(Sock& k, std::unique_lock<std::mutex>& lk, void* buf, int len, int flags)
{
    if (len < 0 || (len > 0 && !buf)) return Fail(WSAEFAULT);
    if (!k.connected) return Fail(WSAENOTCONN);
    bool peek = (flags & WS_MSG_PEEK) != 0;
    for (;;) {
        if (k.kind == Kind::Tcp) {
            if (k.resetError) return Fail(k.resetError);
            ssize_t n = ::recv(k.fd, buf, std::size_t(len), peek ? MSG_PEEK : 0);
            if (n >= 0) return int(n);
            if (errno == EINTR) continue;
            if (errno != EAGAIN) {
                k.resetError = FromErrno(errno);
                return Fail(k.resetError);
            }
        } else {
            PumpSpx(k);
            if (!k.packets.empty()) {
                std::string& p = k.packets.front();
                std::size_t n = p.size() < std::size_t(len) ? p.size() : std::size_t(len);
                if (n) std::memcpy(buf, p.data(), n);
                if (!peek) {
                    // A short buffer takes the front of the packet; the rest comes next.
                    if (n == p.size())
                        k.packets.pop_front();
                    else
                        p.erase(0, n);
                }
                return int(n);
            }
            if (k.resetError) return Fail(k.resetError);
            if (k.eof) return 0;
        }
        if (k.nonblocking) return Fail(WSAEWOULDBLOCK);
        bool timedOut = false;
        if (!WaitFds(k, lk, POLLIN, k.rcvTimeout ? k.rcvTimeout : -1, &timedOut))
            return Fail(timedOut ? WSAETIMEDOUT : WSAEINTR);
    }
}

bool Ipx() { return std::getenv("QUORVEL_NO_IPX") == nullptr || std::strcmp(std::getenv("QUORVEL_NO_IPX"), "1") != 0; }

SOCKET Register(std::shared_ptr<Sock> k)
{
    std::lock_guard lk(g_tableLock);
    SOCKET h = g_next++;
    g_table.emplace(h, std::move(k));
    return h;
}

}  // namespace

// ---- the calls --------------------------------------------------------------

DWORD WSAGetLastError() { return GetLastError(); }
void WSASetLastError(DWORD code) { SetLastError(code); }

SOCKET OpenSocket(int family, int type, int protocol)
{
    auto k = std::make_shared<Sock>();
    k->family = family;
    k->type = type;
    k->protocol = protocol;
    if (family == WS_AF_INET) {
        if (type == WS_SOCK_DGRAM && (protocol == 0 || protocol == WS_IPPROTO_UDP))
            k->kind = Kind::Udp;
        else if (type == WS_SOCK_STREAM && (protocol == 0 || protocol == WS_IPPROTO_TCP))
            k->kind = Kind::Tcp;
        else if (type != WS_SOCK_DGRAM && type != WS_SOCK_STREAM)
            return SetLastError(WSAESOCKTNOSUPPORT), INVALID_SOCKET;
        else
            return SetLastError(WSAEPROTONOSUPPORT), INVALID_SOCKET;
    } else if (family == WS_AF_IPX) {
        if (!Ipx()) return SetLastError(WSAEAFNOSUPPORT), INVALID_SOCKET;
        if ((type == WS_SOCK_DGRAM || type == WS_SOCK_RAW) &&
            (protocol == 0 || (protocol >= NSPROTO_IPX && protocol < NSPROTO_IPX + 256))) {
            k->kind = Kind::Ipx;
            k->packetType = std::uint8_t(protocol ? protocol - NSPROTO_IPX : 0);
        } else if ((type == WS_SOCK_STREAM || type == WS_SOCK_SEQPACKET) &&
                   (protocol == 0 || (protocol >= NSPROTO_SPX && protocol <= NSPROTO_SPX + 5))) {
            k->kind = Kind::Spx;
        } else {
            return SetLastError(WSAEPROTONOSUPPORT), INVALID_SOCKET;
        }
    } else {
        return SetLastError(WSAEAFNOSUPPORT), INVALID_SOCKET;
    }
    bool dgram = k->kind == Kind::Udp || k->kind == Kind::Ipx;
    k->fd = NewFd(dgram ? SOCK_DGRAM : SOCK_STREAM);
    if (k->fd < 0) return SetLastError(FromErrno(errno)), INVALID_SOCKET;
    if (!dgram) {
        int one = 1;
        ::setsockopt(k->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return Register(std::move(k));
}

int CloseSocket(SOCKET s)
{
    std::shared_ptr<Sock> k;
    {
        std::lock_guard lk(g_tableLock);
        auto it = g_table.find(s);
        if (it == g_table.end()) return Fail(WSAENOTSOCK);
        k = std::move(it->second);
        g_table.erase(it);
    }
    k->closed = true;
    if (k->waiters > 0) {
        // Wakes a thread blocked in this handle; it fails with WSAEINTR.
        ::shutdown(k->fd, SHUT_RDWR);
        if (k->bfd >= 0) ::shutdown(k->bfd, SHUT_RDWR);
    }
    return 0;
}

int Bind(SOCKET s, const SOCKADDR* addr, int len)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    sockaddr_in in{};
    std::uint32_t net = 0;
    if (k->family == WS_AF_IPX && addr && addr->sa_family == WS_AF_IPX && len >= int(sizeof(SOCKADDR_IPX))) {
        SOCKADDR_IPX x;
        std::memcpy(&x, addr, sizeof x);
        static const std::uint8_t zero[6] = {};
        if (std::memcmp(x.sa_nodenum, zero, 6) == 0) {
            in.sin_family = AF_INET;
            in.sin_port = x.sa_socket;
            return BindLocked(*k, in, GetU32(x.sa_netnum));
        }
    }
    if (ToInet(*k, addr, len, &in, &net) != 0) return SOCKET_ERROR;
    return BindLocked(*k, in, net);
}

int Connect(SOCKET s, const SOCKADDR* addr, int len)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    sockaddr_in in{};
    std::uint32_t net = 0;
    if (ToInet(*k, addr, len, &in, &net) != 0) return SOCKET_ERROR;
    if (!GuardDestination(&in)) return Fail(WSAEACCES);
    if (k->kind == Kind::Ipx) {
        if (IsBroadcastIp(ntohl(in.sin_addr.s_addr)) && !k->broadcast) return Fail(WSAEACCES);
        if (ImplicitBind(*k) != 0) return SOCKET_ERROR;
        std::memcpy(&k->peer, addr, sizeof(SOCKADDR_IPX));
        k->connected = true;
        return 0;
    }
    if (k->kind == Kind::Udp) {
        if (IsBroadcastIp(ntohl(in.sin_addr.s_addr)) && !k->broadcast) return Fail(WSAEACCES);
        if (::connect(k->fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) return Fail(FromErrno(errno));
        k->connected = true;
        k->bound = true;
        return 0;
    }
    if (k->connected) return Fail(WSAEISCONN);
    if (k->connecting) return Fail(WSAEALREADY);
    if (k->kind == Kind::Spx && k->ipxNet == 0) k->ipxNet = net;
    if (::connect(k->fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0) {
        k->connected = k->bound = true;
        return 0;
    }
    if (errno != EINPROGRESS) return Fail(FromErrno(errno));
    k->bound = true;
    if (k->nonblocking) {
        k->connecting = true;
        return Fail(WSAEWOULDBLOCK);
    }
    bool timedOut = false;
    if (!WaitFds(*k, lk, POLLOUT, -1, &timedOut)) return Fail(WSAEINTR);
    int err = 0;
    socklen_t el = sizeof err;
    ::getsockopt(k->fd, SOL_SOCKET, SO_ERROR, &err, &el);
    if (err != 0) return Fail(FromErrno(err));
    k->connected = true;
    return 0;
}

DWORD FinishConnect(SOCKET s)
{
    auto k = Find(s);
    if (!k) return WSAENOTSOCK;
    std::unique_lock lk(k->m);
    if (!k->connecting) return k->connected ? DWORD(0) : DWORD(WSAENOTCONN);
    int err = 0;
    socklen_t el = sizeof err;
    ::getsockopt(k->fd, SOL_SOCKET, SO_ERROR, &err, &el);
    k->connecting = false;
    if (err != 0) return FromErrno(err);
    k->connected = true;
    return 0;
}

int Listen(SOCKET s, int backlog)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    if (k->kind != Kind::Tcp && k->kind != Kind::Spx) return Fail(WSAEOPNOTSUPP);
    if (!k->bound) return Fail(WSAEINVAL);
    if (::listen(k->fd, backlog > 0 ? backlog : 5) != 0) return Fail(FromErrno(errno));
    k->listening = true;
    return 0;
}

SOCKET Accept(SOCKET s, SOCKADDR* addr, int* len)
{
    auto k = Find(s);
    if (!k) return SetLastError(WSAENOTSOCK), INVALID_SOCKET;
    std::unique_lock lk(k->m);
    if (!k->listening) return SetLastError(WSAEINVAL), INVALID_SOCKET;
    for (;;) {
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        int fd = ::accept4(k->fd, reinterpret_cast<sockaddr*>(&from), &fl, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            auto n = std::make_shared<Sock>();
            n->kind = k->kind;
            n->family = k->family;
            n->type = k->type;
            n->protocol = k->protocol;
            n->fd = fd;
            n->bound = n->connected = true;
            n->ipxNet = k->ipxNet;
            n->nonblocking = k->nonblocking;
            n->broadcast = k->broadcast;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            StoreAddr(FromInet(*k, from, k->ipxNet), k->family, addr, len);
            return Register(std::move(n));
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN) return SetLastError(FromErrno(errno)), INVALID_SOCKET;
        if (k->nonblocking) return SetLastError(WSAEWOULDBLOCK), INVALID_SOCKET;
        if (!WaitFds(*k, lk, POLLIN, -1, nullptr)) return SetLastError(WSAEINTR), INVALID_SOCKET;
    }
}

int Send(SOCKET s, const void* buf, int len, int)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    if (k->kind == Kind::Udp || k->kind == Kind::Ipx) return SendDatagram(*k, lk, buf, len, nullptr, 0);
    return StreamSend(*k, lk, buf, len);
}

int Recv(SOCKET s, void* buf, int len, int flags)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    if (k->kind == Kind::Udp || k->kind == Kind::Ipx) return RecvDatagram(*k, lk, buf, len, flags, nullptr, nullptr);
    return StreamRecv(*k, lk, buf, len, flags);
}

int SendTo(SOCKET s, const void* buf, int len, int flags, const SOCKADDR* to, int tolen)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    if (k->kind == Kind::Udp || k->kind == Kind::Ipx) {
        if (to && k->kind == Kind::Udp && k->connected) return Fail(WSAEISCONN);
        return SendDatagram(*k, lk, buf, len, to, tolen);
    }
    (void)flags;
    return StreamSend(*k, lk, buf, len);
}

int RecvFrom(SOCKET s, void* buf, int len, int flags, SOCKADDR* from, int* fromlen)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    if (k->kind == Kind::Udp || k->kind == Kind::Ipx) return RecvDatagram(*k, lk, buf, len, flags, from, fromlen);
    int n = StreamRecv(*k, lk, buf, len, flags);
    if (n >= 0 && from && fromlen) {
        sockaddr_in peer{};
        socklen_t pl = sizeof peer;
        ::getpeername(k->fd, reinterpret_cast<sockaddr*>(&peer), &pl);
        StoreAddr(FromInet(*k, peer, k->ipxNet), k->family, from, fromlen);
    }
    return n;
}

int Shutdown(SOCKET s, int how)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    if (how < SD_RECEIVE || how > SD_BOTH) return Fail(WSAEINVAL);
    if ((k->kind == Kind::Tcp || k->kind == Kind::Spx) && !k->connected) return Fail(WSAENOTCONN);
    if (how != SD_RECEIVE && k->kind == Kind::Spx) {
        while (!FlushOut(*k) && !k->resetError) {
            if (!WaitFds(*k, lk, POLLOUT, 2000, nullptr)) break;
        }
    }
    if (k->kind == Kind::Tcp || k->kind == Kind::Spx) {
        int h = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
        if (::shutdown(k->fd, h) != 0) return Fail(FromErrno(errno));
    }
    return 0;
}

int SetSockOpt(SOCKET s, int level, int name, const void* value, int len)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    if (!value) return Fail(WSAEFAULT);
    if (level != WS_SOL_SOCKET) return Fail(WSAENOPROTOOPT);
    auto intValue = [&](int* out) {
        if (len < 1) return false;
        std::uint32_t v = 0;
        std::memcpy(&v, value, std::size_t(len < 4 ? len : 4));
        *out = int(v);
        return true;
    };
    int v = 0;
    switch (name) {
        case WS_SO_LINGER: {
            if (len < int(sizeof(WS_LINGER))) return Fail(WSAEFAULT);
            WS_LINGER l;
            std::memcpy(&l, value, sizeof l);
            linger lg{l.l_onoff ? 1 : 0, int(l.l_linger)};
            if (k->kind == Kind::Tcp || k->kind == Kind::Spx)
                ::setsockopt(k->fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
            k->lingerAbort = l.l_onoff && l.l_linger == 0;
            return 0;
        }
        case WS_SO_DONTLINGER:
            if (!intValue(&v)) return Fail(WSAEFAULT);
            if (v) {
                linger lg{0, 0};
                ::setsockopt(k->fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
                k->lingerAbort = false;
            }
            return 0;
        case WS_SO_BROADCAST:
            if (!intValue(&v)) return Fail(WSAEFAULT);
            if (k->kind == Kind::Tcp || k->kind == Kind::Spx) return Fail(WSAENOPROTOOPT);
            k->broadcast = v != 0;
            v = k->broadcast;
            ::setsockopt(k->fd, SOL_SOCKET, SO_BROADCAST, &v, sizeof v);
            return 0;
        case WS_SO_REUSEADDR:
        case WS_SO_KEEPALIVE:
        case WS_SO_RCVBUF:
        case WS_SO_SNDBUF: {
            if (!intValue(&v)) return Fail(WSAEFAULT);
            int ln = name == WS_SO_REUSEADDR   ? SO_REUSEADDR
                     : name == WS_SO_KEEPALIVE ? SO_KEEPALIVE
                     : name == WS_SO_RCVBUF    ? SO_RCVBUF
                                               : SO_SNDBUF;
            if (::setsockopt(k->fd, SOL_SOCKET, ln, &v, sizeof v) != 0) return Fail(FromErrno(errno));
            return 0;
        }
        case WS_SO_RCVTIMEO:
        case WS_SO_SNDTIMEO:
            if (!intValue(&v)) return Fail(WSAEFAULT);
            (name == WS_SO_RCVTIMEO ? k->rcvTimeout : k->sndTimeout) = std::uint32_t(v);
            return 0;
        default: return Fail(WSAENOPROTOOPT);
    }
}

int GetSockOpt(SOCKET s, int level, int name, void* value, int* len)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    if (!value || !len) return Fail(WSAEFAULT);
    if (level != WS_SOL_SOCKET) return Fail(WSAENOPROTOOPT);
    auto put = [&](std::uint32_t v) {
        if (*len < 4) return Fail(WSAEFAULT);
        std::memcpy(value, &v, 4);
        *len = 4;
        return 0;
    };
    switch (name) {
        case WS_SO_BROADCAST: return put(k->broadcast);
        case WS_SO_TYPE: return put(std::uint32_t(k->type));
        case WS_SO_RCVTIMEO: return put(std::uint32_t(k->rcvTimeout));
        case WS_SO_SNDTIMEO: return put(std::uint32_t(k->sndTimeout));
        case WS_SO_ERROR: {
            int err = 0;
            socklen_t el = sizeof err;
            ::getsockopt(k->fd, SOL_SOCKET, SO_ERROR, &err, &el);
            return put(err ? FromErrno(err) : k->resetError);
        }
        case WS_SO_RCVBUF:
        case WS_SO_SNDBUF: {
            int v = 0;
            socklen_t vl = sizeof v;
            ::getsockopt(k->fd, SOL_SOCKET, name == WS_SO_RCVBUF ? SO_RCVBUF : SO_SNDBUF, &v, &vl);
            return put(std::uint32_t(v));
        }
        default: return Fail(WSAENOPROTOOPT);
    }
}

int GetSockName(SOCKET s, SOCKADDR* addr, int* len)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    if (!k->bound) return Fail(WSAEINVAL);
    sockaddr_in got{};
    socklen_t gl = sizeof got;
    ::getsockname(k->fd, reinterpret_cast<sockaddr*>(&got), &gl);
    StoreAddr(FromInet(*k, got, k->ipxNet), k->family, addr, len);
    return 0;
}

int GetPeerName(SOCKET s, SOCKADDR* addr, int* len)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    if (!k->connected) return Fail(WSAENOTCONN);
    if (k->kind == Kind::Ipx) {
        StoreAddr(k->peer, k->family, addr, len);
        return 0;
    }
    sockaddr_in got{};
    socklen_t gl = sizeof got;
    ::getpeername(k->fd, reinterpret_cast<sockaddr*>(&got), &gl);
    StoreAddr(FromInet(*k, got, k->ipxNet), k->family, addr, len);
    return 0;
}

int IoctlSocket(SOCKET s, long cmd, ULONG* arg)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    if (!arg) return Fail(WSAEFAULT);
    if (cmd == WS_FIONBIO) {
        k->nonblocking = *arg != 0;
        return 0;
    }
    if (cmd == WS_FIONREAD) {
        if (k->kind == Kind::Spx) {
            PumpSpx(*k);
            *arg = k->packets.empty() ? 0 : ULONG(k->packets.front().size());
            return 0;
        }
        std::uint8_t h[kIpxHeaderSize];
        sockaddr_in src{};
        if (k->kind == Kind::Ipx) {
            ssize_t n = ReadOne(k->fd, h, sizeof h, MSG_PEEK | MSG_DONTWAIT, &src);
            if (n < 0 && k->bfd >= 0) n = ReadOne(k->bfd, h, sizeof h, MSG_PEEK | MSG_DONTWAIT, &src);
            *arg = n >= kIpxHeaderSize ? ULONG(n - kIpxHeaderSize) : 0;
            return 0;
        }
        int v = 0;
        ::ioctl(k->fd, FIONREAD, &v);
        *arg = ULONG(v);
        return 0;
    }
    return Fail(WSAEINVAL);
}

namespace {
int WaitFor(SOCKET s, std::int64_t ms, bool read)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    auto deadline = std::chrono::steady_clock::now() + quorvel::clock::RealDuration(ms < 0 ? 0 : ms);
    for (;;) {
        if (read && k->kind == Kind::Spx) {
            PumpSpx(*k);
            if (!k->packets.empty() || k->eof || k->resetError) return 1;
        }
        std::int64_t left = -1;
        if (ms >= 0) {
            auto rest =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            left = rest < 0 ? 0 : rest;
        }
        pollfd p[2];
        int n = 0;
        p[n++] = pollfd{k->fd, short(read ? POLLIN : POLLOUT), 0};
        if (read && k->bfd >= 0) p[n++] = pollfd{k->bfd, POLLIN, 0};
        ++k->waiters;
        lk.unlock();
        int r = ::poll(p, nfds_t(n), left < 0 ? -1 : int(left));
        lk.lock();
        --k->waiters;
        if (k->closed) return Fail(WSAEINTR);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return 0;
        if (read && k->kind == Kind::Spx) continue;  // a partial packet is not yet readable
        if (read && (k->kind == Kind::Udp || k->kind == Kind::Ipx)) {
            bool data = false;
            for (int i = 0; i < n; ++i) {
                if (p[i].revents & POLLIN) {
                    data = true;
                } else if (p[i].revents & POLLERR) {
                    int err = 0;
                    socklen_t el = sizeof err;
                    ::getsockopt(p[i].fd, SOL_SOCKET, SO_ERROR, &err, &el);  // an ICMP answer: keep waiting
                }
            }
            if (!data) continue;
        }
        return 1;
    }
}
}  // namespace

// Real milliseconds are converted from system milliseconds once, then waited for.
int WaitReadable(SOCKET s, std::int64_t ms)
{
    if (ms < 0) {
        // Forever: poll without a deadline.
        auto k = Find(s);
        if (!k) return Fail(WSAENOTSOCK);
        for (;;) {
            int r = WaitFor(s, 1000000, true);
            if (r != 0) return r;
        }
    }
    return WaitFor(s, ms, true);
}

int WaitWritable(SOCKET s, std::int64_t ms)
{
    if (ms < 0) ms = 1000000000;
    return WaitFor(s, ms, false);
}

int NativeHandle(SOCKET s, int* second)
{
    auto k = Find(s);
    if (!k) return -1;
    if (second) *second = k->bfd;
    return k->fd;
}

SocketState PollState(SOCKET s)
{
    SocketState st;
    auto k = Find(s);
    if (!k) return st;
    std::unique_lock lk(k->m);
    st.connecting = k->connecting;
    st.sendPending = !k->out.empty();
    if (k->connecting) return st;
    if ((k->kind == Kind::Tcp || k->kind == Kind::Spx) && !k->connected && !k->listening) {
        st.idle = true;  // an unconnected stream polls as hung up; that is no close
        return st;
    }
    pollfd p[2];
    int n = 0;
    p[n++] = pollfd{k->fd, short(POLLIN | POLLRDHUP), 0};
    if (k->bfd >= 0) p[n++] = pollfd{k->bfd, POLLIN, 0};
    ::poll(p, nfds_t(n), 0);
    if (k->listening) {
        st.acceptable = (p[0].revents & POLLIN) != 0;
        return st;
    }
    switch (k->kind) {
        case Kind::Udp:
        case Kind::Ipx:
            for (int i = 0; i < n; ++i) {
                if (p[i].revents & POLLERR) {
                    int err = 0;
                    socklen_t el = sizeof err;
                    ::getsockopt(p[i].fd, SOL_SOCKET, SO_ERROR, &err, &el);  // clears an ICMP answer
                }
                if (k->kind == Kind::Ipx) {
                    // Drop what is not an IPX packet, so a notification means a packet.
                    for (;;) {
                        std::uint8_t h[kIpxHeaderSize];
                        sockaddr_in src{};
                        ssize_t got = ReadOne(p[i].fd, h, sizeof h, MSG_PEEK | MSG_DONTWAIT, &src);
                        if (got < 0) break;
                        bool ok =
                            got >= kIpxHeaderSize && GetU16(h + 2) == got && (!k->connected || SameSource(*k, src));
                        if (ok) {
                            st.readable = true;
                            break;
                        }
                        ::recv(p[i].fd, h, 1, MSG_DONTWAIT);
                    }
                } else {
                    std::uint8_t b;
                    sockaddr_in src{};
                    if (ReadOne(p[i].fd, &b, 1, MSG_PEEK | MSG_DONTWAIT, &src) >= 0) st.readable = true;
                }
            }
            break;
        case Kind::Tcp: {
            int avail = 0;
            ::ioctl(k->fd, FIONREAD, &avail);
            st.readable = avail > 0;
            if (p[0].revents & (POLLERR | POLLHUP | POLLRDHUP)) {
                int err = 0;
                socklen_t el = sizeof err;
                ::getsockopt(k->fd, SOL_SOCKET, SO_ERROR, &err, &el);
                if (err) k->resetError = FromErrno(err);
            }
            if ((p[0].revents & (POLLERR | POLLHUP | POLLRDHUP)) || ((p[0].revents & POLLIN) && avail == 0)) {
                st.closed = true;
                st.closeError = k->resetError;
            }
            break;
        }
        case Kind::Spx:
            PumpSpx(*k);
            st.readable = !k->packets.empty();
            st.closed = k->eof || k->resetError;
            st.closeError = k->resetError;
            break;
    }
    return st;
}

bool FlushPending(SOCKET s)
{
    auto k = Find(s);
    if (!k) return true;
    std::unique_lock lk(k->m);
    return FlushOut(*k);
}

// ---- addresses --------------------------------------------------------------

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
    SOCKADDR a{};
    std::memcpy(&a, &x, sizeof x);
    return a;
}

bool ParseIpxAddr(const std::string& text, std::uint16_t socket, SOCKADDR* out)
{
    if (!out || text.size() != 21 || text[8] != ':') return false;
    std::uint8_t b[10];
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
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x", x.sa_netnum[0], x.sa_netnum[1],
                  x.sa_netnum[2], x.sa_netnum[3], x.sa_nodenum[0], x.sa_nodenum[1], x.sa_nodenum[2], x.sa_nodenum[3],
                  x.sa_nodenum[4], x.sa_nodenum[5]);
    return buf;
}

std::uint16_t AddrPort(const SOCKADDR& addr)
{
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
