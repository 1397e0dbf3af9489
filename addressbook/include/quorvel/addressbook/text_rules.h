// The book's rules over texts in an ANSI code page: which names may be stored,
// how names compare, and how a text is cut to a field.
//
// On a double-byte code page (932, 936, 949, 950) a text is walked by
// characters: a lead byte and the byte after it are one character, and that
// second byte is never taken for a '\' or an ASCII letter. Only single-byte
// characters are tested and folded; comparison is of the folded bytes as
// unsigned values, so the sort order stays that of the bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::addressbook {

// The 12 characters no service, group or name part may hold.
inline constexpr std::string_view kForbiddenNameChars = ";\\/*:?\"<>|()";

// False when the text holds one of the 12 characters; the empty text is valid.
bool IsValidName(std::string_view text, unsigned codePage);

// The text with the ASCII letters A-Z of its single-byte characters lowered.
std::string FoldName(std::string_view text, unsigned codePage);
// <0, 0 or >0 as a is before, equal to or after b: folded bytes unsigned, a
// text that ends first is lower.
int CompareNames(std::string_view a, std::string_view b, unsigned codePage);
bool EqualNames(std::string_view a, std::string_view b, unsigned codePage);

// The longest start of the text of at most maxBytes bytes that ends on a
// character boundary.
std::string_view CutToField(std::string_view text, std::size_t maxBytes, unsigned codePage);

}  // namespace quorvel::addressbook
