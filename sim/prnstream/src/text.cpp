// Printer text: the primary font PCL selects (by its characteristics from a table of resident
// fonts, or a soft font by its id), and the text runs drawn with it at the cursor. Resident fonts
// are free font files, as a printer's font ROM holds its own; a TrueType soft font is drawn from its
// GT segment and the glyphs downloaded into it; bitmap glyphs are drawn as they came. FreeType
// renders the outlines, one bit a pixel.
#include "decoder_private.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

namespace quorvel::sim::prnstream::detail {

namespace {

constexpr char kFontRoot[] = "/usr/share/fonts/";
constexpr double kMaxEmPixels = 2048;  // larger glyphs are not drawn
constexpr int kTrueTypeFormat = 15;

// The resident fonts: a PCL typeface number and its faces, regular, bold, italic, bold italic.
struct Resident {
    int typeface;
    const char* faces[4];
    bool symbol;  // codes are the font's own, whatever the symbol set
};

#define LIB "truetype/liberation2/"
#define DEJAVU "truetype/dejavu/"
#define URW "opentype/urw-base35/"
constexpr Resident kResident[] = {
    {4099,
     {LIB "LiberationMono-Regular.ttf", LIB "LiberationMono-Bold.ttf", LIB "LiberationMono-Italic.ttf",
      LIB "LiberationMono-BoldItalic.ttf"},
     false},  // Courier
    {4101,
     {URW "NimbusRoman-Regular.otf", URW "NimbusRoman-Bold.otf", URW "NimbusRoman-Italic.otf",
      URW "NimbusRoman-BoldItalic.otf"},
     false},  // CG Times
    {4148,
     {URW "NimbusSans-Regular.otf", URW "NimbusSans-Bold.otf", URW "NimbusSans-Italic.otf",
      URW "NimbusSans-BoldItalic.otf"},
     false},  // Univers
    {4113,
     {URW "NimbusSans-Regular.otf", URW "NimbusSans-Bold.otf", URW "NimbusSans-Italic.otf",
      URW "NimbusSans-BoldItalic.otf"},
     false},  // CG Omega
    {16602,
     {LIB "LiberationSans-Regular.ttf", LIB "LiberationSans-Bold.ttf", LIB "LiberationSans-Italic.ttf",
      LIB "LiberationSans-BoldItalic.ttf"},
     false},  // Arial
    {16901,
     {LIB "LiberationSerif-Regular.ttf", LIB "LiberationSerif-Bold.ttf", LIB "LiberationSerif-Italic.ttf",
      LIB "LiberationSerif-BoldItalic.ttf"},
     false},  // Times New Roman
    {4102,
     {DEJAVU "DejaVuSansMono.ttf", DEJAVU "DejaVuSansMono-Bold.ttf", DEJAVU "DejaVuSansMono-Oblique.ttf",
      DEJAVU "DejaVuSansMono-BoldOblique.ttf"},
     false},  // Letter Gothic
    {4168,
     {LIB "LiberationSans-Regular.ttf", LIB "LiberationSans-Bold.ttf", LIB "LiberationSans-Italic.ttf",
      LIB "LiberationSans-BoldItalic.ttf"},
     false},  // Antique Olive
    {4197,
     {URW "P052-Roman.otf", URW "P052-Bold.otf", URW "P052-Italic.otf", URW "P052-BoldItalic.otf"},
     false},  // Garamond
    {4140,
     {URW "NimbusSansNarrow-Regular.otf", URW "NimbusSansNarrow-Bold.otf", URW "NimbusSansNarrow-Oblique.otf",
      URW "NimbusSansNarrow-BoldOblique.otf"},
     false},  // Clarendon Condensed
    {4116,
     {URW "Z003-MediumItalic.otf", URW "Z003-MediumItalic.otf", URW "Z003-MediumItalic.otf",
      URW "Z003-MediumItalic.otf"},
     false},  // Coronet
    {4297,
     {URW "Z003-MediumItalic.otf", URW "Z003-MediumItalic.otf", URW "Z003-MediumItalic.otf",
      URW "Z003-MediumItalic.otf"},
     false},  // Marigold
    {4362,
     {DEJAVU "DejaVuSerif.ttf", DEJAVU "DejaVuSerif-Bold.ttf", DEJAVU "DejaVuSerif-Italic.ttf",
      DEJAVU "DejaVuSerif-BoldItalic.ttf"},
     false},  // Albertus
    {16686,
     {URW "StandardSymbolsPS.otf", URW "StandardSymbolsPS.otf", URW "StandardSymbolsPS.otf",
      URW "StandardSymbolsPS.otf"},
     true},                                                                                           // Symbol
    {31402, {URW "D050000L.otf", URW "D050000L.otf", URW "D050000L.otf", URW "D050000L.otf"}, true},  // Wingdings
};
#undef LIB
#undef DEJAVU
#undef URW

const Resident& FindResident(int typeface)
{
    for (const Resident& r : kResident)
        if (r.typeface == typeface) return r;
    // The family alone (the low 12 bits; the rest names the vendor).
    for (const Resident& r : kResident)
        if ((r.typeface & 0xFFF) == (typeface & 0xFFF)) return r;
    return kResident[0];  // the printer's default font
}

// The codes 0x80 to 0x9F of Windows Latin 1 (0: none).
constexpr char16_t kCp1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr int SymbolSet(int number, char letter) { return number * 32 + (letter - 64); }

// The character a code stands for in a symbol set (0: none).
char32_t CharacterOf(int symbolSet, unsigned char code)
{
    if (code < 0x20) return 0;
    if (symbolSet == SymbolSet(0, 'U')) return code < 0x7F ? code : 0;  // ASCII
    if (code >= 0x80 && code < 0xA0) return symbolSet == SymbolSet(19, 'U') ? kCp1252[code - 0x80] : 0;
    return code == 0x7F ? 0 : code;  // Latin 1 above
}

unsigned U8(std::string_view d, std::size_t at) { return static_cast<unsigned char>(d[at]); }
unsigned U16(std::string_view d, std::size_t at) { return (U8(d, at) << 8) | U8(d, at + 1); }
unsigned long U32(std::string_view d, std::size_t at)
{
    return (static_cast<unsigned long>(U16(d, at)) << 16) | U16(d, at + 2);
}
void Put16(std::string& s, unsigned v)
{
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
void Put32(std::string& s, unsigned long v)
{
    Put16(s, (v >> 16) & 0xFFFF);
    Put16(s, v & 0xFFFF);
}

// A TrueType file made of a soft font: the GT segment's tables, and glyf and loca of the glyphs
// downloaded so far (by their glyph ids). Empty when the segment lacks what a face needs.
std::string BuildFace(const SoftFont& font)
{
    const FontSegment* gt = font.Segment("GT");
    if (!gt || gt->data.size() < 12) return {};
    const std::string& t = gt->data;
    const std::size_t count = U16(t, 4);
    if (12 + 16 * count > t.size()) return {};
    std::map<std::string, std::string> tables;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = 12 + 16 * i;
        const std::string tag = t.substr(e, 4);
        const unsigned long offset = U32(t, e + 8), length = U32(t, e + 12);
        if (tag == "gdir" || tag == "loca" || tag == "glyf" || length == 0) continue;
        if (offset > t.size() || length > t.size() - offset) continue;
        tables[tag] = t.substr(offset, length);
    }
    const auto has = [&](const char* tag, std::size_t size) {
        const auto it = tables.find(tag);
        return it != tables.end() && it->second.size() >= size;
    };
    if (!has("head", 54) || !has("maxp", 6) || !has("hhea", 36) || !has("hmtx", 4)) return {};
    const std::size_t glyphs = U16(tables["maxp"], 4);
    if (!glyphs) return {};
    std::string& head = tables["head"];
    head[50] = 0;
    head[51] = 1;  // 32-bit loca
    std::vector<const std::string*> data(glyphs, nullptr);
    for (const Glyph& g : font.glyphs)
        if (g.format == kTrueTypeFormat && g.glyphId >= 0 && static_cast<std::size_t>(g.glyphId) < glyphs)
            data[static_cast<std::size_t>(g.glyphId)] = &g.data;
    std::string glyf, loca;
    for (const std::string* g : data) {
        Put32(loca, glyf.size());
        if (g) glyf += *g + std::string((4 - g->size() % 4) % 4, '\0');
    }
    Put32(loca, glyf.size());
    tables["glyf"] = std::move(glyf);
    tables["loca"] = std::move(loca);
    std::string out;
    Put32(out, 0x00010000);
    const std::size_t n = tables.size();
    std::size_t power = 1, log2 = 0;
    while (power * 2 <= n) power *= 2, ++log2;
    Put16(out, static_cast<unsigned>(n));
    Put16(out, static_cast<unsigned>(power * 16));
    Put16(out, static_cast<unsigned>(log2));
    Put16(out, static_cast<unsigned>(n * 16 - power * 16));
    std::size_t offset = 12 + 16 * n;
    std::string body;
    for (const auto& [tag, bytes] : tables) {
        unsigned long sum = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            unsigned long word = 0;
            for (std::size_t j = 0; j < 4; ++j) word = (word << 8) | (i + j < bytes.size() ? U8(bytes, i + j) : 0u);
            sum = (sum + word) & 0xFFFFFFFFul;
        }
        out += tag;
        Put32(out, sum);
        Put32(out, offset + body.size());
        Put32(out, bytes.size());
        body += bytes + std::string((4 - bytes.size() % 4) % 4, '\0');
    }
    return out + body;
}

}  // namespace

