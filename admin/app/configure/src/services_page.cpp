// The Services page and the service editor.

#include "quorvel/admin/app/services_page.h"

#include "page_layout.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quorvel::admin::app {

using namespace layout;
using ui::CDataExchange;

namespace {

// The list's size in the page template.
constexpr int kListWidth = 400;
constexpr int kListHeight = 200;
constexpr int kNarrowestNameColumn = 10;

QComboBox* Combo(int id)
{
    auto* combo = new QComboBox;
    ui::SetControlId(combo, id);
    return combo;
}

}  // namespace

// ---- the Services page

ConfigureServices::ConfigureServices() : SheetPage(QStringLiteral("ConfigureServices"), QStringLiteral("Services")) {}

void ConfigureServices::BuildControls()
{
    auto* page = new QVBoxLayout(this);
    auto* list = new QTreeWidget;
    ui::SetControlId(list, kList);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setFixedSize(kListWidth, kListHeight);
    list->setColumnCount(0);
    page->addWidget(list);
    auto* row = new QHBoxLayout;
    auto* edit = Button(QStringLiteral("&Edit Service"), kEdit);
    row->addWidget(edit);
    row->addStretch();
    page->addLayout(row);
    page->addStretch();
    QObject::connect(edit, &QPushButton::clicked, this, [this] { OnEditService(); });
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { OnEditService(); });
}

