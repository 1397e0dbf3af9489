// The fixture driver's device faces as it carries them in its resources
// (type 258, id = face): 256 advance widths in font units, then kerning pairs
// ended by a pair of zeros, then the face's IFIMETRICS record.
#pragma once

#include <quorvel/gdi/ddi.h>

namespace fakedrv {

inline constexpr int kFaceResourceType = 258;
inline constexpr WORD kFaceLanguage = 1033;
inline constexpr size_t kWidthsAt = 0;
inline constexpr size_t kPairsAt = 512;
inline constexpr ULONG kPairs = 2;
inline constexpr size_t kIfiAt = kPairsAt + 20;  // room for three pairs, 4-aligned
static_assert(kIfiAt % 4 == 0 && (kPairs + 1) * sizeof(FD_KERNINGPAIR) <= kIfiAt - kPairsAt);

}  // namespace fakedrv
