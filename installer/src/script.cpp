/*
 * Turns the text of a setup script into one packed block of NUL-ended lines and answers lookups by
 * walking that block. ReadScript loads and checks a file, ParseScriptBytes runs its bytes through
 * Filter, and ScriptSlot owns the resulting scripts. A lookup goes from FindScriptSection to a
 * line pointer, which the key and field functions read and NextScriptLine advances to the
 * section's end. These pointers point into the script's own bytes, so they die with it. The buffer
 * lookups clear the last error first, so false without ERROR_INSUFFICIENT_BUFFER means not found
 * rather than too long.
 */
#include "script.h"

#include "paths.h"

#include "quorvel/core/wholefile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

namespace quorvel::installer {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// One line of the block as a view (up to its NUL).
std::string_view LineOf(const char* line) { return {line, std::strlen(line)}; }

// Empties the buffer so that a caller who ignores the result reads no stale or cut-off text.
bool Fail(char* out, size_t capacity)
{
    if (out && capacity) out[0] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
}

// Copies text into out when it fits with its NUL.
bool Put(std::string_view text, char* out, size_t capacity)
{
    // The NUL needs room too: a text of 4 characters takes a capacity of 5.
    if (!out || text.size() + 1 > capacity) return Fail(out, capacity);
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    return true;
}

std::string_view TrimBlanksAndQuotes(std::string_view t)
{
    while (!t.empty() && (Blank(t.front()) || t.front() == '"')) t.remove_prefix(1);
    while (!t.empty() && (Blank(t.back()) || t.back() == '"')) t.remove_suffix(1);
    return t;
}

// A field's text: quote characters dropped, blanks and quotes trimmed.
std::string CopyField(std::string_view t)
{
    // Quotes go first, so blanks they held at either end are trimmed as well: the field " a b " in
    // quotes becomes a b, with just the inner blank kept.
    std::string f;
    for (char c : t)
        if (c != '"') f.push_back(c);
    return std::string(TrimBlanksAndQuotes(f));
}

// The filter of the reader: quotes keep blanks, ';' starts a comment
// (inside quotes too), carriage returns vanish, blank lines and comment lines
// merge into nothing, and a header line gets a NUL of its own in front.
class Filter {
public:
    explicit Filter(std::vector<char>& out) : out_(out) {}

    void Feed(char c)
    {
        if (c == 0) {  // a NUL would split the block's lines: drop it
            if (state_ == State::kComment) state_ = State::kLine;
            return;
        }
        // Example: the lines [a], k = "x y" ; note and [b] are packed as [a] NUL k="x y" NUL NUL
        // [b], and Finish adds its closing bytes.
        switch (state_) {
            case State::kBetween:
                if (Blank(c) || c == '\r' || c == '\n') return;
                // The previous line gets its NUL when the next one starts, not at its own line
                // break, which is why blank lines and comment lines leave nothing behind.
                if (started_ && c != ';') out_.push_back(0);
                // This second NUL reads as an empty line, and NextScriptLine takes it as the end
                // of the section.
                if (started_ && c == '[') out_.push_back(0);
                if (c != ';') started_ = true;
                // An unclosed quote ends with its line and does not change how the next one is
                // filtered.
                quoted_ = false;
                state_ = State::kLine;
                [[fallthrough]];
            case State::kLine:
                if (c == '\n') {
                    state_ = State::kBetween;
                } else if (c == '\r') {
                } else if (Blank(c)) {
                    // Blanks outside quotes vanish even in the middle of a text, so a header [My
                    // Part] is stored as [MyPart] and has to be looked up under that name.
                    if (quoted_) out_.push_back(c);
                } else if (c == ';') {
                    state_ = State::kComment;
                } else {
                    if (c == '"') quoted_ = !quoted_;
                    out_.push_back(c);
                }
                return;
            case State::kComment:
                // A carriage return leads back to kLine so that the line feed after it closes the
                // line there.
                if (c == '\n')
                    state_ = State::kBetween;
                else if (c == '\r' || c == kScriptEnd)
                    state_ = State::kLine;
                return;
        }
    }

