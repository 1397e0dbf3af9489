// The string table and its language rule.

#include "quorvel/addressbook/ombrel_strings.h"

namespace quorvel::addressbook {

// The table is loaded on the first call and kept until the program ends, so the reference stays
// valid.
const strings::Table& OmbrelStrings()
{
    static const strings::Table shipped = [] {
        strings::Table t;
        t.LoadBeside(reinterpret_cast<const void*>(&OmbrelStrings), "ombrel.str");
        return t;
    }();
    return shipped;
}

std::string LoadLocalizedString(const strings::Table& table, unsigned id, int languageIndex)
{
    if (languageIndex < 0 || languageIndex >= kLanguageCount) languageIndex = 0;
    // A text missing in the chosen language falls back to the bare id, which is language 0.
    if (auto text = table.Find(id + kLanguageStride * static_cast<unsigned>(languageIndex))) return *text;
    return table.Get(id);
}

// Replaces each %s; arg itself is not searched again, and any other % is copied as it stands.
std::string FormatText(std::string_view text, std::string_view arg)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            out.append(arg);
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace quorvel::addressbook
