/*
 * Fills a device's Legacy state from one JSON profile entry and applies the fault switches given
 * in JSON. LoadLegacy works in layers: values derived from the profile defaults and the device's
 * addresses come first, then the entry's status and command sections overwrite the keys they name,
 * and the result is copied as the device's own defaults before the switches are read. Reader, Mask
 * and Texts check types and ranges. They share one error string: the first bad value puts its
 * reason there, false travels up through the callers, and fields stored before it keep their new
 * values.
 */
#include "legacy_profile.h"

#include <QJsonArray>

#include <cctype>

namespace quorvel::sim {

namespace {

struct ProtoName {
    const char* name;
    std::uint16_t mask;
};

// Names for the 16-bit supported and enabled masks. The service table below uses the same words
// for different bits, "netware" being 0x0008 here and 0x04 there, so the two tables can't stand in
// for each other.
const ProtoName kMaskNames[] = {{"appletalk", kProtoAppleTalk},
                                {"banyan", kProtoBanyan},
                                {"lat", kProtoLat},
                                {"netware", kProtoNetware},
                                {"tcpip", kProtoTcpip},
                                {"email", kProtoEmail},
                                {"dlc", kProtoDlc},
                                {"netbeui", kProtoNetbeui},
                                {"nds", kProtoNds}};

const ProtoName kServiceNames[] = {{"lat", kServiceLat},         {"tcpip", kServiceTcpip},
                                   {"netware", kServiceNetware}, {"appletalk", kServiceAppleTalk},
                                   {"banyan", kServiceBanyan},   {"dlc", kServiceDlc},
                                   {"netbeui", kServiceNetbeui}};

// A mask given as a number or as a list of protocol names.
template <std::size_t N>
bool Mask(const QJsonValue& v, const ProtoName (&names)[N], unsigned limit, unsigned& out, const char* key,
          std::string& error)
{
    // A number is taken as the raw mask, so within the limit it may also set bits that have no
    // name in the table.
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d < 0 || d > limit) {
            error = std::string(key) + " is out of range";
            return false;
        }
        out = static_cast<unsigned>(d);
        return true;
    }
    if (!v.isArray()) {
        error = std::string(key) + " needs a number or a list of protocol names";
        return false;
    }
    // Names are combined by OR: "netware" and "tcpip" from kMaskNames give 0x0008 | 0x0020 =
    // 0x0028. An empty list gives 0, and naming a protocol twice changes nothing. An unknown name
    // leaves out half built, which is why callers pass a local and copy it on success.
    out = 0;
    for (const QJsonValue& e : v.toArray()) {
        // An element that is not a string becomes an empty text here, matches no table entry and
        // is refused as unknown.
        const std::string n = e.toString().toStdString();
        bool known = false;
        for (const ProtoName& p : names)
            if (n == p.name) {
                out |= p.mask;
                known = true;
            }
        if (!known) {
            error = std::string(key) + ": unknown protocol \"" + n + "\"";
            return false;
        }
    }
    return true;
}

// Typed readers that leave the target alone when the key is absent.
class Reader {
public:
    // The where prefix ends in a dot, so a failed key is reported by its full path, as in
    // "command.tcpip.timeout needs a number from 0 to 255".
    Reader(const QJsonObject& o, std::string& error, std::string where) : o_(o), error_(error), where_(std::move(where))
    {}

