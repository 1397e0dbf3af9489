// A datagram socket's read notification runs straight from the loop's wake when
// none of its posted ones is ahead: the same order, on the same thread, never
// inside the caller's code (it has no close to order after its data).
#include "quorvel/net/asyncsocket.h"

#include "socket_private.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <functional>

namespace quorvel::net {

struct CAsyncSocket::Impl {
    CAsyncSocket* self;
    long events = 0;
    std::unique_ptr<QObject> ctx;  // queued notifications die with it
    std::unique_ptr<QSocketNotifier> rd, rd2, wr;
    bool readPending = false;  // a read/accept notification is out, not yet consumed
    bool recheckQueued = false;
    bool datagram = false;    // direct read notifications: a datagram socket has no close to order after them
    bool delivering = false;  // OnReceive runs, called straight from the wake
    bool consumedInDelivery = false;
    int queued = 0;  // posted notifications not yet run: one before a read keeps it posted, in order
    bool closeDelivered = false;
    bool wantWrite = false;  // a send would block: tell when it can go on
    bool connecting = false;

    explicit Impl(CAsyncSocket* s) : self(s) {}

    void Post(std::function<void()> fn)
    {
        ++queued;
        QMetaObject::invokeMethod(
            ctx.get(),
            [this, fn = std::move(fn)] {
                --queued;
                fn();
            },
            Qt::QueuedConnection);
    }

    void Reset()
    {
        rd.reset();
        rd2.reset();
        wr.reset();
        ctx.reset();
        readPending = recheckQueued = closeDelivered = wantWrite = connecting = false;
        delivering = consumedInDelivery = false;
        queued = 0;
    }

    void Setup(long ev)
    {
        Reset();
        events = ev;
        ctx = std::make_unique<QObject>();
        int second = -1;
        int fd = NativeHandle(self->m_hSocket, &second);
        if (fd < 0) return;
        int type = 0, len = sizeof type;
        datagram = self->GetSockOpt(WS_SO_TYPE, &type, &len) && type == WS_SOCK_DGRAM;
        rd = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(rd.get(), &QSocketNotifier::activated, ctx.get(), [this] { OnReadable(); });
        if (second >= 0) {
            rd2 = std::make_unique<QSocketNotifier>(second, QSocketNotifier::Read);
            QObject::connect(rd2.get(), &QSocketNotifier::activated, ctx.get(), [this] { OnReadable(); });
        }
        wr = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        wr->setEnabled(false);
        QObject::connect(wr.get(), &QSocketNotifier::activated, ctx.get(), [this] { OnWritable(); });
        ArmRead(true);
    }

    void ArmRead(bool on)
    {
        bool want = on && (events & (FD_READ | FD_ACCEPT | FD_CLOSE)) && !connecting;
        if (rd) rd->setEnabled(want);
        if (rd2) rd2->setEnabled(want);
    }

    void OnReadable()
    {
        // A UDP socket with nothing posted ahead keeps its notifier on (each switch of
        // it costs the loop a wake-up of its own) and hears of its datagram now.
        if (datagram && queued == 0 && !readPending && (events & FD_READ) && self->m_hSocket != INVALID_SOCKET) {
            const int waits = detail::UdpDatagramWaits(self->m_hSocket);
            if (waits == 1) Deliver();
            if (waits >= 0) return;
        }
        ArmRead(false);
        Check();
    }

    // Looks at the handle and posts what the program should hear about.
    void Check()
    {
        recheckQueued = false;
        if (self->m_hSocket == INVALID_SOCKET || readPending) return;
        SocketState st = PollState(self->m_hSocket);
        if (st.connecting || st.idle) return;  // Listen or the end of a connect arms it again
        bool posted = false;
        if (st.acceptable && (events & FD_ACCEPT)) {
            readPending = posted = true;
            Post([this] {
                readPending = false;
                self->OnAccept(0);
            });
        } else if (st.readable && (events & FD_READ) && datagram && queued == 0) {
            Deliver();
            return;
        } else if (st.readable && (events & FD_READ)) {
            readPending = posted = true;
            Post([this] {
                readPending = false;
                self->OnReceive(0);
            });
        }
        if (st.closed && !closeDelivered) {
            closeDelivered = true;
            if (events & FD_CLOSE) {
                int err = int(st.closeError);
                Post([this, err] { self->OnClose(err); });
            }
        }
        if (!posted && !closeDelivered) ArmRead(true);
    }

