// A printed page against the engine's page of the same script, patch by patch: the ink of either
// page is grouped into patches (a string, a path: tiles of 32 dots, gaps under 64 dots closed), and
// in each patch the wrong pixels, ink on one page with no ink on the other within a dot of it, may be
// at most a share of the engine's ink there. Glyph edges may so differ by a dot, while a wrong glyph,
// a missing or doubled string, a flipped pattern or a misplaced path fails. tools/demo-print/pbm.py's
// "near" is the same measure for the demo.
#pragma once

#include <quorvel/testing/pbm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace render_test {

// The share of a patch's ink that may be wrong. Measured on the text and vector pages of the tests
// and the demo (strings of soft fonts, resident fonts and substitutes at 8 to 36 points, portrait and
// landscape, paths, curves, wide lines, pattern and grey fills at 300 and 600 dpi, one band and three):
// text 0.00 %, paths at most 0.25 % (a curve; patterns 0.14 %), 0.65 % on an 8-dot line with mitered
// joins tried by hand; the strings whose glyphs went wrong 20 % and more. A large solid fill moved by a
// few dots stays under it.
inline constexpr double kInkShare = 0.02;

struct Patch {
    int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
    long ink = 0;                                  // the engine's
    long wrong = 0;
    double Share() const { return ink ? double(wrong) / double(ink) : wrong ? 1e9 : 0; }
};

namespace compare_detail {

constexpr int kTile = 32;
constexpr int kGap = 2;

// Ink grown by a dot in every direction.
inline quorvel::testing::Bitmap Grown(const quorvel::testing::Bitmap& b)
{
    quorvel::testing::Bitmap across(b.width, b.height), out(b.width, b.height);
    const size_t n = b.stride;
    for (int y = 0; y < b.height; ++y) {
        const std::uint8_t* r = b.Row(y);
        std::uint8_t* o = across.Row(y);
        for (size_t i = 0; i < n; ++i) {
            unsigned v = r[i] | (r[i] << 1) | (r[i] >> 1);
            if (i) v |= (r[i - 1] & 1) << 7;
            if (i + 1 < n) v |= r[i + 1] >> 7;
            o[i] = std::uint8_t(v);
        }
    }
    for (int y = 0; y < b.height; ++y)
        for (int k = std::max(0, y - 1); k <= std::min(b.height - 1, y + 1); ++k)
            for (size_t i = 0; i < n; ++i) out.Row(y)[i] |= across.Row(k)[i];
    return out;
}

}  // namespace compare_detail

// The patches of `printed` against `reference` placed at dx, dy on it.
inline std::vector<Patch> Patches(const quorvel::testing::Bitmap& printed, const quorvel::testing::Bitmap& reference,
                                  int dx = 0, int dy = 0)
{
    using quorvel::testing::Bitmap;
    using namespace compare_detail;
    const Bitmap ref = quorvel::testing::Placed(reference, printed.width, printed.height, dx, dy);
    const Bitmap nearRef = Grown(ref), nearPrinted = Grown(printed);
    const int tw = (printed.width + kTile - 1) / kTile, th = (printed.height + kTile - 1) / kTile;
    std::vector<char> marked(size_t(tw) * size_t(th), 0);
    for (int y = 0; y < printed.height; ++y) {
        const std::uint8_t* a = printed.Row(y);
        const std::uint8_t* b = ref.Row(y);
        for (size_t i = 0; i < printed.stride; ++i)
            if (a[i] | b[i]) marked[size_t(y / kTile) * size_t(tw) + i * 8 / kTile] = 1;
    }
    std::vector<Patch> out;
    std::vector<char> seen(marked.size(), 0);
    for (int start = 0; start < tw * th; ++start) {
        if (!marked[size_t(start)] || seen[size_t(start)]) continue;
        std::vector<int> todo = {start}, group;
        seen[size_t(start)] = 1;
        while (!todo.empty()) {
            const int t = todo.back();
            todo.pop_back();
            group.push_back(t);
            const int tx = t % tw, ty = t / tw;
            for (int ny = std::max(0, ty - kGap); ny <= std::min(th - 1, ty + kGap); ++ny)
                for (int nx = std::max(0, tx - kGap); nx <= std::min(tw - 1, tx + kGap); ++nx) {
                    const size_t n = size_t(ny) * size_t(tw) + size_t(nx);
                    if (marked[n] && !seen[n]) {
                        seen[n] = 1;
                        todo.push_back(int(n));
                    }
                }
        }
        // Counted over the patch's own tiles: a patch inside another's box is not counted twice.
        Patch p;
        p.left = printed.width, p.top = printed.height, p.right = -1, p.bottom = -1;
        for (const int t : group) {
            const int x0 = (t % tw) * kTile, y0 = (t / tw) * kTile;
            const int x1 = std::min(printed.width, x0 + kTile), y1 = std::min(printed.height, y0 + kTile);
            p.left = std::min(p.left, x0), p.top = std::min(p.top, y0);
            p.right = std::max(p.right, x1 - 1), p.bottom = std::max(p.bottom, y1 - 1);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const bool a = printed.Get(x, y), b = ref.Get(x, y);
                    p.ink += b;
                    p.wrong += (a && !nearRef.Get(x, y)) || (b && !nearPrinted.Get(x, y));
                }
        }
        out.push_back(p);
    }
    return out;
}

