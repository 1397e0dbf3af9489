// What the configure sheet decides from the model, the device record and the capability
// list, with no widget named: which pages a server gets and in what order, the node
// name's character rules, the services' rows and control-string choices, and the NetWare
// pages' states and controls.
#pragma once

#include "quorvel/admin/model/capabilities.h"
#include "quorvel/admin/model/print_server.h"
#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/ui/dialog_view.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::admin {

// ---- the pages -------------------------------------------------------------------------

// The sheet's kinds of page.
enum class ConfigurePageKind {
    kGeneral,
    kControl,
    kServices,
    kTcpIp,
    kInternet,
    kNetBios,
    kBanyan,
    kNetware,
    kNetwareControl,
    kAppleTalk,
    kLat,
    kConsole,
};

// One page the sheet is to add.
struct PlannedPage {
    ConfigurePageKind page;
    int serviceIndex = -1;  // a NetWare page's service
    std::string title;      // a NetWare page's tab text; empty keeps the page's caption
};

// The caption of a NetWare page until the sheet gives it its title.
inline constexpr const char* kNetwarePageCaption = "Netware Service";

// The pages in the order the sheet adds them. Parses the model's psSupported into the
// capability list (tag 3 decides the Services page). A NetWare page's title is "Netware"
// for a server with one NetWare service, else "Netware " and its port's name; a port
// outside the model's port table leaves the caption. Without a record there is no
// Configure Printer page.
std::vector<PlannedPage> PlanConfigurePages(const PrintServer& model, const TftpAddress* record,
                                            CapabilityList& capabilities);

// ---- the node name ---------------------------------------------------------------------

// A typed character (a byte of the ANSI code page) that the node-name box takes: backspace,
// blank, "-", digits, "@", letters A-Z and a-z, "_", and bytes of 128 and above.
bool NodeNameKeyPasses(std::uint8_t c);
// A character just before the caret that a change of the text removes.
bool NodeNameCharRefused(std::uint8_t c);

// ---- the Services page and the service editor ------------------------------------------

// One row of the Services page's list.
struct ServiceRow {
    int index = 0;  // the service's position in the model
    std::string name;
    std::string port;
    int filter = 0;
    int bot = 0;
    int eot = 0;
};

// One row per service whose port lies in 0 .. port count - 1, in service order.
std::vector<ServiceRow> ServiceRows(const PrintServer& model);

// The entries of the two control-string combo boxes: the model's strings whose index lies
// in 1..32, in table order, shown as "index) text".
struct ControlStringChoice {
    int index = 0;
    std::string text;
};
std::vector<ControlStringChoice> ControlStringChoices(const PrintServer& model);
// The combo position of the entry whose index is `index`; -1 when none is.
int ControlStringPosition(const std::vector<ControlStringChoice>& choices, int index);

// The filter combo box's texts; the position is the filter number.
inline constexpr const char* kServiceFilterTexts[5] = {
    "0) None", "1) Unix Text", "2) AppleTalk", "3) Text to Postscript", "4) HP Postscript Binary",
};

// ---- the NetWare pages -----------------------------------------------------------------

// Modes of a service (psServiceNetwareServerMode); any other value is no mode.
enum NetwareServerMode : int { kQueueServerMode = 0, kRemotePrinterMode = 1 };

// Controls of the NetWare page (template 148).
enum NetwarePageControl : int {
    kNwQueueServerRadio = 1078,
    kNwRemotePrinterRadio = 1109,
    kNwSettingsGroup = 1110,
    kNwBinderyQueues = 1173,
    kNwNdsQueues = 1090,
    kNwFirstLabel = 1117,
    kNwTreeCombo = 1125,
    kNwTreeEdit = 1199,
    kNwPrintServerCombo = 1114,
    kNwPrintServerEdit = 1200,
    kNwSecondLabel = 1118,
    kNwContextEdit = 1115,
    kNwChangeContext = 1131,
    kNwRemotePrinterNumber = 1132,
    kNwRemotePrinterSpin = 1209,
    kNwThirdLabel = 1119,
    kNwNameEdit = 1116,
};

// Page states 0..6 from the mode, the NetWare client and the server's NDS support.
int NetwareServiceState(int mode, bool clientPresent, bool ndsSupported);

// One control of the NetWare page: the states it is shown in and enabled in (bit n for
// state n) and the string id of its text in each state (0: none).
struct NetwareControlRule {
    int id;
    std::uint8_t shown;
    std::uint8_t enabled;
    int text[7];
};
const std::vector<NetwareControlRule>& NetwareControlRules();

// For each control of the table in turn: enabled or disabled for the state, shown or
// hidden, and a shown control with a text for the state takes it from the string table.
void ApplyNetwareState(ui::DialogView& view, int state);

// The context as the page shows it: one that begins with "CN=" in any case and holds a
// "." loses everything up to and including the first ".".
std::string NdsContextShown(std::string_view context);

}  // namespace quorvel::admin
