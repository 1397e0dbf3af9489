// The NetWare client over the world file: provider, initialisation, connections, bindery.

#include "quorvel/netware/client.h"

#include "quorvel/core/ascii.h"

#include "world.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quorvel::netware {

using detail::Call;
using detail::Format;
using detail::Quote;

namespace {

// Object types are kept in host order in the world and in network order in the calls, so a type
// crosses this swap in either direction: 0x0047 becomes 0x4700 and back. The shift works on a
// promoted int, and the cast drops the bits above 16.
constexpr WORD Swap(WORD v) { return static_cast<WORD>(v << 8 | v >> 8); }

// Shifting the value instead of copying its memory gives network order whatever the host's own
// order: id 16777217 (0x01000001) is written as 01 00 00 01. The caller provides the 4 bytes.
void PutBig32(BYTE* p, DWORD v)
{
    p[0] = static_cast<BYTE>(v >> 24);
    p[1] = static_cast<BYTE>(v >> 16);
    p[2] = static_cast<BYTE>(v >> 8);
    p[3] = static_cast<BYTE>(v);
}

void PutBig16(BYTE* p, WORD v)
{
    p[0] = static_cast<BYTE>(v >> 8);
    p[1] = static_cast<BYTE>(v);
}

// '*' any run, '?' one character; bindery names compare in upper case.
bool Wildcard(const char* pattern, const char* name)
{
    // The end of the pattern matches only the end of the name, so a pattern without '*' must cover
    // the whole name: "PS" does not match "PS1".
    if (!*pattern) return !*name;
    // A '*' is first tried as an empty run, then made to swallow one character and tried again.
    // For "*1" against "PS1" it takes "P" and "S" before the "1" matches. The test of *name stops
    // the recursion at the end of the name.
    if (*pattern == '*') return Wildcard(pattern + 1, name) || (*name && Wildcard(pattern, name + 1));
    if (!*name) return false;
    if (*pattern != '?' && quorvel::ascii::ToUpper(*pattern) != quorvel::ascii::ToUpper(*name)) return false;
    return Wildcard(pattern + 1, name + 1);
}

// The server behind a connection handle, and its connection entry.
struct Target {
    // Callers test only this pointer: it is null for an unknown handle or connection, and whenever
    // it is set, connection is set too.
    detail::Server* server = nullptr;
    detail::Connection* connection = nullptr;
};

// Resolves a handle in two steps on each call: handle to connection reference in the client's
// state, then reference to entry and server in the current world. No pointer into the world is
// kept between calls. The world must be present, so callers check call.world() first.
Target FindTarget(const Call& call, DWORD handle)
{
    auto it = call.state().connections.find(handle);
    if (it == call.state().connections.end()) return {};
    detail::Connection* c = call.world()->FindConnection(it->second.reference);
    if (!c) return {};
    return {call.world()->FindServer(c->server), c};
}

// Accepts 1 to 47 characters, leaving room for the zero in a 48-byte name buffer. The characters
// '*' and '?' are refused because a scan reads them as wildcards. A null name is refused as well,
// so creators need no check of their own.
bool ValidName(const char* name)
{
    return name && *name && std::strlen(name) < kBinderyNameSize && !std::strpbrk(name, "*?");
}

}  // namespace

// ---- Provider and initialisation --------------------------------------------------------

