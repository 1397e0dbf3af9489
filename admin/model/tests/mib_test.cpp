// The private MIB table and the SNMP mapping of the print-server model.

#include "quorvel/admin/model/device_constants.h"
#include "quorvel/admin/model/snmp/snmp_print_server.h"
#include "quorvel/admin/model/zuv_mib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace quorvel::admin;
using quorvel::admin::snmp::OctetStr;
using quorvel::admin::snmp::Oid;
using quorvel::admin::snmp::Vb;

namespace {

// The braced std::int32_t picks the signed 32-bit overload of Set and rejects a narrowing
// conversion at build time.
Vb IntVb(const std::string& oid, int v)
{
    Vb vb{Oid(oid)};
    vb.Set(std::int32_t{v});
    return vb;
}

// The text is handed over as a std::string and not as a C string, so a zero byte in its middle
// does not end it here. The port status case below depends on that.
Vb TextVb(const std::string& oid, const std::string& text)
{
    Vb vb{Oid(oid)};
    vb.Set(OctetStr(text));
    return vb;
}

// Takes the expected OID from the table by row id, so the tests need not repeat long literals. The
// arcs are the instance part and are appended in the order given: psNetwareServerName with {2, 1}
// ends in ".2.1". The id must be one the table has.
std::string OidOf(int id, std::vector<int> arcs)
{
    ZuvMib mib;
    MibRow row;
    EXPECT_TRUE(mib.GetRow(id, row));
    std::string text;
    mib.MakeOid(text, row, arcs);
    return text;
}

std::vector<std::string> Names(const BindingList& list)
{
    std::vector<std::string> out;
    for (const Vb& vb : list) out.push_back(vb.GetOid().ToString());
    return out;
}

int Count(const std::vector<std::string>& names, const std::string& oid)
{
    return static_cast<int>(std::count(names.begin(), names.end(), oid));
}

}  // namespace

TEST(Mib, TableShape)
{
    const auto& table = ZuvMib::Table();
    ASSERT_EQ(table.size(), 116u);
    std::set<int> ids;
    std::set<std::string> oids;
    int ent1240 = 0, ent2435 = 0, mib2 = 0;
    // The prefixes end in a dot, so a longer arc that merely starts with the same digits is not
    // counted. The three counters add up to 109 + 4 + 3 = 116, which leaves no row outside these
    // subtrees.
    for (const MibRow& r : table) {
        ids.insert(r.id);
        oids.insert(r.oid);
        std::string oid = r.oid;
        if (oid.rfind("1.3.6.1.4.1.1240.", 0) == 0)
            ++ent1240;
        else if (oid.rfind("1.3.6.1.4.1.2435.", 0) == 0)
            ++ent2435;
        else if (oid.rfind("1.3.6.1.2.1.", 0) == 0)
            ++mib2;
    }
    // 116 rows with 116 different ids, the smallest 0 and the largest 115, mean that the ids run
    // without a gap or a duplicate. A new row has to take id 116 and raise the numbers here.
    EXPECT_EQ(ids.size(), 116u);
    EXPECT_EQ(*ids.begin(), 0);
    EXPECT_EQ(*ids.rbegin(), 115);
    EXPECT_EQ(oids.size(), 116u);
    EXPECT_EQ(ent1240, 109);
    EXPECT_EQ(ent2435, 4);
    EXPECT_EQ(mib2, 3);
}

