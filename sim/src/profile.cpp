/*
 * Turns a JSON profile into a list of simulated devices, and applies later JSON edits to a
 * device's objects and fault switches. A profile passes from ReadProfile and ParseProfile to
 * LoadProfile, which hands each entry of "devices", and each device Generate makes from a
 * template, to BuildDevice. BuildDevice checks key types, reads addresses, identity and
 * personality, builds the default objects from these, and only then lays the profile's own
 * objects, absences and faults over them, so its order matters. Functions here report failure by
 * returning false with a message in error, to which the callers add the device and the path.
 */
#include "profile.h"

#include "legacy_profile.h"

#include "quorvel/core/hex.h"
#include "quorvel/core/wholefile.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <optional>

namespace quorvel::sim {

namespace {

// Whether a JSON number converts to an int without losing its sense.
bool InIntRange(double d) { return d >= -2147483648.0 && d <= 2147483647.0; }

// The text under a key, or the fallback when the key is missing or holds another type. A text that
// is present but empty is returned as empty, so "name": "" does not bring back the default name.
// For device keys CheckKeys has already refused other types, so there the fallback means an absent
// key.
std::string Str(const QJsonObject& o, const char* key, const std::string& fallback = {})
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString().toStdString() : fallback;
}

// A number the profile gives, whole and within int's range; the fallback for none (the
// keys' types are checked before, see CheckKeys) and for one out of range.
long Int(const QJsonObject& o, const char* key, long fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // The range test must come before the cast, because converting a double that long cannot hold
    // is undefined. The cast cuts toward zero, so 2.9 gives 2.
    return v.isDouble() && InIntRange(v.toDouble()) ? static_cast<long>(v.toDouble()) : fallback;
}

// A JSON type as a message says it.
const char* TypeName(QJsonValue::Type type)
{
    switch (type) {
        case QJsonValue::Null: return "null";
        case QJsonValue::Bool: return "true or false";
        case QJsonValue::Double: return "a number";
        case QJsonValue::String: return "a text";
        case QJsonValue::Array: return "a list";
        case QJsonValue::Object: return "an object";
        // Undefined is what Qt returns for a key that is not there, so it shares the wording after
        // the switch.
        case QJsonValue::Undefined: break;
    }
    return "nothing";
}

// What a JSON value is, as a message says it.
const char* KindOf(const QJsonValue& v) { return TypeName(v.type()); }

// The keys of a device whose value has one type; a value of another type is refused, not
// taken for an absent key (a number in place of an address once read as no address).
struct KeyType {
    const char* key;
    QJsonValue::Type type;
};
// CheckKeys looks at no key outside this table, so a new device key needs a row here to have its
// type enforced. "mib_version" is a text because the JSON numbers 4.1 and 4.10 are equal, while as
// versions they have the minors 1 and 10.
constexpr KeyType kDeviceKeys[] = {
    {"family", QJsonValue::String},
    {"ip", QJsonValue::String},
    {"ipx_network", QJsonValue::String},
    {"ipx_node", QJsonValue::String},
    {"mac", QJsonValue::String},
    {"name", QJsonValue::String},
    {"mib_version", QJsonValue::String},
    {"hardware_type", QJsonValue::Double},
    {"firmware_version", QJsonValue::String},
    {"firmware_file", QJsonValue::String},
    {"password", QJsonValue::String},
    {"community", QJsonValue::String},
    {"factory", QJsonValue::Bool},
    {"legacy", QJsonValue::Bool},
    {"sys_object_id", QJsonValue::String},
    {"description", QJsonValue::String},
    {"device_id", QJsonValue::String},
    {"front_panel", QJsonValue::String},
    {"contact", QJsonValue::String},
    {"location", QJsonValue::String},
    {"serial", QJsonValue::String},
    {"ports", QJsonValue::Double},
    {"services", QJsonValue::Double},
    {"service_strings", QJsonValue::Double},
    {"objects", QJsonValue::Object},
    {"absent", QJsonValue::Array},
    {"faults", QJsonValue::Object},
    {"tftp_faults", QJsonValue::Object},
    {"printer", QJsonValue::String},
};

// Every key of the table with its type; a number key's value also within int's range.
bool CheckKeys(const QJsonObject& o, std::string& error)
{
    // Only an absent key is skipped. A JSON null is a value with a type of its own, so "name":
    // null is refused with "must be a text, not null".
    for (const KeyType& k : kDeviceKeys) {
        const QJsonValue v = o.value(QLatin1String(k.key));
        if (v.isUndefined() || v.type() == k.type) continue;
        error = std::string("\"") + k.key + "\" must be " + TypeName(k.type) + ", not " + KindOf(v);
        return false;
    }
    // The ranges get a second pass, so a wrong type anywhere in the device is reported before a
    // number out of range. Int would otherwise replace such a number with the default and nobody
    // would be told.
    for (const KeyType& k : kDeviceKeys) {
        const QJsonValue v = o.value(QLatin1String(k.key));
        if (k.type == QJsonValue::Double && v.isDouble() && !InIntRange(v.toDouble())) {
            error = std::string("\"") + k.key + "\" is out of range";
            return false;
        }
    }
    return true;
}

// How a message names the device: its place in the list and the name or address it gives.
std::string DeviceName(const QJsonObject& o, int number)
{
    std::string name = "device " + std::to_string(number);
    // The first of these that is a non-empty text wins. The type is tested here again because this
    // also runs for a device that CheckKeys has just refused, whose "name" may be a number.
    for (const char* key : {"name", "ip", "ipx_node"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty()) return name + " (" + v.toString().toStdString() + ")";
    }
    return name;
}

// Reads one to eight hex digits, the first being the most significant: "1A2" goes through 0x1,
// 0x1A and 0x1A2. Eight digits fill the 32 bits exactly, so the limit on length is also what keeps
// the shift from losing bits. On failure out keeps its old value.
bool ParseHex32(const std::string& text, std::uint32_t& out)
{
    if (text.empty() || text.size() > 8) return false;
    std::uint32_t value = 0;
    for (char c : text) {
        const int d = quorvel::HexDigit(c);
        if (d < 0) return false;
        value = value << 4 | static_cast<std::uint32_t>(d);
    }
    out = value;
    return true;
}

// Number types use integer and the text and address types use octets; the other one stays at its
// default. There is no parameter for an object identifier value, so a caller that needs one fills
// objectId afterwards.
Binding Make(const Arcs& name, std::uint8_t type, long integer = 0, const std::string& octets = {})
{
    Binding b;
    b.name = name;
    b.type = type;
    b.integer = integer;
    b.octets = octets;
    return b;
}

// The address as four bytes, most significant first, which is how SNMP carries an IpAddress. The
// shifts are 24, 16, 8 and 0, so 0x7F000001 becomes 7F 00 00 01 whatever the byte order of the
// host.
std::string IpOctets(std::uint32_t ip)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((ip >> (24 - 8 * i)) & 0xFF);
    return s;
}

