// Character codes and advances of text output.
#include "textcodes.h"

#include "devfonts.h"

namespace quorvel::driver::render {

namespace {

// Decides whether a string fits code page 1252, whether its glyph handles are character codes or
// paged glyph indexes, and how far each code moves the cursor. The lookups work on three constant
// tables holding the same special characters in different orders. Advances depend on
// vector.CurrentHeight, so the font height must be set before they are asked for; it is rounded to
// a quarter point, turned into a whole-pixel em at the text resolution and applied to the font's
// widths.
constexpr WCHAR kFirstSpecial = 0x80, kLastSpecial = 0x9F;
constexpr LONG kQuarterPoint = 25;                                // hundredths
// A remainder of 12 hundredths is dropped, while 13 goes up to the next quarter.
constexpr LONG kQuarterRoundsDown = 12;                           // a remainder up to this stays below
constexpr LONG kFixedWidthEm = 8782;                              // the em of the widths below
constexpr WORD kQuoteWidths[5] = {4554, 4554, 4391, 4391, 7806};  // codes 147-151
constexpr BYTE kFirstQuote = 147, kLastQuote = 151;

}  // namespace

// Indexed by code minus 0x80: code 0x92 is entry 18, U+2019.
const WCHAR Cp1252UpperTable[64] = {
    0x0080, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0x008D, 0x008E, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x2219, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
};

// Ordered by character, not by code; the searches here walk it from the start.
const CodePair UnicodeToCodePairs[32] = {
    {128, 0x0080}, {129, 0x0081}, {141, 0x008D}, {142, 0x008E}, {143, 0x008F}, {144, 0x0090}, {157, 0x009D},
    {158, 0x009E}, {140, 0x0152}, {156, 0x0153}, {138, 0x0160}, {154, 0x0161}, {159, 0x0178}, {131, 0x0192},
    {136, 0x02C6}, {152, 0x02DC}, {150, 0x2013}, {151, 0x2014}, {145, 0x2018}, {146, 0x2019}, {130, 0x201A},
    {147, 0x201C}, {148, 0x201D}, {132, 0x201E}, {134, 0x2020}, {135, 0x2021}, {149, 0x2022}, {133, 0x2026},
    {137, 0x2030}, {139, 0x2039}, {155, 0x203A}, {153, 0x2122},
};

// Must stay in ascending order and keep its 32 entries, because IsSpecial searches it by halves.
const WCHAR Cp1252SpecialUnicode[32] = {
    0x0080, 0x0081, 0x008D, 0x008E, 0x008F, 0x0090, 0x009D, 0x009E, 0x0152, 0x0153, 0x0160,
    0x0161, 0x0178, 0x0192, 0x02C6, 0x02DC, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C,
    0x201D, 0x201E, 0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039, 0x203A, 0x2122,
};

namespace {

bool IsSpecial(WCHAR c)
{
    int lo = 0, hi = 31;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (Cp1252SpecialUnicode[mid] == c) return true;
        if (Cp1252SpecialUnicode[mid] < c)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return false;
}

bool InPairs(WCHAR u)
{
    for (const CodePair& p : UnicodeToCodePairs)
        if (p.unicode == u) return true;
    return false;
}

}  // namespace

bool IsCodePage1252Text(const STROBJ* string)
{
    // A code page given by the engine settles the question without a look at the characters.
    if (string->ulCodePage) return string->ulCodePage == 1252;
    if (!string->pwszOrg) return true;
    for (ULONG i = 0; i < string->cGlyphs; ++i) {
        const WCHAR c = string->pwszOrg[i];
        // Values 0x80 to 0x9F must be in the table like those above 255, so 0x81 passes but 0x85
        // does not, while U+2026 does.
        if (c < 256 && !(c >= kFirstSpecial && c <= kLastSpecial)) continue;
        if (!IsSpecial(c)) return false;
    }
    return true;
}

// Values below 256 are returned unchanged, 0x80 to 0x9F included. A real code fits in a byte, so
// 0xFFFF cannot be mistaken for one.
WORD UnicodeToCode1252(WCHAR u)
{
    if (u < 256) return u;
    for (const CodePair& p : UnicodeToCodePairs)
        if (p.unicode == u) return p.code;
    return 0xFFFF;
}

bool DecidePagedCodes(const DeviceState* s, const GLYPHPOS* glyphs, const WCHAR* text, ULONG count)
{
    if (!count || !glyphs) return false;
    bool handleAbove = false;
    for (ULONG i = 0; i < count; ++i) handleAbove = handleAbove || glyphs[i].hg > 255;
    return DecidePagedCodes(s, glyphs[0].hg, handleAbove, text, count);
}

bool DecidePagedCodes(const DeviceState* s, HGLYPH first, bool handleAbove, const WCHAR* text, ULONG count)
{
    if (!count) return false;
    bool charAbove = false;
    for (ULONG i = 0; text && i < count; ++i) charAbove = charAbove || text[i] > 255;
    const HGLYPH h = first;
    // Without characters to compare, only a handle too large for one byte points to paged codes.
    if (!text) return handleAbove;
    const WCHAR w = text[0];
    if (GraphicsMode(s)) {
        // A first handle that is itself a special character, such as 0x2019, shows that the
        // handles are characters and not glyph indexes.
        if (handleAbove) return !InPairs(WCHAR(h));
        if (charAbove) return true;
        return h != w;
    }
    if (h == w) return false;
    if (h < 32 || h > 255 || handleAbove || charAbove) return true;
    if (!(w >= kFirstSpecial && w <= kLastSpecial) && w < 256) return true;
    for (int k = 0; k < 64; ++k)
        if (Cp1252UpperTable[k] == w) return h != HGLYPH(0x80 + k);
    return true;
}

// Never below 1, because text output divides by it.
LONG TextResolution(const DeviceState* s) { return PrintResolution(s) > 0 ? PrintResolution(s) : 1; }

// CurrentHeight counts 256ths of a point. A height of 3000 is 11 points and 184/256, or 1171
// hundredths; the remainder of 21 rounds it up to 1175.
LONG CurrentPointSize100(const DeviceState* s)
{
    const LONG h = s->vector.CurrentHeight;
    const LONG hundredths = (h % 256) * 100 / 256 + (h / 256) * 100;
    const LONG rest = hundredths % kQuarterPoint;
    return rest > kQuarterRoundsDown ? hundredths - rest + kQuarterPoint : hundredths - rest;
}

LONG ScaleAdvance(const DeviceState* s, LONG width, LONG em)
{
    if (em <= 0) return 0;
    // The em is rounded to whole pixels before the width is applied: 12 points at 600 dpi make 100
    // pixels. A width of 1139 in an em of 2048 then gives 5561 hundredths, which rounds to 56.
    const long long pixels = (static_cast<long long>(CurrentPointSize100(s)) * TextResolution(s) / 72 + 50) / 100;
    const long long a = static_cast<long long>(width) * pixels * 100 / em;
    return LONG(a / 100 + (a % 100 >= 50 ? 1 : 0));
}

LONG CharAdvance(const DeviceState* s, const IFIMETRICS* ifi, const WORD* widths, ULONG widthCount, ULONG firstCode,
                 ULONG code)
{
    auto entry = [&](ULONG c) -> LONG {
        // The lower bound is tested first, since the unsigned subtraction would wrap for a smaller
        // code.
        return c >= firstCode && c - firstCode < widthCount ? widths[c - firstCode] : 0;
    };
    const LONG em = ifi->fwdUnitsPerEm;
    if (!(ifi->jWinPitchAndFamily & VARIABLE_PITCH)) return ScaleAdvance(s, entry(code), em);
    // Comes before the range test, so a font that ends below 160 still gives the no-break space
    // the width of a space and not that of the default character.
    if (code == 160 && entry(160) == 0) return ScaleAdvance(s, entry(32), em);
    if (code < ifi->chFirstChar || code > ifi->chLastChar) return ScaleAdvance(s, entry(ifi->chDefaultChar), em);
    // These widths belong to their own em, not the font's: at 100 pixels, code 147 advances 4554 *
    // 100 / 8782, rounded to 52.
    if (code >= kFirstQuote && code <= kLastQuote && ifi->jWinCharSet == ANSI_CHARSET)
        return ScaleAdvance(s, kQuoteWidths[code - kFirstQuote], kFixedWidthEm);
    LONG w = entry(code);
    // A code from 128 to 159 without a width of its own advances like a space, so the next glyph
    // does not land on top of it.
    if (code >= 128 && code <= 159 && w == 0) w = entry(32);
    return ScaleAdvance(s, w, em);
}

// Sends a vector of 4096 units through the transform to keep the precision of small scales. At
// half size its length is 32768 in 28.4, so a value of 100 becomes 800 sixteenths, or 50 pixels. A
// missing or failing transform gives 0.
LONG TransformedLength(XFORMOBJ* transform, LONG value)
{
    POINTL unit{4096, 0};
    POINTFIX out{};
    if (!transform || !XFORMOBJ_bApplyXform(transform, XF_LTOFX, 1, &unit, &out)) return 0;
    const long long length = VectorLength(out.x, out.y);
    return LONG((((static_cast<long long>(value) * length) >> 12) + 8) >> 4);
}

}  // namespace quorvel::driver::render
