// The printer personality's objects and its SNMPv1 GET, GETNEXT and SET rules.
#include "quorvel/sim/printer/printer.h"

#include "quorvel/core/hex.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <functional>
#include <sstream>

namespace quorvel::sim::printer {

namespace {

// Builds a simulated printer from a JSON profile and an OID data file, then answers SNMP requests
// from a map of object names to values. FromJson fills that map in layers, where a later layer
// replaces entries of an earlier one, and finally saves a snapshot of the values. Answer first
// ends a busy period whose time is up, then reads the map for GET and GETNEXT, or checks and
// applies a SET. A SET can also trigger panel actions, which are queued for TakeActions and may
// restore the snapshot or start a busy period.
const char* const kPasswordVerify = "1.3.6.1.4.1.1240.2.3.4.1.6.0";
const char* const kPassword = "1.3.6.1.4.1.1240.2.3.4.1.7.0";
// Only a prefix: IsPanelAction expects two more arcs and a closing 0 after it.
const char* const kPanel = "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.4";
// This object and kHpBusy are set to 1 while a busy period runs. PutStatus creates both with 0, so
// they exist before the first panel action.
const char* const kStatusCode = "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.4.0";
const char* const kHpBusy = "1.3.6.1.4.1.11.2.3.9.1.1.2.18.0";

Value Int(long long v)
{
    Value x;
    x.type = kInteger;
    x.integer = v;
    return x;
}

Value Text(const std::string& s)
{
    Value x;
    x.type = kOctets;
    x.bytes = s;
    return x;
}

std::optional<std::string> FromHex(const std::string& hex)
{
    std::string out;
    if (!quorvel::ParseHex(hex, out)) return std::nullopt;
    return out;
}

// A field is stored when its comma is reached, so text after the last comma is dropped:
// "x,1.3,2,4," gives four fields, "x,1.3,2,4" only three. Carriage returns are left out wherever
// they stand.
std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> f;
    std::string cur;
    for (char c : line) {
        if (c == ',') {
            f.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            cur += c;
        }
    }
    return f;
}

// Accepts kPanel followed by x.y.0 for the listed pairs and hands back "x.y", the key used in
// panelEffects_. With 2.3.0 after the prefix the action is "2.3"; 3.1.0 is refused. On false,
// action keeps its old content.
bool IsPanelAction(const Arcs& name, std::string& action)
{
    Arcs base = ParseArcs(kPanel);
    // The length test has to come first, because std::equal reads as many arcs from name as base
    // has, and a shorter name would be read past its end.
    if (name.size() != base.size() + 3 || !std::equal(base.begin(), base.end(), name.begin()) || name.back() != 0)
        return false;
    std::uint32_t x = name[base.size()], y = name[base.size() + 1];
    bool ok = (x == 1 && (y == 1 || y == 2)) || (x == 2 && y >= 1 && y <= 4) || (x == 4 && y >= 1 && y <= 3);
    if (ok) action = std::to_string(x) + "." + std::to_string(y);
    return ok;
}

// Reads a profile value: a number, a text, or {"type": "hex"|"integer"|"string", "value": ...}.
std::optional<Value> ProfileValue(const QJsonValue& j)
{
    // JSON numbers arrive as doubles and lose their fraction here: 2.9 becomes 2.
    if (j.isDouble()) return Int(static_cast<long long>(j.toDouble()));
    if (j.isString()) return Text(j.toString().toStdString());
    if (j.isObject()) {
        QJsonObject o = j.toObject();
        std::string type = o.value("type").toString().toStdString();
        if (type == "hex") {
            auto bytes = FromHex(o.value("value").toString().toStdString());
            if (!bytes) return std::nullopt;
            return Text(*bytes);
        }
        if (type == "integer") return Int(static_cast<long long>(o.value("value").toDouble()));
        if (type == "string") return Text(o.value("value").toString().toStdString());
    }
    // Booleans, null, arrays and objects of an unknown type end here, and FromJson then rejects
    // the whole profile.
    return std::nullopt;
}

}  // namespace

