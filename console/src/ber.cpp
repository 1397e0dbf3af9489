// BER encoding and decoding of SNMPv1 messages.
#include "quorvel/console/snmp.h"

#include <cstring>

namespace quorvel::console {

namespace {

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
    if (oid.ids[0] > 2 || oid.ids[1] >= 40 + (oid.ids[0] == 2 ? 176 : 0)) return -1;
    int n = 1;
    for (int i = 2; i < oid.count; ++i) n += SubIdSize(oid.ids[i]);
    return n;
}

bool IsIntegerTag(int t) { return t == 1 || t == 2 || t == 65 || t == 66 || t == 67; }
bool IsOctetTag(int t) { return t == 4 || t == 64 || t == 68; }

// Size of a TLV's value part for one var-bind's value, -1 on failure.
int ValueContentSize(const SnmpVarBind& vb)
{
    if (IsIntegerTag(vb.type)) return IntegerSize(vb.integer);
    if (IsOctetTag(vb.type)) return vb.octets ? vb.octets->length : 0;
    if (vb.type == 5) return 0;
    if (vb.type == 6) return vb.oid ? OidContentSize(*vb.oid) : -1;
    return -1;
}

int Tlv(int content) { return 1 + LengthSize(content) + content; }

}  // namespace

int BerPutByte(BerCursor& c, std::uint8_t b)
{
    if (c.pos >= c.size) return 5;
    c.data[c.pos++] = b;
    return 0;
}

int BerPutLength(BerCursor& c, int length)
{
    if (length < 0 || length > 0xffff) return 5;
    if (length < 128) return BerPutByte(c, static_cast<std::uint8_t>(length));
    if (length < 256) {
        if (BerPutByte(c, 0x81)) return 5;
        return BerPutByte(c, static_cast<std::uint8_t>(length));
    }
    if (BerPutByte(c, 0x82) || BerPutByte(c, static_cast<std::uint8_t>(length >> 8))) return 5;
    return BerPutByte(c, static_cast<std::uint8_t>(length));
}

int BerPutInteger(BerCursor& c, int tag, std::int32_t value)
{
    int n = IntegerSize(value);
    if (BerPutByte(c, static_cast<std::uint8_t>(tag)) || BerPutLength(c, n)) return 5;
    auto u = static_cast<std::uint32_t>(value);
    for (int i = n - 1; i >= 0; --i)
        if (BerPutByte(c, static_cast<std::uint8_t>(u >> (8 * i)))) return 5;
    return 0;
}

int BerPutOctets(BerCursor& c, int tag, const std::uint8_t* bytes, int length)
{
    if (BerPutByte(c, static_cast<std::uint8_t>(tag)) || BerPutLength(c, length)) return 5;
    if (length > c.size - c.pos) return 5;
    if (length) std::memcpy(c.data + c.pos, bytes, static_cast<size_t>(length));
    c.pos += length;
    return 0;
}

int BerPutNull(BerCursor& c)
{
    if (BerPutByte(c, 0x05)) return 5;
    return BerPutByte(c, 0x00);
}

int BerPutOid(BerCursor& c, const SnmpOid& oid)
{
    int n = OidContentSize(oid);
    if (n < 0) return 5;
    if (BerPutByte(c, 0x06) || BerPutLength(c, n)) return 5;
    if (BerPutByte(c, static_cast<std::uint8_t>(oid.ids[0] * 40 + oid.ids[1]))) return 5;
    for (int i = 2; i < oid.count; ++i) {
        std::uint32_t v = oid.ids[i];
        int s = SubIdSize(v);
        for (int k = s - 1; k >= 0; --k) {
            auto b = static_cast<std::uint8_t>((v >> (7 * k)) & 0x7f);
            if (k) b |= 0x80;
            if (BerPutByte(c, b)) return 5;
        }
    }
    return 0;
}

