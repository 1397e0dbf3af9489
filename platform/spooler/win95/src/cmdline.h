// Splits a command line into words: blanks separate, '...' and "..." group.
#pragma once

#include <string>
#include <vector>

// Walks the line once, gathering a word until a blank outside quotes ends it. Quotes may open
// inside a word, so a"b c"d gives ab cd; there are no escapes, and an unclosed quote runs to the
// end.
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
            // Keeps '' as an empty word.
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
