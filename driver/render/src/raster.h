// The raster encoders a finished band goes to: the host-based stream and the
// PCL methods. Each sends the band through the output stream and leaves the
// band white for the next one. The row coders and rotations they share are
// declared here too, for the encoders' own tests.
#pragma once

#include "device.h"

namespace quorvel::driver::render {

void EncodeHostBand(DeviceState* s, SURFOBJ* band);
// Pads the first sheet and ends a host page.
void EndHostPage(DeviceState* s);
// Methods 0, 2 and 9, chosen per row.
void EncodePclBand(DeviceState* s, SURFOBJ* band);
void EncodeBand1028(DeviceState* s, SURFOBJ* band);
void EncodeBand1030(DeviceState* s, SURFOBJ* band);
void EncodeBand1200(DeviceState* s, SURFOBJ* band);

// The seed row and the row work area of a device, for rows of up to `rowBytes`
// bytes; FALSE without memory. Freed with the surface.
BOOL AllocateRasterRows(DeviceState* s, DWORD rowBytes);
void FreeRasterRows(DeviceState* s);

// Host blocks: "@G", a 3-byte payload length, at most this many payload bytes.
inline constexpr DWORD kHostHeaderBytes = 5;
inline constexpr DWORD kHostPayloadMax = 25595;
// Where the rotated rows of a landscape band are built in the compression buffer.
inline constexpr DWORD kRotationScratch = 25600;

// 8 x 8 blocks (row 0 on top, the top bit leftmost), turned in place; the OR
// of the 8 bytes (an all-zero block stays as it is).
BYTE RotateBlockCounterClockwise(BYTE* block);
BYTE RotateBlockClockwise(BYTE* block);
// A strip 8 pixels wide and 8k rows tall (one byte a row, `stride` apart) into
// 8 rows of k bytes; the OR of the source bytes. Counter-clockwise from the
// top block down; clockwise from the bottom row (height - 1) up.
BYTE RotateStripCounterClockwise(const BYTE* column, BYTE* out, WORD stride, WORD k);
BYTE RotateStripClockwise(const BYTE* column, BYTE* out, WORD stride, WORD k, DWORD height);

// Complements every byte of the band (the engine draws black as 0).
void InvertBand(SURFOBJ* band);
// The index of the last non-zero byte + 1; 0 for a row of zeros.
DWORD TrimmedRowLength(const BYTE* row, DWORD length);

// One row in the counted row format against the seed row: a count byte and
// replacement commands, the first carrying the start offset. The seed row is
// left holding row XOR seed; with the seed invalid every byte counts as changed.
DWORD EncodeDeltaRow(const BYTE* row, BYTE* seed, DWORD length, BYTE* out, DWORD start, bool seedValid);
// Consecutive rows (stride = row width) against the device's seed row, which
// they keep current; the first-literal form codes its first row as if no
// seed could be used.
DWORD EncodeRows(DeviceState* s, const BYTE* rows, BYTE* out, DWORD width, DWORD count, DWORD start);
DWORD EncodeRowsFirstLiteral(DeviceState* s, const BYTE* rows, BYTE* out, DWORD width, DWORD count, DWORD start);
// The most bytes EncodeRows can give for a row coded over `length` bytes.
inline DWORD WorstRowBytes(DWORD length, DWORD start)
{
    return 1 + length + (length + 2) / 3 + (start + length) / 255 + 4;
}

// k blank rows as host blocks of 0xFF, after the first sheet's wake block when
// it is due; the bytes sent.
DWORD SendBlankRows(DeviceState* s, DWORD k);
// The compact form of methods 1028: one-byte rows of 0xFF in one combined
// transfer; the bytes sent.
DWORD SendBlankRows1028(DeviceState* s, DWORD k);
// Blank rows above the first band's image (0 on other bands).
WORD TopBlankRows(const DeviceState* s, LONG resolution);

// The host encoder's centring: the image goes this many bytes right.
DWORD HostStartOffset(const DeviceState* s, SURFOBJ* band);
// Where a method of counted rows puts the image: S bytes from the left, T rows from the top.
struct CompressedPlacement {
    DWORD start;
    DWORD top;
};
CompressedPlacement PlacementOf(const DeviceState* s);

// PCL's standard methods.
bool IsRepetitiveRow(const BYTE* bytes, DWORD n);
DWORD PackBitsRow(const BYTE* row, DWORD length, BYTE* out);
DWORD DeltaRowMethod9(const BYTE* row, BYTE* seed, DWORD length, BYTE* out);
// A row with its method chosen (negative length: no usable seed); the seed kept.
void SendPclRow(DeviceState* s, const BYTE* row, LONG length);
// ESC "*r1A" once per band, the transfer head (the method only when it changes) and the data.
void SendRasterTransfer(DeviceState* s, SHORT method, DWORD n, const BYTE* data);
// Blank transfers of method 1030 for the k rows before row r; the bytes of the last one.
DWORD SendBlankTransfers1030(DeviceState* s, DWORD k, DWORD r);

// The 1200-dpi strips: where blocks go on the page.
struct StripBounds {
    LONG x;        // left start in dots
    LONG topBase;  // row of the page's first band row
};
void ComputeStripBounds(const DeviceState* s, StripBounds* out);
// Method 1027 word commands.
DWORD WordRunCommands(const BYTE* words, BYTE* out, DWORD* wordsLeft);
DWORD WordCopyCommand(const BYTE* row, const BYTE* above, BYTE* out, DWORD* wordsLeft);
DWORD WordRowDelta(const BYTE* row, const BYTE* above, BYTE* out, DWORD words);

}  // namespace quorvel::driver::render
