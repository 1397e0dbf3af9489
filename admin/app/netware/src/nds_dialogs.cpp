// New NDS Print Queue, Choose Volume for Print Queue and NDS Context.

#include "quorvel/admin/app/netware/netware_queue_dialogs.h"

#include "quorvel/admin/model/options.h"
#include "quorvel/netware/client.h"
#include "quorvel/ui/commctrl.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/dlgtemplate.h"
#include "quorvel/ui/services.h"

#include <vector>

namespace quorvel::admin::app {

namespace nw = quorvel::netware;

namespace {

// The templates keep the layout these dialogs had in pixels, in units of their font (6 x 13).
// The trees show their root's button, as Qt's trees do.
constexpr DWORD kTreeStyle = ui::TVS_HASBUTTONS | ui::TVS_HASLINES | ui::TVS_LINESATROOT;

// Builds and runs three dialogs: one names a new NDS queue, one picks its volume and one picks an
// NDS context. Browse in the first opens the volume chooser and puts the chosen full name into the
// volume field. The volume chooser shows what an NwTree already holds, while the context chooser
// reads the directory through the client as it opens. In both choosers items_ ties a tree item to
// its full name, and the selection handler turns that into the text shown. The last function hands
// the context chooser and the queue editor to the configure sheet.
ui::DlgTemplate NewNdsQueueTemplate()
{
    using K = NewNdsQueue;
    ui::DlgTemplate t = ui::Dialog(
        "164", "New NDS Print Queue", 267, 105,
        {
            ui::LText(-1, "Enter the name of the new  Print Queue and the Fully Qualified Name of its Volume.",
                      {7, 6, 193, 22}),
            ui::LText(-1, "&Queue Name", {7, 36, 63, 11}),
            ui::EditText(K::kName, {73, 34, 127, 14}),
            ui::LText(-1, "&Volume Name", {7, 55, 63, 11}),
            ui::EditText(K::kVolume, {73, 54, 127, 14}),
            ui::PushButton(K::kBrowse, "&Browse", {147, 74, 53, 15}),
        });
    ui::Append(t.items, ui::OkCancelButtons({207, 6, 53, 15}, 0, 19));
    return t;
}

ui::DlgTemplate ChooseVolumeTemplate()
{
    using K = ChooseVolume;
    ui::DlgTemplate t = ui::Dialog(
        "165", "Choose Volume for Print Queue", 267, 185,
        {
            ui::LText(-1,
                      "You must select the volume for the Print Queue. It will be used to store files before they are "
                      "printed.",
                      {7, 6, 193, 31}),
            ui::EditText(K::kChosen, {7, 39, 193, 14}, 0, ui::ES_READONLY),
            ui::TreeView(K::kTree, {7, 58, 193, 121}, kTreeStyle),
        });
    ui::Append(t.items, ui::OkCancelButtons({207, 6, 53, 15}, 0, 19));
    return t;
}

ui::DlgTemplate ChooseContextTemplate()
{
    using K = ChooseContext;
    ui::DlgTemplate t = ui::Dialog("166", "NDS Context", 267, 185,
                                   {
                                       ui::LText(-1, "Select the NDS Context for the Print Server.", {7, 6, 193, 22}),
                                       ui::EditText(K::kChosen, {7, 31, 193, 14}, 0, ui::ES_READONLY),
                                       ui::TreeView(K::kTree, {7, 49, 193, 129}, kTreeStyle),
                                   });
    ui::Append(t.items, ui::OkCancelButtons({207, 6, 53, 15}, 0, 19));
    return t;
}

// Strips spaces and tabs at both ends. For a Q1 with one space on each side, first is 1 and last
// is 2, so two characters are kept. Text of blanks alone gives an empty string, which the queue
// dialog refuses.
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

// The tree is kept by pointer for Browse and is not owned, so it must outlive the run.
int NewNdsQueue::DoModal(NwTree* tree)
{
    tree_ = tree;
    return CDialog::DoModal();
}

void NewNdsQueue::BuildControls()
{
    ui::BuildTemplate(this, NewNdsQueueTemplate(), [this](int id) {
        if (id == kBrowse) OnChooseVolume();
    });
}

void NewNdsQueue::DoDataExchange(ui::CDataExchange* dx)
{
    QString nameText = ui::ToControl(name);
    QString volumeText = ui::ToControl(volume);
    ui::DDX_Text(dx, kName, nameText);
    ui::DDX_Text(dx, kVolume, volumeText);
    // When the controls are being filled the work ends here; the trimming and the check belong to
    // the pass that reads them back.
    if (!dx->m_bSaveAndValidate) return;
    name = Trimmed(ui::FromControl(nameText));
    volume = Trimmed(ui::FromControl(volumeText));
    // Tested after trimming, so a field of blanks counts as missing. The members have already been
    // overwritten by then, also when the exchange fails.
    if (name.empty() || volume.empty()) {
        ui::AfxMessageBox(QStringLiteral("You must supply both Name and Volume for a new Print Queue."));
        dx->Fail();
    }
}

void NewNdsQueue::OnChooseVolume()
{
    ChooseVolume chooser(this);
    // The name goes into the edit, not into the member; volume follows when the fields are read
    // back. Cancel in the chooser leaves the typed text alone.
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
    ui::BuildTemplate(this, ChooseVolumeTemplate());
    control_ = ui::FindControlAs<QTreeWidget>(this, kTree);
    QObject::connect(control_, &QTreeWidget::currentItemChanged, this, [this] { OnSelChanged(); });
    QObject::connect(control_, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblClk(); });
}

// Adds an item at the top level when under is null. The tree owns the item and items_ keeps its
// bare pointer as the key, so code that deletes an item must take it out of the map as well.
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
        // The root is entered as a container, so selecting it chooses no volume. Without a tree
        // the control stays empty.
        QTreeWidgetItem* root =
            Register(nullptr, tree_->name, NwQueues::kImageTree, {std::string(), NwChoice::kContainer});
        AddContents(*tree_, root);
        control_->expandAll();
    }
    return CDialog::OnInitDialog();
}

