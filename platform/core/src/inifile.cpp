/*
 * Reads INI text into a list of classified lines, answers lookups on it and edits it in place.
 * Parse fills the list through Classify, and Text joins the raw lines again. Lookups and edits
 * first ask Range for the first section of a name, matched without regard to case, so a later
 * section with the same name is out of their reach. Edits build new lines with Classify too, which
 * keeps a line's raw text and its parsed parts in step.
 */
#include "inifile.h"

#include "quorvel/core/path.h"

namespace quorvel::core_private {
namespace {

// Strips spaces and tabs only, so a carriage return or a zero byte inside the line stays. A line
// of nothing but blanks gives an empty string.
std::string Trim(const std::string& s)
{
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

// The order of the tests decides the kind: a zero byte makes the line Bad whatever else it holds,
// and a ';' or '[' in front wins over any '='. The first '=' splits a key line, so "a = b=c" gives
// the name "a" and the value "b=c".
IniLine IniFile::Classify(const std::string& raw)
{
    IniLine l;
    l.raw = raw;
    std::string t = Trim(raw);
    // Set before the kind is chosen, so a "[name" without its bracket is Bad and still ends the
    // section above it in Range.
    l.header = !t.empty() && t[0] == '[';
    if (raw.find('\0') != std::string::npos) {
        l.kind = IniLine::Bad;
    } else if (t.empty()) {
        l.kind = IniLine::Blank;
    } else if (t[0] == ';') {
        l.kind = IniLine::Comment;
    } else if (t[0] == '[') {
        std::size_t close = t.find(']');
        if (close == std::string::npos) {
            l.kind = IniLine::Bad;
        } else {
            l.kind = IniLine::Section;
            // Text after the bracket is not part of the name: "[ A ] x" is section "A", and raw
            // keeps the rest.
            l.name = Trim(t.substr(1, close - 1));
        }
    } else if (std::size_t eq = t.find('='); eq != std::string::npos) {
        l.kind = IniLine::Key;
        l.name = Trim(t.substr(0, eq));
        l.value = Trim(t.substr(eq + 1));
    } else {
        l.kind = IniLine::Other;
        l.name = t;
    }
    return l;
}

// Replaces the lines held so far but appends to errors without clearing it. A Bad line is reported
// and still kept, so Text writes it back.
void IniFile::Parse(const std::string& text, const std::string& where, std::vector<std::string>& errors)
{
    lines_.clear();
    crlf_ = true;
    finalNewline_ = true;
    if (text.empty()) return;
    std::size_t firstNl = text.find('\n');
    // The first line end decides for the whole file, so Text writes a mixed file in one style.
    // Text without a line end counts as CRLF.
    crlf_ = firstNl == std::string::npos ? true : (firstNl > 0 && text[firstNl - 1] == '\r');
    finalNewline_ = text.back() == '\n';
    std::size_t start = 0;
    int no = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string raw = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        while (!raw.empty() && raw.back() == '\r') raw.pop_back();
        ++no;
        IniLine l = Classify(raw);
        if (l.kind == IniLine::Bad) {
            errors.push_back(
                where + ":" + std::to_string(no) + ": " +
                (raw.find('\0') != std::string::npos ? "zero byte in line" : "section name without closing bracket"));
        }
        lines_.push_back(std::move(l));
        if (nl == std::string::npos) break;
        // Text that ends in a newline stops the loop here, so "a\n" is one line and not a line and
        // an empty one; finalNewline_ remembers the difference.
        start = nl + 1;
    }
}

std::string IniFile::Text() const
{
    std::string out;
    const char* eol = crlf_ ? "\r\n" : "\n";
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i].raw;
        if (i + 1 < lines_.size() || finalNewline_) out += eol;
    }
    return out;
}

// The indexes answered hold only until lines_ is next changed. On false, first and end are left
// unset.
bool IniFile::Range(const std::string& section, std::size_t& first, std::size_t& end) const
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == IniLine::Section && path::EqualNoCase(lines_[i].name, section)) {
            first = i;
            end = i + 1;
            // A bad header also ends the section, so the lines after it are
            // not read as this section's.
            while (end < lines_.size() && !lines_[end].header) ++end;
            return true;
        }
    }
    return false;
}

std::vector<std::string> IniFile::SectionNames() const
{
    std::vector<std::string> out;
    for (const IniLine& l : lines_) {
        if (l.kind != IniLine::Section) continue;
        bool seen = false;
        for (const std::string& s : out) seen = seen || path::EqualNoCase(s, l.name);
        if (!seen) out.push_back(l.name);
    }
    return out;
}

bool IniFile::HasSection(const std::string& section) const
{
    std::size_t a, b;
    return Range(section, a, b);
}

