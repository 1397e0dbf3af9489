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
    long Count() const
    {
        long n = 0;
        for (std::uint8_t v : bits) n += __builtin_popcount(v);
        return n;
    }
};

namespace pbm_detail {

// Skips blanks and '#' comments (kept in comment), then reads one decimal number.
inline bool Number(const std::string& s, std::size_t& at, int& value, std::string* comment)
{
    for (;;) {
        while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
        if (at < s.size() && s[at] == '#') {
            const std::size_t end = s.find('\n', at);
            if (comment) {
                if (!comment->empty()) *comment += '\n';
                *comment += s.substr(at + 1, (end == std::string::npos ? s.size() : end) - at - 1);
            }
            at = end == std::string::npos ? s.size() : end + 1;
            continue;
        }
        break;
    }
    if (at >= s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return false;
    long v = 0;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) {
        v = v * 10 + (s[at++] - '0');
        if (v > 1000000) return false;
    }
    value = static_cast<int>(v);
    return true;
}

// The bits of the last byte of a row that lie inside the width.
inline std::uint8_t TailMask(int width)
{
    return width % 8 ? static_cast<std::uint8_t>(0xFF << (8 - width % 8)) : std::uint8_t{0xFF};
}

// Ors `count` bits of src starting at bit `from` into dst starting at bit `to`.
inline void OrBits(std::uint8_t* dst, long to, const std::uint8_t* src, long from, long count)
{
    for (long i = 0; i < count;) {
        const long s = from + i, d = to + i;
        if (s % 8 == 0 && d % 8 == 0 && count - i >= 8) {
            const long n = (count - i) / 8;
            for (long k = 0; k < n; ++k) dst[d / 8 + k] = static_cast<std::uint8_t>(dst[d / 8 + k] | src[s / 8 + k]);
            i += n * 8;
            continue;
        }
        if ((src[s / 8] >> (7 - s % 8)) & 1) dst[d / 8] = static_cast<std::uint8_t>(dst[d / 8] | (0x80 >> (d % 8)));
        ++i;
    }
}

}  // namespace pbm_detail

// Reads a PBM from its bytes; nullopt for anything malformed or cut short.
inline std::optional<Bitmap> ParsePbm(const std::string& s)
{
    if (s.size() < 2 || s[0] != 'P' || (s[1] != '1' && s[1] != '4')) return std::nullopt;
    std::size_t at = 2;
    int w = 0, h = 0;
    std::string comment;
    if (!pbm_detail::Number(s, at, w, &comment) || !pbm_detail::Number(s, at, h, &comment)) return std::nullopt;
    if (static_cast<long long>(w) * h > (1ll << 34)) return std::nullopt;
    Bitmap b(w, h);
    b.comment = comment;
    if (s[1] == '4') {
        ++at;  // the single blank after the height
        const std::size_t row = b.stride;
        if (at > s.size() || s.size() - at < row * h) return std::nullopt;
        const std::uint8_t tail = pbm_detail::TailMask(w);
        for (int y = 0; y < h; ++y) {
            std::memcpy(b.Row(y), s.data() + at + y * row, row);
            if (row) b.Row(y)[row - 1] &= tail;
        }
        return b;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            while (at < s.size() && s[at] != '0' && s[at] != '1') ++at;
            if (at >= s.size()) return std::nullopt;
            b.Set(x, y, s[at++] == '1');
        }
    return b;
}

inline std::optional<Bitmap> ReadPbm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return ParsePbm(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Writes P4, with the comment lines (if any) in the header.
inline bool WritePbm(const Bitmap& b, const std::string& path)
{
    std::ostringstream head;
    head << "P4\n";
    std::istringstream lines(b.comment);
    for (std::string line; !b.comment.empty() && std::getline(lines, line);) head << '#' << line << '\n';
    head << b.width << ' ' << b.height << '\n';
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << head.str();
    f.write(reinterpret_cast<const char*>(b.bits.data()), static_cast<std::streamsize>(b.bits.size()));
    return static_cast<bool>(f);
}

// The first pixel, in reading order, where two pictures differ; {-1, -1} for another size.
inline std::optional<std::pair<int, int>> FirstDifference(const Bitmap& a, const Bitmap& b)
{
    if (a.width != b.width || a.height != b.height) return std::pair{-1, -1};
    for (int y = 0; y < a.height; ++y) {
        if (std::memcmp(a.Row(y), b.Row(y), a.stride) == 0) continue;
        for (int x = 0; x < a.width; ++x)
            if (a.Get(x, y) != b.Get(x, y)) return std::pair{x, y};
    }
    return std::nullopt;
}

// Saves through Qt's image writer (the test links Qt's Gui module).
inline bool SavePng(const Bitmap& b, const std::string& path)
{
    QImage image(b.width, b.height, QImage::Format_Mono);
    if (image.isNull() && b.width && b.height) return false;
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < b.height; ++y) std::memcpy(image.scanLine(y), b.Row(y), b.stride);
    return image.save(QString::fromStdString(path), "PNG");
}

// The "# origin X Y" of a band dump.
inline std::optional<std::pair<int, int>> OriginOf(const Bitmap& b)
{
    int x = 0, y = 0;
    const std::size_t at = b.comment.find("origin ");
    if (at == std::string::npos || std::sscanf(b.comment.c_str() + at, "origin %d %d", &x, &y) != 2)
        return std::nullopt;
    return std::pair{x, y};
}

