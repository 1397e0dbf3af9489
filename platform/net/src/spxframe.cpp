/*
 * Turns sends into packets that carry their own length, and a received byte run back into packets.
 * Split packets queue in a deque and are read from its front. Nothing is remembered between calls,
 * so the caller must keep the unfinished tail in raw.
 */
#include "spxframe.h"

#include "quorvel/net/winsock.h"

#include <cstring>

namespace quorvel::net::detail {

static_assert(kSpxMaxData == 0xFFFF - std::size_t(kSpxHeaderSize));

void AppendSpxPackets(std::string& out, const std::uint8_t* header, const std::uint8_t* data, std::size_t size)
{
    // Runs once even for size 0, giving a bare 42-byte header. 70000 bytes become packets of 65493
    // and 4507, with length fields 65535 and 4549.
    do {
        std::size_t part = size < kSpxMaxData ? size : kSpxMaxData;
        std::uint8_t h[kSpxHeaderSize];
        std::memcpy(h, header, sizeof h);
        const std::size_t total = kSpxHeaderSize + part;
        h[2] = std::uint8_t(total >> 8);
        h[3] = std::uint8_t(total);
        out.append(reinterpret_cast<const char*>(h), sizeof h);
        if (part) out.append(reinterpret_cast<const char*>(data), part);
        data += part;
        size -= part;
    } while (size > 0);
}

bool SplitSpxPackets(std::string& raw, std::deque<std::string>& packets)
{
    std::size_t at = 0;
    while (raw.size() - at >= std::size_t(kSpxHeaderSize)) {
        const std::size_t total =
            std::size_t(static_cast<unsigned char>(raw[at + 2])) << 8 | static_cast<unsigned char>(raw[at + 3]);
        // A length of 0 would never move at forward and loop forever.
        if (total < std::size_t(kSpxHeaderSize)) {
            raw.clear();
            return false;
        }
        if (raw.size() - at < total) break;
        packets.emplace_back(raw, at + kSpxHeaderSize, total - kSpxHeaderSize);
        at += total;
    }
    raw.erase(0, at);
    return true;
}

int TakeSpxPacket(std::deque<std::string>& packets, void* buf, std::size_t len, bool peek)
{
    if (packets.empty()) return -1;
    std::string& p = packets.front();
    const std::size_t n = p.size() < len ? p.size() : len;
    if (n) std::memcpy(buf, p.data(), n);
    if (!peek) {
        // An empty packet is popped too, as n and its size are both 0.
        if (n == p.size())
            packets.pop_front();
        else
            p.erase(0, n);
    }
    return int(n);
}

}  // namespace quorvel::net::detail
