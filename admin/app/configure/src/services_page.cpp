// The Services page and the service editor.

#include "quorvel/admin/app/configure/services_page.h"

#include "template_setup.h"
#include "quorvel/ui/commctrl.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QComboBox>
#include <QTreeWidget>

namespace quorvel::admin::app {

using namespace ui;
using ui::CDataExchange;

namespace {

// Used only when the list is too narrow for the other columns: a computed width of -5 becomes 10,
// while 0 or more is used as it is.
constexpr int kNarrowestNameColumn = 10;

DlgTemplate ServicesTemplate()
{
    return ui::Dialog("142", "", 281, 154,
                      {
                          ListView(ConfigureServices::kList, {7, 7, 267, 123}),
                          PushButton(ConfigureServices::kEdit, "&Edit Service", {7, 134, 53, 14}),
                      });
}

// The ids come from ConfigureService, whose exchange and enabling code find the controls by them.
// The filter and both control string boxes start empty here: BuildControls fills the first,
// OnInitDialog the other two.
DlgTemplate ServiceTemplate()
{
    using D = ConfigureService;
    DlgTemplate t = ui::Dialog("143", "Service", 215, 228,
                               {
                                   LText(-1, "Service &Name", {7, 9, 66, 9}),
                                   EditText(D::kName, {77, 7, 131, 14}),
                                   LText(D::kStreetTalkLabel, "&StreetTalk Name", {7, 26, 66, 9}),
                                   EditText(D::kStreetTalk, {77, 24, 131, 14}),
                                   LText(-1, "&Filter", {7, 43, 66, 9}),
                                   ComboBox(D::kFilter, {77, 41, 131, 80}),
                                   GroupBox(-1, "&Protocols", {7, 59, 201, 69}),
                                   AutoCheckBox(D::kTcpIp, "TCP/IP", {15, 76, 71, 12}),
                                   AutoCheckBox(D::kNetware, "Netware", {91, 76, 55, 12}),
                                   AutoCheckBox(D::kLat, "LAT", {150, 76, 50, 12}),
                                   AutoCheckBox(D::kDlc, "DLC", {15, 92, 71, 12}),
                                   AutoCheckBox(D::kAppleTalk, "AppleTalk", {91, 92, 55, 12}),
                                   AutoCheckBox(D::kNetBios, "NetBIOS", {150, 92, 50, 12}),
                                   AutoCheckBox(D::kBanyan, "Banyan Vines", {15, 108, 71, 12}),
                                   GroupBox(-1, "Printer Control Strings", {7, 132, 201, 72}),
                                   LText(-1, "&Beginning", {15, 152, 91, 9}),
                                   ComboBox(D::kBeginning, {110, 150, 90, 80}),
                                   LText(-1, "&End", {15, 169, 91, 9}),
                                   ComboBox(D::kEnd, {110, 167, 90, 80}),
                                   AutoCheckBox(D::kBidirectional, "Bi&directional", {15, 184, 185, 12}),
                               });
    Append(t.items, OkCancelButtons({97, 207, 53, 14}, 58, 0));
    return t;
}

}  // namespace

// ---- the Services page

ConfigureServices::ConfigureServices() : SheetPage(QStringLiteral("ConfigureServices"), QStringLiteral("Services")) {}

void ConfigureServices::BuildControls()
{
    // The Edit button and a double click on a row end in the same OnEditService, so both follow
    // the same checks.
    BuildConfigureTemplate(this, ServicesTemplate(), [this](int id) {
        if (id == kEdit) OnEditService();
    });
    if (auto* list = FindControlAs<QTreeWidget>(this, kList))
        QObject::connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { OnEditService(); });
}

