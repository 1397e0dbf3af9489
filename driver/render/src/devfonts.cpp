// Device fonts: the records of the description's fonts, loaded from the
// driver's own resources, and the font queries the engine asks of them.
#include "devfonts.h"

#include "entries.h"

#include <cstring>

namespace quorvel::driver::render {

namespace {

// Loads one font record per face, checks that its offsets and names stay inside the resource, and
// answers the engine's metric, kerning, glyph and width queries from it. LoadDeviceFonts fills
// DeviceFontRecords, and the query entry points reach their record there through DeviceFontOf.
// Scalable records stay in the shared resource, while bitmap records are per-device copies that
// DrvQueryFont rescales. The other queries read a record as they find it, so rescaled numbers need
// that call first. FindSubstituteDeviceFont works without the records: it takes a TrueType face
// name through a fixed table to a font node of the description and returns that node's face index.
constexpr LONG kQueryMaxExtentsSize = sizeof(FD_DEVICEMETRICS);
// Added to the descender of a scalable font's maximum extents.
constexpr LONG kScalableDescenderExtra = 180;
// The buffer FindSubstituteDeviceFont converts a face name into; the longest face in the table,
// "Univers Condensed Bold Italic", needs 30 bytes with its NUL.
constexpr DWORD kFaceNameBytes = 80;

// A record is read in place, so everything it points at must lie inside it.
bool NameInside(const BYTE* base, DWORD size, DWORD offset)
{
    // This test comes first so that size - offset cannot wrap and memchr has at least one byte to
    // search.
    if (offset >= size) return false;
    return std::memchr(base + offset, 0, size - offset) != nullptr;
}

// The offset counts from the start of the IFIMETRICS, and size is that structure's own cjThis, so
// a name may not run on into bytes behind it.
bool WideNameInside(const BYTE* ifi, DWORD size, LONG offset)
{
    // The first comparison is signed and so refuses a negative offset before the cast to DWORD; an
    // odd offset would misalign the WCHARs.
    if (offset < LONG(sizeof(IFIMETRICS)) || DWORD(offset) >= size || offset % 2) return false;
    // Looks for a 16-bit zero in steps of whole characters; the at + 1 bound leaves a lone last
    // byte unread.
    for (DWORD at = DWORD(offset); at + 1 < size; at += 2)
        if (ifi[at] == 0 && ifi[at + 1] == 0) return true;
    return false;
}

// The tests run in order of need: each offset is proved in range before anything behind it is
// read. LoadDeviceFont calls this once, and the queries then follow the offsets without testing
// them again.
bool RecordIsSound(const BYTE* r, ULONG size)
{
    if (size < sizeof(DeviceFontResource) || reinterpret_cast<uintptr_t>(r) % 4) return false;
    const auto* h = reinterpret_cast<const DeviceFontResource*>(r);
    if (h->size != size || !NameInside(r, size, h->nameOffset)) return false;
    // Comparing ifiOffset with size before subtracting keeps the unsigned difference from
    // wrapping.
    if (h->ifiOffset % 4 || h->ifiOffset > size || size - h->ifiOffset < sizeof(IFIMETRICS)) return false;
    // Dividing the room by the pair size avoids the overflow that kernCount times that size could
    // give. With a count of 0 the offset goes unchecked, and DrvQueryFontTree does not use it
    // then.
    if (h->kernCount &&
        (h->kernOffset > size || (size - h->kernOffset) / sizeof(FD_KERNINGPAIR) < h->kernCount || h->kernOffset % 2))
        return false;
    const BYTE* ifi = r + h->ifiOffset;
    const auto* m = reinterpret_cast<const IFIMETRICS*>(ifi);
    const DWORD room = size - h->ifiOffset;
    if (m->cjThis < sizeof(IFIMETRICS) || m->cjThis > room) return false;
    for (LONG name : {m->dpwszFamilyName, m->dpwszStyleName, m->dpwszFaceName, m->dpwszUniqueName})
        if (!WideNameInside(ifi, m->cjThis, name)) return false;
    return true;
}

// In 28.4 a pixel is 16, so this adds half a pixel and clears the fraction: 23 becomes 16 and 24
// becomes 32. Halves go up for negative values too: -8 becomes 0, -9 becomes -16.
FIX RoundToPixel(long long v) { return FIX((v + 8) & ~15ll); }

// A vector through the font's transform, in 28.4 (vectors) or whole pixels (points).
bool Fixed(XFORMOBJ* xo, LONG x, LONG y, POINTFIX* out)
{
    POINTL in{x, y};
    return XFORMOBJ_bApplyXform(xo, XF_LTOFX, 1, &in, out);
}

bool Point(XFORMOBJ* xo, LONG x, LONG y, POINTL* out)
{
    POINTL in{x, y};
    return XFORMOBJ_bApplyXform(xo, XF_LTOL, 1, &in, out);
}

// The sign of the vector is lost here; a caller that needs it must put it back. A failed transform
// counts as length 0.
ULONG FixedLength(XFORMOBJ* xo, LONG x, LONG y)
{
    POINTFIX p{};
    return Fixed(xo, x, y, &p) ? VectorLength(p.x, p.y) : 0;
}

LONG PointLength(XFORMOBJ* xo, LONG x, LONG y)
{
    POINTL p{};
    return Point(xo, x, y, &p) ? LONG(VectorLength(p.x, p.y)) : 0;
}

// The device's record behind a font object; null with error 87.
DeviceFontResource* RecordOf(DHPDEV dhpdev, FONTOBJ* font)
{
    // A device that CheckDevice refuses returns without an error set here; the one below covers a
    // null font object or a face without a record.
    DeviceState* s = CheckDevice(dhpdev);
    if (!s) return nullptr;
    DeviceFontResource* r = font ? DeviceFontOf(s, font->iFace) : nullptr;
    if (!r) EngSetLastError(kErrorInvalidParameter);
    return r;
}

// Folds only the ASCII letters A to Z, independent of the locale; other bytes must match exactly.
// A name that is merely the start of the other differs at its NUL.
bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
        if (!x) return true;
    }
}