// An absent or non-numeric wait reads as 0 and passes. The caller may pass a null error to do
// without the message.
bool CheckFaultWaits(const QJsonObject& faults, std::string* error)
{
    // A wait has no sense below 0.
    for (const char* key : {"delay_ms", "twice_after_ms"})
        if (faults.value(key).toDouble() < 0) {
            if (error) *error = std::string("switch \"") + key + "\" must not be negative";
            return false;
        }
    return true;
}

// Strict reader: digits separated by single dots, with at least one arc. Empty text, "1..3",
// "1.3." and a leading dot all fail, and on failure out is left as it was.
bool ParseDottedArcs(const std::string& dotted, Arcs& out)
{
    Arcs a;
    std::uint64_t arc = 0;
    bool digit = false;
    // The loop runs one step past the last character, so the end of the text closes the final arc
    // just as a dot would.
    for (std::size_t i = 0; i <= dotted.size(); ++i) {
        if (i == dotted.size() || dotted[i] == '.') {
            if (!digit) return false;
            a.push_back(static_cast<std::uint32_t>(arc));
            arc = 0;
            digit = false;
            continue;
        }
        const char c = dotted[i];
        if (c < '0' || c > '9') return false;
        arc = arc * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so the 64-bit accumulator never gets near overflow: 4294967295
        // is accepted, 4294967296 is not.
        if (arc > 0xFFFFFFFFu) return false;
        digit = true;
    }
    out = std::move(a);
    return true;
}

// For names known to be well formed, such as the constants above. Bad text gives an empty name
// rather than an error, so input that needs a message goes through ParseDottedArcs.
Arcs ParseArcs(const std::string& dotted)
{
    Arcs a;
    return ParseDottedArcs(dotted, a) ? a : Arcs{};
}

std::string ArcsText(const Arcs& arcs)
{
    std::string t;
    for (size_t i = 0; i < arcs.size(); ++i) t += (i ? "." : "") + std::to_string(arcs[i]);
    return t;
}

// Answer uses this to blank the value in GET and GETNEXT replies. A new object that must not be
// read back has to be added here.
bool Printer::IsSecret(const Arcs& name) { return name == ParseArcs(kPasswordVerify) || name == ParseArcs(kPassword); }

