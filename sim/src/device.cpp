/*
 * Converts IPv4, IPX and hardware addresses to text, parses the IPv4 and hardware forms back, and
 * gives a Device its label and its lookup by object name. The parsers store a result after the
 * whole text has passed, so a refused text leaves the caller's value as it was.
 */
#include "device.h"

#include "quorvel/core/hex.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace quorvel::sim {

std::string IpText(std::uint32_t ip)
{
    char buf[20];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return buf;
}

bool ParseIp(const std::string& text, std::uint32_t& ip)
{
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 ||
        d > 255)
        return false;
    ip = (a << 24) | (b << 16) | (c << 8) | d;
    return true;
}

std::string IpxText(std::uint32_t network, const std::array<std::uint8_t, 6>& node)
{
    char buf[12];
    std::snprintf(buf, sizeof buf, "%08x:", network);
    return buf + quorvel::HexString(node.data(), node.size(), quorvel::HexCase::Lower);
}

std::string MacText(const std::array<std::uint8_t, 6>& mac)
{
    return quorvel::HexString(mac.data(), mac.size(), quorvel::HexCase::Lower, ":");
}

bool ParseMac(const std::string& text, std::array<std::uint8_t, 6>& mac)
{
    // "00:80:77:01:02:03", "00-80-77-01-02-03" or twelve hex digits.
    std::string digits;
    for (char c : text) {
        if (c == ':' || c == '-') continue;
        if (quorvel::HexDigit(c) < 0) return false;
        digits += c;
    }
    if (digits.size() != 12) return false;
    for (std::size_t i = 0; i < 6; ++i) quorvel::HexByte(digits[2 * i], digits[2 * i + 1], mac[i]);
    return true;
}

std::string Device::Label() const { return onIp ? IpText(ip) : IpxText(ipxNetwork, ipxNode); }

const Object* Device::Find(const std::string& name, int index) const
{
    // Index 0 takes the first match in key order; any other index must equal the last arc of the
    // key. The returned pointer refers into the map and dies with its entry.
    for (const auto& [arcs, object] : objects)
        if (object.name == name && (index == 0 || (!arcs.empty() && arcs.back() == static_cast<std::uint32_t>(index))))
            return &object;
    return nullptr;
}

}  // namespace quorvel::sim
