// The legacy status exchange: one byte 0x01 to IPX socket 0x600C, answered with the
// 68-byte status of the device (firmware version, hardware type, serial number and
// port 0's queue, protocol and status text).
#include "agent.h"
#include "packets.h"
#include "simulator.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include "quorvel/core/hex.h"

namespace quorvel::sim {

namespace {

// Maps a node to a loopback address by its last three bytes: 00007f010203 becomes 127.1.2.3. The
// first three bytes are not looked at, so a caller that cares must check them.
std::uint32_t NodeIp(const std::uint8_t* node)
{
    return 0x7F000000u | (std::uint32_t(node[3]) << 16) | (std::uint32_t(node[4]) << 8) | node[5];
}

// Big-endian; bits above the low 16 are dropped.
void Put16(std::uint8_t* p, unsigned v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::string NodeText(const std::uint8_t* node) { return quorvel::HexString(node, 6, quorvel::HexCase::Lower); }

}  // namespace

// "3.42h": the major number, two minor digits (missing ones are 0), an optional letter.
std::vector<std::uint8_t> StatusReply(const Legacy& l)
{
    // Bytes not written below stay 0. For "3.42h", bytes 4 to 7 become 3, 4, 2 and the letter h.
    std::vector<std::uint8_t> r(68, 0);
    const std::string& v = l.firmwareVersion;
    std::size_t i = 0;
    unsigned major = 0;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])))
        major = major * 10 + static_cast<unsigned>(v[i++] - '0');
    r[4] = static_cast<std::uint8_t>(major);
    if (i < v.size() && v[i] == '.') ++i;
    // Digits are stored as numbers, not characters. "3.4" leaves the second one 0; in "3.425h" the
    // 5 is left over, so the letter test fails and byte 7 stays 0.
    for (int k = 0; k < 2 && i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])); ++k)
        r[5 + k] = static_cast<std::uint8_t>(v[i++] - '0');
    if (i < v.size() && std::isalpha(static_cast<unsigned char>(v[i]))) r[7] = static_cast<std::uint8_t>(v[i]);
    Put16(&r[8], static_cast<unsigned>(l.hardwareType));
    Put32(&r[10], l.serialNumber);
    Put16(&r[30], static_cast<unsigned>(l.queueSize));
    Put16(&r[32], static_cast<unsigned>(l.protocolCode));
    // At most 33 characters fill bytes 34 to 66, so byte 67 stays 0 and ends the text.
    const std::size_t n = std::min<std::size_t>(l.statusText.size(), 33);
    std::copy(l.statusText.begin(), l.statusText.begin() + static_cast<long>(n), r.begin() + 34);
    return r;
}

// Works out where the answer must go, then lets each device that matches the destination node and
// network log the query and answer it by its configured faults.
void Simulator::OnIpxStatus(const std::uint8_t* data, std::size_t length, const sockaddr_in& from)
{
    IpxHeader h;
    if (!ParseIpxHeader(data, length, h) || h.destSocket != kIpxStatusSocket) return;
    std::array<std::uint8_t, 6> srcNode = h.srcNode;
    sockaddr_in replyTo = from;
    const bool zeroNode = std::all_of(srcNode.begin(), srcNode.end(), [](std::uint8_t b) { return b == 0; });
    // A source node of the form 00007fxxxxxx names a loopback address, and the answer goes there,
    // with the IPX source socket as UDP port, not to the datagram's sender. Any other non-zero
    // node is dropped without an event.
    if (!zeroNode) {
        if (srcNode[0] != 0 || srcNode[1] != 0 || srcNode[2] != 0x7F) return;
        replyTo.sin_addr.s_addr = htonl(NodeIp(srcNode.data()));
        replyTo.sin_port = htons(h.srcSocket);
    } else {
        Put32(srcNode.data() + 2, ntohl(from.sin_addr.s_addr));
    }
    const std::string host = IpxText(h.srcNetwork, srcNode);
    for (Device& d : devices_) {
        if (!d.onIpx || !d.legacy.enabled || !std::equal(d.ipxNode.begin(), d.ipxNode.end(), h.destNode.begin()))
            continue;
        // Destination networks 0 and FFFFFFFF match a device on any network.
        if (h.destNetwork != 0 && h.destNetwork != 0xFFFFFFFFu && h.destNetwork != d.ipxNetwork) continue;
        const std::size_t payload = h.length - 30;
        std::string json = "\"transport\":\"ipx_status\",\"device\":\"" + d.Label() + "\",\"source\":\"" + host +
                           "\",\"port\":" + std::to_string(h.srcSocket) + ",\"bytes\":" + std::to_string(payload);
        // The length test comes first, so the byte after the 30-byte header is read only when
        // there is a payload.
        if (payload < 1 || data[30] != 0x01) {
            Event(json + ",\"answer\":\"ignored\"");
            continue;
        }
        json += ",\"request\":\"01\"";
        const StatusFaults& f = d.legacy.statusFaults;
        if (f.silent) {
            Event(json + ",\"answer\":\"silent\"");
            continue;
        }
        std::vector<std::uint8_t> body = StatusReply(d.legacy);
        // The configured length cuts or pads the 68 bytes: 40 drops the tail, 100 appends 32
        // zeros.
        body.resize(static_cast<std::size_t>(f.length), 0);
        // Normally just the device's own node answers. With fromOtherNode the other node answers
        // instead, or before the own one if thenOwn is set.
        std::vector<const std::uint8_t*> senders;
        if (f.fromOtherNode) senders.push_back(f.otherNode);
        if (!f.fromOtherNode || f.thenOwn) senders.push_back(d.ipxNode.data());
        for (const std::uint8_t* node : senders) {
            std::vector<std::uint8_t> packet(30 + body.size(), 0);
            // FFFF in the checksum field means that IPX carries no checksum.
            packet[0] = packet[1] = 0xFF;
            // The length includes the header: 98 for a 68-byte body.
            Put16(&packet[2], static_cast<unsigned>(packet.size()));
            packet[5] = 4;
            Put32(&packet[6], h.srcNetwork);
            std::copy(srcNode.begin(), srcNode.end(), packet.begin() + 10);
            Put16(&packet[16], h.srcSocket);
            Put32(&packet[18], d.ipxNetwork);
            std::copy(node, node + 6, packet.begin() + 22);
            Put16(&packet[28], kIpxStatusSocket);
            std::copy(body.begin(), body.end(), packet.begin() + 30);
            std::string error;
            // Asked for by the sending node's address, so the UDP source can agree with the IPX
            // source. A failure skips this sender and the loop goes on to the next.
            const int fd = SocketFor(Role::IpxStatus, NodeIp(node), error);
            if (fd < 0) {
                Event(json + ",\"answer\":\"unsendable\",\"reason\":\"" + JsonEscape(error) + "\"");
                continue;
            }
            Event(json + ",\"answer\":\"sent\",\"answer_bytes\":" + std::to_string(body.size()) + ",\"from\":\"" +
                  NodeText(node) + "\"");
            sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&replyTo), sizeof replyTo);
        }
    }
}

}  // namespace quorvel::sim