// The values that shape a device's default objects, preset to those of a device whose profile says
// nothing. It lives only as long as BuildDevice runs: what must last ends up in the device's
// objects, or goes to LoadLegacy by way of LegacyDefaults.
struct Personality {
    std::string firmwareVersion = "3.50";
    std::string firmwareFile = "bps.bin";
    long hardwareType = 1025;
    std::string sysObjectId = "1.3.6.1.4.1.2435.2.3.9.1";
    std::string description = "Quorvel QL-6610C";
    std::string deviceId = "MFG:Quorvel;CMD:PJL,PCL;MDL:QL-6610C;CLS:PRINTER;";
    std::string frontPanel = "READY";
    std::string contact;
    std::string location;
    std::string serial = "S0000001";
    long ports = 1;
    long services = 2;
    long serviceStrings = 0;
};

// The value a fresh server of this kind reports for a private object.
Binding DefaultValue(const Device& d, const Personality& p, const MibRow& row, const Arcs& name, std::uint32_t index)
{
    const std::string n = row.name;
    const std::uint8_t type = RowType(n);
    if (type == ASN_IPADDRESS) {
        std::uint32_t ip = 0;
        if (n == "psTCPIPAddress")
            ip = d.onIp ? d.ip : 0;
        else if (n == "psTCPIPSubnetMask")
            ip = 0xFF000000u;
        return Make(name, type, 0, IpOctets(ip));
    }
    // Node name, MAC and MIB version come from the device itself, so ReadAddresses and
    // ReadIdentity must have run before. The index shows only in the names of services and ports:
    // service 2 of node "lab" is "lab_P2", and port 2 is "P2".
    if (type == ASN_OCTET_STR) {
        std::string s;
        if (n == "ifPhysAddress")
            s.assign(d.mac.begin(), d.mac.end());
        else if (n == "psNodeName")
            s = d.nodeName;
        else if (n == "psMainRevision")
            s = p.firmwareVersion;
        else if (n == "psFirmwareFile")
            s = p.firmwareFile;
        else if (n == "psSerialNumber")
            s = p.serial;
        else if (n == "psBootRevision")
            s = "1.00";
        else if (n == "psMIBVersion")
            s = std::to_string(d.mibMajor) + "." + std::to_string(d.mibMinor);
        else if (n == "psOEMString")
            s = "Quorvel";
        else if (n == "psFirmwareDescription")
            s = "Quorvel print server firmware " + p.firmwareVersion;
        else if (n == "sysContact")
            s = p.contact;
        else if (n == "sysLocation")
            s = p.location;
        else if (n == "psServiceName")
            s = d.nodeName + "_P" + std::to_string(index);
        else if (n == "psPortName")
            s = "P" + std::to_string(index);
        else if (n == "psPortStatusString")
            s = p.frontPanel;
        return Make(name, type, 0, s);
    }
    long v = 0;
    // "Supported" has nine letters, and the size test keeps the subtraction from wrapping below
    // zero for a shorter name. These pattern tests stand before the exact names, so a row whose
    // name contains "Enable" is 1 even if an exact entry for it is added further down.
    if (n.size() > 9 && n.compare(n.size() - 9, 9, "Supported") == 0)
        v = 1;
    else if (n.find("Enable") != std::string::npos || n.rfind("psServiceProtocol", 0) == 0)
        v = 1;
    else if (n == "psHardwareType")
        v = p.hardwareType;
    else if (n == "psMIBMajor")
        v = d.mibMajor;
    else if (n == "psMIBMinor")
        v = d.mibMinor;
    else if (n == "psPortCount")
        v = p.ports;
    else if (n == "psServiceCount")
        v = p.services;
    else if (n == "psServiceStringCount")
        v = p.serviceStrings;
    else if (n == "psServiceStringLimit")
        v = 32;
    else if (n == "psServiceStringIndex")
        v = index - 1;
    else if (n == "psTCPIPMethod")
        v = 7;
    else if (n == "psTCPIPMaxWindow")
        v = 1500;
    else if (n == "psLATCircuitTimer")
        v = 10;
    else if (n == "psLATKeepAliveTimer")
        v = 20;
    else if (n == "psNetwareAdvFreq")
        v = 10;
    else if (n == "psNetwarePollFreq")
        v = 2;
    else if (n == "psPOP3Timeout")
        v = 10;
    else if (n == "psServicePort")
        v = 1;
    else if (n == "psServiceNetwareRemotePrinterNum")
        v = 1;
    else if (n == "psPortType")
        v = 1;
    // Whatever type RowType gave, a value that reaches this point is sent as an INTEGER.
    return Make(name, ASN_INTEGER, v);
}

