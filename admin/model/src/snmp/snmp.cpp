// SNMP value classes and the SNMPv1 codec over net-snmp.

#include "quorvel/admin/model/snmp/snmp.h"
#include "quorvel/core/hex.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace quorvel::admin::snmp {

namespace {}  // namespace

// ---- Oid

Oid::Oid(std::string_view dotted) { Parse(dotted, *this); }

Oid::Oid(const std::uint32_t* arcs, std::size_t count) : arcs_(arcs, arcs + count) {}

// One leading dot is allowed, so ".1.3.6" and "1.3.6" give the same arcs. Empty text, "1..3" and
// "1.3." are refused, and out changes only on success.
bool Oid::Parse(std::string_view text, Oid& out)
{
    if (!text.empty() && text.front() == '.') text.remove_prefix(1);
    if (text.empty()) return false;
    std::vector<std::uint32_t> arcs;
    std::uint64_t arc = 0;
    bool digits = false;
    for (char c : text) {
        if (c == '.') {
            if (!digits) return false;
            arcs.push_back(static_cast<std::uint32_t>(arc));
            arc = 0;
            digits = false;
        } else if (c >= '0' && c <= '9') {
            arc = arc * 10 + static_cast<unsigned>(c - '0');
            // Tested after each digit, so the 64-bit arc cannot overflow however long the number
            // is; 4294967295 passes and 4294967296 fails.
            if (arc > std::numeric_limits<std::uint32_t>::max()) return false;
            digits = true;
        } else {
            return false;
        }
    }
    // Catches text that ends in a dot, where the last arc has no digit.
    if (!digits) return false;
    arcs.push_back(static_cast<std::uint32_t>(arc));
    out.arcs_ = std::move(arcs);
    return true;
}

void Oid::Trim(std::size_t n) { arcs_.resize(n >= arcs_.size() ? 0 : arcs_.size() - n); }

std::string Oid::ToString() const
{
    std::string s;
    for (std::size_t i = 0; i < arcs_.size(); ++i) {
        if (i) s += '.';
        s += std::to_string(arcs_[i]);
    }
    return s;
}

// ---- OctetStr

// Trailing zero bytes are padding on many devices; every other byte counts, so two values
// that differ elsewhere never print alike.
std::string OctetStr::ToString() const
{
    std::size_t n = bytes_.size();
    while (n > 0 && bytes_[n - 1] == 0) --n;
    bool printable = true;
    for (std::size_t i = 0; i < n; ++i) {
        // A zero byte that is not at the end also counts as unprintable, so the whole value turns
        // to hex. Bytes from 0x80 up pass as text.
        if (bytes_[i] < 0x20 || bytes_[i] == 0x7F) {
            printable = false;
            break;
        }
    }
    if (printable) return std::string(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    return quorvel::HexString(bytes_.data(), n, quorvel::HexCase::Lower, " ");
}

// ---- IpAddress

IpAddress::IpAddress(std::string_view text)
{
    int part = 0;
    // -1 means that no digit has been seen in this part, which is how "1..2.3" and "1.2.3." are
    // told from a part that is 0.
    int value = -1;
    std::uint8_t bytes[4] = {};
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            // Leaving early keeps valid_ unset. Testing after each digit also keeps value small
            // for long digit runs.
            if (value > 255) return;
        } else if (c == '.' && value >= 0 && part < 3) {
            bytes[part++] = static_cast<std::uint8_t>(value);
            value = -1;
        } else {
            return;
        }
    }
    // Three dots and a digit after the last one are required, so "10.0.0" is refused. The bytes
    // are copied only now, so a refused text leaves no half-read address.
    if (part != 3 || value < 0) return;
    bytes[3] = static_cast<std::uint8_t>(value);
    std::memcpy(bytes_, bytes, 4);
    valid_ = true;
}

IpAddress::IpAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) : bytes_{a, b, c, d}, valid_(true)
{}

IpAddress IpAddress::FromBytes(const std::uint8_t* four) { return IpAddress(four[0], four[1], four[2], four[3]); }

std::string IpAddress::ToString() const
{
    if (!valid_) return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", bytes_[0], bytes_[1], bytes_[2], bytes_[3]);
    return buf;
}

// ---- MacAddress

MacAddress::MacAddress(const std::uint8_t* six) : valid_(true) { std::memcpy(bytes_, six, 6); }

