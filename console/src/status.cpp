// Status code, alert level, busy test, Roman-8 conversion and the printer clock.
#include "quorvel/console/settings.h"

#include "settings_private.h"
#include "quorvel/console/services.h"

#include "quorvel/core/codepage.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <iconv.h>

namespace quorvel::console {

using namespace detail;

namespace {

// Turns raw printer status values into the console's status codes and alert levels, maps
// characters between Roman-8 and code page 1252, and reads and edits the printer's clock. Status
// values are judged by one set of rules from model 5 up and by another below it. The clock lives
// in one setting item, with the printer's bytes beside the edited ones, and in a ClockState
// holding the zone choice and change flags; both are used under the model mutex. PrepareClockEdit
// comes before the setters, which rewrite the edited bytes and the changed mark that the getters
// consult.
bool In(int v, std::initializer_list<std::pair<int, int>> ranges)
{
    for (auto [a, b] : ranges)
        if (v >= a && v <= b) return true;
    return false;
}

// Tries the values for code 0, then those for code 10, then the table, and answers 1 for the rest.
// So 24 falls in the row 23 to 25 and gives 14, while 6 is listed nowhere and gives 1.
int PrinterStatusCode(int v)
{
    if (In(v, {{0, 0},
               {4, 5},
               {13, 14},
               {39, 39},
               {49, 49},
               {54, 55},
               {57, 57},
               {64, 64},
               {76, 80},
               {96, 96},
               {106, 106},
               {137, 137}}))
        return 0;
    if (In(v, {{1, 1}, {3, 3}, {40, 43}, {62, 62}, {107, 111}, {113, 113}, {190, 191}, {217, 217}})) return 10;
    struct M {
        int lo, hi, code;
    };
    // Bounds are inclusive. No row overlaps another or the two lists above, so row order does not
    // matter; a new row should keep it so.
    static const M table[] = {
        {2, 2, 5},      {7, 7, 8},      {11, 11, 8},    {8, 8, 12},     {118, 118, 12}, {9, 9, 11},     {102, 102, 11},
        {10, 10, 13},   {12, 12, 4},    {23, 25, 14},   {29, 32, 14},   {48, 48, 14},   {50, 53, 14},   {75, 75, 14},
        {81, 82, 14},   {69, 69, 3},    {103, 103, 25}, {121, 121, 25}, {104, 105, 24}, {119, 119, 22}, {120, 120, 23},
        {122, 136, 9},  {141, 141, 16}, {142, 142, 17}, {143, 143, 19}, {146, 146, 19}, {148, 148, 19}, {144, 144, 21},
        {150, 150, 21}, {145, 145, 20}, {149, 149, 20}, {147, 147, 18}, {151, 151, 2},  {204, 207, 2},  {194, 194, 30},
        {195, 195, 31}, {202, 202, 26}, {203, 203, 28}, {208, 208, 29}, {209, 209, 27}, {213, 213, 32},
    };
    for (const M& m : table)
        if (v >= m.lo && v <= m.hi) return m.code;
    return 1;
}

const std::array<std::uint8_t, 256>& ToRoman8()
{
    // Built once, on first use; the language makes initialising a local static safe between
    // threads.
    static const std::array<std::uint8_t, 256> t = [] {
        std::array<std::uint8_t, 256> r{};
        // The question mark stays for each upper-half character that has no single-byte
        // counterpart, and for that whole half when the converter cannot be opened.
        r.fill('?');
        iconv_t cd = iconv_open("HP-ROMAN8", "CP1252");
        for (int i = 0; i < 256; ++i) {
            if (i < 0x80) {
                r[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i);
                continue;
            }
            if (cd == reinterpret_cast<iconv_t>(-1)) continue;
            char in = static_cast<char>(i), out[8];
            char* ip = &in;
            char* op = out;
            size_t il = 1, ol = sizeof out;
            // Resets the converter, so that a character that failed leaves no state behind for the
            // next one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && op - out == 1)
                r[static_cast<size_t>(i)] = static_cast<std::uint8_t>(out[0]);
        }
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        return r;
    }();
    return t;
}

struct Zone {
    char direction;
    int hours, minutes;
};
// The row index is the zone number kept in ClockState and matched against the item's choice
// values, so rows must not be reordered. Row 13 is +0:00, the fallback used below.
const Zone kZones[30] = {
    {'-', 12, 0}, {'-', 11, 0}, {'-', 10, 0}, {'-', 9, 0},  {'-', 8, 0},  {'-', 7, 0},  {'-', 6, 0}, {'-', 5, 0},
    {'-', 4, 0},  {'-', 3, 30}, {'-', 3, 0},  {'-', 2, 0},  {'-', 1, 0},  {'+', 0, 0},  {'+', 1, 0}, {'+', 2, 0},
    {'+', 3, 0},  {'+', 3, 30}, {'+', 4, 0},  {'+', 4, 30}, {'+', 5, 0},  {'+', 5, 30}, {'+', 6, 0}, {'+', 7, 0},
    {'+', 8, 0},  {'+', 9, 0},  {'+', 9, 30}, {'+', 10, 0}, {'+', 11, 0}, {'+', 12, 0},
};

// Minutes to add to local time to reach UTC, the sign the PC's bias uses: -5:00 gives 300 and
// +5:30 gives -330.
int ZoneBias(int i)
{
    int m = kZones[i].hours * 60 + kZones[i].minutes;
    return kZones[i].direction == '-' ? m : -m;
}

constexpr int kClockItem = 62;  // the printer clock: date, time and zone in 8 or 11 bytes

// Eleven bytes alone do not prove a zone: a zero direction byte counts as none.
bool HasDirection(const CSettingItem& it) { return it.current.length == 11 && it.currentBytes[8] != 0; }

// Writes the zone and sets the length to match: zone 21 stores '+', 5, 30 and makes 11 bytes.
// Switched off, or with an index outside the table, the value is cut to the 8 bytes of date and
// time.
void PutZone(CSettingItem& it, bool on, int zone)
{
    if (on && zone >= 0 && zone < 30) {
        it.updateBytes[8] = static_cast<std::uint8_t>(kZones[zone].direction);
        it.updateBytes[9] = static_cast<std::uint8_t>(kZones[zone].hours);
        it.updateBytes[10] = static_cast<std::uint8_t>(kZones[zone].minutes);
        it.update.length = 11;
    } else {
        it.update.length = 8;
    }
    it.updateType = BerTag::OctetString;
}

ClockDateTime Read(const std::uint8_t* b)
{
    ClockDateTime d;
    // The year is stored high byte first: 7 and 232 make 7 * 256 + 232 = 2024.
    d.year = (b[0] << 8) | b[1];
    d.month = b[2];
    d.day = b[3];
    d.hour = b[4];
    d.minute = b[5];
    return d;
}

}  // namespace

// One table for both printer programs: platform/core keeps it.
std::uint8_t CPrinterSettings::ConvertRoman8(std::uint8_t byte) { return quorvel::codepage::Roman8ToAnsi(byte); }

std::uint8_t ConvertToRoman8(std::uint8_t cp1252) { return ToRoman8()[cp1252]; }

int CPrinterSettings::GetStatusCode()
{
    int model = GetModelCode();
    int family = GetFamilyCode();
    auto v = [this](int i) { return GetStatusInteger(i); };
    if (model >= 5) {
        // Value 10006 counts for model 5 alone; on later models it falls through to value 17.
        if (v(19) == 10006 && model == 5) return 9;
        if (v(19) == 60005) return 15;
        return PrinterStatusCode(v(17));
    }
    int candidate = 0;
    // The last match wins, so the order ranks 15 highest, then 10, 16 and 11. With both 11 and 10
    // set, the candidate is 10.
    for (int n : {11, 16, 10, 15})
        if (v(n) == 1) candidate = n;
    // Code 25 outranks 16 and 11 but not 15 or 10, which is why those two return first.
    if (v(2) == 0) {
        if (candidate == 15 || candidate == 10) return candidate;
        if (v(7) == 1 && v(9) == 1) return 25;
    }
    if (candidate == 11) return v(0) == 5 ? 8 : (family == 2 ? 4 : 11);
    if (candidate) return candidate;
    switch (v(0)) {
        case 1: return v(8) == 1 ? 1 : 0;
        case 3: return v(14) != 0 ? 5 : 2;
        case 5:
            if (v(14) != 0) return 5;
            // Gives 0 only when value 1 is 5 and value 8 is zero.
            return (v(1) != 5 || v(8) != 0) ? 1 : 0;
        default:
            if (v(14) != 0) return 5;
            if (IsPanelLocked()) return 6;
            if (v(6) != 0) {
                if (v(8) != 0 && v(7) == 0) return 7;
                if (v(8) != 0 && v(7) != 0) return 1;
            }
            return 0;
    }
}

// Grades the status from 0 to 2 by lists of its own, not from the status code: value 64 has code 0
// yet level 1. A new status value therefore needs placing both here and in PrinterStatusCode.
int CPrinterSettings::GetAlertLevel()
{
    int model = GetModelCode();
    auto v = [this](int i) { return GetStatusInteger(i); };
    if (model >= 5) {
        if (v(19) == 10006 && model == 5) return 1;
        if (v(19) == 60005) return 0;
        int s = v(17);
        if (In(s, {{0, 5},
                   {13, 14},
                   {39, 43},
                   {49, 49},
                   {54, 55},
                   {57, 57},
                   {62, 62},
                   {69, 69},
                   {76, 80},
                   {96, 96},
                   {106, 111},
                   {113, 113},
                   {137, 137},
                   {190, 191},
                   {217, 217}}))
            return 2;
        if (In(s, {{64, 64}, {122, 136}, {147, 151}, {202, 208}})) return 1;
        return 0;
    }
    switch (v(0)) {
        case 1:
            if (v(8) != 1) return 2;
            return v(16) != 0 ? 1 : 0;
        case 3:
            if (v(14) != 0) return 2;
            // Level 0 needs family 2 and code 4, which GetStatusCode gives when 11 is the winning
            // candidate and value 0 is not 5.
            return (GetFamilyCode() != 2 || GetStatusCode() != 4) ? 1 : 0;
        case 5:
            if (v(14) != 0 || (v(1) == 5 && (v(2) != 0 || v(3) != 0) && v(8) == 0)) return 2;
            return 0;
        default:
            if (v(6) == 0) return 2;
            return (v(8) == 0 || v(7) == 0) ? 1 : 0;
    }
}

bool CPrinterSettings::IsBusyValue(int model, std::int32_t value)
{
    // Not the same set as status code 10: 77 is added, and 190, 191 and 217 are left out.
    if (model >= 5) return In(value, {{1, 1}, {3, 3}, {40, 43}, {62, 62}, {77, 77}, {107, 111}, {113, 113}});
    return value != 0;
}

const char* CPrinterSettings::BusyObject(int model)
{
    // Splits at model 5 as IsBusyValue does; the two must move together, or a value would be
    // judged by the other object's rule.
    return model >= 5 ? "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.4.0" : "1.3.6.1.4.1.11.2.3.9.1.1.2.18.0";
}

void CPrinterSettings::DecodeClockZone()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    CSettingItem& it = m_->items[kClockItem];
    ClockState& c = m_->clock;
    // Stays 13 when the printer sends no zone or one outside the table, such as +5:45.
    c.currentZone = 13;
    if (it.current.length == 11)
        for (int i = 0; i < 30; ++i)
            if (it.currentBytes[8] == static_cast<std::uint8_t>(kZones[i].direction) &&
                it.currentBytes[9] == kZones[i].hours && it.currentBytes[10] == kZones[i].minutes)
                c.currentZone = i;
    // A pending edit keeps the zone the user chose when the printer's value is decoded again.
    if (!it.changed) c.chosenZone = c.currentZone;
}