struct Substitution {
    const char* face;
    const char* resident;
};

// TrueType face names and the resident fonts that print them, searched from
// the last row.
const Substitution kFaceSubstitutionTable[] = {
    {"Albertus", "Velska"},
    {"Albertus Medium", "Velska"},
    {"Mirbeck", "Velska"},
    {"Velska", "Velska"},
    {"Albertus Extra Bold", "Velska-Extrabold"},
    {"Mirbeck Extrabold", "Velska-Extrabold"},
    {"Velska Extrabold", "Velska-Extrabold"},
    {"Antique Olive", "Antique-Norvale"},
    {"Antique Norvale", "Antique-Norvale"},
    {"Antique Olive Bold", "Antique-Norvale-Bold"},
    {"Antique Norvale Bold", "Antique-Norvale-Bold"},
    {"Antique Olive Italic", "Antique-Norvale-italic"},
    {"Antique Norvale Oblique", "Antique-Norvale-italic"},
    {"CG Times", "PC-Tolvenne"},
    {"CG Times Bold", "PC-Tolvenne-Bold"},
    {"CG Times Italic", "PC-Tolvenne-Italic"},
    {"CG Times Bold Italic", "PC-Tolvenne-BoldItalic"},
    {"Clarendon Condensed", "Dresmond-Condensed"},
    {"Courier New", "Corvale"},
    {"Courier New Bold", "Corvale-Bold"},
    {"Courier New Italic", "Corvale-Italic"},
    {"Courier New Bold Italic", "Corvale-BoldItalic"},
    {"Coronet", "Calvetta"},
    {"Garamond Antiqua", "Quintara"},
    {"Garamond", "Quintara"},
    {"Garamond Halbfett", "Quintara-Bold"},
    {"Garamond Bold", "Quintara-Bold"},
    {"Garamond Kursiv", "Quintara-Italic"},
    {"Garamond Italic", "Quintara-Italic"},
    {"Garamond Kursiv Halbfett", "Quintara-BoldItalic"},
    {"Garamond Bold Italic", "Quintara-BoldItalic"},
    {"Marigold", "Morvena"},
    {"CG Omega", "Pelorma"},
    {"CG Omega Bold", "Pelorma-Bold"},
    {"CG Omega Italic", "Pelorma-Italic"},
    {"CG Omega Bold Italic", "Pelorma-BoldItalic"},
    {"Univers Condensed", "Ovin-Condensed"},
    {"Univers Condensed Bold", "Ovin-Condensed-Bold"},
    {"Univers Condensed Italic", "Ovin-Condensed-Italic"},
    {"Univers Condensed Bold Italic", "Ovin-Condensed-BoldItalic"},
    {"Univers", "Ovin"},
    {"MS Sans Serif", "Ovin"},
    {"Univers Bold", "Ovin-Bold"},
    {"Univers Italic", "Ovin-Italic"},
    {"Univers Bold Italic", "Ovin-BoldItalic"},
    {"Tasmera Script", "Tasmera-Script"},
    {"Osmarda", "Osmarda"},
    {"Lurimonte", "Lurimonte"},
    {"ZT Roman", "ZT-Roman"},
    {"Marentis", "Arial"},
    {"Arial", "Arial"},
    {"Marentis Bold", "Arial-Bold"},
    {"Arial Bold", "Arial-Bold"},
    {"Marentis Oblique", "Arial-Italic"},
    {"Arial Italic", "Arial-Italic"},
    {"Marentis BoldOblique", "Arial-BoldItalic"},
    {"Arial Bold Italic", "Arial-BoldItalic"},
    {"QV Symbol", "Symbol"},
    {"Selvane Light", "PC-Selvane"},
    {"Selvane Demi", "PC-Selvane-Bold"},
    {"Selvane LightItalic", "PC-Selvane-Italic"},
    {"Selvane DemiItalic", "PC-Selvane-BoldItalic"},
    {"Tolvenne", "Times-New-Roman"},
    {"Tolvenne Roman", "Times-New-Roman"},
    {"Times New Roman", "Times-New-Roman"},
    {"Tolvenne Bold", "Times-New-Roman-Bold"},
    {"Times New Roman Bold", "Times-New-Roman-Bold"},
    {"Tolvenne Italic", "Times-New-Roman-Italic"},
    {"Times New Roman Italic", "Times-New-Roman-Italic"},
    {"Tolvenne BoldItalic", "Times-New-Roman-BoldItalic"},
    {"Times New Roman Bold Italic", "Times-New-Roman-BoldItalic"},
    {"Letter Gothic", "Letter-Gothic"},
    {"Letter Gothic Bold", "Letter-Gothic-Bold"},
    {"Letter Gothic Oblique", "Letter-Gothic-Italic"},
    {"W Dingbats", "Wingdings"},
    {"Wingdings", "Wingdings"},
};
// SubstituteFor takes its row count from the array itself, so this number only stops the build
// when a row is lost or added unnoticed; change the two together.
static_assert(sizeof kFaceSubstitutionTable / sizeof kFaceSubstitutionTable[0] == 76);

}  // namespace

