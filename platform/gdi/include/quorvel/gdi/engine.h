// Services of the graphics engine that a printer driver calls: pool memory
// with tags, semaphores, read-only module mapping of a file and its resources,
// printer data, code-page conversions, the last error, output to the printer,
// palettes, glyph sets, floating-point objects, surfaces, blits and the
// objects that come with them (brushes, colour translations, clips), paths
// and lines, transforms, fonts, strings and text.
#pragma once

#include <quorvel/core/types.h>
#include <quorvel/gdi/ddi.h>

// A semaphore of the engine.
using HSEMAPHORE = struct EngSemaphore*;

// Pool tags are four characters stored little-endian: 'Dkvm' is D k v m in memory.
constexpr ULONG EngPoolTag(const char (&t)[5])
{
    return ULONG(BYTE(t[0])) | ULONG(BYTE(t[1])) << 8 | ULONG(BYTE(t[2])) << 16 | ULONG(BYTE(t[3])) << 24;
}

// EngAllocMem's flag: the block is zeroed.
enum : ULONG { FL_ZERO_MEMORY = 1 };

// Pool memory tagged for the live-block count; freed by pointer.
QUORVEL_EXPORT void* EngAllocMem(ULONG flags, ULONG size, ULONG tag);
QUORVEL_EXPORT void EngFreeMem(void* p);

// Test services of the pool: live blocks of one tag (0: of every tag), and
// failure of the k-th allocation from now on (k = 0 switches it off).
QUORVEL_EXPORT long EngLiveAllocations(ULONG tag);
QUORVEL_EXPORT void EngFailAllocationAt(long k);

// A semaphore made, taken, given back and deleted; taking it twice on one thread nests.
QUORVEL_EXPORT HSEMAPHORE EngCreateSemaphore();
QUORVEL_EXPORT void EngAcquireSemaphore(HSEMAPHORE s);
QUORVEL_EXPORT void EngReleaseSemaphore(HSEMAPHORE s);
QUORVEL_EXPORT void EngDeleteSemaphore(HSEMAPHORE s);

// A file loaded as a module: EngMapModule gives its bytes, read-only. A name
// that starts with a drive letter and ':' or with '\\' is a Windows path,
// resolved under the machine root (each component matched without regard to
// case); any other name is a host path.
QUORVEL_EXPORT HANDLE EngLoadModule(const WCHAR* fileName);
QUORVEL_EXPORT void* EngMapModule(HANDLE module, ULONG* size);
QUORVEL_EXPORT void EngFreeModule(HANDLE module);

// Printer data of the printer that the spooler handed to the driver; the same
// results as the spooler's call (ERROR_MORE_DATA with the needed size, a
// missing value an error).
QUORVEL_EXPORT DWORD EngGetPrinterData(HANDLE printer, const WCHAR* valueName, DWORD* type, BYTE* data, DWORD size,
                                       DWORD* needed);

// Conversions through the machine's ANSI code page.
QUORVEL_EXPORT void EngMultiByteToUnicodeN(WCHAR* wide, ULONG maxBytes, ULONG* bytesWritten, const char* ansi,
                                           ULONG ansiBytes);
QUORVEL_EXPORT void EngUnicodeToMultiByteN(char* ansi, ULONG maxBytes, ULONG* bytesWritten, const WCHAR* wide,
                                           ULONG wideBytes);

// The engine's last error: the platform's own, as SetLastError keeps it.
QUORVEL_EXPORT void EngSetLastError(ULONG error);
QUORVEL_EXPORT ULONG EngGetLastError();

// The driver file and the description path the host was given for the engine
// device, as given (a Windows path stays one).
QUORVEL_EXPORT WCHAR* EngGetDriverName(HDEV hdev);
QUORVEL_EXPORT WCHAR* EngGetPrinterDataFileName(HDEV hdev);

// Into the sink the host bound to this printer handle (the printer-data handle
// it opened). FALSE when the sink refuses; *written says what it took.
QUORVEL_EXPORT BOOL EngWritePrinter(HANDLE printer, void* data, DWORD size, DWORD* written);

// a * b / c with a 64-bit product, rounded to nearest, halves away from zero;
// -1 when c is 0 or the result leaves 32 bits.
QUORVEL_EXPORT INT EngMulDiv(INT a, INT b, INT c);

// Palettes: PAL_INDEXED keeps the given 0x00BBGGRR entries; the other kinds
// keep their masks.
QUORVEL_EXPORT HPALETTE EngCreatePalette(ULONG mode, ULONG count, ULONG* colors, FLONG red, FLONG green, FLONG blue);
QUORVEL_EXPORT BOOL EngDeletePalette(HPALETTE palette);

