// Styled lines as HP-GL/2 line types: the style array in dots as the engine
// scales it, and a user line type (UL) that starts where a figure's pattern
// is, drawn by LT with its length in millimetres.
#include "linestyle.h"

#include "geometry.h"
#include "output.h"

#include <cstring>

namespace quorvel::driver::render {

namespace {

constexpr LONG kMaxCosmeticEntry = 1 << 20;  // the engine refuses longer style entries
constexpr double kMinPeriod = 2;             // dots: a shorter pattern prints as no line type shows it
constexpr double kSnap = 1.0 / 64;           // dots: a position this near an entry's end is at the next
constexpr double kTransformTolerance = 1e-6;
constexpr const char* kLineTypeDefine = "UL8";  // the user line type the driver defines (the set-up keeps 1-4)
constexpr const char* kLineTypeSelect = "LT8,";

double Magnitude(double v) { return v < 0 ? -v : v; }
bool Finite(double v) { return v == v && v < 1e300 && v > -1e300; }

long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
long long CeilDiv(long long a, long long b) { return -FloorDiv(-a, b); }

bool IsDash(const LineStyle& style, ULONG k) { return (k % 2 == 0) != style.startGap; }

// The entry `position` lies in and how far into it; a position within kSnap
// of an entry's end belongs to the next entry.
void Locate(const LineStyle& style, double position, ULONG* entry, double* into)
{
    double q = Remainder(position, style.period);
    ULONG k = 0;
    while (k + 1 < style.count && q >= style.lengths[k]) q -= style.lengths[k++];
    if (style.lengths[k] - q <= kSnap) {
        k = (k + 1) % style.count;
        q = 0;
    }
    *entry = k;
    *into = q < kSnap ? 0 : q;
}

// The transform's scale when it scales every direction alike (a rotation or a
// mirror may come with it); false when it stretches one way more than another.
bool UniformScale(const XFORML& m, double* scale)
{
    const double a = m.eM11, b = m.eM12, c = m.eM21, d = m.eM22;
    const double det = a * d - b * c;
    if (!Finite(det) || !(Magnitude(det) > 1e-12)) {
        *scale = 1;  // the engine takes the width in device pixels then
        return true;
    }
    double big = Magnitude(a);
    for (double v : {b, c, d}) big = Magnitude(v) > big ? Magnitude(v) : big;
    const double tolerance = big * kTransformTolerance;
    const bool turn = Magnitude(a - d) <= tolerance && Magnitude(b + c) <= tolerance;
    const bool mirror = Magnitude(a + d) <= tolerance && Magnitude(b - c) <= tolerance;
    if (!turn && !mirror) return false;
    *scale = SquareRoot(Magnitude(det));
    return true;
}

int Append(char* out, int at, const char* text)
{
    const int n = int(std::strlen(text));
    std::memcpy(out + at, text, size_t(n));
    return at + n;
}

}  // namespace

double SquareRoot(double v)
{
    if (!(v > 0) || !Finite(v)) return 0;
    // Newton's steps from above fall to the root and stop there.
    double x = v >= 1 ? v : 1;
    for (int i = 0; i < 2000; ++i) {
        const double next = 0.5 * (x + v / x);
        if (!(next < x)) break;
        x = next;
    }
    return x;
}

double Remainder(double v, double period)
{
    if (!(period > 0) || !Finite(v)) return 0;
    const double q = v / period;
    if (!(q < 9e18 && q > -9e18)) return 0;
    long long n = static_cast<long long>(q);
    if (static_cast<double>(n) > q) --n;
    double r = v - static_cast<double>(n) * period;
    if (r < 0) r += period;
    if (r >= period) r -= period;
    return r;
}

double PenScale(XFORMOBJ* xform)
{
    if (!xform) return 1;
    XFORML m{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    XFORMOBJ_iGetXform(xform, &m);
    double scale = 1;
    return UniformScale(m, &scale) && Finite(scale) && scale > 0 ? scale : 1;
}

StyleFit FitLineStyle(const DeviceState* s, const LINEATTRS* a, XFORMOBJ* xform, LineStyle* out)
{
    *out = LineStyle{};
    const bool cosmetic = !(a->fl & LA_GEOMETRIC);
    if (cosmetic && (a->fl & LA_ALTERNATE)) return StyleFit::kEngine;  // every other pixel
    if (!cosmetic && xform) {
        // The printer's pen is round: a transform that stretches it one way is the engine's to draw.
        XFORML m{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        XFORMOBJ_iGetXform(xform, &m);
        double scale = 1;
        if (!UniformScale(m, &scale)) return StyleFit::kEngine;
    }
    if (!a->pstyle || a->cstyle == 0) return StyleFit::kSolid;
    if (!cosmetic && !(a->elWidth.e > 0)) return StyleFit::kEngine;  // the engine draws it as a cosmetic line
    // An odd count runs twice a period, dashes and gaps changing places.
    const ULONG n = a->cstyle % 2 ? 2 * a->cstyle : a->cstyle;
    if (a->cstyle > kMaxLineTypeGaps || n > kMaxLineTypeGaps - 2) return StyleFit::kEngine;  // a split dash adds one
    out->cosmetic = cosmetic;
    out->startGap = (a->fl & LA_STARTGAP) != 0;
    out->count = n;
    double unit = 1;
    if (cosmetic) {
        unit = double(StyleDenominator(s)) / kStyleStep;
        out->start = double(a->elStyleState.l) / kStyleStep;
    } else {
        XFORML m{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
        if (xform) XFORMOBJ_iGetXform(xform, &m);
        if (!UniformScale(m, &unit)) return StyleFit::kEngine;
        out->scale = unit;
        out->start = double(a->elStyleState.e) * unit;
        if (!Finite(out->start)) return StyleFit::kEngine;
    }
    double sum = 0;
    for (ULONG i = 0; i < n; ++i) {
        const FLOAT_LONG e = a->pstyle[i % a->cstyle];
        double length = 0;
        if (cosmetic) {
            if (e.l <= 0 || e.l > kMaxCosmeticEntry) return StyleFit::kEngine;
            length = double(e.l) * unit;
        } else {
            if (!(e.e > 0) || !Finite(e.e)) return StyleFit::kEngine;
            length = double(e.e) * unit;
        }
        out->lengths[i] = length;
        sum += length;
    }
    out->period = sum;
    if (!Finite(sum) || sum < kMinPeriod) return StyleFit::kEngine;
    return StyleFit::kLineType;
}

double GapLeft(const LineStyle& style, double position)
{
    ULONG k = 0;
    double into = 0;
    Locate(style, position, &k, &into);
    return IsDash(style, k) ? 0 : style.lengths[k] - into;
}

void SendLineType(DeviceState* s, const LineStyle& style, double position)
{
    ULONG k = 0;
    double into = 0;
    Locate(style, position, &k, &into);
    if (!IsDash(style, k)) {  // the dash after the gap
        k = (k + 1) % style.count;
        into = 0;
    }
    // The pattern from the position on: the rest of its dash, the entries after, the dash's start.
    double rotated[kMaxLineTypeGaps];
    ULONG n = 0;
    rotated[n++] = style.lengths[k] - into;
    for (ULONG i = 1; i < style.count; ++i) rotated[n++] = style.lengths[(k + i) % style.count];
    if (into > 0) rotated[n++] = into;
    // Per cent in ten-thousandths, the last taking what rounding left, so that they make 100.
    char text[kMaxLineTypeGaps * 12 + 48];
    int at = Append(text, 0, kLineTypeDefine);
    long long left = 1000000;
    for (ULONG i = 0; i < n; ++i) {
        long long part = i + 1 < n ? static_cast<long long>(rotated[i] / style.period * 1000000 + 0.5) : left;
        if (part < 0) part = 0;
        left -= part;
        text[at++] = ',';
        at += TenThousandths(part, text + at);
    }
    at = Append(text, at, kLineTypeSelect);
    const long long r = PrintResolution(s) > 0 ? PrintResolution(s) : 1;
    at += TenThousandths(static_cast<long long>(style.period * 254000 / double(r) + 0.5), text + at);
    at = Append(text, at, ",1");
    WriteHpgl(s, text, WORD(at));
}

double StyleAdvance(const LineStyle& style, POINTFIX a, POINTFIX b)
{
    const long long dx = static_cast<long long>(b.x) - a.x, dy = static_cast<long long>(b.y) - a.y;
    if (!style.cosmetic) return SquareRoot(double(dx) * double(dx) + double(dy) * double(dy)) / 16;
    if (dx == 0 && dy == 0) return 0;
    // The pixels whose centres the engine visits along the longer axis, each a style step.
    const bool xMajor = Magnitude(double(dx)) >= Magnitude(double(dy));
    const long long am = xMajor ? a.x : a.y, bm = xMajor ? b.x : b.y;
    const long long count =
        bm > am ? CeilDiv(bm - 8, 16) - CeilDiv(am - 8, 16) : FloorDiv(am - 8, 16) - FloorDiv(bm - 8, 16);
    return count > 0 ? double(count) : 0;
}

}  // namespace quorvel::driver::render
