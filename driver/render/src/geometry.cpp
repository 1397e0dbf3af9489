// Paper, imageable area, landscape turn and N-up resolution; GDIINFO and DEVINFO.
#include "geometry.h"

#include <cstring>

namespace quorvel::driver::render {

using description::DescView;

// Chromaticity x, y and luminance Y of each primary and of white, the three
// gammas, then the dye values.
const LONG DefaultColorInfo[30] = {
    6380,  3350,  0,      // red
    2345,  6075,  0,      // green
    1410,  932,   0,      // blue
    2000,  2450,  0,      // cyan
    5210,  2100,  0,      // magenta
    4750,  5100,  0,      // yellow
    3127,  3290,  0,      // alignment white
    12500, 12500, 12500,  // red, green and blue gamma
    585,   120,   0,      // magenta and yellow in cyan, cyan in magenta
    0,     0,     10000,  // yellow in magenta, cyan and magenta in yellow
};

namespace {

// Works out the page a device prints on and describes it to the engine. SetUpPaper fills s->paper
// from the devmode or a default, takes the imageable area of the paper option and turns the result
// for landscape. NupResolution derives the resolution of one logical page from that area, so it
// has to run afterwards. The size functions scale by s->effectiveResolution, and FillGdiInfo and
// FillDevInfo build the engine's records from the paper, the resolution and the devmode.
constexpr DWORD kPaperCustom = 261;
constexpr LONG kDefaultScale = 100;

// An area a page can be drawn in: a paper without dimensions has none.
bool Usable(const DWORD* area) { return area[2] > area[0] && area[3] > area[1]; }

// A resolution below 1 counts as 1, because a negative one would turn into a huge DWORD.
DWORD Dots(DWORD length, LONG r) { return description::PointsToDeviceUnits(length, DWORD(r > 0 ? r : 1)); }

// Returns 0 for a negative index or a description without page sizes, which callers treat as no
// option.
DWORD PageSizeOption(const DeviceState* s, int index)
{
    DescView v(s->description);
    const DWORD f = v.KindFeature(description::kKindPageSize);
    return f && index >= 0 ? description::GetNthNode(v, description::FirstFeatureOption(v, f), DWORD(index)) : 0;
}

// Clearing the field and copying at most LF_FACESIZE - 1 characters keeps the name terminated even
// when it is cut.
void SetFace(LOGFONTW* f, const char16_t* face)
{
    std::memset(f->lfFaceName, 0, sizeof f->lfFaceName);
    for (int i = 0; face[i] && i < int(LF_FACESIZE) - 1; ++i) f->lfFaceName[i] = face[i];
}

void SetFont(LOGFONTW* f, LONG height, BYTE charset, BYTE pitch, const char16_t* face)
{
    std::memset(f, 0, sizeof *f);
    f->lfHeight = height;
    f->lfWeight = 400;
    f->lfCharSet = charset;
    f->lfPitchAndFamily = pitch;
    SetFace(f, face);
}

}  // namespace

// With one page per sheet the length passes through unchanged. Otherwise 4800 dots at print
// resolution 600 and effective resolution 300 become 2400. The product is formed in 64 bits so
// that it cannot overflow before the division.
LONG LogicalDots(const DeviceState* s, LONG dots)
{
    const LONG r = PrintResolution(s);
    if (!s->pagesPerSheet || r <= 0) return dots;
    return LONG(static_cast<long long>(dots) * s->effectiveResolution / r);
}

LONG PageWidthDots(const DeviceState* s)
{
    return LogicalDots(s, LONG(Dots(s->paper.area[2] - s->paper.area[0], PrintResolution(s))));
}

LONG PageHeightDots(const DeviceState* s)
{
    return LogicalDots(s, LONG(Dots(s->paper.area[3] - s->paper.area[1], PrintResolution(s))));
}

// Tries the default form's name first, then the default option of the page size feature, and
// accepts only an option with a drawable area. s->paper is overwritten only once such an option is
// found, so a FALSE result leaves it as it was.
BOOL SelectDefaultPaper(DeviceState* s)
{
    DescView v(s->description);
    const DWORD feature = v.KindFeature(description::kKindPageSize);
    if (!feature) return FALSE;
    const WCHAR* wide = description::GetDefaultFormName(s->printerData->flags & description::kPdMetric);
    char name[32];
    int i = 0;
    for (; wide[i] && i < 31; ++i) name[i] = char(wide[i]);
    name[i] = 0;
    int index = -1;
    DWORD o = description::FindOptionByName(v, description::FirstFeatureOption(v, feature), name, &index);
    auto usable = [&](DWORD option) {
        if (!option) return false;
        const description::OptionNode on = v.Option(option);
        return Usable(&on.extra[description::kPsArea]);
    };
    if (!usable(o)) {
        // The index must follow the option, as it is stored in the record and later used to find
        // the option again.
        index = int(v.Feature(feature).defaultValue);
        o = PageSizeOption(s, index);
    }
    if (!usable(o)) return FALSE;
    const description::OptionNode on = v.Option(o);
    PaperRecord& p = s->paper;
    std::memset(&p, 0, sizeof p);
    const char* keyword = v.Str(on.keyword);
    for (int k = 0; keyword && keyword[k] && k < 31; ++k) {
        // Going through BYTE keeps a character above 0x7F from being sign-extended into a value
        // such as 0xFFE4.
        p.formName[k] = WCHAR(BYTE(keyword[k]));
        p.keyword[k] = keyword[k];
    }
    for (int k = 0; k < 4; ++k) p.area[k] = on.extra[description::kPsArea + k];
    p.extra[0] = on.extra[description::kPsArea + 4];
    p.extra[1] = on.extra[description::kPsArea + 5];
    p.width = on.extra[description::kPsWidth];
    p.height = on.extra[description::kPsHeight];
    p.optionIndex = WORD(index);
    return TRUE;
}

// Replaces only the area, not the paper size. An option without a usable area for this direction
// leaves the current area standing.
void ApplyOptionImageableArea(DeviceState* s)
{
    const DWORD o = PageSizeOption(s, s->paper.optionIndex);
    if (!o) return;
    const description::OptionNode on = DescView(s->description).Option(o);
    const int first = s->landscapeBand ? description::kPsAreaL : description::kPsArea;
    if (!Usable(&on.extra[first])) return;
    for (int k = 0; k < 4; ++k) s->paper.area[k] = on.extra[first + k];
}

// Turns size and area by 90 degrees, in one of two directions. Paper 600 by 800 with area 10, 20,
// 590, 770 becomes 800 by 600; the area is then 30, 10, 780, 590 with kPrivMinus90 and 20, 10,
// 770, 590 without it.
void SwapForLandscape(DeviceState* s)
{
    if (!(s->devmode.Fields() & description::DM_ORIENTATION) || s->devmode.Short(description::kDmOrientation) != 2)
        return;
    PaperRecord& p = s->paper;
    const DWORD w = p.width, h = p.height;
    // The old edges are copied first because the assignments below overwrite fields that later
    // ones still need.
    const DWORD left = p.area[0], bottom = p.area[1], right = p.area[2], top = p.area[3];
    p.width = h;
    p.height = w;
    if (PrivateFlags(s) & kPrivMinus90) {
        const DWORD nw = h;  // the new width
        p.area[0] = nw - top;
        p.area[1] = left;
        p.area[2] = nw - bottom;
        p.area[3] = right;
    } else {
        p.area[0] = bottom;
        p.area[1] = w - right;
        p.area[2] = top;
        p.area[3] = w - left;
    }
    // NupResolution chooses its axis by this mark, and WriteCustomPageSize uses it to get back the
    // unturned size.
    s->paperTurned = 1;
}

// The steps depend on their order: the paper gives the option index, the band direction picks
// which area of that option is read, and the turn comes last because the option's area would
// overwrite a turned one.
BOOL SetUpPaper(DeviceState* s)
{
    description::FormRecord form;
    const int kind = description::GetPaperFromDevmode(&s->devmode, &form, s->description);
    std::memset(&s->paper, 0, sizeof s->paper);
    s->paperTurned = 0;
    bool found = kind != 2 && description::GetPaperFromForm(s->description, &form, &s->paper);
    // A paper without dimensions has no area to draw in: the default then.
    if (found && !Usable(s->paper.area)) found = false;
    const bool custom = found && kind == 1;
    // Marks a size that is not among the page size options. ApplyOptionImageableArea is therefore
    // skipped, and WritePaperSource sends the size through WriteCustomPageSize.
    if (custom) s->paper.optionIndex = kCustomPaperIndex;
    if (!found && !SelectDefaultPaper(s)) return FALSE;
    // Two pages per sheet reverse the direction: a portrait document gives 1 and a landscape
    // document gives 0. With any other count the band simply follows the orientation.
    s->landscapeBand = BYTE((s->devmode.Short(description::kDmOrientation) == 2) != (s->pagesPerSheet == 2));
    if (!custom) ApplyOptionImageableArea(s);
    SwapForLandscape(s);
    return TRUE;
}

// Returns the resolution at which one logical page covers its share of the sheet. The area must be
// final, including the landscape turn.
LONG NupResolution(LONG resolution, DeviceState* s)
{
    const DWORD r = DWORD(resolution);
    const DWORD w = Dots(s->paper.area[2] - s->paper.area[0], resolution);
    const DWORD hh = Dots(s->paper.area[3] - s->paper.area[1], resolution);
    const DWORD l = Dots(s->paper.area[0], resolution);
    const DWORD b = Dots(s->paper.area[1], resolution);
    using U = unsigned long long;
    switch (s->pagesPerSheet) {
        case 0: return resolution;
        case 4:
        case 9:
        case 16:
        case 25: {
            if (!IsPcl(s) || !w) return resolution;
            const DWORD k = s->pagesPerSheet == 4 ? 2 : s->pagesPerSheet == 9 ? 3 : s->pagesPerSheet == 16 ? 4 : 5;
            DWORD c = w / k;
            // Half the left margin is taken off only when the share is larger, since these are
            // unsigned values. For a width of 4800, a margin of 100 and 4 pages at 600 dpi, the
            // share is 2400 - 50 = 2350 and the result 293.
            if (c > l / 2) c -= l / 2;
            return LONG(U(c) * r / w);
        }
        case 2: {
            if (!w || !hh) return resolution;
            // The turned sheet is split along its width, the other one along its height; the
            // arithmetic is the same with the axes exchanged.
            if (s->paperTurned) {
                const DWORD c = (w + 1) / 2 - l;
                DWORD sz = DWORD(U(w) * c / hh);
                if (sz > hh) {
                    sz = hh;
                    const DWORD fit = DWORD(U(hh) * hh / w);
                    if (c > fit) s->nupGap = WORD((c - fit) / 2);
                }
                return LONG(U(sz) * r / w);
            }
            // Each page gets half the height less the bottom margin. For width 4800, height 6400
            // and margin 100 at 600 dpi, c is 3100, sz is 4133 and the result 387.
            const DWORD c = (hh + 1) / 2 - b;
            DWORD sz = DWORD(U(hh) * c / w);
            // The page would be longer than the sheet is wide, so the width sets the scale and
            // half the unused room goes to nupGap. Width 4000, height 6400 and no margin give c
            // 3200, fit 2500 and a gap of 350.
            if (sz > w) {
                sz = w;
                const DWORD fit = DWORD(U(w) * w / hh);
                if (c > fit) s->nupGap = WORD((c - fit) / 2);
            }
            return LONG(U(sz) * r / hh);
        }
        // An unsupported count is reset to 0, so that later code such as LogicalDots treats the
        // job as one page per sheet.
        default: s->pagesPerSheet = 0; return resolution;
    }
}

// The new devmode decides what is compared: length with width if it has both, else the paper size,
// else the form name. The old one must have the same fields set, or the papers count as different.
// The paper source has to match in each case.
BOOL PaperRecordsEqual(const DriverDevmode& fresh, const DriverDevmode& old)
{
    using namespace description;
    const DWORD nf = fresh.Fields(), of = old.Fields();
    bool same;
    if ((nf & DM_PAPERLENGTH) && (nf & DM_PAPERWIDTH)) {
        same = (of & DM_PAPERLENGTH) && (of & DM_PAPERWIDTH) &&
               fresh.Word(kDmPaperLength) == old.Word(kDmPaperLength) &&
               fresh.Word(kDmPaperWidth) == old.Word(kDmPaperWidth);
    } else if ((nf & DM_PAPERSIZE) || !(nf & DM_FORMNAME) || !(of & DM_FORMNAME)) {
        same = (nf & DM_PAPERSIZE) && (of & DM_PAPERSIZE) && fresh.Word(kDmPaperSize) == old.Word(kDmPaperSize);
    } else {
        // Compares the whole 64-byte field, so differing bytes behind the terminator also count as
        // a difference.
        same = std::memcmp(fresh.raw + kDmFormName, old.raw + kDmFormName, 64) == 0;
    }
    return same && fresh.Word(kDmDefaultSource) == old.Word(kDmDefaultSource);
}

LONG StyleDenominator(const DeviceState* s) { return PrintResolution(s) / 25; }

void FillGdiInfo(DeviceState* s, ULONG size, GDIINFO* out)
{
    const LONG r = PrintResolution(s);
    const LONG scale =
        s->devmode.Short(description::kDmScale) > 0 ? s->devmode.Short(description::kDmScale) : kDefaultScale;
    const PaperRecord& p = s->paper;
    // A colour value in the description would make the engine expect 8 colours.
    description::StoreDword(reinterpret_cast<BYTE*>(s->description) + 48, 0);

    GDIINFO g{};
    g.ulVersion = 0x400;
    g.ulTechnology = DT_RASPRINTER;
    // A negative size tells the engine that the unit is micrometres, not millimetres. The scale
    // divides it: 200000 micrometres at 200 percent are reported as -100000.
    g.ulHorzSize = ULONG(LONG(description::PointsToMicrons(p.area[2] - p.area[0])) * -100 / scale);
    g.ulVertSize = ULONG(LONG(description::PointsToMicrons(p.area[3] - p.area[1])) * -100 / scale);
    g.ulHorzRes = ULONG(PageWidthDots(s));
    g.ulVertRes = ULONG(PageHeightDots(s));
    g.cBitsPixel = 1;
    g.cPlanes = 1;
    g.ulNumColors = 2;
    g.ulLogPixelsX = g.ulLogPixelsY = ULONG(s->effectiveResolution);
    g.flTextCaps = 7;
    const ULONG aspect = r < 300 ? 300 : ULONG(r);
    g.ulAspectX = g.ulAspectY = aspect;
    // Approximates the diagonal with 1.414 for the square root of 2, so 600 gives 848.
    g.ulAspectXY = aspect * 1414 / 1000;
    g.xStyleStep = g.yStyleStep = kStyleStep;
    g.denStyleStep = StyleDenominator(s);
    g.ptlPhysOffset.x = LogicalDots(s, LONG(Dots(p.area[0], r)));
    g.ptlPhysOffset.y = LogicalDots(s, LONG(Dots(p.height - p.area[3], r)));
    g.szlPhysSize.cx = LogicalDots(s, LONG(Dots(p.width, r)));
    g.szlPhysSize.cy = LogicalDots(s, LONG(Dots(p.height, r)));
    g.ulNumPalReg = 2;

    description::DeviceHalftoneInfo ht;
    DWORD pels = 0, pattern;
    static_assert(sizeof(COLORINFO) == sizeof ht.colorInfo);
    if (description::ReadDeviceHalftoneInfo(s->printer, &ht)) {
        std::memcpy(&g.ciDevice, ht.colorInfo, sizeof g.ciDevice);
        pels = ht.pelsPerInch;
        pattern = (s->printerData->flags & description::kPdPrinterHT)
                      ? ht.patternSize
                      : description::GetHalftonePatternSize(DWORD(r), DWORD(r), false);
    } else {
        std::memcpy(&g.ciDevice, DefaultColorInfo, sizeof g.ciDevice);
        pattern = description::GetHalftonePatternSize(DWORD(r), DWORD(r), false);
    }
    // A larger index is replaced by 5, not cut to 15.
    if (pattern > 15) pattern = 5;
    g.ulDevicePelsDPI = ULONG(static_cast<unsigned long long>(pels) * ULONG(scale) / 100);
    g.ulHTPatternSize = pattern;
    g.flHTFlags = 2;  // black dye
    g.ulPanningHorzRes = g.ulHorzRes;
    g.ulPanningVertRes = g.ulVertRes;
    // A caller with a shorter record gets just its leading part, and a null pointer still lets the
    // colour adjustment below be updated.
    if (out) std::memcpy(out, &g, size < sizeof g ? size : sizeof g);

    if (s->halftone) {
        COLORADJUSTMENT& ca = s->halftone->colorAdjustment;
        WORD w[12];
        for (int i = 0; i < 12; ++i) w[i] = s->devmode.PrivWord(description::kPrivColorAdjustment + 2 * i);
        static_assert(sizeof ca == sizeof w);
        std::memcpy(&ca, w, sizeof ca);
    }
}

BOOL FillDevInfo(DeviceState* s, ULONG size, DEVINFO* out, ULONG patternSize)
{
    DEVINFO d{};
    d.flGraphicsCaps = GraphicsMode(s) ? 0x11F : 0x430;
    if (!(PrivateFlags(s) & kPrivMetafile)) d.flGraphicsCaps |= GCAPS_FONT_RASTERIZER;
    const LONG r = PrintResolution(s);
    if (s->DeviceFontCount > 0) {
        // Ten points in dots, rounded to the nearest: 600 dpi gives -83. The negative sign asks
        // for character height instead of cell height.
        const LONG height = -((10 * r + 36) / 72);
        SetFont(&d.lfDefaultFont, height, 0, 0x31, u"Corvale");
        SetFont(&d.lfAnsiVarFont, height, 0, 0x22, u"Arial");
        SetFont(&d.lfAnsiFixFont, height, 0, 0x31, u"Corvale");
    } else {
        SetFont(&d.lfDefaultFont, 0, 134, 0x31, u"\u5B8B\u4F53");
        SetFont(&d.lfAnsiVarFont, 0, 134, 0x22, u"System");
        SetFont(&d.lfAnsiFixFont, 0, 134, 0x31, u"System");
    }
    d.cFonts = ULONG(s->DeviceFontCount > 0 ? s->DeviceFontCount : 0);
    // Gives an even size above the pattern size: 4 and 5 both become 6.
    const USHORT dither = USHORT(2 * (patternSize / 2 + 1));
    d.cxDither = d.cyDither = dither;
    s->ditherSize = dither;
    d.iDitherFormat = BMF_1BPP;
    // The device owns one palette, so an earlier one is released before it is replaced. If
    // creation fails the field holds null, and the next call has nothing to delete.
    if (s->defaultPalette) EngDeletePalette(s->defaultPalette);
    ULONG colors[2] = {0x000000, 0xFFFFFF};
    s->defaultPalette = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
    if (!s->defaultPalette) return FALSE;
    d.hpalDefault = s->defaultPalette;
    if (out) std::memcpy(out, &d, size < sizeof d ? size : sizeof d);
    return TRUE;
}

}  // namespace quorvel::driver::render
