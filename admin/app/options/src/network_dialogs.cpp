// New IP Network, New Netware Network and Search for Networks.

#include "quorvel/admin/app/options/options_sheet.h"

#include "options_templates.h"

#include "quorvel/ui/controls.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <cstdio>
#include <cstring>

namespace quorvel::admin::app {

// ---- New IP Network

NewIpNetwork::NewIpNetwork(QWidget* parent) : CDialog(QStringLiteral("173"), parent) { SetSwallowHelp(true); }

void NewIpNetwork::BuildControls() { ui::BuildTemplate(this, NewIpNetworkTemplate()); }

void NewIpNetwork::DoDataExchange(ui::CDataExchange* dx)
{
    address_.Exchange(dx, kAddress);
    // The empty text parses as 0.0.0.0, which no search can broadcast to.
    static constexpr std::uint8_t kNone[4] = {};
    if (dx->m_bSaveAndValidate && std::memcmp(address_.Address().GetData(), kNone, sizeof kNone) == 0) {
        ui::AfxMessageBox(QStringLiteral("Please enter a valid IP address."));
        dx->Fail();
    }
}

// ---- New Netware Network

NewNwNetwork::NewNwNetwork(QWidget* parent) : CDialog(QStringLiteral("172"), parent) { SetSwallowHelp(true); }

void NewNwNetwork::BuildControls() { ui::BuildTemplate(this, NewNwNetworkTemplate()); }

void NewNwNetwork::DoDataExchange(ui::CDataExchange* dx) { network_.Exchange(dx, kNumber); }

// ---- Search for Networks

SearchNwNetworks::SearchNwNetworks(QWidget* parent) : CDialog(QStringLiteral("174"), parent) { SetSwallowHelp(true); }

// Keeps a pointer to the caller's list, not a copy: OnInitDialog fills the rows from it and OnOK
// writes the marks back into it, so the list must outlive the modal loop.
int SearchNwNetworks::Run(NetworkList& found)
{
    found_ = &found;
    return DoModal();
}

void SearchNwNetworks::BuildControls() { ui::BuildTemplate(this, SearchNetworksTemplate()); }

BOOL SearchNwNetworks::OnInitDialog()
{
    list_ = ui::CCheckListBox::FromDlgItem(this, kList);
    if (!list_ || !found_) {
        EndDialog(ui::IDCANCEL);
        return FALSE;
    }
    for (const auto& [address, entry] : found_->Entries()) {
        char row[16];
        // Pads or cuts the key to exactly eight characters, which fits the buffer with its
        // terminator. OnOK takes the same eight back as the key, so 000000ff goes through
        // unchanged.
        std::snprintf(row, sizeof row, "%8.8s", address.c_str());
        list_->SetCheck(list_->AddString(ui::ToControl(row)), entry.enabled ? 1 : 0);
    }
    return CDialog::OnInitDialog();
}

void SearchNwNetworks::OnOK()
{
    for (int row = 0; row < list_->GetCount(); ++row) {
        const std::string address = ui::FromControl(list_->GetText(row)).substr(0, 8);
        const auto it = found_->Entries().find(address);
        if (it == found_->Entries().end()) continue;
        // The number is read before Remove, after which the iterator must no longer be used. The
        // entry then goes back in with the row's mark and its old number.
        const int number = it->second.number;
        found_->Remove(address);
        found_->Insert(address, list_->GetCheck(row) == 1, number);
    }
    EndDialog(ui::IDOK);
}

}  // namespace quorvel::admin::app
