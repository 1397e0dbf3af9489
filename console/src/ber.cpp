// BER encoding and decoding of SNMPv1 messages.
//
// The encoder measures the whole message first, with each object identifier
// written once into a scratch area as it is measured; after one check against
// the buffer, the bytes go out through a plain pointer, the identifiers and
// octet strings copied whole.
#include "quorvel/console/snmp_message.h"

#include <cstring>

namespace quorvel::console {

namespace {

constexpr SnmpResult kOk = SnmpResult::Ok;
constexpr SnmpResult kFailed = SnmpResult::Failed;

constexpr int kHighTagNumber = 0x1f;   // low five bits all set: the tag number follows in more bytes
constexpr int kLengthOneByte = 0x81;   // the length in the one byte after
constexpr int kLengthTwoBytes = 0x82;  // the length in the two bytes after, high byte first
constexpr int kMoreBytes = 0x80;       // more bytes of this sub-identifier follow
constexpr int kOidFirstArcs = 40;      // first byte of an identifier: first arc x 40 + second
constexpr int kMaxFirstArc = 2;
constexpr int kMaxLength = 0xffff;
// Scratch for a message's identifiers: what a sent message can hold, and room
// for the worst case of one more identifier before it is found too long.
constexpr int kOidScratch = 4 * kSnmpMaxSend;

std::uint8_t Byte(BerTag t) { return static_cast<std::uint8_t>(t); }

int IntegerSize(std::int32_t v)
{
    if (v >= -128 && v <= 127) return 1;
    if (v >= -32768 && v <= 32767) return 2;
    if (v >= -8388608 && v <= 8388607) return 3;
    return 4;
}

int LengthSize(int length) { return length < 128 ? 1 : (length < 256 ? 2 : 3); }

int Tlv(int content) { return 1 + LengthSize(content) + content; }

// The content bytes of an object identifier into `out` (room for 1 + 3 x
// (count - 2) bytes); their count, or -1 when it cannot be encoded. The first
// byte holds first x 40 + second, which reads back only while second < 40
// (under arc 2 as well: 2.40 would come back as 3.0).
int PutOidContent(std::uint8_t* out, const SnmpOid& oid)
{
    if (oid.count < 2 || !oid.ids) return -1;
    if (oid.ids[0] > kMaxFirstArc || oid.ids[1] >= kOidFirstArcs) return -1;
    std::uint8_t* p = out;
    *p++ = static_cast<std::uint8_t>(oid.ids[0] * kOidFirstArcs + oid.ids[1]);
    for (int i = 2; i < oid.count; ++i) {
        const unsigned v = oid.ids[i];
        if (v < 0x80) {
            *p++ = static_cast<std::uint8_t>(v);
        } else if (v < 0x4000) {
            p[0] = static_cast<std::uint8_t>(kMoreBytes | (v >> 7));
            p[1] = static_cast<std::uint8_t>(v & 0x7f);
            p += 2;
        } else {
            p[0] = static_cast<std::uint8_t>(kMoreBytes | (v >> 14));
            p[1] = static_cast<std::uint8_t>(kMoreBytes | ((v >> 7) & 0x7f));
            p[2] = static_cast<std::uint8_t>(v & 0x7f);
            p += 3;
        }
    }
    return static_cast<int>(p - out);
}

// The most content bytes an identifier of `count` sub-identifiers takes.
int OidRoom(int count) { return count < 2 ? 1 : 1 + 3 * (count - 2); }

// Writers for bytes already measured and checked against the buffer.
std::uint8_t* PutLength(std::uint8_t* p, int length)
{
    if (length < 128) {
        *p++ = static_cast<std::uint8_t>(length);
    } else if (length < 256) {
        *p++ = kLengthOneByte;
        *p++ = static_cast<std::uint8_t>(length);
    } else {
        *p++ = kLengthTwoBytes;
        *p++ = static_cast<std::uint8_t>(length >> 8);
        *p++ = static_cast<std::uint8_t>(length);
    }
    return p;
}

std::uint8_t* PutHeader(std::uint8_t* p, std::uint8_t tag, int length)
{
    *p++ = tag;
    return PutLength(p, length);
}

std::uint8_t* PutInteger(std::uint8_t* p, std::uint8_t tag, std::int32_t value)
{
    const int n = IntegerSize(value);
    *p++ = tag;
    *p++ = static_cast<std::uint8_t>(n);
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = n - 1; i >= 0; --i) *p++ = static_cast<std::uint8_t>(u >> (8 * i));
    return p;
}

std::uint8_t* PutBytes(std::uint8_t* p, std::uint8_t tag, const std::uint8_t* bytes, int length)
{
    p = PutHeader(p, tag, length);
    if (length) std::memcpy(p, bytes, static_cast<size_t>(length));
    return p + length;
}

// One var-bind as measured, with what the writing takes from it, so the bytes
// written are the bytes measured.
struct Measured {
    int name;  // content sizes
    int value;
    int content;
    int nameAt;  // where the identifiers' bytes lie in the scratch
    int valueAt;
    BerTag type;
    std::int32_t integer;
    const std::uint8_t* octets;
};

}  // namespace

