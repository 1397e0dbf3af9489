/*
 * Reads IPX headers and TFTP packets from raw bytes, checking sizes before the fields they cover.
 * Numbers are big-endian. After a failure the outputs may be partly filled, so the result must be
 * checked first.
 */
#include "packets.h"

#include "quorvel/core/ascii.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quorvel::sim {

namespace {

// The first byte is widened before its shift so that a value of 0x80 or more stays unsigned.
std::uint32_t Be32(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

bool ParseIpxHeader(const std::uint8_t* data, std::size_t size, IpxHeader& out)
{
    if (size < 30) return false;
    out.length = Be16(data + 2);
    // A datagram may be longer than its header says, but not shorter.
    if (out.length < 30 || out.length > size) return false;
    out.destNetwork = Be32(data + 6);
    std::copy(data + 10, data + 16, out.destNode.begin());
    out.destSocket = Be16(data + 16);
    out.srcNetwork = Be32(data + 18);
    std::copy(data + 22, data + 28, out.srcNode.begin());
    out.srcSocket = Be16(data + 28);
    return true;
}

TftpRequest ParseTftpRequest(const std::uint8_t* data, std::size_t size, std::string& name, std::string& mode)
{
    // Only opcodes 1 (read) and 2 (write) go on.
    if (size < 2 || data[0] != 0 || (data[1] != 1 && data[1] != 2)) return TftpRequest::Other;
    const char* p = reinterpret_cast<const char*>(data + 2);
    const std::size_t rest = size - 2;
    const void* end1 = std::memchr(p, 0, rest);
    if (!end1) return TftpRequest::Malformed;
    name.assign(p, static_cast<const char*>(end1));
    const std::size_t used = name.size() + 1;
    // If nothing follows the name, the search length is 0 and the request is malformed.
    const void* end2 = std::memchr(p + used, 0, rest - used);
    if (!end2) return TftpRequest::Malformed;
    mode.assign(p + used, static_cast<const char*>(end2));
    mode = quorvel::ascii::Lower(mode);
    return data[1] == 2 ? TftpRequest::Write : TftpRequest::Read;
}

bool ParseTftpPacket(const std::uint8_t* data, std::size_t size, TftpPacket& out)
{
    if (size < 4 || data[0] != 0 || data[1] < 3 || data[1] > 5) return false;
    out.opcode = data[1];
    out.number = Be16(data + 2);
    // Points into the caller's buffer, which must outlive the packet.
    out.payload = data + 4;
    out.payloadSize = size - 4;
    // A block under 512 bytes, even an empty one, is valid and ends a transfer.
    if (out.opcode == 3) return out.payloadSize <= 512;
    if (out.opcode == 5) {
        const void* end = std::memchr(out.payload, 0, out.payloadSize);
        const std::size_t n =
            end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - out.payload) : out.payloadSize;
        out.text.assign(reinterpret_cast<const char*>(out.payload), n);
    }
    return true;
}

}  // namespace quorvel::sim
