// The command protocol: request packets, reply parsers, the legacy status reply and the
// comparison of two configurations.

#include "quorvel/admin/model/spx/command_print_server.h"

#include "quorvel/core/ascii.h"
#include "quorvel/admin/model/device_constants.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

namespace quorvel::admin {

namespace {

// Protocol mask bits of operations 5 and 30.
constexpr std::uint16_t kMaskAppleTalk = 0x0001;
constexpr std::uint16_t kMaskBanyan = 0x0002;
constexpr std::uint16_t kMaskLat = 0x0004;
constexpr std::uint16_t kMaskNetware = 0x0008;
constexpr std::uint16_t kMaskTcpIp = 0x0020;
constexpr std::uint16_t kMaskEmail = 0x0080;
constexpr std::uint16_t kMaskDlc = 0x0100;
constexpr std::uint16_t kMaskNetBeui = 0x0200;
constexpr std::uint16_t kMaskNds = 0x0400;

// Protocol bits of a service entry.
constexpr std::uint8_t kServiceLat = 0x01;
constexpr std::uint8_t kServiceTcpIp = 0x02;
constexpr std::uint8_t kServiceNetware = 0x04;
constexpr std::uint8_t kServiceAppleTalk = 0x08;
constexpr std::uint8_t kServiceBanyan = 0x10;
constexpr std::uint8_t kServiceDlc = 0x20;
constexpr std::uint8_t kServiceNetBeui = 0x40;

// Bytes 0-33 name, 34 port, 35 protocol bits, 37 filter, 38 and 39 BOT and EOT, 40 printer number;
// operation 29 sends the same layout after two header bytes.
constexpr int kServiceEntrySize = 41;
constexpr int kTcpIpDataSize = 17;
constexpr int kNetwareNameWidth = 48;  // op 36 fields; op 18's first name field too
constexpr int kNetwareSlotWidth = 50;  // op 18's further slots
// One name before the printer number plus seven slots after it, in requests and replies alike.
constexpr int kMaxNetwareNames = 8;

// Words travel high byte first: 0x01 0x2C is 300.
std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

void PutWord16(std::uint8_t* p, unsigned value)
{
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
}

// A password field of exactly n bytes, zero-padded: a password of full length has no
// terminator.
void PutPassword(std::uint8_t* field, int n, std::string_view text)
{
    std::memset(field, 0, static_cast<std::size_t>(n));
    std::memcpy(field, text.data(), std::min(text.size(), static_cast<std::size_t>(n)));
}

// A text field of n bytes: at most n - 1 characters and a zero.
void PutText(std::uint8_t* field, int n, std::string_view text)
{
    std::memset(field, 0, static_cast<std::size_t>(n));
    std::memcpy(field, text.data(), std::min(text.size(), static_cast<std::size_t>(n - 1)));
}

// Start of every request: the bytes the tables do not name are 0.
std::uint8_t* Start(std::uint8_t* buffer, int& length, int size)
{
    // Clearing the whole request matters because the buffer is reused: bytes of an earlier request
    // would otherwise go out in the gaps. The buffer must hold the largest request, the 388 bytes
    // of operation 36.
    std::memset(buffer, 0, static_cast<std::size_t>(size));
    length = size;
    return buffer;
}

// The general completion rule: complete at the minimum, or at exactly 1 or 3 bytes,
// which leave the model unchanged. No reply is complete before its first byte.
enum class Reply { Wait, Unchanged, Parse };

// The minimum is tested first. With a minimum of 34, a count of 1 gives Unchanged, 2 or 20 gives
// Wait and 34 or more gives Parse; with a minimum of 4, as for the Banyan numbers, 3 still means
// Unchanged.
Reply Classify(int count, int minimum)
{
    if (count <= 0) return Reply::Wait;
    if (count >= minimum) return Reply::Parse;
    if (count == 1 || count == 3) return Reply::Unchanged;
    return Reply::Wait;
}

// The framing of operations 19 and 20: L at bytes 2-3, complete at L + 4.
Reply ClassifyFramed(const std::uint8_t* reply, int count, int& length)
{
    length = 0;
    // The short answers are sorted out before the header is read, since bytes 2 and 3 are both
    // there only from a count of 4 on. With L = 5 a reply is complete at 9 bytes.
    if (count == 1 || count == 3) return Reply::Unchanged;
    if (count < 4) return Reply::Wait;
    length = Word(reply + 2);
    return count >= length + 4 ? Reply::Parse : Reply::Wait;
}

void ServiceBits(const ZuvService& s, std::uint8_t& bits)
{
    s.psServiceProtocolLAT.PutBit(bits, kServiceLat);
    s.psServiceProtocolTCPIP.PutBit(bits, kServiceTcpIp);
    s.psServiceProtocolNetware.PutBit(bits, kServiceNetware);
    s.psServiceProtocolAppleTalk.PutBit(bits, kServiceAppleTalk);
    s.psServiceProtocolBanyan.PutBit(bits, kServiceBanyan);
    s.psServiceProtocolDLC.PutBit(bits, kServiceDlc);
    s.psServiceProtocolNetBEUI.PutBit(bits, kServiceNetBeui);
}

}  // namespace

CommandPrintServer::CommandPrintServer()
{
    NarrowByteFields();
    ResetReadCursors();
}

// These values travel in one byte: a larger one would be cut on the wire, so the model
// refuses it instead.
void CommandPrintServer::NarrowByteFields()
{
    psTCPIPTimeout.SetRange(psTCPIPTimeout.GetMinimum(), 255);
    psTCPIPBootTries.SetRange(psTCPIPBootTries.GetMinimum(), 255);
    for (ZuvService& s : Services) {
        s.psServicePort.SetRange(s.psServicePort.GetMinimum(), 255);
        s.psServiceFilter.SetRange(s.psServiceFilter.GetMinimum(), 255);
        s.psServiceBOT.SetRange(s.psServiceBOT.GetMinimum(), 255);
        s.psServiceEOT.SetRange(s.psServiceEOT.GetMinimum(), 255);
    }
}

// Prepares the model for a fresh read of the lists. The counts double as read positions, so
// setting them to 0 makes the next replies fill the slots from the start; strings are numbered
// from 1. The slots themselves are not cleared, so what lies at or above a count is old data.
void CommandPrintServer::ResetReadCursors()
{
    ServiceStringNumber = 1;
    ServiceCount = 0;
    PortCount = 0;
    ServiceStringCount = 0;
    currentService_ = 0;
    VinesNameCursor = 0;
    ServicesDone = false;
    PortsDone = false;
}

// VinesNameCursor serves the reads of operation 21 and the writes of operation 39. A finished read
// leaves it at the end of the list, so without this reset BuildVinesName would find nothing to
// send.
void CommandPrintServer::ResetWriteCursors()
{
    ServiceWriteCursor = 0;
    VinesNameCursor = 0;
}

// ---- legacy status reply

bool CommandPrintServer::ParseStatus(const std::uint8_t* reply, int length, int family, int currentService)
{
    if (!reply || length != kStatusReplySize) return false;
    currentService_ = currentService;
    // Makes port 0 exist before its protocol, queue size and status are set.
    SetPortCount(1);
    SetPortProtocol(Word(reply + 32), 0);
    SetPortQueueSize(Word(reply + 30), 0);
    psHardwareType.GetWord(reply + 8);

    const std::uint32_t serial = (std::uint32_t{reply[10]} << 24) | (std::uint32_t{reply[11]} << 16) |
                                 (std::uint32_t{reply[12]} << 8) | std::uint32_t{reply[13]};
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(serial));
    psSerialNumber.Set(text);

