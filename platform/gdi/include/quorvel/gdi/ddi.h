// The driver interface of the graphics engine: the records a printer driver
// and the engine hand each other, the entry-table indexes and the constants,
// with the platform's numbers wherever a driver or a stored file depends on
// them. The in-memory records are ours: a driver copies min(caller's size,
// its own) of them, and nothing stored holds them. A devmode travels as its
// bytes; the description library reads it at its fixed offsets.
#pragma once

#include <quorvel/core/coloradjust.h>
#include <quorvel/core/halftone.h>
#include <quorvel/core/rect.h>
#include <quorvel/core/types.h>

#include <bit>
#include <cstddef>
#include <cstdint>

// Records stored in files and resources are read in place: little-endian only.
static_assert(std::endian::native == std::endian::little);

// Handles. The engine's own handles point at its objects; the driver's
// (DHPDEV, DHSURF) are whatever the driver gave.
using HSURF = struct HSURF__*;
using HBITMAP = struct HBITMAP__*;
using HDEV = struct HDEV__*;
using DHPDEV = struct DHPDEV__*;
using DHSURF = struct DHSURF__*;
using HPALETTE = struct HPALETTE__*;
using INT = int;
using HGLYPH = ULONG;
using FLONG = ULONG;
using ROP4 = ULONG;
using MIX = ULONG;
using FIX = LONG;  // 28.4 fixed point
using PFN = void (*)();

// A point in device pixels.
struct POINTL {
    LONG x;
    LONG y;
};

// Device coordinates in 28.4 fixed point (16 is one dot).
struct POINTFIX {
    FIX x;
    FIX y;
};

// RECTL and SIZEL: quorvel/core/rect.h.

// ---- Entry table ------------------------------------------------------------

// One entry of the driver's table: its index and function.
struct DRVFN {
    ULONG iFunc;
    PFN pfn;
};

// What DrvEnableDriver fills: the interface version and the entry table.
struct DRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;
    DRVFN* pdrvfn;
};

// The interface version the driver answers.
enum : ULONG {
    DDI_DRIVER_VERSION_NT4 = 0x20000,
};

// The engine's function indexes.
enum : ULONG {
    INDEX_DrvEnablePDEV = 0,
    INDEX_DrvCompletePDEV = 1,
    INDEX_DrvDisablePDEV = 2,
    INDEX_DrvEnableSurface = 3,
    INDEX_DrvDisableSurface = 4,
    INDEX_DrvResetPDEV = 7,
    INDEX_DrvDisableDriver = 8,
    INDEX_DrvRealizeBrush = 12,
    INDEX_DrvDitherColor = 13,
    INDEX_DrvStrokePath = 14,
    INDEX_DrvFillPath = 15,
    INDEX_DrvStrokeAndFillPath = 16,
    INDEX_DrvBitBlt = 18,
    INDEX_DrvCopyBits = 19,
    INDEX_DrvStretchBlt = 20,
    INDEX_DrvTextOut = 23,
    INDEX_DrvEscape = 24,
    INDEX_DrvDrawEscape = 25,
    INDEX_DrvQueryFont = 26,
    INDEX_DrvQueryFontTree = 27,
    INDEX_DrvQueryFontData = 28,
    INDEX_DrvSendPage = 32,
    INDEX_DrvStartPage = 33,
    INDEX_DrvEndDoc = 34,
    INDEX_DrvStartDoc = 35,
    INDEX_DrvGetGlyphMode = 37,
    INDEX_DrvQueryAdvanceWidths = 53,
    INDEX_DrvStartBanding = 57,
    INDEX_DrvNextBand = 58,
    INDEX_LAST = 89,
};

// ---- Capability records -----------------------------------------------------

// CIECHROMA, COLORINFO and DEVHTINFO (quorvel/core/halftone.h): printer data stores DEVHTINFO.

// COLORADJUSTMENT (quorvel/core/coloradjust.h): the devmode keeps it at offset 92 of its private part.

