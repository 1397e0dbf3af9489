// Text output: the choice between the printer's fonts, a download and the
// engine, the font selection, the character codes, their placement and the
// cursor the printer is left at.
#include "textout.h"

#include "devfonts.h"
#include "download.h"
#include "output.h"
#include "path.h"
#include "pcl.h"
#include "text.h"
#include "textcodes.h"
#include "vector.h"

#include <cstring>

namespace quorvel::driver::render {

namespace {

constexpr ULONG kWhite = 1;  // the palette index of a solid white brush
constexpr ULONG kBatchRoom = 64;
constexpr LONG kBitmapDownloadDpi = 300;
constexpr MIX kOpaqueMix = R2_COPYPEN | R2_COPYPEN << 8;  // the box is painted, whatever the text's mix

enum class Printed { kDevice, kTrueType, kBitmap };

// What DrvTextOut decided for one string.
struct TextState {
    FLONG accel = 0;
    ULONG face = 0;  // the device font's face index, or the font object's iFace
    bool Substituted = false;
    bool UseDeviceFont = false;
    Printed how = Printed::kDevice;
    bool Download() const { return how != Printed::kDevice; }
    bool TrueType() const { return how == Printed::kTrueType; }
};

// The selected soft font and its height are forgotten, the capture's too.
void ForgetSoftFont(DeviceState* s)
{
    s->SelectedSoftFontId = -1;
    s->SoftFontHeight = 0;
    if (s->capture) {
        s->capture->SelectedSoftFontId = WORD(-1);
        s->capture->SoftFontHeight = 0;
    }
}

// The current-font fields that text output uses: the capture's while it runs.
struct FontFields {
    DWORD* uniq;
    DWORD* substituted;
};
FontFields CurrentFont(DeviceState* s)
{
    if (s->TextCaptureActive && s->capture) return {&s->capture->CurrentFontUniq, &s->capture->CurrentFontSubstituted};
    return {&s->vector.CurrentFontUniq, &s->vector.CurrentFontSubstituted};
}

void ForgetCurrentFont(DeviceState* s)
{
    s->vector.CurrentFontUniq = 0;
    s->vector.CurrentFontSubstituted = 0;
    if (s->capture) {
        s->capture->CurrentFontUniq = 0;
        s->capture->CurrentFontSubstituted = 0;
    }
}

// A write that failed while the printer's stream itself is sound: the capture could not grow.
bool CaptureRefused(const DeviceState* s) { return !OutputFailed(s) && s->TextCaptureActive; }

const IFIMETRICS* MetricsOf(FONTOBJ* font) { return FONTOBJ_pifi(font); }

// "12.00", "16.67": hundredths as the integer, a point and two digits; the length.
int FormatHundredths(LONG v, char* out)
{
    if (v < 0) v = 0;
    char digits[16];
    int n = 0;
    for (LONG whole = v / 100; n == 0 || whole; whole /= 10) digits[n++] = char('0' + whole % 10);
    int k = 0;
    while (n) out[k++] = digits[--n];
    out[k++] = '.';
    out[k++] = char('0' + v % 100 / 10);
    out[k++] = char('0' + v % 10);
    return k;
}

// The device font's selection command with its first placeholder filled in.
BOOL SendDeviceFontSelection(DeviceState* s, STROBJ*, FONTOBJ* font, const TextState& ts)
{
    const description::DescView v(s->description);
    const DWORD node = description::GetNthNode(v, v.Header().firstFont, ts.face - 1);
    const char* value = node ? v.Str(v.Font(node).value) : nullptr;
    if (!value) return TRUE;
    const DWORD length = DWORD(std::strlen(value));
    const char* mark = static_cast<const char*>(std::memchr(value, '#', length));
    if (!mark) return WriteOutput(s, value, length);
    char number[24];
    int n;
    DWORD placeholder;
    if (mark[1] == 'H') {
        placeholder = 7;  // #Height
        n = FormatHundredths(CurrentPointSize100(s), number);
    } else {
        placeholder = 6;  // #Pitch
        const IFIMETRICS* ifi = MetricsOf(font);
        LONG w = ifi ? TransformedLength(FONTOBJ_pxoGetXform(font), ifi->fwdAveCharWidth) : 1;
        if (w < 1) w = 1;  // a width below one pixel would divide by zero
        n = FormatHundredths(LONG(static_cast<long long>(TextResolution(s)) * 100 / w), number);
    }
    const DWORD at = DWORD(mark - value);
    if (placeholder > length - at) placeholder = length - at;
    // The buffer holds the whole value and the number: no command is cut.
    const DWORD size = length - placeholder + DWORD(n);
    auto* command = static_cast<char*>(DeviceAlloc(s, size));
    if (!command) return FALSE;
    std::memcpy(command, value, at);
    std::memcpy(command + at, number, DWORD(n));
    std::memcpy(command + at + n, value + at + placeholder, length - at - placeholder);
    const BOOL ok = WriteOutput(s, command, size);
    DeviceFree(s, command);
    return ok;
}

// Each batch of the string in turn (its own glyph array as one) until f answers false.
template <class F>
bool EachBatch(STROBJ* string, F&& f)
{
    if (string->pgp) return f(string->cGlyphs, string->pgp);
    STROBJ_vEnumStart(string);
    for (BOOL more = TRUE; more;) {
        ULONG count = 0;
        GLYPHPOS* glyphs = nullptr;
        more = STROBJ_bEnum(string, &count, &glyphs);
        if (count && glyphs && !f(count, glyphs)) return false;
    }
    return true;
}

// The kind of codes of the whole string, whatever batches the engine hands it in.
bool StringPagedCodes(const DeviceState* s, STROBJ* string)
{
    bool any = false, above = false;
    HGLYPH first = 0;
    EachBatch(string, [&](ULONG count, GLYPHPOS* glyphs) {
        if (!any) first = glyphs[0].hg;
        any = true;
        for (ULONG i = 0; i < count; ++i) above = above || glyphs[i].hg > 255;
        return true;
    });
    return any && DecidePagedCodes(s, first, above, string->pwszOrg, string->cGlyphs);
}

// Whether codes of one kind print each glyph of a TrueType string as the
// font's glyph for its character: paged codes send the handle as the glyph id,
// character codes the glyph their code maps to.
bool CodesShowCharacters(const GlyphMap& map, STROBJ* string, bool paged)
{
    ULONG at = 0;
    return EachBatch(string, [&](ULONG count, GLYPHPOS* glyphs) {
        for (ULONG i = 0; i < count; ++i, ++at) {
            const HGLYPH hg = glyphs[i].hg;
            if (at >= string->cGlyphs || hg > 0xFFFF) return false;
            const WORD printed = paged ? WORD(hg) : GlyphOfCode(map, WORD(hg));
            if (printed != GlyphOfCharacter(map, string->pwszOrg[at])) return false;
        }
        return true;
    });
}

enum class Codes { kCharacter, kPaged, kNone };

// The kind of codes a string prints with. The rule guesses from the handles
// and characters; a TrueType download sends the glyphs the guess names, so
// with the string's characters at hand the guess is checked against the
// font: a wrong guess takes the other kind when that one prints every
// character's glyph, and a string neither prints goes to the engine. Bitmap
// glyphs are the engine's own whatever their codes.
Codes StringCodes(const DeviceState* s, FONTOBJ* font, STROBJ* string, bool trueType)
{
    const bool guess = StringPagedCodes(s, string);
    const Codes guessed = guess ? Codes::kPaged : Codes::kCharacter;
    if (!trueType || !string->pwszOrg) return guessed;
    ULONG size = 0;
    const void* bytes = FONTOBJ_pvTrueTypeFontFile(font, &size);
    SfntFile file;
    GlyphMap map;
    // A font whose characters cannot be looked up keeps the guess (a font the download cannot read is never sent).
    if (!bytes || !file.Open(bytes, size) || !BuildGlyphMap(file, &map) || !MapsCharacters(map)) return guessed;
    if (CodesShowCharacters(map, string, guess)) return guessed;
    if (CodesShowCharacters(map, string, !guess)) return guess ? Codes::kCharacter : Codes::kPaged;
    return Codes::kNone;
}

// Whether every glyph of the string has its code in the printer: checked
// before any code is written, so that a string goes to the printer or to the
// engine whole.
bool EveryGlyphHasCode(DeviceState* s, FONTOBJ* font, STROBJ* string, bool trueType)
{
    return EachBatch(string, [&](ULONG count, GLYPHPOS* glyphs) {
        BYTE code = 0;
        for (ULONG i = 0; i < count; ++i)
            if (!DownloadedCode(s, font, trueType, glyphs[i].hg, &code)) return false;
        return true;
    });
}

// The glyphs of a run in the printer, each page of paged codes with its own entry.
BOOL EnsureRun(DeviceState* s, FONTOBJ* font, STROBJ* string, bool trueType, ULONG count, GLYPHPOS* glyphs)
{
    if (!s->PagedCodes) return EnsureSoftFontGlyphs(s, font, string, trueType, count, glyphs);
    for (ULONG from = 0; from < count;) {
        ULONG to = from + 1;
        while (to < count && glyphs[to].hg / kPageCodes == glyphs[from].hg / kPageCodes) ++to;
        if (!EnsureSoftFontGlyphs(s, font, string, trueType, to - from, glyphs + from)) return FALSE;
        from = to;
    }
    return TRUE;
}

BOOL SelectTextFont(DeviceState* s, FONTOBJ* font, STROBJ* string, const TextState& ts)
{
    const IFIMETRICS* ifi = MetricsOf(font);
    XFORMOBJ* xo = FONTOBJ_pxoGetXform(font);
    if (!ifi || !xo) return FALSE;
    POINTL em{0, ifi->fwdUnitsPerEm};
    POINTFIX fx{};
    XFORMOBJ_bApplyXform(xo, XF_LTOFX, 1, &em, &fx);
    s->vector.CurrentHeight = LONG(static_cast<long long>(VectorLength(fx.x, fx.y)) * 16 * 72 / TextResolution(s));
    const FontFields current = CurrentFont(s);
    const bool isCurrent = *current.uniq == font->iUniq && *current.substituted == DWORD(ts.Substituted);
    if (!ts.Download()) {
        if (isCurrent) return TRUE;
        if (!SendDeviceFontSelection(s, string, font, ts)) return FALSE;
    } else {
        // Every page of the string's codes, so that each glyph has its code before the codes are made.
        const bool ensured = EachBatch(string, [&](ULONG count, GLYPHPOS* glyphs) {
            return EnsureRun(s, font, string, ts.TrueType(), count, glyphs) != FALSE;
        });
        if (!ensured) return FALSE;
        if (isCurrent) return TRUE;
    }
    const FontFields after = CurrentFont(s);
    *after.uniq = font->iUniq;
    *after.substituted = DWORD(ts.Substituted);
    return TRUE;
}

// The record whose widths and metrics place device-font and substituted text.
const DeviceFontResource* RecordFor(const DeviceState* s, const TextState& ts) { return DeviceFontOf(s, ts.face); }

// Advances of one glyph in device pixels, and what they are measured from.
struct Advances {
    DeviceState* s;
    const TextState& ts;
    FONTOBJ* font;
    const IFIMETRICS* ifi = nullptr;
    const WORD* widths = nullptr;
    ULONG count = 0;
    ULONG first = 0;
    WORD* owned = nullptr;

