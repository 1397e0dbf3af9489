// The Control page and the Configure Printer page.

#include "quorvel/admin/app/configure/control_pages.h"

#include "quorvel/admin/app/configure/change_password.h"

#include "console_words.h"
#include "template_setup.h"
#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/app/configure/configure_results.h"
#include "quorvel/admin/model/parameters.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

namespace quorvel::admin::app {

using namespace ui;
using ui::CDataExchange;

namespace {

// Runs two sheet pages: one for protocol switches, Ethernet mode, test page, reset and password,
// the other with a button that starts the external console. Both build their controls from a
// template, and the first enables them by the support flags of the model it edits. DoDataExchange
// carries values between that model and the boxes in either direction. The button handlers act at
// once, outside that exchange: they show a message, end the sheet with a result code, open the
// password dialog or launch the console.
enum : unsigned { kIdsInterruptJob = 1039, kIdsRestoreDefaults = 1450, kIdsBothProtocolsOff = 1491 };

const char* const kEthernetModeWarning =
    "Your changes will only take effect when the print server is reset.\r\nNOTE: if you incorrectly configure the "
    "Ethernet mode, you may not be\r\nable to communicate with the print server.";

QString AdminText(unsigned id) { return ui::ToControl(LoadAdminString(id)); }

DlgTemplate ControlTemplate()
{
    using P = ConfigureControl;
    // Items with id -1 are frames that no handler looks up; the others carry the ids used by the
    // enabling table, the exchange and the click handlers. The combo box reaches past the dialog's
    // 191 units (130 + 80 = 210) because in a Windows dialog template its height includes the
    // dropped-down list.
    return ui::Dialog("184", "", 198, 191,
                      {
                          GroupBox(-1, "Protocols", {7, 7, 183, 102}),
                          AutoCheckBox(P::kTcpIp, "TCP/IP", {15, 25, 82, 12}),
                          AutoCheckBox(P::kNetware, "Netware", {101, 25, 81, 12}),
                          AutoCheckBox(P::kAppleTalk, "AppleTalk", {15, 41, 82, 12}),
                          AutoCheckBox(P::kNetBeui, "NetBEUI", {101, 41, 81, 12}),
                          AutoCheckBox(P::kDlc, "DLC", {15, 57, 82, 12}),
                          AutoCheckBox(P::kLat, "LAT", {101, 57, 81, 12}),
                          AutoCheckBox(P::kBanyan, "Banyan Vines", {15, 73, 82, 12}),
                          AutoCheckBox(P::kNetBiosIp, "NetBIOS/IP", {101, 73, 81, 12}),
                          AutoCheckBox(P::kEmail, "POP3/SMTP", {15, 89, 82, 12}),
                          AutoCheckBox(P::kIpp, "IPP", {101, 89, 81, 12}),
                          GroupBox(-1, "&Ethernet Mode", {7, 112, 183, 39}),
                          ComboBox(P::kEthernetMode, {15, 130, 167, 80}),
                          PushButton(P::kRestoreDefaults, "Restore &Factory Defaults", {7, 154, 103, 14}),
                          PushButton(P::kChangePassword, "&Change Password", {115, 154, 76, 14}),
                          AutoCheckBox(P::kTestPage, "Print &Test Page", {7, 172, 103, 12}),
                          AutoCheckBox(P::kReset, "&Reset", {115, 172, 76, 12}),
                      });
}

DlgTemplate TessikTemplate()
{
    return ui::Dialog("210", "", 232, 62,
                      {
                          LText(-1, "Click the Button to open the Printer Configure Window", {7, 7, 218, 9}),
                          PushButton(ConfigureTessik::kConfigurePrinter, "&Configure Printer", {7, 19, 73, 14}),
                      });
}

}  // namespace

// ---- Control

ConfigureControl::ConfigureControl() : SheetPage(QStringLiteral("ConfigureControl"), QStringLiteral("Control")) {}

void ConfigureControl::BuildControls()
{
    BuildConfigureTemplate(
        this, ControlTemplate(),
        [this](int id) {
            if (id == kRestoreDefaults) OnRestoreDefaults();
            if (id == kChangePassword) OnChangePassword();
            if (id == kReset) OnReset();
        },
        [this](int id, UINT code) {
            // A combo box sends other notifications too; a changed selection is the one that can
            // call for the warning.
            if (id == kEthernetMode && code == CBN_SELCHANGE) OnEthernetModeChange();
        });
}

BOOL ConfigureControl::OnInitDialog()
{
    SheetPage::OnInitDialog();
    const PrintServer& m = *model_;
    // Each row ties a control to the condition that enables it. IPP has a fixed false and no line
    // in DoDataExchange, so its box is disabled here and its state is neither loaded nor saved.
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
    // The rows must exist before one can be selected, so this follows the fill.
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
    // The mode goes through a local variable: on load it sets the row, on save the chosen row
    // comes back in it and is stored. Without support the stored mode is left as it is.
    if (m.psEnetModeSupported.Get()) {
        int mode = m.GetEthernetMode();
        ui::DDX_CBIndex(dx, kEthernetMode, mode);
        if (dx->m_bSaveAndValidate) m.SetEthernetMode(mode);
    }
    // Has to follow the exchanges above, since it reads the new state of both boxes from the
    // model. One of the two protocols left on is enough to skip the question; with both off, any
    // answer but OK fails the save.
    if (dx->m_bSaveAndValidate && !m.psTCPIPEnable.Get() && !m.psNetwareEnable.Get()) {
        if (ui::AfxMessageBox(AdminText(kIdsBothProtocolsOff), ui::MB_OKCANCEL) != ui::IDOK) dx->Fail();
    }
}

// Once per sheet, against the mode last saved from the page.
void ConfigureControl::OnEthernetModeChange()
{
    const int selected = SelectedRow(kEthernetMode);
    // With mode 0 stored, picking row 2 warns and sets warned_, and a later pick of row 3 is
    // silent. Returning to the stored row does not use up the warning.
    if (selected != model_->psEnetMode.Get() && warned_ == 0) {
        ui::AfxMessageBox(QString::fromLatin1(kEthernetModeWarning));
        warned_ = 1;
    }
}

// Ends the sheet at once: no page saves what it holds.
void ConfigureControl::OnRestoreDefaults()
{
    if (ui::AfxMessageBox(AdminText(kIdsRestoreDefaults), ui::MB_OKCANCEL) != ui::IDOK) return;
    // The Reset box is read from the screen because this path runs no exchange that would bring it
    // into the model. The result code carries the choice out of the sheet.
    EndDialog(GetCheck(kReset) == 1 ? kConfigureRestoreAndReset : kConfigureRestoreDefaults);
}

void ConfigureControl::OnReset()
{
    // An automatic check box has already toggled when its click is handled, so 1 means the user
    // has just ticked it; clearing it shows nothing.
    if (GetCheck(kReset) == 1) ui::AfxMessageBox(AdminText(kIdsInterruptJob));
}

void ConfigureControl::OnChangePassword()
{
    // Repeats the condition that enables the button, so the dialog cannot open without password
    // support.
    if (!model_->PasswordSupported.Get()) return;
    ChangePassword dialog(this);
    dialog.DoModal(model_->PrintServerPassword);
}

// ---- Configure Printer

ConfigureTessik::ConfigureTessik() : SheetPage(QStringLiteral("ConfigureTessik"), QStringLiteral("Configure Printer"))
{}

void ConfigureTessik::BuildControls()
{
    BuildConfigureTemplate(this, TessikTemplate(), [this](int id) {
        if (id == kConfigurePrinter) OnConfigurePrinter();
    });
}

void ConfigureTessik::OnConfigurePrinter()
{
    const std::optional<std::string> console = ConsolePath();
    // Without a console path the click does nothing and shows no message; the box below is for a
    // launch that failed.
    if (!console) return;
    std::vector<std::string> words = SheetConsoleArguments(CurrentDeviceRecord());
    if (!LaunchConsoleProgram(*console, words))
        ui::AfxMessageBox(QStringLiteral("Unable to configure printer"), ui::MB_ICONEXCLAMATION);
}

}  // namespace quorvel::admin::app
