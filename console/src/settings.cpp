// Setting items, the built-in values and the oid.dat reader.
#include "quorvel/console/settings.h"

#include "model_state.h"
#include "quorvel/console/services.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace quorvel::console {

using detail::State;

namespace detail {

ModelState& State()
{
    static ModelState* state = new ModelState;  // lives as long as the program
    return *state;
}

bool ReadDataFile(const std::string& name, std::string& text)
{
    for (const std::string& path : {name, ProgramFolder() + "/" + name}) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
        return true;
    }
    return false;
}

std::vector<std::string> Fields(const std::string& line, bool* trailing)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t comma = line.find(',', start);
        if (comma == std::string::npos) break;
        out.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    if (trailing) *trailing = start < line.size();
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

int AtoI(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    long long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i++] - '0');
        if (v > 0x7fffffffLL) v = 0x7fffffffLL + (neg ? 1 : 0);
    }
    return static_cast<int>(neg ? -v : v);
}

}  // namespace detail

using namespace detail;

CSettingItem::CSettingItem() { Reset(); }

void CSettingItem::Reset()
{
    oid = SnmpOid{0, 30, oidIds};
    current = SnmpOctets{0, kItemOctets, currentBytes};
    update = SnmpOctets{0, kItemOctets, updateBytes};
    std::memset(currentBytes, 0, sizeof currentBytes);
    std::memset(updateBytes, 0, sizeof updateBytes);
    var = SnmpVar{};
    var.name = &oid;
    var.type = 0;
    var.octets = &current;
    updateType = updateInteger = 0;
    changed = 0;
    kind = maximum = minimum = step = writable = readable = 0;
    name.clear();
    caption.clear();
    unit.clear();
    choiceLabels.clear();
    excluded.clear();
    choiceValues.clear();
}

void CSettingItem::SelectChoice(int choiceIndex)
{
    std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
    if (choiceIndex < 0 || choiceIndex >= static_cast<int>(choiceValues.size())) return;
    SetUpdateInteger(choiceValues[static_cast<size_t>(choiceIndex)]);
}

void CSettingItem::SetUpdateInteger(std::int32_t value)
{
    std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
    updateInteger = value;
    updateType = 2;
    changed = updateInteger != var.integer;
}

void CSettingItem::SetUpdateText(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
    if (text == GetOctetText(0)) {
        changed = 0;
        return;
    }
    size_t n = std::min<size_t>(text.size(), kItemOctets);
    for (size_t i = 0; i < n; ++i) updateBytes[i] = ConvertToRoman8(static_cast<std::uint8_t>(text[i]));
    updateBytes[n] = 0;
    update.length = static_cast<std::uint16_t>(n);
    updateType = 4;
    changed = update.length != current.length || std::memcmp(updateBytes, currentBytes, n) != 0;
}

std::int32_t CSettingItem::GetInteger(int which) const
{
    std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
    switch (which) {
        case 0: return var.integer;
        case 1: return updateInteger;
        case 2: return changed ? updateInteger : var.integer;
        default: return 0;
    }
}

BOOL CSettingItem::IsChoiceAllowed(int choiceIndex) const
{
    for (auto e : excluded)
        if (e == choiceIndex) return FALSE;
    return TRUE;
}

int CSettingItem::FindChoice(int which) const
{
    std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
    std::int32_t v = GetInteger(which);
    for (size_t i = 0; i < choiceValues.size(); ++i)
        if (choiceValues[i] == v && IsChoiceAllowed(static_cast<int>(i))) return static_cast<int>(i);
    return kNoChoice;
}

std::string CSettingItem::GetChoiceLabel(int which) const
{
    std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
    int i = FindChoice(which);
    if (i == kNoChoice || i >= static_cast<int>(choiceLabels.size())) return "No Data";
    return choiceLabels[static_cast<size_t>(i)];
}

std::string CSettingItem::GetIntegerText(int which) const { return std::to_string(GetInteger(which)); }

std::string CSettingItem::GetOctetText(int which) const
{
    std::lock_guard<std::recursive_mutex> g(CPrinterSettings::ModelMutex());
    const SnmpOctets& o = (which == 1 || (which == 2 && changed)) ? update : current;
    std::string s;
    for (int i = 0; i < o.length; ++i) s += static_cast<char>(CPrinterSettings::ConvertRoman8(o.bytes[i]));
    return s;
}

