// The NetWare service pages and the Netware Control page.

#include "quorvel/admin/app/configure/netware_pages.h"

#include "template_setup.h"
#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/netware_lists.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/ui/commctrl.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/wndclass.h"

#include <mutex>

namespace quorvel::admin::app {

using namespace ui;
using ui::CDataExchange;

namespace {

enum : unsigned { kIdsNoClient = 1476 };

// Admin strings are loaded by number and converted for display in one step.
QString AdminText(unsigned id) { return ui::ToControl(LoadAdminString(id)); }

// The print server's name is kept in upper case, in its edit and in its combo box.
constexpr const char* kUpperCaseEditClass = "AdminUpperCaseEdit";
constexpr const char* kUpperCaseComboClass = "AdminUpperCaseCombo";

// The template names these two classes by string, so they must be registered before it is built.
// NetwareTemplate calls this each time, and the once flag lets only the first call register.
void RegisterUpperCaseClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterWindowClass(QString::fromLatin1(kUpperCaseEditClass),
                            [](const CreateStruct& cs) -> QWidget* { return new CUpperCaseEdit(cs.parent); });
        RegisterWindowClass(QString::fromLatin1(kUpperCaseComboClass), [](const CreateStruct& cs) -> QWidget* {
            auto* combo = new CUpperCaseComboBox(cs.parent);
            // The sort wish arrives as a style bit of the template and has to be carried over to
            // the widget by hand.
            combo->SetSorted(cs.style & CBS_SORT);
            return combo;
        });
    });
}

// Made hidden: the state shows it.
DlgItem Hidden(DlgItem item)
{
    // Clears only the visible bit; the tab stop, border and other styles stay as the item was
    // made.
    item.style &= ~DWORD(WS_VISIBLE);
    return item;
}

// The alternatives of a state share one place: the tree's combo box holds the place of the
// tree edit and both print-server boxes, the remote printer number the context box's.
DlgTemplate NetwareTemplate()
{
    RegisterUpperCaseClasses();
    const DWORD edit = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
    return ui::Dialog("148", "", 260, 145,
                      {
                          GroupBox(-1, "&Operating Mode", {7, 7, 246, 38}),
                          AutoRadioButton(kNwQueueServerRadio, "Queue Server", {15, 25, 72, 12}, WS_GROUP | WS_TABSTOP),
                          AutoRadioButton(kNwRemotePrinterRadio, "Remote Printer", {91, 25, 77, 12}),
                          GroupBox(kNwSettingsGroup, "", {7, 48, 246, 90}),
                          PushButton(kNwBinderyQueues, "Change &Bindery Queues...", {15, 61, 110, 14}),
                          PushButton(kNwNdsQueues, "Change &NDS Queues...", {129, 61, 97, 14}),
                          LText(kNwFirstLabel, "", {15, 81, 100, 9}, SS_NOPREFIX),
                          Hidden(ComboBox(kNwTreeCombo, {119, 79, 126, 80}, CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_SORT)),
                          EditText(kNwTreeEdit, {119, 79, 126, 14}),
                          Hidden(Control(kNwPrintServerCombo, "", kUpperCaseComboClass,
                                         WS_TABSTOP | CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_SORT, {119, 79, 126, 80})),
                          Hidden(Control(kNwPrintServerEdit, "", kUpperCaseEditClass, edit, {119, 79, 126, 14})),
                          LText(kNwSecondLabel, "", {15, 99, 100, 9}, SS_NOPREFIX),
                          Hidden(EditText(kNwRemotePrinterNumber, {120, 97, 52, 14})),
                          Hidden(UpDownControl(kNwRemotePrinterSpin, {172, 97, 12, 14})),
                          EditText(kNwContextEdit, {119, 97, 72, 14}),
                          PushButton(kNwChangeContext, "&Change...", {195, 97, 50, 14}),
                          LText(kNwThirdLabel, "", {15, 117, 100, 9}, SS_NOPREFIX),
                          EditText(kNwNameEdit, {119, 115, 126, 14}),
                      });
}

