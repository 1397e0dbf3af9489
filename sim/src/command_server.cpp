/*
 * Plays the command-socket side of the simulated devices: it listens over SPX, takes request
 * packets, answers from a device's legacy config or changes it, and reports what happened as
 * fragments of JSON text through the event sink. OnReady and Pump lead to Read, which hands each
 * received packet to Handle; Classify looks the packet up in kOps, and the read, write or reload
 * handler does the rest through kReaders and kWriters. Connections are kept by id, with byFd_
 * mapping descriptors to ids, and both must change together. Any send may close a connection, so
 * delayed work carries the id and looks it up again.
 */
#include "command_server.h"

#include "agent.h"

#include "quorvel/sim/events.h"
#include "quorvel/admin/model/device_constants.h"
#include "quorvel/core/hex.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace quorvel::sim {

using namespace quorvel::net;

namespace {

constexpr int kMaxPacket = 70000;

// The kind picks the path in Handle: Login is served before the login check, Read and Write go
// through their tables, Reload ends the connection when accepted, and Unknown is refused.
enum class OpKind { Read, Write, Login, Reload, Unknown };

std::string Hex(const std::uint8_t* p, std::size_t n) { return quorvel::HexString(p, n, quorvel::HexCase::Lower); }

// Sockets are spaced 16 apart, so n = 0 gives the base socket and n = 3 gives base + 48.
// EnsureListeners uses the same formula, and the two must agree or the log names the wrong socket.
std::string SocketText(int n)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%04X", kCommandSocket + 16 * n);
    return b;
}

// Stores the high byte first, so 0x1234 becomes 12 34. There is no bounds check: the caller sizes
// the vector beforehand, and bits above the low 16 are dropped.
void Be16(std::vector<std::uint8_t>& v, std::size_t at, unsigned x)
{
    v[at] = static_cast<std::uint8_t>(x >> 8);
    v[at + 1] = static_cast<std::uint8_t>(x);
}

void Be32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (24 - 8 * i));
}

// Yields 0 unless both bytes lie inside the packet, so a half-present value is not partly read.
unsigned Get16(const std::vector<std::uint8_t>& v, std::size_t at)
{
    return at + 1 < v.size() ? (unsigned(v[at]) << 8) | v[at + 1] : 0;
}

// Unlike Get16, this fills in missing bytes as zeros: a packet that ends after C0 A8 gives
// 0xC0A80000.
std::uint32_t Get32(const std::vector<std::uint8_t>& v, std::size_t at)
{
    std::uint32_t x = 0;
    for (int i = 0; i < 4; ++i) x = (x << 8) | (at + i < v.size() ? v[at + i] : 0);
    return x;
}

// A text field of n bytes: the characters, at most n - 1 of them, then zeros.
void PutText(std::vector<std::uint8_t>& v, std::size_t at, std::size_t n, const std::string& text)
{
    // The terminator is not written, so the field must already be zero-filled. The vector must
    // hold at + n bytes and n must be at least 1, since n - 1 would wrap at 0.
    const std::size_t count = std::min(text.size(), n - 1);
    std::copy(text.begin(), text.begin() + static_cast<long>(count), v.begin() + static_cast<long>(at));
}

// The characters of a field up to its first zero byte, never past the packet.
std::string GetText(const std::vector<std::uint8_t>& v, std::size_t at, std::size_t n)
{
    std::string s;
    for (std::size_t i = at; i < at + n && i < v.size() && v[i] != 0; ++i) s += static_cast<char>(v[i]);
    return s;
}

std::string IpDotted(std::uint32_t ip) { return IpText(ip); }

}  // namespace

// The result of Classify. The defaults describe a request that no table row matches: number 0,
// kind Unknown, nothing hidden in the log.
struct CommandServer::Op {
    int number = 0;  // the operation's number in the protocol's tables; 0 for a reload
    OpKind kind = OpKind::Unknown;
    bool here = true;  // served on this connection
    bool secret = false;
};

