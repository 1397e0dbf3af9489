// Fuzz target: a font file as the engine reads it: its realisation through
// FreeType, the IFIMETRICS made of its tables (checked as a driver would
// get it), every glyph's bitmap, and a string of it drawn onto a small page.
#include <quorvel/gdi/engine.h>
#include <quorvel/gdi/host.h>
#include <quorvel/gdi/ifimetrics.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel::gdi;

namespace {

// Glyphs beyond this are not rendered, so one input stays quick.
constexpr ULONG kMaxGlyphs = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    FontSetup setup;
    setup.file = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    setup.points = 10;
    setup.dpiX = setup.dpiY = 150;
    setup.bold = size % 3 == 1;
    setup.italic = size % 3 == 2;
    std::string why;
    FontPtr font = MakeFont(setup, nullptr, &why);
    if (!font) return 0;
    IFIMETRICS* ifi = FONTOBJ_pifi(font.get());
    if (!ifi || !CheckIfiMetrics(ifi, ifi->cjThis, &why)) __builtin_trap();
    (void)IfiMetricsText(ifi);
    ULONG fileSize = 0;
    if (!FONTOBJ_pvTrueTypeFontFile(font.get(), &fileSize) || fileSize != size) __builtin_trap();
    const ULONG count = FONTOBJ_cGetAllGlyphHandles(font.get(), nullptr);
    std::vector<HGLYPH> handles(count);
    if (count) FONTOBJ_cGetAllGlyphHandles(font.get(), handles.data());
    for (ULONG i = 0; i < count && i < kMaxGlyphs; ++i) {
        void* out = nullptr;
        FONTOBJ_cGetGlyphs(font.get(), FO_GLYPHBITS, 1, &handles[i], &out);
    }
    StringSetup s;
    s.text = u"Ab\u00e9 \u20ac1";
    s.origin = POINTL{4, 30};
    StringPtr str = MakeString(font.get(), s);
    SurfacePtr page = MakeSurface(BMF_1BPP, 96, 48);
    FillWhite(page.get());
    BrushPtr black = MakeSolidBrush(0, nullptr);
    POINTL org{0, 0};
    EngTextOut(page.get(), str.get(), font.get(), nullptr, nullptr, nullptr, black.get(), black.get(), &org,
               R2_COPYPEN);
    return 0;
}
