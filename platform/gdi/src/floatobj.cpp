// The engine's floating-point objects: plain 32-bit float arithmetic.
#include <quorvel/gdi/engine.h>

#include <cmath>
#include <limits>

// Each arithmetic call combines the first object's value with a second object's, or with an
// integer turned into a float, and stores the result back in the first.
void FLOATOBJ_SetFloat(FLOATOBJ* f, FLOATL value) { f->value = value; }
// Above 16777216 a float cannot hold each integer: 16777217 is stored as 16777216.
void FLOATOBJ_SetLong(FLOATOBJ* f, LONG value) { f->value = float(value); }
FLOATL FLOATOBJ_GetFloat(FLOATOBJ* f) { return f->value; }

LONG FLOATOBJ_GetLong(FLOATOBJ* f)
{
    // Truncated; a value outside 32 bits (or not a number) saturates rather
    // than being undefined.
    const float v = f->value;
    // A NaN fails both comparisons below and would reach the undefined cast.
    if (std::isnan(v)) return 0;
    // The float nearest the largest LONG is 2147483648, so the largest value cast is 2147483520.
    if (v >= 2147483647.0f) return std::numeric_limits<LONG>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<LONG>::min();
    return LONG(v);
}

void FLOATOBJ_Add(FLOATOBJ* f, FLOATOBJ* g) { f->value += g->value; }
void FLOATOBJ_AddLong(FLOATOBJ* f, LONG value) { f->value += float(value); }
void FLOATOBJ_Sub(FLOATOBJ* f, FLOATOBJ* g) { f->value -= g->value; }
void FLOATOBJ_SubLong(FLOATOBJ* f, LONG value) { f->value -= float(value); }
void FLOATOBJ_Mul(FLOATOBJ* f, FLOATOBJ* g) { f->value *= g->value; }
void FLOATOBJ_MulLong(FLOATOBJ* f, LONG value) { f->value *= float(value); }
void FLOATOBJ_Div(FLOATOBJ* f, FLOATOBJ* g) { f->value /= g->value; }
void FLOATOBJ_DivLong(FLOATOBJ* f, LONG value) { f->value /= float(value); }
