// A TrueType face's IFIMETRICS from its tables, as FreeType read and checked
// them (head, hhea, OS/2, post, name). Missing tables give the defaults the
// folder's FORMATS.md lists.
#include <quorvel/gdi/ifimetrics.h>

#include "font_private.h"
#include "freetype_private.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <iconv.h>

#include <algorithm>
#include <cstring>

namespace quorvel::gdi::detail {

namespace {

// Turns the tables of an opened TrueType face into one IFIMETRICS record. TrueTypeMetrics fills
// the fixed fields, taking a fallback for each missing table, then scans the charmap and adds four
// names before WriteIfiMetrics lays the record out. Name picks the best record for a name id and
// decodes it from UTF-16 or Mac Roman. The face's charmap and symbol flag must be set beforehand,
// because the character ranges and charset depend on them.
constexpr USHORT kLanguageEnglishUs = 0x0409;
constexpr USHORT kOs2Absent = 0xFFFF;  // FreeType's version of a missing OS/2 table

// Saturates instead of wrapping: an unsigned ascent of 40000 becomes 32767, where a plain cast
// would give -25536.
FWORD Clamp16(long v) { return FWORD(std::clamp<long>(v, -32768, 32767)); }

std::u16string FromUtf16Be(const FT_Byte* s, FT_UInt n)
{
    std::u16string out;
    // Bytes are taken in pairs, high byte first, and an odd byte at the end is dropped.
    for (FT_UInt i = 0; i + 1 < n; i += 2) out += char16_t(s[i] << 8 | s[i + 1]);
    return out;
}

std::u16string FromMacRoman(const FT_Byte* s, FT_UInt n)
{
    std::u16string out;
    iconv_t cd = iconv_open("UTF-16LE", "MACINTOSH");
    if (cd == iconv_t(-1)) {
        // Without a converter the ASCII part survives and each other byte becomes the replacement
        // character.
        for (FT_UInt i = 0; i < n; ++i) out += s[i] < 0x80 ? char16_t(s[i]) : char16_t(0xFFFD);
        return out;
    }
    std::string in(reinterpret_cast<const char*>(s), n);
    // Four bytes for each input byte, plus four, is more than the two bytes of UTF-16 a character
    // here needs.
    std::string buf(n * 4 + 4, '\0');
    char* ip = in.data();
    size_t il = in.size();
    char* op = buf.data();
    size_t ol = buf.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // ol is the room left, so the difference is what was written: four letters fill 8 of 20 bytes
    // and give four units. If the conversion stops early, the part already converted is kept.
    for (size_t i = 0; i + 1 < buf.size() - ol; i += 2) out += char16_t(BYTE(buf[i]) | BYTE(buf[i + 1]) << 8);
    return out;
}

// Name id `id`: the Windows platform's US English name first, then any
// Windows English one, then the Macintosh's English one.
std::u16string Name(FT_Face face, FT_UShort id)
{
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    // 4 is also the rank of a record that matches nothing, so such a record cannot win.
    int best = -1, bestRank = 4;
    FT_SfntName name;
    for (FT_UInt i = 0; i < count; ++i) {
        if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != id) continue;
        // Lower is better. The low ten bits of a Windows language id are the primary language, so
        // British English, 0x0809, gives 0x09 and takes rank 1.
        int rank = 4;
        if (name.platform_id == TT_PLATFORM_MICROSOFT && name.language_id == kLanguageEnglishUs)
            rank = 0;
        else if (name.platform_id == TT_PLATFORM_MICROSOFT && (name.language_id & 0x3FF) == 0x09)
            rank = 1;
        else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN &&
                 name.language_id == TT_MAC_LANGID_ENGLISH)
            rank = 2;
        // The strict comparison keeps the first of several records with equal rank.
        if (rank < bestRank) {
            bestRank = rank;
            best = int(i);
        }
    }
    // The record is fetched again because the loop left name at the last one it read.
    if (best < 0 || FT_Get_Sfnt_Name(face, FT_UInt(best), &name) != 0) return {};
    // Ranks 0 and 1 are Windows names, stored as big-endian UTF-16; rank 2 is Mac Roman.
    std::u16string s =
        bestRank < 2 ? FromUtf16Be(name.string, name.string_len) : FromMacRoman(name.string, name.string_len);
    // A name stops at its first NUL, as the record keeps it.
    if (const size_t z = s.find(u'\0'); z != std::u16string::npos) s.resize(z);
    return s;
}

BYTE Family(const TT_OS2* os2, bool fixed)
{
    // Fixed pitch wins over the PANOSE class, so a monospaced sans serif is FF_MODERN.
    if (fixed) return FF_MODERN;
    if (!os2) return FF_DONTCARE;
    switch (os2->panose[0]) {
        case 2:  // Latin text: sans serif styles 11 to 13
            return os2->panose[1] >= 11 && os2->panose[1] <= 13 ? FF_SWISS : FF_ROMAN;
        case 3: return FF_SCRIPT;
        case 4:
        case 5: return FF_DECORATIVE;
        default: return FF_DONTCARE;
    }
}

}  // namespace

