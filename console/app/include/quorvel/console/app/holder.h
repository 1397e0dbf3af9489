// The holder of one variable for the program's own requests: a name and a
// value buffer of 255 bytes, as the password objects' holders.
#pragma once

#include "quorvel/console/snmp_message.h"

#include <cstdint>
#include <string>

namespace quorvel::console {

// A variable by its dotted OID and type, with its own buffers.
struct VarHolder {
    // The value buffer's bytes.
    static constexpr int kCapacity = 255;
    std::uint16_t ids[kSnmpScratchOid] = {};
    SnmpOid oid;
    std::uint8_t bytes[kCapacity] = {};
    SnmpOctets octets{0, kCapacity, bytes};
    SnmpVar var;
    VarHolder(const char* dotted, BerTag type)
    {
        int n = 0;
        SnmpParseOid(dotted, ids, kSnmpScratchOid, n);
        oid = SnmpOid{static_cast<std::uint16_t>(n), kSnmpScratchOid, ids};
        var.name = &oid;
        var.type = type;
        var.octets = &octets;
    }
};

}  // namespace quorvel::console
