// HP-GL/2 vector output: the graphics state a device starts each page with,
// the page set-up that places the picture frame over the imageable area, the
// cached pen, line and fill attributes, and the writers of moves, polylines,
// curves and polygons. Coordinates are whole device dots of the page; y is
// flipped onto HP-GL/2's upward axis.
#pragma once

#include "device.h"

namespace quorvel::driver::render {

inline constexpr DWORD kVectorPenTransform = 0x4;  // a pen transform other than identity is recorded
inline constexpr DWORD kVectorHatched = 0x10;      // a hatched fill was sent
inline constexpr DWORD kNotSent = 0xFFFFFFFF;      // a cached pen attribute the page has not sent

// Start values of the cached pen, line and fill attributes.
void ResetVectorState(DeviceState* s);
// The HP-GL/2 initialisation of a job's first page.
void SendHpglInit(DeviceState* s);
// The picture frame and scale of a page.
void SendPictureFrame(DeviceState* s);
void SendHpglScale(DeviceState* s);

// The imageable height in dots: y is flipped against it.
LONG HpglHeight(const DeviceState* s);
// An input window over a page rectangle (dots, right and bottom exclusive), or none.
void SetHpglClip(DeviceState* s, const RECTL* rect, bool on);
// Sends what changed of the line attributes; FALSE when the style copy fails.
BOOL SetLineAttributes(DeviceState* s, const LINEATTRS* attrs);
void RecordPenTransform(DeviceState* s, const LINEATTRS* attrs, XFORMOBJ* xform);
void SetStrokeColor(DeviceState* s, ULONG color);
// Screened (the pen) or fill grey of a colour.
void SetGrayFill(DeviceState* s, ULONG color, bool screened);
void BeginPolygon(DeviceState* s);
void EndPolygon(DeviceState* s);
void EdgePolygon(DeviceState* s);
void FillPolygon(DeviceState* s, ULONG color, FLONG options, bool setColor);

// One encoded number of a PE command; its length (at most 10).
int EncodePeNumber(LONG v, BYTE* out);
// The two numbers of a point of a PE command, as they are (the PE's mode says relative or absolute).
void EncodePePair(DeviceState* s, LONG x, LONG y);
void MoveToAbsolute(DeviceState* s, POINTL p, bool terminate);
// Relative steps from each point to the next.
void EncodePolyline(DeviceState* s, const POINTL* points, ULONG n, bool begin);
void EncodeSegment(DeviceState* s, POINTL p, POINTL q, bool begin);
// Cubic curves from start, each a triple (two control points and the end).
void EncodeBeziers(DeviceState* s, POINTL start, const POINTL* points, ULONG n);

}  // namespace quorvel::driver::render
