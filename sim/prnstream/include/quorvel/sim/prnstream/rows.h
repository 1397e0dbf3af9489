// The raster row formats a printer reads, one row or block at a time, for tests that check an
// encoder's output against an independent reader. Every reader checks each count against the
// bytes it was given and never reads past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel::sim::prnstream {

// The widest row any reader builds; a command that reaches past it is a fault.
inline constexpr std::size_t kMaxRowBytes = 65536;

// How reading one row went: the bytes used, and the fault that stopped it.
struct RowResult {
    bool ok = true;
    std::size_t used = 0;     // input bytes read
    std::size_t faultAt = 0;  // index of the offending byte (or of the command that starts there)
    std::string fault;        // why, when not ok
    int commands = 0;         // replacement commands read
};

// Method 9 replacement commands (literal and repeat, offsets and counts with their 0xFF extension
// bytes) applied to the seed row: `count` commands, or every command up to the end of the input
// when count is negative. Bytes no command covers keep their seed values.
RowResult ApplyReplacementCommands(std::span<const std::uint8_t> in, int count, std::vector<std::uint8_t>& seed);

// One row of the host-based row format (also methods 1028 and 1030): a count byte, then commands.
// 0 leaves the seed as it is, 255 makes it all zero, 1..254 are that many commands.
RowResult DecodeCountedRow(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& seed);

// TIFF PackBits (method 2) into row (replacing it).
RowResult DecodePackBits(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& row);
// Run-length pairs (method 1) into row.
RowResult DecodeRunLength(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& row);
// Delta row (method 3) against the seed.
RowResult DecodeDeltaRow(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& seed);

// A method 1027 block: its 9-byte header and its rows of 16-bit word commands.
struct WordBlock {
    int left = 0;  // dots
    int top = 0;   // row number of the first row
    int rowCount = 0;
    int words = 0;                                // row width in 16-bit words
    std::vector<std::vector<std::uint8_t>> rows;  // words * 2 bytes each
};
RowResult DecodeWordBlock(std::span<const std::uint8_t> in, WordBlock& block);

// A method 1030 transfer: 0x00, a row count k, then k rows in the counted row format.
RowResult DecodeRowGroup(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& seed,
                         std::vector<std::vector<std::uint8_t>>& rows);

// An HP-GL/2 polyline-encoded number: low digits first, a terminating digit last; base 64 (the
// 8-bit form: 63..126 and 191..254) or base 32 (7-bit: 63..94 and 95..126). The sign is the low
// bit of the magnitude doubled. Returns false for a byte outside the ranges or a cut number.
bool DecodePeNumber(std::span<const std::uint8_t> in, bool sevenBit, long long& value, std::size_t& used);

}  // namespace quorvel::sim::prnstream