std::recursive_mutex& CPrinterSettings::ModelMutex()
{
    static std::recursive_mutex m;
    return m;
}

std::recursive_mutex& CPrinterSettings::EngineMutex()
{
    static std::recursive_mutex m;
    return m;
}

void CPrinterSettings::ResetModel()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelState& s = State();
    for (auto& item : s.items) item.Reset();
    s.itemCount = 0;
    s.description.clear();
    s.queue.clear();
    s.sending = false;
    for (auto& p : s.pages) p.clear();
    std::memset(s.excluded, 0, sizeof s.excluded);
    std::memset(s.readOnly, 0, sizeof s.readOnly);
    s.clock = ClockState{};
    s.lastSendError = SendError{};
    s.builtInsBound = false;
    for (auto& b : s.identity) b = BuiltIn{};
    for (auto& b : s.status) b = BuiltIn{};
}

namespace {

const char* const kIdentityOids[kIdentityCount][2] = {
    {"1.3.6.1.2.1.25.2.3.1.5.1", "2"},     {"1.3.6.1.2.1.25.3.2.1.3.1", "4"},
    {"1.3.6.1.2.1.43.8.2.1.13.1.1", "4"},  {"1.3.6.1.2.1.43.8.2.1.13.1.2", "4"},
    {"1.3.6.1.2.1.43.15.1.1.6.1.1", "4"},  {"1.3.6.1.2.1.1.5.0", "4"},
    {"1.3.6.1.4.1.1240.2.3.4.1.5.0", "4"}, {"1.3.6.1.4.1.1240.2.3.4.6.5.0", "4"},
    {"1.3.6.1.4.1.1240.2.3.4.1.3.0", "2"}, {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.1.0", "4"},
    {"1.3.6.1.2.1.43.8.2.1.13.1.3", "4"},  {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.9.0", "2"},
    {"1.3.6.1.2.1.43.13.4.1.9.1.1", "2"},
};

const char* const kStatusOids[kStatusCount][2] = {
    {"1.3.6.1.2.1.25.3.2.1.5.1", "2"},
    {"1.3.6.1.2.1.25.3.5.1.1.1", "2"},
    {"1.3.6.1.2.1.43.8.2.1.10.1.1", "2"},
    {"1.3.6.1.2.1.43.8.2.1.10.1.2", "2"},
    {"1.3.6.1.2.1.43.16.5.1.2.1.1", "4"},
    {"1.3.6.1.2.1.43.16.5.1.2.1.2", "4"},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.1.0", "2"},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.2.0", "2"},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.3.0", "2"},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.8.0", "2"},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.9.0", "2"},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.10.0", "2"},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.14.0", "2"},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.15.0", "2"},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.16.0", "2"},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.17.0", "2"},
    {"1.3.6.1.4.1.11.2.3.9.1.1.2.18.0", "2"},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.4.0", "2"},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.8.0", "4"},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.6.0", "2"},
    {"1.3.6.1.2.1.43.8.2.1.10.1.3", "2"},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.10.0", "4"},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.11.0", "4"},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.12.0", "2"},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.13.0", "2"},
    {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.14.0", "2"},
};

void Bind(BuiltIn& b, const char* oid, const char* type)
{
    int count = 0;
    SnmpParseOid(oid, b.ids, 20, count);
    b.oid = SnmpOid{static_cast<std::uint16_t>(count), 20, b.ids};
    b.octets = SnmpOctets{0, kBuiltInOctets, b.bytes};
    b.var.name = &b.oid;
    b.var.type = std::atoi(type);
    b.var.octets = &b.octets;
}

void ParseChoices(CSettingItem& item, const std::vector<std::string>& f, size_t from, int n)
{
    for (int i = 0; i < n && from + 1 < f.size() + 1; ++i) {
        size_t at = from + 2 * static_cast<size_t>(i);
        if (at >= f.size()) break;
        item.choiceLabels.push_back(f[at]);
        item.choiceValues.push_back(static_cast<std::uint16_t>(at + 1 < f.size() ? AtoI(f[at + 1]) : 0));
    }
}

}  // namespace

void CPrinterSettings::BindBuiltIns()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelState& s = State();
    for (int i = 0; i < kIdentityCount; ++i) Bind(s.identity[i], kIdentityOids[i][0], kIdentityOids[i][1]);
    for (int i = 0; i < kStatusCount; ++i) Bind(s.status[i], kStatusOids[i][0], kStatusOids[i][1]);
    s.builtInsBound = true;
}

