// The oid.dat reader: one record of two or three lines per setting item.
#include "messages.h"
#include "settings_private.h"

#include <cstring>

namespace quorvel::console {

using namespace detail;

namespace {

// Kinds of item that carry a third line: choices, ranges, lists and the clock.
bool HasThirdLine(int kind) { return kind >= 2 && kind <= 8; }

// Reads up to n pairs of label and value starting at field from. For "2,Off,0,On,1" with from 1
// and n 2, the labels are fields 1 and 3 and the values fields 2 and 4. A label without a value
// gets 0, and running out of fields ends the list early.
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

bool CPrinterSettings::ReadOidDat(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelData& s = *m_;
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
        // The kind in the first line alone decides the record's length, so a wrong kind makes the
        // reader take the following lines out of step.
        size_t recordLines = HasThirdLine(kind) ? 3 : 2;
        std::string line2 = at + 1 < lines.size() ? lines[at + 1] : std::string();
        std::string line3 = (recordLines == 3 && at + 2 < lines.size()) ? lines[at + 2] : std::string();
        // Moving on before the checks means a rejected record is skipped whole and the loop always
        // advances.
        at += recordLines;
        std::uint16_t ids[30];
        int count = 0;
        bool digitsOnly =
            !head.empty() && !head[0].empty() && head[0].find_first_not_of(" 0123456789") == std::string::npos;
        // Checked before the item is touched, so a bad record leaves the table entry as it was.
        if (!digitsOnly || index < 0 || index >= kItemTableSize || !SnmpParseOid(oidText, ids, 30, count)) continue;
        CSettingItem& item = s.items[index];
        // Must come before the parsing, because ParseChoices appends to the item's lists. If an
        // index occurs twice, the later record wins.
        item.Reset();
        std::memcpy(item.oidIds, ids, sizeof(std::uint16_t) * static_cast<size_t>(count));
        item.oid.count = static_cast<std::uint16_t>(count);
        item.var.type = static_cast<BerTag>(type);
        item.updateType = item.var.type;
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
                // The unit follows the pairs, so with 2 choices it is field 5. The count is
                // clamped to 0 to 256 as for the pairs, and a missing field gives an empty unit.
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
        // This is the index of the last accepted record, not a count or a maximum. Records need to
        // run in rising order, or items above the final index are left out of the walks.
        s.itemCount = static_cast<std::uint16_t>(index);
    }
    return true;
}

// Returns false only when the file could not be read; a file with faults is reported and still
// gives true.
bool CPrinterSettings::LoadOidDat()
{
    std::string text, used;
    if (!ReadDataFileOrSay("oid.dat", "Cannot open'oid.dat'", text, used)) return false;
    // What was read is taken; what is wrong with the file is said once.
    std::string problem = DataFileProblem(text, DataFile::Oid);
    ReadOidDat(text);
    {
        std::lock_guard<std::recursive_mutex> g(ModelMutex());
        // An itemCount of 0 can also mean that item 0 was the only one read, so its name is
        // checked as well.
        if (m_->itemCount == 0 && m_->items[0].oid.count == 0) problem = "it holds no setting item";
    }
    if (!problem.empty()) DataFileBox(used + ": " + problem, true);
    return true;
}

}  // namespace quorvel::console
