// Fuzz target: the Netpbm reader and the surfaces made of what it accepts.
#include <quorvel/gdi/image.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::string error;
    auto image = quorvel::gdi::ReadNetpbm(std::string_view(reinterpret_cast<const char*>(data), size), &error);
    if (!image || image->pixels.size() > (1u << 16)) return 0;
    for (int bpp : {0, 1, 4, 8, 16, 24, 32}) quorvel::gdi::ImageSurface(*image, bpp);
    quorvel::gdi::MaskSurface(*image);
    return 0;
}