namespace {

// Where a printer's objects go as they are read: a name, its value and
// whether a SET may change it.
using PutObject = std::function<void(const Arcs& name, Value v, bool writable)>;

// An identity object the profile may give: its OID, the profile's key, and
// its value without one (for sys_name, null: the printer's own name).
struct TextObject {
    const char* oid;
    const char* key;
    const char* fallback;
    bool writable;
};
// There is no writable flag because PutIdentity stores all of these as read-only.
struct IntObject {
    const char* oid;
    const char* key;
    int fallback;
};

constexpr TextObject kIdentityTexts[] = {
    {"1.3.6.1.2.1.25.3.2.1.3.1", "description", "", false},
    {"1.3.6.1.2.1.43.8.2.1.13.1.1", "tray1", "Tray 1", false},
    {"1.3.6.1.2.1.43.8.2.1.13.1.2", "tray2", "Tray 2", false},
    {"1.3.6.1.2.1.43.8.2.1.13.1.3", "tray3", "", false},
    {"1.3.6.1.2.1.43.15.1.1.6.1.1", "version", "", false},
    {"1.3.6.1.2.1.1.5.0", "sys_name", nullptr, true},
    {"1.3.6.1.2.1.1.6.0", "location", "", true},
    {"1.3.6.1.4.1.1240.2.3.4.1.5.0", "boot_revision", "1.00", false},
    {"1.3.6.1.4.1.1240.2.3.4.6.5.0", "firmware_description", "Quorvel print server", false},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.1.0", "identity_text", "", false},
    {"1.3.6.1.2.1.43.16.5.1.2.1.1", "display1", "READY", false},
    {"1.3.6.1.2.1.43.16.5.1.2.1.2", "display2", "", false},
};

constexpr IntObject kIdentityInts[] = {
    {"1.3.6.1.2.1.25.2.3.1.5.1", "memory", 8192},
    {"1.3.6.1.4.1.1240.2.3.4.1.3.0", "hardware_type", 1025},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.9.0", "model_type", 0},
    {"1.3.6.1.2.1.43.13.4.1.9.1.1", "media_path_type", 3},
};

// The identity objects, from the profile where it gives them.
void PutIdentity(const QJsonObject& p, const std::string& name, const PutObject& put)
{
    for (const TextObject& o : kIdentityTexts) {
        const std::string fallback = o.fallback ? o.fallback : name;
        // A key that is present but not a string gives an empty text, not the fallback; the
        // fallback is used only when the key is absent.
        put(ParseArcs(o.oid), Text(p.contains(o.key) ? p.value(o.key).toString().toStdString() : fallback), o.writable);
    }
    // Unlike the texts, an integer key of the wrong kind does take the fallback, since toInt
    // returns it for anything that is not a whole number.
    for (const IntObject& o : kIdentityInts) put(ParseArcs(o.oid), Int(p.value(o.key).toInt(o.fallback)), false);
}

// The status a printer starts with: running, idle, full trays, no alerts,
// and the status bytes the profile gives (status_hex_8, _10, _11).
bool PutStatus(const QJsonObject& p, const std::string& name, const PutObject& put, std::string* error)
{
    auto ro = [&](const std::string& oid, Value v) { put(ParseArcs(oid), std::move(v), false); };
    ro("1.3.6.1.2.1.25.3.2.1.5.1", Int(2));
    ro("1.3.6.1.2.1.25.3.5.1.1.1", Int(3));
    for (const char* tray :
         {"1.3.6.1.2.1.43.8.2.1.10.1.1", "1.3.6.1.2.1.43.8.2.1.10.1.2", "1.3.6.1.2.1.43.8.2.1.10.1.3"})
        ro(tray, Int(100));
    for (int n : {1, 2, 3, 8, 9, 10, 14, 15, 16, 17, 18})
        ro("1.3.6.1.4.1.11.2.3.9.1.1.2." + std::to_string(n) + ".0", Int(0));
    // Must follow the loop above, which also writes 0 to this object; the later put wins.
    ro("1.3.6.1.4.1.11.2.3.9.1.1.2.1.0", Int(1));
    for (int n : {4, 6, 12, 13, 14}) ro("1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5." + std::to_string(n) + ".0", Int(0));
    for (int n : {8, 10, 11}) {
        const std::string key = "status_hex_" + std::to_string(n);
        // Without the key the object holds a single zero byte. Bad digits stop the load with a
        // message naming the key.
        auto bytes = FromHex(p.contains(key.c_str()) ? p.value(key.c_str()).toString().toStdString() : "00");
        if (!bytes) {
            if (error) *error = "printer " + name + ": " + key + " is not pairs of hexadecimal digits";
            return false;
        }
        ro("1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5." + std::to_string(n) + ".0", Text(*bytes));
    }
    return true;
}

// The console's setting items of the OID file: a head line "x,OID,type,kind,"
// and one line more, or two for kinds 2 to 8, whose fields give the first value.
void PutSettingItems(const std::string& oidDat, const PutObject& put)
{
    std::vector<std::string> lines;
    {
        std::stringstream s(oidDat);
        std::string l;
        while (std::getline(s, l)) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(l);
        }
    }
    for (size_t i = 0; i < lines.size();) {
        std::vector<std::string> head = Split(lines[i]);
        // Fewer than four fields cannot be a head line, so the scan moves on by one line and tries
        // again instead of losing its place for the rest of the file.
        if (head.size() < 4) {
            ++i;
            continue;
        }
        int type = std::atoi(head[2].c_str()), kind = std::atoi(head[3].c_str());
        bool third = kind >= 2 && kind <= 8;
        std::vector<std::string> f = third && i + 2 < lines.size() ? Split(lines[i + 2]) : std::vector<std::string>{};
        // Missing fields count as 0, which also covers an item cut off at the end of the file. For
        // kind 4 and a third line "5,0,20," the first value is field 2, so 20.
        auto at = [&](size_t k) { return k < f.size() ? std::atoll(f[k].c_str()) : 0LL; };
        long long first = 0;
        if (kind == 2)
            first = at(1);
        else if (kind == 4 || kind == 5 || kind == 8)
            first = at(2);
        else if (kind == 3 || kind == 7)
            first = at(0);
        else if (kind == 6)
            first = at(3);
        // Text items start empty whatever their fields say; only the other types use the number.
        put(ParseArcs(head[1]), type == kOctets ? Text("") : Int(first), true);
        // Steps over the whole item, head line included: three lines for kinds 2 to 8, two for the
        // rest. A wrong step would make a data line be read as a head.
        i += third ? 3 : 2;
    }
}

