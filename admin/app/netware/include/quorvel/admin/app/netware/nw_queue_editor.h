// What the queue editor knows and does, without its window: the object tree loaded from
// the bindery of the attached file servers or from one NDS tree, the button state of the
// selection, and the actions, which change the servers or the directory at once.
#pragma once

#include "quorvel/admin/app/netware/directory_context.h"
#include "quorvel/admin/app/netware/nw_tree.h"
#include "quorvel/admin/model/print_server.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace quorvel::admin::app {

// String ids of the editor's messages.
enum NwQueueStringId : unsigned {
    kIdsNwNoClient = 1476,
    kIdsNdsContextInvalid = 1481,
    kIdsNwPrintServerNotCreated = 1482,
    kIdsNwQueueNotCreated = 1483,
    kIdsNwPrintServerNotBound = 1484,
    kIdsNwQueueNotDestroyed = 1486,
};

// The small dialogs an action runs; each answers true for OK and keeps what was typed.
struct NwQueuePrompts {
    std::function<bool(std::string& name)> newQueue;
    std::function<bool(NwTree& tree, std::string& name, std::string& volume)> newNdsQueue;
};

// The queue editor's logic: the object tree in its two controls, the buttons' states and actions.
class NwQueueEditor : public NwQueues, public NwControls {
public:
    // The queue level the print server is attached with.
    static constexpr unsigned kAttachLevel = 31;
    static constexpr const char* kQueueServers = "Q_SERVERS";
    static constexpr const char* kRoot = "[Root]";
    static constexpr const char* kPrinterSuffix = " Printer";
    static constexpr const char* kVolumeClass = "Volume";

    NwQueueEditor(NwTreeControl& available, NwTreeControl& serviced);
    ~NwQueueEditor() override;

    // The service being edited; NDS mode takes its tree and context.
    void SetService(const ZuvService& service, bool nds);
    const std::string& PrintServerName() const { return printServerName_; }
    bool IsNds() const { return nds_; }

    NwTreeControl* Control(int control) override { return control == kAvailable ? &available_ : &serviced_; }

    // Bindery view.
    void LoadBindery(const ZuvService& service);
    // NDS: sets the context from the service's tree and context and loads the view; false
    // (after message 1481 where the load says so) when the dialog is to end with Cancel.
    bool OpenNds();
    bool LoadNds();
    bool ListNdsContainer(DirectoryContext& context, const std::string* containerFullName, NwContainer& node);
    void ShowAll();
    const std::set<std::string>& GetServicedServers();

    // A file server or NDS tree at the top of the object tree; an entry of the same name is replaced.
    NwServer* AddServer(const std::string& name, std::int32_t reference, int rights, bool isServiced);
    NwTree* AddTree(const std::string& name, int permission);

    // The button state (0 to 6) of the focused control's selected node; *unselect is set
    // when the item is to be shown unselected. Nothing happens while busy.
    int UpdateButtons(int focusControl, NwDisplayNode* selected, bool* unselect = nullptr);
    int ButtonState() const { return state_; }
    bool Busy() const { return busy_ > 0; }

    // The buttons and double clicks; each acts only in its own states.
    void OnAdd(const NwQueuePrompts& prompts);
    void OnRemove();
    void OnNewQueue(const NwQueuePrompts& prompts);
    void OnDeleteQueue();
    void OnDblClkAvailable() { AddSelectedQueue(); }
    void OnDblClkServiced() { RemoveSelectedQueue(); }

    // What the editor has read and chosen: the servers and trees, the serviced NDS queues, the
    // printer objects, the print server's and its printer's full names, the selection.
    std::map<std::string, std::unique_ptr<NwServer>>& Servers() { return servers_; }
    std::map<std::string, std::unique_ptr<NwTree>>& Trees() { return trees_; }
    const std::set<std::string>& ServicedNdsQueues() const { return servicedNdsQueues_; }
    const std::set<std::string>& Printers() const { return printers_; }
    const std::string& PrinterFullName() const { return printerFullName_; }
    const std::string& PrintServerFullName() const { return printServerFullName_; }
    NwQueue* SelectedQueue() const { return queue_; }
    NwServer* SelectedServer() const { return server_; }

private:
    class BusyScope;
    void AddSelectedQueue();
    void AddSelectedServer();
    void RemoveSelectedQueue();
    void RemoveSelectedServer();
    void NewBinderyQueue(const NwQueuePrompts& prompts);
    void NewNdsQueue(const NwQueuePrompts& prompts);
    void ForgetSelection();

    NwTreeControl& available_;
    NwTreeControl& serviced_;
    std::string printServerName_;
    bool nds_ = false;
    std::string treeName_;
    std::string nameContext_;
    std::unique_ptr<DirectoryContext> context_;
    std::string printerFullName_;
    std::string printServerFullName_;
    std::set<std::string> servicedNdsQueues_;
    std::set<std::string> printers_;
    std::set<std::string> servicedServers_;
    std::map<std::string, std::unique_ptr<NwServer>> servers_;
    std::map<std::string, std::unique_ptr<NwTree>> trees_;
    int state_ = 0;
    NwTree* tree_ = nullptr;
    NwServer* server_ = nullptr;
    NwQueue* queue_ = nullptr;
    NwOrg* container_ = nullptr;
    int busy_ = 0;
};

}  // namespace quorvel::admin::app
