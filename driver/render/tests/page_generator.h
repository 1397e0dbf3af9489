// Random pages for the differential test: from a seed, a page script (platform/gdi/FORMATS.md) of a
// few drawing calls, each with the state it needs (brush, pen, clip, pen transform, brush origin) and
// the places where the printer may draw in its own way (page_compare.h's table), so that a failing
// page can be cut down statement by statement and still mean what it meant.
#pragma once

#include "page_compare.h"
#include "render_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace render_test {

// One drawing call with its state lines before it and the lines that undo that state after it.
struct Statement {
    // The order is the meaning: state, drawing call, undoing. Since a statement takes back its own
    // clip, brush origin and transform, another one can be removed without changing it.
    std::vector<std::string> lines;
    // Left empty, the statement is held to the page's base measure in PageDifferences: dot for dot
    // on a raster page, edges within a dot on a vector page.
    std::vector<Region> regions;  // where the printer may draw it its own way
};

// Lines and regions are gathered anew from the statements on each call, so taking a statement out
// removes its drawing and its allowances together.
struct GeneratedPage {
    std::vector<Statement> statements;

    // The page's lines, "page" first.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out = {"page"};
        for (const Statement& s : statements) out.insert(out.end(), s.lines.begin(), s.lines.end());
        return out;
    }
    std::vector<Region> Regions() const
    {
        // Places may overlap or repeat. PageDifferences keeps the strongest measure for each
        // square, so their order does not matter.
        std::vector<Region> out;
        for (const Statement& s : statements) out.insert(out.end(), s.regions.begin(), s.regions.end());
        return out;
    }
};

// What the pages may hold: the fonts of its text (a printer with device faces gets faces it substitutes).
struct GeneratorSetup {
    // Must hold at least one name while text is on, because Text picks from it. A name goes into
    // the text line just as it stands.
    std::vector<std::string> fonts;
    bool text = true;
    bool bold = true;              // strings with the engine's bold and italic simulations
    bool complexTextClips = true;  // strings under clips of many rectangles
    bool opaqueTextClips = true;   // strings with an opaque box under a clip
};

// Every choice comes from one random sequence, so seed and setup fix the page, given the same
// compiler and standard library: the standard leaves open both how the distribution maps numbers
// and in which order draws within one expression are taken. Adding, dropping or moving a draw
// changes everything generated after it, and old seeds then name other pages.
class PageGenerator {
public:
    PageGenerator(std::uint32_t seed, GeneratorSetup setup) : rng_(seed), setup_(std::move(setup)) {}

    // One to three statements. A further call goes on in the same random sequence, so a second
    // page depends on the first having been made.
    GeneratedPage Page()
    {
        GeneratedPage page;
        const int n = Int(1, 3);
        for (int i = 0; i < n; ++i) page.statements.push_back(One());
        return page;
    }

private:
    // The printable part every fixture printer has at 600 dpi, with room for wide pens.
    static constexpr int kLeft = 150, kTop = 150, kRight = 4600, kBottom = 6100;