bool CPrinterSettings::ReadOidDat(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelState& s = State();
    std::vector<std::string> lines = Lines(text);
    size_t at = 0;
    while (at < lines.size()) {
        std::vector<std::string> head = Fields(lines[at], nullptr);
        if (head.empty() && lines[at].empty()) {  // a blank line carries nothing
            ++at;
            continue;
        }
        bool trailing = false;
        head = Fields(lines[at], &trailing);
        if (trailing)
            head.push_back(lines[at].substr(lines[at].rfind(',') == std::string::npos ? 0 : lines[at].rfind(',') + 1));
        int index = head.size() > 0 ? AtoI(head[0]) : -1;
        std::string oidText = head.size() > 1 ? head[1] : std::string();
        int type = head.size() > 2 ? AtoI(head[2]) : 0;
        int kind = head.size() > 3 ? AtoI(head[3]) : 0;
        size_t recordLines = (kind >= 2 && kind <= 8) ? 3 : 2;
        std::string line2 = at + 1 < lines.size() ? lines[at + 1] : std::string();
        std::string line3 = (recordLines == 3 && at + 2 < lines.size()) ? lines[at + 2] : std::string();
        at += recordLines;
        std::uint16_t ids[30];
        int count = 0;
        bool digitsOnly =
            !head.empty() && !head[0].empty() && head[0].find_first_not_of(" 0123456789") == std::string::npos;
        if (!digitsOnly || index < 0 || index >= kItemTableSize || !SnmpParseOid(oidText, ids, 30, count)) continue;
        CSettingItem& item = s.items[index];
        item.Reset();
        std::memcpy(item.oidIds, ids, sizeof(std::uint16_t) * static_cast<size_t>(count));
        item.oid.count = static_cast<std::uint16_t>(count);
        item.var.type = type;
        item.updateType = type;
        item.kind = kind;
        std::vector<std::string> f2 = Fields(line2);
        item.name = f2.size() > 0 ? f2[0] : std::string();
        item.caption = f2.size() > 1 ? f2[1] : std::string();
        std::vector<std::string> f = Fields(line3);
        auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
        switch (kind) {
            case 2: ParseChoices(item, f, 0, 2); break;
            case 3:
            case 7:
                item.minimum = AtoI(field(0));
                item.maximum = AtoI(field(1));
                item.unit = field(2);
                break;
            case 4:
            case 5:
            case 8: {
                int n = AtoI(field(0));
                if (n > 0) ParseChoices(item, f, 1, std::min(n, 256));
                if (kind != 4) item.unit = field(1 + 2 * static_cast<size_t>(std::max(0, std::min(n, 256))));
                break;
            }
            case 6:
                item.choiceLabels = {field(0), field(1)};
                item.step = AtoI(field(2));
                item.minimum = AtoI(field(3));
                item.maximum = AtoI(field(4));
                break;
            default: break;
        }
        s.itemCount = static_cast<std::uint16_t>(index);
    }
    return true;
}

bool CPrinterSettings::LoadOidDat()
{
    std::string text;
    if (!ReadDataFile("oid.dat", text)) {
        ShowMessage("Cannot open'oid.dat'", kMbOk);
        return false;
    }
    return ReadOidDat(text);
}

void CPrinterSettings::LoadAll()
{
    LoadOidDat();
    BindBuiltIns();
    GetFixedValues();
    {
        std::lock_guard<std::recursive_mutex> g(ModelMutex());
        ModelState& s = State();
        s.description.assign(reinterpret_cast<const char*>(s.identity[1].bytes), s.identity[1].octets.length);
    }
    SetWritableFlags();
    SetReadableFlags();
    GetItems();
    GetStatus();
    ReadPageLists();
    ReadExcludedChoices();
    ReadReadOnlyItems();
}

CSettingItem& CPrinterSettings::GetItem(int index)
{
    if (index < 0 || index >= kItemTableSize) index = 0;
    return State().items[index];
}

std::uint16_t CPrinterSettings::GetLastItemIndex()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return State().itemCount;
}

std::int32_t CPrinterSettings::GetCurrentInteger(int index) { return GetItem(index).GetInteger(0); }