// Glyph handles for `count` bytes from `first` in a code page (0: the
// machine's ANSI code page): handle = the byte, Unicode value through the code
// page, the code point of the same number for a byte without one. Engine
// memory, kept until the host unloads the driver.
QUORVEL_EXPORT FD_GLYPHSET* EngComputeGlyphSet(INT codePage, INT first, INT count);

// Floating-point objects.
QUORVEL_EXPORT void FLOATOBJ_SetFloat(FLOATOBJ* f, FLOATL value);
QUORVEL_EXPORT void FLOATOBJ_SetLong(FLOATOBJ* f, LONG value);
QUORVEL_EXPORT FLOATL FLOATOBJ_GetFloat(FLOATOBJ* f);
QUORVEL_EXPORT LONG FLOATOBJ_GetLong(FLOATOBJ* f);  // truncated towards zero
QUORVEL_EXPORT void FLOATOBJ_Add(FLOATOBJ* f, FLOATOBJ* g);
QUORVEL_EXPORT void FLOATOBJ_AddLong(FLOATOBJ* f, LONG value);
QUORVEL_EXPORT void FLOATOBJ_Sub(FLOATOBJ* f, FLOATOBJ* g);
QUORVEL_EXPORT void FLOATOBJ_SubLong(FLOATOBJ* f, LONG value);
QUORVEL_EXPORT void FLOATOBJ_Mul(FLOATOBJ* f, FLOATOBJ* g);
QUORVEL_EXPORT void FLOATOBJ_MulLong(FLOATOBJ* f, LONG value);
QUORVEL_EXPORT void FLOATOBJ_Div(FLOATOBJ* f, FLOATOBJ* g);
QUORVEL_EXPORT void FLOATOBJ_DivLong(FLOATOBJ* f, LONG value);

// Surfaces. EngCreateBitmap allocates engine memory (rows 32-bit aligned,
// zeroed unless BMF_NOZEROINIT) and refuses a bitmap above the host's band
// limit; `bits` given: the bitmap lives on the caller's memory.
QUORVEL_EXPORT HBITMAP EngCreateBitmap(SIZEL size, LONG width, ULONG format, FLONG flags, void* bits);
QUORVEL_EXPORT BOOL EngMarkBandingSurface(HSURF surface);  // TRUE unless the host refuses banding
QUORVEL_EXPORT BOOL EngAssociateSurface(HSURF surface, HDEV hdev, FLONG hooks);
QUORVEL_EXPORT SURFOBJ* EngLockSurface(HSURF surface);
QUORVEL_EXPORT void EngUnlockSurface(SURFOBJ* so);
QUORVEL_EXPORT BOOL EngDeleteSurface(HSURF surface);

// Drawing on 1-bpp targets (palette index 0 black, 1 white). ROP4: the low
// byte where the mask is 1 (or without a mask), the high byte where it is 0;
// each a truth table over pattern (0xF0), source (0xCC) and destination (0xAA).
QUORVEL_EXPORT BOOL EngBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                              RECTL* targetRect, POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush,
                              POINTL* brushOrigin, ROP4 rop4);
QUORVEL_EXPORT BOOL EngCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
                                POINTL* sourcePoint);
// Nearest-neighbour scaling; HALFTONE thresholds the source luminance with an
// 8 x 8 Bayer cell phased from the halftone origin, the other modes take the
// nearest of black and white. A mask (1 bpp, source coordinates) copies where
// it is 1 and leaves the target where it is 0. The colour adjustment is
// logged, not applied.
QUORVEL_EXPORT BOOL EngStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                                  COLORADJUSTMENT* ca, POINTL* halftoneOrigin, RECTL* targetRect, RECTL* sourceRect,
                                  POINTL* maskPoint, ULONG mode);

// Brushes: the driver's realisation is made once per brush, on request, in
// pool memory that the brush frees.
QUORVEL_EXPORT void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* brush, ULONG size);
QUORVEL_EXPORT void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* brush);
QUORVEL_EXPORT ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* brush);  // 0x00BBGGRR, or 0xFFFFFFFF for a pattern

// Colour translation: a table entry or the 0x00BBGGRR of a direct colour.
QUORVEL_EXPORT ULONG XLATEOBJ_iXlate(XLATEOBJ* xlate, ULONG color);

// Clip rectangles in batches: the count (0xFFFFFFFF when above `limit`, a
// limit of 0 meaning none), then ENUMRECTS blocks until FALSE.
QUORVEL_EXPORT ULONG CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL all, ULONG type, ULONG direction, ULONG limit);
QUORVEL_EXPORT BOOL CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG size, ULONG* buffer);

