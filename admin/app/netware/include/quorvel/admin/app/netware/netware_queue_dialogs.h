// The queue editor's windows: the editor itself, its new-queue dialogs, the volume
// chooser and the NDS context chooser. Thin: the object tree and the actions are
// NwQueueEditor's.
#pragma once

#include "quorvel/admin/app/frame/icon_set.h"
#include "quorvel/admin/app/configure/netware_dialogs.h"
#include "quorvel/admin/app/netware/nw_queue_editor.h"
#include "quorvel/ui/dialog.h"

#include <QTreeWidget>

#include <map>
#include <memory>
#include <string>

namespace quorvel::admin::app {

// A QTreeWidget as the object tree's control. Each item keeps its node (Qt::UserRole) and
// its icon-set position (kImageRole).
class QtNwTreeControl : public NwTreeControl {
public:
    // The item-data role of an item's icon-set position.
    static constexpr int kImageRole = Qt::UserRole + 1;

    QtNwTreeControl(QTreeWidget* tree, IconSet& icons) : tree_(tree), icons_(icons) {}

    NwItemHandle InsertItem(const std::string& text, NwItemHandle parent, NwDisplayNode* node) override;
    void SetItemImage(NwItemHandle item, int image) override;
    void DeleteItem(NwItemHandle item) override;
    void EnsureVisible(NwItemHandle item) override;
    void SortAll() override;
    void ExpandAll() override;

    // The node an item stands for.
    static NwDisplayNode* NodeOf(const QTreeWidgetItem* item);

private:
    QTreeWidget* tree_;
    IconSet& icons_;
};

// The queue editor's window: the serviced and the available objects side by side.
class EditNetwareQueues : public ui::CDialog, public QueueEditorDialog {
public:
    // The template's controls.
    enum : int {
        kServicedTree = 1088,
        kAvailableTree = 1089,
        kAddButton = 1084,
        kRemoveButton = 1085,
        kNewQueueButton = 1094,
        kDeleteButton = 1095,
    };

    explicit EditNetwareQueues(QWidget* parent = nullptr);
    ~EditNetwareQueues() override;

    // The framework's DoModal stays callable beside the editor's.
    using ui::CDialog::DoModal;
    int DoModal(PrintServer& model, ZuvService& service, NetwareQueueKind kind) override;
    std::set<std::string> GetServicedServers() override
    {
        return editor_ ? editor_->GetServicedServers() : std::set<std::string>();
    }

    // DoModal's checks and stores, without running: false when the dialog is not to open.
    bool Prepare(PrintServer& model, ZuvService& service, NetwareQueueKind kind);

    // The object tree and the actions behind the window.
    NwQueueEditor& Editor() { return *editor_; }
    // The notifications, as the controls give them.
    void OnTreeFocus(int control);

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    // Close ends with OK, and so do Escape and the close box: no action is undone.
    void OnOK() override { EndDialog(ui::IDOK); }
    void OnCancel() override { EndDialog(ui::IDOK); }

private:
    void OnButton(int id);
    void ApplyButtons();
    template <class Action>
    void Run(Action action);
    bool AskQueueName(std::string& name);
    bool AskNdsQueue(NwTree& tree, std::string& name, std::string& volume);

    IconSet icons_;
    QTreeWidget* availableTree_ = nullptr;
    QTreeWidget* servicedTree_ = nullptr;
    std::unique_ptr<QtNwTreeControl> available_;
    std::unique_ptr<QtNwTreeControl> serviced_;
    std::unique_ptr<NwQueueEditor> editor_;
    NwQueuePrompts prompts_;
    PrintServer* model_ = nullptr;
    ZuvService* service_ = nullptr;
    bool nds_ = false;
    bool unselecting_ = false;
};

// A new bindery queue: its name.
class NewNwQueue : public ui::CDialog {
public:
    // The template's one edit.
    enum : int { kName = 1042 };
    explicit NewNwQueue(QWidget* parent = nullptr);
    std::string name;

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;
};

// A new NDS queue: its name and the volume it goes on.
class NewNdsQueue : public ui::CDialog {
public:
    // The template's controls.
    enum : int { kName = 1042, kVolume = 1124, kBrowse = 1126 };
    explicit NewNdsQueue(QWidget* parent = nullptr);
    // Runs over the tree the queue goes into; IDOK with the name and volume set.
    int DoModal(NwTree* tree);
    std::string name;
    std::string volume;

protected:
    void BuildControls() override;
    void DoDataExchange(ui::CDataExchange* dx) override;
    void OnChooseVolume();

private:
    NwTree* tree_ = nullptr;
};

// The registered items of the two choosers: full name and kind.
struct NwChoice {
    enum Kind : int { kContainer = 1, kVolume = 2 };
    std::string fullName;
    int kind = kContainer;
};

// Picks a volume of an NDS tree.
class ChooseVolume : public ui::CDialog {
public:
    // The template's controls.
    enum : int { kChosen = 1124, kTree = 1125 };
    explicit ChooseVolume(QWidget* parent = nullptr);
    // Runs over the tree's volumes; IDOK with chosenVolume set.
    int DoModal(NwTree* tree);
    std::string chosenVolume;

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void OnOK() override { EndDialog(ui::IDOK); }

private:
    void AddContents(const NwContainer& container, QTreeWidgetItem* under);
    QTreeWidgetItem* Register(QTreeWidgetItem* under, const std::string& text, int image, NwChoice choice);
    void OnSelChanged();
    void OnDblClk();

    NwTree* tree_ = nullptr;
    IconSet icons_;
    std::map<QTreeWidgetItem*, NwChoice> items_;
    QTreeWidget* control_ = nullptr;
    bool unselecting_ = false;
};

// Picks an NDS context of a tree, browsed through the client.
class ChooseContext : public ui::CDialog, public ContextChooserDialog {
public:
    // The template's controls.
    enum : int { kChosen = 1115, kTree = 1125 };
    explicit ChooseContext(QWidget* parent = nullptr);

    // The framework's DoModal stays callable beside the chooser's.
    using ui::CDialog::DoModal;
    int DoModal(const std::string& tree, const std::string& context) override;
    std::string GetContext() const override { return chosenContext_; }
    // DoModal's check and stores, without running.
    bool Prepare(const std::string& tree, const std::string& context);

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    bool ListContainers(DirectoryContext& context, QTreeWidgetItem* under);
    void OnSelChanged();
    void OnDblClk();

    std::string treeName_;
    IconSet icons_;
    std::map<QTreeWidgetItem*, NwChoice> items_;
    std::string chosenContext_;
    QTreeWidget* control_ = nullptr;
};

// Puts these dialogs behind the configure sheet's NetWare buttons.
void InstallNetwareQueueDialogs();

}  // namespace quorvel::admin::app
