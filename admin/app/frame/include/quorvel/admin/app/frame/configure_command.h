// The sheet the Configure command runs: the product's configure sheet, or one a
// test puts in its place.
#pragma once

#include "quorvel/admin/model/print_server.h"
#include "quorvel/admin/model/tftp_address.h"

#include <QWidget>

#include <functional>
#include <string>

namespace quorvel::admin::app {

// Runs a sheet captioned `caption` for the record, editing the server's model in
// place: IDOK, IDCANCEL, kSheetRestoreDefaults or kSheetRestoreAndReset.
using ConfigureSheetRunner =
    std::function<int(QWidget* parent, const std::string& caption, TftpAddress& record, PrintServer& server)>;

// Replaces the sheet; an empty runner brings back the product's.
void SetConfigureSheetRunner(ConfigureSheetRunner runner);
int RunConfigureCommandSheet(QWidget* parent, const std::string& caption, TftpAddress& record, PrintServer& server);

}  // namespace quorvel::admin::app