BOOL ConfigureServices::OnInitDialog()
{
    int nameWidth = ControlWidth(kList) - kOtherColumns;
    if (nameWidth < 0) nameWidth = kNarrowestNameColumn;
    AddColumn(kList, "Service", nameWidth);
    AddColumn(kList, "Port", 40);
    AddColumn(kList, "Filter", 50);
    AddColumn(kList, "BOT", 40);
    AddColumn(kList, "EOT", 40);
    if (auto* list = ui::FindControlAs<QTreeWidget>(this, kList)) {
        for (int c = 1; c < 5; ++c) list->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    return SheetPage::OnInitDialog();
}

// Loading only: the page changes the model through the editor alone.
void ConfigureServices::DoDataExchange(CDataExchange* dx)
{
    if (dx->m_bSaveAndValidate) return;
    auto* list = ui::FindControlAs<QTreeWidget>(this, kList);
    if (!list) return;
    list->clear();
    for (const ServiceRow& row : ServiceRows(*model_)) {
        auto* item = new QTreeWidgetItem(QStringList{ui::ToControl(row.name), ui::ToControl(row.port),
                                                     QString::number(row.filter), QString::number(row.bot),
                                                     QString::number(row.eot)});
        item->setData(0, Qt::UserRole, row.index);
        for (int c = 1; c < 5; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        list->addTopLevelItem(item);
    }
}

void ConfigureServices::OnEditService()
{
    auto* list = ui::FindControlAs<QTreeWidget>(this, kList);
    const QList<QTreeWidgetItem*> selected = list ? list->selectedItems() : QList<QTreeWidgetItem*>();
    if (selected.isEmpty()) {
        ui::AfxMessageBox(QStringLiteral("Please select a service to edit."));
        return;
    }
    const int index = selected.front()->data(0, Qt::UserRole).toInt();
    if (index < 0 || index >= model_->GetServiceCount()) return;
    ConfigureService editor(this);
    if (editor.DoModal(*model_, index) != ui::IDOK) return;
    model_->Services[index] = editor.GetService();
    UpdateData(FALSE);
}

// ---- the service editor

ConfigureService::ConfigureService(QWidget* parent) : CDialog(QStringLiteral("ConfigureService"), parent)
{
    setWindowTitle(QStringLiteral("Service"));
    SetSwallowHelp(true);
}

int ConfigureService::DoModal(PrintServer& model, int serviceIndex)
{
    model_ = &model;
    serviceIndex_ = serviceIndex;
    service_ = model.Services[serviceIndex];
    return CDialog::DoModal();
}

void ConfigureService::BuildControls()
{
    auto* page = new QVBoxLayout(this);
    auto* top = new QGridLayout;
    AddRow(top, 0, QStringLiteral("Service &Name"), Edit(kName));
    AddRow(top, 1, QStringLiteral("&StreetTalk Name"), Edit(kStreetTalk), kStreetTalkLabel);
    auto* filter = Combo(kFilter);
    for (const char* text : kServiceFilterTexts) filter->addItem(QString::fromLatin1(text));
    AddRow(top, 2, QStringLiteral("&Filter"), filter);
    page->addLayout(top);

    auto* protocols = Group(QStringLiteral("&Protocols"));
    auto* checks = new QGridLayout(protocols);
    const struct {
        const char* text;
        int id;
    } boxes[] = {
        {"TCP/IP", kTcpIp},    {"Netware", kNetware},    {"LAT", kLat}, {"DLC", kDlc}, {"AppleTalk", kAppleTalk},
        {"NetBIOS", kNetBios}, {"Banyan Vines", kBanyan}};
    int n = 0;
    for (const auto& b : boxes) {
        checks->addWidget(Check(QString::fromLatin1(b.text), b.id), n / 3, n % 3);
        ++n;
    }
    page->addWidget(protocols);

    auto* strings = Group(QStringLiteral("Printer Control Strings"));
    auto* grid = new QGridLayout(strings);
    AddRow(grid, 0, QStringLiteral("&Beginning"), Combo(kBeginning));
    AddRow(grid, 1, QStringLiteral("&End"), Combo(kEnd));
    grid->addWidget(Check(QStringLiteral("Bi&directional"), kBidirectional), 2, 0, 1, 2);
    page->addWidget(strings);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ui::SetControlId(ok, ui::IDOK);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    ui::SetControlId(cancel, ui::IDCANCEL);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    page->addLayout(buttons);
}

BOOL ConfigureService::OnInitDialog()
{
    strings_ = ControlStringChoices(*model_);
    for (const ControlStringChoice& choice : strings_) {
        InsertRow(kBeginning, -1, choice.text);
        InsertRow(kEnd, -1, choice.text);
    }
    const PrintServer& m = *model_;
    const bool banyan = m.psBanyanSupported.Get();
    ShowControl(kStreetTalk, banyan);
    ShowControl(kStreetTalkLabel, banyan);
    EnableControl(kTcpIp, m.psTCPIPSupported.Get());
    EnableControl(kNetware, false);
    EnableControl(kLat, m.psLATSupported.Get());
    EnableControl(kDlc, m.psDLCSupported.Get());
    EnableControl(kAppleTalk, m.psAppleTalkSupported.Get());
    EnableControl(kNetBios, m.psNetBEUISupported.Get() || m.psNetBIOSIPSupported.Get());
    EnableControl(kBanyan, banyan);
    return CDialog::OnInitDialog();
}

void ConfigureService::ClearUnsupported()
{
    const PrintServer& m = *model_;
    const struct {
        int id;
        bool supported;
    } protocols[] = {
        {kNetware, m.psNetwareSupported.Get()}, {kAppleTalk, m.psAppleTalkSupported.Get()},
        {kDlc, m.psDLCSupported.Get()},         {kBanyan, m.psBanyanSupported.Get()},
        {kLat, m.psLATSupported.Get()},         {kNetBios, m.psNetBEUISupported.Get() || m.psNetBIOSIPSupported.Get()},
        {kTcpIp, m.psTCPIPSupported.Get()},
    };
    for (const auto& p : protocols)
        if (!p.supported) SetCheck(p.id, 0);
}

// A control string is chosen by its index: a member naming none opens with no entry chosen
// and keeps its index unless the user picks one.
void ConfigureService::DoDataExchange(CDataExchange* dx)
{
    const bool save = dx->m_bSaveAndValidate;
    if (!save) {
        beginning_ = ControlStringPosition(strings_, service_.psServiceBOT.Get());
        end_ = ControlStringPosition(strings_, service_.psServiceEOT.Get());
        filterIndex_ = service_.psServiceFilter.Get();
    } else {
        ClearUnsupported();
    }
    service_.psServiceProtocolAppleTalk.ExchangeCheck(dx, kAppleTalk);
    service_.psServiceProtocolDLC.ExchangeCheck(dx, kDlc);
    service_.psServiceProtocolBanyan.ExchangeCheck(dx, kBanyan);
    service_.psServiceProtocolLAT.ExchangeCheck(dx, kLat);
    service_.psServiceProtocolNetBEUI.ExchangeCheck(dx, kNetBios);
    service_.psServiceProtocolNetware.ExchangeCheck(dx, kNetware);
    service_.psServiceProtocolTCPIP.ExchangeCheck(dx, kTcpIp);
    service_.psServiceReceiveOnly.ExchangeCheck(dx, kBidirectional);
    service_.psServiceName.ExchangeEdit(dx, kName);
    // Checked even while hidden, so no invalid name is saved on a server without Banyan.
    service_.psServiceVines.ExchangeEdit(dx, kStreetTalk);
    ui::DDX_CBIndex(dx, kBeginning, beginning_);
    ui::DDX_CBIndex(dx, kEnd, end_);
    ui::DDX_CBIndex(dx, kFilter, filterIndex_);
    if (save) {
        if (beginning_ >= 0 && beginning_ < int(strings_.size()))
            service_.psServiceBOT.Set(strings_[std::size_t(beginning_)].index);
        if (end_ >= 0 && end_ < int(strings_.size())) service_.psServiceEOT.Set(strings_[std::size_t(end_)].index);
        if (filterIndex_ >= 0) service_.psServiceFilter.Set(filterIndex_);
    } else {
        ClearUnsupported();
    }
}

}  // namespace quorvel::admin::app