struct Typesetter {
    FT_Library library = nullptr;
    std::map<std::string, FT_Face> files;  // null: not there or not a font
    struct Soft {
        std::size_t glyphs = 0, last = 0;
        std::string bytes;
        FT_Face face = nullptr;
    };
    std::map<std::size_t, Soft> soft;  // by the font's index in the results

    Typesetter()
    {
        if (FT_Init_FreeType(&library)) library = nullptr;
    }
    ~Typesetter()
    {
        for (auto& [path, face] : files)
            if (face) FT_Done_Face(face);
        for (auto& [index, s] : soft)
            if (s.face) FT_Done_Face(s.face);
        if (library) FT_Done_FreeType(library);
    }
    Typesetter(const Typesetter&) = delete;
    Typesetter& operator=(const Typesetter&) = delete;

    FT_Face File(const std::string& path)
    {
        const auto it = files.find(path);
        if (it != files.end()) return it->second;
        FT_Face face = nullptr;
        if (!library || FT_New_Face(library, (kFontRoot + path).c_str(), 0, &face)) face = nullptr;
        files[path] = face;
        return face;
    }

    FT_Face SoftFace(std::size_t index, const SoftFont& font)
    {
        Soft& s = soft[index];
        const std::size_t last = font.glyphs.empty() ? 0 : font.glyphs.back().offset + 1;
        if (s.face && s.glyphs == font.glyphs.size() && s.last == last) return s.face;
        if (s.face) FT_Done_Face(s.face);
        s.face = nullptr;
        s.glyphs = font.glyphs.size();
        s.last = last;
        s.bytes = BuildFace(font);
        if (!library || s.bytes.empty() ||
            FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(s.bytes.data()),
                               static_cast<FT_Long>(s.bytes.size()), 0, &s.face))
            s.face = nullptr;
        return s.face;
    }
};

