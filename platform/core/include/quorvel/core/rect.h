// The platform's rectangle and size in whole units: the graphics engine's
// device records and the spooler's forms (micrometres) both carry them.
#pragma once

#include "quorvel/core/types.h"

// The engine's rectangles are right- and bottom-exclusive.
struct RECTL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
static_assert(sizeof(RECTL) == 16);

// A size in pixels.
struct SIZEL {
    LONG cx;
    LONG cy;
};
static_assert(sizeof(SIZEL) == 8);