TEST(Mib, LookupTable)
{
    ZuvMib mib;
    struct Case {
        const char* oid;
        bool found;
        const char* name;
        std::vector<int> arcs;
    };
    // Lookup matches a row and returns what follows it as instance arcs. A bare column gives no
    // arcs, and psNetwareServerName gives two, the server before the service. Three arcs after
    // psServiceName are refused. An arc must fit a signed int: 2147483647 is accepted and
    // 4294967295 is not.
    const Case cases[] = {
        {"1.3.6.1.4.1.1240.2.3.4.1.1.0", true, "psNodeName", {0}},
        {"1.3.6.1.4.1.1240.2.3.4.1.1", true, "psNodeName", {}},
        {"1.3.6.1.4.1.1240.2.3.4.4.2.1.2.3", true, "psServiceName", {3}},
        {"1.3.6.1.4.1.1240.2.3.4.5.3.8.1.2.1.2", true, "psNetwareServerName", {2, 1}},
        {"1.3.6.1.4.1.1240.2.3.4.5.3.8.1.2.2.5", true, "psNetwareServerName", {5, 2}},
        {"1.3.6.1.2.1.2.2.1.6.1", true, "ifPhysAddress", {1}},
        {"1.3.6.1.4.1.1240.2.3.4.4.2.1.2.1.1.1", false, "", {}},
        {"1.3.6.1.4.1.9999.1", false, "", {}},
        {"1.3.6.1.4.1.1240.2.3.4.1.1.4294967295", false, "", {}},
        {"1.3.6.1.4.1.1240.2.3.4.1.1.2147483647", true, "psNodeName", {2147483647}},
        {"1", false, "", {}},
        {"", false, "", {}},
        {"not.an.oid", false, "", {}},
    };
    for (const Case& c : cases) {
        MibRow row{};
        InstanceIndexes arcs;
        EXPECT_EQ(mib.Lookup(c.oid, row, arcs), c.found) << c.oid;
        // A failed lookup promises nothing about row and arcs, so they are compared only when a
        // row was found.
        if (!c.found) continue;
        EXPECT_STREQ(row.name, c.name) << c.oid;
        EXPECT_EQ(arcs, c.arcs) << c.oid;
        std::string back;
        // The way back must give the very text that was looked up, which proves that no arc was
        // lost or reordered.
        mib.MakeOid(back, row, arcs);
        EXPECT_EQ(back, c.oid);
    }
    MibRow row{};
    EXPECT_FALSE(mib.GetRow(116, row));
    EXPECT_FALSE(mib.GetRow(-1, row));
    ASSERT_TRUE(mib.GetRow(0, row));
    EXPECT_STREQ(row.name, "ifPhysAddress");
    ASSERT_TRUE(mib.GetRow(mib::psNodeName, row));
    EXPECT_EQ(row.id, 50);
    EXPECT_EQ(row.kind, mib::kScalar);
}

// Each thread makes its own ZuvMib and looks up the same OID, so the first use of whatever the
// instances share may fall into several threads at once.
TEST(Mib, IndexesBuiltOnceAcrossThreads)
{
    std::vector<std::thread> threads;
    // The elements are int and not bool because the threads write to them at the same time.
    // Different ints are separate objects, while std::vector<bool> may pack neighbours into one
    // word and make those writes a data race.
    std::vector<int> found(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &found] {
            ZuvMib mib;
            MibRow row;
            InstanceIndexes arcs;
            found[t] = mib.Lookup("1.3.6.1.4.1.1240.2.3.4.2.3.0", row, arcs) && row.id == mib::psReset;
        });
    }
    // Joining first makes the threads' writes visible here, and keeps found alive for as long as a
    // thread refers to it.
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(found.begin(), found.end(), 1), 8);
}

TEST(SnmpModel, ConstructionByVersion)
{
    SnmpPrintServer v10(MibVersion(1, 0));
    EXPECT_TRUE(v10.SnmpSettingsSupported.Get());
    EXPECT_TRUE(v10.ResetSupported.Get());
    for (const ZuvService& s : v10.Services) {
        ASSERT_EQ(s.psServiceNetwareRemotePrinterNum.Get(), 1);
        ASSERT_EQ(s.psServiceNetwareRemotePrinterNum.GetMinimum(), 1);
        ASSERT_EQ(s.psServiceNetwareRemotePrinterNum.GetMaximum(), 127);
    }
    SnmpPrintServer v11(MibVersion(1, 1));
    EXPECT_EQ(v11.Services[0].psServiceNetwareRemotePrinterNum.Get(), 0);
    EXPECT_EQ(v11.Services[0].psServiceNetwareRemotePrinterNum.GetMaximum(), 255);

    // Assignment takes the model, never the version.
    v11.psNodeName.Set("COPY");
    v10 = v11;
    EXPECT_EQ(v10.psNodeName.Get(), "COPY");
    EXPECT_TRUE(v10.GetMibVersion().Equals(1, 0));
}

