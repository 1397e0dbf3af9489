// Font objects. A TrueType realisation owns a FreeType face over the file's
// bytes at its size and transform, and renders each glyph once: FreeType's
// monochrome rendering of the (hinted, when untransformed) outline, emboldened
// by FreeType for bold simulation and slanted by 0.2 for italic. A device
// font is only described: the driver draws it.
#include <quorvel/gdi/engine.h>

#include "context_private.h"
#include "font_private.h"
#include "freetype_private.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace quorvel::gdi::detail {

namespace {

// Code page 1252's 0x80-0x9F; the rest is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Slant of the italic simulation: x grows by 0.2 of the height.
constexpr FT_Fixed kItalicSlant = 13107;  // 0.2 in 16.16
// Realisations above this many pixels to the em are refused.
constexpr double kMaxPixelsPerEm = 4096;
// 64 MiB, or 67108864 bytes. NewTrueTypeFont refuses more, which also keeps the length within the
// FT_Long and ULONG casts made of it.
constexpr size_t kMaxFontBytes = 64u << 20;

// Ids the engine hands out: one per realisation, per face and per file.
struct Ids {
    // Guards all three maps, because fonts can be made on several threads at once.
    std::mutex lock;
    // Each map numbers its own keys from 1, so a file and a face can carry the same id.
    std::map<std::string, ULONG> realisations, faces, files;
    ULONG Get(std::map<std::string, ULONG>& m, const std::string& key)
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = m.find(key);
        if (it != m.end()) return it->second;
        // The next number is free because entries are not erased. Numbers start at 1, so 0 is not
        // handed out.
        const ULONG id = ULONG(m.size() + 1);
        m.emplace(key, id);
        return id;
    }
};
// Lives as long as the process, so a font destroyed and made again with the same setup gets its
// old ids back.
Ids gIds;

// The key is sixteen hex digits of the hash, a colon and the length; two files share ids only if
// both parts agree.
std::string Hash(const std::string& bytes)
{
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    char b[40];
    std::snprintf(b, sizeof b, "%016llx:%zu", static_cast<unsigned long long>(h), bytes.size());
    return b;
}

// %a writes the exact binary value, so matrices that differ in the last bit get different keys.
// The translation is left out: it does not change how a glyph looks.
std::string Key(const XFORML& m)
{
    char b[128];
    std::snprintf(b, sizeof b, "%a,%a,%a,%a", double(m.eM11), double(m.eM12), double(m.eM21), double(m.eM22));
    return b;
}

// 26.6 to 28.4, rounded to nearest with halves away from zero. A negative value is rounded by its
// magnitude, since shifting it directly would round towards minus infinity: 6 gives 2 and -6 gives
// -2.
FIX Round26To28(FT_Pos v) { return FIX(v >= 0 ? (v + 2) >> 2 : -((-v + 2) >> 2)); }

LARGE_INTEGER Fixed32(FT_Pos v26)
{
    // 26.6 to 32.32.
    const long long v = static_cast<long long>(v26) * (1ll << 26);
    // The high part is signed and the low part is an unsigned fraction added to it. One pixel, 64,
    // gives 1 and 0; half a pixel to the left, -32, gives -1 and 0x80000000.
    LARGE_INTEGER r;
    r.LowPart = DWORD(static_cast<unsigned long long>(v) & 0xFFFFFFFFu);
    r.HighPart = LONG(v >> 32);
    return r;
}

}  // namespace

// Code 0 and the undefined codes both give 0, so a caller that cares has to look at the code as
// well.
char16_t Cp1252ToUnicode(BYTE code) { return code >= 0x80 && code < 0xA0 ? kCp1252High[code - 0x80] : code; }

BYTE UnicodeToCp1252(char16_t c)
{
    if (c == 0) return 0;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return BYTE(c);
    // U+20AC is entry 0 and gives 0x80. A control character such as U+0081 is not in the table and
    // gives 0.
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) return BYTE(0x80 + i);
    return 0;
}