// The device's capabilities as DrvEnablePDEV fills them for the engine.
struct GDIINFO {
    ULONG ulVersion;
    ULONG ulTechnology;
    ULONG ulHorzSize;
    ULONG ulVertSize;
    ULONG ulHorzRes;
    ULONG ulVertRes;
    ULONG cBitsPixel;
    ULONG cPlanes;
    ULONG ulNumColors;
    ULONG flRaster;
    ULONG ulLogPixelsX;
    ULONG ulLogPixelsY;
    ULONG flTextCaps;
    ULONG ulDACRed;
    ULONG ulDACGreen;
    ULONG ulDACBlue;
    ULONG ulAspectX;
    ULONG ulAspectY;
    ULONG ulAspectXY;
    LONG xStyleStep;
    LONG yStyleStep;
    LONG denStyleStep;
    POINTL ptlPhysOffset;
    SIZEL szlPhysSize;
    ULONG ulNumPalReg;
    COLORINFO ciDevice;
    ULONG ulDevicePelsDPI;
    ULONG ulPrimaryOrder;
    ULONG ulHTPatternSize;
    ULONG ulHTOutputFormat;
    ULONG flHTFlags;
    ULONG ulVRefresh;
    ULONG ulBltAlignment;
    ULONG ulPanningHorzRes;
    ULONG ulPanningVertRes;
};

// The longest face name, with its terminator.
enum : ULONG { LF_FACESIZE = 32 };

// A logical font as a devmode or a DEVINFO names one.
struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};

// The device's drawing caps, default fonts and dither cell, from DrvEnablePDEV.
struct DEVINFO {
    FLONG flGraphicsCaps;
    LOGFONTW lfDefaultFont;
    LOGFONTW lfAnsiVarFont;
    LOGFONTW lfAnsiFixFont;
    ULONG cFonts;
    ULONG iDitherFormat;
    USHORT cxDither;
    USHORT cyDither;
    HPALETTE hpalDefault;
};

// flGraphicsCaps
enum : FLONG {
    GCAPS_BEZIERS = 0x1,
    GCAPS_GEOMETRICWIDE = 0x2,
    GCAPS_ALTERNATEFILL = 0x4,
    GCAPS_WINDINGFILL = 0x8,
    GCAPS_HALFTONE = 0x10,
    GCAPS_OPAQUERECT = 0x100,
    GCAPS_MONO_DITHER = 0x400,
    GCAPS_FONT_RASTERIZER = 0x2000,  // kept in the record; no effect here
};

// ulTechnology
enum : ULONG { DT_RASPRINTER = 2 };

// ---- Surfaces ---------------------------------------------------------------

// A surface the engine and the driver draw on: an engine bitmap or the driver's device.
struct SURFOBJ {
    DHSURF dhsurf;
    HSURF hsurf;
    DHPDEV dhpdev;
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;
    void* pvBits;
    void* pvScan0;  // first scan line (the top one for a top-down bitmap)
    LONG lDelta;    // bytes from one scan line to the next (negative bottom-up)
    ULONG iUniq;
    ULONG iBitmapFormat;
    USHORT iType;
    USHORT fjBitmap;
};

// iBitmapFormat
enum : ULONG {
    BMF_1BPP = 1,
    BMF_4BPP = 2,
    BMF_8BPP = 3,
    BMF_16BPP = 4,
    BMF_24BPP = 5,
    BMF_32BPP = 6,
};

// fjBitmap and the flags of EngCreateBitmap
enum : ULONG {
    BMF_TOPDOWN = 0x1,
    BMF_NOZEROINIT = 0x2,
};

// iType
enum : USHORT {
    STYPE_BITMAP = 0,
    STYPE_DEVICE = 1,
};

// Hooks of EngAssociateSurface: the drawing calls the driver takes itself.
enum : FLONG {
    HOOK_BITBLT = 0x1,
    HOOK_STRETCHBLT = 0x2,
    HOOK_TEXTOUT = 0x8,
    HOOK_STROKEPATH = 0x20,
    HOOK_FILLPATH = 0x40,
    HOOK_STROKEANDFILLPATH = 0x80,
    HOOK_COPYBITS = 0x400,
};