// The read list depends on the version and on the counts taken so far. A fresh model asks for 59
// objects at 1.1 and 68 at 1.3, with null values for the agent to fill in. The first port's status
// is asked for even before a port count is known.
TEST(SnmpModel, ReadListsByVersionAndCounts)
{
    BindingList list;
    SnmpPrintServer v11(MibVersion(1, 1));
    v11.ListBindings(list, false);
    EXPECT_EQ(list.size(), 59u);
    for (const Vb& vb : list) EXPECT_TRUE(vb.IsNull());

    list.clear();
    SnmpPrintServer v13(MibVersion(1, 3));
    v13.ListBindings(list, false);
    ASSERT_EQ(list.size(), 68u);
    auto names = Names(list);
    EXPECT_EQ(names.front(), OidOf(mib::psNodeName, {0}));
    // The firmware file comes before the revision, and the revision before psBanyanSupported.
    auto pos = [&](const std::string& oid) { return std::find(names.begin(), names.end(), oid) - names.begin(); };
    EXPECT_LT(pos(OidOf(mib::psFirmwareFile, {0})), pos(OidOf(mib::psMainRevision, {0})));
    EXPECT_LT(pos(OidOf(mib::psMainRevision, {0})), pos(OidOf(mib::psBanyanSupported, {0})));
    EXPECT_EQ(Count(names, OidOf(mib::ifPhysAddress, {1})), 1);
    EXPECT_EQ(Count(names, OidOf(mib::psPortStatusString, {1})), 1);

    // With two services and one port taken, the 1.1 list grows from 59 by 46 + 1 to 106, while 1.0
    // grows by 44 + 1. The difference is one object per service: 1.0 asks for a single mode object
    // where 1.1 asks for the server mode and the remote printer number.
    for (const auto& [version, added] : {std::pair{MibVersion(1, 1), 46}, std::pair{MibVersion(1, 0), 44}}) {
        SnmpPrintServer m(version);
        BindingList before, after;
        m.ListBindings(before, false);
        // The counts have to be taken between the two listings, because the second list gets its
        // size from them.
        EXPECT_TRUE(m.TakeBinding(IntVb(OidOf(mib::psServiceCount, {0}), 2)));
        EXPECT_TRUE(m.TakeBinding(IntVb(OidOf(mib::psPortCount, {0}), 1)));
        EXPECT_TRUE(m.TakeBinding(IntVb(OidOf(mib::psServiceStringCount, {0}), 0)));
        m.ListBindings(after, false);
        EXPECT_EQ(after.size(), before.size() + added + 1) << version.major << "." << version.minor;
        auto n = Names(after);
        EXPECT_EQ(Count(n, OidOf(mib::psPortName, {1})), 1);
        EXPECT_EQ(Count(n, OidOf(mib::psServiceNetwareMode, {1})), version.Equals(1, 0) ? 1 : 0);
        EXPECT_EQ(Count(n, OidOf(mib::psServiceNetwareServerMode, {1})), version.Equals(1, 0) ? 0 : 1);
        EXPECT_EQ(Count(n, OidOf(mib::psServiceNetwareRemotePrinterNum, {1})), version.Equals(1, 0) ? 0 : 1);

        // A server count of 3 for service 1 adds three name rows at the end of the list. Their
        // arcs are server and then service, so they run from {1, 1} to {3, 1}.
        EXPECT_TRUE(m.TakeBinding(IntVb(OidOf(mib::psServiceNetwareServerCount, {1}), 3)));
        BindingList servers;
        m.ListBindings(servers, false);
        EXPECT_EQ(servers.size(), after.size() + 3);
        auto s = Names(servers);
        EXPECT_EQ(s[s.size() - 3], OidOf(mib::psNetwareServerName, {1, 1}));
        EXPECT_EQ(s[s.size() - 1], OidOf(mib::psNetwareServerName, {3, 1}));
    }
}

