// The Control and Configure Printer pages of the configure sheet (the password dialog
// they open is change_password.h).
#pragma once

#include "quorvel/admin/app/configure/general_pages.h"
#include "quorvel/ui/dialog.h"

namespace quorvel::admin::app {

// Template 184.
class ConfigureControl : public SheetPage {
public:
    // The template's controls.
    enum : int {
        kTcpIp = 1063,
        kNetware = 1062,
        kAppleTalk = 1059,
        kNetBeui = 1064,
        kDlc = 1065,
        kLat = 1061,
        kBanyan = 1060,
        kNetBiosIp = 1066,
        kEmail = 1072,
        kIpp = 1067,
        kEthernetMode = 1230,
        kRestoreDefaults = 1071,
        kChangePassword = 1045,
        kTestPage = 1073,
        kReset = 1184,
    };
    ConfigureControl();

    // The framework's reset (the sheet is cancelled), and the Reset box's click.
    void OnReset() override;

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    void OnEthernetModeChange();
    void OnRestoreDefaults();
    void OnChangePassword();

    int warned_ = 0;
};

// Template 210: its one button starts the console for the device.
class ConfigureTessik : public SheetPage {
public:
    // The template's one button.
    enum : int { kConfigurePrinter = 1229 };
    ConfigureTessik();

    // Starts the console for the device the sheet configures.
    void OnConfigurePrinter();

protected:
    void BuildControls() override;
};

}  // namespace quorvel::admin::app