// ---- Clipping ---------------------------------------------------------------

// The clip of a drawing call.
struct CLIPOBJ {
    ULONG iUniq;
    RECTL rclBounds;
    BYTE iDComplexity;
    BYTE iFComplexity;
    BYTE iMode;
    BYTE fjOptions;
};

// iDComplexity
enum : BYTE {
    DC_TRIVIAL = 0,  // no clipping: the call's bounds lie inside
    DC_RECT = 1,     // one rectangle, rclBounds
    DC_COMPLEX = 3,  // a list of rectangles
};

// iFComplexity
enum : BYTE {
    FC_RECT = 1,
    FC_RECT4 = 2,
    FC_COMPLEX = 3,
};

// iMode
enum : BYTE { TC_RECTANGLES = 4 };

// CLIPOBJ_cEnumStart: what to enumerate and in which order.
enum : ULONG {
    CT_RECTANGLES = 0,
    CD_RIGHTDOWN = 0,
    CD_LEFTDOWN = 1,
    CD_RIGHTUP = 2,
    CD_LEFTUP = 3,
    CD_ANY = 4,
};

// A batch of rectangles; callers pass a larger block and its size.
struct ENUMRECTS {
    ULONG c;
    RECTL arcl[1];
};

// ---- Brushes and colour translation ------------------------------------------

// A brush: its solid colour, or the driver's realisation of its pattern.
struct BRUSHOBJ {
    ULONG iSolidColor;  // palette index of a solid brush, 0xFFFFFFFF for a pattern
    void* pvRbrush;     // the driver's realisation, once made
    FLONG flColorType;
};

// A brush that is a pattern, not one colour.
enum : ULONG { SOLID_COLOR_NONE = 0xFFFFFFFFu };

// Hatch styles (DrvRealizeBrush's index; 6 and above: a pattern or dither cell).
enum : ULONG {
    HS_HORIZONTAL = 0,
    HS_VERTICAL = 1,
    HS_FDIAGONAL = 2,
    HS_BDIAGONAL = 3,
    HS_CROSS = 4,
    HS_DIAGCROSS = 5,
    HS_DDI_MAX = 6,
};

// Answers of DrvDitherColor, and its mode.
enum : ULONG {
    DCR_SOLID = 0,
    DCR_DRIVER = 1,
    DCR_HALFTONE = 2,
    DM_MONOCHROME = 1,
};

// How the source's colours translate to the target's.
struct XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    USHORT iSrcType;
    USHORT iDstType;
    ULONG cEntries;
    ULONG* pulXlate;
};

// flXlate
enum : FLONG {
    XO_TRIVIAL = 0x1,
    XO_TABLE = 0x2,
    XO_TO_MONO = 0x4,
};

// Palette kinds (EngCreatePalette, iSrcType, iDstType). Colours are 0x00BBGGRR
// (PAL_RGB); a 24- or 32-bpp bitmap's pixel reads as 0x00RRGGBB (PAL_BGR).
enum : ULONG {
    PAL_INDEXED = 0x1,
    PAL_BITFIELDS = 0x2,
    PAL_RGB = 0x4,
    PAL_BGR = 0x8,
};

// ---- Stretching -------------------------------------------------------------

// StretchBlt's modes of joining the pixels it drops.
enum : ULONG {
    BLACKONWHITE = 1,
    WHITEONBLACK = 2,
    COLORONCOLOR = 3,
    HALFTONE = 4,
};

// ---- Glyph sets -------------------------------------------------------------

// A run of consecutive code points and their glyph handles.
struct WCRUN {
    WCHAR wcLow;
    USHORT cGlyphs;
    HGLYPH* phg;
};

