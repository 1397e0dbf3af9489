// The NetWare service pages and the Netware Control page.

#include "quorvel/admin/app/netware_pages.h"

#include "page_layout.h"
#include "quorvel/admin/admin_strings.h"
#include "quorvel/admin/netware_lists.h"
#include "quorvel/admin/options.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorvel::admin::app {

using namespace layout;
using ui::CDataExchange;

namespace {

enum : unsigned { kIdsNoClient = 1476 };

QString AdminText(unsigned id) { return ui::ToControl(LoadAdminString(id)); }

}  // namespace

// ---- a NetWare service

ConfigureNetware::ConfigureNetware()
    : SheetPage(QStringLiteral("ConfigureNetware"), QString::fromLatin1(kNetwarePageCaption))
{}

void ConfigureNetware::SetService(ZuvService* service, int serviceIndex, int tabIndex, const std::string& title)
{
    service_ = service;
    serviceIndex_ = serviceIndex;
    tabIndex_ = tabIndex;
    title_ = title;
}

int ConfigureNetware::GetState() const
{
    return NetwareServiceState(mode_, clientPresent_, model_ && model_->psNDSSupported.Get());
}

// The alternatives of a state share one place: the tree combo box's cell holds the tree
// edit and both print-server boxes, the remote printer number's cell the context box.
void ConfigureNetware::BuildControls()
{
    auto* page = new QVBoxLayout(this);
    auto* modeGroup = Group(QStringLiteral("&Operating Mode"));
    auto* modes = new QHBoxLayout(modeGroup);
    auto* queueServer = Radio(QStringLiteral("Queue Server"), kNwQueueServerRadio);
    auto* remotePrinter = Radio(QStringLiteral("Remote Printer"), kNwRemotePrinterRadio);
    auto* radios = new QButtonGroup(this);
    radios->addButton(queueServer);
    radios->addButton(remotePrinter);
    modes->addWidget(queueServer);
    modes->addWidget(remotePrinter);
    modes->addStretch();
    page->addWidget(modeGroup);

    auto* settings = Group(QString(), kNwSettingsGroup);
    grid_ = new QGridLayout(settings);
    grid_->setColumnStretch(1, 1);
    auto* queues = new QHBoxLayout;
    auto* bindery = Button(QStringLiteral("Change &Bindery Queues..."), kNwBinderyQueues);
    auto* nds = Button(QStringLiteral("Change &NDS Queues..."), kNwNdsQueues);
    queues->addWidget(bindery);
    queues->addWidget(nds);
    queues->addStretch();
    grid_->addLayout(queues, 0, 0, 1, 3);

    trees_ = new ui::CDropDownComboBox(true);
    ui::SetControlId(trees_, kNwTreeCombo);
    trees_->SetSorted(true);
    servers_ = new ui::CUpperCaseComboBox;
    ui::SetControlId(servers_, kNwPrintServerCombo);
    servers_->SetSorted(true);
    auto* serverEdit = new ui::CUpperCaseEdit;
    ui::SetControlId(serverEdit, kNwPrintServerEdit);
    grid_->addWidget(Label(QString(), trees_, kNwFirstLabel), 1, 0);
    grid_->addWidget(trees_, 1, 1);
    grid_->addWidget(Edit(kNwTreeEdit), 1, 1);
    grid_->addWidget(servers_, 1, 1);
    grid_->addWidget(serverEdit, 1, 1);

    QLineEdit* context = Edit(kNwContextEdit);
    grid_->addWidget(Label(QString(), context, kNwSecondLabel), 2, 0);
    auto* number = new QHBoxLayout;
    number->setSpacing(0);
    QLineEdit* printer = Edit(kNwRemotePrinterNumber);
    printer->setMaximumWidth(80);
    number->addWidget(printer);
    number->addWidget(SpinOf(printer, kNwRemotePrinterSpin));
    number->addStretch();
    grid_->addLayout(number, 2, 1);
    grid_->addWidget(context, 2, 1);
    auto* change = Button(QStringLiteral("&Change..."), kNwChangeContext);
    grid_->addWidget(change, 2, 2);

    QLineEdit* name = Edit(kNwNameEdit);
    grid_->addWidget(Label(QString(), name, kNwThirdLabel), 3, 0);
    grid_->addWidget(name, 3, 1, 1, 2);
    grid_->setRowStretch(4, 1);
    page->addWidget(settings);
    page->addStretch();

    QObject::connect(queueServer, &QRadioButton::clicked, this, [this] { OnQueueServerMode(); });
    QObject::connect(remotePrinter, &QRadioButton::clicked, this, [this] { OnRemotePrinterMode(); });
    QObject::connect(bindery, &QPushButton::clicked, this, [this] { OnChangeQueues(NetwareQueueKind::kBindery); });
    QObject::connect(nds, &QPushButton::clicked, this, [this] { OnChangeQueues(NetwareQueueKind::kNds); });
    QObject::connect(change, &QPushButton::clicked, this, [this] { OnChangeContext(); });
    servers_->SetOnDropDown([this] { OnDropDownServers(); });
    trees_->SetOnDropDown([this] { OnDropDownTrees(); });
}

