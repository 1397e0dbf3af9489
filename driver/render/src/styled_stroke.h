// A stroke with a styled pen as HP-GL/2 line types: the path's figures are
// read as the engine walks them, each figure's pattern begins where the
// engine's style is at its start (a line type that starts there, the pen
// moved past a gap it starts in), and the style starts again where the
// engine starts it again.
#pragma once

#include "device.h"
#include "linestyle.h"

namespace quorvel::driver::render {

class StyledFigures {
public:
    explicit StyledFigures(DeviceState* s) : s_(s), points_(s), figures_(s) {}

    // Reads the path's figures (each closed when `closeAll`, as a stroke and
    // fill closes them); false when memory runs out.
    bool Read(PATHOBJ* path, bool closeAll);
    // Whether a line type draws the figures as the engine does with this
    // style: no curves, no cosmetic line off the axes, no figure of one point
    // that the engine would draw as a dot.
    bool LineTypeFits(const LineStyle& style, ULONG endCap) const;
    // The figures as lines in the line type; solid again after them.
    void Emit(const LineStyle& style) const;

private:
    struct Vertex {
        POINTFIX p;  // on the page, 28.4
        bool reset;  // the engine starts the style again here
    };
    struct Figure {
        ULONG first, count;
        bool closed;
    };

    bool Add(POINTFIX p, bool reset);
    void EmitFigure(const LineStyle& style, const Figure& f, double* position, bool* sent) const;

    DeviceState* s_;
    DeviceArray<Vertex> points_;
    DeviceArray<Figure> figures_;
    ULONG pointCount_ = 0, figureCount_ = 0;
    bool curves_ = false;
};

}  // namespace quorvel::driver::render
