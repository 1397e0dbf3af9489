// The Program Manager stand-in's command reader, its groups file and the
// commands' effect on its groups.
#include "quorvel/shell/progman.h"
#include "quorvel/core/hex.h"

#include <algorithm>
#include <charconv>

namespace quorvel::shell {
namespace {

// Reads command texts, carries them out on a ProgmanState, and turns the groups into file text and
// back. ParseProgmanCommands yields commands that ApplyProgmanCommand takes one at a time, in
// order, because creategroup and showgroup choose the group that replaceitem and additem then work
// on. That choice and the replace position live in the state but not in the file, so a state read
// back has no current group until a command sets one. Both readers take a text whole or not at
// all.
bool NameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Folds ASCII letters and leaves other bytes alone, so accented letters match in the same case
// only.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Program Manager compares group names and item titles without case.
bool SameName(std::string_view a, std::string_view b)
{
    // Sizes are compared first because this form of std::equal reads as many characters of b as a
    // has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

int FindGroup(const ProgmanState& s, std::string_view name)
{
    for (std::size_t i = 0; i < s.groups.size(); ++i)
        if (SameName(s.groups[i].name, name)) return int(i);
    return -1;
}

// The whole text must be a number: "12" and "-1" read, while "", "+3", " 3", "12x" and a value too
// large for int do not.
bool ParseInt(std::string_view t, int& out)
{
    if (t.empty()) return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// Reads "(arg,arg,...)" from t at i, leaving i past the ")".
bool ReadArguments(std::string_view t, std::size_t& i, std::vector<std::string>& args)
{
    if (i >= t.size() || t[i] != '(') return false;
    ++i;
    // "()" is no arguments, while "(\"\")" is one empty argument.
    if (i < t.size() && t[i] == ')') {
        ++i;
        return true;
    }
    std::string arg;
    bool quoted = false;
    // The text (a,"b,c") gives a and b,c: the comma inside quotes is kept as text. Quotes may open
    // or close in mid-argument, so a"b"c reads as abc.
    while (i < t.size()) {
        char c = t[i++];
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                arg += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            args.push_back(std::move(arg));
            arg.clear();
        } else if (c == ')') {
            args.push_back(std::move(arg));
            return true;
        } else if (c == '(' || c == '[' || c == ']') {
            // Outside quotes these can't be text, so a command with its ")" left out fails here
            // and doesn't swallow the next one.
            return false;
        } else {
            arg += c;
        }
    }
    return false;  // no closing parenthesis (or an open quote)
}

// The groups file: a header line, then "G" and "I" lines of tab-separated
// fields; '%', tab, CR and LF inside a field are written as %XX.
constexpr std::string_view kHeader = "QUORVEL PROGMAN 1";

std::string Escape(std::string_view t)
{
    std::string out;
    for (char c : t) {
        // '%' is escaped too, or a name holding a literal "%41" would come back as "A".
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            out += '%';
            AppendHex(out, static_cast<std::uint8_t>(c));
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unescape(std::string_view t, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '%') {
            out += t[i];
            continue;
        }
        // Two digits must follow the '%': in "a%4" i is 1 and the size 3, so it is refused.
        if (i + 2 >= t.size()) return false;
        int hi = HexDigit(t[i + 1]), lo = HexDigit(t[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += char(hi << 4 | lo);
        i += 2;
    }
    return true;
}

// Empty fields are kept, so "G", "Main", "" and "0" joined by tabs give four. An empty line gives
// one empty field, which is why callers may read the first unchecked.
std::vector<std::string_view> SplitTabs(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return out;
        start = tab + 1;
    }
}

}  // namespace

// One bad command empties the result, even after good ones, so a caller never carries out half a
// text.
std::vector<ProgmanCommand> ParseProgmanCommands(std::string_view t)
{
    std::vector<ProgmanCommand> out;
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] != '[') return {};
        ++i;
        ProgmanCommand c;
        std::size_t start = i;
        while (i < t.size() && NameChar(t[i])) ++i;
        if (i == start) return {};
        c.name.assign(t.substr(start, i - start));
        if (!ReadArguments(t, i, c.args)) return {};
        // The "]" must come right after the ")"; a blank between them refuses the text.
        if (i >= t.size() || t[i] != ']') return {};
        ++i;
        out.push_back(std::move(c));
    }
    return out;
}

std::string WriteProgmanGroups(const ProgmanState& state)
{
    std::string out(kHeader);
    out += '\n';
    for (const ProgmanGroup& g : state.groups) {
        out += "G\t" + Escape(g.name) + '\t' + Escape(g.file) + '\t' + std::to_string(g.show) + '\n';
        for (const ProgmanItem& it : g.items)
            out += "I\t" + Escape(it.command) + '\t' + Escape(it.title) + '\t' + Escape(it.icon) + '\t' +
                   Escape(it.index) + '\n';
    }
    return out;
}

