// The configure property sheet as the Configure command sees it: made with
// its caption ("Configure " and the node name) and parent, given the device
// record it configures, then filled with pages for the server's model and
// run. A factory makes it, so a test can put a scripted sheet in its place.
#pragma once

#include "quorvel/admin/print_server.h"
#include "quorvel/admin/tftp_address.h"
#include "quorvel/ui/dialog.h"

#include <functional>
#include <memory>

namespace quorvel::admin::app {

class ConfigureSheet : public ui::CPropertySheet {
public:
    // Its objectName is its class name, "ConfigureSheet".
    ConfigureSheet(const QString& caption, QWidget* parent);
    ~ConfigureSheet() override;

    // The record the sheet and its pages read while it runs (not owned).
    void SetDeviceRecord(TftpAddress* record) { record_ = record; }
    TftpAddress* GetDeviceRecord() const { return record_; }

    // Adds the pages for the model and runs the sheet: IDOK, 1071 (Restore
    // Factory Defaults with Reset clear), 1184 (with Reset set), or a cancel.
    // Until the sheet's own pages come, one page edits the node name (1042).
    virtual int AddPagesAndRun(PrintServer& server);

private:
    TftpAddress* record_ = nullptr;
    std::vector<std::unique_ptr<ui::CPropertyPage>> pages_;
};

using ConfigureSheetFactory = std::function<std::unique_ptr<ConfigureSheet>(const QString& caption, QWidget* parent)>;

// Replaces the factory; an empty one brings back the product's sheet.
void SetConfigureSheetFactory(ConfigureSheetFactory factory);
std::unique_ptr<ConfigureSheet> MakeConfigureSheet(const QString& caption, QWidget* parent);

}  // namespace quorvel::admin::app