namespace {

// Which connections serve an operation: any, the device's (0) or a NetWare service's.
enum class Served { Any, Device, Service };
// Which second bytes a row takes: any, 1 (a read of a pair) or any other (its write).
enum class Second { Any, One, Other };

// One row of the request table. A row marked secret keeps the packet's bytes out of the event log,
// so an operation that carries a password needs the flag.
struct OpRow {
    std::uint8_t head;
    Second second;
    int number;
    OpKind kind;
    Served served;
    bool secret = false;
};

// Every request the servers know, by its first byte (and for a read-write pair its second).
constexpr OpRow kOps[] = {
    {0xBF, Second::One, kOpLogin, OpKind::Login, Served::Any, true},
    {0xBF, Second::Other, kOpWritePassword, OpKind::Write, Served::Device, true},
    {0xC2, Second::Any, kOpReadTcpip, OpKind::Read, Served::Device},
    {0xBE, Second::Any, kOpReadSerialNumber, OpKind::Read, Served::Device},
    {0xCA, Second::Any, kOpReadService, OpKind::Read, Served::Device},
    {0xCC, Second::Any, kOpReadServiceString, OpKind::Read, Served::Device},
    {0xC0, Second::Any, kOpReadPort, OpKind::Read, Served::Device},
    {0xC3, Second::Any, kOpWriteTcpip, OpKind::Write, Served::Device},
    {0xCB, Second::Any, kOpWriteService, OpKind::Write, Served::Device},
    {0xD4, Second::Any, kOpReset, OpKind::Write, Served::Device},
    {0xC9, Second::Any, kOpReload, OpKind::Reload, Served::Device},
    {0xD3, Second::One, kOpReadProtocols, OpKind::Read, Served::Device},
    {0xD3, Second::Other, kOpWriteProtocols, OpKind::Write, Served::Device},
    {0xD6, Second::One, kOpReadEmail, OpKind::Read, Served::Device},
    {0xD6, Second::Other, kOpWriteEmail, OpKind::Write, Served::Device},
    {0xD7, Second::One, kOpReadPop3Name, OpKind::Read, Served::Device},
    {0xD7, Second::Other, kOpWritePop3Name, OpKind::Write, Served::Device},
    {0xD8, Second::One, kOpReadPop3Password, OpKind::Read, Served::Device},
    {0xD8, Second::Other, kOpWritePop3Password, OpKind::Write, Served::Device, true},
    {0xCD, Second::One, kOpReadServerName, OpKind::Read, Served::Device},
    {0xCD, Second::Other, kOpWriteServerName, OpKind::Write, Served::Device},
    {0xDC, Second::One, kOpReadNetbeuiDomain, OpKind::Read, Served::Device},
    {0xDC, Second::Other, kOpWriteNetbeuiDomain, OpKind::Write, Served::Device},
    {0xCE, Second::One, kOpReadBanyanLogin, OpKind::Read, Served::Device},
    {0xCE, Second::Other, kOpWriteBanyanLogin, OpKind::Write, Served::Device},
    {0xCF, Second::One, kOpReadBanyanPassword, OpKind::Read, Served::Device},
    {0xCF, Second::Other, kOpWriteBanyanPassword, OpKind::Write, Served::Device, true},
    {0xD1, Second::One, kOpReadBanyanNumbers, OpKind::Read, Served::Device},
    {0xD1, Second::Other, kOpWriteBanyanNumbers, OpKind::Write, Served::Device},
    {0xD0, Second::One, kOpReadVines, OpKind::Read, Served::Device},
    {0xD0, Second::Other, kOpWriteVines, OpKind::Write, Served::Device},
    {0x01, Second::Any, kOpReadNetware, OpKind::Read, Served::Service},
    {0xDA, Second::One, kOpReadNdsTree, OpKind::Read, Served::Service},
    {0xDA, Second::Other, kOpWriteNdsTree, OpKind::Write, Served::Service},
    {0xDB, Second::One, kOpReadNdsContext, OpKind::Read, Served::Service},
    {0xDB, Second::Other, kOpWriteNdsContext, OpKind::Write, Served::Service},
    {0x00, Second::Any, kOpWriteServiceName, OpKind::Write, Served::Service},
    {0x02, Second::Any, kOpWriteNetware, OpKind::Write, Served::Service},
};

// What a read is answered from.
struct ReadArgs {
    // Refers to the live config, so a read shows whatever earlier writes stored.
    const LegacyConfig& k;
    const LegacyService* s;      // the connection's NetWare service, if any
    std::size_t index1, index2;  // the packet's second and third bytes (0 when absent)
};
using Reader = std::vector<std::uint8_t> (*)(const ReadArgs&);

// The one-byte answer of a refused or impossible request.
const std::vector<std::uint8_t> kRefused = {1};

// The layout is that of the write packet without its first two bytes: the mask at reply offset 4
// is taken by WriteTcpip from packet offset 6. Byte 14 stays zero, and the method is cut to its
// low three bits on both sides.
std::vector<std::uint8_t> ReadTcpip(const ReadArgs& a)
{
    std::vector<std::uint8_t> r(17, 0);
    Be32(r, 0, a.k.tcpAddress);
    Be32(r, 4, a.k.tcpMask);
    Be32(r, 8, a.k.tcpGateway);
    r[12] = static_cast<std::uint8_t>(a.k.tcpTimeout);
    r[13] = static_cast<std::uint8_t>(a.k.tcpBootTries);
    r[15] = static_cast<std::uint8_t>((a.k.rarpGateway ? 0x02 : 0) | (a.k.rarpSubnet ? 0x01 : 0));
    r[16] = static_cast<std::uint8_t>(a.k.tcpMethod & 7);
    return r;
}

std::vector<std::uint8_t> ReadProtocols(const ReadArgs& a)
{
    std::vector<std::uint8_t> r(6, 0);
    Be16(r, 2, a.k.supported);
    Be16(r, 4, a.k.enabled);
    return r;
}

// The offsets here equal those WriteEmail reads from its packet, with no shift between them.
std::vector<std::uint8_t> ReadEmail(const ReadArgs& a)
{
    std::vector<std::uint8_t> r(40, 0);
    Be32(r, 2, a.k.pop3Address);
    Be32(r, 18, a.k.smtpAddress);
    Be16(r, 34, static_cast<unsigned>(a.k.pop3PollFreq));
    Be16(r, 38, static_cast<unsigned>(a.k.pop3Timeout));
    return r;
}

// A text in a field of `n` bytes at `at` of a reply `size` bytes long.
std::vector<std::uint8_t> TextReply(std::size_t size, std::size_t at, std::size_t n, const std::string& text)
{
    // The zero fill supplies both the terminator PutText relies on and the padding around the
    // field.
    std::vector<std::uint8_t> r(size, 0);
    PutText(r, at, n, text);
    return r;
}

// A field of 33 bytes leaves room for 32 characters, the same number WritePop3Name accepts, so a
// stored name reads back whole. The server name (31), NetBEUI domain (127) and Banyan login (64)
// pair up with their writers in the same way.
std::vector<std::uint8_t> ReadPop3Name(const ReadArgs& a) { return TextReply(34, 1, 33, a.k.pop3Name); }
std::vector<std::uint8_t> ReadServerName(const ReadArgs& a) { return TextReply(33, 1, 32, a.k.nodeName); }
std::vector<std::uint8_t> ReadSerialNumber(const ReadArgs& a) { return TextReply(34, 0, 34, a.k.serial); }
std::vector<std::uint8_t> ReadNetbeuiDomain(const ReadArgs& a) { return TextReply(130, 2, 128, a.k.netbeuiDomain); }
std::vector<std::uint8_t> ReadBanyanLogin(const ReadArgs& a) { return TextReply(66, 1, 65, a.k.banyanLogin); }

// Whether a password is set: 0 yes, 1 no.
std::vector<std::uint8_t> ReadPop3Password(const ReadArgs& a)
{
    return {static_cast<std::uint8_t>(a.k.pop3PasswordSet ? 0 : 1)};
}
std::vector<std::uint8_t> ReadBanyanPassword(const ReadArgs& a)
{
    return {static_cast<std::uint8_t>(a.k.banyanPasswordSet ? 0 : 1)};
}

// The name is counted by byte 0 instead of being zero-terminated, so all 33 bytes from offset 1 to
// 33 may be used before the port at 34. A service index past the list is refused.
std::vector<std::uint8_t> ReadService(const ReadArgs& a)
{
    if (a.index1 >= a.k.services.size()) return kRefused;
    const LegacyService& e = a.k.services[a.index1];
    std::vector<std::uint8_t> r(41, 0);
    const std::size_t n = std::min<std::size_t>(e.name.size(), 33);
    r[0] = static_cast<std::uint8_t>(n);
    std::copy(e.name.begin(), e.name.begin() + static_cast<long>(n), r.begin() + 1);
    r[34] = static_cast<std::uint8_t>(e.port);
    r[35] = e.protocols;
    r[37] = static_cast<std::uint8_t>(e.filter);
    r[38] = static_cast<std::uint8_t>(e.bot);
    r[39] = static_cast<std::uint8_t>(e.eot);
    r[40] = static_cast<std::uint8_t>(e.remotePrinter);
    return r;
}

// The string number is the packet's third byte and counts from 1: number 1 returns
// serviceStrings[0], and 0 is refused like a number past the end.
std::vector<std::uint8_t> ReadServiceString(const ReadArgs& a)
{
    if (a.index2 < 1 || a.index2 > a.k.serviceStrings.size()) return kRefused;
    return TextReply(66, 1, 64, a.k.serviceStrings[a.index2 - 1]);
}

std::vector<std::uint8_t> ReadPort(const ReadArgs& a)
{
    if (a.index1 >= a.k.ports.size()) return kRefused;
    // Bytes 2 to 6 hold the name; byte 7 is the port's index.
    std::vector<std::uint8_t> r(16, 0);
    const std::string& name = a.k.ports[a.index1];
    const std::size_t n = std::min<std::size_t>(name.size(), 5);
    r[1] = static_cast<std::uint8_t>(n);
    std::copy(name.begin(), name.begin() + static_cast<long>(n), r.begin() + 2);
    r[7] = static_cast<std::uint8_t>(a.index1);
    return r;
}

std::vector<std::uint8_t> ReadBanyanNumbers(const ReadArgs& a)
{
    std::vector<std::uint8_t> r(4, 0);
    Be16(r, 0, static_cast<unsigned>(a.k.banyanTimeout));
    Be16(r, 2, static_cast<unsigned>(a.k.banyanHops));
    return r;
}

// The service index is the third byte, because the second is always 1 for this read. The reply is
// as long as the text plus a leading and a closing zero.
std::vector<std::uint8_t> ReadVines(const ReadArgs& a)
{
    if (a.index2 >= a.k.services.size()) return kRefused;
    const std::string& vines = a.k.services[a.index2].vines;
    std::vector<std::uint8_t> r(2 + vines.size(), 0);
    std::copy(vines.begin(), vines.end(), r.begin() + 1);
    return r;
}

std::vector<std::uint8_t> ReadNetware(const ReadArgs& a)
{
    if (!a.s) return kRefused;
    const std::size_t names = std::min<std::size_t>(a.s->servers.size(), 8);
    // The first server name sits inside the fixed 76-byte part, and each further one adds a
    // 50-byte field from offset 80. Three names give 80 + 50 * 2 = 180 bytes, with the second name
    // at 80 and the third at 130; names after the eighth are left out.
    std::vector<std::uint8_t> r(names <= 1 ? 76 : 80 + 50 * (names - 1), 0);
    r[1] = static_cast<std::uint8_t>(a.s->serverMode);
    r[52] = static_cast<std::uint8_t>(a.s->remotePrinter);
    if (names > 0) PutText(r, 4, 48, a.s->servers[0]);
    for (std::size_t j = 1; j < names; ++j) PutText(r, 80 + 50 * (j - 1), 50, a.s->servers[j]);
    return r;
}

// The length field counts the closing zero as well: a tree name of 4 characters gives a length of
// 5 and a reply of 9 bytes.
std::vector<std::uint8_t> ReadNdsTree(const ReadArgs& a)
{
    if (!a.s) return kRefused;
    std::vector<std::uint8_t> r(4 + a.s->ndsTree.size() + 1, 0);
    Be16(r, 2, static_cast<unsigned>(a.s->ndsTree.size() + 1));
    std::copy(a.s->ndsTree.begin(), a.s->ndsTree.end(), r.begin() + 4);
    return r;
}

// Each character takes two bytes, low byte first with a zero high byte, and the length field
// counts bytes including the two-byte terminator. A context of 2 characters gives a length of 6
// and a reply of 10 bytes.
std::vector<std::uint8_t> ReadNdsContext(const ReadArgs& a)
{
    if (!a.s) return kRefused;
    const std::string& context = a.s->ndsContext;
    std::vector<std::uint8_t> r(4 + 2 * context.size() + 2, 0);
    Be16(r, 2, static_cast<unsigned>(2 * context.size() + 2));
    for (std::size_t j = 0; j < context.size(); ++j) r[4 + 2 * j] = static_cast<std::uint8_t>(context[j]);
    return r;
}

// HandleRead searches this by operation number. A Read row in kOps without an entry here is
// answered with kRefused.
constexpr std::pair<int, Reader> kReaders[] = {
    {kOpReadTcpip, ReadTcpip},
    {kOpReadProtocols, ReadProtocols},
    {kOpReadEmail, ReadEmail},
    {kOpReadPop3Name, ReadPop3Name},
    {kOpReadPop3Password, ReadPop3Password},
    {kOpReadServerName, ReadServerName},
    {kOpReadSerialNumber, ReadSerialNumber},
    {kOpReadService, ReadService},
    {kOpReadServiceString, ReadServiceString},
    {kOpReadPort, ReadPort},
    {kOpReadNetbeuiDomain, ReadNetbeuiDomain},
    {kOpReadBanyanLogin, ReadBanyanLogin},
    {kOpReadBanyanPassword, ReadBanyanPassword},
    {kOpReadBanyanNumbers, ReadBanyanNumbers},
    {kOpReadVines, ReadVines},
    {kOpReadNetware, ReadNetware},
    {kOpReadNdsTree, ReadNdsTree},
    {kOpReadNdsContext, ReadNdsContext},
};

// What a write changes, and how it reports.
struct WriteArgs {
    // Writers change the device in place and may append fields to json, which HandleWrite logs
    // once the writer has returned.
    Device& d;
    LegacyService* s;  // the connection's NetWare service, if any
    const std::vector<std::uint8_t>& p;
    std::string& json;
    std::function<void()> listen;  // opens the listeners of new service ports
};
// The write's result for the event log: "stored", or why it was not.
using Writer = const char* (*)(WriteArgs&);

constexpr const char* kStored = "stored";
constexpr const char* kNoService = "no such service";

// The writers index the packet at fixed offsets without checking. They depend on HandleWrite
// having compared its size with the row in kWriters: p[18] here is what makes 19 the minimum.
const char* WriteTcpip(WriteArgs& a)
{
    LegacyConfig& k = a.d.legacy.config;
    k.tcpAddress = Get32(a.p, 2);
    k.tcpMask = Get32(a.p, 6);
    k.tcpGateway = Get32(a.p, 10);
    k.tcpTimeout = a.p[14];
    k.tcpBootTries = a.p[15];
    k.rarpGateway = (a.p[17] & 0x02) != 0;
    k.rarpSubnet = (a.p[17] & 0x01) != 0;
    k.tcpMethod = a.p[18] & 7;
    return kStored;
}

const char* WritePop3Name(WriteArgs& a)
{
    a.d.legacy.config.pop3Name = GetText(a.p, 2, 32);
    return kStored;
}

const char* WriteServerName(WriteArgs& a)
{
    a.d.legacy.config.nodeName = GetText(a.p, 2, 31);
    return kStored;
}

const char* WriteEmail(WriteArgs& a)
{
    LegacyConfig& k = a.d.legacy.config;
    k.pop3Address = Get32(a.p, 2);
    k.smtpAddress = Get32(a.p, 18);
    k.pop3PollFreq = static_cast<int>(Get16(a.p, 34));
    // The shortest accepted packet is 38 bytes and ends before this field. In that case the old
    // timeout is kept, as Get16 would otherwise turn it into 0.
    if (a.p.size() >= 40) k.pop3Timeout = static_cast<int>(Get16(a.p, 38));
    return kStored;
}

// Takes effect for the next login; connections that are already logged in stay so. The log only
// records that the password changed, not its value.
const char* WritePassword(WriteArgs& a)
{
    a.d.password = GetText(a.p, 2, 17);
    a.json += ",\"password_changed\":true";
    return kStored;
}

const char* WritePop3Password(WriteArgs& a)
{
    a.d.legacy.config.pop3Password = GetText(a.p, 2, 32);
    a.d.legacy.config.pop3PasswordSet = true;
    return kStored;
}

// The packet is the reply of ReadService moved up by two bytes, for the operation and the service
// index, which is why the offsets below are written as 2 + n.
const char* WriteService(WriteArgs& a)
{
    LegacyConfig& k = a.d.legacy.config;
    const std::size_t i = a.p[1];
    if (i >= k.services.size()) return kNoService;
    LegacyService& e = k.services[i];
    // The cap keeps the name off the port byte: 33 characters from offset 3 end at 35, and the
    // port is at 36.
    const std::size_t n = std::min<std::size_t>(a.p[2], 33);
    e.name = GetText(a.p, 3, n);
    e.port = a.p[2 + 34];
    e.protocols = a.p[2 + 35];
    e.filter = a.p[2 + 37];
    e.bot = a.p[2 + 38];
    e.eot = a.p[2 + 39];
    e.remotePrinter = a.p[2 + 40];
    // The port may have just changed, so its listener is opened now. The old port's listener stays
    // open, but ServiceOf matches connections by the current port and no longer finds this service
    // for the old one.
    a.listen();
    return kStored;
}

const char* WriteProtocols(WriteArgs& a)
{
    a.d.legacy.config.enabled = static_cast<std::uint16_t>(Get16(a.p, 2));
    return kStored;
}

const char* WriteNetbeuiDomain(WriteArgs& a)
{
    a.d.legacy.config.netbeuiDomain = GetText(a.p, 2, 127);
    return kStored;
}

const char* WriteBanyanLogin(WriteArgs& a)
{
    a.d.legacy.config.banyanLogin = GetText(a.p, 2, 64);
    return kStored;
}

const char* WriteBanyanPassword(WriteArgs& a)
{
    a.d.legacy.config.banyanPassword = GetText(a.p, 2, 32);
    a.d.legacy.config.banyanPasswordSet = true;
    return kStored;
}

const char* WriteBanyanNumbers(WriteArgs& a)
{
    a.d.legacy.config.banyanTimeout = static_cast<int>(Get16(a.p, 2));
    a.d.legacy.config.banyanHops = static_cast<int>(Get16(a.p, 4));
    return kStored;
}

const char* WriteServiceName(WriteArgs& a)
{
    if (!a.s) return kNoService;
    a.s->name = GetText(a.p, 1, 28);
    return kStored;
}

// Replaces the whole server list. Blank slots are skipped and the rest close up, so slots "A",
// blank, "B" store two servers, and a packet with only blank slots clears the list.
const char* WriteNetware(WriteArgs& a)
{
    if (!a.s) return kNoService;
    a.s->serverMode = a.p[1];
    a.s->remotePrinter = a.p[50];
    std::vector<std::string> names;
    const std::string first = GetText(a.p, 2, 48);
    if (!first.empty()) names.push_back(first);
    // Seven more slots of 48 bytes follow the printer byte at 50. The last starts at 51 + 48 * 6 =
    // 339 and ends at 386, within the 388 bytes the table demands.
    for (std::size_t j = 0; j < 7; ++j) {
        const std::string n = GetText(a.p, 51 + 48 * j, 48);
        if (!n.empty()) names.push_back(n);
    }
    a.s->servers = names;
    return kStored;
}

// The length sent by the client is capped at 256, which from offset 4 reaches exactly the 260-byte
// minimum; a zero byte ends the name earlier.
const char* WriteNdsTree(WriteArgs& a)
{
    if (!a.s) return kNoService;
    a.s->ndsTree = GetText(a.p, 4, std::min<std::size_t>(Get16(a.p, 2), 256));
    return kStored;
}

const char* WriteNdsContext(WriteArgs& a)
{
    if (!a.s) return kNoService;
    std::string text;
    // The length is in bytes at two per character, so 6 allows 3 characters. The loop keeps only
    // the low byte of each pair and stops at the first pair whose low byte is zero, which drops a
    // terminator counted in the length.
    const std::size_t count = std::min<std::size_t>(Get16(a.p, 2) / 2, 128);
    for (std::size_t j = 0; j < count && 4 + 2 * j < a.p.size() && a.p[4 + 2 * j] != 0; ++j)
        text += static_cast<char>(a.p[4 + 2 * j]);
    a.s->ndsContext = text;
    return kStored;
}

const char* WriteVines(WriteArgs& a)
{
    std::vector<LegacyService>& services = a.d.legacy.config.services;
    const std::size_t index = a.p[2];
    if (index >= services.size()) return kNoService;
    services[index].vines = GetText(a.p, 3, 64);
    return kStored;
}

// The two guard bytes must match before anything happens. A reset only raises the counter and is
// noted in the log; the config and the open connections are left alone here.
const char* WriteReset(WriteArgs& a)
{
    if (a.p[1] != quorvel::admin::device::kCommandResetGuard[0] ||
        a.p[2] != quorvel::admin::device::kCommandResetGuard[1])
        return "bad guard";
    ++a.d.legacy.resets;
    a.json += ",\"action\":\"reset\"";
    return kStored;
}

// Each write with the shortest packet it is taken from.
struct WriteRow {
    // The length must cover the highest fixed offset the writer indexes. Raising an offset in a
    // writer means raising its length here too.
    int number;
    std::size_t length;
    Writer write;
};

// Searched by operation number. A Write row in kOps without an entry here would be logged as
// "short" whatever its size.
constexpr WriteRow kWriters[] = {
    {kOpWriteTcpip, 19, WriteTcpip},
    {kOpWritePop3Name, 35, WritePop3Name},
    {kOpWriteServerName, 34, WriteServerName},
    {kOpWriteEmail, 38, WriteEmail},
    {kOpWritePassword, 19, WritePassword},
    {kOpWritePop3Password, 35, WritePop3Password},
    {kOpWriteService, 43, WriteService},
    {kOpWriteProtocols, 4, WriteProtocols},
    {kOpWriteNetbeuiDomain, 130, WriteNetbeuiDomain},
    {kOpWriteBanyanLogin, 67, WriteBanyanLogin},
    {kOpWriteBanyanPassword, 35, WriteBanyanPassword},
    {kOpWriteBanyanNumbers, 6, WriteBanyanNumbers},
    {kOpWriteServiceName, 30, WriteServiceName},
    {kOpWriteNetware, 388, WriteNetware},
    {kOpWriteNdsTree, 260, WriteNdsTree},
    {kOpWriteNdsContext, 260, WriteNdsContext},
    {kOpWriteVines, 68, WriteVines},
    {kOpReset, 3, WriteReset},
};

}  // namespace