bool IsIntegerTag(BerTag t)
{
    return t == BerTag::Boolean || t == BerTag::Integer || t == BerTag::Counter || t == BerTag::Gauge ||
           t == BerTag::TimeTicks;
}

bool IsOctetTag(BerTag t) { return t == BerTag::OctetString || t == BerTag::IpAddress || t == BerTag::Opaque; }

SnmpResult BerPutByte(BerCursor& c, std::uint8_t b)
{
    if (c.pos >= c.size) return kFailed;
    c.data[c.pos++] = b;
    return kOk;
}

SnmpResult BerPutLength(BerCursor& c, int length)
{
    if (length < 0 || length > kMaxLength) return kFailed;
    if (LengthSize(length) > c.size - c.pos) return kFailed;
    c.pos = static_cast<int>(PutLength(c.data + c.pos, length) - c.data);
    return kOk;
}

SnmpResult BerPutInteger(BerCursor& c, BerTag tag, std::int32_t value)
{
    if (2 + IntegerSize(value) > c.size - c.pos) return kFailed;
    c.pos = static_cast<int>(PutInteger(c.data + c.pos, Byte(tag), value) - c.data);
    return kOk;
}

SnmpResult BerPutOctets(BerCursor& c, BerTag tag, const std::uint8_t* bytes, int length)
{
    if (length < 0 || length > kMaxLength || (length && !bytes)) return kFailed;
    if (Tlv(length) > c.size - c.pos) return kFailed;
    c.pos = static_cast<int>(PutBytes(c.data + c.pos, Byte(tag), bytes, length) - c.data);
    return kOk;
}

SnmpResult BerPutNull(BerCursor& c)
{
    if (c.size - c.pos < 2) return kFailed;
    c.data[c.pos++] = Byte(BerTag::Null);
    c.data[c.pos++] = 0x00;
    return kOk;
}

SnmpResult BerPutOid(BerCursor& c, const SnmpOid& oid)
{
    // A sent message holds no identifier longer than itself.
    if (oid.count > kSnmpMaxSend + 1) return kFailed;
    std::uint8_t content[OidRoom(kSnmpMaxSend + 1)];
    int n = PutOidContent(content, oid);
    if (n < 0 || Tlv(n) > c.size - c.pos) return kFailed;
    c.pos = static_cast<int>(PutBytes(c.data + c.pos, Byte(BerTag::ObjectId), content, n) - c.data);
    return kOk;
}

