// The private MIB table: every SNMP object the administration program reads or writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::admin {

namespace mib {

// Row ids, named after their objects.
enum Id : int {
    ifPhysAddress = 0,
    psAppleTalkEnable = 1,
    psAppleTalkSupported = 2,
    psAppleTalkZone = 3,
    psBanyanEnable = 4,
    psBanyanHopCount = 5,
    psBanyanLoginName = 6,
    psBanyanPassword = 7,
    psBanyanPasswordSet = 8,
    psBanyanSupported = 9,
    psBanyanTimeout = 10,
    psBootRevision = 11,
    psDLCEnable = 12,
    psDLCSupported = 13,
    psEmailEnabled = 14,
    psEmailSupported = 15,
    psEnetMode = 16,
    psEnetModeSupported = 17,
    psFirmwareDescription = 18,
    psFirmwareFile = 19,
    psFirmwareHost = 20,
    psFirmwareIPAddress = 21,
    psFirmwareReload = 22,
    psHardwareType = 23,
    psLATCircuitTimer = 24,
    psLATEnable = 25,
    psLATKeepAliveTimer = 26,
    psLATSupported = 27,
    psMIBMajor = 28,
    psMIBMinor = 29,
    psMIBVersion = 30,
    psMainRevision = 31,
    psNDSSupported = 32,
    psNetBEUIDomain = 33,
    psNetBEUIEnable = 34,
    psNetBEUISupported = 35,
    psNetBIOSIPEnable = 36,
    psNetBIOSIPSupported = 37,
    psNetBIOSNameServerMethod = 38,
    psNetBIOSPrimaryNameServer = 39,
    psNetBIOSSecondaryNameServer = 40,
    psNetwareAdvFreq = 41,
    psNetwareEnable = 42,
    psNetwareFrameType = 43,
    psNetwarePassword = 44,
    psNetwarePasswordSet = 45,
    psNetwarePollFreq = 46,
    psNetwareRestart = 47,
    psNetwareServerName = 48,
    psNetwareSupported = 49,
    psNodeName = 50,
    psOEMString = 51,
    psPOP3Address = 52,
    psPOP3Name = 53,
    psPOP3Password = 54,
    psPOP3PasswordSet = 55,
    psPOP3PollFreq = 56,
    psPOP3Timeout = 57,
    psPassword = 58,
    psPasswordVerify = 59,
    psTsikSupported = 60,
    psPortCount = 61,
    psPortName = 62,
    psPortProtocol = 63,
    psPortQueueSize = 64,
    psPortStatus = 65,
    psPortStatusString = 66,
    psPortType = 67,
    psReset = 68,
    psSMTPAddress = 69,
    psSerialNumber = 70,
    psServiceBOT = 71,
    psServiceCount = 72,
    psServiceEOT = 73,
    psServiceFilter = 74,
    psServiceMatch = 75,
    psServiceNDSContext = 76,
    psServiceNDSTree = 77,
    psServiceName = 78,
    psServiceNetwareMode = 79,
    psServiceNetwareRemotePrinterNum = 80,
    psServiceNetwareServerCount = 81,
    psServiceNetwareServerMode = 82,
    psServicePort = 83,
    psServiceProtocolAppleTalk = 84,
    psServiceProtocolBanyan = 85,
    psServiceProtocolDLC = 86,
    psServiceProtocolLAT = 87,
    psServiceProtocolNetBEUI = 88,
    psServiceProtocolNetware = 89,
    psServiceProtocolTCPIP = 90,
    psServiceReceiveOnly = 91,
    psServiceReplace = 92,
    psServiceString = 93,
    psServiceStringCount = 94,
    psServiceStringIndex = 95,
    psServiceStringLimit = 96,
    psServiceTCPPort = 97,
    psServiceTCPQueued = 98,
    psServiceVines = 99,
    psSetDefault = 100,
    psSupported = 101,
    psTCPIPAddress = 102,
    psTCPIPBootTries = 103,
    psTCPIPEnable = 104,
    psTCPIPGateway = 105,
    psTCPIPMaxWindow = 106,
    psTCPIPMethod = 107,
    psTCPIPRARPGateway = 108,
    psTCPIPRARPSubnet = 109,
    psTCPIPSubnetMask = 110,
    psTCPIPSupported = 111,
    psTCPIPTimeout = 112,
    psTestPage = 113,
    sysContact = 114,
    sysLocation = 115,
};

// How many instance arcs follow a row's OID and what they number.
enum Kind : int {
    kScalar = 0,
    kService = 1,
    kPort = 2,
    kServiceString = 3,
    kNetwareServer = 4,
    kInterface = 5,
};

}  // namespace mib

// One object of the private MIB: its OID, its name, the program's id for it, its kind.
struct MibRow {
    const char* oid;  // dotted, no leading dot, no instance arcs
    const char* name;
    int id;
    int kind;
};

// Instance arcs innermost first: element 0 is the OID's last arc.
using InstanceIndexes = std::vector<int>;

// The private MIB's objects, by id and by OID.
class ZuvMib {
public:
    ZuvMib();  // builds the program-wide indexes once
    virtual ~ZuvMib() = default;

    // The row of an id; false for none.
    bool GetRow(int id, MibRow& row) const;
    // Finds the row of an OID with at most two instance arcs.
    bool Lookup(std::string_view oid, MibRow& row, InstanceIndexes& indexes) const;
    void MakeOid(std::string& out, const MibRow& row, const InstanceIndexes& indexes) const;

    // Every row, in the table's order.
    static const std::vector<MibRow>& Table();
};

}  // namespace quorvel::admin
