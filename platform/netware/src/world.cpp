// Loading the world file, and the frame of every call.

#include "world.h"

#include "quorvel/core/ascii.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/hex.h"
#include "quorvel/core/wholefile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace quorvel::netware::detail {

// ---- Text helpers -------------------------------------------------------------------

std::string Upper(std::string text)
{
    for (char& c : text) c = quorvel::ascii::ToUpper(c);
    return text;
}

// Comparing sizes first settles unequal lengths without making the two upper-case copies.
bool EqualNoCase(const std::string& a, const std::string& b) { return a.size() == b.size() && Upper(a) == Upper(b); }

bool CopyOut(const std::string& text, char* out, DWORD size)
{
    // The terminating zero needs a byte of its own, so a text of 8 characters needs a size of 9. A
    // null buffer or a size of 0 gives false as well.
    if (!out || text.size() + 1 > size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

std::string Quote(const char* text)
{
    // A null pointer is written without quotes, so the log tells it apart from a caller who passed
    // the text "null".
    if (!text) return "null";
    return std::string("\"") + text + "\"";
}

std::string Format(const char* format, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf writes at most the buffer's size including the zero, so a longer text is cut after
    // 1023 characters.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// ---- The world's parts --------------------------------------------------------------

BinderyObject* Server::Find(const std::string& name, WORD type)
{
    // Name and type together identify an object; the same name may stand under several types. The
    // pointer leads into the vector, so adding an object can invalidate it.
    for (auto& o : objects)
        if (o.type == type && EqualNoCase(o.name, name)) return &o;
    return nullptr;
}

BinderyObject* Server::FindId(DWORD id)
{
    for (auto& o : objects)
        if (o.id == id) return &o;
    return nullptr;
}

// The empty class is the tree's root, which holds children like an organization or a unit does.
bool NdsObject::IsContainer() const { return cls.empty() || cls == kClassOrganization || cls == kClassUnit; }

std::string NdsObject::Tag() const
{
    if (cls == kClassOrganization) return "O";
    if (cls == kClassUnit) return "OU";
    return "CN";
}

// Builds the typed name from the object upwards. A queue Q1 in unit Sales of organization ACME
// gives "CN=Q1.OU=Sales.O=ACME". The loop stops at the node without a parent, so the root adds no
// part of its own.
std::string NdsObject::FullName() const
{
    if (!parent) return "[Root]";
    std::string full = Tag() + "=" + name;
    for (const NdsObject* p = parent; p && p->parent; p = p->parent) full += "." + p->Tag() + "=" + p->name;
    return full;
}

// The flag is inherited by walking up the parents: one read-only container denies everything below
// it, and a read-only root denies the whole tree.
bool NdsObject::Denied() const
{
    for (const NdsObject* p = this; p; p = p->parent)
        if (p->readOnly) return true;
    return false;
}

// An empty tag accepts a child of any class. AddChild refuses two siblings of one name whatever
// their classes, so an untyped name from the file still has a single match.
NdsObject* NdsObject::Child(const std::string& childName, const std::string& tag) const
{
    for (const auto& c : children)
        if (EqualNoCase(c->name, childName) && (tag.empty() || EqualNoCase(c->Tag(), tag))) return c.get();
    return nullptr;
}

Connection* World::FindConnection(DWORD reference)
{
    for (auto& c : connections)
        if (c.reference == reference) return &c;
    return nullptr;
}

Server* World::FindServer(const std::string& name)
{
    for (auto& s : servers)
        if (EqualNoCase(s.name, name)) return &s;
    return nullptr;
}

Tree* World::FindTree(const std::string& name)
{
    for (auto& t : trees)
        if (EqualNoCase(t.name, name)) return &t;
    return nullptr;
}

// ---- Parsing ------------------------------------------------------------------------

namespace {

// Thrown by Fail at any depth of the parsing and caught in ParseWorld, which hands the message to
// its caller. The helpers between them therefore need no error returns.
struct Bad {
    std::string message;
};

// The place comes first, so a message reads like: servers[0].objects[2]: "name" is missing.
[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw Bad{where + ": " + what}; }

// A missing optional text comes back empty, so callers cannot tell it from an empty one. A JSON
// null is not "undefined" in Qt and fails as a wrong type. The length is counted in UTF-8 bytes,
// not in characters.
std::string Text(const QJsonObject& o, const char* key, const std::string& where, bool required, std::size_t maxLength)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined()) {
        if (required) Fail(where, std::string("\"") + key + "\" is missing");
        return {};
    }
    if (!v.isString()) Fail(where, std::string("\"") + key + "\" must be a text");
    std::string s = v.toString().toStdString();
    if (required && s.empty()) Fail(where, std::string("\"") + key + "\" must not be empty");
    if (s.size() > maxLength) Fail(where, std::string("\"") + key + "\" is longer than " + std::to_string(maxLength));
    return s;
}

// A number, written as a JSON number or a text ("0x0047", "17").
long long Number(const QJsonValue& v, const std::string& where, long long lo, long long hi)
{
    long long n = 0;
    if (v.isDouble()) {
        // The range comes first: a double beyond long long cannot be cast at all. Every
        // range here is within 2^53, so lo and hi are exact as doubles.
        const double d = v.toDouble();
        // Written as a negated "inside" test so that a value which compares false with everything,
        // such as NaN, is refused too.
        if (!(d >= static_cast<double>(lo) && d <= static_cast<double>(hi))) {
            Fail(where, QString::number(d, 'g', QLocale::FloatingPointShortest).toStdString() + " is out of range");
        }
        if (d != std::trunc(d)) Fail(where, "must be a whole number");
        n = static_cast<long long>(d);
    } else if (v.isString()) {
        const std::string s = v.toString().toStdString();
        char* end = nullptr;
        errno = 0;
        // Base 0 lets the prefix choose the base: "0x0047" is 71, "17" is 17, and "010" is octal,
        // thus 8. Overflow shows only in errno, which is why it is cleared beforehand; a non-zero
        // *end means characters were left over.
        n = std::strtoll(s.c_str(), &end, 0);
        if (s.empty() || *end || errno) Fail(where, "\"" + s + "\" is not a number");
    } else {
        Fail(where, "must be a number");
    }
    // For a number written as text this is the only range check; a JSON number has passed its own
    // above.
    if (n < lo || n > hi) Fail(where, std::to_string(n) + " is out of range");
    return n;
}

// The fallback is returned without a range check, so a caller can pick one outside lo..hi to mean
// "not given". ParseServer does so with id 0, while a written id must be at least 1.
long long NumberAt(const QJsonObject& o, const char* key, const std::string& where, long long lo, long long hi,
                   long long fallback, bool required = false)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined()) {
        if (required) Fail(where, std::string("\"") + key + "\" is missing");
        return fallback;
    }
    return Number(v, where + "." + key, lo, hi);
}

