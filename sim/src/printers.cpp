// The profile's printers, each answered by the printer personality's own objects and rules.
#include "printers.h"

#include "device.h"

#include "quorvel/core/wholefile.h"
#include "quorvel/sim/printer/printer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <sstream>

namespace quorvel::sim {

namespace {

namespace pr = quorvel::sim::printer;

// psPasswordVerify.0: a check of it alone is the print server's, whoever is behind it.
const char* const kPasswordVerifyOid = "1.3.6.1.4.1.1240.2.3.4.1.6.0";
// The PDU tag of a GETNEXT; GET is 0xA0 and SET is 0xA3.
constexpr int kGetNextCommand = 0xA1;

// A control line's object name: a dotted number, or "" for none.
bool DottedArcs(const QJsonValue& v, pr::Arcs& out)
{
    // Anything but a string is refused, while an empty string is accepted and clears the name,
    // which is how a switch that aims at one object is taken back.
    if (!v.isString()) return false;
    const std::string text = v.toString().toStdString();
    if (text.empty()) {
        out.clear();
        return true;
    }
    return pr::ParseDottedArcs(text, out);
}

// The printer personality has its own binding type, so each value crosses here on the way in and
// through FromPrinter on the way out. All value fields are copied whatever the type is; a field
// added to one side must be added to both functions.
pr::VarBind ToPrinter(const Binding& b)
{
    pr::VarBind v;
    v.name = b.name;
    v.value.type = b.type;
    v.value.integer = b.integer;
    v.value.bytes = b.octets;
    v.value.objectId = b.objectId;
    return v;
}

Binding FromPrinter(const pr::VarBind& v)
{
    Binding b;
    b.name = v.name;
    b.type = static_cast<std::uint8_t>(v.value.type);
    b.integer = static_cast<long>(v.value.integer);
    b.octets = v.value.bytes;
    b.objectId = v.value.objectId;
    return b;
}

// One printer and what is needed to reach it. The entry owns the printer and can therefore be
// moved but not copied. ip holds the first octet in its top byte, and node stays all zero unless
// onIpx is set.
struct Entry {
    std::unique_ptr<pr::Printer> printer;
    std::string community;
    std::uint32_t ip = 0;
    bool onIpx = false;
    bool linked = false;
    std::array<std::uint8_t, 6> node{};
};

// The index i is the printer's place in the profile's list and is not range-checked, so it must be
// below Count(). Devices keep these indexes, so entries must not be reordered or removed after
// loading.
class Printers final : public PrinterSet {
public:
    std::vector<Entry> entries;

    std::size_t Count() const override { return entries.size(); }
    std::string Name(std::size_t i) const override { return entries[i].printer->Name(); }
    std::uint32_t Ip(std::size_t i) const override { return entries[i].ip; }
    bool OnIpx(std::size_t i) const override { return entries[i].onIpx; }
    std::array<std::uint8_t, 6> IpxNode(std::size_t i) const override { return entries[i].node; }
    bool IsSecret(const Arcs& name) const override { return pr::Printer::IsSecret(name); }
    void Put(std::size_t i, const Binding& value) override
    {
        entries[i].printer->Put(value.name, ToPrinter(value).value);
    }

    bool Linked(std::size_t i) const override { return entries[i].linked; }
    bool Takes(std::size_t i, const Message& request) const override
    {
        // Parsed on the first call and kept, since this runs for each request to a shared address.
        static const Arcs verify = pr::ParseArcs(kPasswordVerifyOid);
        // all_of is true for an empty list, so without this line a request with no bindings would
        // go to the printer.
        if (request.bindings.empty()) return false;
        // Only a lone password check is turned away here. With a second binding beside it, the
        // check is judged by the objects the printer holds, like any other.
        if (request.bindings.size() == 1 && request.bindings[0].name == verify) return false;
        const bool walk = request.command == kGetNextCommand;
        return std::all_of(request.bindings.begin(), request.bindings.end(),
                           [&](const Binding& b) { return entries[i].printer->Holds(b.name, walk); });
    }

