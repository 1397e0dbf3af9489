// The queue editor's button states and actions. Each action changes the file servers or
// the directory at once, then brings the display up to date; a failure leaves the tree as
// the server has it and says so.

#include "quorvel/admin/app/netware/nw_queue_editor.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/netware/nw_server_handle.h"
#include "quorvel/netware/client.h"
#include "quorvel/ui/codes.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <cstdio>
#include <cstring>

namespace quorvel::admin::app {

namespace nw = quorvel::netware;

namespace {

void Say(unsigned id) { ui::AfxMessageBox(ui::ToControl(LoadAdminString(id))); }

// The format must hold one %x, which the unsigned argument matches. Code 255 reads 0xff, and a
// negative code shows its bit pattern, so -1 reads 0xffffffff.
void SayCode(const char* format, int code)
{
    char text[96];
    std::snprintf(text, sizeof text, format, unsigned(code));
    ui::AfxMessageBox(QString::fromLatin1(text));
}

bool Ask(const char* format, const std::string& name)
{
    const QString text = QString::fromLatin1(format).arg(ui::ToControl(name));
    return ui::AfxMessageBox(text, ui::MB_OKCANCEL) == ui::IDOK;
}

constexpr const char* kCouldNotAdd = "Could not add Print Queue: 0x%x";
constexpr const char* kCouldNotRemove = "Could not remove Print Queue: 0x%x";
constexpr const char* kCouldNotCreate = "Could not create Print Queue: 0x%x";
// QString::arg markers stand where the texts have %s.
constexpr const char* kServerHasQueues = "The fileserver %1 has serviced queues. Delete anyway?";
constexpr const char* kDeleteQueue = "Delete the Print Queue %1 and the jobs waiting in it?";

nw::PrinterQueue Record(const std::string& fullName, DWORD priority, DWORD state)
{
    nw::PrinterQueue record{};
    // Copies at most one byte less than the field holds. The record starts zeroed, so the last
    // byte stays zero and a name that is too long is cut but still terminated.
    std::strncpy(record.queue, fullName.c_str(), sizeof record.queue - 1);
    record.priority = priority;
    record.state = state;
    return record;
}

}  // namespace

// Raises the busy count for one action.
class NwQueueEditor::BusyScope {
public:
    // Busy is a count, not a flag, so scopes may nest: UpdateButtons answers from the kept state
    // until the last scope ends, whichever return the action leaves by.
    explicit BusyScope(NwQueueEditor& editor) : editor_(editor) { ++editor_.busy_; }
    ~BusyScope() { --editor_.busy_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    NwQueueEditor& editor_;
};

void NwQueueEditor::ForgetSelection()
{
    tree_ = nullptr;
    server_ = nullptr;
    queue_ = nullptr;
    container_ = nullptr;
}

// Maps the focused tree and the selected node to the state that the actions test. In the available
// tree 1 is a server with manage rights, 5 a server without them, 2 an open queue and 6 an NwOrg
// in a permitted tree; in the serviced tree 3 is a server and 4 an open queue. 0 means there is
// nothing to act on. The matching pointers are filled at the same time, and the actions rely on
// both.
int NwQueueEditor::UpdateButtons(int focusControl, NwDisplayNode* selected, bool* unselect)
{
    if (unselect) *unselect = false;
    // While an action runs, a call must not swap the selection under it, so the state and the
    // pointers are kept. unselect is already false by now, so such a call asks for nothing to be
    // unselected.
    if (busy_ > 0) return state_;
    int state = 0;
    bool usable = false;
    ForgetSelection();
    if (focusControl == kAvailable) {
        if (auto* server = dynamic_cast<NwServer*>(selected)) {
            state = server->rights == NwServer::kRightsManage ? 1 : 5;
            server_ = server;
            usable = true;
        } else if (auto* queue = dynamic_cast<NwQueue*>(selected)) {
            NwServer* server = queue->GetServer();
            NwTree* tree = queue->GetTree();
            // A queue under a server is judged by that server's rights; without a server its tree
            // must be permitted. A queue with neither counts as closed. The serviced branch below
            // asks the tree first.
            const bool open =
                server ? server->rights == NwServer::kRightsManage : tree && tree->permission == NwTree::kPermitted;
            if (open) {
                state = 2;
                queue_ = queue;
                server_ = server;
                tree_ = tree;
                usable = true;
            }
        } else if (auto* org = dynamic_cast<NwOrg*>(selected)) {
            NwTree* tree = org->GetTree();
            if (tree && tree->permission == NwTree::kPermitted) {
                state = 6;
                container_ = org;
                tree_ = tree;
                usable = true;
            }
        }
    } else if (focusControl == kServiced) {
        if (auto* server = dynamic_cast<NwServer*>(selected)) {
            state = 3;
            server_ = server;
            usable = true;
        } else if (auto* queue = dynamic_cast<NwQueue*>(selected)) {
            NwServer* server = queue->GetServer();
            NwTree* tree = queue->GetTree();
            const bool open =
                tree ? tree->permission == NwTree::kPermitted : server && server->rights == NwServer::kRightsManage;
            if (open) {
                state = 4;
                queue_ = queue;
                server_ = server;
                tree_ = tree;
                usable = true;
            }
        }
    }
    // Asks the caller to drop a node that no action can use. An NwOrg in the serviced tree, for
    // example, ends with state 0 and unselect true, while a null selection leaves unselect false.
    if (unselect) *unselect = selected && !usable;
    state_ = state;
    return state_;
}

// ---- adding

void NwQueueEditor::OnAdd(const NwQueuePrompts&)
{
    // At most one of the two calls acts: the first needs state 2, the second 1 or 5, and the busy
    // scopes keep state_ from changing during either.
    AddSelectedQueue();
    AddSelectedServer();
}

// Marks the queue as serviced once the calls have succeeded. A queue under a server goes through
// the bindery, another through the directory; a failure returns before the flags and the display
// are touched.
void NwQueueEditor::AddSelectedQueue()
{
    BusyScope busy(*this);
    if (state_ != 2 || !queue_) return;
    NwQueue* queue = queue_;
    if (NwServer* server = queue->GetServer()) {
        if (!queue->serviced) {
            NwServerHandle handle(DWORD(server->reference));
            if (!handle.IsOpen()) return;
            int rc = nw::CreatePrintServer(nw::kBindery, handle.GetHandle(), printServerName_.c_str());
            // An existing print server object is to be expected after the first queue, so that
            // result counts as success. The object has to be there before the attach call, which
            // names it.
            if (rc != 0 && rc != nw::kErrObjectExists) {
                Say(kIdsNwPrintServerNotCreated);
                return;
            }
            rc = nw::AttachQueueServer(nw::kBindery, handle.GetHandle(), queue->name.c_str(), kAttachLevel,
                                       printServerName_.c_str());
            if (rc != 0 && rc != nw::kErrMemberExists) {
                Say(kIdsNwPrintServerNotBound);
                return;
            }
        }
        queue->serviced = true;
        // The server has to carry the mark as well, because GetServicedServers collects names from
        // the server flags, not from the queues.
        server->serviced = true;
        server->Show(*this, true);
        return;
    }
    NwTree* tree = queue->GetTree();
    if (!tree || !context_) return;
    if (!queue->serviced) {
        // The queue is added to the one printer named by printerFullName_, which LoadNds sets to
        // the first printer found or leaves at the name it used to create one.
        const nw::PrinterQueue record = Record(queue->fullName, 1, 1);
        const int rc = nw::AddPrinterQueue(nw::kDirectory, context_->Handle(), printServerFullName_.c_str(),
                                           printerFullName_.c_str(), nw::kPrinterQueueRecord, &record);
        if (rc != 0 && rc != nw::kErrEntryExists) {
            SayCode(kCouldNotAdd, rc);
            return;
        }
        // Keeps the set that LoadNds filled in step with the node's flag; the remove and delete
        // paths erase the same key.
        servicedNdsQueues_.insert(queue->fullName);
    }
    queue->serviced = true;
    tree->Show(*this, true);
}

void NwQueueEditor::AddSelectedServer()
{
    BusyScope busy(*this);
    // States 1 and 5 are treated alike: marking a server changes just its flag in memory and calls
    // no file server, so manage rights play no part.
    if ((state_ != 1 && state_ != 5) || !server_) return;
    server_->serviced = true;
    server_->Show(*this, true);
}

// ---- removing

void NwQueueEditor::OnRemove()
{
    RemoveSelectedQueue();
    RemoveSelectedServer();
}

// For a directory queue the entry is removed from every printer in printers_, not just from the
// one AddSelectedQueue uses. The flag is cleared after the last removal, so after a failure part
// way the queue still counts as serviced and the action can be repeated; a new scan finds the
// entries that are left.
void NwQueueEditor::RemoveSelectedQueue()
{
    BusyScope busy(*this);
    if (state_ != 4 || !queue_) return;
    NwQueue* queue = queue_;
    if (NwServer* server = queue->GetServer()) {
        if (queue->serviced) {
            NwServerHandle handle(DWORD(server->reference));
            if (!handle.IsOpen()) return;
            const int rc =
                nw::RemoveBinderySetMember(handle.GetHandle(), queue->name.c_str(), nw::kObjectTypePrintQueue,
                                           kQueueServers, printServerName_.c_str(), nw::kObjectTypePrintServer);
            // Not a member any more is what was asked for.
            if (rc != 0 && rc != nw::kErrNotMember) {
                SayCode(kCouldNotRemove, rc);
                return;
            }
        }
        queue->serviced = false;
        bool any = false;
        // The server stays marked while another of its queues is serviced. With two serviced
        // queues, removing the first leaves any true; removing the second leaves it false and
        // clears the server too.
        for (const auto& [name, q] : server->queues) any = any || q->serviced;
        if (!any) server->serviced = false;
        server->Show(*this, false);
        return;
    }
    NwTree* tree = queue->GetTree();
    if (!tree || !context_) return;
    const DWORD ctx = context_->Handle();
    for (const std::string& printer : printers_) {
        // The entries to remove first, then the removals: the scan runs over a stable list.
        std::vector<nw::PrinterQueue> found;
        nw::PrinterQueue record{};
        DWORD iterator = 0;
        for (int q = nw::FindFirstPrinterQueue(nw::kDirectory, ctx, nullptr, printer.c_str(), nw::kPrinterQueueRecord,
                                               &iterator, &record);
             q == 0; q = nw::FindNextPrinterQueue(nw::kDirectory, ctx, nullptr, printer.c_str(),
                                                  nw::kPrinterQueueRecord, &iterator, &record)) {
            record.queue[sizeof record.queue - 1] = '\0';
            if (queue->fullName == record.queue) found.push_back(Record(record.queue, record.priority, 1));
        }
        for (const nw::PrinterQueue& entry : found) {
            const int rc = nw::RemovePrinterQueue(nw::kDirectory, ctx, printServerFullName_.c_str(), printer.c_str(),
                                                  nw::kPrinterQueueRecord, &entry);
            // An entry that has gone since the scan is as good as removed, so the loop carries on.
            if (rc != 0 && rc != nw::kErrNoSuchValue) {
                SayCode(kCouldNotRemove, rc);
                return;
            }
        }
    }
    servicedNdsQueues_.erase(queue->fullName);
    queue->serviced = false;
    tree->Show(*this, false);
}

void NwQueueEditor::RemoveSelectedServer()
{
    BusyScope busy(*this);
    if (state_ != 3 || !server_) return;
    NwServer* server = server_;
    if (server->HasServicedQueue() && !Ask(kServerHasQueues, server->name)) return;
    server->serviced = false;
    server->Show(*this, false);
}

// ---- new queues

void NwQueueEditor::OnNewQueue(const NwQueuePrompts& prompts)
{
    BusyScope busy(*this);
    if ((state_ == 1 || state_ == 5) && server_)
        NewBinderyQueue(prompts);
    else if (state_ == 6 && container_ && tree_)
        NewNdsQueue(prompts);
}

void NwQueueEditor::NewBinderyQueue(const NwQueuePrompts& prompts)
{
    NwServer* server = server_;
    std::string name;
    // The loop ends when the prompt returns false or is not set. name lives outside it, so after a
    // failure the prompt is called again with the same variable.
    while (prompts.newQueue && prompts.newQueue(name)) {
        NwServerHandle handle(DWORD(server->reference));
        if (handle.IsOpen() && nw::CreateQueue(nw::kBindery, handle.GetHandle(), name.c_str(), nullptr) == 0) {
            server->AddQueue(name, std::string(), false);
            server->Show(*this, true);
            return;
        }
        Say(kIdsNwQueueNotCreated);
    }
}

void NwQueueEditor::NewNdsQueue(const NwQueuePrompts& prompts)
{
    NwOrg* container = container_;
    NwTree* tree = tree_;
    std::string name;
    std::string volume;
    while (prompts.newNdsQueue && prompts.newNdsQueue(*tree, name, volume)) {
        DirectoryContext context;
        context.SetTreeName(tree->name);
        context.SetNameContext(container->fullName);
        std::string full;
        // The full name has to be built while the name context is still the container. After that
        // the context moves to the root, where the finished name is passed with canonicalizing
        // switched off.
        context.FullName(name, full);
        context.SetNameContext(kRoot);
        context.ClearFlags(nw::kContextCanonicalize);
        int rc = context.IsOk() ? 0 : context.LastResult();
        if (rc == 0) rc = nw::CreateQueue(nw::kDirectory, context.Handle(), full.c_str(), volume.c_str());
        if (rc != 0) {
            SayCode(kCouldNotCreate, rc);
            continue;
        }
        container->AddQueue(name, full, false);
        tree->Show(*this, true);
        return;
    }
}

// ---- deleting

void NwQueueEditor::OnDeleteQueue()
{
    BusyScope busy(*this);
    if (state_ != 2 || !queue_) return;
    NwQueue* queue = queue_;
    // The question is put while the busy scope is held, so UpdateButtons cannot change queue_
    // before the answer.
    if (!Ask(kDeleteQueue, queue->name)) return;
    NwContainer* owner = queue->parent;
    if (NwServer* server = queue->GetServer()) {
        NwServerHandle handle(DWORD(server->reference));
        if (!handle.IsOpen() || nw::DeleteQueue(nw::kBindery, handle.GetHandle(), queue->name.c_str()) != 0) {
            Say(kIdsNwQueueNotDestroyed);
            return;
        }
    } else {
        if (!context_) return;
        const int rc = nw::DeleteQueue(nw::kDirectory, context_->Handle(), queue->fullName.c_str());
        if (rc != 0) {
            SayCode("Could not delete Print Queue: 0x%x", rc);
            return;
        }
        servicedNdsQueues_.erase(queue->fullName);
    }
    // The selection named the removed node: nothing is selected now.
    ForgetSelection();
    state_ = 0;
    // Server and tree are read through the node, so this must come before RemoveQueue takes the
    // node from its owner; afterwards queue must not be used.
    NwServer* server = queue->GetServer();
    NwTree* tree = queue->GetTree();
    owner->RemoveQueue(queue);
    if (server) server->Show(*this, false);
    if (tree) tree->Show(*this, false);
}

}  // namespace quorvel::admin::app