    // A datagram waits and nothing posted is ahead of its notification: OnReceive
    // runs now, as the posted call would have on this turn of the loop. A Receive
    // in it keeps (or makes) the notification armed, which wakes again while data is
    // left; without one it stays off until the next consuming call. A wake inside the
    // handler (a loop of its own) finds the read pending and turns the notifier off.
    void Deliver()
    {
        readPending = delivering = true;
        consumedInDelivery = false;
        QPointer<QObject> alive(ctx.get());
        self->OnReceive(0);
        if (!alive) return;  // closed, detached or destroyed in the handler: nothing here is ours
        readPending = delivering = false;
        ArmRead(consumedInDelivery);
    }

    // A consuming call re-arms its notification on the next turn of the loop.
    void Consumed()
    {
        if (!ctx) return;
        if (delivering) {
            consumedInDelivery = true;
        } else if (!recheckQueued) {
            recheckQueued = true;
            Post([this] { Check(); });
        }
        if (wr && detail::SendPending(self->m_hSocket)) wr->setEnabled(true);
    }

    void OnWritable()
    {
        if (connecting) {
            connecting = false;
            wr->setEnabled(false);
            DWORD err = FinishConnect(self->m_hSocket);
            if (events & FD_CONNECT) Post([this, err] { self->OnConnect(int(err)); });
            if (err == 0 && (events & FD_WRITE)) Post([this] { self->OnSend(0); });
            if (err == 0) ArmRead(true);
            return;
        }
        if (!FlushPending(self->m_hSocket)) return;  // still framed bytes to write; stay armed
        wr->setEnabled(false);
        if (wantWrite) {
            wantWrite = false;
            if (events & FD_WRITE) Post([this] { self->OnSend(0); });
        }
    }
};

CAsyncSocket::CAsyncSocket() : d(std::make_unique<Impl>(this)) {}

CAsyncSocket::~CAsyncSocket()
{
    if (m_hSocket != INVALID_SOCKET) CloseSocket(m_hSocket);
    m_hSocket = INVALID_SOCKET;
    d->Reset();
}

BOOL CAsyncSocket::Socket(int type, long events, int protocol, int family)
{
    if (m_hSocket != INVALID_SOCKET) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    SOCKET s = OpenSocket(family, type, protocol);
    if (s == INVALID_SOCKET) return FALSE;
    m_hSocket = s;
    if (!AsyncSelect(events)) {
        DWORD e = WSAGetLastError();
        Close();
        WSASetLastError(e);
        return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocket::Create(UINT port, int type, long events, const char* address)
{
    if (!Socket(type, events, 0, WS_AF_INET)) return FALSE;
    if (!Bind(port, address)) {
        DWORD e = WSAGetLastError();
        Close();
        WSASetLastError(e);
        return FALSE;
    }
    return TRUE;
}

BOOL CAsyncSocket::Attach(SOCKET s, long events)
{
    if (s == INVALID_SOCKET || m_hSocket != INVALID_SOCKET) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    m_hSocket = s;
    return AsyncSelect(events);
}

SOCKET CAsyncSocket::Detach()
{
    SOCKET s = m_hSocket;
    d->Reset();
    m_hSocket = INVALID_SOCKET;
    return s;
}

BOOL CAsyncSocket::AsyncSelect(long events)
{
    if (m_hSocket == INVALID_SOCKET) {
        WSASetLastError(WSAENOTSOCK);
        return FALSE;
    }
    if (!QCoreApplication::instance()) {
        WSASetLastError(WSANOTINITIALISED);
        return FALSE;
    }
    ULONG on = 1;
    if (IoctlSocket(m_hSocket, WS_FIONBIO, &on) != 0) return FALSE;
    d->Setup(events);
    // A datagram socket, or a connected stream, can send at once.
    int type = 0, len = sizeof type;
    GetSockOpt(WS_SO_TYPE, &type, &len);
    SOCKADDR peer;
    int pl = sizeof peer;
    bool connected = quorvel::net::GetPeerName(m_hSocket, &peer, &pl) == 0;
    if ((events & FD_WRITE) && (type == WS_SOCK_DGRAM || type == WS_SOCK_RAW || connected))
        d->Post([this] { OnSend(0); });
    return TRUE;
}

BOOL CAsyncSocket::Bind(UINT port, const char* address)
{
    SOCKADDR a = MakeIpAddr(0, std::uint16_t(port));
    if (address && *address && !ParseIpAddr(address, std::uint16_t(port), &a)) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    return Bind(&a, sizeof a);
}

BOOL CAsyncSocket::Bind(const SOCKADDR* addr, int len) { return quorvel::net::Bind(m_hSocket, addr, len) == 0; }

BOOL CAsyncSocket::Connect(const SOCKADDR* addr, int len)
{
    if (quorvel::net::Connect(m_hSocket, addr, len) == 0) {
        int type = 0, tl = sizeof type;
        GetSockOpt(WS_SO_TYPE, &type, &tl);
        if (type == WS_SOCK_STREAM || type == WS_SOCK_SEQPACKET) {
            if (d->events & FD_CONNECT) d->Post([this] { OnConnect(0); });
            if (d->events & FD_WRITE) d->Post([this] { OnSend(0); });
            d->ArmRead(true);
        }
        return TRUE;
    }
    if (WSAGetLastError() == WSAEWOULDBLOCK && d->wr) {
        d->connecting = true;
        d->ArmRead(false);
        d->wr->setEnabled(true);
    }
    return FALSE;
}

BOOL CAsyncSocket::Listen(int backlog)
{
    if (quorvel::net::Listen(m_hSocket, backlog) != 0) return FALSE;
    d->ArmRead(true);
    return TRUE;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& connected, SOCKADDR* addr, int* len)
{
    if (connected.m_hSocket != INVALID_SOCKET) {
        WSASetLastError(WSAEINVAL);
        return FALSE;
    }
    SOCKET s = quorvel::net::Accept(m_hSocket, addr, len);
    d->Consumed();
    if (s == INVALID_SOCKET) return FALSE;
    return connected.Attach(s, d->events);
}

void CAsyncSocket::Close()
{
    d->Reset();
    if (m_hSocket != INVALID_SOCKET) CloseSocket(m_hSocket);
    m_hSocket = INVALID_SOCKET;
}

BOOL CAsyncSocket::ShutDown(int how) { return quorvel::net::Shutdown(m_hSocket, how) == 0; }

int CAsyncSocket::Send(const void* buf, int len, int flags)
{
    int n = quorvel::net::Send(m_hSocket, buf, len, flags);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK && d->wr) {
        d->wantWrite = true;
        d->wr->setEnabled(true);
    } else if (n >= 0 && d->wr && PollState(m_hSocket).sendPending) {
        d->wr->setEnabled(true);
    }
    return n;
}

int CAsyncSocket::Receive(void* buf, int len, int flags)
{
    int n = quorvel::net::Recv(m_hSocket, buf, len, flags);
    DWORD e = WSAGetLastError();
    d->Consumed();
    WSASetLastError(e);
    return n;
}

int CAsyncSocket::SendTo(const void* buf, int len, const SOCKADDR* to, int tolen, int flags)
{
    int n = quorvel::net::SendTo(m_hSocket, buf, len, flags, to, tolen);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK && d->wr) {
        d->wantWrite = true;
        d->wr->setEnabled(true);
    }
    return n;
}

int CAsyncSocket::ReceiveFrom(void* buf, int len, SOCKADDR* from, int* fromlen, int flags)
{
    int n = quorvel::net::RecvFrom(m_hSocket, buf, len, flags, from, fromlen);
    DWORD e = WSAGetLastError();
    d->Consumed();
    WSASetLastError(e);
    return n;
}

BOOL CAsyncSocket::SetSockOpt(int name, const void* value, int len, int level)
{
    return quorvel::net::SetSockOpt(m_hSocket, level, name, value, len) == 0;
}

BOOL CAsyncSocket::GetSockOpt(int name, void* value, int* len, int level)
{
    return quorvel::net::GetSockOpt(m_hSocket, level, name, value, len) == 0;
}

BOOL CAsyncSocket::IOCtl(long cmd, ULONG* arg) { return IoctlSocket(m_hSocket, cmd, arg) == 0; }
BOOL CAsyncSocket::GetSockName(SOCKADDR* addr, int* len)
{
    return quorvel::net::GetSockName(m_hSocket, addr, len) == 0;
}
BOOL CAsyncSocket::GetPeerName(SOCKADDR* addr, int* len)
{
    return quorvel::net::GetPeerName(m_hSocket, addr, len) == 0;
}

void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnSend(int) {}
void CAsyncSocket::OnOutOfBandData(int) {}
void CAsyncSocket::OnAccept(int) {}
void CAsyncSocket::OnConnect(int) {}
void CAsyncSocket::OnClose(int) {}

}  // namespace quorvel::net