// Defined here and not in the header because the unique_ptr to FreeTypeFace needs the complete
// type.
Font::Font() = default;
Font::~Font() = default;

Font* FontOf(FONTOBJ* fo) { return LiveObject<Font>(fo, kFontMagic); }

void DestroyFont(Font* f)
{
    if (!f) return;
    f->magic = 0;
    delete f;
}

// Checks the setup, opens and sizes the face, then derives the transform, metrics, ids and handle
// list from it. Until the last line a unique_ptr owns the font, so each early return also closes
// the face and library. On success the caller owns the result and ends it with DestroyFont.
Font* NewTrueTypeFont(const TrueTypeSetup& setup, std::string* why)
{
    if (!setup.file || setup.file->empty() || setup.file->size() > kMaxFontBytes) {
        *why = "no font bytes";
        return nullptr;
    }
    // Written as a negated comparison so that a NaN size is refused too.
    if (!(setup.points > 0) || !setup.dpiX || !setup.dpiY) {
        *why = "size and resolution must be positive";
        return nullptr;
    }
    const XFORML& t = setup.transformed ? setup.transform : XFORML{1, 0, 0, 1, 0, 0};
    // The most one em can stretch along a device axis: with eM11 2 and eM21 0.5, an em square
    // becomes 2.5 ems wide.
    const double reach = std::max({std::fabs(t.eM11) + std::fabs(t.eM21), std::fabs(t.eM12) + std::fabs(t.eM22)});
    // 12 points at 300 dpi is 50 pixels to the em.
    const double ppemX = setup.points * setup.dpiX / 72, ppemY = setup.points * setup.dpiY / 72;
    // Reach counts as at least 1 because FreeType is first set to the untransformed size: 1000
    // points at 300 dpi, about 4167 pixels, is refused even if the transform shrinks it. The
    // negated test also catches NaN.
    if (!(std::max(ppemX, ppemY) * std::max(reach, 1.0) <= kMaxPixelsPerEm) || !std::isfinite(reach)) {
        *why = "glyphs of more than " + std::to_string(int(kMaxPixelsPerEm)) + " pixels to the em";
        return nullptr;
    }
    auto font = std::make_unique<Font>();
    // The copy shares ownership of the file's bytes, which FreeType goes on reading while the face
    // is open. In Font, setup is declared before ft, so the face is closed before the bytes can
    // go.
    font->setup = setup;
    font->ft = std::make_unique<FreeTypeFace>();
    FreeTypeFace& ft = *font->ft;
    if (FT_Init_FreeType(&ft.library) != 0) {
        *why = "FreeType did not start";
        return nullptr;
    }
    const auto* bytes = reinterpret_cast<const FT_Byte*>(setup.file->data());
    if (const FT_Error e = FT_New_Memory_Face(ft.library, bytes, FT_Long(setup.file->size()), 0, &ft.face); e != 0) {
        *why = "not a font FreeType reads (error " + std::to_string(e) + ")";
        return nullptr;
    }
    if (!FT_IS_SFNT(ft.face) || !FT_IS_SCALABLE(ft.face)) {
        *why = "not a TrueType font";
        return nullptr;
    }
    // Without a Unicode charmap the symbol one is tried. The flag then makes HandleOf, GlyphOf and
    // TrueTypeMetrics look codes up at 0xF000 and above.
    if (FT_Select_Charmap(ft.face, FT_ENCODING_UNICODE) != 0) {
        ft.symbol = FT_Select_Charmap(ft.face, FT_ENCODING_MS_SYMBOL) == 0;
    }
    // The size in 64ths of a point: 12 points is 768. A size that rounds to 0 is raised to 1. The
    // width of 0 passed below tells FreeType to use the height for both.
    const FT_F26Dot6 size = FT_F26Dot6(std::llround(setup.points * 64));
    if (FT_Set_Char_Size(ft.face, 0, std::max<FT_F26Dot6>(size, 1), setup.dpiX, setup.dpiY) != 0) {
        *why = "FreeType refused the size";
        return nullptr;
    }
    if (setup.transformed) {
        // The device's y runs down, FreeType's up.
        ft.matrix.xx = FT_Fixed(std::llround(t.eM11 * 65536.0));
        // The off-diagonal terms change sign because each joins an x to a y and only the y is
        // flipped. In eM11 no y takes part, and in eM22 both ends flip, so these two keep their
        // signs.
        ft.matrix.xy = FT_Fixed(std::llround(-t.eM21 * 65536.0));
        ft.matrix.yx = FT_Fixed(std::llround(-t.eM12 * 65536.0));
        ft.matrix.yy = FT_Fixed(std::llround(t.eM22 * 65536.0));
        // A transform equal to the identity counts as none, so its glyphs are still hinted.
        ft.transformed = ft.matrix.xx != 0x10000 || ft.matrix.xy != 0 || ft.matrix.yx != 0 || ft.matrix.yy != 0x10000;
    }
    // Notional to device: FreeType's scale, then the transform.
    const double sx = double(ft.face->size->metrics.x_scale) / 65536.0 / 64.0;
    const double sy = double(ft.face->size->metrics.y_scale) / 65536.0 / 64.0;
    // sx goes with the terms fed by notional x, sy with those fed by notional y. At 50 pixels to
    // an em of 2048 units each is about 0.0244 pixels a unit.
    font->xform.m = XFORML{FLOATL(sx * t.eM11), FLOATL(sx * t.eM12), FLOATL(sy * t.eM21), FLOATL(sy * t.eM22), 0, 0};

    const std::vector<BYTE> ifi = TrueTypeMetrics(ft);
    // Rounded up to whole 32-bit words so that the record FONTOBJ_pifi hands out is aligned: 1022
    // bytes take 256 words, the last padded with zeros.
    font->ifi.assign((ifi.size() + 3) / 4, 0);
    std::memcpy(font->ifi.data(), ifi.data(), ifi.size());

    const std::string file = Hash(*setup.file);
    FONTOBJ& fo = font->fo;
    fo.iFace = 1;
    fo.iFile = gIds.Get(gIds.files, file);
    // The suffix is the index of the face opened above.
    fo.iTTUniq = gIds.Get(gIds.faces, file + ":0");
    fo.flFontType =
        FO_TYPE_TRUETYPE | (setup.bold ? FLONG(FO_SIM_BOLD) : 0) | (setup.italic ? FLONG(FO_SIM_ITALIC) : 0);
    char key[160];
    // Everything that changes the glyphs or their handles goes into the key, so fonts with equal
    // setups share iUniq. A new setting that alters rendering has to be added here.
    std::snprintf(key, sizeof key, ":%a:%u:%u:%d%d%d:", setup.points, unsigned(setup.dpiX), unsigned(setup.dpiY),
                  setup.bold, setup.italic, setup.codes);
    fo.iUniq = gIds.Get(gIds.realisations, file + key + Key(t));
    fo.sizLogResPpi = SIZEL{LONG(setup.dpiX), LONG(setup.dpiY)};
    fo.ulStyleSize = ULONG(std::lround(setup.points));
    const TT_HoriHeader* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft.face, FT_SFNT_HHEA));
    const double widest = hhea ? hhea->advance_Width_Max : ft.face->units_per_EM;
    // Rounded up to a whole pixel: 2458 units at 50 pixels to 2048 units is about 60.01, so 61.
    fo.cxMax = ULONG(std::ceil(widest * sx * std::max(reach, 1.0)));
    fo.pvProducer = font.get();

    if (setup.codes) {
        // The 224 codes from 0x20 up, less the five undefined ones, leave 219 handles.
        for (int c = 0x20; c <= 0xFF; ++c)
            if (Cp1252ToUnicode(BYTE(c))) font->handles.push_back(HGLYPH(c));
    } else {
        for (FT_Long g = 0; g < ft.face->num_glyphs; ++g) font->handles.push_back(HGLYPH(g));
    }
    return font.release();
}

