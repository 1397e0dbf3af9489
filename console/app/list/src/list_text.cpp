/*
 * Computes display texts from the settings model on each call and keeps no state between calls.
 * CellText picks a helper by column; the name and current-value helpers test the special row ids
 * first and then fall back to the item table, where ItemText formats a value by its item's kind.
 * The packed status values are read through Scan and ReadNumber, which check the length before a
 * byte is taken, and their scans stop at the first record worth showing. WindowTitle's result is
 * meant to be fed to TrayTip, while TrayIconId and PageRows stand apart.
 */
#include "quorvel/console/app/list/list_text.h"

#include "quorvel/core/cnumber.h"
#include "quorvel/console/services.h"

#include <cstdio>

namespace quorvel::console {

namespace {

constexpr std::size_t kMostRecordBytes = kBuiltInOctets;  // a status value holds at most this many
constexpr int kMostMaintenanceRecords = 20;
// Ends the records when it stands where a tag is expected; inside a record's number it is ordinary
// data.
constexpr unsigned char kEndByte = 0xFF;
constexpr int kStateOk = 1;
constexpr std::size_t kTipLength = 60;

enum : unsigned {
    kIdsEmpty = 61270,
    kIdsNotEmpty = 61271,
    kIdsSpeedFamily1 = 61413,
    kIdsSpeedFamily2 = 61414,
    kIdsSpeedColor = 61415,
    kIdsSpeedOther = 61416,
    kIdsSpeedFamily3 = 61421,
    kIdsSpeedFamily5 = 61422,
    kIdsSpeedColorFamily5 = 61423,
};

// Identity and status values the list reads (the model's numbering).
enum : int {
    // The two groups reuse the same numbers: 2 is a tray's name among the identity values and a
    // tray's level among the status values. The kind handed to GetValueText, or the choice of a
    // GetStatus call, tells them apart.
    kIdTray1Name = 2,
    kIdTray2Name = 3,
    kIdInterpreter = 4,
    kIdSysName = 5,
    kIdSerial = 9,
    kIdTray3Name = 10,
    kIdDescription = 1,
    kStTray1Level = 2,
    kStTray2Level = 3,
    kStPanelLine1 = 4,
    kStPanelLine2 = 5,
    kStMaintenance = 18,
    kStTray3Level = 20,
    kStCounters = 21,
};
constexpr int kIdentity = 2, kStatus = 3;  // GetValueText's kinds
// Passed on as `which`: the value read from the printer or the pending edit.
constexpr int kCurrent = 0, kUpdate = 1;

// The bytes of a value, bounded by what a status value can hold.
struct Scan {
    const std::string& b;
    // The cap makes has() refuse bytes beyond it too. at() checks nothing, so an index needs has()
    // or a successful ReadNumber first.
    std::size_t size() const { return b.size() < kMostRecordBytes ? b.size() : kMostRecordBytes; }
    bool has(std::size_t i) const { return i < size(); }
    // Without the cast, a signed char of 0xFF would widen to a huge unsigned number and miss
    // kEndByte.
    unsigned at(std::size_t i) const { return static_cast<unsigned char>(b[i]); }
};

// The number of a record whose length byte is at `len`: n = 1 to 4 big-endian
// bytes, the position left on the last; any other n reads 0 and stays put.
// False when the value ends first.
bool ReadNumber(const Scan& s, std::size_t len, std::uint32_t& number, std::size_t& pos)
{
    if (!s.has(len)) return false;
    const unsigned n = s.at(len);
    number = 0;
    pos = len;
    // An unusable length is no failure: the caller goes on from the length byte itself. For length
    // 2 followed by 1 and 44, the loop gives 1 * 256 + 44 = 300 and leaves pos on the 44; four
    // bytes just fill the 32 bits.
    if (n < 1 || n > 4) return true;
    for (unsigned k = 1; k <= n; ++k) {
        if (!s.has(len + k)) return false;
        number = (number << 8) | s.at(len + k);
    }
    pos = len + n;
    return true;
}

// Toner tags index their label directly, so tag 50 with state 2 gives "Toner (C)  LOW". The other
// parts share one shorter word list in which states 2 and 3 both read REPLACE. A tag with no label
// gives an empty text, which MaintenanceText returns as it is.
std::string MaintenanceWord(unsigned tag, unsigned state)
{
    static const char* const toner[] = {"Toner (K)  ", "Toner (C)  ", "Toner (M)  ", "Toner (Y)  "};
    if (tag >= 49 && tag <= 52) {
        static const char* const words[] = {"OK", "LOW", "EMPTY", "No Cartridge"};
        return std::string(toner[tag - 49]) + (state >= 1 && state <= 4 ? words[state - 1] : "Unknown");
    }
    const char* label = nullptr;
    switch (tag) {
        case 53: label = "PF Kit1 "; break;
        case 54: label = "PF Kit2 "; break;
        case 55: label = "PF Kit3 "; break;
        case 81: label = "Oil Bottle "; break;
        case 82: label = "FC Roller "; break;
        case 83: label = "OPC Belt "; break;
        case 84: label = "Fuser Unit "; break;
        case 86: label = "120K Kit "; break;
        case 87: label = "240K Kit "; break;
        case 88: label = "Transfer Drum "; break;
        case 89: label = "stuck full "; break;
        default: return {};
    }
    const char* word = state == 1 ? "OK " : state == 2 || state == 3 ? "REPLACE " : "Unknown ";
    return std::string(label) + word;
}

std::string Text(unsigned id) { return LoadConsoleString(id); }

std::string ItemText(CPrinterSettings& ps, int id, int which, const ListContext& c)
{
    CSettingItem& it = ps.GetItem(id);
    switch (it.kind) {
        case 1: return it.GetOctetText(which);
        case 2:
        case 4:
        case 5:
            // For these two items family 2 shows no current choice, but a pending edit still gets
            // its label.
            if (which == kCurrent && c.family == 2 && (id == 13 || id == 18)) return "Unknown";
            return it.GetChoiceLabel(which);
        case 3:
        case 6:
        case 7: return it.GetIntegerText(which);
        case 8: return ps.GetClockText(which);
        default: return {};
    }
}

std::string NameCell(CPrinterSettings& ps, const ListContext& c, int id)
{
    switch (id) {
        // These items take their names from the printer's identity values, so the fixed name in
        // the item table is not used for them.
        case 13: return ps.GetValueText(kIdTray1Name, kIdentity);
        case 18: return ps.GetValueText(kIdTray2Name, kIdentity);
        case 77: return ps.GetValueText(kIdTray3Name, kIdentity);
        case kRowEmpty:
        case kRowSpeedColor: return {};
        case kRowRomVersion: return "ROM Version";
        case kRowSerial: return "Serial Number";
        case kRowTray1:
        case kRowTray2:
        case kRowTray3: return c.overview ? "Tray Status" : "  Level";
        case kRowSpeedMono: return "Capabilities";
        case kRowMaintenance: return "Maintenance Info.";
        case kRowCounters: return "Counters";
        case kRowReset: return "Reset";
        case kRowTest: return "Test";
        case kRowButtons: return "Button operation";
        default: break;
    }
    if (id >= 0 && id < kItemTableSize) {
        // The lock is held until the name has been copied into the returned string.
        std::lock_guard<std::recursive_mutex> g(ps.ModelMutex());
        return ps.GetItem(id).name;
    }
    return {};
}

// Any level other than 0 counts as not empty, negative ones included.
std::string Level(CPrinterSettings& ps, int status)
{
    return Text(ps.GetStatusInteger(status) != 0 ? kIdsNotEmpty : kIdsEmpty);
}

std::string CurrentCell(CPrinterSettings& ps, const ListContext& c, int id)
{
    switch (id) {
        case kRowEmpty:
        case kRowReset:
        case kRowTest:
        case kRowButtons: return {};
        case kRowRomVersion: return ps.GetValueText(kIdInterpreter, kIdentity);
        case kRowSerial: return ps.GetValueText(kIdSerial, kIdentity);
        case kRowTray1:
            if (c.overview) {
                // The overview has one row for both trays: it reads empty when both levels are 0
                // and the alert level is not 2. With levels 0 and 0, alert level 1 gives empty and
                // alert level 2 gives not empty.
                const bool empty = ps.GetStatusInteger(kStTray1Level) == 0 && ps.GetStatusInteger(kStTray2Level) == 0 &&
                                   ps.GetAlertLevel() != 2;
                return Text(empty ? kIdsEmpty : kIdsNotEmpty);
            }
            return Level(ps, kStTray1Level);
        case kRowTray2: return Level(ps, kStTray2Level);
        case kRowTray3: return Level(ps, kStTray3Level);
        case kRowSpeedMono:
            // Outside the overview, this row and the next show status values 4 and 5 instead of a
            // fixed text chosen by family.
            if (!c.overview) return ps.GetBuiltInIntegerText(kStPanelLine1, kStatus);
            switch (c.family) {
                case 1: return Text(kIdsSpeedFamily1);
                case 2: return Text(kIdsSpeedFamily2);
                case 3: return Text(kIdsSpeedFamily3);
                case 5: return Text(kIdsSpeedFamily5);
                default: return Text(kIdsSpeedOther);
            }
        case kRowSpeedColor:
            if (!c.overview) return ps.GetBuiltInIntegerText(kStPanelLine2, kStatus);
            return Text(c.family == 5 ? kIdsSpeedColorFamily5 : kIdsSpeedColor);
        case kRowMaintenance: return MaintenanceText(ps.GetStatusOctets(kStMaintenance));
        case kRowCounters: return CounterText(ps.GetStatusOctets(kStCounters));
        default: break;
    }
    if (id >= 0 && id < kItemTableSize) return ItemText(ps, id, kCurrent, c);
    return {};
}

std::string UpdateCell(CPrinterSettings& ps, const ListContext& c, int id)
{
    // The special rows have ids beyond the item table, so their update cell stays blank, as does
    // that of an item without a pending edit.
    if (id < 0 || id >= kItemTableSize) return {};
    {
        std::lock_guard<std::recursive_mutex> g(ps.ModelMutex());
        if (!ps.GetItem(id).changed) return {};
    }
    return ItemText(ps, id, kUpdate, c);
}

}  // namespace

std::string MaintenanceText(const std::string& bytes)
{
    const Scan s{bytes};
    if (!s.has(0) || s.at(0) == kEndByte) return "OK";
    std::size_t pos = 0;
    for (int record = 0; record < kMostMaintenanceRecords; ++record) {
        if (!s.has(pos) || s.at(pos) == kEndByte) break;
        const unsigned tag = s.at(pos);
        std::uint32_t number = 0;
        std::size_t at = 0;
        // A record is a tag, a byte skipped here, a length and a number whose last byte is the
        // state. The bytes 49, 0, 1, 2 give tag 49 and state 2, hence "Toner (K)  LOW". A record
        // cut short ends the scan, and the result is then "OK".
        if (!ReadNumber(s, pos + 2, number, at)) break;
        const unsigned state = s.at(at);
        if (state != kStateOk) return MaintenanceWord(tag, state);
        pos = at + 1;
    }
    return "OK";
}

std::string CounterText(const std::string& bytes)
{
    const Scan s{bytes};
    std::size_t pos = 0;
    while (s.has(pos)) {
        const unsigned tag = s.at(pos);
        if (tag == kEndByte) return " ";
        // An unknown tag has no known length, so the scan moves on by one byte until a known tag
        // or the end byte turns up.
        if (tag != 0 && tag != 17 && tag != 49 && tag != 65) {
            ++pos;
            continue;
        }
        if (!s.has(pos + 1)) break;
        const bool flagged = s.at(pos + 1) != 0;
        std::string text;
        std::size_t at = 0;
        // The toner record keeps its state at a fixed place, three bytes after the tag; the byte
        // before it is not read.
        if (tag == 49) {
            at = pos + 3;
            if (!s.has(at)) break;
            static const char* const words[] = {"OK", "Toner Low", "Toner Empty", "No Cartridge"};
            const unsigned w = s.at(at);
            text = std::string("Toner           ") + (w >= 1 && w <= 4 ? words[w - 1] : "Unknown");
        } else {
            std::uint32_t number = 0;
            // The number is read even when the record is not flagged, because its length decides
            // where the next record starts.
            if (!ReadNumber(s, pos + 2, number, at)) break;
            if (tag == 0) {
                text = "Page Count " + std::to_string(number) + " (pages)";
            } else if (tag == 17) {
                text = "Drum Count   " + std::to_string(number);
            } else {
                // The number counts hundredths of a percent: the bytes 65, 1, 2, 3, 105 give 873,
                // shown as 8.7%.
                text = "Drum life       " + quorvel::cnumber::Format("%.1f", number * 0.01) + "%";
            }
        }
        if (flagged) return text;
        pos = at + 1;
    }
    // Reached when the value runs out before an end byte or a flagged record; the end byte gives a
    // single space instead.
    return {};
}

std::string CellText(CPrinterSettings& ps, const ListContext& c, int id, int column)
{
    switch (column) {
        case kColumnItem: return NameCell(ps, c, id);
        case kColumnCurrent: return CurrentCell(ps, c, id);
        case kColumnUpdate: return UpdateCell(ps, c, id);
        default: return {};
    }
}

std::string WindowTitle(CPrinterSettings& ps)
{
    std::string t = "[" + ps.GetValueText(kStPanelLine1, kStatus) + "]  " + ps.GetValueText(kIdDescription, kIdentity) +
                    "  " + ps.GetValueText(kIdSysName, kIdentity);
    if (ps.IsPanelLocked()) t += "  \"Panel Locked\"";
    return t;
}

std::string TrayTip(const std::string& title)
{
    std::string t;
    // Doubling comes before the cut, so an "&" uses two of the 60 characters. A cut tip is 63
    // characters long with its dots.
    for (char ch : title) {
        t += ch;
        if (ch == '&') t += '&';
    }
    if (t.size() > kTipLength) t = t.substr(0, kTipLength) + "...";
    return t;
}

int TrayIconId(int alertLevel, bool locked)
{
    // The lock changes the icon only at levels other than 0 and 1: level 0 stays 154 when locked,
    // while level 2 turns from 128 to 152.
    if (alertLevel == 0) return 154;
    if (alertLevel == 1) return 155;
    return locked ? 152 : 128;
}

std::vector<int> PageRows(CPrinterSettings& ps, int page, int model)
{
    std::vector<int> rows;
    const int n = ps.GetPageLength(page);
    for (int k = 0; k < n; ++k) {
        const int id = ps.GetPageItem(page, k);
        // Rows are dropped for certain models only, and the rest keep the page's order. On page 4,
        // models 6 and 7 lose the items the printer lacks; on page 1, model 7 loses those that
        // duplex rules out.
        if (page == 4 && (model == 6 || model == 7) && ps.IsItemAbsent(id)) continue;
        if (page == 1 && model == 7 && ps.IsDuplexUnavailable(id)) continue;
        rows.push_back(id);
    }
    return rows;
}

}  // namespace quorvel::console