DWORD GetProviderName(DWORD netType, char* buf, DWORD* size)
{
    Call call("GetProviderName", "MPR", Format("0x%08x, %u", netType, size ? *size : 0));
    if (!size) return static_cast<DWORD>(call.Return(ERROR_INVALID_PARAMETER));
    // The arguments are checked before the world, so another network type is answered with
    // ERROR_NOT_SUPPORTED even where no client is installed.
    if (netType != kNetTypeNetware) return static_cast<DWORD>(call.Return(ERROR_NOT_SUPPORTED));
    if (!call.world()) {
        // A null world has three causes, and this query answers with platform codes, so absent and
        // damaged files are told apart here. A file that loaded well but gives no world means a
        // failure was injected, and its code is already in the call.
        switch (call.load()) {
            case detail::Load::kAbsent: return static_cast<DWORD>(call.Return(kErrorNoNetwork));
            case detail::Load::kBad: return static_cast<DWORD>(call.Return(ERROR_BADDB));
            case detail::Load::kOk: return static_cast<DWORD>(call.result());  // injected
        }
    }
    const std::string& provider = call.world()->provider;
    // The count includes the terminating zero: "Novell_NetWare" has 14 characters and needs 15
    // bytes.
    const auto needed = static_cast<DWORD>(provider.size() + 1);
    // A null buffer is a plain size query: it takes the same path as a short one and gets the
    // needed size back. On success *size keeps the caller's value.
    if (!buf || *size < needed) {
        *size = needed;
        return static_cast<DWORD>(call.Return(ERROR_MORE_DATA));
    }
    std::memcpy(buf, provider.c_str(), needed);
    return static_cast<DWORD>(call.Return(ERROR_SUCCESS));
}

int ClientInit(void*, void*)
{
    Call call("ClientInit", "CALWIN32 377", "null, null");
    // Initialisation has a failure value of its own, 0xFFFF, for an absent or damaged world. An
    // injected code must pass through unchanged, hence the test for a file that loaded well.
    if (!call.world()) return static_cast<int>(call.Return(call.load() == detail::Load::kOk ? call.result() : 0xFFFF));
    return static_cast<int>(call.Return(call.world()->clientInit));
}

// ---- Connections ------------------------------------------------------------------------

int ScanConnectionReferences(DWORD* iterator, DWORD* reference)
{
    Call call("ScanConnectionReferences", "CLXWIN32 113", Format("%u", iterator ? *iterator : 0));
    // Without a world the call already holds the code to answer, whether the file is absent or
    // damaged or a failure was injected. Returning here, before any output is written, is what
    // makes an injected failure change nothing. The calls below begin the same way.
    if (!call.world()) return static_cast<int>(call.result());
    if (!iterator || !reference) return static_cast<int>(call.Return(kErrInvalidParameter));
    const auto& list = call.world()->connections;
    // The iterator is a plain index into the world's connection list. With two connections, 0 and
    // 1 give references and move it on, and 2 ends the scan and leaves it at 2.
    if (*iterator >= list.size()) return static_cast<int>(call.Return(kNoMoreEntries));
    *reference = list[*iterator].reference;
    ++*iterator;
    return static_cast<int>(call.Return(0));
}

int GetConnectionInfo(DWORD reference, DWORD kind, DWORD size, void* buffer)
{
    Call call("GetConnectionInfo", "CLXWIN32 115", Format("%d, %u, %u", static_cast<int>(reference), kind, size));
    if (!call.world()) return static_cast<int>(call.result());
    const detail::Connection* c = call.world()->FindConnection(reference);
    // The reference is checked before the buffer and the kind, so an unknown reference gives
    // kErrInvalidConnection even with a null buffer.
    if (!c) return static_cast<int>(call.Return(kErrInvalidConnection));
    if (!buffer) return static_cast<int>(call.Return(kErrInvalidParameter));
    if (kind == kConnInfoServerName) {
        if (size < kServerNameInfoSize) return static_cast<int>(call.Return(kErrBufferTooSmall));
        detail::CopyOut(c->server, static_cast<char*>(buffer), size);
        return static_cast<int>(call.Return(0));
    }
    if (kind == kConnInfoValue) {
        if (size < 4) return static_cast<int>(call.Return(kErrBufferTooSmall));
        // The value is copied as it lies in memory, in host order, unlike the ids and network
        // numbers of the bindery calls.
        std::memcpy(buffer, &c->value, 4);
        return static_cast<int>(call.Return(0));
    }
    return static_cast<int>(call.Return(kErrInvalidParameter));
}

