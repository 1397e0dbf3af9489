// One-bit pictures for tests: read and write PBM (P1 and P4), compare two with the
// first differing pixel, and save as PNG for a developer to look at. Ink is 1 (black).
// Rows are packed a bit a pixel, the leftmost pixel in the top bit, so a 1200-dpi page
// fits; band dumps (each with its "# origin X Y" comment) compose into their page.
#pragma once

#include <QImage>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

// A one-bit picture, rows from the top, the leftmost pixel in each byte's high bit.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;          // bytes a row
    std::vector<std::uint8_t> bits;  // packed rows; bits past the width stay 0
    std::string comment;             // the header's comment lines, joined by '\n'

    Bitmap() = default;
    Bitmap(int w, int h)
        : width(w), height(h), stride((static_cast<std::size_t>(w) + 7) / 8),
          bits(stride * static_cast<std::size_t>(h), 0)
    {}
    std::uint8_t* Row(int y) { return bits.data() + static_cast<std::size_t>(y) * stride; }
    const std::uint8_t* Row(int y) const { return bits.data() + static_cast<std::size_t>(y) * stride; }
    // Outside the picture a pixel is white and a Set does nothing.
    bool Get(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        return (Row(y)[x / 8] >> (7 - x % 8)) & 1;
    }
    void Set(int x, int y, bool black)
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        std::uint8_t& b = Row(y)[x / 8];
        const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
        b = static_cast<std::uint8_t>(black ? b | bit : b & ~bit);
    }
    long Count() const;  // ink pixels
};

// Reads a PBM from its bytes; nullopt for anything malformed or cut short.
std::optional<Bitmap> ParsePbm(const std::string& s);
std::optional<Bitmap> ReadPbm(const std::string& path);
// Writes P4, with the comment lines (if any) in the header.
bool WritePbm(const Bitmap& b, const std::string& path);
// The first pixel, in reading order, where two pictures differ; {-1, -1} for another size.
std::optional<std::pair<int, int>> FirstDifference(const Bitmap& a, const Bitmap& b);
// Saves through Qt's image writer.
bool SavePng(const Bitmap& b, const std::string& path);
// The "# origin X Y" of a band dump.
std::optional<std::pair<int, int>> OriginOf(const Bitmap& b);
// Ors src into dst with src's top left corner at (dx, dy) of dst; what falls outside is dropped.
void Paint(Bitmap& dst, const Bitmap& src, int dx, int dy);
// The picture inside a frame of another size, moved by (dx, dy).
Bitmap Placed(const Bitmap& src, int width, int height, int dx, int dy);
// A page put together from gdihost's band dumps (page<P>-band<B>.pbm, B from 1, each
// placed at its origin); the page is as large as the bands reach unless a size is given.
// An empty picture when there is no band or a dump has no origin.
Bitmap ComposeBands(const std::string& folder, int page, int width = 0, int height = 0);
// A quarter turn: clockwise, the left column becomes the top row read from the bottom up;
// counter-clockwise, the right column becomes the top row read downward.
Bitmap QuarterTurn(const Bitmap& src, bool clockwise);

// What a comparison of two pictures found.
struct Comparison {
    bool same = true;
    int x = -1, y = -1;   // the first differing pixel, in the actual picture's frame
    std::string message;  // where, and the files written
};

// Whether `actual` is `expected` moved by (dx, dy): every pixel of the actual picture equals
// the expected one there, white outside it, and no ink of the expected one falls outside the
// actual picture. A failure names the first differing pixel and writes NAME-diff.pbm (the
// pixels that differ) and NAME-expected.png and NAME-actual.png into `folder` when one is given.
Comparison CompareAt(const Bitmap& expected, const Bitmap& actual, int dx, int dy, const std::string& folder = {},
                     const std::string& name = "page");

}  // namespace quorvel::testing
