// The settings holder, its profile values and its network list files.

#include "quorvel/core/ascii.h"
#include "quorvel/admin/model/options.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/net_address.h"
#include "quorvel/admin/model/option_flags.h"
#include "quorvel/core/path.h"
#include "quorvel/core/registry.h"
#include "quorvel/core/file.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/net/winsock.h"
#include "quorvel/netware/client.h"
#include "quorvel/ui/app_profile.h"
#include "quorvel/ui/file_error.h"
#include "quorvel/ui/services.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quorvel::admin {

namespace {

// The network lists' files in the current directory, and more than any of them holds (the
// reader stops there: a device that reads without end).
constexpr const char* kIpxListFile = "NwAddresses.txt";
constexpr const char* kIpListFile = "IpAddresses.txt";
// Four MiB, 4,194,304 bytes; ReadNetworkList hands it to the file reader as the limit.
constexpr std::uint64_t kMostListBytes = std::uint64_t(4) << 20;

}  // namespace

// ---- options and the profile

namespace {

// The program's profile: HKEY_CURRENT_USER\Software\Quorvel\Marovin32, one section for the settings.
const ui::AppProfile& Profile()
{
    // Built on the first call and kept, so every option loads from and saves to the same profile.
    // The registry key is set inside the initialiser, before a caller can read or write through
    // it.
    static const ui::AppProfile profile = [] {
        ui::AppProfile p(kProgramName);
        p.SetRegistryKey(kCompanyName);
        return p;
    }();
    return profile;
}

}  // namespace

void StringOption::Save() const { Profile().WriteProfileString(kSettingsSection, GetName().c_str(), value_.c_str()); }

// The current value goes in as the default, so a profile without this entry leaves the option as
// it was. The other Load methods do the same.
void StringOption::Load() { value_ = Profile().GetProfileString(kSettingsSection, GetName().c_str(), value_); }

void IntOption::Save() const { Profile().WriteProfileInt(kSettingsSection, GetName().c_str(), value_); }

void IntOption::Load()
{
    // The cast brings the profile's number back to a signed int.
    value_ = static_cast<int>(Profile().GetProfileInt(kSettingsSection, GetName().c_str(), value_));
}

void BoolOption::Save() const { Profile().WriteProfileInt(kSettingsSection, GetName().c_str(), value_ ? 1 : 0); }

// Stored as 1 or 0, but a stored number other than 0 reads as true.
void BoolOption::Load() { value_ = Profile().GetProfileInt(kSettingsSection, GetName().c_str(), value_ ? 1 : 0) != 0; }

// ---- lists

void NetworkList::Insert(const std::string& address, bool enabled, int number)
{
    // emplace does not overwrite: an address already listed keeps its old flag and number. To
    // replace an entry, call Remove first, as ReadNetworkList does.
    entries_.emplace(address, NetworkListEntry{enabled, number});
}

void ProtocolTable::Insert(const std::string& name, int family, bool usable)
{
    // Assignment by family, so inserting a family again replaces its entry; the table is shared,
    // and a later LoadAll on another Options object refreshes it this way.
    entries_[family] = ProtocolEntry{name, family, usable};
}

bool ProtocolTable::IsUsable(int family) const
{
    // A family that was never inserted counts as unusable.
    auto it = entries_.find(family);
    return it != entries_.end() && it->second.usable;
}

// ---- Options

Options& GlobalOptions()
{
    // Must not be built with copy set to true: that constructor calls GlobalOptions itself and
    // would re-enter this initialisation.
    static Options global;
    return global;
}

bool GlobalSetSpxHeader() { return GlobalOptions().SetSpxHeader.Get(); }

bool GlobalSetIpxHeader() { return GlobalOptions().SetIpxHeader.Get(); }

Options::Options(bool copy)
{
    // A working copy of the global settings. The registered names are not taken over, so SaveAll
    // on such a copy has no profile values to write; Apply carries the values back to the global
    // object, which does the saving.
    if (copy) {
        const Options& global = GlobalOptions();
        CopyValues(global);
        IpxList = global.IpxList;
        IpList = global.IpList;
        Scratch = global.Scratch;
    }
}

// Unlike the copy from the global object, this one takes the registered names too. Load errors,
// the names of unread lists and the failures already told stay with the source.
Options::Options(const Options& other)
    : IpxList(other.IpxList), IpList(other.IpList), Scratch(other.Scratch), registered_(other.registered_)
{
    CopyValues(other);
}