int OpenConnectionByReference(DWORD reference, DWORD openState, DWORD value, DWORD* handle)
{
    Call call("OpenConnectionByReference", "CLXWIN32 102",
              Format("%d, %u, %u", static_cast<int>(reference), openState, value));
    if (!call.world()) return static_cast<int>(call.result());
    if (!handle || (openState != kOpenPublic && openState != kOpenPrivate) || value != 0)
        return static_cast<int>(call.Return(kErrInvalidParameter));
    if (!call.world()->FindConnection(reference)) return static_cast<int>(call.Return(kErrInvalidConnection));
    *handle = call.state().NewHandle();
    // Only the reference is stored under the new handle. Opening one reference twice gives two
    // entries, so closing one handle leaves the other usable.
    call.state().connections[*handle] = {reference};
    return static_cast<int>(call.Return(0));
}

int CloseConnection(DWORD handle)
{
    Call call("CloseConnection", "CLXWIN32 103", Format("0x%x", handle));
    if (!call.world()) return static_cast<int>(call.result());
    // erase returns the number of entries removed, so 0 means the handle was never open or is
    // already closed.
    if (!call.state().connections.erase(handle)) return static_cast<int>(call.Return(kErrInvalidConnection));
    return static_cast<int>(call.Return(0));
}

// ---- Bindery ----------------------------------------------------------------------------

int ScanBinderyObjects(DWORD connection, const char* pattern, WORD type, DWORD* objectId, char* name, WORD* foundType,
                       BYTE* hasProperties)
{
    Call call("ScanBinderyObjects", "CALWIN32 27",
              Format("0x%x, %s, 0x%04x, 0x%x", connection, Quote(pattern).c_str(), type, objectId ? *objectId : 0));
    if (!call.world()) return static_cast<int>(call.result());
    Target t = FindTarget(call, connection);
    if (!t.server) return static_cast<int>(call.Return(kErrInvalidConnection));
    if (!pattern || !objectId || !name) return static_cast<int>(call.Return(kErrInvalidParameter));
    const detail::BinderyObject* best = nullptr;
    for (const auto& o : t.server->objects) {
        // The start value is the largest DWORD, so it must bypass the comparison; otherwise no id
        // would be greater and the first scan would find nothing.
        if (*objectId != kScanFromStart && o.id <= *objectId) continue;
        if (type != kObjectTypeAny && o.type != Swap(type)) continue;
        if (!Wildcard(pattern, o.name.c_str())) continue;
        // The object list need not be in id order, so each step picks the smallest matching id
        // above the last one. With ids 5, 2 and 9 and *objectId 2, the answer is 5. At the end of
        // the scan *objectId and the outputs stay untouched.
        if (!best || o.id < best->id) best = &o;
    }
    if (!best) return static_cast<int>(call.Return(kErrNoSuchObject));
    detail::CopyOut(best->name, name, kBinderyNameSize);
    *objectId = best->id;
    if (foundType) *foundType = Swap(best->type);
    if (hasProperties) *hasProperties = best->properties.empty() ? 0 : 0xFF;
    return static_cast<int>(call.Return(0));
}