    Advances(DeviceState* state, const TextState& t, FONTOBJ* f) : s(state), ts(t), font(f) {}
    ~Advances() { DeviceFree(s, owned); }
    Advances(const Advances&) = delete;
    Advances& operator=(const Advances&) = delete;

    bool Load()
    {
        if (!ts.Download()) {
            const DeviceFontResource* r = RecordFor(s, ts);
            if (!r) return false;
            ifi = RecordMetrics(r);
            widths = r->widths;
            count = 256;
            return true;
        }
        ifi = MetricsOf(font);
        if (!ifi) return false;
        if (ts.TrueType()) {
            owned = TrueTypeAdvanceTable(s, font, &count);
            widths = owned;
            first = s->PagedCodes ? 0 : ifi->chFirstChar;
            return owned != nullptr;
        }
        return true;
    }

    LONG Of(HGLYPH hg, BYTE code) const
    {
        if (ts.how == Printed::kBitmap) {
            GLYPHDATA* gd = nullptr;
            HGLYPH h = hg;
            if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &h, reinterpret_cast<void**>(&gd)) != 1 || !gd) return 0;
            return (gd->fxD + 8) >> 4;
        }
        if (ts.TrueType() && s->PagedCodes) return hg < count ? ScaleAdvance(s, widths[hg], ifi->fwdUnitsPerEm) : 0;
        if (!(ifi->jWinPitchAndFamily & VARIABLE_PITCH))
            return ScaleAdvance(s, ifi->fwdAveCharWidth, ifi->fwdUnitsPerEm);
        return CharAdvance(s, ifi, widths, count, first, code);
    }
};