// Callbacks given to the scheduler capture this server, so they must not run after it is
// destroyed.
CommandServer::CommandServer(std::vector<Device>& devices, EventSink event, Scheduler after)
    : devices_(devices), event_(std::move(event)), after_(std::move(after))
{}

// Closes the sockets directly instead of through Close, so no "closed" events are sent during
// teardown.
CommandServer::~CommandServer()
{
    for (auto& [fd, l] : listeners_) CloseSocket(l.socket);
    for (auto& [id, c] : connections_) CloseSocket(c.socket);
}

// Stops at the first device that cannot listen. Listeners opened until then stay in listeners_ and
// are closed by the destructor.
bool CommandServer::Bind(std::string& error)
{
    for (std::size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i].legacy.enabled && !EnsureListeners(i, error)) return false;
    return true;
}

// Opens only what is missing, so it can be called again after each service write. It does not
// close listeners whose port is no longer wanted. After a failure, those already opened are kept
// and a later call tries just the rest.
bool CommandServer::EnsureListeners(std::size_t device, std::string& error)
{
    const Device& d = devices_[device];
    // Number 0 is the device's own connection and is always wanted. The set merges services that
    // share a port; a second bind for the same number would be a duplicate.
    std::set<int> wanted = {0};
    for (const LegacyService& s : d.legacy.config.services) wanted.insert(s.port);
    wanted.insert(d.legacy.faults.listenPorts.begin(), d.legacy.faults.listenPorts.end());
    for (const auto& [fd, l] : listeners_)
        if (l.device == device) wanted.erase(l.n);
    for (int n : wanted) {
        const std::uint16_t number = static_cast<std::uint16_t>(kCommandSocket + 16 * n);
        const SOCKET s = OpenSocket(WS_AF_IPX, WS_SOCK_STREAM, NSPROTO_SPX);
        const SOCKADDR a = MakeIpxAddr(d.ipxNetwork, d.ipxNode.data(), number);
        ULONG on = 1;
        // Connections of an earlier run may still linger on the port.
        const int reuse = 1;
        if (s != INVALID_SOCKET) SetSockOpt(s, WS_SOL_SOCKET, WS_SO_REUSEADDR, &reuse, sizeof reuse);
        if (s == INVALID_SOCKET || quorvel::net::Bind(s, &a, sizeof(SOCKADDR_IPX)) != 0 || Listen(s, 8) != 0 ||
            IoctlSocket(s, WS_FIONBIO, &on) != 0) {
            // The error code is read before CloseSocket, which could overwrite it.
            error = "cannot listen on SPX " + IpxText(d.ipxNetwork, d.ipxNode) + " socket " + SocketText(n) +
                    ": error " + std::to_string(WSAGetLastError());
            if (s != INVALID_SOCKET) CloseSocket(s);
            return false;
        }
        Listener l;
        l.socket = s;
        l.device = device;
        l.n = n;
        listeners_[NativeHandle(s)] = l;
    }
    return true;
}

