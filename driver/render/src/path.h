// Path output in vector mode: the engine's paths as HP-GL/2 polygons and
// polylines, filled with the brush (grey levels, hatches or a monochrome
// pattern as a raster fill).
#pragma once

#include "device.h"

namespace quorvel::driver::render {

BOOL DrvStrokePath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush, POINTL* brushOrigin,
                   LINEATTRS* attrs, MIX mix);
BOOL DrvFillPath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* brushOrigin, MIX mix,
                 FLONG options);
BOOL DrvStrokeAndFillPath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* strokeBrush,
                          LINEATTRS* attrs, BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX fillMix, FLONG options);

// The path's figures into the printer's polygon buffer (fill) or drawn as
// lines (stroke). `drawn`: a polygon the caller should edge was defined.
// FALSE with error 87 for a Bézier record of the wrong count.
BOOL EmitPath(DeviceState* s, PATHOBJ* path, bool stroke, bool* drawn, XFORMOBJ* xform, const LINEATTRS* attrs);
// Fills the polygon the stream defined last with the brush; FALSE without a realised brush.
BOOL FillWithBrush(DeviceState* s, SURFOBJ* so, FLONG options, BRUSHOBJ* brush, const POINTL* brushOrigin, WORD rop4,
                   const RECTL* bounds, int flag, int finish);
WORD MixToRop4(MIX mix);

}  // namespace quorvel::driver::render