std::string Decoder::SelectCharacteristic(const Param& param)
{
    FontSelection& f = fonts_.primary;
    if (param.p != '(') return "";  // the secondary font is not drawn
    const double v = param.value;
    if (param.g == 0) {
        if (param.t == '@') {
            f = FontSelection{};
        } else if (param.t != 'X') {
            f.symbolSet = static_cast<int>(std::clamp(v, 0.0, 2047.0)) * 32 + (param.t - 64);
            f.byId = false;
        }
        return "";
    }
    switch (param.t) {
        case 'P': f.spacing = v != 0; break;
        case 'H':
            if (v > 0) f.pitch = std::clamp(v, 0.1, 1000.0);
            break;
        case 'V':
            if (v > 0) f.height = std::clamp(v, 0.25, 999.75);
            break;
        case 'S': f.style = static_cast<int>(std::clamp(v, 0.0, 32767.0)); break;
        case 'B': f.weight = static_cast<int>(std::clamp(v, -7.0, 7.0)); break;
        case 'T': f.typeface = static_cast<int>(std::clamp(v, 0.0, 65535.0)); break;
        default: return "";
    }
    f.byId = false;
    return "";
}

namespace {

constexpr int kMaxGlyphPixels = 4096;  // a side, as drawn

// A glyph's rows drawn with their top left pixel at (x, y), s page pixels a glyph pixel.
void DrawBits(Page& page, Budget& budget, int x, int y, const unsigned char* rows, int pitch, int width, int height,
              double s)
{
    if (width * s > kMaxGlyphPixels || height * s > kMaxGlyphPixels) return;
    if (!budget.Spend(static_cast<std::size_t>(height) * static_cast<std::size_t>(pitch) + 1)) return;
    if (s == 1) {
        for (int r = 0; r < height; ++r)
            InkBits(page, budget, x, y + r, rows + static_cast<std::ptrdiff_t>(r) * pitch,
                    static_cast<std::size_t>(width));
        return;
    }
    // Each glyph pixel a block of the page's.
    for (int r = 0; r < height; ++r) {
        const unsigned char* row = rows + static_cast<std::ptrdiff_t>(r) * pitch;
        const int y0 = y + static_cast<int>(std::floor(r * s)), y1 = y + static_cast<int>(std::floor((r + 1) * s));
        for (int c = 0; c < width; ++c)
            if ((row[c / 8] >> (7 - c % 8)) & 1)
                FillRect(page, budget, x + static_cast<int>(std::floor(c * s)), y0,
                         x + static_cast<int>(std::floor((c + 1) * s)), y1, true);
    }
}

}  // namespace