    // The closing NUL NUL 0x1A also ends a last line without a break.
    void Finish()
    {
        // The first NUL ends the last line and the second ends its section, the same pattern as
        // before a header, so the walkers need no special case for the last section.
        out_.push_back(0);
        out_.push_back(0);
        out_.push_back(kScriptEnd);
        out_.push_back(0);  // guard
    }

private:
    enum class State { kBetween, kLine, kComment };
    std::vector<char>& out_;
    State state_ = State::kBetween;
    bool started_ = false;  // no NUL in front of the first line
    bool quoted_ = false;
};

// Walks to the line after `line`, skipping the extra NULs between sections;
// null at the end of the script.
const char* NextAnyLine(const char* line)
{
    // Unlike NextScriptLine this crosses section borders, which FindScriptSection needs to get
    // from header to header.
    const char* p = line + std::strlen(line) + 1;
    while (*p == 0) ++p;  // the block ends with 0x1A, so this stops
    return *p == kScriptEnd ? nullptr : p;
}

}  // namespace

// The bytes must be in the form Filter::Finish leaves: the walkers rely on the closing 0x1A to
// stop, and bytes() cuts off the guard.
InstallScript::InstallScript(std::vector<char> bytes) : bytes_(std::move(bytes)) {}

bool FoldEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!FoldEqual(a[i], b[i])) return false;
    return true;
}

ParseResult ParseScriptBytes(std::string_view file)
{
    ParseResult r;
    if (file.empty()) {
        r.status = ParseStatus::kEmpty;
        return r;
    }
    if (file.size() > kMaxScriptBytes) {
        r.status = ParseStatus::kTooLarge;
        return r;
    }
    // Filtering and creating the script both allocate; a failure in either becomes a status, and
    // the result then holds no script.
    try {
        std::vector<char> out;
        // Room for the text, a NUL per header and the closing bytes.
        out.reserve(file.size() * 2 + 4);
        Filter f(out);
        for (char c : file) f.Feed(c);
        f.Finish();
        r.script = std::make_unique<InstallScript>(std::move(out));
        r.status = ParseStatus::kOk;
    } catch (const std::bad_alloc&) {
        r.status = ParseStatus::kNoMemory;
    }
    return r;
}

// Looks at raw bytes, before any filtering, so a header counts here when just blanks or carriage
// returns precede its bracket on the line. Bytes from 0x20 up pass, which lets any 8-bit code page
// through.
std::string ScriptFault(std::string_view file)
{
    bool header = false, lineStart = true;
    for (size_t i = 0; i < file.size(); ++i) {
        const auto c = static_cast<unsigned char>(file[i]);
        // Text holds blanks and line ends; a NUL the reader drops, 0x1A ends old files.
        if (c < 0x20 && c != 0 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != 0x1A) {
            char at[96];
            std::snprintf(at, sizeof at, "no text: a byte 0x%02X at offset %zu", c, i);
            return at;
        }
        if (lineStart && c == '[') header = true;
        if (c == '\n')
            lineStart = true;
        else if (!Blank(static_cast<char>(c)) && c != '\r')
            lineStart = false;
    }
    return header ? std::string() : "no [section] line in it: no setup script";
}

