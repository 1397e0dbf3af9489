// Shared pieces of the administration program's conversation tests (admin/model's and its
// windows'): the application and event-loop wait, psim and private folders, and the two
// transports to a print server.
#pragma once

#include "quorvel/testing/loop.h"
#include "quorvel/testing/psim.h"
#include "quorvel/testing/tempdir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace quorvel::admin::convtest {

// The test's application: the one already made (a widget test makes its own first), else a core one.
inline QCoreApplication& App() { return quorvel::testing::Application("admin_conv_test"); }

// Runs the event loop until done() or the real-time limit.
inline bool Pump(const std::function<bool()>& done, int limitMs = 30000, const std::function<void()>& step = {})
{
    return quorvel::testing::SpinUntil(done, std::chrono::milliseconds(limitMs), step);
}

// The support the conversations' tests use by their short names.
using quorvel::testing::Psim;
using quorvel::testing::TempDir;

// A file's bytes (empty when it cannot be read).
inline std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How often the text holds the needle (overlaps counted).
inline int Count(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The two ways to reach a print server: UDP port 161, or IPX socket 0x900F through
// the platform's tunnel. Device n is 127.0.0.n, or node 00007f0000nn on network 1.
struct Transport {
    const char* name;
    int family;        // 2 or 6
    const char* port;  // as the poll's log writes it

    bool Ipx() const { return family == 6; }
    std::string Address(int n) const
    {
        char buf[32];
        if (Ipx())
            std::snprintf(buf, sizeof buf, "00000001:00007f%06x", unsigned(n));
        else
            std::snprintf(buf, sizeof buf, "127.%d.%d.%d", (n >> 16) & 255, (n >> 8) & 255, n & 255);
        return buf;
    }
    // The address keys of a psim device entry.
    std::string DeviceKeys(int n) const
    {
        if (Ipx())
            return "\"family\": \"ipx\", \"ipx_network\": \"00000001\", \"ipx_node\": \"" + Address(n).substr(9) + "\"";
        return "\"family\": \"ip\", \"ip\": \"" + Address(n) + "\"";
    }
    // psim's events name the transport so.
    std::string EventTransport() const { return Ipx() ? "\"transport\":\"ipx\"" : "\"transport\":\"udp\""; }
};

// Both transports, for a test parameterised over them.
inline const Transport kTransports[] = {{"udp", 2, "161"}, {"ipx", 6, "900f"}};

// A case's name: the transport's.
inline std::string TransportName(const ::testing::TestParamInfo<Transport>& info) { return info.param.name; }

}  // namespace quorvel::admin::convtest
