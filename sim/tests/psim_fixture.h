// What psim's tests share: psim itself, plain UDP sockets on loopback, and requests built
// with psim's own codec.
#pragma once

#include "quorvel/sim/snmp_codec.h"

#include "quorvel/sim/events.h"
#include "quorvel/testing/psim.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace psimtest {

// Builds SNMP messages, sends them as UDP datagrams over IPv4 and reads back what comes. A test
// makes a message with Request or SetRequest, encodes it, hands the bytes to a Udp socket and
// gives the received Datagram to Decoded, which undoes the encoding. Octets, Integer and Ip make
// the bindings that a SetRequest carries. Ports enter and leave these helpers in host byte order,
// while the sockaddr_in between holds them in network order.
inline sockaddr_in Addr(const char* ip, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a.sin_addr);
    a.sin_port = htons(port);
    return a;
}

struct Datagram {
    std::vector<std::uint8_t> bytes;
    sockaddr_in from{};
    std::string FromIp() const
    {
        char buf[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, buf, sizeof buf);
        return buf;
    }
    int FromPort() const { return ntohs(from.sin_port); }
};

class Udp {
public:
    // Port 0 lets the kernel pick a free port, which Port() then reads back. The bind is checked
    // with EXPECT because gtest's ASSERT macros return from the function and cannot stand in a
    // constructor.
    explicit Udp(const char* ip = "127.0.0.1", std::uint16_t port = 0)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        // Without SO_BROADCAST the kernel refuses a sendto to a broadcast address such as
        // 127.255.255.255.
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in a = Addr(ip, port);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~Udp() { close(fd_); }
    int Fd() const { return fd_; }
    int Port() const
    {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    void SendTo(const std::vector<std::uint8_t>& bytes, const char* ip, std::uint16_t port)
    {
        sockaddr_in a = Addr(ip, port);
        ASSERT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
                  static_cast<ssize_t>(bytes.size()));
    }
    void SendTo(const std::vector<std::uint8_t>& bytes, const sockaddr_in& a)
    {
        ASSERT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a),
                  static_cast<ssize_t>(bytes.size()));
    }
    // The next datagram within `ms` real milliseconds, or none.
    std::optional<Datagram> Receive(int ms = 2000)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return std::nullopt;
        Datagram d;
        // An IPv4 UDP payload is at most 65507 bytes, so nothing is cut off; the vector then
        // shrinks to the length received.
        d.bytes.resize(65536);
        socklen_t n = sizeof d.from;
        const ssize_t got = recvfrom(fd_, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&d.from), &n);
        if (got < 0) return std::nullopt;
        d.bytes.resize(static_cast<std::size_t>(got));
        return d;
    }
    // `count` datagrams (waiting up to 5 s for them), then whatever else comes within `extraMs`.
    std::vector<Datagram> ReceiveCount(std::size_t count, int extraMs = 150)
    {
        std::vector<Datagram> all;
        while (all.size() < count) {
            // Each datagram gets a 5 s wait of its own. A wait that runs out returns the short
            // list at once, so a caller sees the shortage in its size.
            auto d = Receive(5000);
            if (!d) return all;
            all.push_back(std::move(*d));
        }
        // Listening on after the last expected datagram brings surplus ones into the list, where a
        // size check finds them.
        for (Datagram& d : ReceiveAll(extraMs)) all.push_back(std::move(d));
        return all;
    }
    // Every datagram that arrives within `ms`.
    std::vector<Datagram> ReceiveAll(int ms)
    {
        std::vector<Datagram> all;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // The cast drops fractions, so less than 1 ms left counts as 0 and ends the loop.
            if (left.count() <= 0) break;
            auto d = Receive(static_cast<int>(left.count()));
            if (d) all.push_back(std::move(*d));
        }
        return all;
    }

private:
    int fd_ = -1;
};

inline quorvel::sim::Message Request(int command, const std::vector<std::string>& oids, long id = 0,
                                     const std::string& community = "fernwork")
{
    quorvel::sim::Message m;
    m.community = community;
    m.command = command;
    m.requestId = id;
    for (const std::string& o : oids) {
        quorvel::sim::Binding b;
        quorvel::sim::ParseArcs(o, b.name);
        m.bindings.push_back(b);
    }
    return m;
}

inline quorvel::sim::Binding Octets(const std::string& oid, const std::string& value)
{
    quorvel::sim::Binding b;
    quorvel::sim::ParseArcs(oid, b.name);
    // 0x04 is the BER tag of OCTET STRING; 0x02 below is INTEGER and 0x40 is SNMP's IpAddress.
    b.type = 0x04;
    b.octets = value;
    return b;
}

inline quorvel::sim::Binding Integer(const std::string& oid, long value)
{
    quorvel::sim::Binding b;
    quorvel::sim::ParseArcs(oid, b.name);
    b.type = 0x02;
    b.integer = value;
    return b;
}

inline quorvel::sim::Binding Ip(const std::string& oid, const char* ip)
{
    quorvel::sim::Binding b;
    quorvel::sim::ParseArcs(oid, b.name);
    b.type = 0x40;
    in_addr a{};
    inet_pton(AF_INET, ip, &a);
    b.octets.assign(reinterpret_cast<const char*>(&a), 4);
    return b;
}

inline quorvel::sim::Message SetRequest(const std::vector<quorvel::sim::Binding>& bindings, long id = 0)
{
    quorvel::sim::Message m;
    m.community = "fernwork";
    m.command = 0xA3;
    m.requestId = id;
    m.bindings = bindings;
    return m;
}

inline std::optional<quorvel::sim::Message> Decoded(const std::optional<Datagram>& d, std::size_t skip = 0)
{
    quorvel::sim::Message m;
    // The size test comes before the subtraction, which is unsigned and would wrap to a huge
    // length if skip were past the end.
    if (!d || d->bytes.size() < skip || !quorvel::sim::Decode(d->bytes.data() + skip, d->bytes.size() - skip, m))
        return std::nullopt;
    return m;
}

// psim in a folder of its own, from the tests' support library.
using Psim = quorvel::testing::Psim;

// An SPX event's operation as the event log writes it.
inline std::string OpText(int op) { return "\"op\":" + std::to_string(op); }

}  // namespace psimtest
