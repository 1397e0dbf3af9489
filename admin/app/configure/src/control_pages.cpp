// The Control page and the Configure Printer page.

#include "quorvel/admin/app/control_pages.h"

#include "quorvel/admin/app/change_password.h"

#include "console_words.h"
#include "page_layout.h"
#include "quorvel/admin/admin_strings.h"
#include "quorvel/admin/app/configure_results.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quorvel::admin::app {

using namespace layout;
using ui::CDataExchange;

namespace {

enum : unsigned { kIdsInterruptJob = 1039, kIdsRestoreDefaults = 1450, kIdsBothProtocolsOff = 1491 };

const char* const kEthernetModeWarning =
    "Your changes will only take effect when the print server is reset.\r\nNOTE: if you incorrectly configure the "
    "Ethernet mode, you may not be\r\nable to communicate with the print server.";

QString AdminText(unsigned id) { return ui::ToControl(LoadAdminString(id)); }

}  // namespace

// ---- Control

ConfigureControl::ConfigureControl() : SheetPage(QStringLiteral("ConfigureControl"), QStringLiteral("Control")) {}

void ConfigureControl::BuildControls()
{
    auto* page = new QVBoxLayout(this);
    auto* protocols = Group(QStringLiteral("Protocols"));
    auto* checks = new QGridLayout(protocols);
    const struct {
        const char* text;
        int id;
    } boxes[] = {
        {"TCP/IP", kTcpIp}, {"Netware", kNetware},     {"AppleTalk", kAppleTalk},  {"NetBEUI", kNetBeui}, {"DLC", kDlc},
        {"LAT", kLat},      {"Banyan Vines", kBanyan}, {"NetBIOS/IP", kNetBiosIp}, {"POP3/SMTP", kEmail}, {"IPP", kIpp},
    };
    int n = 0;
    for (const auto& b : boxes) {
        checks->addWidget(Check(QString::fromLatin1(b.text), b.id), n / 2, n % 2);
        ++n;
    }
    page->addWidget(protocols);

    auto* ethernet = Group(QStringLiteral("&Ethernet Mode"));
    auto* modeRow = new QVBoxLayout(ethernet);
    auto* mode = new QComboBox;
    ui::SetControlId(mode, kEthernetMode);
    modeRow->addWidget(mode);
    page->addWidget(ethernet);

    auto* actions = new QGridLayout;
    auto* restore = Button(QStringLiteral("Restore &Factory Defaults"), kRestoreDefaults);
    auto* password = Button(QStringLiteral("&Change Password"), kChangePassword);
    auto* reset = Check(QStringLiteral("&Reset"), kReset);
    actions->addWidget(restore, 0, 0);
    actions->addWidget(password, 0, 1);
    actions->addWidget(Check(QStringLiteral("Print &Test Page"), kTestPage), 1, 0);
    actions->addWidget(reset, 1, 1);
    page->addLayout(actions);
    page->addStretch();

    QObject::connect(mode, &QComboBox::activated, this, [this] { OnEthernetModeChange(); });
    QObject::connect(restore, &QPushButton::clicked, this, [this] { OnRestoreDefaults(); });
    QObject::connect(password, &QPushButton::clicked, this, [this] { OnChangePassword(); });
    QObject::connect(reset, &QCheckBox::clicked, this, [this] { OnReset(); });
}

BOOL ConfigureControl::OnInitDialog()
{
    SheetPage::OnInitDialog();
    const PrintServer& m = *model_;
    const struct {
        int id;
        bool enabled;
    } enabling[] = {
        {kTcpIp, m.psTCPIPSupported.Get()},
        {kNetware, m.psNetwareSupported.Get()},
        {kAppleTalk, m.psAppleTalkSupported.Get()},
        {kNetBeui, m.psNetBEUISupported.Get()},
        {kDlc, m.psDLCSupported.Get()},
        {kLat, m.psLATSupported.Get()},
        {kBanyan, m.psBanyanSupported.Get()},
        {kNetBiosIp, m.psNetBIOSIPSupported.Get()},
        {kEmail, m.psEmailSupported.Get()},
        {kIpp, false},
        {kEthernetMode, m.psEnetModeSupported.Get()},
        {kRestoreDefaults, m.FactoryDefaultsSupported.Get()},
        {kChangePassword, m.PasswordSupported.Get()},
        {kTestPage, m.TestPageSupported.Get()},
        {kReset, m.ResetSupported.Get()},
    };
    for (const auto& e : enabling) EnableControl(e.id, e.enabled);
    ControlParameter::FillComboBox(*this, kEthernetMode);
    if (m.psEnetModeSupported.Get()) SelectRow(kEthernetMode, m.psEnetMode.Get());
    return TRUE;
}