// The glyphs a device font has, as runs.
struct FD_GLYPHSET {
    ULONG cjThis;
    FLONG flAccel;
    ULONG cGlyphsSupported;
    ULONG cRuns;
    WCRUN awcrun[1];
};

// flAccel
enum : FLONG { GS_8BIT_HANDLES = 0x2 };

// ---- Floating point ---------------------------------------------------------

// The engine's floating-point object: a 32-bit float, worked on only
// through the FLOATOBJ_ services.
using FLOATL = float;
struct FLOATOBJ {
    float value;
};
static_assert(sizeof(FLOATOBJ) == 4);

// ---- Documents --------------------------------------------------------------

// DrvEndDoc
enum : FLONG { ED_ABORTDOC = 1 };

// ---- Paths ------------------------------------------------------------------

// The engine's pointer-sized integer.
using ULONG_PTR = std::uintptr_t;

// A rectangle in 28.4 fixed point; the path bounds include right and bottom.
struct RECTFX {
    FIX xLeft;
    FIX yTop;
    FIX xRight;
    FIX yBottom;
};

// A path as the driver sees it; its records come by PATHOBJ_bEnum.
struct PATHOBJ {
    FLONG fl;
    ULONG cCurves;  // lines and curves of the whole path
};

// PATHOBJ fl
enum : FLONG {
    PO_BEZIERS = 0x1,
    PO_ELLIPSE = 0x2,
};

// One record of a path: a run of points with what they begin or end.
struct PATHDATA {
    FLONG flags;
    ULONG count;
    POINTFIX* pptfx;
};

// PATHDATA flags
enum : FLONG {
    PD_BEGINSUBPATH = 0x1,
    PD_ENDSUBPATH = 0x2,
    PD_RESETSTYLE = 0x4,
    PD_CLOSEFIGURE = 0x8,
    PD_BEZIERS = 0x10,
};

// Fill modes of DrvFillPath's options.
enum : FLONG {
    FP_ALTERNATEMODE = 1,
    FP_WINDINGMODE = 2,
};

// Mixes: the foreground ROP2 in the low byte, the background one in the next.
enum : MIX {
    R2_BLACK = 1,
    R2_NOTMERGEPEN = 2,
    R2_MASKNOTPEN = 3,
    R2_NOTCOPYPEN = 4,
    R2_MASKPENNOT = 5,
    R2_NOT = 6,
    R2_XORPEN = 7,
    R2_NOTMASKPEN = 8,
    R2_MASKPEN = 9,
    R2_NOTXORPEN = 10,
    R2_NOP = 11,
    R2_MERGENOTPEN = 12,
    R2_COPYPEN = 13,
    R2_MERGEPENNOT = 14,
    R2_MERGEPEN = 15,
    R2_WHITE = 16,
};

// A LONG for cosmetic lines, a float for geometric ones.
union FLOAT_LONG {
    FLOATL e;
    LONG l;
};
static_assert(sizeof(FLOAT_LONG) == 4);

// A line's width, joins, caps and style.
struct LINEATTRS {
    FLONG fl;
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth;  // geometric: e in world units; cosmetic: l, one pixel
    FLOATL eMiterLimit;
    ULONG cstyle;
    FLOAT_LONG* pstyle;  // dash, gap, dash, ...: style units (cosmetic) or world units (geometric)
    FLOAT_LONG elStyleState;
};

// LINEATTRS fl
enum : FLONG {
    LA_GEOMETRIC = 0x1,
    LA_ALTERNATE = 0x2,
    LA_STARTGAP = 0x4,
    LA_STYLED = 0x8,
};

// LINEATTRS joins and end caps.
enum : ULONG {
    JOIN_ROUND = 0,
    JOIN_BEVEL = 1,
    JOIN_MITER = 2,
    ENDCAP_ROUND = 0,
    ENDCAP_SQUARE = 1,
    ENDCAP_BUTT = 2,
};

// ---- Transforms -------------------------------------------------------------