// Returns true when a connection is already readable or closed by the socket layer's own account.
// Those are the ones Pump serves without waiting for poll.
bool CommandServer::AddPollFds(std::vector<pollfd>& fds) const
{
    bool waiting = false;
    for (const auto& [fd, l] : listeners_) fds.push_back({fd, POLLIN, 0});
    for (const auto& [id, c] : connections_) {
        const SocketState st = PollState(c.socket);
        waiting = waiting || st.readable || st.closed;
        // POLLOUT is requested only while a send is pending, since an idle socket is nearly always
        // writable and would wake poll without end.
        fds.push_back({c.fd, static_cast<short>(POLLIN | (st.sendPending ? POLLOUT : 0)), 0});
    }
    return waiting;
}

// The ids are collected first because Read may close a connection and erase it from the map being
// walked.
void CommandServer::Pump()
{
    std::vector<int> ids;
    for (const auto& [id, c] : connections_) {
        const SocketState st = PollState(c.socket);
        if (st.readable || st.closed) ids.push_back(id);
    }
    for (int id : ids) Read(id);
}

bool CommandServer::Owns(int fd) const { return listeners_.count(fd) || byFd_.count(fd); }

void CommandServer::OnReady(int fd, short revents)
{
    auto l = listeners_.find(fd);
    if (l != listeners_.end()) {
        Accept(l->second);
        return;
    }
    auto c = byFd_.find(fd);
    // An earlier event of the same poll round may have closed this connection, so an unknown
    // descriptor is ignored.
    if (c == byFd_.end()) return;
    const int id = c->second;
    // The index operator would create an empty connection for an unknown id. It finds the right
    // one because Accept and Close keep byFd_ and connections_ in step.
    if (revents & POLLOUT) FlushPending(connections_[id].socket);
    if (revents & (POLLIN | POLLHUP | POLLERR)) Read(id);
}

