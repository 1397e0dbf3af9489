// Model and family detection, the per-model item tables and Resource.dat.
#include "quorvel/console/settings.h"

#include "model_state.h"
#include "quorvel/console/services.h"

#include <charconv>
#include <cstring>

namespace quorvel::console {

using namespace detail;

namespace {

struct Range {
    int from, to;
};

// Writable, readable and printer-specific items per model code.
const std::vector<Range> kWritable[8] = {
    {{1, 6}, {8, 9}, {11, 13}, {15, 16}},           {{1, 5}, {7, 9}, {11, 13}, {15, 16}},
    {{1, 6}, {8, 9}, {11, 11}, {15, 16}},           {{1, 5}, {7, 9}, {11, 11}, {13, 13}, {15, 16}},
    {{0, 5}, {8, 9}, {11, 11}, {15, 17}},           {{1, 5}, {8, 9}, {15, 17}, {20, 61}},
    {{1, 5}, {8, 9}, {15, 17}, {20, 76}, {78, 79}}, {{1, 5}, {8, 9}, {15, 17}, {20, 76}, {78, 81}},
};
const std::vector<Range> kReadable[8] = {
    {{1, 6}, {8, 13}, {15, 16}, {18, 18}},           {{1, 5}, {7, 13}, {15, 16}, {18, 18}},
    {{1, 6}, {8, 11}, {13, 13}, {15, 16}, {18, 18}}, {{1, 5}, {7, 11}, {13, 13}, {15, 16}, {18, 18}},
    {{0, 5}, {8, 11}, {13, 13}, {15, 18}},           {{1, 5}, {8, 10}, {13, 61}},
    {{1, 5}, {8, 10}, {13, 76}, {78, 79}},           {{1, 5}, {8, 10}, {13, 81}},
};
const std::vector<int> kSpecific[8] = {{6, 12, 16}, {16}, {6, 16}, {7, 16}, {0, 16, 17}, {16}, {16}, {16}};

bool IsPageEntry(int id)
{
    return (id >= 0 && id <= 84) || id == 999 || id == 10004 || id == 10009 || (id >= 20002 && id <= 20005) ||
           id == 20018 || id == 20020 || id == 20021 || (id >= 30000 && id <= 30002);
}

bool IsNumber(const std::string& f)
{
    size_t i = 0;
    while (i < f.size() && f[i] == ' ') ++i;
    return i < f.size() && f[i] >= '0' && f[i] <= '9';
}

// Version number from the start of the text, in the C locale whatever LC_NUMERIC says.
double VersionNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    double v = 0;
    auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc()) return 0;
    return v;
}

bool Is5380(const std::string& d)
{
    return d == "Quorvel QL-5380N" || d == "Dravel DX4936N" || d == "Quorvel QL-5380N series";
}

// The header mark of a line: the first of . : ; and the number before it.
bool Header(const std::string& line, char& mark, int& code)
{
    size_t at = line.find_first_of(".:;");
    if (at == std::string::npos) return false;
    mark = line[at];
    code = AtoI(line.substr(0, at));
    return true;
}

}  // namespace

int CPrinterSettings::ModelCodeFor(const std::string& d, const std::string& versionText, int modelType)
{
    double v = VersionNumber(versionText);
    if (d == "Quorvel QL-3390e" && v < 2.0) return 0;
    if (d == "Quorvel QL-3390e" && v > 1.04) return 3;
    if (d == "Quorvel QL-4450") return 1;
    if (d == "Quorvel QL-6610C" && v < 2.1) return 2;
    if (d == "Quorvel QL-6610C" && v >= 2.1) return 4;
    if (Is5380(d)) return 5;
    if (d.find("QL-6610Ce") != std::string::npos || modelType == 4) return 6;
    if (d.find("QL-7720C") != std::string::npos || modelType == 5) return 7;
    return 0;
}

int CPrinterSettings::FamilyCodeFor(const std::string& d, int modelType)
{
    if (d == "Quorvel QL-3390e") return 0;
    if (d == "Quorvel QL-4450") return 1;
    if (d == "Quorvel QL-6610C") return 2;
    if (Is5380(d)) return 3;
    if (d.find("QL-6610Ce") != std::string::npos || modelType == 4) return 4;
    if (d.find("QL-7720C") != std::string::npos || modelType == 5) return 5;
    return 0;
}

