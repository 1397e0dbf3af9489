// The platform's MulDiv: a * b / c with a 64-bit product, rounded to nearest,
// halves away from zero. The graphics engine, the installer and the dialogs
// all scale dialog units and decipoints with it, so the rule lives here once.
#pragma once

#include "quorvel/core/types.h"

namespace quorvel {

// -1 when c is 0 or the rounded result does not fit in 32 bits.
QUORVEL_EXPORT int MulDiv(int a, int b, int c);

}  // namespace quorvel
