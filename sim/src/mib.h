// The print servers' private objects and the MIB-II objects psim answers, with the
// rules for which exist at which private-MIB version.
#pragma once

#include "quorvel/sim/snmp_codec.h"

#include <string>
#include <vector>

namespace quorvel::sim {

enum class Kind { Scalar = 0, Service = 1, Port = 2, ServiceString = 3, NetwareServer = 4, Interface = 5 };
enum class Access { ReadOnly, ReadWrite, WriteOnly };

struct MibRow {
    const char* name;
    const char* oid;
    Kind kind;
};

// Every private-MIB row, in table order.
const std::vector<MibRow>& PrivateRows();

// The BER tag an object carries and whether it may be set.
std::uint8_t RowType(const std::string& name);
Access RowAccess(const std::string& name);

// Whether the device of that MIB version carries the object at all.
bool RowExists(const std::string& name, int major, int minor);

// Objects whose values never show in an answer or an event.
bool IsSecret(const std::string& name);

}  // namespace quorvel::sim
