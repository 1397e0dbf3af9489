// The console's own SNMPv1 engine: BER codec, request record, blocking
// exchanges over UDP or the IPX tunnel, and rings of prepared datagrams.
#pragma once

#include "quorvel/core/types.h"

#include <cstdint>
#include <string>

namespace quorvel::console {

inline constexpr int kSnmpMaxVarBinds = 20;
inline constexpr int kSnmpMaxSend = 1536;
inline constexpr int kSnmpMaxReceive = 1500;
inline constexpr int kSnmpValueBuffer = 1500;
inline constexpr int kSnmpScratchOid = 128;

inline constexpr std::int32_t kModeStopFirst = 7777776;
inline constexpr std::int32_t kModeSilentFirst = 7777777;

struct SnmpOid {
    std::uint16_t count = 0;
    std::uint16_t capacity = 0;
    std::uint16_t* ids = nullptr;
};

struct SnmpOctets {
    std::uint16_t length = 0;
    std::uint16_t capacity = 0;
    std::uint8_t* bytes = nullptr;
};

// The holder of one variable's value.
struct SnmpVar {
    SnmpOid* name = nullptr;
    std::int32_t type = 5;
    std::int32_t integer = 0;
    SnmpOctets* octets = nullptr;
    SnmpOid* oid = nullptr;
};

struct SnmpVarBind {
    std::int32_t type = 5;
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
    std::int32_t pduType = 0;
    std::int32_t requestId = 0;
    std::uint32_t errorStatus = 0;
    std::uint32_t errorIndex = 0;
    std::int32_t varBindCount = 0;
    SnmpVarBind varBinds[kSnmpMaxVarBinds];

    // Reply scratch: names are decoded here, never over the request's names.
    std::uint8_t reply[kSnmpMaxReceive] = {};
    int replyLength = 0;
    SnmpOctets replyOctets[kSnmpMaxVarBinds];
    SnmpOid replyNames[kSnmpMaxVarBinds];
    std::uint16_t replyNameIds[kSnmpMaxVarBinds][kSnmpScratchOid] = {};
    SnmpOid replyOids[kSnmpMaxVarBinds];
    std::uint16_t replyOidIds[kSnmpMaxVarBinds][kSnmpScratchOid] = {};
    SnmpOctets replyCommunity;
};

// BER building blocks; each returns 0 or 5.
struct BerCursor {
    std::uint8_t* data;
    int size;
    int pos;
};
int BerPutByte(BerCursor& c, std::uint8_t b);
int BerPutLength(BerCursor& c, int length);
int BerPutInteger(BerCursor& c, int tag, std::int32_t value);
int BerPutOctets(BerCursor& c, int tag, const std::uint8_t* bytes, int length);
int BerPutNull(BerCursor& c);
int BerPutOid(BerCursor& c, const SnmpOid& oid);

struct BerReader {
    const std::uint8_t* data;
    int end;  // limit of the enclosing TLV
    int pos;
};
int BerGetTag(BerReader& r, int& tag);
int BerGetLength(BerReader& r, int& length);
int BerGetUnsigned(BerReader& r, std::uint32_t& value);
int BerGetInteger(BerReader& r, std::int32_t& value);
int BerGetOctets(BerReader& r, SnmpOctets& out);
int BerGetOid(BerReader& r, SnmpOid& out);

int SnmpEncode(SnmpRequest& req, std::uint8_t* buffer, int capacity, int& outLength);
int SnmpDecode(SnmpRequest& req, const std::uint8_t* datagram, int length);
// Reads just the request id of a message (0 or 5).
int SnmpPeekRequestId(const std::uint8_t* datagram, int length, std::int32_t& id);

void SnmpInitRequest(SnmpRequest& req);
int SnmpInitRequestList(SnmpRequest& req, int n);

// Exchanges with the console target.
int SnmpExchangeUdp(SnmpRequest& req);
int SnmpExchangeIpx(SnmpRequest& req);
int SnmpRequestInteger(SnmpRequest& req, int pduType, SnmpVar& holder, std::int32_t valueOrMode);
int SnmpRequestOctets(SnmpRequest& req, int pduType, SnmpVar& holder, const std::uint8_t* value, int length,
                      std::int32_t mode = 0);
int SnmpGetInteger(SnmpRequest& req, SnmpVar& holder);
int SnmpSetInteger(SnmpRequest& req, SnmpVar& holder, std::int32_t value);
int SnmpSetOctets(SnmpRequest& req, SnmpVar& holder, const std::uint8_t* value, int length, std::int32_t mode = 0);
int SnmpGetList(SnmpRequest& req, SnmpVar* const* holders, int n);
int SnmpGetItems(SnmpRequest& req, SnmpVar* const* holders, int n);
int SnmpSetList(SnmpRequest& req, SnmpVar* const* holders, int n);
void SnmpSetQuiet(bool flag);
std::int32_t SnmpRequestCounter();

// Exchanges with another address over the console's family.
int SnmpExchangeUdpAt(SnmpRequest& req, const std::string& address);
int SnmpExchangeIpxAt(SnmpRequest& req, const std::string& address);
int SnmpGetAt(SnmpRequest& req, SnmpVar& first, SnmpVar& second, const std::string& address);
int SnmpSendPrepared(SnmpRequest& req, SnmpVar* const* holders, int n, const std::string& address, bool prepare,
                     bool send);
void SnmpResetPrepared();

// Whether the last reply was refused for being longer than a datagram may be.
bool SnmpLastReplyOversize();

// Object identifier helpers for the console's fixed tables.
bool SnmpParseOid(const std::string& dotted, std::uint16_t* ids, int capacity, int& count);
std::string SnmpOidText(const SnmpOid& oid);

}  // namespace quorvel::console