// ---- Module resources -------------------------------------------------------

// A resource of the module's ".winres" section (quorvel/gdi/resources.h):
// the first entry of that type and id in language order, as a pointer into the
// module's bytes, its size in *size. Null (ERROR_RESOURCE_NAME_NOT_FOUND) when
// there is none or the section is damaged.
QUORVEL_EXPORT void* EngFindResource(HANDLE module, int id, int type, ULONG* size);

// ---- Paths and lines ----------------------------------------------------------

// The records of a path one by one, as they were made; TRUE while more follow.
QUORVEL_EXPORT void PATHOBJ_vEnumStart(PATHOBJ* path);
QUORVEL_EXPORT BOOL PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data);
// The smallest rectangle holding every point (control points too), right and bottom included.
QUORVEL_EXPORT void PATHOBJ_vGetBounds(PATHOBJ* path, RECTFX* bounds);
// Frees a path the engine made for the driver (CLIPOBJ_ppoGetPath); others are refused.
QUORVEL_EXPORT void EngDeletePath(PATHOBJ* path);
// The boundary of a clip's region as closed figures (each corner once); the
// driver frees it with EngDeletePath. Null for a clip without rectangles.
QUORVEL_EXPORT PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* clip);

// Drawing paths on 1-bpp targets with the brush and the foreground half of the
// mix, clipped. Bezier curves are flattened to a quarter pixel; a pixel is
// inside when its centre is, a centre on an edge belonging to the fill on
// the left and top sides. Cosmetic lines are one pixel wide, styled in the
// device's style steps; geometric ones are widened through the transform with
// their joins and caps and filled with the winding rule.
QUORVEL_EXPORT BOOL EngStrokePath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                                  POINTL* brushOrigin, LINEATTRS* lineAttrs, MIX mix);
QUORVEL_EXPORT BOOL EngFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin,
                                MIX mix, FLONG options);
// The fill, then the stroke, both with the one mix the call carries.
QUORVEL_EXPORT BOOL EngStrokeAndFillPath(SURFOBJ* target, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform,
                                         BRUSHOBJ* strokeBrush, LINEATTRS* lineAttrs, BRUSHOBJ* fillBrush,
                                         POINTL* brushOrigin, MIX mix, FLONG options);

// ---- Transforms -------------------------------------------------------------

// The matrix (may be null) and how complex it is (GX_...).
QUORVEL_EXPORT ULONG XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORML* matrix);
// Points through the transform or its inverse, rounded to nearest (halves
// away from zero): XF_LTOL, XF_INV_LTOL, XF_LTOFX, XF_INV_FXTOL. FALSE for
// another mode or an inverse of a singular matrix.
QUORVEL_EXPORT BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, void* in, void* out);

// ---- Fonts, strings and text ---------------------------------------------------

// The font's metrics: a TrueType font's from its tables, a device font's as its
// driver gave them.
QUORVEL_EXPORT IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font);
// Notional space (font units) to device pixels.
QUORVEL_EXPORT XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font);
// The TrueType file's bytes, untouched (a collection's too); null for a device font.
QUORVEL_EXPORT void* FONTOBJ_pvTrueTypeFontFile(FONTOBJ* font, ULONG* size);
// Every handle of the font in order; the count (handles may be null).
QUORVEL_EXPORT ULONG FONTOBJ_cGetAllGlyphHandles(FONTOBJ* font, HGLYPH* handles);
// FO_GLYPHBITS (GO_GLYPHBITMAP): the GLYPHDATA of one glyph, its bitmap in
// gdf.pgb, rendered once per font and kept with it. The count given (1), or 0.
QUORVEL_EXPORT ULONG FONTOBJ_cGetGlyphs(FONTOBJ* font, ULONG mode, ULONG count, HGLYPH* handles, void** glyph);

// The glyphs of a string without its own array, in batches; TRUE while more follow.
QUORVEL_EXPORT void STROBJ_vEnumStart(STROBJ* string);
QUORVEL_EXPORT BOOL STROBJ_bEnum(STROBJ* string, ULONG* count, GLYPHPOS** glyphs);

// The glyphs' bitmaps at their positions in the foreground brush, clipped:
// first the opaque rectangle in its brush, then the glyphs, then the extra
// rectangles (underline, strike-out; the list ends with four zeros). A device
// font cannot be drawn here: FALSE, ERROR_INVALID_PARAMETER.
QUORVEL_EXPORT BOOL EngTextOut(SURFOBJ* target, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
                               RECTL* opaque, BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* brushOrigin,
                               MIX mix);