// Each frequency is an edit with an up-down directly at its right edge: the polling edit starts at
// 102 and is 52 wide, so its up-down starts at 154.
DlgTemplate NetwareControlTemplate()
{
    using P = ConfigureNetwareControl;
    return ui::Dialog("192", "", 210, 62,
                      {
                          LText(-1, "&Frame Type", {7, 9, 89, 9}),
                          ComboBox(P::kFrameType, {101, 7, 102, 80}),
                          LText(-1, "Polling Frequency", {7, 26, 89, 9}),
                          EditText(P::kPolling, {102, 24, 52, 14}),
                          UpDownControl(P::kPollingSpin, {154, 24, 12, 14}),
                          LText(-1, "seconds", {170, 26, 33, 9}),
                          LText(-1, "Advertising Frequency", {7, 43, 89, 9}),
                          EditText(P::kAdvertising, {102, 41, 52, 14}),
                          UpDownControl(P::kAdvertisingSpin, {154, 41, 12, 14}),
                          LText(-1, "seconds", {170, 43, 33, 9}),
                      });
}

}  // namespace

// ---- a NetWare service

ConfigureNetware::ConfigureNetware()
    : SheetPage(QStringLiteral("ConfigureNetware"), QString::fromLatin1(kNetwarePageCaption))
{}

// Keeps the pointer and not a copy, so the page writes straight into the caller's service, which
// must live as long as the page uses it. With a null service DoDataExchange and SetMode return
// without doing anything.
void ConfigureNetware::SetService(ZuvService* service, int serviceIndex, int tabIndex, const std::string& title)
{
    service_ = service;
    serviceIndex_ = serviceIndex;
    tabIndex_ = tabIndex;
    title_ = title;
}

// Works the state out anew on each call from the mode, the client and the model's NDS support; a
// page without a model counts as having no NDS. It reads mode_, not the service, so mode_ must be
// refreshed first, as DoDataExchange does.
int ConfigureNetware::GetState() const
{
    return NetwareServiceState(mode_, clientPresent_, model_ && model_->psNDSSupported.Get());
}

void ConfigureNetware::BuildControls()
{
    BuildConfigureTemplate(this, NetwareTemplate(), [this](int id) {
        switch (id) {
            case kNwQueueServerRadio: OnQueueServerMode(); break;
            case kNwRemotePrinterRadio: OnRemotePrinterMode(); break;
            case kNwBinderyQueues: OnChangeQueues(NetwareQueueKind::kBindery); break;
            case kNwNdsQueues: OnChangeQueues(NetwareQueueKind::kNds); break;
            case kNwChangeContext: OnChangeContext(); break;
            default: break;
        }
    });
    // Both casts give null if the template made another kind of control, hence the tests before
    // the hooks are set. The lists are filled when a box is first opened, so a page that is only
    // looked at starts no scan.
    servers_ = dynamic_cast<CUpperCaseComboBox*>(GetDlgItem(kNwPrintServerCombo));
    trees_ = dynamic_cast<CDropDownComboBox*>(GetDlgItem(kNwTreeCombo));
    if (servers_) servers_->SetOnDropDown([this] { OnDropDownServers(); });
    if (trees_) trees_->SetOnDropDown([this] { OnDropDownTrees(); });
}

BOOL ConfigureNetware::OnInitDialog()
{
    if (service_) service_->psServiceNetwareRemotePrinterNum.SetSpinRange(*this, kNwRemotePrinterSpin);
    // Cleared at each initialisation, so the boxes scan again the first time they are opened
    // afterwards.
    serversFilled_ = false;
    treesFilled_ = false;
    // GetState depends on this flag, so it is read before the base call and any load started there
    // already sees the right value.
    clientPresent_ = GlobalOptions().UseNovell.Get();
    return SheetPage::OnInitDialog();
}