BOOL WriteCodes(DeviceState* s, const BYTE* codes, ULONG n) { return WriteOutput(s, codes, n); }

// Codes of a downloaded run, cut where the glyphs' page of codes changes so
// that each page's font is selected before its codes. The string's kind of
// codes was decided before its first batch, from all of it.
BOOL SendDownloadedRun(DeviceState* s, FONTOBJ* font, ULONG count, GLYPHPOS* glyphs, STROBJ* string, bool trueType,
                       const BYTE* codes)
{
    if (!s->PagedCodes)
        return EnsureSoftFontGlyphs(s, font, string, trueType, count, glyphs) && WriteCodes(s, codes, count);
    for (ULONG from = 0; from < count;) {
        ULONG to = from + 1;
        while (to < count && glyphs[to].hg / kPageCodes == glyphs[from].hg / kPageCodes) ++to;
        if (!EnsureSoftFontGlyphs(s, font, string, trueType, to - from, glyphs + from) ||
            !WriteCodes(s, codes + from, to - from))
            return FALSE;
        from = to;
    }
    return TRUE;
}

// Where the printer's cursor is after a run written with default placement.
void UpdateCursorAfterRun(DeviceState* s, const Advances& a, ULONG count, const GLYPHPOS* glyphs, const BYTE* codes)
{
    LONG x = glyphs[0].ptl.x;
    for (ULONG i = 0; i < count; ++i) x += a.Of(glyphs[i].hg, codes[i]);
    s->rasterX = SHORT((x + s->bandOriginX) << s->lowResolutionShift);
    s->rasterY = SHORT((glyphs[0].ptl.y + s->bandOriginY) << s->lowResolutionShift);
}