// The font a run is drawn with: a bitmap soft font's glyphs, or a face FreeType renders (a
// resident font's, or one made of a TrueType soft font).
struct TextFont {
    const SoftFont* soft = nullptr;  // the soft font selected by its id, when it is still there
    std::size_t softIndex = 0;
    bool bitmap = false;
    double fontResolution = 300;  // of a bitmap font's glyphs
    FT_Face face = nullptr;
    const Resident* resident = nullptr;
    double points = 0;
    bool fixed = false;  // a resident font selected by its pitch
};

void Decoder::DrawText(std::string_view run, std::size_t at)
{
    MarkPage(at);
    if (!opt_.drawText) return;
    const double r = pcl_.page.resolution / kInch;
    if (r <= 0) return;
    const double dpi = r * kInch;
    TextFont font;
    if (!PrimaryFont(font, dpi)) return;
    for (unsigned char code : run) {
        if (code == '\r' || code == '\n' || code == '\b' || code == '\t' || code < 0x20) continue;
        // The reference point on the page.
        const Point p = Physical(pcl_.cursor);
        const double rx = pcl_.cursorRegistration.x * r, ry = pcl_.cursorRegistration.y * r;
        const int px = static_cast<int>(std::floor(std::clamp(p.x + rx, -1e6, 1e6) + 0.5));
        const int py = static_cast<int>(std::floor(std::clamp(p.y + ry, -1e6, 1e6) + 0.5));
        std::optional<double> advance = 0;  // logical, 1/7200 inch; none: the cursor stays
        if (font.bitmap) {
            advance = BitmapCharacter(font, code, px, py, dpi);
        } else if (font.face) {
            advance = OutlineCharacter(font, code, px, py, r);
        } else if (!font.soft && font.fixed) {
            advance = kInch / fonts_.primary.pitch;
        }
        if (advance) pcl_.cursor.x += *advance;
    }
}

