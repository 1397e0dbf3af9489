// One socket address of one transport (IP or IPX), with the print servers' well-known ports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel::admin {

// The platform's generic 16-byte socket address: a 16-bit family, then 14 address bytes.
struct SockAddr16 {
    std::uint16_t family = 0;
    std::uint8_t data[14] = {};
};
static_assert(sizeof(SockAddr16) == 16);

// The platform's numbers of the two families and of the two socket types.
inline constexpr int kFamilyIp = 2;
inline constexpr int kFamilyIpx = 6;
inline constexpr int kSockStream = 1;
inline constexpr int kSockDgram = 2;

// One address of either family, in the platform's socket-address form.
class NetAddress {
public:
    NetAddress(int family, const std::uint8_t* bytes, int count);
    virtual ~NetAddress() = default;
    NetAddress(const NetAddress&) = default;
    NetAddress& operator=(const NetAddress&) = default;

    // A new address of the family, or null for a family the program does not know.
    static std::unique_ptr<NetAddress> CreateForFamily(int family);

    bool operator==(const NetAddress& other) const;
    bool operator!=(const NetAddress& other) const { return !(*this == other); }
    // length: capacity in, address length out.
    bool CopySockAddr(void* buffer, int* length) const;

    // The family, the length of its socket address, and that address.
    int GetFamily() const { return addr_.family; }
    int GetLength() const { return length_; }
    const SockAddr16& GetSockAddr() const { return addr_; }

    // The raw address in, and the family's own part of it out.
    virtual bool SetSockAddr(const void* raw, int length);
    virtual const std::uint8_t* GetData() const;
    // The family's names and texts: its protocol, port, host and whole address, and a
    // form that sorts as the addresses do.
    virtual const char* GetProtocolName() const = 0;
    virtual const std::string& GetPortText() = 0;
    // The protocol number of a socket of the given type (kSockStream, kSockDgram), and the port.
    virtual int GetSocketProtocol(int socketType) const = 0;
    virtual int GetPort() const = 0;
    virtual const std::string& ToString() = 0;
    virtual const std::string& ToSortableString() = 0;
    virtual const std::string& GetHostText() = 0;
    // The typed text of a network, or of a whole address; false when it does not parse.
    virtual bool ParseNetwork(std::string_view text) = 0;
    virtual bool Parse(std::string_view text) = 0;
    // The host part and the port set alone, or everything cleared.
    virtual bool SetHostBytes(const std::uint8_t* bytes, int size) = 0;
    virtual bool SetPort(int port) = 0;
    virtual bool Clear() = 0;
    // The port of a print-server service: SNMP, TFTP, the IPX status socket, and the n-th
    // configuration socket; false where the family has no such port.
    virtual bool UseSnmpPort() = 0;
    virtual bool UseTftpPort();
    virtual bool UseStatusPort();
    virtual bool UseConfigPort(int n);

protected:
    SockAddr16 addr_;
    int length_ = 16;
    std::string hostText_;
    std::string text_;
    std::string sortableText_;
    std::string portText_;
};

// An IPv4 address and UDP or TCP port.
class IpNetAddress : public NetAddress {
public:
    IpNetAddress();

    const std::uint8_t* GetData() const override;
    const char* GetProtocolName() const override { return "TCP/IP"; }
    const std::string& GetPortText() override;
    int GetSocketProtocol(int socketType) const override;
    int GetPort() const override;
    const std::string& ToString() override;
    const std::string& ToSortableString() override;
    const std::string& GetHostText() override;
    bool ParseNetwork(std::string_view text) override { return Parse(text); }
    bool Parse(std::string_view text) override;
    bool SetHostBytes(const std::uint8_t* bytes, int size) override;
    bool SetPort(int port) override;
    bool Clear() override;
    bool UseSnmpPort() override;
    bool UseTftpPort() override;
};

// An IPX address: network, node and socket, over SPX or IPX.
class NwNetAddress : public NetAddress {
public:
    NwNetAddress();

    const char* GetProtocolName() const override { return "IPX/SPX"; }
    const std::string& GetPortText() override;
    int GetSocketProtocol(int socketType) const override;
    int GetPort() const override;
    const std::string& ToString() override;
    const std::string& ToSortableString() override;
    const std::string& GetHostText() override;
    bool ParseNetwork(std::string_view text) override;
    bool Parse(std::string_view text) override;
    bool SetHostBytes(const std::uint8_t*, int) override { return false; }
    bool SetPort(int port) override;
    bool Clear() override;
    bool UseSnmpPort() override;
    bool UseStatusPort() override;
    bool UseConfigPort(int n) override;

    // The SPX and IPX protocol numbers, with the settings' header options in them.
    int GetStreamProtocol() const { return streamProtocol_; }
    int GetDatagramProtocol() const { return datagramProtocol_; }

private:
    int streamProtocol_;
    int datagramProtocol_;
};

}  // namespace quorvel::admin