// Searches in integers, because a floating-point root could land just beside a whole number. For
// (3, 4) the range is 4 to 7; 5 reaches the sum and 4 does not, so the result is 5. For (1, 1) it
// is 2.
ULONG VectorLength(LONG x, LONG y)
{
    // Squares of magnitudes up to 2^31 sum to at most 2^63: they fit 64 bits unsigned.
    const unsigned long long ax =
        x < 0 ? 0ull - static_cast<unsigned long long>(x) : static_cast<unsigned long long>(x);
    const unsigned long long ay =
        y < 0 ? 0ull - static_cast<unsigned long long>(y) : static_cast<unsigned long long>(y);
    if (!ax || !ay) return ULONG(ax | ay);
    const unsigned long long big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
    // n * n >= big * big + small * small is tested as (n - big) * (n + big) >= small * small. The
    // left side stays below 3 * 2^62 even for the largest pair, so it fits 64 bits.
    const unsigned long long want = small * small;  // n * n - big * big must reach it
    // The root lies between big and big + small; halve the range.
    unsigned long long lo = big, hi = big + small;
    while (lo < hi) {
        const unsigned long long mid = lo + (hi - lo) / 2;
        if ((mid - big) * (mid + big) >= want)
            hi = mid;
        else
            lo = mid + 1;
    }
    return ULONG(lo);
}

