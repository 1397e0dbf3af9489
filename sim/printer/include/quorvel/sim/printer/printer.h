// psim's printer personality: a printer's objects (identity, status, the
// console's setting items, panel actions, password checks) answering decoded
// SNMPv1 GET, GETNEXT and SET requests. The caller decodes and encodes the messages
// (with net-snmp) and serialises calls to one printer.
#pragma once

#include <QJsonObject>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvel::sim::printer {

// An OID as its arcs.
using Arcs = std::vector<std::uint32_t>;

// BER tags of the values a printer keeps.
enum Tag : int {
    kInteger = 2,
    kOctets = 4,
    kNull = 5,
    kObjectId = 6,
    kIpAddress = 64,
    kCounter = 65,
    kGauge = 66,
    kTimeTicks = 67
};
// SNMPv1 error statuses.
enum Status : int { kNoError = 0, kTooBig = 1, kNoSuchName = 2, kBadValue = 3, kReadOnly = 4, kGenErr = 5 };

// An object's value: its type and the field of that type.
struct Value {
    int type = kNull;
    long long integer = 0;
    std::string bytes;
    Arcs objectId;
};

// One binding of a request or reply.
struct VarBind {
    Arcs name;
    Value value;
};

// What the printer answers: the error status and index, and the bindings.
struct Reply {
    int errorStatus = kNoError;
    int errorIndex = 0;
    std::vector<VarBind> varBinds;
};

// Faults a printer can be told to show, by profile or at run time.
struct Faults {
    bool silent = false;          // answers nothing
    int drop = 0;                 // drops the next N requests
    int delayMs = 0;              // answers after a delay
    bool twice = false;           // sends each reply twice
    int twiceAfterMs = 0;         // a second copy of each reply this much later (0: off)
    bool otherPortFirst = false;  // first a copy of the reply from another port
    bool wrongIdFirst = false;    // first a copy with another request id
    std::string garble;           // "overrun", "extra", "oversize": the reply is spoiled so
    Arcs errorObject;             // a request naming this object gets errorStatus
    int errorStatus = 0;
    int refuseSetNumber = 0;  // the Nth SET (1-based) is answered badValue
    Arcs refuseSetOid;        // a SET naming this object is answered badValue (GETs answered)
    int silentAfter = -1;     // answers this many requests, then none (-1: off)
};

// Whether the waits of a faults object (the profile's or one given at run time) make
// sense: false with the switch named when one is below 0.
bool CheckFaultWaits(const QJsonObject& faults, std::string* error);

// One simulated printer: its objects, the rules of its SETs and panel actions, its faults.
class Printer {
public:
    // Reads a printer from its profile; oidDat gives the setting items it answers
    // (first choice, minimum or empty text, unless the profile's "objects" say).
    static std::unique_ptr<Printer> FromJson(const QJsonObject& profile, const std::string& oidDat, std::string* error);

    // Its name and addresses, the largest reply it sends, and its faults (changeable at run time).
    const std::string& Name() const { return name_; }
    const std::string& Ip() const { return ip_; }
    const std::string& IpxNode() const { return ipxNode_; }  // 12 hex digits
    int MaxReply() const { return maxReply_; }
    Faults& GetFaults() { return faults_; }

    // pdu 0 GetRequest, 1 GetNextRequest, 3 SetRequest; `source` is the sending host.
    Reply Answer(int pdu, const std::vector<VarBind>& request, const std::string& source = {});

    // Panel actions taken since the last call ("1.1", "2.3", ...).
    std::vector<std::string> TakeActions();

    // Whether an object holds a password; its value is never logged.
    static bool IsSecret(const Arcs& name);

    // An object's value; none when the printer does not keep it.
    std::optional<Value> Get(const Arcs& name) const;
    // Whether the printer keeps this object; with `below`, also whether it keeps one under it
    // (a walk that starts at a subtree's name).
    bool Holds(const Arcs& name, bool below = false) const;
    void Put(const Arcs& name, const Value& v) { objects_[name] = Object{v, false}; }

private:
    struct Object {
        Value value;
        bool writable = false;
    };
    void Expire();

    std::string name_, ip_, ipxNode_, password_;
    int maxReply_ = 1484;
    std::map<Arcs, Object> objects_;
    std::map<Arcs, Value> saved_;
    Faults faults_;
    int sets_ = 0;
    // As the print servers: a SET other than the password check only from a host that verified.
    bool setsNeedVerify_ = false;
    std::set<std::string> verified_;
    std::vector<std::string> actions_;
    std::map<std::string, QJsonObject> panelEffects_;
    std::chrono::steady_clock::time_point busyUntil_{};
    bool busy_ = false;
    std::map<Arcs, Value> busyRestore_;
};

// Reads a dotted number; false for anything else (an empty part, a letter, an arc past 32 bits).
bool ParseDottedArcs(const std::string& dotted, Arcs& out);
// The arcs of a dotted number the code itself names; none for a text that does not read.
Arcs ParseArcs(const std::string& dotted);
std::string ArcsText(const Arcs& arcs);

}  // namespace quorvel::sim::printer