    // The order of the steps matters: community, silence and drops come first and end with answer
    // false, then the printer does its work, and only then is the finished reply spoiled, measured
    // and given its extra copies. The caller does the sending and the waiting.
    PrinterAnswer Handle(std::size_t i, const Message& request, const std::string& source) override
    {
        PrinterAnswer out;
        Entry& e = entries[i];
        pr::Faults& f = e.printer->GetFaults();
        out.communityOk = request.community == e.community;
        // silentAfter is a countdown: 0 means silent from now on, a negative value means the
        // switch is off.
        if (!out.communityOk || f.silent || f.silentAfter == 0) return out;
        // With 2, two requests get through (2 to 1, 1 to 0) and the third meets the test above. A
        // request lost to drop below is counted too.
        if (f.silentAfter > 0) --f.silentAfter;
        // A dropped request never reaches the printer, so a SET lost this way changes nothing.
        if (f.drop > 0) {
            --f.drop;
            return out;
        }
        // Starting from the request keeps its id and community, which the sender needs to match
        // the reply.
        Message reply = request;
        // The tag of a GetResponse.
        reply.command = 0xA2;
        if (request.command == 0xA0 || request.command == 0xA1 || request.command == 0xA3) {
            std::vector<pr::VarBind> binds;
            for (const Binding& b : request.bindings) binds.push_back(ToPrinter(b));
            // The printer takes the bare PDU number: 0 for GET, 1 for GETNEXT, 3 for SET.
            const pr::Reply r = e.printer->Answer(request.command - 0xA0, binds, source);
            reply.errorStatus = r.errorStatus;
            reply.errorIndex = r.errorIndex;
            reply.bindings.clear();
            for (const pr::VarBind& v : r.varBinds) reply.bindings.push_back(FromPrinter(v));
        } else {
            // Nothing else is a request a printer answers.
            reply.errorStatus = pr::kGenErr;
            reply.errorIndex = 0;
        }
        // Collected before the size test, so what a SET set off is still reported when its reply
        // turns into tooBig.
        out.actions = e.printer->TakeActions();
        // Repeats the last binding, or adds an empty one if there is none. It happens before the
        // size test and can itself push the reply over the limit.
        if (f.garble == "extra") reply.bindings.push_back(reply.bindings.empty() ? Binding{} : reply.bindings.back());
        if (f.garble == "oversize" && !reply.bindings.empty()) {
            reply.bindings[0].type = pr::kOctets;
            reply.bindings[0].octets.assign(1600, 'x');
        }
        // The limit applies to the encoded message, not the values alone. A reply over it goes
        // back as tooBig with the request's own bindings and index 0. The oversize switch is
        // exempt, or its 1600 bytes would be replaced here.
        if (f.garble != "oversize" && static_cast<int>(Encode(reply).size()) > e.printer->MaxReply()) {
            reply.bindings = request.bindings;
            reply.errorStatus = pr::kTooBig;
            reply.errorIndex = 0;
        }
        out.answer = true;
        out.reply = reply;
        // The stale copy differs only in its id: a request with id 7 is preceded by an answer to
        // 1007.
        if (f.wrongIdFirst) {
            Message wrong = reply;
            wrong.requestId = request.requestId + 1000;
            out.before.push_back(wrong);
        }
        out.overrun = f.garble == "overrun";
        out.otherPortFirst = f.otherPortFirst;
        out.twice = f.twice;
        out.twiceAfterMs = f.twiceAfterMs;
        out.delayMs = f.delayMs;
        return out;
    }