SnmpResult SnmpEncode(SnmpRequest& req, std::uint8_t* buffer, int capacity, int& outLength)
{
    outLength = 0;
    const int count = req.varBindCount;
    if (count < 0 || count > kSnmpMaxVarBinds) return kFailed;

    // Measure, writing each identifier once into the scratch.
    std::uint8_t scratch[kOidScratch];
    int used = 0;
    auto putOid = [&](const SnmpOid& oid) {
        // Each sub-identifier after the first two takes a byte at least.
        if (oid.count > kSnmpMaxSend + 1) return -1;
        int n = PutOidContent(scratch + used, oid);
        if (n < 0) return -1;
        used += n;
        return used > kSnmpMaxSend ? -1 : n;  // a message that long is refused below anyway
    };
    Measured m[kSnmpMaxVarBinds];
    int list = 0;
    for (int i = 0; i < count; ++i) {
        const SnmpVarBind& vb = req.varBinds[i];
        if (!vb.name) return kFailed;
        m[i].type = vb.type;
        m[i].integer = vb.integer;
        m[i].nameAt = used;
        m[i].name = putOid(*vb.name);
        if (m[i].name < 0) return kFailed;
        if (IsIntegerTag(vb.type)) {
            m[i].value = IntegerSize(vb.integer);
        } else if (IsOctetTag(vb.type)) {
            m[i].value = vb.octets ? vb.octets->length : 0;
            m[i].octets = vb.octets ? vb.octets->bytes : nullptr;
            if (m[i].value && !m[i].octets) return kFailed;
        } else if (vb.type == BerTag::Null) {
            m[i].value = 0;
        } else if (vb.type == BerTag::ObjectId && vb.oid) {
            m[i].valueAt = used;
            m[i].value = putOid(*vb.oid);
            if (m[i].value < 0) return kFailed;
        } else {
            return kFailed;
        }
        m[i].content = Tlv(m[i].name) + Tlv(m[i].value);
        if (m[i].content > kMaxLength) return kFailed;
        req.varBinds[i].encodedLength = static_cast<std::uint16_t>(m[i].content);
        list += Tlv(m[i].content);
        if (list > kSnmpMaxSend) return kFailed;
    }
    const auto version = static_cast<std::int32_t>(req.version);
    const auto status = static_cast<std::int32_t>(req.errorStatus);
    const auto index = static_cast<std::int32_t>(req.errorIndex);
    const int community = req.community.length;
    const std::uint8_t* communityBytes = req.community.bytes;
    if (community && !communityBytes) return kFailed;
    const int pdu = 2 + IntegerSize(req.requestId) + 2 + IntegerSize(status) + 2 + IntegerSize(index) + Tlv(list);
    const int message = 2 + IntegerSize(version) + Tlv(community) + Tlv(pdu);
    const int total = Tlv(message);
    if (total > capacity || total > kSnmpMaxSend) return kFailed;

    // Write: every size is known and the whole fits.
    const std::uint8_t sequence = Byte(BerTag::Sequence);
    const std::uint8_t integer = Byte(BerTag::Integer);
    std::uint8_t* p = PutHeader(buffer, sequence, message);
    p = PutInteger(p, integer, version);
    p = PutBytes(p, Byte(BerTag::OctetString), communityBytes, community);
    p = PutHeader(p, static_cast<std::uint8_t>(kPduTagBase + static_cast<int>(req.pduType)), pdu);
    p = PutInteger(p, integer, req.requestId);
    p = PutInteger(p, integer, status);
    p = PutInteger(p, integer, index);
    p = PutHeader(p, sequence, list);
    for (int i = 0; i < count; ++i) {
        const Measured& vb = m[i];
        p = PutHeader(p, sequence, vb.content);
        p = PutBytes(p, Byte(BerTag::ObjectId), scratch + vb.nameAt, vb.name);
        if (IsIntegerTag(vb.type))
            p = PutInteger(p, Byte(vb.type), vb.integer);
        else if (IsOctetTag(vb.type))
            p = PutBytes(p, Byte(vb.type), vb.octets, vb.value);
        else if (vb.type == BerTag::Null)
            p = PutHeader(p, Byte(BerTag::Null), 0);
        else
            p = PutBytes(p, Byte(BerTag::ObjectId), scratch + vb.valueAt, vb.value);
    }
    outLength = static_cast<int>(p - buffer);
    return kOk;
}