// The primary font at `dpi`, its face sized and turned with the orientation; false for a soft font
// of a format not read here.
bool Decoder::PrimaryFont(TextFont& font, double dpi)
{
    const FontSelection& sel = fonts_.primary;
    if (sel.byId) {
        const auto it = fonts_.live.find(sel.id);
        if (it != fonts_.live.end()) {
            font.softIndex = it->second;
            font.soft = &out_.fonts[font.softIndex];
        }
    }
    const SoftFont* soft = font.soft;
    font.bitmap = soft && (soft->format == 0 || soft->format == 20);
    font.points = sel.height;
    if (soft && soft->format == kTrueTypeFormat) {
        if (!typesetter_) typesetter_ = std::make_shared<Typesetter>();
        font.face = typesetter_->SoftFace(font.softIndex, *soft);
    } else if (!soft) {
        font.resident = &FindResident(sel.typeface);
        const int posture = sel.style & 3;
        const int which = (sel.weight > 0 ? 1 : 0) + (posture ? 2 : 0);
        if (!typesetter_) typesetter_ = std::make_shared<Typesetter>();
        font.face = typesetter_->File(font.resident->faces[which]);
        font.fixed = sel.spacing == 0;
        if (font.fixed && font.face) {
            // A fixed-pitch font's size follows from its pitch and the advance of its characters.
            FT_Fixed advance = 0;
            const FT_UInt space = FT_Get_Char_Index(font.face, ' ');
            if (space && !FT_Get_Advance(font.face, space, FT_LOAD_NO_SCALE, &advance) && advance > 0)
                font.points =
                    std::round(72.0 / sel.pitch * font.face->units_per_EM / static_cast<double>(advance) * 4) / 4;
        }
    } else if (!font.bitmap) {
        return false;
    }
    SetUpFace(font, dpi);
    if (font.bitmap)
        for (const FontField& f : soft->fields)
            if (f.name == "x resolution" && f.value > 0)
                font.fontResolution = std::clamp(static_cast<double>(f.value), dpi / 16, dpi * 16);
    return true;
}

// The face sized (none above kMaxEmPixels to the em), turned with the orientation and given the
// character map its codes use.
void Decoder::SetUpFace(TextFont& font, double dpi) const
{
    if (font.face && font.points * dpi / 72 > kMaxEmPixels) font.face = nullptr;
    if (font.face && FT_Set_Char_Size(font.face, 0, static_cast<FT_F26Dot6>(std::lround(font.points * 64)),
                                      static_cast<FT_UInt>(dpi), static_cast<FT_UInt>(dpi)))
        font.face = nullptr;
    if (!font.face) return;
    // Logical x along the line, turned onto the physical page with the orientation (FreeType's y up).
    FT_Matrix m{0x10000, 0, 0, 0x10000};
    switch (pcl_.orientation) {
        case 1: m = {0, -0x10000, 0x10000, 0}; break;
        case 2: m = {-0x10000, 0, 0, -0x10000}; break;
        case 3: m = {0, 0x10000, -0x10000, 0}; break;
        default: break;
    }
    FT_Set_Transform(font.face, &m, nullptr);
    if (font.resident && font.resident->symbol) {
        if (FT_Select_Charmap(font.face, FT_ENCODING_MS_SYMBOL) &&
            FT_Select_Charmap(font.face, FT_ENCODING_ADOBE_CUSTOM))
            FT_Select_Charmap(font.face, FT_ENCODING_UNICODE);
    } else if (font.resident) {
        FT_Select_Charmap(font.face, FT_ENCODING_UNICODE);
    }
}

