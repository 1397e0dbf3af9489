// The console's SNMP codec against net-snmp's, message for message, in one run.
//   console_codec [--count N] [--rounds R]
// Two messages: a GetResponse of 10 var-binds with 32-byte octet strings (585
// bytes) and the GetRequest of sysName.0 (43 bytes). Each is encoded and decoded
// N times per round by both codecs, rounds interleaved so a loaded machine
// weighs on both alike; the medians of R rounds are printed in ns per message,
// with the ratio ours / net-snmp. Each side first reads the other's encoding.
#include "quorvel/console/snmp_message.h"

#include "bench/options.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace console = quorvel::console;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Builds each message twice from one set of names and values, as our request record and as a
// net-snmp PDU, and times both codecs on it. Response and Request fill a Message and then call
// BuildOurs and BuildNetSnmp; main makes each side read the other's bytes before it times
// anything. Our encoder and decoder share the one record in the Message, so the check's decode
// changes what a later encode would send. A message that fails the check is skipped and turns the
// exit status to 1.
constexpr char kCommunity[] = "fernwork";
// 200 is above 127, so BER gives it two content octets, 00 C8. The message sizes of 585 and 43
// bytes count on that; an id below 128 would make each message a byte shorter.
constexpr int kRequestId = 200;

// One message, as both codecs hold it.
struct Message {
    // The record holds pointers into names, values, oids and octets, so those vectors must not
    // grow or be replaced after BuildOurs. Moving the whole Message is fine, because a moved
    // vector keeps its elements where they are. Nothing here frees netPdu; main does that at the
    // end.
    std::string name;
    console::SnmpPdu pdu;
    int netsnmpCommand;
    std::vector<std::vector<std::uint16_t>> names;
    std::vector<std::string> values;  // octet strings; empty vector: NULL values

    // Ours: the request record, its names and values.
    std::unique_ptr<console::SnmpRequest> req = std::make_unique<console::SnmpRequest>();
    std::vector<console::SnmpOid> oids;
    std::vector<console::SnmpOctets> octets;
    // net-snmp's: the PDU and its session.
    netsnmp_pdu* netPdu = nullptr;
    netsnmp_session session{};
};

// Can be called again on the same Message: the vectors already have their size then, and the
// fields below are simply written anew.
void BuildOurs(Message& m)
{
    console::SnmpRequest& r = *m.req;
    r.version = 0;
    std::memcpy(r.communityBytes, kCommunity, sizeof kCommunity - 1);
    // The first number is the length in use, 8 for this community, and the second the size of the
    // buffer. The pointer leads back into the record itself, so the record must stay at one
    // address, which holding it by unique_ptr ensures.
    r.community = console::SnmpOctets{sizeof kCommunity - 1, sizeof r.communityBytes, r.communityBytes};
    r.pduType = m.pdu;
    r.requestId = kRequestId;
    r.varBindCount = static_cast<int>(m.names.size());
    // Both vectors get their full size before the loop takes addresses of their elements; growing
    // them inside it would leave earlier var-binds pointing at freed memory.
    m.oids.resize(m.names.size());
    m.octets.resize(m.names.size());
    for (size_t i = 0; i < m.names.size(); ++i) {
        m.oids[i] = console::SnmpOid{static_cast<std::uint16_t>(m.names[i].size()),
                                     static_cast<std::uint16_t>(m.names[i].size()), m.names[i].data()};
        console::SnmpVarBind& vb = r.varBinds[i];
        vb.name = &m.oids[i];
        // The choice is made for the message as a whole: with no values each name gets NULL,
        // otherwise there must be one value per name, since values is indexed by the name's
        // position.
        if (m.values.empty()) {
            vb.type = console::BerTag::Null;
        } else {
            m.octets[i] = console::SnmpOctets{static_cast<std::uint16_t>(m.values[i].size()),
                                              static_cast<std::uint16_t>(m.values[i].size()),
                                              reinterpret_cast<std::uint8_t*>(m.values[i].data())};
            vb.type = console::BerTag::OctetString;
            vb.octets = &m.octets[i];
        }
    }
}

