// BER encoding and decoding of SNMPv1 messages.
#include "quorvel/console/snmp.h"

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
constexpr int kMaxLength = 0xffff;

bool Failed(SnmpResult r) { return r != kOk; }

std::uint8_t Byte(BerTag t) { return static_cast<std::uint8_t>(t); }

int IntegerSize(std::int32_t v)
{
    if (v >= -128 && v <= 127) return 1;
    if (v >= -32768 && v <= 32767) return 2;
    if (v >= -8388608 && v <= 8388607) return 3;
    return 4;
}

int LengthSize(int length) { return length < 128 ? 1 : (length < 256 ? 2 : 3); }

int SubIdSize(std::uint32_t v) { return v <= 127 ? 1 : (v <= 16383 ? 2 : 3); }

// Content size of an object identifier, or -1 when it cannot be encoded.
int OidContentSize(const SnmpOid& oid)
{
    if (oid.count < 2 || !oid.ids) return -1;
    if (oid.ids[0] > 2 || oid.ids[1] >= kOidFirstArcs + (oid.ids[0] == 2 ? 176 : 0)) return -1;
    int n = 1;
    for (int i = 2; i < oid.count; ++i) n += SubIdSize(oid.ids[i]);
    return n;
}

// Size of a TLV's value part for one var-bind's value, -1 on failure.
int ValueContentSize(const SnmpVarBind& vb)
{
    if (IsIntegerTag(vb.type)) return IntegerSize(vb.integer);
    if (IsOctetTag(vb.type)) return vb.octets ? vb.octets->length : 0;
    if (vb.type == BerTag::Null) return 0;
    if (vb.type == BerTag::ObjectId) return vb.oid ? OidContentSize(*vb.oid) : -1;
    return -1;
}

int Tlv(int content) { return 1 + LengthSize(content) + content; }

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
    if (length < 128) return BerPutByte(c, static_cast<std::uint8_t>(length));
    if (length < 256) {
        if (Failed(BerPutByte(c, kLengthOneByte))) return kFailed;
        return BerPutByte(c, static_cast<std::uint8_t>(length));
    }
    if (Failed(BerPutByte(c, kLengthTwoBytes)) || Failed(BerPutByte(c, static_cast<std::uint8_t>(length >> 8))))
        return kFailed;
    return BerPutByte(c, static_cast<std::uint8_t>(length));
}

SnmpResult BerPutInteger(BerCursor& c, BerTag tag, std::int32_t value)
{
    int n = IntegerSize(value);
    if (Failed(BerPutByte(c, Byte(tag))) || Failed(BerPutLength(c, n))) return kFailed;
    auto u = static_cast<std::uint32_t>(value);
    for (int i = n - 1; i >= 0; --i)
        if (Failed(BerPutByte(c, static_cast<std::uint8_t>(u >> (8 * i))))) return kFailed;
    return kOk;
}

SnmpResult BerPutOctets(BerCursor& c, BerTag tag, const std::uint8_t* bytes, int length)
{
    if (Failed(BerPutByte(c, Byte(tag))) || Failed(BerPutLength(c, length))) return kFailed;
    if (length > c.size - c.pos) return kFailed;
    if (length) std::memcpy(c.data + c.pos, bytes, static_cast<size_t>(length));
    c.pos += length;
    return kOk;
}

SnmpResult BerPutNull(BerCursor& c)
{
    if (Failed(BerPutByte(c, Byte(BerTag::Null)))) return kFailed;
    return BerPutByte(c, 0x00);
}

SnmpResult BerPutOid(BerCursor& c, const SnmpOid& oid)
{
    int n = OidContentSize(oid);
    if (n < 0) return kFailed;
    if (Failed(BerPutByte(c, Byte(BerTag::ObjectId))) || Failed(BerPutLength(c, n))) return kFailed;
    if (Failed(BerPutByte(c, static_cast<std::uint8_t>(oid.ids[0] * kOidFirstArcs + oid.ids[1])))) return kFailed;
    for (int i = 2; i < oid.count; ++i) {
        std::uint32_t v = oid.ids[i];
        int s = SubIdSize(v);
        for (int k = s - 1; k >= 0; --k) {
            auto b = static_cast<std::uint8_t>((v >> (7 * k)) & 0x7f);
            if (k) b |= kMoreBytes;
            if (Failed(BerPutByte(c, b))) return kFailed;
        }
    }
    return kOk;
}

