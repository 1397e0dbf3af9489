// Device records and the device map.

#include "quorvel/admin/model/tftp_address.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/parameters.h"

#include <algorithm>

namespace quorvel::admin {

// True when this version is the given one or later. Version 3.2 passes (2, 9), since the major
// number decides first, and (3, 2), but not (3, 3).
bool MibVersion::IsAtLeast(int major, int minor) const
{
    return major < this->major || (major == this->major && minor <= this->minor);
}

TftpAddress::TftpAddress(std::string address, int family, std::string macAddress, std::string sortableAddress,
                         std::string nodeName, int hardwareType, std::string frontPanel, std::string firmwareVersion,
                         std::string location, std::string contact, std::string homePageAddress,
                         std::string tcpIpAddress, bool homePage, bool found, int mibMajor, int mibMinor)
    : address(std::move(address)), family(family), sortableAddress(std::move(sortableAddress)),
      macAddress(std::move(macAddress)), nodeName(std::move(nodeName)), frontPanel(std::move(frontPanel)),
      mibVersion(mibMajor, mibMinor), firmwareVersion(std::move(firmwareVersion)), hardwareType(hardwareType),
      location(std::move(location)), contact(std::move(contact)), homePageAddress(std::move(homePageAddress)),
      tcpIpAddress(std::move(tcpIpAddress)), homePage(homePage), found(found)
{}

// Copies only the four identity fields, the same ones the list file keeps; the rest have their
// defaults, so the clone carries no query results.
std::unique_ptr<TftpAddress> TftpAddress::CloneIdentity() const
{
    auto r = std::make_unique<TftpAddress>();
    r->address = address;
    r->family = family;
    r->macAddress = macAddress;
    r->sortableAddress = sortableAddress;
    return r;
}

void TftpAddress::SetFrontPanel(std::string_view text)
{
    frontPanel = text;
    Translator::NormalizeText(frontPanel);
}

void TftpAddress::ParseDeviceId(std::string_view id)
{
    // Yields the text after the key, wherever the key stands, and leaves out alone when the key is
    // missing.
    auto behind = [&](std::string_view key, std::string_view& out) {
        std::size_t p = id.find(key);
        if (p == std::string_view::npos) return false;
        out = id.substr(p + key.size());
        return true;
    };
    auto cut = [](std::string_view s) {
        std::size_t p = s.find(';');
        return p == std::string_view::npos ? s : s.substr(0, p);
    };
    std::string_view model = id;
    // With neither key present, the whole id up to its first semicolon serves as the model.
    if (!behind("MDL:", model) && !behind("MODEL:", model)) model = id;
    model = cut(model);
    std::string_view maker;
    if (!behind("MFG:", maker) && !behind("MANUFACTURER:", maker)) maker = {};
    maker = cut(maker);

    std::string result;
    // The maker is put in front unless the model already contains it: maker "Foo" with model "X1"
    // gives "Foo X1", with "Foo X1" it stays "Foo X1". A missing maker is an empty text, which is
    // found in any model, so no stray space is added.
    if (model.find(maker) == std::string_view::npos) {
        result.assign(maker);
        result += ' ';
        result.append(model);
    } else {
        result.assign(model);
    }
    // Matched anywhere in the joined name, so a maker in front does not hide these models.
    if (result.find("LaserJet 4") != std::string::npos || result.find("Parallel Printer") != std::string::npos)
        result = "Unknown";
    printerType = result;
}

// Rebuilds the member on each call and returns a reference to it, so a later call changes text the
// caller still refers to.
const std::string& TftpAddress::GetNodeTypeName()
{
    struct Entry {
        int hardwareType;
        unsigned stringId;
    };
    static const Entry table[] = {
        {2, 1306},   {4, 1302},    {8, 1307},    {16, 1311},   {32, 1303},   {64, 1305},   {128, 1304},  {256, 1308},
        {512, 1309}, {1024, 1310}, {1025, 1301}, {1026, 1312}, {1536, 1313}, {2183, 2001}, {2184, 2000},
    };
    nodeTypeName.clear();
    // A type not in the table leaves the name empty.
    for (const Entry& e : table) {
        if (e.hardwareType == hardwareType) nodeTypeName = LoadAdminString(e.stringId);
    }
    // This type is split by printer model, so ParseDeviceId should have run first; with an empty
    // printerType the result is type 2.
    if (hardwareType == 2184) {
        bool type1 = printerType == "Quorvel QL-5380N" || printerType == "Dravel DX4936N" ||
                     printerType == "Quorvel QL-5380N series";
        nodeTypeName += type1 ? " (type 1)" : " (type 2)";
    }
    return nodeTypeName;
}

// ---- TftpAddressMap

TftpAddress* TftpAddressMap::Find(std::string_view address) const
{
    auto it = records_.find(std::string(address));
    return it == records_.end() ? nullptr : it->second.get();
}

// Keeps records_ and order_ holding the same keys, which the at() calls below rely on. Replacing a
// record keeps its place in the order, and pointers to the replaced record become invalid.
void TftpAddressMap::Store(const std::string& key, std::unique_ptr<TftpAddress> record)
{
    auto [it, added] = records_.insert_or_assign(key, std::move(record));
    if (added) order_.push_back(key);
}

bool TftpAddressMap::AddCopy(const TftpAddress& record)
{
    // An address already present keeps its record; use UpdateFrom to refresh known devices.
    if (records_.count(record.GetAddress())) return false;
    Store(record.GetAddress(), std::make_unique<TftpAddress>(record));
    return true;
}

bool TftpAddressMap::RemoveDevice(std::string_view address)
{
    auto it = records_.find(std::string(address));
    if (it == records_.end()) return false;
    records_.erase(it);
    // The key is also taken out of order_, or the next walk over it would ask records_ for a
    // missing key and throw.
    order_.erase(std::find(order_.begin(), order_.end(), address));
    return true;
}

void TftpAddressMap::DeleteAll()
{
    records_.clear();
    order_.clear();
}

int TftpAddressMap::CountFamily(int family) const
{
    int n = 0;
    for (const auto& [key, record] : records_) n += record->family == family;
    return n;
}

void TftpAddressMap::CopyFamily(const TftpAddressMap& source, int family)
{
    // This map is emptied first, so source must be a different map.
    DeleteAll();
    for (const std::string& key : source.order_) {
        const TftpAddress& r = *source.records_.at(key);
        if (r.family == family) Store(key, r.CloneIdentity());
    }
}

void TftpAddressMap::UpdateFrom(const TftpAddressMap& source)
{
    for (const std::string& key : source.order_) {
        auto it = records_.find(key);
        // Only devices already here are refreshed, none are added. Each gets a full new copy, so
        // pointers handed out earlier for it no longer hold.
        if (it != records_.end()) it->second = std::make_unique<TftpAddress>(*source.records_.at(key));
    }
}

// Drops the stale entry of a device that changed its address. If one MAC was found at a new
// address while its old entry was not found, the old one goes, provided oldAddresses lists it.
// Only family 2 takes part.
void TftpAddressMap::RemoveDuplicates(const std::set<std::string>& oldAddresses)
{
    std::set<std::string> foundMacs;
    for (const auto& [key, r] : records_) {
        if (r->family == 2 && r->found) foundMacs.insert(r->macAddress);
    }
    // Keys are copied and removed afterwards, because RemoveDevice erases from the very order_
    // being walked.
    std::vector<std::string> doomed;
    for (const std::string& key : order_) {
        const TftpAddress& r = *records_.at(key);
        if (r.family == 2 && !r.found && foundMacs.count(r.macAddress) && oldAddresses.count(r.GetAddress()))
            doomed.push_back(key);
    }
    for (const std::string& key : doomed) RemoveDevice(key);
}

// Lists the records in the order they were added. The map still owns them, and a pointer lasts
// only until its record is replaced or removed.
std::vector<TftpAddress*> TftpAddressMap::Records() const
{
    std::vector<TftpAddress*> out;
    out.reserve(order_.size());
    for (const std::string& key : order_) out.push_back(records_.at(key).get());
    return out;
}

}  // namespace quorvel::admin