// Goes down through the containers first and adds a level's volumes after them. The maps iterate
// in name order, so no sort is needed: containers B and A with a volume SYS appear as A, B, SYS.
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
    // Emptied first, so that moving from a volume to a container drops the earlier choice. A
    // double click on the container then finds no volume and leaves the dialog open.
    chosenVolume.clear();
    if (it != items_.end() && it->second.kind == NwChoice::kVolume) {
        chosenVolume = it->second.fullName;
    } else if (item) {
        // While the flag is set, a call that comes back through this deselection returns at once.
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
    // Tested before anything is stored, so a refusal leaves the earlier tree and context in place,
    // and DoModal answers Cancel without opening the window.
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
    ui::BuildTemplate(this, ChooseContextTemplate());
    control_ = ui::FindControlAs<QTreeWidget>(this, kTree);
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
    // IsOk covers creating the context and both settings above, so a failure in any of them skips
    // the listing. The user is only warned: the dialog still opens, with the items read up to that
    // point.
    if (!context.IsOk() || !ListContainers(context, root))
        ui::AfxMessageBox(QStringLiteral("Warning: a Netware error occurred while reading tree."));
    root->setExpanded(true);
    SetControlText(kChosen, chosenContext_);
    const BOOL result = CDialog::OnInitDialog();
    context.Free();
    return result;
}

// Walks the directory depth first: a container is listed in full, through a context of its own,
// before its next sibling is read. Each level allocates its own result buffer, because the one
// above still holds unread entries. The first failure ends the walk at every level and leaves the
// items added so far.
bool ChooseContext::ListContainers(DirectoryContext& context, QTreeWidgetItem* under)
{
    DWORD buffer = 0;
    if (nw::AllocateResultBuffer(nw::kResultBufferSize, &buffer) != 0) return false;
    bool ok = true;
    // The same value starts a listing and marks its end, so the loop can test it only at the
    // bottom. A listing that comes in three parts runs the body three times.
    DWORD iterator = nw::kListFromStart;
    do {
        DWORD count = 0;
        if (nw::ListContainers(context.Handle(), "", &iterator, buffer) != 0 ||
            nw::GetEntryCount(buffer, &count) != 0) {
            // Leaves by break rather than return, so that the buffer is still freed below.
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
            // The child's name context is set on a duplicate because this context is still needed
            // for the remaining siblings. Set here directly, it would make FullName read sibling B
            // relative to its neighbour A.
            std::unique_ptr<DirectoryContext> below = context.Duplicate();
            ok = below->SetNameContext(full) && ListContainers(*below, item);
            below->Free();
        }
        // Sorted once, after the last part has arrived, so that entries from different parts end
        // up in one order.
        if (ok && iterator == nw::kListFromStart) under->sortChildren(0, Qt::AscendingOrder);
    } while (ok && iterator != nw::kListFromStart);
    nw::FreeResultBuffer(buffer);
    return ok;
}

void ChooseContext::OnSelChanged()
{
    const auto it = items_.find(control_->currentItem());
    // The root's full name is empty, so selecting it clears the context, as having no current item
    // does. A double click there does not close the dialog.
    chosenContext_ = it != items_.end() ? it->second.fullName : std::string();
    SetControlText(kChosen, chosenContext_);
}

void ChooseContext::OnDblClk()
{
    if (!chosenContext_.empty()) OnOK();
}

void ChooseContext::OnOK()
{
    // Taken from the read-only edit, which shows the context passed in until a selection replaces
    // it. OK without a selection therefore answers the original context.
    chosenContext_ = GetControlText(kChosen);
    EndDialog(ui::IDOK);
}

// ---- where the configure sheet finds them

void InstallNetwareQueueDialogs()
{
    NetwareDialogs dialogs;
    // A maker is stored, not a dialog: the window is built when it is asked for, and the caller
    // owns it through the pointer returned.
    dialogs.chooseContext = [](QWidget* parent) -> std::unique_ptr<ContextChooserDialog> {
        return std::make_unique<ChooseContext>(parent);
    };
    dialogs.editQueues = [](QWidget* parent) -> std::unique_ptr<QueueEditorDialog> {
        return std::make_unique<EditNetwareQueues>(parent);
    };
    SetNetwareDialogs(std::move(dialogs));
}

}  // namespace quorvel::admin::app