// One run of glyphs: TRUE, FALSE, or kGlyphMissing when a downloaded font lacks a glyph.
ULONG OutputGlyphRun(DeviceState* s, ULONG count, GLYPHPOS* glyphs, FONTOBJ* font, STROBJ* string, const TextState& ts,
                     const WCHAR* unicode, CLIPOBJ* clip)
{
    if (count == 0) return TRUE;
    const bool perGlyph = count >= 2 && !(ts.accel & SO_FLAG_DEFAULT_PLACEMENT);
    auto* codes = static_cast<BYTE*>(DeviceAlloc(s, count));
    if (!codes) return FALSE;
    ULONG result = TRUE;
    if (ts.Substituted && unicode) {
        ULONG written = 0;
        EngUnicodeToMultiByteN(reinterpret_cast<char*>(codes), count, &written, unicode, count * ULONG(sizeof(WCHAR)));
        for (ULONG i = written; i < count; ++i) codes[i] = '?';
    } else {
        for (ULONG i = 0; i < count && result == TRUE; ++i) {
            if (!ts.Download())
                codes[i] = BYTE(glyphs[i].hg);
            else if (!DownloadedCode(s, font, ts.TrueType(), glyphs[i].hg, &codes[i]))
                result = kGlyphMissing;
        }
    }
    if (result != TRUE) {
        DeviceFree(s, codes);
        return result;
    }
    Advances advances(s, ts, font);
    const bool complexClip = clip && clip->iDComplexity != DC_TRIVIAL;
    if (!advances.Load()) {
        result = FALSE;
    } else if (perGlyph || complexClip) {
        LONG runX = glyphs[0].ptl.x;
        for (ULONG i = 0; i < count && result == TRUE; ++i) {
            const LONG advance = advances.Of(glyphs[i].hg, codes[i]);
            if (ts.Download() && !EnsureSoftFontGlyphs(s, font, string, ts.TrueType(), 1, glyphs + i)) {
                result = FALSE;
                break;
            }
            const LONG x = perGlyph ? glyphs[i].ptl.x : runX, y = glyphs[i].ptl.y;
            if (GlyphInClip(clip, x, y)) {
                SetCursorInBand(s, SHORT(x), SHORT(y));
                if (!WriteCodes(s, codes + i, 1)) result = FALSE;
                s->rasterX = SHORT(s->rasterX + (advance << s->lowResolutionShift));
            }
            runX += advance;
        }
    } else {
        SetCursorInBand(s, SHORT(glyphs[0].ptl.x), SHORT(glyphs[0].ptl.y));
        const BOOL ok = ts.Download() ? SendDownloadedRun(s, font, count, glyphs, string, ts.TrueType(), codes)
                                      : WriteCodes(s, codes, count);
        if (!ok) result = FALSE;
        UpdateCursorAfterRun(s, advances, count, glyphs, codes);
    }
    DeviceFree(s, codes);
    return result;
}

