/*
 * Translates between SNMP version 1 packets and the simulator's Message through net-snmp, and
 * between OID arcs and dotted text. Decode and Encode both run InitCodec first and then work on a
 * local copy of one shared template session. Each also fills a library PDU, copies the wanted data
 * across and frees the PDU before returning, so callers hold no net-snmp memory. The two text
 * helpers use neither the library nor the session.
 */
#include "quorvel/sim/snmp_codec.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <cstring>

namespace quorvel::sim {

namespace {

netsnmp_session& Session()
{
    static netsnmp_session session;
    return session;
}

}  // namespace

// Runs its body once; later calls stop at the flag. The three options keep net-snmp from reading
// configuration files and from loading or saving persistent state, so packets do not depend on the
// host's SNMP setup.
void InitCodec()
{
    static bool done = false;
    if (done) return;
    done = true;
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    snmp_sess_init(&Session());
    Session().version = SNMP_VERSION_1;
}

// False for an empty or oversized buffer, a packet that does not parse, or a version other than 1.
// The result is assigned only after these checks, so out keeps its old content on failure.
bool Decode(const std::uint8_t* data, std::size_t length, Message& out)
{
    InitCodec();
    if (length == 0 || length > 65535) return false;
    // The parser writes nothing into the buffer, but its signature wants it mutable.
    std::vector<u_char> copy(data, data + length);
    // The default version makes the parser take whichever version the packet names; the test after
    // parsing then lets only version 1 through.
    netsnmp_session session = Session();
    session.version = SNMP_DEFAULT_VERSION;
    // Zeroed C memory, because snmp_free_pdu releases the PDU and its members with free, also
    // after a parse that stopped halfway.
    netsnmp_pdu* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
    if (!pdu) return false;
    pdu->transport_data = nullptr;
    int rc = snmp_parse(nullptr, &session, pdu, copy.data(), copy.size());
    bool ok = rc == SNMPERR_SUCCESS && pdu->version == SNMP_VERSION_1;
    if (ok) {
        out = Message{};
        out.version = pdu->version;
        if (pdu->community) out.community.assign(reinterpret_cast<const char*>(pdu->community), pdu->community_len);
        out.command = pdu->command;
        out.requestId = pdu->reqid;
        out.errorStatus = pdu->errstat;
        out.errorIndex = pdu->errindex;
        for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable) {
            Binding b;
            b.name.assign(v->name, v->name + v->name_length);
            b.type = v->type;
            switch (v->type) {
                case ASN_INTEGER: b.integer = *v->val.integer; break;
                case ASN_COUNTER:
                case ASN_GAUGE:
                case ASN_TIMETICKS:
                    // These types are unsigned 32-bit. Where long has 64 bits, a sign-extended -1
                    // becomes 4294967295 here.
                    b.integer = static_cast<long>(static_cast<unsigned long>(*v->val.integer) & 0xFFFFFFFFul);
                    break;
                // val_len counts bytes, not arcs: with 8-byte oids, 80 bytes give 10 arcs.
                case ASN_OBJECT_ID: b.objectId.assign(v->val.objid, v->val.objid + v->val_len / sizeof(oid)); break;
                case ASN_OCTET_STR:
                case ASN_IPADDRESS:
                case ASN_OPAQUE: b.octets.assign(reinterpret_cast<const char*>(v->val.string), v->val_len); break;
                // Other types, NULL among them, keep just their name and type.
                default: break;
            }
            out.bindings.push_back(std::move(b));
        }
    }
    snmp_free_pdu(pdu);
    return ok;
}

// Builds the packet for a message; an empty vector means the PDU could not be created or encoded.
std::vector<std::uint8_t> Encode(const Message& message)
{
    InitCodec();
    netsnmp_pdu* pdu = snmp_pdu_create(message.command);
    if (!pdu) return {};
    pdu->version = SNMP_VERSION_1;
    pdu->reqid = message.requestId;
    pdu->errstat = message.errorStatus;
    pdu->errindex = message.errorIndex;
    // Allocated with malloc because snmp_free_pdu frees it; the extra byte keeps the request above
    // zero for an empty community.
    pdu->community = static_cast<u_char*>(malloc(message.community.size() + 1));
    memcpy(pdu->community, message.community.data(), message.community.size());
    pdu->community_len = message.community.size();
    for (const Binding& b : message.bindings) {
        std::vector<oid> name(b.name.begin(), b.name.end());
        switch (b.type) {
            case ASN_INTEGER:
            case ASN_COUNTER:
            case ASN_GAUGE:
            case ASN_TIMETICKS: {
                long v = b.integer;
                snmp_pdu_add_variable(pdu, name.data(), name.size(), b.type, &v, sizeof(v));
                break;
            }
            case ASN_OBJECT_ID: {
                std::vector<oid> value(b.objectId.begin(), b.objectId.end());
                snmp_pdu_add_variable(pdu, name.data(), name.size(), b.type, value.data(), value.size() * sizeof(oid));
                break;
            }
            case ASN_OCTET_STR:
            case ASN_IPADDRESS:
            case ASN_OPAQUE:
                snmp_pdu_add_variable(pdu, name.data(), name.size(), b.type, b.octets.data(), b.octets.size());
                break;
            // A type not listed above goes out as NULL, whatever its value fields hold.
            default: snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_NULL, nullptr, 0); break;
        }
    }
    // The buffer must come from malloc: snmp_build gets its address and may reallocate it, so
    // later code uses the updated pointer and length.
    size_t size = 2048;
    u_char* packet = static_cast<u_char*>(malloc(size));
    size_t offset = 0;
    size_t length = size;
    netsnmp_session session = Session();
    std::vector<std::uint8_t> result;
    // With reverse encoding, a 40-byte message in a 2048-byte buffer occupies bytes 2008 to 2047.
    if (packet && snmp_build(&packet, &length, &offset, &session, pdu) == SNMPERR_SUCCESS) {
        // Reverse encoding leaves the message at the end of the buffer, forward at its start.
        if (netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_REVERSE_ENCODE))
            result.assign(packet + length - offset, packet + length);
        else
            result.assign(packet, packet + offset);
    }
    free(packet);
    snmp_free_pdu(pdu);
    return result;
}

std::string ArcsText(const Arcs& arcs)
{
    std::string text;
    for (std::size_t i = 0; i < arcs.size(); ++i) {
        if (i) text += '.';
        text += std::to_string(arcs[i]);
    }
    return text;
}

// Accepts "1.3.6" and ".1.3.6"; refuses empty text, a lone dot, "1..3" and "1.3.". On failure out
// may hold the arcs read so far.
bool ParseArcs(const std::string& text, Arcs& out)
{
    out.clear();
    std::size_t i = 0;
    if (i < text.size() && text[i] == '.') ++i;
    if (i >= text.size()) return false;
    while (i < text.size()) {
        std::size_t j = i;
        unsigned long long v = 0;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            v = v * 10 + static_cast<unsigned>(text[j] - '0');
            // Tested after each digit, so v is at most 4294967295 before the next multiplication
            // and cannot overflow its wider type.
            if (v > 0xFFFFFFFFull) return false;
            ++j;
        }
        if (j == i) return false;
        out.push_back(static_cast<std::uint32_t>(v));
        if (j < text.size()) {
            if (text[j] != '.' || j + 1 == text.size()) return false;
            ++j;
        }
        i = j;
    }
    // An SNMP OID holds at most 128 arcs.
    return out.size() >= 2 && out.size() <= 128;
}

}  // namespace quorvel::sim
