// The templates of the Preferences pages and of the network dialogs, in dialog
// units of "MS Sans Serif" 8.
#pragma once

#include "quorvel/ui/dlgtemplate.h"

#include <QSize>

namespace quorvel::admin::app {

// Every page has the one size, so the sheet does not grow when a page is first shown.
QSize OptionsPageSize();

ui::DlgTemplate GeneralTemplate();
ui::DlgTemplate IpOptionsTemplate();
ui::DlgTemplate IpxOptionsTemplate();
ui::DlgTemplate BrowserTemplate();

ui::DlgTemplate NewIpNetworkTemplate();
ui::DlgTemplate NewNwNetworkTemplate();
ui::DlgTemplate SearchNetworksTemplate();

}  // namespace quorvel::admin::app