void CPrinterSettings::PrepareClockEdit()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    CSettingItem& it = m_->items[kClockItem];
    ClockState& c = m_->clock;
    // Returning here keeps an unsaved edit, with its date and time flags.
    if (it.changed) return;
    // Any other length means the edited bytes were not yet filled, so they start as a copy of the
    // printer's.
    if (it.update.length != 8 && it.update.length != 11) {
        std::memcpy(it.updateBytes, it.currentBytes, 11);
        it.update.length = 11;
        it.updateType = BerTag::OctetString;
        if (HasDirection(it)) c.zoneOn = true;
    }
    c.dateChanged = c.timeChanged = false;
}

// All date and time bytes are written whatever part is; it only selects the flags to update, 1 for
// the date and 0 for the time.
void CPrinterSettings::SetClockFromEditor(const ClockDateTime& v, int part)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    CSettingItem& it = m_->items[kClockItem];
    ClockState& c = m_->clock;
    it.updateBytes[0] = static_cast<std::uint8_t>(v.year >> 8);
    it.updateBytes[1] = static_cast<std::uint8_t>(v.year);
    it.updateBytes[2] = static_cast<std::uint8_t>(v.month);
    it.updateBytes[3] = static_cast<std::uint8_t>(v.day);
    it.updateBytes[4] = static_cast<std::uint8_t>(v.hour);
    it.updateBytes[5] = static_cast<std::uint8_t>(v.minute);
    it.updateBytes[6] = it.updateBytes[7] = 0;
    PutZone(it, c.zoneOn, c.chosenZone);
    // Compared with the printer's own value, so typing the old date back clears its flag.
    ClockDateTime p = Read(it.currentBytes);
    bool dateDiffers = p.year != v.year || p.month != v.month || p.day != v.day;
    bool timeDiffers = p.hour != v.hour || p.minute != v.minute;
    if (part == 1 || (part != 0)) {
        c.dateChanged = dateDiffers;
        it.changed = dateDiffers;
    }
    if (part != 1) {
        c.timeChanged = timeDiffers;
        it.changed = timeDiffers;
    }
}

