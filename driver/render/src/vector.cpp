// HP-GL/2 state, page set-up and writers. Every byte goes through WriteHpgl
// or HpglPrint, which put the stream into HP-GL/2 first; the attributes are
// cached per page, so a path sends only what changed since the last one.
#include "vector.h"

#include "output.h"
#include "pcl.h"

#include <cstring>

namespace quorvel::driver::render {

namespace {

void Send(DeviceState* s, const char* text) { WriteHpgl(s, text, WORD(std::strlen(text))); }

bool SameStyle(const DeviceState* s, const LINEATTRS* a)
{
    const VectorTextState& v = s->vector;
    const ULONG count = a->pstyle ? a->cstyle : 0;
    if (count != v.styleCount || ULONG(a->elStyleState.l) != v.styleState) return false;
    return count == 0 || std::memcmp(a->pstyle, v.styleArray, count * sizeof(FLOAT_LONG)) == 0;
}

// The style rule of both kinds of line: a solid line after a styled one says so.
BOOL UpdateStyle(DeviceState* s, const LINEATTRS* a)
{
    if (SameStyle(s, a)) return TRUE;
    VectorTextState& v = s->vector;
    const ULONG count = a->pstyle ? a->cstyle : 0;
    void* copy = nullptr;
    if (count) {
        copy = DeviceAlloc(s, DWORD(count * sizeof(FLOAT_LONG)));
        if (!copy) return FALSE;
        std::memcpy(copy, a->pstyle, count * sizeof(FLOAT_LONG));
    } else {
        Send(s, "LT");
    }
    if (v.styleArray) DeviceFree(s, v.styleArray);
    v.styleArray = copy;
    v.styleCount = count;
    v.styleState = ULONG(a->elStyleState.l);
    v.lineFlags = a->fl;
    v.lineWidth = a->elWidth.e;
    return TRUE;
}

}  // namespace

void ResetVectorState(DeviceState* s)
{
    VectorTextState& v = s->vector;
    v.vectorFlags = 0;
    v.lineFlags = LA_GEOMETRIC;
    // The printer keeps the pen of the page before (and the set-up's round ends): join, end, limit
    // and width are none the cache can hold, so that each page sends the ones its paths use.
    v.lineJoin = kNotSent;
    v.lineEndCap = kNotSent;
    v.lineWidth = 0;
    v.miterLimit = 0.0f;
    if (v.styleArray) DeviceFree(s, v.styleArray);
    v.styleArray = nullptr;
    v.styleCount = 0;
    v.styleState = 0;
    v.penWidth = kNotSent;
    v.strokeColor = 0;
    std::memset(v.penTransform, 0, sizeof v.penTransform);
    v.penTransform[0] = v.penTransform[3] = 1.0f;
    // The printer keeps its input window over the page end: the flag stays, so that the next page's
    // first path without a clip sends "IW" (a new device's state starts zeroed).
    // Each page's first string selects its font again.
    v.CurrentFontUniq = 0;
    v.CurrentFontSubstituted = 0;
    v.CurrentHeight = 10 * 256;
}

void SendHpglInit(DeviceState* s)
{
    static const char kInit[] =
        "INWU0PW0,0PW0,1UL1,60,40UL2,12.5,12.5,12.5,12.5,12.5,12.5,12.5,12.5UL3,40,25,10,25UL4,35,15,10,15,10,15LT0,10,"
        "1LTLA1,4,2,1SP1TR0";
    static_assert(sizeof kInit - 1 == 128);
    WriteHpgl(s, kInit, WORD(sizeof kInit - 1));
}

void SendPictureFrame(DeviceState* s)
{
    const DWORD* a = s->paper.area;
    const LONG w = EngMulDiv(LONG(description::PointsToMicrons(a[2] - a[0]) / 100), 720, 254);
    LONG h = EngMulDiv(LONG(description::PointsToMicrons(a[3] - a[1]) / 100), 720, 254);
    // These printers' frame on 11-inch paper must stay inside the page.
    if ((Caps(s) & 0x100) && description::PointsToMicrons(s->paper.height) == 279400) h -= 1;
    WriteEscapePair(s, '*', 'p', 'x', 'Y', 0, 0);
    WriteEscapePair(s, '*', 'c', 'x', 'Y', SHORT(w), SHORT(h));
    WriteEscape(s, '*', 'c', 'T', 0);
    SendHpglScale(s);
}

void SendHpglScale(DeviceState* s)
{
    Send(s, "IP0,0,1016,1016");
    const int r = int(PrintResolution(s));
    HpglPrint(s, "SC0,%d,0,%d;", r, r);  // one user unit a dot
}

LONG HpglHeight(const DeviceState* s)
{
    return LONG(description::PointsToDeviceUnits(s->paper.area[3] - s->paper.area[1], DWORD(PrintResolution(s))));
}

void SetHpglClip(DeviceState* s, const RECTL* rect, bool on)
{
    if (!on || !rect) {
        if (s->inputWindow) Send(s, "IW");
        s->inputWindow = 0;
        return;
    }
    const LONG h = HpglHeight(s);
    HpglPrint(s, "IW%d,%d,%d,%d", int(rect->left), int(h - rect->bottom), int(rect->right), int(h - rect->top));
    s->inputWindow = 1;
}

BOOL SetLineAttributes(DeviceState* s, const LINEATTRS* a)
{
    VectorTextState& v = s->vector;
    if (!(a->fl & LA_GEOMETRIC)) {
        // A cosmetic line is one dot wide: a wider pen the printer still holds from a geometric line
        // goes back to the thinnest.
        if (v.penWidth > (DWORD(1) << 8)) {
            Send(s, "PW0,1");
            v.penWidth = 0;
            return (a->fl & LA_ALTERNATE) ? TRUE : UpdateStyle(s, a);
        }
        v.penWidth = DWORD(a->elWidth.l) << 8;
        return (a->fl & LA_ALTERNATE) ? TRUE : UpdateStyle(s, a);
    }
    if (a->iJoin != v.lineJoin) {
        v.lineJoin = a->iJoin;
        HpglPrint(s, "LA2,%d", a->iJoin == JOIN_ROUND ? 4 : a->iJoin == JOIN_BEVEL ? 5 : 1);
    }
    if (a->iEndCap != v.lineEndCap) {
        v.lineEndCap = a->iEndCap;
        HpglPrint(s, "LA1,%d", a->iEndCap == ENDCAP_ROUND ? 4 : a->iEndCap == ENDCAP_SQUARE ? 2 : 1);
    }
    const FLOATL limit = a->eMiterLimit < 1.0f ? 1.0f : a->eMiterLimit;
    if (limit != v.miterLimit) {
        v.miterLimit = limit;
        char text[24];
        description::FormatString(text, "%f", int(limit * 256.0f));  // a decimal number, as LA3 reads it
        HpglPrint(s, "LA3,%s", text);
    }
    const DWORD w = DWORD(LONG(a->elWidth.e * 256.0f));
    if (w != v.penWidth) {
        v.penWidth = w;
        if (w == 1)
            Send(s, "PW0,1");
        else
            HpglPrint(s, "PW%m,1", int(w >> 8));
    }
    return UpdateStyle(s, a);
}

void RecordPenTransform(DeviceState* s, const LINEATTRS*, XFORMOBJ* xform)
{
    XFORML m{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    if (xform) XFORMOBJ_iGetXform(xform, &m);
    FLOATL* t = s->vector.penTransform;
    t[0] = m.eM11;
    t[1] = m.eM12;
    t[2] = m.eM21;
    t[3] = m.eM22;
    t[4] = m.eDx;
    t[5] = m.eDy;
    const bool identity = m.eM11 == 1.0f && m.eM12 == 0.0f && m.eM21 == 0.0f && m.eM22 == 1.0f;
    if (identity)
        s->vector.vectorFlags &= ~kVectorPenTransform;
    else
        s->vector.vectorFlags |= kVectorPenTransform;
}

void SetStrokeColor(DeviceState* s, ULONG color)
{
    s->vector.strokeColor = color;
    if (!s->InTextOutput) SetGrayFill(s, color, true);
}

void SetGrayFill(DeviceState* s, ULONG color, bool screened)
{
    const ULONG r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
    const ULONG level = (74 * r + 155 * g + 27 * b) >> 8;
    const int percent = int(level * 100 / 255);
    if (color == 1 || percent == 100)
        Send(s, screened ? "SV1,0" : "FT10,0");
    else if (color == 0 || percent == 0)
        Send(s, screened ? "SV" : "FT");
    else
        HpglPrint(s, screened ? "SV130,%d" : "FT130,%d", percent);
}

void BeginPolygon(DeviceState* s)
{
    if (GraphicsMode(s)) Send(s, "PM");
}
void EndPolygon(DeviceState* s) { Send(s, "PM2;"); }
void EdgePolygon(DeviceState* s) { Send(s, "EP;"); }

void FillPolygon(DeviceState* s, ULONG color, FLONG options, bool setColor)
{
    if (setColor) SetGrayFill(s, color, false);
    Send(s, (options & FP_WINDINGMODE) ? "FP1" : "FP");
}

int EncodePeNumber(LONG v, BYTE* out)
{
    unsigned long long e = v < 0 ? 2ull * (0ull - (unsigned long long)(long long)v) + 1 : 2ull * (unsigned long long)v;
    int n = 0;
    while (e >= 64) {
        out[n++] = BYTE(e % 64 + 63);
        e /= 64;
    }
    out[n++] = BYTE(e + 191);
    return n;
}

void EncodePePair(DeviceState* s, LONG x, LONG y)
{
    BYTE b[20];
    int n = EncodePeNumber(x, b);
    n += EncodePeNumber(y, b + n);
    WriteHpgl(s, b, WORD(n));
}

void MoveToAbsolute(DeviceState* s, POINTL p, bool terminate)
{
    Send(s, "PE=<");
    EncodePePair(s, p.x, HpglHeight(s) - p.y);
    if (terminate) Send(s, ";");
}

void EncodePolyline(DeviceState* s, const POINTL* points, ULONG n, bool begin)
{
    if (begin) Send(s, "PE");
    for (ULONG i = 1; i < n; ++i) EncodePePair(s, points[i].x - points[i - 1].x, points[i - 1].y - points[i].y);
    Send(s, ";");
}

void EncodeSegment(DeviceState* s, POINTL p, POINTL q, bool begin)
{
    if (begin) Send(s, "PE");
    EncodePePair(s, q.x - p.x, p.y - q.y);
    Send(s, ";");
}

void EncodeBeziers(DeviceState* s, POINTL start, const POINTL* points, ULONG n)
{
    Send(s, ";PDBR");
    for (ULONG i = 0; i + 3 <= n; i += 3) {
        if (i) Send(s, ",");
        const POINTL* c = points + i;
        HpglPrint(s, "%d,%d,%d,%d,%d,%d", int(c[0].x - start.x), int(start.y - c[0].y), int(c[1].x - start.x),
                  int(start.y - c[1].y), int(c[2].x - start.x), int(start.y - c[2].y));
        start = c[2];
    }
    Send(s, "PU");
}

}  // namespace quorvel::driver::render
