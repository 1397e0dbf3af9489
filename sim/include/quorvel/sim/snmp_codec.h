// SNMPv1 messages as psim sees them, encoded and decoded by net-snmp's own PDU calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::sim {

// An OID as its arcs.
using Arcs = std::vector<std::uint32_t>;

// One variable binding. `type` is the BER tag (ASN_INTEGER, ASN_OCTET_STR, ...).
struct Binding {
    Arcs name;
    std::uint8_t type = 0x05;  // NULL
    long integer = 0;
    std::string octets;  // octet strings, IpAddress (4 bytes), opaque
    Arcs objectId;
};

// A whole SNMPv1 message.
struct Message {
    long version = 0;  // 0 is SNMPv1
    std::string community;
    int command = 0;  // PDU tag: 0xA0 GET, 0xA1 GETNEXT, 0xA2 RESPONSE, 0xA3 SET
    long requestId = 0;
    long errorStatus = 0;
    long errorIndex = 0;
    std::vector<Binding> bindings;
};

// Sets up the library once, with configuration files and MIB loading off.
void InitCodec();

// False when the bytes are not a whole SNMPv1 message.
bool Decode(const std::uint8_t* data, std::size_t length, Message& out);

// The encoded message; empty when the library refuses it.
std::vector<std::uint8_t> Encode(const Message& message);

// The dotted text of arcs, and the arcs of a dotted text (false when it will not read).
std::string ArcsText(const Arcs& arcs);
bool ParseArcs(const std::string& text, Arcs& out);

}  // namespace quorvel::sim
