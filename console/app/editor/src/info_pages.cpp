/*
 * Builds the text shown on a printer console's information and panel pages. Capability, ROM and
 * tray text comes from CPrinterSettings, which is read while its recursive model mutex is held.
 * The record functions instead decode byte strings handed to them: RecordLines walks one string
 * tag by tag and looks up remaining life in a second. The panel functions turn a page and list
 * position into an action code, and that code into an object string or a confirmation question.
 */
#include "quorvel/console/app/editor/info_pages.h"

#include "quorvel/core/cnumber.h"
#include "quorvel/console/services.h"

#include <cstdio>
#include <mutex>

namespace quorvel::console {

namespace {

enum : unsigned {
    kIdsHpgl = 61241,
    kIdsScript = 61242,
    kIdsProprinter = 61244,
    kIdsEpson = 61245,
    kIdsPcl6 = 61246,
    kIdsPcl65c = 61247,
    kIdsEmpty = 61270,
    kIdsNotEmpty = 61271,
    kIdsServerUnknown = 61272,
    kIdsServer520h = 61273,
    kIdsServer410h = 61274,
    kIdsServer410p = 61275,
    kIdsServer630h = 61276,
    kIds20ppm = 61413,
    kIds16ppm = 61414,
    kIds4ppmColor = 61415,
    kIds16ppmOther = 61416,
    kIds12ppm = 61421,
    kIds24ppm = 61422,
    kIds6ppmColor = 61423,
    kIdsAskReset = 61424,
    kIdsAskFactoryReset = 61425,
};

// psHardwareType values.
enum : int { kHw410h = 16, kHw410p = 1025, kHw520h = 1536, kHw630h = 2184 };

// Identity and status values the pages read.
enum : int {
    kIdMemory = 0,
    kIdTray1Name = 2,
    kIdTray2Name = 3,
    kIdInterpreter = 4,
    kIdBoot = 6,
    kIdFirmware = 7,
    kIdHardware = 8,
    kIdTray3Name = 10,
    kIdMediaPath = 12,
    // Status values are numbered separately from identity values, so 2 and 3 occur in both groups.
    // What tells them apart is the getter: GetStatusInteger for these, GetIdentityInteger or
    // GetValueText for those above.
    kStTray1 = 2,
    kStTray2 = 3,
    kStTray3 = 20,
    kStRemaining = 22,
    kStSlot1 = 23,
};

constexpr int kEndByte = 0xFF;

std::string S(unsigned id) { return LoadConsoleString(id); }

bool ColourFamily(int f) { return f == 2 || f == 4 || f == 5; }

// n must not be negative, since the cast to size_t would turn it into an enormous length.
std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

struct StateTag {
    int tag;
    const char* label;
    int blanks;
    int words;      // 0 toner, 1 waste pack, 2 part
    int remaining;  // its remaining-life tag, 0 for none
};
constexpr StateTag kStateTags[] = {
    {49, "Toner (K)", 5, 0, 0},   {50, "Toner (C)", 5, 0, 0},        {51, "Toner (M)", 5, 0, 0},
    {52, "Toner (Y)", 5, 0, 0},   {85, "Waste Toner Pack", 6, 1, 0}, {53, "PF Kit1", 7, 2, 119},
    {54, "PF Kit2", 7, 2, 120},   {55, "PF Kit3", 7, 2, 121},        {81, "Oil Bottle", 4, 2, 0},
    {82, "FC Roller", 4, 2, 113}, {83, "OPC Belt", 4, 2, 114},       {84, "Fuser Unit", 3, 2, 115},
    {86, "120K Kit", 6, 2, 117},  {87, "240K Kit", 6, 2, 118},       {88, "Transfer Drum", 2, 2, 116},
    {89, "stuck full", 4, 2, 0},
};

// States count from 1, so state 2 with words 0 gives "LOW". Zero or a state past the end of its
// table gives "Unknown". The part words end in a blank because RecordLines may append the
// remaining-life text straight after them.
std::string StateWord(int words, int state)
{
    static const char* const kToner[] = {"OK", "LOW", "EMPTY", "No Cartridge"};
    static const char* const kWaste[] = {"OK", "NEAR FULL", "FULL"};
    static const char* const kPart[] = {"OK ", "REPLACE ", "REPLACE "};
    if (words == 0) return state >= 1 && state <= 4 ? kToner[state - 1] : "Unknown";
    if (words == 1) return state >= 1 && state <= 3 ? kWaste[state - 1] : "Unknown";
    return state >= 1 && state <= 3 ? kPart[state - 1] : "Unknown ";
}

// The line of a number tag; false for a tag that is not one.
bool NumberLine(int tag, std::uint32_t n, std::string& line)
{
    const std::string v = std::to_string(n);
    switch (tag) {
        case 0: line = "Page Count" + Blanks(10) + v + " (pages)"; return true;
        case 17: line = "Drum Count" + Blanks(10) + v; return true;
        case 18: line = "Image Count (K)" + Blanks(4) + v + " (images)"; return true;
        case 19: line = "Image Count (C)" + Blanks(4) + v + " (images)"; return true;
        case 20: line = "Image Count (M)" + Blanks(4) + v + " (images)"; return true;
        case 21: line = "Image Count (Y)" + Blanks(4) + v + " (images)"; return true;
        case 22: line = "Image Total" + Blanks(10) + v + " (images)"; return true;
        case 128: line = "PAGECOUNTER DISP" + Blanks(3) + v; return true;
        case 145: line = "DRUMCOUNT DISP" + Blanks(3) + v; return true;
        case 193: line = "DRUMLIFE DISP" + Blanks(3) + v; return true;
        // The value is in hundredths of a percent: 7550 prints as 75.5%.
        case 65: {
            line = "Drum life" + Blanks(7) + quorvel::cnumber::Format("%.1f", n * 0.01) + "%";
            return true;
        }
        // Tags 113 to 121 are accepted with an empty line. RecordLines can then step over such a
        // record by its length without printing anything for it.
        default: line.clear(); return tag >= 113 && tag <= 121;
    }
}

}  // namespace

// Copies everything under one lock, so CapabilityLines can work on the result later without the
// mutex. The three disk slots are read from consecutive status values starting at kStSlot1.
CapabilityFacts ReadCapabilityFacts(CPrinterSettings& s, int family)
{
    std::lock_guard<std::recursive_mutex> g(s.ModelMutex());
    CapabilityFacts f;
    f.family = family;
    f.memory = static_cast<std::uint32_t>(s.GetIdentityInteger(kIdMemory));
    f.mediaPath = s.GetIdentityInteger(kIdMediaPath);
    for (int i = 0; i < 3; ++i) f.hdd[i] = s.GetStatusInteger(kStSlot1 + i);
    f.hardwareType = s.GetIdentityInteger(kIdHardware);
    return f;
}

std::vector<std::string> CapabilityLines(const CapabilityFacts& c)
{
    const int f = c.family;
    std::vector<std::string> out;
    switch (f) {
        case 1: out = {S(kIds20ppm)}; break;
        case 2:
        case 4: out = {S(kIds16ppm), S(kIds4ppmColor)}; break;
        case 3: out = {S(kIds12ppm)}; break;
        case 5: out = {S(kIds24ppm), S(kIds6ppmColor)}; break;
        default: out = {S(kIds16ppmOther)}; break;
    }
    out.push_back(S(ColourFamily(f) ? kIdsPcl65c : kIdsPcl6));
    out.push_back(S(kIdsScript));
    if (f != 3) out.push_back(S(kIdsHpgl));
    out.push_back(S(kIdsProprinter));
    out.push_back(S(kIdsEpson));
    // Memory is held in bytes and divided down to whole megabytes, dropping any fraction: 67108864
    // gives 64 MB.
    out.push_back("Memory : " + std::to_string(c.memory / 1048576) + " MB");
    if (c.mediaPath == 3 || c.mediaPath == 4) out.push_back("Duplex Unit  Installed");
    static const char* const kSlots[] = {"Slot1 HDD  Installed", "Slot2 HDD  Installed", "Internal HDD  Installed"};
    for (int i = 0; i < 3; ++i)
        if (c.hdd[i] == 1) out.push_back(kSlots[i]);
    out.push_back("Parallel");
    if (f != 3) out.push_back("Serial");
    if (!ColourFamily(f)) out.push_back("USB");
    switch (c.hardwareType) {
        case kHw410h: out.push_back(S(kIdsServer410h)); break;
        case kHw410p: out.push_back(S(kIdsServer410p)); break;
        case kHw520h: out.push_back(S(kIdsServer520h)); break;
        case kHw630h: out.push_back(S(kIdsServer630h) + (f == 3 ? " (type 1)" : " (type 2)")); break;
        default: out.push_back(S(kIdsServerUnknown)); break;
    }
    return out;
}

// The boot line is left out when the hardware type is kHw630h, so callers must accept either two
// or three entries.
std::vector<std::string> RomVersionLines(CPrinterSettings& s)
{
    std::lock_guard<std::recursive_mutex> g(s.ModelMutex());
    std::vector<std::string> out{"Printer Rom Ver. " + s.GetValueText(kIdInterpreter, 2),
                                 s.GetValueText(kIdFirmware, 2)};
    if (s.GetIdentityInteger(kIdHardware) != kHw630h) out.push_back("Boot Rom Ver. " + s.GetValueText(kIdBoot, 2));
    return out;
}

// Keeps only the text before the first blank, so "A4 210 x 297 mm" becomes "A4". The 13 x 19 size
// needs its own case because the cut would leave just "13". A label without a blank is returned
// whole.
std::string TrayPaperText(const std::string& label)
{
    if (label == "13 x 19 in") return "13 x 19";
    const auto blank = label.find(' ');
    return blank == std::string::npos ? label : label.substr(0, blank);
}

// The first tray is always described. An empty name means a tray is absent, and the third is
// looked at only when the second has a name. Lines are joined with CR LF, with none after the
// last.
std::string TrayStatusText(CPrinterSettings& s)
{
    std::lock_guard<std::recursive_mutex> g(s.ModelMutex());
    struct Tray {
        int name, item, level;
    };
    static constexpr Tray kTrays[] = {
        {kIdTray1Name, 13, kStTray1}, {kIdTray2Name, 18, kStTray2}, {kIdTray3Name, 77, kStTray3}};
    auto block = [&](const Tray& t) {
        return s.GetValueText(t.name, 2) + " : " + TrayPaperText(s.GetItem(t.item).GetChoiceLabel(0)) + "\r\n" +
               Blanks(6) + S(s.GetStatusInteger(t.level) == 0 ? kIdsEmpty : kIdsNotEmpty);
    };
    std::string text = block(kTrays[0]);
    if (s.GetValueText(kTrays[1].name, 2).empty()) return text;
    text += "\r\n" + block(kTrays[1]);
    if (!s.GetValueText(kTrays[2].name, 2).empty()) text += "\r\n" + block(kTrays[2]);
    return text;
}

// Expects pos on a length byte, followed by that many bytes with the highest first: 02 01 F4 gives
// 500. On return pos is on the last byte consumed, so callers add one to reach the next record. A
// length outside 1 to 4 gives 0 and leaves pos where it was. If the string ends early, the value
// is built from the bytes present.
std::uint32_t ReadRecordNumber(const std::string& bytes, std::size_t& pos)
{
    if (pos >= bytes.size()) return 0;
    const int n = static_cast<std::uint8_t>(bytes[pos]);
    if (n < 1 || n > 4) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < n && pos + 1 < bytes.size(); ++i) v = (v << 8) | static_cast<std::uint8_t>(bytes[++pos]);
    return v;
}