// Faces count from 1 and slots from 0, so face 1 reads slot 0. The null test on the array covers a
// device without fonts.
DeviceFontResource* DeviceFontOf(const DeviceState* s, ULONG face)
{
    if (face < 1 || LONG(face) > s->DeviceFontCount || !s->DeviceFontRecords) return nullptr;
    return static_cast<DeviceFontResource*>(s->DeviceFontRecords[face - 1]);
}

const DeviceFontResource* LoadDeviceFont(DeviceState* s, LONG faceIndex)
{
    if (faceIndex < 1) return nullptr;
    const description::DescView v(s->description);
    // The node is asked for by a count from 0, hence the - 1: face 1 is the first font of the
    // description's list.
    const DWORD node = description::GetNthNode(v, v.Header().firstFont, DWORD(faceIndex - 1));
    if (!node) return nullptr;
    ULONG size = 0;
    const auto* r = static_cast<const BYTE*>(
        EngFindResource(s->driverModule, v.Font(node).resourceId, kDeviceFontResourceType, &size));
    if (!r || !RecordIsSound(r, size)) return nullptr;
    const auto* record = reinterpret_cast<const DeviceFontResource*>(r);
    // Both bits must be set. A record with just one of them stays shared, and RescaleDeviceFont
    // uses the same test, so it writes only to copies.
    if ((RecordMetrics(record)->flInfo & kBitmapFontInfo) != kBitmapFontInfo) return record;
    // Bitmap fonts are brought to the device's resolution: each device its own copy.
    void* copy = DeviceAlloc(s, size);
    if (!copy) return nullptr;
    std::memcpy(copy, r, size);
    return static_cast<const DeviceFontResource*>(copy);
}

BOOL LoadDeviceFonts(DeviceState* s)
{
    // Having no device fonts is a success, not a failure.
    if (s->DeviceFontCount <= 0) return TRUE;
    s->DeviceFontRecords = static_cast<void**>(DeviceAlloc(s, DWORD(s->DeviceFontCount) * DWORD(sizeof(void*))));
    if (!s->DeviceFontRecords) return FALSE;
    for (LONG face = 1; face <= s->DeviceFontCount; ++face) {
        const DeviceFontResource* r = LoadDeviceFont(s, face);
        // One bad font fails the whole load; slots filled before it are not undone here.
        if (!r) return FALSE;
        // The array holds shared and copied records alike, so the cast drops const from both.
        // Writing is allowed only after the bitmap test that RescaleDeviceFont makes.
        s->DeviceFontRecords[face - 1] = const_cast<DeviceFontResource*>(r);
    }
    return TRUE;
}

