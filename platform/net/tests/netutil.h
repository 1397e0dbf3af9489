// Small helpers shared by the socket tests.
#pragma once

#include "quorvel/net/winsock.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <string>

namespace nettest {

inline QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "nettest";
    static char* argv[] = {name, nullptr};
    // Never destroyed: its end would race the other statics at exit.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until the condition holds; the bound only catches a hang.
inline bool SpinUntil(const std::function<bool()>& done, int seconds = 10)
{
    App();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline quorvel::net::SOCKADDR Ipx(const std::string& text, std::uint16_t socket)
{
    quorvel::net::SOCKADDR a{};
    quorvel::net::ParseIpxAddr(text, socket, &a);
    return a;
}

inline quorvel::net::SOCKADDR Ip(const std::string& text, std::uint16_t port)
{
    quorvel::net::SOCKADDR a{};
    quorvel::net::ParseIpAddr(text, port, &a);
    return a;
}

// A blocking socket that gives up after `ms` system milliseconds.
inline quorvel::net::SOCKET Open(int family, int type, int protocol, int timeoutMs = 5000)
{
    using namespace quorvel::net;
    SOCKET s = OpenSocket(family, type, protocol);
    if (s != INVALID_SOCKET) {
        DWORD t = DWORD(timeoutMs);
        SetSockOpt(s, WS_SOL_SOCKET, WS_SO_RCVTIMEO, &t, sizeof t);
    }
    return s;
}

} // namespace nettest
