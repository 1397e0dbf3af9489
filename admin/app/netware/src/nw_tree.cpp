// The object tree's nodes: what each shows in the two controls, and with which picture.

#include "quorvel/admin/app/netware/nw_tree.h"

namespace quorvel::admin::app {

// ---- NwDisplayNode

NwDisplayNode::NwDisplayNode(const std::string& name, int kind, NwContainer* parent)
    : name(name), kind(kind), parent(parent)
{
    // Both items carry the node's name and point back at the node, so a control's callback can
    // reach the node from either tree.
    available.text = name;
    servicedItem.text = name;
    available.node = this;
    servicedItem.node = this;
}

NwDisplayNode::~NwDisplayNode() { DeleteOwnItems(); }

// Runs twice for a node that is first told to DeleteItems and then destroyed; the cleared handle
// makes the second pass do nothing.
void NwDisplayNode::DeleteOwnItems()
{
    for (NwTreeItem* item : {&available, &servicedItem}) {
        if (item->item && item->control) item->control->DeleteItem(item->item);
        item->item = 0;
        item->control = nullptr;
    }
}

void NwDisplayNode::DeleteItems() { DeleteOwnItems(); }

// Items go in from the top down and come out from the bottom up. A parent's item must exist before
// a child is put under it, and a child that is no longer shown must leave before its parent does,
// so both removals wait until ShowChildren has returned.
void NwDisplayNode::Show(NwControls& controls, bool makeVisible)
{
    InsertOrUpdate(controls, kAvailable, makeVisible);
    InsertOrUpdate(controls, kServiced, makeVisible);
    ShowChildren(controls, makeVisible);
    RemoveHidden(kAvailable);
    RemoveHidden(kServiced);
}

void NwDisplayNode::InsertOrUpdate(NwControls& controls, int control, bool makeVisible)
{
    NwTreeItem& item = Item(control);
    // A hidden item that still stands in the control is left alone here; RemoveHidden takes it out
    // after the children.
    if (!item.shown) return;
    NwTreeControl* tree = controls.Control(control);
    if (!item.item) {
        NwItemHandle under = 0;
        if (parent) {
            under = parent->Item(control).item;
            // A child goes only under its parent's item; the parent's Show puts that first.
            if (!under) return;
        }
        item.item = tree->InsertItem(item.text, under, this);
        // The control is kept with the handle, because deletion from a destructor has no
        // NwControls to ask.
        item.control = tree;
        if (makeVisible) tree->EnsureVisible(item.item);
    }
    // The picture is set on every pass, so an item already in place follows a changed flag without
    // being inserted again.
    tree->SetItemImage(item.item, item.image);
}

void NwDisplayNode::RemoveHidden(int control)
{
    NwTreeItem& item = Item(control);
    if (item.shown || !item.item) return;
    item.control->DeleteItem(item.item);
    item.item = 0;
    item.control = nullptr;
}

// ---- NwQueue

NwQueue::NwQueue(const std::string& name, const std::string& fullName, bool isServiced, NwContainer* parent)
    : NwDisplayNode(name, kKindQueue, parent), fullName(fullName)
{
    serviced = isServiced;
}

NwTreeItem& NwQueue::AvailableItem()
{
    available.shown = true;
    available.image = serviced ? kImageQueueServiced : kImageQueue;
    return available;
}

NwTreeItem& NwQueue::ServicedItem()
{
    // The queue's own flag is not enough. FS2_Q may list the print server, but while FS2 is not
    // serviced it has no item there to hang under.
    servicedItem.shown = serviced && parent && parent->IsServiced();
    servicedItem.image = kImageQueueServiced;
    return servicedItem;
}

NwServer* NwQueue::GetServer() { return parent ? parent->GetServer() : nullptr; }

NwTree* NwQueue::GetTree() { return parent ? parent->GetTree() : nullptr; }

// ---- NwContainer

NwContainer::NwContainer(const std::string& name, const std::string& fullName, int kind, NwContainer* parent)
    : NwDisplayNode(name, kind, parent), fullName(fullName)
{}

// The children go here, before the base destructor deletes this node's own two items, so child
// items always leave the controls first.
NwContainer::~NwContainer()
{
    queues.clear();
    orgs.clear();
    volumes.clear();
}

// Volumes are kept for lookup only and never get an item.
void NwContainer::ShowChildren(NwControls& controls, bool makeVisible)
{
    for (auto& [name, queue] : queues) queue->Show(controls, makeVisible);
    for (auto& [name, org] : orgs) org->Show(controls, makeVisible);
}

void NwContainer::DeleteItems()
{
    for (auto& [name, queue] : queues) queue->DeleteItems();
    for (auto& [name, org] : orgs) org->DeleteItems();
    DeleteOwnItems();
}

// A queue already held under this name is destroyed, so pointers to it die here. The new one has
// no items until the next Show.
NwQueue* NwContainer::AddQueue(const std::string& name, const std::string& fullName, bool isServiced)
{
    auto& slot = queues[name];
    slot.reset();  // the old node's items go with it
    slot = std::make_unique<NwQueue>(name, fullName, isServiced, this);
    return slot.get();
}

NwOrg* NwContainer::AddOrg(const std::string& name, const std::string& fullName)
{
    auto& slot = orgs[name];
    slot.reset();
    slot = std::make_unique<NwOrg>(name, fullName, this);
    return slot.get();
}

NwVolume* NwContainer::AddVolume(const std::string& name, const std::string& fullName)
{
    auto& slot = volumes[name];
    // The full name goes first here, the reverse of the order for queues and orgs.
    slot = std::make_unique<NwVolume>(fullName, name);
    return slot.get();
}

void NwContainer::RemoveQueue(NwQueue* queue)
{
    if (!queue) return;
    auto it = queues.find(queue->name);
    // The pointer is compared as well as the name, since another container may hold a queue of the
    // same name.
    if (it == queues.end() || it->second.get() != queue) return;
    queue->DeleteItems();
    // This destroys the queue, so the caller's pointer is dead afterwards.
    queues.erase(it);
}

// Searches the whole subtree on each call and caches nothing, so changing one queue's flag is
// enough to change the answer for all containers above it.
bool NwContainer::HasServicedQueue() const
{
    for (const auto& [name, queue] : queues)
        if (queue->serviced) return true;
    for (const auto& [name, org] : orgs)
        if (org->HasServicedQueue()) return true;
    return false;
}

// ---- NwOrg

bool NwOrg::IsServiced() const { return parent && parent->IsServiced(); }

NwTreeItem& NwOrg::AvailableItem()
{
    available.shown = true;
    available.image = kImageContainer;
    return available;
}

NwTreeItem& NwOrg::ServicedItem()
{
    // A container appears when a queue at any depth below it is serviced, which gives that queue
    // an unbroken path of parents.
    servicedItem.shown = HasServicedQueue();
    servicedItem.image = kImageContainer;
    return servicedItem;
}

NwTree* NwOrg::GetTree() { return parent ? parent->GetTree() : nullptr; }

// ---- NwServer

NwServer::NwServer(const std::string& name, std::int32_t reference, int rights, bool isServiced)
    : NwContainer(name, std::string(), kKindServer, nullptr), rights(rights), reference(reference)
{
    serviced = isServiced;
}

NwTreeItem& NwServer::AvailableItem()
{
    // A server without a connection has no place among the available ones, yet its picture is
    // still worked out because ServicedItem borrows it.
    available.shown = rights != kRightsNoConnection;
    available.image = rights == kRightsNone           ? kImageServerNoRights
                      : rights == kRightsNoConnection ? kImageServerNoConnection
                                                      : kImageServer;
    return available;
}

NwTreeItem& NwServer::ServicedItem()
{
    AvailableItem();
    // The server's own flag decides, not its queues, so a server named by the service shows even
    // with no queue under it.
    servicedItem.shown = serviced;
    servicedItem.image = available.image;
    return servicedItem;
}

// ---- NwTree

NwTree::NwTree(const std::string& name, int permission)
    : NwContainer(name, std::string(), kKindTree, nullptr), permission(permission)
{}

NwTreeItem& NwTree::AvailableItem()
{
    available.shown = true;
    // Anything other than kPermitted gives the refused picture.
    available.image = permission != kPermitted ? kImageTreeRefused : kImageTree;
    return available;
}

NwTreeItem& NwTree::ServicedItem()
{
    AvailableItem();
    servicedItem.shown = HasServicedQueue();
    servicedItem.image = available.image;
    return servicedItem;
}

}  // namespace quorvel::admin::app