void RescaleDeviceFont(DeviceState* s, DeviceFontResource* record)
{
    IFIMETRICS* m = RecordMetrics(record);
    if ((m->flInfo & kBitmapFontInfo) != kBitmapFontInfo) return;  // shared and read-only
    const LONG a = m->ptlAspect.x, r = PrintResolution(s);
    // Equal resolutions include a record already rescaled, which is what makes repeated calls
    // harmless. The other tests keep zero and negative values out of the division.
    if (a == r || r <= 0 || a <= 0) return;
    const bool down = r < a;
    // The factor is a whole number applied in one direction: 300 to 1200 gives 4 to multiply by,
    // 300 to 150 gives 2 to divide by.
    const LONG factor = down ? a / r : r / a;
    auto scale16 = [&](FWORD& v) { v = FWORD(down ? v / factor : v * factor); };
    auto scale32 = [&](LONG& v) { v = down ? v / factor : v * factor; };
    for (FWORD* f : {&m->fwdAveCharWidth, &m->fwdUnitsPerEm, &m->fwdMacAscender, &m->fwdWinAscender,
                     &m->fwdTypoAscender, &m->fwdMacDescender, &m->fwdWinDescender, &m->fwdMacLineGap,
                     &m->fwdTypoDescender, &m->fwdMaxCharInc, &m->fwdCapHeight, &m->fwdXHeight})
        scale16(*f);
    scale32(m->rclFontBox.left);
    scale32(m->rclFontBox.top);
    scale32(m->rclFontBox.right);
    scale32(m->rclFontBox.bottom);
    // The widths share their unit with the em above, so they must change by the same factor or
    // advances would no longer fit the glyph heights.
    for (WORD& w : record->widths) w = WORD(down ? w / factor : w * factor);
    // Written last, as the mark that the record is done: the next call finds a equal to r and
    // returns.
    m->ptlAspect.x = m->ptlAspect.y = r;
}