SnmpResult SnmpEncode(SnmpRequest& req, std::uint8_t* buffer, int capacity, int& outLength)
{
    outLength = 0;
    if (req.varBindCount < 0 || req.varBindCount > kSnmpMaxVarBinds) return kFailed;
    int list = 0;
    for (int i = 0; i < req.varBindCount; ++i) {
        SnmpVarBind& vb = req.varBinds[i];
        if (!vb.name) return kFailed;
        int name = OidContentSize(*vb.name);
        int value = ValueContentSize(vb);
        if (name < 0 || value < 0) return kFailed;
        int content = Tlv(name) + Tlv(value);
        if (content > kMaxLength) return kFailed;
        vb.encodedLength = static_cast<std::uint16_t>(content);
        list += Tlv(content);
        if (list > kSnmpMaxSend) return kFailed;
    }
    int pdu = Tlv(IntegerSize(req.requestId)) + Tlv(IntegerSize(static_cast<std::int32_t>(req.errorStatus))) +
              Tlv(IntegerSize(static_cast<std::int32_t>(req.errorIndex))) + Tlv(list);
    int message = Tlv(IntegerSize(static_cast<std::int32_t>(req.version))) + Tlv(req.community.length) + Tlv(pdu);
    if (Tlv(message) > capacity || Tlv(message) > kSnmpMaxSend) return kFailed;

    BerCursor c{buffer, capacity, 0};
    const std::uint8_t sequence = Byte(BerTag::Sequence);
    if (Failed(BerPutByte(c, sequence)) || Failed(BerPutLength(c, message))) return kFailed;
    if (Failed(BerPutInteger(c, BerTag::Integer, static_cast<std::int32_t>(req.version)))) return kFailed;
    if (Failed(BerPutOctets(c, BerTag::OctetString, req.community.bytes, req.community.length))) return kFailed;
    if (Failed(BerPutByte(c, static_cast<std::uint8_t>(kPduTagBase + static_cast<int>(req.pduType)))) ||
        Failed(BerPutLength(c, pdu)))
        return kFailed;
    if (Failed(BerPutInteger(c, BerTag::Integer, req.requestId))) return kFailed;
    if (Failed(BerPutInteger(c, BerTag::Integer, static_cast<std::int32_t>(req.errorStatus)))) return kFailed;
    if (Failed(BerPutInteger(c, BerTag::Integer, static_cast<std::int32_t>(req.errorIndex)))) return kFailed;
    if (Failed(BerPutByte(c, sequence)) || Failed(BerPutLength(c, list))) return kFailed;
    for (int i = 0; i < req.varBindCount; ++i) {
        SnmpVarBind& vb = req.varBinds[i];
        if (Failed(BerPutByte(c, sequence)) || Failed(BerPutLength(c, vb.encodedLength))) return kFailed;
        if (Failed(BerPutOid(c, *vb.name))) return kFailed;
        SnmpResult r;
        if (IsIntegerTag(vb.type))
            r = BerPutInteger(c, vb.type, vb.integer);
        else if (IsOctetTag(vb.type))
            r = BerPutOctets(c, vb.type, vb.octets ? vb.octets->bytes : nullptr, vb.octets ? vb.octets->length : 0);
        else if (vb.type == BerTag::Null)
            r = BerPutNull(c);
        else
            r = BerPutOid(c, *vb.oid);
        if (Failed(r)) return kFailed;
    }
    outLength = c.pos;
    return kOk;
}

SnmpResult BerGetTag(BerReader& r, int& tag)
{
    if (r.pos >= r.end) return kFailed;
    tag = r.data[r.pos++];
    if ((tag & kHighTagNumber) == kHighTagNumber) return kFailed;
    return kOk;
}

