// The known-networks walk on replies the client makes of arbitrary bytes: each
// reply is a count and up to a reply's worth of entries taken from the input;
// the walk must read no more than a reply holds and end once the input is spent.

#include "quorvel/admin/model/netware/nw_network_search.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace nw = quorvel::netware;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 0;
    unsigned asked = 0;
    const quorvel::admin::KnownNetworksQuery query = [&](DWORD, nw::KnownNetworks* reply) {
        ++asked;
        if (size - at < sizeof reply->count) return nw::kNoMoreEntries;
        std::memcpy(&reply->count, data + at, sizeof reply->count);
        at += sizeof reply->count;
        const std::size_t n = std::min(size - at, sizeof reply->entries);
        std::memcpy(reply->entries, data + at, n);
        at += n;
        return 0;
    };
    quorvel::admin::NetworkList listed;
    listed.Insert("00000000", true, 0);
    quorvel::admin::NetworkList found;
    quorvel::admin::CollectKnownNetworks(query, listed, found);
    // Each reply but the last eats at least one byte of input, so the walk has an end.
    if (asked > size + 1) std::abort();
    if (found.Entries().size() > quorvel::admin::kMostKnownNetworks) std::abort();
    return 0;
}
