// The device record of one print server and the map of records keyed by address text.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel::admin {

// The version of the private MIB a server answers with (0.0: not known).
class MibVersion {
public:
    MibVersion() = default;
    MibVersion(int major, int minor) : major(major), minor(minor) {}

    // Whether a version was read.
    bool IsKnown() const { return major != 0; }
    // True when this version is at least major.minor.
    bool IsAtLeast(int major, int minor) const;
    bool Equals(int major, int minor) const { return this->major == major && this->minor == minor; }

    int major = 0;
    int minor = 0;
};

// What the program knows of one print server: its address and names, what its status
// answers showed, and how the poll stands with it.
class TftpAddress {
public:
    TftpAddress() = default;
    TftpAddress(std::string address, int family, std::string macAddress, std::string sortableAddress,
                std::string nodeName, int hardwareType, std::string frontPanel, std::string firmwareVersion,
                std::string location, std::string contact, std::string homePageAddress, std::string tcpIpAddress,
                bool homePage, bool found, int mibMajor, int mibMinor);
    virtual ~TftpAddress() = default;
    TftpAddress(const TftpAddress&) = default;
    TftpAddress& operator=(const TftpAddress&) = default;

    // A new record with this one's address, family, MAC and sortable texts only.
    std::unique_ptr<TftpAddress> CloneIdentity() const;
    const std::string& GetAddress() const { return address; }
    void SetFrontPanel(std::string_view text);
    void ParseDeviceId(std::string_view deviceId);
    const std::string& GetNodeTypeName();

    std::string address;
    int family = 0;
    std::string sortableAddress;
    std::string macAddress;
    std::string nodeName;
    std::string printerType;
    std::string frontPanel;
    MibVersion mibVersion;
    std::string nodeTypeName;
    std::string firmwareVersion;
    int hardwareType = 0;
    std::string location;
    std::string contact;
    std::string homePageAddress;
    std::string tcpIpAddress;
    bool homePage = false;
    bool found = false;
    int queryLevel = 3;
    int tries = 0;
    bool legacy = false;
};

// Owns its records. Iteration follows insertion order rather than a hash order, so the
// device-list file and the poll visit devices in a reproducible order.
class TftpAddressMap {
public:
    TftpAddressMap() = default;
    ~TftpAddressMap() = default;
    TftpAddressMap(const TftpAddressMap&) = delete;
    TftpAddressMap& operator=(const TftpAddressMap&) = delete;

    // The record of an address, and the map's changes: a copy added (false when the address
    // is there), one removed, all removed.
    TftpAddress* Find(std::string_view address) const;
    bool AddCopy(const TftpAddress& record);
    bool RemoveDevice(std::string_view address);
    void DeleteAll();
    // The records of one family: how many, a copy of another map's (identities only), the
    // refreshed records put back, and the IP records that a found one's MAC now shows elsewhere.
    int CountFamily(int family) const;
    void CopyFamily(const TftpAddressMap& source, int family);
    void UpdateFrom(const TftpAddressMap& source);
    void RemoveDuplicates(const std::set<std::string>& oldAddresses);

    // The number of records.
    std::size_t Size() const { return order_.size(); }
    bool IsEmpty() const { return order_.empty(); }
    // Records in insertion order.
    std::vector<TftpAddress*> Records() const;

private:
    void Store(const std::string& key, std::unique_ptr<TftpAddress> record);

    std::unordered_map<std::string, std::unique_ptr<TftpAddress>> records_;
    std::vector<std::string> order_;
};

}  // namespace quorvel::admin