SnmpResult BerGetLength(BerReader& r, int& length)
{
    if (r.pos >= r.end) return kFailed;
    int b = r.data[r.pos++];
    if (b < 0x80) {
        length = b;
    } else if (b == kLengthOneByte) {
        if (r.pos >= r.end) return kFailed;
        length = r.data[r.pos++];
    } else if (b == kLengthTwoBytes) {
        if (r.end - r.pos < 2) return kFailed;
        length = (r.data[r.pos] << 8) | r.data[r.pos + 1];
        r.pos += 2;
    } else {
        return kFailed;
    }
    // A value may not run past its parent or the bytes received.
    if (length > r.end - r.pos) return kFailed;
    return kOk;
}

namespace {

SnmpResult GetIntegerBytes(BerReader& r, std::uint32_t& u, int& n)
{
    if (Failed(BerGetLength(r, n))) return kFailed;
    if (n < 1 || n > 4) return kFailed;
    u = 0;
    for (int i = 0; i < n; ++i) u = (u << 8) | r.data[r.pos++];
    return kOk;
}

SnmpResult Expect(BerReader& r, BerTag want)
{
    int tag;
    if (Failed(BerGetTag(r, tag)) || tag != static_cast<int>(want)) return kFailed;
    return kOk;
}

}  // namespace

SnmpResult BerGetUnsigned(BerReader& r, std::uint32_t& value)
{
    int n;
    return GetIntegerBytes(r, value, n);
}

SnmpResult BerGetInteger(BerReader& r, std::int32_t& value)
{
    std::uint32_t u;
    int n;
    if (Failed(GetIntegerBytes(r, u, n))) return kFailed;
    if (n < 4 && (u & (1u << (8 * n - 1)))) u |= ~0u << (8 * n);
    value = static_cast<std::int32_t>(u);
    return kOk;
}

SnmpResult BerGetOctets(BerReader& r, SnmpOctets& out)
{
    int n;
    if (Failed(BerGetLength(r, n))) return kFailed;
    out.length = static_cast<std::uint16_t>(n);
    out.capacity = static_cast<std::uint16_t>(n);
    out.bytes = const_cast<std::uint8_t*>(r.data + r.pos);
    r.pos += n;
    return kOk;
}

SnmpResult BerGetOid(BerReader& r, SnmpOid& out)
{
    int n;
    if (Failed(BerGetLength(r, n))) return kFailed;
    if (n < 1) return kFailed;
    int end = r.pos + n;
    int first = r.data[r.pos++];
    if (out.capacity < 2) return kFailed;
    out.ids[0] = static_cast<std::uint16_t>(first / kOidFirstArcs);
    out.ids[1] = static_cast<std::uint16_t>(first % kOidFirstArcs);
    int count = 2;
    while (r.pos < end) {
        std::uint32_t v = 0;
        int b;
        int bytes = 0;
        do {
            if (r.pos >= end) return kFailed;
            b = r.data[r.pos++];
            v = (v << 7) | (b & 0x7f);
            if (++bytes > 3 || v > 65535) return kFailed;
        } while (b & kMoreBytes);
        if (count >= out.capacity) return kFailed;
        out.ids[count++] = static_cast<std::uint16_t>(v);
    }
    out.count = static_cast<std::uint16_t>(count);
    return kOk;
}

SnmpResult SnmpPeekRequestId(const std::uint8_t* datagram, int length, std::int32_t& id)
{
    if (length > kSnmpMaxReceive || length < 2) return kFailed;
    BerReader r{datagram, length, 0};
    int len, tag;
    std::uint32_t u;
    SnmpOctets skip;
    if (Failed(Expect(r, BerTag::Sequence)) || Failed(BerGetLength(r, len))) return kFailed;
    r.end = r.pos + len;
    if (Failed(Expect(r, BerTag::Integer)) || Failed(BerGetUnsigned(r, u))) return kFailed;
    if (Failed(Expect(r, BerTag::OctetString)) || Failed(BerGetOctets(r, skip))) return kFailed;
    if (Failed(BerGetTag(r, tag)) || Failed(BerGetLength(r, len))) return kFailed;
    if (Failed(Expect(r, BerTag::Integer)) || Failed(BerGetUnsigned(r, u))) return kFailed;
    id = static_cast<std::int32_t>(u);
    return kOk;
}