inline std::string PatchText(const Patch& p)
{
    char b[160];
    std::snprintf(b, sizeof b, "patch x %d-%d y %d-%d: %ld ink pixels, %ld wrong (%.2f%%)", p.left, p.right, p.top,
                  p.bottom, p.ink, p.wrong, p.Share() * 100);
    return b;
}

// Every patch within the share; the pages go to `where`-printed.png and -engine.png when one is not.
inline void ExpectNear(const quorvel::testing::Bitmap& printed, const quorvel::testing::Bitmap& reference,
                       const std::string& where, int dx = 0, int dy = 0, double share = kInkShare)
{
    const std::vector<Patch> patches = Patches(printed, reference, dx, dy);
    // QUORVEL_COMPARE_LOG names a file that takes every patch's figures (to measure the share).
    if (const char* log = std::getenv("QUORVEL_COMPARE_LOG"))
        if (FILE* f = std::fopen(log, "a")) {
            for (const Patch& p : patches) std::fprintf(f, "%s: %s\n", where.c_str(), PatchText(p).c_str());
            std::fclose(f);
        }
    bool failed = false;
    for (const Patch& p : patches) {
        EXPECT_LE(p.Share(), share) << where << ": " << PatchText(p);
        failed = failed || p.Share() > share;
    }
    EXPECT_FALSE(patches.empty()) << where << ": no ink on either page";
    if (failed) {
        quorvel::testing::SavePng(printed, where + "-printed.png");
        quorvel::testing::SavePng(quorvel::testing::Placed(reference, printed.width, printed.height, dx, dy),
                                  where + "-engine.png");
    }
}

// The patch holding the point (x, y), or null.
inline const Patch* PatchAt(const std::vector<Patch>& patches, int x, int y)
{
    for (const Patch& p : patches)
        if (x >= p.left && x <= p.right && y >= p.top && y <= p.bottom) return &p;
    return nullptr;
}

// ---- The rule a generated page is held to --------------------------------------------------------
//
// Where the engine draws the page into the bands (raster pages, and on a vector page what the renderer
// leaves to the engine) the printed page is the engine's dot for dot, as the print demo wants it. Where
// the printer draws itself it may do so its own way, in the places each way's table line names and only
// there (the generator says where it drew what): there a reader of the page sees the same thing when
// each square's ink agrees and every edge is in place within a dot or two.

// How a place is compared.
enum class Measure {
    kSame,      // dot for dot (raster); on a vector page the edges within a dot (Patches above)
    kEdges,     // every edge within a dot: at most kInkShare of a patch's ink without ink a dot from it
    kEdgesTwo,  // the same within two dots
    kDensity,   // each square of kDensitySquare dots has its ink within kDensityShare of the engine's
};

enum class Way { kSame, kGlyph, kGlyphColour, kCurve, kShade, kHatch };

struct OwnWay {
    Way way;
    Measure raster, vector;  // on a raster page, on a vector page
    const char* what;
    const char* reason;
};