// Gives the leading JSON fields without braces. Callers append more fields, each starting with a
// comma.
std::string CommandServer::Header(const Connection& c) const
{
    return "\"transport\":\"spx\",\"device\":\"" + devices_[c.device].Label() +
           "\",\"connection\":" + std::to_string(c.n) + ",\"socket\":\"" + SocketText(c.n) +
           "\",\"conn_id\":" + std::to_string(c.id);
}

void CommandServer::Accept(Listener& listener)
{
    // Takes every waiting connection in one go. The loop ends because the listener is non-blocking
    // and accept fails once the queue is empty.
    for (;;) {
        SOCKADDR from{};
        int fromLength = sizeof from;
        const SOCKET s = quorvel::net::Accept(listener.socket, &from, &fromLength);
        if (s == INVALID_SOCKET) return;
        Connection c;
        c.id = nextId_++;
        c.socket = s;
        c.fd = NativeHandle(s);
        c.device = listener.device;
        c.n = listener.n;
        c.peer = IpxAddrText(from) + ":" + std::to_string(AddrPort(from));
        // A device without a password takes every operation from the start.
        c.loggedIn = devices_[c.device].password.empty();
        // The connection is stored before the event goes out, and c.n, copied from the listener,
        // decides from here on which operations it serves.
        connections_[c.id] = c;
        byFd_[c.fd] = c.id;
        event_(Header(c) + ",\"event\":\"accept\",\"source\":\"" + c.peer + "\"");
    }
}