    std::string status;
    Translator::GetChars(status, reply + 34, 34);
    SetPortStatus(status, 0);

    char version[32];
    // The values 4, 1 and 2 in bytes 4 to 6 give "4.12"; a letter a in byte 7 makes it "4.12A".
    std::snprintf(version, sizeof version, "%d.%1.1d%1.1d", reply[4], reply[5], reply[6]);
    std::string v = version;
    if (reply[7] != 0) v += quorvel::ascii::ToUpper(char(reply[7]));
    SetFirmwareVersion(v);

    // Must follow the hardware type, which PresetProtocols reads.
    PresetProtocols(family);
    return true;
}

// Fills in protocol flags that the status reply does not carry. The protocol that belongs to the
// given family is enabled; apart from TCP/IP, the supported flags are set from the hardware type
// just for servers that cannot be asked with operation 5.
void CommandPrintServer::PresetProtocols(int family)
{
    psTCPIPSupported.Set(true);
    psTCPIPEnable.Set(true);
    if (family == 21)
        psBanyanEnable.Set(true);
    else if (family == kFamilyIpx)
        psNetwareEnable.Set(true);
    if (ProtocolQuerySupported.Get()) return;
    // With bit 0x20 clear, AppleTalk, LAT and NetWare are set. With it set, NetWare alone is
    // added, and for family 21 not even that.
    if ((psHardwareType.Get() & 0x20) == 0) {
        psAppleTalkSupported.Set(true);
        psLATSupported.Set(true);
    } else if (family == 21) {
        return;
    }
    psNetwareSupported.Set(true);
}

// ---- requests

bool CommandPrintServer::BuildLogin(std::string_view password, std::uint8_t* buffer, int& length)
{
    // 0xBF with 0x01 in the second byte is a login; BuildPassword sends the same code with 0 there
    // to set a new password. A password over 16 characters is cut, and the last byte stays 0.
    std::uint8_t* p = Start(buffer, length, 19);
    p[0] = 0xBF;
    p[1] = 0x01;
    PutPassword(p + 2, 16, password);
    return true;
}

// False means that there is nothing to send for this operation, and the caller goes on to the
// next. The builders decide that before they touch the buffer, so buffer and length are then
// unchanged.
bool CommandPrintServer::BuildRequest(int op, std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    if (!buffer) return false;
    if (op >= kFirstReadOp && op <= kLastReadOp) return BuildRead(op, buffer, length);
    if (op >= kFirstWriteOp && op <= kLastWriteOp) return BuildWrite(op, buffer, length, read);
    return false;
}

// Builds a request from the cursors but does not move them; the parsers do that when the reply is
// in. The 0x01 in the second byte asks for a value: where a write builder uses the same code, that
// byte has another value.
bool CommandPrintServer::BuildRead(int op, std::uint8_t* buffer, int& length) const
{
    // op: request byte, its length, and whether it is sent at all.
    auto two = [&](std::uint8_t code, bool when) {
        if (!when) return false;
        std::uint8_t* p = Start(buffer, length, 2);
        p[0] = code;
        p[1] = 0x01;
        return true;
    };
    auto one = [&](std::uint8_t code, bool when) {
        if (!when) return false;
        Start(buffer, length, 1)[0] = code;
        return true;
    };
    switch (op) {
        case 4: return one(0xC2, psTCPIPSupported.Get());
        case 5: return two(0xD3, ProtocolQuerySupported.Get());
        case 6: return two(0xD6, psEmailSupported.Get());
        case 7: return two(0xD7, psEmailSupported.Get());
        case 8: return two(0xD8, psEmailSupported.Get());
        case 9: return two(0xCD, ServerNameQuerySupported.Get());
        case 10: return one(0xBE, SerialNumberQuerySupported.Get());
        case 11: {
            // ServiceCount is the number of the next unread entry: after entries 0 to 2 the
            // request asks for 3. The end is known only from the reply, which sets ServicesDone.
            if (ServicesDone) return false;
            std::uint8_t* p = Start(buffer, length, 2);
            p[0] = 0xCA;
            p[1] = static_cast<std::uint8_t>(ServiceCount);
            return true;
        }
        case 12: {
            // Passing the limit is also how ParseServiceString marks the end of the list.
            if (ServiceStringNumber > kMaxServiceStrings) return false;
            std::uint8_t* p = Start(buffer, length, 3);
            p[0] = 0xCC;
            p[1] = 0x01;
            p[2] = static_cast<std::uint8_t>(ServiceStringNumber);
            return true;
        }
        case 13: {
            if (PortsDone) return false;
            std::uint8_t* p = Start(buffer, length, 2);
            p[0] = 0xC0;
            p[1] = static_cast<std::uint8_t>(PortCount);
            return true;
        }
        case 14: return two(0xDC, psNetBEUISupported.Get());
        case 15: return two(0xCE, psBanyanSupported.Get());
        case 16: return two(0xCF, psBanyanSupported.Get());
        case 17: return two(0xD1, psBanyanSupported.Get());
        // Operations 18 to 20 name no service, because they are sent over a connection to that
        // service's own port.
        case 18: return one(0x01, psNetwareSupported.Get());
        case 19: return two(0xDA, psNDSSupported.Get());
        case 20: return two(0xDB, psNDSSupported.Get());
        case 21: {
            // Asks for a name only once its service has been read. The reads of 11 and 21 take
            // turns, so the cursor follows ServiceCount and meets it when the list is done.
            if (VinesNameCursor < 0 || VinesNameCursor >= ServiceCount) return false;
            std::uint8_t* p = Start(buffer, length, 3);
            p[0] = 0xD0;
            p[1] = 0x01;
            p[2] = static_cast<std::uint8_t>(VinesNameCursor);
            return true;
        }
        default: return false;
    }
}

