// Directory contexts, names and listings over the world's trees.

#include "quorvel/core/ascii.h"
#include "quorvel/netware/client.h"

#include "world.h"

#include <cctype>
#include <cstring>

namespace quorvel::netware {

using detail::Call;
using detail::Format;
using detail::NdsObject;
using detail::Quote;

namespace detail {

namespace {

// Limit for the complete name, applied at the end of Resolve. A short relative name can fail
// because of its container: below a container whose full name has 250 characters, "CN=Q1" makes 5
// + 1 + 250 = 256 and passes, while "CN=Q12" makes 257 and is refused.
constexpr std::size_t kMaxFullName = 256;

// One piece of a dotted name. In the parts that Split stores, the value is never empty and a given
// tag is CN, OU or O.
struct Part {
    std::string tag;  // upper case; empty when not given
    std::string value;
};

// "CN=Q1.OU=SALES" or "Q1.SALES" into its parts, leaf first; false for a malformed name.
bool Split(const std::string& name, std::vector<Part>& parts, bool& absolute)
{
    // The leading dot is skipped here, so it does not count as an empty part. A lone "." still
    // fails, because nothing follows it.
    absolute = !name.empty() && name[0] == '.';
    std::size_t start = absolute ? 1 : 0;
    for (;;) {
        // For "CN=Q1.OU=SALES" the first dot is at 5, which gives {CN, Q1}; the next round starts
        // at 6, finds no dot and gives {OU, SALES}.
        const std::size_t dot = name.find('.', start);
        std::string text = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        Part part;
        // Only the first '=' separates tag and value; a second one stays in the value and is
        // refused below. "=Q1" fails too, since an '=' with no tag in front is not the same as an
        // untyped part.
        if (const auto eq = text.find('='); eq != std::string::npos) {
            part.tag = Upper(text.substr(0, eq));
            part.value = text.substr(eq + 1);
            if (part.tag != "CN" && part.tag != "OU" && part.tag != "O") return false;
        } else {
            part.value = text;
        }
        // The empty check also catches doubled and trailing dots: "Q1." leaves an empty last part.
        if (part.value.empty() || part.value.find_first_of("=+") != std::string::npos) return false;
        parts.push_back(part);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return true;
}

// Carries just an error code, so callers must look at rc before they use any other field.
Resolved Failed(int rc)
{
    Resolved r;
    r.rc = rc;
    return r;
}

}  // namespace

// Gives the container that the context's names are relative to. rc is written on every path, so a
// caller may test it and ignore the pointer, as EndPrinterScan does.
NdsObject* NameContext(const Call& call, DWORD context, int& rc)
{
    auto it = call.state().contexts.find(context);
    if (it == call.state().contexts.end()) {
        rc = kErrBadHandle;
        return nullptr;
    }
    // The context keeps its tree by name, so the tree is looked up again on each call.
    Tree* tree = call.world()->FindTree(it->second.tree);
    if (!tree) {
        rc = kErrNoSuchTree;
        return nullptr;
    }
    rc = 0;
    // A null name context stands for the root of the tree.
    return it->second.nameContext ? it->second.nameContext : tree->root.get();
}

// With rc 0 there are three outcomes. The object exists: object and full are set. Only the leaf is
// missing: parent, leaf and full are set. More is missing: only full describes the name. Callers
// that need an existing object must therefore test object as well as rc.
Resolved Resolve(const Call& call, DWORD context, const char* name)
{
    Resolved r;
    auto it = call.state().contexts.find(context);
    if (it == call.state().contexts.end()) return Failed(kErrBadHandle);
    const Context& ctx = it->second;
    r.tree = call.world()->FindTree(ctx.tree);
    if (!r.tree) return Failed(kErrNoSuchTree);
    if (!name) return Failed(kErrInvalidParameter);
    NdsObject* root = r.tree->root.get();
    NdsObject* base = ctx.nameContext ? ctx.nameContext : root;
    const std::string text = name;
    // Both special names are handled before Split, which would refuse the empty one and take
    // "[Root]" for an ordinary untyped part.
    if (text.empty() || EqualNoCase(text, "[Root]")) {
        r.object = text.empty() ? base : root;
        r.full = r.object->FullName();
        return r;
    }
    std::vector<Part> parts;
    bool absolute = false;
    if (!Split(text, parts, absolute)) return Failed(kErrIllegalDsName);
    // A leading dot, or a context without kContextCanonicalize, makes the name count from the
    // root. With the name context OU=SALES.O=ACME, "Q1" is looked up in SALES but ".Q1" directly
    // below the root.
    NdsObject* node = (absolute || !(ctx.flags & kContextCanonicalize)) ? root : base;
    // Walk from the top part down as far as the objects exist.
    std::size_t missing = parts.size();  // parts[0 .. missing) do not exist
    // The topmost part is last in the list, so the loop runs backwards. For Q1.SALES.ACME with
    // only ACME present, i = 2 succeeds and sets missing to 2, then i = 1 fails and leaves it at
    // 2: parts 0 and 1 do not exist.
    for (std::size_t i = parts.size(); i-- > 0;) {
        // An object that is not a container ends the walk just like a missing child.
        NdsObject* child = node->IsContainer() ? node->Child(parts[i].value, parts[i].tag) : nullptr;
        if (!child) {
            missing = i + 1;
            break;
        }
        node = child;
        missing = i;
    }
    // An existing object gives its own full name, so the caller's spelling and missing tags do not
    // reach the result.
    if (missing == 0) {
        r.object = node;
        r.full = node->FullName();
    } else {
        std::string full;
        // Untyped missing parts get a default tag, CN for the leaf and OU above it: "Q1.SALES"
        // with neither present becomes "CN=Q1.OU=SALES". An O is used only when the caller wrote
        // it.
        for (std::size_t i = 0; i < missing; ++i) {
            const std::string tag = !parts[i].tag.empty() ? parts[i].tag : i == 0 ? "CN" : "OU";
            full += (i ? "." : "") + tag + "=" + parts[i].value;
        }
        // The root adds nothing to a name, so there is nothing to join when the walk stopped
        // there.
        if (node != root) full += "." + node->FullName();
        r.full = full;
        // Creating an object needs exactly this case. When a container in between is missing,
        // parent stays unset and CreateLeaf in print.cpp answers kErrNoSuchEntry.
        if (missing == 1 && node->IsContainer()) {
            r.parent = node;
            r.leaf = parts[0].value;
        }
    }
    if (r.full.size() > kMaxFullName) return Failed(kErrIllegalDsName);
    return r;
}

}  // namespace detail

namespace {

int Done(Call& call, int rc) { return static_cast<int>(call.Return(rc)); }

}  // namespace

int CreateContext(DWORD* context)
{
    Call call("CreateContext", "NETWIN32 1160", "");
    // Without a world the Call already holds the result to return, and no handle or tree may be
    // touched. Each public function in this file starts with this check.
    if (!call.world()) return static_cast<int>(call.result());
    // Checked before a handle is taken, so a failing call uses none up.
    if (!context) return Done(call, kErrInvalidParameter);
    *context = call.state().NewHandle();
    // The new context starts in the default tree; its other fields keep the initial values of the
    // type.
    detail::Context ctx;
    ctx.tree = call.world()->defaultTree;
    call.state().contexts[*context] = ctx;
    return Done(call, 0);
}

// The two contexts are independent afterwards: setting a value in one does not change the other.
int DuplicateContext(DWORD source, DWORD* context)
{
    Call call("DuplicateContext", "NETWIN32 1161", Format("0x%x", source));
    if (!call.world()) return static_cast<int>(call.result());
    auto it = call.state().contexts.find(source);
    if (it == call.state().contexts.end()) return Done(call, kErrBadHandle);
    if (!context) return Done(call, kErrInvalidParameter);
    // Copied before the map grows, so the source is not read through an iterator while a new entry
    // is being inserted.
    const detail::Context copy = it->second;
    *context = call.state().NewHandle();
    call.state().contexts[*context] = copy;
    return Done(call, 0);
}

int FreeContext(DWORD context)
{
    Call call("FreeContext", "NETWIN32 1002", Format("0x%x", context));
    if (!call.world()) return static_cast<int>(call.result());
    // erase returns the number of entries removed, so freeing the same handle twice gives
    // kErrBadHandle the second time.
    return Done(call, call.state().contexts.erase(context) ? 0 : kErrBadHandle);
}

// The key decides what value points to: a DWORD for the flags, a character buffer of size bytes
// for the two names.
int GetContextValue(DWORD context, DWORD key, void* value, DWORD size)
{
    Call call("GetContextValue", "NETWIN32 1003", Format("0x%x, %u, %u", context, key, size));
    if (!call.world()) return static_cast<int>(call.result());
    auto it = call.state().contexts.find(context);
    if (it == call.state().contexts.end()) return Done(call, kErrBadHandle);
    if (!value) return Done(call, kErrInvalidParameter);
    const detail::Context& ctx = it->second;
    switch (key) {
        case kContextFlags:
            if (size < sizeof(DWORD)) return Done(call, kErrBufferTooSmall);
            // Copied as bytes because the caller's buffer need not be aligned for a DWORD.
            std::memcpy(value, &ctx.flags, sizeof(DWORD));
            return Done(call, 0);
        case kContextNameContext:
            // The root is reported as "[Root]", a text that Resolve accepts, so the result can be
            // given back to SetContextValue.
            return Done(call, detail::CopyOut(ctx.nameContext ? ctx.nameContext->FullName() : "[Root]",
                                              static_cast<char*>(value), size)
                                  ? 0
                                  : kErrBufferTooSmall);
        case kContextTreeName:
            return Done(call, detail::CopyOut(ctx.tree, static_cast<char*>(value), size) ? 0 : kErrBufferTooSmall);
        default: return Done(call, kErrInvalidParameter);
    }
}

int SetContextValue(DWORD context, DWORD key, const void* value)
{
    // The text for the Call is built before the handle and key are checked, so value must already
    // fit the key: a DWORD for kContextFlags, a terminated string for every other key.
    std::string shown = !value                 ? "null"
                        : key == kContextFlags ? Format("0x%x", *static_cast<const DWORD*>(value))
                                               : Quote(static_cast<const char*>(value));
    Call call("SetContextValue", "NETWIN32 1004", Format("0x%x, %u, %s", context, key, shown.c_str()));
    if (!call.world()) return static_cast<int>(call.result());
    auto it = call.state().contexts.find(context);
    if (it == call.state().contexts.end()) return Done(call, kErrBadHandle);
    if (!value) return Done(call, kErrInvalidParameter);
    detail::Context& ctx = it->second;
    switch (key) {
        case kContextFlags: ctx.flags = *static_cast<const DWORD*>(value); return Done(call, 0);
        case kContextTreeName: {
            const detail::Tree* tree = call.world()->FindTree(static_cast<const char*>(value));
            if (!tree) return Done(call, kErrNoSuchTree);
            // Stores the tree's own spelling of its name. The old name context is an object of the
            // previous tree, so it is dropped and the context moves to the root of the new one.
            ctx.tree = tree->name;
            ctx.nameContext = nullptr;
            return Done(call, 0);
        }
        case kContextNameContext: {
            // A name context is always a full name.
            const DWORD flags = ctx.flags;
            // Resolve looks the context up by handle, so the flag has to be cleared in the stored
            // context, not in a copy. Names then count from the root instead of the current name
            // context. An empty name is the exception: it still gives the current one, which
            // leaves the context where it was.
            ctx.flags &= ~kContextCanonicalize;
            detail::Resolved r = detail::Resolve(call, context, static_cast<const char*>(value));
            // Put back before the result is examined, so the error returns below also leave the
            // flags as they were.
            ctx.flags = flags;
            if (r.rc) return Done(call, r.rc);
            if (!r.object || !r.object->IsContainer()) return Done(call, kErrNoSuchEntry);
            // The object without a parent is the root, which is stored as null, the form
            // NameContext and Resolve expect.
            ctx.nameContext = r.object->parent ? r.object : nullptr;
            return Done(call, 0);
        }
        default: return Done(call, kErrInvalidParameter);
    }
}

// Success says that the name is well formed, not that the object exists, since Resolve also builds
// full names for missing objects.
int CanonicalizeName(DWORD context, const char* name, char* fullName, DWORD size)
{
    Call call("CanonicalizeName", "NETWIN32 1031", Format("0x%x, %s, %u", context, Quote(name).c_str(), size));
    if (!call.world()) return static_cast<int>(call.result());
    detail::Resolved r = detail::Resolve(call, context, name);
    if (r.rc) return Done(call, r.rc);
    // The buffer must have the full kFullNameSize even for a short name. Name errors are reported
    // first.
    if (size < kFullNameSize || !detail::CopyOut(r.full, fullName, size)) return Done(call, kErrBufferTooSmall);
    return Done(call, 0);
}

int ScanTreeNames(DWORD context, DWORD* count, char** names)
{
    Call call("ScanTreeNames", "NETWIN32 1167",
              Format("0x%x, %u, %s", context, count ? *count : 0, names ? "buffers" : "null"));
    if (!call.world()) return static_cast<int>(call.result());
    if (!call.state().contexts.count(context)) return Done(call, kErrBadHandle);
    if (!count) return Done(call, kErrInvalidParameter);
    const auto& trees = call.world()->trees;
    // A zero count or no buffers asks only for the number of trees; a caller can then allocate and
    // call again.
    if (*count == 0 || !names) {
        *count = static_cast<DWORD>(trees.size());
        return Done(call, 0);
    }
    DWORD filled = 0;
    // Stops at the smaller of the two numbers: room for 2 with 5 trees fills 2, room for 10 with 3
    // trees fills 3 and sets the count to 3. Each call starts again at the first tree.
    for (; filled < *count && filled < trees.size(); ++filled) {
        // Buffers before the null one are already filled, but *count keeps the caller's number.
        if (!names[filled]) return Done(call, kErrInvalidParameter);
        // The whole buffer is cleared, so each one must have at least kTreeNameSize bytes.
        std::memset(names[filled], 0, kTreeNameSize);
        detail::CopyOut(trees[filled].name, names[filled], kTreeNameSize);
    }
    *count = filled;
    return Done(call, 0);
}

int AllocateResultBuffer(DWORD size, DWORD* buffer)
{
    Call call("AllocateResultBuffer", "NETWIN32 1006", Format("%u", size));
    if (!call.world()) return static_cast<int>(call.result());
    // Both limits are allowed. After the 16-byte header the smallest buffer has 48 bytes, enough
    // for one name of 19 characters: 8 + 2 * 20 = 48.
    if (!buffer || size < 64 || size > 65536) return Done(call, kErrInvalidParameter);
    *buffer = call.state().NewHandle();
    // Indexing the map creates the buffer. The size is a budget that Fill counts against, and the
    // entries stay empty until a list call.
    call.state().buffers[*buffer].size = size;
    return Done(call, 0);
}

int FreeResultBuffer(DWORD buffer)
{
    Call call("FreeResultBuffer", "NETWIN32 1007", Format("0x%x", buffer));
    if (!call.world()) return static_cast<int>(call.result());
    return Done(call, call.state().buffers.erase(buffer) ? 0 : kErrBadHandle);
}

namespace {

// Fills the buffer with the next part of the candidates: a part costs a 16-byte header and
// each entry 8 bytes and its name in 16-bit characters.
int Fill(detail::ResultBuffer& buffer, const std::vector<const NdsObject*>& candidates, DWORD* iterator)
{
    // The iterator is the index of the first candidate not yet returned. kListFromStart both
    // begins a listing and, on return, says that it is complete, so a caller repeats the call
    // until it sees that value.
    std::size_t index = *iterator == kListFromStart ? 0 : *iterator;
    // An index equal to the size is accepted and gives an empty, complete part.
    if (index > candidates.size()) return kErrInvalidParameter;
    // A new part replaces the old one and rewinds the reading position, so names must be read
    // before the next list call. A bad iterator returns earlier and leaves the buffer unchanged.
    buffer.entries.clear();
    buffer.next = 0;
    std::size_t used = 16;
    for (; index < candidates.size(); ++index) {
        // "SALES" costs 8 + 2 * 6 = 20. In a 64-byte buffer two such names bring used to 56; a
        // third would need 76 and waits for the next part.
        const std::size_t cost = 8 + 2 * (candidates[index]->name.size() + 1);
        if (used + cost > buffer.size) break;
        used += cost;
        buffer.entries.push_back(candidates[index]->name);
    }
    // Not even one name fits. Success with an unchanged iterator would make the caller repeat the
    // same call forever.
    if (buffer.entries.empty() && index < candidates.size()) return kErrBufferTooSmall;
    *iterator = index == candidates.size() ? kListFromStart : static_cast<DWORD>(index);
    return 0;
}

// Compares the whole name, ignoring ASCII case. '*' stands for any run of characters, also an
// empty one; every other character, '?' included, stands for itself.
bool Matches(const char* pattern, const char* name)
{
    if (!*pattern) return !*name;
    // First lets '*' match nothing, then lets it take one character and tries again. For "Q*1" and
    // "Q21" the rest "1" fails against "21", '*' takes the 2, and "1" matches.
    if (*pattern == '*') return Matches(pattern + 1, name) || (*name && Matches(pattern, name + 1));
    if (!*name || quorvel::ascii::ToUpper(*pattern) != quorvel::ascii::ToUpper(*name)) return false;
    return Matches(pattern + 1, name + 1);
}

}  // namespace

int ListContainers(DWORD context, const char* name, DWORD* iterator, DWORD buffer)
{
    Call call("ListContainers", "NETWIN32 1146",
              Format("0x%x, %s, 0x%x, 0x%x", context, Quote(name).c_str(), iterator ? *iterator : 0, buffer));
    if (!call.world()) return static_cast<int>(call.result());
    detail::Resolved r = detail::Resolve(call, context, name);
    if (r.rc) return Done(call, r.rc);
    auto b = call.state().buffers.find(buffer);
    if (b == call.state().buffers.end()) return Done(call, kErrBadHandle);
    if (!iterator) return Done(call, kErrInvalidParameter);
    // Resolve reports a well-formed name of a missing object as success, so the object is tested
    // here.
    if (!r.object || !r.object->IsContainer()) return Done(call, kErrNoSuchEntry);
    std::vector<const NdsObject*> candidates;
    // Only direct children are listed. The candidates are collected anew on each call and the
    // iterator counts positions among them, so removing a child between calls shifts the ones
    // behind it.
    for (const auto& c : r.object->children)
        if (c->IsContainer()) candidates.push_back(c.get());
    return Done(call, Fill(b->second, candidates, iterator));
}

int ListByClass(DWORD context, const char* name, const char* className, const char* subordinate, DWORD* iterator,
                DWORD buffer)
{
    Call call("ListByClass", "NETWIN32 1141",
              Format("0x%x, %s, %s, %s, 0x%x, 0x%x", context, Quote(name).c_str(), Quote(className).c_str(),
                     Quote(subordinate).c_str(), iterator ? *iterator : 0, buffer));
    if (!call.world()) return static_cast<int>(call.result());
    detail::Resolved r = detail::Resolve(call, context, name);
    if (r.rc) return Done(call, r.rc);
    auto b = call.state().buffers.find(buffer);
    if (b == call.state().buffers.end()) return Done(call, kErrBadHandle);
    if (!iterator || !className) return Done(call, kErrInvalidParameter);
    if (!r.object || !r.object->IsContainer()) return Done(call, kErrNoSuchEntry);
    // The class is compared without regard to case. A null or empty subordinate pattern takes
    // every name.
    std::vector<const NdsObject*> candidates;
    for (const auto& c : r.object->children)
        if (detail::EqualNoCase(c->cls, className) &&
            (!subordinate || !*subordinate || Matches(subordinate, c->name.c_str())))
            candidates.push_back(c.get());
    return Done(call, Fill(b->second, candidates, iterator));
}

int GetEntryCount(DWORD buffer, DWORD* count)
{
    Call call("GetEntryCount", "NETWIN32 1011", Format("0x%x", buffer));
    if (!call.world()) return static_cast<int>(call.result());
    auto b = call.state().buffers.find(buffer);
    if (b == call.state().buffers.end()) return Done(call, kErrBadHandle);
    if (!count) return Done(call, kErrInvalidParameter);
    *count = static_cast<DWORD>(b->second.entries.size());
    return Done(call, 0);
}

int GetNextEntryName(DWORD buffer, char* name, DWORD size)
{
    Call call("GetNextEntryName", "NETWIN32 1014", Format("0x%x, %u", buffer, size));
    if (!call.world()) return static_cast<int>(call.result());
    auto b = call.state().buffers.find(buffer);
    if (b == call.state().buffers.end()) return Done(call, kErrBadHandle);
    detail::ResultBuffer& rb = b->second;
    // Also the answer for a buffer that no list call has filled yet.
    if (rb.next >= rb.entries.size()) return Done(call, kNoMoreEntries);
    if (!detail::CopyOut(rb.entries[rb.next], name, size)) return Done(call, kErrBufferTooSmall);
    // Moves on only after a successful copy, so a call that failed with kErrBufferTooSmall can be
    // repeated with a larger buffer for the same name.
    ++rb.next;
    return Done(call, 0);
}

}  // namespace quorvel::netware