// Objects are keyed by their full OID with the instance at the end, so adding one under an OID
// already present replaces the earlier one without notice. The last writer wins.
void AddObject(Device& d, const std::string& name, const Binding& value, Access access)
{
    Object o;
    o.name = name;
    o.value = value;
    o.access = access;
    d.objects[value.name] = o;
}

// Fills the device with its default objects: first the rows of the private table that exist in its
// MIB version, then a fixed set added by hand. ReadProfileObjects must run after it, since it
// changes and erases what is made here.
void BuildObjects(Device& d, const Personality& p)
{
    for (const MibRow& row : PrivateRows()) {
        if (!RowExists(row.name, d.mibMajor, d.mibMinor)) continue;
        Arcs base;
        ParseArcs(row.oid, base);
        long count = 0;
        switch (row.kind) {
            case Kind::Scalar: count = 0; break;
            case Kind::Service: count = p.services; break;
            case Kind::Port: count = p.ports; break;
            case Kind::ServiceString: count = p.serviceStrings; break;
            // With -1 neither the test for 0 nor the loop below applies, so these rows start with
            // no instance at all.
            case Kind::NetwareServer: count = -1; break;  // made by SETs of the server names
            case Kind::Interface: count = 1; break;
        }
        if (count == 0) {
            Arcs name = base;
            name.push_back(0);
            AddObject(d, row.name, DefaultValue(d, p, row, name, 0), RowAccess(row.name));
        }
        // Instances count from 1 and the number becomes the last arc, so with two services a
        // service column gets base.1 and base.2.
        for (long i = 1; i <= count; ++i) {
            Arcs name = base;
            name.push_back(static_cast<std::uint32_t>(i));
            AddObject(d, row.name, DefaultValue(d, p, row, name, static_cast<std::uint32_t>(i)), RowAccess(row.name));
        }
    }
    // MIB-II and the objects the status poll asks for beside the private table.
    Binding oidValue = Make({1, 3, 6, 1, 2, 1, 1, 2, 0}, ASN_OBJECT_ID);
    // The result is not looked at because ReadPersonality has already parsed the same text and
    // refused a bad one.
    ParseArcs(p.sysObjectId, oidValue.objectId);
    AddObject(d, "sysObjectID", oidValue, Access::ReadOnly);
    AddObject(d, "sysDescr", Make({1, 3, 6, 1, 2, 1, 1, 1, 0}, ASN_OCTET_STR, 0, p.description), Access::ReadOnly);
    AddObject(d, "sysName", Make({1, 3, 6, 1, 2, 1, 1, 5, 0}, ASN_OCTET_STR, 0, d.nodeName), Access::ReadWrite);
    AddObject(d, "hrDeviceDescr", Make({1, 3, 6, 1, 2, 1, 25, 3, 2, 1, 3, 1}, ASN_OCTET_STR, 0, p.description),
              Access::ReadOnly);
    // The same text as psPortStatusString in the private table, so both show one front panel
    // message at the start. They are separate objects, and a profile that overrides one leaves the
    // other as it was.
    AddObject(d, "frontPanel", Make({1, 3, 6, 1, 4, 1, 11, 2, 3, 9, 1, 1, 3, 0}, ASN_OCTET_STR, 0, p.frontPanel),
              Access::ReadOnly);
    AddObject(d, "homePageAddress",
              Make({1, 3, 6, 1, 4, 1, 11, 2, 4, 3, 5, 2, 0}, ASN_IPADDRESS, 0, IpOctets(d.onIp ? d.ip : 0)),
              Access::ReadOnly);
    // Version 0.0 is what ReadIdentity gives a legacy device that states no mib_version; such a
    // device gets neither of these port columns.
    if (d.mibMajor != 0 || d.mibMinor != 0) {
        for (long i = 1; i <= p.ports; ++i) {
            const auto k = static_cast<std::uint32_t>(i);
            AddObject(d, "psPortDeviceId",
                      Make({1, 3, 6, 1, 4, 1, 1240, 2, 3, 4, 3, 2, 1, 8, k}, ASN_OCTET_STR, 0, p.deviceId),
                      Access::ReadOnly);
            AddObject(d, "psPortHomePage", Make({1, 3, 6, 1, 4, 1, 1240, 2, 3, 4, 3, 2, 1, 10, k}, ASN_INTEGER, 1),
                      Access::ReadOnly);
        }
    }
}

// Several words share one type. "hex" and "string" both mean an octet string, so the type alone no
// longer tells how the value is written, and ProfileObject goes back to the word for that. An
// unknown word leaves type unchanged.
bool TypeFromText(const std::string& t, std::uint8_t& type)
{
    if (t == "integer" || t == "int")
        type = ASN_INTEGER;
    else if (t == "string" || t == "octet" || t == "hex")
        type = ASN_OCTET_STR;
    else if (t == "oid")
        type = ASN_OBJECT_ID;
    else if (t == "ipaddress" || t == "ip")
        type = ASN_IPADDRESS;
    else if (t == "counter")
        type = ASN_COUNTER;
    else if (t == "gauge")
        type = ASN_GAUGE;
    else if (t == "timeticks")
        type = ASN_TIMETICKS;
    else
        return false;
    return true;
}