// Call it once per Message: each call creates a new PDU, and main frees the one that netPdu holds
// at the end.
void BuildNetSnmp(Message& m)
{
    // The init call fills the session with defaults, so the version is set after it. The session
    // is never opened; it is just an argument that snmp_build asks for.
    snmp_sess_init(&m.session);
    m.session.version = SNMP_VERSION_1;
    m.netPdu = snmp_pdu_create(m.netsnmpCommand);
    m.netPdu->version = SNMP_VERSION_1;
    m.netPdu->reqid = kRequestId;
    // snmp_free_pdu releases the community with free, so it has to come from malloc.
    m.netPdu->community = static_cast<u_char*>(malloc(sizeof kCommunity));
    std::memcpy(m.netPdu->community, kCommunity, sizeof kCommunity);
    m.netPdu->community_len = sizeof kCommunity - 1;
    for (size_t i = 0; i < m.names.size(); ++i) {
        // net-snmp's oid is wider than our 16-bit arcs, so the name is converted element by
        // element. The library copies it into the PDU, and the vector may go at the end of the
        // pass.
        std::vector<oid> name(m.names[i].begin(), m.names[i].end());
        if (m.values.empty())
            snmp_pdu_add_variable(m.netPdu, name.data(), name.size(), ASN_NULL, nullptr, 0);
        else
            snmp_pdu_add_variable(m.netPdu, name.data(), name.size(), ASN_OCTET_STR, m.values[i].data(),
                                  m.values[i].size());
    }
}

Message Response()
{
    Message m;
    m.name = "response, 10 var-binds";
    m.pdu = console::SnmpPdu::GetResponse;
    m.netsnmpCommand = SNMP_MSG_RESPONSE;
    for (std::uint16_t i = 0; i < 10; ++i) {
        // The names differ in their last arc but one, 20 to 29, and the values run from 32 times
        // 'A' to 32 times 'J'. A name takes 17 bytes in BER, so a var-bind takes 2 + (2 + 17) + (2
        // + 32) = 55 bytes and the ten together 550.
        m.names.push_back({1, 3, 6, 1, 4, 1, 2435, 2, 3, 9, 4, 2, 1, 5, 3, static_cast<std::uint16_t>(20 + i), 0});
        m.values.push_back(std::string(32, static_cast<char>('A' + i)));
    }
    BuildOurs(m);
    BuildNetSnmp(m);
    return m;
}

Message Request()
{
    Message m;
    m.name = "GET sysName.0";
    m.pdu = console::SnmpPdu::GetRequest;
    m.netsnmpCommand = SNMP_MSG_GET;
    // No value is added, which makes both builders write NULL for this name.
    m.names.push_back({1, 3, 6, 1, 2, 1, 1, 5, 0});
    BuildOurs(m);
    BuildNetSnmp(m);
    return m;
}

// Our encoding, and net-snmp's (from the front, or from the back when it encodes in reverse).
Bytes EncodeOurs(Message& m)
{
    // Starts at the largest size we send and is cut to the n bytes written. An empty result means
    // failure, which main tests for.
    Bytes out(console::kSnmpMaxSend);
    int n = 0;
    if (console::SnmpEncode(*m.req, out.data(), static_cast<int>(out.size()), n) != console::SnmpResult::Ok) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

// The block comes from malloc because snmp_build may reallocate it through the pointer; the
// destructor frees whichever block is current. Pass it by reference, as a copy would free the same
// block again.
struct NetBuffer {
    u_char* packet = static_cast<u_char*>(malloc(2048));
    size_t size = 2048;
    ~NetBuffer() { free(packet); }
};

bool EncodeNetSnmp(Message& m, NetBuffer& b, Bytes* out)
{
    // Both are in-out arguments and start afresh on each call: length as the capacity, offset as
    // the bytes encoded so far.
    size_t length = b.size, offset = 0;
    if (snmp_build(&b.packet, &length, &offset, &m.session, m.netPdu) != SNMPERR_SUCCESS) return false;
    if (out) {
        // Reverse encoding fills the buffer from its end. With a length of 2048 and an offset of
        // 43, the message is bytes 2005 to 2047.
        if (netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_REVERSE_ENCODE))
            out->assign(b.packet + length - offset, b.packet + length);
        else
            out->assign(b.packet, b.packet + offset);
    }
    // Keeps the new capacity if the block has grown, and never lets the recorded one fall.
    b.size = std::max(b.size, length);
    return true;
}

