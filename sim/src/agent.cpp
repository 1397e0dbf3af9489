/*
 * Answers one SNMP request on behalf of a simulated print server, changing that server's state
 * when the request is a SET. Handle filters on silence and community, then routes the request to
 * the set-up, forced-error, GET/GETNEXT or SET path, and finally bends the reply by the device's
 * configured faults. The paths share the Device's object map, password and set of verified
 * sources, and each fills an Outcome with the reply, the action words and any address change for
 * the caller to carry out. SET handling checks the whole message before it writes. BindingJson and
 * SecretBinding stand apart: they turn bindings into JSON and tell which must be masked.
 */
#include "agent.h"

#include "quorvel/admin/model/device_constants.h"
#include "quorvel/core/hex.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace quorvel::sim {

namespace {

// SNMPv1 error-status codes. The index sent with them counts bindings from 1; 0 points at none.
constexpr int kTooBig = 1;
constexpr int kNoSuchName = 2;
constexpr int kBadValue = 3;
constexpr int kReadOnly = 4;

// The object by which a factory server recognises the set-up SET meant for it.
const Arcs kSetupMac = {1, 3, 6, 1, 4, 1, 1240, 2, 3, 4, 5, 2, 12, 0};
// A table column without its instance: one more arc, the service number, completes the name.
// kServiceName below works the same way, while kNetwareServerName takes two more arcs, the service
// and then the position of the name within it.
const Arcs kServiceNetwareServerCount = {1, 3, 6, 1, 4, 1, 1240, 2, 3, 4, 4, 2, 1, 14};
const Arcs kNetwareServerName = {1, 3, 6, 1, 4, 1, 1240, 2, 3, 4, 5, 3, 8, 1, 2};
const Arcs kServiceName = {1, 3, 6, 1, 4, 1, 1240, 2, 3, 4, 4, 2, 1, 2};

bool StartsWith(const Arcs& arcs, const Arcs& prefix)
{
    return arcs.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), arcs.begin());
}

Message ErrorReply(const Message& request, int status, int index)
{
    // Starting from a copy sends back the request's own bindings and its other fields unchanged,
    // so a manager can match the reply to what it asked.
    Message reply = request;
    reply.command = SNMP_MSG_RESPONSE;
    reply.errorStatus = status;
    reply.errorIndex = index;
    return reply;
}

// Write-only objects answer an empty value, never what was written.
Binding Visible(const Object& object)
{
    // Name and type stay as they are, so a blanked object still reads as a well-formed value of
    // its kind.
    Binding b = object.value;
    if (object.access == Access::WriteOnly) {
        b.integer = 0;
        b.octets.clear();
    }
    return b;
}

bool Printable(const std::string& s)
{
    // Accepts 0x20 to 0x7E only: a tab, a newline or any UTF-8 multibyte character sends the value
    // to hex instead. An empty string passes.
    for (unsigned char c : s)
        if (c < 0x20 || c >= 0x7F) return false;
    return true;
}

std::string Hex(const std::string& s) { return quorvel::HexString(s, quorvel::HexCase::Lower); }

}  // namespace

const Guards& DeviceGuards()
{
    namespace device = quorvel::admin::device;
    static const Guards guards{device::kSetDefaultGuard, device::kResetGuard, device::kFirmwareReloadGuard};
    return guards;
}

bool SecretBinding(const Arcs& name)
{
    // Secret rows are matched by prefix, so an instance below a secret object's OID counts as
    // secret too.
    for (const MibRow& row : PrivateRows()) {
        if (!IsSecret(row.name)) continue;
        Arcs base;
        ParseArcs(row.oid, base);
        if (StartsWith(name, base)) return true;
    }
    return false;
}

