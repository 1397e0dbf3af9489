// PCL parameterised commands (ESC, group, parameter, value, terminator), each
// built on the stack and written with one WriteOutput, and the raster cursor
// kept in the device state so that a position goes out only when it changes.
#pragma once

#include "device.h"

namespace quorvel::driver::render {

inline constexpr BYTE kEsc = 0x1B;

// Decimal text of a 16-bit value; its length. The buffer holds at least 7.
int FormatShortDecimal(SHORT v, char* buffer);

enum EscapeMode : int {
    kEscapeWhole = 0,     // ESC g p v t
    kEscapeOpen = 1,      // ESC g p v and t in lower case: more parameters follow
    kEscapeNext = 2,      // v t: the last parameter of a combined command
    kEscapeNextOpen = 3,  // v and t in lower case
};

BOOL WriteEscape(DeviceState* s, char g, char p, char t, SHORT v);
BOOL WriteEscapeEx(DeviceState* s, char g, char p, char t, SHORT v, int mode);
BOOL WriteRelativeEscape(DeviceState* s, char g, char p, char t, SHORT v);
BOOL WriteEscapePair(DeviceState* s, char g, char p, char sep, char t, SHORT a, SHORT b);
BOOL WriteRasterRow(DeviceState* s, const BYTE* data, SHORT n, int mode);
// The caller leaves two bytes in front of `data`; they are overwritten.
BOOL WriteRasterRowWithHead(DeviceState* s, BYTE* data, SHORT n, BYTE value);

BOOL MoveCursorY(DeviceState* s, SHORT dy, bool relative);
BOOL MoveCursorX(DeviceState* s, SHORT dx, bool relative);
// 0 when nothing had to be written.
BOOL SetCursorX(DeviceState* s, SHORT x);
BOOL SetCursorY(DeviceState* s, SHORT y);
BOOL SetCursorXY(DeviceState* s, SHORT x, SHORT y);
BOOL SetCursorInBand(DeviceState* s, SHORT x, SHORT y);

}  // namespace quorvel::driver::render