SnmpResult SnmpDecode(SnmpRequest& req, const std::uint8_t* datagram, int length)
{
    if (length < 2 || length > kSnmpMaxReceive) return kFailed;
    std::memcpy(req.reply, datagram, static_cast<size_t>(length));
    req.replyLength = length;
    BerReader r{req.reply, length, 0};
    int len, tag;
    std::uint32_t u;
    if (Failed(Expect(r, BerTag::Sequence)) || Failed(BerGetLength(r, len))) return kFailed;
    r.end = r.pos + len;
    if (Failed(Expect(r, BerTag::Integer)) || Failed(BerGetUnsigned(r, u))) return kFailed;
    std::uint32_t version = u;
    if (Failed(Expect(r, BerTag::OctetString)) || Failed(BerGetOctets(r, req.replyCommunity))) return kFailed;
    if (Failed(BerGetTag(r, tag)) || Failed(BerGetLength(r, len))) return kFailed;
    auto pduType = static_cast<SnmpPdu>(tag & kHighTagNumber);
    r.end = r.pos + len;
    std::uint32_t id, status, index;
    if (Failed(Expect(r, BerTag::Integer)) || Failed(BerGetUnsigned(r, id))) return kFailed;
    if (Failed(Expect(r, BerTag::Integer)) || Failed(BerGetUnsigned(r, status))) return kFailed;
    if (Failed(Expect(r, BerTag::Integer)) || Failed(BerGetUnsigned(r, index))) return kFailed;
    if (Failed(Expect(r, BerTag::Sequence)) || Failed(BerGetLength(r, len))) return kFailed;
    int listEnd = r.pos + len;
    r.end = listEnd;

    // Decode into scratch first, so a refused reply leaves the request as it was.
    struct Decoded {
        BerTag type;
        std::int32_t integer;
        SnmpOctets octets;
    } decoded[kSnmpMaxVarBinds];
    int count = 0;
    while (r.pos < listEnd) {
        if (count >= req.varBindCount) return kFailed;  // more var-binds than asked
        if (Failed(Expect(r, BerTag::Sequence)) || Failed(BerGetLength(r, len))) return kFailed;
        BerReader vb{req.reply, r.pos + len, r.pos};
        r.pos += len;
        SnmpOid& name = req.replyNames[count];
        name.ids = req.replyNameIds[count];
        name.capacity = kSnmpScratchOid;
        name.count = 0;
        if (Failed(Expect(vb, BerTag::ObjectId)) || Failed(BerGetOid(vb, name))) return kFailed;
        const SnmpOid* asked = req.varBinds[count].name;
        if (!asked || asked->count != name.count ||
            std::memcmp(asked->ids, name.ids, sizeof(std::uint16_t) * name.count) != 0)
            return kFailed;
        Decoded& d = decoded[count];
        d.integer = 0;
        d.octets = SnmpOctets{};
        if (Failed(BerGetTag(vb, tag))) return kFailed;
        d.type = static_cast<BerTag>(tag);
        if (IsIntegerTag(d.type)) {
            if (Failed(BerGetInteger(vb, d.integer))) return kFailed;
        } else if (IsOctetTag(d.type)) {
            if (Failed(BerGetOctets(vb, d.octets))) return kFailed;
        } else if (d.type == BerTag::ObjectId) {
            SnmpOid& v = req.replyOids[count];
            v.ids = req.replyOidIds[count];
            v.capacity = kSnmpScratchOid;
            if (Failed(BerGetOid(vb, v))) return kFailed;
        } else if (d.type == BerTag::Null) {
            if (Failed(BerGetLength(vb, len)) || len != 0) return kFailed;
        } else {
            return kFailed;
        }
        if (vb.pos != vb.end) return kFailed;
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