// Looks the operation up in a table of member functions; a number without an entry, such as 28,
// sends nothing. It is not const because the builders of operations 29 and 39 move their cursors.
bool CommandPrintServer::BuildWrite(int op, std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    using Builder = bool (CommandPrintServer::*)(std::uint8_t*, int&, const CommandPrintServer&);
    static constexpr std::pair<int, Builder> kWrites[] = {
        {22, &CommandPrintServer::BuildTcpIp},          {23, &CommandPrintServer::BuildPop3Name},
        {24, &CommandPrintServer::BuildServerName},     {25, &CommandPrintServer::BuildEmail},
        {26, &CommandPrintServer::BuildPassword},       {27, &CommandPrintServer::BuildPop3Password},
        {29, &CommandPrintServer::BuildServiceEntry},   {30, &CommandPrintServer::BuildEnabledProtocols},
        {31, &CommandPrintServer::BuildNetBeuiDomain},  {32, &CommandPrintServer::BuildBanyanLogin},
        {33, &CommandPrintServer::BuildBanyanPassword}, {34, &CommandPrintServer::BuildBanyanNumbers},
        {35, &CommandPrintServer::BuildServiceName},    {36, &CommandPrintServer::BuildNetwareWrite},
        {37, &CommandPrintServer::BuildNdsTree},        {38, &CommandPrintServer::BuildNdsContext},
        {39, &CommandPrintServer::BuildVinesName},      {40, &CommandPrintServer::BuildReset},
    };
    for (const auto& [number, build] : kWrites)
        if (number == op) return (this->*build)(buffer, length, read);
    return false;
}

// Operation 36 from the const builder the comparison shares.
bool CommandPrintServer::BuildNetwareWrite(std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    return BuildNetwareData(buffer, length, read);
}

// TCP/IP: address, mask, gateway, time-out, boot tries, RARP bits and method.
bool CommandPrintServer::BuildTcpIp(std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    // One changed value sends the whole block. The offsets from d are those of ParseTcpIp in the
    // reply, with byte 14 left at 0; a change here has to be made there too.
    if (SameTcpIp(read)) return false;
    std::uint8_t* p = Start(buffer, length, 2 + kTcpIpDataSize);
    p[0] = 0xC3;
    std::uint8_t* d = p + 2;
    psTCPIPAddress.PutAddress(d + 0);
    psTCPIPSubnetMask.PutAddress(d + 4);
    psTCPIPGateway.PutAddress(d + 8);
    psTCPIPTimeout.PutByte(d + 12);
    psTCPIPBootTries.PutByte(d + 13);
    psTCPIPRARPGateway.PutBit(d[15], 0x02);
    psTCPIPRARPSubnet.PutBit(d[15], 0x01);
    d[16] = static_cast<std::uint8_t>(psTCPIPMethod.Get() & 0x07);
    return true;
}

// The POP3 mailbox name.
bool CommandPrintServer::BuildPop3Name(std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    if (SamePop3Name(read)) return false;
    std::uint8_t* p = Start(buffer, length, 35);
    p[0] = 0xD7;
    // An empty name is flagged with 0x02 in addition to the empty field.
    p[1] = psPOP3Name.Get().empty() ? 0x02 : 0x00;
    psPOP3Name.PutChars(p + 2, 33);
    return true;
}

// The print server's name.
bool CommandPrintServer::BuildServerName(std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    if (SameServerName(read)) return false;
    std::uint8_t* p = Start(buffer, length, 34);
    p[0] = 0xCD;
    psNodeName.PutChars(p + 2, 32);
    return true;
}

// The e-mail servers, poll frequency and (where supported) time-out.
bool CommandPrintServer::BuildEmail(std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    if (SameEmail(read)) return false;
    // The length follows the same flag as the minimum in ParseEmail: 40 bytes with the time-out
    // word at 38, otherwise 38.
    const bool timeout = Pop3TimeoutSupported.Get();
    std::uint8_t* p = Start(buffer, length, timeout ? 40 : 38);
    p[0] = 0xD6;
    psPOP3Address.PutAddress(p + 2);
    psSMTPAddress.PutAddress(p + 18);
    psPOP3PollFreq.PutWord(p + 34);
    if (timeout) psPOP3Timeout.PutWord(p + 38);
    return true;
}