std::string MacAddress::ToString() const
{
    if (!valid_) return {};
    return quorvel::HexString(bytes_, 6, quorvel::HexCase::Lower, ":");
}

// ---- IpxAddress

IpxAddress::IpxAddress(const std::uint8_t* ten) : valid_(true) { std::memcpy(bytes_, ten, 10); }

// The form is eight hex digits, a colon and twelve hex digits, 21 characters in all. out is set
// only when every digit has been read.
bool IpxAddress::Parse(std::string_view text, IpxAddress& out)
{
    if (text.size() != 21 || text[8] != ':') return false;
    std::uint8_t bytes[10];
    std::size_t pos = 0;
    for (int i = 0; i < 10; ++i) {
        // The first four bytes use positions 0 to 7; this steps over the colon, and the other six
        // use 9 to 20.
        if (pos == 8) ++pos;
        int hi = HexDigit(text[pos]);
        int lo = HexDigit(text[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        pos += 2;
    }
    out = IpxAddress(bytes);
    return true;
}

std::string IpxAddress::ToString() const
{
    if (!valid_) return {};
    const std::uint8_t* b = bytes_;
    return quorvel::HexString(b, 4, quorvel::HexCase::Lower) + ":" +
           quorvel::HexString(b + 4, 6, quorvel::HexCase::Lower);
}

// ---- Vb

void Vb::SetNull() { syntax_ = Syntax::Null; }

// Each Set stores the value in the member for its type and moves syntax_ to match. Values left in
// other members stay there but cannot be read, because the getters test syntax_ first.
void Vb::Set(std::int32_t value)
{
    syntax_ = Syntax::Integer;
    int_ = value;
}

void Vb::Set(Counter32 value)
{
    syntax_ = Syntax::Counter32;
    unsigned_ = value.value;
}

void Vb::Set(Gauge32 value)
{
    syntax_ = Syntax::Gauge32;
    unsigned_ = value.value;
}

void Vb::Set(TimeTicks value)
{
    syntax_ = Syntax::TimeTicks;
    unsigned_ = value.value;
}

void Vb::Set(OctetStr value)
{
    syntax_ = Syntax::OctetString;
    octets_ = std::move(value);
}

void Vb::Set(const IpAddress& value)
{
    syntax_ = Syntax::IpAddress;
    ip_ = value.IsValid() ? value : IpAddress(0, 0, 0, 0);
}

// SNMP has no type of its own for a MAC, so it travels as a six-byte octet string and the syntax
// no longer tells the two apart.
void Vb::Set(const MacAddress& value)
{
    syntax_ = Syntax::OctetString;
    octets_ = OctetStr(value.Data(), 6);
}

void Vb::Set(const IpxAddress& value)
{
    syntax_ = Syntax::OctetString;
    octets_ = OctetStr(value.Data(), 10);
}

void Vb::Set(Oid value)
{
    syntax_ = Syntax::ObjectId;
    oidValue_ = std::move(value);
}

bool Vb::HoldsUnsigned() const
{
    return syntax_ == Syntax::Counter32 || syntax_ == Syntax::Gauge32 || syntax_ == Syntax::TimeTicks;
}

bool Vb::Get(std::int32_t& out) const
{
    if (syntax_ != Syntax::Integer) return false;
    out = int_;
    return true;
}

// Serves the three unsigned types alike; a caller that must know which one it was asks GetSyntax.
bool Vb::GetUnsigned(std::uint32_t& out) const
{
    if (!HoldsUnsigned()) return false;
    out = unsigned_;
    return true;
}

bool Vb::Get(OctetStr& out) const
{
    if (syntax_ != Syntax::OctetString) return false;
    out = octets_;
    return true;
}

bool Vb::Get(IpAddress& out) const
{
    if (syntax_ != Syntax::IpAddress) return false;
    out = ip_;
    return true;
}

bool Vb::Get(MacAddress& out) const
{
    // Length is the sole test, so any six-byte string reads as a MAC, even the text "abcdef". The
    // IPX getter does the same with ten bytes.
    if (syntax_ != Syntax::OctetString || octets_.Size() != 6) return false;
    out = MacAddress(octets_.Data());
    return true;
}

bool Vb::Get(IpxAddress& out) const
{
    if (syntax_ != Syntax::OctetString || octets_.Size() != 10) return false;
    out = IpxAddress(octets_.Data());
    return true;
}

bool Vb::Get(Oid& out) const
{
    if (syntax_ != Syntax::ObjectId) return false;
    out = oidValue_;
    return true;
}

// The type is not part of the text: Integer 5 and Gauge32 5 both print "5". SnmpConfigurator
// compares old and edited values by this text.
std::string Vb::ToString() const
{
    switch (syntax_) {
        case Syntax::Null: return {};
        case Syntax::Integer: return std::to_string(int_);
        case Syntax::Counter32:
        case Syntax::Gauge32:
        case Syntax::TimeTicks: return std::to_string(unsigned_);
        case Syntax::OctetString: return octets_.ToString();
        case Syntax::ObjectId: return oidValue_.ToString();
        case Syntax::IpAddress: return ip_.ToString();
    }
    return {};
}

// ---- net-snmp codec

void PrepareLibrary()
{
    // Both Load and Decode call this first; the flag makes the settings take place once, even with
    // several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        // Never init_snmp: it reads configuration and MIB files. The codec needs neither.
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_QUICK_PRINT, 1);
        // Makes snmp_build fill its buffer from the end. SnmpMessage::Load takes its bytes from
        // the tail of the buffer and would copy the wrong part without this.
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_REVERSE_ENCODE, 1);
    });
}

