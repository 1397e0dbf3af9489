// One-bit pictures for tests: read and write PBM (P1 and P4), compare two with the
// first differing pixel, and save as PNG for a developer to look at. Ink is 1 (black).
#pragma once

#include <QImage>

#include <cctype>
#include <cstdint>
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
    std::vector<std::uint8_t> ink;  // one byte a pixel, row by row; 1 = black
    std::string comment;            // the header's comment lines, joined by '\n'

    Bitmap() = default;
    Bitmap(int w, int h) : width(w), height(h), ink(static_cast<std::size_t>(w) * h, 0) {}
    bool Get(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x] != 0; }
    void Set(int x, int y, bool black) { ink[static_cast<std::size_t>(y) * width + x] = black ? 1 : 0; }
    long Count() const
    {
        long n = 0;
        for (std::uint8_t v : ink) n += v;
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

}  // namespace pbm_detail

// Reads a PBM from its bytes; nullopt for anything malformed or cut short.
inline std::optional<Bitmap> ParsePbm(const std::string& s)
{
    if (s.size() < 2 || s[0] != 'P' || (s[1] != '1' && s[1] != '4')) return std::nullopt;
    std::size_t at = 2;
    int w = 0, h = 0;
    std::string comment;
    if (!pbm_detail::Number(s, at, w, &comment) || !pbm_detail::Number(s, at, h, &comment)) return std::nullopt;
    Bitmap b(w, h);
    b.comment = comment;
    if (s[1] == '4') {
        ++at;  // the single blank after the height
        const std::size_t row = (static_cast<std::size_t>(w) + 7) / 8;
        if (at > s.size() || s.size() - at < row * h) return std::nullopt;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b.Set(x, y, (static_cast<unsigned char>(s[at + y * row + x / 8]) >> (7 - x % 8)) & 1);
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
    std::string out = head.str();
    const std::size_t row = (static_cast<std::size_t>(b.width) + 7) / 8;
    std::string bits(row * b.height, '\0');
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.Get(x, y)) bits[y * row + x / 8] = static_cast<char>(bits[y * row + x / 8] | (0x80 >> (x % 8)));
    out += bits;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << out;
    return static_cast<bool>(f);
}

// The first pixel, in reading order, where two pictures differ; {-1, -1} for another size.
inline std::optional<std::pair<int, int>> FirstDifference(const Bitmap& a, const Bitmap& b)
{
    if (a.width != b.width || a.height != b.height) return std::pair{-1, -1};
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.Get(x, y) != b.Get(x, y)) return std::pair{x, y};
    return std::nullopt;
}

// Saves through Qt's image writer (the test links Qt's Gui module).
inline bool SavePng(const Bitmap& b, const std::string& path)
{
    QImage image(b.width, b.height, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) image.setPixel(x, y, b.Get(x, y) ? 1 : 0);
    return image.save(QString::fromStdString(path), "PNG");
}

}  // namespace quorvel::testing
