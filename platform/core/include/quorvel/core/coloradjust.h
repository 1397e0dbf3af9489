// The platform's colour adjustment: 24 bytes that devmodes carry, the graphics
// engine's halftoning reads and the property sheets' editor changes.
#pragma once

#include "quorvel/core/types.h"

#include <cstddef>

// A device's colour adjustment: the halftone's gamma, references, contrast, brightness and tint.
struct COLORADJUSTMENT {
    WORD caSize;
    WORD caFlags;  // CA_NEGATIVE, CA_LOG_FILTER
    WORD caIlluminantIndex;
    WORD caRedGamma;
    WORD caGreenGamma;
    WORD caBlueGamma;
    WORD caReferenceBlack;
    WORD caReferenceWhite;
    SHORT caContrast;
    SHORT caBrightness;
    SHORT caColorfulness;
    SHORT caRedGreenTint;
};
static_assert(sizeof(COLORADJUSTMENT) == 24);
static_assert(offsetof(COLORADJUSTMENT, caRedGamma) == 6 && offsetof(COLORADJUSTMENT, caContrast) == 16);