namespace {

// net-snmp's codec keeps global state (statistics, error numbers); one call at a time.
std::mutex& CodecLock()
{
    static std::mutex m;
    return m;
}

// The session borrows the community's bytes and does not copy them, so the OctetStr must outlive
// it. Decoding passes null, as the community then comes from the message.
void InitSession(netsnmp_session& session, const OctetStr* community)
{
    std::memset(&session, 0, sizeof session);
    session.version = SNMP_VERSION_1;
    session.securityModel = SNMP_SEC_MODEL_SNMPv1;
    session.sndMsgMaxSize = SnmpMessage::kCapacity;
    session.rcvMsgMaxSize = SnmpMessage::kReceiveCapacity;
    if (community) {
        session.community = const_cast<u_char*>(community->Data());
        session.community_len = community->Size();
    }
}

// snmp_free_pdu also frees the variables and the community, so whatever is hung on the PDU must
// come from malloc.
struct PduDeleter {
    void operator()(netsnmp_pdu* p) const { snmp_free_pdu(p); }
};

// The value is copied by net-snmp, so the locals below may go out of scope. False makes Load give
// up the whole message.
bool AddVariable(netsnmp_pdu* pdu, const Vb& vb)
{
    const Oid& oid = vb.GetOid();
    // BER packs the first two arcs into one number, so a shorter name cannot be encoded.
    if (oid.Size() < 2 || oid.Size() > MAX_OID_LEN) return false;
    // net-snmp's oid is an unsigned long, which may be wider than our 32-bit arcs, so they are
    // converted one by one and not cast as an array.
    std::vector<::oid> name(oid.Arcs().begin(), oid.Arcs().end());
    netsnmp_variable_list* var = nullptr;
    switch (vb.GetSyntax()) {
        case Syntax::Null: var = snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_NULL, nullptr, 0); break;
        case Syntax::Integer: {
            std::int32_t v = 0;
            vb.Get(v);
            // net-snmp reads integers through a pointer to long; passing the 32-bit value directly
            // would give the wrong size where long has 64 bits.
            long l = v;
            var = snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_INTEGER, &l, sizeof l);
            break;
        }
        case Syntax::Counter32:
        case Syntax::Gauge32:
        case Syntax::TimeTicks: {
            std::uint32_t v = 0;
            vb.GetUnsigned(v);
            u_long l = v;
            u_char type = vb.GetSyntax() == Syntax::Counter32 ? ASN_COUNTER
                          : vb.GetSyntax() == Syntax::Gauge32 ? ASN_GAUGE
                                                              : ASN_TIMETICKS;
            var = snmp_pdu_add_variable(pdu, name.data(), name.size(), type, &l, sizeof l);
            break;
        }
        case Syntax::OctetString: {
            OctetStr s;
            vb.Get(s);
            // Gives an empty string a valid address to point at, with a length of 0.
            static const u_char empty = 0;
            var = snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OCTET_STR, s.Size() ? s.Data() : &empty,
                                        s.Size());
            break;
        }
        case Syntax::IpAddress: {
            IpAddress ip;
            vb.Get(ip);
            var = snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_IPADDRESS, ip.Data(), 4);
            break;
        }
        case Syntax::ObjectId: {
            Oid value;
            vb.Get(value);
            if (value.Size() > MAX_OID_LEN) return false;
            std::vector<::oid> arcs(value.Arcs().begin(), value.Arcs().end());
            // The length is in bytes, not arcs: 10 arcs of 8 bytes are passed as 80.
            var = snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OBJECT_ID, arcs.data(),
                                        arcs.size() * sizeof(::oid));
            break;
        }
    }
    return var != nullptr;
}

