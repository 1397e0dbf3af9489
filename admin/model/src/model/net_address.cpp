// IP and IPX socket addresses, their texts and the print servers' ports.

#include "quorvel/admin/model/net_address.h"

#include "quorvel/admin/model/option_flags.h"
#include "quorvel/core/hex.h"
#include "quorvel/net/winsock.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace quorvel::admin {

// The socket layer takes our bytes as its own socket addresses.
static_assert(sizeof(SockAddr16) == sizeof(net::SOCKADDR));
static_assert(offsetof(SockAddr16, data) == offsetof(net::SOCKADDR, sa_data));
static_assert(offsetof(net::SOCKADDR_IN, sin_port) == offsetof(SockAddr16, data));
// The classes below read and write port, host and socket at fixed offsets in data; these checks
// stop the build if the socket structures place them elsewhere.
static_assert(offsetof(net::SOCKADDR_IN, sin_addr) == offsetof(SockAddr16, data) + 2);
static_assert(offsetof(net::SOCKADDR_IPX, sa_netnum) == offsetof(SockAddr16, data));
static_assert(offsetof(net::SOCKADDR_IPX, sa_nodenum) == offsetof(SockAddr16, data) + 4);
static_assert(offsetof(net::SOCKADDR_IPX, sa_socket) == offsetof(SockAddr16, data) + 10);