std::optional<ProgmanState> ReadProgmanGroups(std::string_view bytes)
{
    ProgmanState s;
    std::size_t pos = 0;
    bool first = true;
    while (pos < bytes.size()) {
        std::size_t nl = bytes.find('\n', pos);
        // Each line ends in a newline, the last one too, so a missing one shows a file cut off in
        // mid-line.
        if (nl == std::string_view::npos) return std::nullopt;  // cut short
        std::string_view line = bytes.substr(pos, nl - pos);
        pos = nl + 1;
        if (first) {
            if (line != kHeader) return std::nullopt;
            first = false;
            continue;
        }
        std::vector<std::string_view> f = SplitTabs(line);
        // The field count is exact, and an "I" line needs a "G" line before it, since the item
        // joins the last group read.
        if (f[0] == "G" && f.size() == 4) {
            ProgmanGroup g;
            if (!Unescape(f[1], g.name) || g.name.empty() || !Unescape(f[2], g.file) || !ParseInt(f[3], g.show))
                return std::nullopt;
            s.groups.push_back(std::move(g));
        } else if (f[0] == "I" && f.size() == 5 && !s.groups.empty()) {
            ProgmanItem it;
            if (!Unescape(f[1], it.command) || !Unescape(f[2], it.title) || !Unescape(f[3], it.icon) ||
                !Unescape(f[4], it.index))
                return std::nullopt;
            s.groups.back().items.push_back(std::move(it));
        } else {
            return std::nullopt;
        }
    }
    if (first) return std::nullopt;  // not even the header
    return s;
}

// In each branch the refusals come before the first change, which is what keeps the state whole on
// false. Command names match without case.
bool ApplyProgmanCommand(ProgmanState& s, const ProgmanCommand& c, const PathCheck& usablePath)
{
    const auto& a = c.args;
    const std::size_t n = a.size();
    if (SameName(c.name, "creategroup")) {
        if (n < 1 || n > 2 || a[0].empty()) return false;
        std::string file = n == 2 ? a[1] : std::string();
        if (!file.empty() && usablePath && !usablePath(file)) return false;
        int g = FindGroup(s, a[0]);
        if (g < 0) {
            s.groups.push_back(ProgmanGroup{a[0], file, 0, {}});
            g = int(s.groups.size() - 1);
        } else if (!file.empty()) {
            // Creating a group that exists makes it current and keeps its items and the name's
            // first spelling. Its file changes only when the command names one.
            s.groups[std::size_t(g)].file = file;
        }
        s.current = g;
        s.replaceAt.reset();
        return true;
    }
    if (SameName(c.name, "deletegroup")) {
        if (n < 1 || n > 2) return false;
        int g = FindGroup(s, a[0]);
        if (g < 0) return false;
        s.groups.erase(s.groups.begin() + g);
        // Groups after the erased one move down by one: with current at 2, deleting group 0 makes
        // it 1. Deleting the current group leaves none, and additem is refused until another is
        // chosen.
        if (s.current == g)
            s.current = -1;
        else if (s.current > g)
            --s.current;
        s.replaceAt.reset();
        return true;
    }
    if (SameName(c.name, "showgroup")) {
        int show = 0;
        if (n != 2 || !ParseInt(a[1], show) || show < 1 || show > 8) return false;
        int g = FindGroup(s, a[0]);
        if (g < 0) return false;
        s.groups[std::size_t(g)].show = show;
        s.current = g;
        // The position belongs to the group that was current, so it is dropped on a change of
        // group.
        s.replaceAt.reset();
        return true;
    }
    if (SameName(c.name, "replaceitem")) {
        if (n != 1 || s.current < 0) return false;
        auto& items = s.groups[std::size_t(s.current)].items;
        auto it =
            std::find_if(items.begin(), items.end(), [&](const ProgmanItem& i) { return SameName(i.title, a[0]); });
        if (it == items.end()) return false;
        // With items A, B, C, replacing B stores 1 and leaves A, C; the next additem of D inserts
        // at 1 and gives A, D, C.
        s.replaceAt = std::size_t(it - items.begin());
        items.erase(it);
        return true;
    }
    if (SameName(c.name, "additem")) {
        // command line, then title, icon path, icon index and the placement fields Program Manager takes.
        if (n < 1 || n > 10 || s.current < 0) return false;
        // Missing fields become empty texts; arguments past the fourth are accepted but not kept.
        ProgmanItem item{a[0], n > 1 ? a[1] : "", n > 2 ? a[2] : "", n > 3 ? a[3] : ""};
        auto& items = s.groups[std::size_t(s.current)].items;
        std::size_t at = std::min(s.replaceAt.value_or(items.size()), items.size());
        items.insert(items.begin() + std::ptrdiff_t(at), std::move(item));
        // One replaceitem places one item; the next additem goes to the end again.
        s.replaceAt.reset();
        return true;
    }
    // Accepted with at most one argument, and the groups stay as they are.
    if (SameName(c.name, "exitprogman")) return n <= 1;
    return false;
}

}  // namespace quorvel::shell
