// Filling the object tree: the bindery of the attached file servers, or one NDS tree.

#include "quorvel/admin/app/netware/nw_queue_editor.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/netware/nw_server_handle.h"
#include "quorvel/netware/client.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <cstring>
#include <vector>

namespace quorvel::admin::app {

namespace nw = quorvel::netware;

NwQueueEditor::NwQueueEditor(NwTreeControl& available, NwTreeControl& serviced)
    : available_(available), serviced_(serviced)
{}

NwQueueEditor::~NwQueueEditor()
{
    // Trees and servers go with their items while the controls still stand.
    trees_.clear();
    servers_.clear();
}

// Has to run before LoadBindery and OpenNds, which read the names stored here.
void NwQueueEditor::SetService(const ZuvService& service, bool nds)
{
    printServerName_ = service.psServiceName.Get();
    treeName_ = service.psServiceNDSTree.Get();
    nameContext_ = service.psServiceNDSContext.Get();
    nds_ = nds;
}

NwServer* NwQueueEditor::AddServer(const std::string& name, std::int32_t reference, int rights, bool isServiced)
{
    auto& slot = servers_[name];
    // The old node is destroyed before its successor is built; a plain assignment would create the
    // new one first and let both exist for a moment. Pointers to the old node become invalid here.
    slot.reset();
    slot = std::make_unique<NwServer>(name, reference, rights, isServiced);
    return slot.get();
}

NwTree* NwQueueEditor::AddTree(const std::string& name, int permission)
{
    auto& slot = trees_[name];
    slot.reset();
    slot = std::make_unique<NwTree>(name, permission);
    return slot.get();
}

void NwQueueEditor::LoadBindery(const ZuvService& service)
{
    // 1. The servers the service names, as unconnected until a connection says otherwise.
    servicedServers_.clear();
    service.GetNetwareServers(servicedServers_);
    // With servers A and B named by the service and a connection to A alone, step 2 replaces the
    // node of A, and B stays in the tree as unconnected.
    for (const std::string& name : servicedServers_)
        AddServer(name, NwServer::kNoConnection, NwServer::kRightsNoConnection, true);

    // 2. Each connection of this computer.
    DWORD iterator = 0;
    DWORD reference = 0;
    while (nw::ScanConnectionReferences(&iterator, &reference) == 0) {
        char name[nw::kServerNameInfoSize + 1] = {};
        DWORD value = 0;
        // A connection that cannot be queried or opened is passed over; a server the service names
        // then keeps its unconnected node from step 1.
        if (nw::GetConnectionInfo(reference, nw::kConnInfoServerName, nw::kServerNameInfoSize, name) != 0) continue;
        if (nw::GetConnectionInfo(reference, nw::kConnInfoValue, sizeof value, &value) != 0) continue;
        NwServerHandle handle(reference);
        if (!handle.IsOpen()) continue;
        const std::string serverName(name, strnlen(name, nw::kServerNameInfoSize));
        const int rights =
            nw::CheckQueueRights(handle.GetHandle()) != 0 ? NwServer::kRightsNone : NwServer::kRightsManage;
        NwServer* server =
            AddServer(serverName, std::int32_t(reference), rights, servicedServers_.count(serverName) > 0);

        DWORD objectId = nw::kScanFromStart;
        char queue[nw::kBinderyNameSize] = {};
        WORD type = 0;
        BYTE hasProperties = 0;
        while (nw::ScanBinderyObjects(handle.GetHandle(), "*", nw::kObjectTypePrintQueue, &objectId, queue, &type,
                                      &hasProperties) == 0) {
            queue[nw::kBinderyNameSize - 1] = '\0';
            // A queue counts as serviced when the print server is in its kQueueServers set; a
            // failed check reads the same as not being a member.
            const bool member =
                nw::IsBinderySetMember(handle.GetHandle(), queue, nw::kObjectTypePrintQueue, kQueueServers,
                                       printServerName_.c_str(), nw::kObjectTypePrintServer) == 0;
            server->AddQueue(queue, std::string(), member);
        }
    }
}

// Builds the full names of the print server and its default printer under the service's context,
// then moves context_ to the root and stops canonicalizing. The order matters: FullName must see
// the service's context, while the later calls receive full names. context_ is kept for the add,
// remove and delete actions.
bool NwQueueEditor::OpenNds()
{
    context_ = std::make_unique<DirectoryContext>();
    context_->SetTreeName(treeName_);
    context_->SetNameContext(nameContext_);
    if (!context_->IsOk()) {
        ui::AfxMessageBox(ui::ToControl(LoadAdminString(kIdsNdsContextInvalid)));
        return false;
    }
    context_->FullName(printServerName_, printServerFullName_);
    context_->FullName(printServerName_ + kPrinterSuffix, printerFullName_);
    context_->ClearFlags(nw::kContextCanonicalize);
    context_->SetNameContext(kRoot);
    if (!context_->IsOk()) {
        ui::AfxMessageBox(ui::ToControl(LoadAdminString(kIdsNdsContextInvalid)));
        return false;
    }
    return LoadNds();
}

// Returns false when no printer is found and creating one fails for a reason other than access.
// Being refused access is not a failure here: it marks the tree, which is still listed.
bool NwQueueEditor::LoadNds()
{
    const DWORD ctx = context_->Handle();
    bool refused = false;

    // 1. The print server itself.
    if (nw::CreatePrintServer(nw::kDirectory, ctx, printServerFullName_.c_str()) == nw::kErrNoAccess) refused = true;

    // 2. Its first printer, made when it has none.
    std::vector<char> printer(nw::kFullNameSize, '\0');
    DWORD iterator = 0;
    if (nw::FindFirstPrinter(nw::kDirectory, ctx, &iterator, printServerFullName_.c_str(), printer.data(),
                             nw::kFullNameSize) == 0) {
        printer.back() = '\0';
        // Replaces the default name from OpenNds, so AddSelectedQueue adds queues to this printer.
        printerFullName_ = printer.data();
        nw::EndPrinterScan(nw::kDirectory, ctx, iterator);
    } else {
        const int rc =
            nw::CreatePrinter(nw::kDirectory, ctx, printServerFullName_.c_str(), printerFullName_.c_str(), 0);
        if (rc == nw::kErrNoAccess) {
            refused = true;
        } else if (rc != 0 && rc != nw::kErrEntryExists) {
            ui::AfxMessageBox(ui::ToControl(LoadAdminString(kIdsNdsContextInvalid)));
            return false;
        }
    }

    // 3. The printers and the queues they take jobs from.
    printers_.clear();
    servicedNdsQueues_.clear();
    // The first scan used this iterator, so it starts over at 0. The scan below must finish before
    // ListNdsContainer runs, because that looks up each queue's mark in servicedNdsQueues_.
    iterator = 0;
    for (int rc = nw::FindFirstPrinter(nw::kDirectory, ctx, &iterator, printServerFullName_.c_str(), printer.data(),
                                       nw::kFullNameSize);
         rc == 0; rc = nw::FindNextPrinter(nw::kDirectory, ctx, &iterator, printServerFullName_.c_str(), printer.data(),
                                           nw::kFullNameSize)) {
        printer.back() = '\0';
        printers_.insert(printer.data());
        nw::PrinterQueue record{};
        DWORD queueIterator = 0;
        for (int q = nw::FindFirstPrinterQueue(nw::kDirectory, ctx, nullptr, printer.data(), nw::kPrinterQueueRecord,
                                               &queueIterator, &record);
             q == 0; q = nw::FindNextPrinterQueue(nw::kDirectory, ctx, nullptr, printer.data(), nw::kPrinterQueueRecord,
                                                  &queueIterator, &record)) {
            record.queue[nw::kFullNameSize - 1] = '\0';
            servicedNdsQueues_.insert(record.queue);
        }
    }
    nw::EndPrinterScan(nw::kDirectory, ctx, iterator);

    // 4-5. The tree, listed whole. Names below are read relative to each level.
    NwTree* tree = AddTree(treeName_, refused ? NwTree::kRefused : NwTree::kPermitted);
    // The listing gets a context of its own, since context_ has canonicalizing off and stands at
    // the root for the actions.
    DirectoryContext lister;
    lister.SetTreeName(treeName_);
    if (!lister.IsOk()) return true;  // an empty tree: nothing to list
    ListNdsContainer(lister, nullptr, *tree);
    return true;
}

namespace {

// Every entry name of a listing, part by part; false when a call fails.
bool ListAll(DirectoryContext& context, const char* className, std::vector<std::string>& names)
{
    DWORD buffer = 0;
    if (nw::AllocateResultBuffer(nw::kResultBufferSize, &buffer) != 0) return false;
    bool ok = true;
    // The same constant starts the listing and marks its end. If a call leaves another value in
    // iterator, the loop asks for the next part; when the constant comes back, the listing is
    // complete.
    DWORD iterator = nw::kListFromStart;
    do {
        const int rc = className ? nw::ListByClass(context.Handle(), "", className, nullptr, &iterator, buffer)
                                 : nw::ListContainers(context.Handle(), "", &iterator, buffer);
        DWORD count = 0;
        // Leaves by break, not return, so that the buffer is freed below. Names gathered before
        // the failure stay in the list.
        if (rc != 0 || nw::GetEntryCount(buffer, &count) != 0) {
            ok = false;
            break;
        }
        std::vector<char> name(nw::kFullNameSize, '\0');
        for (DWORD i = 0; i < count; ++i) {
            if (nw::GetNextEntryName(buffer, name.data(), nw::kFullNameSize) != 0) {
                ok = false;
                break;
            }
            name.back() = '\0';
            names.emplace_back(name.data());
        }
    } while (ok && iterator != nw::kListFromStart);
    nw::FreeResultBuffer(buffer);
    return ok;
}

}  // namespace

// Fills node depth first: containers with their contents, then volumes, then queues. A null
// containerFullName stands for the root. False reports an incomplete listing, though after a
// failed ListAll the rest is still tried.
bool NwQueueEditor::ListNdsContainer(DirectoryContext& context, const std::string* containerFullName, NwContainer& node)
{
    // Works on a duplicate, so the name context set for this level leaves the caller's unchanged
    // while the caller goes on with its remaining containers.
    std::unique_ptr<DirectoryContext> level = context.Duplicate();
    if (!level->SetNameContext(containerFullName ? *containerFullName : std::string(kRoot))) return false;
    bool ok = true;

    std::vector<std::string> names;
    // The call stands left of && so that it runs even when ok is already false; the other way
    // round, one failure would skip the listings after it.
    ok = ListAll(*level, nullptr, names) && ok;
    for (const std::string& name : names) {
        std::string full;
        if (!level->FullName(name, full)) return false;
        NwOrg* org = node.AddOrg(name, full);
        ok = ListNdsContainer(*level, &full, *org) && ok;
    }

    // ListAll appends, so the container names have to go first or they would be added again as
    // volumes.
    names.clear();
    ok = ListAll(*level, kVolumeClass, names) && ok;
    for (const std::string& name : names) {
        std::string full;
        if (!level->FullName(name, full)) return false;
        node.AddVolume(name, full);
    }

    DWORD iterator = 0;
    std::vector<char> queue(nw::kFullNameSize, '\0');
    for (int rc = nw::FindFirstQueue(nw::kDirectory, level->Handle(), &iterator, queue.data(), nw::kFullNameSize);
         rc == 0; rc = nw::FindNextQueue(nw::kDirectory, level->Handle(), &iterator, queue.data(), nw::kFullNameSize)) {
        queue.back() = '\0';
        const std::string name = queue.data();
        std::string full;
        if (!level->FullName(name, full)) return false;
        // The lookup compares whole strings, so full has to be spelled like the names LoadNds read
        // from the printer records.
        node.AddQueue(name, full, servicedNdsQueues_.count(full) > 0);
    }
    level->Free();
    return ok;
}

void NwQueueEditor::ShowAll()
{
    for (auto& [name, tree] : trees_) tree->Show(*this, false);
    for (auto& [name, server] : servers_) server->Show(*this, false);
    available_.SortAll();
    serviced_.SortAll();
    available_.ExpandAll();
    serviced_.ExpandAll();
}

const std::set<std::string>& NwQueueEditor::GetServicedServers()
{
    // The set is rebuilt from the flags at each call, so servers marked or unmarked since loading
    // are reflected. The returned reference is to a member that the next call or LoadBindery
    // overwrites.
    servicedServers_.clear();
    for (const auto& [name, server] : servers_)
        if (server->serviced) servicedServers_.insert(name);
    return servicedServers_;
}

}  // namespace quorvel::admin::app
