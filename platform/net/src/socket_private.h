// What the socket files share: the handle behind a SOCKET, its table, errors, waits and the
// address conversions. The transports are one struct: UDP and TCP over IPv4, IPX as a whole
// IPX packet inside a UDP datagram, SPX as framed packets on TCP.
#pragma once

#include "quorvel/net/winsock.h"

#include <netinet/in.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace quorvel::net::detail {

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

    ~Sock();
};

// The handle's state by its number; null when it is not (or no longer) a socket.
std::shared_ptr<Sock> Find(SOCKET s);
SOCKET Register(std::shared_ptr<Sock> k);

// Sets the last error and gives SOCKET_ERROR.
int Fail(DWORD code);
DWORD FromErrno(int e);
// ICMP answers to a datagram: the platform lets the program's own time-out decide.
bool IsIcmpError(int e);
// Waits on the handle's descriptors without its lock; false on time-out or close.
bool WaitFds(Sock& k, std::unique_lock<std::mutex>& lk, short events, std::int64_t timeoutMs, bool* timedOut);
int NewFd(int type);
int BindLocked(Sock& k, const sockaddr_in& in, std::uint32_t net);
int ImplicitBind(Sock& k);

// Big-endian fields of the IPX and SPX headers.
std::uint32_t GetU32(const std::uint8_t* p);
void PutU32(std::uint8_t* p, std::uint32_t v);
void PutU16(std::uint8_t* p, std::uint16_t v);
std::uint16_t GetU16(const std::uint8_t* p);

// Node 00:00:a:b:c:d <-> a.b.c.d; the broadcast node <-> 127.255.255.255.
bool NodeToIp(const std::uint8_t node[6], std::uint32_t* ip);
void IpToNode(std::uint32_t ip, std::uint8_t node[6]);
// Checks the caller's address against the handle's family and gives the IPv4 form.
int ToInet(const Sock& k, const SOCKADDR* addr, int len, sockaddr_in* out, std::uint32_t* ipxNet = nullptr);
SOCKADDR FromInet(const Sock& k, const sockaddr_in& in, std::uint32_t ipxNet);
// Copies an address out as the calls do: as much as fits, and the size it needs.
void StoreAddr(const SOCKADDR& a, int family, SOCKADDR* out, int* len);
bool IsBroadcastIp(std::uint32_t ip);

// Datagrams (UDP and IPX).
int SendDatagram(Sock& k, std::unique_lock<std::mutex>& lk, const void* buf, int len, const SOCKADDR* to, int tolen);
int RecvDatagram(Sock& k, std::unique_lock<std::mutex>& lk, void* buf, int len, int flags, SOCKADDR* from,
                 int* fromlen);
// Reads one datagram from one descriptor: its length (whole, even beyond `cap`), or -1 with errno.
ssize_t ReadOne(int fd, std::uint8_t* buf, std::size_t cap, int flags, sockaddr_in* from);
// An IPX packet from the connected peer (for a connected handle).
bool SameSource(const Sock& k, const sockaddr_in& from);

// Streams (TCP and SPX).
int StreamSend(Sock& k, std::unique_lock<std::mutex>& lk, const void* buf, int len);
int StreamRecv(Sock& k, std::unique_lock<std::mutex>& lk, void* buf, int len, int flags);
// Reads what the descriptor has into whole SPX packets; notes the end or a reset.
void PumpSpx(Sock& k);
// Writes what is framed; false while some is left (or on a reset).
bool FlushOut(Sock& k);
// Whether framed sends left bytes behind (PollState's sendPending, without the poll).
bool SendPending(SOCKET s);
// A UDP handle's state for its read notification, by one look without a poll: 1 when a
// datagram waits (an ICMP answer noted first is taken, as PollState does), 0 when none,
// -1 when the handle is not (or no longer) a UDP one.
int UdpDatagramWaits(SOCKET s);

}  // namespace quorvel::net::detail