// A code of a bitmap soft font drawn at its reference point (px, py): its last glyph, scaled from the
// font's resolution; the advance is its delta X. A code without a glyph prints nothing.
std::optional<double> Decoder::BitmapCharacter(const TextFont& font, unsigned char code, int px, int py, double dpi)
{
    const Glyph* g = nullptr;
    for (auto it = font.soft->glyphs.rbegin(); it != font.soft->glyphs.rend() && !g; ++it)
        if (it->code == code && it->format == 4) g = &*it;
    if (!g) return std::nullopt;
    const double s = dpi / font.fontResolution;
    const int stride = (g->width + 7) / 8;
    const int rows =
        stride ? std::min(g->height, static_cast<int>(g->data.size() / static_cast<std::size_t>(stride))) : 0;
    if (g->glyphClass == 1 && rows > 0 && g->width > 0) {
        DrawBits(pcl_.page, budget_, px + static_cast<int>(std::lround(g->left * s)),
                 py - static_cast<int>(std::lround(g->top * s)), reinterpret_cast<const unsigned char*>(g->data.data()),
                 stride, g->width, rows, s);
    }
    return g->deltaX / 4.0 * kInch / font.fontResolution;
}

// A code rendered by FreeType at its reference point (px, py), r page pixels to the 1/7200 inch.
// A TrueType soft font prints the glyph of the code's last descriptor (none: nothing, no move); a
// resident font maps the code by the symbol set, and a character it lacks prints nothing (a space
// and a fixed pitch still move).
std::optional<double> Decoder::OutlineCharacter(const TextFont& font, unsigned char code, int px, int py, double r)
{
    const FontSelection& sel = fonts_.primary;
    const FT_Face face = font.face;
    FT_UInt index = 0;
    if (font.soft) {
        // Glyph 0 too, when it came under a code: the printer prints what it was given.
        bool found = false;
        for (auto it = font.soft->glyphs.rbegin(); it != font.soft->glyphs.rend() && !found; ++it)
            if (it->code == code && it->format == kTrueTypeFormat && it->glyphId >= 0) {
                index = static_cast<FT_UInt>(it->glyphId);
                found = true;
            }
        if (!found) return std::nullopt;
    } else if (font.resident->symbol) {
        index = FT_Get_Char_Index(face, 0xF000u | code);
        if (!index) index = FT_Get_Char_Index(face, code);
    } else {
        const char32_t c = CharacterOf(sel.symbolSet, code);
        index = c ? FT_Get_Char_Index(face, c) : 0;
    }
    // The glyph's box decides whether it is drawn (and what it costs) before it is rendered.
    const auto fits = [&] {
        const FT_Glyph_Metrics& g = face->glyph->metrics;
        const long w = std::abs(g.width) / 64 + 2, h = std::abs(g.height) / 64 + 2;
        return w <= kMaxGlyphPixels && h <= kMaxGlyphPixels &&
               budget_.Spend(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) / 8 + 1);
    };
    double advance = 0;
    if ((index || font.soft) && !FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) && fits() &&
        !FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO)) {
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& b = slot->bitmap;
        if (b.pixel_mode == FT_PIXEL_MODE_MONO && b.width && b.rows && b.pitch > 0) {
            DrawBits(pcl_.page, budget_, px + slot->bitmap_left, py - slot->bitmap_top, b.buffer, b.pitch,
                     static_cast<int>(b.width), static_cast<int>(b.rows), 1);
        }
        const Point along = LogicalVector({slot->advance.x / 64.0, -slot->advance.y / 64.0});
        advance = along.x / r;
    } else if (!font.soft && code != ' ' && !font.fixed) {
        return std::nullopt;
    }
    if (font.fixed) advance = kInch / sel.pitch;
    return advance;
}

}  // namespace quorvel::sim::prnstream::detail
