// The configuration model of one print server: services, strings, ports, settings,
// passwords and the firmware feature flags.
#pragma once

#include "quorvel/admin/model/parameters.h"

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::admin {

// String ids of the password dialogs' captions and prompts.
enum PasswordStringId : int {
    kIdsBanyanPasswordCaption = 1601,
    kIdsBanyanPasswordPrompt = 1602,
    kIdsPop3PasswordCaption = 1603,
    kIdsPop3PasswordPrompt = 1604,
    kIdsServerPasswordCaption = 1605,
    kIdsServerPasswordPrompt = 1606,
};

// One service of the print server: its protocols, port, filters and NetWare file servers.
class ZuvService : public Translator {
public:
    // The NetWare file servers the service uses, by index or as a set.
    int GetNetwareServerCount() const { return static_cast<int>(NetwareServers.size()); }
    void GetNetwareServer(std::string& out, int index) const;
    bool SetNetwareServer(std::string_view name, int index);
    // Counts come from device replies: only 0..255 are taken.
    bool SetNetwareServerCount(int n);
    void SetNetwareServers(const std::set<std::string>& names);
    void GetNetwareServers(std::set<std::string>& names) const;
    bool Equals(const ZuvService& other) const;

    int Index = 0;
    std::vector<std::string> NetwareServers;
    BoolParameter psServiceProtocolAppleTalk;
    BoolParameter psServiceProtocolBanyan;
    BoolParameter psServiceProtocolDLC;
    BoolParameter psServiceProtocolTCPIP;
    BoolParameter psServiceProtocolLAT;
    BoolParameter psServiceProtocolNetBEUI;
    BoolParameter psServiceProtocolNetware;
    LoobParameter psServiceReceiveOnly;
    BoolParameter psServiceTCPQueued;
    IntParameter psServicePort;
    IntParameter psServiceBOT;
    IntParameter psServiceEOT;
    IntParameter psServiceFilter;
    IntParameter psServiceMatch;
    IntParameter psServiceNetwareRemotePrinterNum{0, 0, 255};
    IntParameter psServiceNetwareServerMode;
    IntParameter psServiceReplace;
    IntParameter psServiceTCPPort;
    StreetTalkNameParameter psServiceVines;
    StringParameter psServiceName{-1};
    StringParameter psServiceNDSTree{-1};
    NdsContextParameter psServiceNDSContext{-1};
};

// Everything the program reads and writes of one print server.
class PrintServer : public Translator {
public:
    // The most services, service strings and ports a server has.
    static constexpr int kMaxServices = 64;
    static constexpr int kMaxServiceStrings = 32;
    static constexpr int kMaxPorts = 8;

    PrintServer() = default;
    PrintServer(const PrintServer&) = default;
    PrintServer& operator=(const PrintServer&) = default;

    // The services by index (null outside the count), and the counts the replies set.
    ZuvService* GetService(int index);
    const ZuvService* GetService(int index) const;
    bool SetServiceCount(int n) { return SetCount(ServiceCount, n, 0, kMaxServices); }
    bool SetPortCount(int n) { return SetCount(PortCount, n, 0, kMaxPorts); }
    bool SetServiceStringCount(int n) { return SetCount(ServiceStringCount, n, 0, kMaxServiceStrings); }
    int GetServiceCount() const { return ServiceCount; }
    int GetPortCount() const { return PortCount; }
    int GetServiceStringCount() const { return ServiceStringCount; }

    // One port's or service string's fields by index, as the replies give them; the getters
    // answer the first port's.
    bool SetPortName(std::string_view text, int index);
    bool SetPortStatus(std::string_view text, int index);
    bool SetPortProtocol(int code, int index);
    bool SetPortQueueSize(int n, int index);
    bool SetServiceString(std::string_view text, int index);
    bool SetServiceStringIndex(int value, int index);
    const std::string& GetPortStatus() const { return PortStatus[0]; }
    const std::string& GetPortProtocol() const { return PortProtocols[0]; }
    int GetPortQueueSize() const { return PortQueueSizes[0]; }

    // The settings a dialog shows as a choice: its index to the stored code and back (-1: the first).
    bool SetTcpIpMethod(int dialogIndex);
    int GetTcpIpMethod() const;
    bool SetNetBiosNameServerMethod(int dialogIndex);
    int GetNetBiosNameServerMethod() const;
    bool SetEthernetMode(int dialogIndex);
    int GetEthernetMode() const;

    // The NetWare services' indexes, the NetBIOS name, whether a password was typed, and the
    // firmware's version, which also sets the feature flags.
    void GetNetwareServices(std::list<std::uint16_t>& out) const;
    std::string GetNetBiosName() const;
    bool IsAnyPasswordChanged() const;
    void SetFirmwareVersion(std::string_view text);

    // The text of a port protocol code.
    static const char* PortProtocolName(int code);

    std::string FirmwareVersion;
    ZuvService Services[kMaxServices];
    int ServiceCount = 0;
    std::string ServiceStrings[kMaxServiceStrings];
    int ServiceStringIndexes[kMaxServiceStrings] = {};
    int ServiceStringCount = 0;
    std::string PortNames[kMaxPorts];
    std::string PortStatus[kMaxPorts];
    std::string PortProtocols[kMaxPorts];
    int PortQueueSizes[kMaxPorts] = {};
    int PortCount = 0;

    BoolParameter psAppleTalkEnable, psBanyanEnable, psDLCEnable, psEmailEnabled, psTCPIPEnable, psLATEnable,
        psNetBEUIEnable, psNetBIOSIPEnable, psNetwareEnable, NetwareRestartRequested, psTCPIPRARPGateway,
        psTCPIPRARPSubnet, TestPageRequested, ResetRequested, psAppleTalkSupported, psBanyanSupported,
        IpMethodSupported, psDLCSupported, psEmailSupported, psTCPIPSupported, psLATSupported, psNDSSupported,
        psNetBEUISupported, psNetBIOSIPSupported, psNetwareSupported, PasswordSupported, Pop3TimeoutSupported,
        ProtocolQuerySupported, FactoryDefaultsSupported, SerialNumberQuerySupported, ServerNameQuerySupported,
        NodeNameSettable, TestPageSupported, ResetSupported, SnmpSettingsSupported, psEnetModeSupported,
        psTsikSupported;

    IntParameter psBanyanHopCount{0, 0, 15};
    IntParameter psBanyanTimeout{0, 0, 16384};
    IntParameter psTCPIPMethod{0, 0, 32767};
    IntParameter psHardwareType{0, 0, 32767};
    IntParameter psLATCircuitTimer{10, 10, 500};
    IntParameter psLATKeepAliveTimer{20, 0, 65535};
    IntParameter psTCPIPBootTries{0, 0, 32767};
    IntParameter psNetwareAdvFreq{10, 10, 210};
    IntParameter psNetwarePollFreq{2, 2, 60};
    IntParameter psPOP3PollFreq{0, 0, 32767};
    IntParameter psPOP3Timeout{10, 10, 32767};
    IntParameter psTCPIPMaxWindow{1500, 1500, 65535};
    IntParameter psTCPIPTimeout{0, 0, 32767};
    IntParameter psNetBIOSNameServerMethod{0, 0, 32767};

    ControlParameter psEnetMode;

    IpAddressParameter psTCPIPAddress, psTCPIPGateway, psTCPIPSubnetMask, psFirmwareIPAddress, psPOP3Address,
        psSMTPAddress, psNetBIOSPrimaryNameServer, psNetBIOSSecondaryNameServer;

    MacAddressParameter ifPhysAddress;
    NetwareFrameTypeParameter psNetwareFrameType;

    Password BanyanPassword{kIdsBanyanPasswordCaption, kIdsBanyanPasswordPrompt, false, 0, 15};
    Password Pop3Password{kIdsPop3PasswordCaption, kIdsPop3PasswordPrompt, false, 0, 32};
    Password PrintServerPassword{kIdsServerPasswordCaption, kIdsServerPasswordPrompt, true, 0, 16};

    StringParameter psAppleTalkZone{32};
    StringParameter psBanyanLoginName{64};
    StringParameter sysContact{-1};
    StringParameter psFirmwareFile{-1};
    StringParameter psFirmwareHost{-1};
    StringParameter psFirmwareDescription{-1};
    StringParameter sysLocation{-1};
    StringParameter psNetBEUIDomain{127};
    StringParameter psPOP3Name{32};
    StringParameter psSerialNumber{-1};
    StringParameter psNodeName{31};
    StringParameter psBootRevision{-1};
    StringParameter psSupported{-1};
};

// Compares version texts for the firmware feature flags; exposed for tests.
bool FirmwareAtLeast(std::string_view version, std::string_view threshold);

}  // namespace quorvel::admin