std::string CPrinterSettings::GetValueText(int index, int kind)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelState& s = State();
    const SnmpOctets* o = nullptr;
    if ((kind == 0 || kind == 1) && index >= 0 && index < kItemTableSize)
        o = kind == 0 ? &s.items[index].current : &s.items[index].update;
    else if (kind == 2 && index >= 0 && index < kIdentityCount)
        o = &s.identity[index].octets;
    else if (kind == 3 && index >= 0 && index < kStatusCount)
        o = &s.status[index].octets;
    std::string out;
    if (o)
        for (int i = 0; i < o->length && out.size() < 259; ++i) out += static_cast<char>(ConvertRoman8(o->bytes[i]));
    std::memcpy(text_, out.c_str(), out.size() + 1);
    return out;
}

std::string CPrinterSettings::GetBuiltInIntegerText(int index, int kind)
{
    if (kind == 2 && index >= 0 && index < kIdentityCount) return std::to_string(GetIdentityInteger(index));
    if (kind == 3 && index >= 0 && index < kStatusCount) return std::to_string(GetStatusInteger(index));
    return {};
}

std::int32_t CPrinterSettings::GetIdentityInteger(int index)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return index >= 0 && index < kIdentityCount ? State().identity[index].var.integer : 0;
}

std::int32_t CPrinterSettings::GetStatusInteger(int index)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return index >= 0 && index < kStatusCount ? State().status[index].var.integer : 0;
}

std::string CPrinterSettings::GetStatusOctets(int index)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    if (index < 0 || index >= kStatusCount) return {};
    const BuiltIn& b = State().status[index];
    return std::string(reinterpret_cast<const char*>(b.bytes), b.octets.length);
}

void CPrinterSettings::SetIdentity(int index, std::int32_t integer, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    if (!State().builtInsBound) BindBuiltIns();
    BuiltIn& b = State().identity[index];
    b.var.integer = integer;
    size_t n = std::min<size_t>(text.size(), kBuiltInOctets);
    std::memcpy(b.bytes, text.data(), n);
    b.bytes[n] = 0;
    b.octets.length = static_cast<std::uint16_t>(n);
    if (index == 1) State().description = text.substr(0, n);
}

void CPrinterSettings::SetStatus(int index, std::int32_t integer, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    if (!State().builtInsBound) BindBuiltIns();
    BuiltIn& b = State().status[index];
    b.var.integer = integer;
    size_t n = std::min<size_t>(text.size(), kBuiltInOctets);
    std::memcpy(b.bytes, text.data(), n);
    b.octets.length = static_cast<std::uint16_t>(n);
}

std::string CPrinterSettings::GetDeviceDescription()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return State().description;
}

int CPrinterSettings::FindDisplayChoice(int index)
{
    CSettingItem& item = GetItem(index);
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return item.FindChoice(item.changed ? 1 : 0);
}

int CPrinterSettings::RestoreItem(int index)
{
    CSettingItem& item = GetItem(index);
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    item.changed = 0;
    int c = item.FindChoice(0);
    return c == kNoChoice ? item.var.integer : c;
}

BOOL CPrinterSettings::AnyChanged()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelState& s = State();
    for (int i = 0; i <= s.itemCount && i < kItemTableSize; ++i)
        if (s.items[i].changed) return TRUE;
    return FALSE;
}

void CPrinterSettings::QueueItem(int index)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    auto& q = State().queue;
    // An index queued already stays where it is, so the queue never outgrows the table.
    if (index < 0 || index >= kItemTableSize) return;
    for (int e : q)
        if (e == index) return;
    q.push_back(index);
}

void CPrinterSettings::ClearQueue()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    State().queue.clear();
}

std::vector<int> CPrinterSettings::GetQueue()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return State().queue;
}

void CPrinterSettings::ToggleSending()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    State().sending = !State().sending;
}

BOOL CPrinterSettings::IsSending()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return State().sending;
}

BOOL CPrinterSettings::IsPanelLocked() { return GetCurrentInteger(10) == 4; }

BOOL CPrinterSettings::IsItemAbsent(int id)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    if (id == 18 || id == 20003) return State().identity[3].octets.length == 0;
    if (id == 77 || id == 20020) return State().identity[10].octets.length == 0;
    return FALSE;
}

BOOL CPrinterSettings::IsDuplexUnavailable(int id)
{
    if (id != 80 && id != 81) return FALSE;
    int v = GetIdentityInteger(12);
    return v != 3 && v != 4;
}

}  // namespace quorvel::console