// Returns the first record matching the tag, or an empty string if the end byte or the end of the
// data comes first. Tags 114 and 116, used by the OPC belt and transfer drum, count images; the
// others count pages.
std::string RemainingText(const std::string& b, int tag)
{
    std::size_t pos = 0;
    // The cast to unsigned matters: where char is signed, a raw 0xFF byte would compare as -1 and
    // never match kEndByte.
    while (pos + 2 < b.size() && static_cast<std::uint8_t>(b[pos]) != kEndByte) {
        const int t = static_cast<std::uint8_t>(b[pos]);
        pos += 2;  // the length byte
        const std::uint32_t n = ReadRecordNumber(b, pos);
        if (t == tag) {
            const char* unit = tag == 114 || tag == 116 ? " images remaining)" : " pages remaining)";
            return "(" + std::to_string(n) + unit;
        }
        ++pos;
    }
    return {};
}

// Two record layouts are told apart by tag. A state record is four bytes: tag, shown flag, a byte
// that is not read, and the state. A number record is tag, shown flag, length and value bytes. For
// example 49, 1, 1, 2 gives "Toner (K)     LOW", and 0, 1, 2, 1, 244 gives a page count of 500.
std::vector<std::string> RecordLines(const std::string& b, const std::string& status22)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < b.size()) {
        const int tag = static_cast<std::uint8_t>(b[pos]);
        if (tag == kEndByte) break;
        const StateTag* state = nullptr;
        for (const StateTag& st : kStateTags)
            if (st.tag == tag) state = &st;
        std::string line;
        if (state) {
            if (pos + 3 >= b.size()) break;  // no state byte left
            const bool shown = b[pos + 1] != 0;
            const int value = static_cast<std::uint8_t>(b[pos + 3]);
            line = state->label + Blanks(state->blanks) + StateWord(state->words, value);
            if (state->remaining) line += RemainingText(status22, state->remaining);
            // A zero flag only suppresses the line; the position still moves past the record so
            // that the following tag is read correctly.
            if (shown) out.push_back(line);
            pos += 4;
            continue;
        }
        std::string probe;
        // This trial call with 0 only asks whether the tag is a number tag, before the following
        // bytes are treated as flag and length.
        if (NumberLine(tag, 0, probe)) {
            if (pos + 2 >= b.size()) break;  // no length byte left
            const bool shown = b[pos + 1] != 0;
            pos += 2;
            const std::uint32_t n = ReadRecordNumber(b, pos);
            if (NumberLine(tag, n, line) && shown && !line.empty()) out.push_back(line);
            ++pos;
            continue;
        }
        // Advancing one byte keeps the loop moving; the next byte is then tried as a tag.
        ++pos;  // a tag of neither table
    }
    return out;
}

