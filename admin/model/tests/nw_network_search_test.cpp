// The IPX network search over the NetWare client: the reply walk that trusts no
// count and ends at an empty reply, a failure or its bound, the networks already
// listed left out, and the search over a world whose server needs two replies.

#include "quorvel/testing/netware_world.h"

#include "quorvel/admin/model/netware/nw_network_search.h"
#include "quorvel/netware/call_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace admin = quorvel::admin;
namespace nw = quorvel::netware;

namespace {

// The reply comes from the client: its count is no bound to read by.
TEST(KnownNetworksReply, NoMoreEntriesAreReadThanAReplyHolds)
{
    auto reply = std::make_unique<nw::KnownNetworks>();  // on the heap, so a read past it is caught
    reply->count = 30;
    for (DWORD i = 0; i < nw::kKnownNetworksPerReply; ++i) {
        BYTE* e = reply->entries[i];
        e[0] = 0x12;
        e[3] = BYTE(i);
        e[4] = 0x01;
        e[5] = BYTE(i);
    }
    const auto entries = admin::ReadKnownNetworks(*reply);
    ASSERT_EQ(entries.size(), std::size_t(nw::kKnownNetworksPerReply));
    EXPECT_EQ(entries[0].network, 0x12000000u);
    EXPECT_EQ(entries[15].network, 0x1200000fu);
    EXPECT_EQ(entries[15].hops, 0x010f);

    reply->count = 2;
    EXPECT_EQ(admin::ReadKnownNetworks(*reply).size(), 2u);
    EXPECT_EQ(admin::NetworkText(0x00ABCDEFu), "00abcdef");
}

TEST(KnownNetworksReply, TheWalkEndsAtAFailureAnEmptyReplyOrItsBound)
{
    constexpr DWORD kFull = nw::kKnownNetworksPerReply;
    constexpr DWORD kForever = 0xffffffff;  // every reply full, never a failure
    struct Case {
        const char* name;
        std::vector<DWORD> counts;  // the replies' counts; past them the query fails
        std::vector<DWORD> starts;  // the start indexes asked (empty: not compared)
        std::size_t found;
    } cases[] = {
        {"an empty reply", {0, 5}, {0}, 0},
        {"a full reply, then a short one", {kFull, 3}, {0, 16, 19}, 19},
        {"an overlong count", {30, 0}, {0, 16}, 16},
        {"a failure at once", {}, {0}, 0},
        {"a server that never ends", {kForever}, {}, admin::kMostKnownNetworks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DWORD> starts;
        const admin::KnownNetworksQuery query = [&](DWORD start, nw::KnownNetworks* reply) {
            const std::size_t n = starts.size();
            starts.push_back(start);
            const bool endless = !c.counts.empty() && c.counts[0] == kForever;
            if (!endless && n >= c.counts.size()) return nw::kNoMoreEntries;
            reply->count = endless ? kFull : c.counts[n];
            for (DWORD i = 0; i < kFull; ++i) {  // network start + i, in network order
                const DWORD network = start + i;
                reply->entries[i][0] = BYTE(network >> 24);
                reply->entries[i][1] = BYTE(network >> 16);
                reply->entries[i][2] = BYTE(network >> 8);
                reply->entries[i][3] = BYTE(network);
            }
            return 0;
        };
        admin::NetworkList listed;
        admin::NetworkList found;
        admin::CollectKnownNetworks(query, listed, found);
        if (!c.starts.empty()) {
            EXPECT_EQ(starts, c.starts);
        }
        EXPECT_EQ(found.Entries().size(), c.found);
    }
}

TEST(KnownNetworksReply, ListedNetworksAreNotOffered)
{
    admin::NetworkList listed;
    listed.Insert("0000000a", true, 0);
    listed.Insert("000000ff", false, 0);  // listed, though not enabled
    const admin::KnownNetworksQuery query = [](DWORD start, nw::KnownNetworks* reply) {
        if (start > 0) return nw::kNoMoreEntries;
        reply->count = 3;
        const BYTE numbers[3] = {0x0a, 0xff, 0xee};
        for (int i = 0; i < 3; ++i) {
            reply->entries[i][3] = numbers[i];
            reply->entries[i][5] = BYTE(i + 1);  // the hops
        }
        return 0;
    };
    admin::NetworkList found;
    admin::CollectKnownNetworks(query, listed, found);
    ASSERT_EQ(found.Entries().size(), 1u);
    const auto& [address, entry] = *found.Entries().begin();
    EXPECT_EQ(address, "000000ee");
    EXPECT_FALSE(entry.enabled);
    EXPECT_EQ(entry.number, 3);
}

class NetworkSearch : public quorvel::testing::NetwareWorldTest {
protected:
    std::vector<DWORD> KnownNetworkStarts() const
    {
        std::vector<DWORD> starts;
        for (const auto& c : nw::CallLog()) {
            if (c.name != "GetKnownNetworks") continue;
            unsigned h = 0, start = 0;
            std::sscanf(c.arguments.c_str(), "0x%x, %u", &h, &start);
            starts.push_back(start);
        }
        return starts;
    }
};

TEST_F(NetworkSearch, AServerWithManyNetworksIsAskedReplyAfterReply)
{
    std::string many = "[";
    for (int i = 1; i <= 20; ++i)
        many += (i > 1 ? ", " : "") + std::string(R"({ "network": ")") + admin::NetworkText(0x100u + unsigned(i)) +
                R"(", "hops": )" + std::to_string(i) + " }";
    many += "]";
    Write(R"({ "provider": "Novell_NetWare", "clientInit": 0,
  "connections": [ { "reference": 1, "server": "FS1" }, { "reference": 2, "server": "FS2" } ],
  "servers": [ { "name": "FS1", "networks": )" +
          many + R"( }, { "name": "FS2", "networks": [] } ] })");
    nw::ClearCallLog();
    admin::NetworkList listed;
    admin::NetworkList found;
    admin::FindNewNwNetworks(listed, found);
    ASSERT_EQ(found.Entries().size(), 20u);
    EXPECT_EQ(found.Entries().at("00000101").number, 1);
    EXPECT_EQ(found.Entries().at("00000114").number, 20);
    for (const auto& [address, entry] : found.Entries()) EXPECT_FALSE(entry.enabled) << address;
    // Server 1: 16 and then 4 entries, then past the end; server 2 has none.
    EXPECT_EQ(KnownNetworkStarts(), (std::vector<DWORD>{0, 16, 20, 0}));
    EXPECT_EQ(nw::CountCalls("ScanBinderyObjects"), 0u);
    EXPECT_EQ(nw::CountCalls("OpenConnectionByReference"), nw::CountCalls("CloseConnection"));
}

TEST_F(NetworkSearch, NoClientFindsNothing)
{
    std::filesystem::remove(WorldFile());
    admin::NetworkList listed;
    admin::NetworkList found;
    admin::FindNewNwNetworks(listed, found);
    EXPECT_TRUE(found.Entries().empty());
}

}  // namespace
