// Request records and the dotted form of object identifiers.
#include "quorvel/console/services.h"
#include "quorvel/console/snmp_message.h"

#include <cstring>

namespace quorvel::console {

// Prepares SNMP request records and converts object identifiers between dotted text and number
// arrays. A request is filled in place, and its community string points into the record's own byte
// buffer. SnmpInitRequest is the one-variable case of SnmpInitRequestList. SnmpParseOid and
// SnmpOidText are the two directions of the dotted form.
void SnmpInitRequest(SnmpRequest& req) { SnmpInitRequestList(req, 1); }

SnmpResult SnmpInitRequestList(SnmpRequest& req, int n)
{
    // Zero is accepted; a refused count leaves the record untouched.
    if (n < 0 || n > kSnmpMaxVarBinds) return SnmpResult::Failed;
    req.version = 0;
    std::string community = ConsoleProfile().GetProfileString(kProfileSection, "SnmpCommunity", "fernwork");
    // Cut to the buffer, so the copy below cannot overrun it; the length marks the end, as no
    // terminator is stored.
    if (community.size() > sizeof req.communityBytes) community.resize(sizeof req.communityBytes);
    std::memcpy(req.communityBytes, community.data(), community.size());
    req.community.bytes = req.communityBytes;
    req.community.length = static_cast<std::uint16_t>(community.size());
    req.community.capacity = sizeof req.communityBytes;
    req.pduType = SnmpPdu::GetRequest;
    req.errorStatus = 0;
    req.errorIndex = 0;
    req.varBindCount = n;
    for (auto& vb : req.varBinds) vb = SnmpVarBind{};
    return SnmpResult::Ok;
}

bool SnmpParseOid(const std::string& dotted, std::uint16_t* ids, int capacity, int& count)
{
    count = 0;
    size_t i = 0;
    if (dotted.empty()) return false;
    // The <= lets "1.3." reach an empty last part, which is refused.
    while (i <= dotted.size()) {
        size_t dot = dotted.find('.', i);
        std::string part = dotted.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        // Five digits are enough for 65535 and keep v at 99999 or less.
        if (part.empty() || part.size() > 5) return false;
        long v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 65535 || count >= capacity) return false;
        ids[count++] = static_cast<std::uint16_t>(v);
        if (dot == std::string::npos) break;
        i = dot + 1;
    }
    // A lone number such as "1" is stored in ids but still reported as a failure.
    return count >= 2;
}

std::string SnmpOidText(const SnmpOid& oid)
{
    std::string s;
    for (int i = 0; i < oid.count; ++i) {
        if (i) s += '.';
        s += std::to_string(oid.ids[i]);
    }
    return s;
}

}  // namespace quorvel::console