IFIMETRICS* DrvQueryFont(DHPDEV dhpdev, ULONG_PTR, ULONG iFace, ULONG_PTR* pid)
{
    if (pid) *pid = 0;
    DeviceState* s = CheckDevice(dhpdev);
    if (!s) return nullptr;
    DeviceFontResource* r = DeviceFontOf(s, iFace);
    if (!r) {
        EngSetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    RescaleDeviceFont(s, r);
    // The pointer leads into the record itself, so the record must outlive the engine's use of it.
    return RecordMetrics(r);
}

void* DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR, ULONG iFace, ULONG iMode, ULONG_PTR* pid)
{
    if (pid) *pid = 0;
    DeviceState* s = CheckDevice(dhpdev);
    if (!s) return nullptr;
    DeviceFontResource* r = DeviceFontOf(s, iFace);
    if (!r) {
        EngSetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    switch (iMode) {
        // A font without pairs gives null with no error set, unlike the unknown mode below, which
        // gives null with one.
        case QFT_KERNPAIRS: return r->kernCount ? reinterpret_cast<BYTE*>(r) + r->kernOffset : nullptr;
        case QFT_GLYPHSET: return Process().glyphSet;
        default: EngSetLastError(kErrorInvalidParameter); return nullptr;
    }
}

LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, void* pv, ULONG cjSize)
{
    DeviceFontResource* r = RecordOf(dhpdev, pfo);
    if (!r) return -1;
    const DeviceState* s = reinterpret_cast<const DeviceState*>(dhpdev);
    const IFIMETRICS* m = RecordMetrics(r);
    XFORMOBJ* xo = FONTOBJ_pxoGetXform(pfo);
    if (iMode == QFD_GLYPHANDBITMAP) {
        if (!pgd) return 0;
        // The glyph handle is used directly as the character code; a handle beyond the 256 widths
        // has width 0.
        const long long w = hg < 256 ? r->widths[hg] : 0;
        // FixedLength drops the sign, so it is restored from the edge before rounding. A length of
        // 40 gives 48 above the baseline and -32 below it, as halves go up.
        auto ink = [&](LONG edge) {
            const long long len = FixedLength(xo, 0, edge);
            return RoundToPixel(edge < 0 ? -len : len);
        };
        pgd->fxInkBottom = ink(m->rclFontBox.bottom);
        pgd->fxInkTop = ink(m->rclFontBox.top);
        POINTFIX unit{};
        // A 4096-unit probe keeps fractions that a single unit would lose, and >> 12 divides them
        // out again. At half a pixel per unit the probe is 32768 in 28.4, so a width of 500 gives
        // 4000, or 250 pixels.
        Fixed(xo, 4096, 0, &unit);
        const long long length = VectorLength(unit.x, unit.y);
        pgd->fxD = pgd->fxAB = RoundToPixel((w * length) >> 12);
        pgd->fxA = 0;
        // fxD is the advance as a plain length; this is the same advance as a vector and so
        // follows rotated text. Whole pixels leave the low part 0.
        pgd->ptqD.x.HighPart = RoundToPixel((w * unit.x) >> 12);
        pgd->ptqD.x.LowPart = 0;
        pgd->ptqD.y.HighPart = RoundToPixel((w * unit.y) >> 12);
        pgd->ptqD.y.LowPart = 0;
        pgd->hg = hg;
        pgd->gdf.pgb = nullptr;
        return 0;
    }
    if (iMode != QFD_MAXEXTENTS) return -1;
    if (!pv) return kQueryMaxExtentsSize;
    // The whole record or nothing: a short buffer is refused.
    if (cjSize < ULONG(kQueryMaxExtentsSize)) {
        EngSetLastError(kErrorInvalidParameter);
        return -1;
    }
    FD_DEVICEMETRICS d;
    std::memcpy(&d, pv, sizeof d);  // the fields not listed stay as the caller had them
    const LONG em = m->fwdUnitsPerEm;
    const LONG res = PrintResolution(s) > 0 ? PrintResolution(s) : 1;
    const bool fixedPitch = m->jWinPitchAndFamily & FIXED_PITCH;
    d.flRealizedType = 0;
    POINTFIX base{}, side{};
    Fixed(xo, em, 0, &base);
    // Device y runs downwards, so -em points from the baseline towards the top of the glyph.
    Fixed(xo, 0, -em, &side);
    const ULONG b = VectorLength(base.x, base.y), sl = VectorLength(side.x, side.y);
    // Dividing by the length gives unit vectors; a length of 0, as after a failed transform, gives
    // zeros instead of a division by zero.
    d.pteBase = POINTE{b ? FLOATL(base.x) / FLOATL(b) : 0, b ? FLOATL(base.y) / FLOATL(b) : 0};
    d.pteSide = POINTE{sl ? FLOATL(side.x) / FLOATL(sl) : 0, sl ? FLOATL(side.y) / FLOATL(sl) : 0};
    // sl is in sixteenths of a pixel, so this is the em in points times 256. At 600 dpi a
    // 100-pixel em has sl 1600 and gives 3072, which is 12 points, and hundredths becomes 1200.
    const long long points256 = static_cast<long long>(sl) * 16 * 72 / res;
    const INT hundredths = INT(points256 * 100 / 256);
    const INT tenth = EngMulDiv(EngMulDiv(hundredths, 1, 100), 1, 10);
    const long long inside =
        em ? static_cast<long long>(m->fwdWinAscender + m->fwdWinDescender - em) * (sl / 16) / em : 0;
    // External leading is about a tenth of the point size, less the internal leading, in 28.4 and
    // not below 0. For 12 points at 600 dpi the tenth is 1, or 8 pixels; an internal leading of 5
    // leaves 3, stored as 48.
    const long long ext = (static_cast<long long>(tenth) * res / 72 - (inside > 0 ? inside : 0)) * 16;
    d.lNonLinearExtLeading = LONG(ext < 0 || fixedPitch ? 0 : ext);
    if (fixedPitch) d.lNonLinearIntLeading = 0;
    d.cxMax = ULONG(PointLength(xo, m->fwdMaxCharInc, 0));
    d.lD = fixedPitch ? LONG(d.cxMax) : 0;
    d.fxMaxAscender = RoundToPixel(FixedLength(xo, 0, m->fwdWinAscender));
    // The record's descender may carry either sign, so its magnitude is taken. The extra is in
    // font units and is added before the transform: -1800 in a scalable font becomes 1980.
    const LONG descender = (m->fwdWinDescender < 0 ? -m->fwdWinDescender : m->fwdWinDescender) +
                           ((m->flInfo & FM_INFO_INTEGER_WIDTH) ? 0 : kScalableDescenderExtra);
    d.fxMaxDescender = RoundToPixel(FixedLength(xo, 0, descender));
    // Font positions count upwards and device y downwards, hence the minus: an underline below the
    // baseline comes out with a positive y in unrotated text.
    Point(xo, 0, -m->fwdUnderscorePosition, &d.ptlUnderline1);
    Point(xo, 0, -m->fwdStrikeoutPosition, &d.ptlStrikeOut);
    Point(xo, 0, m->fwdUnderscoreSize, &d.ptlULThickness);
    Point(xo, 0, m->fwdUnderscoreSize, &d.ptlSOThickness);
    std::memcpy(pv, &d, sizeof d);
    return kQueryMaxExtentsSize;
}