void CPrinterSettings::SetClockZoneOn(bool on)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    CSettingItem& it = m_->items[kClockItem];
    ClockState& c = m_->clock;
    c.zoneOn = on;
    // Worked out afresh from the printer's state: with no other edit, switching on a zone the
    // printer lacks marks a change, and switching it off again clears it.
    if (on)
        it.changed = !HasDirection(it) || c.dateChanged || c.timeChanged || c.chosenZone != c.currentZone;
    else
        it.changed = HasDirection(it) || c.dateChanged || c.timeChanged;
    PutZone(it, on, c.chosenZone);
}

void CPrinterSettings::SetClockZone(int index)
{
    if (index < 0 || index >= 30) return;
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    CSettingItem& it = m_->items[kClockItem];
    ClockState& c = m_->clock;
    c.chosenZone = index;
    // The last test catches a zone switched on or off, even when the chosen index equals the
    // printer's.
    it.changed = index != c.currentZone || c.dateChanged || c.timeChanged || HasDirection(it) != c.zoneOn;
    PutZone(it, true, index);
}

int CPrinterSettings::TakeZoneFromPc()
{
    TimeZoneFacts facts = GetTimeZoneFacts();
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    CSettingItem& dst = m_->items[64];
    dst.updateInteger = facts.daylight ? 2 : 1;
    dst.updateType = BerTag::Integer;
    dst.changed = dst.updateInteger != dst.var.integer;
    int zone = -1;
    for (int i = 0; i < 30; ++i)
        if (ZoneBias(i) == facts.bias) zone = i;
    // A bias with no row, such as -345 for +5:45, answers 13 and leaves the chosen zone alone;
    // item 64 has been updated by then.
    if (zone < 0) return 13;
    ClockState& c = m_->clock;
    c.chosenZone = zone;
    if (HasDirection(m_->items[kClockItem]) && c.chosenZone != c.currentZone) m_->items[kClockItem].changed = 1;
    return zone;
}

