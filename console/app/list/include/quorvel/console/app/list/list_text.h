// The setting list's texts, widget-free: each cell computed from the model when
// it is painted, the two status-record scans, the window title and the tray's
// icon and tip, and the rows a page lists.
#pragma once

#include "quorvel/console/settings.h"

#include <string>
#include <vector>

namespace quorvel::console {

// Row ids beside the item indexes 0 to 84.
enum ListRow : int {
    kRowEmpty = 999,
    kRowRomVersion = 10004,
    kRowSerial = 10009,
    kRowTray1 = 20002,
    kRowTray2 = 20003,
    kRowSpeedMono = 20004,
    kRowSpeedColor = 20005,
    kRowMaintenance = 20018,
    kRowTray3 = 20020,
    kRowCounters = 20021,
    kRowReset = 30000,
    kRowTest = 30001,
    kRowButtons = 30002,
};

// The list's columns: the item's name, its value read, its edit.
enum ListColumn : int { kColumnItem = 0, kColumnCurrent = 1, kColumnUpdate = 2 };

// What the cells read of the document besides the model.
struct ListContext {
    int family = 0;
    bool overview = false;
};

// Status value 18's records: the first record not in state OK, or "OK".
std::string MaintenanceText(const std::string& bytes);
// Status value 21's records: the first flagged counter, or " ".
std::string CounterText(const std::string& bytes);

// The text of one cell: row id (an item or a special row) by column.
std::string CellText(CPrinterSettings& ps, const ListContext& c, int id, int column);

// "[panel line]  description  name", and the lock's words when locked.
std::string WindowTitle(CPrinterSettings& ps);
// The tray tip: "&" doubled, cut to 60 characters and "...".
std::string TrayTip(const std::string& title);
// The tray icon's resource id by alert level and lock.
int TrayIconId(int alertLevel, bool locked);

// The row ids page `page` shows for model code `model`.
std::vector<int> PageRows(CPrinterSettings& ps, int page, int model);

}  // namespace quorvel::console