    // Both ends are included, and lo must not exceed hi.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // Chance(25) holds for the draws 1 to 25 of 100. It takes one draw whatever the outcome.
    bool Chance(int percent) { return Int(1, 100) <= percent; }
    // The result refers into v. Callers often pass a braced list, a temporary that is gone at the
    // end of the statement, so they must copy the value there. An entry listed twice is twice as
    // likely. v must not be empty.
    template <typename T>
    const T& Pick(const std::vector<T>& v)
    {
        return v[size_t(Int(0, int(v.size()) - 1))];
    }
    static std::string N(double v)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }

    // Right and bottom are excluded, as in Region.
    struct Box {
        int left, top, right, bottom;
    };

    // The size is drawn first so that the position can keep the whole box within the bounds: with
    // w = 1400, x runs from 150 to 3200. maxSide must stay below the 4450 dots between kLeft and
    // kRight.
    Box SomeBox(int minSide, int maxSide)
    {
        const int w = Int(minSide, maxSide), h = Int(minSide, maxSide);
        const int x = Int(kLeft, kRight - w), y = Int(kTop, kBottom - h);
        return {x, y, x + w, y + h};
    }

    // A grown place may pass the page's edge; PageDifferences limits it to the squares the page
    // has.
    static void Add(Statement& s, const Box& b, int grow, Way way)
    {
        s.regions.push_back({b.left - grow, b.top - grow, b.right + grow, b.bottom + grow, way});
    }

    // A brush line, and the way the printer may fill with it.
    std::string Brush(Way* way)
    {
        *way = Way::kSame;
        // Seven equal chances, two of them solid black. Black and the 8 x 8 pattern keep
        // Way::kSame, so they get no place of their own; greys, colours, images and hatches report
        // a way that the caller must turn into a region.
        switch (Int(0, 6)) {
            case 0:
            case 1: return "brush solid 000000";
            case 2:
                *way = Way::kShade;
                return "brush solid " + Pick<std::string>({"808080", "C0C0C0", "404040", "E0E0E0", "202020"});
            case 3:
                *way = Way::kShade;
                return "brush solid " + Pick<std::string>({"FF0000", "00A000", "2040FF", "FFC000", "800080"});
            case 4: {
                *way = Way::kHatch;
                std::string line = "brush hatch " + std::to_string(Int(0, 5)) + " " +
                                   Pick<std::string>({"000000", "000000", "808080", "FF0000", "303030"});
                if (Chance(25)) line += " " + Pick<std::string>({"C0C0C0", "E0E0E0", "808080"});
                return line;
            }
            case 5: {
                std::string line = "brush pattern 8 8";
                // One byte for each of the eight rows, eight pixels to a byte.
                for (int i = 0; i < 8; ++i) {
                    char b[8];
                    std::snprintf(b, sizeof b, " %02X", Int(0, 255));
                    line += b;
                }
                if (Chance(25)) line += " bottom-up";
                return line;
            }
            default:
                *way = Way::kShade;
                return Pick<std::string>(
                    {"brush image tile.pgm", "brush image tile.pgm as 16", "brush image logo.pbm"});
        }
    }

    // A pen: the line-attrs line, and the widest reach of its ink past the path, in dots.
    std::string Pen(int* reach, bool* geometric)
    {
        *geometric = Chance(65);
        std::string line;
        if (!*geometric) {
            *reach = 2;
            line = "line-attrs cosmetic";
            // Returning here keeps "alternate" and "style" from appearing on one line.
            if (Chance(15)) return line + " alternate";
            if (Chance(30)) {
                line += " style " + std::to_string(Int(1, 40)) + "," + std::to_string(Int(1, 40));
                if (Chance(40)) line += " startgap";
            }
            return line;
        }
        const int width = Pick<int>({2, 4, 6, 8, 12, 16, 24, 40});
        line = "line-attrs geometric " + std::to_string(width);
        line += " join " + Pick<std::string>({"round", "bevel", "miter"});
        line += " cap " + Pick<std::string>({"round", "square", "butt"});
        if (Chance(30)) line += " miter-limit " + Pick<std::string>({"1", "2", "4", "10"});
        if (Chance(20)) {
            // Dashes and gaps grow with the pen: the shortest is width + 4, so a 40-dot pen gets
            // 44 to 404. A gap thus keeps 4 dots open even if caps of half a width reach into it
            // from both ends.
            line += " style " + std::to_string(Int(2, 20) * width / 2 + 4) + "," +
                    std::to_string(Int(2, 20) * width / 2 + 4);
            if (Chance(40)) line += " startgap";
        }
        // A miter may reach its limit (10) times the half width; a square cap the half width.
        *reach = width * 6 + 4;
        // For a 40-dot pen the reach is 244, above the 10 * 20 = 200 dots of the longest miter. It
        // is measured before any transform; PathStatement multiplies it by the scale.
        return line;
    }

    // A figure's points; Béziers take three points a segment.
    struct Figure {
        std::string text;
        bool curves = false;
    };

    // Points are drawn anywhere in the box, its right and bottom edges included, so they may lie
    // one dot beyond what Box counts as inside; the 2 dots PathStatement adds to each place cover
    // that. Figures may cross themselves.
    Figure SomeFigure(const Box& b, bool closed, bool curve)
    {
        Figure f;
        const int w = b.right - b.left, h = b.bottom - b.top;
        auto px = [&] { return b.left + Int(0, w); };
        auto py = [&] { return b.top + Int(0, h); };
        // A straight figure fits in one record: 0x3 when open, 0xB when closed.
        const int begin = 0x1 | (closed ? 0x8 : 0) | 0x2;
        if (curve) {
            f.curves = true;
            const int segments = Int(1, 3);
            char flags[8];
            // A curve's start point has a record of its own with flag 0x1, so the record of the
            // curve points drops that flag and adds 0x10: 0x12 when open, 0x1A when closed.
            std::snprintf(flags, sizeof flags, "0x%X", 0x10 | (begin & ~0x1));
            f.text = "0x1 " + std::to_string(px()) + " " + std::to_string(py()) + " / " + flags;
            for (int i = 0; i < segments * 3; ++i) f.text += " " + std::to_string(px()) + " " + std::to_string(py());
            return f;
        }
        int corners = Int(2, 6);
        // Two points enclose no area, so a closed figure gets at least three.
        if (closed) corners = std::max(corners, 3);
        char flags[8];
        std::snprintf(flags, sizeof flags, "0x%X", begin);
        f.text = flags;
        for (int i = 0; i < corners; ++i) f.text += " " + std::to_string(px()) + " " + std::to_string(py());
        return f;
    }

    // A clip line ("" for none) and its undoing.
    std::string Clip(const Box& near)
    {
        // Half of the draws give no clip. The others stay near the box, so they usually cut the
        // drawing instead of missing it.
        switch (Int(0, 5)) {
            case 0: {
                const Box c = Around(near);
                return "clip rect " + std::to_string(c.left) + " " + std::to_string(c.top) + " " +
                       std::to_string(c.right - c.left) + " " + std::to_string(c.bottom - c.top);
            }
            case 1: {
                std::string line = "clip rects";
                for (int i = 0, n = Int(2, 3); i < n; ++i) {
                    const Box c = Around(near);
                    line += " " + std::to_string(c.left) + " " + std::to_string(c.top) + " " +
                            std::to_string(c.right - c.left) + " " + std::to_string(c.bottom - c.top);
                }
                return line;
            }
            case 2: {
                std::string line = "clip polygon";
                // Corners may lie up to 100 dots outside the box, and their random order lets the
                // outline cross itself.
                for (int i = 0, n = Int(3, 6); i < n; ++i)
                    line += " " + std::to_string(Int(near.left - 100, near.right + 100)) + " " +
                            std::to_string(Int(near.top - 100, near.bottom + 100));
                return line;
            }
            default: return "";
        }
    }

    // A rectangle over part of a box.
    Box Around(const Box& b)
    {
        // The near edges fall between a quarter side outside the box and its middle, the far edges
        // between the middle and a quarter side outside. For a 400-dot side at 1000 that is 900 to
        // 1200 and 1200 to 1500; were both 1200, the far edge would move to 1240, as the sides are
        // at least 40 dots before the limit below.
        const int w = b.right - b.left, h = b.bottom - b.top;
        const int x0 = b.left + Int(-w / 4, w / 2), y0 = b.top + Int(-h / 4, h / 2);
        const int x1 = std::max(x0 + 40, b.left + Int(w / 2, w + w / 4)),
                  y1 = std::max(y0 + 40, b.top + Int(h / 2, h + h / 4));
        // Only left and top are limited, to 75. The boxes passed in start at 150 or more, so the
        // far edges stay beyond the limit and the sizes positive.
        return {std::max(kLeft / 2, x0), std::max(kTop / 2, y0), x1, y1};
    }

    // A pen transform and how much it may widen the pen.
    std::string Transform(double* scale)
    {
        *scale = 1;
        // The scale must be at least the matrix's greatest stretch, or ink would leave its place.
        // The turn by 0.6 and 0.8 keeps lengths, hence 1; the skewed matrix stretches by about
        // 1.77, hence 2. Two draws of seven give no transform.
        switch (Int(0, 6)) {
            case 0: *scale = 2; return "xform 2 0 0 2";
            case 1: *scale = 3; return "xform 3 0 0 1";
            case 2: *scale = 2; return "xform 1 0 0 2";
            case 3: return "xform 0.6 0.8 -0.8 0.6";
            case 4: *scale = 2; return "xform 1.2 0.9 -0.5 1.5";
            default: return "";
        }
    }

    Statement One()
    {
        // Of ten draws five are paths, two are text and one each a fill, a blt and a stretch.
        // Without text the range ends at 7, so the kinds before it keep their numbers.
        const int kind = Int(0, setup_.text ? 9 : 7);
        if (kind <= 4) return PathStatement();
        if (kind == 5) return FillRect();
        if (kind == 6) return Blit();
        if (kind == 7) return Stretch();
        return Text();
    }

    // State around a call: clip and brush origin before, undone after.
    void Around(Statement& s, const std::string& clip, const std::string& origin, const std::vector<std::string>& draw)
    {
        // Brush and pen lines are not undone here, and the transform is undone by PathStatement
        // within draw. The clip goes on first and comes off last.
        if (!clip.empty()) s.lines.push_back(clip);
        if (!origin.empty()) s.lines.push_back(origin);
        s.lines.insert(s.lines.end(), draw.begin(), draw.end());
        if (!origin.empty()) s.lines.push_back("brush-origin 0 0");
        if (!clip.empty()) s.lines.push_back("clip none");
    }

    std::string Origin()
    {
        // Offsets of 0 to 7 cover each different position of an 8 x 8 cell.
        return Chance(20) ? "brush-origin " + std::to_string(Int(0, 7)) + " " + std::to_string(Int(0, 7)) : "";
    }

    Statement PathStatement()
    {
        Statement s;
        const Box b = SomeBox(80, 1400);
        const int op = Int(0, 2);  // stroke, fill, strokefill
        std::vector<std::string> draw;
        Way brushWay = Way::kSame;
        if (op) draw.push_back(Brush(&brushWay));
        int reach = 0;
        bool geometric = false;
        double scale = 1;
        std::string xform;
        if (op != 1) {
            draw.push_back(Pen(&reach, &geometric));
            // Only a geometric pen gets a transform, since a cosmetic line's width does not follow
            // it.
            if (geometric) xform = Transform(&scale);
            if (!xform.empty()) draw.push_back(xform);
        }
        std::string line = std::string("path ") + (op == 0 ? "stroke" : op == 1 ? "fill" : "strokefill");
        if (op) line += Chance(50) ? " alternate" : " winding";
        Way penWay = Way::kSame;
        if (op != 1 && Chance(30)) {
            const std::string colour = Pick<std::string>({"000000", "808080", "FF0000", "404040", "0000C0"});
            line += " pen " + colour;
            if (colour != "000000") penWay = Way::kShade;
        }
        // The figures: one to three, closed or open, lines or curves, some crossing themselves.
        bool curves = false;
        const int figures = Chance(70) ? 1 : Int(2, 3);
        for (int i = 0; i < figures; ++i) {
            // A figure that is only filled is always closed; with a stroke, half stay open.
            const Figure f = SomeFigure(b, op == 1 || Chance(50), Chance(35));
            curves = curves || f.curves;
            line += (i ? " / " : " ") + f.text;
        }
        draw.push_back(line);
        if (!xform.empty()) draw.push_back("xform none");
        // A 24-dot pen reaches 148 dots; under a scale of 3 the place grows by 446. A plain fill
        // grows by 2.
        const int grow = int(reach * scale) + 2;
        // The box may be entered up to three times. On a vector page a shade or hatch then
        // outweighs the curve and the whole box is judged by density; on a raster page all of
        // these remain dot for dot.
        if (curves) Add(s, b, grow, Way::kCurve);
        if (op && brushWay != Way::kSame) Add(s, b, grow, brushWay);
        if (penWay != Way::kSame) Add(s, b, grow, penWay);
        Around(s, Clip(b), op ? Origin() : "", draw);
        return s;
    }

    Statement FillRect()
    {
        Statement s;
        const Box b = SomeBox(40, 1200);
        Way way = Way::kSame;
        const std::string brush = Brush(&way);
        std::string line = "fill-rect " + std::to_string(b.left) + " " + std::to_string(b.top) + " " +
                           std::to_string(b.right - b.left) + " " + std::to_string(b.bottom - b.top);
        if (Chance(40))
            line += " " + Pick<std::string>({"0xF0F0", "0x0F0F", "0x5A5A", "0x0000", "0xFFFF", "0x5555", "0xA0A0"});
        // The brush alone decides this, whatever raster operation the line carries. The clip does
        // not shrink the place either.
        if (way != Way::kSame) Add(s, b, 2, way);
        Around(s, Clip(b), Origin(), {brush, line});
        return s;
    }

    Statement Blit()
    {
        Statement s;
        // Only the corner is used; the fixed size keeps it 200 dots short of the right and bottom
        // bounds.
        const Box b = SomeBox(200, 200);
        std::string line = "blt " + std::to_string(b.left) + " " + std::to_string(b.top) + " " +
                           Pick<std::string>({"logo.pbm", "photo.ppm", "tile.pgm", "photo.ppm as 8", "logo.pbm as 4"});
        std::vector<std::string> draw;
        // Half the time a fill lies under the picture, giving the raster operation something to
        // combine with. Only the fill's square gets a place.
        if (Chance(50)) {
            Way way = Way::kSame;
            draw.push_back(Brush(&way));
            draw.push_back("fill-rect " + std::to_string(b.left) + " " + std::to_string(b.top) + " 128 128");
            if (way != Way::kSame) Add(s, {b.left, b.top, b.left + 128, b.top + 128}, 2, way);
        }
        // A quarter are masked, 45 % carry a raster operation and 30 % neither.
        if (Chance(25))
            line += " 0xAACC mask logo.pbm";
        else if (Chance(60))
            line += " " + Pick<std::string>({"0xCCCC", "0x3333", "0x8888", "0xEEEE", "0x6666", "0x5A5A"});
        draw.push_back(line);
        Around(s, Clip({b.left, b.top, b.left + 256, b.top + 256}), "", draw);
        return s;
    }

    Statement Stretch()
    {
        Statement s;
        // Width and height are drawn apart, so the picture's proportions change. No place is
        // added: the page's base measure holds.
        const Box b = SomeBox(60, 1500);
        std::string line = "stretch " + std::to_string(b.left) + " " + std::to_string(b.top) + " " +
                           std::to_string(b.right - b.left) + " " + std::to_string(b.bottom - b.top) + " " +
                           Pick<std::string>({"photo.ppm", "ramp.pgm", "logo.pbm", "tile.pgm"});
        line += " " + Pick<std::string>({"halftone", "blackonwhite", "whiteonblack", "coloroncolor"});
        Around(s, Clip(b), "", {line});
        return s;
    }

    Statement Text()
    {
        Statement s;
        const std::string font = Pick(setup_.fonts);
        const double points = Pick<double>({8, 10, 12, 14, 18, 24, 36});
        const std::string words = Pick<std::string>(
            {"The quick brown fox", "AVAWAY 0123", "Gr\u00F6\u00DFe caf\u00E9", "jumps over the lazy dog", "Wg"});
        // The em in dots at 600 dpi: 12 points give 100, 8 points 66.
        const int em = int(points * 600 / 72);
        // A generous estimate, a full em for each byte of the string.
        const int length = int(words.size()) * em;
        // Long strings at large sizes exceed the page: 23 letters at 36 points count 6900 dots, so
        // the upper limit falls back to kLeft + 1 and x is 150 or 151.
        const int x = Int(kLeft, std::max(kLeft + 1, kRight - length)), y = Int(kTop + em, kBottom - em);
        std::string line =
            "text " + font + " " + N(points) + " " + std::to_string(x) + " " + std::to_string(y) + " \"" + words + "\"";
        int reach = length;
        // Chance comes first so that its draw is taken even with bold off; the rest of the page
        // then stays the same for a given seed.
        if (Chance(15) && setup_.bold) line += " bold";
        if (Chance(15) && setup_.bold) line += " italic";
        if (Chance(15)) {
            line += " transform " + Pick<std::string>({"0 -1 1 0", "1.5 0 0 1", "0.866 -0.5 0.5 0.866", "1 0 0 2"});
            // Doubled because the transforms stretch by at most 2. Being larger than length also
            // marks the string as transformed, which selects the square box around the point
            // below.
            reach = 2 * length;
        }
        if (Chance(20)) {
            line += " opaque " + std::to_string(x - 20) + " " + std::to_string(y - em) + " " +
                    std::to_string(length / 2) + " " + std::to_string(em + 20);
            if (Chance(50)) line += " opaque-color " + Pick<std::string>({"C0C0C0", "FFFF00", "000000"});
        }
        const bool coloured = Chance(15);
        if (coloured) line += " color " + Pick<std::string>({"FF0000", "808080"});
        // Unturned, the string lies in its em above and below the point.
        const Box box = reach > length ? Box{x - reach, y - reach, x + reach, y + reach}
                                       : Box{x - em, y - 2 * em, x + length, y + 2 * em};
        Add(s, box, 4, coloured ? Way::kGlyphColour : Way::kGlyph);
        // On a vector page density outweighs the glyph measure over the whole box. On a raster
        // page the glyph measure stays, as shading there is dot for dot.
        if (Has(line, "opaque-color")) Add(s, box, 4, Way::kShade);
        // Drawn even when the setup then drops it, so these switches do not shift the random
        // sequence.
        const std::string clip = Clip({x, y - em, x + length, y + em});
        // The space after "clip rect" matters: without it "clip rects" would pass as a single
        // rectangle.
        const bool clipped = (setup_.complexTextClips || clip.empty() || clip.rfind("clip rect ", 0) == 0) &&
                             (setup_.opaqueTextClips || !Has(line, " opaque "));
        Around(s, clipped ? clip : "", "", {line});
        return s;
    }

    // Advanced by Int, and so by every helper that draws.
    std::mt19937 rng_;
    GeneratorSetup setup_;
};

}  // namespace render_test