// The print server's password, when the user changed it.
bool CommandPrintServer::BuildPassword(std::uint8_t* buffer, int& length, const CommandPrintServer&)
{
    // Passwords are not read back, so there is nothing to compare with and the change mark
    // decides.
    if (!PrintServerPassword.IsChanged()) return false;
    std::uint8_t* p = Start(buffer, length, 19);
    p[0] = 0xBF;
    PutPassword(p + 2, 17, PrintServerPassword.GetText());
    return true;
}

// The POP3 password, when the user changed it.
bool CommandPrintServer::BuildPop3Password(std::uint8_t* buffer, int& length, const CommandPrintServer&)
{
    if (!Pop3Password.IsChanged()) return false;
    std::uint8_t* p = Start(buffer, length, 35);
    p[0] = 0xD8;
    PutPassword(p + 2, 32, Pop3Password.GetText());
    return true;
}

// The enabled protocols' mask.
bool CommandPrintServer::BuildEnabledProtocols(std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    if (SameEnabledProtocols(read)) return false;
    std::uint8_t* p = Start(buffer, length, 4);
    p[0] = 0xD3;
    // The mask sits at bytes 2-3 here, while a 6-byte reply has the supported mask there and the
    // enabled one at 4-5.
    PutWord16(p + 2, GetEnabledMask());
    return true;
}

// The NetBEUI domain.
bool CommandPrintServer::BuildNetBeuiDomain(std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    if (SameNetBeui(read)) return false;
    std::uint8_t* p = Start(buffer, length, 130);
    p[0] = 0xDC;
    psNetBEUIDomain.PutChars(p + 2, 128);
    return true;
}

// The Banyan login name.
bool CommandPrintServer::BuildBanyanLogin(std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    // SameBanyan covers the name, time-out and hop count together, so a change to one of them
    // sends this request and that of BuildBanyanNumbers.
    if (SameBanyan(read)) return false;
    std::uint8_t* p = Start(buffer, length, 67);
    p[0] = 0xCE;
    psBanyanLoginName.PutChars(p + 2, 65);
    return true;
}

// The Banyan password, when supported and changed.
bool CommandPrintServer::BuildBanyanPassword(std::uint8_t* buffer, int& length, const CommandPrintServer&)
{
    if (!psBanyanSupported.Get() || !BanyanPassword.IsChanged()) return false;
    std::uint8_t* p = Start(buffer, length, 35);
    p[0] = 0xCF;
    PutPassword(p + 2, 32, BanyanPassword.GetText());
    return true;
}

// The Banyan time-out and hop count.
bool CommandPrintServer::BuildBanyanNumbers(std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    if (SameBanyan(read)) return false;
    std::uint8_t* p = Start(buffer, length, 6);
    p[0] = 0xD1;
    psBanyanTimeout.PutWord(p + 2);
    psBanyanHopCount.PutWord(p + 4);
    return true;
}

// The current service's name, when the server was renamed and the service kept its prefix.
bool CommandPrintServer::BuildServiceName(std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    const ZuvService* s = GetService(currentService_);
    if (!s || psNodeName.Get() == read.psNodeName.Get()) return false;
    // With the old server name PS1, a service PS1_TEXT has the prefix and is sent, while TEXT1 is
    // left alone. A service name shorter than the prefix does not match either.
    const std::string prefix = read.psNodeName.Get() + "_";
    if (s->psServiceName.Get().compare(0, prefix.size(), prefix) != 0) return false;
    std::uint8_t* p = Start(buffer, length, 30);
    p[0] = 0x00;
    s->psServiceName.PutChars(p + 1, 29);
    return true;
}

// The current service's NDS tree.
bool CommandPrintServer::BuildNdsTree(std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    const ZuvService* s = GetService(currentService_);
    const ZuvService* r = read.GetService(currentService_);
    // The current service must have been set by the caller, as WriteConfiguration does. Without a
    // counterpart in read the value counts as changed.
    if (!s || (r && s->psServiceNDSTree.Get() == r->psServiceNDSTree.Get())) return false;
    std::uint8_t* p = Start(buffer, length, 260);
    p[0] = 0xDA;
    // L counts the characters the 256-byte field really carries, and their zero.
    const std::string& tree = s->psServiceNDSTree.Get();
    // A tree of 4 characters gives L = 5, one of 300 gives 256.
    PutWord16(p + 2, static_cast<unsigned>(std::min<std::size_t>(tree.size(), 255) + 1));
    PutText(p + 4, 256, tree);
    return true;
}

// The current service's NDS context, in wide characters.
bool CommandPrintServer::BuildNdsContext(std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    const ZuvService* s = GetService(currentService_);
    const ZuvService* r = read.GetService(currentService_);
    if (!s || (r && s->psServiceNDSContext.Get() == r->psServiceNDSContext.Get())) return false;
    std::uint8_t* p = Start(buffer, length, 260);
    p[0] = 0xDB;
    const std::string& context = s->psServiceNDSContext.Get();
    // L is in bytes, two for each character and two for the closing zero: 3 characters give 8, and
    // 200 are counted as 127 and give 256, the size of the field.
    PutWord16(p + 2, static_cast<unsigned>(2 * std::min<std::size_t>(context.size(), 127) + 2));
    Translator::PutWideChars(context, p + 4, 256);
    return true;
}

// The reset, with its guard.
bool CommandPrintServer::BuildReset(std::uint8_t* buffer, int& length, const CommandPrintServer&)
{
    std::uint8_t* p = Start(buffer, length, 3);
    p[0] = 0xD4;
    p[1] = device::kCommandResetGuard[0];
    p[2] = device::kCommandResetGuard[1];
    return true;
}