// Ors src into dst with src's top left corner at (dx, dy) of dst; what falls outside is dropped.
inline void Paint(Bitmap& dst, const Bitmap& src, int dx, int dy)
{
    const int x0 = std::max(0, dx), x1 = std::min(dst.width, dx + src.width);
    if (x1 <= x0) return;
    for (int y = std::max(0, dy); y < std::min(dst.height, dy + src.height); ++y)
        pbm_detail::OrBits(dst.Row(y), x0, src.Row(y - dy), x0 - dx, x1 - x0);
}

// The picture inside a frame of another size, moved by (dx, dy).
inline Bitmap Placed(const Bitmap& src, int width, int height, int dx, int dy)
{
    Bitmap out(width, height);
    Paint(out, src, dx, dy);
    return out;
}

// A page put together from gdihost's band dumps (page<P>-band<B>.pbm, B from 1, each
// placed at its origin); the page is as large as the bands reach unless a size is given.
// An empty picture when there is no band or a dump has no origin.
inline Bitmap ComposeBands(const std::string& folder, int page, int width = 0, int height = 0)
{
    std::vector<std::pair<Bitmap, std::pair<int, int>>> bands;
    for (int b = 1;; ++b) {
        const std::string path = folder + "/page" + std::to_string(page) + "-band" + std::to_string(b) + ".pbm";
        if (!std::filesystem::exists(path)) break;
        auto band = ReadPbm(path);
        if (!band) return Bitmap();
        auto origin = OriginOf(*band);
        if (!origin) return Bitmap();
        bands.emplace_back(std::move(*band), *origin);
    }
    if (bands.empty()) return Bitmap();
    int w = width, h = height;
    for (const auto& [band, at] : bands) {
        if (!width) w = std::max(w, at.first + band.width);
        if (!height) h = std::max(h, at.second + band.height);
    }
    Bitmap out(w, h);
    for (const auto& [band, at] : bands) Paint(out, band, at.first, at.second);
    return out;
}

// A quarter turn: clockwise, the left column becomes the top row read from the bottom up;
// counter-clockwise, the right column becomes the top row read downward.
inline Bitmap QuarterTurn(const Bitmap& src, bool clockwise)
{
    Bitmap out(src.height, src.width);
    for (int y = 0; y < src.height; ++y) {
        const std::uint8_t* row = src.Row(y);
        for (int xb = 0; xb < static_cast<int>(src.stride); ++xb) {
            if (!row[xb]) continue;
            for (int x = xb * 8; x < std::min(src.width, xb * 8 + 8); ++x) {
                if (!((row[xb] >> (7 - x % 8)) & 1)) continue;
                if (clockwise)
                    out.Set(src.height - 1 - y, x, true);
                else
                    out.Set(y, src.width - 1 - x, true);
            }
        }
    }
    return out;
}

struct Comparison {
    bool same = true;
    int x = -1, y = -1;   // the first differing pixel, in the actual picture's frame
    std::string message;  // where, and the files written
};

// Whether `actual` is `expected` moved by (dx, dy): every pixel of the actual picture equals
// the expected one there, white outside it, and no ink of the expected one falls outside the
// actual picture. A failure names the first differing pixel and writes NAME-diff.pbm (the
// pixels that differ) and NAME-expected.png and NAME-actual.png into `folder` when one is given.
inline Comparison CompareAt(const Bitmap& expected, const Bitmap& actual, int dx, int dy,
                            const std::string& folder = {}, const std::string& name = "page")
{
    Comparison c;
    const Bitmap want = Placed(expected, actual.width, actual.height, dx, dy);
    const long lost = expected.Count() - want.Count();
    const std::uint8_t tail = pbm_detail::TailMask(actual.width);
    for (int y = 0; y < actual.height && c.same; ++y) {
        const std::uint8_t *a = actual.Row(y), *b = want.Row(y);
        for (std::size_t k = 0; k < actual.stride; ++k) {
            const std::uint8_t m = k + 1 == actual.stride ? tail : std::uint8_t{0xFF};
            const auto d = static_cast<std::uint8_t>((a[k] ^ b[k]) & m);
            if (!d) continue;
            c.same = false;
            c.y = y;
            c.x = static_cast<int>(k * 8) + __builtin_clz(d) - 24;
            break;
        }
    }
    if (c.same && lost) {
        c.same = false;
        c.message = std::to_string(lost) + " ink pixels of the expected picture fall outside the actual one";
    } else if (!c.same) {
        c.message = "first difference at " + std::to_string(c.x) + "," + std::to_string(c.y) + " (actual " +
                    (actual.Get(c.x, c.y) ? "ink" : "white") + ")";
    }
    if (c.same || folder.empty()) return c;
    std::filesystem::create_directories(folder);
    Bitmap diff(actual.width, actual.height);
    for (std::size_t i = 0; i < diff.bits.size(); ++i)
        diff.bits[i] = static_cast<std::uint8_t>(actual.bits[i] ^ want.bits[i]);
    const std::string base = folder + "/" + name;
    WritePbm(diff, base + "-diff.pbm");
    SavePng(want, base + "-expected.png");
    SavePng(actual, base + "-actual.png");
    c.message += "; " + base + "-diff.pbm, -expected.png and -actual.png written";
    return c;
}

}  // namespace quorvel::testing
