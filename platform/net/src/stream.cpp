// Streams: TCP, and SPX as packets framed on TCP (each with its 42-byte SPX header), so
// packet boundaries survive.
#include "socket_private.h"
#include "spxframe.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace quorvel::net::detail {

namespace {

constexpr std::size_t kSpxSendBacklog = 64 * 1024;

// Builds one header with the peer as destination and our own end as source, then appends the
// framed data to k.out without sending it. Bytes 2 and 3 stay zero here because AppendSpxPackets
// writes each packet's length there.
void FrameSpx(Sock& k, const std::uint8_t* data, std::size_t size)
{
    sockaddr_in peer{}, self{};
    socklen_t pl = sizeof peer, sl = sizeof self;
    ::getpeername(k.fd, reinterpret_cast<sockaddr*>(&peer), &pl);
    ::getsockname(k.fd, reinterpret_cast<sockaddr*>(&self), &sl);
    std::uint8_t h[kSpxHeaderSize] = {};
    PutU16(h + 0, 0xffff);
    h[5] = 5;  // SPX
    PutU32(h + 6, k.ipxNet);
    IpToNode(ntohl(peer.sin_addr.s_addr), h + 10);
    PutU16(h + 16, ntohs(peer.sin_port));
    PutU32(h + 18, k.ipxNet);
    IpToNode(ntohl(self.sin_addr.s_addr), h + 22);
    PutU16(h + 28, ntohs(self.sin_port));
    h[30] = 0x10;  // end of message
    AppendSpxPackets(k.out, h, data, size);
}

}  // namespace

// Reads what the descriptor has into whole SPX packets; notes the end or a reset.
void PumpSpx(Sock& k)
{
    char chunk[16384];
    // Drains until EAGAIN, the end or an error, so the descriptor must not block.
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
    // Splits even after an end or a reset, so packets that came in before it still reach the
    // queue.
    if (!SplitSpxPackets(k.raw, k.packets)) k.resetError = WSAECONNABORTED;  // not an SPX peer
}

// Drops from k.out only what the kernel took, so a partial write resumes at the right byte. On
// EAGAIN it gives false with resetError untouched, which is how callers tell a full socket from a
// broken one.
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

// TCP may take fewer than len bytes and returns that count; SPX frames the whole send and returns
// len.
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
                // A sndTimeout of 0 becomes -1, an endless wait. A false without timedOut means
                // the handle was closed.
                if (!WaitFds(k, lk, POLLOUT, k.sndTimeout ? k.sndTimeout : -1, &timedOut))
                    return Fail(timedOut ? WSAETIMEDOUT : WSAEINTR);
                continue;
            }
            return Fail(FromErrno(errno));
        }
    }
    if (k.resetError) return Fail(k.resetError);
    // Checked before framing, so a send refused here leaves nothing in k.out and can be repeated
    // whole. With exactly 65536 bytes waiting the next send is still taken, whatever its size.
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
    // Only a blocking send stays until k.out is empty; a nonblocking one returns with the rest
    // still queued.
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
                // Kept because the kernel reports a socket error once; later calls then fail the
                // same way instead of reading 0 like an orderly end.
                k.resetError = FromErrno(errno);
                return Fail(k.resetError);
            }
        } else {
            PumpSpx(k);
            // Queued packets go out before a reset or the end is reported. A 10-byte packet read
            // through a 4-byte buffer gives 4, 4 and 2.
            int n = TakeSpxPacket(k.packets, buf, std::size_t(len), peek);
            if (n >= 0) return n;
            if (k.resetError) return Fail(k.resetError);
            // 0 bytes is an empty packet on a message stream; the peer's end is told apart.
            if (k.eof) return Fail(WSAEDISCON);
        }
        if (k.nonblocking) return Fail(WSAEWOULDBLOCK);
        bool timedOut = false;
        // Readable may mean only part of an SPX packet, so the loop pumps again and waits once
        // more if none is whole.
        if (!WaitFds(k, lk, POLLIN, k.rcvTimeout ? k.rcvTimeout : -1, &timedOut))
            return Fail(timedOut ? WSAETIMEDOUT : WSAEINTR);
    }
}

}  // namespace quorvel::net::detail
