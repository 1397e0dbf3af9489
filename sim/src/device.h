// One simulated print server: its addresses, its objects and its fault switches.
#pragma once

#include "legacy.h"
#include "mib.h"
#include "quorvel/sim/snmp_codec.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace quorvel::sim {

struct Object {
    std::string name;  // the private-MIB name, or empty for an object the profile added
    Binding value;     // name and typed value
    Access access = Access::ReadWrite;
};

// Switches that make a device misbehave on purpose.
struct Faults {
    bool silent = false;          // bound, but drops every request
    int delayMs = 0;              // system milliseconds before each answer goes out
    int duplicate = 0;            // extra copies of every answer
    std::set<int> dropAnswers;    // answers (counted from 1) never sent
    bool garble = false;          // every answer made undecodable
    std::set<int> garbleAnswers;  // only these answers made undecodable
    int errorStatus = 0;          // forced error status, 0 = none
    int errorIndex = 1;
    int errorPdu = 0;        // only for this PDU tag, 0 = any
    Arcs errorOid;           // only for requests naming an OID under this prefix
    int bindingCount = -1;   // answers cut or padded to this many bindings
    int maxSize = 1500;      // largest answer; beyond it the answer is tooBig
    std::string answerFrom;  // answer from this address instead of the device's own
};

struct TftpFaults {
    int dropAck = -1;              // withhold the ACK of this block once
    int duplicateAck = -1;         // send the ACK of this block again after the next one
    int errorFromSecondPort = -1;  // after this ACK, an ERROR comes from another port
    int slowFirstAckMs = 0;        // system milliseconds before ACK 0
    int ackDelayMs = 0;            // system milliseconds before each ACK of a full block
};

struct Device {
    std::string nodeName;
    bool onIp = false;
    bool onIpx = false;
    std::uint32_t ip = 0;  // host order
    std::uint32_t ipxNetwork = 0;
    std::array<std::uint8_t, 6> ipxNode{};
    std::array<std::uint8_t, 6> mac{};
    int mibMajor = 1;
    int mibMinor = 3;
    std::string password;
    std::string community = "fernwork";
    bool factory = false;

    std::map<Arcs, Object> objects;
    std::map<Arcs, Object> defaults;  // what psSetDefault restores
    std::string defaultPassword;
    std::set<std::string> verified;  // source hosts that gave the password

    Faults faults;
    TftpFaults tftpFaults;
    Legacy legacy;  // the command protocol and the IPX status exchange
    // A printer behind this print server ("printer": a printers entry by name), answering on
    // the server's addresses the requests that name only its objects; -1 when none.
    std::string printerName;
    int printer = -1;
    int answersCounted = 0;

    std::string Label() const;  // IP text, else IPX address text
    const Object* Find(const std::string& name, int index = 0) const;
};

std::string IpText(std::uint32_t ip);
bool ParseIp(const std::string& text, std::uint32_t& ip);
std::string IpxText(std::uint32_t network, const std::array<std::uint8_t, 6>& node);
std::string MacText(const std::array<std::uint8_t, 6>& mac);
bool ParseMac(const std::string& text, std::array<std::uint8_t, 6>& mac);

}  // namespace quorvel::sim