// The profile's "faults": how the printer misbehaves on the wire.
bool ReadFaults(const QJsonObject& f, Faults& faults, std::string* error)
{
    // Runs before any field is assigned, so a negative wait leaves faults untouched.
    if (!CheckFaultWaits(f, error)) return false;
    faults.silent = f.value("silent").toBool();
    faults.drop = f.value("drop").toInt();
    faults.delayMs = f.value("delay_ms").toInt();
    faults.twice = f.value("twice").toBool();
    faults.twiceAfterMs = f.value("twice_after_ms").toInt();
    faults.otherPortFirst = f.value("other_port_first").toBool();
    faults.wrongIdFirst = f.value("wrong_id_first").toBool();
    faults.garble = f.value("garble").toString().toStdString();
    // An absent or empty fault object name means none; any other must read as a dotted number.
    auto faultArcs = [&](const char* key, Arcs& out) {
        const std::string text = f.value(key).toString().toStdString();
        out.clear();
        if (text.empty() || ParseDottedArcs(text, out)) return true;
        if (error) *error = std::string(key) + " \"" + text + "\" is not a dotted number";
        return false;
    };
    if (!faultArcs("error_object", faults.errorObject)) return false;
    faults.errorStatus = f.value("error_status").toInt();
    faults.refuseSetNumber = f.value("refuse_set").toInt();
    if (!faultArcs("refuse_set_oid", faults.refuseSetOid)) return false;
    // The default is -1 and not 0, so an absent key can be told from an explicit 0.
    faults.silentAfter = f.value("silent_after").toInt(-1);
    return true;
}

}  // namespace