int CPrinterSettings::GetModelCode()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelState& s = State();
    std::string version(reinterpret_cast<const char*>(s.identity[4].bytes), s.identity[4].octets.length);
    return ModelCodeFor(s.description, version, s.identity[11].var.integer);
}

int CPrinterSettings::GetFamilyCode()
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelState& s = State();
    return FamilyCodeFor(s.description, s.identity[11].var.integer);
}

void CPrinterSettings::SetWritableFlags()
{
    int model = GetModelCode();
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    for (const Range& r : kWritable[model])
        for (int i = r.from; i <= r.to; ++i) State().items[i].writable = 1;
}

void CPrinterSettings::SetReadableFlags()
{
    int model = GetModelCode();
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    for (const Range& r : kReadable[model])
        for (int i = r.from; i <= r.to; ++i) State().items[i].readable = 1;
}

BOOL CPrinterSettings::IsPrinterSpecific(int model, int item)
{
    if (model < 0 || model > 7) return FALSE;
    for (int i : kSpecific[model])
        if (i == item) return TRUE;
    return FALSE;
}

void CPrinterSettings::ReadResourceText(const std::string& text, int model, int which)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelState& s = State();
    std::vector<std::string> lines = Lines(text);
    const char want = which == 0 ? '.' : (which == 1 ? ':' : ';');
    size_t at = 0;
    while (at < lines.size()) {
        char mark;
        int code;
        if (!Header(lines[at], mark, code) || mark != want || code != model) {
            ++at;
            continue;
        }
        ++at;
        if (which == 0) {
            for (int p = 0; p < kPageCount && at < lines.size(); ++p, ++at) {
                std::vector<int> page;
                for (const std::string& f : Fields(lines[at])) {
                    if (!IsNumber(f)) continue;
                    int id = AtoI(f);
                    if (IsPageEntry(id) && page.size() < kPageMax) page.push_back(id);
                }
                s.pages[p] = page;
            }
        } else if (which == 1) {
            while (at < lines.size()) {
                const std::string& line = lines[at++];
                if (line.find(',') == std::string::npos) {
                    if (line.find(';') != std::string::npos) break;
                    continue;
                }
                std::vector<std::string> f = Fields(line);
                if (f.empty() || !IsNumber(f[0])) continue;
                int item = AtoI(f[0]);
                if (item < 0 || item >= kItemTableSize) continue;
                for (size_t k = 1; k < f.size(); ++k) {
                    if (!IsNumber(f[k])) continue;
                    int c = AtoI(f[k]);
                    if (c < 0 || c > kMaxChoiceIndex || s.excluded[item][c]) continue;
                    s.excluded[item][c] = true;
                    s.items[item].excluded.push_back(static_cast<std::uint8_t>(c));
                }
            }
        } else {
            if (at < lines.size()) {
                for (const std::string& f : Fields(lines[at])) {
                    if (!IsNumber(f)) continue;
                    int item = AtoI(f);
                    if (item >= 0 && item < kItemTableSize) s.readOnly[item] = true;
                }
                ++at;
            }
        }
    }
}

namespace {
void ReadResource(int which)
{
    std::string text;
    if (!ReadDataFile("Resource.dat", text)) {
        ShowMessage("Can not open 'Resource.dat'.", kMbOk);
        return;
    }
    CPrinterSettings ps;
    CPrinterSettings::ReadResourceText(text, ps.GetModelCode(), which);
}
}  // namespace

void CPrinterSettings::ReadPageLists() { ReadResource(0); }
void CPrinterSettings::ReadExcludedChoices() { ReadResource(1); }
void CPrinterSettings::ReadReadOnlyItems() { ReadResource(2); }

int CPrinterSettings::GetPageItem(int page, int position)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    if (page < 0 || page >= kPageCount || position < 0) return kNoChoice;
    const auto& p = State().pages[page];
    return position < static_cast<int>(p.size()) ? p[static_cast<size_t>(position)] : kNoChoice;
}

int CPrinterSettings::GetPageLength(int page)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    if (page < 0 || page >= kPageCount) return 0;
    return static_cast<int>(State().pages[page].size());
}

BOOL CPrinterSettings::IsChoiceExcluded(int item, int choice)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    if (item < 0 || item >= kItemTableSize || choice < 0 || choice > kMaxChoiceIndex) return FALSE;
    return State().excluded[item][choice];
}

BOOL CPrinterSettings::IsReadOnly(int item)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return item >= 0 && item < kItemTableSize && State().readOnly[item];
}

}  // namespace quorvel::console
