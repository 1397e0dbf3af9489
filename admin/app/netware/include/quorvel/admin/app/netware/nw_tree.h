// The NetWare object tree behind the queue editor: file servers, NDS trees, containers,
// print queues and volumes, each shown in up to two tree controls. No widget here: the
// controls are reached through NwTreeControl.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace quorvel::admin::app {

class NwDisplayNode;
class NwContainer;
class NwServer;
class NwTree;

// A tree-control item; 0 is none.
using NwItemHandle = std::uintptr_t;

// What the object tree needs of a tree control.
class NwTreeControl {
public:
    virtual ~NwTreeControl() = default;
    // A new last child of parent (0: the top level) with the node as its data.
    virtual NwItemHandle InsertItem(const std::string& text, NwItemHandle parent, NwDisplayNode* node) = 0;
    // The image and selected image, as icon-set positions.
    virtual void SetItemImage(NwItemHandle item, int image) = 0;
    virtual void DeleteItem(NwItemHandle item) = 0;
    virtual void EnsureVisible(NwItemHandle item) = 0;
    // Sorts the children of every item, and the top level.
    virtual void SortAll() = 0;
    virtual void ExpandAll() = 0;
};

// The shared constants of the tree's classes and the editor.
class NwQueues {
public:
    virtual ~NwQueues() = default;

    // What a node is, and the two controls it may show in.
    enum Kind : int { kKindServer = 0, kKindQueue = 1, kKindContainer = 2, kKindTree = 3 };
    enum Control : int { kAvailable = 0, kServiced = 1 };

    // Icon-set positions of the nodes' pictures.
    enum Image : int {
        kImageServerNoConnection = 3,
        kImageQueueServiced = 4,
        kImageServer = 5,
        kImageQueue = 6,
        kImageServerNoRights = 7,
        kImageTreeRefused = 8,
        kImageTree = 12,
        kImageContainer = 13,
    };
};

// One node's item in one control.
// The two controls the nodes show in (the queue editor's).
class NwControls {
public:
    // The control of kAvailable or kServiced.
    virtual NwTreeControl* Control(int control) = 0;

protected:
    ~NwControls() = default;
};

// A node's item in one control: its text and picture, and whether it is shown there.
struct NwTreeItem {
    std::string text;
    NwItemHandle item = 0;
    bool shown = false;
    int image = 0;
    NwDisplayNode* node = nullptr;
    NwTreeControl* control = nullptr;  // where item lives
};

// A node of the tree, with its item in each control.
class NwDisplayNode : public NwQueues {
public:
    NwDisplayNode(const std::string& name, int kind, NwContainer* parent);
    // Deletes the node's items from their controls.
    ~NwDisplayNode() override;
    NwDisplayNode(const NwDisplayNode&) = delete;
    NwDisplayNode& operator=(const NwDisplayNode&) = delete;

    // Each kind's answers: whether it is serviced, its items, its children's display, and the
    // file server or NDS tree it belongs to (null for none).
    virtual bool IsServiced() const = 0;
    virtual NwTreeItem& AvailableItem() = 0;
    virtual NwTreeItem& ServicedItem() = 0;
    virtual void ShowChildren(NwControls& controls, bool makeVisible) = 0;
    virtual NwServer* GetServer() = 0;
    virtual NwTree* GetTree() = 0;

    // Brings the node and everything below it up to date in both controls.
    void Show(NwControls& controls, bool makeVisible);
    // Deletes the node's items (and its children's) from both controls.
    virtual void DeleteItems();

    // The node's item in one control.
    NwTreeItem& Item(int control) { return control == kAvailable ? AvailableItem() : ServicedItem(); }

    std::string name;
    int kind;
    NwContainer* parent;
    bool serviced = false;
    NwTreeItem available;
    NwTreeItem servicedItem;

protected:
    // Deletes this node's own two items, leaving the children's.
    void DeleteOwnItems();

private:
    void InsertOrUpdate(NwControls& controls, int control, bool makeVisible);
    void RemoveHidden(int control);
};

// A print queue: in the bindery of a file server, or an NDS object.
class NwQueue : public NwDisplayNode {
public:
    NwQueue(const std::string& name, const std::string& fullName, bool isServiced, NwContainer* parent);
    ~NwQueue() override = default;

    bool IsServiced() const override { return serviced; }
    NwTreeItem& AvailableItem() override;
    NwTreeItem& ServicedItem() override;
    void ShowChildren(NwControls&, bool) override {}
    NwServer* GetServer() override;
    NwTree* GetTree() override;

    std::string fullName;  // empty in the bindery
};

// A volume a new NDS queue may be put on.
class NwVolume {
public:
    NwVolume(const std::string& fullName, const std::string& name) : fullName(fullName), name(name) {}
    virtual ~NwVolume() = default;
    // Nothing to show of a volume in the trees.
    virtual void Display() {}

    std::string fullName;
    std::string name;
};

class NwOrg;

// A node with children: queues, organisations and volumes by name.
class NwContainer : public NwDisplayNode {
public:
    NwContainer(const std::string& name, const std::string& fullName, int kind, NwContainer* parent);
    // The children go first, so their items leave the controls before this node's.
    ~NwContainer() override;

    void ShowChildren(NwControls& controls, bool makeVisible) override;
    void DeleteItems() override;

    // Each replaces an entry of the same (case-sensitive) name and answers the stored node.
    NwQueue* AddQueue(const std::string& name, const std::string& fullName, bool isServiced);
    NwOrg* AddOrg(const std::string& name, const std::string& fullName);
    NwVolume* AddVolume(const std::string& name, const std::string& fullName);
    // Deletes the queue's items, then the queue.
    void RemoveQueue(NwQueue* queue);
    // A queue of this container or of any below it is serviced.
    bool HasServicedQueue() const;

    std::string fullName;
    std::map<std::string, std::unique_ptr<NwQueue>> queues;
    std::map<std::string, std::unique_ptr<NwOrg>> orgs;
    std::map<std::string, std::unique_ptr<NwVolume>> volumes;
};

// An NDS organisation or organisational unit.
class NwOrg : public NwContainer {
public:
    NwOrg(const std::string& name, const std::string& fullName, NwContainer* parent)
        : NwContainer(name, fullName, kKindContainer, parent)
    {}

    bool IsServiced() const override;
    NwTreeItem& AvailableItem() override;
    NwTreeItem& ServicedItem() override;
    NwServer* GetServer() override { return nullptr; }
    NwTree* GetTree() override;
};

// A file server and its bindery's queues.
class NwServer : public NwContainer {
public:
    // What the client may do on the server, and the reference of a server without a connection.
    enum Rights : int { kRightsManage = 0, kRightsNone = 1, kRightsNoConnection = 2 };
    static constexpr std::int32_t kNoConnection = -1;

    NwServer(const std::string& name, std::int32_t reference, int rights, bool isServiced);

    bool IsServiced() const override { return serviced; }
    NwTreeItem& AvailableItem() override;
    NwTreeItem& ServicedItem() override;
    NwServer* GetServer() override { return this; }
    NwTree* GetTree() override { return nullptr; }

    int rights;
    std::int32_t reference;
};

// An NDS tree.
class NwTree : public NwContainer {
public:
    // Whether the client may browse the tree.
    enum Permission : int { kPermitted = 0, kRefused = 1 };

    NwTree(const std::string& name, int permission);

    bool IsServiced() const override { return true; }
    NwTreeItem& AvailableItem() override;
    NwTreeItem& ServicedItem() override;
    NwServer* GetServer() override { return nullptr; }
    NwTree* GetTree() override { return this; }

    int permission;
};

}  // namespace quorvel::admin::app
