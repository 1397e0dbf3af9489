// Print services: print servers, printers and queues, in the bindery or the directory.

#include "quorvel/netware/client.h"

#include "world.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace quorvel::netware {

using detail::Call;
using detail::Format;
using detail::NdsObject;
using detail::Quote;

namespace {

int Done(Call& call, int rc) { return static_cast<int>(call.Return(rc)); }

// Text for the Call only. An unknown kind is shown as "?" here and refused later by the function
// itself.
const char* KindName(DWORD kind) { return kind == kBindery ? "bindery" : kind == kDirectory ? "directory" : "?"; }

// An object of a class that must exist.
int Existing(const Call& call, DWORD context, const char* name, const char* cls, NdsObject*& object)
{
    detail::Resolved r = detail::Resolve(call, context, name);
    if (r.rc) return r.rc;
    // A missing object and one of another class give the same error. The class must match exactly,
    // case included.
    if (!r.object || r.object->cls != cls) return kErrNoSuchEntry;
    // Written only on success, so callers must not use it after an error.
    object = r.object;
    return 0;
}

// Makes a leaf object in the directory: kErrNoAccess in a read-only part of the tree,
// kErrEntryExists when the name is taken.
int CreateLeaf(const Call& call, DWORD context, const char* name, const char* cls, NdsObject*& created)
{
    // Resolve does the lookup and also names the parent when just the leaf is missing; both are
    // needed here.
    detail::Resolved r = detail::Resolve(call, context, name);
    if (r.rc) return r.rc;
    if (r.object) {
        // The existing object is handed out although the call fails, because CreatePrinter still
        // needs it to attach the printer.
        created = r.object;
        // Read-only wins over taken: an existing object in a read-only part gives kErrNoAccess.
        return r.object->Denied() ? kErrNoAccess : kErrEntryExists;
    }
    // No parent means that more than the leaf is missing, as for "Q1.SALES" when SALES does not
    // exist. Containers are not created on the way.
    if (!r.parent) return kErrNoSuchEntry;
    if (r.parent->Denied()) return kErrNoAccess;
    auto o = std::make_unique<NdsObject>();
    // The leaf is the bare value without its tag; the full name is built from the parents when it
    // is asked for.
    o->name = r.leaf;
    o->cls = cls;
    o->parent = r.parent;
    // Taken before the move. The parent's list owns the object from then on, and the pointer stays
    // valid when that list grows, since only the owning pointers are moved.
    created = o.get();
    r.parent->children.push_back(std::move(o));
    return 0;
}

// The field has a fixed size and may be filled to the end without a terminator, so the length is
// bounded. The record must not be null.
std::string RecordQueue(const PrinterQueue* record)
{
    return std::string(record->queue, strnlen(record->queue, kFullNameSize));
}

// Visits the node first, then everything below it. The callback may change a printer's own data
// but must not add or remove children, because the loops are still running over those lists.
void ForEachPrinter(NdsObject& node, const std::function<void(NdsObject&)>& f)
{
    if (node.cls == detail::kClassPrinter) f(node);
    for (auto& c : node.children) ForEachPrinter(*c, f);
}

}  // namespace

int CreatePrintServer(DWORD kind, DWORD target, const char* name)
{
    Call call("CreatePrintServer", "PRTWIN32 33", Format("%s, 0x%x, %s", KindName(kind), target, Quote(name).c_str()));
    if (!call.world()) return static_cast<int>(call.result());
    // For the bindery, target and name go to the bindery code as they are; for the directory,
    // target is a context handle.
    if (kind == kBindery) return Done(call, detail::BinderyCreatePrintServer(call, target, name));
    if (kind != kDirectory) return Done(call, kErrInvalidParameter);
    NdsObject* ps = nullptr;
    return Done(call, CreateLeaf(call, target, name, detail::kClassPrintServer, ps));
}