// x' = eM11 x + eM21 y + eDx, y' = eM12 x + eM22 y + eDy.
struct XFORML {
    FLOATL eM11;
    FLOATL eM12;
    FLOATL eM21;
    FLOATL eM22;
    FLOATL eDx;
    FLOATL eDy;
};
static_assert(sizeof(XFORML) == 24);

// A transform, read through the XFORMOBJ_ services.
struct XFORMOBJ {
    ULONG ulReserved;
};

// XFORMOBJ_bApplyXform modes
enum : ULONG {
    XF_LTOL = 0,       // POINTL to POINTL
    XF_INV_LTOL = 1,   // POINTL to POINTL through the inverse
    XF_LTOFX = 2,      // POINTL to POINTFIX
    XF_INV_FXTOL = 3,  // POINTFIX to POINTL through the inverse
};

// XFORMOBJ_iGetXform answers
enum : ULONG {
    GX_IDENTITY = 0,
    GX_OFFSET = 1,
    GX_SCALE = 2,
    GX_GENERAL = 3,
};

// ---- Fonts ------------------------------------------------------------------

// A point in floating point.
struct POINTE {
    FLOATL x;
    FLOATL y;
};

// A font's 2 x 2 transform.
struct FD_XFORM {
    FLOATL eXX;
    FLOATL eXY;
    FLOATL eYX;
    FLOATL eYY;
};

// A 32.32 fixed-point value.
struct LARGE_INTEGER {
    DWORD LowPart;
    LONG HighPart;
};

// A point in 32.32 fixed point.
struct POINTQF {
    LARGE_INTEGER x;
    LARGE_INTEGER y;
};

// A font realisation the engine hands the driver.
struct FONTOBJ {
    ULONG iUniq;  // one per realisation: face, size, transform, simulation
    ULONG iFace;  // device fonts: the driver's face index (from 1); TrueType: face in the file + 1
    ULONG cxMax;  // widest glyph in pixels
    FLONG flFontType;
    ULONG_PTR iTTUniq;  // one per TrueType face
    ULONG_PTR iFile;    // one per font file
    SIZEL sizLogResPpi;
    ULONG ulStyleSize;  // the point size
    void* pvConsumer;   // the driver's
    void* pvProducer;   // the engine's
};

// flFontType
enum : FLONG {
    FO_TYPE_RASTER = 0x1,
    FO_TYPE_DEVICE = 0x2,
    FO_TYPE_TRUETYPE = 0x4,
    FO_SIM_BOLD = 0x2000,
    FO_SIM_ITALIC = 0x4000,
    FO_EM_HEIGHT = 0x8000,
};

// DrvGetGlyphMode answers and FONTOBJ_cGetGlyphs modes.
enum : ULONG {
    FO_HGLYPHS = 0,
    FO_GLYPHBITS = 1,
    FO_PATHOBJ = 2,
    GO_GLYPHBITMAP = FO_GLYPHBITS,
};

// A glyph's bitmap: rows of (cx + 7) / 8 bytes, bit 7 leftmost, ink 1;
// ptlOrigin is its top-left corner from the glyph's position.
struct GLYPHBITS {
    POINTL ptlOrigin;
    SIZEL sizlBitmap;
    BYTE aj[1];
};

// A glyph as its bitmap or its outline.
union GLYPHDEF {
    GLYPHBITS* pgb;
    PATHOBJ* ppo;
};

// One glyph of a string: its handle, its definition and its position in pixels.
struct GLYPHPOS {
    HGLYPH hg;
    GLYPHDEF* pgdf;
    POINTL ptl;
};

// What DrvQueryFontData answers of one glyph.
struct GLYPHDATA {
    GLYPHDEF gdf;
    HGLYPH hg;
    FIX fxD;   // advance along the baseline
    FIX fxA;   // origin to the ink's left edge
    FIX fxAB;  // origin to the ink's right edge
    FIX fxInkTop;
    FIX fxInkBottom;
    RECTL rclInk;  // from the glyph's position, in pixels
    POINTQF ptqD;  // the advance vector
};