    // Switches are merged: a key that is absent leaves its switch as it was.
    bool SetFaults(std::size_t i, const std::string& json, std::string& error) override
    {
        // Text that is not JSON gives a null document, so it ends in the same message as a JSON
        // array.
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
        if (!doc.isObject()) {
            error = "printer_faults is not an object";
            return false;
        }
        const QJsonObject o = doc.object();
        // Runs before the first switch is touched, so a refusal here leaves the printer's
        // behaviour as it was.
        if (!pr::CheckFaultWaits(o, &error)) return false;
        pr::Faults& f = entries[i].printer->GetFaults();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString k = it.key();
            const QJsonValue v = it.value();
            // Qt's conversions do not fail: a value of the wrong type counts as false, 0 or an
            // empty string. silent_after alone falls back to -1, which turns it off.
            if (k == QLatin1String("silent"))
                f.silent = v.toBool();
            else if (k == QLatin1String("drop"))
                f.drop = v.toInt();
            else if (k == QLatin1String("delay_ms"))
                f.delayMs = v.toInt();
            else if (k == QLatin1String("twice"))
                f.twice = v.toBool();
            else if (k == QLatin1String("twice_after_ms"))
                f.twiceAfterMs = v.toInt();
            else if (k == QLatin1String("other_port_first"))
                f.otherPortFirst = v.toBool();
            else if (k == QLatin1String("wrong_id_first"))
                f.wrongIdFirst = v.toBool();
            else if (k == QLatin1String("garble"))
                f.garble = v.toString().toStdString();
            else if (k == QLatin1String("error_object")) {
                if (!DottedArcs(v, f.errorObject)) {
                    error = "error_object needs a dotted number";
                    return false;
                }
            } else if (k == QLatin1String("error_status"))
                f.errorStatus = v.toInt();
            else if (k == QLatin1String("refuse_set"))
                f.refuseSetNumber = v.toInt();
            else if (k == QLatin1String("refuse_set_oid")) {
                if (!DottedArcs(v, f.refuseSetOid)) {
                    error = "refuse_set_oid needs a dotted number";
                    return false;
                }
            } else if (k == QLatin1String("silent_after"))
                f.silentAfter = v.toInt(-1);
            else {
                // Refusing unknown keys keeps a misspelled switch from passing as one that was
                // set.
                error = "unknown printer switch \"" + k.toStdString() + "\"";
                return false;
            }
        }
        return true;
    }
};

// The setting items' file the printers answer from, whole: "PATH: why" when it cannot be read,
// names no item, or has a line that does not end in its comma (every line of the file does).
bool ReadOidDat(const std::string& path, std::string& text, std::string& error)
{
    std::optional<std::string> bytes = quorvel::file::ReadHostFile(path, &error);
    if (!bytes) return false;
    int items = 0;
    int number = 0;
    int unended = 0;  // the first line without its comma
    std::istringstream lines(*bytes);
    for (std::string line; std::getline(lines, line);) {
        ++number;
        // getline leaves the carriage return of a CRLF line, which would hide the comma in front
        // of it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.back() != ',') {
            // Only the first such line is kept for the message; the scan goes on, because whether
            // the file has items at all is decided first.
            if (!unended) unended = number;
            continue;
        }
        // An item's head: its index, a dotted object name, its type and kind.
        const std::size_t first = line.find(',');
        const std::size_t second = first == std::string::npos ? first : line.find(',', first + 1);
        pr::Arcs name;
        if (second != std::string::npos && first > 0 && line.find_first_not_of("0123456789") == first &&
            pr::ParseDottedArcs(line.substr(first + 1, second - first - 1), name))
            ++items;
    }
    // Tested before the comma, so that a wrong file is called that and not one cut short.
    if (items == 0) {
        error = path + ": no setting item in it (not an oid.dat)";
        return false;
    }
    if (unended) {
        error = path + ": line " + std::to_string(unended) + " does not end in a comma: the file is cut short";
        return false;
    }
    // The text is handed over only when both tests have passed.
    text = std::move(*bytes);
    return true;
}

}  // namespace

