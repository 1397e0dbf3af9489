// Bitmap files as anyone may name them in a watermark: the reader over the
// file's bytes, and the picture the preview makes of what it accepts.
#include "bmp.h"
#include "watermark_preview.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace quorvel::driver::ui;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<BYTE> packed;
    DWORD colours = 0;
    if (!ParseBitmapFile(data, size, &packed, &colours)) return 0;
    const BitmapInfo info = ReadBitmapInfo(packed.data());
    if (packed.size() != BitmapBitsOffset(info) + std::size_t(BitmapStride(info)) * std::size_t(info.height))
        __builtin_trap();
    // Small ones only: the picture of a large one is the same code, slower.
    if (std::uint64_t(info.width) * std::uint64_t(info.height) <= 1u << 20)
        PackedBitmapImage(packed.data(), DWORD(packed.size()));
    return 0;
}