int SnmpEncode(SnmpRequest& req, std::uint8_t* buffer, int capacity, int& outLength)
{
    outLength = 0;
    if (req.varBindCount < 0 || req.varBindCount > kSnmpMaxVarBinds) return 5;
    int list = 0;
    for (int i = 0; i < req.varBindCount; ++i) {
        SnmpVarBind& vb = req.varBinds[i];
        if (!vb.name) return 5;
        int name = OidContentSize(*vb.name);
        int value = ValueContentSize(vb);
        if (name < 0 || value < 0) return 5;
        int content = Tlv(name) + Tlv(value);
        if (content > 0xffff) return 5;
        vb.encodedLength = static_cast<std::uint16_t>(content);
        list += Tlv(content);
        if (list > kSnmpMaxSend) return 5;
    }
    int pdu = Tlv(IntegerSize(req.requestId)) + Tlv(IntegerSize(static_cast<std::int32_t>(req.errorStatus))) +
              Tlv(IntegerSize(static_cast<std::int32_t>(req.errorIndex))) + Tlv(list);
    int message = Tlv(IntegerSize(static_cast<std::int32_t>(req.version))) + Tlv(req.community.length) + Tlv(pdu);
    if (Tlv(message) > capacity || Tlv(message) > kSnmpMaxSend) return 5;

    BerCursor c{buffer, capacity, 0};
    if (BerPutByte(c, 0x30) || BerPutLength(c, message)) return 5;
    if (BerPutInteger(c, 2, static_cast<std::int32_t>(req.version))) return 5;
    if (BerPutOctets(c, 4, req.community.bytes, req.community.length)) return 5;
    if (BerPutByte(c, static_cast<std::uint8_t>(0xA0 + req.pduType)) || BerPutLength(c, pdu)) return 5;
    if (BerPutInteger(c, 2, req.requestId)) return 5;
    if (BerPutInteger(c, 2, static_cast<std::int32_t>(req.errorStatus))) return 5;
    if (BerPutInteger(c, 2, static_cast<std::int32_t>(req.errorIndex))) return 5;
    if (BerPutByte(c, 0x30) || BerPutLength(c, list)) return 5;
    for (int i = 0; i < req.varBindCount; ++i) {
        SnmpVarBind& vb = req.varBinds[i];
        if (BerPutByte(c, 0x30) || BerPutLength(c, vb.encodedLength)) return 5;
        if (BerPutOid(c, *vb.name)) return 5;
        int r;
        if (IsIntegerTag(vb.type))
            r = BerPutInteger(c, vb.type, vb.integer);
        else if (IsOctetTag(vb.type))
            r = BerPutOctets(c, vb.type, vb.octets ? vb.octets->bytes : nullptr, vb.octets ? vb.octets->length : 0);
        else if (vb.type == 5)
            r = BerPutNull(c);
        else
            r = BerPutOid(c, *vb.oid);
        if (r) return 5;
    }
    outLength = c.pos;
    return 0;
}

int BerGetTag(BerReader& r, int& tag)
{
    if (r.pos >= r.end) return 5;
    tag = r.data[r.pos++];
    if ((tag & 0x1f) == 0x1f) return 5;
    return 0;
}

int BerGetLength(BerReader& r, int& length)
{
    if (r.pos >= r.end) return 5;
    int b = r.data[r.pos++];
    if (b < 0x80) {
        length = b;
    } else if (b == 0x81) {
        if (r.pos >= r.end) return 5;
        length = r.data[r.pos++];
    } else if (b == 0x82) {
        if (r.end - r.pos < 2) return 5;
        length = (r.data[r.pos] << 8) | r.data[r.pos + 1];
        r.pos += 2;
    } else {
        return 5;
    }
    // A value may not run past its parent or the bytes received.
    if (length > r.end - r.pos) return 5;
    return 0;
}

namespace {

int GetIntegerBytes(BerReader& r, std::uint32_t& u, int& n)
{
    if (BerGetLength(r, n)) return 5;
    if (n < 1 || n > 4) return 5;
    u = 0;
    for (int i = 0; i < n; ++i) u = (u << 8) | r.data[r.pos++];
    return 0;
}

int Expect(BerReader& r, int want)
{
    int tag;
    if (BerGetTag(r, tag) || tag != want) return 5;
    return 0;
}

}  // namespace

int BerGetUnsigned(BerReader& r, std::uint32_t& value)
{
    int n;
    return GetIntegerBytes(r, value, n);
}

int BerGetInteger(BerReader& r, std::int32_t& value)
{
    std::uint32_t u;
    int n;
    if (GetIntegerBytes(r, u, n)) return 5;
    if (n < 4 && (u & (1u << (8 * n - 1)))) u |= ~0u << (8 * n);
    value = static_cast<std::int32_t>(u);
    return 0;
}

int BerGetOctets(BerReader& r, SnmpOctets& out)
{
    int n;
    if (BerGetLength(r, n)) return 5;
    out.length = static_cast<std::uint16_t>(n);
    out.capacity = static_cast<std::uint16_t>(n);
    out.bytes = const_cast<std::uint8_t*>(r.data + r.pos);
    r.pos += n;
    return 0;
}

