// Strings and EngTextOut: glyph positions from the advances, batches that
// give every glyph once, the glyphs' bitmaps where they belong through the
// clip, the opaque and extra rectangles, white on black, and the refusal of
// device fonts.
#include <quorvel/gdi/host.h>

#include "gdi_fixture.h"

#include <cmath>
#include <cstring>

using namespace quorvel::gdi;

namespace {

constexpr LONG kW = 640, kH = 200;

FontPtr Font(double points, ULONG dpi, std::optional<XFORML> transform = std::nullopt)
{
    FontSetup s;
    s.file = std::make_shared<const std::string>(gdi_test::ReadText(gdi_test::kDejaVuSans));
    s.points = points;
    s.dpiX = s.dpiY = dpi;
    s.transform = transform;
    std::string why;
    FontPtr f = MakeFont(s, nullptr, &why);
    EXPECT_TRUE(f) << why;
    return f;
}

const GLYPHDATA* Glyph(FONTOBJ* font, HGLYPH hg)
{
    void* out = nullptr;
    FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, &out);
    return static_cast<const GLYPHDATA*>(out);
}

std::vector<GLYPHPOS> Enumerate(STROBJ* s, std::vector<ULONG>* batches)
{
    std::vector<GLYPHPOS> all;
    STROBJ_vEnumStart(s);
    BOOL more = TRUE;
    while (more) {
        ULONG n = 0;
        GLYPHPOS* gp = nullptr;
        more = STROBJ_bEnum(s, &n, &gp);
        if (batches) batches->push_back(n);
        all.insert(all.end(), gp, gp + n);
        if (!n) break;
    }
    return all;
}

struct Page {
    SurfacePtr so = MakeSurface(BMF_1BPP, kW, kH);
    Page() { FillWhite(so.get()); }
    bool Ink(LONG x, LONG y) const { return GetPixel(so.get(), x, y) == 0; }
};

}  // namespace

// Positions sum the advances; batches of the scripted size give each glyph
// once in order; without batches the array is given whole.
TEST(GdiText, PositionsAndBatches)
{
    FontPtr font = Font(12, 300);
    const std::u16string text = u"Hello, world";
    StringSetup s;
    s.text = text;
    s.origin = POINTL{20, 100};
    StringPtr whole = MakeString(font.get(), s);
    ASSERT_TRUE(whole && whole->pgp);
    EXPECT_EQ(whole->cGlyphs, text.size());
    EXPECT_EQ(whole->flAccel, FLONG(SO_FLAG_DEFAULT_PLACEMENT | SO_HORIZONTAL));
    EXPECT_EQ(std::u16string(whole->pwszOrg), text);
    long long sum = 20 * 16;
    const std::vector<HGLYPH> handles = GlyphHandles(font.get(), text);
    for (size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(whole->pgp[i].hg, handles[i]);
        EXPECT_EQ(whole->pgp[i].ptl.x, LONG((sum + 8) / 16)) << i;
        EXPECT_EQ(whole->pgp[i].ptl.y, 100);
        EXPECT_EQ(whole->pgp[i].pgdf->pgb, Glyph(font.get(), handles[i])->gdf.pgb);
        sum += Glyph(font.get(), handles[i])->fxD;
    }
    std::vector<ULONG> batches;
    EXPECT_EQ(Enumerate(whole.get(), &batches).size(), text.size());
    EXPECT_EQ(batches, (std::vector<ULONG>{ULONG(text.size())}));

    s.batch = 5;
    s.codePage = 1252;
    StringPtr inBatches = MakeString(font.get(), s);
    EXPECT_EQ(inBatches->pgp, nullptr);
    EXPECT_EQ(inBatches->ulCodePage, 1252u);
    batches.clear();
    const std::vector<GLYPHPOS> got = Enumerate(inBatches.get(), &batches);
    EXPECT_EQ(batches, (std::vector<ULONG>{5, 5, 2}));
    ASSERT_EQ(got.size(), text.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].hg, whole->pgp[i].hg);
        EXPECT_EQ(got[i].ptl.x, whole->pgp[i].ptl.x);
    }
    // Positions given: per-glyph placement.
    s.batch = 0;
    s.positions = {{1, 2}, {30, 2}, {60, 2}};
    s.text = u"abc";
    StringPtr placed = MakeString(font.get(), s);
    EXPECT_EQ(placed->flAccel, FLONG(SO_HORIZONTAL));
    EXPECT_EQ(placed->pgp[2].ptl.x, 60);
}