// Copies decoded arcs; false when one does not fit in 32 bits.
bool TakeArcs(const ::oid* arcs, std::size_t count, Oid& out)
{
    // Names of usual length are converted on the stack; the vector is used only above MAX_OID_LEN.
    std::uint32_t small[MAX_OID_LEN];
    std::vector<std::uint32_t> large;
    std::uint32_t* to = small;
    if (count > MAX_OID_LEN) {
        large.resize(count);
        to = large.data();
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (arcs[i] > std::numeric_limits<std::uint32_t>::max()) return false;
        to[i] = static_cast<std::uint32_t>(arcs[i]);
    }
    out = Oid(to, count);
    return true;
}

// Copies one decoded binding; false when its name or value has no place in our classes.
bool TakeVariable(const netsnmp_variable_list* var, Vb& vb)
{
    Oid name;
    if (!TakeArcs(var->name, var->name_length, name)) return false;
    // The name is set before the value is looked at, so a binding whose value is refused still
    // keeps its name for Decode.
    vb.SetOid(std::move(name));
    switch (var->type) {
        case ASN_NULL: vb.SetNull(); return true;
        case ASN_INTEGER:
            if (!var->val.integer) return false;
            vb.Set(static_cast<std::int32_t>(*var->val.integer));
            return true;
        case ASN_COUNTER:
        case ASN_GAUGE:
        case ASN_TIMETICKS: {
            if (!var->val.integer) return false;
            // The union declares a signed long, but these types are unsigned; reading through
            // u_long keeps values above 2147483647 intact.
            auto v = static_cast<std::uint32_t>(*reinterpret_cast<const u_long*>(var->val.integer));
            if (var->type == ASN_COUNTER)
                vb.Set(Counter32{v});
            else if (var->type == ASN_GAUGE)
                vb.Set(Gauge32{v});
            else
                vb.Set(TimeTicks{v});
            return true;
        }
        case ASN_OCTET_STR: vb.Set(OctetStr(var->val.string, var->val_len)); return true;
        case ASN_IPADDRESS:
            if (var->val_len != 4 || !var->val.string) return false;
            vb.Set(IpAddress::FromBytes(var->val.string));
            return true;
        case ASN_OBJECT_ID: {
            Oid value;
            // val_len counts bytes here, so it is divided to get the number of arcs.
            if (!TakeArcs(var->val.objid, var->val_len / sizeof(::oid), value)) return false;
            vb.Set(std::move(value));
            return true;
        }
        // Types without a class here, such as Opaque, are reported as unreadable.
        default: return false;
    }
}

}  // namespace

// Encodes the PDU into buffer_. The old state is cleared first, so after a failure valid_ is false
// and length_ is 0, and Unload returns false instead of giving back an earlier message.
bool SnmpMessage::Load(const Pdu& pdu, const OctetStr& community)
{
    PrepareLibrary();
    valid_ = false;
    length_ = 0;
    version_ = kVersion1;
    community_ = community;
    received_ = Pdu();
    holdsReceived_ = false;

    std::unique_ptr<netsnmp_pdu, PduDeleter> p(snmp_pdu_create(pdu.GetType()));
    if (!p) return false;
    p->version = SNMP_VERSION_1;
    p->reqid = pdu.GetRequestId();
    p->errstat = pdu.GetErrorStatus();
    p->errindex = pdu.GetErrorIndex();
    // malloc, because snmp_free_pdu releases it with free. At least one byte is asked for, since
    // malloc(0) may return null and would look like a lack of memory.
    p->community = static_cast<u_char*>(std::malloc(community.Size() ? community.Size() : 1));
    if (!p->community) return false;
    if (community.Size()) std::memcpy(p->community, community.Data(), community.Size());
    p->community_len = community.Size();
    for (const Vb& vb : pdu.Vbs()) {
        if (!AddVariable(p.get(), vb)) return false;
    }

    std::lock_guard lock(CodecLock());
    netsnmp_session session;
    InitSession(session, &community_);
    std::size_t capacity = kCapacity;
    auto* pkt = static_cast<u_char*>(std::malloc(capacity));
    if (!pkt) return false;
    std::size_t offset = 0;
    // snmp_build may reallocate the packet and raise capacity, which is why both are passed by
    // address and read again afterwards. A message that has grown past kCapacity is refused below.
    int rc = snmp_build(&pkt, &capacity, &offset, &session, p.get());
    // Built from the end backwards: the message is the last `offset` bytes.
    if (rc == 0 && offset > 0 && offset <= kCapacity && offset <= capacity) {
        // With a capacity of 1000 and an offset of 60, the message is bytes 940 to 999.
        buffer_.assign(pkt + capacity - offset, pkt + capacity);
        length_ = offset;
        valid_ = true;
    }
    std::free(pkt);
    return valid_;
}