// Moves values between the service and the controls, in the direction dx gives. Loading fills
// every alternative control, so whichever one the state shows has its value. Saving reads only the
// controls that belong to the state. The mode is not saved here, because SetMode writes it to the
// service as soon as a radio button is used.
void ConfigureNetware::DoDataExchange(CDataExchange* dx)
{
    if (!service_) return;
    ZuvService& s = *service_;
    // Must come before GetState, which would otherwise judge by the mode of the previous exchange.
    mode_ = s.psServiceNetwareServerMode.Get();
    const int state = GetState();
    const bool save = dx->m_bSaveAndValidate;
    if (!save) {
        ApplyNetwareState(*this, state);
        std::string first;
        // Only entry 0 is shown, in the combo box and the edit alike; the name starts out empty in
        // case the call leaves it untouched.
        s.GetNetwareServer(first, 0);
        // Only an entry equal to the name is chosen: a prefix would store a server never picked.
        QString server = ui::ToControl(first);
        ui::DDX_CBStringExact(dx, kNwPrintServerCombo, server);
        SetControlText(kNwPrintServerEdit, first);
        s.psServiceNetwareRemotePrinterNum.ExchangeEdit(dx, kNwRemotePrinterNumber);
        s.psServiceNDSTree.ExchangeCombo(dx, kNwTreeCombo);
        s.psServiceNDSTree.ExchangeEdit(dx, kNwTreeEdit);
        // Set by hand because the shown form of the context comes from NdsContextShown and not
        // directly from the member.
        SetControlText(kNwContextEdit, NdsContextShown(s.psServiceNDSContext.Get()));
        SetCheck(kNwQueueServerRadio, mode_ == kQueueServerMode ? 1 : 0);
        SetCheck(kNwRemotePrinterRadio, mode_ == kRemotePrinterMode ? 1 : 0);
    }
    // The name belongs to every state, so it is exchanged both ways, outside the switch.
    s.psServiceName.ExchangeEdit(dx, kNwNameEdit);
    if (!save) return;
    // Two controls stand for the tree and two for the print server. Reading both would let the
    // later one overwrite the other, so the state picks one: state 2 takes the tree from the edit,
    // state 4 from the combo box.
    switch (state) {
        case 2:
            s.psServiceNDSTree.ExchangeEdit(dx, kNwTreeEdit);
            s.psServiceNDSContext.ExchangeEdit(dx, kNwContextEdit);
            break;
        case 4:
            s.psServiceNDSTree.ExchangeCombo(dx, kNwTreeCombo);
            s.psServiceNDSContext.ExchangeEdit(dx, kNwContextEdit);
            break;
        case 5:
        case 6: {
            // The same choice for the print server: state 5 reads the combo box, state 6 the edit.
            const int id = state == 5 ? kNwPrintServerCombo : kNwPrintServerEdit;
            // The count is set to 1 before entry 0 is written, as a remote printer is saved with a
            // single print server.
            s.SetNetwareServerCount(1);
            s.SetNetwareServer(GetControlText(id), 0);
            s.psServiceNetwareRemotePrinterNum.ExchangeEdit(dx, kNwRemotePrinterNumber);
            break;
        }
        // The remaining states have only the name to save; their servers come from the queue
        // editor.
        default: break;
    }
}

// Returns early when the mode is unchanged, so choosing the current mode again doesn't empty the
// server list. A real change does empty it, because the list holds serviced servers in one mode
// and a single print server in the other. The reload then recomputes the state and fills the
// controls from the service, replacing text typed but not yet saved.
void ConfigureNetware::SetMode(int mode)
{
    if (!service_ || service_->psServiceNetwareServerMode.Get() == mode) return;
    service_->psServiceNetwareServerMode.Set(mode);
    service_->SetNetwareServerCount(0);
    UpdateData(FALSE);
}

void ConfigureNetware::OnQueueServerMode() { SetMode(kQueueServerMode); }

void ConfigureNetware::OnRemotePrinterMode() { SetMode(kRemotePrinterMode); }

// Works as a guard: it shows the message itself and answers true, and the caller just returns.
// Callers place it after any cheaper test that may make the client unnecessary.
bool ConfigureNetware::ClientMissing()
{
    if (clientPresent_) return false;
    ui::AfxMessageBox(AdminText(kIdsNoClient));
    return true;
}

