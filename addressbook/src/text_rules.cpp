// Name rules, folding and cuts, by characters on double-byte code pages.

#include "quorvel/addressbook/text_rules.h"

#include "quorvel/addressbook/records.h"
#include "quorvel/core/codepage.h"
#include "text_private.h"

#include <algorithm>

namespace quorvel::addressbook {

namespace text_private {

// Finds character boundaries from a table of lead bytes for the code page, and on that basis
// checks, folds, compares and cuts names. Only ASCII capitals that are not a character's second
// byte are folded, since second bytes can have the values of ASCII letters. EqualNames builds on
// CompareNames, and JoinName on CutToField; SplitName takes apart the one field into which
// JoinName packs three parts.
const LeadBytes& LeadBytesOf(unsigned codePage)
{
    static const auto build = [](unsigned cp) {
        LeadBytes t{};
        for (int b = 0; b < 256; ++b) t[b] = IsDBCSLeadByteEx(cp, static_cast<BYTE>(b)) != FALSE;
        return t;
    };
    static const LeadBytes none{};
    static const LeadBytes cp932 = build(codepage::kCp932);
    static const LeadBytes cp936 = build(codepage::kCp936);  // 949 and 950 have the same range
    switch (codePage) {
        case codepage::kCp932: return cp932;
        case codepage::kCp936:
        case codepage::kCp949:
        case codepage::kCp950: return cp936;
        // Other code pages count as single-byte: each byte is a character of its own.
        default: return none;
    }
}

}  // namespace text_private

using text_private::LeadBytesOf;

// An empty text passes, so a caller that requires a name must test for that itself.
bool IsValidName(std::string_view text, unsigned codePage)
{
    const auto& lead = LeadBytesOf(codePage);
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (lead[c]) {
            ++i;  // the second byte is part of the character
            continue;
        }
        if (kForbiddenNameChars.find(static_cast<char>(c)) != std::string_view::npos) return false;
    }
    return true;
}

std::string FoldName(std::string_view text, unsigned codePage)
{
    std::string out;
    out.reserve(text.size());
    text_private::ForEachFolded(text, LeadBytesOf(codePage),
                                [&out](unsigned char c) { out.push_back(static_cast<char>(c)); });
    // Folding keeps the length, which lets EqualNames compare sizes first.
    return out;
}

int CompareNames(std::string_view a, std::string_view b, unsigned codePage)
{
    const auto& lead = LeadBytesOf(codePage);
    const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
    const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
    std::size_t i = 0, j = 0;
    // Each side folds by its own character boundaries.
    bool aTrail = false, bTrail = false;
    while (i < a.size() && j < b.size()) {
        unsigned char ca = pa[i], cb = pb[j];
        unsigned char fa = aTrail ? ca : text_private::FoldByte(ca);
        unsigned char fb = bTrail ? cb : text_private::FoldByte(cb);
        // On code page 932 the bytes 83 41 and 83 61 differ, because the second bytes are not
        // folded, while a plain 41 and 61 compare equal.
        if (fa != fb) return fa < fb ? -1 : 1;
        aTrail = !aTrail && lead[ca] && i + 1 < a.size();
        bTrail = !bTrail && lead[cb] && j + 1 < b.size();
        ++i;
        ++j;
    }
    // One text starts with the other, and the longer sorts later: "ab" comes before "ABC".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool EqualNames(std::string_view a, std::string_view b, unsigned codePage)
{
    return a.size() == b.size() && CompareNames(a, b, codePage) == 0;
}

std::string_view CutToField(std::string_view text, std::size_t maxBytes, unsigned codePage)
{
    if (text.size() <= maxBytes) return text;
    const auto& lead = LeadBytesOf(codePage);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t len = lead[static_cast<unsigned char>(text[i])] && i + 1 < text.size() ? 2 : 1;
        // With maxBytes 3 and "ab" followed by a two-byte character, the step at i = 2 would reach
        // 4, so the cut keeps 2 bytes.
        if (i + len > maxBytes) break;
        i += len;
    }
    return text.substr(0, i);
}

NameParts SplitName(std::string_view name)
{
    NameParts parts;
    std::size_t first = name.find(kNameSeparator);
    if (first == std::string_view::npos) {
        parts.first = name;
        // The parts are views into name and live no longer than it does.
        return parts;
    }
    parts.first = name.substr(0, first);
    std::size_t second = name.find(kNameSeparator, first + 1);
    if (second == std::string_view::npos) {
        parts.middle = name.substr(first + 1);
        return parts;
    }
    parts.middle = name.substr(first + 1, second - first - 1);
    // Further separators stay in the last part, as only the first two divide the name.
    parts.last = name.substr(second + 1);
    return parts;
}

std::string JoinName(std::string_view first, std::string_view middle, std::string_view last, unsigned codePage)
{
    // Two bytes are set aside for the separators, which are written even around empty parts.
    // Earlier parts take room first: were kNameMax 50, a first name of 30 bytes would leave 18 for
    // the middle one, and a middle name that fills them leaves the last empty.
    std::size_t room = kNameMax - 2;
    std::string_view f = CutToField(first, room, codePage);
    room -= f.size();
    std::string_view m = CutToField(middle, room, codePage);
    room -= m.size();
    std::string_view l = CutToField(last, room, codePage);
    std::string out;
    out.reserve(f.size() + m.size() + l.size() + 2);
    out.append(f).append(1, kNameSeparator).append(m).append(1, kNameSeparator).append(l);
    return out;
}

}  // namespace quorvel::addressbook
