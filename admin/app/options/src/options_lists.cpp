// The two network list pages, IP Options and IPX/SPX Options.

#include "quorvel/admin/app/options_sheet.h"

#include "quorvel/admin/netware/nw_network_search.h"
#include "quorvel/ui/controls.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace quorvel::admin::app {

using ui::SetControlId;

namespace {

constexpr int kPageWidth = 360;
constexpr int kPageHeight = 240;

constexpr const char* kListText =
    "This is a list of available networks.  The selected networks will receive broadcasts during the search for "
    "Print Servers.";

QPushButton* Button(QWidget* page, const char* text, int id, int y)
{
    auto* b = new QPushButton(QString::fromLatin1(text), page);
    SetControlId(b, id);
    b->setGeometry(250, y, 100, 26);
    return b;
}

QCheckBox* Check(QWidget* page, const char* text, int id, int y)
{
    auto* c = new QCheckBox(QString::fromLatin1(text), page);
    SetControlId(c, id);
    c->setGeometry(10, y, 230, 20);
    return c;
}

// The wait cursor for as long as the search blocks the window.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// ---- both list pages

OptionsListPage::OptionsListPage(int templateId, const char* caption, const char* defaultEntry)
    : CPropertyPage(QString::number(templateId), QString::fromLatin1(caption)), default_(defaultEntry)
{
    setMinimumSize(kPageWidth, kPageHeight);
}

void OptionsListPage::BuildList(const char* newText, int listHeight)
{
    auto* text = new QLabel(QString::fromLatin1(kListText), this);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setGeometry(10, 8, 340, 48);
    auto* list = new ui::CCheckListBox(this);
    SetControlId(list, kList);
    list->setGeometry(10, 60, 230, listHeight);
    connect(Button(this, newText, kNewNetwork, 60), &QPushButton::clicked, this, [this] { OnNewNetwork(); });
    connect(Button(this, "&Delete Network", kDeleteNetwork, 92), &QPushButton::clicked, this,
            [this] { OnDeleteNetwork(); });
}

BOOL OptionsListPage::OnInitDialog()
{
    list_ = ui::CCheckListBox::FromDlgItem(this, kList);
    if (!list_) {
        EndDialog(ui::IDCANCEL);
        return FALSE;
    }
    return CPropertyPage::OnInitDialog();
}

void OptionsListPage::AddRow(const std::string& text, bool checked)
{
    const QString shown = ui::ToControl(text);
    int row = list_->FindStringExact(-1, shown);
    if (row == ui::CCheckListBox::LB_ERR) row = list_->AddString(shown);
    list_->SetCheck(row, checked ? 1 : 0);
}

void OptionsListPage::DoDataExchange(ui::CDataExchange* dx)
{
    dx->PrepareCtrl(kList);
    NetworkList& list = List();
    if (!dx->m_bSaveAndValidate) {
        list_->ResetContent();
        AddRow(default_, true);
        for (const auto& [address, entry] : list.Entries()) {
            if (address.empty() && SkipsEmpty()) continue;
            AddRow(address, entry.enabled);
        }
        return;
    }
    list.Clear();
    for (int row = 0; row < list_->GetCount(); ++row)
        list.Insert(ui::FromControl(list_->GetText(row)), list_->GetCheck(row) == 1, 0);
}

void OptionsListPage::OnNewNetwork()
{
    const std::string text = AskNewNetwork();
    if (!text.empty()) AddRow(text, true);
}

void OptionsListPage::OnDeleteNetwork()
{
    // The first row is the page's default entry: it stays.
    const int row = list_->GetCurSel();
    if (row > 0) list_->DeleteString(row);
}

// ---- IP Options

OptionsIp::OptionsIp() : OptionsListPage(169, "IP Options", "255.255.255.255") {}

void OptionsIp::BuildControls() { BuildList("&New Network", 172); }

std::string OptionsIp::AskNewNetwork()
{
    NewIpNetwork dialog(this);
    return dialog.DoModal() == ui::IDOK ? dialog.GetText() : std::string();
}

// ---- IPX/SPX Options

OptionsNetware::OptionsNetware() : OptionsListPage(168, "IPX/SPX Options", "00000000") {}

void OptionsNetware::BuildControls()
{
    BuildList("N&ew Network", 98);
    connect(Button(this, "&Search", kSearch, 124), &QPushButton::clicked, this, [this] { OnSearch(); });
    Check(this, "Set &Spx Header", kSetSpxHeader, 166);
    Check(this, "Set &Ipx Header", kSetIpxHeader, 190);
    Check(this, "Have &Novell Client", kUseNovell, 214);
}

BOOL OptionsNetware::OnInitDialog()
{
    const bool advanced = options_->ShowAdvanced.Get();
    for (int id : {kSetSpxHeader, kSetIpxHeader, kUseNovell}) ShowControl(id, advanced);
    return OptionsListPage::OnInitDialog();
}

void OptionsNetware::DoDataExchange(ui::CDataExchange* dx)
{
    OptionsListPage::DoDataExchange(dx);
    options_->SetSpxHeader.Exchange(dx, kSetSpxHeader);
    options_->SetIpxHeader.Exchange(dx, kSetIpxHeader);
    options_->UseNovell.Exchange(dx, kUseNovell);
}

std::string OptionsNetware::AskNewNetwork()
{
    NewNwNetwork dialog(this);
    return dialog.DoModal() == ui::IDOK ? dialog.GetText() : std::string();
}

void OptionsNetware::OnSearch()
{
    if (!UpdateData(TRUE)) return;
    if (!options_->UseNovell.Get()) {
        ui::AfxMessageBox(QStringLiteral("This requires the Novell client."));
        return;
    }
    NetworkList found;
    {
        const WaitCursor wait;
        FindNewNwNetworks(options_->IpxList, found);
    }
    if (found.Entries().empty()) {
        ui::AfxMessageBox(QStringLiteral("No new networks were found."));
        return;
    }
    SearchNwNetworks dialog(this);
    if (dialog.Run(found) != ui::IDOK) return;
    for (const auto& [address, entry] : found.Entries())
        if (entry.enabled) AddRow(address, true);
}

}  // namespace quorvel::admin::app
