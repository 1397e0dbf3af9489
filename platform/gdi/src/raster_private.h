// Scan conversion and painting for paths, lines and glyphs: figures of a
// flattened path, the spans of polygons, the rows a clip leaves, and painting
// spans or masks with a brush and the ROP3 of a mix.
#pragma once

#include "objects_private.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace quorvel::gdi::detail {

using Polygon = std::vector<POINTFIX>;
using Interval = std::pair<LONG, LONG>;  // [first, end) pixels of a row

// A union of rectangles sliced at every top and bottom: the slices' edges in
// order, and the merged spans of the rectangles that cover slice [top, bottom).
std::vector<LONG> SliceEdges(const std::vector<RECTL>& rects);
std::vector<Interval> SliceSpans(const std::vector<RECTL>& rects, LONG top, LONG bottom);

// The ROP3 of a mix's foreground ROP2 (R2_BLACK ... R2_WHITE).
unsigned MixToRop3(MIX mix);

// One figure of a path with its curves flattened: the points, whether it is
// closed, and per point whether the line style starts again there.
struct Figure {
    std::vector<POINTFIX> points;
    std::vector<std::uint8_t> resetStyle;
    bool closed = false;
};

// The points after p0 of a cubic Bezier curve as lines within a quarter pixel
// of it, ending with p3. Worked relative to p0, so a moved curve gives the
// moved points.
void FlattenBezier(POINTFIX p0, POINTFIX p1, POINTFIX p2, POINTFIX p3, std::vector<POINTFIX>* out);

// How the engine reads a path's records: PD_BEGINSUBPATH starts a figure at
// its first point, other points continue from the current one (in threes in
// a PD_BEZIERS record, a rest of one or two as lines), PD_CLOSEFIGURE closes
// the figure, PD_ENDSUBPATH ends it.
std::vector<Figure> Figures(const Path& path);
// The same records with their curves as lines (PD_BEZIERS cleared).
std::vector<PathRecord> FlattenedRecords(const Path& path);
// The same records with every figure closed (the record that ends it closes it),
// as the platform's stroke and fill closes open figures before it draws them.
std::vector<PathRecord> ClosedRecords(const std::vector<PathRecord>& records);

// The spans of closed polygons row by row, top to bottom: pixels whose centres
// are inside by the alternate or winding rule, a centre on an edge inside on
// the left and top sides. Only rows and columns of `limit`.
void ScanPolygons(const std::vector<Polygon>& polygons, bool winding, const RECTL& limit,
                  const std::function<void(LONG y, const std::vector<Interval>& spans)>& row);

// The intervals a clip leaves on each row of a limit; cheapest asked in increasing rows.
class ClipRows {
public:
    ClipRows(CLIPOBJ* clip, const RECTL& limit);
    // The rows and columns any interval can have; empty when nothing is left.
    const RECTL& Bounds() const { return bounds_; }
    bool Empty() const { return bounds_.left >= bounds_.right || bounds_.top >= bounds_.bottom; }
    const std::vector<Interval>& Row(LONG y);

private:
    RECTL bounds_{0, 0, 0, 0};
    bool simple_ = true;
    std::vector<RECTL> rects_;  // by top
    size_t nextRect_ = 0;
    std::vector<RECTL> active_;
    std::vector<Interval> row_;
    LONG rowY_ = 0;
    bool rowValid_ = false;
};

// Paints a 1-bpp target with a brush and a ROP3 that reads no source.
class SpanPainter {
public:
    // False (last error set) when the operation needs a brush it cannot draw.
    bool Init(SURFOBJ* target, BRUSHOBJ* brush, const POINTL* brushOrigin, unsigned rop3);
    // Leaves the target as it is.
    bool Nop() const { return rop_ == 0xAA; }
    // Whether every painted pixel gets one value whatever the target holds (a
    // solid brush, or a ROP that reads neither pattern nor target); the word
    // of that value in *word.
    bool Constant(std::uint32_t* word) const;
    // Pixels [x0, x1) of row y, inside the target.
    void Span(LONG y, LONG x0, LONG x1);
    // The pixels of [x0, x1) of row y whose mask bit is 1; mask words (memory
    // order) are aligned to the target's, from word x0 / 32.
    void Mask(LONG y, LONG x0, LONG x1, const std::uint32_t* mask);

private:
    std::uint32_t PatternWord(LONG y) const;
    void PatternRow(LONG y, LONG x0, LONG x1, LONG w0, size_t n);
    SURFOBJ* so_ = nullptr;
    unsigned rop_ = 0xAA;
    bool needP_ = false;
    std::uint32_t solid_ = 0;
    const MonoPattern* pattern_ = nullptr;
    bool constant_ = true;
    POINTL origin_{0, 0};
    void (*op_)(BYTE*, const std::uint32_t*, const std::uint32_t*, std::uint32_t, size_t) = nullptr;
    std::vector<std::uint32_t> pbuf_, tmp_;
};

// Spans of rows into a target through a clip.
class ClippedPainter {
public:
    ClippedPainter(SURFOBJ* target, CLIPOBJ* clip, const RECTL& bounds);
    bool Init(BRUSHOBJ* brush, const POINTL* brushOrigin, MIX mix);
    bool Empty() const { return rows_.Empty() || painter_.Nop(); }
    const RECTL& Bounds() const { return rows_.Bounds(); }
    void Row(LONG y, const std::vector<Interval>& spans);

private:
    SURFOBJ* so_;
    ClipRows rows_;
    SpanPainter painter_;
};

// Fills closed polygons into a target (alternate or winding rule).
BOOL FillPolygons(SURFOBJ* target, const std::vector<Polygon>& polygons, bool winding, CLIPOBJ* clip, BRUSHOBJ* brush,
                  const POINTL* brushOrigin, MIX mix);

// The target's whole area, or FALSE with ERROR_INVALID_PARAMETER when it is
// not a 1-bpp bitmap.
bool TargetArea(SURFOBJ* target, RECTL* area);

}  // namespace quorvel::gdi::detail

namespace quorvel::gdi::detail {

// A geometric line's outline: pieces (segments, joins, caps) each turned the
// same way round, whose union under the winding rule is the line. Pieces
// that miss `limit` (pixels) are left out. False for attributes it cannot
// draw (last error set).
bool WidenPath(const Path& path, const XFORML& xform, const LINEATTRS& attrs, const RECTL& limit,
               std::vector<Polygon>* pieces);

// Whether a line is drawn as a geometric one (a width of at least something).
bool IsGeometric(const LINEATTRS& attrs);

}  // namespace quorvel::gdi::detail