// Adds or replaces one object from an OID and its {"type", "value", "access"} entry. The device is
// written in the last step only, after every check, so a refused entry leaves it as it was.
bool ProfileObject(Device& d, const std::string& oidText, const QJsonValue& spec, std::string& error)
{
    Arcs name;
    if (!ParseArcs(oidText, name)) {
        error = "bad object identifier \"" + oidText + "\"";
        return false;
    }
    if (!spec.isObject()) {
        error = "object " + oidText + " needs {\"type\": ..., \"value\": ...}";
        return false;
    }
    const QJsonObject o = spec.toObject();
    const std::string typeText = Str(o, "type");
    std::uint8_t type = 0;
    if (!TypeFromText(typeText, type)) {
        error = "object " + oidText + " has unknown type \"" + typeText + "\"";
        return false;
    }
    Binding b;
    b.name = name;
    b.type = type;
    const QJsonValue v = o.value(QLatin1String("value"));
    const std::string s = v.isString() ? v.toString().toStdString() : std::string();
    bool ok = true;
    switch (type) {
        case ASN_INTEGER:
        case ASN_COUNTER:
        case ASN_GAUGE:
        case ASN_TIMETICKS:
            ok = v.isDouble();
            b.integer = static_cast<long>(v.toDouble());
            break;
        case ASN_OBJECT_ID: ok = ParseArcs(s, b.objectId); break;
        // The octets are filled even if the address did not parse, which does no harm: the test of
        // ok below returns before the binding is stored.
        case ASN_IPADDRESS: {
            std::uint32_t ip = 0;
            ok = ParseIp(s, ip);
            b.octets = IpOctets(ip);
            break;
        }
        default:
            // With "hex" the text is decoded, with the other words it is taken as it stands:
            // "4142" is two bytes as hex and four characters as a string. An empty string is a
            // valid value, so the test is on the JSON type and not on the length.
            if (typeText == "hex") {
                ok = quorvel::ParseHex(s, b.octets);
            } else {
                ok = v.isString();
                b.octets = s;
            }
    }
    if (!ok) {
        error = "object " + oidText + " has a value that is not a " + typeText;
        return false;
    }
    // An object that is already there keeps its name, and its access too unless the entry states
    // one. A new object is read-write and has no name. This is why the built objects must exist
    // before the profile's own are read.
    auto it = d.objects.find(name);
    Access access = it == d.objects.end() ? Access::ReadWrite : it->second.access;
    const std::string a = Str(o, "access");
    if (a == "ro")
        access = Access::ReadOnly;
    else if (a == "rw")
        access = Access::ReadWrite;
    else if (a == "wo")
        access = Access::WriteOnly;
    else if (!a.empty()) {
        error = "object " + oidText + " has unknown access \"" + a + "\"";
        return false;
    }
    Object obj;
    obj.name = it == d.objects.end() ? std::string() : it->second.name;
    obj.value = b;
    obj.access = access;
    // The whole object is replaced, so nothing of the old value or type remains.
    d.objects[name] = obj;
    return true;
}

// A switch's number (a boolean counts as 0 or 1); false with the error when it is neither.
bool IntSwitch(const std::string& key, const QJsonValue& v, int& target, std::string& error)
{
    // The target is written only once the value has passed both tests, so a refused value leaves
    // the switch at its old setting.
    if (!v.isDouble() && !v.isBool()) {
        error = "switch \"" + key + "\" needs a number";
        return false;
    }
    if (v.isDouble() && !InIntRange(v.toDouble())) {
        error = "switch \"" + key + "\" is out of range";
        return false;
    }
    target = v.isBool() ? (v.toBool() ? 1 : 0) : static_cast<int>(v.toDouble());
    return true;
}

// A time or a count, which has no sense below 0.
bool CountSwitch(const std::string& key, const QJsonValue& v, int& target, std::string& error)
{
    // Read into a local first, so that a negative number is refused before it can reach the
    // target.
    int value = 0;
    if (!IntSwitch(key, v, value, error)) return false;
    if (value < 0) {
        error = "switch \"" + key + "\" must not be negative";
        return false;
    }
    target = value;
    return true;
}

// A switch's number or list of numbers.
bool ListSwitch(const std::string& key, const QJsonValue& v, std::set<int>& target, std::string& error)
{
    // Cleared first, so a new list replaces the old one and is not merged into it; an empty list
    // leaves the set empty. Being a set, it keeps a repeated number once: [1, 3, 3] gives 1 and 3.
    target.clear();
    if (v.isDouble()) {
        target.insert(static_cast<int>(v.toDouble()));
        return true;
    }
    if (!v.isArray()) {
        error = "switch \"" + key + "\" needs a number or a list of numbers";
        return false;
    }
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isDouble() || !InIntRange(e.toDouble())) {
            error = "switch \"" + key + "\" needs a number or a list of numbers";
            return false;
        }
        target.insert(static_cast<int>(e.toDouble()));
    }
    return true;
}