bool Flag(const QJsonObject& o, const char* key, const std::string& where)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined()) return false;
    if (!v.isBool()) Fail(where, std::string("\"") + key + "\" must be true or false");
    return v.toBool();
}

// A missing list counts as an empty one, so the callers' loops simply run zero times. A value of
// another type, null included, is an error.
QJsonArray Array(const QJsonObject& o, const char* key, const std::string& where)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined()) return {};
    if (!v.isArray()) Fail(where, std::string("\"") + key + "\" must be a list");
    return v.toArray();
}

QJsonObject Object(const QJsonValue& v, const std::string& where)
{
    if (!v.isObject()) Fail(where, "must be an object");
    return v.toObject();
}

// Pairs digits across separators: high keeps the first digit of a byte, or -1 between bytes.
// "0A:1F" gives 0x0A and 0x1F, and "0 A" still gives the one byte 0x0A. Empty text gives no bytes.
std::vector<BYTE> Hex(const std::string& text, const std::string& where)
{
    std::vector<BYTE> bytes;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '-') continue;
        const int v = HexDigit(c);
        if (v < 0) Fail(where, "not hexadecimal");
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<BYTE>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) Fail(where, "odd number of hexadecimal digits");
    return bytes;
}

void CheckBinderyName(const std::string& name, const std::string& where)
{
    if (name.find_first_of("*?") != std::string::npos) Fail(where, "\"" + name + "\" holds a wildcard");
}

