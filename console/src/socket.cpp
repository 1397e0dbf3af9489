// Blocking datagram sockets with time-outs, over the platform's sockets (which
// also carry IPX over the loopback tunnel and guard test destinations).
#include "quorvel/console/socket.h"

#include "quorvel/net/winsock.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace quorvel::console {

namespace net = quorvel::net;

namespace {

// Sends and receives datagrams over IPv4 and IPX sockets, waiting up to a time-out in seconds
// before each transfer. Both socket classes keep their handle as an int, negative once closed, and
// share the Receive and Send helpers, which work on the platform's generic address; each class
// converts its own address type on the way in and out. The IP class throws when creating, closing
// or receiving fails, while the IPX class answers false or 0. Create comes before any transfer,
// and Bind on an IPX socket is what fills port_.
std::int64_t Milliseconds(double seconds)
{
    // Rounding up keeps a tiny wait from becoming none: 0.0004 s is 0.4 ms and waits 1 ms.
    double ms = std::ceil(seconds * 1000.0);
    return ms < 0 ? 0 : ms > 0x7fffffff ? 0x7fffffff : static_cast<std::int64_t>(ms);
}

net::SOCKET Handle(int h) { return h < 0 ? net::INVALID_SOCKET : static_cast<net::SOCKET>(h); }

net::SOCKADDR FromInet(const sockaddr_in& a)
{
    net::SOCKADDR out{};
    auto* in = reinterpret_cast<net::SOCKADDR_IN*>(&out);
    in->sin_family = net::WS_AF_INET;
    // The port and address bytes are copied as they stand, already in network order, so neither
    // may be swapped here.
    in->sin_port = a.sin_port;
    std::memcpy(in->sin_addr, &a.sin_addr.s_addr, 4);
    return out;
}

sockaddr_in ToInet(const net::SOCKADDR& a)
{
    const auto* in = reinterpret_cast<const net::SOCKADDR_IN*>(&a);
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = in->sin_port;
    std::memcpy(&out.sin_addr.s_addr, in->sin_addr, 4);
    return out;
}

// A datagram waiting on `s` within the time-out: its length, size + 1 when it was
// longer than the buffer (the reader refuses it), 0 on time-out, -1 on error.
int Receive(net::SOCKET s, std::uint8_t* buffer, int size, net::SOCKADDR& from, double seconds)
{
    // Any result but 1 ends as 0 without trying to receive, since RecvFrom could otherwise block
    // past the time-out.
    if (net::WaitReadable(s, Milliseconds(seconds)) != 1) return 0;
    int len = sizeof from;
    int n = net::RecvFrom(s, buffer, size, 0, &from, &len);
    if (n >= 0) return n;
    // With a 500-byte buffer an oversized datagram gives 501, so a caller must compare the result
    // with its size before using it as a length.
    return net::WSAGetLastError() == net::WSAEMSGSIZE ? size + 1 : -1;
}

int Send(net::SOCKET s, const std::uint8_t* bytes, int length, const net::SOCKADDR& to, double seconds)
{
    if (net::WaitWritable(s, Milliseconds(seconds)) != 1) return 0;
    int n = net::SendTo(s, bytes, length, 0, &to, sizeof to);
    // A failed send is folded into 0, the same answer as a time-out.
    return n < 0 ? 0 : n;
}

}  // namespace

int CBlockingSocketException::GetErrorMessage(char* buffer, unsigned size) const
{
    if (!buffer || size == 0) return TRUE;
    if (code_ == 0)
        std::snprintf(buffer, size, "%s error", operation_.c_str());
    else
        std::snprintf(buffer, size, "%s error #%d", operation_.c_str(), code_);
    return TRUE;
}

CBlockingSocket::~CBlockingSocket()
{
    // Closes directly instead of through Close(), which can throw; an exception leaving a
    // destructor would end the program.
    if (handle_ >= 0) net::CloseSocket(Handle(handle_));
}

void CBlockingSocket::Create(int type)
{
    net::SOCKET s = net::OpenSocket(net::WS_AF_INET, type == SOCK_DGRAM ? net::WS_SOCK_DGRAM : net::WS_SOCK_STREAM, 0);
    if (s == net::INVALID_SOCKET) throw CBlockingSocketException("Create", static_cast<int>(net::WSAGetLastError()));
    handle_ = static_cast<int>(s);
}

