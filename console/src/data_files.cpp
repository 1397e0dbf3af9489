// Finding the console's data files, and the field and line splitting their readers share.
#include "settings_private.h"
#include "quorvel/console/services.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/ui/services.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

namespace quorvel::console::detail {

namespace {

// More than any of the data files holds: a device that reads without end stops here.
constexpr std::uint64_t kMostDataBytes = std::uint64_t(16) << 20;

}  // namespace

// Tries the name as it stands against the current folder first, then the program's folder. text
// and used are written only on success; a file that exists but cannot be read adds its error to
// problems, and the search goes on to the next place.
bool ReadDataFile(const std::string& name, std::string& text, std::string* used, std::string* problems)
{
    std::error_code ec;
    const std::string here = std::filesystem::absolute(name, ec).string();
    // ec is tested here, before exists reuses it: when no absolute path can be formed, the plain
    // name is tried instead.
    for (const std::string& path : {ec ? name : here, ProgramFolder() + "/" + name}) {
        // A file that is not there is looked for in the next place without a word.
        if (!std::filesystem::exists(path, ec)) continue;
        std::string error;
        if (std::optional<std::string> bytes = file::ReadHostFile(path, &error, kMostDataBytes)) {
            text = std::move(*bytes);
            if (used) *used = path;
            return true;
        }
        if (problems) *problems += (problems->empty() ? "" : "\n") + error;
    }
    return false;
}

bool ReadDataFileOrSay(const std::string& name, const std::string& missing, std::string& text, std::string& used)
{
    std::string problems;
    if (ReadDataFile(name, text, &used, &problems)) return true;
    // A file found in neither place leaves problems empty, so the box then shows the caller's text
    // alone.
    DataFileBox(missing + (problems.empty() ? "" : "\n" + problems), false);
    return false;
}

// Returns an empty string for an acceptable text, otherwise a description of the first line that
// breaks the rules. Blank lines are skipped but still counted, so the number given matches what an
// editor shows.
std::string DataFileProblem(const std::string& text, DataFile which)
{
    const std::vector<std::string> lines = Lines(text);
    size_t last = lines.size();
    while (last > 0 && lines[last - 1].empty()) --last;
    bool section = false;
    for (size_t i = 0; i < last; ++i) {
        const std::string& line = lines[i];
        if (line.empty()) continue;
        // For "12:" the first non-digit is at index 2, which is size() - 1, so it is a header; a
        // bare "12" has no such character and is not.
        const bool header = which == DataFile::Resource && line.size() >= 2 &&
                            line.find_first_not_of("0123456789") == line.size() - 1 &&
                            std::string_view(".:;").find(line.back()) != std::string_view::npos;
        section = section || header;
        if (header || line.back() == ',') continue;
        const std::string where = "line " + std::to_string(i + 1);
        // The last of several lines, cut where the file ends.
        if (i > 0 && i + 1 == last) return where + " does not end in a comma: the file is cut short";
        return where + (which == DataFile::Resource ? " is neither a section's number nor a list ending in a comma"
                                                    : " does not end in a comma");
    }
    if (which == DataFile::Resource && !section) return "it holds no section";
    return {};
}

void DataFileBox(const std::string& text, bool once)
{
    static std::mutex lock;
    static std::set<std::string> told;
    if (once) {
        // The lock covers just the check of the set and is released before the box opens, so other
        // threads need not wait for the user.
        std::lock_guard<std::mutex> g(lock);
        if (!told.insert(text).second) return;
    }
    ui::AfxMessageBox(QString::fromStdString(text), ui::MB_OK);
}

// Only text closed by a comma becomes a field: "a,b," gives "a" and "b" and clears trailing, while
// "a,b" gives just "a" and sets it.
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

// A closing newline adds no empty line: "a\r\n\nb\n" gives "a", "" and "b".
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

// Stops at the first character that is not a digit, so "-12x" gives -12, and text without leading
// digits gives 0.
int AtoI(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    long long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i++] - '0');
        // Clamping after each digit keeps v from overflowing however long the number is; a
        // negative one may reach 2147483648, so the result can be the lowest int.
        if (v > 0x7fffffffLL) v = 0x7fffffffLL + (neg ? 1 : 0);
    }
    return static_cast<int>(neg ? -v : v);
}

}  // namespace quorvel::console::detail