// FullName joins its parts with "." and "=", and FindFull splits at them. A name holding either
// could not be found again by its own full name.
void CheckDsName(const std::string& name, const std::string& where)
{
    if (name.find_first_of(".=+") != std::string::npos) Fail(where, "\"" + name + "\" holds one of . = +");
}

// A set property whose members are still names. The object is kept as its position in the server's
// list plus one, not as its id or a pointer: ids are not assigned yet, and the list still grows
// and may move its elements.
struct PendingSet {
    Server* server;
    DWORD object;
    std::string property;
    QJsonArray members;
    std::string where;
};

// Fills one server in place and leaves the members of its sets in "sets". The caller's Server must
// stay at its address until ResolveSets has run, because the pending entries point to it.
void ParseServer(const QJsonObject& o, const std::string& where, Server& s, std::vector<PendingSet>& sets)
{
    s.name = Upper(Text(o, "name", where, true, kBinderyNameSize - 1));
    CheckBinderyName(s.name, where);
    const QJsonArray networks = Array(o, "networks", where);
    for (int i = 0; i < networks.size(); ++i) {
        const std::string at = where + ".networks[" + std::to_string(i) + "]";
        const QJsonObject n = Object(networks[i], at);
        Network net;
        const std::string number = Text(n, "network", at, true, 8);
        if (number.size() != 8) Fail(at, "\"network\" must be eight hexadecimal digits");
        std::vector<BYTE> b = Hex(number, at + ".network");
        net.number = DWORD(b[0]) << 24 | DWORD(b[1]) << 16 | DWORD(b[2]) << 8 | b[3];
        net.hops = static_cast<WORD>(NumberAt(n, "hops", at, 0, 0xFFFF, 0));
        net.ticks = static_cast<WORD>(NumberAt(n, "ticks", at, 0, 0xFFFF, 0));
        s.networks.push_back(net);
    }
    const QJsonArray objects = Array(o, "objects", where);
    std::set<DWORD> ids;
    for (int i = 0; i < objects.size(); ++i) {
        const std::string at = where + ".objects[" + std::to_string(i) + "]";
        const QJsonObject j = Object(objects[i], at);
        BinderyObject b;
        b.name = Upper(Text(j, "name", at, true, kBinderyNameSize - 1));
        CheckBinderyName(b.name, at);
        // The type is mandatory, and both 0 and 0xFFFF are refused.
        b.type = static_cast<WORD>(NumberAt(j, "type", at, 1, 0xFFFE, 0, true));
        b.id = static_cast<DWORD>(NumberAt(j, "id", at, 1, 0x7FFFFFFF, 0));
        // Checked before the object joins the list, so it cannot find itself.
        if (s.Find(b.name, b.type)) Fail(at, "\"" + b.name + "\" of this type is there twice");
        const QJsonValue props = j.value("properties");
        if (!props.isUndefined()) {
            const QJsonObject p = Object(props, at + ".properties");
            for (auto it = p.begin(); it != p.end(); ++it) {
                // Keys go into the map in upper case, because the map compares its keys exactly.
                const std::string name = Upper(it.key().toStdString());
                const std::string pat = at + ".properties." + name;
                if (name.empty() || name.size() > 15) Fail(pat, "a property name has 1 to 15 characters");
                const QJsonObject v = Object(it.value(), pat);
                Property prop;
                // Equal answers mean that both keys are there or neither is; a property is one or
                // the other.
                if (v.contains("item") == v.contains("set")) Fail(pat, "give either \"item\" or \"set\"");
                if (v.contains("item")) {
                    prop.item = Hex(Text(v, "item", pat, false, 255 * 128 * 3), pat + ".item");
                } else {
                    prop.isSet = true;
                    if (!v.value("set").isArray()) Fail(pat, "\"set\" must be a list");
                    // The object is pushed only after its properties, so size() is the index it
                    // will get. For the first object this stores 1, and ResolveSets takes the 1
                    // off again.
                    sets.push_back(
                        {&s, static_cast<DWORD>(s.objects.size()) + 1, name, v.value("set").toArray(), pat + ".set"});
                }
                b.properties[name] = std::move(prop);
            }
        }
        s.objects.push_back(std::move(b));
    }
    // Ids: given ones stay, the others follow the highest.
    DWORD next = 0x01000001;
    // Two passes are needed, since a given id may stand after an object without one. With
    // 0x01000005 given and one id missing, next becomes 0x01000006 and goes to the other object. A
    // given id of 5 leaves next at its start value. Zeros are passed over in the duplicate check
    // because they mean "not given".
    for (const auto& b : s.objects) {
        if (b.id && !ids.insert(b.id).second) Fail(where, "object id " + std::to_string(b.id) + " is there twice");
        next = std::max(next, b.id + 1);
    }
    for (auto& b : s.objects)
        if (!b.id) b.id = next++;
    // The first number above all ids in use, left for objects created later.
    s.nextId = next;
}