namespace {

// The reading side: a cursor over the bytes left in the enclosing TLV.
struct In {
    const std::uint8_t* p;
    const std::uint8_t* end;
};

inline bool ReadTag(In& in, int& tag)
{
    if (in.p >= in.end) return false;
    tag = *in.p++;
    return (tag & kHighTagNumber) != kHighTagNumber;
}

// A length in the 0x81 or 0x82 form.
bool ReadLongLength(In& in, int& length)
{
    if (in.p >= in.end) return false;
    const int b = *in.p++;
    if (b == kLengthOneByte) {
        if (in.p >= in.end) return false;
        length = *in.p++;
    } else if (b == kLengthTwoBytes) {
        if (in.end - in.p < 2) return false;
        length = (in.p[0] << 8) | in.p[1];
        in.p += 2;
    } else {
        return false;
    }
    return length <= in.end - in.p;
}

// A length: short form, 0x81 or 0x82; a value may not run past its parent or
// the bytes received.
inline bool ReadLength(In& in, int& length)
{
    if (in.p < in.end && *in.p < 0x80) {
        length = *in.p++;
        return length <= in.end - in.p;
    }
    return ReadLongLength(in, length);
}

inline bool Expect(In& in, BerTag want)
{
    int tag;
    return ReadTag(in, tag) && tag == static_cast<int>(want);
}

// An integer of 1 to 4 bytes, high byte first.
inline bool ReadIntegerBytes(In& in, std::uint32_t& u, int& n)
{
    if (!ReadLength(in, n) || n < 1 || n > 4) return false;
    u = 0;
    for (int i = 0; i < n; ++i) u = (u << 8) | in.p[i];
    in.p += n;
    return true;
}

inline bool ReadUnsigned(In& in, std::uint32_t& value)
{
    int n;
    return ReadIntegerBytes(in, value, n);
}

inline bool ReadSigned(In& in, std::int32_t& value)
{
    std::uint32_t u;
    int n;
    if (!ReadIntegerBytes(in, u, n)) return false;
    if (n < 4 && (u & (1u << (8 * n - 1)))) u |= ~0u << (8 * n);
    value = static_cast<std::int32_t>(u);
    return true;
}

inline bool ReadOctets(In& in, SnmpOctets& out)
{
    int n;
    if (!ReadLength(in, n)) return false;
    out.length = static_cast<std::uint16_t>(n);
    out.capacity = static_cast<std::uint16_t>(n);
    out.bytes = const_cast<std::uint8_t*>(in.p);
    in.p += n;
    return true;
}

// The rest of a sub-identifier whose first byte, already in `v`, had more
// bytes to follow: at most three bytes in all, and at most 65535.
bool ReadMoreSubId(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& v)
{
    v &= 0x7f;
    for (int bytes = 1;; ++bytes) {
        if (p >= end || bytes == 3) return false;
        const std::uint32_t b = *p++;
        v = (v << 7) | (b & 0x7f);
        if (v > 65535) return false;
        if (!(b & kMoreBytes)) return true;
    }
}

// The content of an identifier: its first byte, checked, into the first two arcs.
inline bool ReadFirstArcs(In& in, const std::uint8_t*& p, const std::uint8_t*& end, SnmpOid& out)
{
    int n;
    if (!ReadLength(in, n) || n < 1) return false;
    p = in.p;
    end = p + n;
    in.p = end;
    const int first = *p++;
    if (first >= kOidFirstArcs * (kMaxFirstArc + 1)) return false;  // no arcs that were written give it
    if (out.capacity < 2) return false;
    out.ids[0] = static_cast<std::uint16_t>(first / kOidFirstArcs);
    out.ids[1] = static_cast<std::uint16_t>(first % kOidFirstArcs);
    return true;
}

// An object identifier into `out`, within its capacity.
bool ReadOid(In& in, SnmpOid& out)
{
    const std::uint8_t *p, *end;
    if (!ReadFirstArcs(in, p, end, out)) return false;
    int count = 2;
    while (p < end) {
        std::uint32_t v = *p++;
        if (v >= kMoreBytes && !ReadMoreSubId(p, end, v)) return false;
        if (count >= out.capacity) return false;
        out.ids[count++] = static_cast<std::uint16_t>(v);
    }
    out.count = static_cast<std::uint16_t>(count);
    return true;
}

// A var-bind's name: it must be `asked`, sub-identifier for sub-identifier,
// and no longer; the reading stops at the first difference.
bool ReadName(In& in, const SnmpOid& asked)
{
    const int count = asked.count;
    if (count < 2 || count > kSnmpScratchOid) return false;
    std::uint16_t arcs[2];
    SnmpOid first{0, 2, arcs};
    const std::uint8_t *p, *end;
    if (!ReadFirstArcs(in, p, end, first) || arcs[0] != asked.ids[0] || arcs[1] != asked.ids[1]) return false;
    const int rest = count - 2;
    if (end - p == rest) {
        // As many bytes as sub-identifiers: equal only when each byte is one
        // sub-identifier (no continuation bit) and matches; compared in one sweep.
        unsigned any = 0, diff = 0;
        for (int k = 0; k < rest; ++k) {
            any |= p[k];
            diff |= p[k] ^ asked.ids[k + 2];
        }
        return !(any & kMoreBytes) && !diff;
    }
    for (int k = 2; k < count; ++k) {
        if (p >= end) return false;
        std::uint32_t v = *p++;
        if (v >= kMoreBytes && !ReadMoreSubId(p, end, v)) return false;
        if (v != asked.ids[k]) return false;
    }
    return p == end;
}

SnmpResult Result(bool ok) { return ok ? kOk : kFailed; }

// Runs a reader over a BerReader's bytes, and moves the reader on.
template <class F>
SnmpResult Over(BerReader& r, F&& read)
{
    In in{r.data + r.pos, r.data + r.end};
    const bool ok = read(in);
    r.pos = static_cast<int>(in.p - r.data);
    return Result(ok);
}

}  // namespace