// Drains the socket packet by packet until it would block, is closed by the client or fails.
void CommandServer::Read(int id)
{
    std::vector<std::uint8_t> buffer(kMaxPacket);
    for (;;) {
        // Looked up on every turn, because handling the previous packet may have closed the
        // connection and erased its entry.
        auto it = connections_.find(id);
        if (it == connections_.end()) return;
        const int got = Recv(it->second.socket, buffer.data(), kMaxPacket, 0);
        if (got < 0) {
            // The client's end; 0 bytes is an empty packet, which Handle logs and leaves.
            const DWORD error = WSAGetLastError();
            if (error == WSAEDISCON)
                Close(id, "client");
            else if (error != WSAEWOULDBLOCK)
                Close(id, "error " + std::to_string(error));
            return;
        }
        Handle(it->second, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + got));
    }
}

// Returns null on the device's own connection and where no NetWare service uses this port; the
// NetWare readers and writers then refuse. With two such services on one port the first wins. The
// pointer leads into the services vector and is good only for the current request.
LegacyService* CommandServer::ServiceOf(const Connection& c)
{
    if (c.n == 0) return nullptr;
    for (LegacyService& s : devices_[c.device].legacy.config.services)
        if (s.port == c.n && (s.protocols & kServiceNetware)) return &s;
    return nullptr;
}

