// The Netware Print Queues dialog and New Print Queue.

#include "quorvel/admin/app/netware/netware_queue_dialogs.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/ui/commctrl.h"
#include "quorvel/ui/controls.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/dlgtemplate.h"
#include "quorvel/ui/services.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>

namespace quorvel::admin::app {

namespace {

// The templates keep the layout these dialogs had in pixels, in units of their font (6 x 13).
// The trees show their root's button, as Qt's trees do.
constexpr DWORD kTreeStyle = ui::TVS_HASBUTTONS | ui::TVS_HASLINES | ui::TVS_LINESATROOT;

ui::DlgTemplate EditQueuesTemplate()
{
    using K = EditNetwareQueues;
    // The id string is the one the constructor passes to CDialog. The Close button carries IDOK,
    // and the dialog has no Cancel button.
    return ui::Dialog("149", "Netware Print Queues", 373, 203,
                      {
                          ui::LText(-1, "Available &Print Queues", {7, 5, 140, 11}),
                          ui::TreeView(K::kAvailableTree, {7, 18, 140, 154}, kTreeStyle),
                          ui::LText(-1, "Serviced Print &Queues", {227, 5, 140, 11}),
                          ui::TreeView(K::kServicedTree, {227, 18, 140, 154}, kTreeStyle),
                          ui::PushButton(K::kAddButton, "&Add >>", {157, 37, 60, 16}),
                          ui::PushButton(K::kRemoveButton, "<< &Remove", {157, 58, 60, 16}),
                          ui::PushButton(K::kNewQueueButton, "&New Queue", {157, 98, 60, 16}),
                          ui::PushButton(K::kDeleteButton, "&Delete ", {157, 120, 60, 16}),
                          ui::DefPushButton(ui::IDOK, "Close", {307, 180, 60, 16}),
                      });
}

ui::DlgTemplate NewQueueTemplate()
{
    ui::DlgTemplate t = ui::Dialog("150", "New Print Queue", 220, 55,
                                   {
                                       ui::LText(-1, "Enter the name of the Print Queue to create.", {7, 6, 147, 22}),
                                       ui::EditText(NewNwQueue::kName, {7, 33, 147, 14}),
                                   });
    ui::Append(t.items, ui::OkCancelButtons({160, 6, 53, 15}, 0, 19));
    return t;
}

// Runs a callback when the watched control gains the focus.
class FocusWatch : public QObject {
public:
    // The watched control is passed as owner, so Qt deletes the filter together with it.
    FocusWatch(QObject* owner, std::function<void()> onFocus) : QObject(owner), onFocus_(std::move(onFocus)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The callback runs first and the event is then passed on, so the control still handles
        // its focus as usual.
        if (event->type() == QEvent::FocusIn) onFocus_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onFocus_;
};

// The wait cursor for one scope.
struct WaitCursor {
    // Qt stacks override cursors, so each set needs exactly one restore. The destructor gives it
    // on early returns too, and a copy would restore once too often.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Which buttons each state enables: Add, Remove, New Queue, Delete.
constexpr bool kEnabled[7][4] = {
    {false, false, false, false}, {true, false, true, false},  {true, false, false, true},  {false, true, false, false},
    {false, true, false, false},  {true, false, false, false}, {false, false, true, false},
};

}  // namespace

// ---- the tree control

NwItemHandle QtNwTreeControl::InsertItem(const std::string& text, NwItemHandle parent, NwDisplayNode* node)
{
    // Handles are item pointers in integer form, and a parent of 0 makes a top-level item.
    auto* under = reinterpret_cast<QTreeWidgetItem*>(parent);
    auto* item = under ? new QTreeWidgetItem(under) : new QTreeWidgetItem(tree_);
    item->setText(0, ui::ToControl(text));
    // The node's address travels with the item as an integer; NodeOf turns it back when the user
    // picks the item.
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    return reinterpret_cast<NwItemHandle>(item);
}

void QtNwTreeControl::SetItemImage(NwItemHandle item, int image)
{
    auto* it = reinterpret_cast<QTreeWidgetItem*>(item);
    it->setIcon(0, icons_.Icon(image));
    it->setData(0, kImageRole, image);
}

// Qt deletes an item's children along with it, which would leave their nodes holding dead handles.
// The nodes therefore delete children before parents.
void QtNwTreeControl::DeleteItem(NwItemHandle item) { delete reinterpret_cast<QTreeWidgetItem*>(item); }

void QtNwTreeControl::EnsureVisible(NwItemHandle item)
{
    tree_->scrollToItem(reinterpret_cast<QTreeWidgetItem*>(item));
}

void QtNwTreeControl::SortAll() { tree_->sortItems(0, Qt::AscendingOrder); }

void QtNwTreeControl::ExpandAll() { tree_->expandAll(); }

NwDisplayNode* QtNwTreeControl::NodeOf(const QTreeWidgetItem* item)
{
    // A tree with no current item passes null, and the answer is then a null node.
    return item ? reinterpret_cast<NwDisplayNode*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// ---- Netware Print Queues

EditNetwareQueues::EditNetwareQueues(QWidget* parent) : CDialog(QStringLiteral("149"), parent)
{
    SetSwallowHelp(true);
    // The editor asks for names through these callbacks and so needs to know nothing of the
    // dialogs behind them.
    prompts_.newQueue = [this](std::string& name) { return AskQueueName(name); };
    prompts_.newNdsQueue = [this](NwTree& tree, std::string& name, std::string& volume) {
        return AskNdsQueue(tree, name, volume);
    };
}

// This body runs before the members and the base class are torn down, so the adapters and tree
// widgets are still there for the nodes to use.
EditNetwareQueues::~EditNetwareQueues()
{
    // The nodes delete their items while the controls stand.
    editor_.reset();
}

// The order matters: the template creates the widgets, the adapters wrap them, and the editor is
// built over the adapters. The signals are connected last.
void EditNetwareQueues::BuildControls()
{
    ui::BuildTemplate(this, EditQueuesTemplate(), [this](int id) { OnButton(id); });
    availableTree_ = ui::FindControlAs<QTreeWidget>(this, kAvailableTree);
    servicedTree_ = ui::FindControlAs<QTreeWidget>(this, kServicedTree);

    available_ = std::make_unique<QtNwTreeControl>(availableTree_, icons_);
    serviced_ = std::make_unique<QtNwTreeControl>(servicedTree_, icons_);
    editor_ = std::make_unique<NwQueueEditor>(*available_, *serviced_);

    const std::pair<QTreeWidget*, int> trees[] = {{availableTree_, NwQueues::kAvailable},
                                                  {servicedTree_, NwQueues::kServiced}};
    for (const auto& [tree, control] : trees) {
        // A plain copy, because a structured binding cannot be captured by a lambda before C++20.
        const int which = control;
        QObject::connect(tree, &QTreeWidget::currentItemChanged, this, [this, which] { OnTreeFocus(which); });
        // Returning to a tree whose current item has not changed sends no currentItemChanged, so
        // gaining the focus must refresh the buttons as well.
        tree->installEventFilter(new FocusWatch(tree, [this, which] { OnTreeFocus(which); }));
    }
    QObject::connect(availableTree_, &QTreeWidget::itemDoubleClicked, this,
                     [this] { Run([this] { editor_->OnDblClkAvailable(); }); });
    QObject::connect(servicedTree_, &QTreeWidget::itemDoubleClicked, this,
                     [this] { Run([this] { editor_->OnDblClkServiced(); }); });
}

void EditNetwareQueues::OnButton(int id)
{
    switch (id) {
        case kAddButton: Run([this] { editor_->OnAdd(prompts_); }); break;
        case kRemoveButton: Run([this] { editor_->OnRemove(); }); break;
        case kNewQueueButton: Run([this] { editor_->OnNewQueue(prompts_); }); break;
        case kDeleteButton: Run([this] { editor_->OnDeleteQueue(); }); break;
        default: break;
    }
}

// The members are set only after both checks pass; a refusal shows its message and leaves them as
// they were. The NDS check applies only to the NDS kind, so a bindery edit goes ahead on a server
// without NDS.
bool EditNetwareQueues::Prepare(PrintServer& model, ZuvService& service, NetwareQueueKind kind)
{
    if (!GlobalOptions().UseNovell.Get()) {
        ui::AfxMessageBox(ui::ToControl(LoadAdminString(kIdsNwNoClient)));
        return false;
    }
    if (kind == NetwareQueueKind::kNds && !model.psNDSSupported.Get()) {
        ui::AfxMessageBox(QStringLiteral("This Print Server does not support NDS."));
        return false;
    }
    // Only addresses are kept, so the model and the service must outlive the dialog's run.
    model_ = &model;
    service_ = &service;
    nds_ = kind == NetwareQueueKind::kNds;
    return true;
}

int EditNetwareQueues::DoModal(PrintServer& model, ZuvService& service, NetwareQueueKind kind)
{
    if (!Prepare(model, service, kind)) return ui::IDCANCEL;
    return CDialog::DoModal();
}

BOOL EditNetwareQueues::OnInitDialog()
{
    // Prepare is what supplies the service; without it there is nothing to load and the dialog
    // ends at once.
    if (!service_) {
        EndDialog(ui::IDCANCEL);
        return FALSE;
    }
    {
        WaitCursor wait;
        icons_.AttachToTree(availableTree_);
        icons_.AttachToTree(servicedTree_);
        // The service and the kind must be set first, since the choice between the NDS and bindery
        // loads is read back from the editor.
        editor_->SetService(*service_, nds_);
        if (editor_->IsNds()) {
            if (!editor_->OpenNds()) {
                EndDialog(ui::IDCANCEL);
                return FALSE;
            }
        } else {
            editor_->LoadBindery(*service_);
        }
        // Loading builds the nodes; the items reach the trees only here, once the load has
        // succeeded.
        editor_->ShowAll();
    }
    ApplyButtons();
    return CDialog::OnInitDialog();
}

void EditNetwareQueues::OnTreeFocus(int control)
{
    // Qt can call in while the trees are being filled or emptied. In the destructor, reset() nulls
    // editor_ before deleting the nodes, so signals from vanishing items stop here too.
    if (!editor_ || editor_->Busy() || unselecting_) return;
    QTreeWidget* tree = control == NwQueues::kAvailable ? availableTree_ : servicedTree_;
    QTreeWidgetItem* item = tree->currentItem();
    bool unselect = false;
    // The editor sets the button state from the picked node and may ask through the last argument
    // for the selection to be dropped.
    editor_->UpdateButtons(control, QtNwTreeControl::NodeOf(item), &unselect);
    if (unselect && item) {
        // The flag stops any signal sent by setSelected from coming back into this method.
        unselecting_ = true;
        item->setSelected(false);
        unselecting_ = false;
    }
    ApplyButtons();
}

void EditNetwareQueues::ApplyButtons()
{
    // The state picks a row of kEnabled and must stay within 0 to 6. State 1, for example, enables
    // Add and New Queue and disables Remove and Delete. Without an editor, row 0 disables all
    // four.
    const int state = editor_ ? editor_->ButtonState() : 0;
    // The ids stand in the order of the table's columns.
    const int ids[4] = {kAddButton, kRemoveButton, kNewQueueButton, kDeleteButton};
    for (int i = 0; i < 4; ++i) EnableControl(ids[i], kEnabled[state][i]);
}

// Every editor command goes through here, because it may change what the buttons should allow.
template <class Action>
void EditNetwareQueues::Run(Action action)
{
    action();
    ApplyButtons();
}

bool EditNetwareQueues::AskQueueName(std::string& name)
{
    NewNwQueue dialog(this);
    dialog.name = name;
    const bool ok = dialog.DoModal() == ui::IDOK;
    // A cancelled prompt leaves the caller's name as it was.
    if (ok) name = dialog.name;
    return ok;
}

bool EditNetwareQueues::AskNdsQueue(NwTree& tree, std::string& name, std::string& volume)
{
    NewNdsQueue dialog(this);
    dialog.name = name;
    dialog.volume = volume;
    const bool ok = dialog.DoModal(&tree) == ui::IDOK;
    // Both values are copied back whatever the answer, unlike in AskQueueName, so the caller must
    // go by the result.
    name = dialog.name;
    volume = dialog.volume;
    return ok;
}

// ---- New Print Queue

NewNwQueue::NewNwQueue(QWidget* parent) : CDialog(QStringLiteral("150"), parent) { SetSwallowHelp(true); }

void NewNwQueue::BuildControls()
{
    ui::BuildTemplate(this, NewQueueTemplate());
    ui::SetUpperCase(ui::FindControlAs<QLineEdit>(this, kName));
}

BOOL NewNwQueue::OnInitDialog()
{
    CDialog::OnInitDialog();
    FocusControl(kName);
    return FALSE;  // the focus stays on the name
}

// Serves both directions: the name fills the control when the dialog loads, and is taken from it
// only when the exchange is saving.
void NewNwQueue::DoDataExchange(ui::CDataExchange* dx)
{
    QString text = ui::ToControl(name);
    ui::DDX_Text(dx, kName, text);
    if (dx->m_bSaveAndValidate) name = ui::FromControl(text);
}

}  // namespace quorvel::admin::app
