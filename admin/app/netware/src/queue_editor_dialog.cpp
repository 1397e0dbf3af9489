// The Netware Print Queues dialog and New Print Queue.

#include "quorvel/admin/app/netware_queue_dialogs.h"

#include "quorvel/admin/admin_strings.h"
#include "quorvel/admin/options.h"
#include "quorvel/ui/controls.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorvel::admin::app {

using ui::SetControlId;

namespace {

template <class W>
W* Place(W* widget, int id, int x, int y, int w, int h)
{
    if (id >= 0) SetControlId(widget, id);
    widget->setGeometry(x, y, w, h);
    return widget;
}

QTreeWidget* Tree(QWidget* dialog, int id, int x, int y, int w, int h)
{
    auto* tree = Place(new QTreeWidget(dialog), id, x, y, w, h);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->header()->setStretchLastSection(true);
    return tree;
}

// Runs a callback when the watched control gains the focus.
class FocusWatch : public QObject {
public:
    FocusWatch(QObject* owner, std::function<void()> onFocus) : QObject(owner), onFocus_(std::move(onFocus)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) onFocus_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onFocus_;
};

// The wait cursor for one scope.
struct WaitCursor {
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
    auto* under = reinterpret_cast<QTreeWidgetItem*>(parent);
    auto* item = under ? new QTreeWidgetItem(under) : new QTreeWidgetItem(tree_);
    item->setText(0, ui::ToControl(text));
    item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    return reinterpret_cast<NwItemHandle>(item);
}

void QtNwTreeControl::SetItemImage(NwItemHandle item, int image)
{
    auto* it = reinterpret_cast<QTreeWidgetItem*>(item);
    it->setIcon(0, icons_.Icon(image));
    it->setData(0, kImageRole, image);
}

void QtNwTreeControl::DeleteItem(NwItemHandle item) { delete reinterpret_cast<QTreeWidgetItem*>(item); }

void QtNwTreeControl::EnsureVisible(NwItemHandle item)
{
    tree_->scrollToItem(reinterpret_cast<QTreeWidgetItem*>(item));
}

void QtNwTreeControl::SortAll() { tree_->sortItems(0, Qt::AscendingOrder); }

void QtNwTreeControl::ExpandAll() { tree_->expandAll(); }

NwDisplayNode* QtNwTreeControl::NodeOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<NwDisplayNode*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// ---- Netware Print Queues

EditNetwareQueues::EditNetwareQueues(QWidget* parent) : CDialog(QStringLiteral("149"), parent)
{
    SetSwallowHelp(true);
    prompts_.newQueue = [this](std::string& name) { return AskQueueName(name); };
    prompts_.newNdsQueue = [this](NwTree& tree, std::string& name, std::string& volume) {
        return AskNdsQueue(tree, name, volume);
    };
}

EditNetwareQueues::~EditNetwareQueues()
{
    // The nodes delete their items while the controls stand.
    editor_.reset();
}

void EditNetwareQueues::BuildControls()
{
    setWindowTitle(QStringLiteral("Netware Print Queues"));
    setFixedSize(560, 330);
    availableTree_ = Tree(this, kAvailableTree, 10, 30, 210, 250);
    servicedTree_ = Tree(this, kServicedTree, 340, 30, 210, 250);
    Place(new QLabel(QStringLiteral("Available &Print Queues"), this), -1, 10, 8, 210, 18)->setBuddy(availableTree_);
    Place(new QLabel(QStringLiteral("Serviced Print &Queues"), this), -1, 340, 8, 210, 18)->setBuddy(servicedTree_);
    auto* add = Place(new QPushButton(QStringLiteral("&Add >>"), this), kAddButton, 235, 60, 90, 26);
    auto* remove = Place(new QPushButton(QStringLiteral("<< &Remove"), this), kRemoveButton, 235, 95, 90, 26);
    auto* newQueue = Place(new QPushButton(QStringLiteral("&New Queue"), this), kNewQueueButton, 235, 160, 90, 26);
    auto* remove2 = Place(new QPushButton(QStringLiteral("&Delete "), this), kDeleteButton, 235, 195, 90, 26);
    Place(new QPushButton(QStringLiteral("Close"), this), ui::IDOK, 460, 292, 90, 26)->setDefault(true);

    available_ = std::make_unique<QtNwTreeControl>(availableTree_, icons_);
    serviced_ = std::make_unique<QtNwTreeControl>(servicedTree_, icons_);
    editor_ = std::make_unique<NwQueueEditor>(*available_, *serviced_);

    QObject::connect(add, &QPushButton::clicked, this, [this] { Run([this] { editor_->OnAdd(prompts_); }); });
    QObject::connect(remove, &QPushButton::clicked, this, [this] { Run([this] { editor_->OnRemove(); }); });
    QObject::connect(newQueue, &QPushButton::clicked, this, [this] { Run([this] { editor_->OnNewQueue(prompts_); }); });
    QObject::connect(remove2, &QPushButton::clicked, this, [this] { Run([this] { editor_->OnDeleteQueue(); }); });
    const std::pair<QTreeWidget*, int> trees[] = {{availableTree_, NwQueues::kAvailable},
                                                  {servicedTree_, NwQueues::kServiced}};
    for (const auto& [tree, control] : trees) {
        const int which = control;
        QObject::connect(tree, &QTreeWidget::currentItemChanged, this, [this, which] { OnTreeFocus(which); });
        tree->installEventFilter(new FocusWatch(tree, [this, which] { OnTreeFocus(which); }));
    }
    QObject::connect(availableTree_, &QTreeWidget::itemDoubleClicked, this,
                     [this] { Run([this] { editor_->OnDblClkAvailable(); }); });
    QObject::connect(servicedTree_, &QTreeWidget::itemDoubleClicked, this,
                     [this] { Run([this] { editor_->OnDblClkServiced(); }); });
}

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
    if (!service_) {
        EndDialog(ui::IDCANCEL);
        return FALSE;
    }
    {
        WaitCursor wait;
        icons_.AttachToTree(availableTree_);
        icons_.AttachToTree(servicedTree_);
        editor_->SetService(*service_, nds_);
        if (editor_->IsNds()) {
            if (!editor_->OpenNds()) {
                EndDialog(ui::IDCANCEL);
                return FALSE;
            }
        } else {
            editor_->LoadBindery(*service_);
        }
        editor_->ShowAll();
    }
    ApplyButtons();
    return CDialog::OnInitDialog();
}

