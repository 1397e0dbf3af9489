// Text and paths of the graphics engine on a 600-dpi Letter page (5100 x
// 6600), each beside its yardstick: a page of 12-point DejaVu Sans (about
// 5000 glyphs) through EngTextOut, one font realisation a page, against
// FreeType loading and rendering the same glyph sequence in mono with no
// cache; a 1000-vertex winding star over the page through EngFillPath against
// QPainter filling the same polygon into a 1-bit QImage without antialiasing.
//   gdi_text_paths [benchmark options]
#include <quorvel/gdi/engine.h>
#include <quorvel/gdi/host.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <fstream>
#include <iterator>

using namespace quorvel::gdi;

namespace {

// The pixel sizes below hold for 600 dpi only. A 12-point em is 12 x 600 / 72 = 100 pixels, so a
// line step of 110 leaves a tenth of an em between lines. The star step of 499 shares no factor
// with 1000, so stepping round the circle meets every point once before it returns to the start; a
// step with a common factor would repeat a smaller figure.
constexpr LONG kW = 5100, kH = 6600;
constexpr ULONG kDpi = 600;
constexpr double kPoints = 12;
constexpr LONG kMargin = 200, kLineStep = 110;
constexpr int kStarVertices = 1000, kStarStep = 499;
const char kFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char16_t kProse[] =
    u"The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs. "
    u"Sphinx of black quartz, judge my vow! How vexingly quick daft zebras jump. 0123456789 ";

SurfacePtr Page()
{
    SurfacePtr s = MakeSurface(BMF_1BPP, kW, kH);
    FillWhite(s.get());
    return s;
}

std::shared_ptr<const std::string> FontBytes()
{
    // Read once and shared, so the realisation inside TextOut's timed loop does no file reading. A
    // file that cannot be opened gives an empty string.
    std::ifstream in(kFontFile, std::ios::binary);
    return std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

FontPtr Realise(const std::shared_ptr<const std::string>& file)
{
    FontSetup setup;
    setup.file = file;
    setup.points = kPoints;
    setup.dpiX = setup.dpiY = kDpi;
    std::string why;
    return MakeFont(setup, nullptr, &why);
}

// The page's lines: as many characters of the prose as fit each line.
std::vector<std::u16string> Lines(FONTOBJ* font)
{
    std::vector<std::u16string> lines;
    const std::u16string prose(kProse);
    size_t at = 0;
    // Baselines run from 310 to 6360 in steps of 110, which makes 56 lines. TextOut computes the
    // same positions from the line's index, so the two must change together.
    for (LONG y = kMargin + kLineStep; y < kH - kMargin; y += kLineStep) {
        std::u16string line;
        FIX width = 0;
        for (;;) {
            // The position in the prose carries on from line to line and wraps at its end. A
            // character that does not fit is not consumed: the break comes before `at` moves, so
            // it opens the next line.
            const char16_t c = prose[at % prose.size()];
            HGLYPH hg = GlyphHandles(font, std::u16string_view(&c, 1))[0];
            void* out = nullptr;
            FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, &out);
            // Advances are summed in 28.4 fixed point, sixteenths of a pixel, and divided by 16
            // only for the comparison, so rounding does not build up along the line. The limit is
            // 5100 - 400 = 4700 pixels.
            width += static_cast<GLYPHDATA*>(out)->fxD;
            if (width / 16 > kW - 2 * kMargin) break;
            line += c;
            ++at;
        }
        lines.push_back(line);
    }
    return lines;
}

void TextOut(benchmark::State& state)
{
    auto file = FontBytes();
    // This font only checks that the file can be used and lays out the lines. The timed loop
    // realises its own for each page, so nothing this one gathered during the layout counts in the
    // engine's favour.
    FontPtr probe = Realise(file);
    if (!probe) {
        state.SkipWithError("DejaVu Sans not found");
        return;
    }
    const std::vector<std::u16string> lines = Lines(probe.get());
    SurfacePtr page = Page();
    BrushPtr black = MakeSolidBrush(0, nullptr);
    POINTL org{0, 0};
    size_t glyphs = 0;
    for (auto _ : state) {
        FontPtr font = Realise(file);
        // Reset for each page, so the counter reports the glyphs of one page and not of all
        // iterations.
        glyphs = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            StringSetup s;
            s.text = lines[i];
            s.origin = POINTL{kMargin, kMargin + kLineStep * LONG(i + 1)};
            StringPtr str = MakeString(font.get(), s);
            // No opaque rectangle is given, so only the glyphs are painted and the background
            // brush has nothing to fill.
            EngTextOut(page.get(), str.get(), font.get(), nullptr, nullptr, nullptr, black.get(), black.get(), &org,
                       R2_COPYPEN);
            glyphs += lines[i].size();
        }
        benchmark::ClobberMemory();
    }
    state.counters["glyphs"] = double(glyphs);
}