SnmpResult BerGetTag(BerReader& r, int& tag)
{
    return Over(r, [&](In& in) { return ReadTag(in, tag); });
}

SnmpResult BerGetLength(BerReader& r, int& length)
{
    return Over(r, [&](In& in) { return ReadLength(in, length); });
}

SnmpResult BerGetUnsigned(BerReader& r, std::uint32_t& value)
{
    return Over(r, [&](In& in) { return ReadUnsigned(in, value); });
}

SnmpResult BerGetInteger(BerReader& r, std::int32_t& value)
{
    return Over(r, [&](In& in) { return ReadSigned(in, value); });
}

SnmpResult BerGetOctets(BerReader& r, SnmpOctets& out)
{
    return Over(r, [&](In& in) { return ReadOctets(in, out); });
}

SnmpResult BerGetOid(BerReader& r, SnmpOid& out)
{
    return Over(r, [&](In& in) { return ReadOid(in, out); });
}

namespace {

// The message up to its PDU's contents, shared by the peek and the decoder.
bool ReadHead(In& in, std::uint32_t& version, SnmpOctets& community, int& pduTag, int& pduLength)
{
    int len;
    if (!Expect(in, BerTag::Sequence) || !ReadLength(in, len)) return false;
    in.end = in.p + len;
    if (!Expect(in, BerTag::Integer) || !ReadUnsigned(in, version)) return false;
    if (!Expect(in, BerTag::OctetString) || !ReadOctets(in, community)) return false;
    return ReadTag(in, pduTag) && ReadLength(in, pduLength);
}

}  // namespace

