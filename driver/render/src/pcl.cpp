// PCL command formatting and the raster cursor.
#include "pcl.h"

#include "output.h"

namespace quorvel::driver::render {

namespace {

// Builds each PCL command as text in a small stack buffer and hands it to WriteOutput. The
// single-value commands share one formatter, which can leave out the ESC prefix or lower-case the
// terminator so that several parameters chain into one sequence. The cursor functions record the
// new position in rasterX and rasterY before writing, and the Set forms compare against that
// record, so cursor moves sent by other means would leave it stale.
char Lower(char t) { return t >= 'A' && t <= 'Z' ? char(t + 32) : t; }

// ESC g p in front when asked, then v and t.
BOOL Write(DeviceState* s, bool head, char g, char p, SHORT v, char t, bool plus = false)
{
    // The longest command takes 11 bytes: three of prefix, a sign, five digits, the terminator,
    // and one spare for a plus.
    char b[16];
    int n = 0;
    if (head) {
        b[n++] = char(kEsc);
        b[n++] = g;
        b[n++] = p;
    }
    if (plus && v >= 0) b[n++] = '+';
    n += FormatShortDecimal(v, b + n);
    b[n++] = t;
    return WriteOutput(s, b, DWORD(n));
}

}  // namespace

int FormatShortDecimal(SHORT v, char* buffer)
{
    // Widening to int first lets -32768 negate without overflow.
    unsigned m = v < 0 ? unsigned(-int(v)) : unsigned(v);
    int n = 0;
    // Digits come out lowest first and are reversed below: -305 is built as "503-". Testing after
    // the first pass makes 0 print as "0".
    do {
        buffer[n++] = char('0' + m % 10);
        m /= 10;
    } while (m);
    if (v < 0) buffer[n++] = '-';
    buffer[n] = 0;
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        const char c = buffer[i];
        buffer[i] = buffer[j];
        buffer[j] = c;
    }
    return n;
}

BOOL WriteEscape(DeviceState* s, char g, char p, char t, SHORT v) { return Write(s, true, g, p, v, t); }

BOOL WriteEscapeEx(DeviceState* s, char g, char p, char t, SHORT v, int mode)
{
    switch (mode) {
        case kEscapeWhole: return Write(s, true, g, p, v, t);
        case kEscapeOpen: return Write(s, true, g, p, v, Lower(t));
        case kEscapeNextOpen: return Write(s, false, g, p, v, Lower(t));
        default: return Write(s, false, g, p, v, t);
    }
}

BOOL WriteRelativeEscape(DeviceState* s, char g, char p, char t, SHORT v) { return Write(s, true, g, p, v, t, true); }

BOOL WriteEscapePair(DeviceState* s, char g, char p, char sep, char t, SHORT a, SHORT b)
{
    char buf[24];
    int n = 0;
    buf[n++] = char(kEsc);
    buf[n++] = g;
    buf[n++] = p;
    n += FormatShortDecimal(a, buf + n);
    buf[n++] = sep;
    n += FormatShortDecimal(b, buf + n);
    buf[n++] = t;
    return WriteOutput(s, buf, DWORD(n));
}

BOOL WriteRasterRow(DeviceState* s, const BYTE* data, SHORT n, int mode)
{
    WriteEscapeEx(s, '*', 'b', 'W', n, mode);
    return WriteOutput(s, data, n > 0 ? DWORD(n) : 0);
}

BOOL WriteRasterRowWithHead(DeviceState* s, BYTE* data, SHORT n, BYTE value)
{
    // The count includes the two lead bytes, so n = 10 announces 12.
    WriteEscape(s, '*', 'b', 'W', SHORT(n + 2));
    data[-2] = 0;
    data[-1] = value;
    return WriteOutput(s, data - 2, DWORD(n > 0 ? n : 0) + 2);
}

BOOL MoveCursorY(DeviceState* s, SHORT dy, bool relative)
{
    if (relative) {
        s->rasterY = SHORT(s->rasterY + dy);
        return WriteRelativeEscape(s, '*', 'p', 'Y', dy);
    }
    s->rasterY = dy;
    return WriteEscape(s, '*', 'p', 'Y', SHORT(dy << s->lowResolutionShift));
}

BOOL MoveCursorX(DeviceState* s, SHORT dx, bool relative)
{
    if (relative) {
        s->rasterX = SHORT(s->rasterX + dx);
        return WriteRelativeEscape(s, '*', 'p', 'X', dx);
    }
    s->rasterX = dx;
    return WriteEscape(s, '*', 'p', 'X', dx);
}

BOOL SetCursorX(DeviceState* s, SHORT x)
{
    if (x == s->rasterX) return 0;
    s->rasterX = x;
    // A minus sign would make the move relative, so a negative x goes out as 0, while rasterX
    // keeps the requested value for the next comparison.
    return WriteEscape(s, '*', 'p', 'X', x < 0 ? SHORT(0) : x);
}

BOOL SetCursorY(DeviceState* s, SHORT y)
{
    if (y == s->rasterY) return 0;
    s->rasterY = y;
    return WriteEscape(s, '*', 'p', 'Y', y);
}

BOOL SetCursorXY(DeviceState* s, SHORT x, SHORT y)
{
    if (x != s->rasterX && y == s->rasterY) return SetCursorX(s, x);
    // Also covers an unchanged position, where SetCursorY writes nothing.
    if (x == s->rasterX) return SetCursorY(s, y);
    s->rasterX = x;
    s->rasterY = y;
    return WriteEscapePair(s, '*', 'p', 'x', 'Y', x < 0 ? SHORT(0) : x, y);
}

BOOL SetCursorInBand(DeviceState* s, SHORT x, SHORT y)
{
    const int shift = s->lowResolutionShift;
    // The band origin is added before scaling: x = 10, origin 5 and shift 1 give 30.
    return SetCursorXY(s, SHORT((x + s->bandOriginX) << shift), SHORT((y + s->bandOriginY) << shift));
}

}  // namespace quorvel::driver::render