void EditNetwareQueues::OnTreeFocus(int control)
{
    if (!editor_ || editor_->Busy() || unselecting_) return;
    QTreeWidget* tree = control == NwQueues::kAvailable ? availableTree_ : servicedTree_;
    QTreeWidgetItem* item = tree->currentItem();
    bool unselect = false;
    editor_->UpdateButtons(control, QtNwTreeControl::NodeOf(item), &unselect);
    if (unselect && item) {
        unselecting_ = true;
        item->setSelected(false);
        unselecting_ = false;
    }
    ApplyButtons();
}

void EditNetwareQueues::ApplyButtons()
{
    const int state = editor_ ? editor_->ButtonState() : 0;
    const int ids[4] = {kAddButton, kRemoveButton, kNewQueueButton, kDeleteButton};
    for (int i = 0; i < 4; ++i) EnableControl(ids[i], kEnabled[state][i]);
}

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
    if (ok) name = dialog.name;
    return ok;
}

bool EditNetwareQueues::AskNdsQueue(NwTree& tree, std::string& name, std::string& volume)
{
    NewNdsQueue dialog(this);
    dialog.name = name;
    dialog.volume = volume;
    const bool ok = dialog.DoModal(&tree) == ui::IDOK;
    name = dialog.name;
    volume = dialog.volume;
    return ok;
}

// ---- New Print Queue

NewNwQueue::NewNwQueue(QWidget* parent) : CDialog(QStringLiteral("150"), parent) { SetSwallowHelp(true); }

void NewNwQueue::BuildControls()
{
    setWindowTitle(QStringLiteral("New Print Queue"));
    setFixedSize(330, 90);
    auto* text =
        Place(new QLabel(QStringLiteral("Enter the name of the Print Queue to create."), this), -1, 10, 10, 220, 36);
    text->setWordWrap(true);
    Place(new ui::CUpperCaseEdit(this), kName, 10, 54, 220, 22);
    Place(new QPushButton(QStringLiteral("OK"), this), ui::IDOK, 240, 10, 80, 24)->setDefault(true);
    Place(new QPushButton(QStringLiteral("Cancel"), this), ui::IDCANCEL, 240, 40, 80, 24);
}

BOOL NewNwQueue::OnInitDialog()
{
    CDialog::OnInitDialog();
    FocusControl(kName);
    return FALSE;  // the focus stays on the name
}

void NewNwQueue::DoDataExchange(ui::CDataExchange* dx)
{
    QString text = ui::ToControl(name);
    ui::DDX_Text(dx, kName, text);
    if (dx->m_bSaveAndValidate) name = ui::FromControl(text);
}

}  // namespace quorvel::admin::app
