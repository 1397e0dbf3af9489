// Code page conversions through iconv. Texts stay bytes in the ANSI code page
// where files and wires carry them; these turn them into UTF-8 for display and
// back. A byte with no mapping becomes '?'.
#pragma once

#include "quorvel/core/types.h"

#include <string>
#include <string_view>

namespace quorvel::codepage {

// The code pages the machine may be set to.
enum : UINT {
    kCp932 = 932,       // Japanese (Shift-JIS with the platform's extensions)
    kCp936 = 936,       // simplified Chinese (GBK)
    kCp949 = 949,       // Korean
    kCp950 = 950,       // traditional Chinese (Big5)
    kCp1252 = 1252,     // Western European
    kRoman8 = 0x10008,  // HP Roman-8 (not a Windows number)
};

// The iconv name of a code page ("CP1252", "CP932", ...), or null when unknown.
QUORVEL_EXPORT const char* IconvName(UINT codePage);

// Bytes of a code page to and from UTF-8, or from one code page to another.
QUORVEL_EXPORT std::string ToUtf8(UINT codePage, std::string_view bytes);
QUORVEL_EXPORT std::string FromUtf8(UINT codePage, std::string_view utf8);
QUORVEL_EXPORT std::string Convert(UINT from, UINT to, std::string_view bytes);

// One HP Roman-8 byte as code page 1252, the way the printer programs show
// printer texts: iconv's mapping with the programs' own exceptions (0x60 is a
// left quote, 0x80-0xA0, 0xFC and 0xFF blanks, 0xA9 a grave accent, 0xAF the
// pound sign, 0xF6 '-'); a character 1252 lacks becomes a blank.
QUORVEL_EXPORT unsigned char Roman8ToAnsi(unsigned char byte);
QUORVEL_EXPORT std::string Roman8ToAnsi(std::string_view bytes);

// UTF-8 and UTF-16 for the wide names of files, devmodes and the engine.
// Malformed input never stops a conversion: a bad sequence becomes U+FFFD.
QUORVEL_EXPORT std::u16string Utf8ToUtf16(std::string_view utf8);
QUORVEL_EXPORT std::string Utf16ToUtf8(std::u16string_view wide);

}  // namespace quorvel::codepage

// Whether a byte starts a double-byte character in a code page (932: 0x81-0x9F
// and 0xE0-0xFC; 936, 949 and 950: 0x81-0xFE; every other code page has none).
// The second byte of such a character may be any value from 0x40 up, ASCII
// letters, the backslash and '|' included, so text is walked by characters.
QUORVEL_EXPORT BOOL IsDBCSLeadByteEx(UINT codePage, BYTE b);
// The same on the machine's ANSI code page.
QUORVEL_EXPORT BOOL IsDBCSLeadByte(BYTE b);