std::string BindingJson(const Binding& b, bool secret)
{
    // The type's opening quote is left open here; each case below writes the type word and closes
    // it. A secret integer or string becomes the JSON string "***", so a reader can't count on a
    // number for an integer.
    std::string json = "{\"oid\":\"" + ArcsText(b.name) + "\",\"type\":\"";
    switch (b.type) {
        case ASN_INTEGER:
            json += "integer\",\"value\":" + (secret ? std::string("\"***\"") : std::to_string(b.integer));
            break;
        case ASN_COUNTER: json += "counter\",\"value\":" + std::to_string(b.integer); break;
        case ASN_GAUGE: json += "gauge\",\"value\":" + std::to_string(b.integer); break;
        case ASN_TIMETICKS: json += "timeticks\",\"value\":" + std::to_string(b.integer); break;
        case ASN_OBJECT_ID: json += "oid\",\"value\":\"" + ArcsText(b.objectId) + "\""; break;
        case ASN_IPADDRESS: {
            std::uint32_t ip = 0;
            // The first octet ends up highest: C0 A8 00 05 gives 0xC0A80005. The result is used
            // only for exactly four octets; any other length is shown as hex.
            for (unsigned char c : b.octets) ip = (ip << 8) | c;
            json += "ipaddress\",\"value\":\"" + (b.octets.size() == 4 ? IpText(ip) : Hex(b.octets)) + "\"";
            break;
        }
        case ASN_OCTET_STR:
        case ASN_OPAQUE:
            if (secret)
                json += "string\",\"value\":\"***\"";
            else if (Printable(b.octets))
                json += "string\",\"value\":\"" + JsonEscape(b.octets) + "\"";
            else
                json += "hex\",\"value\":\"" + Hex(b.octets) + "\"";
            break;
        // A null has a type but no value member.
        case ASN_NULL: json += "null\""; break;
        default: json += "other\",\"tag\":" + std::to_string(b.type); break;
    }
    return json + "}";
}