// The pointers lead into lines_, so the next Parse or edit may leave them dangling. Of keys that
// differ only in case or are repeated, the first one wins, and Find follows that.
std::vector<const IniLine*> IniFile::Keys(const std::string& section) const
{
    std::vector<const IniLine*> out;
    std::size_t a, b;
    if (!Range(section, a, b)) return out;
    for (std::size_t i = a + 1; i < b; ++i) {
        if (lines_[i].kind != IniLine::Key) continue;
        bool seen = false;
        for (const IniLine* k : out) seen = seen || path::EqualNoCase(k->name, lines_[i].name);
        if (!seen) out.push_back(&lines_[i]);
    }
    return out;
}

// Comments, blank and Bad lines are left out. Repeated keys are all kept, unlike in Keys, and "a =
// 1" comes out as "a=1".
std::vector<std::string> IniFile::SectionLines(const std::string& section) const
{
    std::vector<std::string> out;
    std::size_t a, b;
    if (!Range(section, a, b)) return out;
    for (std::size_t i = a + 1; i < b; ++i) {
        const IniLine& l = lines_[i];
        if (l.kind == IniLine::Key)
            out.push_back(l.name + "=" + l.value);
        else if (l.kind == IniLine::Other)
            out.push_back(l.name);
    }
    return out;
}

const IniLine* IniFile::Find(const std::string& section, const std::string& key) const
{
    for (const IniLine* k : Keys(section))
        if (path::EqualNoCase(k->name, key)) return k;
    return nullptr;
}

// Both ends must be the same quote character and two of them must be there: a lone quote stays,
// and "" becomes empty.
std::string IniFile::Unquote(const std::string& v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Steps back over the blank lines at the section's end, so new text joins the section and the gap
// before the next header stays. With the header at 0, a key at 1, a blank at 2 and the next header
// at 3, the answer is 2. It never goes above the line after the header.
std::size_t IniFile::InsertPoint(std::size_t first, std::size_t end) const
{
    std::size_t at = end;
    while (at > first + 1 && lines_[at - 1].kind == IniLine::Blank) --at;
    return at;
}

// Changes the first matching key, the one Find answers, or adds the key at the section's end, or
// adds the section at the file's end.
bool IniFile::Set(const std::string& section, const std::string& key, const std::string& value)
{
    std::size_t a, b;
    if (!Range(section, a, b)) {
        if (!lines_.empty() && lines_.back().kind != IniLine::Blank) lines_.push_back(Classify(""));
        lines_.push_back(Classify("[" + section + "]"));
        lines_.push_back(Classify(key + "=" + value));
        // The added lines end with a newline even when the text read had none.
        finalNewline_ = true;
        return true;
    }
    for (std::size_t i = a + 1; i < b; ++i) {
        IniLine& l = lines_[i];
        if (l.kind == IniLine::Key && path::EqualNoCase(l.name, key)) {
            // Unchanged means the same spelling too: "a = 1" set to 1 is rewritten as "a=1" and
            // counts as a change.
            if (l.value == value && l.raw == l.name + "=" + value) return false;
            l = Classify(l.name + "=" + value);
            return true;
        }
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(InsertPoint(a, b)), Classify(key + "=" + value));
    return true;
}

// Removes every repeat of the key; were one left, Find would answer it next.
bool IniFile::DeleteKey(const std::string& section, const std::string& key)
{
    std::size_t a, b;
    if (!Range(section, a, b)) return false;
    bool changed = false;
    // Runs backwards, so an erase moves only lines already looked at. The test comes before the
    // decrement, so the last index visited is a + 1 and the header is never touched.
    for (std::size_t i = b; i-- > a + 1;) {
        if (lines_[i].kind == IniLine::Key && path::EqualNoCase(lines_[i].name, key)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            changed = true;
        }
    }
    return changed;
}

// Takes the header and everything up to the next one, comments and blank lines included. A later
// section of the same name then becomes the first, and reads find it.
bool IniFile::DeleteSection(const std::string& section)
{
    std::size_t a, b;
    if (!Range(section, a, b)) return false;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(a), lines_.begin() + static_cast<std::ptrdiff_t>(b));
    return true;
}

// Puts body in place of all the section's lines, comments too, but keeps the header as spelled and
// the blank lines at the end. It answers true even when the new lines equal the old.
bool IniFile::ReplaceSection(const std::string& section, const std::vector<std::string>& body)
{
    std::size_t a, b;
    std::vector<IniLine> fresh;
    for (const std::string& s : body) fresh.push_back(Classify(s));
    if (!Range(section, a, b)) {
        if (!lines_.empty() && lines_.back().kind != IniLine::Blank) lines_.push_back(Classify(""));
        lines_.push_back(Classify("[" + section + "]"));
        lines_.insert(lines_.end(), fresh.begin(), fresh.end());
        finalNewline_ = true;
        return true;
    }
    std::size_t stop = InsertPoint(a, b);
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(a + 1),
                 lines_.begin() + static_cast<std::ptrdiff_t>(stop));
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(a + 1), fresh.begin(), fresh.end());
    return true;
}

}  // namespace quorvel::core_private
