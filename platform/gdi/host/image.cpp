// Netpbm reading: every count and length checked against the bytes there.
#include <quorvel/gdi/image.h>

#include "../src/objects_private.h"

#include <cctype>

namespace quorvel::gdi {

namespace {

// Turns the six Netpbm kinds, P1 to P6, into an Image of 24-bit colours with red in the low byte,
// and turns Images into drawing surfaces. Reader is a cursor over the bytes after the
// two-character magic; ReadNetpbm takes width, height and maximum from it in that order, then
// checks the data length before it allocates pixels. Plain samples keep coming through the Reader,
// while raw ones are read by a pointer taken from it once the header has ended. ImageSurface and
// MaskSurface walk the finished pixels and write them through SetPixel.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    // Blanks and comments, then a decimal number of at most `max`.
    bool Number(long long max, long long* out)
    {
        // A comment may be followed by more blanks or another comment, so the scan restarts after
        // each one and leaves only when neither is next.
        for (;;) {
            while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
            if (at_ < s_.size() && s_[at_] == '#') {
                while (at_ < s_.size() && s_[at_] != '\n' && s_[at_] != '\r') ++at_;
                continue;
            }
            break;
        }
        if (at_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[at_]))) return false;
        long long v = 0;
        while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_]))) {
            v = v * 10 + (s_[at_++] - '0');
            // Testing after each digit keeps v at or below max before the next multiplication, so
            // a very long run of digits fails here instead of overflowing.
            if (v > max) return false;
        }
        *out = v;
        return true;
    }

    // One plain PBM digit (they need no blanks between them).
    bool Bit(int* out)
    {
        // Because one character is one pixel, "1011" gives four pixels over four calls. Anything
        // but a digit 0 or 1, a blank or a comment fails, and so does the end of the data.
        while (at_ < s_.size()) {
            const char c = s_[at_];
            if (c == '0' || c == '1') {
                ++at_;
                *out = c - '0';
                return true;
            }
            if (c == '#') {
                while (at_ < s_.size() && s_[at_] != '\n' && s_[at_] != '\r') ++at_;
                continue;
            }
            if (!std::isspace(static_cast<unsigned char>(c))) return false;
            ++at_;
        }
        return false;
    }

    // The single blank that ends a raw header.
    bool HeaderEnd()
    {
        // Takes exactly one byte. Skipping a run of blanks would eat picture data, since a first
        // sample of 0x20 or 0x0A also looks like a blank.
        if (at_ >= s_.size() || !std::isspace(static_cast<unsigned char>(s_[at_]))) return false;
        ++at_;
        return true;
    }

    size_t Left() const { return s_.size() - at_; }
    const unsigned char* Here() const { return reinterpret_cast<const unsigned char*>(s_.data() + at_); }
    void Skip(size_t n) { at_ += n; }

private:
    // A view, not a copy: the bytes must outlive the Reader, and Here() points straight into them.
    std::string_view s_;
    size_t at_ = 0;
};

bool Fail(std::string* error, const char* why)
{
    if (error) *error = why;
    return false;
}

ULONG Grey(ULONG v) { return v * 0x010101; }

}  // namespace

std::optional<Image> ReadNetpbm(std::string_view bytes, std::string* error)
{
    std::string ignored;
    if (!error) error = &ignored;
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6') {
        Fail(error, "not a PBM, PGM or PPM picture");
        return std::nullopt;
    }
    const int kind = bytes[1] - '0';
    const bool raw = kind >= 4;
    // Plain and raw kinds repeat the same three types, so P2 and P5 both give 1: (2 - 1) % 3 and
    // (5 - 1) % 3.
    const int type = (kind - 1) % 3;  // 0 bitmap, 1 grey, 2 colour
    Reader r(bytes.substr(2));
    long long w = 0, h = 0, maxval = 1;
    if (!r.Number(kMaxImageSide, &w) || !r.Number(kMaxImageSide, &h) || w < 1 || h < 1) {
        Fail(error, "bad or too large picture size");
        return std::nullopt;
    }
    if (w * h > kMaxImagePixels) {
        Fail(error, "picture too large");
        return std::nullopt;
    }
    if (type != 0 && (!r.Number(65535, &maxval) || maxval < 1)) {
        Fail(error, "bad maximum sample value");
        return std::nullopt;
    }
    if (raw && !r.HeaderEnd()) {
        Fail(error, "no blank after the header");
        return std::nullopt;
    }
    const int channels = type == 2 ? 3 : 1;
    const size_t sampleBytes = maxval > 255 ? 2 : 1;
    // Enough data for the whole picture before anything is allocated.
    if (raw) {
        // Raw bitmap rows are padded to whole bytes, so a width of 10 needs 2 bytes a row; the
        // other types have no padding. The pixel loop reads through p without further length
        // checks and relies on this one.
        const unsigned long long need =
            type == 0 ? (unsigned long long)((w + 7) / 8) * h : (unsigned long long)w * h * channels * sampleBytes;
        if (r.Left() < need) {
            Fail(error, "picture data cut short");
            return std::nullopt;
        }
    } else if (r.Left() < (unsigned long long)w * h * channels) {
        // For plain pictures this is only a lower bound, one character a sample. Blanks and longer
        // numbers take more, so the loop can still run out and reports that itself.
        Fail(error, "picture data cut short");
        return std::nullopt;
    }
    Image img;
    img.kind = type == 0 ? Image::kBitmap : type == 1 ? Image::kGrey : Image::kColor;
    img.width = LONG(w);
    img.height = LONG(h);
    img.pixels.resize(size_t(w * h));
    // Maps 0..maxval to 0..255, rounding to nearest by adding half the divisor: with maxval 1000,
    // 500 gives (127500 + 500) / 1000 = 128.
    auto scale = [&](long long v) { return ULONG((v * 255 + maxval / 2) / maxval); };
    const unsigned char* p = raw ? r.Here() : nullptr;
    auto sample = [&](long long* v) -> bool {
        if (raw) {
            *v = sampleBytes == 2 ? (p[0] << 8 | p[1]) : p[0];
            // Two-byte samples come high byte first. A raw sample can exceed maxval, for instance
            // 200 where maxval is 100, and is refused like a plain one.
            p += sampleBytes;
            return *v <= maxval;
        }
        return r.Number(maxval, v);
    };
    for (long long y = 0; y < h; ++y) {
        for (long long x = 0; x < w; ++x) {
            ULONG& out = img.pixels[size_t(y * w + x)];
            if (type == 0) {
                int bit = 0;
                if (raw) {
                    // The leftmost pixel is the high bit: x = 10 reads bit 5 of byte 1. Here p
                    // stays at the start of the row while x moves.
                    bit = (p[x / 8] >> (7 - x % 8)) & 1;
                } else if (!r.Bit(&bit)) {
                    Fail(error, "bad or missing PBM pixel");
                    return std::nullopt;
                }
                // In PBM a 1 is black, the reverse of the brightness the other types store.
                out = bit ? 0 : 0xFFFFFF;
                continue;
            }
            long long c[3] = {0, 0, 0};
            for (int k = 0; k < channels; ++k)
                if (!sample(&c[k])) {
                    Fail(error, "bad or missing sample");
                    return std::nullopt;
                }
            out = type == 1 ? Grey(scale(c[0])) : scale(c[0]) | scale(c[1]) << 8 | scale(c[2]) << 16;
        }
        // Only bitmap rows need this step, as sample() has already moved p past the grey and
        // colour data.
        if (raw && type == 0) p += (w + 7) / 8;
    }
    return img;
}