namespace {

// The set-up SET of a factory server: taken only when the MAC in it is this device's.
Outcome HandleSetup(Device& device, const Message& request)
{
    Outcome out;
    if (!device.factory) return out;
    const Binding* mac = nullptr;
    for (const Binding& b : request.bindings)
        if (b.name == kSetupMac) mac = &b;
    // The MAC is compared as raw bytes, not as text. Leaving here keeps answer unset, so Handle
    // sends nothing.
    if (!mac || mac->octets != std::string(device.mac.begin(), device.mac.end())) return out;
    out.answer = true;
    // This pass only checks, and the writes wait for the next loop, so a bad third binding leaves
    // the first two unapplied. The MAC binding merely addresses the server and is never looked up
    // or stored.
    for (std::size_t i = 0; i < request.bindings.size(); ++i) {
        const Binding& b = request.bindings[i];
        if (b.name == kSetupMac) continue;
        auto it = device.objects.find(b.name);
        if (it == device.objects.end() || it->second.value.type != b.type) {
            out.reply =
                ErrorReply(request, it == device.objects.end() ? kNoSuchName : kBadValue, static_cast<int>(i + 1));
            return out;
        }
    }
    std::uint32_t newIp = 0;
    for (const Binding& b : request.bindings) {
        if (b.name == kSetupMac) continue;
        // The pass above proved that the name exists, so operator[] can't add an empty object
        // here.
        Object& o = device.objects[b.name];
        o.value.integer = b.integer;
        o.value.octets = b.octets;
        if (o.name == "psTCPIPAddress" && b.octets.size() == 4)
            for (unsigned char c : b.octets) newIp = (newIp << 8) | c;
    }
    out.reply = request;
    out.reply.command = SNMP_MSG_RESPONSE;
    out.reply.errorStatus = 0;
    out.reply.errorIndex = 0;
    out.actions.push_back("setup");
    // 0 means that no usable address was given, and all ones is the broadcast address; neither
    // moves the server. The move is only reported in the outcome, since the reply must still go
    // out first.
    if (newIp != 0 && newIp != 0xFFFFFFFFu) {
        out.moved = true;
        out.newIp = newIp;
    }
    return out;
}

bool ServiceExists(const Device& device, std::uint32_t service)
{
    // A service exists when the object map holds its name, so no separate list of services has to
    // be kept in step.
    Arcs name = kServiceName;
    name.push_back(service);
    return device.objects.count(name) != 0;
}

// The object a SET binding names: the device's own, or a NetWare server name
// of an existing service (1 to 32) made for it in `created`; null for none.
const Object* SetTarget(const Device& device, const Binding& b, Object& created)
{
    auto it = device.objects.find(b.name);
    if (it != device.objects.end()) return &it->second;
    // The last two arcs are service and position: kNetwareServerName followed by 3.7 is name 7 of
    // service 3, accepted if service 3 exists. Nothing is added to the device here; HandleSet does
    // that once the whole request has passed.
    if (StartsWith(b.name, kNetwareServerName) && b.name.size() == kNetwareServerName.size() + 2 &&
        ServiceExists(device, b.name[b.name.size() - 2]) && b.name.back() >= 1 && b.name.back() <= 32) {
        created.name = "psNetwareServerName";
        created.value.type = ASN_OCTET_STR;
        return &created;
    }
    return nullptr;
}

// The first binding of a SET that may not be taken: its error status (and
// index in `index`), 0 when every one may. A verify binding with the
// password lets the bindings after it through.
int RefusedBinding(const Device& device, const Message& request, bool verified, int* index)
{
    // The order of the tests decides which status a manager sees: unknown name, then read-only,
    // then wrong type, then the password, then the value. verified is a local copy, so a password
    // check inside the message affects only this message until HandleSet runs the command.
    const Guards& guards = DeviceGuards();
    for (std::size_t i = 0; i < request.bindings.size(); ++i) {
        const Binding& b = request.bindings[i];
        *index = static_cast<int>(i + 1);
        Object created;
        const Object* object = SetTarget(device, b, created);
        if (!object) return kNoSuchName;
        if (object->access == Access::ReadOnly) return kReadOnly;
        if (object->value.type != b.type) return kBadValue;
        const std::string& name = object->name;
        if (name == "psPasswordVerify") {
            // Compared with the password as it was before the SET, because a psPassword binding
            // earlier in the same message has not been applied yet.
            if (b.octets != device.password) return kBadValue;
            verified = true;
            continue;
        }
        // Without a verified password a writable object gives the same status as one that is
        // read-only.
        if (!verified) return kReadOnly;
        // These three commands act only on their exact guard number, so a stray write can't
        // trigger a reset or a reload.
        const bool wrongGuard = (name == "psSetDefault" && b.integer != guards.setDefault) ||
                                (name == "psReset" && b.integer != guards.reset) ||
                                (name == "psFirmwareReload" && b.integer != guards.firmwareReload);
        // A node name of 31 bytes passes and one of 32 is refused; other strings may have up to
        // 255.
        const bool tooLong =
            b.type == ASN_OCTET_STR && (b.octets.size() > 255 || (name == "psNodeName" && b.octets.size() > 31));
        const bool badIp = b.type == ASN_IPADDRESS && b.octets.size() != 4;
        if (wrongGuard || tooLong || badIp) return kBadValue;
    }
    return 0;
}

// The objects a SET of which is a command: the action word the answer
// reports, and what the command does to the device.
struct Command {
    const char* name;
    const char* action;
    // Null when the command has no effect on the simulated state and is only reported.
    void (*run)(Device& device, const Binding& b, const std::string& source);
};

// HandleSet looks objects up here by name. A match bypasses StoreValue, so a value written to a
// command object, such as a new password, is not kept in the object map.
constexpr Command kCommands[] = {
    {"psPasswordVerify", "verified",
     [](Device& device, const Binding&, const std::string& source) { device.verified.insert(source); }},
    {"psPassword", "password_changed",
     [](Device& device, const Binding& b, const std::string&) {
         device.password = b.octets;
         // Every source has to verify again with the new password, including the one that changed
         // it.
         device.verified.clear();
     }},
    {"psSetDefault", "set_default",
     [](Device& device, const Binding&, const std::string&) {
         // Replaces the whole map, which undoes values stored by earlier bindings of the same SET,
         // while later bindings apply on top of the defaults. References into the old map die
         // here, so callers must look objects up afresh.
         device.objects = device.defaults;
         device.password = device.defaultPassword;
     }},
    {"psReset", "reset", [](Device& device, const Binding&, const std::string&) { device.verified.clear(); }},
    {"psNetwareRestart", "netware_restart", nullptr},
    {"psTestPage", "test_page", nullptr},
    {"psFirmwareReload", "firmware_reload", nullptr},
};

// The NetWare server names of `service` beyond its new count go away.
void DropServerNames(Device& device, std::uint32_t service, long count)
{
    // erase returns the next element, so the iterator is advanced only when nothing was removed.
    // With a count of 4, names 5 and up go; with 0, all names of the service go.
    for (auto s = device.objects.begin(); s != device.objects.end();) {
        const Arcs& n = s->first;
        if (StartsWith(n, kNetwareServerName) && n.size() == kNetwareServerName.size() + 2 &&
            n[n.size() - 2] == service && static_cast<long>(n.back()) > count)
            s = device.objects.erase(s);
        else
            ++s;
    }
}

// A value SET into object `o`, with what follows from it: the node name is
// the system name too, a new address of its own moves the server, and a
// service's server count drops the names beyond it.
void StoreValue(Device& device, const Binding& b, Object& o, Outcome& out)
{
    o.value.integer = b.integer;
    o.value.octets = b.octets;
    o.value.objectId = b.objectId;
    if (o.name == "psNodeName") {
        // This is sysName.0 of the standard MIB-2 system group; a device without it is simply
        // skipped.
        auto sysName = device.objects.find(Arcs{1, 3, 6, 1, 2, 1, 1, 5, 0});
        if (sysName != device.objects.end()) sysName->second.value.octets = b.octets;
    }
    if (o.name == "psTCPIPAddress" && b.octets.size() == 4 && device.onIp) {
        // Once this answer is out, as the set-up does.
        std::uint32_t ip = 0;
        for (unsigned char c : b.octets) ip = (ip << 8) | c;
        // Setting the address the server already has is not a move. device.ip is left alone here;
        // the caller gets the new address through the outcome.
        if (ip != 0 && ip != 0xFFFFFFFFu && ip != device.ip) {
            out.moved = true;
            out.newIp = ip;
        }
    }
    if (StartsWith(b.name, kServiceNetwareServerCount) && b.name.size() == kServiceNetwareServerCount.size() + 1)
        DropServerNames(device, b.name.back(), b.integer);
}

// A SET: every binding checked first, so that nothing changes unless all of
// them pass; then each taken, in binding order.
Outcome HandleSet(Device& device, const Message& request, const std::string& source)
{
    Outcome out;
    out.answer = true;
    int index = 0;
    // On refusal the device is untouched, and index names the first offending binding.
    if (const int status = RefusedBinding(device, request, device.verified.count(source) != 0, &index)) {
        out.reply = ErrorReply(request, status, index);
        return out;
    }
    for (const Binding& b : request.bindings) {
        auto it = device.objects.find(b.name);
        if (it == device.objects.end()) {
            // RefusedBinding lets a name that is not in the map through only if it is a NetWare
            // server name, so that is what gets created.
            Object o;
            o.name = "psNetwareServerName";
            o.value = b;
            device.objects[b.name] = o;
            continue;
        }
        Object& o = it->second;
        const Command* command = nullptr;
        for (const Command& c : kCommands)
            if (o.name == c.name) command = &c;
        if (!command) {
            StoreValue(device, b, o, out);
            continue;
        }
        // The action word is recorded even when there is nothing to run, so a test page still
        // shows up in the outcome.
        if (command->run) command->run(device, b, source);
        out.actions.push_back(command->action);
    }
    out.reply = request;
    out.reply.command = SNMP_MSG_RESPONSE;
    out.reply.errorStatus = 0;
    out.reply.errorIndex = 0;
    return out;
}

Outcome HandleGet(Device& device, const Message& request, bool next)
{
    Outcome out;
    out.answer = true;
    Message reply = request;
    reply.command = SNMP_MSG_RESPONSE;
    reply.errorStatus = 0;
    reply.errorIndex = 0;
    for (std::size_t i = 0; i < request.bindings.size(); ++i) {
        const Binding& b = request.bindings[i];
        const Object* found = nullptr;
        if (next) {
            // GETNEXT wants the first object strictly after the given name, which need not exist
            // itself; this is how a walk can start from a bare column OID.
            auto it = device.objects.upper_bound(b.name);
            if (it != device.objects.end()) found = &it->second;
        } else {
            auto it = device.objects.find(b.name);
            if (it != device.objects.end()) found = &it->second;
        }
        if (!found) {
            // One miss fails the whole request, and values already gathered are dropped. For
            // GETNEXT, running off the end of the map lands here, which is how an SNMPv1 walk
            // learns that it is finished.
            out.reply = ErrorReply(request, kNoSuchName, static_cast<int>(i + 1));
            return out;
        }
        // The found object's own name comes along with its value, so a GETNEXT reply names the
        // object it reached, not the one asked about.
        reply.bindings[i] = Visible(*found);
    }
    out.reply = std::move(reply);
    return out;
}

bool ForcedError(const Device& device, const Message& request)
{
    const Faults& f = device.faults;
    // An error status of 0 switches the fault off. The PDU type and OID filters must both match;
    // an unset one matches anything, and for the OID one binding below it is enough.
    if (f.errorStatus == 0) return false;
    if (f.errorPdu != 0 && f.errorPdu != request.command) return false;
    if (!f.errorOid.empty()) {
        bool named = false;
        for (const Binding& b : request.bindings) named = named || StartsWith(b.name, f.errorOid);
        if (!named) return false;
    }
    return true;
}

}  // namespace

