// SNMP mapping of the print-server model.

#include "quorvel/admin/model/snmp/snmp_print_server.h"

#include "quorvel/admin/model/device_constants.h"

#include <cstring>
#include <mutex>

namespace quorvel::admin {

using snmp::Vb;

// ---- BindingIndex

void BindingIndex::Add(const Vb& vb) { map_.emplace(vb.GetOid().ToString(), vb); }

// Looks up the dotted text exactly as Oid::ToString writes it, because Add builds its keys that
// way; the same OID written differently is not found. The pointer refers to the entry inside map_,
// so it must not be used after the index is gone. Null means the OID was not added.
const Vb* BindingIndex::Find(std::string_view oid) const
{
    auto it = map_.find(oid);
    return it == map_.end() ? nullptr : &it->second;
}

// ---- the NetWare-restart set

namespace {

// The set is filled once under call_once and only read after that, so threads that call this at
// the same time see a complete set and need no lock for reading.
const std::set<int>& NetwareRestartIds()
{
    static std::set<int> ids;
    static std::once_flag once;
    std::call_once(once, [] {
        ids = {mib::psNetwareAdvFreq,
               mib::psNetwareEnable,
               mib::psNetwareFrameType,
               mib::psNetwarePassword,
               mib::psNetwarePollFreq,
               mib::psNetwareServerName,
               mib::psServiceNetwareMode,
               mib::psServiceNetwareServerCount,
               mib::psServiceProtocolNetware,
               mib::psServiceNDSContext,
               mib::psServiceNDSTree,
               mib::psServiceName,
               mib::psServiceNetwareRemotePrinterNum,
               mib::psServiceNetwareServerMode};
    });
    return ids;
}

// SNMP gives an object that exists once the instance arc 0, so a scalar's OID ends in ".0".
const InstanceIndexes kScalar{0};

}  // namespace

SnmpPrintServer::SnmpPrintServer(const MibVersion& version) : MibVersion_(version)
{
    SnmpSettingsSupported.Set(true);
    ResetSupported.Set(true);
    // In MIB 1.0 one column carries both the NetWare mode and the remote printer number, and
    // ListBindings writes 0 there for mode 0. The number itself therefore starts at 1, which
    // leaves 0 free for that meaning. The range is set first and the value 1 lies within it.
    if (version.Equals(1, 0)) {
        for (ZuvService& s : Services) {
            s.psServiceNetwareRemotePrinterNum.SetRange(1, 127);
            s.psServiceNetwareRemotePrinterNum.Set(1);
        }
    }
    // The result is dropped; the call only fills the set, so that IsNetwareRestartOid finds it
    // ready.
    NetwareRestartIds();
}

// ---- members by object

const Parameter* SnmpPrintServer::ScalarMember(int id) const
{
    // Forwards to the other overload so that the long switch exists once. The cast changes nothing
    // in the object, since the switch only takes addresses, and the result is const again for the
    // caller.
    return const_cast<SnmpPrintServer*>(this)->ScalarMember(id);
}

// Ties a MIB object id to the member that holds its value, for sending and receiving alike.
// ListBindings dereferences the result unchecked, so an id put into one of the kSettableScalars
// tables needs a case here too.
Parameter* SnmpPrintServer::ScalarMember(int id)
{
    switch (id) {
        // This object belongs to an interface row, not to instance 0: ListBindings asks for it at
        // instance 1, and TakeBinding accepts it only there.
        case mib::ifPhysAddress: return &ifPhysAddress;
        case mib::sysContact: return &sysContact;
        case mib::sysLocation: return &sysLocation;
        case mib::psNodeName: return &psNodeName;
        case mib::psSerialNumber: return &psSerialNumber;
        case mib::psHardwareType: return &psHardwareType;
        case mib::psBootRevision: return &psBootRevision;
        case mib::psEnetModeSupported: return &psEnetModeSupported;
        case mib::psEnetMode: return &psEnetMode;
        case mib::psTsikSupported: return &psTsikSupported;
        case mib::psSupported: return &psSupported;
        case mib::psLATSupported: return &psLATSupported;
        case mib::psLATEnable: return &psLATEnable;
        case mib::psLATCircuitTimer: return &psLATCircuitTimer;
        case mib::psLATKeepAliveTimer: return &psLATKeepAliveTimer;
        case mib::psTCPIPSupported: return &psTCPIPSupported;
        case mib::psTCPIPEnable: return &psTCPIPEnable;
        case mib::psTCPIPAddress: return &psTCPIPAddress;
        case mib::psTCPIPSubnetMask: return &psTCPIPSubnetMask;
        case mib::psTCPIPGateway: return &psTCPIPGateway;
        case mib::psTCPIPMethod: return &psTCPIPMethod;
        case mib::psTCPIPTimeout: return &psTCPIPTimeout;
        case mib::psTCPIPBootTries: return &psTCPIPBootTries;
        case mib::psTCPIPMaxWindow: return &psTCPIPMaxWindow;
        case mib::psTCPIPRARPSubnet: return &psTCPIPRARPSubnet;
        case mib::psTCPIPRARPGateway: return &psTCPIPRARPGateway;
        case mib::psNetwareSupported: return &psNetwareSupported;
        case mib::psNetwareEnable: return &psNetwareEnable;
        case mib::psNetwareFrameType: return &psNetwareFrameType;
        case mib::psNetwarePollFreq: return &psNetwarePollFreq;
        case mib::psNetwareAdvFreq: return &psNetwareAdvFreq;
        case mib::psNDSSupported: return &psNDSSupported;
        case mib::psAppleTalkSupported: return &psAppleTalkSupported;
        case mib::psAppleTalkEnable: return &psAppleTalkEnable;
        case mib::psAppleTalkZone: return &psAppleTalkZone;
        case mib::psBanyanSupported: return &psBanyanSupported;
        case mib::psBanyanEnable: return &psBanyanEnable;
        case mib::psBanyanLoginName: return &psBanyanLoginName;
        case mib::psBanyanHopCount: return &psBanyanHopCount;
        case mib::psBanyanTimeout: return &psBanyanTimeout;
        case mib::psEmailSupported: return &psEmailSupported;
        case mib::psEmailEnabled: return &psEmailEnabled;
        case mib::psPOP3Address: return &psPOP3Address;
        case mib::psSMTPAddress: return &psSMTPAddress;
        case mib::psPOP3Name: return &psPOP3Name;
        case mib::psPOP3PollFreq: return &psPOP3PollFreq;
        case mib::psPOP3Timeout: return &psPOP3Timeout;
        case mib::psDLCSupported: return &psDLCSupported;
        case mib::psDLCEnable: return &psDLCEnable;
        case mib::psNetBEUISupported: return &psNetBEUISupported;
        case mib::psNetBEUIEnable: return &psNetBEUIEnable;
        case mib::psNetBEUIDomain: return &psNetBEUIDomain;
        case mib::psNetBIOSIPSupported: return &psNetBIOSIPSupported;
        case mib::psNetBIOSIPEnable: return &psNetBIOSIPEnable;
        case mib::psNetBIOSNameServerMethod: return &psNetBIOSNameServerMethod;
        case mib::psNetBIOSPrimaryNameServer: return &psNetBIOSPrimaryNameServer;
        case mib::psNetBIOSSecondaryNameServer: return &psNetBIOSSecondaryNameServer;
        case mib::psFirmwareIPAddress: return &psFirmwareIPAddress;
        case mib::psFirmwareHost: return &psFirmwareHost;
        case mib::psFirmwareFile: return &psFirmwareFile;
        case mib::psFirmwareDescription: return &psFirmwareDescription;
        // Ids such as psPortCount or psMainRevision have no case because TakeScalar handles them
        // before it asks here. For the rest, TakeScalar takes null to mean that the value is
        // ignored without an error.
        default: return nullptr;
    }
}

// The same mapping for the columns of one service row. psServiceNetwareMode and
// psServiceNetwareServerCount are left out because they match no single member; ListBindings and
// TakeBinding treat them by themselves. Each id in kServiceColumns must have a case, as the result
// is dereferenced there without a check.
Parameter* SnmpPrintServer::ServiceMember(ZuvService& s, int id)
{
    switch (id) {
        case mib::psServiceName: return &s.psServiceName;
        case mib::psServicePort: return &s.psServicePort;
        case mib::psServiceFilter: return &s.psServiceFilter;
        case mib::psServiceBOT: return &s.psServiceBOT;
        case mib::psServiceEOT: return &s.psServiceEOT;
        case mib::psServiceMatch: return &s.psServiceMatch;
        case mib::psServiceReplace: return &s.psServiceReplace;
        case mib::psServiceTCPPort: return &s.psServiceTCPPort;
        case mib::psServiceNDSTree: return &s.psServiceNDSTree;
        case mib::psServiceNDSContext: return &s.psServiceNDSContext;
        case mib::psServiceVines: return &s.psServiceVines;
        case mib::psServiceReceiveOnly: return &s.psServiceReceiveOnly;
        case mib::psServiceTCPQueued: return &s.psServiceTCPQueued;
        case mib::psServiceProtocolLAT: return &s.psServiceProtocolLAT;
        case mib::psServiceProtocolTCPIP: return &s.psServiceProtocolTCPIP;
        case mib::psServiceProtocolNetware: return &s.psServiceProtocolNetware;
        case mib::psServiceProtocolAppleTalk: return &s.psServiceProtocolAppleTalk;
        case mib::psServiceProtocolBanyan: return &s.psServiceProtocolBanyan;
        case mib::psServiceProtocolDLC: return &s.psServiceProtocolDLC;
        case mib::psServiceProtocolNetBEUI: return &s.psServiceProtocolNetBEUI;
        case mib::psServiceNetwareServerMode: return &s.psServiceNetwareServerMode;
        case mib::psServiceNetwareRemotePrinterNum: return &s.psServiceNetwareRemotePrinterNum;
        default: return nullptr;
    }
}

// ---- OIDs

bool SnmpPrintServer::MakeOidText(std::string& out, int id, int index) const
{
    MibRow row;
    if (!Mib.GetRow(id, row)) return false;
    out = row.oid;
    out += '.';
    out += std::to_string(index);
    return true;
}

void SnmpPrintServer::AppendOidText(std::vector<std::string>& list, int id, int index) const
{
    // An id the MIB does not know adds nothing and raises no error, so the list can end up shorter
    // than the number of calls made.
    std::string text;
    if (MakeOidText(text, id, index)) list.push_back(text);
}

// Unlike MakeOidText, this takes a whole list of instance arcs, which the NetWare server names
// need because their rows have two. On false the binding has not been touched.
bool SnmpPrintServer::SetBindingOid(Vb& vb, const InstanceIndexes& indexes, int id) const
{
    MibRow row;
    if (!Mib.GetRow(id, row)) return false;
    std::string text;
    Mib.MakeOid(text, row, indexes);
    vb.SetOid(snmp::Oid(text));
    return true;
}

// Adds one member to the list under its instance OID. An id without a MIB row is skipped silently,
// so callers cannot count on one entry per call.
void SnmpPrintServer::AddBinding(BindingList& list, const Parameter& member, bool withValues, int id,
                                 const InstanceIndexes& indexes) const
{
    Vb vb;
    if (!SetBindingOid(vb, indexes, id)) return;
    // For a read, the binding keeps the value state of a newly built Vb, since the request needs
    // only the OID.
    if (withValues) member.ToVb(vb);
    list.push_back(vb);
}

// Serves values that are not held in a Parameter: counts, flags, passwords and plain read
// requests. It works on a copy, gives the copy its OID, and blanks the value for a read, so
// callers may pass the real value or an empty Vb in both cases.
void SnmpPrintServer::AddValue(BindingList& list, bool withValues, int id, const InstanceIndexes& indexes,
                               const Vb& value) const
{
    Vb vb = value;
    if (!SetBindingOid(vb, indexes, id)) return;
    if (!withValues) vb.SetNull();
    list.push_back(vb);
}

bool SnmpPrintServer::IsNetwareRestartOid(std::string_view oid) const
{
    // Only the row id decides; the instance arcs are parsed and then dropped. The name column of
    // service 1 and that of service 3 therefore give the same answer. An OID outside the MIB gives
    // false.
    MibRow row;
    InstanceIndexes indexes;
    return Mib.Lookup(oid, row, indexes) && NetwareRestartIds().count(row.id) > 0;
}

// ---- the lists

namespace {

// The settable scalars every MIB version has, in the order they go out.
constexpr int kSettableScalars[] = {
    mib::psNodeName,         mib::psFirmwareFile,    mib::psFirmwareHost,      mib::psTCPIPAddress,
    mib::psTCPIPGateway,     mib::psTCPIPSubnetMask, mib::psFirmwareIPAddress, mib::psNetBEUIDomain,
    mib::psPOP3Address,      mib::psSMTPAddress,     mib::psTCPIPRARPGateway,  mib::psTCPIPRARPSubnet,
    mib::psTCPIPEnable,      mib::psLATEnable,       mib::psAppleTalkEnable,   mib::psBanyanEnable,
    mib::psDLCEnable,        mib::psNetBEUIEnable,   mib::psNetwareEnable,     mib::psEmailEnabled,
    mib::psTCPIPMethod,      mib::psTCPIPTimeout,    mib::psTCPIPBootTries,    mib::psTCPIPMaxWindow,
    mib::psNetwareFrameType, mib::psLATCircuitTimer, mib::psLATKeepAliveTimer, mib::psNetwarePollFreq,
    mib::psNetwareAdvFreq,   mib::psAppleTalkZone,   mib::psPOP3Name,          mib::psPOP3PollFreq,
    mib::psPOP3Timeout,      mib::psBanyanLoginName, mib::psBanyanHopCount,    mib::psBanyanTimeout,
    mib::sysContact,         mib::sysLocation};
// Those MIB 1.2 added, and those 1.3 added.
constexpr int kSettableScalars12[] = {mib::psNetBIOSIPEnable, mib::psNetBIOSNameServerMethod,
                                      mib::psNetBIOSPrimaryNameServer, mib::psNetBIOSSecondaryNameServer};
constexpr int kSettableScalars13[] = {mib::psEnetMode, mib::psEnetModeSupported, mib::psTsikSupported,
                                      mib::psSupported};

// Each service's settable columns after its NetWare mode.
constexpr int kServiceColumns[] = {mib::psServiceName,
                                   mib::psServiceNDSTree,
                                   mib::psServiceNDSContext,
                                   mib::psServicePort,
                                   mib::psServiceFilter,
                                   mib::psServiceBOT,
                                   mib::psServiceEOT,
                                   mib::psServiceMatch,
                                   mib::psServiceReplace,
                                   mib::psServiceTCPPort,
                                   mib::psServiceVines,
                                   mib::psServiceReceiveOnly,
                                   mib::psServiceTCPQueued,
                                   mib::psServiceProtocolLAT,
                                   mib::psServiceProtocolTCPIP,
                                   mib::psServiceProtocolNetware,
                                   mib::psServiceProtocolAppleTalk,
                                   mib::psServiceProtocolBanyan,
                                   mib::psServiceProtocolDLC,
                                   mib::psServiceProtocolNetBEUI};

// The read-only scalars a read asks for beside the settable ones.
constexpr int kReadOnlyScalars[] = {
    mib::psServiceStringCount, mib::psServiceCount,      mib::psPortCount,          mib::psMainRevision,
    mib::psTCPIPSupported,     mib::psLATSupported,      mib::psAppleTalkSupported, mib::psBanyanSupported,
    mib::psDLCSupported,       mib::psNetBEUISupported,  mib::psNetwareSupported,   mib::psEmailSupported,
    mib::psSerialNumber,       mib::psHardwareType,      mib::psBootRevision,       mib::psFirmwareDescription,
    mib::psPOP3PasswordSet,    mib::psBanyanPasswordSet, mib::psNDSSupported};

// The value is stored as std::int32_t, the width of an SNMP INTEGER and the type that TakeBinding
// reads back.
Vb Integer(int v)
{
    Vb vb;
    vb.Set(std::int32_t{v});
    return vb;
}

Vb Octets(const std::string& s)
{
    Vb vb;
    vb.Set(snmp::OctetStr(s));
    return vb;
}

}  // namespace

// Builds the list for a write (withValues true) and for a read (false) in one walk, so both use
// the same objects and instances. One-shot commands and passwords appear only in a write,
// read-only objects only in a read. The service, string and port loops run up to the counts this
// object holds now, so a read made before those counts are known asks for fewer rows.
void SnmpPrintServer::ListBindings(BindingList& list, bool withValues) const
{
    // The dereference relies on ScalarMember having a case for each id in the three settable
    // tables.
    auto scalar = [&](int id) { AddBinding(list, *ScalarMember(id), withValues, id, kScalar); };
    for (int id : kSettableScalars) scalar(id);
    // The version steps add up: a 1.3 device gets both extra tables, a 1.2 device only the first,
    // and older ones neither.
    if (MibVersion_.IsAtLeast(1, 2))
        for (int id : kSettableScalars12) scalar(id);
    if (MibVersion_.IsAtLeast(1, 3))
        for (int id : kSettableScalars13) scalar(id);

    // What a write sends only when asked for or changed.
    if (withValues) {
        // These commands act on the device as soon as they are written, so they are added only on
        // request and do not appear in a read.
        if (TestPageRequested.Get()) AddValue(list, true, mib::psTestPage, kScalar, Integer(1));
        // The reset carries the constant kResetGuard, where the test page carries a plain 1.
        if (ResetRequested.Get()) AddValue(list, true, mib::psReset, kScalar, Integer(device::kResetGuard));
        // A password goes out only when it was changed; otherwise each write would replace the one
        // on the device with whatever text the model holds. For the POP3 and Banyan passwords a
        // read asks only whether one is set, so the model cannot learn their text from the device.
        if (PrintServerPassword.IsChanged())
            AddValue(list, true, mib::psPassword, kScalar, Octets(PrintServerPassword.GetText()));
        if (Pop3Password.IsChanged())
            AddValue(list, true, mib::psPOP3Password, kScalar, Octets(Pop3Password.GetText()));
        if (BanyanPassword.IsChanged())
            AddValue(list, true, mib::psBanyanPassword, kScalar, Octets(BanyanPassword.GetText()));
    }

    const bool mib10 = MibVersion_.Equals(1, 0);
    // SNMP instances count from 1 and Services from 0, so n is used as the arc and n - 1 as the
    // index.
    for (int n = 1; n <= ServiceCount; ++n) {
        const ZuvService& s = Services[n - 1];
        const InstanceIndexes at{n};
        auto member = [&](int id) {
            // ServiceMember wants a non-const service, but AddBinding takes the member as const,
            // so this method changes nothing through the cast.
            AddBinding(list, *ServiceMember(const_cast<ZuvService&>(s), id), withValues, id, at);
        };
        // The count stands ahead of the server names, which follow in the last loop. TakeBinding
        // has separate steps for the count and for the names.
        AddValue(list, withValues, mib::psServiceNetwareServerCount, at, Integer(s.GetNetwareServerCount()));
        if (mib10) {
            // Folds two members into the single MIB 1.0 column: mode 0 gives 0 whatever the number
            // is, while another mode with number 5 gives 5. TakeBinding splits the value again. In
            // a read the computed value is blanked by AddValue.
            int mode = s.psServiceNetwareServerMode.Get() == 0 ? 0 : s.psServiceNetwareRemotePrinterNum.Get();
            AddValue(list, withValues, mib::psServiceNetwareMode, at, Integer(mode));
        } else {
            // Versions other than 1.0 have a column for each, so the mode and the number travel
            // separately and need no folding.
            member(mib::psServiceNetwareServerMode);
            member(mib::psServiceNetwareRemotePrinterNum);
        }
        for (int id : kServiceColumns) member(id);
    }

    // What a read asks for beside: the read-only values and the tables' strings.
    if (!withValues) {
        // Passing false makes AddValue set each of these to null, so the empty Vb is only a
        // placeholder.
        for (int id : kReadOnlyScalars) AddValue(list, false, id, kScalar, Vb());
        if (MibVersion_.IsAtLeast(1, 2)) AddValue(list, false, mib::psNetBIOSIPSupported, kScalar, Vb());
        // Status text is requested for the first port alone, whereas the port names below are
        // requested for each port up to PortCount.
        AddValue(list, false, mib::psPortStatusString, InstanceIndexes{1}, Vb());
        AddValue(list, false, mib::ifPhysAddress, InstanceIndexes{1}, Vb());
        // The text and the index of one service string share the instance k, and TakeBinding
        // stores both under k - 1.
        for (int k = 1; k <= ServiceStringCount; ++k) {
            AddValue(list, false, mib::psServiceString, InstanceIndexes{k}, Vb());
            AddValue(list, false, mib::psServiceStringIndex, InstanceIndexes{k}, Vb());
        }
        for (int k = 1; k <= PortCount; ++k) AddValue(list, false, mib::psPortName, InstanceIndexes{k}, Vb());
    }

    // These rows have two arcs, the server first and the service second: the first server of
    // service 2 is at ".1.2". TakeBinding reads them in the same order, so the two must be changed
    // together. A service whose server count is 0 adds nothing.
    for (int n = 1; n <= ServiceCount; ++n) {
        const ZuvService& s = Services[n - 1];
        for (int j = 1; j <= s.GetNetwareServerCount(); ++j)
            AddValue(list, withValues, mib::psNetwareServerName, InstanceIndexes{j, n},
                     Octets(s.NetwareServers[static_cast<std::size_t>(j - 1)]));
    }
}

// ---- replies

bool SnmpPrintServer::TakeScalar(int id, const Vb& vb)
{
    // The type is tested once here. Where an integer is expected and another type arrives, the
    // cases below return true, so the value is passed over and not reported as a failure.
    std::int32_t i = 0;
    const bool isInt = vb.Get(i);
    switch (id) {
        // The device tells only whether a password exists, so this records that flag and no text.
        case mib::psBanyanPasswordSet: return isInt ? BanyanPassword.SetOnDevice(i != 0) : true;
        case mib::psPOP3PasswordSet: return isInt ? Pop3Password.SetOnDevice(i != 0) : true;
        case mib::psMainRevision: SetFirmwareVersion(vb.ToString()); return true;
        // The counts matter to later bindings: TakeBinding drops service rows above ServiceCount,
        // so the service count has to be taken before the rows it covers.
        case mib::psPortCount: return isInt ? SetPortCount(i) : true;
        case mib::psServiceCount: return isInt ? SetServiceCount(i) : true;
        case mib::psServiceStringCount: return isInt ? SetServiceStringCount(i) : true;
        // With the mask, a reply of 0x12 is stored as 2. A later write therefore sends the low
        // four bits only.
        case mib::psTCPIPMethod:
            // Higher bits carry state the configuration does not edit.
            return isInt ? psTCPIPMethod.Set(i & 0x0F) : true;
        default: break;
    }
    // An id without a member counts as handled; false comes back only if the member refuses the
    // value.
    Parameter* member = ScalarMember(id);
    return member ? member->FromVb(vb) : true;
}

// Routes one reply binding to the member it belongs to, by the kind of its MIB row and its
// instance arcs. False means that the OID is not in the MIB or that a setter refused the value.
// True also covers bindings that were skipped, for example because the instance is out of range or
// the type is wrong, so it does not prove that something was stored.
bool SnmpPrintServer::TakeBinding(const Vb& vb)
{
    MibRow row;
    InstanceIndexes arcs;
    if (!Mib.Lookup(vb.GetOid().ToString(), row, arcs)) return false;

    std::int32_t i = 0;
    const bool isInt = vb.Get(i);
    switch (row.kind) {
        case mib::kScalar:
            // Only instance 0 is a scalar's value; other instances are skipped.
            if (arcs.size() != 1 || arcs[0] != 0) return true;
            return TakeScalar(row.id, vb);
        case mib::kInterface:
            if (arcs.size() != 1 || arcs[0] != 1) return true;
            return ifPhysAddress.FromVb(vb);
        case mib::kService: {
            // This check must come before the index on the next step: with ServiceCount 4, arcs 1
            // to 4 become Services[0] to Services[3], and arc 0 or 5 is skipped.
            if (arcs.size() != 1 || arcs[0] < 1 || arcs[0] > ServiceCount) return true;
            ZuvService& s = Services[arcs[0] - 1];
            if (row.id == mib::psServiceNetwareServerCount) return isInt ? s.SetNetwareServerCount(i) : true;
            if (row.id == mib::psServiceNetwareMode) {
                // The number is stored first because the mode is derived from what was stored: 5
                // gives number 5 and mode 1. If the member refuses the value, the method returns
                // before the mode is touched.
                if (!s.psServiceNetwareRemotePrinterNum.FromVb(vb)) return false;
                s.psServiceNetwareServerMode.Set(s.psServiceNetwareRemotePrinterNum.Get() > 0 ? 1 : 0);
                return true;
            }
            Parameter* member = ServiceMember(s, row.id);
            return member ? member->FromVb(vb) : true;
        }
        case mib::kPort: {
            if (arcs.size() != 1) return true;
            // Port arcs count from 1, so arc 1 becomes port 0 for the setters.
            const int port = arcs[0] - 1;
            switch (row.id) {
                case mib::psPortName: return SetPortName(vb.ToString(), port);
                case mib::psPortProtocol: return isInt ? SetPortProtocol(i, port) : true;
                case mib::psPortQueueSize: return isInt ? SetPortQueueSize(i, port) : true;
                case mib::psPortStatusString: {
                    snmp::OctetStr s;
                    if (!vb.Get(s)) return true;
                    // The status is cut to 128 bytes and then at the first zero byte: 200 bytes
                    // with a zero at position 10 give 10 characters, and without a zero they give
                    // 128.
                    std::size_t n = s.Size() < 128 ? s.Size() : 128;
                    const auto* p = s.Data();
                    // memchr needs a valid pointer even for length 0, so an empty string skips the
                    // search and keeps n at 0.
                    const void* zero = n ? std::memchr(p, 0, n) : nullptr;
                    if (zero) n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p);
                    return SetPortStatus(std::string_view(reinterpret_cast<const char*>(p), n), port);
                }
                default: return true;
            }
        }
        case mib::kServiceString: {
            if (arcs.size() != 1) return true;
            const int k = arcs[0] - 1;
            if (row.id == mib::psServiceString) return SetServiceString(vb.ToString(), k);
            if (row.id == mib::psServiceStringIndex) return isInt ? SetServiceStringIndex(i, k) : true;
            return true;
        }
        case mib::kNetwareServer: {
            // The server arc comes first and the service arc second, as ListBindings writes them:
            // arcs 2 and 1 name the second server of Services[0].
            if (arcs.size() != 2 || arcs[0] < 1 || arcs[1] < 1 || arcs[1] > ServiceCount) return true;
            return Services[arcs[1] - 1].SetNetwareServer(vb.ToString(), arcs[0] - 1);
        }
        // Rows of other kinds are known to the MIB but have no place in this model, so they are
        // passed over as handled.
        default: return true;
    }
}

// Finds service names that still carry the old node name after the node was renamed, and adds
// their OIDs to the caller's set, keeping what is already there. Only services with NetWare
// switched on count. If the node name equals the one read, nothing is added.
void SnmpPrintServer::GetMustSendOids(std::set<std::string>& oids, const SnmpPrintServer& read) const
{
    const std::string& readName = read.psNodeName.Get();
    if (psNodeName.Get() == readName) return;
    // The underscore belongs to the prefix so that a longer node name does not match: with "PS1"
    // as the old name, "PS1_P1" is found and "PS10_P1" is not.
    const std::string prefix = readName + "_";
    for (int i = 0; i < ServiceCount; ++i) {
        const ZuvService& s = Services[i];
        if (!s.psServiceProtocolNetware.Get()) continue;
        // compare clips the range to the length of the name, so a name shorter than the prefix is
        // simply unequal and does not throw.
        if (s.psServiceName.Get().compare(0, prefix.size(), prefix) != 0) continue;
        std::string text;
        if (MakeOidText(text, mib::psServiceName, i + 1)) oids.insert(text);
    }
}

}  // namespace quorvel::admin
