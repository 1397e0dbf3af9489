// SNMP values, bindings, PDUs and whole SNMPv1 messages of the administration program.
// Encoding and decoding go through net-snmp's codec; the transport is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::admin::snmp {

// An object identifier with unsigned 32-bit arcs; its text is dotted, without a leading dot.
class Oid {
public:
    Oid() = default;
    explicit Oid(std::string_view dotted);  // invalid text gives an empty Oid
    Oid(const std::uint32_t* arcs, std::size_t count);

    // Reads "1.3.6" (a leading dot is allowed); false on anything else, out unchanged.
    static bool Parse(std::string_view dotted, Oid& out);

    // The arcs, one by one or all, and the text.
    std::size_t Size() const { return arcs_.size(); }
    bool IsEmpty() const { return arcs_.empty(); }
    std::uint32_t operator[](std::size_t i) const { return arcs_[i]; }
    const std::vector<std::uint32_t>& Arcs() const { return arcs_; }
    void Append(std::uint32_t arc) { arcs_.push_back(arc); }
    void Trim(std::size_t n = 1);  // drops the last n arcs
    std::string ToString() const;

    friend bool operator==(const Oid&, const Oid&) = default;
    friend auto operator<=>(const Oid&, const Oid&) = default;

private:
    std::vector<std::uint32_t> arcs_;
};

// Any OCTET STRING value.
class OctetStr {
public:
    OctetStr() = default;
    OctetStr(std::string_view text) : bytes_(text.begin(), text.end()) {}
    OctetStr(const char* text) : OctetStr(std::string_view(text)) {}
    OctetStr(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}

    // The bytes, and the two texts of them.
    const std::uint8_t* Data() const { return bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::string Text() const { return std::string(bytes_.begin(), bytes_.end()); }  // raw bytes
    std::string ToString() const;                                                   // the printable form

    friend bool operator==(const OctetStr&, const OctetStr&) = default;

private:
    std::vector<std::uint8_t> bytes_;
};

// IpAddress, APPLICATION 0: four bytes in network order.
class IpAddress {
public:
    IpAddress() = default;
    explicit IpAddress(std::string_view dotted);  // invalid text gives an invalid address
    IpAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
    static IpAddress FromBytes(const std::uint8_t* four);

    // Whether the address was given whole, its four bytes, and its text.
    bool IsValid() const { return valid_; }
    const std::uint8_t* Data() const { return bytes_; }
    std::string ToString() const;  // "%d.%d.%d.%d", empty when invalid

    friend bool operator==(const IpAddress&, const IpAddress&) = default;

private:
    std::uint8_t bytes_[4] = {0, 0, 0, 0};
    bool valid_ = false;
};

// An Ethernet address; on the wire an OCTET STRING of exactly 6 bytes.
class MacAddress {
public:
    MacAddress() = default;
    explicit MacAddress(const std::uint8_t* six);

    // Whether the address was given whole, its six bytes, and its text.
    bool IsValid() const { return valid_; }
    const std::uint8_t* Data() const { return bytes_; }
    std::string ToString() const;  // "xx:xx:xx:xx:xx:xx" in lower case, empty when invalid

    friend bool operator==(const MacAddress&, const MacAddress&) = default;

private:
    std::uint8_t bytes_[6] = {};
    bool valid_ = false;
};

// An IPX address; on the wire an OCTET STRING of exactly 10 bytes: network 4, node 6.
class IpxAddress {
public:
    IpxAddress() = default;
    explicit IpxAddress(const std::uint8_t* ten);
    // "8 hex digits:12 hex digits", either case; false on anything else.
    static bool Parse(std::string_view text, IpxAddress& out);

    // Whether the address was given whole, its ten bytes, and its text.
    bool IsValid() const { return valid_; }
    const std::uint8_t* Data() const { return bytes_; }
    std::string ToString() const;  // "%02x"x4 ":" "%02x"x6, empty when invalid

    friend bool operator==(const IpxAddress&, const IpxAddress&) = default;

private:
    std::uint8_t bytes_[10] = {};
    bool valid_ = false;
};

// The unsigned application types, kept apart so that a binding keeps its type.
struct Counter32 {
    std::uint32_t value = 0;
};
struct Gauge32 {
    std::uint32_t value = 0;
};
struct TimeTicks {
    std::uint32_t value = 0;
};

// The kinds of value a binding holds.
enum class Syntax { Null, Integer, OctetString, ObjectId, IpAddress, Counter32, Gauge32, TimeTicks };

// One variable binding: an OID and a value of one of the kinds above.
class Vb {
public:
    Vb() = default;
    explicit Vb(Oid oid) : oid_(std::move(oid)) {}

    // The object the binding names.
    const Oid& GetOid() const { return oid_; }
    void SetOid(Oid oid) { oid_ = std::move(oid); }

    // Gives the binding a value of one kind (Null: none).
    void SetNull();
    void Set(std::int32_t value);
    void Set(Counter32 value);
    void Set(Gauge32 value);
    void Set(TimeTicks value);
    void Set(OctetStr value);
    void Set(const IpAddress& value);
    void Set(const MacAddress& value);  // as 6 octets
    void Set(const IpxAddress& value);  // as 10 octets
    void Set(Oid value);