// Runs a packet through the normal path without a socket. Writes do change the device and the
// events are sent, but a login alters only the local connection and is lost on return.
void CommandServer::HandleDetached(std::size_t device, int n, bool loggedIn, const std::vector<std::uint8_t>& packet)
{
    if (device >= devices_.size()) return;
    Connection c;
    c.id = 0;  // no connection has id 0, so replies and closes find nothing
    c.device = device;
    c.n = n;
    c.peer = "detached";
    c.loggedIn = loggedIn;
    Handle(c, packet);
}

// The operation a packet asks for on this connection.
CommandServer::Op CommandServer::Classify(const Connection& c, const std::vector<std::uint8_t>& p)
{
    // Needs a non-empty packet; Handle returns before this call for an empty one.
    const std::uint8_t b0 = p[0];
    // A packet of one byte counts as not 1 and so takes the write row of a pair. A lone D3
    // therefore becomes a protocols write, which HandleWrite logs as "short", while D3 01 is the
    // read.
    const bool one = p.size() > 1 && p[1] == 1;
    Op op;
    for (const OpRow& row : kOps) {
        if (row.head != b0 || (row.second == Second::One && !one) || (row.second == Second::Other && one)) continue;
        op.number = row.number;
        op.kind = row.kind;
        op.secret = row.secret;
        // For rows not marked Any, both sides must agree: a Service row on connection 0 compares
        // true with false and is not served, and a Device row on connection 3 compares false with
        // true and is not served either.
        op.here = row.served == Served::Any || (row.served == Served::Service) == (c.n != 0);
        break;
    }
    return op;
}

// Checks in a fixed order: login first, since it must work before the client is logged in, then
// the login state, then whether the operation is known and served here. A refusal is the single
// byte 1, and only the log tells the reasons apart.
void CommandServer::Handle(Connection& c, const std::vector<std::uint8_t>& p)
{
    if (p.empty()) {
        // No operation to classify or answer; the conversation goes on.
        event_(Header(c) + ",\"op\":" + std::to_string(kOpReload) + ",\"head\":\"\",\"bytes\":0,\"data\":\"\"");
        return;
    }
    const Op op = Classify(c, p);
    // The head shows at most the first two bytes. Password text starts at the third, so none of it
    // appears here even for a secret operation.
    std::string json = Header(c) + ",\"op\":" + std::to_string(op.number) + ",\"head\":\"" +
                       Hex(p.data(), std::min<std::size_t>(p.size(), 2)) + "\",\"bytes\":" + std::to_string(p.size());
    // Password packets are never dumped.
    if (op.secret)
        json += ",\"password\":\"***\"";
    else
        json += ",\"data\":\"" + Hex(p.data(), p.size()) + "\"";
    // Kept apart from c because Reply may close the connection, after which c no longer refers to
    // a live entry.
    const int id = c.id;
    if (op.kind == OpKind::Login) {
        const std::string& password = devices_[c.device].password;
        std::uint8_t field[16] = {};
        std::memcpy(field, password.data(), std::min<std::size_t>(password.size(), 16));
        // The password is compared as a 16-byte field padded with zeros, so "abc" must arrive as
        // those three bytes and 13 zeros. The packet needs 2 + 16 = 18 bytes, and a stored
        // password of more than 16 characters never matches.
        const bool match = password.size() <= 16 && p.size() >= 18 && std::memcmp(field, p.data() + 2, 16) == 0;
        // A failed attempt does not undo an earlier login on the same connection.
        c.loggedIn = c.loggedIn || match;
        json += std::string(",\"login\":\"") + (match ? "accepted" : "refused") + "\"";
        const int close = devices_[c.device].legacy.faults.closeAfterLogin;
        // With 1 the connection closes in place of an answer; with 2 it closes after the answer.
        // Both happen whether or not the password matched.
        if (close == 1) {
            event_(json + ",\"answer\":\"closed\"");
            Close(id, "psim");
            return;
        }
        Reply(c, kOpLogin, {static_cast<std::uint8_t>(match ? 0 : 1)}, json);
        if (close == 2 && connections_.count(id)) Close(id, "psim");
        return;
    }
    if (!c.loggedIn) {
        json += ",\"refused\":\"not logged in\"";
        Reply(c, op.number, {1}, json);
        return;
    }
    if (op.kind == OpKind::Unknown || !op.here) {
        json += std::string(",\"refused\":\"") +
                (op.kind == OpKind::Unknown ? "unknown operation" : "not on this connection") + "\"";
        Reply(c, op.number, {1}, json);
        return;
    }
    if (op.kind == OpKind::Read)
        HandleRead(c, op, p, json);
    else if (op.kind == OpKind::Write)
        HandleWrite(c, op, p, json);
    else
        HandleReload(c, p, json);
}

void CommandServer::HandleRead(Connection& c, const Op& op, const std::vector<std::uint8_t>& p, std::string& json)
{
    const ReadArgs args{devices_[c.device].legacy.config, ServiceOf(c), p.size() > 1 ? p[1] : 0u,
                        p.size() > 2 ? p[2] : 0u};
    // Stands as the answer if no reader has this operation's number.
    std::vector<std::uint8_t> r = kRefused;
    for (const auto& [number, read] : kReaders)
        if (number == op.number) r = read(args);
    Reply(c, op.number, std::move(r), json);
}

// A write that gets this far is never answered on the wire, not even when it fails; its result
// appears only in the event log.
void CommandServer::HandleWrite(Connection& c, const Op& op, const std::vector<std::uint8_t>& p, std::string& json)
{
    Device& d = devices_[c.device];
    // Holds json by reference, so fields added by the writer or by the listen callback are part of
    // the event.
    auto done = [&](const std::string& what) { event_(json + ",\"write\":\"" + what + "\""); };
    const WriteRow* row = nullptr;
    for (const WriteRow& w : kWriters)
        if (w.number == op.number) row = &w;
    // This check must come before the writer runs, as it is what keeps the fixed offsets inside
    // the packet.
    if (!row || p.size() < row->length) {
        done("short");
        return;
    }
    // The packet is logged but the device stays unchanged, and the client gets no sign of it.
    if (d.legacy.faults.dropWrites.count(op.number)) {
        done("dropped");
        return;
    }
    const std::size_t device = c.device;
    // The callback runs inside the writer, while json is still alive. If a listener cannot be
    // opened, the new settings remain, and the event says "stored" along with the error.
    WriteArgs args{d, ServiceOf(c), p, json, [this, device, &json] {
                       std::string error;
                       if (!EnsureListeners(device, error)) json += ",\"listen_error\":\"" + JsonEscape(error) + "\"";
                   }};
    done(row->write(args));
}