// Creates the printer and attaches it to an existing print server in one call. Only the directory
// is supported.
int CreatePrinter(DWORD kind, DWORD target, const char* printServer, const char* printer, DWORD reserved)
{
    Call call("CreatePrinter", "PRTWIN32 42",
              Format("%s, 0x%x, %s, %s, %u", KindName(kind), target, Quote(printServer).c_str(), Quote(printer).c_str(),
                     reserved));
    if (!call.world()) return static_cast<int>(call.result());
    if (kind != kDirectory || reserved != 0) return Done(call, kErrInvalidParameter);
    NdsObject* ps = nullptr;
    // The server is looked up before the printer is made, so a wrong server name leaves no printer
    // behind.
    if (int rc = Existing(call, target, printServer, detail::kClassPrintServer, ps)) return Done(call, rc);
    NdsObject* p = nullptr;
    int rc = CreateLeaf(call, target, printer, detail::kClassPrinter, p);
    // A printer that already exists is attached as well, though the caller still gets
    // kErrEntryExists. This is how one printer can be given to a second server. An object of
    // another class with that name is left alone.
    if (rc == 0 || (rc == kErrEntryExists && p->cls == detail::kClassPrinter)) {
        const std::string full = p->FullName();
        // The server keeps full names, not pointers, and each name once. PrinterAt returns these
        // texts and FindPrinter compares against them.
        if (std::find(ps->printers.begin(), ps->printers.end(), full) == ps->printers.end())
            ps->printers.push_back(full);
    }
    return Done(call, rc);
}

namespace {

// The common step of FindFirstPrinter and FindNextPrinter. The iterator is a plain index into the
// server's list, so nothing is remembered between calls.
int PrinterAt(const Call& call, DWORD kind, DWORD target, DWORD* iterator, const char* printServer, char* printer,
              DWORD size)
{
    if (kind != kDirectory || !iterator || !printer) return kErrInvalidParameter;
    NdsObject* ps = nullptr;
    if (int rc = Existing(call, target, printServer, detail::kClassPrintServer, ps)) return rc;
    if (*iterator >= ps->printers.size()) return kNoMoreEntries;
    if (!detail::CopyOut(ps->printers[*iterator], printer, size)) return kErrBufferTooSmall;
    // Advanced only after the copy, so after kErrBufferTooSmall FindNextPrinter can fetch the same
    // printer with a larger buffer.
    ++*iterator;
    return 0;
}

}  // namespace

int FindFirstPrinter(DWORD kind, DWORD target, DWORD* iterator, const char* printServer, char* printer, DWORD size)
{
    Call call("FindFirstPrinter", "PRTWIN32 121",
              Format("%s, 0x%x, %s, %u", KindName(kind), target, Quote(printServer).c_str(), size));
    if (!call.world()) return static_cast<int>(call.result());
    // Whatever the caller left in the iterator is ignored. It is reset even when the call then
    // fails.
    if (iterator) *iterator = 0;
    return Done(call, PrinterAt(call, kind, target, iterator, printServer, printer, size));
}

int FindNextPrinter(DWORD kind, DWORD target, DWORD* iterator, const char* printServer, char* printer, DWORD size)
{
    Call call("FindNextPrinter", "PRTWIN32 122",
              Format("%s, 0x%x, %u, %s, %u", KindName(kind), target, iterator ? *iterator : 0,
                     Quote(printServer).c_str(), size));
    if (!call.world()) return static_cast<int>(call.result());
    return Done(call, PrinterAt(call, kind, target, iterator, printServer, printer, size));
}

// A scan holds no resources, since its whole state is the caller's iterator. Ending it just checks
// the kind and the context.
int EndPrinterScan(DWORD kind, DWORD target, DWORD iterator)
{
    Call call("EndPrinterScan", "PRTWIN32 123", Format("%s, 0x%x, %u", KindName(kind), target, iterator));
    if (!call.world()) return static_cast<int>(call.result());
    if (kind != kDirectory) return Done(call, kErrInvalidParameter);
    int rc = 0;
    // Only rc matters here; the container itself is not needed.
    detail::NameContext(call, target, rc);
    return Done(call, rc);
}