BOOL ConfigureNetware::OnInitDialog()
{
    if (service_) service_->psServiceNetwareRemotePrinterNum.SetSpinRange(*this, kNwRemotePrinterSpin);
    serversFilled_ = false;
    treesFilled_ = false;
    clientPresent_ = GlobalOptions().UseNovell.Get();
    return SheetPage::OnInitDialog();
}

void ConfigureNetware::DoDataExchange(CDataExchange* dx)
{
    if (!service_) return;
    ZuvService& s = *service_;
    mode_ = s.psServiceNetwareServerMode.Get();
    const int state = GetState();
    const bool save = dx->m_bSaveAndValidate;
    if (!save) {
        ApplyNetwareState(*this, state);
        std::string first;
        s.GetNetwareServer(first, 0);
        // Only an entry equal to the name is chosen: a prefix would store a server never picked.
        QString server = ui::ToControl(first);
        ui::DDX_CBStringExact(dx, kNwPrintServerCombo, server);
        SetControlText(kNwPrintServerEdit, first);
        s.psServiceNetwareRemotePrinterNum.ExchangeEdit(dx, kNwRemotePrinterNumber);
        s.psServiceNDSTree.ExchangeCombo(dx, kNwTreeCombo);
        s.psServiceNDSTree.ExchangeEdit(dx, kNwTreeEdit);
        SetControlText(kNwContextEdit, NdsContextShown(s.psServiceNDSContext.Get()));
        SetCheck(kNwQueueServerRadio, mode_ == kQueueServerMode ? 1 : 0);
        SetCheck(kNwRemotePrinterRadio, mode_ == kRemotePrinterMode ? 1 : 0);
    }
    s.psServiceName.ExchangeEdit(dx, kNwNameEdit);
    if (!save) return;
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
            const int id = state == 5 ? kNwPrintServerCombo : kNwPrintServerEdit;
            s.SetNetwareServerCount(1);
            s.SetNetwareServer(GetControlText(id), 0);
            s.psServiceNetwareRemotePrinterNum.ExchangeEdit(dx, kNwRemotePrinterNumber);
            break;
        }
        default: break;
    }
}

void ConfigureNetware::SetMode(int mode)
{
    if (!service_ || service_->psServiceNetwareServerMode.Get() == mode) return;
    service_->psServiceNetwareServerMode.Set(mode);
    service_->SetNetwareServerCount(0);
    UpdateData(FALSE);
}

void ConfigureNetware::OnQueueServerMode() { SetMode(kQueueServerMode); }

void ConfigureNetware::OnRemotePrinterMode() { SetMode(kRemotePrinterMode); }