    bool Text(const char* key, std::string& out, std::size_t max = 255)
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        // Undefined means the key is absent, which counts as success and keeps the default. An
        // explicit JSON null is a value of the wrong type and fails.
        if (v.isUndefined()) return true;
        // The limit is measured on the UTF-8 form, so a letter outside ASCII uses up two or more
        // of it.
        if (!v.isString() || v.toString().toStdString().size() > max)
            return Fail(key, "a text of at most " + std::to_string(max) + " characters");
        out = v.toString().toStdString();
        return true;
    }
    bool Int(const char* key, int& out, int low, int high)
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined()) return true;
        // The range is tested on the double before the cast, so a huge number can't overflow the
        // int. Fractions within the range are cut off: 3.7 is stored as 3.
        if (!v.isDouble() || v.toDouble() < low || v.toDouble() > high)
            return Fail(key, "a number from " + std::to_string(low) + " to " + std::to_string(high));
        out = static_cast<int>(v.toDouble());
        return true;
    }
    bool Bool(const char* key, bool& out)
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined()) return true;
        if (!v.isBool()) return Fail(key, "true or false");
        out = v.toBool();
        return true;
    }
    bool Ip(const char* key, std::uint32_t& out)
    {
        const QJsonValue v = o_.value(QLatin1String(key));
        if (v.isUndefined()) return true;
        if (!v.isString() || !ParseIp(v.toString().toStdString(), out)) return Fail(key, "an IPv4 address");
        return true;
    }

private:
    bool Fail(const char* key, const std::string& what)
    {
        error_ = where_ + std::string(key) + " needs " + what;
        return false;
    }
    // Both members are references, so the object and the error string must outlive the Reader.
    // Callers therefore keep each section in a named local instead of passing the temporary that
    // toObject() returns.
    const QJsonObject& o_;
    std::string& error_;
    std::string where_;
};

bool Texts(const QJsonValue& v, std::vector<std::string>& out, std::size_t count, std::size_t max, const char* key,
           std::string& error)
{
    if (v.isUndefined()) return true;
    if (!v.isArray() || static_cast<std::size_t>(v.toArray().size()) > count) {
        error = std::string(key) + " needs a list of at most " + std::to_string(count) + " texts";
        return false;
    }
    // A list that is present replaces the defaults instead of adding to them, and an empty list
    // removes them. The clearing comes before the elements are checked, so a bad element leaves
    // the ones ahead of it in out.
    out.clear();
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isString() || e.toString().toStdString().size() > max) {
            error = std::string(key) + " holds texts of at most " + std::to_string(max) + " characters";
            return false;
        }
        out.push_back(e.toString().toStdString());
    }
    return true;
}

bool Service(const QJsonObject& o, LegacyService& s, int index, std::string& error)
{
    Reader r(o, error, "command.services[" + std::to_string(index) + "].");
    // The chain stops at the first reader that fails, so error describes that key and the later
    // ones are not read.
    if (!r.Text("name", s.name, 33) || !r.Int("port", s.port, 0, 255) || !r.Int("filter", s.filter, 0, 255) ||
        !r.Int("bot", s.bot, 0, 255) || !r.Int("eot", s.eot, 0, 255) ||
        !r.Int("remote_printer", s.remotePrinter, 0, 255) || !r.Int("server_mode", s.serverMode, 0, 255) ||
        !r.Text("nds_tree", s.ndsTree, 255) || !r.Text("nds_context", s.ndsContext, 127) ||
        !r.Text("vines", s.vines, 64))
        return false;
    const QJsonValue p = o.value(QLatin1String("protocols"));
    if (!p.isUndefined()) {
        unsigned m = 0;
        // The limit 0x7F is the OR of the seven service bits 0x01 to 0x40.
        if (!Mask(p, kServiceNames, 0x7F, m, "protocols", error)) return false;
        s.protocols = static_cast<std::uint8_t>(m);
    }
    return Texts(o.value(QLatin1String("servers")), s.servers, 8, 47, "servers", error);
}

