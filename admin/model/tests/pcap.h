// Writes UDP datagrams to a pcap file (raw IPv4 frames) for outside decoders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::test {

bool WritePcap(const std::string& path, const std::vector<std::vector<std::uint8_t>>& payloads, std::uint16_t dstPort);

}  // namespace quorvel::test