// Returns null on the first bad entry and, if error is given, says which one. The order of the
// steps matters: built-in objects, setting items, the profile's own values, the writable list, and
// last the snapshot.
std::unique_ptr<Printer> Printer::FromJson(const QJsonObject& p, const std::string& oidDat, std::string* error)
{
    auto pr = std::make_unique<Printer>();
    pr->name_ = p.value("name").toString().toStdString();
    pr->ip_ = p.value("ip").toString().toStdString();
    pr->ipxNode_ = p.value("ipx_node").toString().toStdString();
    pr->password_ = p.value("password").toString().toStdString();
    pr->maxReply_ = p.value("max_reply").toInt(1484);
    if (pr->ip_.empty()) {
        if (error) *error = "printer " + pr->name_ + " has no ip";
        return nullptr;
    }
    const PutObject put = [&](const Arcs& name, Value v, bool writable) {
        pr->objects_[name] = Object{std::move(v), writable};
    };
    PutIdentity(p, pr->name_, put);
    if (!PutStatus(p, pr->name_, put, error)) return nullptr;
    put(ParseArcs(kPasswordVerify), Text(""), true);
    put(ParseArcs(kPassword), Text(""), true);
    PutSettingItems(oidDat, put);
    // Values the profile gives.
    QJsonObject objects = p.value("objects").toObject();
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        auto v = ProfileValue(it.value());
        if (!v) {
            if (error) *error = "bad value for " + it.key().toStdString();
            return nullptr;
        }
        Arcs name;
        if (!ParseDottedArcs(it.key().toStdString(), name)) {
            if (error) *error = "object name \"" + it.key().toStdString() + "\" is not a dotted number";
            return nullptr;
        }
        auto found = pr->objects_.find(name);
        // A profile value replaces the type and value of a built-in object but keeps its writable
        // flag. A name not seen before starts read-only, and the "writable" list below can open
        // it.
        pr->objects_[name] = Object{*v, found != pr->objects_.end() && found->second.writable};
    }
    for (const QJsonValue& w : p.value("writable").toArray()) {
        Arcs name;
        if (!ParseDottedArcs(w.toString().toStdString(), name)) {
            if (error) *error = "writable \"" + w.toString().toStdString() + "\" is not a dotted number";
            return nullptr;
        }
        // Indexing also creates the object, with a default value, when the name is not there yet.
        pr->objects_[name].writable = true;
    }
    QJsonObject panel = p.value("panel").toObject();
    for (auto it = panel.begin(); it != panel.end(); ++it)
        pr->panelEffects_[it.key().toStdString()] = it.value().toObject();
    if (!ReadFaults(p.value("faults").toObject(), pr->faults_, error)) return nullptr;
    pr->setsNeedVerify_ = p.value("sets_need_verify").toBool();
    // Taken after all layers are in place, so a panel action with "restore" returns to the
    // profile's values and not to the built-in ones.
    for (const auto& [k, o] : pr->objects_) pr->saved_[k] = o.value;
    return pr;
}

std::optional<Value> Printer::Get(const Arcs& name) const
{
    auto it = objects_.find(name);
    if (it == objects_.end()) return std::nullopt;
    return it->second.value;
}

// With below set, a name also counts as held when some object lies under it: 1.3.6 is held if
// 1.3.6.1.2 exists.
bool Printer::Holds(const Arcs& name, bool below) const
{
    // One lookup is enough: names sort arc by arc, so anything under a prefix comes directly after
    // it, and the first entry not less than name shows whether such an object exists.
    auto it = objects_.lower_bound(name);
    if (it == objects_.end()) return false;
    if (it->first == name) return true;
    return below && it->first.size() > name.size() && std::equal(name.begin(), name.end(), it->first.begin());
}

// Puts back the values saved when the busy period began. No timer runs here; Answer calls this
// before it looks at a request, so the first request after the deadline already sees the restored
// values.
void Printer::Expire()
{
    if (busy_ && std::chrono::steady_clock::now() >= busyUntil_) {
        for (const auto& [k, v] : busyRestore_) objects_[k].value = v;
        busyRestore_.clear();
        busy_ = false;
    }
}

// Hands over the queued actions and empties the queue, so each action is reported once.
std::vector<std::string> Printer::TakeActions()
{
    std::vector<std::string> a;
    a.swap(actions_);
    return a;
}

