// The printers a profile lists, answered by the printer personality when psim carries it.
#pragma once

#include "device.h"
#include "quorvel/sim/snmp_codec.h"

#include <array>
#include <cstdint>
#include <QJsonObject>

#include <memory>
#include <string>
#include <vector>

namespace quorvel::sim {

struct PrinterAnswer {
    bool answer = false;
    Message reply;
    std::vector<Message> before;  // copies sent ahead of the reply (a stale id)
    bool otherPortFirst = false;  // a copy from another port ahead of the reply
    bool twice = false;
    int twiceAfterMs = 0;  // the second copy this much later (scaled)
    int delayMs = 0;
    bool communityOk = false;
    bool overrun = false;  // the reply's outer length claims more than is sent
    std::vector<std::string> actions;
};

class PrinterSet {
public:
    virtual ~PrinterSet() = default;
    virtual std::size_t Count() const = 0;
    virtual std::string Name(std::size_t i) const = 0;
    virtual std::uint32_t Ip(std::size_t i) const = 0;
    virtual bool OnIpx(std::size_t i) const = 0;
    virtual std::array<std::uint8_t, 6> IpxNode(std::size_t i) const = 0;
    virtual PrinterAnswer Handle(std::size_t i, const Message& request, const std::string& source) = 0;
    virtual bool SetFaults(std::size_t i, const std::string& json, std::string& error) = 0;
    virtual bool IsSecret(const Arcs& name) const = 0;
    virtual void Put(std::size_t i, const Binding& value) = 0;
    // Whether the printer sits behind a print server, on its IP address.
    virtual bool Linked(std::size_t i) const = 0;
    // For a linked printer: whether a request to its print server's address is the printer's:
    // every binding names an object it keeps (a GETNEXT: or one under it), and the request is
    // not a password check alone.
    virtual bool Takes(std::size_t i, const Message& request) const = 0;
};

// The profile's "printers" (with its "oid_dat", relative to the profile); null when it has none.
// A device's "printer" links that entry to it: the printer then plays on the device's IP address
// with the device's password, and the device's `printer` gets its index.
// An oid.dat that cannot be read, holds no setting item or has a line cut short is refused.
std::unique_ptr<PrinterSet> LoadPrinters(const std::string& profilePath, const QJsonObject& root,
                                         std::vector<Device>& devices, std::string& error);

}  // namespace quorvel::sim