// The switches that are plain numbers, by the field they set; a time or a count is never negative.
template <typename F>
struct NumberSwitch {
    // The key as it is written in the JSON.
    const char* name;
    // A pointer to member, not to one device's data, so the table can be constant and ApplySwitch
    // can write the field of whichever device it was given.
    int F::*field;
    // True sends the value through CountSwitch, which refuses negatives; false sends it through
    // IntSwitch, which lets them pass.
    bool count;
};
constexpr NumberSwitch<TftpFaults> kTftpSwitches[] = {
    {"drop_ack", &TftpFaults::dropAck, false},
    {"duplicate_ack", &TftpFaults::duplicateAck, false},
    {"error_from_second_port", &TftpFaults::errorFromSecondPort, false},
    {"slow_first_ack_ms", &TftpFaults::slowFirstAckMs, true},
    {"ack_delay_ms", &TftpFaults::ackDelayMs, true},
};
constexpr NumberSwitch<Faults> kNumberSwitches[] = {
    {"delay_ms", &Faults::delayMs, true},
    {"duplicate", &Faults::duplicate, true},
    {"error_status", &Faults::errorStatus, false},
    {"error_index", &Faults::errorIndex, false},
    {"binding_count", &Faults::bindingCount, false},
    {"max_size", &Faults::maxSize, true},
};

// IntSwitch takes booleans and numbers, so true and any non-zero number turn the switch on, and
// false and 0 turn it off.
bool Silent(Faults& s, const std::string& key, const QJsonValue& v, std::string& error)
{
    int x = 0;
    const bool ok = IntSwitch(key, v, x, error);
    s.silent = x != 0;
    return ok;
}

bool DropAnswer(Faults& s, const std::string& key, const QJsonValue& v, std::string& error)
{
    return ListSwitch(key, v, s.dropAnswers, error);
}

// Every answer (true), or the answers listed.
bool Garble(Faults& s, const std::string& key, const QJsonValue& v, std::string& error)
{
    if (v.isBool()) {
        // A plain boolean sets only the flag for every answer and leaves the list of answers
        // alone.
        s.garble = v.toBool();
        return true;
    }
    // Once single answers are listed, an earlier "garble": true must no longer cover all of them,
    // so the flag is cleared before the list is read.
    s.garble = false;
    return ListSwitch(key, v, s.garbleAnswers, error);
}

// Stores the PDU type that the error is limited to, with 0 for any. The SNMP request types are all
// non-zero (a GET is 0xA0), so 0 cannot be mistaken for one of them.
bool ErrorPdu(Faults& s, const std::string&, const QJsonValue& v, std::string& error)
{
    const std::string p = v.toString().toStdString();
    if (p.empty() || p == "any")
        s.errorPdu = 0;
    else if (p == "get")
        s.errorPdu = SNMP_MSG_GET;
    else if (p == "getnext")
        s.errorPdu = SNMP_MSG_GETNEXT;
    else if (p == "set")
        s.errorPdu = SNMP_MSG_SET;
    else {
        error = "error_pdu must be get, getnext, set or any";
        return false;
    }
    return true;
}

bool ErrorOid(Faults& s, const std::string&, const QJsonValue& v, std::string& error)
{
    const std::string t = v.toString().toStdString();
    // Cleared before parsing, so an empty text removes an OID set earlier. The empty text never
    // goes to ParseArcs.
    s.errorOid.clear();
    if (!t.empty() && !ParseArcs(t, s.errorOid)) {
        error = "bad error_oid";
        return false;
    }
    return true;
}

bool AnswerFrom(Faults& s, const std::string&, const QJsonValue& v, std::string& error)
{
    s.answerFrom = v.toString().toStdString();
    // The number serves only to check the text; the address is kept as text. An empty text is
    // accepted without parsing and clears the setting.
    std::uint32_t ip = 0;
    if (!s.answerFrom.empty() && !ParseIp(s.answerFrom, ip)) {
        error = "answer_from must be an IP address";
        return false;
    }
    return true;
}

// The switches read by a rule of their own.
using SwitchRule = bool (*)(Faults& s, const std::string& key, const QJsonValue& v, std::string& error);
// The rules share one signature so that they fit in a table, which is why some of them take a key
// they do not use. A new rule needs a function of this shape and an entry here.
constexpr std::pair<const char*, SwitchRule> kRuleSwitches[] = {
    {"silent", Silent},      {"drop_answer", DropAnswer}, {"garble", Garble},
    {"error_pdu", ErrorPdu}, {"error_oid", ErrorOid},     {"answer_from", AnswerFrom},
};

// One switch of "faults" (the SNMP answers) or of "tftp_faults".
bool ApplySwitch(Device& d, bool tftp, const std::string& key, const QJsonValue& v, std::string& error)
{
    // The two groups have separate names: "drop_ack" is known only under "tftp_faults", and the
    // same key under "faults" is refused as unknown. A misspelt switch is therefore an error and
    // is not passed over.
    if (tftp) {
        for (const auto& [name, field, count] : kTftpSwitches)
            if (key == name)
                return count ? CountSwitch(key, v, d.tftpFaults.*field, error)
                             : IntSwitch(key, v, d.tftpFaults.*field, error);
        error = "unknown TFTP switch \"" + key + "\"";
        return false;
    }
    // Plain numbers are tried first, then the switches with rules. No name stands in both tables,
    // so the order decides nothing now, but a name added to both would never reach its rule.
    for (const auto& [name, field, count] : kNumberSwitches)
        if (key == name)
            return count ? CountSwitch(key, v, d.faults.*field, error) : IntSwitch(key, v, d.faults.*field, error);
    for (const auto& [name, rule] : kRuleSwitches)
        if (key == name) return rule(d.faults, key, v, error);
    error = "unknown switch \"" + key + "\"";
    return false;
}

// Applies the switches one by one and stops at the first that fails; those before it stay set.
// Switches the object does not mention keep their present values.
bool ApplyFaults(Device& d, const QJsonObject& f, bool tftp, std::string& error)
{
    for (auto it = f.begin(); it != f.end(); ++it)
        if (!ApplySwitch(d, tftp, it.key().toStdString(), it.value(), error)) return false;
    return true;
}

