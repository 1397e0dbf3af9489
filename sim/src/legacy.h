// What a print server without the private MIB keeps for its older protocols: the
// configuration its SPX command server reads and writes, the 68-byte status reply on
// IPX socket 0x600C, and the switches that make either misbehave on purpose.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace quorvel::sim {

// Protocol bits of the command protocol's supported and enabled masks.
enum : std::uint16_t {
    kProtoAppleTalk = 0x0001,
    kProtoBanyan = 0x0002,
    kProtoLat = 0x0004,
    kProtoNetware = 0x0008,
    kProtoTcpip = 0x0020,
    kProtoEmail = 0x0080,
    kProtoDlc = 0x0100,
    kProtoNetbeui = 0x0200,
    kProtoNds = 0x0400,
};

// Protocol bits of a service entry.
enum : std::uint8_t {
    kServiceLat = 0x01,
    kServiceTcpip = 0x02,
    kServiceNetware = 0x04,
    kServiceAppleTalk = 0x08,
    kServiceBanyan = 0x10,
    kServiceDlc = 0x20,
    kServiceNetbeui = 0x40,
};

struct LegacyService {
    std::string name;
    int port = 1;
    std::uint8_t protocols = kServiceTcpip | kServiceNetware;
    int filter = 0;
    int bot = 0;
    int eot = 0;
    int remotePrinter = 0;
    int serverMode = 0;
    std::vector<std::string> servers;  // NetWare file servers
    std::string ndsTree;
    std::string ndsContext;
    std::string vines;
};

struct LegacyConfig {
    std::uint32_t tcpAddress = 0, tcpMask = 0xFF000000u, tcpGateway = 0;
    int tcpTimeout = 3, tcpBootTries = 3, tcpMethod = 1;
    bool rarpGateway = false, rarpSubnet = false;
    std::uint16_t supported = kProtoAppleTalk | kProtoBanyan | kProtoLat | kProtoNetware | kProtoTcpip | kProtoEmail |
                              kProtoDlc | kProtoNetbeui | kProtoNds;
    std::uint16_t enabled = kProtoNetware | kProtoTcpip;
    std::uint32_t pop3Address = 0, smtpAddress = 0;
    int pop3PollFreq = 30, pop3Timeout = 10;
    std::string pop3Name;
    std::string pop3Password;
    bool pop3PasswordSet = false;
    std::string nodeName;
    std::string serial;
    std::string netbeuiDomain;
    std::string banyanLogin;
    std::string banyanPassword;
    bool banyanPasswordSet = false;
    int banyanTimeout = 10, banyanHops = 5;
    std::vector<LegacyService> services;
    std::vector<std::string> serviceStrings;
    std::vector<std::string> ports;  // port names
};

// Switches of the command server.
struct CommandFaults {
    int splitAt = 0;          // replies longer than this leave as two packets
    int splitPauseMs = 100;   // system milliseconds between the two
    int closeAfterLogin = 0;  // 1: close on the login without answering; 2: answer, then close
    bool silent = false;      // read requests get no reply
    bool emptyFirst = false;  // each reply follows an empty packet
    int staleBytes = 0;       // after each reply, a packet of this many stale bytes
    int stalePauseMs = 20;
    bool keepSending = false;  // after the first reply, junk packets until the connection ends
    int keepSendingMs = 20;
    int oversize = 0;           // read replies padded to this many bytes
    std::set<int> dropWrites;   // write operations taken but not stored
    std::set<int> ops;          // split, empty first, silent, stale and oversize only for these operations (empty: all)
    std::set<int> listenPorts;  // ports listened on from the start, whether a service is there or not
};

// Switches of the status responder.
struct StatusFaults {
    int length = 68;  // bytes of the reply
    bool silent = false;
    bool fromOtherNode = false;  // the reply leaves from `otherNode`
    std::uint8_t otherNode[6] = {};
    bool thenOwn = false;  // and afterwards from the device's own node
};

struct Legacy {
    bool enabled = false;         // the device speaks the command protocol and the status exchange
    std::string firmwareVersion;  // "3.42h": major, two minor digits, a letter
    int hardwareType = 0;
    LegacyConfig config;
    LegacyConfig defaults;
    CommandFaults faults;
    StatusFaults statusFaults;
    std::uint32_t serialNumber = 0;
    int queueSize = 0;
    int protocolCode = 0;
    std::string statusText;
    int resets = 0;
};

}  // namespace quorvel::sim
