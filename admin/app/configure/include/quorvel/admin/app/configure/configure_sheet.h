// The "Configure" property sheet of one print server: the pages its model, capability
// list and device record call for, and the four ways it ends.
#pragma once

#include "quorvel/admin/app/configure/configure_results.h"
#include "quorvel/admin/app/configure/control_pages.h"
#include "quorvel/admin/app/configure/general_pages.h"
#include "quorvel/admin/app/configure/netware_pages.h"
#include "quorvel/admin/app/configure/services_page.h"
#include "quorvel/admin/model/capabilities.h"
#include "quorvel/admin/model/configure_pages.h"
#include "quorvel/admin/model/print_server.h"
#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/ui/dialog.h"

#include <array>
#include <string>
#include <vector>

namespace quorvel::admin::app {

// The configure command's one call: the sheet captioned `caption` ("Configure " and the
// node name) for the record, editing the server's model in place. Answers IDOK (send the
// edited model), IDCANCEL, ConfigureSheet::kRestoreDefaults or kRestoreAndReset.
int RunConfigureSheet(QWidget* parent, const std::string& caption, TftpAddress& record, PrintServer& server);

// The configure sheet of one print server: its pages over one model, for one device record.
class ConfigureSheet : public ui::CPropertySheet {
public:
    // The results beside IDOK and IDCANCEL (configure_results.h).
    enum : int { kRestoreDefaults = kConfigureRestoreDefaults, kRestoreAndReset = kConfigureRestoreAndReset };
    static constexpr int kMaxNetwarePages = PrintServer::kMaxServices;

    // The caller passes "Configure " and the record's node name.
    ConfigureSheet(const QString& caption, QWidget* parent = nullptr);
    ~ConfigureSheet() override;

    // The device record the sheet configures (not owned).
    void SetDeviceRecord(TftpAddress* record) { record_ = record; }
    TftpAddress* GetDeviceRecord() const { return record_; }
    // The server's capability entries: filled as the pages are added, emptied with the sheet.
    const CapabilityList& Capabilities() const { return capabilities_; }

    // Adds the pages for the model (edited in place) and runs the sheet: IDOK, IDCANCEL,
    // kRestoreDefaults or kRestoreAndReset.
    int AddPagesAndRun(PrintServer& model);

    // Adds the pages and builds the sheet without running it (what AddPagesAndRun does
    // first), for a caller that drives it itself.
    void AddPages(PrintServer& model);
    const std::vector<PlannedPage>& Plan() const { return plan_; }
    int GetNetwarePageCount() const { return netwarePageCount_; }
    bool NetwarePagesAdded() const { return netwarePagesAdded_; }

private:
    ui::CPropertyPage* PageFor(const PlannedPage& planned, PrintServer& model, int tabIndex);

    ConfigureGeneral general_;
    ConfigureIp ip_;
    ConfigureInternet internet_;
    ConfigureServices services_;
    ConfigureNetBEUI netBeui_;
    ConfigureBanyan banyan_;
    ConfigureControl control_;
    ConfigureAppleTalk appleTalk_;
    ConfigureLat lat_;
    ConfigureTessik tessik_;
    ConfigureNetwareControl netwareControl_;
    std::array<ConfigureNetware, kMaxNetwarePages> netware_;
    int netwarePageCount_ = 0;
    bool netwarePagesAdded_ = false;
    TftpAddress* record_ = nullptr;
    CapabilityList capabilities_;
    std::vector<PlannedPage> plan_;
    bool pagesAdded_ = false;
};

}  // namespace quorvel::admin::app
