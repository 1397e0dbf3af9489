// The IPX network search of the preferences over the NetWare client.

#include "quorvel/admin/model/netware/nw_network_search.h"

#include "quorvel/admin/model/netware/nw_server_handle.h"

#include <algorithm>
#include <cstdio>

namespace quorvel::admin {

namespace nw = quorvel::netware;

namespace {

// The property of a bindery object that holds its IPX address: network (4 bytes),
// node (6) and socket (2), all in network order.
constexpr const char* kNetAddressProperty = "NET_ADDRESS";
constexpr BYTE kFirstSegment = 1;

std::uint32_t Big32(const BYTE* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

void Offer(std::uint32_t network, int number, const NetworkList& listed, NetworkList& found)
{
    const std::string text = NetworkText(network);
    if (!listed.Contains(text)) found.Insert(text, false, number);
}

// Every connection the client has open, each on a handle of its own while `visit` runs.
template <class Visit>
void ForEachServer(Visit visit)
{
    DWORD iterator = 0;
    DWORD reference = 0;
    while (nw::ScanConnectionReferences(&iterator, &reference) == 0) {
        NwServerHandle server(reference);
        if (server.IsOpen()) visit(server.GetHandle());
    }
}

// The advertising print servers of one bindery and the networks of their addresses.
void CollectPrintServerNetworks(DWORD connection, const NetworkList& listed, NetworkList& found)
{
    DWORD id = nw::kScanFromStart;
    char name[nw::kBinderyNameSize] = {};
    WORD type = 0;
    BYTE hasProperties = 0;
    while (nw::ScanBinderyObjects(connection, "*", nw::kObjectTypeAdvertisingPrintServer, &id, name, &type,
                                  &hasProperties) == 0) {
        if (!hasProperties) continue;
        name[sizeof name - 1] = 0;
        BYTE value[nw::kPropertySegmentSize] = {};
        BYTE more = 0;
        BYTE flags = 0;
        if (nw::ReadBinderyProperty(connection, name, type, kNetAddressProperty, kFirstSegment, value, &more, &flags) ==
            0)
            Offer(Big32(value), 0, listed, found);
    }
}

}  // namespace

std::vector<KnownNetwork> ReadKnownNetworks(const nw::KnownNetworks& reply)
{
    const DWORD n = std::min<DWORD>(reply.count, nw::kKnownNetworksPerReply);
    std::vector<KnownNetwork> out;
    out.reserve(n);
    for (DWORD i = 0; i < n; ++i) {
        const BYTE* e = reply.entries[i];
        out.push_back({Big32(e), std::uint16_t(e[4] << 8 | e[5])});
    }
    return out;
}

std::string NetworkText(std::uint32_t network)
{
    char text[12];
    std::snprintf(text, sizeof text, "%08x", network);
    return text;
}

void CollectKnownNetworks(const KnownNetworksQuery& query, const NetworkList& listed, NetworkList& found)
{
    DWORD start = 0;
    while (start < kMostKnownNetworks) {
        nw::KnownNetworks reply{};
        if (query(start, &reply) != 0) return;
        const auto entries = ReadKnownNetworks(reply);
        // A reply with nothing in it would ask for the same index for ever.
        if (entries.empty()) return;
        for (const KnownNetwork& e : entries) Offer(e.network, e.hops, listed, found);
        start += DWORD(entries.size());
    }
}

void FindNewNwNetworks(const NetworkList& listed, NetworkList& found)
{
    ForEachServer([&](DWORD connection) {
        CollectKnownNetworks(
            [connection](DWORD start, nw::KnownNetworks* reply) {
                return nw::GetKnownNetworks(connection, start, reply);
            },
            listed, found);
    });
    if (!found.Entries().empty()) return;
    ForEachServer([&](DWORD connection) { CollectPrintServerNetworks(connection, listed, found); });
}

}  // namespace quorvel::admin