// Borrows the driver's metrics and glyph set without copying them, so both must outlive the font.
// setup.ifi must not be null.
Font* NewDeviceFont(const DeviceFontSetup& setup)
{
    auto font = std::make_unique<Font>();
    font->device = true;
    font->driverIfi = setup.ifi;
    font->glyphSet = setup.glyphSet;
    font->engineDevice = setup.device;
    const IFIMETRICS ifi = *setup.ifi;  // checked by the host
    // An em of zero or less would spoil the divisions below.
    const double em = ifi.fwdUnitsPerEm > 0 ? ifi.fwdUnitsPerEm : 1000;
    const XFORML& t = setup.transformed ? setup.transform : XFORML{1, 0, 0, 1, 0, 0};
    // 12 points at 600 dpi is 100 pixels, so an em of 1000 units gives 0.1 pixels a unit.
    const double sx = setup.points * setup.dpiX / 72 / em, sy = setup.points * setup.dpiY / 72 / em;
    font->xform.m = XFORML{FLOATL(sx * t.eM11), FLOATL(sx * t.eM12), FLOATL(sy * t.eM21), FLOATL(sy * t.eM22), 0, 0};
    FONTOBJ& fo = font->fo;
    fo.iFace = setup.face;
    fo.flFontType = FO_TYPE_DEVICE;
    char key[200];
    std::snprintf(key, sizeof key, "device:%u:%a:%u:%u:", unsigned(setup.face), setup.points, unsigned(setup.dpiX),
                  unsigned(setup.dpiY));
    fo.iUniq = gIds.Get(gIds.realisations, setup.driverName + key + Key(t));
    fo.sizLogResPpi = SIZEL{LONG(setup.dpiX), LONG(setup.dpiY)};
    fo.ulStyleSize = ULONG(std::lround(setup.points));
    // A negative width is raised to 0 before the conversion to unsigned.
    fo.cxMax = ULONG(std::ceil(std::max<double>(ifi.fwdMaxCharInc, 0) * sx));
    fo.pvProducer = font.get();
    if (setup.glyphSet)
        for (ULONG r = 0; r < setup.glyphSet->cRuns; ++r) {
            // A run without a handle table uses the character codes as handles: wcLow 0x20 with 95
            // glyphs gives 0x20 to 0x7E. HandleOf follows the same rule, so the two must change
            // together.
            const WCRUN& run = setup.glyphSet->awcrun[r];
            for (USHORT i = 0; i < run.cGlyphs; ++i)
                font->handles.push_back(run.phg ? run.phg[i] : HGLYPH(run.wcLow + i));
        }
    return font.release();
}