BOOL DrvQueryAdvanceWidths(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg, void* pvWidths, ULONG cGlyphs)
{
    if (iMode != QAW_GETWIDTHS && iMode != QAW_GETEASYWIDTHS) {
        EngSetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    DeviceFontResource* r = RecordOf(dhpdev, pfo);
    if (!r) return FALSE;
    // Asking for no glyphs succeeds even with null arrays, so this test must stay ahead of the
    // pointer test.
    if (cGlyphs == 0) return TRUE;
    if (!phg || !pvWidths) {
        EngSetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    POINTFIX unit{};
    Fixed(FONTOBJ_pxoGetXform(pfo), 4096, 0, &unit);
    const long long length = VectorLength(unit.x, unit.y);
    auto* out = static_cast<USHORT*>(pvWidths);
    for (ULONG i = 0; i < cGlyphs; ++i) {
        const long long w = phg[i] < 256 ? r->widths[phg[i]] : 0;
        // The same formula as fxD in DrvQueryFontData; the two must stay alike so that both
        // queries report one advance for a glyph.
        out[i] = USHORT((((length * w) >> 12) + 8) & ~15ll);
    }
    return TRUE;
}

const char* SubstituteFor(const char* faceName)
{
    // The index is tested before it is decremented, so the unsigned count ends after row 0 without
    // wrapping. If a face were listed twice, the later row would win.
    for (size_t i = sizeof kFaceSubstitutionTable / sizeof kFaceSubstitutionTable[0]; i-- > 0;)
        if (EqualNoCase(kFaceSubstitutionTable[i].face, faceName)) return kFaceSubstitutionTable[i].resident;
    return nullptr;
}

LONG FindSubstituteDeviceFont(DeviceState* s, FONTOBJ* font)
{
    const IFIMETRICS* ifi = FONTOBJ_pifi(font);
    if (!ifi || ifi->dpwszFaceName <= 0) return 0;
    const auto* face = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName);
    char ansi[kFaceNameBytes];
    description::WideToAnsi(ansi, face, int(sizeof ansi));
    const char* resident = SubstituteFor(ansi);
    if (!resident) return 0;
    const description::DescView v(s->description);
    const DWORD hash = description::KeywordHashOf(resident);
    // Counts nodes in list order from 1, the numbering LoadDeviceFont uses, so the result serves
    // as a face index.
    LONG index = 1;
    for (DWORD node = v.Header().firstFont; node; node = v.Font(node).next, ++index) {
        const description::FontNode f = v.Font(node);
        const char* name = v.Str(f.name);
        const char* value = v.Str(f.value);
        // The hash belongs to the node's name and spares most string compares; the value has no
        // hash here and is compared outright. Both matches are case-sensitive, unlike the table
        // lookup.
        if ((f.hash == hash && name && std::strcmp(name, resident) == 0) ||
            (value && std::strcmp(value, resident) == 0))
            return index;
    }
    return 0;
}

}  // namespace quorvel::driver::render