bool Command(const QJsonObject& c, LegacyConfig& k, std::string& error)
{
    // A section that is missing becomes an empty object, in which each key is absent, so its
    // readers succeed and the defaults stay.
    const QJsonObject tcp = c.value(QLatin1String("tcpip")).toObject();
    Reader t(tcp, error, "command.tcpip.");
    if (!t.Ip("address", k.tcpAddress) || !t.Ip("mask", k.tcpMask) || !t.Ip("gateway", k.tcpGateway) ||
        !t.Int("timeout", k.tcpTimeout, 0, 255) || !t.Int("boot_tries", k.tcpBootTries, 0, 255) ||
        !t.Int("method", k.tcpMethod, 0, 7) || !t.Bool("rarp_gateway", k.rarpGateway) ||
        !t.Bool("rarp_subnet", k.rarpSubnet))
        return false;
    unsigned m = 0;
    if (c.contains(QLatin1String("supported"))) {
        if (!Mask(c.value(QLatin1String("supported")), kMaskNames, 0xFFFF, m, "command.supported", error)) return false;
        k.supported = static_cast<std::uint16_t>(m);
    }
    if (c.contains(QLatin1String("enabled"))) {
        if (!Mask(c.value(QLatin1String("enabled")), kMaskNames, 0xFFFF, m, "command.enabled", error)) return false;
        k.enabled = static_cast<std::uint16_t>(m);
    }
    const QJsonObject mail = c.value(QLatin1String("email")).toObject();
    Reader e(mail, error, "command.email.");
    if (!e.Ip("pop3", k.pop3Address) || !e.Ip("smtp", k.smtpAddress) || !e.Int("poll", k.pop3PollFreq, 0, 65535) ||
        !e.Int("timeout", k.pop3Timeout, 0, 65535) || !e.Text("mailbox", k.pop3Name, 32) ||
        !e.Text("password", k.pop3Password, 32))
        return false;
    // The flag follows the final text, so a password already in the configuration still counts as
    // set when the section names none.
    k.pop3PasswordSet = !k.pop3Password.empty();
    Reader top(c, error, "command.");
    if (!top.Text("serial", k.serial, 33) || !top.Text("netbeui_domain", k.netbeuiDomain, 127)) return false;
    const QJsonObject banyan = c.value(QLatin1String("banyan")).toObject();
    Reader b(banyan, error, "command.banyan.");
    if (!b.Text("login", k.banyanLogin, 64) || !b.Text("password", k.banyanPassword, 32) ||
        !b.Int("timeout", k.banyanTimeout, 0, 65535) || !b.Int("hops", k.banyanHops, 0, 65535))
        return false;
    k.banyanPasswordSet = !k.banyanPassword.empty();
    const QJsonValue services = c.value(QLatin1String("services"));
    if (!services.isUndefined()) {
        if (!services.isArray() || services.toArray().size() > 64) {
            error = "command.services needs a list of at most 64 services";
            return false;
        }
        // Built aside and moved in at the end, so a bad entry leaves the previous services
        // untouched.
        std::vector<LegacyService> list;
        int i = 0;
        for (const QJsonValue& v : services.toArray()) {
            LegacyService s;
            // The position supplies the port unless the entry names one: the third entry gets port
            // 3. Other omitted fields take LegacyService's initial values, not those of the
            // generated services, so an entry without a name has an empty one.
            s.port = i + 1;
            if (!v.isObject() || !Service(v.toObject(), s, i, error))
                return error.empty() ? (error = "command.services holds objects", false) : false;
            list.push_back(std::move(s));
            ++i;
        }
        k.services = std::move(list);
    }
    return Texts(c.value(QLatin1String("service_strings")), k.serviceStrings, 32, 63, "command.service_strings",
                 error) &&
           Texts(c.value(QLatin1String("ports")), k.ports, 8, 6, "command.ports", error);
}

}  // namespace

