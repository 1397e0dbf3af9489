// The texts of the editor pane's information and panel pages, built from the
// model's identity and status values of the last refresh: capabilities, ROM
// versions, tray status, maintenance and counter records, and the panel
// actions with their codes, objects and questions. Texts are CP1252 bytes.
#pragma once

#include "quorvel/console/settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::console {

// Special ids of the setting list's rows.
enum SpecialPage : int {
    kPageRomVersion = 10004,
    kPageCapabilities = 10009,
    kPageTrays = 20002,
    kPageTrays2 = 20003,
    kPageCapabilities2 = 20004,
    kPageCapabilities3 = 20005,
    kPageMaintenance = 20018,
    kPageTrays3 = 20020,
    kPageCounters = 20021,
    kPagePanelReset = 30000,
    kPagePanelTest = 30001,
    kPagePanelButtons = 30002,
};

// What a capabilities page reads of the model.
struct CapabilityFacts {
    int family = 0;
    std::int64_t memory = 0;  // identity value 0, bytes
    int mediaPath = 0;        // identity value 12
    int hdd[3] = {};          // status values 23, 24, 25
    int hardwareType = 0;     // identity value 8
};
CapabilityFacts ReadCapabilityFacts(CPrinterSettings& s, int family);
std::vector<std::string> CapabilityLines(const CapabilityFacts& f);

// The ROM versions page's lines.
std::vector<std::string> RomVersionLines(CPrinterSettings& s);

// A paper label as the tray page shows it.
std::string TrayPaperText(const std::string& label);
std::string TrayStatusText(CPrinterSettings& s);

// Record streams. ReadRecordNumber: `pos` on the length byte; reads the
// number of 1 to 4 bytes and leaves `pos` on the last byte read (on the length
// byte for any other length, or a value cut short by the end).
std::uint32_t ReadRecordNumber(const std::string& bytes, std::size_t& pos);
// The remaining-life text of tag `tag` from status value 22's bytes.
std::string RemainingText(const std::string& status22, int tag);
// The listed lines of a record stream.
std::vector<std::string> RecordLines(const std::string& bytes, const std::string& status22);

// Panel pages.
struct PanelAction {
    int code = 0;
    int x = 0, y = 0;  // the object ...5.4.x.y.0
};
inline constexpr const char* kPanelObjectBase = "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.4";
inline constexpr const char* kPanelStatusObject = "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.4.0";
inline constexpr int kActionPressButton = 6;  // sent whatever the printer's state
bool IsPanelPage(int id);
std::string PanelTitle(int page);
std::vector<std::string> PanelEntries(int page, int family);
// The action code of entry `position` of a page; -1 for none.
int PanelActionCode(int page, int position);
PanelAction PanelActionFor(int code);
std::string PanelObject(int code);
std::string PanelQuestion(int code, const std::string& entry);

}  // namespace quorvel::console