// Sets name their members by name after every object is known.
void ResolveSets(std::vector<PendingSet>& sets)
{
    // Runs once the servers are parsed, when each object has its final place and id. Members are
    // stored as ids, so the order in which the file lists objects does not matter.
    for (auto& p : sets) {
        BinderyObject& owner = p.server->objects[p.object - 1];
        Property& prop = owner.properties[p.property];
        for (int i = 0; i < p.members.size(); ++i) {
            const std::string at = p.where + "[" + std::to_string(i) + "]";
            const BinderyObject* m = nullptr;
            if (p.members[i].isString()) {
                const std::string name = p.members[i].toString().toStdString();
                // A bare name carries no type, so the first object of that name in file order is
                // taken. Where several types share the name, the form with "name" and "type" picks
                // the right one.
                for (const auto& o : p.server->objects)
                    if (EqualNoCase(o.name, name)) {
                        m = &o;
                        break;
                    }
                if (!m) Fail(at, "no object \"" + name + "\" on this server");
            } else {
                const QJsonObject j = Object(p.members[i], at);
                const std::string name = Text(j, "name", at, true, kBinderyNameSize - 1);
                const auto type = static_cast<WORD>(NumberAt(j, "type", at, 1, 0xFFFE, 0, true));
                m = p.server->Find(name, type);
                if (!m) Fail(at, "no object \"" + name + "\" of that type on this server");
            }
            // A member named twice is stored once, at the place of its first mention.
            if (std::find(prop.members.begin(), prop.members.end(), m->id) == prop.members.end())
                prop.members.push_back(m->id);
        }
    }
}

// A link from one directory object to others by name, kept until the whole tree exists. The raw
// pointer stays good while the tree grows, because children are held by unique_ptr: a growing
// vector moves the owners, not the objects.
struct PendingRef {
    NdsObject* object;
    QJsonArray entries;  // a printer's queues
    std::string volume;  // a queue's volume
    std::string where;
};

// Adds a named object under parent, which owns it; the returned pointer is only borrowed. Parent
// and class are set here, so FullName works on the result at once.
NdsObject* AddChild(NdsObject& parent, const QJsonObject& j, const std::string& where, const char* cls)
{
    auto o = std::make_unique<NdsObject>();
    o->name = Text(j, "name", where, true, 64);
    CheckDsName(o->name, where);
    o->cls = cls;
    o->readOnly = Flag(j, "readOnly", where);
    o->parent = &parent;
    // Siblings must differ in name even when their classes differ, and letter case does not count:
    // a volume "Data" excludes a queue "DATA".
    for (const auto& c : parent.children)
        if (EqualNoCase(c->name, o->name)) Fail(where, "\"" + o->name + "\" is there twice");
    parent.children.push_back(std::move(o));
    return parent.children.back().get();
}