void CBlockingSocket::Close()
{
    if (handle_ < 0) return;
    net::SOCKET s = Handle(handle_);
    // Forgotten before the close is tried, so when the throw below happens the destructor does not
    // close the same handle again.
    handle_ = -1;
    if (net::CloseSocket(s) != 0) throw CBlockingSocketException("Close", static_cast<int>(net::WSAGetLastError()));
}

int CBlockingSocket::ReceiveDatagram(std::uint8_t* buffer, int size, sockaddr_in& sender, double seconds)
{
    net::SOCKADDR from{};
    int n = Receive(Handle(handle_), buffer, size, from, seconds);
    if (n < 0) throw CBlockingSocketException("ReceiveDatagram", static_cast<int>(net::WSAGetLastError()));
    // On a time-out the caller's sender keeps its earlier value.
    if (n > 0) sender = ToInet(from);
    return n;
}

int CBlockingSocket::Transmit(const std::uint8_t* bytes, int length, const sockaddr_in& to, double seconds)
{
    return Send(Handle(handle_), bytes, length, FromInet(to), seconds);
}

namespace {

bool AllowBroadcastOn(int handle)
{
    const BOOL on = TRUE;
    return handle >= 0 &&
           net::SetSockOpt(Handle(handle), net::WS_SOL_SOCKET, net::WS_SO_BROADCAST, &on, sizeof on) == 0;
}

bool ReceiveBufferOn(int handle, int bytes)
{
    return handle >= 0 &&
           net::SetSockOpt(Handle(handle), net::WS_SOL_SOCKET, net::WS_SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

}  // namespace

bool CBlockingSocket::AllowBroadcast() { return AllowBroadcastOn(handle_); }
bool CBlockingSocket::SetReceiveBuffer(int bytes) { return ReceiveBufferOn(handle_, bytes); }
bool IpxDatagramSocket::AllowBroadcast() { return AllowBroadcastOn(handle_); }
bool IpxDatagramSocket::SetReceiveBuffer(int bytes) { return ReceiveBufferOn(handle_, bytes); }

IpxDatagramSocket::~IpxDatagramSocket() { Close(); }

bool IpxDatagramSocket::Create(int protocol)
{
    protocol_ = protocol;
    net::SOCKET s = net::OpenSocket(net::WS_AF_IPX, net::WS_SOCK_DGRAM, protocol);
    if (s == net::INVALID_SOCKET) return false;
    handle_ = static_cast<int>(s);
    return true;
}

bool IpxDatagramSocket::Bind()
{
    // Only the family is set: socket number zero lets the system pick one, which GetSockName then
    // reads back.
    net::SOCKADDR any{};
    any.sa_family = net::WS_AF_IPX;
    // 14 bytes is the length of an IPX address: family 2, network 4, node 6 and socket 2.
    if (net::Bind(Handle(handle_), &any, 14) != 0) return false;
    net::SOCKADDR self{};
    int len = sizeof self;
    if (net::GetSockName(Handle(handle_), &self, &len) != 0) return false;
    port_ = net::AddrPort(self);
    return true;
}

void IpxDatagramSocket::Close()
{
    if (handle_ >= 0) net::CloseSocket(Handle(handle_));
    handle_ = -1;
}

int IpxDatagramSocket::SendTo(const std::uint8_t* bytes, int length, const IpxAddress& to, double seconds)
{
    if (length < 0 || length > 1536) return 0;
    // The first byte is widened to unsigned before the shift, as a value of 0x80 or more would
    // reach an int's sign bit.
    std::uint32_t network =
        (std::uint32_t(to.network[0]) << 24) | (to.network[1] << 16) | (to.network[2] << 8) | to.network[3];
    return Send(Handle(handle_), bytes, length, net::MakeIpxAddr(network, to.node, to.socket), seconds);
}

int IpxDatagramSocket::RecvFrom(std::uint8_t* buffer, int size, IpxAddress& from, double seconds)
{
    net::SOCKADDR source{};
    int n = Receive(Handle(handle_), buffer, size, source, seconds);
    // Errors and time-outs both become 0 and leave from untouched; an oversized datagram still
    // comes back as size + 1.
    if (n <= 0) return 0;
    const auto* ipx = reinterpret_cast<const net::SOCKADDR_IPX*>(&source);
    std::memcpy(from.network, ipx->sa_netnum, 4);
    std::memcpy(from.node, ipx->sa_nodenum, 6);
    from.socket = net::AddrPort(source);
    return n;
}

}  // namespace quorvel::console