Outcome Handle(Device& device, const Message& request, const std::string& source)
{
    Outcome out;
    // A wrong community gets no reply at all, as is usual for an SNMP agent, rather than an error.
    if (device.faults.silent || request.community != device.community) return out;
    bool setup = false;
    // Set-up is looked for before forced errors, so a configured error never replaces a set-up
    // answer. A forced error in turn comes before HandleSet, so a SET that meets one changes
    // nothing.
    for (const Binding& b : request.bindings) setup = setup || b.name == kSetupMac;
    if (setup) {
        // Only the factory server with that MAC answers; the others stay silent.
        if (request.command != SNMP_MSG_SET) return out;
        out = HandleSetup(device, request);
    } else if (ForcedError(device, request)) {
        out.answer = true;
        out.reply = ErrorReply(request, device.faults.errorStatus, device.faults.errorIndex);
    } else if (request.command == SNMP_MSG_GET || request.command == SNMP_MSG_GETNEXT) {
        out = HandleGet(device, request, request.command == SNMP_MSG_GETNEXT);
    } else if (request.command == SNMP_MSG_SET) {
        out = HandleSet(device, request, source);
    } else {
        return out;
    }
    if (!out.answer) return out;
    // A negative count leaves the reply alone, and error replies are never altered.
    if (device.faults.bindingCount >= 0 && out.reply.errorStatus == 0) {
        auto& vbs = out.reply.bindings;
        const std::size_t want = static_cast<std::size_t>(device.faults.bindingCount);
        if (vbs.size() > want) vbs.resize(want);
        // Pads by repeating the reply's bindings from the start: a, b with a count of 5 becomes a,
        // b, a, b, a. An empty list has nothing to repeat and stays empty.
        for (std::size_t i = 0; !vbs.empty() && vbs.size() < want; ++i) vbs.push_back(vbs[i]);
    }
    // Measured last, on the encoded form, so bindings padded in above count towards the limit.
    // Only the reply is swapped: actions and any move already recorded stay in the outcome.
    if (Encode(out.reply).size() > static_cast<std::size_t>(device.faults.maxSize))
        out.reply = ErrorReply(request, kTooBig, 0);
    return out;
}

}  // namespace quorvel::sim