BOOL ConfigureServices::OnInitDialog()
{
    // The name column gets what the list has left after the space set aside for the other four.
    int nameWidth = ControlWidth(kList) - kOtherColumns;
    if (nameWidth < 0) nameWidth = kNarrowestNameColumn;
    // The order of these calls fixes the column numbers 0 to 4, and DoDataExchange gives its row
    // texts in the same order. A column added or moved here must be changed there too.
    AddColumn(kList, "Service", nameWidth);
    AddColumn(kList, "Port", 40);
    AddColumn(kList, "Filter", 50);
    AddColumn(kList, "BOT", 40);
    AddColumn(kList, "EOT", 40);
    if (auto* list = ui::FindControlAs<QTreeWidget>(this, kList)) {
        // Starts at 1: the name stays left-aligned, the four others are set right, as their cells
        // are below.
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
    // The list is rebuilt whole on each load, so rows and selection from before an edit are gone.
    list->clear();
    for (const ServiceRow& row : ServiceRows(*model_)) {
        auto* item = new QTreeWidgetItem(QStringList{ui::ToControl(row.name), ui::ToControl(row.port),
                                                     QString::number(row.filter), QString::number(row.bot),
                                                     QString::number(row.eot)});
        // Each row carries its service's index in the model, so OnEditService needn't rely on the
        // row's position in the list.
        item->setData(0, Qt::UserRole, row.index);
        for (int c = 1; c < 5; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        list->addTopLevelItem(item);
    }
}

// Edits the selected service on a copy and writes it back only on OK. The index read from the row
// is checked against the model's present count before use, as the editor itself doesn't check it.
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
    // Replaces the whole service at once; the reload then shows its new name, port, filter and
    // strings.
    model_->Services[index] = editor.GetService();
    UpdateData(FALSE);
}

// ---- the service editor

ConfigureService::ConfigureService(QWidget* parent) : CDialog(QStringLiteral("ConfigureService"), parent)
{
    setWindowTitle(QStringLiteral("Service"));
    SetSwallowHelp(true);
}

// Copies the service before the dialog runs, so cancelling leaves the model as it was and
// GetService gives the edited copy. The index must be valid: it is used here unchecked. The model
// is kept by address and must last until the dialog has ended.
int ConfigureService::DoModal(PrintServer& model, int serviceIndex)
{
    model_ = &model;
    serviceIndex_ = serviceIndex;
    service_ = model.Services[serviceIndex];
    return CDialog::DoModal();
}

void ConfigureService::BuildControls()
{
    BuildConfigureTemplate(this, ServiceTemplate());
    // The texts are added in table order, so an entry's position is the filter number that
    // DoDataExchange loads and stores.
    if (auto* filter = FindControlAs<QComboBox>(this, kFilter))
        for (const char* text : kServiceFilterTexts) filter->addItem(QString::fromLatin1(text));
}

BOOL ConfigureService::OnInitDialog()
{
    // The list is kept beside the two boxes and filled into both in the same order, so row n of
    // either is strings_[n]. DoDataExchange turns rows back into control string indexes this way;
    // sorting or skipping rows would break it.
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
    // Never open to the user here, whatever the model supports; the box only shows the service's
    // setting.
    EnableControl(kNetware, false);
    EnableControl(kLat, m.psLATSupported.Get());
    EnableControl(kDlc, m.psDLCSupported.Get());
    EnableControl(kAppleTalk, m.psAppleTalkSupported.Get());
    // One box stands for two transports and opens if either is supported; ClearUnsupported uses
    // the same test.
    EnableControl(kNetBios, m.psNetBEUISupported.Get() || m.psNetBIOSIPSupported.Get());
    EnableControl(kBanyan, banyan);
    // Comes last, so a load started by the base finds the rows already in the boxes.
    return CDialog::OnInitDialog();
}

// Unticks boxes only and leaves service_ alone; the flags change when a save reads the boxes. For
// a service with LAT on and a server without it, loading ticks LAT and this clears it, and saving
// then stores it as off.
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
    // The table has to name every protocol box: one left out would keep its tick on a server that
    // lacks the protocol.
    for (const auto& p : protocols)
        if (!p.supported) SetCheck(p.id, 0);
}

// A control string is chosen by its index: a member naming none opens with no entry chosen
// and keeps its index unless the user picks one.
void ConfigureService::DoDataExchange(CDataExchange* dx)
{
    const bool save = dx->m_bSaveAndValidate;
    if (!save) {
        // The boxes work with row positions while the service holds control string indexes, so
        // loading translates here and saving translates back at the end.
        beginning_ = ControlStringPosition(strings_, service_.psServiceBOT.Get());
        end_ = ControlStringPosition(strings_, service_.psServiceEOT.Get());
        filterIndex_ = service_.psServiceFilter.Get();
    } else {
        // When saving, the ticks must be cleared before the checks below are read; when loading,
        // only after they are set, hence the second call at the end.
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
    // On a load this selects the row, on a save it fetches the selected row into the member, so
    // the members hold the user's choice only from here on.
    ui::DDX_CBIndex(dx, kBeginning, beginning_);
    ui::DDX_CBIndex(dx, kEnd, end_);
    ui::DDX_CBIndex(dx, kFilter, filterIndex_);
    if (save) {
        // The row is translated through strings_: if the third row is chosen and strings_[2].index
        // is 7, then 7 is stored, not 2. A position outside the list stores nothing.
        if (beginning_ >= 0 && beginning_ < int(strings_.size()))
            service_.psServiceBOT.Set(strings_[std::size_t(beginning_)].index);
        if (end_ >= 0 && end_ < int(strings_.size())) service_.psServiceEOT.Set(strings_[std::size_t(end_)].index);
        // Needs no translation, as the row is the filter number itself; a negative row leaves the
        // stored filter alone.
        if (filterIndex_ >= 0) service_.psServiceFilter.Set(filterIndex_);
    } else {
        ClearUnsupported();
    }
}

}  // namespace quorvel::admin::app