// Rotation and stretch: the font transform and what XF_LTOFX makes of (1, 0)
// through it, and the advances along the rotated baseline.
TEST(GdiText, TransformsOfTheFont)
{
    const double k = 100.0 / 2048;  // 12 points at 600 dpi
    const double c = std::cos(3.14159265358979 / 6), s = std::sin(3.14159265358979 / 6);
    struct Case {
        const char* name;
        std::optional<XFORML> t;
        double m11, m12, m21, m22;
    };
    const Case cases[] = {
        {"none", std::nullopt, k, 0, 0, k},
        {"rotated 30 degrees", XFORML{FLOATL(c), FLOATL(-s), FLOATL(s), FLOATL(c), 0, 0}, k * c, -k * s, k * s, k * c},
        {"stretched twice", XFORML{2, 0, 0, 1, 0, 0}, 2 * k, 0, 0, k},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        FontPtr font = Font(12, 600, cs.t);
        XFORMOBJ* xo = FONTOBJ_pxoGetXform(font.get());
        XFORML m;
        XFORMOBJ_iGetXform(xo, &m);
        EXPECT_NEAR(m.eM11, cs.m11, 1e-6);
        EXPECT_NEAR(m.eM12, cs.m12, 1e-6);
        EXPECT_NEAR(m.eM21, cs.m21, 1e-6);
        EXPECT_NEAR(m.eM22, cs.m22, 1e-6);
        // (2048, 0), an em along the baseline, in 28.4.
        POINTL em{2048, 0};
        POINTFIX fx;
        ASSERT_TRUE(XFORMOBJ_bApplyXform(xo, XF_LTOFX, 1, &em, &fx));
        EXPECT_NEAR(fx.x, 1600 * cs.m11 / k, 1);
        EXPECT_NEAR(fx.y, 1600 * cs.m12 / k, 1);
        // The advance of "H" follows the baseline.
        const GLYPHDATA* h = Glyph(font.get(), GlyphHandles(font.get(), u"H")[0]);
        const double ax = double(h->ptqD.x.HighPart) + h->ptqD.x.LowPart / 4294967296.0;
        const double ay = double(h->ptqD.y.HighPart) + h->ptqD.y.LowPart / 4294967296.0;
        EXPECT_NEAR(std::atan2(ay, ax), std::atan2(cs.m12, cs.m11), 0.01);
        EXPECT_NEAR(h->fxD / 16.0, std::hypot(ax, ay), 0.1);
    }
}

// The glyphs' ink lands at their positions, inside the clip only; the opaque
// rectangle under them, the extra rectangles over them; white text on black.
TEST(GdiText, EngTextOutDrawsTheGlyphsAndRectangles)
{
    FontPtr font = Font(24, 300);
    StringSetup s;
    s.text = u"Quorvel";
    s.origin = POINTL{30, 120};
    StringPtr str = MakeString(font.get(), s);
    BrushPtr black = MakeSolidBrush(0, nullptr), white = MakeSolidBrush(0xFFFFFF, nullptr);
    POINTL org{0, 0};

    // Where the ink must be: each glyph's bits at position + origin.
    Page want;
    for (ULONG i = 0; i < str->cGlyphs; ++i) {
        const GLYPHBITS* gb = str->pgp[i].pgdf->pgb;
        const LONG row = (gb->sizlBitmap.cx + 7) / 8;
        for (LONG y = 0; y < gb->sizlBitmap.cy; ++y)
            for (LONG x = 0; x < gb->sizlBitmap.cx; ++x)
                if ((gb->aj[y * row + x / 8] >> (7 - x % 8)) & 1)
                    SetPixel(want.so.get(), str->pgp[i].ptl.x + gb->ptlOrigin.x + x,
                             str->pgp[i].ptl.y + gb->ptlOrigin.y + y, 0);
    }
    // One colour takes the direct path, a mix that reads the target the
    // general one: the same ink, wherever the glyphs fall in a word.
    struct Case {
        MIX mix;
        BRUSHOBJ* brush;
    };
    for (const Case c : {Case{R2_COPYPEN, black.get()}, Case{R2_MASKPEN, black.get()}, Case{R2_NOTCOPYPEN, white.get()},
                         Case{R2_BLACK, white.get()}}) {
        for (LONG shift : {0, 1, 7, 33}) {
            SCOPED_TRACE(std::to_string(c.mix) + " moved " + std::to_string(shift));
            StringSetup moved = s;
            moved.origin.x += shift;
            StringPtr m = MakeString(font.get(), moved);
            Page plain;
            ASSERT_TRUE(EngTextOut(plain.so.get(), m.get(), font.get(), nullptr, nullptr, nullptr, c.brush, nullptr,
                                   &org, c.mix));
            long ink = 0;
            for (LONG y = 0; y < kH; ++y)
                for (LONG x = 0; x < kW; ++x) {
                    ASSERT_EQ(plain.Ink(x, y), x >= shift && want.Ink(x - shift, y)) << x << "," << y;
                    ink += plain.Ink(x, y);
                }
            EXPECT_GT(ink, 1500);
        }
    }

    // Clipped to the left half of the word, an opaque box and an underline.
    const RECTL& bk = str->rclBkGround;
    const LONG mid = (bk.left + bk.right) / 2;
    ClipPtr clip = MakeClip(DC_RECT, RECTL{0, 0, mid, kH});
    RECTL opaque{bk.left - 4, bk.top - 4, bk.right + 4, bk.bottom + 4};
    RECTL extra[2] = {{bk.left, 124, bk.right, 127}, {0, 0, 0, 0}};
    Page inverse;
    ASSERT_TRUE(EngTextOut(inverse.so.get(), str.get(), font.get(), clip.get(), extra, &opaque, white.get(),
                           black.get(), &org, R2_COPYPEN));
    for (LONG y = 0; y < kH; ++y)
        for (LONG x = 0; x < kW; ++x) {
            const bool inOpaque = x >= opaque.left && x < opaque.right && y >= opaque.top && y < opaque.bottom;
            const bool inLine = x >= extra[0].left && x < extra[0].right && y >= extra[0].top && y < extra[0].bottom;
            bool black = inOpaque && !inLine && !want.Ink(x, y);
            if (x >= mid) black = false;  // the clip
            ASSERT_EQ(inverse.Ink(x, y), black) << x << "," << y;
        }
}