HGLYPH HandleOf(Font* f, char16_t c)
{
    if (f->device) {
        if (!f->glyphSet) return 0;
        for (ULONG r = 0; r < f->glyphSet->cRuns; ++r) {
            const WCRUN& run = f->glyphSet->awcrun[r];
            // The run's table is indexed from its first character. The sum is made in int, so a
            // run that ends at 0xFFFF does not wrap.
            if (c >= run.wcLow && c < run.wcLow + run.cGlyphs) return run.phg ? run.phg[c - run.wcLow] : HGLYPH(c);
        }
        return 0;
    }
    // The handle is the code itself; GlyphOf turns it into a glyph index later.
    if (f->setup.codes) return UnicodeToCp1252(c);
    FT_Face face = f->ft->face;
    // 'A', 0x41, is looked up at 0xF041, while a character already given as 0xF041 is used as it
    // is.
    if (f->ft->symbol) return FT_Get_Char_Index(face, FT_ULong(c < 0x100 ? 0xF000 + c : c));
    return FT_Get_Char_Index(face, c);
}

CachedGlyph* GlyphOf(Font* f, HGLYPH hg)
{
    if (f->device) return nullptr;
    // Glyphs are held by pointer, so their addresses stay put when the map grows.
    // FONTOBJ_cGetGlyphs hands those addresses out.
    auto it = f->glyphs.find(hg);
    if (it != f->glyphs.end()) return it->second.get();
    auto glyph = std::make_unique<CachedGlyph>();
    // Starts as a zeroed GLYPHBITS, a bitmap of no size, which a space or a glyph that fails to
    // load keeps.
    glyph->store.assign(sizeof(GLYPHBITS) / 8 + 1, 0);
    GLYPHDATA& d = glyph->data;
    d.hg = hg;
    FreeTypeFace& ft = *f->ft;
    FT_UInt index = FT_UInt(hg);
    // A handle of 0x100 or more, or one without a character, becomes index 0, the font's missing
    // glyph.
    if (f->setup.codes) {
        const char16_t c = hg < 0x100 ? Cp1252ToUnicode(BYTE(hg)) : 0;
        index = c ? FT_Get_Char_Index(ft.face, ft.symbol ? FT_ULong(0xF000 + hg) : FT_ULong(c)) : 0;
    }
    // Embedded bitmaps are turned off because the steps below work on an outline.
    FT_Int32 flags = FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP;
    // Hinting fits the outline to the pixel grid of the upright size, which the transform would
    // then move off that grid.
    if (ft.transformed) flags |= FT_LOAD_NO_HINTING;
    FT_GlyphSlot slot = ft.face->glyph;
    bool ok = index < FT_UInt(ft.face->num_glyphs) && FT_Load_Glyph(ft.face, index, flags) == 0 &&
              slot->format == FT_GLYPH_FORMAT_OUTLINE;
    if (ok) {
        // Done before the advance is read, because emboldening widens it too. The slant comes
        // before the transform, so the glyph leans relative to its own baseline.
        if (f->setup.bold) FT_GlyphSlot_Embolden(slot);
        if (f->setup.italic) {
            FT_Matrix shear{0x10000, kItalicSlant, 0, 0x10000};
            FT_Outline_Transform(&slot->outline, &shear);
        }
        FT_Vector advance = slot->advance;
        // The advance is not part of the outline and has to be transformed separately.
        if (ft.transformed) {
            FT_Outline_Transform(&slot->outline, &ft.matrix);
            FT_Vector_Transform(&advance, &ft.matrix);
        }
        // FreeType's y runs up; the device's down.
        d.ptqD.x = Fixed32(advance.x);
        d.ptqD.y = Fixed32(-advance.y);
        // The length along the baseline, from 64ths to 16ths of a pixel: an advance of (1920,
        // 2560) has length 3200 and gives 800, which is 50 pixels.
        d.fxD = advance.y == 0 ? Round26To28(advance.x)
                               : FIX(std::lround(std::hypot(double(advance.x), double(advance.y)) / 4));
        // Rendering replaces the outline in the slot with a bitmap, so it has to be the last step.
        ok = FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    }
    if (ok && slot->bitmap.width > 0 && slot->bitmap.rows > 0) {
        const FT_Bitmap& bm = slot->bitmap;
        const size_t rowBytes = (size_t(bm.width) + 7) / 8;
        const size_t bytes = offsetof(GLYPHBITS, aj) + rowBytes * bm.rows;
        // Rounded up to whole 64-bit words. The assignment can move the storage, so Bits() is
        // called only after it, here and for gdf.pgb below.
        glyph->store.assign((bytes + 7) / 8, 0);
        GLYPHBITS* gb = glyph->Bits();
        gb->ptlOrigin = POINTL{slot->bitmap_left, -slot->bitmap_top};
        gb->sizlBitmap = SIZEL{LONG(bm.width), LONG(bm.rows)};
        // Clears the unused bits of each row's last byte: a width of 10 uses 2 of them, and the
        // mask is 0xC0.
        const BYTE tail = BYTE(bm.width % 8 ? 0xFF << (8 - bm.width % 8) : 0xFF);
        for (unsigned y = 0; y < bm.rows; ++y) {
            // Rows are stepped by FreeType's pitch, which can be wider than the bytes copied or
            // negative; the signed 64-bit product keeps its sign.
            const BYTE* src = bm.buffer + static_cast<long long>(y) * bm.pitch;
            BYTE* dst = gb->aj + y * rowBytes;
            std::memcpy(dst, src, rowBytes);
            dst[rowBytes - 1] &= tail;
        }
        d.fxA = slot->bitmap_left * 16;
        d.fxAB = (slot->bitmap_left + LONG(bm.width)) * 16;
        // The fx values count up from the baseline in 16ths, the rectangle down in whole pixels.
        // With bitmap_top 20 and 25 rows, fxInkTop is 320 and fxInkBottom -80, while the rectangle
        // runs from -20 to 5.
        d.fxInkTop = slot->bitmap_top * 16;
        d.fxInkBottom = (slot->bitmap_top - LONG(bm.rows)) * 16;
        d.rclInk = RECTL{slot->bitmap_left, -slot->bitmap_top, slot->bitmap_left + LONG(bm.width),
                         -slot->bitmap_top + LONG(bm.rows)};
    }
    d.gdf.pgb = glyph->Bits();
    CachedGlyph* out = glyph.get();
    // A glyph that failed is kept as well, so it is not tried again.
    f->glyphs.emplace(hg, std::move(glyph));
    return out;
}

}  // namespace quorvel::gdi::detail

