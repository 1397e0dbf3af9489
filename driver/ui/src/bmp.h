// Bitmap files for bitmap watermarks: read whole into a packed bitmap (the
// 40-byte information header, the colour table, uncompressed rows), with
// run-length encoded files expanded to the same depth.
#pragma once

#include "sheet_context.h"

#include <string>
#include <vector>

namespace quorvel::driver::ui {

inline constexpr DWORD kBitmapInfoSize = 40;
inline constexpr DWORD kBitmapFileHeaderSize = 14;
inline constexpr LONG kMaxBitmapSide = 16384;
inline constexpr DWORD kBitmapReadPiece = 32767;

enum : DWORD { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2 };

enum : UINT {
    kTextCannotLoadBitmap = 1286,  // the caption
    kTextBitmapAdvice = 1287,
};

// A packed bitmap's header fields, as the preview needs them.
struct BitmapInfo {
    LONG width = 0, height = 0;
    WORD bitCount = 0;
    LONG xPelsPerMeter = 0, yPelsPerMeter = 0;
    DWORD colours = 0;  // entries of the colour table
};
BitmapInfo ReadBitmapInfo(const BYTE* packed);
// The offset of the rows in a packed bitmap and a row's bytes.
DWORD BitmapBitsOffset(const BitmapInfo& info);
DWORD BitmapStride(const BitmapInfo& info);

// A file's bytes (from its file header on) as a packed bitmap; false for
// anything but 1, 4, 8 or 24 bits per pixel in one plane, uncompressed or
// RLE8 (8 bits) or RLE4 (4 bits), positive sides of at most 16384, all there.
bool ParseBitmapFile(const BYTE* data, size_t size, std::vector<BYTE>* packed, DWORD* colours);

enum class BitmapLoad { kLoaded, kCannotOpen, kInvalid };
// Reads a regular file (anything else is refused before it is opened) with
// exclusive sharing; the packed bitmap is the caller's to free (free).
BitmapLoad ReadBitmapFile(const char* windowsPath, BYTE** packed, DWORD* packedSize, DWORD* colours);

// Replaces the context's held bitmap by the file's. A file that cannot be
// opened keeps the held one, an invalid one leaves none; either shows the
// box owned by the sheet's window (when `boxes`).
bool LoadWatermarkBitmap(const char* windowsPath, SheetContext* context, bool boxes = true);

}  // namespace quorvel::driver::ui