// The printer's own ways, each with the reason it may differ. A raster page's paths, fills and pictures
// are the engine's bands: dot for dot.
inline const OwnWay kOwnWays[] = {
    {Way::kSame, Measure::kSame, Measure::kEdges, "everything else",
     "vector paths are the printer's scan conversion of the same outlines: an edge may move a dot"},
    {Way::kGlyph, Measure::kEdges, Measure::kEdges, "printer text",
     "downloaded outlines and resident faces are the printer's rasteriser, not FreeType's: glyph edges move a dot"},
    {Way::kGlyphColour, Measure::kEdgesTwo, Measure::kEdgesTwo, "printer text in a colour",
     "the driver sends no colour with its text: a coloured string prints black where the engine dithers it, "
     "every engine dot within the printed glyphs (grey as light as 50 %)"},
    {Way::kCurve, Measure::kSame, Measure::kEdgesTwo, "curves",
     "the printer flattens a Bezier into its own chords (the engine to a quarter pixel): two dots"},
    {Way::kShade, Measure::kSame, Measure::kDensity, "grey and colour fills and pens, pictures as brushes",
     "the printer shades with its own screen (SV/FT levels), not the engine's 8 x 8 Bayer cells"},
    {Way::kHatch, Measure::kSame, Measure::kDensity, "hatch brushes",
     "the printer's hatch lines are its own (FT3/FT4 lines 20 dots apart, its thinnest pen), the engine's an 8 x 8 "
     "cell"},
};

inline constexpr int kDensitySquare = 32;
// Measured: a hatch against the engine's cell differs by at most 0.10 in a square; a missing wide edge
// or fill by 0.5 and more.
inline constexpr double kDensityShare = 0.15;

inline const OwnWay& WayOf(Way w)
{
    for (const OwnWay& o : kOwnWays)
        if (o.way == w) return o;
    return kOwnWays[0];
}

// A place the printer may draw its own way, in page dots (right and bottom excluded).
struct Region {
    int left = 0, top = 0, right = 0, bottom = 0;
    Way way = Way::kSame;
};

// Where a printed page differs from the engine's, and how.
struct Difference {
    int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
    std::string what;
};

inline std::string DifferenceText(const Difference& d)
{
    return "x " + std::to_string(d.left) + "-" + std::to_string(d.right) + " y " + std::to_string(d.top) + "-" +
           std::to_string(d.bottom) + ": " + d.what;
}

namespace compare_detail {

inline int Strength(Measure m)
{
    return m == Measure::kDensity ? 3 : m == Measure::kEdgesTwo ? 2 : m == Measure::kEdges ? 1 : 0;
}

inline long InkIn(const quorvel::testing::Bitmap& b, int x0, int y0, int x1, int y1)
{
    long n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += b.Get(x, y);
    return n;
}

}  // namespace compare_detail

