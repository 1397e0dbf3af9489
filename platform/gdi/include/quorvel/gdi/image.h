// Pictures for the host's scripts: PBM, PGM and PPM (plain and raw), and the
// engine surfaces made of them.
#pragma once

#include <quorvel/gdi/host.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::gdi {

// A picture as read: one-bit, grey or colour, its pixels as colours.
struct Image {
    // What the file was.
    enum Kind { kBitmap, kGrey, kColor };
    Kind kind = kColor;
    LONG width = 0;
    LONG height = 0;
    std::vector<ULONG> pixels;  // 0x00BBGGRR, row by row
};

// Limits of what the reader takes.
inline constexpr LONG kMaxImageSide = 32768;
inline constexpr long long kMaxImagePixels = 1ll << 26;

// Reads P1-P6; nullopt with the reason for anything malformed or cut short.
QUORVEL_EXPORT std::optional<Image> ReadNetpbm(std::string_view bytes, std::string* error);

// The image as an engine surface of `bpp` bits per pixel (0: 1 for PBM, 8 for
// PGM, 24 for PPM): 1 black or white by luminance, 4 sixteen greys, 8 the
// greys (PBM, PGM) or a 3-3-2 palette (PPM), 16 as 5-6-5, 24 and 32 as B, G,
// R (and a zero). Null for a bpp other than those.
QUORVEL_EXPORT SurfacePtr ImageSurface(const Image& image, int bpp);

// A 1-bpp mask of the image: 1 where it is dark (PBM black).
QUORVEL_EXPORT SurfacePtr MaskSurface(const Image& image);

}  // namespace quorvel::gdi