// Depends on the page ids being numbered so that the panel pages fill the range from Reset to
// Buttons.
bool IsPanelPage(int id) { return id >= kPagePanelReset && id <= kPagePanelButtons; }

std::string PanelTitle(int page)
{
    switch (page) {
        case kPagePanelReset: return "Reset";
        case kPagePanelTest: return "Test";
        case kPagePanelButtons: return "Button Operation";
        default: return {};
    }
}

// The order of entries is significant, because PanelActionCode maps a position in this list to an
// action. Family 3 has a single button, which at position 0 shares code 6 with "Online/Offline".
std::vector<std::string> PanelEntries(int page, int family)
{
    switch (page) {
        case kPagePanelReset: return {"User reset", "Factory reset"};
        case kPagePanelTest: return {"Print configuration", "Print font list", "Print test page", "Print demo page"};
        case kPagePanelButtons:
            if (family == 3) return {"Press Button"};
            return {"Online/Offline", "Form Feed", "Continue"};
        default: return {};
    }
}

// Codes run on across the pages: 0 and 1 for reset, 2 to 5 for test, 6 to 8 for buttons. Position
// 3 on the test page gives 5. A position beyond the list yields the page's last code, while a
// negative position or another page yields -1.
int PanelActionCode(int page, int p)
{
    if (p < 0) return -1;
    switch (page) {
        case kPagePanelReset: return p == 0 ? 0 : 1;
        case kPagePanelTest: return p <= 2 ? 2 + p : 5;
        case kPagePanelButtons: return p == 0 ? 6 : p == 1 ? 7 : 8;
        default: return -1;
    }
}

PanelAction PanelActionFor(int code)
{
    static constexpr PanelAction kActions[] = {{0, 1, 1}, {1, 1, 2}, {2, 2, 1}, {3, 2, 2}, {4, 2, 3},
                                               {5, 2, 4}, {6, 4, 1}, {7, 4, 2}, {8, 4, 3}};
    // The code is used directly as the index, so each row must stay at the position equal to its
    // first field.
    return code >= 0 && code <= 8 ? kActions[code] : PanelAction{-1, 0, 0};
}

// Appends the action's two numbers and a final 0 to the base, so code 4 ends in ".2.3.0". An
// unknown code gives an empty string.
std::string PanelObject(int code)
{
    const PanelAction a = PanelActionFor(code);
    if (a.code < 0) return {};
    return std::string(kPanelObjectBase) + "." + std::to_string(a.x) + "." + std::to_string(a.y) + ".0";
}

// Only the two resets have stored questions; for any other code the entry text is placed in the
// sentence as it stands.
std::string PanelQuestion(int code, const std::string& entry)
{
    if (code == 0) return S(kIdsAskReset);
    if (code == 1) return S(kIdsAskFactoryReset);
    return "Are you sure you wish to press the " + entry + " button?";
}

}  // namespace quorvel::console