using namespace quorvel::gdi::detail;

// The record stays the property of the font, or of the driver for a device font; the caller must
// not free it.
IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo)
{
    EngineCall call("FONTOBJ_pifi");
    Font* f = FontOf(pfo);
    if (!f) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(static_cast<IFIMETRICS*>(nullptr));
    }
    auto* ifi = f->device ? const_cast<IFIMETRICS*>(f->driverIfi) : reinterpret_cast<IFIMETRICS*>(f->ifi.data());
    return call.Return(ifi);
}

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo)
{
    EngineCall call("FONTOBJ_pxoGetXform");
    Font* f = FontOf(pfo);
    if (!f) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(static_cast<XFORMOBJ*>(nullptr));
    }
    return call.Return(&f->xform.xo);
}

void* FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* size)
{
    EngineCall call("FONTOBJ_pvTrueTypeFontFile");
    Font* f = FontOf(pfo);
    // Cleared before the checks, so a refused call reports no size.
    if (size) *size = 0;
    if (!f || f->device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(static_cast<void*>(nullptr));
    }
    if (size) *size = ULONG(f->setup.file->size());
    if (call.Logging()) call.Out().Int("size", static_cast<long long>(f->setup.file->size()));
    // These are the bytes FreeType itself reads, so the caller must not write through the pointer.
    return call.Return(static_cast<void*>(const_cast<char*>(f->setup.file->data())));
}