// The glyphs of one DrvTextOut call.
struct STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;
    ULONG ulCharInc;
    RECTL rclBkGround;
    GLYPHPOS* pgp;  // null: the glyphs come by STROBJ_bEnum
    WCHAR* pwszOrg;
    ULONG ulCodePage;  // ours: the code page the text came in, 0 when none
};

// STROBJ flAccel
enum : FLONG {
    SO_FLAG_DEFAULT_PLACEMENT = 0x1,
    SO_HORIZONTAL = 0x2,
    SO_VERTICAL = 0x4,
    SO_REVERSED = 0x8,
    SO_ZERO_BEARINGS = 0x10,
    SO_CHAR_INC_EQUAL_BM_BASE = 0x20,
    SO_MAXEXT_EQUAL_BM_SIDE = 0x40,
};

// What DrvQueryFontData gives for QFD_MAXEXTENTS: 124 bytes.
struct FD_DEVICEMETRICS {
    FLONG flRealizedType;
    POINTE pteBase;
    POINTE pteSide;
    LONG lD;
    FIX fxMaxAscender;
    FIX fxMaxDescender;
    POINTL ptlUnderline1;
    POINTL ptlStrikeOut;
    POINTL ptlULThickness;
    POINTL ptlSOThickness;
    ULONG cxMax;
    ULONG cyMax;
    ULONG cjGlyphMax;
    FD_XFORM fdxQuantized;
    LONG lNonLinearExtLeading;
    LONG lNonLinearIntLeading;
    LONG lNonLinearMaxCharWidth;
    LONG lNonLinearAvgCharWidth;
    LONG lMinA;
    LONG lMinC;
    LONG lMinD;
    LONG alReserved[1];
};
static_assert(sizeof(FD_DEVICEMETRICS) == 124);

// A font metric in font units.
using FWORD = SHORT;

// Stored in the device-font resources: fixed layout.
struct FD_KERNINGPAIR {
    WCHAR wcFirst;
    WCHAR wcSecond;
    FWORD fwdKern;
};
static_assert(sizeof(FD_KERNINGPAIR) == 6);

// The PANOSE classification of a font.
struct PANOSE {
    BYTE bFamilyType;
    BYTE bSerifStyle;
    BYTE bWeight;
    BYTE bProportion;
    BYTE bContrast;
    BYTE bStrokeVariation;
    BYTE bArmStyle;
    BYTE bLetterform;
    BYTE bMidline;
    BYTE bXHeight;
};
static_assert(sizeof(PANOSE) == 10);