// The pdu numbers are 0 for GET, 1 for GETNEXT and 3 for SET; others get genErr. The source is the
// key under which a successful password check is remembered.
Reply Printer::Answer(int pdu, const std::vector<VarBind>& request, const std::string& source)
{
    Expire();
    Reply r;
    // An SNMPv1 error reply carries the request's own var-binds, so partial results are replaced
    // by them. The index counts from 1: a fault in the first var-bind is reported as 1.
    auto fail = [&](int status, size_t index) {
        r.errorStatus = status;
        r.errorIndex = static_cast<int>(index + 1);
        r.varBinds = request;
        return r;
    };
    // Checked before the PDU type, so this fault hits GET, GETNEXT and SET alike, and a SET it
    // stops is not counted in sets_.
    if (!faults_.errorObject.empty())
        for (size_t i = 0; i < request.size(); ++i)
            if (request[i].name == faults_.errorObject)
                return fail(faults_.errorStatus ? faults_.errorStatus : kGenErr, i);
    if (pdu == 0) {
        for (size_t i = 0; i < request.size(); ++i) {
            auto it = objects_.find(request[i].name);
            if (it == objects_.end()) return fail(kNoSuchName, i);
            VarBind vb{request[i].name, it->second.value};
            if (IsSecret(vb.name)) vb.value = Text("");
            r.varBinds.push_back(vb);
        }
        return r;
    }
    if (pdu == 1) {
        // Each name's successor in OID order; past the last object, noSuchName.
        for (size_t i = 0; i < request.size(); ++i) {
            auto it = objects_.upper_bound(request[i].name);
            if (it == objects_.end()) return fail(kNoSuchName, i);
            VarBind vb{it->first, it->second.value};
            // The test is on the successor's name, not the requested one, because a walk reaches
            // the password objects from the name before them.
            if (IsSecret(vb.name)) vb.value = Text("");
            r.varBinds.push_back(vb);
        }
        return r;
    }
    if (pdu != 3) return fail(kGenErr, 0);
    ++sets_;
    if (faults_.refuseSetNumber && sets_ == faults_.refuseSetNumber) return fail(kBadValue, 0);
    if (!faults_.refuseSetOid.empty())
        for (size_t i = 0; i < request.size(); ++i)
            if (request[i].name == faults_.refuseSetOid) return fail(kBadValue, i);
    // Every var-bind is checked before any is applied: a SET is all or nothing.
    std::vector<std::string> actions;
    for (size_t i = 0; i < request.size(); ++i) {
        const VarBind& vb = request[i];
        std::string action;
        // Panel actions need integer 0. They have no writable flag to pass, and they skip the
        // verification test below.
        if (IsPanelAction(vb.name, action)) {
            if (vb.value.type != kInteger || vb.value.integer != 0) return fail(kBadValue, i);
            actions.push_back(action);
            continue;
        }
        auto it = objects_.find(vb.name);
        if (it == objects_.end() || !it->second.writable) return fail(kNoSuchName, i);
        // Holding a SET to the present type means that applying it never changes an object's type.
        if (vb.value.type != it->second.value.type) return fail(kBadValue, i);
        if (vb.name == ParseArcs(kPasswordVerify) && vb.value.bytes != password_) return fail(kBadValue, i);
        // verified_ is filled only in the second pass, so the password must be proved in an
        // earlier SET; sending it together with other objects does not unlock them.
        if (setsNeedVerify_ && vb.name != ParseArcs(kPasswordVerify) && !verified_.count(source))
            return fail(kReadOnly, i);
    }
    for (const VarBind& vb : request) {
        if (vb.name == ParseArcs(kPasswordVerify)) {
            verified_.insert(source);
        } else if (vb.name == ParseArcs(kPassword)) {
            // The new password goes to password_ and not into the object map, so a later "restore"
            // does not bring the old one back.
            password_ = vb.value.bytes;
        } else if (objects_.count(vb.name) && vb.name != ParseArcs(kPasswordVerify)) {
            objects_[vb.name].value = vb.value;
        }
        r.varBinds.push_back(vb);
    }
    // Actions run after all values are stored, so a "restore" also overrides values set in the
    // same request. An action without an effect in the profile is still queued.
    for (const std::string& a : actions) {
        actions_.push_back(a);
        auto e = panelEffects_.find(a);
        if (e == panelEffects_.end()) continue;
        // Done before the busy part; the other way round, the snapshot would overwrite the busy
        // marks just set.
        if (e->second.value("restore").toBool())
            for (const auto& [k, v] : saved_) objects_[k].value = v;
        if (int ms = e->second.value("busy_ms").toInt()) {
            for (const char* o : {kStatusCode, kHpBusy}) {
                Arcs k = ParseArcs(o);
                // Only the first save counts. If a second action came during a busy period and
                // saved again, it would record the 1 as the normal value and Expire would leave
                // the printer busy.
                if (!busyRestore_.count(k)) busyRestore_[k] = objects_[k].value;
                objects_[k].value = Int(1);
            }
            busy_ = true;
            busyUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        }
    }
    return r;
}

}  // namespace quorvel::sim::printer
