// Finding IPX networks through the NetWare client: the networks each attached
// server knows, or, when they give nothing new, the networks of the print
// servers that advertise in their binderies.
#pragma once

#include "quorvel/admin/model/options.h"
#include "quorvel/netware/client.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::admin {

// One entry of a known-networks reply, in host order.
struct KnownNetwork {
    std::uint32_t network = 0;
    std::uint16_t hops = 0;  // the 16-bit value after the number
};

// The entries of one reply. The count comes from the client: no more entries
// are read than a reply holds, whatever it says.
std::vector<KnownNetwork> ReadKnownNetworks(const netware::KnownNetworks& reply);

// The list text of a network number: eight lower-case hex digits.
std::string NetworkText(std::uint32_t network);

// One known-networks query of a server from a start index (the client's call on
// its connection handle, or a test's replies).
using KnownNetworksQuery = std::function<int(DWORD startIndex, netware::KnownNetworks* reply)>;

// The most entries asked of one server: a server that never says it is done
// cannot keep the search for ever.
inline constexpr unsigned kMostKnownNetworks = 0x10000;

// Asks one server for its networks from index 0, a reply after another, and
// inserts into `found`, not enabled and with their hops, those `listed` lacks.
// Stops at the first failing call, at a reply with no entries and after
// kMostKnownNetworks entries.
void CollectKnownNetworks(const KnownNetworksQuery& query, const NetworkList& listed, NetworkList& found);

// The search over every connection the client has open: the known networks of
// each server; only when that finds nothing new, the networks of the
// advertising print servers of each server's bindery. A connection that will
// not open is skipped. Networks are inserted into `found` not enabled.
void FindNewNwNetworks(const NetworkList& listed, NetworkList& found);

}  // namespace quorvel::admin