// A font's metrics as the platform stores them: fixed-width little-endian
// fields, the four names in char16_t at 32-bit offsets from the record's start
// (dpwsz...), everything inside cjThis. Device-font resources carry it as
// is; quorvel/gdi/ifimetrics.h writes and checks one.
struct IFIMETRICS {
    ULONG cjThis;
    ULONG cjIfiExtra;
    LONG dpwszFamilyName;
    LONG dpwszStyleName;
    LONG dpwszFaceName;
    LONG dpwszUniqueName;
    LONG dpFontSim;
    LONG lEmbedId;
    LONG lItalicAngle;  // tenths of a degree
    LONG lCharBias;
    LONG dpCharSets;
    BYTE jWinCharSet;
    BYTE jWinPitchAndFamily;
    USHORT usWinWeight;
    ULONG flInfo;
    USHORT fsSelection;
    USHORT fsType;
    FWORD fwdUnitsPerEm;
    FWORD fwdLowestPPEm;
    FWORD fwdWinAscender;
    FWORD fwdWinDescender;
    FWORD fwdMacAscender;
    FWORD fwdMacDescender;
    FWORD fwdMacLineGap;
    FWORD fwdTypoAscender;
    FWORD fwdTypoDescender;
    FWORD fwdTypoLineGap;
    FWORD fwdAveCharWidth;
    FWORD fwdMaxCharInc;
    FWORD fwdCapHeight;
    FWORD fwdXHeight;
    FWORD fwdSubscriptXSize;
    FWORD fwdSubscriptYSize;
    FWORD fwdSubscriptXOffset;
    FWORD fwdSubscriptYOffset;
    FWORD fwdSuperscriptXSize;
    FWORD fwdSuperscriptYSize;
    FWORD fwdSuperscriptXOffset;
    FWORD fwdSuperscriptYOffset;
    FWORD fwdUnderscoreSize;
    FWORD fwdUnderscorePosition;
    FWORD fwdStrikeoutSize;
    FWORD fwdStrikeoutPosition;
    BYTE chFirstChar;
    BYTE chLastChar;
    BYTE chDefaultChar;
    BYTE chBreakChar;
    WCHAR wcFirstChar;
    WCHAR wcLastChar;
    WCHAR wcDefaultChar;
    WCHAR wcBreakChar;
    POINTL ptlBaseline;
    POINTL ptlAspect;
    POINTL ptlCaret;
    RECTL rclFontBox;  // notional units, y up: top is the highest ink
    BYTE achVendId[4];
    ULONG cKerningPairs;
    ULONG ulPanoseCulture;
    PANOSE panose;
};
static_assert(sizeof(IFIMETRICS) == 184);
static_assert(offsetof(IFIMETRICS, dpwszFamilyName) == 8 && offsetof(IFIMETRICS, dpwszUniqueName) == 20);
static_assert(offsetof(IFIMETRICS, jWinCharSet) == 44 && offsetof(IFIMETRICS, flInfo) == 48);
static_assert(offsetof(IFIMETRICS, fsSelection) == 52 && offsetof(IFIMETRICS, fwdUnitsPerEm) == 56);
static_assert(offsetof(IFIMETRICS, fwdStrikeoutPosition) == 106 && offsetof(IFIMETRICS, chFirstChar) == 108);
static_assert(offsetof(IFIMETRICS, wcFirstChar) == 112 && offsetof(IFIMETRICS, ptlBaseline) == 120);
static_assert(offsetof(IFIMETRICS, rclFontBox) == 144 && offsetof(IFIMETRICS, achVendId) == 160);
static_assert(offsetof(IFIMETRICS, cKerningPairs) == 164 && offsetof(IFIMETRICS, panose) == 172);

// IFIMETRICS flInfo
enum : ULONG {
    FM_INFO_TECH_TRUETYPE = 0x1,
    FM_INFO_TECH_BITMAP = 0x2,
    FM_INFO_ARB_XFORMS = 0x10,
    FM_INFO_1BPP = 0x20,
    FM_INFO_INTEGER_WIDTH = 0x800,
    FM_INFO_CONSTANT_WIDTH = 0x1000,
};

// IFIMETRICS fsSelection (the same bits as the OS/2 table's)
enum : USHORT {
    FM_SEL_ITALIC = 0x1,
    FM_SEL_UNDERSCORE = 0x2,
    FM_SEL_NEGATIVE = 0x4,
    FM_SEL_OUTLINED = 0x8,
    FM_SEL_STRIKEOUT = 0x10,
    FM_SEL_BOLD = 0x20,
    FM_SEL_REGULAR = 0x40,
};

// jWinPitchAndFamily: the pitch in the low bits, the family in the high nibble.
enum : BYTE {
    DEFAULT_PITCH = 0,
    FIXED_PITCH = 1,
    VARIABLE_PITCH = 2,
    FF_DONTCARE = 0x00,
    FF_ROMAN = 0x10,
    FF_SWISS = 0x20,
    FF_MODERN = 0x30,
    FF_SCRIPT = 0x40,
    FF_DECORATIVE = 0x50,
};

// jWinCharSet
enum : BYTE {
    ANSI_CHARSET = 0,
    DEFAULT_CHARSET = 1,
    SYMBOL_CHARSET = 2,
};

