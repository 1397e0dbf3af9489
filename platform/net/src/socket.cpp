// Handles and the calls on them. Descriptors are always non-blocking underneath; a
// blocking handle waits with poll on the platform clock, so time-outs follow
// QUORVEL_TIME_SCALE. Datagrams, streams and addresses have files of their own.
#include "socket_private.h"

#include "guard.h"

#include "quorvel/core/clock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace quorvel::net {

namespace detail {

// Runs when the last shared_ptr goes, which may be after CloseSocket: a thread still inside a call
// holds its own reference. So the descriptor number cannot be reused while that thread polls it.
Sock::~Sock()
{
    if (fd >= 0) {
        // After an abortive linger setting the unsent bytes are dropped on purpose.
        if ((kind == Kind::Tcp || kind == Kind::Spx) && !lingerAbort && !out.empty()) {
            // An orderly close still delivers what was framed; bounded, so close never hangs.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!out.empty() && std::chrono::steady_clock::now() < deadline) {
                ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    out.erase(0, std::size_t(n));
                } else if (n < 0 && errno == EAGAIN) {
                    // The descriptor does not block, so a full send buffer is waited for here, in
                    // slices of 100 ms to keep checking the deadline. These are real milliseconds,
                    // not scaled ones.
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

namespace {

// Guards the table and the counter. Accept registers a new handle while it holds the listener's
// lock, so a handle's lock must not be taken while this one is held, or the two orders could
// deadlock.
std::mutex g_tableLock;
std::unordered_map<SOCKET, std::shared_ptr<Sock>> g_table;
// Handles are counted up from 1 and are not descriptor numbers, so a closed handle's number does
// not come back with the next open.
SOCKET g_next = 1;

// Turns system milliseconds into poll's real ones, rounding up: 1,500,000 ns gives 2 and 1 ns
// gives 1. Rounding down would turn a short wait into 0 and the caller's loop into a spin.
// Negative stays -1, which poll takes as no limit.
int RealMs(std::int64_t ms)
{
    if (ms < 0) return -1;
    auto ns = quorvel::clock::RealDuration(ms).count();
    return int((ns + 999999) / 1000000);
}

// IPX is on unless the variable is exactly "1". It is read again at each IPX open, so a change
// takes effect on the next one.
bool Ipx() { return std::getenv("QUORVEL_NO_IPX") == nullptr || std::strcmp(std::getenv("QUORVEL_NO_IPX"), "1") != 0; }

}  // namespace

// The returned reference keeps the Sock alive even if another thread closes the handle right
// after. The table lock is gone by then; callers take the handle's own lock themselves.
std::shared_ptr<Sock> Find(SOCKET s)
{
    std::lock_guard lk(g_tableLock);
    auto it = g_table.find(s);
    if (it == g_table.end()) return nullptr;
    return it->second;
}

// Returns SOCKET_ERROR so that a caller can set the code and leave in one statement.
int Fail(DWORD code)
{
    SetLastError(code);
    return SOCKET_ERROR;
}

// Several system errors share one code: a connect in progress reads as WSAEWOULDBLOCK, a broken
// pipe as a reset, and lack of memory as lack of buffers. Anything unlisted becomes WSAEINVAL.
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

// On a datagram socket these report the fate of an earlier datagram, so the send and receive loops
// do not take them as their own failure.
bool IsIcmpError(int e) { return e == ECONNREFUSED || e == EHOSTUNREACH || e == ENETUNREACH; }

namespace {

// Polls the handle's descriptors (its own, and the broadcast one for a read) without
// its lock, counted among the waiters a close wakes; poll's answer, errno kept. The
// closed state is read under the lock that registers the waiter, as CloseSocket reads
// the waiters under it: a close either comes first (no poll: -1, EINTR) or finds the
// waiter and wakes it. The caller looks at k.closed after.
int PollUnlocked(Sock& k, std::unique_lock<std::mutex>& lk, short events, int realMs, pollfd (&p)[2], int& n)
{
    n = 0;
    if (k.closed) {
        errno = EINTR;
        return -1;
    }
    // Entry 0 is the handle's own descriptor; entry 1 exists only for a read on a handle with a
    // broadcast descriptor. `n` tells the caller how many entries to look at.
    p[n++] = pollfd{k.fd, events, 0};
    if (k.bfd >= 0 && (events & POLLIN)) p[n++] = pollfd{k.bfd, POLLIN, 0};
    ++k.waiters;
    lk.unlock();
    const int r = ::poll(p, nfds_t(n), realMs);
    // Saved at once, because taking the lock again could change errno.
    const int err = errno;
    lk.lock();
    --k.waiters;
    errno = err;
    return r;
}

}  // namespace

// Waits on the handle's descriptors without its lock; false on time-out or close.
bool WaitFds(Sock& k, std::unique_lock<std::mutex>& lk, short events, std::int64_t timeoutMs, bool* timedOut)
{
    pollfd p[2];
    int n = 0;
    int r;
    // A signal restarts the wait with the full time. A close also shows as EINTR, but k.closed
    // ends the loop.
    do {
        r = PollUnlocked(k, lk, events, RealMs(timeoutMs), p, n);
    } while (r < 0 && errno == EINTR && !k.closed);
    // Only poll's 0 is a time-out. After a close r is not 0, so callers can tell WSAETIMEDOUT from
    // WSAEINTR.
    if (timedOut) *timedOut = (r == 0);
    // True means only that poll reported something, perhaps an error; the caller repeats its
    // system call to learn what.
    return r > 0 && !k.closed;
}

// Both flags are set as the descriptor is created, so it does not exist for a moment without them.
int NewFd(int type) { return ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

// The caller holds the handle's lock. A handle binds once; a second try fails with WSAEINVAL.
// `net` is the IPX network number that later appears in headers and addresses.
int BindLocked(Sock& k, const sockaddr_in& in, std::uint32_t net)
{
    if (k.bound) return Fail(WSAEINVAL);
    if (::bind(k.fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) return Fail(FromErrno(errno));
    k.bound = true;
    k.ipxNet = net;
    // Only for a bind to one particular address: a socket on the any-address receives broadcasts
    // by itself.
    if (k.kind == Kind::Ipx && in.sin_addr.s_addr != htonl(INADDR_ANY)) {
        // A node hears the broadcast node too: a second descriptor on 127.255.255.255.
        sockaddr_in got{};
        // Asks the system for the port, since the caller may have bound port 0 and the broadcast
        // descriptor must use the port really chosen.
        socklen_t gl = sizeof got;
        ::getsockname(k.fd, reinterpret_cast<sockaddr*>(&got), &gl);
        int b = NewFd(SOCK_DGRAM);
        // Lets several nodes on one machine bind the same broadcast address and port.
        int one = 1;
        ::setsockopt(b, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in bc = got;
        bc.sin_addr.s_addr = htonl(0x7fffffffu);
        // A failure here does not fail the bind; the handle then works without the second
        // descriptor.
        if (b >= 0 && ::bind(b, reinterpret_cast<sockaddr*>(&bc), sizeof bc) == 0) {
            k.bfd = b;
        } else if (b >= 0) {
            ::close(b);
        }
    }
    return 0;
}

// Any-address and port 0, so the system chooses the port. It gives the handle network 0 and,
// because of the any-address, no broadcast descriptor.
int ImplicitBind(Sock& k)
{
    if (k.bound) return 0;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    return BindLocked(k, any, 0);
}

SOCKET Register(std::shared_ptr<Sock> k)
{
    std::lock_guard lk(g_tableLock);
    SOCKET h = g_next++;
    g_table.emplace(h, std::move(k));
    return h;
}

}  // namespace detail

using namespace detail;

// Socket errors share one store with the general last error, so a later call that sets that one
// replaces the socket code.
DWORD WSAGetLastError() { return GetLastError(); }
void WSASetLastError(DWORD code) { SetLastError(code); }

SOCKET OpenSocket(int family, int type, int protocol)
{
    auto k = std::make_shared<Sock>();
    k->family = family;
    k->type = type;
    k->protocol = protocol;
    if (family == WS_AF_INET) {
        // The type is judged before the protocol: an unknown type gives WSAESOCKTNOSUPPORT, a
        // known type with the wrong protocol WSAEPROTONOSUPPORT.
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
            // The protocol number carries the packet type: NSPROTO_IPX + 4 gives type 4. The range
            // check above keeps it within one byte.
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
    // IPX runs on a UDP descriptor and SPX on a TCP one; from here on the kind, not the
    // descriptor, tells them apart.
    k->fd = NewFd(dgram ? SOCK_DGRAM : SOCK_STREAM);
    if (k->fd < 0) return SetLastError(FromErrno(errno)), INVALID_SOCKET;
    if (!dgram) {
        // Small sends leave at once instead of waiting to be joined with later ones.
        int one = 1;
        ::setsockopt(k->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return Register(std::move(k));
}

int CloseSocket(SOCKET s)
{
    // Declared before the lock below, so the lock is released first. This may be the last
    // reference, and the mutex lives inside the Sock it would destroy.
    std::shared_ptr<Sock> k;
    {
        std::lock_guard lk(g_tableLock);
        auto it = g_table.find(s);
        if (it == g_table.end()) return Fail(WSAENOTSOCK);
        // Taken out under the table lock, so of two threads closing the same handle one gets it
        // and the other gets WSAENOTSOCK.
        k = std::move(it->second);
        g_table.erase(it);
    }
    // Under the handle's lock, so a thread on its way into a wait either sees the close
    // or is counted among the waiters it wakes.
    std::lock_guard lk(k->m);
    k->closed = true;
    // Without waiters there is no shutdown, because the destructor may still have framed bytes to
    // send and a shut down descriptor would refuse them.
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
    // An all-zero node means any address. It is handled here, ahead of ToInet, so that the network
    // number and socket number the caller gave are kept.
    if (k->family == WS_AF_IPX && addr && addr->sa_family == WS_AF_IPX && len >= int(sizeof(SOCKADDR_IPX))) {
        SOCKADDR_IPX x;
        std::memcpy(&x, addr, sizeof x);
        static const std::uint8_t zero[6] = {};
        if (std::memcmp(x.sa_nodenum, zero, 6) == 0) {
            in.sin_family = AF_INET;
            // Copied without conversion: both fields are in network order.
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
    // May change `in`, so the checks and connects below use the address as rewritten.
    if (!GuardDestination(&in)) return Fail(WSAEACCES);
    // No system call connects an IPX handle; it only remembers the peer. SendDatagram converts and
    // guards that address again for each send, RecvDatagram drops datagrams from others, and a
    // second Connect simply replaces the peer.
    if (k->kind == Kind::Ipx) {
        if (IsBroadcastIp(ntohl(in.sin_addr.s_addr)) && !k->broadcast) return Fail(WSAEACCES);
        if (ImplicitBind(*k) != 0) return SOCKET_ERROR;
        std::memcpy(&k->peer, addr, sizeof(SOCKADDR_IPX));
        k->connected = true;
        return 0;
    }
    if (k->kind == Kind::Udp) {
        if (IsBroadcastIp(ntohl(in.sin_addr.s_addr)) && !k->broadcast) return Fail(WSAEACCES);
        // From here the system filters by peer and reports ICMP answers. It also chooses a local
        // address if there was none, so the handle counts as bound.
        if (::connect(k->fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) return Fail(FromErrno(errno));
        k->connected = true;
        k->bound = true;
        return 0;
    }
    if (k->connected) return Fail(WSAEISCONN);
    if (k->connecting) return Fail(WSAEALREADY);
    // An SPX handle without a network number takes the one it connects to.
    if (k->kind == Kind::Spx && k->ipxNet == 0) k->ipxNet = net;
    if (::connect(k->fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0) {
        k->connected = k->bound = true;
        return 0;
    }
    // The descriptor does not block, so EINPROGRESS is the normal course even for a blocking
    // handle.
    if (errno != EINPROGRESS) return Fail(FromErrno(errno));
    k->bound = true;
    if (k->nonblocking) {
        // Stays set until FinishConnect collects the outcome; another Connect before that fails
        // with WSAEALREADY.
        k->connecting = true;
        return Fail(WSAEWOULDBLOCK);
    }
    bool timedOut = false;
    // There is no time limit here, so a false result means the handle was closed.
    if (!WaitFds(*k, lk, POLLOUT, -1, &timedOut)) return Fail(WSAEINTR);
    // A failed connect makes the descriptor writable as well; only SO_ERROR tells the two apart.
    int err = 0;
    socklen_t el = sizeof err;
    ::getsockopt(k->fd, SOL_SOCKET, SO_ERROR, &err, &el);
    if (err != 0) return Fail(FromErrno(err));
    k->connected = true;
    return 0;
}

// Returns the code instead of setting the last error. Call it once the descriptor has become
// writable: it does not wait, and SO_ERROR is also 0 while the attempt is still running.
DWORD FinishConnect(SOCKET s)
{
    auto k = Find(s);
    if (!k) return WSAENOTSOCK;
    std::unique_lock lk(k->m);
    if (!k->connecting) return k->connected ? DWORD(0) : DWORD(WSAENOTCONN);
    int err = 0;
    socklen_t el = sizeof err;
    ::getsockopt(k->fd, SOL_SOCKET, SO_ERROR, &err, &el);
    // Cleared on failure too, so the handle may try Connect again.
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
    // A backlog of 0 or less becomes 5.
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
            // The new handle starts connected and takes over the listener's kind, network number,
            // blocking mode and broadcast flag. Time-outs are not copied.
            n->bound = n->connected = true;
            n->ipxNet = k->ipxNet;
            n->nonblocking = k->nonblocking;
            n->broadcast = k->broadcast;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            StoreAddr(FromInet(*k, from, k->ipxNet), k->family, addr, len);
            return Register(std::move(n));
        }
        // ECONNABORTED means a client gave up while it was queued; that is not the listener's
        // failure, so the next one is tried.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN) return SetLastError(FromErrno(errno)), INVALID_SOCKET;
        if (k->nonblocking) return SetLastError(WSAEWOULDBLOCK), INVALID_SOCKET;
        // Waits without a limit and without the lock, so another thread can close the listener;
        // that ends the call with WSAEINTR.
        if (!WaitFds(*k, lk, POLLIN, -1, nullptr)) return SetLastError(WSAEINTR), INVALID_SOCKET;
    }
}

// The flags are ignored for all kinds.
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
        // Only UDP refuses an address on a connected handle. A connected IPX handle may still send
        // elsewhere, and its peer stays as it was.
        if (to && k->kind == Kind::Udp && k->connected) return Fail(WSAEISCONN);
        return SendDatagram(*k, lk, buf, len, to, tolen);
    }
    (void)flags;
    // A stream has one peer, so the address is ignored.
    return StreamSend(*k, lk, buf, len);
}

int RecvFrom(SOCKET s, void* buf, int len, int flags, SOCKADDR* from, int* fromlen)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    if (k->kind == Kind::Udp || k->kind == Kind::Ipx) return RecvDatagram(*k, lk, buf, len, flags, from, fromlen);
    int n = StreamRecv(*k, lk, buf, len, flags);
    // The stream read itself gives no address, so the peer is asked for afterwards. This also
    // happens at end of stream, when n is 0.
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
    // Framed bytes may still wait in the handle, and after the system shutdown they could not
    // leave. The 2000 ms limit applies to a single wait, not to the whole loop: it goes on while
    // the descriptor keeps taking data, and ends on a time-out, a close or a reset.
    if (how != SD_RECEIVE && k->kind == Kind::Spx) {
        while (!FlushOut(*k) && !k->resetError) {
            if (!WaitFds(*k, lk, POLLOUT, 2000, nullptr)) break;
        }
    }
    // Datagram handles pass the range check and then succeed without any effect.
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
    // Accepts values shorter than an int: the missing bytes are zero, so on a little-endian
    // machine a one-byte 1 reads as 1. Bytes past the fourth are ignored.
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
            // Linger on with time 0 asks for an abort: the destructor then skips its flush, and
            // the system resets the connection on close.
            k->lingerAbort = l.l_onoff && l.l_linger == 0;
            return 0;
        }
        case WS_SO_DONTLINGER:
            if (!intValue(&v)) return Fail(WSAEFAULT);
            // A value of 0 changes nothing; it does not turn lingering on.
            if (v) {
                linger lg{0, 0};
                ::setsockopt(k->fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
                k->lingerAbort = false;
            }
            return 0;
        case WS_SO_BROADCAST:
            if (!intValue(&v)) return Fail(WSAEFAULT);
            if (k->kind == Kind::Tcp || k->kind == Kind::Spx) return Fail(WSAENOPROTOOPT);
            // Kept in the handle too, because SendDatagram and Connect check it themselves before
            // the system is asked.
            k->broadcast = v != 0;
            // Brings any non-zero value down to 1. The second descriptor is left alone, as it only
            // receives.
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
        // Values are always four bytes wide; a smaller buffer fails with WSAEFAULT and nothing is
        // written.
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
        // Asking the system clears its noted error, so a second query falls back to resetError,
        // which stays set.
        case WS_SO_ERROR: {
            int err = 0;
            socklen_t el = sizeof err;
            ::getsockopt(k->fd, SOL_SOCKET, SO_ERROR, &err, &el);
            return put(err ? FromErrno(err) : k->resetError);
        }
        case WS_SO_RCVBUF:
        case WS_SO_SNDBUF: {
            // Linux doubles the size it was given for its own bookkeeping, so this may be larger
            // than what SetSockOpt passed.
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
    // An unbound handle has no name yet; a send or a connect gives it one as well as Bind.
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
    // The system knows no peer for IPX, so the address given to Connect is returned.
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
        // Only this flag changes. The descriptor stays non-blocking, and the calls decide by the
        // flag whether to wait.
        k->nonblocking = *arg != 0;
        return 0;
    }
    if (cmd == WS_FIONREAD) {
        // SPX keeps packet borders, so the answer is the size of the first whole packet, not the
        // sum of the waiting bytes.
        if (k->kind == Kind::Spx) {
            PumpSpx(*k);
            *arg = k->packets.empty() ? 0 : ULONG(k->packets.front().size());
            return 0;
        }
        std::uint8_t h[kIpxHeaderSize];
        sockaddr_in src{};
        if (k->kind == Kind::Ipx) {
            // A header-sized buffer is enough, since ReadOne gives the whole length: 42 means 12
            // bytes of data. The broadcast descriptor is asked only if the handle's own has
            // nothing.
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
// Returns 1 when ready, 0 on time-out and SOCKET_ERROR if the handle is unknown or gets closed.
// Negative times are turned into positive ones by the two callers.
int WaitFor(SOCKET s, std::int64_t ms, bool read)
{
    auto k = Find(s);
    if (!k) return Fail(WSAENOTSOCK);
    std::unique_lock lk(k->m);
    // Fixed once, so signals, partial packets and ICMP answers do not lengthen the wait.
    auto deadline = std::chrono::steady_clock::now() + quorvel::clock::RealDuration(ms < 0 ? 0 : ms);
    for (;;) {
        // Packets already taken off the descriptor wait in the handle, where poll cannot see them,
        // so they are checked before each poll. End of stream and a reset count as readable too.
        if (read && k->kind == Kind::Spx) {
            PumpSpx(*k);
            if (!k->packets.empty() || k->eof || k->resetError) return 1;
        }
        std::int64_t left = -1;
        if (ms >= 0) {
            auto rest =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            // Already real milliseconds, which is why they go to PollUnlocked without RealMs. Past
            // the deadline it is 0, which still allows one look.
            left = rest < 0 ? 0 : rest;
        }
        pollfd p[2];
        int n = 0;
        const int r = PollUnlocked(*k, lk, short(read ? POLLIN : POLLOUT), left < 0 ? -1 : int(left), p, n);
        // Tested before poll's result, because the shutdown done by a close makes the descriptor
        // look ready.
        if (k->closed) return Fail(WSAEINTR);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return 0;
        if (read && k->kind == Kind::Spx) continue;  // a partial packet is not yet readable
        if (read && (k->kind == Kind::Udp || k->kind == Kind::Ipx)) {
            // An error alone does not make a datagram handle readable. Reading SO_ERROR clears it;
            // otherwise the next poll would return at once, again and again.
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
            // Waits in long slices and starts another whenever one runs out. WaitFor looks the
            // handle up anew, so a close between two slices ends the loop with WSAENOTSOCK.
            int r = WaitFor(s, 1000000, true);
            if (r != 0) return r;
        }
    }
    return WaitFor(s, ms, true);
}

int WaitWritable(SOCKET s, std::int64_t ms)
{
    // Not endless: about eleven and a half days of system time, after which 0 comes back.
    if (ms < 0) ms = 1000000000;
    return WaitFor(s, ms, false);
}

// The descriptors still belong to the handle: the caller may watch them but must not close them.
// `second` is negative when there is no broadcast descriptor.
int NativeHandle(SOCKET s, int* second)
{
    auto k = Find(s);
    if (!k) return -1;
    if (second) *second = k->bfd;
    return k->fd;
}

// A snapshot taken without waiting. It is not a pure look, though: it clears noted errors, drops
// datagrams that are not IPX and moves SPX bytes into packets.
SocketState PollState(SOCKET s)
{
    SocketState st;
    auto k = Find(s);
    if (!k) return st;
    std::unique_lock lk(k->m);
    st.connecting = k->connecting;
    st.sendPending = !k->out.empty();
    // Leaves before any SO_ERROR query, since reading it would take the connect's outcome away
    // from FinishConnect.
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
        // For a listener, readable means that a connection waits to be accepted.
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
                        // The peek leaves a good packet queued for RecvDatagram. Its tests are the
                        // same as there, so a packet announced here is not one that call would
                        // drop.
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
                    // Peeks instead of trusting POLLIN, as an empty datagram also counts.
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
                // The system forgets the error once it is read, so it is kept here for later calls
                // to report.
                if (err) k->resetError = FromErrno(err);
            }
            // POLLIN with no bytes available is the end of the stream. If the peer sends 5 bytes
            // and closes, both readable and closed are set, so the data should be read before the
            // close is acted on.
            if ((p[0].revents & (POLLERR | POLLHUP | POLLRDHUP)) || ((p[0].revents & POLLIN) && avail == 0)) {
                st.closed = true;
                st.closeError = k->resetError;
            }
            break;
        }
        case Kind::Spx:
            // Reads what has arrived first; whole packets may remain to be read even when closed
            // is already set.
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
    // An unknown handle has nothing left to send, so this counts as done.
    if (!k) return true;
    std::unique_lock lk(k->m);
    return FlushOut(*k);
}

// Only looks, where FlushPending tries to send. An unknown handle has nothing pending.
bool detail::SendPending(SOCKET s)
{
    auto k = Find(s);
    if (!k) return false;
    std::unique_lock lk(k->m);
    return !k->out.empty();
}

}  // namespace quorvel::net