    // The kind of the value held.
    Syntax GetSyntax() const { return syntax_; }
    bool IsNull() const { return syntax_ == Syntax::Null; }
    bool HoldsInteger() const { return syntax_ == Syntax::Integer; }
    bool HoldsUnsigned() const;  // Counter32, Gauge32 or TimeTicks
    bool HoldsOctets() const { return syntax_ == Syntax::OctetString; }

    // Each answers false, leaving out unchanged, when the value is of another kind.
    bool Get(std::int32_t& out) const;           // INTEGER only
    bool GetUnsigned(std::uint32_t& out) const;  // Counter32, Gauge32, TimeTicks
    bool Get(OctetStr& out) const;
    bool Get(IpAddress& out) const;
    bool Get(MacAddress& out) const;  // an OCTET STRING of exactly 6 bytes
    bool Get(IpxAddress& out) const;  // an OCTET STRING of exactly 10 bytes
    bool Get(Oid& out) const;

    std::string ToString() const;  // printable form of the value

private:
    Oid oid_;
    Syntax syntax_ = Syntax::Null;
    std::int32_t int_ = 0;
    std::uint32_t unsigned_ = 0;
    OctetStr octets_;
    Oid oidValue_;
    IpAddress ip_;
};

// The PDU types of the program's messages.
enum PduType : std::uint8_t {
    kGetRequest = 0xA0,
    kGetNextRequest = 0xA1,
    kGetResponse = 0xA2,
    kSetRequest = 0xA3,
};

// A PDU: its type, request id, error status and index, and its bindings.
class Pdu {
public:
    Pdu() = default;
    Pdu(std::uint8_t type, std::int32_t requestId) : type_(type), requestId_(requestId) {}

    // The header fields.
    std::uint8_t GetType() const { return type_; }
    void SetType(std::uint8_t type) { type_ = type; }
    std::int32_t GetRequestId() const { return requestId_; }  // 0 means no request id
    void SetRequestId(std::int32_t id) { requestId_ = id; }
    std::int32_t GetErrorStatus() const { return errorStatus_; }
    void SetErrorStatus(std::int32_t s) { errorStatus_ = s; }
    std::int32_t GetErrorIndex() const { return errorIndex_; }
    void SetErrorIndex(std::int32_t i) { errorIndex_ = i; }

    // The bindings in order.
    std::size_t GetVbCount() const { return vbs_.size(); }
    const Vb& GetVb(std::size_t i) const { return vbs_[i]; }
    const std::vector<Vb>& Vbs() const { return vbs_; }
    void AddVb(const Vb& vb) { vbs_.push_back(vb); }
    void AddVb(Vb&& vb) { vbs_.push_back(std::move(vb)); }
    void ReserveVbs(std::size_t count) { vbs_.reserve(count); }
    void ClearVbs() { vbs_.clear(); }

    // Set by a decode that met a value this layer cannot represent; such bindings come as Null.
    bool BindingsUnreadable() const { return unreadable_; }
    void SetBindingsUnreadable(bool b) { unreadable_ = b; }

private:
    std::uint8_t type_ = kGetRequest;
    std::int32_t requestId_ = 0;
    std::int32_t errorStatus_ = 0;
    std::int32_t errorIndex_ = 0;
    std::vector<Vb> vbs_;
    bool unreadable_ = false;
};

// A whole SNMPv1 message: community and PDU. Requests are built into at most 1500
// bytes; a received message may be as large as a datagram.
class SnmpMessage {
public:
    // What a request may take, what a received message may be, and the version sent.
    static constexpr std::size_t kCapacity = 1500;
    static constexpr std::size_t kReceiveCapacity = 65535;
    static constexpr int kVersion1 = 0;

    SnmpMessage() = default;

    // Encodes; false (and invalid) when net-snmp refuses or the result exceeds the buffer.
    bool Load(const Pdu& pdu, const OctetStr& community);
    // Takes received bytes; the message is valid when they decode. The decoded PDU is kept for Unload.
    bool Load(const std::uint8_t* data, std::size_t length);
    // The PDU and community of the held bytes; false when they are not a valid SNMPv1 message.
    bool Unload(Pdu& pdu, OctetStr& community) const;

    // Whether the held bytes are a message, the bytes, and the version read.
    bool IsValid() const { return valid_; }
    const std::uint8_t* Data() const { return buffer_.data(); }
    std::size_t Length() const { return length_; }
    int Version() const { return version_; }

private:
    bool Decode(Pdu& pdu, OctetStr& community) const;

    int version_ = kVersion1;
    OctetStr community_;
    std::vector<std::uint8_t> buffer_;
    std::size_t length_ = 0;
    bool valid_ = false;
    // What the last Load of received bytes decoded; a message built to send decodes on Unload.
    Pdu received_;
    bool holdsReceived_ = false;
};

// Switches net-snmp's configuration and MIB loading off; every codec call does it first.
void PrepareLibrary();

}  // namespace quorvel::admin::snmp