// The differences of `printed` from `engine` placed at dx, dy on it, by the rule above; none when the
// page is as the engine draws it. `raster`: the engine drew the page's bands (a raster page).
inline std::vector<Difference> PageDifferences(const quorvel::testing::Bitmap& printed,
                                               const quorvel::testing::Bitmap& engine, int dx, int dy, bool raster,
                                               const std::vector<Region>& regions)
{
    using quorvel::testing::Bitmap;
    using namespace compare_detail;
    std::vector<Difference> out;
    // Ink of the engine's page that the printed one cannot hold.
    {
        const long inside = quorvel::testing::Placed(engine, printed.width, printed.height, dx, dy).Count();
        if (inside != engine.Count())
            out.push_back(
                {0, 0, printed.width - 1, printed.height - 1,
                 std::to_string(engine.Count() - inside) + " of the engine's ink pixels off the printed page"});
    }
    const Bitmap ref = quorvel::testing::Placed(engine, printed.width, printed.height, dx, dy);
    constexpr int kT = kDensitySquare;
    const int tw = (printed.width + kT - 1) / kT, th = (printed.height + kT - 1) / kT;
    // Each square's measure: the strongest of the ways whose places meet it.
    std::vector<Measure> measure(size_t(tw) * size_t(th), raster ? Measure::kSame : WayOf(Way::kSame).vector);
    for (const Region& r : regions) {
        const Measure m = raster ? WayOf(r.way).raster : WayOf(r.way).vector;
        for (int ty = std::max(0, r.top / kT); ty <= std::min(th - 1, (r.bottom - 1) / kT); ++ty)
            for (int tx = std::max(0, r.left / kT); tx <= std::min(tw - 1, (r.right - 1) / kT); ++tx) {
                Measure& t = measure[size_t(ty) * size_t(tw) + size_t(tx)];
                if (Strength(m) > Strength(t)) t = m;
            }
    }
    const Bitmap near1 = Grown(ref), near1p = Grown(printed);
    const bool two = std::find(measure.begin(), measure.end(), Measure::kEdgesTwo) != measure.end();
    const Bitmap near2 = two ? Grown(near1) : Bitmap(), near2p = two ? Grown(near1p) : Bitmap();
    // Per square: its ink and wrong pixels (edge measures), or its verdict (the others).
    std::vector<long> ink(measure.size(), 0), wrong(measure.size(), 0);
    std::vector<char> edged(measure.size(), 0);
    for (int ty = 0; ty < th; ++ty)
        for (int tx = 0; tx < tw; ++tx) {
            const size_t t = size_t(ty) * size_t(tw) + size_t(tx);
            const int x0 = tx * kT, y0 = ty * kT, x1 = std::min(printed.width, x0 + kT),
                      y1 = std::min(printed.height, y0 + kT);
            const Measure m = measure[t];
            if (m == Measure::kDensity) {
                const double area = double(x1 - x0) * double(y1 - y0);
                const double a = double(InkIn(printed, x0, y0, x1, y1)) / area,
                             b = double(InkIn(ref, x0, y0, x1, y1)) / area;
                if (std::abs(a - b) > kDensityShare) {
                    char text[120];
                    std::snprintf(text, sizeof text, "density: ink %.0f%% printed, %.0f%% the engine's in the square",
                                  a * 100, b * 100);
                    out.push_back({x0, y0, x1 - 1, y1 - 1, text});
                }
                continue;
            }
            bool any = false;
            for (int y = y0; y < y1 && !any; ++y)
                for (size_t i = size_t(x0 / 8); i < size_t((x1 + 7) / 8) && i < printed.stride; ++i)
                    if (printed.Row(y)[i] | ref.Row(y)[i]) any = true;
            if (!any) continue;
            if (m == Measure::kSame) {
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        if (printed.Get(x, y) != ref.Get(x, y)) {
                            out.push_back({x, y, x, y,
                                           std::string("dot for dot: ") +
                                               (printed.Get(x, y) ? "ink printed" : "ink missing") +
                                               " (first pixel of its square)"});
                            y = y1;
                            break;
                        }
                continue;
            }
            edged[t] = 1;
            const Bitmap& nr = m == Measure::kEdgesTwo ? near2 : near1;
            const Bitmap& np = m == Measure::kEdgesTwo ? near2p : near1p;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const bool a = printed.Get(x, y), b = ref.Get(x, y);
                    ink[t] += b;
                    wrong[t] += (a && !nr.Get(x, y)) || (b && !np.Get(x, y));
                }
        }
    // The edge-measured squares grouped into patches as Patches groups them.
    std::vector<char> seen(measure.size(), 0);
    for (size_t start = 0; start < measure.size(); ++start) {
        if (!edged[start] || seen[start]) continue;
        std::vector<size_t> todo = {start};
        seen[start] = 1;
        Patch p;
        p.left = printed.width, p.top = printed.height, p.right = -1, p.bottom = -1;
        while (!todo.empty()) {
            const size_t t = todo.back();
            todo.pop_back();
            const int tx = int(t % size_t(tw)), ty = int(t / size_t(tw));
            p.ink += ink[t], p.wrong += wrong[t];
            p.left = std::min(p.left, tx * kT), p.top = std::min(p.top, ty * kT);
            p.right = std::max(p.right, std::min(printed.width, tx * kT + kT) - 1);
            p.bottom = std::max(p.bottom, std::min(printed.height, ty * kT + kT) - 1);
            for (int ny = std::max(0, ty - 2); ny <= std::min(th - 1, ty + 2); ++ny)
                for (int nx = std::max(0, tx - 2); nx <= std::min(tw - 1, tx + 2); ++nx) {
                    const size_t n = size_t(ny) * size_t(tw) + size_t(nx);
                    if (edged[n] && !seen[n]) {
                        seen[n] = 1;
                        todo.push_back(n);
                    }
                }
        }
        if (p.Share() > kInkShare) out.push_back({p.left, p.top, p.right, p.bottom, "edges: " + PatchText(p)});
    }
    return out;
}

}  // namespace render_test