// The engine cannot draw a device font: FALSE and ERROR_INVALID_PARAMETER,
// the target untouched; a foreign font object is refused the same way.
TEST(GdiText, DeviceFontsAndForeignObjectsAreRefused)
{
    gdi_test::Folder f;
    ::setenv("QUORVEL_ROOT", (f / "root").c_str(), 1);
    gdi_test::WriteText(f / "fake.cfg", gdi_test::FakeConfig("fonts 1\n"));
    std::string error;
    CallLog log;
    auto driver = Driver::Load(FAKEDRV_PATH, &log, &error);
    ASSERT_TRUE(driver) << error;
    DeviceSetup setup;
    setup.printerName = "Fake";
    setup.dataFile = f / "fake.cfg";
    Device device(*driver, setup, nullptr, &log);
    ASSERT_TRUE(device.Enable());
    FontPtr font = MakeDeviceFont(device, 1, 12, std::nullopt, &error);
    ASSERT_TRUE(font) << error;
    EXPECT_EQ(font->flFontType, FLONG(FO_TYPE_DEVICE));
    EXPECT_EQ(FONTOBJ_pvTrueTypeFontFile(font.get(), nullptr), nullptr);
    StringSetup s;
    s.text = u"Abc";
    StringPtr str = MakeString(font.get(), s);
    EXPECT_EQ(std::vector<HGLYPH>(GlyphHandles(font.get(), u"Abc")), (std::vector<HGLYPH>{'A', 'b', 'c'}));
    Page p;
    BrushPtr black = MakeSolidBrush(0, nullptr);
    POINTL org{0, 0};
    SetLastError(0);
    EXPECT_FALSE(EngTextOut(p.so.get(), str.get(), font.get(), nullptr, nullptr, nullptr, black.get(), nullptr, &org,
                            R2_COPYPEN));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    STROBJ foreignString{};
    ULONG n = 0;
    GLYPHPOS* gp = nullptr;
    SetLastError(0);
    EXPECT_FALSE(STROBJ_bEnum(&foreignString, &n, &gp));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    FONTOBJ foreign{};
    SetLastError(0);
    EXPECT_FALSE(
        EngTextOut(p.so.get(), str.get(), &foreign, nullptr, nullptr, nullptr, black.get(), nullptr, &org, R2_COPYPEN));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    for (LONG y = 0; y < kH; ++y)
        for (LONG x = 0; x < kW; ++x) ASSERT_FALSE(p.Ink(x, y));
    ::unsetenv("QUORVEL_ROOT");
}