int ReadBinderyProperty(DWORD connection, const char* object, WORD type, const char* property, BYTE segment,
                        BYTE* value, BYTE* more, BYTE* flags)
{
    Call call(
        "ReadBinderyProperty", "CALWIN32 19",
        Format("0x%x, %s, 0x%04x, %s, %u", connection, Quote(object).c_str(), type, Quote(property).c_str(), segment));
    if (!call.world()) return static_cast<int>(call.result());
    Target t = FindTarget(call, connection);
    if (!t.server) return static_cast<int>(call.Return(kErrInvalidConnection));
    if (!object || !property || !value || segment == 0) return static_cast<int>(call.Return(kErrInvalidParameter));
    const detail::BinderyObject* o = t.server->Find(object, Swap(type));
    if (!o) return static_cast<int>(call.Return(kErrNoSuchObject));
    // Property names are looked up in upper case, so the caller may write them in any case.
    auto p = o->properties.find(detail::Upper(property));
    if (p == o->properties.end()) return static_cast<int>(call.Return(kErrNoSuchProperty));
    std::vector<BYTE> bytes;
    // A set is flattened into the same byte form as an item, 4 bytes for each member, so that one
    // piece of segment arithmetic serves both.
    if (p->second.isSet) {
        for (DWORD id : p->second.members) {
            BYTE b[4];
            PutBig32(b, id);
            bytes.insert(bytes.end(), b, b + 4);
        }
    } else {
        bytes = p->second.item;
    }
    // Rounds up to whole segments: 33 members make 132 bytes and so 2 segments. The minimum of 1
    // lets an empty property be read as one segment of zeros instead of failing.
    const std::size_t segments =
        std::max<std::size_t>(1, (bytes.size() + kPropertySegmentSize - 1) / kPropertySegmentSize);
    if (segment > segments) return static_cast<int>(call.Return(kErrNoSuchSegment));
    // The whole segment is cleared first, so the bytes after a short last part are zero. The value
    // buffer must therefore hold 128 bytes however short the property is.
    std::memset(value, 0, kPropertySegmentSize);
    const std::size_t from = (segment - 1u) * kPropertySegmentSize;
    // For 132 bytes, segment 2 starts at 128 and copies 4. Capping from at the size keeps the
    // unsigned subtraction from wrapping, and an empty property gives 0 and skips the copy.
    const std::size_t n = std::min<std::size_t>(kPropertySegmentSize, bytes.size() - std::min(from, bytes.size()));
    if (n) std::memcpy(value, bytes.data() + from, n);
    if (more) *more = segment < segments ? 0xFF : 0;
    if (flags) *flags = p->second.isSet ? kPropertySet : kPropertyItem;
    return static_cast<int>(call.Return(0));
}

int GetKnownNetworks(DWORD connection, DWORD startIndex, KnownNetworks* reply)
{
    Call call("GetKnownNetworks", "CALWIN32 490", Format("0x%x, %u", connection, startIndex));
    if (!call.world()) return static_cast<int>(call.result());
    Target t = FindTarget(call, connection);
    if (!t.server) return static_cast<int>(call.Return(kErrInvalidConnection));
    if (!reply) return static_cast<int>(call.Return(kErrInvalidParameter));
    const auto& nets = t.server->networks;
    if (startIndex >= nets.size()) return static_cast<int>(call.Return(kNoMoreEntries));
    // Clearing the reply also sets count to 0, which the loop below relies on, and leaves the last
    // 4 bytes of each entry zero.
    std::memset(reply, 0, sizeof *reply);
    // A caller goes on at startIndex plus count. With 20 networks, index 0 gives 16 entries, index
    // 16 gives 4, and index 20 is answered with kNoMoreEntries above.
    for (std::size_t i = startIndex; i < nets.size() && reply->count < kKnownNetworksPerReply; ++i) {
        BYTE* e = reply->entries[reply->count++];
        PutBig32(e, nets[i].number);
        PutBig16(e + 4, nets[i].hops);
        PutBig16(e + 6, nets[i].ticks);
    }
    return static_cast<int>(call.Return(0));
}

