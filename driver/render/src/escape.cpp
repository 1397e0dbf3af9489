// Escapes: capability queries, the copy count, pass-through data, the
// technology, the printable area, the maker's private escapes, and
// encapsulated PostScript placed under the transform of its bounding box.
#include "entries.h"

#include "geometry.h"
#include "output.h"
#include "text.h"

#include <cstring>

namespace quorvel::driver::render {

namespace {

// Serves the engine's escape calls for a printer surface. DrvEscape turns away unknown numbers
// first, looks up the device state only where an answer needs it, and then hands over to one
// routine per escape; DrvDrawEscape does the same for encapsulated PostScript alone. Routines that
// print check their input first, then write between BeginEmit and EndEmit, so a refused call puts
// nothing in the job. The private escapes write nothing: they set flags in the device state for
// other parts of the driver to read.
enum : ULONG {
    kQueryEscSupport = 8,
    kSetCopyCount = 17,
    kPassThrough = 19,
    kGetTechnology = 20,
    kGetPrintableArea = 42,
    kPrivateFd = 0x7FFFFFFD,
    kPrivateFe = 0x7FFFFFFE,
    kPrivateNoPageSetup = 0x7FFFFFFF,
};

constexpr ULONG kEscapeFailed = ULONG(-1);
constexpr DWORD kEpsHeadSize = sizeof(EPSDATA);
constexpr char kBoundingBox[] = "%%BoundingBox:";
// Leaves out the terminating zero, so the comparison covers just the 14 characters of the tag.
constexpr DWORD kBoundingBoxLength = sizeof kBoundingBox - 1;
constexpr int kFractionDigits = 5;

// The caller passes the result because the escapes differ in what failure looks like: 0 for some,
// all bits set for others.
ULONG Refuse(ULONG result)
{
    EngSetLastError(kErrorInvalidParameter);
    return result;
}

bool HelperNamed(const DeviceState* s) { return s->devmode.PrivWord(description::kPrivHelperName) != 0; }

// What the printer counts, or the helper program makes: 0 when neither makes copies.
LONG CopyLimit(const DeviceState* s) { return LONG(description::CopyLimit(Caps(s), HelperNamed(s))); }

ULONG SetCopyCount(DeviceState* s, ULONG cjIn, const void* in, ULONG cjOut, void* out)
{
    if (!in) return Refuse(kEscapeFailed);
    if (cjIn < 4 || (out && cjOut < 4)) return Refuse(0);
    const LONG requested = LONG(description::LoadDword(static_cast<const BYTE*>(in)));
    LONG copies = requested < CopyLimit(s) ? requested : CopyLimit(s);
    // Comes after the upper limit so that a limit of 0 still ends as one copy: a request for 3
    // with limit 0 becomes 0, then 1.
    if (copies < 1) copies = 1;
    s->copies = copies;
    if (out) description::StoreDword(static_cast<BYTE*>(out), DWORD(copies));
    return 1;
}

// The input is a 16-bit byte count followed by that many bytes. The result is that count without
// its own two bytes, or kEscapeFailed.
ULONG PassThrough(DeviceState* s, ULONG cjIn, const void* in)
{
    if (!in || cjIn < 2) return Refuse(kEscapeFailed);
    const BYTE* p = static_cast<const BYTE*>(in);
    const DWORD n = description::LoadWord(p);
    // The count is at most 65535 and widened to a DWORD, so adding 2 cannot wrap. A count of 5
    // needs 7 bytes of input.
    if (cjIn < n + 2) return Refuse(kEscapeFailed);
    if (OutputFailed(s)) return kEscapeFailed;
    BeginEmit(s);
    const bool written = WriteOutput(s, p + 2, n);
    // Kept apart from the write result so that EndEmit also runs after a failed write and closes
    // BeginEmit.
    const bool flushed = EndEmit(s);
    return written && flushed ? n : kEscapeFailed;
}

// Returns four floats: width, height, left offset and top offset. The area is measured from the
// bottom edge, so the top offset is the paper height less area[3]. Both offsets are 0 unless
// kFlagFirstPage is set.
ULONG PrintableArea(DeviceState* s, ULONG cjOut, void* out)
{
    if (!out || cjOut < 4 * sizeof(FLOATL)) return Refuse(0);
    const LONG r = PrintResolution(s);
    const PaperRecord& p = s->paper;
    const bool first = s->flags & kFlagFirstPage;
    const LONG dots[4] = {
        PageWidthDots(s),
        PageHeightDots(s),
        first ? LogicalDots(s, LONG(description::PointsToDeviceUnits(p.area[0], DWORD(r)))) : 0,
        first ? LogicalDots(s, LONG(description::PointsToDeviceUnits(p.height - p.area[3], DWORD(r)))) : 0,
    };
    FLOATL values[4];
    for (int i = 0; i < 4; ++i) {
        FLOATOBJ f;
        FLOATOBJ_SetLong(&f, dots[i]);
        values[i] = FLOATOBJ_GetFloat(&f);
    }
    std::memcpy(out, values, sizeof values);
    return 1;
}

bool IsDigit(BYTE c) { return c >= '0' && c <= '9'; }

// One number of the bounding box: blanks, '-', digits, '.', up to five
// fraction digits that count. False when it starts with neither digit nor '.'.
bool ReadNumber(const BYTE* p, DWORD n, DWORD* at, FLOATOBJ* out)
{
    DWORD j = *at;
    while (j < n && (p[j] == ' ' || p[j] == '\t')) ++j;
    const bool negative = j < n && p[j] == '-';
    if (negative) ++j;
    // On failure *at keeps its old value. A lone '-' fails here too.
    if (j >= n || !(IsDigit(p[j]) || p[j] == '.')) return false;
    LONG whole = 0;
    // Digits stop counting once the value reaches 100000000, so it stays at or below 999999999 and
    // fits a LONG; the remaining digits are still stepped over.
    for (; j < n && IsDigit(p[j]); ++j)
        if (whole < 100000000) whole = whole * 10 + (p[j] - '0');
    // For "12.3456789" the fraction becomes 34567 and the scale 100000. Later digits are skipped,
    // not left for the next number to pick up.
    LONG fraction = 0, scale = 1;
    if (j < n && p[j] == '.') {
        int k = 0;
        for (++j; j < n && IsDigit(p[j]); ++j, ++k)
            if (k < kFractionDigits) {
                fraction = fraction * 10 + (p[j] - '0');
                scale *= 10;
            }
    }
    FLOATOBJ_SetLong(out, whole);
    FLOATOBJ f;
    FLOATOBJ_SetLong(&f, fraction);
    FLOATOBJ_DivLong(&f, scale);
    FLOATOBJ_Add(out, &f);
    // The sign goes on after the fraction is added, so "-1.5" gives -1.5 and not -0.5.
    if (negative) FLOATOBJ_MulLong(out, -1);
    *at = j;
    return true;
}

// The first "%%BoundingBox:" followed by four numbers; one whose numbers are
// deferred ("(atend)") is passed over.
bool FindBoundingBox(const BYTE* p, DWORD n, FLOATOBJ box[4])
{
    for (DWORD i = 0; i < n; ++i) {
        // The remaining length is tested before memcmp, which would otherwise read past the end of
        // the data.
        if (p[i] != '%' || n - i < kBoundingBoxLength || std::memcmp(p + i, kBoundingBox, kBoundingBoxLength)) continue;
        DWORD j = i + kBoundingBoxLength;
        bool ok = true;
        for (int k = 0; k < 4 && ok; ++k) ok = ReadNumber(p, n, &j, &box[k]);
        if (ok) return true;
    }
    return false;
}

// Both values arrive as copies, so the subtraction leaves the caller's box unchanged.
bool IsZero(FLOATOBJ a, FLOATOBJ b)
{
    FLOATOBJ_Sub(&a, &b);
    return FLOATOBJ_GetFloat(&a) == 0.0f;
}

// (q - p) / den, each a 28.4 coordinate.
FLOATOBJ Ratio(FIX q, FIX p, FLOATOBJ* den)
{
    FLOATOBJ f;
    FLOATOBJ_SetLong(&f, q);
    // Subtracting in floating point avoids the overflow that two far-apart FIX values could cause
    // as integers.
    FLOATOBJ_SubLong(&f, p);
    FLOATOBJ_Div(&f, den);
    return f;
}

// p / 16 - m1 x1 - m2 x2.
FLOATOBJ Offset(FIX p, FLOATOBJ m1, FLOATOBJ x1, FLOATOBJ m2, FLOATOBJ x2)
{
    FLOATOBJ f;
    FLOATOBJ_SetLong(&f, p);
    FLOATOBJ_DivLong(&f, 16);
    FLOATOBJ_Mul(&m1, &x1);
    FLOATOBJ_Mul(&m2, &x2);
    FLOATOBJ_Sub(&f, &m1);
    FLOATOBJ_Sub(&f, &m2);
    return f;
}

LONG Fixed248(FLOATOBJ f)
{
    FLOATOBJ_MulLong(&f, 256);
    return FLOATOBJ_GetLong(&f);
}

// Maps the box to the parallelogram of three points: p0 receives the upper left corner, p1 the
// upper right, p2 the lower left. With box 0 0 100 200 and points (160,160), (1760,160),
// (160,3360), a is 1, d is -1, e is 10 and f is 210, so y 200 lands on 10 and y 0 on 210.
ULONG EncapsulatedPostScript(DeviceState* s, CLIPOBJ* clip, ULONG cjIn, const void* in)
{
    if (!in || cjIn < kEpsHeadSize) return Refuse(0);
    const BYTE* p = static_cast<const BYTE*>(in);
    const DWORD total = description::LoadDword(p);
    const DWORD level = description::LoadDword(p + 4);
    // The stated size includes the header. Both bounds are needed: the lower keeps the subtraction
    // below from wrapping, the upper keeps the search inside the input.
    if (total < kEpsHeadSize || total > cjIn) return Refuse(0);
    const DWORD own = description::DescView(s->description).Header().languageLevel;
    // A printer whose description gives level 0 is still accepted for data of level 0 or 1.
    if (own < level && !(own == 0 && level <= 1)) {
        EngSetLastError(kErrorNotSupported);
        return 0;
    }
    const BYTE* data = p + kEpsHeadSize;
    const DWORD size = total - kEpsHeadSize;
    FLOATOBJ box[4];  // llx, lly, urx, ury
    // A box without width or height would make Ratio divide by zero.
    if (!FindBoundingBox(data, size, box) || IsZero(box[2], box[0]) || IsZero(box[1], box[3])) return Refuse(0);
    FIX pt[6];
    for (int i = 0; i < 6; ++i) pt[i] = FIX(description::LoadDword(p + 8 + 4 * i));
    const FIX p0x = pt[0], p0y = pt[1], p1x = pt[2], p1y = pt[3], p2x = pt[4], p2y = pt[5];
    FLOATOBJ across = box[2], down = box[1];
    FLOATOBJ_Sub(&across, &box[0]);  // urx - llx
    // The points carry four fraction bits, so a divisor 16 times larger yields whole pixels per
    // box unit.
    FLOATOBJ_MulLong(&across, 16);
    FLOATOBJ_Sub(&down, &box[3]);  // lly - ury
    FLOATOBJ_MulLong(&down, 16);
    const FLOATOBJ a = Ratio(p1x, p0x, &across), b = Ratio(p1y, p0y, &across);
    const FLOATOBJ c = Ratio(p2x, p0x, &down), d = Ratio(p2y, p0y, &down);
    const FLOATOBJ e = Offset(p0x, a, box[0], c, box[3]);
    const FLOATOBJ f = Offset(p0y, b, box[0], d, box[3]);

    BeginEmit(s);
    SetTextClip(s, clip);
    WriteText(s, "[");
    WriteFixedList(s, 6, Fixed248(a), Fixed248(b), Fixed248(c), Fixed248(d), Fixed248(e), Fixed248(f));
    WriteText(s, "] concat\n");
    const bool written = WriteOutput(s, data, size);
    const bool flushed = EndEmit(s);
    return written && flushed ? 1 : 0;
}

}  // namespace

ULONG DrvEscape(SURFOBJ* so, ULONG escape, ULONG cjIn, void* in, ULONG cjOut, void* out)
{
    switch (escape) {
        case kQueryEscSupport: {
            if (!in || cjIn < 2) return Refuse(0);
            const WORD query = description::LoadWord(static_cast<const BYTE*>(in));
            if (query == kSetCopyCount) {
                // Of the queries, this one alone needs the device, because its answer is the copy
                // limit and not a plain 1.
                DeviceState* s = CheckDevice(so);
                if (!s) return 0;
                return CopyLimit(s) ? ULONG(CopyLimit(s)) : 1;  // there, for one copy at least
            }
            return query == kQueryEscSupport || query == kPassThrough || query == kGetTechnology ||
                           query == kGetPrintableArea
                       ? 1
                       : 0;
        }
        case kGetTechnology:
            if (!out || cjOut < 4) return Refuse(0);
            std::memcpy(out, "PCL", 4);
            return 1;
        case kSetCopyCount:
        case kPassThrough:
        case kGetPrintableArea:
        case kPrivateFd:
        case kPrivateFe:
        case kPrivateNoPageSetup: break;
        default: return 0;
    }
    DeviceState* s = CheckDevice(so);
    if (!s) return 0;
    switch (escape) {
        case kSetCopyCount: return SetCopyCount(s, cjIn, in, cjOut, out);
        case kPassThrough: return PassThrough(s, cjIn, in);
        case kGetPrintableArea: return PrintableArea(s, cjOut, out);
        case kPrivateFd: s->flags |= kFlagEscapeFd; return 1;
        case kPrivateFe: s->flags |= kFlagEscapeFe; return 1;
        // Just kPrivateNoPageSetup arrives here, as the first switch returned for unknown numbers;
        // a new escape must be added to both. The flag makes DrvStartPage return without output
        // until DrvStartDoc clears it.
        default: s->flags |= kFlagNoPageSetup; return 1;
    }
}

// The rectangle is ignored, since the placement comes from the three points in the input.
ULONG DrvDrawEscape(SURFOBJ* so, ULONG escape, CLIPOBJ* clip, RECTL*, ULONG cjIn, void* in)
{
    if (escape == ESCAPE_QUERYESCSUPPORT) {
        if (!in || cjIn < 2) return Refuse(0);
        const WORD query = description::LoadWord(static_cast<const BYTE*>(in));
        return query == ESCAPE_QUERYESCSUPPORT || query == ESCAPE_ENCAPSULATED_POSTSCRIPT ? 1 : 0;
    }
    if (escape != ESCAPE_ENCAPSULATED_POSTSCRIPT) return 0;
    DeviceState* s = CheckDevice(so);
    return s ? EncapsulatedPostScript(s, clip, cjIn, in) : 0;
}

}  // namespace quorvel::driver::render