// Reads one container and calls itself for those inside it. Queues and printers put their
// references into refs instead of looking them up, since the target may stand in a container that
// has not been read yet.
void ParseContainer(NdsObject& node, const QJsonObject& j, const std::string& where, std::vector<PendingRef>& refs)
{
    const QJsonArray containers = Array(j, "containers", where);
    for (int i = 0; i < containers.size(); ++i) {
        const std::string at = where + ".containers[" + std::to_string(i) + "]";
        const QJsonObject c = Object(containers[i], at);
        std::string cls = Text(c, "class", at, false, 64);
        // Without a class, a container directly under the root becomes an organization and a
        // deeper one a unit.
        if (cls.empty()) cls = node.parent ? kClassUnit : kClassOrganization;
        if (cls != kClassOrganization && cls != kClassUnit)
            Fail(at, "\"class\" is \"Organization\" or \"Organizational Unit\"");
        NdsObject* child = AddChild(node, c, at, cls == kClassOrganization ? kClassOrganization : kClassUnit);
        ParseContainer(*child, c, at, refs);
    }
    // The root may hold containers only, so these lists are refused there even when they are
    // empty.
    if (!node.parent && (j.contains("volumes") || j.contains("queues") || j.contains("printServers")))
        Fail(where, "only containers stand at the top of a tree");
    const QJsonArray volumes = Array(j, "volumes", where);
    for (int i = 0; i < volumes.size(); ++i) {
        const std::string at = where + ".volumes[" + std::to_string(i) + "]";
        AddChild(node, Object(volumes[i], at), at, kClassVolume);
    }
    const QJsonArray queues = Array(j, "queues", where);
    for (int i = 0; i < queues.size(); ++i) {
        const std::string at = where + ".queues[" + std::to_string(i) + "]";
        const QJsonObject q = Object(queues[i], at);
        NdsObject* queue = AddChild(node, q, at, kClassQueue);
        refs.push_back({queue, {}, Text(q, "volume", at, true, 256), at});
    }
    const QJsonArray servers = Array(j, "printServers", where);
    for (int i = 0; i < servers.size(); ++i) {
        const std::string at = where + ".printServers[" + std::to_string(i) + "]";
        const QJsonObject s = Object(servers[i], at);
        NdsObject* ps = AddChild(node, s, at, kClassPrintServer);
        const QJsonArray printers = Array(s, "printers", at);
        for (int k = 0; k < printers.size(); ++k) {
            const std::string pat = at + ".printers[" + std::to_string(k) + "]";
            const QJsonObject p = Object(printers[k], pat);
            // A printer becomes a sibling of its print server, not a child. Its name must
            // therefore be unique in the whole container, also among the printers of other print
            // servers.
            NdsObject* printer = AddChild(node, p, pat, kClassPrinter);
            ps->printers.push_back(printer->FullName());
            refs.push_back({printer, Array(p, "queues", pat), {}, pat});
        }
    }
}

// A full name of the file ("Q1.ACME" or "CN=Q1.O=ACME") to its object.
NdsObject* FindFull(Tree& tree, const std::string& name)
{
    std::vector<std::string> parts;
    // One leading dot is allowed and skipped, so ".Q1.ACME" reads like "Q1.ACME".
    std::size_t start = name[0] == '.' ? 1 : 0;
    for (;;) {
        std::size_t dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    NdsObject* node = tree.root.get();
    // The last part is nearest the root, so the walk goes backwards: for "CN=Q1.O=ACME" first ACME
    // with tag O, then Q1 with tag CN. A part without "=" leaves the tag empty and matches any
    // class. The first part not found ends the walk with null.
    for (auto it = parts.rbegin(); it != parts.rend() && node; ++it) {
        std::string tag, value = *it;
        if (auto eq = it->find('='); eq != std::string::npos) {
            tag = it->substr(0, eq);
            value = it->substr(eq + 1);
        }
        node = node->Child(value, tag);
    }
    return node;
}

// Must run after ParseContainer has read the whole tree. Each reference is replaced by the
// target's own typed full name, so "q1.acme" in the file is stored as "CN=Q1.O=ACME" if the object
// is named that way.
void ResolveRefs(Tree& tree, std::vector<PendingRef>& refs)
{
    for (auto& r : refs) {
        // The class tells which half of the entry is filled: a queue has a volume, and the
        // remaining entries are printers with a list of queues.
        if (r.object->cls == kClassQueue) {
            NdsObject* v = r.volume.empty() ? nullptr : FindFull(tree, r.volume);
            if (!v || v->cls != kClassVolume) Fail(r.where, "no volume \"" + r.volume + "\" in the tree");
            r.object->volume = v->FullName();
            continue;
        }
        for (int i = 0; i < r.entries.size(); ++i) {
            const std::string at = r.where + ".queues[" + std::to_string(i) + "]";
            QueueEntry e;
            std::string name;
            if (r.entries[i].isString()) {
                name = r.entries[i].toString().toStdString();
            } else {
                const QJsonObject j = Object(r.entries[i], at);
                name = Text(j, "queue", at, true, 256);
                e.priority = static_cast<DWORD>(NumberAt(j, "priority", at, 0, 0xFFFFFFFF, 1));
            }
            NdsObject* q = name.empty() ? nullptr : FindFull(tree, name);
            // A name that leads to an object of another class is refused just like one that leads
            // nowhere.
            if (!q || q->cls != kClassQueue) Fail(at, "no print queue \"" + name + "\" in the tree");
            e.queue = q->FullName();
            r.object->queues.push_back(e);
        }
    }
}

}  // namespace

