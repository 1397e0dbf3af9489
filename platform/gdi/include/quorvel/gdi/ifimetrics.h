// IFIMETRICS records as files and resources hold them: the fixed part, then
// the family, style, face and unique names in char16_t, NUL-terminated, at
// 32-bit offsets from the record's start. One writer makes them (the engine's
// TrueType fonts, the fixture driver's and the renderer's device fonts) and
// one checker reads them in place before anything else does.
#pragma once

#include <quorvel/gdi/ddi.h>

#include <string>
#include <vector>

namespace quorvel::gdi {

// The four names a record carries.
struct IfiNames {
    std::u16string family, style, face, unique;
};

// The record: `fields` with cjThis and the four name offsets set, the names
// behind the fixed part (each at an even offset), cjThis a multiple of 4.
// dpFontSim and dpCharSets are written as 0 and cjIfiExtra as 0.
QUORVEL_EXPORT std::vector<BYTE> WriteIfiMetrics(const IFIMETRICS& fields, const IfiNames& names);

// Checks a record in place within `size` bytes: cjThis covers the fixed part
// and lies inside them, cjIfiExtra fits, every name offset lies behind the
// fixed part with its terminator before cjThis, dpFontSim (with its three
// FONTDIFF offsets) and dpCharSets (ended by DEFAULT_CHARSET) are 0 or inside.
// False with the reason; nothing is read outside the bytes given.
QUORVEL_EXPORT bool CheckIfiMetrics(const void* record, size_t size, std::string* why);

// Of a record that passed the check: the fixed part (copied, so any
// alignment will do) and the names.
QUORVEL_EXPORT IFIMETRICS ReadIfiFields(const void* record);
QUORVEL_EXPORT IfiNames ReadIfiNames(const void* record);

// A checked record as lines "field value", for hosts and tests.
QUORVEL_EXPORT std::string IfiMetricsText(const void* record);

}  // namespace quorvel::gdi
