// Resource.dat: each model's pages, excluded choices and read-only items.
#include "quorvel/console/settings.h"

#include "messages.h"
#include "settings_private.h"

namespace quorvel::console {

using namespace detail;

namespace {

// Takes one model's sections out of Resource.dat, stores them in the shared model data and answers
// questions about them. Each of the three readers loads the file text and passes it to
// ReadResourceText, which looks for a header line with the wanted mark and model number and parses
// the lines after it. The queries read the stored tables under the same model mutex and check
// their indexes first. Excluded choices and read-only flags are only ever added here, while a page
// list is replaced as a whole.
bool IsPageEntry(int id)
{
    return (id >= 0 && id <= 84) || id == 999 || id == 10004 || id == 10009 || (id >= 20002 && id <= 20005) ||
           id == 20018 || id == 20020 || id == 20021 || (id >= 30000 && id <= 30002);
}

// Guards AtoI against text that is no number. Leading spaces are allowed, a sign is not, and just
// the first digit is looked at: " 12" and "12x" pass, "-1" and an empty field do not.
bool IsNumber(const std::string& f)
{
    size_t i = 0;
    while (i < f.size() && f[i] == ' ') ++i;
    return i < f.size() && f[i] >= '0' && f[i] <= '9';
}

// The header mark of a line: the first of . : ; and the number before it.
bool Header(const std::string& line, char& mark, int& code)
{
    // The earliest mark in the line decides, so "12:3;4" gives ':' and 12.
    size_t at = line.find_first_of(".:;");
    if (at == std::string::npos) return false;
    mark = line[at];
    code = AtoI(line.substr(0, at));
    return true;
}

char Mark(ResourceSection which)
{
    switch (which) {
        case ResourceSection::Pages: return '.';
        case ResourceSection::ExcludedChoices: return ':';
        case ResourceSection::ReadOnlyItems: return ';';
    }
    return '.';
}

}  // namespace

// The scan runs to the end of the text and does not stop at the first match. If a model has two
// blocks of one kind, the later page lines overwrite the earlier ones, while exclusions and
// read-only flags add up.
void CPrinterSettings::ReadResourceText(const std::string& text, int model, ResourceSection which)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    ModelData& s = *m_;
    std::vector<std::string> lines = Lines(text);
    const char want = Mark(which);
    size_t at = 0;
    while (at < lines.size()) {
        char mark;
        int code;
        // Mark and number must both match: for model 12 and the page section, "12." opens the
        // block, while "12:" and "13." are stepped over.
        if (!Header(lines[at], mark, code) || mark != want || code != model) {
            ++at;
            continue;
        }
        ++at;
        if (which == ResourceSection::Pages) {
            // Pages go by position: the first line after the header is page 0, the next page 1. A
            // line with no accepted entry still uses up its page and stores an empty list.
            for (int p = 0; p < kPageCount && at < lines.size(); ++p, ++at) {
                std::vector<int> page;
                for (const std::string& f : Fields(lines[at])) {
                    if (!IsNumber(f)) continue;
                    int id = AtoI(f);
                    // Refused ids leave no gap, so the position given to GetPageItem counts
                    // accepted entries, not fields of the line.
                    if (IsPageEntry(id) && page.size() < kPageMax) page.push_back(id);
                }
                s.pages[p] = page;
            }
        } else if (which == ResourceSection::ExcludedChoices) {
            while (at < lines.size()) {
                const std::string& line = lines[at++];
                // The comma is tested first, so a line with both a comma and a semicolon is still
                // data. Without a comma, a semicolon ends the block and anything else is skipped.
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
                    // A choice already marked is passed over, which keeps the item's list free of
                    // duplicates: "5,2,2," adds choice 2 to item 5 once. The table serves
                    // IsChoiceExcluded, the list serves CSettingItem::IsChoiceAllowed, so both
                    // must be filled together.
                    if (c < 0 || c > kMaxChoiceIndex || s.excluded[item][c]) continue;
                    s.excluded[item][c] = true;
                    s.items[item].excluded.push_back(static_cast<std::uint8_t>(c));
                }
            }
        } else {
            // Only the one line right after the header lists read-only items.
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

bool ReadResourceDat(std::string& text)
{
    // Each reader of it says so, as for a missing file.
    std::string used;
    if (!ReadDataFileOrSay("Resource.dat", "Can not open 'Resource.dat'.", text, used)) return false;
    // What the file holds is read; what is wrong with it is said once.
    const std::string problem = DataFileProblem(text, DataFile::Resource);
    if (!problem.empty()) DataFileBox(used + ": " + problem, true);
    return true;
}

}  // namespace

void CPrinterSettings::ReadPageLists()
{
    std::string text;
    if (ReadResourceDat(text)) ReadResourceText(text, GetModelCode(), ResourceSection::Pages);
}

void CPrinterSettings::ReadExcludedChoices()
{
    std::string text;
    if (ReadResourceDat(text)) ReadResourceText(text, GetModelCode(), ResourceSection::ExcludedChoices);
}

void CPrinterSettings::ReadReadOnlyItems()
{
    std::string text;
    if (ReadResourceDat(text)) ReadResourceText(text, GetModelCode(), ResourceSection::ReadOnlyItems);
}

int CPrinterSettings::GetPageItem(int page, int position)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    if (page < 0 || page >= kPageCount || position < 0) return kNoChoice;
    const auto& p = m_->pages[page];
    return position < static_cast<int>(p.size()) ? p[static_cast<size_t>(position)] : kNoChoice;
}

int CPrinterSettings::GetPageLength(int page)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    if (page < 0 || page >= kPageCount) return 0;
    return static_cast<int>(m_->pages[page].size());
}

// An index out of range counts as not excluded. The upper bound is inclusive because the table has
// kMaxChoiceIndex + 1 columns.
BOOL CPrinterSettings::IsChoiceExcluded(int item, int choice)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    if (item < 0 || item >= kItemTableSize || choice < 0 || choice > kMaxChoiceIndex) return FALSE;
    return m_->excluded[item][choice];
}

BOOL CPrinterSettings::IsReadOnly(int item)
{
    std::lock_guard<std::recursive_mutex> g(ModelMutex());
    return item >= 0 && item < kItemTableSize && m_->readOnly[item];
}

}  // namespace quorvel::console
