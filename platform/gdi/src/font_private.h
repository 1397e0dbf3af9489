// The engine's font objects: TrueType faces over FreeType with a glyph cache
// per realisation, and device fonts described by their driver. Strings of
// glyph positions. FreeType stays inside these files.
#pragma once

#include "objects_private.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvel::gdi::detail {

inline constexpr std::uint32_t kFontMagic = 0x4E4F4647;    // "GFON"
inline constexpr std::uint32_t kStringMagic = 0x52545347;  // "GSTR"

// The Unicode value of a code-page-1252 byte; 0 for the five it leaves undefined.
char16_t Cp1252ToUnicode(BYTE code);
// The code-page-1252 byte of a character; 0 when it has none.
BYTE UnicodeToCp1252(char16_t c);

struct CachedGlyph {
    GLYPHDATA data{};
    std::vector<std::uint64_t> store;  // the GLYPHBITS
    GLYPHBITS* Bits() { return reinterpret_cast<GLYPHBITS*>(store.data()); }
};

struct FreeTypeFace;  // font.cpp

struct TrueTypeSetup {
    std::shared_ptr<const std::string> file;
    double points = 12;
    ULONG dpiX = 300, dpiY = 300;
    bool transformed = false;
    XFORML transform{1, 0, 0, 1, 0, 0};  // 2 x 2 after the size, notional y down
    bool bold = false, italic = false;
    bool codes = false;  // handles are code-page-1252 codes, else glyph indexes
};

struct DeviceFontSetup {
    EngineDevice* device = nullptr;
    ULONG face = 0;
    const IFIMETRICS* ifi = nullptr;  // the driver's, checked
    const FD_GLYPHSET* glyphSet = nullptr;
    std::string driverName;
    double points = 12;
    ULONG dpiX = 300, dpiY = 300;
    bool transformed = false;
    XFORML transform{1, 0, 0, 1, 0, 0};
};

struct Font {
    FONTOBJ fo{};
    std::uint32_t magic = kFontMagic;
    LiveEntry live{this};
    bool device = false;
    Xform xform;  // notional space (y down) to device pixels
    // TrueType
    TrueTypeSetup setup;
    std::unique_ptr<FreeTypeFace> ft;
    std::vector<std::uint32_t> ifi;  // the IFIMETRICS record
    std::unordered_map<HGLYPH, std::unique_ptr<CachedGlyph>> glyphs;
    std::vector<HGLYPH> handles;
    CachedGlyph empty;
    // Device fonts
    const IFIMETRICS* driverIfi = nullptr;
    const FD_GLYPHSET* glyphSet = nullptr;
    EngineDevice* engineDevice = nullptr;
    void* host = nullptr;                     // the host's Device of a device font
    std::unordered_map<HGLYPH, LONG> widths;  // a device font's advances (12.4), as its driver gave them
    ULONG glyphMode = FO_GLYPHBITS;           // what DrvGetGlyphMode said
    Font();
    ~Font();
};
Font* FontOf(FONTOBJ* fo);
// Null with the reason when the file is not a face FreeType reads.
Font* NewTrueTypeFont(const TrueTypeSetup& setup, std::string* why);
Font* NewDeviceFont(const DeviceFontSetup& setup);
void DestroyFont(Font* f);
// The handle of a character (0 when the font has none).
HGLYPH HandleOf(Font* f, char16_t c);
// The glyph's data and bitmap, rendered on first use; null for a device font.
CachedGlyph* GlyphOf(Font* f, HGLYPH hg);
// The IFIMETRICS of a TrueType face (font.cpp's FreeType face), names included.
std::vector<BYTE> TrueTypeMetrics(FreeTypeFace& face);

// A string of glyphs at their positions.
struct String {
    STROBJ so{};
    std::uint32_t magic = kStringMagic;
    LiveEntry live{this};
    std::vector<GLYPHPOS> glyphs;
    std::vector<GLYPHDEF> defs;
    std::u16string text;
    ULONG batch = 0;  // 0: the whole array in pgp
    size_t next = 0;
};
String* StringOf(STROBJ* so);

}  // namespace quorvel::gdi::detail
