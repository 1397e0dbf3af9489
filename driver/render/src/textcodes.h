// Character codes of text output: the driver's own view of code page 1252,
// the test whether a string can be printed in it, the choice between glyph
// handles and characters as codes, and character advances in device pixels.
#pragma once

#include "device.h"

namespace quorvel::driver::render {

// 0x80-0xBF: the published code page 1252 but 0x80, 0x8E and 0x9E (and its
// undefined codes) as themselves and 0xB7 as U+2219.
extern const WCHAR Cp1252UpperTable[64];
struct CodePair {
    BYTE code;
    WCHAR unicode;
};
// The codes 0x80-0x9F and their characters.
extern const CodePair UnicodeToCodePairs[32];
// The same characters, sorted.
extern const WCHAR Cp1252SpecialUnicode[32];

// A string the printer can print with a one-byte font of code page 1252.
bool IsCodePage1252Text(const STROBJ* string);
// 0xFFFF when the character has no code.
WORD UnicodeToCode1252(WCHAR u);
// Whether the handles of a run are glyph indexes split into pages of 224
// codes rather than its characters' codes: a guess from the handles and
// characters alone, which text output checks against a TrueType font.
bool DecidePagedCodes(const DeviceState* s, const GLYPHPOS* glyphs, const WCHAR* text, ULONG count);
// The same from the first handle and whether any handle is above 255, for
// glyphs that come in batches; text holds count characters.
bool DecidePagedCodes(const DeviceState* s, HGLYPH first, bool handleAbove, const WCHAR* text, ULONG count);

// The point size of CurrentHeight in hundredths, rounded to a quarter point.
LONG CurrentPointSize100(const DeviceState* s);
// An advance in font units (of an em) in whole device pixels at the current height.
LONG ScaleAdvance(const DeviceState* s, LONG width, LONG em);
// The advance of a one-byte code in device pixels, from a table of widths
// whose first entry is the code firstCode (0 for a device font's record, the
// font's chFirstChar for a downloaded one); entries outside it count as 0.
LONG CharAdvance(const DeviceState* s, const IFIMETRICS* ifi, const WORD* widths, ULONG widthCount, ULONG firstCode,
                 ULONG code);
// A value through the font's transform in whole device pixels.
LONG TransformedLength(XFORMOBJ* transform, LONG value);
// The resolution text is measured in.
LONG TextResolution(const DeviceState* s);

}  // namespace quorvel::driver::render
