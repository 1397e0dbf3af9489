// New IP Network, New Netware Network and Search for Networks.

#include "quorvel/admin/app/options_sheet.h"

#include "quorvel/ui/controls.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <cstring>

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

void OkCancel(QWidget* dialog, int x)
{
    Place(new QPushButton(QStringLiteral("OK"), dialog), ui::IDOK, x, 10, 80, 24)->setDefault(true);
    Place(new QPushButton(QStringLiteral("Cancel"), dialog), ui::IDCANCEL, x, 40, 80, 24);
}

// One labelled edit and OK and Cancel beside it.
void OneEdit(ui::CDialog* dialog, const char* title, const char* label, int id)
{
    dialog->setWindowTitle(QString::fromLatin1(title));
    dialog->setFixedSize(310, 76);
    auto* edit = Place(new QLineEdit(dialog), id, 10, 34, 200, 22);
    Place(new QLabel(QString::fromLatin1(label), dialog), -1, 10, 12, 200, 18)->setBuddy(edit);
    OkCancel(dialog, 220);
}

}  // namespace

// ---- New IP Network

NewIpNetwork::NewIpNetwork(QWidget* parent) : CDialog(QStringLiteral("173"), parent) { SetSwallowHelp(true); }

void NewIpNetwork::BuildControls() { OneEdit(this, "New IP Network", "Network Address", kAddress); }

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

void NewNwNetwork::BuildControls() { OneEdit(this, "New Netware Network", "Network Number", kNumber); }

void NewNwNetwork::DoDataExchange(ui::CDataExchange* dx) { network_.Exchange(dx, kNumber); }

// ---- Search for Networks

SearchNwNetworks::SearchNwNetworks(QWidget* parent) : CDialog(QStringLiteral("174"), parent) { SetSwallowHelp(true); }

int SearchNwNetworks::Run(NetworkList& found)
{
    found_ = &found;
    return DoModal();
}

void SearchNwNetworks::BuildControls()
{
    setWindowTitle(QStringLiteral("Search for Networks"));
    setFixedSize(350, 226);
    auto* text = Place(new QLabel(QStringLiteral("The following new networks have been discovered. Check the networks "
                                                 "that you wish to add to the list of available networks."),
                                  this),
                       -1, 10, 10, 240, 64);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(new ui::CCheckListBox(this), kList, 10, 80, 240, 136);
    OkCancel(this, 260);
    // Left over in the template: never shown, never acting.
    Place(new QPushButton(QStringLiteral("&Start Search"), this), kStartSearch, 260, 80, 80, 24)->hide();
    Place(new QPushButton(QStringLiteral("Sto&p Search"), this), kStopSearch, 260, 110, 80, 24)->hide();
}

BOOL SearchNwNetworks::OnInitDialog()
{
    list_ = ui::CCheckListBox::FromDlgItem(this, kList);
    if (!list_ || !found_) {
        EndDialog(ui::IDCANCEL);
        return FALSE;
    }
    for (const auto& [address, entry] : found_->Entries()) {
        char row[16];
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
        const int number = it->second.number;
        found_->Remove(address);
        found_->Insert(address, list_->GetCheck(row) == 1, number);
    }
    EndDialog(ui::IDOK);
}

}  // namespace quorvel::admin::app
