// The driver interface of the graphics engine: the records a printer driver
// and the engine hand each other, the entry-table indexes and the constants,
// with the platform's numbers wherever a driver or a stored file depends on
// them. The in-memory records are ours: a driver copies min(caller's size,
// its own) of them, and nothing stored holds them. A devmode travels as its
// bytes; the description library reads it at its fixed offsets.
#pragma once

#include <quorvel/core/types.h>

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

struct POINTL {
    LONG x;
    LONG y;
};

// Device coordinates in 28.4 fixed point (16 is one dot).
struct POINTFIX {
    FIX x;
    FIX y;
};

// Right and bottom are exclusive.
struct RECTL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct SIZEL {
    LONG cx;
    LONG cy;
};

// ---- Entry table ------------------------------------------------------------

struct DRVFN {
    ULONG iFunc;
    PFN pfn;
};

struct DRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;
    DRVFN* pdrvfn;
};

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

using LDECI4 = LONG;  // 4 decimal places

struct CIECHROMA {
    LDECI4 x;
    LDECI4 y;
    LDECI4 Y;
};

// 30 values; printer data (CurDevHTInfo) stores it inside DEVHTINFO.
struct COLORINFO {
    CIECHROMA Red;
    CIECHROMA Green;
    CIECHROMA Blue;
    CIECHROMA Cyan;
    CIECHROMA Magenta;
    CIECHROMA Yellow;
    CIECHROMA AlignmentWhite;
    LDECI4 RedGamma;
    LDECI4 GreenGamma;
    LDECI4 BlueGamma;
    LDECI4 MagentaInCyanDye;
    LDECI4 YellowInCyanDye;
    LDECI4 CyanInMagentaDye;
    LDECI4 YellowInMagentaDye;
    LDECI4 CyanInYellowDye;
    LDECI4 MagentaInYellowDye;
};
static_assert(sizeof(COLORINFO) == 120);

// The 132 bytes of the printer-data value CurDevHTInfo.
struct DEVHTINFO {
    DWORD HTFlags;
    DWORD HTPatternSize;
    DWORD DevPelsDPI;
    COLORINFO ColorInfo;
};
static_assert(sizeof(DEVHTINFO) == 132);

// The devmode keeps these 24 bytes at offset 92 of its private part.
struct COLORADJUSTMENT {
    WORD caSize;
    WORD caFlags;
    WORD caIlluminantIndex;
    WORD caRedGamma;
    WORD caGreenGamma;
    WORD caBlueGamma;
    WORD caReferenceBlack;
    WORD caReferenceWhite;
    SHORT caContrast;
    SHORT caBrightness;
    SHORT caColorfulness;
    SHORT caRedGreenTint;
};
static_assert(sizeof(COLORADJUSTMENT) == 24);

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

enum : ULONG { LF_FACESIZE = 32 };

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

struct BRUSHOBJ {
    ULONG iSolidColor;  // palette index of a solid brush, 0xFFFFFFFF for a pattern
    void* pvRbrush;     // the driver's realisation, once made
    FLONG flColorType;
};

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

enum : ULONG {
    BLACKONWHITE = 1,
    WHITEONBLACK = 2,
    COLORONCOLOR = 3,
    HALFTONE = 4,
};

// ---- Glyph sets -------------------------------------------------------------

struct WCRUN {
    WCHAR wcLow;
    USHORT cGlyphs;
    HGLYPH* phg;
};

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

// ---- Objects that come with paths, fonts and text ---------------------------

struct FONTOBJ;
struct STROBJ;
struct PATHOBJ;
struct XFORMOBJ;
struct LINEATTRS;

// ---- The driver's entries, as the engine calls them -------------------------

extern "C" {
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
}

// The 32-byte head of encapsulated PostScript in DrvDrawEscape 4116.
enum : ULONG { ESCAPE_ENCAPSULATED_POSTSCRIPT = 4116, ESCAPE_QUERYESCSUPPORT = 8 };
struct EPSDATA {
    DWORD cbData;      // the head and the PostScript that follows it
    DWORD nVersion;    // PostScript language level
    POINTFIX aptl[3];  // images of the bounding box's upper-left, upper-right, lower-left
};
static_assert(sizeof(EPSDATA) == 32);
