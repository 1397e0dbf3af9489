// The private MIB table and its two program-wide indexes.

#include "quorvel/admin/model/zuv_mib.h"

#include "quorvel/admin/model/snmp/snmp.h"

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>

namespace quorvel::admin {

namespace {

// Each object identifier is stored without instance numbers; Lookup strips those from a query and
// MakeOid puts them back. The texts are used as map keys, so they must be spelled exactly as
// Oid::ToString prints them, without a leading dot.
const MibRow kRows[] = {
    {"1.3.6.1.2.1.2.2.1.6", "ifPhysAddress", 0, 5},
    {"1.3.6.1.2.1.1.4", "sysContact", 114, 0},
    {"1.3.6.1.2.1.1.6", "sysLocation", 115, 0},
    {"1.3.6.1.4.1.1240.2.3.4.1.1", "psNodeName", 50, 0},
    {"1.3.6.1.4.1.1240.2.3.4.1.2", "psSerialNumber", 70, 0},
    {"1.3.6.1.4.1.1240.2.3.4.1.3", "psHardwareType", 23, 0},
    {"1.3.6.1.4.1.1240.2.3.4.1.4", "psMainRevision", 31, 0},
    {"1.3.6.1.4.1.1240.2.3.4.1.5", "psBootRevision", 11, 0},
    {"1.3.6.1.4.1.1240.2.3.4.1.6", "psPasswordVerify", 59, 0},
    {"1.3.6.1.4.1.1240.2.3.4.1.7", "psPassword", 58, 0},
    {"1.3.6.1.4.1.1240.2.3.4.1.8", "psMIBVersion", 30, 0},
    {"1.3.6.1.4.1.1240.2.3.4.1.9", "psOEMString", 51, 0},
    {"1.3.6.1.4.1.1240.2.3.4.1.10", "psMIBMajor", 28, 0},
    {"1.3.6.1.4.1.1240.2.3.4.1.11", "psMIBMinor", 29, 0},
    {"1.3.6.1.4.1.2435.2.4.3.7.99.1.1", "psEnetModeSupported", 17, 0},
    {"1.3.6.1.4.1.2435.2.4.3.7.99.1.2", "psEnetMode", 16, 0},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.7", "psTsikSupported", 60, 0},
    {"1.3.6.1.4.1.2435.2.4.3.1.99.1", "psSupported", 101, 0},
    {"1.3.6.1.4.1.1240.2.3.4.2.1", "psTestPage", 113, 0},
    {"1.3.6.1.4.1.1240.2.3.4.2.2", "psSetDefault", 100, 0},
    {"1.3.6.1.4.1.1240.2.3.4.2.3", "psReset", 68, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.1.1", "psLATSupported", 27, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.1.2", "psLATEnable", 25, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.1.3", "psLATCircuitTimer", 24, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.1.4", "psLATKeepAliveTimer", 26, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.2.1", "psTCPIPSupported", 111, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.2.2", "psTCPIPEnable", 104, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.2.3", "psTCPIPAddress", 102, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.2.4", "psTCPIPSubnetMask", 110, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.2.5", "psTCPIPGateway", 105, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.2.6", "psTCPIPMethod", 107, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.2.7", "psTCPIPTimeout", 112, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.2.8", "psTCPIPBootTries", 103, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.2.9", "psTCPIPMaxWindow", 106, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.2.10", "psTCPIPRARPSubnet", 109, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.2.11", "psTCPIPRARPGateway", 108, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.3.1", "psNetwareSupported", 49, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.3.2", "psNetwareEnable", 42, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.3.3", "psNetwareFrameType", 43, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.3.4", "psNetwarePollFreq", 46, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.3.5", "psNetwareAdvFreq", 41, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.3.6", "psNetwarePassword", 44, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.3.7", "psNetwareRestart", 47, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.3.9", "psNetwarePasswordSet", 45, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.3.10", "psNDSSupported", 32, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.4.1", "psAppleTalkSupported", 2, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.4.2", "psAppleTalkEnable", 1, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.4.3", "psAppleTalkZone", 3, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.5.1", "psBanyanSupported", 9, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.5.2", "psBanyanEnable", 4, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.5.3", "psBanyanLoginName", 6, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.5.4", "psBanyanPassword", 7, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.5.5", "psBanyanHopCount", 5, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.5.6", "psBanyanTimeout", 10, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.5.7", "psBanyanPasswordSet", 8, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.6.1", "psEmailSupported", 15, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.6.2", "psEmailEnabled", 14, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.6.3", "psPOP3Address", 52, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.6.4", "psSMTPAddress", 69, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.6.5", "psPOP3Name", 53, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.6.6", "psPOP3Password", 54, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.6.7", "psPOP3PollFreq", 56, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.6.8", "psPOP3Timeout", 57, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.6.9", "psPOP3PasswordSet", 55, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.7.1", "psDLCSupported", 13, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.7.2", "psDLCEnable", 12, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.8.1", "psNetBEUISupported", 35, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.8.2", "psNetBEUIEnable", 34, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.8.3", "psNetBEUIDomain", 33, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.8.4", "psNetBIOSIPSupported", 37, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.8.5", "psNetBIOSIPEnable", 36, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.8.6", "psNetBIOSNameServerMethod", 38, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.8.7", "psNetBIOSPrimaryNameServer", 39, 0},
    {"1.3.6.1.4.1.1240.2.3.4.5.8.8", "psNetBIOSSecondaryNameServer", 40, 0},
    {"1.3.6.1.4.1.1240.2.3.4.6.1", "psFirmwareIPAddress", 21, 0},
    {"1.3.6.1.4.1.1240.2.3.4.6.2", "psFirmwareHost", 20, 0},
    {"1.3.6.1.4.1.1240.2.3.4.6.3", "psFirmwareFile", 19, 0},
    {"1.3.6.1.4.1.1240.2.3.4.6.4", "psFirmwareReload", 22, 0},
    {"1.3.6.1.4.1.1240.2.3.4.6.5", "psFirmwareDescription", 18, 0},
    {"1.3.6.1.4.1.1240.2.3.4.3.1", "psPortCount", 61, 0},
    {"1.3.6.1.4.1.1240.2.3.4.4.1", "psServiceCount", 72, 0},
    {"1.3.6.1.4.1.1240.2.3.4.4.3", "psServiceStringLimit", 96, 0},
    {"1.3.6.1.4.1.1240.2.3.4.4.5", "psServiceStringCount", 94, 0},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.2", "psServiceName", 78, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.3", "psServicePort", 83, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.4", "psServiceFilter", 74, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.5", "psServiceBOT", 71, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.6", "psServiceEOT", 73, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.7", "psServiceMatch", 75, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.8", "psServiceReplace", 92, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.9", "psServiceTCPPort", 97, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.10", "psServiceNDSTree", 77, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.11", "psServiceNDSContext", 76, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.12", "psServiceVines", 99, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.13", "psServiceNetwareMode", 79, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.14", "psServiceNetwareServerCount", 81, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.15", "psServiceReceiveOnly", 91, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.16", "psServiceTCPQueued", 98, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.17", "psServiceProtocolLAT", 87, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.18", "psServiceProtocolTCPIP", 90, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.19", "psServiceProtocolNetware", 89, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.20", "psServiceProtocolAppleTalk", 84, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.21", "psServiceProtocolBanyan", 85, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.22", "psServiceProtocolDLC", 86, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.23", "psServiceProtocolNetBEUI", 88, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.24", "psServiceNetwareServerMode", 82, 1},
    {"1.3.6.1.4.1.1240.2.3.4.4.2.1.25", "psServiceNetwareRemotePrinterNum", 80, 1},
    {"1.3.6.1.4.1.1240.2.3.4.3.2.1.2", "psPortName", 62, 2},
    {"1.3.6.1.4.1.1240.2.3.4.3.2.1.3", "psPortType", 67, 2},
    {"1.3.6.1.4.1.1240.2.3.4.3.2.1.4", "psPortStatus", 65, 2},
    {"1.3.6.1.4.1.1240.2.3.4.3.2.1.5", "psPortStatusString", 66, 2},
    {"1.3.6.1.4.1.1240.2.3.4.3.2.1.6", "psPortProtocol", 63, 2},
    {"1.3.6.1.4.1.1240.2.3.4.3.2.1.7", "psPortQueueSize", 64, 2},
    {"1.3.6.1.4.1.1240.2.3.4.4.4.1.1", "psServiceStringIndex", 95, 3},
    {"1.3.6.1.4.1.1240.2.3.4.4.4.1.2", "psServiceString", 93, 3},
    {"1.3.6.1.4.1.1240.2.3.4.5.3.8.1.2", "psNetwareServerName", 48, 4},
};
// Stops the build when a row is lost or added by accident; a deliberate change to the table has to
// change this count too.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 116);

// Both maps hold their own copies of the rows, one keyed by the dotted text for Lookup, the other
// by number for GetRow.
struct Indexes {
    std::map<std::string, MibRow> byOid;
    std::map<int, MibRow> byId;
};

// A function-local static is constructed at the first call, so the maps exist even if a ZuvMib is
// created while other globals are still being initialized.
Indexes& TheIndexes()
{
    static Indexes indexes;
    return indexes;
}

// Shared by all ZuvMib objects, so the maps are filled once for the program and not once per
// object.
std::once_flag built;

}  // namespace

// Constructing an object is what fills the indexes. GetRow and Lookup are members, so by the time
// either can be called the maps are complete.
ZuvMib::ZuvMib()
{
    // call_once makes a second thread wait until the first has finished filling, so no constructor
    // returns with half-built maps. After that the maps are only read, and the lookups take no
    // lock.
    std::call_once(built, [] {
        Indexes& ix = TheIndexes();
        for (const MibRow& row : kRows) {
            // emplace keeps the existing entry when a key repeats, so if two rows shared an
            // identifier or a number, the earlier one would win without any error.
            ix.byOid.emplace(row.oid, row);
            ix.byId.emplace(row.id, row);
        }
    });
}

const std::vector<MibRow>& ZuvMib::Table()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // It follows the order of kRows, unlike the maps, which are sorted by key.
    static const std::vector<MibRow> table(std::begin(kRows), std::end(kRows));
    return table;
}