// Sends one changed service per call and remembers in ServiceWriteCursor where to go on; the
// configurator queues operation 29 again until this returns false. With 4 services of which number
// 2 changed, the first call skips 0 and 1, sends 2 and leaves the cursor at 3; the next runs to 4
// and ends.
bool CommandPrintServer::BuildServiceEntry(std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    if (ServiceWriteCursor < 0) ServiceWriteCursor = 0;
    while (ServiceWriteCursor < ServiceCount && Services[ServiceWriteCursor].Equals(read.Services[ServiceWriteCursor]))
        ++ServiceWriteCursor;
    if (ServiceWriteCursor >= ServiceCount) return false;

    const int i = ServiceWriteCursor++;
    const ZuvService& s = Services[i];
    std::uint8_t* p = Start(buffer, length, 2 + kServiceEntrySize);
    p[0] = 0xCB;
    p[1] = static_cast<std::uint8_t>(i);
    std::uint8_t* e = p + 2;
    s.psServiceName.PutCountedChars(e, 34);
    s.psServicePort.PutByte(e + 34);
    ServiceBits(s, e[35]);
    s.psServiceFilter.PutByte(e + 37);
    s.psServiceBOT.PutByte(e + 38);
    s.psServiceEOT.PutByte(e + 39);
    s.psServiceNetwareRemotePrinterNum.PutByte(e + 40);
    return true;
}

// Works through the services like BuildServiceEntry, but compares the Vines names and sends
// nothing without Banyan support. The service number goes into byte 2, as in the read request of
// operation 21, while byte 1 stays 0.
bool CommandPrintServer::BuildVinesName(std::uint8_t* buffer, int& length, const CommandPrintServer& read)
{
    if (!psBanyanSupported.Get()) return false;
    if (VinesNameCursor < 0) VinesNameCursor = 0;
    while (VinesNameCursor < ServiceCount &&
           Services[VinesNameCursor].psServiceVines.Get() == read.Services[VinesNameCursor].psServiceVines.Get())
        ++VinesNameCursor;
    if (VinesNameCursor >= ServiceCount) return false;

    const int i = VinesNameCursor++;
    std::uint8_t* p = Start(buffer, length, 68);
    p[0] = 0xD0;
    p[2] = static_cast<std::uint8_t>(i);
    Services[i].psServiceVines.PutChars(p + 3, 65);
    return true;
}

// The mode is at byte 1, the first name at 2-49, the printer number at 50 and the other names from
// 51 in steps of 48. Name 7, the last, starts at 339 and ends at 386, within the 388 bytes.
bool CommandPrintServer::BuildNetwareData(std::uint8_t* buffer, int& length, const CommandPrintServer& read) const
{
    const ZuvService* s = GetService(currentService_);
    if (!s || SameNetwareData(read, currentService_)) return false;
    std::uint8_t* p = Start(buffer, length, 388);
    p[0] = 0x02;
    s->psServiceNetwareServerMode.PutByte(p + 1);
    s->psServiceNetwareRemotePrinterNum.PutByte(p + 50);
    const int names = std::min(s->GetNetwareServerCount(), kMaxNetwareNames);
    for (int k = 0; k < names; ++k) {
        // The first name sits before the printer number, the others from 51 on.
        std::uint8_t* field = k == 0 ? p + 2 : p + 51 + (k - 1) * kNetwareNameWidth;
        const std::string& name = s->NetwareServers[static_cast<std::size_t>(k)];
        // A name of 48 characters fills its field without a closing zero; shorter ones end at a
        // zero left by Start.
        std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), kNetwareNameWidth));
    }
    return true;
}

// ---- replies

bool CommandPrintServer::ParseLogin(const std::uint8_t* reply, int count, bool& loggedIn)
{
    // An answer of at least one byte settles the try, and a single 0 byte is the one that means
    // success. After a refusal the next queued login asks for another password.
    if (!reply || count < 1) return false;
    loggedIn = count == 1 && reply[0] == 0;
    return true;
}

// Returns whether the reply is complete, not whether it brought something new. The caller passes
// the whole reply collected so far, again after each packet, so a parser must not change the model
// before it can return true.
bool CommandPrintServer::ParseReply(int op, const std::uint8_t* reply, int count)
{
    // No bytes yet is an ordinary case: the notification of a finished send can arrive while the
    // reply is still outstanding.
    if (!reply || count <= 0) return false;
    switch (op) {
        case 4: return ParseTcpIp(reply, count);
        case 5: return ParseProtocols(reply, count);
        case 6: return ParseEmail(reply, count);
        case 7: return ParsePop3Name(reply, count);
        case 8: return ParsePasswordFlag(Pop3Password, reply, count);
        case 9: return ParseServerName(reply, count);
        case 10: return ParseSerialNumber(reply, count);
        case 11: return ParseServiceEntry(reply, count);
        case 12: return ParseServiceString(reply, count);
        case 13: return ParsePort(reply, count);
        case 14: return ParseNetBeuiDomain(reply, count);
        case 15: return ParseBanyanLoginName(reply, count);
        case 16: return ParsePasswordFlag(BanyanPassword, reply, count);
        case 17: return ParseBanyanNumbers(reply, count);
        case 18: return ParseNetwareData(reply, count);
        case 19: return ParseNdsTree(reply, count);
        case 20: return ParseNdsContext(reply, count);
        case 21: return ParseVinesName(reply, count);
        default: return true;  // nothing to wait for
    }
}

bool CommandPrintServer::ParseTcpIp(const std::uint8_t* reply, int count)
{
    const Reply r = Classify(count, 16);
    if (r != Reply::Parse) return r == Reply::Unchanged;
    psTCPIPAddress.GetAddress(reply + 0);
    psTCPIPSubnetMask.GetAddress(reply + 4);
    psTCPIPGateway.GetAddress(reply + 8);
    psTCPIPTimeout.GetByte(reply[12]);
    psTCPIPBootTries.GetByte(reply[13]);
    psTCPIPRARPGateway.GetBit(reply[15], 0x02);
    psTCPIPRARPSubnet.GetBit(reply[15], 0x01);
    // Without the 17th byte the method becomes 0 and does not keep its earlier value.
    psTCPIPMethod.Set(count >= kTcpIpDataSize ? (reply[16] & 0x07) : 0);
    return true;
}