TEST(SnmpModel, TakeBindingSpecialRows)
{
    SnmpPrintServer m10(MibVersion(1, 0));
    m10.TakeBinding(IntVb(OidOf(mib::psServiceCount, {0}), 2));
    ZuvService& s = m10.Services[0];
    s.psServiceNetwareServerMode.Set(7);
    // At 1.0 one mode object stands for two fields. A 5 is stored as the remote printer number and
    // also sets the server mode to 1, replacing the 7 put there to make the change visible.
    EXPECT_TRUE(m10.TakeBinding(IntVb(OidOf(mib::psServiceNetwareMode, {1}), 5)));
    EXPECT_EQ(s.psServiceNetwareRemotePrinterNum.Get(), 5);
    EXPECT_EQ(s.psServiceNetwareServerMode.Get(), 1);
    s.psServiceNetwareServerMode.Set(7);
    // Zero is below the minimum of 1, so the result is false, yet the printer number does become
    // 0. The server mode is left alone and keeps its 7.
    EXPECT_FALSE(m10.TakeBinding(IntVb(OidOf(mib::psServiceNetwareMode, {1}), 0)));
    EXPECT_EQ(s.psServiceNetwareRemotePrinterNum.Get(), 0);
    EXPECT_EQ(s.psServiceNetwareServerMode.Get(), 7);

    SnmpPrintServer m(MibVersion(1, 3));
    // The method is stored without its 16 bit: 23 is 16 + 7, and 7 is read back.
    EXPECT_TRUE(m.TakeBinding(IntVb(OidOf(mib::psTCPIPMethod, {0}), 23)));
    EXPECT_EQ(m.psTCPIPMethod.Get(), 7);

    m.TakeBinding(IntVb(OidOf(mib::psServiceCount, {0}), 2));
    // Instance arcs count from 1 and the vector from 0, so arc 2 lands in Services[1]. Arc 9 lies
    // past the two services: the binding still reports true because its row is known, but the text
    // is stored nowhere.
    EXPECT_TRUE(m.TakeBinding(TextVb(OidOf(mib::psServiceName, {9}), "NINE")));
    EXPECT_TRUE(m.TakeBinding(TextVb(OidOf(mib::psServiceName, {2}), "TWO")));
    EXPECT_EQ(m.Services[1].psServiceName.Get(), "TWO");
    for (const ZuvService& other : m.Services) EXPECT_NE(other.psServiceName.Get(), "NINE");

    const std::uint8_t mac[6] = {0, 0x40, 0xaf, 1, 2, 3};
    // Only instance 1 of ifPhysAddress fills the model. The same value is sent under instance 2
    // first and must leave the address invalid, so the later success can be due to the arc alone.
    Vb phys{Oid(OidOf(mib::ifPhysAddress, {2}))};
    phys.Set(quorvel::admin::snmp::MacAddress(mac));
    EXPECT_TRUE(m.TakeBinding(phys));
    EXPECT_FALSE(m.ifPhysAddress.Get().IsValid());
    phys.SetOid(Oid(OidOf(mib::ifPhysAddress, {1})));
    EXPECT_TRUE(m.TakeBinding(phys));
    EXPECT_EQ(m.ifPhysAddress.GetText(), "00:40:af:01:02:03");

    // Unknown OIDs and wrong instance arcs change nothing.
    EXPECT_FALSE(m.TakeBinding(IntVb("1.3.6.1.4.1.9999.1.0", 1)));
    // The result tells the two cases apart: an unknown OID gives false, while a known scalar with
    // an arc other than 0 gives true and is ignored.
    EXPECT_TRUE(m.TakeBinding(TextVb(OidOf(mib::psNodeName, {1}), "WRONG")));
    EXPECT_EQ(m.psNodeName.Get(), "");
    EXPECT_TRUE(m.TakeBinding(TextVb(OidOf(mib::psNodeName, {0}), "PS-1")));
    EXPECT_EQ(m.psNodeName.Get(), "PS-1");

    // The port status is raw: at most 128 bytes, up to the first zero, then normalised.
    m.TakeBinding(IntVb(OidOf(mib::psPortCount, {0}), 1));
    std::string status = "  Ready\r\n";
    // The zero is appended on its own because a literal with a zero inside would be cut there when
    // turned into a std::string. Of this text "Ready " remains: the leading blanks go, the line
    // end becomes one space, and "garbage" lies behind the zero.
    status += '\0';
    status += "garbage";
    EXPECT_TRUE(m.TakeBinding(TextVb(OidOf(mib::psPortStatusString, {1}), status)));
    EXPECT_EQ(m.PortStatus[0], "Ready ");
    EXPECT_TRUE(m.TakeBinding(TextVb(OidOf(mib::psPortStatusString, {1}), std::string(300, 'x'))));
    EXPECT_EQ(m.PortStatus[0].size(), 128u);
    // With a port count of 1 the second port's status is refused with false, unlike a service name
    // past the count, which is ignored with true.
    EXPECT_FALSE(m.TakeBinding(TextVb(OidOf(mib::psPortStatusString, {2}), "second")));
    EXPECT_TRUE(m.TakeBinding(IntVb(OidOf(mib::psPortProtocol, {1}), 12)));
    EXPECT_EQ(m.PortProtocols[0], "IPX/SPX");

    // NetWare server names need both arcs and a used service.
    EXPECT_TRUE(m.TakeBinding(IntVb(OidOf(mib::psServiceNetwareServerCount, {1}), 2)));
    EXPECT_TRUE(m.TakeBinding(TextVb(OidOf(mib::psNetwareServerName, {2, 1}), "SRV_B")));
    // Server 2 of service 1 goes to slot 1, and slot 0 stays empty until its own binding comes.
    EXPECT_EQ(m.Services[0].NetwareServers, (std::vector<std::string>{"", "SRV_B"}));
    EXPECT_TRUE(m.TakeBinding(TextVb(OidOf(mib::psNetwareServerName, {0, 1}), "NONE")));
    EXPECT_TRUE(m.TakeBinding(TextVb(OidOf(mib::psNetwareServerName, {1, 3}), "NONE")));
    EXPECT_EQ(m.Services[0].NetwareServers.size(), 2u);
    // A count this large must be refused before the list is resized to it. The two slots already
    // there stay.
    EXPECT_FALSE(m.TakeBinding(IntVb(OidOf(mib::psServiceNetwareServerCount, {1}), 2147483647)));
    EXPECT_EQ(m.Services[0].NetwareServers.size(), 2u);

    // Passwords: only their set flags are read.
    EXPECT_TRUE(m.TakeBinding(IntVb(OidOf(mib::psBanyanPasswordSet, {0}), 1)));
    EXPECT_TRUE(m.BanyanPassword.IsSet());
    // The password row is known, so the result is true, but the text must not count as an edit, or
    // a plain read would lead to a password being written back.
    EXPECT_TRUE(m.TakeBinding(TextVb(OidOf(mib::psPassword, {0}), "secret")));
    EXPECT_FALSE(m.PrintServerPassword.IsChanged());
}

