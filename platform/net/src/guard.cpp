/*
 * Confines traffic to loopback addresses when the environment asks for it. The settings are parsed
 * on the first check and kept for the life of the process, so later changes to the environment
 * have no effect. A check either returns true, perhaps after rewriting the caller's address in
 * place, or ends the process; it does not return false.
 */
#include "guard.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace quorvel::net {
namespace {

struct Guard {
    bool on = false;
    std::vector<std::uint32_t> extra;  // network order
};

const Guard& Settings()
{
    static const Guard g = [] {
        Guard r;
        const char* only = std::getenv("QUORVEL_LOOPBACK_ONLY");
        r.on = only && std::strcmp(only, "1") == 0;
        if (const char* ex = std::getenv("QUORVEL_LOOPBACK_EXTRA")) {
            std::stringstream ss(ex);
            std::string item;
            while (std::getline(ss, item, ',')) {
                in_addr a{};
                // Items that are not plain dotted IPv4 addresses are skipped without a message,
                // including ones with a space after the comma.
                if (!item.empty() && ::inet_pton(AF_INET, item.c_str(), &a) == 1) r.extra.push_back(a.s_addr);
            }
        }
        return r;
    }();
    return g;
}

std::atomic<bool> g_noted{false};

}  // namespace

bool GuardDestination(sockaddr_in* dest)
{
    const Guard& g = Settings();
    if (!g.on) return true;
    std::uint32_t ip = ntohl(dest->sin_addr.s_addr);
    if (ip == 0xffffffffu) {
        dest->sin_addr.s_addr = htonl(0x7fffffffu);
        if (!g_noted.exchange(true))
            std::fprintf(stderr, "quorvel net: loopback only, 255.255.255.255 goes to 127.255.255.255\n");
        return true;
    }
    if ((ip >> 24) == 127) return true;
    // Both sides are in network order, so no conversion is needed.
    for (std::uint32_t e : g.extra)
        if (e == dest->sin_addr.s_addr) return true;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &dest->sin_addr, text, sizeof text);
    std::fprintf(stderr, "quorvel net: LOOPBACK GUARD refused destination %s port %u (QUORVEL_LOOPBACK_ONLY=1)\n", text,
                 unsigned(ntohs(dest->sin_port)));
    std::fflush(stderr);
    std::abort();
}

}  // namespace quorvel::net