// Reads "major.minor" with each part at most 255. An absent key counts as success and leaves both
// numbers alone, so the caller's values act as the default.
bool ParseVersion(const QJsonValue& v, int& major, int& minor)
{
    if (v.isUndefined()) return true;
    const std::string s = v.isString() ? v.toString().toStdString() : std::string();
    unsigned a = 0, b = 0;
    // Catches anything after the second number, so that the count tells a full match: "3.10"
    // converts two items and passes, "3.10a" converts three and fails, and "3" converts only one.
    char tail;
    if (std::sscanf(s.c_str(), "%u.%u%c", &a, &b, &tail) != 2 || a > 255 || b > 255) return false;
    major = static_cast<int>(a);
    minor = static_cast<int>(b);
    return true;
}

// The device's addresses: its IP address and IPX network and node by
// "family" (an IPX node of its own is a loopback one, else made from the IP
// address), and its MAC.
bool ReadAddresses(const QJsonObject& o, Device& d, std::string& error)
{
    const std::string family = Str(o, "family", "");
    const std::string ipText = Str(o, "ip");
    d.onIp = !ipText.empty();
    if (d.onIp && !ParseIp(ipText, d.ip)) {
        error = "bad ip \"" + ipText + "\"";
        return false;
    }
    const std::string net = Str(o, "ipx_network");
    const std::string node = Str(o, "ipx_node");
    // Giving a node is enough to put the device on IPX. The two lines after this let "family"
    // overrule what the addresses suggest: "ipx" ignores a given IP address, and "ip" ignores a
    // given node.
    d.onIpx = family == "ipx" || family == "both" || !node.empty();
    if (family == "ipx") d.onIp = false;
    if (family == "ip") d.onIpx = false;
    if (!family.empty() && family != "ip" && family != "ipx" && family != "both") {
        error = "family must be ip, ipx or both";
        return false;
    }
    if (d.onIpx) {
        if (!net.empty() && !ParseHex32(net, d.ipxNetwork)) {
            error = "bad ipx_network \"" + net + "\"";
            return false;
        }
        if (!node.empty()) {
            // The third byte must be 0x7f after two zero bytes, the same form as the nodes made
            // from an IP address below.
            if (!ParseMac(node, d.ipxNode) || d.ipxNode[0] != 0 || d.ipxNode[1] != 0 || d.ipxNode[2] != 0x7f) {
                error = "ipx_node must be 00007fxxxxxx (a loopback node), not \"" + node + "\"";
                return false;
            }
        } else if (d.onIp) {
            d.ipxNode = {0,
                         0,
                         0x7f,
                         static_cast<std::uint8_t>(d.ip >> 16),
                         static_cast<std::uint8_t>(d.ip >> 8),
                         static_cast<std::uint8_t>(d.ip)};
        } else {
            error = "an IPX device needs ipx_node";
            return false;
        }
    }
    // Reached, for example, when "family" is "ip" but no address is given, since the node alone no
    // longer counts then.
    if (!d.onIp && !d.onIpx) {
        error = "a device needs ip or ipx_node";
        return false;
    }
    const std::string mac = Str(o, "mac", "00:80:77:00:00:01");
    if (!ParseMac(mac, d.mac)) {
        error = "bad mac \"" + mac + "\"";
        return false;
    }
    return true;
}

// What the device answers with beside its objects: its MIB version, names,
// password and community, and whether it is a factory server.
bool ReadIdentity(const QJsonObject& o, Device& d, std::string& error)
{
    // A server that speaks the command protocol predates the private MIB.
    if (o.value(QLatin1String("legacy")).toBool(false) && o.value(QLatin1String("mib_version")).isUndefined())
        d.mibMajor = d.mibMinor = 0;
    // When mib_version is absent this changes nothing, so the 0.0 just set for a legacy device
    // stays. A version stated in the profile wins even for a legacy device.
    if (!ParseVersion(o.value(QLatin1String("mib_version")), d.mibMajor, d.mibMinor)) {
        error = "mib_version must be \"major.minor\"";
        return false;
    }
    // Made from the last three bytes of the MAC, so ReadAddresses must have run. Devices that give
    // neither a name nor a MAC share the default MAC and with it this name.
    const std::string defaultName = "QPS_" + quorvel::HexString(d.mac.data() + 3, 3);
    d.nodeName = Str(o, "name", defaultName);
    d.password = Str(o, "password", "");
    d.community = Str(o, "community", "fernwork");
    d.printerName = Str(o, "printer", "");
    // A stated "factory" decides. Without one, a device counts as a factory server only if it is
    // on IP and has one of these two addresses.
    d.factory = o.value(QLatin1String("factory")).toBool(d.onIp && (d.ip == 0xC00000C0u || d.ip == 0xC0BDCFFEu));
    return true;
}