TEST(SnmpModel, WriteListValues)
{
    SnmpPrintServer m(MibVersion(1, 3));
    m.PrintServerPassword.Set("a");
    m.Pop3Password.Set("b");
    m.BanyanPassword.Set("c");
    m.TestPageRequested.Set(true);
    m.ResetRequested.Set(true);
    BindingList list;
    m.ListBindings(list, true);
    auto names = Names(list);
    // Step 4 begins behind the 38 + 4 + 4 = 46 bindings of the first three steps, so the test page
    // is at index 46 and the reset at 47. A new writable object in an earlier step moves these
    // numbers.
    const int steps123 = 38 + 4 + 4;
    // This has to stop the test on a short list, since the iterators and the index below reach up
    // to 51 entries.
    ASSERT_GE(list.size(), static_cast<std::size_t>(steps123 + 5));
    const std::vector<std::string> step4 = {OidOf(mib::psTestPage, {0}), OidOf(mib::psReset, {0}),
                                            OidOf(mib::psPassword, {0}), OidOf(mib::psPOP3Password, {0}),
                                            OidOf(mib::psBanyanPassword, {0})};
    EXPECT_EQ(std::vector<std::string>(names.begin() + steps123, names.begin() + steps123 + 5), step4);
    for (const auto& oid : step4) EXPECT_EQ(Count(names, oid), 1);
    std::int32_t guard = 0;
    EXPECT_TRUE(list[steps123 + 1].Get(guard));
    // A requested reset is sent as the guard value and not as a plain 1.
    EXPECT_EQ(guard, quorvel::admin::device::kResetGuard);
    EXPECT_EQ(list.size(), static_cast<std::size_t>(steps123 + 5));
    // Nothing of the read-only step 6 is written.
    EXPECT_EQ(Count(names, OidOf(mib::psMainRevision, {0})), 0);

    // At 1.0 the mode object carries the remote printer number, or 0 when the server mode is 0.
    SnmpPrintServer m10(MibVersion(1, 0));
    m10.SetServiceCount(2);
    m10.Services[0].psServiceNetwareRemotePrinterNum.Set(9);
    m10.Services[0].psServiceNetwareServerMode.Set(1);
    m10.Services[1].psServiceNetwareRemotePrinterNum.Set(9);
    // The names are given out of order on purpose: the write list numbers them sorted, so SRV_A
    // becomes server 1 and SRV_B server 2.
    m10.Services[0].SetNetwareServers({"SRV_B", "SRV_A"});
    BindingList w;
    m10.ListBindings(w, true);
    BindingIndex index;
    for (const Vb& vb : w) index.Add(vb);
    std::int32_t v = -1;
    ASSERT_TRUE(index.Find(OidOf(mib::psServiceNetwareMode, {1})));
    index.Find(OidOf(mib::psServiceNetwareMode, {1}))->Get(v);
    EXPECT_EQ(v, 9);
    // Service 2 also has printer number 9, but its server mode was left at 0, so 0 is sent.
    index.Find(OidOf(mib::psServiceNetwareMode, {2}))->Get(v);
    EXPECT_EQ(v, 0);
    index.Find(OidOf(mib::psServiceNetwareServerCount, {1}))->Get(v);
    EXPECT_EQ(v, 2);
    ASSERT_TRUE(index.Find(OidOf(mib::psNetwareServerName, {1, 1})));
    EXPECT_EQ(index.Find(OidOf(mib::psNetwareServerName, {1, 1}))->ToString(), "SRV_A");
    EXPECT_EQ(index.Find(OidOf(mib::psNetwareServerName, {2, 1}))->ToString(), "SRV_B");
}