std::vector<BYTE> TrueTypeMetrics(FreeTypeFace& ft)
{
    FT_Face face = ft.face;
    const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    // FreeType returns a structure even for a missing table. Treating it as null sends everything
    // below to the fallbacks instead of reading empty fields.
    if (os2 && os2->version == kOs2Absent) os2 = nullptr;

    IFIMETRICS f{};
    // The fallbacks below are fractions of the em, so it must not be 0.
    const long em = face->units_per_EM ? face->units_per_EM : 2048;
    const long ascender = hhea ? hhea->Ascender : face->ascender;
    const long descender = hhea ? hhea->Descender : face->descender;
    const long lineGap = hhea ? hhea->Line_Gap : 0;
    // The post table's flag is preferred to FreeType's own.
    const bool fixed = post ? post->isFixedPitch != 0 : FT_IS_FIXED_WIDTH(face);
    f.fwdUnitsPerEm = Clamp16(em);
    f.fwdLowestPPEm = Clamp16(head ? head->Lowest_Rec_PPEM : 0);
    f.fwdMacAscender = Clamp16(ascender);
    f.fwdMacDescender = Clamp16(descender);
    f.fwdMacLineGap = Clamp16(lineGap);
    f.fwdMaxCharInc = Clamp16(hhea ? hhea->advance_Width_Max : em);
    if (os2) {
        f.usWinWeight = os2->usWeightClass;
        f.fsSelection = os2->fsSelection;
        f.fsType = os2->fsType;
        f.fwdWinAscender = Clamp16(os2->usWinAscent);
        f.fwdWinDescender = Clamp16(os2->usWinDescent);
        f.fwdTypoAscender = Clamp16(os2->sTypoAscender);
        f.fwdTypoDescender = Clamp16(os2->sTypoDescender);
        f.fwdTypoLineGap = Clamp16(os2->sTypoLineGap);
        f.fwdAveCharWidth = Clamp16(os2->xAvgCharWidth);
        // Cap height and x-height exist only from version 2 of the table. An older one with
        // ascender 1800 gives 1800 and 900.
        f.fwdCapHeight = Clamp16(os2->version >= 2 ? os2->sCapHeight : ascender);
        f.fwdXHeight = Clamp16(os2->version >= 2 ? os2->sxHeight : ascender / 2);
        f.fwdSubscriptXSize = Clamp16(os2->ySubscriptXSize);
        f.fwdSubscriptYSize = Clamp16(os2->ySubscriptYSize);
        f.fwdSubscriptXOffset = Clamp16(os2->ySubscriptXOffset);
        f.fwdSubscriptYOffset = Clamp16(os2->ySubscriptYOffset);
        f.fwdSuperscriptXSize = Clamp16(os2->ySuperscriptXSize);
        f.fwdSuperscriptYSize = Clamp16(os2->ySuperscriptYSize);
        f.fwdSuperscriptXOffset = Clamp16(os2->ySuperscriptXOffset);
        f.fwdSuperscriptYOffset = Clamp16(os2->ySuperscriptYOffset);
        f.fwdStrikeoutSize = Clamp16(os2->yStrikeoutSize);
        f.fwdStrikeoutPosition = Clamp16(os2->yStrikeoutPosition);
        std::memcpy(&f.panose, os2->panose, sizeof f.panose);
        std::memcpy(f.achVendId, os2->achVendID, 4);
        f.jWinCharSet = ft.symbol ? SYMBOL_CHARSET : ANSI_CHARSET;
    } else {
        // Without OS/2: weight and selection from head's style bits, the
        // Windows extents from hhea, the rest in proportion to the em.
        const USHORT style = head ? head->Mac_Style : 0;
        // Bit 0 of the style is bold and bit 1 italic.
        f.usWinWeight = (style & 1) ? 700 : 400;
        f.fsSelection = USHORT(((style & 1) ? FM_SEL_BOLD : 0) | ((style & 2) ? FM_SEL_ITALIC : 0));
        // Regular is set only when neither of the other two bits is.
        if (!f.fsSelection) f.fsSelection = FM_SEL_REGULAR;
        f.fwdWinAscender = Clamp16(ascender);
        // The Windows descent counts downwards as a positive number, hhea's as a negative one:
        // -400 becomes 400.
        f.fwdWinDescender = Clamp16(-descender);
        f.fwdTypoAscender = Clamp16(ascender);
        f.fwdTypoDescender = Clamp16(descender);
        f.fwdTypoLineGap = Clamp16(lineGap);
        f.fwdAveCharWidth = Clamp16(f.fwdMaxCharInc / 2);
        f.fwdCapHeight = Clamp16(ascender);
        f.fwdXHeight = Clamp16(ascender / 2);
        // For an em of 2048 this gives 1433; the offsets below become 286 and 983, the strikeout
        // 102 thick at 532. The horizontal offsets stay 0.
        f.fwdSubscriptXSize = f.fwdSubscriptYSize = f.fwdSuperscriptXSize = f.fwdSuperscriptYSize =
            Clamp16(em * 7 / 10);
        f.fwdSubscriptYOffset = Clamp16(em * 14 / 100);
        f.fwdSuperscriptYOffset = Clamp16(em * 48 / 100);
        f.fwdStrikeoutSize = Clamp16(em / 20);
        f.fwdStrikeoutPosition = Clamp16(em * 26 / 100);
        f.jWinCharSet = ft.symbol ? SYMBOL_CHARSET : ANSI_CHARSET;
    }
    f.fwdUnderscoreSize = Clamp16(post ? post->underlineThickness : em / 20);
    // The position is negative because it lies below the baseline: -204 for an em of 2048.
    f.fwdUnderscorePosition = Clamp16(post ? post->underlinePosition : -em / 10);
    // From 16.16 degrees to tenths of a degree: -12 degrees, -786432, gives -120. The product is
    // made in 64 bits so that it cannot overflow.
    f.lItalicAngle = post ? LONG(static_cast<long long>(post->italicAngle) * 10 / 65536) : 0;
    f.jWinPitchAndFamily = BYTE((fixed ? FIXED_PITCH : VARIABLE_PITCH) | Family(os2, fixed));
    f.flInfo = FM_INFO_TECH_TRUETYPE | FM_INFO_ARB_XFORMS | FM_INFO_1BPP | (fixed ? ULONG(FM_INFO_CONSTANT_WIDTH) : 0);

    // Characters: the cmap's first and last, code page 1252's first and last
    // the font has, the break and default characters.
    FT_UInt index = 0;
    FT_ULong first = FT_Get_First_Char(face, &index), last = first;
    // FreeType sets index to 0 after the last character. Characters above 0xFFFF do not fit a
    // WCHAR and do not move last forward.
    for (FT_ULong c = first; index != 0; c = FT_Get_Next_Char(face, c, &index))
        if (c <= 0xFFFF) last = c;
    f.wcFirstChar = WCHAR(std::min<FT_ULong>(first, 0xFFFF));
    f.wcLastChar = WCHAR(last);
    int lo = -1, hi = -1;
    for (int code = 0; code < 256; ++code) {
        const char16_t u = Cp1252ToUnicode(BYTE(code));
        // Skips the undefined codes but not code 0, whose character really is 0.
        if (!u && code) continue;
        const FT_ULong c = ft.symbol ? FT_ULong(0xF000 + code) : u;
        // Glyph 0 means that the font lacks the character.
        if (FT_Get_Char_Index(face, c) == 0) continue;
        if (lo < 0) lo = code;
        hi = code;
    }
    // With none of the codes in the font the range becomes 0x20 to 0xFF.
    f.chFirstChar = BYTE(lo < 0 ? 0x20 : lo);
    f.chLastChar = BYTE(hi < 0 ? 0xFF : hi);
    f.wcBreakChar = os2 && os2->version >= 2 && os2->usBreakChar ? os2->usBreakChar : 0x20;
    // The default character falls back to the break character, so that one has to be settled
    // first.
    f.wcDefaultChar = os2 && os2->version >= 2 && os2->usDefaultChar ? os2->usDefaultChar : f.wcBreakChar;
    // 0 means no equivalent in the code page, and a space is used; the default character then
    // takes the break character's code.
    f.chBreakChar = UnicodeToCp1252(f.wcBreakChar) ? UnicodeToCp1252(f.wcBreakChar) : 0x20;
    f.chDefaultChar = UnicodeToCp1252(f.wcDefaultChar) ? UnicodeToCp1252(f.wcDefaultChar) : f.chBreakChar;

    f.ptlBaseline = POINTL{1, 0};
    f.ptlAspect = POINTL{1, 1};
    // The run is the x and the rise the y, so an upright face gives (0, 1). A slope with both
    // parts 0 has no direction and is replaced by that.
    f.ptlCaret = hhea && (hhea->caret_Slope_Rise || hhea->caret_Slope_Run)
                     ? POINTL{hhea->caret_Slope_Run, hhea->caret_Slope_Rise}
                     : POINTL{0, 1};
    // Font units run upwards, so the top of the box is yMax.
    if (head)
        f.rclFontBox = RECTL{head->xMin, head->yMax, head->xMax, head->yMin};
    else
        f.rclFontBox =
            RECTL{LONG(face->bbox.xMin), LONG(face->bbox.yMax), LONG(face->bbox.xMax), LONG(face->bbox.yMin)};

    // A name the face lacks comes back empty.
    IfiNames names{Name(face, TT_NAME_ID_FONT_FAMILY), Name(face, TT_NAME_ID_FONT_SUBFAMILY),
                   Name(face, TT_NAME_ID_FULL_NAME), Name(face, TT_NAME_ID_UNIQUE_ID)};
    return WriteIfiMetrics(f, names);
}

}  // namespace quorvel::gdi::detail