Options& Options::operator=(const Options& other)
{
    if (this != &other) {
        CopyValues(other);
        IpxList = other.IpxList;
        IpList = other.IpList;
        Scratch = other.Scratch;
        registered_ = other.registered_;
    }
    return *this;
}

std::vector<Option*> Options::AllOptions()
{
    // The order is free, but CopyValues pairs two objects by position in this list, and SaveAll
    // finds options through it. An option missing here is neither copied nor saved, even when it
    // is registered.
    return {&TftpPutFilename,     &TftpGetFilename, &NwGetFilename,   &FirmwareNwHost,
            &FirmwareIpAddress,   &BrowserCommand,  &NetworkProtocol, &Timeout,
            &AutoRefreshInterval, &IsZoomed,        &RepeatBroadcast, &SetSpxHeader,
            &SetIpxHeader,        &ShowAdvanced,    &UseNovell,       &UseSnmp,
            &TryDefaultPassword,  &DefaultPassword, &SnmpCommunity,   &UseAutoRefresh,
            &WidthFilters,        &WidthName,       &WidthAddress,    &WidthFrontPanel,
            &WidthModelName,      &WidthModelType,  &WidthLocation,   &WidthFirmwareVersion,
            &WidthMainFrame,      &HeightMainFrame, &XMainFrame,      &YMainFrame};
}

std::vector<const Option*> Options::AllOptions() const
{
    // The cast only lets both overloads share one list; the pointers go out as const again.
    auto all = const_cast<Options*>(this)->AllOptions();
    return std::vector<const Option*>(all.begin(), all.end());
}

void Options::CopyValues(const Options& other)
{
    // Both lists come from the same function, so index i is the same member on both sides (7 is
    // Timeout in each). That is what makes the static_cast of theirs[i] valid once mine[i] has
    // shown its type.
    auto mine = AllOptions();
    auto theirs = other.AllOptions();
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (auto* s = dynamic_cast<StringOption*>(mine[i]))
            s->Set(static_cast<const StringOption*>(theirs[i])->Get());
        else if (auto* n = dynamic_cast<IntOption*>(mine[i]))
            n->Set(static_cast<const IntOption*>(theirs[i])->Get());
        else if (auto* b = dynamic_cast<BoolOption*>(mine[i]))
            b->Set(static_cast<const BoolOption*>(theirs[i])->Get());
    }
}

void Options::Register(Option& option)
{
    // Registering does two things: it loads the value now and notes the name, and SaveAll writes
    // to the profile only options whose names are noted.
    option.Load();
    registered_.push_back(option.GetName());
}

void Options::LoadAll()
{
    // Loading happens once per object; a repeat call must not overwrite settings changed since.
    if (IsRegistered()) return;
    const bool brand = IsBrandMode();
    for (Option* o : std::initializer_list<Option*>{&BrowserCommand,
                                                    &TftpPutFilename,
                                                    &TftpGetFilename,
                                                    &NwGetFilename,
                                                    &FirmwareIpAddress,
                                                    &FirmwareNwHost,
                                                    &NetworkProtocol,
                                                    &ShowAdvanced,
                                                    &Timeout,
                                                    &SetIpxHeader,
                                                    &SetSpxHeader,
                                                    &RepeatBroadcast,
                                                    &TryDefaultPassword,
                                                    &UseAutoRefresh,
                                                    &AutoRefreshInterval,
                                                    &WidthFilters,
                                                    &WidthName,
                                                    &WidthAddress,
                                                    &WidthFrontPanel,
                                                    &WidthModelName,
                                                    &WidthModelType,
                                                    &WidthLocation,
                                                    &WidthFirmwareVersion,
                                                    &WidthMainFrame,
                                                    &HeightMainFrame,
                                                    &XMainFrame,
                                                    &YMainFrame,
                                                    &IsZoomed}) {
        // Outside brand mode this width is not registered, so it keeps its built-in value and is
        // not written back.
        if (o == &WidthModelName && !brand) continue;
        Register(*o);
    }

    // This marker stands for a browser command nobody has set. The machine's own HTTP command
    // replaces it; if none can be read, the marker stays.
    if (BrowserCommand.Get() == "Not*Defined") {
        std::string command;
        if (ReadDefaultBrowserCommand(command)) BrowserCommand.Set(command);
    }

    IpxList.Insert("00000000", true, 0);
    IpList.Insert("255.255.255.255", true, 0);
    for (auto [name, list] : {std::pair{kIpxListFile, &IpxList}, std::pair{kIpListFile, &IpList}}) {
        std::string error;
        if (ReadNetworkList(name, *list, &error)) continue;
        // SaveAll skips the lists named here. Without that, a file that could not be read would be
        // replaced by a list holding little more than the preset entry.
        unreadLists_.insert(name);
        loadErrors_.push_back(error);
    }

    // Set from what is installed now. UseNovell is not registered, so this answer does not reach
    // the profile.
    UseNovell.Set(IsNovellClientPresent());

    ProtocolTable& protocols = GetProtocols();
    protocols.Insert("TCP/IP", kFamilyIp, IsProtocolUsable(kFamilyIp));
    protocols.Insert("IPX/SPX", kFamilyIpx, IsProtocolUsable(kFamilyIpx));
    // Only a family the table does not hold is replaced: IP if usable, else IPX, else 0, for which
    // GetBroadcastList returns an empty set. A known family stays chosen even when its protocol is
    // unusable at the moment.
    if (!protocols.Contains(NetworkProtocol.Get())) {
        if (protocols.IsUsable(kFamilyIp))
            NetworkProtocol.Set(kFamilyIp);
        else if (protocols.IsUsable(kFamilyIpx))
            NetworkProtocol.Set(kFamilyIpx);
        else
            NetworkProtocol.Set(0);
    }

    // Loaded without Register, so SaveAll leaves the profile's entries for these two alone.
    DefaultPassword.Load();
    SnmpCommunity.Load();
}