bool ConfigureNetware::ClientMissing()
{
    if (clientPresent_) return false;
    ui::AfxMessageBox(AdminText(kIdsNoClient));
    return true;
}

void ConfigureNetware::OnDropDownServers()
{
    if (serversFilled_ || ClientMissing()) return;
    for (const std::string& name : ScanAdvertisingPrintServers()) {
        const QString shown = ui::ToControl(name);
        if (servers_->FindStringExact(shown) < 0) {
            // Adding keeps what the user typed.
            const QString typed = servers_->currentText();
            servers_->AddString(shown);
            if (servers_->currentText() != typed) servers_->setEditText(typed);
        }
    }
    serversFilled_ = true;
}

void ConfigureNetware::OnDropDownTrees()
{
    if (treesFilled_ || ClientMissing()) return;
    std::vector<std::string> names;
    if (!ScanNdsTrees(names)) {
        ui::AfxMessageBox(QStringLiteral("Error scanning for trees."));
        return;
    }
    const QString typed = trees_->currentText();
    for (const std::string& name : names) trees_->AddString(ui::ToControl(name));
    if (trees_->currentText() != typed) trees_->setEditText(typed);
    treesFilled_ = true;
}

void ConfigureNetware::OnChangeContext()
{
    if (ClientMissing()) return;
    const std::string tree = GetControlText(kNwTreeCombo);
    if (tree.empty()) {
        ui::AfxMessageBox(QStringLiteral("Please select a Tree first."));
        return;
    }
    std::unique_ptr<ContextChooserDialog> chooser = MakeContextChooser(this);
    if (chooser && chooser->DoModal(tree, GetControlText(kNwContextEdit)) == ui::IDOK)
        SetControlText(kNwContextEdit, chooser->GetContext());
}

void ConfigureNetware::OnChangeQueues(NetwareQueueKind kind)
{
    if (ClientMissing() || !UpdateData(TRUE)) return;
    // The server re-reads its queues whatever the editor's end.
    model_->NetwareRestartRequested.Set(true);
    std::unique_ptr<QueueEditorDialog> editor = MakeQueueEditor(this);
    if (!editor || editor->DoModal(*model_, *service_, kind) != ui::IDOK) return;
    if (kind == NetwareQueueKind::kBindery) service_->SetNetwareServers(editor->GetServicedServers());
}

// ---- Netware Control

ConfigureNetwareControl::ConfigureNetwareControl()
    : SheetPage(QStringLiteral("ConfigureNetwareControl"), QStringLiteral("Netware Control"))
{}

void ConfigureNetwareControl::BuildControls()
{
    auto* grid = new QGridLayout(this);
    grid->setColumnStretch(1, 1);
    auto* frame = new QComboBox;
    ui::SetControlId(frame, kFrameType);
    AddRow(grid, 0, QStringLiteral("&Frame Type"), frame);
    AddSpinRow(grid, 1, QStringLiteral("Polling Frequency"), kPolling, kPollingSpin, QStringLiteral("seconds"));
    AddSpinRow(grid, 2, QStringLiteral("Advertising Frequency"), kAdvertising, kAdvertisingSpin,
               QStringLiteral("seconds"));
    grid->setRowStretch(3, 1);
}

BOOL ConfigureNetwareControl::OnInitDialog()
{
    NetwareFrameTypeParameter::FillComboBox(*this, kFrameType);
    model_->psNetwarePollFreq.SetSpinRange(*this, kPollingSpin);
    model_->psNetwareAdvFreq.SetSpinRange(*this, kAdvertisingSpin);
    return SheetPage::OnInitDialog();
}

void ConfigureNetwareControl::DoDataExchange(CDataExchange* dx)
{
    model_->psNetwareFrameType.ExchangeCombo(dx, kFrameType);
    model_->psNetwarePollFreq.ExchangeEdit(dx, kPolling);
    model_->psNetwareAdvFreq.ExchangeEdit(dx, kAdvertising);
}

}  // namespace quorvel::admin::app