namespace {

constexpr int kSnmpPort = 161;
constexpr int kTftpPort = 69;
constexpr int kIpxSnmpSocket = 0x900F;
constexpr int kIpxStatusSocket = 0x600C;
constexpr int kIpxConfigSocket = 0x400C;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Reads `count` bytes of two hex digits each from text padded on the left with '0' to 2*count.
bool ReadHexBytes(std::string_view text, std::uint8_t* out, int count)
{
    // The text must not exceed 2 * count characters, or the unsigned subtraction wraps to a huge
    // length; both callers check this first. With count 4, "1A" becomes "0000001A" and the bytes
    // 00 00 00 1A.
    std::string padded(static_cast<std::size_t>(2 * count) - text.size(), '0');
    padded.append(text);
    for (int i = 0; i < count; ++i) {
        if (!HexByte(padded[2 * i], padded[2 * i + 1], out[i])) return false;
    }
    return true;
}

// High byte first, the network order that socket addresses use for ports: 161 is stored as 00 A1.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

void Put16(std::uint8_t* p, int v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

}  // namespace

// ---- NetAddress

NetAddress::NetAddress(int family, const std::uint8_t* bytes, int count)
{
    addr_.family = static_cast<std::uint16_t>(family);
    // At most 14 bytes are taken, the room that data has after the family field.
    if (bytes && count > 0) std::memcpy(addr_.data, bytes, static_cast<std::size_t>(count > 14 ? 14 : count));
}

std::unique_ptr<NetAddress> NetAddress::CreateForFamily(int family)
{
    if (family == kFamilyIp) return std::make_unique<IpNetAddress>();
    if (family == kFamilyIpx) return std::make_unique<NwNetAddress>();
    // Other families have no class here, so callers must test for null.
    return nullptr;
}

// Compares family, port and host as raw bytes, so the same host with two different ports is
// unequal.
bool NetAddress::operator==(const NetAddress& other) const
{
    if (this == &other) return true;
    return length_ == other.length_ && std::memcmp(&addr_, &other.addr_, static_cast<std::size_t>(length_)) == 0;
}

bool NetAddress::CopySockAddr(void* buffer, int* length) const
{
    // On entry *length is the room in the buffer, on success the bytes written. A refusal changes
    // neither.
    if (!buffer || !length || *length < length_) return false;
    std::memcpy(buffer, &addr_, static_cast<std::size_t>(length_));
    *length = length_;
    return true;
}

// Takes a raw socket address of 2 to 16 bytes. A short one replaces only its own bytes and leaves
// the later ones as they were.
bool NetAddress::SetSockAddr(const void* raw, int length)
{
    if (!raw || length < 2 || length > 16) return false;
    std::uint16_t family;
    // Copied out because raw need not be aligned for a 16-bit read.
    std::memcpy(&family, raw, 2);
    // The family is fixed by the class, whose offsets into data would misread an address of
    // another family.
    if (family != addr_.family) return false;
    std::memcpy(&addr_, raw, static_cast<std::size_t>(length));
    length_ = length;
    return true;
}

const std::uint8_t* NetAddress::GetData() const { return addr_.data; }

// The base answers false for ports a family does not offer; IP overrides this one, IPX the status
// and config ones.
bool NetAddress::UseTftpPort() { return false; }

bool NetAddress::UseStatusPort() { return false; }

bool NetAddress::UseConfigPort(int) { return false; }

// ---- IpNetAddress: data = port (2), IPv4 (4), 8 zero bytes

IpNetAddress::IpNetAddress() : NetAddress(kFamilyIp, nullptr, 0) {}

const std::uint8_t* IpNetAddress::GetData() const { return addr_.data + 2; }

const std::string& IpNetAddress::GetPortText()
{
    portText_ = std::to_string(GetPort());
    return portText_;
}

int IpNetAddress::GetSocketProtocol(int socketType) const
{
    // 6 and 17 are the protocol numbers of TCP and UDP.
    if (socketType == kSockStream) return 6;
    if (socketType == kSockDgram) return 17;
    return 0;
}

int IpNetAddress::GetPort() const { return Get16(addr_.data); }

const std::string& IpNetAddress::ToString()
{
    const std::uint8_t* a = addr_.data + 2;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
    text_ = buf;
    return text_;
}

const std::string& IpNetAddress::ToSortableString()
{
    const std::uint8_t* a = addr_.data + 2;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d.%03d.%03d.%03d", a[0], a[1], a[2], a[3]);
    sortableText_ = buf;
    return sortableText_;
}

const std::string& IpNetAddress::GetHostText()
{
    hostText_ = ToString();
    return hostText_;
}

// Each part is 1-3 decimal digits up to 255: no sign, no blank, nothing after the fourth.
bool IpNetAddress::Parse(std::string_view text)
{
    text = Trim(text);
    std::uint8_t bytes[4] = {};
    if (!text.empty()) {
        int part = 0;
        int digits = 0;
        int value = 0;
        for (char c : text) {
            if (c >= '0' && c <= '9') {
                // The digit limit also keeps value at 999 or less, so it cannot overflow.
                if (++digits > 3) return false;
                value = value * 10 + (c - '0');
            } else if (c == '.' && digits > 0 && part < 3) {
                if (value > 255) return false;
                bytes[part++] = static_cast<std::uint8_t>(value);
                digits = 0;
                value = 0;
            } else {
                return false;
            }
        }
        // The last part has no dot after it and is checked here. "1.2.3" fails with part at 2, and
        // "1.2.3." fails with digits at 0.
        if (part != 3 || digits == 0 || value > 255) return false;
        bytes[3] = static_cast<std::uint8_t>(value);
    }
    std::memcpy(addr_.data + 2, bytes, 4);
    return true;
}

bool IpNetAddress::SetHostBytes(const std::uint8_t* bytes, int size)
{
    if (!bytes || size != 4) return false;
    std::memcpy(addr_.data + 2, bytes, 4);
    return true;
}

bool IpNetAddress::SetPort(int port)
{
    Put16(addr_.data, port);
    return true;
}

bool IpNetAddress::Clear()
{
    // Clears port and host only; the family must stay for SetSockAddr to accept new bytes.
    std::memset(addr_.data, 0, 6);
    return true;
}

bool IpNetAddress::UseSnmpPort() { return SetPort(kSnmpPort); }

bool IpNetAddress::UseTftpPort() { return SetPort(kTftpPort); }

// ---- NwNetAddress: data = network (4), node (6), socket (2)

NwNetAddress::NwNetAddress()
    : NetAddress(kFamilyIpx, nullptr, 0), streamProtocol_(1256 + (GlobalSetSpxHeader() ? 5 : 0)),
      datagramProtocol_(1000 + (GlobalSetIpxHeader() ? 4 : 0))
{}

const std::string& NwNetAddress::GetPortText()
{
    char buf[8];
    // IPX sockets are shown in hexadecimal without padding, so 0x900F reads "900f".
    std::snprintf(buf, sizeof buf, "%x", GetPort());
    portText_ = buf;
    return portText_;
}

int NwNetAddress::GetSocketProtocol(int socketType) const
{
    if (socketType == kSockStream) return streamProtocol_;
    if (socketType == kSockDgram) return datagramProtocol_;
    return 0;
}

int NwNetAddress::GetPort() const { return Get16(addr_.data + 10); }

// Both halves have a fixed width in lower case, such as "0000001a:00000000002b", so the same text
// also serves for sorting.
const std::string& NwNetAddress::ToString()
{
    const std::uint8_t* b = addr_.data;
    text_ = HexString(b, 4, HexCase::Lower) + ":" + HexString(b + 4, 6, HexCase::Lower);
    return text_;
}

const std::string& NwNetAddress::ToSortableString()
{
    sortableText_ = ToString();
    return sortableText_;
}

const std::string& NwNetAddress::GetHostText()
{
    hostText_ = HexString(addr_.data + 4, 6, HexCase::Lower);
    return hostText_;
}

// Sets the network and makes the node all ones, the IPX broadcast node. An empty text means
// network zero.
bool NwNetAddress::ParseNetwork(std::string_view text)
{
    if (text.size() > 8) return false;
    if (!ReadHexBytes(text, addr_.data, 4)) return false;
    std::memset(addr_.data + 4, 0xFF, 6);
    return true;
}

// Reads "network:node", either side short: "1A:2B" gives network 0000001a and node 00000000002b.
// Without a colon the whole text is the node and the network is zero. Bytes are written as they
// are read, so after a false result the previous address is gone.
bool NwNetAddress::Parse(std::string_view text)
{
    std::size_t colon = text.find(':');
    std::string_view network;
    std::string_view node = text;
    if (colon != std::string_view::npos) {
        if (colon >= 9) return false;
        network = text.substr(0, colon);
        node = text.substr(colon + 1);
    }
    // Must come before the node is read, because it fills the node bytes with 0xFF.
    if (!ParseNetwork(network)) return false;
    if (node.size() > 12) return false;
    return ReadHexBytes(node, addr_.data + 4, 6);
}

bool NwNetAddress::SetPort(int port)
{
    Put16(addr_.data + 10, port);
    return true;
}

bool NwNetAddress::Clear()
{
    std::memset(addr_.data, 0, 14);
    return true;
}

bool NwNetAddress::UseSnmpPort() { return SetPort(kIpxSnmpSocket); }

bool NwNetAddress::UseStatusPort() { return SetPort(kIpxStatusSocket); }

// A negative n would name some other socket, so it is refused like one past 0xFFFF.
bool NwNetAddress::UseConfigPort(int n)
{
    // The largest n is (0xFFFF - 0x400C) / 16 = 3071, giving socket 0xFFFC; one more would not fit
    // in 16 bits. For n = 2 the socket is 0x402C.
    if (n < 0 || n > (0xFFFF - kIpxConfigSocket) / 16) return false;
    return SetPort(kIpxConfigSocket + 16 * n);
}

}  // namespace quorvel::admin