// The device's addresses, onIp, onIpx and nodeName must be set before the call, because the checks
// and the derived values read them. A device with legacy off is still filled in, and its sections
// are still checked.
bool LoadLegacy(const QJsonObject& entry, const LegacyDefaults& p, Device& d, std::string& error)
{
    Legacy& l = d.legacy;
    const QJsonValue flag = entry.value(QLatin1String("legacy"));
    if (!flag.isUndefined() && !flag.isBool()) {
        error = "legacy needs true or false";
        return false;
    }
    l.enabled = flag.toBool(false);
    if (l.enabled && !d.onIpx) {
        error = "a legacy device needs an IPX node";
        return false;
    }
    l.firmwareVersion = p.firmwareVersion;
    l.hardwareType = static_cast<int>(p.hardwareType);
    std::string digits;
    for (char c : p.serial)
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    // Nine digits at most keep the value below 2^32 and stoul from throwing. "AB-1234" gives 1234;
    // a serial with no digits, or with ten or more, gives 0.
    l.serialNumber = digits.empty() || digits.size() > 9 ? 0 : static_cast<std::uint32_t>(std::stoul(digits));
    l.statusText = p.frontPanel;

    LegacyConfig& k = l.config;
    k.tcpAddress = d.onIp ? d.ip : 0;
    k.serial = p.serial;
    k.nodeName = d.nodeName;
    // The generated lists are cleared first so that loading the same device again doesn't append
    // to them. With node name "PS1" and two services the loop makes "PS1_P1" on port 1 and
    // "PS1_P2" on port 2.
    k.services.clear();
    for (long i = 1; i <= p.services; ++i) {
        LegacyService s;
        s.name = d.nodeName + "_P" + std::to_string(i);
        s.port = static_cast<int>(i);
        k.services.push_back(s);
    }
    k.serviceStrings.clear();
    for (long i = 1; i <= p.serviceStrings; ++i) k.serviceStrings.push_back("STRING" + std::to_string(i));
    k.ports.clear();
    for (long i = 1; i <= p.ports; ++i) k.ports.push_back("P" + std::to_string(i));

    const QJsonObject status = entry.value(QLatin1String("status")).toObject();
    Reader s(status, error, "status.");
    // The reader accepts 0 and up, so -1 surviving means the key was absent and the number derived
    // from the serial stays.
    int serial = -1;
    if (!s.Int("serial_number", serial, 0, 2147483647) || !s.Int("queue_size", l.queueSize, 0, 65535) ||
        !s.Int("protocol_code", l.protocolCode, 0, 65535) || !s.Text("text", l.statusText, 33))
        return false;
    if (serial >= 0) l.serialNumber = static_cast<std::uint32_t>(serial);
    if (!Command(entry.value(QLatin1String("command")).toObject(), k, error)) return false;
    // Copied after the command section has been applied, so the defaults include the entry's own
    // settings and not just the generated ones.
    l.defaults = k;
    return ApplyCommandFaults(d, entry.value(QLatin1String("command_faults")).toObject(), error) &&
           ApplyStatusFaults(d, entry.value(QLatin1String("status_faults")).toObject(), error);
}