namespace {

// The set property of an object and the member's id, for the two set calls.
struct SetMember {
    // When this is not 0 it is the code to answer, and set is null; callers must test it before
    // using set.
    int rc = 0;
    detail::Property* set = nullptr;
    DWORD member = 0;
};

// Both types come in network order and are swapped for the lookup. The member must itself be an
// object of the server, so an unknown name gives kErrNoSuchObject, not kErrNotMember. The set
// pointer leads into the server's object, so a removal through it changes the world directly.
SetMember FindSetMember(detail::Server& server, const char* object, WORD type, const char* property, const char* member,
                        WORD memberType)
{
    if (!object || !property || !member) return {kErrInvalidParameter, nullptr, 0};
    detail::BinderyObject* o = server.Find(object, Swap(type));
    if (!o) return {kErrNoSuchObject, nullptr, 0};
    auto p = o->properties.find(detail::Upper(property));
    if (p == o->properties.end()) return {kErrNoSuchProperty, nullptr, 0};
    if (!p->second.isSet) return {kErrInvalidParameter, nullptr, 0};
    const detail::BinderyObject* m = server.Find(member, Swap(memberType));
    if (!m) return {kErrNoSuchObject, nullptr, 0};
    return {0, &p->second, m->id};
}

}  // namespace

int IsBinderySetMember(DWORD connection, const char* object, WORD type, const char* property, const char* member,
                       WORD memberType)
{
    Call call("IsBinderySetMember", "CALWIN32 23",
              Format("0x%x, %s, 0x%04x, %s, %s, 0x%04x", connection, Quote(object).c_str(), type,
                     Quote(property).c_str(), Quote(member).c_str(), memberType));
    if (!call.world()) return static_cast<int>(call.result());
    Target t = FindTarget(call, connection);
    if (!t.server) return static_cast<int>(call.Return(kErrInvalidConnection));
    SetMember s = FindSetMember(*t.server, object, type, property, member, memberType);
    if (s.rc) return static_cast<int>(call.Return(s.rc));
    const auto& ids = s.set->members;
    return static_cast<int>(call.Return(std::find(ids.begin(), ids.end(), s.member) != ids.end() ? 0 : kErrNotMember));
}

int RemoveBinderySetMember(DWORD connection, const char* object, WORD type, const char* property, const char* member,
                           WORD memberType)
{
    Call call("RemoveBinderySetMember", "CALWIN32 22",
              Format("0x%x, %s, 0x%04x, %s, %s, 0x%04x", connection, Quote(object).c_str(), type,
                     Quote(property).c_str(), Quote(member).c_str(), memberType));
    if (!call.world()) return static_cast<int>(call.result());
    Target t = FindTarget(call, connection);
    if (!t.server) return static_cast<int>(call.Return(kErrInvalidConnection));
    // Rights are checked before the names, so a connection without them gets kErrNoRights even for
    // an object that does not exist. IsBinderySetMember only reads and asks for no rights.
    if (!t.connection->manageQueues) return static_cast<int>(call.Return(kErrNoRights));
    SetMember s = FindSetMember(*t.server, object, type, property, member, memberType);
    if (s.rc) return static_cast<int>(call.Return(s.rc));
    auto& ids = s.set->members;
    auto it = std::find(ids.begin(), ids.end(), s.member);
    if (it == ids.end()) return static_cast<int>(call.Return(kErrNotMember));
    ids.erase(it);
    return static_cast<int>(call.Return(0));
}

int CheckQueueRights(DWORD connection)
{
    Call call("CheckQueueRights", "CALWIN32 332", Format("0x%x", connection));
    if (!call.world()) return static_cast<int>(call.result());
    Target t = FindTarget(call, connection);
    if (!t.server) return static_cast<int>(call.Return(kErrInvalidConnection));
    return static_cast<int>(call.Return(t.connection->manageQueues ? 0 : kErrNoRights));
}

// ---- Print services on the bindery ------------------------------------------------------