void Options::SaveAll() const
{
    const auto all = AllOptions();
    for (const std::string& name : registered_) {
        for (const Option* o : all) {
            if (o->GetName() == name) o->Save();
        }
    }
    std::string failed;
    for (auto [name, list] : {std::pair{kIpxListFile, &IpxList}, std::pair{kIpListFile, &IpList}}) {
        std::string text;
        // The order of the tests matters: an unread list is skipped before WriteNetworkList can
        // touch its file. A failure without a text, such as a path that does not resolve, is
        // passed over silently.
        if (unreadLists_.count(name) || WriteNetworkList(name, *list, &text) || text.empty()) continue;
        failed += (failed.empty() ? "" : "\n\n") + text;
    }
    // Said once: the settings are saved again at every change and at the close.
    if (!failed.empty() && toldSaveFailures_.insert(failed).second)
        ui::AfxMessageBox(QString::fromStdString(failed), ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

// Hands the messages over and leaves the member empty, so a second call does not report them
// again.
std::vector<std::string> Options::TakeLoadErrors() { return std::exchange(loadErrors_, {}); }

void Options::Apply() const
{
    Options& global = GlobalOptions();
    if (this != &global) {
        // The global object keeps its own registered names and unread-list names, so these still
        // decide what SaveAll writes, whichever object the values came from.
        global.CopyValues(*this);
        global.IpxList = IpxList;
        global.IpList = IpList;
        global.Scratch = Scratch;
    }
    global.SaveAll();
}

const std::set<std::string>& Options::GetBroadcastList()
{
    // The result is a reference to this member, rebuilt on each call: a caller that needs the
    // addresses beyond the next call must copy them. Being a set, it is sorted and free of
    // duplicates.
    Scratch.clear();
    const NetworkList* list = NetworkProtocol.Get() == kFamilyIp    ? &IpList
                              : NetworkProtocol.Get() == kFamilyIpx ? &IpxList
                                                                    : nullptr;
    if (list) {
        for (const auto& [address, entry] : list->Entries()) {
            if (entry.enabled) Scratch.insert(address);
        }
    }
    return Scratch;
}

ProtocolTable& Options::GetProtocols()
{
    // One table for the whole process, filled by LoadAll; before that it is empty and no family is
    // usable.
    static ProtocolTable table;
    return table;
}

// ---- start-up facts

bool ReadDefaultBrowserCommand(std::string& out)
{
    // Cleared first, so each failing path below leaves an empty string.
    out.clear();
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\CLASSES\\HTTP\\SHELL\\OPEN\\COMMAND", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    char buf[256];
    DWORD size = sizeof buf;
    DWORD type = REG_NONE;
    // A null value name asks for the key's default value. size goes in as the room in buf and
    // comes back as the bytes stored; a command over 256 bytes fails the call and is not returned
    // cut.
    LONG rc = RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
    // Registry strings may be stored without a terminating zero, so the length search is bounded
    // by size.
    out.assign(buf, strnlen(buf, size));
    return true;
}

bool IsNovellClientPresent()
{
    char name[128] = {};
    DWORD size = sizeof name;
    if (netware::GetProviderName(netware::kNetTypeNetware, name, &size) != ERROR_SUCCESS) return false;
    // Guarantees an end for strcmp even if the provider name fills the buffer.
    name[sizeof name - 1] = 0;
    if (std::strcmp(name, "Novell_NetWare") != 0 && std::strcmp(name, "NetWare Services") != 0) return false;
    // The client is initialised only after the provider name has matched one of the two above; 0
    // means it started.
    return netware::ClientInit(nullptr, nullptr) == 0;
}

bool IsProtocolUsable(int family)
{
    auto address = NetAddress::CreateForFamily(family);
    if (!address) return false;
    // Opening a datagram socket is the whole test; it is closed again with nothing sent. The
    // address object is needed only to supply the protocol number.
    net::SOCKET s = net::OpenSocket(family, net::WS_SOCK_DGRAM, address->GetSocketProtocol(kSockDgram));
    address.reset();
    if (s == net::INVALID_SOCKET) return false;
    net::CloseSocket(s);
    return true;
}

bool IsBrandMode()
{
    std::string company = LoadAdminString(1314);
    // Also keeps the three index reads below within the string.
    if (company.size() < 3) return false;
    return quorvel::ascii::ToLower(company[0]) == 'q' && quorvel::ascii::ToLower(company[1]) == 'u' &&
           quorvel::ascii::ToLower(company[2]) == 'o';
}

// ---- network list files

namespace {

// Reads a decimal number at p; false when none is there.
bool ScanInt(const char*& p, int& out)
{
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    // No digits: out keeps the caller's value, which is how a missing number stays 0 in
    // ReadNetworkList.
    if (end == p) return false;
    // Where long is wider than int, a plain cast would change the number; 3000000000 becomes
    // 2147483647 instead.
    if (v > std::numeric_limits<int>::max()) v = std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) v = std::numeric_limits<int>::min();
    out = static_cast<int>(v);
    p = end;
    return true;
}

}  // namespace

// True means the list can be relied on, including when there is no file to read; false means a
// file is there but could not be read, and the list is then unchanged.
bool ReadNetworkList(const char* fileName, NetworkList& list, std::string* error)
{
    auto host = path::Resolve(fileName);
    if (!host) return true;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link goes on to the read and is not
    // taken for a missing list.
    if (!std::filesystem::exists(std::filesystem::symlink_status(*host, ec))) return true;
    const std::optional<std::string> bytes = file::ReadHostFile(*host, error, kMostListBytes);
    if (!bytes) return false;
    std::istringstream in(*bytes);
    std::string line;
    while (std::getline(in, line)) {
        // getline strips only the newline; this takes off the rest of a CRLF ending.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A longer line is no entry of ours; taking it in pieces would invent entries.
        if (line.size() > 99) continue;
        const char* p = line.c_str();
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
        const char* start = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (p == start) continue;
        std::string address(start, p);
        int enabled = 0;
        int number = 0;
        // Both numbers are optional. "00000000 1 5" is enabled with number 5, while "00000000"
        // alone is disabled with number 0.
        if (ScanInt(p, enabled)) ScanInt(p, number);
        // Makes the file win over an entry already present, and the last of two lines for one
        // address win over the first.
        list.Remove(address);
        list.Insert(address, enabled != 0, number);
    }
    return true;
}

// Replaced whole by the platform's atomic save, so a failed save keeps the old one.
bool WriteNetworkList(const char* fileName, const NetworkList& list, std::string* error)
{
    auto host = path::Resolve(fileName);
    // No error text is set here, which SaveAll takes as nothing to tell the user.
    if (!host) return false;
    std::string text;
    for (const auto& [address, entry] : list.Entries()) {
        char numbers[32];
        // The layout ReadNetworkList parses. The longest result is 15 characters and a terminator,
        // for a number such as -2147483648, so 32 bytes hold it.
        std::snprintf(numbers, sizeof numbers, " %d %d\n", entry.enabled ? 1 : 0, entry.number);
        text += address;
        text += numbers;
    }
    return ui::SaveDocumentFile(*host, text, error);
}

}  // namespace quorvel::admin