ParseResult ReadScript(const std::string& path)
{
    ParseResult r;
    std::string error;
    std::optional<std::string> bytes = quorvel::file::ReadWindowsFile(path, &error, kTextFileLimit);
    if (!bytes) {
        // The reader gives no bytes in either case; whether the path exists tells a failed read
        // from a missing file.
        r.status = Exists(path) ? ParseStatus::kReadError : ParseStatus::kCannotOpen;
        r.cause = quorvel::file::CauseAfter(error, path);
        return r;
    }
    // ParseScriptBytes tests for empty and too large as well, but sets no cause; testing here
    // supplies the text for the message.
    if (bytes->empty()) {
        r.status = ParseStatus::kEmpty;
        r.cause = "the file is empty";
        return r;
    }
    if (bytes->size() > kMaxScriptBytes) {
        r.status = ParseStatus::kTooLarge;
        r.cause = "larger than the " + std::to_string(kMaxScriptBytes) + " bytes a setup script holds";
        return r;
    }
    if (std::string fault = ScriptFault(*bytes); !fault.empty()) {
        r.status = ParseStatus::kNotScript;
        r.cause = fault;
        return r;
    }
    r = ParseScriptBytes(*bytes);
    if (r.status == ParseStatus::kNoMemory) r.cause = "not enough memory";
    return r;
}

ParseStatus ScriptSlot::LoadScript(const char* path, const InstallScript** loaded, std::string* cause)
{
    if (loaded) *loaded = nullptr;
    ParseResult r = ReadScript(path ? path : "");
    if (cause) *cause = r.cause;
    if (r.status != ParseStatus::kOk) return r.status;
    // The raw pointer is taken before the move and stays valid after it, since moving a unique_ptr
    // does not move the script itself.
    const InstallScript* s = r.script.get();
    // A script loaded while the slot is taken goes to others_: it stays owned here until
    // FreeScript gets its pointer, and current() does not change.
    if (!current_)
        current_ = std::move(r.script);
    else
        others_.push_back(std::move(r.script));
    if (loaded) *loaded = s;
    return ParseStatus::kOk;
}

void ScriptSlot::FreeScript(const InstallScript* script)
{
    // Freeing the current script does not promote one from others_; the slot stays empty until the
    // next LoadScript or Set. A pointer found in neither place is ignored.
    if (!script || script == current_.get()) {
        current_.reset();
        return;
    }
    std::erase_if(others_, [script](const auto& s) { return s.get() == script; });
}

const char* FindScriptSection(const InstallScript* script, std::string_view name)
{
    if (!script) return nullptr;
    // A file of nothing but comments and blank lines packs to a block that starts with a NUL;
    // NextAnyLine then runs into the end marker and gives null.
    const char* line = *script->data() ? script->data() : NextAnyLine(script->data());
    for (; line; line = NextAnyLine(line)) {
        if (line[0] != '[') continue;
        std::string_view l = LineOf(line + 1);
        // The bracket must follow the name directly, so looking for ab does not stop at [abc].
        // Text after the bracket is ignored.
        if (l.size() <= name.size() || l[name.size()] != ']' || !FoldEqual(l.substr(0, name.size()), name)) continue;
        const char* p = line + std::strlen(line) + 1;
        while (*p == 0) ++p;
        // A section without lines gives null just like a missing one, and the search ends at the
        // first header of that name, so a later duplicate is not tried.
        if (*p == '[' || *p == kScriptEnd) return nullptr;
        return p;
    }
    return nullptr;
}

const char* NextScriptLine(const char* line)
{
    if (!line) return nullptr;
    const char* p = line + std::strlen(line) + 1;
    return *p == 0 || *p == kScriptEnd ? nullptr : p;
}

int CountScriptLines(const char* firstLine)
{
    int n = 0;
    for (const char* l = firstLine; l; l = NextScriptLine(l)) ++n;
    return n;
}

bool HasUnquotedSeparator(std::string_view text)
{
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '=' || c == ','))
            return true;
    }
    return false;
}

// Compares up to n characters, but the end of either text counts as a match: ab and abcdef match
// for n = 6, and an empty text matches anything.
bool PrefixMatchNoCase(std::string_view a, std::string_view b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (i >= a.size() || i >= b.size()) return true;
        if (!FoldEqual(a[i], b[i])) return false;
    }
    return true;
}