TEST(SnmpModel, BindingIndexKeepsFirst)
{
    BindingIndex index;
    // Of two bindings with one OID the first wins: the value stays 1 and the size does not grow.
    index.Add(IntVb("1.3.6.1.2", 1));
    index.Add(IntVb("1.3.6.1.2", 2));
    std::int32_t v = 0;
    ASSERT_TRUE(index.Find("1.3.6.1.2"));
    index.Find("1.3.6.1.2")->Get(v);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(index.Size(), 1u);
    EXPECT_EQ(index.Find("1.3.6.1.3"), nullptr);
}

TEST(SnmpModel, MustSendAndRestartOids)
{
    SnmpPrintServer read(MibVersion(1, 3));
    read.psNodeName.Set("OLD");
    SnmpPrintServer edited = read;
    // The three services differ in one condition each. After the rename from OLD to NEW only
    // service 1 must be sent: its name begins with the old node name and NetWare is on. "old_2"
    // differs in case, and OLD_3 has NetWare off.
    edited.SetServiceCount(3);
    edited.Services[0].psServiceName.Set("OLD_1");
    edited.Services[0].psServiceProtocolNetware.Set(true);
    edited.Services[1].psServiceName.Set("old_2");
    edited.Services[1].psServiceProtocolNetware.Set(true);
    edited.Services[2].psServiceName.Set("OLD_3");

    std::set<std::string> oids;
    // While the node name is unchanged nothing is forced, although the services already differ
    // from the model that was read.
    edited.GetMustSendOids(oids, read);
    EXPECT_TRUE(oids.empty());
    edited.psNodeName.Set("NEW");
    edited.GetMustSendOids(oids, read);
    EXPECT_EQ(oids, (std::set<std::string>{OidOf(mib::psServiceName, {1})}));

    // The instance does not matter here, only the row: a service name and a NetWare server name
    // call for the restart, the TCP/IP address does not.
    EXPECT_TRUE(edited.IsNetwareRestartOid(OidOf(mib::psServiceName, {3})));
    EXPECT_TRUE(edited.IsNetwareRestartOid(OidOf(mib::psNetwareServerName, {1, 2})));
    EXPECT_FALSE(edited.IsNetwareRestartOid(OidOf(mib::psTCPIPAddress, {0})));
    EXPECT_FALSE(edited.IsNetwareRestartOid("1.3.6.1.4.1.9999.1"));

    std::string text;
    EXPECT_TRUE(edited.MakeOidText(text, mib::psPasswordVerify, 0));
    EXPECT_EQ(text, "1.3.6.1.4.1.1240.2.3.4.1.6.0");
    EXPECT_FALSE(edited.MakeOidText(text, 116, 0));
    std::vector<std::string> texts;
    edited.AppendOidText(texts, mib::psSetDefault, 0);
    // An unknown id appends nothing, not even an empty text, so the list keeps its one entry.
    edited.AppendOidText(texts, 999, 0);
    EXPECT_EQ(texts, (std::vector<std::string>{"1.3.6.1.4.1.1240.2.3.4.2.2.0"}));
}