bool ZuvMib::GetRow(int id, MibRow& row) const
{
    const auto& byId = TheIndexes().byId;
    auto it = byId.find(id);
    // An unknown number leaves the caller's row untouched, so the result must be checked before
    // row is used.
    if (it == byId.end()) return false;
    row = it->second;
    return true;
}

// Finds the row for an identifier that may end in instance numbers. The full text is tried first,
// then one trailing number at a time is moved to indexes. For psServiceName's identifier followed
// by ".5", the first try misses, 5 is taken off, and the second try finds the row with indexes
// {5}.
bool ZuvMib::Lookup(std::string_view text, MibRow& row, InstanceIndexes& indexes) const
{
    const auto& byOid = TheIndexes().byOid;
    // Cleared at the start because the loop uses its size to count the numbers taken off;
    // leftovers from an earlier call would end the search too soon.
    indexes.clear();
    std::string key(text);
    for (;;) {
        auto it = byOid.find(key);
        if (it != byOid.end()) {
            row = it->second;
            return true;
        }
        // At most two numbers are taken off, so there are three tries. Two are needed for a name
        // within a table inside a table, such as psNetwareServerName. On this failure indexes
        // still holds the numbers removed, while row is unchanged.
        if (indexes.size() >= 2) return false;
        snmp::Oid oid;
        // Text that is not an identifier fails here, after the exact match was tried. At least two
        // arcs are required so that something is left to search for once the last is trimmed.
        if (!snmp::Oid::Parse(key, oid) || oid.Size() < 2) return false;
        // An arc above the signed range cannot be an instance number of ours.
        std::uint32_t last = oid[oid.Size() - 1];
        if (last > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) return false;
        // Numbers come off the end, so indexes holds them last first: a query ending in ".7.1"
        // gives {1, 7}.
        indexes.push_back(static_cast<int>(last));
        oid.Trim(1);
        // The shortened key is printed again from the parsed arcs, which gives the plain dotted
        // form the map is keyed by.
        key = oid.ToString();
    }
}

// The counterpart of Lookup: given the row and indexes from a successful one, it rebuilds the full
// identifier. Callers that fill indexes by hand must put the last number first.
void ZuvMib::MakeOid(std::string& out, const MibRow& row, const InstanceIndexes& indexes) const
{
    out = row.oid;
    // Walks backwards to undo Lookup's order: {1, 7} is appended as ".7.1". With no indexes the
    // result is the bare identifier from the table.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        out += '.';
        out += std::to_string(*it);
    }
}

}  // namespace quorvel::admin
