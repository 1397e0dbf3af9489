// The two datagram layouts psim reads before SNMP: the IPX tunnel's header and the
// TFTP request. Kept apart from the sockets so they can be checked on their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::sim {

struct IpxHeader {
    std::size_t length = 0;  // the header's length field, header included
    std::uint32_t destNetwork = 0;
    std::array<std::uint8_t, 6> destNode{};
    std::uint16_t destSocket = 0;
    std::uint32_t srcNetwork = 0;
    std::array<std::uint8_t, 6> srcNode{};
    std::uint16_t srcSocket = 0;
};

// False when the datagram is shorter than 30 bytes or its length field does not fit it.
bool ParseIpxHeader(const std::uint8_t* data, std::size_t size, IpxHeader& out);

enum class TftpRequest { Write, Read, Other, Malformed };

// A WRQ's or RRQ's name and mode (mode in lower case).
TftpRequest ParseTftpRequest(const std::uint8_t* data, std::size_t size, std::string& name, std::string& mode);

// A packet of a running transfer: DATA (block and up to 512 bytes), ACK (block) or ERROR
// (code and text up to its end or the first zero). False for anything else or too short.
struct TftpPacket {
    int opcode = 0;
    std::uint16_t number = 0;  // the block, or the error code
    const std::uint8_t* payload = nullptr;
    std::size_t payloadSize = 0;
    std::string text;
};
bool ParseTftpPacket(const std::uint8_t* data, std::size_t size, TftpPacket& out);

}  // namespace quorvel::sim
