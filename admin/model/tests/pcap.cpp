/*
 * Turns a list of payloads into a capture file, one IPv4/UDP packet per payload, between fixed
 * loopback addresses. WritePcap writes the file header first, then builds each packet in memory
 * and writes a record header before it. The file's own fields go out low byte first through Le32
 * and Le16, while the packet's fields go high byte first through Put16, as network headers
 * require.
 */
#include "pcap.h"

#include <cstdio>

namespace quorvel::test {

namespace {

void Put16(std::vector<std::uint8_t>& b, std::uint16_t v)
{
    b.push_back(v >> 8);
    b.push_back(v & 0xFF);
}
void Le32(std::FILE* f, std::uint32_t v)
{
    std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
void Le16(std::FILE* f, std::uint16_t v)
{
    std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

}  // namespace

bool WritePcap(const std::string& path, const std::vector<std::vector<std::uint8_t>>& payloads, std::uint16_t dstPort)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    Le32(f, 0xa1b2c3d4);
    Le16(f, 2);
    Le16(f, 4);
    Le32(f, 0);
    Le32(f, 0);
    Le32(f, 65535);
    Le32(f, 101);  // raw IP
    std::uint32_t t = 1;
    for (const auto& p : payloads) {
        std::vector<std::uint8_t> ip;
        std::uint16_t total = static_cast<std::uint16_t>(20 + 8 + p.size());
        ip = {0x45, 0};
        Put16(ip, total);
        Put16(ip, 0);
        Put16(ip, 0);
        ip.push_back(64);
        ip.push_back(17);
        Put16(ip, 0);
        ip.insert(ip.end(), {127, 0, 0, 1, 127, 0, 0, 2});
        std::uint32_t sum = 0;
        // The checksum bytes must still be zero while summing. With a 4-byte payload the total is
        // 32, the words add up to 0x18334, that folds to 0x8335, and the stored complement is
        // 0x7CCA.
        for (int i = 0; i < 20; i += 2) sum += (ip[i] << 8) | ip[i + 1];
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        ip[10] = static_cast<std::uint8_t>(~sum >> 8);
        ip[11] = static_cast<std::uint8_t>(~sum);
        Put16(ip, 40000);
        Put16(ip, dstPort);
        Put16(ip, static_cast<std::uint16_t>(8 + p.size()));
        // Zero in a UDP header over IPv4 means that no checksum was computed.
        Put16(ip, 0);
        ip.insert(ip.end(), p.begin(), p.end());
        Le32(f, t++);
        Le32(f, 0);
        Le32(f, static_cast<std::uint32_t>(ip.size()));
        Le32(f, static_cast<std::uint32_t>(ip.size()));
        std::fwrite(ip.data(), 1, ip.size(), f);
    }
    return std::fclose(f) == 0;
}

}  // namespace quorvel::test