ULONG FONTOBJ_cGetAllGlyphHandles(FONTOBJ* pfo, HGLYPH* handles)
{
    EngineCall call("FONTOBJ_cGetAllGlyphHandles");
    Font* f = FontOf(pfo);
    if (!f) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(ULONG(0));
    }
    // No buffer size is passed: the caller asks with null first and makes room for the count
    // returned.
    if (handles) std::copy(f->handles.begin(), f->handles.end(), handles);
    return call.Return(ULONG(f->handles.size()));
}

ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG mode, ULONG count, HGLYPH* handles, void** glyph)
{
    EngineCall call("FONTOBJ_cGetGlyphs");
    if (call.Logging()) call.Args().Int("mode", mode).Int("count", count).Int("hg", handles && count ? *handles : 0);
    Font* f = FontOf(pfo);
    if (glyph) *glyph = nullptr;
    if (!f || !handles || !glyph || count == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return call.Return(ULONG(0));
    }
    // A device font has to stop here, since GlyphOf would return null for it.
    if (mode != FO_GLYPHBITS || f->device) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return call.Return(ULONG(0));
    }
    // Only the first handle is served and 1 is returned, so a caller with several asks once for
    // each.
    CachedGlyph* g = GlyphOf(f, handles[0]);
    *glyph = &g->data;
    if (call.Logging()) call.Out().Int("fxD", g->data.fxD).Rect("ink", &g->data.rclInk);
    return call.Return(ULONG(1));
}
