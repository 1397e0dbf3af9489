// Small helpers shared by the socket tests.
#pragma once

#include "quorvel/net/winsock.h"

#include "quorvel/testing/loop.h"

#include <chrono>
#include <functional>
#include <string>

namespace nettest {

inline QCoreApplication& App() { return quorvel::testing::Application("nettest"); }

// Runs the event loop until the condition holds; the bound only catches a hang.
inline bool SpinUntil(const std::function<bool()>& done, int seconds = 30)
{
    return quorvel::testing::SpinUntil(done, std::chrono::seconds(seconds));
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

}  // namespace nettest
