// The banding surface of a device: how many bands a page needs and where each
// lies, the hooked bitmap calls, brush realisation and driver dithering.
#pragma once

#include "device.h"

#include <array>

namespace quorvel::driver::render {

// Compression buffer sizes; landscape bands need room for rotated rows after
// the first 25600 bytes.
inline constexpr DWORD kCompressionPortrait = 25600;
inline constexpr DWORD kCompressionLandscape = 30720;
inline constexpr DWORD kCompressionLandscape1200 = 35840;
inline constexpr DWORD kRotatedRows = 8;
inline constexpr int kMaxBands = 8;

// 64 cells of 8 rows, each holding the white bits of the one before.
extern const std::array<std::array<BYTE, 8>, 64> DitherTable;

// What the realised brush holds, followed by its rows and colour table.
struct RealizedBrush {
    ULONG width;
    ULONG height;
    ULONG format;
    ULONG flags;
    ULONG colorCount;
    ULONG colorTableOffset;  // from the start of the brush
    ULONG hatch;
    BYTE* Rows() { return reinterpret_cast<BYTE*>(this + 1); }
};
inline constexpr ULONG kBrushConverted = 1;

// The realisation of a brush: its bytes, and the bytes themselves.
ULONG RealizedBrushSize(const SURFOBJ* pattern, const XLATEOBJ* xlate, ULONG hatch);
void FillRealizedBrush(RealizedBrush* rb, const SURFOBJ* pattern, XLATEOBJ* xlate, ULONG hatch);

// The compression buffer a surface of this device gets.
DWORD CompressionBufferSize(const DeviceState* s);
void BandOrigin(POINTL* out, const DeviceState* s);
BOOL NextBandOrigin(DeviceState* s, SURFOBJ* so, POINTL* out);

}  // namespace quorvel::driver::render