// The personality the device's objects are built from, the defaults where
// the profile is silent.
bool ReadPersonality(const QJsonObject& o, Personality& p, std::string& error)
{
    // Each field is passed as its own fallback, so a key the profile leaves out keeps the default
    // from Personality.
    p.firmwareVersion = Str(o, "firmware_version", p.firmwareVersion);
    p.firmwareFile = Str(o, "firmware_file", p.firmwareFile);
    p.hardwareType = Int(o, "hardware_type", p.hardwareType);
    p.sysObjectId = Str(o, "sys_object_id", p.sysObjectId);
    p.description = Str(o, "description", p.description);
    p.deviceId = Str(o, "device_id", p.deviceId);
    p.frontPanel = Str(o, "front_panel", p.frontPanel);
    p.contact = Str(o, "contact", p.contact);
    p.location = Str(o, "location", p.location);
    p.serial = Str(o, "serial", p.serial);
    p.ports = Int(o, "ports", p.ports);
    p.services = Int(o, "services", p.services);
    p.serviceStrings = Int(o, "service_strings", p.serviceStrings);
    // These limits also bound the loops in BuildObjects, which make one object per row for each
    // port, service or string.
    if (p.ports < 0 || p.ports > 8 || p.services < 0 || p.services > 64 || p.serviceStrings < 0 ||
        p.serviceStrings > 32) {
        error = "ports 0..8, services 0..64, service_strings 0..32";
        return false;
    }
    // Parsed only to refuse a bad text now; BuildObjects parses it again and relies on this check.
    Arcs probe;
    if (!ParseArcs(p.sysObjectId, probe)) {
        error = "bad sys_object_id";
        return false;
    }
    return true;
}

// The profile's own objects over the built ones, and the OIDs it says are absent.
bool ReadProfileObjects(const QJsonObject& o, Device& d, std::string& error)
{
    const QJsonObject objects = o.value(QLatin1String("objects")).toObject();
    for (auto it = objects.begin(); it != objects.end(); ++it)
        if (!ProfileObject(d, it.key().toStdString(), it.value(), error)) return false;
    // Absences come after the objects, so an OID listed in both ends up absent. Erasing an OID the
    // device does not have is no error.
    for (const QJsonValue& a : o.value(QLatin1String("absent")).toArray()) {
        Arcs name;
        if (!ParseArcs(a.toString().toStdString(), name)) {
            error = "bad OID in absent";
            return false;
        }
        d.objects.erase(name);
    }
    return true;
}

bool BuildDevice(const QJsonObject& o, Device& d, std::string& error)
{
    // The four readers run in this order because later ones use what earlier ones found: the key
    // types first, then the addresses and MAC, from which the identity takes its default name and
    // factory state. The first failure ends the chain with its message in error.
    Personality p;
    if (!CheckKeys(o, error) || !ReadAddresses(o, d, error) || !ReadIdentity(o, d, error) ||
        !ReadPersonality(o, p, error))
        return false;
    BuildObjects(d, p);
    if (!ReadProfileObjects(o, d, error)) return false;
    LegacyDefaults legacy;
    legacy.firmwareVersion = p.firmwareVersion;
    legacy.hardwareType = p.hardwareType;
    legacy.serial = p.serial;
    legacy.frontPanel = p.frontPanel;
    legacy.ports = p.ports;
    legacy.services = p.services;
    legacy.serviceStrings = p.serviceStrings;
    if (!LoadLegacy(o, legacy, d, error)) return false;
    if (!ApplyFaults(d, o.value(QLatin1String("faults")).toObject(), false, error) ||
        !ApplyFaults(d, o.value(QLatin1String("tftp_faults")).toObject(), true, error))
        return false;
    // Copied last, so the defaults include the profile's own objects and leave out its absent
    // ones, and are not just what BuildObjects made.
    d.defaults = d.objects;
    d.defaultPassword = d.password;
    return true;
}

bool Generate(const QJsonValue& value, std::vector<Device>& devices, std::string& error)
{
    if (!value.isObject()) {
        error = std::string("each \"generate\" must be an object, not ") + KindOf(value);
        return false;
    }
    const QJsonObject g = value.toObject();
    // The fallback of -1 lies outside the range tested below, so a missing count gets the same
    // message as a bad one.
    const long count = Int(g, "count", -1);
    std::uint32_t first = 0;
    if (count < 0 || count > 5000 || !ParseIp(Str(g, "first"), first)) {
        error = "generate needs count (0..5000) and first (an IP address)";
        return false;
    }
    const QJsonValue templateValue = g.value(QLatin1String("template"));
    if (!templateValue.isUndefined() && !templateValue.isObject()) {
        error = std::string("\"template\" must be an object, not ") + KindOf(templateValue);
        return false;
    }
    // A missing template becomes an empty object here, and the devices then take every default
    // except the address and MAC set in the loop.
    const QJsonObject tmpl = templateValue.toObject();
    std::array<std::uint8_t, 6> mac{};
    if (!ParseMac(Str(tmpl, "mac", "00:80:77:10:00:00"), mac)) {
        error = "bad template mac";
        return false;
    }
    // The lower three bytes of the MAC as one number, so that counting up carries from byte to
    // byte.
    const std::uint32_t macLow = (std::uint32_t(mac[3]) << 16) | (std::uint32_t(mac[4]) << 8) | mac[5];
    for (long i = 0; i < count; ++i) {
        QJsonObject o = tmpl;
        const std::uint32_t ip = first + static_cast<std::uint32_t>(i);
        // Tested for each device and not just for the first, because a run can leave the range on
        // the way: from 0x7FFFFFFE with a count of 3, the third address would be 0x80000000.
        // Devices made before that are already in the list.
        if ((ip >> 24) != 127) {
            error = "generated addresses must stay in 127.0.0.0/8";
            return false;
        }
        o.insert(QLatin1String("ip"), QString::fromStdString(IpText(ip)));
        // A node in the template would be the same for every copy. Without it, ReadAddresses makes
        // one from each device's own IP address when "family" is "both".
        o.remove(QLatin1String("ipx_node"));
        // The mask wraps within 24 bits, so the first three bytes never change. With the default
        // MAC the low part starts at 0x100000: device 1 ends in 10:00:00, device 257 in 10:01:00.
        const std::uint32_t low = (macLow + static_cast<std::uint32_t>(i)) & 0xFFFFFF;
        std::array<std::uint8_t, 6> m = mac;
        m[3] = static_cast<std::uint8_t>(low >> 16);
        m[4] = static_cast<std::uint8_t>(low >> 8);
        m[5] = static_cast<std::uint8_t>(low);
        o.insert(QLatin1String("mac"), QString::fromStdString(MacText(m)));
        const std::string name = Str(tmpl, "name");
        // A template name "lab" gives "lab_1", "lab_2" and so on. Without a name none is set, and
        // each device gets its default name from its own MAC.
        if (!name.empty()) o.insert(QLatin1String("name"), QString::fromStdString(name + "_" + std::to_string(i + 1)));
        Device d;
        if (!BuildDevice(o, d, error)) {
            error = "generated device " + std::to_string(i + 1) + ": " + error;
            return false;
        }
        devices.push_back(std::move(d));
    }
    return true;
}

}  // namespace