bool CommandPrintServer::ParseProtocols(const std::uint8_t* reply, int count)
{
    // Counts of 2 and 5 are taken as parts of a 4- or 6-byte reply, so they wait. 1, 3 and lengths
    // over 6 finish the operation without a change; 4 bytes bring the supported mask alone and
    // leave the enable flags as they were.
    if (count == 2 || count == 5) return false;
    if (count != 4 && count != 6) return true;
    const std::uint16_t supported = Word(reply + 2);
    psAppleTalkSupported.GetBit16(supported, kMaskAppleTalk);
    psBanyanSupported.GetBit16(supported, kMaskBanyan);
    psLATSupported.GetBit16(supported, kMaskLat);
    psNetwareSupported.GetBit16(supported, kMaskNetware);
    psTCPIPSupported.GetBit16(supported, kMaskTcpIp);
    psEmailSupported.GetBit16(supported, kMaskEmail);
    psDLCSupported.GetBit16(supported, kMaskDlc);
    psNetBEUISupported.GetBit16(supported, kMaskNetBeui);
    psNDSSupported.GetBit16(supported, kMaskNds);
    if (count == 6) {
        const std::uint16_t enabled = Word(reply + 4);
        psAppleTalkEnable.GetBit16(enabled, kMaskAppleTalk);
        psBanyanEnable.GetBit16(enabled, kMaskBanyan);
        psLATEnable.GetBit16(enabled, kMaskLat);
        psNetwareEnable.GetBit16(enabled, kMaskNetware);
        psTCPIPEnable.GetBit16(enabled, kMaskTcpIp);
        psEmailEnabled.GetBit16(enabled, kMaskEmail);
        psDLCEnable.GetBit16(enabled, kMaskDlc);
        psNetBEUIEnable.GetBit16(enabled, kMaskNetBeui);
    }
    return true;
}

bool CommandPrintServer::ParseEmail(const std::uint8_t* reply, int count)
{
    const bool timeout = Pop3TimeoutSupported.Get();
    const Reply r = Classify(count, timeout ? 40 : 38);
    if (r != Reply::Parse) return r == Reply::Unchanged;
    psPOP3Address.GetAddress(reply + 2);
    psSMTPAddress.GetAddress(reply + 18);
    psPOP3PollFreq.GetWord(reply + 34);
    if (timeout) psPOP3Timeout.GetWord(reply + 38);
    return true;
}

bool CommandPrintServer::ParsePop3Name(const std::uint8_t* reply, int count)
{
    const Reply r = Classify(count, 34);
    if (r != Reply::Parse) return r == Reply::Unchanged;
    // In the reply one byte precedes the name, in the request two; the same holds for the server
    // name.
    psPOP3Name.GetChars(reply + 1, 33);
    return true;
}

bool CommandPrintServer::ParsePasswordFlag(Password& password, const std::uint8_t* reply, int count)
{
    // A single 0 byte says that a password is set on the device; a longer or different answer
    // clears the mark. The password itself is not taken from the reply.
    password.SetOnDevice(count == 1 && reply[0] == 0);
    return true;
}

bool CommandPrintServer::ParseServerName(const std::uint8_t* reply, int count)
{
    const Reply r = Classify(count, 33);
    if (r != Reply::Parse) return r == Reply::Unchanged;
    psNodeName.GetChars(reply + 1, 32);
    return true;
}

bool CommandPrintServer::ParseSerialNumber(const std::uint8_t* reply, int count)
{
    const Reply r = Classify(count, 34);
    if (r != Reply::Parse) return r == Reply::Unchanged;
    psSerialNumber.GetChars(reply, count);
    return true;
}

bool CommandPrintServer::ParseServiceEntry(const std::uint8_t* reply, int count)
{
    const Reply r = Classify(count, kServiceEntrySize);
    if (r == Reply::Wait) return false;
    // A short answer, or one past the last slot, ends the list.
    if (r == Reply::Unchanged || ServiceCount >= kMaxServices) {
        ServicesDone = true;
        return true;
    }
    // Fills the slot after the last one and raises the count at the end. The higher count moves
    // the next request of operation 11 on and lets operation 21 ask for this service's Vines name.
    const int i = ServiceCount;
    ZuvService& s = Services[i];
    s.Index = i;
    s.psServiceName.GetCountedChars(reply, 34);
    s.psServicePort.GetByte(reply[34]);
    const std::uint8_t bits = reply[35];
    s.psServiceProtocolLAT.GetBit(bits, kServiceLat);
    s.psServiceProtocolTCPIP.GetBit(bits, kServiceTcpIp);
    s.psServiceProtocolNetware.GetBit(bits, kServiceNetware);
    s.psServiceProtocolAppleTalk.GetBit(bits, kServiceAppleTalk);
    s.psServiceProtocolBanyan.GetBit(bits, kServiceBanyan);
    s.psServiceProtocolDLC.GetBit(bits, kServiceDlc);
    s.psServiceProtocolNetBEUI.GetBit(bits, kServiceNetBeui);
    s.psServiceFilter.GetByte(reply[37]);
    s.psServiceBOT.GetByte(reply[38]);
    s.psServiceEOT.GetByte(reply[39]);
    s.psServiceNetwareRemotePrinterNum.GetByte(reply[40]);
    SetServiceCount(i + 1);
    return true;
}

bool CommandPrintServer::ParseServiceString(const std::uint8_t* reply, int count)
{
    const Reply r = Classify(count, 66);
    if (r == Reply::Wait) return false;
    if (r == Reply::Unchanged || reply[0] != 0) {
        // Moves the number past the limit, so BuildRead returns false and operation 12 leaves the
        // queue.
        ServiceStringNumber = kMaxServiceStrings + 1;
        return true;
    }
    if (ServiceStringCount >= kMaxServiceStrings) return true;
    std::string text;
    Translator::GetChars(text, reply + 1, 64);
    // Slots count from 0 and the server's numbers from 1: string 1 lands in slot 0, and its number
    // is kept beside it.
    const int k = ServiceStringCount;
    SetServiceString(text, k);
    ServiceStringIndexes[k] = ServiceStringNumber;
    SetServiceStringCount(k + 1);
    ++ServiceStringNumber;
    return true;
}