SurfacePtr ImageSurface(const Image& image, int bpp)
{
    // Zero asks for the smallest of these depths that suits the kind of picture.
    if (bpp == 0) bpp = image.kind == Image::kBitmap ? 1 : image.kind == Image::kGrey ? 8 : 24;
    ULONG format;
    std::vector<ULONG> palette;
    switch (bpp) {
        case 1:
            format = BMF_1BPP;
            palette = {0, 0xFFFFFF};
            break;
        case 4:
            format = BMF_4BPP;
            for (ULONG i = 0; i < 16; ++i) palette.push_back(i * 0x111111);
            break;
        case 8:
            format = BMF_8BPP;
            for (ULONG i = 0; i < 256; ++i) {
                if (image.kind == Image::kColor) {
                    // Spreads a 3-3-2 index over the full range, so that 7 in red or green and 3
                    // in blue become 255. The index built in the pixel loop below must use the
                    // same bit layout.
                    const ULONG r = (i >> 5) * 255 / 7, g = ((i >> 2) & 7) * 255 / 7, b = (i & 3) * 255 / 3;
                    palette.push_back(r | g << 8 | b << 16);
                } else {
                    palette.push_back(Grey(i));
                }
            }
            break;
        case 16: format = BMF_16BPP; break;
        case 24: format = BMF_24BPP; break;
        case 32: format = BMF_32BPP; break;
        default: return nullptr;
    }
    SurfacePtr s = MakeSurface(format, image.width, image.height, palette);
    if (!s) return nullptr;
    for (LONG y = 0; y < image.height; ++y) {
        for (LONG x = 0; x < image.width; ++x) {
            const ULONG c = image.pixels[size_t(y) * image.width + x];
            const ULONG r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
            const ULONG lum = detail::Luminance(c);
            ULONG v = 0;
            // Indexed depths store a palette index, the others a packed colour. At 4 bits a grey
            // of 119 becomes 119 >> 4 = 7, whose palette entry 0x777777 is 119 again.
            switch (bpp) {
                case 1: v = lum >= 128; break;
                case 4: v = (image.kind == Image::kColor ? lum : r) >> 4; break;
                case 8: v = image.kind == Image::kColor ? (r >> 5) << 5 | (g >> 5) << 2 | (b >> 6) : r; break;
                case 16: v = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3); break;
                // Swaps red and blue: SetPixel writes the low byte first, so the bytes in memory
                // run blue, green, red.
                default: v = b | g << 8 | r << 16; break;
            }
            SetPixel(s.get(), x, y, v);
        }
    }
    return s;
}

// Sets a bit where the picture is dark, the opposite of the one-bit case in ImageSurface, with the
// same threshold of 128. No palette is attached, and the result is null if the surface can't be
// made.
SurfacePtr MaskSurface(const Image& image)
{
    SurfacePtr s = MakeSurface(BMF_1BPP, image.width, image.height);
    if (!s) return nullptr;
    for (LONG y = 0; y < image.height; ++y)
        for (LONG x = 0; x < image.width; ++x)
            SetPixel(s.get(), x, y, detail::Luminance(image.pixels[size_t(y) * image.width + x]) < 128);
    return s;
}

}  // namespace quorvel::gdi