// Parses the bytes of a profile and hands out its top object. The path serves only for the
// messages, and root is written only on success.
bool ParseProfile(const std::string& path, const std::string& bytes, QJsonObject& root, std::string& error)
{
    // Tested ahead of the parser so that a file with nothing but white space is called empty and
    // not broken JSON.
    if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) {
        error = path + ": the file is empty";
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(bytes), &parseError);
    if (doc.isNull()) {
        error = path + ": not JSON: " + parseError.errorString().toStdString() + " at byte " +
                std::to_string(parseError.offset);
        return false;
    }
    if (!doc.isObject()) {
        error = path + ": a JSON array, not an object";
        return false;
    }
    root = doc.object();
    return true;
}

bool ReadProfile(const std::string& path, QJsonObject& root, std::string& error)
{
    const std::optional<std::string> bytes = quorvel::file::ReadHostFile(path, &error);
    // On a failed read error has been handed to ReadHostFile already, and the && keeps
    // ParseProfile from running on a missing value.
    return bytes && ParseProfile(path, *bytes, root, error);
}

// Appends to devices without clearing it, the listed ones first and the generated ones after them.
// On failure the devices finished before the bad one stay in the list, so a caller must go by the
// return value and not by whether the list is empty.
bool LoadProfile(const std::string& path, const QJsonObject& root, std::vector<Device>& devices, std::string& error)
{
    auto fail = [&](const std::string& why) {
        error = path + ": " + why;
        return false;
    };
    const QJsonValue listValue = root.value(QLatin1String("devices"));
    // An absent "devices" is allowed and becomes an empty list, so a profile may consist of
    // "generate" alone.
    if (!listValue.isUndefined() && !listValue.isArray())
        return fail(std::string("\"devices\" must be a list, not ") + KindOf(listValue));
    const QJsonArray list = listValue.toArray();
    for (int i = 0; i < list.size(); ++i) {
        Device d;
        if (!list[i].isObject())
            return fail("device " + std::to_string(i + 1) + ": must be an object, not " + KindOf(list[i]));
        const QJsonObject o = list[i].toObject();
        if (!BuildDevice(o, d, error)) return fail(DeviceName(o, i + 1) + ": " + error);
        devices.push_back(std::move(d));
    }
    const QJsonValue gen = root.value(QLatin1String("generate"));
    // "generate" may be one object or a list of them. A value of any other type goes to Generate
    // as well, which refuses it by naming its type.
    if (gen.isArray()) {
        for (const QJsonValue& g : gen.toArray())
            if (!Generate(g, devices, error)) return fail(error);
    } else if (!gen.isUndefined() && !Generate(gen, devices, error)) {
        return fail(error);
    }
    return true;
}

bool LoadProfile(const std::string& path, std::vector<Device>& devices, std::string& error)
{
    QJsonObject root;
    return ReadProfile(path, root, error) && LoadProfile(path, root, devices, error);
}

bool SetObjectsJson(Device& device, const std::string& json, std::string& error)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    if (!doc.isObject()) {
        error = "objects must be a JSON object";
        return false;
    }
    const QJsonObject objects = doc.object();
    // The copy takes the entries one after another, so an error in the third does not leave the
    // first two in the real device. It starts from the present objects, which lets entries keep
    // the names and access already set.
    Device trial = device;  // all or nothing
    for (auto it = objects.begin(); it != objects.end(); ++it)
        if (!ProfileObject(trial, it.key().toStdString(), it.value(), error)) return false;
    // Only the objects are taken over; the device's stored defaults stay as they were.
    device.objects = std::move(trial.objects);
    return true;
}

// Reads the same JSON into a plain list of bindings by letting SetObjectsJson fill a throwaway
// device. The list follows the order of that device's objects and not that of the text, and access
// settings are checked but not passed on. On failure out is left alone.
bool ParseObjectsJson(const std::string& json, std::vector<Binding>& out, std::string& error)
{
    Device scratch;
    if (!SetObjectsJson(scratch, json, error)) return false;
    out.clear();
    for (const auto& [name, object] : scratch.objects) out.push_back(object.value);
    return true;
}

bool ApplyFaultsJson(Device& device, const std::string& json, bool tftp, std::string& error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parseError);
    if (!doc.isObject()) {
        error = "not a JSON object";
        return false;
    }
    // Works on the device directly and not on a copy as SetObjectsJson does, so if one switch is
    // refused, those applied before it remain in force.
    return ApplyFaults(device, doc.object(), tftp, error);
}

}  // namespace quorvel::sim