void ConfigureNetware::OnDropDownServers()
{
    // The flag is tested first, so a box already filled opens without another scan or message.
    if (serversFilled_ || ClientMissing()) return;
    for (const std::string& name : ScanAdvertisingPrintServers()) {
        const QString shown = ui::ToControl(name);
        // Skips names already in the list, so a server is listed once even if the scan reports it
        // twice.
        if (servers_->FindStringExact(shown) < 0) {
            // Adding keeps what the user typed.
            const QString typed = servers_->currentText();
            servers_->AddString(shown);
            if (servers_->currentText() != typed) servers_->setEditText(typed);
        }
    }
    // Set even when the scan found nothing; the next scan waits for the next OnInitDialog.
    serversFilled_ = true;
}

void ConfigureNetware::OnDropDownTrees()
{
    if (treesFilled_ || ClientMissing()) return;
    std::vector<std::string> names;
    // A failed scan returns before treesFilled_ is set, so opening the box again tries again.
    if (!ScanNdsTrees(names)) {
        ui::AfxMessageBox(QStringLiteral("Error scanning for trees."));
        return;
    }
    // The typed text is kept once around the whole loop and put back only if adding names changed
    // it.
    const QString typed = trees_->currentText();
    for (const std::string& name : names) trees_->AddString(ui::ToControl(name));
    if (trees_->currentText() != typed) trees_->setEditText(typed);
    treesFilled_ = true;
}

void ConfigureNetware::OnChangeContext()
{
    if (ClientMissing()) return;
    // The chooser needs a tree to work in, so an empty combo box ends here with a message.
    const std::string tree = GetControlText(kNwTreeCombo);
    if (tree.empty()) {
        ui::AfxMessageBox(QStringLiteral("Please select a Tree first."));
        return;
    }
    std::unique_ptr<ContextChooserDialog> chooser = MakeContextChooser(this);
    // Only OK changes the context, and only in the edit; the service receives it when the page is
    // saved in state 2 or 4.
    if (chooser && chooser->DoModal(tree, GetControlText(kNwContextEdit)) == ui::IDOK)
        SetControlText(kNwContextEdit, chooser->GetContext());
}

void ConfigureNetware::OnChangeQueues(NetwareQueueKind kind)
{
    // The client is checked before the page is saved, so a missing client changes nothing. The
    // save then brings the service up to date for the editor, and a value that fails validation
    // keeps the editor from opening.
    if (ClientMissing() || !UpdateData(TRUE)) return;
    // The server re-reads its queues whatever the editor's end.
    model_->NetwareRestartRequested.Set(true);
    std::unique_ptr<QueueEditorDialog> editor = MakeQueueEditor(this);
    if (!editor || editor->DoModal(*model_, *service_, kind) != ui::IDOK) return;
    // Bindery servers come back as a set and are stored here. For NDS queues nothing is copied
    // back: the editor was handed the model and the service themselves.
    if (kind == NetwareQueueKind::kBindery) service_->SetNetwareServers(editor->GetServicedServers());
}

// ---- Netware Control

ConfigureNetwareControl::ConfigureNetwareControl()
    : SheetPage(QStringLiteral("ConfigureNetwareControl"), QStringLiteral("Netware Control"))
{}

void ConfigureNetwareControl::BuildControls() { BuildConfigureTemplate(this, NetwareControlTemplate()); }

BOOL ConfigureNetwareControl::OnInitDialog()
{
    // The list is filled before the base call, so a frame type loaded there finds its entries in
    // place.
    NetwareFrameTypeParameter::FillComboBox(*this, kFrameType);
    model_->psNetwarePollFreq.SetSpinRange(*this, kPollingSpin);
    model_->psNetwareAdvFreq.SetSpinRange(*this, kAdvertisingSpin);
    return SheetPage::OnInitDialog();
}

// The three members run the same way in both directions, so dx alone decides between loading and
// saving.
void ConfigureNetwareControl::DoDataExchange(CDataExchange* dx)
{
    model_->psNetwareFrameType.ExchangeCombo(dx, kFrameType);
    model_->psNetwarePollFreq.ExchangeEdit(dx, kPolling);
    model_->psNetwareAdvFreq.ExchangeEdit(dx, kAdvertising);
}

}  // namespace quorvel::admin::app