// Null stands both for a profile without printers and for a failure. Only a failure writes error,
// so it must be empty beforehand for the caller to tell them apart.
std::unique_ptr<PrinterSet> LoadPrinters(const std::string& profilePath, const QJsonObject& root,
                                         std::vector<Device>& devices, std::string& error)
{
    // A fault of the profile is told with its path (the oid.dat's messages name that file).
    auto fail = [&](const std::string& why) {
        error = profilePath + ": " + why;
        return nullptr;
    };
    // A device whose "printer" names no entry: true with it told.
    auto unlinked = [&]() {
        // A negative index means that no entry has claimed the device yet.
        for (const Device& d : devices)
            if (!d.printerName.empty() && d.printer < 0) {
                fail("device " + d.Label() + ": no printer \"" + d.printerName + "\" in \"printers\"");
                return true;
            }
        return false;
    };
    const QJsonArray list = root.value(QLatin1String("printers")).toArray();
    if (list.isEmpty()) {
        // The result is ignored because null is returned either way; the call is there for the
        // message it leaves in error.
        unlinked();
        return nullptr;
    }
    const QString oidDat = root.value(QLatin1String("oid_dat")).toString();
    if (oidDat.isEmpty()) return fail("a profile with printers needs \"oid_dat\"");
    // For a profile at /p/a.json, "oid.dat" becomes /p/oid.dat, whatever the working directory is.
    const QString oidPath = QFileInfo(oidDat).isAbsolute()
                                ? oidDat
                                : QFileInfo(QString::fromStdString(profilePath)).absoluteDir().filePath(oidDat);
    std::string text;
    // Not passed through fail, since the message already begins with the oid.dat's own path.
    if (!ReadOidDat(oidPath.toStdString(), text, error)) return nullptr;
    auto set = std::make_unique<Printers>();
    for (const QJsonValue& v : list) {
        Entry e;
        std::string why;
        // A copy, so the values put in below do not reach the profile's JSON.
        QJsonObject entry = v.toObject();
        const std::string name = entry.value(QLatin1String("name")).toString().toStdString();
        // Goes on after a match in order to find a second device that names the same printer.
        for (Device& d : devices) {
            if (d.printerName.empty() || d.printerName != name) continue;
            if (e.linked) return fail("printer " + name + " is behind two print servers");
            if (!d.onIp) return fail("device " + d.Label() + ": a printer sits only behind a print server with an ip");
            // The print server's IP address, password and community are the printer's.
            e.linked = true;
            // The entry is not stored yet, so the present size is the index it will get: 0 for the
            // first printer.
            d.printer = static_cast<int>(set->entries.size());
            entry.insert(QLatin1String("ip"), QString::fromStdString(IpText(d.ip)));
            entry.insert(QLatin1String("password"), QString::fromStdString(d.password));
            entry.insert(QLatin1String("community"), QString::fromStdString(d.community));
            // Over IPX the print server answers alone.
            entry.remove(QLatin1String("ipx_node"));
        }
        // Must follow the loop above, which replaces the entry's own ip, password and community
        // with the device's.
        e.printer = pr::Printer::FromJson(entry, text, &why);
        if (!e.printer) return fail("printer: " + why);
        e.community = entry.value(QLatin1String("community")).toString(QStringLiteral("fernwork")).toStdString();
        if (!ParseIp(e.printer->Ip(), e.ip) || (e.ip >> 24) != 127)
            return fail("printer " + e.printer->Name() + ": ip must be a loopback address");
        if (!e.printer->IpxNode().empty()) {
            // The first three bytes must be 00 00 7f, as in 00007f000001.
            if (!ParseMac(e.printer->IpxNode(), e.node) || e.node[0] || e.node[1] || e.node[2] != 0x7f)
                return fail("printer " + e.printer->Name() + ": ipx_node must be 00007fxxxxxx");
            e.onIpx = true;
        }
        set->entries.push_back(std::move(e));
    }
    // Only now has each list entry had its chance to claim a device.
    if (unlinked()) return nullptr;
    return set;
}

}  // namespace quorvel::sim