namespace {

// The printer of a queue call, checked against its print server when one is named.
int FindPrinter(const Call& call, DWORD kind, DWORD target, const char* printServer, const char* printer,
                DWORD recordKind, NdsObject*& p)
{
    if (kind != kDirectory || recordKind != kPrinterQueueRecord) return kErrInvalidParameter;
    if (int rc = Existing(call, target, printer, detail::kClassPrinter, p)) return rc;
    // Without a server name, null or empty, the printer alone is enough. With one, the printer
    // must be in that server's list.
    if (printServer && *printServer) {
        NdsObject* ps = nullptr;
        if (int rc = Existing(call, target, printServer, detail::kClassPrintServer, ps)) return rc;
        // The list holds full names, so the printer's full name is compared and the caller's
        // spelling does not matter.
        if (std::find(ps->printers.begin(), ps->printers.end(), p->FullName()) == ps->printers.end())
            return kErrNoSuchEntry;
    }
    return 0;
}

// Copies one entry of the printer's queue list into the record. As in PrinterAt, the iterator is
// an index and moves only on success.
int PrinterQueueAt(const Call& call, DWORD kind, DWORD target, const char* printServer, const char* printer,
                   DWORD recordKind, DWORD* iterator, PrinterQueue* record)
{
    if (!iterator || !record) return kErrInvalidParameter;
    NdsObject* p = nullptr;
    if (int rc = FindPrinter(call, kind, target, printServer, printer, recordKind, p)) return rc;
    if (*iterator >= p->queues.size()) return kNoMoreEntries;
    const detail::QueueEntry& e = p->queues[*iterator];
    // Cleared first, so nothing of a longer name from an earlier call remains behind the new one.
    std::memset(record->queue, 0, sizeof record->queue);
    detail::CopyOut(e.queue, record->queue, sizeof record->queue);
    record->priority = e.priority;
    record->state = e.state;
    ++*iterator;
    return 0;
}

}  // namespace

int FindFirstPrinterQueue(DWORD kind, DWORD target, const char* printServer, const char* printer, DWORD recordKind,
                          DWORD* iterator, PrinterQueue* record)
{
    Call call("FindFirstPrinterQueue", "PRTWIN32 125",
              Format("%s, 0x%x, %s, %s, %u", KindName(kind), target, Quote(printServer).c_str(), Quote(printer).c_str(),
                     recordKind));
    if (!call.world()) return static_cast<int>(call.result());
    // Starts at the first entry; FindNextPrinterQueue differs only in keeping the caller's index.
    if (iterator) *iterator = 0;
    return Done(call, PrinterQueueAt(call, kind, target, printServer, printer, recordKind, iterator, record));
}

int FindNextPrinterQueue(DWORD kind, DWORD target, const char* printServer, const char* printer, DWORD recordKind,
                         DWORD* iterator, PrinterQueue* record)
{
    Call call("FindNextPrinterQueue", "PRTWIN32 126",
              Format("%s, 0x%x, %s, %s, %u, %u", KindName(kind), target, Quote(printServer).c_str(),
                     Quote(printer).c_str(), recordKind, iterator ? *iterator : 0));
    if (!call.world()) return static_cast<int>(call.result());
    return Done(call, PrinterQueueAt(call, kind, target, printServer, printer, recordKind, iterator, record));
}

int AddPrinterQueue(DWORD kind, DWORD target, const char* printServer, const char* printer, DWORD recordKind,
                    const PrinterQueue* record)
{
    // Read before the null check below because the Call's text needs it. Without a record the name
    // is empty and the call is refused later.
    const std::string queue = record ? RecordQueue(record) : std::string();
    Call call("AddPrinterQueue", "PRTWIN32 45",
              Format("%s, 0x%x, %s, %s, %u, %s, %u, %u", KindName(kind), target, Quote(printServer).c_str(),
                     Quote(printer).c_str(), recordKind, Quote(queue.c_str()).c_str(), record ? record->priority : 0,
                     record ? record->state : 0));
    if (!call.world()) return static_cast<int>(call.result());
    // Here the print server is required, while FindPrinter by itself would accept a call without
    // one.
    if (!record || !printServer || !*printServer) return Done(call, kErrInvalidParameter);
    NdsObject* p = nullptr;
    if (int rc = FindPrinter(call, kind, target, printServer, printer, recordKind, p)) return Done(call, rc);
    NdsObject* q = nullptr;
    // The queue must exist and be of the queue class; the name may be relative to the context.
    if (int rc = Existing(call, target, queue.c_str(), detail::kClassQueue, q)) return Done(call, rc);
    // The entry is stored in the printer, so it is the printer's access that counts, not the
    // queue's.
    if (p->Denied()) return Done(call, kErrNoAccess);
    const std::string full = q->FullName();
    // Only the full name decides what a duplicate is. A queue already listed with priority 1
    // cannot be added again with priority 2; it has to be removed first.
    for (const auto& e : p->queues)
        if (e.queue == full) return Done(call, kErrEntryExists);
    p->queues.push_back({full, record->priority, record->state});
    return Done(call, 0);
}