int BerGetOid(BerReader& r, SnmpOid& out)
{
    int n;
    if (BerGetLength(r, n)) return 5;
    if (n < 1) return 5;
    int end = r.pos + n;
    int first = r.data[r.pos++];
    if (out.capacity < 2) return 5;
    out.ids[0] = static_cast<std::uint16_t>(first / 40);
    out.ids[1] = static_cast<std::uint16_t>(first % 40);
    int count = 2;
    while (r.pos < end) {
        std::uint32_t v = 0;
        int b;
        int bytes = 0;
        do {
            if (r.pos >= end) return 5;
            b = r.data[r.pos++];
            v = (v << 7) | (b & 0x7f);
            if (++bytes > 3 || v > 65535) return 5;
        } while (b & 0x80);
        if (count >= out.capacity) return 5;
        out.ids[count++] = static_cast<std::uint16_t>(v);
    }
    out.count = static_cast<std::uint16_t>(count);
    return 0;
}

int SnmpPeekRequestId(const std::uint8_t* datagram, int length, std::int32_t& id)
{
    if (length > kSnmpMaxReceive || length < 2) return 5;
    BerReader r{datagram, length, 0};
    int len, tag;
    std::uint32_t u;
    SnmpOctets skip;
    if (Expect(r, 0x30) || BerGetLength(r, len)) return 5;
    r.end = r.pos + len;
    if (Expect(r, 2) || BerGetUnsigned(r, u)) return 5;
    if (Expect(r, 4) || BerGetOctets(r, skip)) return 5;
    if (BerGetTag(r, tag) || BerGetLength(r, len)) return 5;
    if (Expect(r, 2) || BerGetUnsigned(r, u)) return 5;
    id = static_cast<std::int32_t>(u);
    return 0;
}

int SnmpDecode(SnmpRequest& req, const std::uint8_t* datagram, int length)
{
    if (length < 2 || length > kSnmpMaxReceive) return 5;
    std::memcpy(req.reply, datagram, static_cast<size_t>(length));
    req.replyLength = length;
    BerReader r{req.reply, length, 0};
    int len, tag;
    std::uint32_t u;
    if (Expect(r, 0x30) || BerGetLength(r, len)) return 5;
    r.end = r.pos + len;
    if (Expect(r, 2) || BerGetUnsigned(r, u)) return 5;
    std::uint32_t version = u;
    if (Expect(r, 4) || BerGetOctets(r, req.replyCommunity)) return 5;
    if (BerGetTag(r, tag) || BerGetLength(r, len)) return 5;
    int pduType = tag & 0x1f;
    r.end = r.pos + len;
    std::uint32_t id, status, index;
    if (Expect(r, 2) || BerGetUnsigned(r, id)) return 5;
    if (Expect(r, 2) || BerGetUnsigned(r, status)) return 5;
    if (Expect(r, 2) || BerGetUnsigned(r, index)) return 5;
    if (Expect(r, 0x30) || BerGetLength(r, len)) return 5;
    int listEnd = r.pos + len;
    r.end = listEnd;

    // Decode into scratch first, so a refused reply leaves the request as it was.
    struct Decoded {
        std::int32_t type;
        std::int32_t integer;
        SnmpOctets octets;
    } decoded[kSnmpMaxVarBinds];
    int count = 0;
    while (r.pos < listEnd) {
        if (count >= req.varBindCount) return 5;  // more var-binds than asked
        if (Expect(r, 0x30) || BerGetLength(r, len)) return 5;
        BerReader vb{req.reply, r.pos + len, r.pos};
        r.pos += len;
        SnmpOid& name = req.replyNames[count];
        name.ids = req.replyNameIds[count];
        name.capacity = kSnmpScratchOid;
        name.count = 0;
        if (Expect(vb, 6) || BerGetOid(vb, name)) return 5;
        const SnmpOid* asked = req.varBinds[count].name;
        if (!asked || asked->count != name.count ||
            std::memcmp(asked->ids, name.ids, sizeof(std::uint16_t) * name.count) != 0)
            return 5;
        Decoded& d = decoded[count];
        d.integer = 0;
        d.octets = SnmpOctets{};
        if (BerGetTag(vb, tag)) return 5;
        d.type = tag;
        if (IsIntegerTag(tag)) {
            if (BerGetInteger(vb, d.integer)) return 5;
        } else if (IsOctetTag(tag)) {
            if (BerGetOctets(vb, d.octets)) return 5;
        } else if (tag == 6) {
            SnmpOid& v = req.replyOids[count];
            v.ids = req.replyOidIds[count];
            v.capacity = kSnmpScratchOid;
            if (BerGetOid(vb, v)) return 5;
        } else if (tag == 5) {
            if (BerGetLength(vb, len) || len != 0) return 5;
        } else {
            return 5;
        }
        if (vb.pos != vb.end) return 5;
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
        } else if (vb.type == 6) {
            vb.oid = &req.replyOids[i];
        }
    }
    // Positions the reply did not fill read as NULL, so the callers' type checks fail.
    for (int i = count; i < req.varBindCount; ++i) req.varBinds[i].type = 5;
    return 0;
}

}  // namespace quorvel::console
