// The framework's asynchronous socket: a handle whose read, write, connect,
// accept and close notifications arrive as virtual calls on the Qt thread that
// selected them, posted in the platform's order (connect before the first
// send notification, data before the close that follows it). A notification
// kind is re-armed by the call that consumes it (Receive, Accept, a Send that
// would block), as on the platform.
#pragma once

#include "quorvel/net/winsock.h"

#include <memory>

namespace quorvel::net {

// Every notification kind.
inline constexpr long kAllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

// The socket, with its notifications as virtual calls.
class QUORVEL_EXPORT CAsyncSocket {
public:
    CAsyncSocket();
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // The handle; INVALID_SOCKET when none.
    SOCKET m_hSocket = INVALID_SOCKET;

    // An IP socket bound to the port (and dotted address, or any) with the notifications.
    BOOL Create(UINT port = 0, int type = WS_SOCK_STREAM, long events = kAllEvents, const char* address = nullptr);
    // A socket of any family, not bound.
    BOOL Socket(int type = WS_SOCK_STREAM, long events = kAllEvents, int protocol = 0, int family = WS_AF_INET);
    // Takes a handle over (its notifications selected), gives it back, or selects others.
    BOOL Attach(SOCKET s, long events = kAllEvents);
    SOCKET Detach();
    BOOL AsyncSelect(long events = kAllEvents);

    // The platform's socket calls on the handle.
    BOOL Bind(UINT port, const char* address = nullptr);
    BOOL Bind(const SOCKADDR* addr, int len);
    // FALSE with WSAEWOULDBLOCK while a stream connect goes on; OnConnect tells the end.
    BOOL Connect(const SOCKADDR* addr, int len);
    BOOL Listen(int backlog = 5);
    virtual BOOL Accept(CAsyncSocket& connected, SOCKADDR* addr = nullptr, int* len = nullptr);
    virtual void Close();
    BOOL ShutDown(int how = SD_SEND);

    // Data: sends and receives, the Send of a full buffer or a Receive re-arming its notification.
    virtual int Send(const void* buf, int len, int flags = 0);
    virtual int Receive(void* buf, int len, int flags = 0);
    int SendTo(const void* buf, int len, const SOCKADDR* to, int tolen, int flags = 0);
    int ReceiveFrom(void* buf, int len, SOCKADDR* from, int* fromlen, int flags = 0);

    // Options, modes and addresses.
    BOOL SetSockOpt(int name, const void* value, int len, int level = WS_SOL_SOCKET);
    BOOL GetSockOpt(int name, void* value, int* len, int level = WS_SOL_SOCKET);
    BOOL IOCtl(long cmd, ULONG* arg);
    BOOL GetSockName(SOCKADDR* addr, int* len);
    BOOL GetPeerName(SOCKADDR* addr, int* len);

    // The platform's last socket error.
    static DWORD GetLastError() { return WSAGetLastError(); }

protected:
    // The notifications, each with the platform's error code (0: none).
    virtual void OnReceive(int errorCode);
    virtual void OnSend(int errorCode);
    virtual void OnOutOfBandData(int errorCode);
    virtual void OnAccept(int errorCode);
    virtual void OnConnect(int errorCode);
    virtual void OnClose(int errorCode);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    friend struct Impl;
};

}  // namespace quorvel::net