void ConfigureControl::DoDataExchange(CDataExchange* dx)
{
    PrintServer& m = *model_;
    m.psAppleTalkEnable.ExchangeCheck(dx, kAppleTalk);
    m.psDLCEnable.ExchangeCheck(dx, kDlc);
    m.psBanyanEnable.ExchangeCheck(dx, kBanyan);
    m.psLATEnable.ExchangeCheck(dx, kLat);
    m.psNetBEUIEnable.ExchangeCheck(dx, kNetBeui);
    m.psNetBIOSIPEnable.ExchangeCheck(dx, kNetBiosIp);
    m.psNetwareEnable.ExchangeCheck(dx, kNetware);
    m.psTCPIPEnable.ExchangeCheck(dx, kTcpIp);
    m.psEmailEnabled.ExchangeCheck(dx, kEmail);
    m.TestPageRequested.ExchangeCheck(dx, kTestPage);
    m.ResetRequested.ExchangeCheck(dx, kReset);
    if (m.psEnetModeSupported.Get()) {
        int mode = m.GetEthernetMode();
        ui::DDX_CBIndex(dx, kEthernetMode, mode);
        if (dx->m_bSaveAndValidate) m.SetEthernetMode(mode);
    }
    if (dx->m_bSaveAndValidate && !m.psTCPIPEnable.Get() && !m.psNetwareEnable.Get()) {
        if (ui::AfxMessageBox(AdminText(kIdsBothProtocolsOff), ui::MB_OKCANCEL) != ui::IDOK) dx->Fail();
    }
}

// Once per sheet, against the mode last saved from the page.
void ConfigureControl::OnEthernetModeChange()
{
    const int selected = SelectedRow(kEthernetMode);
    if (selected != model_->psEnetMode.Get() && warned_ == 0) {
        ui::AfxMessageBox(QString::fromLatin1(kEthernetModeWarning));
        warned_ = 1;
    }
}

// Ends the sheet at once: no page saves what it holds.
void ConfigureControl::OnRestoreDefaults()
{
    if (ui::AfxMessageBox(AdminText(kIdsRestoreDefaults), ui::MB_OKCANCEL) != ui::IDOK) return;
    EndDialog(GetCheck(kReset) == 1 ? kConfigureRestoreAndReset : kConfigureRestoreDefaults);
}

void ConfigureControl::OnReset()
{
    if (GetCheck(kReset) == 1) ui::AfxMessageBox(AdminText(kIdsInterruptJob));
}

void ConfigureControl::OnChangePassword()
{
    if (!model_->PasswordSupported.Get()) return;
    ChangePassword dialog(this);
    dialog.DoModal(model_->PrintServerPassword);
}

// ---- Configure Printer

ConfigureTessik::ConfigureTessik() : SheetPage(QStringLiteral("ConfigureTessik"), QStringLiteral("Configure Printer"))
{}

void ConfigureTessik::BuildControls()
{
    auto* page = new QVBoxLayout(this);
    page->addWidget(Label(QStringLiteral("Click the Button to open the Printer Configure Window")));
    auto* row = new QHBoxLayout;
    auto* button = Button(QStringLiteral("&Configure Printer"), kConfigurePrinter);
    row->addWidget(button);
    row->addStretch();
    page->addLayout(row);
    page->addStretch();
    QObject::connect(button, &QPushButton::clicked, this, [this] { OnConfigurePrinter(); });
}

void ConfigureTessik::OnConfigurePrinter()
{
    const std::optional<std::string> console = ConsolePath();
    if (!console) return;
    std::vector<std::string> words = SheetConsoleArguments(CurrentDeviceRecord());
    if (!LaunchConsoleProgram(*console, words))
        ui::AfxMessageBox(QStringLiteral("Unable to configure printer"), ui::MB_ICONEXCLAMATION);
}

}  // namespace quorvel::admin::app