// Builds the world in dependency order: servers, their sets, the connections that name servers,
// then the trees. The first error ends it; the half-built world is freed as the exception unwinds,
// and the caller gets null with the reason in error.
std::unique_ptr<World> ParseWorld(const QByteArray& text, std::string& error)
{
    QJsonParseError parse;
    QJsonDocument doc = QJsonDocument::fromJson(text, &parse);
    if (parse.error != QJsonParseError::NoError) {
        error = "offset " + std::to_string(parse.offset) + ": " + parse.errorString().toStdString();
        return nullptr;
    }
    if (!doc.isObject()) {
        error = "the world must be a JSON object";
        return nullptr;
    }
    try {
        const QJsonObject o = doc.object();
        auto w = std::make_unique<World>();
        if (!o.value("provider").isString()) Fail("world", "\"provider\" must be a text");
        w->provider = o.value("provider").toString().toStdString();
        w->clientInit = static_cast<int>(NumberAt(o, "clientInit", "world", -0x7FFFFFFF, 0x7FFFFFFF, 0));

        const QJsonArray servers = Array(o, "servers", "world");
        // Sized once before parsing, because the pending sets hold pointers to these servers;
        // growing the vector in the loop could move them.
        w->servers.resize(static_cast<std::size_t>(servers.size()));
        std::vector<PendingSet> sets;
        for (int i = 0; i < servers.size(); ++i) {
            const std::string at = "servers[" + std::to_string(i) + "]";
            ParseServer(Object(servers[i], at), at, w->servers[static_cast<std::size_t>(i)], sets);
            // Plain comparison is enough here, since ParseServer has put both names in upper case.
            for (int k = 0; k < i; ++k)
                if (w->servers[static_cast<std::size_t>(k)].name == w->servers[static_cast<std::size_t>(i)].name)
                    Fail(at, "server \"" + w->servers[static_cast<std::size_t>(i)].name + "\" is there twice");
        }
        ResolveSets(sets);

        const QJsonArray connections = Array(o, "connections", "world");
        for (int i = 0; i < connections.size(); ++i) {
            const std::string at = "connections[" + std::to_string(i) + "]";
            const QJsonObject c = Object(connections[i], at);
            Connection conn;
            // 0 is a valid reference, so it has to be written out; 0xFFFFFFFF is refused.
            conn.reference = static_cast<DWORD>(NumberAt(c, "reference", at, 0, 0xFFFFFFFE, 0, true));
            conn.server = Upper(Text(c, "server", at, true, kBinderyNameSize - 1));
            if (!w->FindServer(conn.server)) Fail(at, "no server \"" + conn.server + "\" in \"servers\"");
            conn.value = static_cast<DWORD>(NumberAt(c, "value", at, 0, 0xFFFFFFFF, 0));
            conn.manageQueues = Flag(c, "manageQueues", at);
            if (w->FindConnection(conn.reference))
                Fail(at, "reference " + std::to_string(conn.reference) + " is there twice");
            w->connections.push_back(conn);
        }

        const QJsonArray trees = Array(o, "trees", "world");
        w->trees.resize(static_cast<std::size_t>(trees.size()));
        for (int i = 0; i < trees.size(); ++i) {
            const std::string at = "trees[" + std::to_string(i) + "]";
            const QJsonObject t = Object(trees[i], at);
            Tree& tree = w->trees[static_cast<std::size_t>(i)];
            tree.name = Text(t, "name", at, true, 32);
            CheckDsName(tree.name, at);
            for (int k = 0; k < i; ++k)
                if (EqualNoCase(w->trees[static_cast<std::size_t>(k)].name, tree.name))
                    Fail(at, "tree \"" + tree.name + "\" is there twice");
            tree.root->readOnly = Flag(t, "readOnly", at);
            // The list is made anew for each tree, and its names are looked up in that tree alone,
            // so a printer cannot refer to a queue of another tree.
            std::vector<PendingRef> refs;
            ParseContainer(*tree.root, t, at, refs);
            ResolveRefs(tree, refs);
        }
        w->defaultTree = Text(o, "defaultTree", "world", false, 32);
        if (!w->defaultTree.empty() && !w->FindTree(w->defaultTree))
            Fail("world", "no tree \"" + w->defaultTree + "\" for \"defaultTree\"");
        // Without a choice in the file the first tree is the default; with no trees at all the
        // name stays empty.
        if (w->defaultTree.empty() && !w->trees.empty()) w->defaultTree = w->trees.front().name;

        const QJsonValue calls = o.value("calls");
        if (!calls.isUndefined()) {
            const QJsonObject c = Object(calls, "calls");
            w->logToFile = Flag(c, "log", "calls");
            const QJsonArray fail = Array(c, "fail", "calls");
            for (int i = 0; i < fail.size(); ++i) {
                const std::string at = "calls.fail[" + std::to_string(i) + "]";
                const QJsonObject f = Object(fail[i], at);
                FailRule rule;
                rule.call = Text(f, "call", at, true, 64);
                rule.nth = static_cast<int>(NumberAt(f, "nth", at, 1, 1000000, 1));
                rule.code = static_cast<long>(NumberAt(f, "code", at, -0x7FFFFFFF, 0x7FFFFFFF, 0, true));
                rule.times = static_cast<int>(NumberAt(f, "times", at, 1, 1000000, 1));
                w->failures.push_back(rule);
            }
        }
        return w;
    } catch (const Bad& bad) {
        error = bad.message;
        return nullptr;
    }
}