// DrvQueryFontTree, DrvQueryFontData and DrvQueryAdvanceWidths modes.
enum : ULONG {
    QFT_LIGATURES = 1,
    QFT_KERNPAIRS = 2,
    QFT_GLYPHSET = 3,
    QFD_GLYPHANDBITMAP = 1,
    QFD_GLYPHANDOUTLINE = 2,
    QFD_MAXEXTENTS = 3,
    QAW_GETWIDTHS = 0,
    QAW_GETEASYWIDTHS = 1,
};

// ---- The driver's entries, as the engine calls them -------------------------

extern "C" {
// Each entry's type, as the engine calls it.
using PFN_DrvEnableDriver = BOOL (*)(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
using PFN_DrvDisableDriver = void (*)();
using PFN_DrvEnablePDEV = DHPDEV (*)(const BYTE* pdm, WCHAR* pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                                     ULONG cjCaps, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                                     WCHAR* pwszDeviceName, HANDLE hPrinter);
using PFN_DrvCompletePDEV = void (*)(DHPDEV dhpdev, HDEV hdev);
using PFN_DrvResetPDEV = BOOL (*)(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
using PFN_DrvDisablePDEV = void (*)(DHPDEV dhpdev);
using PFN_DrvEnableSurface = HSURF (*)(DHPDEV dhpdev);
using PFN_DrvDisableSurface = void (*)(DHPDEV dhpdev);
using PFN_DrvStartDoc = BOOL (*)(SURFOBJ* pso, WCHAR* pwszDocName, DWORD dwJobId);
using PFN_DrvEndDoc = BOOL (*)(SURFOBJ* pso, FLONG fl);
using PFN_DrvStartPage = BOOL (*)(SURFOBJ* pso);
using PFN_DrvSendPage = BOOL (*)(SURFOBJ* pso);
using PFN_DrvStartBanding = BOOL (*)(SURFOBJ* pso, POINTL* pptl);
using PFN_DrvNextBand = BOOL (*)(SURFOBJ* pso, POINTL* pptl);
using PFN_DrvBitBlt = BOOL (*)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                               ROP4 rop4);
using PFN_DrvCopyBits = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                                 POINTL* pptlSrc);
using PFN_DrvStretchBlt = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                                   POINTL* pptlMask, ULONG iMode);
using PFN_DrvRealizeBrush = BOOL (*)(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                                     XLATEOBJ* pxlo, ULONG iHatch);
using PFN_DrvDitherColor = ULONG (*)(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
using PFN_DrvEscape = ULONG (*)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, void* pvIn, ULONG cjOut, void* pvOut);
using PFN_DrvDrawEscape = ULONG (*)(SURFOBJ* pso, ULONG iEsc, CLIPOBJ* pco, RECTL* prcl, ULONG cjIn, void* pvIn);
using PFN_DrvStrokePath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
using PFN_DrvFillPath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                                 FLONG flOptions);
using PFN_DrvStrokeAndFillPath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                          FLONG flOptions);
using PFN_DrvTextOut = BOOL (*)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
using PFN_DrvGetGlyphMode = ULONG (*)(DHPDEV dhpdev, FONTOBJ* pfo);
using PFN_DrvQueryFont = IFIMETRICS* (*)(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid);
using PFN_DrvQueryFontTree = void* (*)(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR* pid);
using PFN_DrvQueryFontData = LONG (*)(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, void* pv,
                                      ULONG cjSize);
using PFN_DrvQueryAdvanceWidths = BOOL (*)(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH* phg, void* pvWidths,
                                           ULONG cGlyphs);
}

// The 32-byte head of encapsulated PostScript in DrvDrawEscape 4116.
enum : ULONG { ESCAPE_ENCAPSULATED_POSTSCRIPT = 4116, ESCAPE_QUERYESCSUPPORT = 8 };
struct EPSDATA {
    DWORD cbData;      // the head and the PostScript that follows it
    DWORD nVersion;    // PostScript language level
    POINTFIX aptl[3];  // images of the bounding box's upper-left, upper-right, lower-left
};
static_assert(sizeof(EPSDATA) == 32);
