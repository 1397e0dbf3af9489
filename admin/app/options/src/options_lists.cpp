// The two network list pages, IP Options and IPX/SPX Options.

#include "quorvel/admin/app/options/options_sheet.h"

#include "options_templates.h"

#include "quorvel/admin/model/netware/nw_network_search.h"
#include "quorvel/ui/controls.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QApplication>

namespace quorvel::admin::app {

namespace {

// The wait cursor for as long as the search blocks the window.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt stacks override cursors, so every set needs exactly one restore; a copy would restore a
    // second time.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// ---- both list pages

OptionsListPage::OptionsListPage(int templateId, const char* caption, const char* defaultEntry)
    : CPropertyPage(QString::number(templateId), QString::fromLatin1(caption)), default_(defaultEntry)
{
    setMinimumSize(OptionsPageSize());
}

// Button presses go through OnButton, which the IPX/SPX page extends with its Search button before
// falling back to the shared handling.
void OptionsListPage::BuildList(const ui::DlgTemplate& t)
{
    ui::BuildTemplate(this, t, [this](int id) { OnButton(id); });
}

void OptionsListPage::OnButton(int id)
{
    if (id == kNewNetwork)
        OnNewNetwork();
    else if (id == kDeleteNetwork)
        OnDeleteNetwork();
}

BOOL OptionsListPage::OnInitDialog()
{
    // list_ has to be set before the base call below, because DoDataExchange and AddRow use it
    // without a check.
    list_ = ui::CCheckListBox::FromDlgItem(this, kList);
    if (!list_) {
        EndDialog(ui::IDCANCEL);
        return FALSE;
    }
    return CPropertyPage::OnInitDialog();
}

// Adds a row, or only changes the mark when a row with exactly this text exists, so adding a
// listed network again ticks it instead of doubling it.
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
        // The default entry goes in first, so it is row 0, the row OnDeleteNetwork spares. If the
        // stored list holds the same address, the loop below only gives that row its stored mark.
        AddRow(default_, true);
        for (const auto& [address, entry] : list.Entries()) {
            if (address.empty() && SkipsEmpty()) continue;
            AddRow(address, entry.enabled);
        }
        return;
    }
    // Saving rebuilds the whole list from the rows, the default entry included, and gives each
    // entry the number 0. A deleted row therefore disappears from the list here and not at the
    // click.
    list.Clear();
    for (int row = 0; row < list_->GetCount(); ++row)
        list.Insert(ui::FromControl(list_->GetText(row)), list_->GetCheck(row) == 1, 0);
}

void OptionsListPage::OnNewNetwork()
{
    // Empty text stands for a cancelled dialog, so nothing is added then.
    const std::string text = AskNewNetwork();
    if (!text.empty()) AddRow(text, true);
}

void OptionsListPage::OnDeleteNetwork()
{
    // The first row is the page's default entry: it stays.
    const int row = list_->GetCurSel();
    // Comparing with 0 also covers the negative result for no selection.
    if (row > 0) list_->DeleteString(row);
}

// ---- IP Options

OptionsIp::OptionsIp() : OptionsListPage(169, "IP Options", "255.255.255.255") {}

void OptionsIp::BuildControls() { BuildList(IpOptionsTemplate()); }

std::string OptionsIp::AskNewNetwork()
{
    NewIpNetwork dialog(this);
    return dialog.DoModal() == ui::IDOK ? dialog.GetText() : std::string();
}

// ---- IPX/SPX Options

OptionsNetware::OptionsNetware() : OptionsListPage(168, "IPX/SPX Options", "00000000") {}

void OptionsNetware::BuildControls() { BuildList(IpxOptionsTemplate()); }

void OptionsNetware::OnButton(int id)
{
    if (id == kSearch)
        OnSearch();
    else
        OptionsListPage::OnButton(id);
}

BOOL OptionsNetware::OnInitDialog()
{
    // Read once when the page is set up. The three boxes are only hidden, and DoDataExchange still
    // carries their values both ways.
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
    // Brings the rows and check boxes into options_ first, so the search works from what the page
    // shows now, including a kUseNovell box changed since the sheet opened.
    if (!UpdateData(TRUE)) return;
    if (!options_->UseNovell.Get()) {
        ui::AfxMessageBox(QStringLiteral("This requires the Novell client."));
        return;
    }
    NetworkList found;
    {
        // The inner block ends the wait cursor before a message box or the results dialog opens.
        const WaitCursor wait;
        FindNewNwNetworks(options_->IpxList, found);
    }
    if (found.Entries().empty()) {
        ui::AfxMessageBox(QStringLiteral("No new networks were found."));
        return;
    }
    SearchNwNetworks dialog(this);
    if (dialog.Run(found) != ui::IDOK) return;
    // Only ticked networks become rows; they reach IpxList at the next saving exchange, so
    // cancelling the sheet drops them.
    for (const auto& [address, entry] : found.Entries())
        if (entry.enabled) AddRow(address, true);
}

}  // namespace quorvel::admin::app