int RemovePrinterQueue(DWORD kind, DWORD target, const char* printServer, const char* printer, DWORD recordKind,
                       const PrinterQueue* record)
{
    const std::string queue = record ? RecordQueue(record) : std::string();
    Call call("RemovePrinterQueue", "PRTWIN32 46",
              Format("%s, 0x%x, %s, %s, %u, %s, %u, %u", KindName(kind), target, Quote(printServer).c_str(),
                     Quote(printer).c_str(), recordKind, Quote(queue.c_str()).c_str(), record ? record->priority : 0,
                     record ? record->state : 0));
    if (!call.world()) return static_cast<int>(call.result());
    if (!record) return Done(call, kErrInvalidParameter);
    NdsObject* p = nullptr;
    if (int rc = FindPrinter(call, kind, target, printServer, printer, recordKind, p)) return Done(call, rc);
    // Resolve is used instead of Existing because only the full name is needed: an entry can be
    // removed even when no queue object answers to that name.
    detail::Resolved r = detail::Resolve(call, target, queue.c_str());
    if (r.rc) return Done(call, r.rc);
    if (p->Denied()) return Done(call, kErrNoAccess);
    // Name and priority must both match, the state is ignored. An entry with priority 2 is not
    // found by a record with priority 3, which gives kErrNoSuchValue.
    auto it = std::find_if(p->queues.begin(), p->queues.end(), [&](const detail::QueueEntry& e) {
        return e.queue == r.full && e.priority == record->priority;
    });
    if (it == p->queues.end()) return Done(call, kErrNoSuchValue);
    // The entries behind it move up by one, which also shifts the positions that a running queue
    // scan counts.
    p->queues.erase(it);
    return Done(call, 0);
}

namespace {

// The common step of FindFirstQueue and FindNextQueue for both kinds. Each branch finds the name
// at the index; the copy and the advance at the end are shared.
int QueueAt(const Call& call, DWORD kind, DWORD target, DWORD* iterator, char* name, DWORD size)
{
    if (!iterator || !name) return kErrInvalidParameter;
    std::string found;
    if (kind == kBindery) {
        if (int rc = detail::BinderyQueueAt(call, target, *iterator, found)) return rc;
    } else if (kind == kDirectory) {
        int rc = 0;
        // The directory listing covers the direct children of the name context, not the containers
        // below it.
        const NdsObject* container = detail::NameContext(call, target, rc);
        if (rc) return rc;
        // Queues are counted among themselves: with a printer, queue A and queue B as children,
        // index 1 is B.
        std::vector<const NdsObject*> queues;
        for (const auto& c : container->children)
            if (c->cls == detail::kClassQueue) queues.push_back(c.get());
        if (*iterator >= queues.size()) return kNoMoreEntries;
        // The plain name, not the full one that PrinterAt returns. It can be resolved again
        // through the same context while its flags have kContextCanonicalize.
        found = queues[*iterator]->name;
    } else {
        return kErrInvalidParameter;
    }
    if (!detail::CopyOut(found, name, size)) return kErrBufferTooSmall;
    ++*iterator;
    return 0;
}

}  // namespace

int FindFirstQueue(DWORD kind, DWORD target, DWORD* iterator, char* name, DWORD size)
{
    Call call("FindFirstQueue", "PRTWIN32 132", Format("%s, 0x%x, %u", KindName(kind), target, size));
    if (!call.world()) return static_cast<int>(call.result());
    // A reset iterator means the first queue for the bindery as well as for the directory.
    if (iterator) *iterator = 0;
    return Done(call, QueueAt(call, kind, target, iterator, name, size));
}