// Sends every glyph of the string: TRUE, FALSE or kGlyphMissing.
ULONG SendGlyphs(DeviceState* s, STROBJ* string, FONTOBJ* font, const TextState& ts, CLIPOBJ* clip)
{
    if (string->pgp) return OutputGlyphRun(s, string->cGlyphs, string->pgp, font, string, ts, string->pwszOrg, clip);
    STROBJ_vEnumStart(string);
    const WCHAR* unicode = string->pwszOrg;
    ULONG done = 0;
    for (BOOL more = TRUE; more && done < string->cGlyphs;) {
        ULONG count = 0;
        GLYPHPOS* glyphs = nullptr;
        more = STROBJ_bEnum(string, &count, &glyphs);
        if (!count) continue;
        const ULONG r = OutputGlyphRun(s, count, glyphs, font, string, ts, unicode, clip);
        if (r != TRUE) return r;
        if (unicode) unicode += count;
        done += count;
    }
    return TRUE;
}

// The engine draws the string into the band; the printer's soft-font state is forgotten.
BOOL EnginePath(DeviceState* s, SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix)
{
    EndEmit(s);
    s->InTextOutput = 0;
    s->TextCaptureActive = 0;
    const BOOL drawn = EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    ForgetSoftFont(s);
    return drawn;
}

// ROP4 of a brush fill from the foreground ROP2 of a mix: the ROP2's truth table
// over pen and target spread across the unused source bit.
ROP4 BrushRop4(MIX mix)
{
    const ULONG v = ((mix & 0xFF) - 1) & 0xF;  // R2_BLACK is 1
    const ULONG rop3 = (v & 0xC) * 0x14 | (v & 0x3) * 5;
    return ROP4(rop3 << 8 | rop3);
}

// Writes go to the printer's stream while it lives, not into the text capture:
// HP-GL/2 never enters the capture, and the fills under white text must go
// out before the band raster and the white glyphs replayed after it.
class MainStream {
public:
    explicit MainStream(DeviceState* s) : s_(s), saved_(s->TextCaptureActive) { s->TextCaptureActive = 0; }
    ~MainStream() { s_->TextCaptureActive = saved_; }
    MainStream(const MainStream&) = delete;
    MainStream& operator=(const MainStream&) = delete;

private:
    DeviceState* s_;
    BYTE saved_;
};