// The parser's signature wants the message mutable; it writes nothing into it.
bool DecodeNetSnmp(Bytes& message, std::size_t* bindings = nullptr)
{
    u_char community[256];
    size_t communityLength = sizeof community;
    long version = 0;
    size_t length = message.size();
    // On success, data points at the PDU behind the version and community, and length has become
    // what remains from there, which is what snmp_pdu_parse expects.
    u_char* data = snmp_comstr_parse(message.data(), &length, community, &communityLength, &version);
    if (!data) return false;
    // Zeroed memory gives an empty variable list and null pointers, so snmp_free_pdu can also
    // clean up after a parse that failed. This allocation and its release are part of the decode
    // time measured for net-snmp.
    auto* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
    pdu->version = version;
    bool ok = snmp_pdu_parse(pdu, data, &length) == SNMPERR_SUCCESS;
    // The timed runs pass no counter, which keeps this walk out of their figures.
    if (bindings) {
        *bindings = 0;
        for (netsnmp_variable_list* v = pdu->variables; v; v = v->next_variable) ++*bindings;
    }
    snmp_free_pdu(pdu);
    return ok;
}

// The clock is read once before and once after the whole loop, so its cost is spread over count:
// 40 ms for 200000 messages gives 200 ns. count must be at least 1.
template <class F>
double NsPerMessage(int count, F&& f)
{
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) f();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
}

// Needs at least one value. With 9 rounds it takes the fifth smallest; with an even number, the
// upper of the two middle ones.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    int count = 200000, rounds = 9;
    if (!bench::ReadOptions(argc, argv, {{"--count", &count}, {"--rounds", &rounds}})) {
        std::fprintf(stderr, "usage: console_codec [--count N] [--rounds R]\n");
        return 2;
    }
    // A count of 0 would divide by zero in NsPerMessage, and 0 rounds would leave Median nothing
    // to index.
    count = std::max(1, count);
    rounds = std::max(1, rounds);
    // These three keep the host's net-snmp configuration and saved state out of the run. They are
    // set before Response and Request make the first sessions.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);

    Message messages[] = {Response(), Request()};
    std::printf("%-24s %6s %-7s %10s %10s %7s\n", "message", "bytes", "side", "ours ns", "net-snmp", "ratio");
    int failures = 0;
    for (Message& m : messages) {
        // Both codecs agree before anything is timed.
        Bytes ours = EncodeOurs(m), theirs;
        NetBuffer buffer;
        std::size_t bindings = 0;
        // The order of the tests matters: EncodeNetSnmp fills theirs before SnmpDecode reads it,
        // and DecodeNetSnmp sets bindings before it is compared. The count catches a parse that
        // succeeds but loses var-binds.
        if (ours.empty() || !EncodeNetSnmp(m, buffer, &theirs) || !DecodeNetSnmp(ours, &bindings) ||
            bindings != m.names.size() ||
            console::SnmpDecode(*m.req, theirs.data(), static_cast<int>(theirs.size())) != console::SnmpResult::Ok) {
            std::fprintf(stderr, "console_codec: %s: the codecs do not read each other\n", m.name.c_str());
            ++failures;
            continue;
        }
        BuildOurs(m);  // the decode above left the reply's values in the record
        std::vector<double> encOurs, encTheirs, decOurs, decTheirs;
        std::uint8_t out[console::kSnmpMaxSend];
        for (int r = 0; r < rounds; ++r) {
            encOurs.push_back(NsPerMessage(count, [&] {
                int n;
                console::SnmpEncode(*m.req, out, sizeof out, n);
            }));
            encTheirs.push_back(NsPerMessage(count, [&] { EncodeNetSnmp(m, buffer, nullptr); }));
            // Both decoders are given the same bytes, our encoding, so the size printed in the row
            // holds for either side.
            decOurs.push_back(
                NsPerMessage(count, [&] { console::SnmpDecode(*m.req, ours.data(), static_cast<int>(ours.size())); }));
            decTheirs.push_back(NsPerMessage(count, [&] { DecodeNetSnmp(ours); }));
        }
        double e1 = Median(encOurs), e2 = Median(encTheirs), d1 = Median(decOurs), d2 = Median(decTheirs);
        // A ratio below 1 means ours took less time: 150 ns against 300 ns prints 0.50.
        std::printf("%-24s %6zu %-7s %10.0f %10.0f %7.2f\n", m.name.c_str(), ours.size(), "encode", e1, e2, e1 / e2);
        std::printf("%-24s %6zu %-7s %10.0f %10.0f %7.2f\n", m.name.c_str(), ours.size(), "decode", d1, d2, d1 / d2);
    }
    for (Message& m : messages) snmp_free_pdu(m.netPdu);
    return failures ? 1 : 0;
}