int FindNextQueue(DWORD kind, DWORD target, DWORD* iterator, char* name, DWORD size)
{
    Call call("FindNextQueue", "PRTWIN32 133",
              Format("%s, 0x%x, %u, %u", KindName(kind), target, iterator ? *iterator : 0, size));
    if (!call.world()) return static_cast<int>(call.result());
    return Done(call, QueueAt(call, kind, target, iterator, name, size));
}

// A directory queue needs an existing volume. For the bindery the volume is passed on unchecked,
// null included.
int CreateQueue(DWORD kind, DWORD target, const char* name, const char* volume)
{
    Call call("CreateQueue", "PRTWIN32 49",
              Format("%s, 0x%x, %s, %s", KindName(kind), target, Quote(name).c_str(), Quote(volume).c_str()));
    if (!call.world()) return static_cast<int>(call.result());
    if (kind == kBindery) return Done(call, detail::BinderyCreateQueue(call, target, name, volume));
    if (kind != kDirectory || !volume) return Done(call, kErrInvalidParameter);
    // These are the checks of CreateLeaf, made early so that problems with the queue name are
    // reported before those with the volume.
    detail::Resolved r = detail::Resolve(call, target, name);
    if (r.rc) return Done(call, r.rc);
    if (r.object) return Done(call, r.object->Denied() ? kErrNoAccess : kErrEntryExists);
    if (!r.parent) return Done(call, kErrNoSuchEntry);
    if (r.parent->Denied()) return Done(call, kErrNoAccess);
    NdsObject* v = nullptr;
    // Must come before CreateLeaf, or a wrong volume name would leave a queue without a volume in
    // the tree.
    if (int rc = Existing(call, target, volume, detail::kClassVolume, v)) return Done(call, rc);
    NdsObject* q = nullptr;
    int rc = CreateLeaf(call, target, name, detail::kClassQueue, q);
    // Stored as a full name, so it does not depend on the context used for this call.
    if (rc == 0) q->volume = v->FullName();
    return Done(call, rc);
}

// Removes the queue and every printer entry that refers to it, so that no printer in the tree
// lists a queue that is gone.
int DeleteQueue(DWORD kind, DWORD target, const char* name)
{
    Call call("DeleteQueue", "PRTWIN32 50", Format("%s, 0x%x, %s", KindName(kind), target, Quote(name).c_str()));
    if (!call.world()) return static_cast<int>(call.result());
    if (kind == kBindery) return Done(call, detail::BinderyDeleteQueue(call, target, name));
    if (kind != kDirectory) return Done(call, kErrInvalidParameter);
    NdsObject* q = nullptr;
    if (int rc = Existing(call, target, name, detail::kClassQueue, q)) return Done(call, rc);
    if (q->Denied()) return Done(call, kErrNoAccess);
    // Kept as a copy, taken while the queue still has its place in the tree, since the printers
    // refer to it by this text.
    const std::string full = q->FullName();
    // Printers anywhere in the tree may use the queue, so the search has to start at the root and
    // not at the queue's container.
    NdsObject* top = q;
    while (top->parent) top = top->parent;
    ForEachPrinter(*top, [&](NdsObject& p) {
        std::erase_if(p.queues, [&](const detail::QueueEntry& e) { return e.queue == full; });
    });
    auto& siblings = q->parent->children;
    // The parent owns the queue, so this destroys it and q must not be used afterwards. The search
    // compares addresses, which finds exactly this object.
    siblings.erase(std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == q; }));
    return Done(call, 0);
}

int AttachQueueServer(DWORD kind, DWORD target, const char* queue, DWORD level, const char* printServer)
{
    Call call("AttachQueueServer", "PRTWIN32 52",
              Format("%s, 0x%x, %s, %u, %s", KindName(kind), target, Quote(queue).c_str(), level,
                     Quote(printServer).c_str()));
    if (!call.world()) return static_cast<int>(call.result());
    // The reverse of CreatePrinter: attaching a queue server is supported for the bindery only.
    if (kind != kBindery) return Done(call, kErrInvalidParameter);
    return Done(call, detail::BinderyAttachQueueServer(call, target, queue, printServer));
}

}  // namespace quorvel::netware