SnmpResult SnmpPeekRequestId(const std::uint8_t* datagram, int length, std::int32_t& id)
{
    if (length > kSnmpMaxReceive || length < 2) return kFailed;
    In in{datagram, datagram + length};
    std::uint32_t version, u;
    SnmpOctets community;
    int tag, pduLength;
    if (!ReadHead(in, version, community, tag, pduLength)) return kFailed;
    if (!Expect(in, BerTag::Integer) || !ReadUnsigned(in, u)) return kFailed;
    id = static_cast<std::int32_t>(u);
    return kOk;
}

SnmpResult SnmpDecode(SnmpRequest& req, const std::uint8_t* datagram, int length)
{
    if (length < 2 || length > kSnmpMaxReceive) return kFailed;
    std::memcpy(req.reply, datagram, static_cast<size_t>(length));
    req.replyLength = length;
    In in{req.reply, req.reply + length};
    std::uint32_t version, id, status, index;
    int tag, len;
    if (!ReadHead(in, version, req.replyCommunity, tag, len)) return kFailed;
    in.end = in.p + len;
    const auto pduType = static_cast<SnmpPdu>(tag & kHighTagNumber);
    if (!Expect(in, BerTag::Integer) || !ReadUnsigned(in, id)) return kFailed;
    if (!Expect(in, BerTag::Integer) || !ReadUnsigned(in, status)) return kFailed;
    if (!Expect(in, BerTag::Integer) || !ReadUnsigned(in, index)) return kFailed;
    if (!Expect(in, BerTag::Sequence) || !ReadLength(in, len)) return kFailed;
    in.end = in.p + len;

    // Decode into scratch first, so a refused reply leaves the request as it was.
    struct Decoded {
        BerTag type;
        std::int32_t integer;
        SnmpOctets octets;
    } decoded[kSnmpMaxVarBinds];
    int count = 0;
    while (in.p < in.end) {
        if (count >= req.varBindCount) return kFailed;  // more var-binds than asked
        if (!Expect(in, BerTag::Sequence) || !ReadLength(in, len)) return kFailed;
        In vb{in.p, in.p + len};
        in.p += len;
        // The name is the one asked at this position.
        const SnmpOid* asked = req.varBinds[count].name;
        if (!asked || !Expect(vb, BerTag::ObjectId) || !ReadName(vb, *asked)) return kFailed;
        Decoded& d = decoded[count];
        d.integer = 0;
        d.octets = SnmpOctets{};
        if (!ReadTag(vb, tag)) return kFailed;
        d.type = static_cast<BerTag>(tag);
        bool ok;
        if (IsIntegerTag(d.type)) {
            ok = ReadSigned(vb, d.integer);
        } else if (IsOctetTag(d.type)) {
            ok = ReadOctets(vb, d.octets);
        } else if (d.type == BerTag::ObjectId) {
            SnmpOid& v = req.replyOids[count];
            v.ids = req.replyOidIds[count];
            v.capacity = kSnmpScratchOid;
            ok = ReadOid(vb, v);
        } else if (d.type == BerTag::Null) {
            ok = ReadLength(vb, len) && len == 0;
        } else {
            ok = false;
        }
        if (!ok || vb.p != vb.end) return kFailed;
        ++count;
    }
    req.version = version;
    req.pduType = pduType;
    req.requestId = static_cast<std::int32_t>(id);
    req.errorStatus = status;
    req.errorIndex = index;
    for (int i = 0; i < count; ++i) {
        SnmpVarBind& vb = req.varBinds[i];
        vb.type = decoded[i].type;
        vb.integer = decoded[i].integer;
        if (IsOctetTag(vb.type)) {
            req.replyOctets[i] = decoded[i].octets;
            vb.octets = &req.replyOctets[i];
        } else if (vb.type == BerTag::ObjectId) {
            vb.oid = &req.replyOids[i];
        }
    }
    // Positions the reply did not fill read as NULL, so the callers' type checks fail.
    for (int i = count; i < req.varBindCount; ++i) req.varBinds[i].type = BerTag::Null;
    return kOk;
}

}  // namespace quorvel::console
