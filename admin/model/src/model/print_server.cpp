// The print-server configuration model.

#include "quorvel/admin/model/print_server.h"

#include "quorvel/core/ascii.h"

#include <algorithm>
#include <cctype>

namespace quorvel::admin {

// ---- ZuvService

void ZuvService::GetNetwareServer(std::string& out, int index) const
{
    if (index >= 0 && index < GetNetwareServerCount())
        out = NetwareServers[static_cast<std::size_t>(index)];
    else
        out.clear();
}

bool ZuvService::SetNetwareServer(std::string_view name, int index)
{
    // A negative index means append. With three names stored, -1 adds a fourth, 2 replaces the
    // last, and 3 is refused, because an index equal to the count would leave nothing to
    // overwrite.
    if (index < 0) {
        NetwareServers.emplace_back(name);
        return true;
    }
    if (index >= GetNetwareServerCount()) return false;
    NetwareServers[static_cast<std::size_t>(index)] = name;
    return true;
}

bool ZuvService::SetNetwareServerCount(int n)
{
    // Growing the list adds empty names at the end and shrinking drops the last ones, so names
    // already set below n keep their places.
    if (n < 0 || n > 255) return false;
    NetwareServers.resize(static_cast<std::size_t>(n));
    return true;
}

void ZuvService::SetNetwareServers(const std::set<std::string>& names)
{
    // The set arrives sorted and without duplicates, so the order the list had before is lost. A
    // round trip through GetNetwareServers and back can therefore reorder the names.
    NetwareServers.assign(names.begin(), names.end());
}

void ZuvService::GetNetwareServers(std::set<std::string>& names) const
{
    names.clear();
    names.insert(NetwareServers.begin(), NetwareServers.end());
}

bool ZuvService::Equals(const ZuvService& o) const
{
    bool same =
        psServiceName.Get() == o.psServiceName.Get() && psServicePort.Get() == o.psServicePort.Get() &&
        psServiceFilter.Get() == o.psServiceFilter.Get() && psServiceBOT.Get() == o.psServiceBOT.Get() &&
        psServiceEOT.Get() == o.psServiceEOT.Get() && psServiceProtocolAppleTalk == o.psServiceProtocolAppleTalk &&
        psServiceProtocolBanyan == o.psServiceProtocolBanyan && psServiceProtocolDLC == o.psServiceProtocolDLC &&
        psServiceProtocolTCPIP == o.psServiceProtocolTCPIP && psServiceProtocolLAT == o.psServiceProtocolLAT &&
        psServiceProtocolNetBEUI == o.psServiceProtocolNetBEUI &&
        psServiceProtocolNetware == o.psServiceProtocolNetware && psServiceVines.Get() == o.psServiceVines.Get();
    // The NetWare details count only while that protocol is on. Testing this side's flag is
    // enough, since both flags were just found equal. Two services with NetWare off are equal even
    // when stale server names differ.
    if (!same || !psServiceProtocolNetware.Get()) return same;
    // The lists compare in order: the same two names swapped make the services differ.
    return NetwareServers == o.NetwareServers &&
           psServiceNetwareRemotePrinterNum.Get() == o.psServiceNetwareRemotePrinterNum.Get() &&
           psServiceNDSTree.Get() == o.psServiceNDSTree.Get() &&
           psServiceNDSContext.Get() == o.psServiceNDSContext.Get();
}

// ---- PrintServer

ZuvService* PrintServer::GetService(int index)
{
    // Null stands for an index outside 0..ServiceCount-1. A pointer that is returned refers to the
    // model's own entry, so writing through it changes this print server.
    return index >= 0 && index < ServiceCount ? &Services[index] : nullptr;
}

const ZuvService* PrintServer::GetService(int index) const
{
    return index >= 0 && index < ServiceCount ? &Services[index] : nullptr;
}

bool PrintServer::SetPortName(std::string_view text, int index)
{
    if (index < 0 || index >= PortCount) return false;
    PortNames[index] = text;
    return true;
}

bool PrintServer::SetPortStatus(std::string_view text, int index)
{
    if (index < 0 || index >= PortCount) return false;
    PortStatus[index] = text;
    // The text is normalized after it is stored, so readers get the normalized form; port names
    // are kept as given.
    NormalizeText(PortStatus[index]);
    return true;
}

const char* PrintServer::PortProtocolName(int code)
{
    // Codes 3 and 12 share one name and 13 has an empty one, so a name cannot be turned back into
    // its code.
    static const char* const names[14] = {
        "None",      "LAT",     "LPD",    "IPX/SPX", "Reverse Telnet", "Raw TCP/IP", "AppleTalk",
        "Test Page", "Windows", "Banyan", "DLC",     "NetBIOS",        "IPX/SPX",    "",
    };
    return code >= 0 && code <= 13 ? names[code] : "Other";
}

bool PrintServer::SetPortProtocol(int code, int index)
{
    if (index < 0 || index >= PortCount) return false;
    // Only the name is kept, not the code. An unlisted code still succeeds and is stored as
    // "Other"; just a bad port index fails.
    PortProtocols[index] = PortProtocolName(code);
    return true;
}

bool PrintServer::SetPortQueueSize(int n, int index)
{
    if (index < 0 || index >= PortCount) return false;
    PortQueueSizes[index] = n;
    return true;
}

bool PrintServer::SetServiceString(std::string_view text, int index)
{
    if (index < 0 || index >= kMaxServiceStrings) return false;
    ServiceStrings[index] = text;
    return true;
}

// Indexes run 0..32: the command protocol numbers its strings 1..32, and SNMP may say 0.
bool PrintServer::SetServiceStringIndex(int value, int index)
{
    // The slot index is zero-based and must stay below the limit, while the stored value may equal
    // it.
    if (index < 0 || index >= kMaxServiceStrings || value < 0 || value > kMaxServiceStrings) return false;
    ServiceStringIndexes[index] = value;
    return true;
}

namespace {

// Radio buttons Auto, Static, DHCP, RARP, Bootp.
constexpr int kTcpIpMethodCodes[5] = {0, 7, 3, 6, 5};

}  // namespace

// Turns the button position into the device's code: position 2 (DHCP) stores 3 and position 4
// (Bootp) stores 5.
bool PrintServer::SetTcpIpMethod(int dialogIndex)
{
    // -1, no button chosen, counts as Auto; other negative values are refused below.
    if (dialogIndex == -1) dialogIndex = 0;
    if (dialogIndex < 0 || dialogIndex > 4) return false;
    psTCPIPMethod.Set(kTcpIpMethodCodes[dialogIndex]);
    return true;
}

int PrintServer::GetTcpIpMethod() const
{
    // The reverse of SetTcpIpMethod: code 6 is found at position 3.
    for (int i = 0; i < 5; ++i) {
        if (psTCPIPMethod.Get() == kTcpIpMethodCodes[i]) return i;
    }
    // A code outside the table shows as Auto, and handing that 0 back to SetTcpIpMethod replaces
    // the device's code with 0.
    return 0;
}

bool PrintServer::SetNetBiosNameServerMethod(int dialogIndex)
{
    // The code is written only for an accepted position; a refused one leaves the old setting
    // alone.
    if (dialogIndex == 0 || dialogIndex == -1)
        psNetBIOSNameServerMethod.Set(0);
    else if (dialogIndex == 1)
        psNetBIOSNameServerMethod.Set(1);
    else
        return false;
    return true;
}

int PrintServer::GetNetBiosNameServerMethod() const { return psNetBIOSNameServerMethod.Get() == 1 ? 1 : 0; }

bool PrintServer::SetEthernetMode(int dialogIndex)
{
    if (dialogIndex == -1) dialogIndex = 0;
    if (dialogIndex < 0 || dialogIndex > 4) return false;
    // Position and code are the same number here, so no table is needed.
    psEnetMode.Set(dialogIndex);
    return true;
}

int PrintServer::GetEthernetMode() const
{
    int code = psEnetMode.Get();
    // The device may hold a code the dialog has no entry for; it shows as the first one.
    return code >= 0 && code <= 4 ? code : 0;
}

void PrintServer::GetNetwareServices(std::list<std::uint16_t>& out) const
{
    out.clear();
    for (int i = 0; i < ServiceCount; ++i) {
        if (Services[i].psServiceProtocolNetware.Get()) out.push_back(static_cast<std::uint16_t>(i));
    }
}

std::string PrintServer::GetNetBiosName() const
{
    // NetBIOS names have 15 usable characters, hence the cut; substr leaves shorter names whole.
    // When NetBIOS over IP is supported the node name wins, even over a NetBEUI service.
    if (psNetBIOSIPSupported.Get()) return psNodeName.Get().substr(0, 15);
    for (int i = 0; i < ServiceCount; ++i) {
        // The first NetBEUI service by index supplies the name; with none, the result is empty.
        if (Services[i].psServiceProtocolNetBEUI.Get()) return Services[i].psServiceName.Get().substr(0, 15);
    }
    return {};
}

bool PrintServer::IsAnyPasswordChanged() const
{
    return PrintServerPassword.IsChanged() || Pop3Password.IsChanged() || BanyanPassword.IsChanged();
}

namespace {

int CompareText(std::string_view a, std::string_view b) { return quorvel::ascii::CompareNoCase(a, b); }

bool AllDigits(std::string_view s)
{
    // The empty check matters because all_of is true for an empty range, and an empty major number
    // must not pass as a number.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Compares digit strings without converting them, so length cannot overflow an integer. Leading
// zeros go first, but one digit stays: "007" becomes "7" and, being shorter, ranks below "12".
int CompareNumbers(std::string_view a, std::string_view b)
{
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

// Texts compare character by character, but a major number of two digits must beat one of
// one digit ("10.0" is later than "3.30").
bool FirmwareAtLeast(std::string_view version, std::string_view threshold)
{
    // With no dot, find gives npos and substr takes the whole text as the major number.
    std::size_t vd = version.find('.');
    std::size_t td = threshold.find('.');
    std::string_view vMajor = version.substr(0, vd);
    std::string_view tMajor = threshold.substr(0, td);
    if (AllDigits(vMajor) && AllDigits(tMajor)) {
        int c = CompareNumbers(vMajor, tMajor);
        if (c != 0) return c > 0;
        // The rest keeps its dot and may carry letters, so it compares as text: "3.46" is below
        // "3.46H" because ".46" ends first.
        std::string_view vRest = vd == std::string_view::npos ? std::string_view() : version.substr(vd);
        std::string_view tRest = td == std::string_view::npos ? std::string_view() : threshold.substr(td);
        return CompareText(vRest, tRest) >= 0;
    }
    // Without a numeric major number on both sides the whole texts are compared. An empty version
    // lands here and is below every threshold.
    return CompareText(version, threshold) >= 0;
}

void PrintServer::SetFirmwareVersion(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    FirmwareVersion = text;

    // The firmware file name selects the thresholds, so psFirmwareFile has to be set before this
    // call; changing it later does not recompute the flags.
    const std::string& file = psFirmwareFile.Get();
    const bool known = file == "cio.bin" || file == "bps.bin" || file == "bio.bin";
    auto set = [&](BoolParameter& flag, std::string_view threshold) {
        // For other firmware files every threshold drops to 0.01, so version "1.00" turns all
        // these flags on, whereas with a known file it turns them all off.
        flag.Set(FirmwareAtLeast(FirmwareVersion, known ? threshold : "0.01"));
    };
    set(psBanyanSupported, "3.30");
    set(IpMethodSupported, "3.42");
    set(PasswordSupported, "3.42");
    set(Pop3TimeoutSupported, "3.46H");
    set(ProtocolQuerySupported, "3.31");
    set(FactoryDefaultsSupported, "3.35");
    set(SerialNumberQuerySupported, "3.43");
    set(ServerNameQuerySupported, "3.34");
    set(NodeNameSettable, "3.40");
    set(TestPageSupported, "3.35");
}

}  // namespace quorvel::admin
