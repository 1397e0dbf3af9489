// N-up page placement in PCL: each logical page is its own PCL page, its
// origin moved onto its place on the sheet by the registration offsets (in
// decipoints); the first page of a sheet also draws the lines between the
// pages with rectangle fills.
#include "nup.h"

#include "output.h"
#include "pcl.h"

namespace quorvel::driver::render {

namespace {

constexpr LONG kWidestCentred = 215900;  // micrometres across the printer: Letter's width

// Tenths of a millimetre to decipoints.
LONG Decipoints(LONG tenths) { return EngMulDiv(tenths, 720, 254); }
// Paper measurements are kept in points. Callers divide the micrometres by 100 to get the tenths
// of a millimetre Decipoints takes, and fold any further divisor, such as a half, into the same
// division.
LONG Microns(DWORD points) { return LONG(description::PointsToMicrons(points)); }

// Pages across (and down) a sheet of 4, 9, 16 or 25.
LONG Grid(DWORD pages) { return pages == 4 ? 2 : pages == 9 ? 3 : pages == 16 ? 4 : pages == 25 ? 5 : 1; }

// The back of a duplex sheet mirrors the registration along the binding.
void Flip(const DeviceState* s, LONG* x, LONG* y, LONG period)
{
    // The period is the number of logical pages on both sides of a sheet, and 0 means simplex.
    // With 4-up duplex it is 8: counts 0 to 3 are the front and stay as they are, 4 to 7 the back.
    if (!period || LONG(s->pageCount % DWORD(period)) < period / 2) return;
    const SHORT duplex = s->devmode.Short(description::kDmDuplex);
    // 2 is DMDUP_VERTICAL and 3 DMDUP_HORIZONTAL, so one axis at most changes sign.
    if (duplex == 2) *x = -*x;
    if (duplex == 3) *y = -*y;
}

// Registration is absolute: a later call replaces the offsets rather than adding to them. Both
// must fit a SHORT.
void Register(DeviceState* s, LONG x, LONG y)
{
    WriteEscape(s, '&', 'l', 'U', SHORT(x));
    WriteEscape(s, '&', 'l', 'Z', SHORT(y));
}

struct Pen {
    DeviceState* s;
    int shift;
    // These are dots as sent and are not shifted, unlike the positions and lengths the methods
    // take.
    LONG thickness, pitch, dash;