// ---- State --------------------------------------------------------------------------

State& TheState()
{
    // Created on first use and shared by the whole process; its mutex guards the fields.
    static State state;
    return state;
}

// Runs with the state's mutex held, as Call's constructor does. It reads the file each time and
// compares the bytes, so an edit takes effect at the next call without relying on file times.
void State::Refresh()
{
    const auto file = machine::Root() / "netware" / "world.json";
    const std::string where = file.string();
    QFile f(QString::fromStdString(where));
    QByteArray bytes;
    Load now = Load::kOk;
    if (!f.exists()) {
        now = Load::kAbsent;
    } else if (!f.open(QIODevice::ReadOnly)) {
        now = Load::kBad;
    } else {
        bytes = f.readAll();
    }
    // fileLoad is compared, not load: after a parsing error load is kBad while the file itself
    // gave kOk. Comparing load would parse the same bad text and print the same message on every
    // call.
    if (loaded && where == path && now == fileLoad && bytes == raw) return;

    // A new world: what was opened on the old one is gone.
    connections.clear();
    // Contexts hold plain pointers to objects of the world and must go with it. nextHandle is left
    // running, so a handle from the old world is not given out again for something new.
    contexts.clear();
    buffers.clear();
    world.reset();
    path = where;
    raw = bytes;
    load = now;
    fileLoad = now;
    loaded = true;
    if (now == Load::kBad) {
        std::fprintf(stderr, "%s: cannot be read\n", where.c_str());
    } else if (now == Load::kOk) {
        std::string error;
        world = ParseWorld(bytes, error);
        if (!world) {
            std::fprintf(stderr, "%s: %s\n", where.c_str(), error.c_str());
            // fileLoad keeps kOk here, which lets the next call recognise the unchanged file.
            load = Load::kBad;
        }
    }
}