void CPrinterSettings::GetClockDateTime(ClockDateTime& out, int which)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    CSettingItem& it = m_->items[kClockItem];
    // Here 0 asks for the printer's value, 1 for the edited one, and 2 for the edited one only
    // while a change is pending.
    bool edited = which == 1 || (which == 2 && it.changed);
    out = Read(edited ? it.updateBytes : it.currentBytes);
    out.second = 0;
}

BOOL CPrinterSettings::HasClockZone(int which)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    CSettingItem& it = m_->items[kClockItem];
    switch (which) {
        case 0: return HasDirection(it);
        case 1: return m_->clock.zoneOn;
        case 2: return it.changed ? m_->clock.zoneOn : HasDirection(it);
        default: return FALSE;
    }
}

std::string CPrinterSettings::GetClockText(int which)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    CSettingItem& it = m_->items[kClockItem];
    ClockState& c = m_->clock;
    if (which == 1 && !it.changed) return {};
    bool edited = which == 1 || (which == 2 && it.changed);
    ClockDateTime d = Read(edited ? it.updateBytes : it.currentBytes);
    // Past this test the text names the zone: neither date nor time was changed, and the caller
    // did not ask for the printer's value.
    if (which == 0 || c.dateChanged || c.timeChanged) {
        char buf[64];
        int format = GetDateFormat();
        if (format == 1)
            std::snprintf(buf, sizeof buf, "%d/%d/%d", d.month, d.day, d.year);
        else if (format == 2)
            std::snprintf(buf, sizeof buf, "%d/%d/%d", d.day, d.month, d.year);
        else
            std::snprintf(buf, sizeof buf, "%d/%d/%d", d.year, d.month, d.day);
        char time[16];
        // With format 1, 5 March 2024 at 9:07 reads "3/5/2024 09:07".
        std::snprintf(time, sizeof time, " %02d:%02d", d.hour, d.minute);
        return std::string(buf) + time;
    }
    bool on = edited ? c.zoneOn : HasDirection(it);
    if (!on) return "Invalid";
    int zone = edited ? c.chosenZone : c.currentZone;
    for (size_t i = 0; i < it.choiceValues.size(); ++i)
        if (it.choiceValues[i] == zone && i < it.choiceLabels.size()) return it.choiceLabels[i];
    return "No Data";
}

int CPrinterSettings::GetDateFormat() { return GetCurrentInteger(63); }

ClockState CPrinterSettings::GetClockEdit()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    // Hands back a copy made under the lock, so the caller can read it without holding the mutex.
    return m_->clock;
}

}  // namespace quorvel::console
