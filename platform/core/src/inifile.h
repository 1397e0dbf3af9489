// The line form of an INI file (private to the profiles, the locale facts and
// the INI fuzz target). Every line is kept as read so a rewrite changes only
// what a call changed.
#pragma once

#include <string>
#include <vector>

namespace quorvel::core_private {

struct IniLine {
    enum Kind { Blank, Comment, Section, Key, Other, Bad } kind = Blank;
    std::string raw;      // without its line ending
    std::string name;     // section or key, trimmed
    std::string value;    // key's text after '=', trimmed
    bool header = false;  // starts with '[': ends the section before it, good or bad
};

class IniFile {
public:
    // Faults go to errors as "<where>:<line>: message".
    void Parse(const std::string& text, const std::string& where, std::vector<std::string>& errors);
    std::string Text() const;

    std::vector<std::string> SectionNames() const;
    bool HasSection(const std::string& section) const;
    // Key lines of the first section of that name (null when absent).
    std::vector<const IniLine*> Keys(const std::string& section) const;
    // Key and other lines of the section, trimmed, for whole-section reads.
    std::vector<std::string> SectionLines(const std::string& section) const;
    const IniLine* Find(const std::string& section, const std::string& key) const;

    // Edits; each answers whether anything changed.
    bool Set(const std::string& section, const std::string& key, const std::string& value);
    bool DeleteKey(const std::string& section, const std::string& key);
    bool DeleteSection(const std::string& section);
    bool ReplaceSection(const std::string& section, const std::vector<std::string>& lines);

    // A value as a read answers it: one pair of enclosing quotes removed.
    static std::string Unquote(const std::string& v);

private:
    // [first, end) of the first section of that name: first is the header.
    bool Range(const std::string& section, std::size_t& first, std::size_t& end) const;
    std::size_t InsertPoint(std::size_t first, std::size_t end) const;
    static IniLine Classify(const std::string& raw);

    std::vector<IniLine> lines_;
    bool crlf_ = true;
    bool finalNewline_ = true;
};

}  // namespace quorvel::core_private
