// The print-server model as it travels by SNMP: which object carries which member, the
// read and write lists, and how a reply lands in the model.
#pragma once

#include "quorvel/admin/model/print_server.h"
#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/admin/model/zuv_mib.h"
#include "quorvel/admin/model/snmp/snmp.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::admin {

// The bindings of one request, in order.
using BindingList = std::vector<snmp::Vb>;

// Bindings by the text of their OID; the first binding of a text stays.
class BindingIndex {
public:
    // The first binding of its OID's text is kept; later ones are dropped.
    void Add(const snmp::Vb& vb);
    const snmp::Vb* Find(std::string_view oid) const;
    std::size_t Size() const { return map_.size(); }

private:
    std::map<std::string, snmp::Vb, std::less<>> map_;
};

// The print-server model with its SNMP codec over the private MIB of one version.
class SnmpPrintServer : public PrintServer {
public:
    explicit SnmpPrintServer(const MibVersion& version);
    SnmpPrintServer(const SnmpPrintServer&) = default;
    // Assignment takes the model only; the MIB version stays this object's.
    SnmpPrintServer& operator=(const SnmpPrintServer& other)
    {
        PrintServer::operator=(other);
        return *this;
    }

    // withValues false: the read list (GET); true: the write list (SET and comparison).
    void ListBindings(BindingList& list, bool withValues) const;
    // One reply binding into the model; false when no member takes it.
    bool TakeBinding(const snmp::Vb& vb);
    // On the edited model: OIDs to send even when their value did not change.
    void GetMustSendOids(std::set<std::string>& oids, const SnmpPrintServer& read) const;
    bool IsNetwareRestartOid(std::string_view oid) const;

    // The OID text of a MIB id at an instance index, and the bindings made from it.
    bool MakeOidText(std::string& out, int id, int index) const;
    void AppendOidText(std::vector<std::string>& list, int id, int index) const;
    bool SetBindingOid(snmp::Vb& vb, const InstanceIndexes& indexes, int id) const;
    void AddBinding(BindingList& list, const Parameter& member, bool withValues, int id,
                    const InstanceIndexes& indexes) const;

    // The MIB version the bindings follow.
    const MibVersion& GetMibVersion() const { return MibVersion_; }

private:
    // A binding whose value the list itself supplies (counts, guards, passwords, names).
    void AddValue(BindingList& list, bool withValues, int id, const InstanceIndexes& indexes,
                  const snmp::Vb& value) const;
    Parameter* ScalarMember(int id);
    const Parameter* ScalarMember(int id) const;
    static Parameter* ServiceMember(ZuvService& service, int id);
    bool TakeScalar(int id, const snmp::Vb& vb);

    MibVersion MibVersion_;
    ZuvMib Mib;
};

}  // namespace quorvel::admin