void FreeTypeMono(benchmark::State& state)
{
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, kFontFile, 0, &face)) {
        state.SkipWithError("DejaVu Sans not found");
        return;
    }
    // The size is in 26.6 fixed point: 12 x 64 = 768. A width of 0 means the same as the height,
    // which gives the engine's 100-pixel em.
    FT_Set_Char_Size(face, 0, FT_F26Dot6(kPoints * 64), kDpi, kDpi);
    auto file = FontBytes();
    FontPtr probe = Realise(file);
    std::vector<FT_UInt> sequence;
    // The lines are laid out with the engine's font here too, so both benchmarks draw the same
    // characters. Looking up the glyph indices before the loop keeps the character map out of
    // FreeType's time.
    for (const std::u16string& line : Lines(probe.get()))
        for (char16_t c : line) sequence.push_back(FT_Get_Char_Index(face, c));
    for (auto _ : state) {
        for (FT_UInt g : sequence) {
            // Each load replaces the bitmap in the face's single glyph slot, so a repeated letter
            // is rendered again.
            FT_Load_Glyph(face, g, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    state.counters["glyphs"] = double(sequence.size());
    // The face goes first, since closing the library also destroys the faces still open in it.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

// The star's corners: every kStarStep-th of kStarVertices points on a circle
// filling the page's width, so the winding rule fills its core.
std::vector<std::pair<double, double>> Star()
{
    std::vector<std::pair<double, double>> points;
    // The radius is 2540, so the circle stays 10 pixels inside the left and right edges and runs
    // from 760 to 5840 down the page.
    const double r = kW / 2.0 - 10, cx = kW / 2.0, cy = kH / 2.0;
    for (int i = 0; i < kStarVertices; ++i) {
        // The corners go 0, 499, 998, 497 and so on, each nearly opposite the last, so the edges
        // are long and cross near the centre.
        const double a = 2 * M_PI * double((i * kStarStep) % kStarVertices) / kStarVertices;
        points.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return points;
}

void StarFill(benchmark::State& state)
{
    PathRecord rec;
    // One record holds the whole figure, so it both begins and ends the subpath, and the close
    // flag draws the edge from the last corner back to the first.
    rec.flags = PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE;
    // Corners are rounded to 28.4 fixed point: the first, at (5090, 3300), becomes (81440, 52800).
    // Qt gets the unrounded values.
    for (auto [x, y] : Star()) rec.points.push_back(POINTFIX{FIX(std::lround(x * 16)), FIX(std::lround(y * 16))});
    PathPtr path = MakePath({rec});
    SurfacePtr page = Page();
    BrushPtr black = MakeSolidBrush(0, nullptr);
    POINTL org{0, 0};
    for (auto _ : state) {
        EngFillPath(page.get(), path.get(), nullptr, black.get(), &org, R2_COPYPEN, FP_WINDINGMODE);
        benchmark::ClobberMemory();
    }
}

void QtStarFill(benchmark::State& state)
{
    QPolygonF polygon;
    for (auto [x, y] : Star()) polygon << QPointF(x, y);
    QImage image(kW, kH, QImage::Format_MonoLSB);
    image.fill(1);
    for (auto _ : state) {
        QPainter painter(&image);
        // With no antialiasing and no pen, Qt fills only the interior with whole pixels, as the
        // engine does on its one-bit page.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::color1);
        painter.drawPolygon(polygon, Qt::WindingFill);
        // Ended before the bits are read, and before the next pass opens another painter on the
        // same image.
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

}  // namespace

BENCHMARK(FreeTypeMono)->Unit(benchmark::kMillisecond);
BENCHMARK(TextOut)->Unit(benchmark::kMillisecond);
BENCHMARK(QtStarFill)->Unit(benchmark::kMillisecond);
BENCHMARK(StarFill)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
