// New NDS Print Queue, Choose Volume for Print Queue and NDS Context.

#include "quorvel/admin/app/netware_queue_dialogs.h"

#include "quorvel/admin/options.h"
#include "quorvel/netware/client.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <vector>

namespace quorvel::admin::app {

using ui::SetControlId;
namespace nw = quorvel::netware;

namespace {

template <class W>
W* Place(W* widget, int id, int x, int y, int w, int h)
{
    if (id >= 0) SetControlId(widget, id);
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel* Text(QWidget* dialog, const char* text, int x, int y, int w, int h)
{
    auto* label = Place(new QLabel(QString::fromLatin1(text), dialog), -1, x, y, w, h);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

void OkCancel(QWidget* dialog, int x)
{
    Place(new QPushButton(QStringLiteral("OK"), dialog), ui::IDOK, x, 10, 80, 24)->setDefault(true);
    Place(new QPushButton(QStringLiteral("Cancel"), dialog), ui::IDCANCEL, x, 40, 80, 24);
}

QTreeWidget* Tree(QWidget* dialog, int id, int x, int y, int w, int h)
{
    auto* tree = Place(new QTreeWidget(dialog), id, x, y, w, h);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    return tree;
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

// ---- New NDS Print Queue

NewNdsQueue::NewNdsQueue(QWidget* parent) : CDialog(QStringLiteral("164"), parent) { SetSwallowHelp(true); }

int NewNdsQueue::DoModal(NwTree* tree)
{
    tree_ = tree;
    return CDialog::DoModal();
}

void NewNdsQueue::BuildControls()
{
    setWindowTitle(QStringLiteral("New NDS Print Queue"));
    setFixedSize(400, 170);
    Text(this, "Enter the name of the new  Print Queue and the Fully Qualified Name of its Volume.", 10, 10, 290, 36);
    auto* name = Place(new QLineEdit(this), kName, 110, 56, 190, 22);
    Place(new QLabel(QStringLiteral("&Queue Name"), this), -1, 10, 58, 95, 18)->setBuddy(name);
    auto* volume = Place(new QLineEdit(this), kVolume, 110, 88, 190, 22);
    Place(new QLabel(QStringLiteral("&Volume Name"), this), -1, 10, 90, 95, 18)->setBuddy(volume);
    auto* browse = Place(new QPushButton(QStringLiteral("&Browse"), this), kBrowse, 220, 120, 80, 24);
    OkCancel(this, 310);
    QObject::connect(browse, &QPushButton::clicked, this, [this] { OnChooseVolume(); });
}

void NewNdsQueue::DoDataExchange(ui::CDataExchange* dx)
{
    QString nameText = ui::ToControl(name);
    QString volumeText = ui::ToControl(volume);
    ui::DDX_Text(dx, kName, nameText);
    ui::DDX_Text(dx, kVolume, volumeText);
    if (!dx->m_bSaveAndValidate) return;
    name = Trimmed(ui::FromControl(nameText));
    volume = Trimmed(ui::FromControl(volumeText));
    if (name.empty() || volume.empty()) {
        ui::AfxMessageBox(QStringLiteral("You must supply both Name and Volume for a new Print Queue."));
        dx->Fail();
    }
}

void NewNdsQueue::OnChooseVolume()
{
    ChooseVolume chooser(this);
    if (chooser.DoModal(tree_) == ui::IDOK) SetControlText(kVolume, chooser.chosenVolume);
}

// ---- Choose Volume for Print Queue

ChooseVolume::ChooseVolume(QWidget* parent) : CDialog(QStringLiteral("165"), parent) { SetSwallowHelp(true); }

int ChooseVolume::DoModal(NwTree* tree)
{
    tree_ = tree;
    return CDialog::DoModal();
}

void ChooseVolume::BuildControls()
{
    setWindowTitle(QStringLiteral("Choose Volume for Print Queue"));
    setFixedSize(400, 300);
    Text(this,
         "You must select the volume for the Print Queue. It will be used to store files before they are printed.", 10,
         10, 290, 50);
    auto* chosen = Place(new QLineEdit(this), kChosen, 10, 64, 290, 22);
    chosen->setReadOnly(true);
    control_ = Tree(this, kTree, 10, 94, 290, 196);
    OkCancel(this, 310);
    QObject::connect(control_, &QTreeWidget::currentItemChanged, this, [this] { OnSelChanged(); });
    QObject::connect(control_, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblClk(); });
}

QTreeWidgetItem* ChooseVolume::Register(QTreeWidgetItem* under, const std::string& text, int image, NwChoice choice)
{
    auto* item = under ? new QTreeWidgetItem(under) : new QTreeWidgetItem(control_);
    item->setText(0, ui::ToControl(text));
    item->setIcon(0, icons_.Icon(image));
    item->setData(0, QtNwTreeControl::kImageRole, image);
    items_[item] = std::move(choice);
    return item;
}

BOOL ChooseVolume::OnInitDialog()
{
    icons_.AttachToTree(control_);
    if (tree_) {
        QTreeWidgetItem* root =
            Register(nullptr, tree_->name, NwQueues::kImageTree, {std::string(), NwChoice::kContainer});
        AddContents(*tree_, root);
        control_->expandAll();
    }
    return CDialog::OnInitDialog();
}

void ChooseVolume::AddContents(const NwContainer& container, QTreeWidgetItem* under)
{
    for (const auto& [name, org] : container.orgs) {
        QTreeWidgetItem* item = Register(under, name, NwQueues::kImageContainer, {name, NwChoice::kContainer});
        AddContents(*org, item);
    }
    for (const auto& [name, volume] : container.volumes)
        Register(under, name, NwQueues::kImageServer, {volume->fullName, NwChoice::kVolume});
}

void ChooseVolume::OnSelChanged()
{
    if (unselecting_) return;
    QTreeWidgetItem* item = control_->currentItem();
    const auto it = items_.find(item);
    chosenVolume.clear();
    if (it != items_.end() && it->second.kind == NwChoice::kVolume) {
        chosenVolume = it->second.fullName;
    } else if (item) {
        unselecting_ = true;
        item->setSelected(false);
        unselecting_ = false;
    }
    SetControlText(kChosen, chosenVolume);
}

void ChooseVolume::OnDblClk()
{
    if (!chosenVolume.empty()) EndDialog(ui::IDOK);
}

// ---- NDS Context

ChooseContext::ChooseContext(QWidget* parent) : CDialog(QStringLiteral("166"), parent) { SetSwallowHelp(true); }

bool ChooseContext::Prepare(const std::string& tree, const std::string& context)
{
    if (!GlobalOptions().UseNovell.Get()) {
        ui::AfxMessageBox(QStringLiteral("Sorry, you need the Novell client."));
        return false;
    }
    treeName_ = tree;
    chosenContext_ = context;
    return true;
}

int ChooseContext::DoModal(const std::string& tree, const std::string& context)
{
    if (!Prepare(tree, context)) return ui::IDCANCEL;
    return CDialog::DoModal();
}

void ChooseContext::BuildControls()
{
    setWindowTitle(QStringLiteral("NDS Context"));
    setFixedSize(400, 300);
    Text(this, "Select the NDS Context for the Print Server.", 10, 10, 290, 36);
    auto* chosen = Place(new QLineEdit(this), kChosen, 10, 50, 290, 22);
    chosen->setReadOnly(true);
    control_ = Tree(this, kTree, 10, 80, 290, 210);
    OkCancel(this, 310);
    QObject::connect(control_, &QTreeWidget::currentItemChanged, this, [this] { OnSelChanged(); });
    QObject::connect(control_, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblClk(); });
}

BOOL ChooseContext::OnInitDialog()
{
    icons_.AttachToTree(control_);
    auto* root = new QTreeWidgetItem(control_);
    root->setText(0, ui::ToControl(treeName_));
    root->setIcon(0, icons_.Icon(NwQueues::kImageTree));
    root->setData(0, QtNwTreeControl::kImageRole, int(NwQueues::kImageTree));
    items_[root] = {std::string(), NwChoice::kContainer};
    DirectoryContext context;
    context.SetTreeName(treeName_);
    context.SetNameContext(NwQueueEditor::kRoot);
    if (!context.IsOk() || !ListContainers(context, root))
        ui::AfxMessageBox(QStringLiteral("Warning: a Netware error occurred while reading tree."));
    root->setExpanded(true);
    SetControlText(kChosen, chosenContext_);
    const BOOL result = CDialog::OnInitDialog();
    context.Free();
    return result;
}

bool ChooseContext::ListContainers(DirectoryContext& context, QTreeWidgetItem* under)
{
    DWORD buffer = 0;
    if (nw::AllocateResultBuffer(nw::kResultBufferSize, &buffer) != 0) return false;
    bool ok = true;
    DWORD iterator = nw::kListFromStart;
    do {
        DWORD count = 0;
        if (nw::ListContainers(context.Handle(), "", &iterator, buffer) != 0 ||
            nw::GetEntryCount(buffer, &count) != 0) {
            ok = false;
            break;
        }
        std::vector<char> name(nw::kFullNameSize, '\0');
        for (DWORD i = 0; ok && i < count; ++i) {
            std::string full;
            if (nw::GetNextEntryName(buffer, name.data(), nw::kFullNameSize) != 0 ||
                !context.FullName(name.data(), full)) {
                ok = false;
                break;
            }
            auto* item = new QTreeWidgetItem(under);
            item->setText(0, ui::ToControl(name.data()));
            item->setIcon(0, icons_.Icon(NwQueues::kImageContainer));
            item->setData(0, QtNwTreeControl::kImageRole, int(NwQueues::kImageContainer));
            items_[item] = {full, NwChoice::kContainer};
            std::unique_ptr<DirectoryContext> below = context.Duplicate();
            ok = below->SetNameContext(full) && ListContainers(*below, item);
            below->Free();
        }
        if (ok && iterator == nw::kListFromStart) under->sortChildren(0, Qt::AscendingOrder);
    } while (ok && iterator != nw::kListFromStart);
    nw::FreeResultBuffer(buffer);
    return ok;
}

void ChooseContext::OnSelChanged()
{
    const auto it = items_.find(control_->currentItem());
    chosenContext_ = it != items_.end() ? it->second.fullName : std::string();
    SetControlText(kChosen, chosenContext_);
}

void ChooseContext::OnDblClk()
{
    if (!chosenContext_.empty()) OnOK();
}

void ChooseContext::OnOK()
{
    chosenContext_ = GetControlText(kChosen);
    EndDialog(ui::IDOK);
}

// ---- where the configure sheet finds them

void InstallNetwareQueueDialogs()
{
    NetwareDialogs dialogs;
    dialogs.chooseContext = [](QWidget* parent) -> std::unique_ptr<ContextChooserDialog> {
        return std::make_unique<ChooseContext>(parent);
    };
    dialogs.editQueues = [](QWidget* parent) -> std::unique_ptr<QueueEditorDialog> {
        return std::make_unique<EditNetwareQueues>(parent);
    };
    SetNetwareDialogs(std::move(dialogs));
}

}  // namespace quorvel::admin::app