// A rectangle the string asks filled (its opaque box, an underline or a
// strike-out). On a vector page under a window or no clip it is one HP-GL/2
// polygon in a path's fill form, filled with the brush. A raster page's
// HP-GL/2 context has no picture frame to fill it in, and a clip of many
// rectangles is no window: there it goes into the band under the clip, as
// the engine fills it.
BOOL FillTextRectangle(DeviceState* s, SURFOBJ* pso, CLIPOBJ* pco, const RECTL* rect, BRUSHOBJ* brush, POINTL* origin,
                       MIX mix)
{
    if (!brush) return TRUE;
    if (!GraphicsMode(s) || (pco && pco->iDComplexity == DC_COMPLEX))
        return EngBitBlt(pso, nullptr, nullptr, pco, nullptr, const_cast<RECTL*>(rect), nullptr, nullptr, brush, origin,
                         BrushRop4(mix));
    if (rect->right <= rect->left || rect->bottom <= rect->top) return TRUE;
    // The rectangle's corners on the page, clockwise from the top left.
    const LONG x = s->bandOriginX, y = s->bandOriginY;
    const POINTL corners[4] = {{rect->left + x, rect->top + y},
                               {rect->right + x, rect->top + y},
                               {rect->right + x, rect->bottom + y},
                               {rect->left + x, rect->bottom + y}};
    const RECTL bounds{corners[0].x, corners[0].y, corners[2].x, corners[2].y};
    MoveToAbsolute(s, corners[0], true);
    BeginPolygon(s);
    EncodePolyline(s, corners, 4, true);
    EndPolygon(s);
    // The fill sends its own pen (a hatch's colour); only the text's colour is kept unsent.
    const BYTE inText = s->InTextOutput;
    s->InTextOutput = 0;
    const BOOL ok = FillWithBrush(s, pso, FP_ALTERNATEMODE, brush, origin, MixToRop4(mix), &bounds, 0, 1);
    s->InTextOutput = inText;
    return ok && !OutputFailed(s);
}

BOOL Fail(DeviceState* s)
{
    EndEmit(s);
    s->InTextOutput = 0;
    s->TextCaptureActive = 0;
    return FALSE;
}

}  // namespace

bool GlyphInClip(CLIPOBJ* clip, LONG x, LONG y)
{
    if (!clip || clip->iDComplexity == DC_TRIVIAL) return true;
    if (clip->iDComplexity == DC_RECT) {
        const RECTL& r = clip->rclBounds;
        return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
    }
    // A list of rectangles: the glyph's position inside one of them.
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
    struct {
        ULONG c;
        RECTL arcl[kBatchRoom];
    } batch;
    for (BOOL more = TRUE; more;) {
        more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG*>(&batch));
        for (ULONG i = 0; i < batch.c && i < kBatchRoom; ++i) {
            const RECTL& r = batch.arcl[i];
            if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) return true;
        }
    }
    return false;
}

bool IsDownloadableTrueType(FONTOBJ* font)
{
    if (!(font->flFontType & FO_TYPE_TRUETYPE)) return false;
    ULONG size = 0;
    const auto* file = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(font, &size));
    if (!file || size == 0 || file[0] == 't') return false;  // a collection or another container
    const IFIMETRICS* ifi = FONTOBJ_pifi(font);
    if (!ifi) return false;
    if ((font->flFontType & FO_SIM_BOLD) && !(ifi->fsSelection & FM_SEL_BOLD)) return false;
    if ((font->flFontType & FO_SIM_ITALIC) && !(ifi->fsSelection & FM_SEL_ITALIC)) return false;
    XFORML m{};
    XFORMOBJ* xo = FONTOBJ_pxoGetXform(font);
    if (!xo) return false;
    XFORMOBJ_iGetXform(xo, &m);
    if (!(m.eM11 > 0) || m.eM12 != 0 || !(m.eM22 > 0)) return false;
    DWORD a, b;
    std::memcpy(&a, &m.eM11, 4);
    std::memcpy(&b, &m.eM22, 4);
    return (a >> 16) == (b >> 16);
}

