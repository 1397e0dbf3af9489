// Styled lines as HP-GL/2 line types. The engine styles a cosmetic line by
// pixels along its longer axis (style units of the device's style steps) and
// a geometric one by its length in world units through the pen's transform;
// the style here is that pattern in dots of the page, with the style state as
// a position in it, so that each figure can start a line type where the
// engine's pattern is.
#pragma once

#include "device.h"

namespace quorvel::driver::render {

inline constexpr ULONG kMaxLineTypeGaps = 20;  // what UL takes

// The pattern: dash, gap, dash, ... in dots (an odd style array runs twice,
// dashes and gaps changing places; a style starting with a gap begins with one).
struct LineStyle {
    bool cosmetic = false;
    bool startGap = false;
    ULONG count = 0;
    double lengths[kMaxLineTypeGaps - 1] = {};  // one more may come of a split dash
    double period = 0;
    double start = 0;  // the style state: where each style run begins
    double scale = 1;  // geometric: dots per world unit of the pen's transform
};

enum class StyleFit {
    kSolid,     // no style
    kLineType,  // a line type draws what the engine draws
    kEngine,    // no line type can: alternate lines, too many entries, a pen transform that
                // stretches one way more than another, entries the engine refuses
};

// The style of line attributes (and the pen transform of a geometric line).
StyleFit FitLineStyle(const DeviceState* s, const LINEATTRS* attrs, XFORMOBJ* xform, LineStyle* out);

// Dots per world unit of a geometric pen's transform that scales every way alike; 1 for none (a
// stretching one is the engine's to draw).
double PenScale(XFORMOBJ* xform);

// How much is left of the gap that `position` (dots) lies in; 0 in a dash.
double GapLeft(const LineStyle& style, double position);

// UL and LT of a line type whose pattern begins at `position` (in a dash).
void SendLineType(DeviceState* s, const LineStyle& style, double position);

// The engine's advance of the style along a segment of 28.4 points, in dots:
// the pixels along the longer axis of a cosmetic line, the length of a
// geometric one.
double StyleAdvance(const LineStyle& style, POINTFIX a, POINTFIX b);

// Square root and remainder without the maths library (the driver links
// only the engine and the C library's memory functions).
double SquareRoot(double v);
double Remainder(double v, double period);  // in [0, period)

}  // namespace quorvel::driver::render