// Changes the switches named in f and leaves the rest at their current values, so an empty object
// does nothing. Processing ends at the first bad key, and switches handled before it stay changed.
bool ApplyCommandFaults(Device& d, const QJsonObject& f, std::string& error)
{
    CommandFaults& c = d.legacy.faults;
    for (auto it = f.begin(); it != f.end(); ++it) {
        const std::string key = it.key().toStdString();
        const QJsonValue v = it.value();
        auto number = [&](int& target, int low, int high) {
            // Booleans count as 1 and 0, which lets the on/off switches below accept true and
            // false as well as the numbers.
            if (v.isBool()) {
                target = v.toBool() ? 1 : 0;
                return true;
            }
            if (!v.isDouble() || v.toDouble() < low || v.toDouble() > high) {
                error =
                    "switch \"" + key + "\" needs a number from " + std::to_string(low) + " to " + std::to_string(high);
                return false;
            }
            target = static_cast<int>(v.toDouble());
            return true;
        };
        auto list = [&](std::set<int>& target) {
            // The new value replaces the set. A single number is a set of one, and an empty list
            // leaves it empty, which for ops means that the switches apply to all operations.
            target.clear();
            if (v.isDouble()) {
                target.insert(static_cast<int>(v.toDouble()));
                return true;
            }
            if (!v.isArray()) {
                error = "switch \"" + key + "\" needs an operation number or a list of them";
                return false;
            }
            for (const QJsonValue& e : v.toArray()) target.insert(static_cast<int>(e.toDouble()));
            return true;
        };
        int flag = 0;
        bool ok = true;
        if (key == "split_at")
            ok = number(c.splitAt, 0, 65535);
        else if (key == "split_pause_ms")
            ok = number(c.splitPauseMs, 0, 60000);
        else if (key == "close_after_login") {
            // Three states share one key: false is 0, true closes without answering as 1, and
            // "answered" sends the reply first as 2. Numbers are refused.
            if (v.isString() && v.toString() == QLatin1String("answered"))
                c.closeAfterLogin = 2;
            else if (v.isBool())
                c.closeAfterLogin = v.toBool() ? 1 : 0;
            else {
                error = "close_after_login needs true, false or \"answered\"";
                ok = false;
            }
        } else if (key == "silent") {
            ok = number(flag, 0, 1);
            c.silent = flag != 0;
        } else if (key == "empty_first") {
            ok = number(flag, 0, 1);
            c.emptyFirst = flag != 0;
        } else if (key == "stale_bytes")
            ok = number(c.staleBytes, 0, 60000);
        else if (key == "stale_pause_ms")
            ok = number(c.stalePauseMs, 0, 60000);
        else if (key == "keep_sending") {
            ok = number(flag, 0, 1);
            c.keepSending = flag != 0;
        } else if (key == "keep_sending_ms")
            ok = number(c.keepSendingMs, 1, 60000);
        else if (key == "oversize")
            ok = number(c.oversize, 0, 60000);
        else if (key == "drop_write")
            ok = list(c.dropWrites);
        else if (key == "ops")
            ok = list(c.ops);
        else if (key == "listen_ports") {
            ok = list(c.listenPorts);
            // Number 0 belongs to the device-wide connection and can't be given here. The upper
            // bound matches the largest service port Service accepts. The set has already been
            // replaced when this check fails.
            for (int n : c.listenPorts)
                if (n < 1 || n > 255) {
                    error = "listen_ports takes port numbers from 1 to 255";
                    ok = false;
                }
        } else {
            error = "unknown command switch \"" + key + "\"";
            ok = false;
        }
        if (!ok) return false;
    }
    return true;
}

// Works key by key like ApplyCommandFaults, but its on/off switches take JSON booleans and refuse
// 0 and 1.
bool ApplyStatusFaults(Device& d, const QJsonObject& f, std::string& error)
{
    StatusFaults& s = d.legacy.statusFaults;
    for (auto it = f.begin(); it != f.end(); ++it) {
        const std::string key = it.key().toStdString();
        const QJsonValue v = it.value();
        if (key == "length") {
            if (!v.isDouble() || v.toDouble() < 0 || v.toDouble() > 1000) {
                error = "length needs a number from 0 to 1000";
                return false;
            }
            s.length = static_cast<int>(v.toDouble());
        } else if (key == "silent" || key == "then_own") {
            if (!v.isBool()) {
                error = key + " needs true or false";
                return false;
            }
            (key == "silent" ? s.silent : s.thenOwn) = v.toBool();
        } else if (key == "from_node") {
            const std::string text = v.toString().toStdString();
            std::array<std::uint8_t, 6> node{};
            // An empty text turns the switch off again and goes on to the next key; the stored
            // node bytes stay but are no longer selected.
            if (text.empty()) {
                s.fromOtherNode = false;
                continue;
            }
            // The node must begin with the bytes 00 00 7F: "00007f000001" passes, "008077010203"
            // does not. Parsing into a local keeps the previous otherNode when the text is
            // refused.
            if (!ParseMac(text, node) || node[0] != 0 || node[1] != 0 || node[2] != 0x7F) {
                error = "from_node must be 00007fxxxxxx (a loopback node)";
                return false;
            }
            std::copy(node.begin(), node.end(), s.otherNode);
            s.fromOtherNode = true;
        } else {
            error = "unknown status switch \"" + key + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace quorvel::sim