void SelectTextCapture(DeviceState* s, ULONG colour)
{
    if (Caps(s) & kCapsLimited) return;
    const BYTE active = colour == kWhite && s->capture ? 1 : 0;
    if (DWORD(active) != s->savedCaptureState) {
        s->rasterX = -1;
        s->rasterY = -1;
    }
    s->TextCaptureActive = active;
    s->savedCaptureState = active;
}

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix)
{
    if (!pso || !pstro || !pfo) {
        EngSetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    DeviceState* s = CheckDevice(pso);
    if (!s || OutputFailed(s)) return FALSE;
    const bool deviceFont = pfo->flFontType & FO_TYPE_DEVICE;
    if (deviceFont && !DeviceFontOf(s, pfo->iFace)) {
        EngSetLastError(kErrorInvalidParameter);
        return FALSE;
    }
    const DWORD flags = PrivateFlags(s);
    const bool downloadable = !deviceFont && IsDownloadableTrueType(pfo);
    LONG substitute = 0;
    if (downloadable && s->DeviceFontCount > 0 && (flags & kPrivDeviceFonts))
        substitute = FindSubstituteDeviceFont(s, pfo);

    TextState ts;
    ts.accel = pstro->flAccel;
    ts.face = pfo->iFace;
    if (!deviceFont && substitute >= 1 && substitute <= s->DeviceFontCount && IsCodePage1252Text(pstro)) {
        ts.Substituted = true;
        ts.face = ULONG(substitute);
    }
    ts.UseDeviceFont = ts.Substituted || deviceFont;
    // Otherwise a download: TrueType as TrueType, or as bit images at 300 dpi and up; a string whose
    // substitute was found but whose text the resident font lacks is downloaded in the same way.
    // A host-based stream takes no PCL: its text is the engine's.
    bool printed = ts.UseDeviceFont;
    if (!printed && IsPcl(s)) {
        const bool bitmaps = TextResolution(s) >= kBitmapDownloadDpi;
        if (downloadable && (flags & kPrivTrueTypeOutline)) {
            ts.how = Printed::kTrueType;
        } else if (bitmaps && ((flags & kPrivTrueTypeBitmap) || substitute > 0)) {
            ts.how = Printed::kBitmap;
        }
        printed = ts.Download();
    }
    // A substituted string under a list of clip rectangles: the engine clips it exactly.
    const bool engine = !printed || (ts.Substituted && pco && pco->iDComplexity == DC_COMPLEX);
    if (engine) return EnginePath(s, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);

    if (ts.UseDeviceFont) ForgetSoftFont(s);
    BeginEmit(s);
    s->InTextOutput = 1;
    if (pboFore && pboFore->iSolidColor != SOLID_COLOR_NONE) SelectTextCapture(s, pboFore->iSolidColor);
    // The glyphs are ensured before their codes: the string's kind of codes is known first.
    if (ts.Download()) {
        const Codes codes = StringCodes(s, pfo, pstro, ts.TrueType());
        if (codes == Codes::kNone)
            return EnginePath(s, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
        s->PagedCodes = codes == Codes::kPaged;
    }
    if (!SelectTextFont(s, pfo, pstro, ts)) {
        if (CaptureRefused(s)) {
            // The capture could not take the selection: the engine draws what it can.
            ForgetCurrentFont(s);
            if (ts.Substituted)
                return EnginePath(s, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
        }
        return Fail(s);
    }
    // A glyph without a code anywhere in the string: the engine draws all of it, box and clip
    // included, before anything of it reaches the printer.
    if (ts.Download() && !EveryGlyphHasCode(s, pfo, pstro, ts.TrueType()))
        return EnginePath(s, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    BOOL boxed = TRUE;
    {
        // The window and the box reach the printer ahead of the text, captured or not.
        MainStream main(s);
        SetTextClip(s, pco);
        if (prclOpaque) boxed = FillTextRectangle(s, pso, pco, prclOpaque, pboOpaque, pptlOrg, kOpaqueMix);
    }
    if (!boxed) return Fail(s);
    // The text colour is kept for the fills that follow; nothing is sent for it.
    SetStrokeColor(s, pboFore && pboFore->iSolidColor != SOLID_COLOR_NONE ? pboFore->iSolidColor : 0);
    const ULONG sent = SendGlyphs(s, pstro, pfo, ts, pco);
    if (sent == kGlyphMissing)
        return EnginePath(s, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    if (sent != TRUE) {
        if (CaptureRefused(s)) {
            ForgetCurrentFont(s);
            if (ts.Substituted)
                return EnginePath(s, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
        }
        return Fail(s);
    }
    s->TextCaptureActive = 0;
    // Underlines and strike-outs, up to the rectangle of four zeros.
    for (RECTL* r = prclExtra; r && (r->left | r->top | r->right | r->bottom); ++r)
        if (!FillTextRectangle(s, pso, pco, r, pboFore, pptlOrg, mix)) return Fail(s);
    const BOOL ok = EndEmit(s);
    s->InTextOutput = 0;
    return ok;
}

}  // namespace quorvel::driver::render