bool CommandPrintServer::ParsePort(const std::uint8_t* reply, int count)
{
    const Reply r = Classify(count, 16);
    if (r == Reply::Wait) return false;
    if (r == Reply::Unchanged || reply[0] != 0) {
        PortsDone = true;
        return true;
    }
    const int index = reply[7];
    // The reply names the port's index, which may skip ahead: after ports 0 and 1 an index of 3
    // raises PortCount to 4. An index below PortCount has been passed already and ends the list,
    // as the reads could otherwise go on without end.
    if (index >= kMaxPorts || index < PortCount) {
        PortsDone = true;
        return true;
    }
    std::string name;
    Translator::GetCountedChars(name, reply + 1, 7);  // at most 6 characters, bytes 2-7
    SetPortCount(index + 1);
    SetPortName(name, index);
    return true;
}

bool CommandPrintServer::ParseNetBeuiDomain(const std::uint8_t* reply, int count)
{
    const Reply r = Classify(count, 130);
    if (r != Reply::Parse) return r == Reply::Unchanged;
    psNetBEUIDomain.GetChars(reply + 2, 128);
    return true;
}

bool CommandPrintServer::ParseBanyanLoginName(const std::uint8_t* reply, int count)
{
    const Reply r = Classify(count, 66);
    if (r != Reply::Parse) return r == Reply::Unchanged;
    psBanyanLoginName.GetChars(reply + 1, 65);
    return true;
}

bool CommandPrintServer::ParseBanyanNumbers(const std::uint8_t* reply, int count)
{
    const Reply r = Classify(count, 4);
    if (r == Reply::Wait) return false;
    // A longer reply finishes the operation too, but its bytes are not taken.
    if (count == 4) {
        psBanyanTimeout.GetWord(reply + 0);
        psBanyanHopCount.GetWord(reply + 2);
    }
    return true;
}

// The mode is at byte 1, the first name at 4-51, the printer number at 52, and seven slots of 50
// bytes follow from 80. The minimum of 76 covers the first name and the number; with exactly 76
// the slots are skipped because nothing of them has arrived.
bool CommandPrintServer::ParseNetwareData(const std::uint8_t* reply, int count)
{
    const Reply r = Classify(count, 76);
    if (r != Reply::Parse) return r == Reply::Unchanged;
    ZuvService* s = GetService(currentService_);
    // Without a valid service the data is dropped, but the reply still counts as complete, or the
    // run would wait for the time-out.
    if (!s) return true;
    s->psServiceNetwareServerMode.Set(reply[1] != 0 ? 1 : 0);
    s->psServiceNetwareRemotePrinterNum.GetByte(reply[52]);

    // A name counts only when its zero byte or its slot's end was received: bytes past the
    // count are an older reply's.
    std::set<std::string> names;
    auto take = [&](int offset, int width) {
        // With 100 bytes received, the slot at 80 has 20: a name whose zero lies among them is
        // taken, one without a zero is cut off and left out.
        const int avail = std::min(width, count - offset);
        if (avail <= 0) return;
        const std::uint8_t* slot = reply + offset;
        const auto* zero = static_cast<const std::uint8_t*>(std::memchr(slot, 0, static_cast<std::size_t>(avail)));
        if (!zero && avail < width) return;
        std::string name;
        Translator::GetChars(name, slot, zero ? static_cast<int>(zero - slot) + 1 : width);
        // The set drops duplicates and sorts the names, so their order in the reply is lost.
        if (!name.empty()) names.insert(name);
    };
    take(4, kNetwareNameWidth);
    for (int k = 0; k < kMaxNetwareNames - 1; ++k) take(80 + k * kNetwareSlotWidth, kNetwareSlotWidth);
    s->SetNetwareServers(names);
    return true;
}

bool CommandPrintServer::ParseNdsTree(const std::uint8_t* reply, int count)
{
    int length = 0;
    const Reply r = ClassifyFramed(reply, count, length);
    if (r != Reply::Parse) return r == Reply::Unchanged;
    if (ZuvService* s = GetService(currentService_)) s->psServiceNDSTree.GetChars(reply + 4, length);
    return true;
}

bool CommandPrintServer::ParseNdsContext(const std::uint8_t* reply, int count)
{
    int length = 0;
    const Reply r = ClassifyFramed(reply, count, length);
    if (r != Reply::Parse) return r == Reply::Unchanged;
    ZuvService* s = GetService(currentService_);
    if (!s) return true;
    // L counts the closing zero pair: 8 bytes give 3 characters, the reverse of the sum in
    // BuildNdsContext. A length under 2 has no room for the pair and gives an empty text.
    const int chars = length < 2 ? 0 : (length - 2) / 2;
    std::string text;
    for (int i = 0; i < chars && reply[4 + 2 * i] != 0; ++i) text += static_cast<char>(reply[4 + 2 * i]);
    s->psServiceNDSContext.Set(text);
    return true;
}

bool CommandPrintServer::ParseVinesName(const std::uint8_t* reply, int count)
{
    if (count > 1 && reply[0] == 0) {
        if (ZuvService* s = GetService(VinesNameCursor)) s->psServiceVines.GetChars(reply + 1, count - 1);
    }
    // The cursor moves on after a refusal as well; otherwise operation 21 would ask for the same
    // service again and again.
    ++VinesNameCursor;
    return true;
}

// ---- comparison

std::uint16_t CommandPrintServer::GetSupportedMask() const
{
    std::uint16_t m = 0;
    psAppleTalkSupported.PutBit16(m, kMaskAppleTalk);
    psBanyanSupported.PutBit16(m, kMaskBanyan);
    psLATSupported.PutBit16(m, kMaskLat);
    psNetwareSupported.PutBit16(m, kMaskNetware);
    psTCPIPSupported.PutBit16(m, kMaskTcpIp);
    psEmailSupported.PutBit16(m, kMaskEmail);
    psDLCSupported.PutBit16(m, kMaskDlc);
    psNetBEUISupported.PutBit16(m, kMaskNetBeui);
    psNDSSupported.PutBit16(m, kMaskNds);
    return m;
}