namespace detail {

// Like the other functions of this section, it returns its code to the caller instead of recording
// it with call.Return, and it needs a world to be present. Types are written here in host order,
// so 0x0007 is the kObjectTypePrintServer of the calls and needs no swap.
int BinderyCreatePrintServer(const Call& call, DWORD target, const char* name)
{
    Target t = FindTarget(call, target);
    if (!t.server) return kErrInvalidConnection;
    if (!ValidName(name)) return kErrIllegalName;
    if (!t.connection->manageQueues) return kErrNoRights;
    if (t.server->Find(name, 0x0007)) return kErrObjectExists;
    BinderyObject o;
    // The id comes from the server's running counter, which moves on only after the checks above
    // have passed, so a refused creation uses up no id.
    o.id = t.server->nextId++;
    o.name = Upper(name);
    o.type = 0x0007;
    t.server->objects.push_back(std::move(o));
    return 0;
}

int BinderyCreateQueue(const Call& call, DWORD target, const char* name, const char* volume)
{
    Target t = FindTarget(call, target);
    if (!t.server) return kErrInvalidConnection;
    if (volume && *volume) return kErrInvalidParameter;
    if (!ValidName(name)) return kErrIllegalName;
    if (!t.connection->manageQueues) return kErrNoRights;
    if (t.server->Find(name, 0x0003)) return kErrObjectExists;
    BinderyObject o;
    o.id = t.server->nextId++;
    o.name = Upper(name);
    o.type = 0x0003;
    // A new queue gets its empty server set at once, so reading Q_SERVERS or testing a member
    // finds a set property instead of failing with kErrNoSuchProperty.
    o.properties["Q_SERVERS"].isSet = true;
    t.server->objects.push_back(std::move(o));
    return 0;
}

int BinderyDeleteQueue(const Call& call, DWORD target, const char* name)
{
    Target t = FindTarget(call, target);
    if (!t.server) return kErrInvalidConnection;
    if (!name) return kErrInvalidParameter;
    BinderyObject* q = t.server->Find(name, 0x0003);
    if (!q) return kErrNoSuchObject;
    if (!t.connection->manageQueues) return kErrNoRights;
    // The id is saved first because erasing shifts the objects in the vector, after which q no
    // longer points at the queue.
    const DWORD id = q->id;
    auto& objects = t.server->objects;
    objects.erase(objects.begin() + (q - objects.data()));
    // The queue's id is taken out of the member lists of the server's remaining objects, so no set
    // keeps an id that leads to no object.
    for (auto& o : objects)
        for (auto& [key, p] : o.properties) std::erase(p.members, id);
    return 0;
}

int BinderyAttachQueueServer(const Call& call, DWORD target, const char* queue, const char* printServer)
{
    Target t = FindTarget(call, target);
    if (!t.server) return kErrInvalidConnection;
    if (!queue || !printServer) return kErrInvalidParameter;
    BinderyObject* q = t.server->Find(queue, 0x0003);
    // Only type 0x0007 is accepted; an object known solely under the advertising type 0x0047 is
    // not found here.
    const BinderyObject* ps = t.server->Find(printServer, 0x0007);
    if (!q || !ps) return kErrNoSuchObject;
    if (!t.connection->manageQueues) return kErrNoRights;
    // Indexing creates the property when the queue has none, as may happen with a queue from the
    // world file, and the next line marks it as a set. Neither step adds an object, so q and ps
    // stay valid.
    Property& set = q->properties["Q_SERVERS"];
    set.isSet = true;
    if (std::find(set.members.begin(), set.members.end(), ps->id) != set.members.end()) return kErrMemberExists;
    set.members.push_back(ps->id);
    return 0;
}

// The bindery's print queues in id order, for the queue scan.
int BinderyQueueAt(const Call& call, DWORD target, DWORD index, std::string& name)
{
    Target t = FindTarget(call, target);
    if (!t.server) return kErrInvalidConnection;
    std::vector<const BinderyObject*> queues;
    for (const auto& o : t.server->objects)
        if (o.type == 0x0003) queues.push_back(&o);
    // The list is rebuilt and sorted on each call, and index is a position in it, not an id: for
    // queues with ids 9 and 4, index 0 gives the one with id 4.
    std::sort(queues.begin(), queues.end(), [](auto* a, auto* b) { return a->id < b->id; });
    if (index >= queues.size()) return kNoMoreEntries;
    name = queues[index]->name;
    return 0;
}

}  // namespace detail

}  // namespace quorvel::netware