bool GetScriptKeyValue(const char* firstLine, std::string_view key, char* out, size_t capacity)
{
    SetLastError(ERROR_SUCCESS);
    if (out && capacity) out[0] = 0;
    for (const char* l = firstLine; l; l = NextScriptLine(l)) {
        std::string_view line = LineOf(l);
        if (line.size() < key.size() || !FoldEqual(line.substr(0, key.size()), key)) continue;
        std::string_view rest = line.substr(key.size());
        while (!rest.empty() && Blank(rest.front())) rest.remove_prefix(1);
        // Rejects a longer key that merely starts with the wanted one: for Dir, the line Dir2=x
        // leaves 2=x here. The first line that passes decides the result.
        if (rest.empty() || rest.front() != '=') continue;
        rest.remove_prefix(1);
        // A list keeps its quotes, so its parts can still be told apart: "a,b",c comes back
        // unchanged, while "a,b" alone becomes a,b.
        if (HasUnquotedSeparator(rest)) return Put(rest, out, capacity);
        return Put(TrimBlanksAndQuotes(rest), out, capacity);
    }
    return false;
}

// Field 0 is the key before the equals sign, and fields from 1 on are the values. For k="a,b",c
// field 0 is k, field 1 is a,b, field 2 is c, and field 3 gives false.
bool GetScriptField(const char* line, int n, char* out, size_t capacity)
{
    SetLastError(ERROR_SUCCESS);
    if (out && capacity) out[0] = 0;
    if (!line || n < 0) return false;
    std::string_view l = LineOf(line);
    // The first separator, quotes or not.
    size_t first = l.find_first_of("=,");
    if (n == 0) {
        if (first == std::string_view::npos || l[first] != '=') return false;
        return Put(CopyField(l.substr(0, first)), out, capacity);
    }
    size_t pos = 0;
    // Without a key the fields start at the line's first byte, so in a,b field 1 is a. An odd
    // number of quotes before the equals sign means it is quoted text and ends no key.
    if (first != std::string_view::npos && l[first] == '=' && std::count(l.begin(), l.begin() + first, '"') % 2 == 0)
        pos = first + 1;
    bool quoted = false;
    for (int skipped = 0; skipped < n - 1; ++pos) {
        // Running out of text before enough separators means there is no such field. After a
        // trailing separator, as with field 2 of k=a, the field exists and is empty, which gives
        // true.
        if (pos >= l.size()) return false;
        char c = l[pos];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '=' || c == ','))
            ++skipped;
    }
    size_t end = pos;
    quoted = false;
    for (; end < l.size(); ++end) {
        char c = l[end];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '=' || c == ','))
            break;
    }
    return Put(CopyField(l.substr(pos, end - pos)), out, capacity);
}

bool GetScriptDottedValue(const InstallScript* script, std::string_view text, char* out, size_t capacity)
{
    SetLastError(ERROR_SUCCESS);
    if (out && capacity) out[0] = 0;
    // Splitting at the last dot lets section names contain dots: a.b.key looks up key in section
    // a.b.
    size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return false;
    const char* section = FindScriptSection(script, text.substr(0, dot));
    if (!section) return false;
    return GetScriptKeyValue(section, text.substr(dot + 1), out, capacity);
}

bool ScriptKeyValue(const char* firstLine, std::string_view key, std::string& out, size_t limit)
{
    // limit counts the text without its NUL. On failure out becomes empty, because the lookup
    // leaves an empty buffer.
    std::vector<char> buf(limit + 1);
    bool ok = GetScriptKeyValue(firstLine, key, buf.data(), buf.size());
    out = buf.data();
    return ok;
}

bool ScriptField(const char* line, int n, std::string& out, size_t limit)
{
    std::vector<char> buf(limit + 1);
    bool ok = GetScriptField(line, n, buf.data(), buf.size());
    out = buf.data();
    return ok;
}

}  // namespace quorvel::installer