    void Cursor(LONG x, LONG y) const { WriteEscapePair(s, '*', 'p', 'x', 'Y', SHORT(x << shift), SHORT(y << shift)); }
    // The rectangle from the cursor, filled solid; lengths in dots as sent.
    void Fill(LONG w, LONG h) const
    {
        WriteEscapeEx(s, '*', 'c', 'A', SHORT(w), kEscapeOpen);
        WriteEscapeEx(s, '*', 'c', 'B', SHORT(h), kEscapeNextOpen);
        WriteEscapeEx(s, '*', 'c', 'P', 0, kEscapeNext);
    }
    void Solid(LONG x, LONG y, LONG length, bool vertical) const
    {
        Cursor(x, y);
        if (vertical)
            Fill(thickness, length << shift);
        else
            Fill(length << shift, thickness);
    }
    void Dashed(LONG x, LONG y, LONG length, bool vertical) const
    {
        Cursor(x, y);
        // The extra dash covers the remainder, so the last may run past the end: 100 dots at a
        // pitch of 48 give 3 dashes, at 0, 48 and 96.
        const LONG count = (length << shift) / pitch + 1;
        for (LONG k = 0; k < count; ++k) {
            if (vertical) {
                Fill(thickness, dash);
                // A fill leaves the cursor where it was, so the signed, relative move is what
                // steps to the next dash.
                PrintOutput(s, "\x1B*p+%dY", int(pitch));
            } else {
                Fill(dash, thickness);
                PrintOutput(s, "\x1B*p+%dX", int(pitch));
            }
        }
    }
};

void DrawNupBorders(DeviceState* s, LONG x, LONG y, LONG period)
{
    const BYTE border = s->devmode.PrivByte(description::kPrivBorderLine);
    const DWORD pages = s->pagesPerSheet;
    // Testing for zero pages first also guards the modulo, which lets through only the first
    // logical page of a sheet side.
    if (border == 0 || (MacroFlags(s) & kMacroRecording) || !pages || s->pageCount % pages) return;
    // x and y are copies, so the caller's offsets stay unflipped and it mirrors them itself later.
    Flip(s, &x, &y, period);
    Register(s, x, y);
    const LONG r = PrintResolution(s);
    const bool fine = r == 600;
    const Pen pen{s, s->lowResolutionShift, fine ? 3 : 2, fine ? 48 : 24, fine ? 24 : 12};
    const DWORD* a = s->paper.area;
    const LONG w = LONG(description::PointsToDeviceUnits(a[2] - a[0], DWORD(r)));
    const LONG h = LONG(description::PointsToDeviceUnits(a[3] - a[1], DWORD(r)));
    const bool dashed = border == 2;
    auto line = [&](LONG lx, LONG ly, LONG length, bool vertical) {
        if (dashed)
            pen.Dashed(lx, ly, length, vertical);
        else
            pen.Solid(lx, ly, length, vertical);
    };
    if (pages == 2) {
        if (s->landscapeBand)
            line(h / 2, 0, w, true);
        else
            line(0, w / 2, h, false);
        return;
    }
    const LONG g = Grid(pages);
    // Multiplying before dividing keeps rounding from adding up: 5000 dots in 3 columns put lines
    // at 1666 and 3333.
    for (LONG k = 1; k < g; ++k) line(k * w / g, 0, h, true);
    for (LONG k = 1; k < g; ++k) line(0, k * h / g, w, false);
}

}  // namespace

// Reads pageCount as the zero-based number of the page about to be placed, so it has to run before
// that count moves on.
void PlaceNupPage(DeviceState* s)
{
    const bool duplex = s->devmode.Fields() & description::DM_DUPLEX;
    const LONG r = PrintResolution(s) > 0 ? PrintResolution(s) : 1;
    LONG gap = EngMulDiv(s->nupGap, 720, r);
    LONG x = Decipoints(Microns(PaperOffsetValue(s, 0)) / 200);
    LONG y = -Decipoints(Microns(PaperOffsetValue(s, 1)) / 100);
    const DWORD* a = s->paper.area;  // lower-left x, y, upper-right x, y
    const bool landscape = s->devmode.Short(description::kDmOrientation) == 2;
    const DWORD pages = s->pagesPerSheet;
    LONG period = 0;
    if (!s->landscapeBand) y = 0;
    if (pages == 2) {
        // Borders go out before the page's own shift is added, as they belong to the whole sheet.
        DrawNupBorders(s, x, y, duplex ? 4 : 0);
        // The second page moves by half the sheet: an edge at 792 points is 279400 micrometres,
        // 1397 after the division, and 3960 decipoints or 5.5 inches.
        const LONG m = s->pageCount % 2 ? Decipoints(Microns(landscape ? a[2] : a[3]) / 200) : 0;
        gap += m;
        y = s->landscapeBand ? y - gap : y + gap;
        period = duplex ? 4 : 0;
    } else if (pages == 4 || pages == 9 || pages == 16 || pages == 25) {
        const LONG g = Grid(pages);
        const LONG flipPeriod = 2 * LONG(pages);
        DrawNupBorders(s, x, y, duplex ? flipPeriod : 0);
        // One divisor both converts to tenths of a millimetre and splits the area into g cells.
        const LONG across = g * 100;
        const LONG u = LONG(s->pageCount % pages);
        // Equals u % g, since pages is a multiple of g. In 9-up, count 7 is column 1, row 2.
        const LONG column = LONG(s->pageCount % DWORD(g));
        LONG m = 0, o = 0, rest = 0;
        DWORD t = 0;
        if (landscape) {
            if (u) {
                // In landscape the column moves the page along y and the row along x; portrait has
                // them the other way round.
                m = Decipoints(Microns(a[2] - a[0]) / across) * column;
                o = Decipoints(Microns(a[3] - a[1]) / across) * (u / g);
            }
            rest = Microns(a[0]);
            t = a[1];
        } else {
            if (u) {
                m = Decipoints(Microns(a[3] - a[1]) / across) * (u / g);
                o = Decipoints(Microns(a[2] - a[0]) / across) * column;
            }
            rest = Microns(a[1]);
            t = a[0];
        }
        m += Decipoints(rest / 400) + gap;
        x += o + Decipoints(Microns(t) / 400);
        y = s->landscapeBand ? y - m : y + m;
        period = duplex ? flipPeriod : 0;
    } else {
        period = duplex ? 2 : 0;
    }
    // Mirrors the complete offset, slot included, then replaces the registration the borders used.
    Flip(s, &x, &y, period);
    Register(s, x, y);
}

DWORD PaperOffsetValue(const DeviceState* s, int which)
{
    const LONG v = LONG(s->paper.extra[which ? 1 : 0]);
    // A negative offset would become a huge DWORD, so it counts as none.
    return v < 0 ? 0 : DWORD(v);
}

LONG HorizontalPageOffset(const DeviceState* s)
{
    // The landscape turn swapped the record: its height then runs across.
    const DWORD across = s->paperTurned ? s->paper.height : s->paper.width;
    const LONG microns = LONG(description::PointsToMicrons(across));
    if (microns <= kWidestCentred) return LONG(description::PointsToMicrons(PaperOffsetValue(s, 0)));
    // Negative here: 279400 micrometres across give -63500.
    return kWidestCentred - microns;
}

}  // namespace quorvel::driver::render
