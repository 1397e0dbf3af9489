// Command words through a table, as the command-line hosts take them: an
// entry gives its word, the words after it as the usage shows them, how many
// it takes and what runs it, and the usage is printed from the table. A
// host's shell splits each line it reads into words first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::commands {

// Any number of words.
inline constexpr std::size_t kAny = ~std::size_t(0);

// One command word; `run` is the host's own (a function, or a record of one).
template <class Run>
struct Entry {
    const char* name;
    const char* usage;  // the words after the name, "" for none
    std::size_t minimum, maximum;
    Run run;
};

// The entry of `word`; null when there is none.
template <class Run, std::size_t N>
const Entry<Run>* Find(const Entry<Run> (&table)[N], std::string_view word)
{
    for (const Entry<Run>& e : table)
        if (word == e.name) return &e;
    return nullptr;
}

// The entry of `word` that takes `given` words after it; null when there is none.
template <class Run, std::size_t N>
const Entry<Run>* Find(const Entry<Run> (&table)[N], std::string_view word, std::size_t given)
{
    const Entry<Run>* e = Find(table, word);
    return e && given >= e->minimum && given <= e->maximum ? e : nullptr;
}

// The refusal of `given` words after an entry's word, the same in every host:
// "print takes 2 words, not 1: print PRINTER FILE" ("1 word", "0 to 1 words",
// "1 or more words").
template <class Run>
std::string WrongCount(const Entry<Run>& e, std::size_t given)
{
    const std::string n = std::to_string(e.minimum);
    const std::string takes = e.maximum == kAny        ? n + " or more words"
                              : e.maximum == e.minimum ? n + (e.minimum == 1 ? " word" : " words")
                                                       : n + " to " + std::to_string(e.maximum) + " words";
    return std::string(e.name) + " takes " + takes + ", not " + std::to_string(given) + ": " + e.name +
           (*e.usage ? " " : "") + e.usage;
}

// The usage's lines: "  NAME WORDS\n" for every entry.
template <class Run, std::size_t N>
std::string UsageLines(const Entry<Run> (&table)[N])
{
    std::string text;
    for (const Entry<Run>& e : table) text += std::string("  ") + e.name + (*e.usage ? " " : "") + e.usage + "\n";
    return text;
}

// Splits a shell's line into words: blanks separate, '...' and "..." group.
inline std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> out;
    std::string cur;
    bool have = false;
    char quote = 0;
    for (char c : line) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                cur += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            have = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (have || !cur.empty()) out.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur += c;
        }
    }
    if (have || !cur.empty()) out.push_back(cur);
    return out;
}

}  // namespace quorvel::commands
