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

}  // namespace render_test
