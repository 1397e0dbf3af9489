// The firmware dialogs' templates (dialog units) and the one list two of them
// share: the chosen print servers.
#pragma once

#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/ui/dialog.h"
#include "quorvel/ui/dlgtemplate.h"

#include <vector>

namespace quorvel::admin::app {

ui::DlgTemplate DownloadMethodTemplate();     // 181
ui::DlgTemplate LoadFirmwareTemplate();       // 131
ui::DlgTemplate LoadProgressTemplate();       // 132
ui::DlgTemplate LoadCancelConfirmTemplate();  // 204
ui::DlgTemplate LogDisplayTemplate();         // 189
ui::DlgTemplate LoadTftpGetTemplate();        // 182
ui::DlgTemplate LoadNetwareGetTemplate();     // 183

// The "Print Servers" list's columns, once its template is built.
void AddServerColumns(ui::CDialog* dialog, int listId);
// The records in that list, one row each.
void ShowServers(ui::CDialog* dialog, int listId, const std::vector<TftpAddress>& records);

}  // namespace quorvel::admin::app
