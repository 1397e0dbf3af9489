// The console's SNMPv1 values, request record and BER codec, with the names of
// the tags, PDU types and results (the exchanges are in engine.h).
#pragma once

#include "quorvel/core/types.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace quorvel::console {

// The limits of one message: var-binds, bytes sent and received, a value's bytes, the
// scratch OID's arcs.
inline constexpr int kSnmpMaxVarBinds = 20;
inline constexpr int kSnmpMaxSend = 1536;
inline constexpr int kSnmpMaxReceive = 1500;
inline constexpr int kSnmpValueBuffer = 1500;
inline constexpr int kSnmpScratchOid = 128;

// Modes of a request, carried in its first var-bind's integer.
inline constexpr std::int32_t kModeStopFirst = 7777776;    // stop at the first unanswered try
inline constexpr std::int32_t kModeSilentFirst = 7777777;  // silent before the first success

// ASN.1 tags of the message and its values; the last five are SNMP's application types.
enum class BerTag : std::int32_t {
    Boolean = 0x01,
    Integer = 0x02,
    OctetString = 0x04,
    Null = 0x05,
    ObjectId = 0x06,
    Sequence = 0x30,
    IpAddress = 0x40,
    Counter = 0x41,
    Gauge = 0x42,
    TimeTicks = 0x43,
    Opaque = 0x44,
};

// PDU types; the PDU's tag is kPduTagBase plus the type.
enum class SnmpPdu : std::int32_t {
    GetRequest = 0,
    GetNextRequest = 1,
    GetResponse = 2,
    SetRequest = 3,
    Trap = 4,
};
inline constexpr int kPduTagBase = 0xA0;  // context-specific, constructed

// Result of every codec, exchange and request function. 1 to 5 are also the
// error status of a reply, passed on unchanged.
enum class SnmpResult : int {
    Ok = 0,
    TooBig = 1,
    NoSuchName = 2,
    BadValue = 3,
    ReadOnly = 4,
    Failed = 5,         // genErr, or encoding, decoding, type, capacity or socket set-up failed
    Cancelled = 6,      // Cancel at the prompt after a success, or no answer in kModeStopFirst
    SilentFailure = 7,  // no answer in kModeSilentFirst before any success
    CancelledBeforeSuccess = 9,
    NoAnswer = 10,      // no answer in quiet mode after a success, or to a prepared datagram
    SteppedOver = 999,  // a prepared datagram passed over without sending
};

// The reply's error status as a result.
inline SnmpResult ErrorStatusResult(std::uint32_t status) { return static_cast<SnmpResult>(status); }

// Tags, PDU types and results printed as their numbers, as the tests' messages show them.
inline void PrintTo(BerTag t, std::ostream* os) { *os << static_cast<int>(t); }
inline void PrintTo(SnmpPdu t, std::ostream* os) { *os << static_cast<int>(t); }
inline void PrintTo(SnmpResult r, std::ostream* os) { *os << static_cast<int>(r); }

// True for the types read and written as integers, and as octet strings.
bool IsIntegerTag(BerTag t);
bool IsOctetTag(BerTag t);

// An OID in a caller's array of arcs.
struct SnmpOid {
    std::uint16_t count = 0;
    std::uint16_t capacity = 0;
    std::uint16_t* ids = nullptr;
};

// Octets in a caller's buffer.
struct SnmpOctets {
    std::uint16_t length = 0;
    std::uint16_t capacity = 0;
    std::uint8_t* bytes = nullptr;
};

// The holder of one variable's value.
struct SnmpVar {
    SnmpOid* name = nullptr;
    BerTag type = BerTag::Null;
    std::int32_t integer = 0;
    SnmpOctets* octets = nullptr;
    SnmpOid* oid = nullptr;
};

// One var-bind of a request, with where it sits in the encoded message and the item it is for.
struct SnmpVarBind {
    BerTag type = BerTag::Null;
    SnmpOid* name = nullptr;
    std::int32_t integer = 0;
    SnmpOctets* octets = nullptr;
    SnmpOid* oid = nullptr;
    std::uint16_t encodedLength = 0;
    std::int32_t position = 0;
    std::int32_t itemIndex = 0;
};

// Request and reply in one record. The reply's values refer into `reply`,
// which the record keeps until the next exchange.
struct SnmpRequest {
    std::uint32_t version = 0;
    SnmpOctets community;
    std::uint8_t communityBytes[256] = {};
    SnmpPdu pduType = SnmpPdu::GetRequest;
    std::int32_t requestId = 0;
    std::uint32_t errorStatus = 0;
    std::uint32_t errorIndex = 0;
    std::int32_t varBindCount = 0;
    SnmpVarBind varBinds[kSnmpMaxVarBinds];

    // Reply scratch. A reply's names are compared with the request's as they
    // are read (at most kSnmpScratchOid sub-identifiers), never written over them.
    std::uint8_t reply[kSnmpMaxReceive] = {};
    int replyLength = 0;
    SnmpOctets replyOctets[kSnmpMaxVarBinds];
    SnmpOid replyOids[kSnmpMaxVarBinds];
    std::uint16_t replyOidIds[kSnmpMaxVarBinds][kSnmpScratchOid] = {};
    SnmpOctets replyCommunity;
    // Set when the reply was refused for being longer than a datagram may be.
    bool replyOversize = false;
};

// BER building blocks; each gives Ok or Failed.
struct BerCursor {
    std::uint8_t* data;
    int size;
    int pos;
};
SnmpResult BerPutByte(BerCursor& c, std::uint8_t b);
SnmpResult BerPutLength(BerCursor& c, int length);
SnmpResult BerPutInteger(BerCursor& c, BerTag tag, std::int32_t value);
SnmpResult BerPutOctets(BerCursor& c, BerTag tag, const std::uint8_t* bytes, int length);
SnmpResult BerPutNull(BerCursor& c);
SnmpResult BerPutOid(BerCursor& c, const SnmpOid& oid);

// Where a decode stands inside the message.
struct BerReader {
    const std::uint8_t* data;
    int end;  // limit of the enclosing TLV
    int pos;
};
SnmpResult BerGetTag(BerReader& r, int& tag);
SnmpResult BerGetLength(BerReader& r, int& length);
SnmpResult BerGetUnsigned(BerReader& r, std::uint32_t& value);
SnmpResult BerGetInteger(BerReader& r, std::int32_t& value);
SnmpResult BerGetOctets(BerReader& r, SnmpOctets& out);
SnmpResult BerGetOid(BerReader& r, SnmpOid& out);

// A whole request to bytes, and a received message into the request.
SnmpResult SnmpEncode(SnmpRequest& req, std::uint8_t* buffer, int capacity, int& outLength);
SnmpResult SnmpDecode(SnmpRequest& req, const std::uint8_t* datagram, int length);
// Reads just the request id of a message.
SnmpResult SnmpPeekRequestId(const std::uint8_t* datagram, int length, std::int32_t& id);

// Request records: version 0, the profile's community, error status and
// index 0, and one (or n) var-binds of type NULL.
void SnmpInitRequest(SnmpRequest& req);
SnmpResult SnmpInitRequestList(SnmpRequest& req, int n);

// Object identifier helpers for the console's fixed tables.
bool SnmpParseOid(const std::string& dotted, std::uint16_t* ids, int capacity, int& count);
std::string SnmpOidText(const SnmpOid& oid);

}  // namespace quorvel::console