namespace {

constexpr std::size_t kMaxLog = 100000;

// A rule may name a call by either its name or its ordinal.
bool Matches(const std::string& rule, const char* name, const char* ordinal) { return rule == name || rule == ordinal; }

// Counts the call against each rule; the code of the first rule whose turn it is.
std::optional<long> Injected(std::vector<FailRule>& rules, const char* name, const char* ordinal)
{
    std::optional<long> code;
    for (auto& r : rules) {
        if (!Matches(r.call, name, ordinal)) continue;
        // Counting goes on after a code has been found, so that later rules for the same call keep
        // their own count.
        ++r.seen;
        // A rule with nth 2 and times 3 answers calls 2, 3 and 4, then stays silent.
        if (!code && r.seen >= r.nth && r.seen < r.nth + r.times) code = r.code;
    }
    return code;
}

}  // namespace

// The members are initialised in the order of their declaration, so the lock is held before the
// state is touched. Where no world can be used, world_ stays null and result_ keeps kErrNoClient
// or takes the injected code; callers must check world() first.
Call::Call(const char* name, const char* ordinal, std::string arguments)
    : state_(TheState()), lock_(state_.mutex), name_(name), ordinal_(ordinal), arguments_(std::move(arguments))
{
    state_.Refresh();
    if (state_.load != Load::kOk) return;
    std::optional<long> code = Injected(state_.world->failures, name_, ordinal_);
    // Rules set by tests are counted even when a rule of the file has already answered; the file's
    // code wins when both are due.
    if (std::optional<long> test = Injected(state_.failures, name_, ordinal_); !code) code = test;
    if (code) {
        result_ = *code;
        return;
    }
    world_ = state_.world.get();
}

// The body runs before the members are destroyed, so the log is written while the lock is still
// held. What is logged is the last value given to Return, or else the result the constructor left.
// At 100000 records the oldest 50000 are dropped before the new one is added.
Call::~Call()
{
    // A long-running program keeps the newer half when the log grows large.
    if (state_.log.size() >= kMaxLog) state_.log.erase(state_.log.begin(), state_.log.begin() + kMaxLog / 2);
    state_.log.push_back({name_, ordinal_, arguments_, result_});
    if (state_.world && state_.world->logToFile) {
        // The log is for whoever looks; a line it cannot take fails no call.
        file::AppendHostFile(
            machine::Root() / "netware" / "calls.log",
            std::string(name_) + " [" + ordinal_ + "] (" + arguments_ + ") = " + std::to_string(result_) + "\n",
            nullptr);
    }
}

}  // namespace quorvel::netware::detail

namespace quorvel::netware {

using detail::TheState;

// Returns a copy, made before the lock is released. The mutex is not recursive, so neither this
// nor the functions below may be called on a thread while it has a Call alive.
std::vector<CallRecord> CallLog()
{
    std::lock_guard<std::mutex> lock(TheState().mutex);
    return TheState().log;
}

void ClearCallLog()
{
    std::lock_guard<std::mutex> lock(TheState().mutex);
    TheState().log.clear();
}

// Counts what the log still holds, so records dropped by trimming or by ClearCallLog are missing
// from the number.
std::size_t CountCalls(const std::string& call)
{
    std::lock_guard<std::mutex> lock(TheState().mutex);
    std::size_t n = 0;
    for (const auto& r : TheState().log)
        if (r.name == call || r.ordinal == call) ++n;
    return n;
}

// The new rule starts with a count of zero, so nth counts from now on and not from the start of
// the program. Earlier rules stay in force, and the first one due decides the code.
void FailCall(const std::string& call, int nth, long code, int times)
{
    std::lock_guard<std::mutex> lock(TheState().mutex);
    detail::FailRule rule;
    rule.call = call;
    rule.nth = nth;
    rule.code = code;
    rule.times = times;
    TheState().failures.push_back(rule);
}

// Removes the rules added by FailCall; those of the world file belong to the World and stay.
void ClearCallFailures()
{
    std::lock_guard<std::mutex> lock(TheState().mutex);
    TheState().failures.clear();
}

void ResetClient()
{
    auto& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Makes the next call load the file even if its bytes are unchanged, which also sets the
    // counts of the file's own failure rules back to zero.
    s.loaded = false;
    s.world.reset();
    s.raw.clear();
    s.connections.clear();
    s.contexts.clear();
    s.buffers.clear();
    s.log.clear();
    s.failures.clear();
}

}  // namespace quorvel::netware