void CommandServer::HandleReload(Connection& c, const std::vector<std::uint8_t>& p, std::string& json)
{
    // The fields fill the packet exactly: address at 2 to 5, file at 6 to 38, host at 39 to 63 and
    // the guard at 64, 65 bytes in all. Any other length is refused.
    if (p.size() != 65 || p[1] != 0 || p[64] != quorvel::admin::device::kReloadPacketGuard) {
        json += ",\"reload\":\"refused\"";
        Reply(c, kOpReload, {1}, json);
        return;
    }
    json += ",\"reload\":\"accepted\",\"address\":\"" + IpDotted(Get32(p, 2)) + "\",\"file\":\"" +
            JsonEscape(GetText(p, 6, 33)) + "\",\"host\":\"" + JsonEscape(GetText(p, 39, 25)) + "\"";
    // An accepted reload gets no reply. Its event goes out before Close so that the log shows the
    // reload ahead of the "closed" event.
    event_(json);
    // The server goes off to fetch its firmware: the connection ends.
    Close(c.id, "psim");
}

// Sends an answer and applies the device's configured faults to it: silence, padding, an empty
// packet first, a split, late stale bytes and endless junk. The event is sent before the answer
// itself, so a failed send logs its close after it.
void CommandServer::Reply(Connection& c, int op, std::vector<std::uint8_t> bytes, std::string& json)
{
    const CommandFaults& f = devices_[c.device].legacy.faults;
    // An empty set means the faults hold for all operations. Unknown requests carry number 0 and
    // are matched under that number.
    const bool applies = f.ops.empty() || f.ops.count(op);
    if (f.silent && applies) {
        event_(json + ",\"answer\":\"silent\"");
        return;
    }
    // Pads with zeros up to the configured size and never shortens an answer. The byte count
    // logged and the split below both work on the padded size.
    if (f.oversize > 0 && applies && bytes.size() < static_cast<std::size_t>(f.oversize))
        bytes.resize(static_cast<std::size_t>(f.oversize), 0);
    json += ",\"answer\":\"sent\",\"answer_bytes\":" + std::to_string(bytes.size());
    const int id = c.id;
    if (f.emptyFirst && applies) {
        json += ",\"empty_first\":true";
        SendPacket(id, {});
    }
    // Only an answer longer than splitAt is split. With splitAt 10, a 17-byte answer goes out as
    // 10 bytes now and 7 after the pause, while a 10-byte answer goes out whole.
    if (f.splitAt > 0 && applies && bytes.size() > static_cast<std::size_t>(f.splitAt)) {
        json += ",\"split_at\":" + std::to_string(f.splitAt);
        event_(json);
        const std::vector<std::uint8_t> first(bytes.begin(), bytes.begin() + f.splitAt);
        const std::vector<std::uint8_t> rest(bytes.begin() + f.splitAt, bytes.end());
        SendPacket(id, first);
        after_(f.splitPauseMs, [this, id, rest] { SendPacket(id, rest); });
    } else {
        event_(json);
        SendPacket(id, bytes);
    }
    if (f.staleBytes > 0 && applies) {
        const std::vector<std::uint8_t> stale(static_cast<std::size_t>(f.staleBytes), 0xEE);
        // The split pause is added so that the stale bytes come after the second part: pauses of
        // 200 ms for the split and 100 ms for the stale bytes put them at 300 ms. It is added even
        // if this answer was too short to split.
        after_(f.stalePauseMs + (f.splitAt > 0 ? f.splitPauseMs : 0), [this, id, stale] { SendPacket(id, stale); });
    }
    // The flag starts one timer chain per connection; without it every reply would add another.
    // This fault ignores the operation filter.
    if (f.keepSending && !c.keepSending) {
        c.keepSending = true;
        after_(f.keepSendingMs, [this, id] { KeepSending(id); });
    }
}

// Does nothing for an id that is gone, which is how delayed sends and detached packets end
// quietly. A send that would block leaves the connection open; any other error closes it.
void CommandServer::SendPacket(int id, const std::vector<std::uint8_t>& bytes)
{
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    if (Send(it->second.socket, bytes.data(), static_cast<int>(bytes.size()), 0) < 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK)
        Close(id, "error " + std::to_string(WSAGetLastError()));
}

void CommandServer::KeepSending(int id)
{
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    const std::vector<std::uint8_t> junk(16, 0xEE);
    // A full send queue just skips a round; the peer is meant to be overrun.
    Send(it->second.socket, junk.data(), static_cast<int>(junk.size()), 0);
    // Schedules its own next round, so the chain runs until the connection is gone and the lookup
    // above fails.
    after_(devices_[it->second.device].legacy.faults.keepSendingMs, [this, id] { KeepSending(id); });
}

// Calling it for an id already closed has no effect, so callers need not check first.
void CommandServer::Close(int id, const std::string& by)
{
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    event_(Header(it->second) + ",\"event\":\"closed\",\"by\":\"" + JsonEscape(by) + "\"");
    // The descriptor leaves byFd_ before the socket is closed, since the system may give the same
    // number to the next accepted connection.
    byFd_.erase(it->second.fd);
    CloseSocket(it->second.socket);
    connections_.erase(it);
}

}  // namespace quorvel::sim
