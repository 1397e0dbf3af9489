// The NetWare pages of the configure sheet: one per NetWare service, and the server-wide
// Netware Control page.
#pragma once

#include "quorvel/admin/app/configure/general_pages.h"
#include "quorvel/admin/app/configure/netware_dialogs.h"
#include "quorvel/admin/model/configure_pages.h"
#include "quorvel/ui/controls.h"

#include <string>

namespace quorvel::admin::app {

// Template 148.
class ConfigureNetware : public SheetPage {
public:
    ConfigureNetware();

    // Set by the sheet before the page is added.
    void SetService(ZuvService* service, int serviceIndex, int tabIndex, const std::string& title);
    ZuvService* GetService() const { return service_; }
    int GetServiceIndex() const { return serviceIndex_; }
    int GetTabIndex() const { return tabIndex_; }
    const std::string& GetTitle() const { return title_; }
    // The state the controls were last exchanged in (0..6).
    int GetState() const;

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;

private:
    void OnQueueServerMode();
    void OnRemotePrinterMode();
    void SetMode(int mode);
    void OnDropDownServers();
    void OnDropDownTrees();
    void OnChangeContext();
    void OnChangeQueues(NetwareQueueKind kind);
    bool ClientMissing();

    bool serversFilled_ = false;
    bool treesFilled_ = false;
    bool clientPresent_ = false;
    int mode_ = -1;
    ZuvService* service_ = nullptr;
    int serviceIndex_ = 0;
    int tabIndex_ = 0;
    std::string title_;
    ui::CUpperCaseComboBox* servers_ = nullptr;
    ui::CDropDownComboBox* trees_ = nullptr;
};

// Template 192.
class ConfigureNetwareControl : public SheetPage {
public:
    // The template's controls.
    enum : int {
        kFrameType = 1200,
        kPolling = 1201,
        kPollingSpin = 1202,
        kAdvertising = 1203,
        kAdvertisingSpin = 1204,
    };
    ConfigureNetwareControl();

protected:
    void BuildControls() override;
    BOOL OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* dx) override;
};

}  // namespace quorvel::admin::app
