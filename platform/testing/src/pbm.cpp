// One-bit pictures for tests (quorvel/testing/pbm.h). Out of line, so the page-sized loops
// run optimised while the tests that call them are built without the optimiser.
#include "quorvel/testing/pbm.h"

#include <QImage>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel::testing {

namespace {

// Skips blanks and '#' comments (kept in comment), then reads one decimal number.
bool Number(const std::string& s, std::size_t& at, int& value, std::string* comment)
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
std::uint8_t TailMask(int width)
{
    return width % 8 ? static_cast<std::uint8_t>(0xFF << (8 - width % 8)) : std::uint8_t{0xFF};
}

// Ors `count` bits of src starting at bit `from` into dst starting at bit `to`.
// Bit by bit up to the destination's next byte, then a byte at a time (a source byte
// shifted in from two when the two are not aligned alike), then the last bits.
void OrBits(std::uint8_t* dst, long to, const std::uint8_t* src, long from, long count)
{
    long i = 0;
    auto one = [&] {
        const long s = from + i, d = to + i;
        if ((src[s / 8] >> (7 - s % 8)) & 1) dst[d / 8] = static_cast<std::uint8_t>(dst[d / 8] | (0x80 >> (d % 8)));
        ++i;
    };
    while (i < count && (to + i) % 8) one();
    const long shift = (from + i) % 8;
    for (; count - i >= 8; i += 8) {
        const long s = (from + i) / 8;
        const unsigned v = shift ? (unsigned(src[s]) << shift | unsigned(src[s + 1]) >> (8 - shift)) : src[s];
        dst[(to + i) / 8] = static_cast<std::uint8_t>(dst[(to + i) / 8] | v);
    }
    while (i < count) one();
}

}  // namespace

long Bitmap::Count() const
{
    long n = 0;
    for (std::uint8_t v : bits) n += __builtin_popcount(v);
    return n;
}

// Reads a PBM from its bytes; nullopt for anything malformed or cut short.
std::optional<Bitmap> ParsePbm(const std::string& s)
{
    if (s.size() < 2 || s[0] != 'P' || (s[1] != '1' && s[1] != '4')) return std::nullopt;
    std::size_t at = 2;
    int w = 0, h = 0;
    std::string comment;
    if (!Number(s, at, w, &comment) || !Number(s, at, h, &comment)) return std::nullopt;
    if (static_cast<long long>(w) * h > (1ll << 34)) return std::nullopt;
    Bitmap b(w, h);
    b.comment = comment;
    if (s[1] == '4') {
        ++at;  // the single blank after the height
        const std::size_t row = b.stride;
        if (at > s.size() || s.size() - at < row * h) return std::nullopt;
        const std::uint8_t tail = TailMask(w);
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

std::optional<Bitmap> ReadPbm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
    return ParsePbm(bytes);
}

// Writes P4, with the comment lines (if any) in the header.
bool WritePbm(const Bitmap& b, const std::string& path)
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
std::optional<std::pair<int, int>> FirstDifference(const Bitmap& a, const Bitmap& b)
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
bool SavePng(const Bitmap& b, const std::string& path)
{
    QImage image(b.width, b.height, QImage::Format_Mono);
    if (image.isNull() && b.width && b.height) return false;
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < b.height; ++y) std::memcpy(image.scanLine(y), b.Row(y), b.stride);
    return image.save(QString::fromStdString(path), "PNG");
}

// The "# origin X Y" of a band dump.
std::optional<std::pair<int, int>> OriginOf(const Bitmap& b)
{
    int x = 0, y = 0;
    const std::size_t at = b.comment.find("origin ");
    if (at == std::string::npos || std::sscanf(b.comment.c_str() + at, "origin %d %d", &x, &y) != 2)
        return std::nullopt;
    return std::pair{x, y};
}

// Ors src into dst with src's top left corner at (dx, dy) of dst; what falls outside is dropped.
void Paint(Bitmap& dst, const Bitmap& src, int dx, int dy)
{
    const int x0 = std::max(0, dx), x1 = std::min(dst.width, dx + src.width);
    if (x1 <= x0) return;
    for (int y = std::max(0, dy); y < std::min(dst.height, dy + src.height); ++y)
        OrBits(dst.Row(y), x0, src.Row(y - dy), x0 - dx, x1 - x0);
}

// The picture inside a frame of another size, moved by (dx, dy).
Bitmap Placed(const Bitmap& src, int width, int height, int dx, int dy)
{
    Bitmap out(width, height);
    Paint(out, src, dx, dy);
    return out;
}

// A page put together from gdihost's band dumps (page<P>-band<B>.pbm, B from 1, each
// placed at its origin); the page is as large as the bands reach unless a size is given.
// An empty picture when there is no band or a dump has no origin.
Bitmap ComposeBands(const std::string& folder, int page, int width, int height)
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
Bitmap QuarterTurn(const Bitmap& src, bool clockwise)
{
    Bitmap out(src.height, src.width);
    // A source row is one column of the result: its byte and bit are the row's, its ink pixels
    // the rows they land in (a page has millions of pixels, so no call per pixel).
    std::uint8_t* bits = out.bits.data();
    for (int y = 0; y < src.height; ++y) {
        const std::uint8_t* row = src.Row(y);
        const int column = clockwise ? src.height - 1 - y : y;
        const std::size_t byte = static_cast<std::size_t>(column) / 8;
        const auto bit = static_cast<std::uint8_t>(0x80 >> (column % 8));
        for (int xb = 0; xb < static_cast<int>(src.stride); ++xb) {
            if (!row[xb]) continue;
            for (int x = xb * 8; x < std::min(src.width, xb * 8 + 8); ++x) {
                if (!((row[xb] >> (7 - x % 8)) & 1)) continue;
                const int to = clockwise ? x : src.width - 1 - x;
                bits[static_cast<std::size_t>(to) * out.stride + byte] |= bit;
            }
        }
    }
    return out;
}

// Whether `actual` is `expected` moved by (dx, dy): every pixel of the actual picture equals
// the expected one there, white outside it, and no ink of the expected one falls outside the
// actual picture. A failure names the first differing pixel and writes NAME-diff.pbm (the
// pixels that differ) and NAME-expected.png and NAME-actual.png into `folder` when one is given.
Comparison CompareAt(const Bitmap& expected, const Bitmap& actual, int dx, int dy, const std::string& folder,
                     const std::string& name)
{
    Comparison c;
    const Bitmap want = Placed(expected, actual.width, actual.height, dx, dy);
    const long lost = expected.Count() - want.Count();
    const std::uint8_t tail = TailMask(actual.width);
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