// Decodes at once, so valid_ means that the bytes are a readable SNMPv1 message. The decoded PDU
// is kept and Unload need not parse again.
bool SnmpMessage::Load(const std::uint8_t* data, std::size_t length)
{
    valid_ = false;
    length_ = 0;
    received_ = Pdu();
    holdsReceived_ = false;
    if (!data || length == 0 || length > kReceiveCapacity) return false;
    buffer_.assign(data, data + length);
    length_ = length;
    OctetStr community;
    valid_ = Decode(received_, community);
    if (valid_) {
        community_ = std::move(community);
        holdsReceived_ = true;
    }
    return valid_;
}

// A received message returns the copy kept by Load; a message built here is decoded from its own
// bytes.
bool SnmpMessage::Unload(Pdu& out, OctetStr& community) const
{
    if (!holdsReceived_) return Decode(out, community);
    out = received_;
    community = community_;
    return true;
}

bool SnmpMessage::Decode(Pdu& out, OctetStr& community) const
{
    PrepareLibrary();
    if (length_ == 0) return false;
    std::lock_guard lock(CodecLock());
    netsnmp_session session;
    InitSession(session, nullptr);
    // Zeroed, so that the deleter finds null pointers if parsing stops early.
    auto* raw = static_cast<netsnmp_pdu*>(std::calloc(1, sizeof(netsnmp_pdu)));
    if (!raw) return false;
    std::unique_ptr<netsnmp_pdu, PduDeleter> p(raw);
    // net-snmp may write into what it parses; give it a copy.
    std::vector<u_char> bytes(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length_));
    int rc = snmp_parse(nullptr, &session, p.get(), bytes.data(), bytes.size());
    // The parser also understands later protocol versions; only SNMPv1 goes on.
    if (rc != 0 || p->version != SNMP_VERSION_1) return false;
    switch (p->command) {
        case SNMP_MSG_GET:
        case SNMP_MSG_GETNEXT:
        case SNMP_MSG_RESPONSE:
        case SNMP_MSG_SET: break;
        default: return false;  // traps and later versions' PDUs are not ours
    }

    Pdu pdu(static_cast<std::uint8_t>(p->command), static_cast<std::int32_t>(p->reqid));
    pdu.SetErrorStatus(static_cast<std::int32_t>(p->errstat));
    pdu.SetErrorIndex(static_cast<std::int32_t>(p->errindex));
    std::size_t count = 0;
    // A first pass counts the bindings so that the list is reserved once.
    for (const netsnmp_variable_list* var = p->variables; var; var = var->next_variable) ++count;
    pdu.ReserveVbs(count);
    for (const netsnmp_variable_list* var = p->variables; var; var = var->next_variable) {
        Vb vb;
        if (!TakeVariable(var, vb)) {
            // The binding stays in the list as a null, so the positions of the others still agree
            // with the error index. The flag lets StoreAnswer refuse the whole answer.
            pdu.SetBindingsUnreadable(true);
            vb.SetNull();
        }
        pdu.AddVb(std::move(vb));
    }
    community = p->community ? OctetStr(p->community, p->community_len) : OctetStr();
    // Set after everything has been converted, so a failed decode leaves the caller's PDU alone.
    out = std::move(pdu);
    return true;
}

}  // namespace quorvel::admin::snmp