// Used for the request of operation 30 and for the comparison, so the two agree on what has
// changed. NDS has a supported bit but no enable flag here, so its bit stays 0.
std::uint16_t CommandPrintServer::GetEnabledMask() const
{
    std::uint16_t m = 0;
    psAppleTalkEnable.PutBit16(m, kMaskAppleTalk);
    psBanyanEnable.PutBit16(m, kMaskBanyan);
    psLATEnable.PutBit16(m, kMaskLat);
    psNetwareEnable.PutBit16(m, kMaskNetware);
    psTCPIPEnable.PutBit16(m, kMaskTcpIp);
    psEmailEnabled.PutBit16(m, kMaskEmail);
    psDLCEnable.PutBit16(m, kMaskDlc);
    psNetBEUIEnable.PutBit16(m, kMaskNetBeui);
    return m;
}

bool CommandPrintServer::SameServices(const CommandPrintServer& o) const
{
    for (int i = 0; i < ServiceCount; ++i) {
        if (!Services[i].Equals(o.Services[i])) return false;
    }
    return true;
}

bool CommandPrintServer::SameTcpIp(const CommandPrintServer& o) const
{
    // An unsupported protocol counts as the same, so BuildTcpIp sends nothing for it and the read
    // after a write cannot report it as a difference. The other comparisons that test a supported
    // flag first do likewise.
    if (!psTCPIPSupported.Get()) return true;
    return psTCPIPAddress.GetText() == o.psTCPIPAddress.GetText() &&
           psTCPIPGateway.GetText() == o.psTCPIPGateway.GetText() &&
           psTCPIPSubnetMask.GetText() == o.psTCPIPSubnetMask.GetText() &&
           psTCPIPBootTries.Get() == o.psTCPIPBootTries.Get() && psTCPIPTimeout.Get() == o.psTCPIPTimeout.Get() &&
           psTCPIPMethod.Get() == o.psTCPIPMethod.Get() && psTCPIPRARPGateway == o.psTCPIPRARPGateway &&
           psTCPIPRARPSubnet == o.psTCPIPRARPSubnet;
}

bool CommandPrintServer::SameNetBeui(const CommandPrintServer& o) const
{
    return !psNetBEUISupported.Get() || psNetBEUIDomain.Get() == o.psNetBEUIDomain.Get();
}

bool CommandPrintServer::SameEnabledProtocols(const CommandPrintServer& o) const
{
    return GetEnabledMask() == o.GetEnabledMask();
}

bool CommandPrintServer::SamePop3Name(const CommandPrintServer& o) const
{
    return !psEmailSupported.Get() || psPOP3Name.Get() == o.psPOP3Name.Get();
}

bool CommandPrintServer::SameEmail(const CommandPrintServer& o) const
{
    if (!psEmailSupported.Get()) return true;
    return psPOP3Address.GetText() == o.psPOP3Address.GetText() &&
           psSMTPAddress.GetText() == o.psSMTPAddress.GetText() && psPOP3PollFreq.Get() == o.psPOP3PollFreq.Get() &&
           (!Pop3TimeoutSupported.Get() || psPOP3Timeout.Get() == o.psPOP3Timeout.Get());
}

bool CommandPrintServer::SameServerName(const CommandPrintServer& o) const
{
    return !NodeNameSettable.Get() || psNodeName.Get() == o.psNodeName.Get();
}

bool CommandPrintServer::SameBanyan(const CommandPrintServer& o) const
{
    if (!psBanyanSupported.Get()) return true;
    return psBanyanLoginName.Get() == o.psBanyanLoginName.Get() && psBanyanTimeout.Get() == o.psBanyanTimeout.Get() &&
           psBanyanHopCount.Get() == o.psBanyanHopCount.Get();
}

// Decides whether BuildNetwareData sends. An index out of range and a service that does not use
// NetWare count as unchanged, since there is nothing to write for them.
bool CommandPrintServer::SameNetwareData(const CommandPrintServer& o, int index) const
{
    if (index < 0 || index >= kMaxServices) return true;
    const ZuvService& s = Services[index];
    const ZuvService& r = o.Services[index];
    if (!s.psServiceProtocolNetware.Get()) return true;
    return s.NetwareServers == r.NetwareServers &&
           s.psServiceNetwareRemotePrinterNum.Get() == r.psServiceNetwareRemotePrinterNum.Get();
}

bool CommandPrintServer::SameNetware(const CommandPrintServer& o) const
{
    if (!psNetwareSupported.Get()) return true;
    if (!(psNetwareEnable == o.psNetwareEnable)) return false;
    for (int i = 0; i < ServiceCount; ++i) {
        const ZuvService& s = Services[i];
        const ZuvService& r = o.Services[i];
        // Beyond the data of operation 36 this compares the NetWare flag and the values that
        // operations 35, 37 and 38 write.
        if (!SameNetwareData(o, i) || !(s.psServiceProtocolNetware == r.psServiceProtocolNetware) ||
            s.psServiceName.Get() != r.psServiceName.Get() || s.psServiceNDSTree.Get() != r.psServiceNDSTree.Get() ||
            s.psServiceNDSContext.Get() != r.psServiceNDSContext.Get())
            return false;
    }
    return true;
}

// Not symmetric: the supported flags and the service count come from this object, and the
// configurator calls it on edited_. Passwords are left out, as they cannot be read back; their
// change marks have to be asked separately.
bool CommandPrintServer::IsSameConfiguration(const CommandPrintServer& o) const
{
    return SameServices(o) && SameTcpIp(o) && SameNetBeui(o) && SameEnabledProtocols(o) && SamePop3Name(o) &&
           SameEmail(o) && SameServerName(o) && SameBanyan(o) && SameNetware(o);
}

}  // namespace quorvel::admin
