// The socket interface the programs are written against: handles, the
// platform's 16-byte socket address, its option and error numbers, and the
// IPX/SPX family carried over UDP and TCP on loopback.
//
// Names that Linux headers also define as macros (AF_INET, SOL_SOCKET,
// SO_BROADCAST, ...) carry a WS_ prefix here so both can be included together;
// their values are the platform's, not Linux's.
#pragma once

#include "quorvel/core/types.h"

#include <cstdint>
#include <string>

namespace quorvel::net {

// A socket's handle, the handle of none, and the calls' failure.
using SOCKET = std::uintptr_t;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
inline constexpr int SOCKET_ERROR = -1;

// Address families, socket types and protocols, with the platform's numbers.
enum : int {
    WS_AF_UNSPEC = 0,
    WS_AF_INET = 2,
    WS_AF_IPX = 6,
    WS_SOCK_STREAM = 1,
    WS_SOCK_DGRAM = 2,
    WS_SOCK_RAW = 3,
    WS_SOCK_SEQPACKET = 5,
    WS_IPPROTO_TCP = 6,
    WS_IPPROTO_UDP = 17,
    NSPROTO_IPX = 1000,  // +n sets the IPX packet type n
    NSPROTO_SPX = 1256,
    NSPROTO_SPXII = 1257,
};

// Socket options (level WS_SOL_SOCKET), the platform's numbers.
enum : int {
    WS_SOL_SOCKET = 0xffff,
    WS_SO_REUSEADDR = 0x0004,
    WS_SO_KEEPALIVE = 0x0008,
    WS_SO_BROADCAST = 0x0020,
    WS_SO_LINGER = 0x0080,
    WS_SO_DONTLINGER = ~0x0080,
    WS_SO_SNDBUF = 0x1001,
    WS_SO_RCVBUF = 0x1002,
    WS_SO_SNDTIMEO = 0x1005,  // milliseconds of system time, on the platform clock
    WS_SO_RCVTIMEO = 0x1006,
    WS_SO_ERROR = 0x1007,
    WS_SO_TYPE = 0x1008,
};

// A receive's flag, IoctlSocket's commands, and ShutDown's directions.
enum : int { WS_MSG_PEEK = 0x2 };
enum : long { WS_FIONREAD = 0x4004667f, WS_FIONBIO = long(0x8004667eu) };
enum : int { SD_RECEIVE = 0, SD_SEND = 1, SD_BOTH = 2 };

// Notification kinds of the asynchronous sockets.
enum : long { FD_READ = 0x01, FD_WRITE = 0x02, FD_OOB = 0x04, FD_ACCEPT = 0x08, FD_CONNECT = 0x10, FD_CLOSE = 0x20 };

// Socket error codes, with the platform's numbers since programs print them.
enum : DWORD {
    WSAEINTR = 10004,
    WSAEBADF = 10009,
    WSAEACCES = 10013,
    WSAEFAULT = 10014,
    WSAEINVAL = 10022,
    WSAEMFILE = 10024,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEDESTADDRREQ = 10039,
    WSAEMSGSIZE = 10040,
    WSAEPROTOTYPE = 10041,
    WSAENOPROTOOPT = 10042,
    WSAEPROTONOSUPPORT = 10043,
    WSAESOCKTNOSUPPORT = 10044,
    WSAEOPNOTSUPP = 10045,
    WSAEAFNOSUPPORT = 10047,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
    WSANOTINITIALISED = 10093,
    // A message stream (SPX) whose peer ended it: a receive of 0 bytes there is an empty packet.
    WSAEDISCON = 10101,
};

// The platform's generic socket address: a 16-bit family (host order) and 14
// bytes. IP: port (network order), 4 address bytes, 8 zero bytes. IPX: network
// (4), node (6), socket number (network order).
struct SOCKADDR {
    std::uint16_t sa_family;
    char sa_data[14];
};
static_assert(sizeof(SOCKADDR) == 16);

// An IPv4 address and port.
struct SOCKADDR_IN {
    std::uint16_t sin_family;
    std::uint16_t sin_port;    // network order
    std::uint8_t sin_addr[4];  // network order
    char sin_zero[8];
};
static_assert(sizeof(SOCKADDR_IN) == 16);

// An IPX address: network, node and socket.
struct SOCKADDR_IPX {
    std::uint16_t sa_family;
    std::uint8_t sa_netnum[4];
    std::uint8_t sa_nodenum[6];
    std::uint16_t sa_socket;  // network order
};
static_assert(sizeof(SOCKADDR_IPX) == 14);

// The option value of WS_SO_LINGER as the platform lays it out (two 16-bit halves).
struct WS_LINGER {
    std::uint16_t l_onoff;
    std::uint16_t l_linger;
};
static_assert(sizeof(WS_LINGER) == 4);

// The packet headers IPX and SPX put before the data on the wire.
inline constexpr int kIpxHeaderSize = 30;
inline constexpr int kSpxHeaderSize = 42;

// Calls named as the platform's; each returns SOCKET_ERROR (or INVALID_SOCKET)
// on failure with the code in the thread's last error (WSAGetLastError).
// Sockets start blocking; WS_FIONBIO makes them non-blocking.
QUORVEL_EXPORT SOCKET OpenSocket(int family, int type, int protocol);
QUORVEL_EXPORT int CloseSocket(SOCKET s);
QUORVEL_EXPORT int Bind(SOCKET s, const SOCKADDR* addr, int len);
QUORVEL_EXPORT int Connect(SOCKET s, const SOCKADDR* addr, int len);
QUORVEL_EXPORT int Listen(SOCKET s, int backlog);
QUORVEL_EXPORT SOCKET Accept(SOCKET s, SOCKADDR* addr, int* len);
QUORVEL_EXPORT int Send(SOCKET s, const void* buf, int len, int flags);
QUORVEL_EXPORT int Recv(SOCKET s, void* buf, int len, int flags);
QUORVEL_EXPORT int SendTo(SOCKET s, const void* buf, int len, int flags, const SOCKADDR* to, int tolen);
QUORVEL_EXPORT int RecvFrom(SOCKET s, void* buf, int len, int flags, SOCKADDR* from, int* fromlen);
QUORVEL_EXPORT int Shutdown(SOCKET s, int how);
QUORVEL_EXPORT int SetSockOpt(SOCKET s, int level, int name, const void* value, int len);
QUORVEL_EXPORT int GetSockOpt(SOCKET s, int level, int name, void* value, int* len);
QUORVEL_EXPORT int GetSockName(SOCKET s, SOCKADDR* addr, int* len);
QUORVEL_EXPORT int GetPeerName(SOCKET s, SOCKADDR* addr, int* len);
QUORVEL_EXPORT int IoctlSocket(SOCKET s, long cmd, ULONG* arg);
QUORVEL_EXPORT DWORD WSAGetLastError();
QUORVEL_EXPORT void WSASetLastError(DWORD code);

// Waits (system milliseconds on the platform clock; negative = forever) until
// the socket can be read (data, a closed or reset connection, a pending
// connection) or written. 1 ready, 0 timed out, SOCKET_ERROR on a bad handle.
QUORVEL_EXPORT int WaitReadable(SOCKET s, std::int64_t ms);
QUORVEL_EXPORT int WaitWritable(SOCKET s, std::int64_t ms);

// The Linux descriptor behind a handle (for notifiers); -1 when none. An IPX
// socket bound to one node also listens on the broadcast node: `second` gives
// that descriptor.
QUORVEL_EXPORT int NativeHandle(SOCKET s, int* second = nullptr);

// What the asynchronous layer needs to know after a descriptor woke up.
struct SocketState {
    bool readable = false;     // a datagram, stream bytes or a whole SPX packet waits
    bool acceptable = false;   // a listening socket has a connection
    bool closed = false;       // the peer ended the connection (orderly or not)
    DWORD closeError = 0;      // 0 for an orderly close, else WSAECONNRESET and the like
    bool connecting = false;   // a connect is in progress
    bool sendPending = false;  // framed bytes wait to go out
    bool idle = false;         // a stream neither connected nor listening: nothing to watch yet
};
QUORVEL_EXPORT SocketState PollState(SOCKET s);
// Completes a non-blocking connect once the descriptor is writable: 0 or the error.
QUORVEL_EXPORT DWORD FinishConnect(SOCKET s);
// Writes what framed sends left behind; true when nothing is left.
QUORVEL_EXPORT bool FlushPending(SOCKET s);

// Address helpers. Node 00:00:a:b:c:d stands for the IPv4 address a.b.c.d
// (loopback nodes are 00:00:7f:x:y:z); the broadcast node ff:ff:ff:ff:ff:ff
// stands for 127.255.255.255.
QUORVEL_EXPORT SOCKADDR MakeIpAddr(std::uint32_t hostOrderAddr, std::uint16_t port);
QUORVEL_EXPORT bool ParseIpAddr(const std::string& dotted, std::uint16_t port, SOCKADDR* out);
QUORVEL_EXPORT SOCKADDR MakeIpxAddr(std::uint32_t network, const std::uint8_t node[6], std::uint16_t socket);
// "nnnnnnnn:nnnnnnnnnnnn" (lower-case hex on output) and socket number.
QUORVEL_EXPORT bool ParseIpxAddr(const std::string& text, std::uint16_t socket, SOCKADDR* out);
QUORVEL_EXPORT std::string IpxAddrText(const SOCKADDR& addr);
QUORVEL_EXPORT std::uint16_t AddrPort(const SOCKADDR& addr);  // port or IPX socket, host order
QUORVEL_EXPORT std::string IpAddrText(const SOCKADDR& addr);  // "a.b.c.d"

}  // namespace quorvel::net
