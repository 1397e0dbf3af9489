// HP-GL/2 between ESC "%#B" and ESC "%#A": mnemonics with their parameters, PE with its flags and
// encoded numbers, labels and comments, and a model of the pen and of the polygon buffer that
// reports the polygon commands met where they do nothing.
#include "decoder_private.h"

#include <quorvel/sim/prnstream/rows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace quorvel::sim::prnstream::detail {

namespace {

constexpr std::uint8_t kDefaultLabelTerminator = 0x03;  // ETX
// A larger fraction in PE is reported and the one in force stays.
constexpr int kMaxFractionBits = 30;

// Any value clamped to this range fits a 32-bit int, so the cast in Whole cannot overflow.
constexpr double kMaxHpglNumber = 1073741823;  // 2^30 - 1, the range HP-GL/2 numbers have

// A parameter as a whole number (numbers are kept within HP-GL/2's range as they are read).
int Whole(double v) { return static_cast<int>(std::clamp(v, -kMaxHpglNumber, kMaxHpglNumber)); }

bool Letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool Space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool NumberStart(std::uint8_t c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// Each vertex is "d" or "u" for the pen on the way there, then x and y. No vertices give an empty
// string, which Pen relies on to tell a bare PU or PD from one with coordinates.
std::string Vertices(const std::vector<HpglVertex>& v)
{
    std::string s;
    for (const HpglVertex& p : v)
        s += std::string(s.empty() ? "" : " ") + (p.penDown ? "d" : "u") + Number(p.x) + "," + Number(p.y);
    return s;
}

std::string Parameters(const std::vector<double>& p)
{
    std::string s;
    for (double v : p) s += (s.empty() ? "" : ",") + Number(v);
    return s;
}

}  // namespace

// Marks HP-GL/2 as open even when nothing is listed, since CloseSegment flushes the pending line
// only for an open segment.
void Decoder::OpenSegment(int mode, std::size_t at)
{
    hpgl_.open = true;
    if (!listing_) return;
    // Segments are counted even when they are not kept. In that case `segment` equals the size of
    // the list, and the code that adds to a segment tests the index against that size first.
    ++out_.segmentCount;
    hpgl_.segment = out_.segments.size();  // past the end when segments are not kept
    if (!opt_.keepListing) return;
    HpglSegment s;
    s.offset = at;
    s.enterMode = mode;
    out_.segments.push_back(std::move(s));
}

// A second call does nothing. The pending line is flushed while the segment still counts as open,
// and this happens whether or not a listing is made.
void Decoder::CloseSegment(std::size_t at)
{
    if (!hpgl_.open) return;
    FlushLine();
    hpgl_.open = false;
    if (!listing_ || hpgl_.segment >= out_.segments.size()) return;
    HpglSegment& s = out_.segments[hpgl_.segment];
    // The end is not allowed to fall before the start, since the length taken on the next line is
    // unsigned and would wrap.
    s.end = std::max(at, s.offset);
    s.bytes = Bytes(s.offset, s.end - s.offset);
}

// Takes the pen to a point and records it as a vertex of the command. A relative move adds to the
// present position: from 100,100 a move of 50,-20 ends at 150,80. The pen keeps the state `down`
// afterwards, which later PA and PR commands use.
void Decoder::Move(HpglCommand& command, double x, double y, bool down, bool relative)
{
    const double tx = relative ? hpgl_.x + x : x, ty = relative ? hpgl_.y + y : y;
    // PlotTo runs while hpgl_ still holds the old position and pen state; they are updated after
    // it.
    PlotTo(tx, ty, down, command.offset);
    hpgl_.x = tx;
    hpgl_.y = ty;
    hpgl_.penDown = down;
    command.vertices.push_back({hpgl_.x, hpgl_.y, down});
    // The count decides at PM2 whether the polygon buffer has something to draw.
    if (hpgl_.polygonMode) ++hpgl_.polygonPoints;
}

// Reads PE as a stream of flags and numbers. A number is a pen, a fraction, an x or a y depending
// on what came before it, and each completed pair is drawn at once through Move. `start` is the
// offset of the mnemonic and `at` that of the first byte after it.
void Decoder::ParsePe(std::size_t start, std::size_t at)
{
    HpglCommand command;
    command.offset = start;
    command.mnemonic = "PE";
    // `nextUp` and `nextAbsolute` last for one pair, so a pair without flags is drawn pen down and
    // relative, whatever PA or PR set. `sevenBit` and the fraction last until this PE ends.
    bool sevenBit = false, nextUp = false, nextAbsolute = false, haveX = false;
    enum { kCoordinate, kPen, kFraction } expect = kCoordinate;
    int fraction = 0;
    long long x = 0;
    std::string flags;
    bool ended = false;
    while (at < end_) {
        const std::uint8_t b = in_[at];
        if (b == ';') {
            ++at;
            ended = true;
            break;
        }
        // The escape is left unread for StepHpgl to handle, and the PE is reported below as not
        // ended.
        if (b == kEsc) break;
        // These five flag bytes are all below 63, where the encoded digits begin, so testing for
        // them first cannot swallow part of a number.
        if (b == ':' || b == '<' || b == '>' || b == '=' || b == '7') {
            // The flag still takes effect and the x read so far is kept, so the next plain number
            // completes the pair.
            if (haveX) ReadFault(at, "PE flag between the coordinates of a pair");
            if (b == ':') expect = kPen;
            if (b == '>') expect = kFraction;
            if (b == '<') nextUp = true;
            if (b == '=') nextAbsolute = true;
            if (b == '7') {
                sevenBit = true;
                flags += " 7-bit";
            }
            ++at;
            continue;
        }
        if (Space(b)) {
            ++at;
            continue;
        }
        long long v = 0;
        std::size_t used = 0;
        if (!DecodePeNumber({in_ + at, end_ - at}, sevenBit, v, used)) {
            // A byte in the digit range that gives no number is taken as the start of a number
            // without its end, and the rest of the data is given up. Another byte is skipped alone
            // and reading goes on. Seven-bit mode has one digit range, eight-bit mode a second one
            // 128 higher.
            const bool digit = sevenBit ? (b >= 63 && b <= 126) : ((b >= 63 && b <= 126) || (b >= 191 && b <= 254));
            ReadFault(at, digit ? "PE number cut" : "unexpected byte " + Hex(Bytes(at, 1)) + " in PE");
            if (digit) {
                at = end_;
                break;
            }
            ++at;
            continue;
        }
        at += used;
        if (expect == kPen) {
            flags += " pen " + std::to_string(v);
            expect = kCoordinate;
        } else if (expect == kFraction) {
            // A bad fraction leaves the earlier one in force, though the listing shows the number
            // as it was sent.
            if (v < 0 || v > kMaxFractionBits) {
                ReadFault(at - used, "PE fraction of " + std::to_string(v) + " bits");
            } else {
                fraction = static_cast<int>(v);
            }
            flags += " fraction " + std::to_string(v) + " bits";
            expect = kCoordinate;
        } else if (!haveX) {
            x = v;
            haveX = true;
        } else {
            // The fraction is the number of binary places in both coordinates: with 3 bits, 20
            // becomes 20 / 8 = 2.5. It is applied when the pair is complete.
            const double scale = std::ldexp(1.0, -fraction);
            Move(command, static_cast<double>(x) * scale, static_cast<double>(v) * scale, !nextUp, !nextAbsolute);
            nextUp = nextAbsolute = false;
            haveX = false;
        }
    }
    // An x without its y is dropped, and the pen stays at the last full pair.
    if (haveX) ReadFault(at, "PE ending after an x coordinate");
    if (!ended) ReadFault(start, "PE not ended by ';'");
    pos_ = at;
    Command c;
    c.offset = start;
    c.size = at - start;
    c.language = Language::Hpgl;
    c.kind = CommandKind::Hpgl;
    c.data = Bytes(start + 2, at - start - 2);
    c.text = "PE  polyline encoded" + flags + ": " + Vertices(command.vertices);
    // Added once the loop is done, so the copy in the segment has all the vertices.
    if (listing_ && hpgl_.open && hpgl_.segment < out_.segments.size())
        out_.segments[hpgl_.segment].commands.push_back(command);
    Emit(std::move(c));
}

// Every mnemonic: how its parameters are written, and what it does to the model of the pen and of
// the polygon buffer (one function a mnemonic, or a group of them that act alike).
struct HpglModel {
    // Reads the parameters from `at` on (leaving `at` after them); returns them as the listing shows them.
    using Reader = std::string (*)(Decoder& d, HpglCommand& c, std::size_t& at);
    using Rule = std::string (*)(Decoder& d, HpglCommand& c);

    // Numbers and quoted text, up to ';' or the next mnemonic.
    static std::string Numbers(Decoder& d, HpglCommand& c, std::size_t& at)
    {
        const std::uint8_t* in = d.in_;
        const std::size_t end = d.end_;
        // Each turn either takes at least one byte or leaves the loop, so it ends on any input.
        // Commas and blanks are both separators, and a run of them counts as one: "10,,20" gives
        // two numbers, not three.
        for (;;) {
            while (at < end && (Space(in[at]) || in[at] == ',')) ++at;
            if (at >= end) break;
            const std::uint8_t b = in[at];
            if (b == ';') {
                ++at;
                break;
            }
            if (b == '"') {
                at = QuotedText(d, c, at);
                continue;
            }
            if (NumberStart(b)) {
                at = NumberAt(d, c, at);
                continue;
            }
            // The letter or escape is not taken, so StepHpgl starts the next command there. This
            // is how commands without a ';' between them are told apart.
            if (Letter(b) || b == kEsc) break;
            d.ReadFault(at, "unexpected byte " + Hex(d.Bytes(at, 1)) + " in HP-GL/2 parameters");
            ++at;
        }
        // The numbers are listed first and the quoted text after them, whatever order they came
        // in.
        std::string written = Parameters(c.parameters);
        if (!c.label.empty()) written += (written.empty() ? "" : ",") + Quote(c.label);
        return written;
    }

    // The text between the quotes at `at` added to the label; returns the byte after it.
    static std::size_t QuotedText(Decoder& d, HpglCommand& c, std::size_t at)
    {
        const std::size_t q = at + 1;
        std::size_t e = q;
        while (e < d.end_ && d.in_[e] != '"' && d.in_[e] != kEsc) ++e;
        // Several quoted texts in one command are joined into one label with nothing between them.
        c.label += d.Bytes(q, e - q);
        if (e < d.end_ && d.in_[e] == '"') return e + 1;
        d.ReadFault(at, "quoted text not ended");
        // Stops on the escape or at the end of the data without taking it, so an open quote cannot
        // hide the way out of HP-GL/2.
        return e;
    }

    // The number at `at` added to the parameters (within HP-GL/2's range); returns the byte after it.
    static std::size_t NumberAt(Decoder& d, HpglCommand& c, std::size_t at)
    {
        // A sign counts only at the front of a number, so "10-5" is read as 10 and then -5.
        std::size_t e = at;
        if (d.in_[e] == '+' || d.in_[e] == '-') ++e;
        while (e < d.end_ && ((d.in_[e] >= '0' && d.in_[e] <= '9') || d.in_[e] == '.')) ++e;
        const std::string text = d.Bytes(at, e - at);
        char* stop = nullptr;
        const double v = CNumber(text.c_str(), &stop);
        // A run of digits and points that CNumber does not read to its end, such as "1.2.3", or a
        // sign standing alone, is reported.
        if (stop != text.c_str() + text.size() || !std::isfinite(v)) d.ReadFault(at, "malformed HP-GL/2 number");
        if (std::fabs(v) > kMaxHpglNumber) d.ReadFault(at, "HP-GL/2 number out of range");
        // A value is added even after a fault, 0 when it is not finite, so the parameters after it
        // keep their positions.
        c.parameters.push_back(std::isfinite(v) ? std::clamp(v, -kMaxHpglNumber, kMaxHpglNumber) : 0);
        return e;
    }

    // LB: the text up to the label terminator.
    static std::string LabelText(Decoder& d, HpglCommand& c, std::size_t& at)
    {
        // Everything up to the terminator is text, including ';' and letters that would otherwise
        // start a command. The terminator is the one DT set last, and an escape ends the label as
        // well.
        const std::size_t textAt = at;
        while (at < d.end_ && d.in_[at] != d.hpgl_.labelTerminator && d.in_[at] != kEsc) ++at;
        c.label = d.Bytes(textAt, at - textAt);
        if (at < d.end_ && d.in_[at] == d.hpgl_.labelTerminator) {
            // The terminator is taken but is not part of the label.
            ++at;
        } else {
            d.ReadFault(c.offset, "label not ended by its terminator");
        }
        return Quote(c.label);
    }

    // DT: the label terminator (a byte of its own, else the default), then its mode.
    static std::string Terminator(Decoder& d, HpglCommand& c, std::size_t& at)
    {
        // The byte right after "DT" is the terminator, even a blank or a letter, because no
        // separators are skipped first. With "DT*,1;" later labels end at '*'. With "DT;" the
        // default comes back.
        if (at < d.end_ && d.in_[at] != ';' && d.in_[at] != kEsc) {
            d.hpgl_.labelTerminator = d.in_[at];
            c.label = d.Bytes(at, 1);
            ++at;
        } else {
            d.hpgl_.labelTerminator = kDefaultLabelTerminator;
        }
        while (at < d.end_ && (d.in_[at] == ',' || (d.in_[at] >= '0' && d.in_[at] <= '9'))) ++at;
        if (at < d.end_ && d.in_[at] == ';') ++at;
        return Quote(c.label);
    }

    // SM: one byte, the symbol, or none.
    static std::string Symbol(Decoder& d, HpglCommand& c, std::size_t& at)
    {
        // The symbol is taken unread, so a letter here is not mistaken for the start of a
        // mnemonic: "SMA" has the symbol A.
        if (at < d.end_ && d.in_[at] != ';' && d.in_[at] != kEsc) c.label = d.Bytes(at++, 1);
        if (at < d.end_ && d.in_[at] == ';') ++at;
        return Quote(c.label);
    }

    // The rules. A command's coordinate pairs as moves; the vertices as listed.
    static std::string Pairs(Decoder& d, HpglCommand& c, bool down, bool relative)
    {
        const std::vector<double>& p = c.parameters;
        // Stops before a lone last number, which is reported below and moves nothing: five numbers
        // make two moves.
        for (std::size_t i = 0; i + 1 < p.size(); i += 2) d.Move(c, p[i], p[i + 1], down, relative);
        if (p.size() % 2) d.ReadFault(c.offset, c.mnemonic + " with an odd number of coordinates");
        return Vertices(c.vertices);
    }

    static std::string Initialise(Decoder& d, HpglCommand&)
    {
        // The pending line is drawn first, since the reset below wipes the state it belongs to.
        d.FlushLine();
        const std::size_t segment = d.hpgl_.segment;
        const bool open = d.hpgl_.open;
        d.hpgl_ = HpglState{};
        // The segment index and the open flag describe the listing and not the plotter. Without
        // them the commands after IN would no longer be recorded, and CloseSegment would return at
        // once.
        d.hpgl_.segment = segment;
        d.hpgl_.open = open;
        return "initialise";
    }

    // A smaller reset than Initialise: the modes, line attributes and patterns go back, while the
    // pen's position, its up or down state, the pen number and width, P1 and P2 and the polygon
    // buffer are left alone.
    static std::string Defaults(Decoder& d, HpglCommand&)
    {
        HpglState& h = d.hpgl_;
        h.relative = false;
        h.labelTerminator = kDefaultLabelTerminator;
        h.scaling = false;
        h.window = false;
        h.fillType = 1;
        h.screen = 0;
        h.transparent = true;
        h.cap = h.join = 1;
        h.miterLimit = 5;
        h.anchorCorner = Point{};
        h.patterns.clear();
        h.lineType.reset();
        h.savedLineType.reset();
        h.patternLength = 4;
        h.patternMode = 0;
        h.userPatterns.clear();
        h.residue = 0;
        return "defaults";
    }

    static std::string PlotAbsolute(Decoder& d, HpglCommand& c)
    {
        // The mode outlasts the command and is what later PU and PD read. A PA without coordinates
        // changes just the mode; with them it draws or not as the pen already stands.
        d.hpgl_.relative = false;
        return Pairs(d, c, d.hpgl_.penDown, false);
    }

    static std::string PlotRelative(Decoder& d, HpglCommand& c)
    {
        d.hpgl_.relative = true;
        return Pairs(d, c, d.hpgl_.penDown, true);
    }

    static std::string Pen(Decoder& d, HpglCommand& c)
    {
        const bool down = c.mnemonic == "PD";
        // PU counts as a pen move in the table, so StepHpgl does not flush for it. Lifting the pen
        // ends the line, hence the flush here.
        if (!down) d.FlushLine();
        // Set before the pairs are read, so a PU or PD without coordinates changes the pen too.
        d.hpgl_.penDown = down;
        // The coordinates are absolute or relative as the last PA or PR set it.
        const std::string v = Pairs(d, c, down, d.hpgl_.relative);
        return v.empty() ? (down ? "pen down" : "pen up") : v;
    }

    static std::string PolygonMode(Decoder& d, HpglCommand& c)
    {
        HpglState& h = d.hpgl_;
        // PM without a number acts as PM0.
        const int mode = c.parameters.empty() ? 0 : Whole(c.parameters[0]);
        if (mode == 0) {
            if (h.polygonMode) {
                d.ReadFault(c.offset, "PM0 in polygon mode does nothing");
                return "polygon mode again (does nothing)";
            }
            // Entering polygon mode throws the old buffer away, rings and point count alike. The
            // ring started here takes the first sub-polygon.
            h.polygonMode = true;
            h.polygonPoints = 0;
            h.bufferFilled = false;
            h.rings.clear();
            h.ringDown.clear();
            d.StartRing();
            return "polygon mode";
        }
        if (mode == 1 || mode == 2) {
            if (!h.polygonMode) {
                d.ReadFault(c.offset, "PM" + std::to_string(mode) + " outside polygon mode does nothing");
                return "outside polygon mode (does nothing)";
            }
            // PM1 begins a new ring and stays in polygon mode, so the points that follow belong to
            // the next sub-polygon.
            if (mode == 1) {
                d.StartRing();
                return "close the sub-polygon";
            }
            h.polygonMode = false;
            // A polygon to which no points were added leaves the buffer empty, and EP or FP after
            // it is reported. With PM0, a PD of three pairs and PM2 the count is 3 and both can
            // draw.
            h.bufferFilled = h.polygonPoints > 0;
            return "polygon closed, " + std::to_string(h.polygonPoints) + " points";
        }
        d.ReadFault(c.offset, "unknown PM mode");
        return "";
    }

    // EP and FP: the polygon buffer drawn, when there is one to draw.
    static std::string DrawPolygon(Decoder& d, HpglCommand& c)
    {
        const std::string& m = c.mnemonic;
        const char* what = m == "EP" ? "edge" : "fill";
        if (d.hpgl_.polygonMode) {
            d.ReadFault(c.offset, m + " in polygon mode does nothing");
            return std::string(what) + " in polygon mode (does nothing)";
        }
        if (!d.hpgl_.bufferFilled) {
            d.ReadFault(c.offset, m + " with an empty polygon buffer does nothing");
            return std::string(what) + " of an empty polygon buffer (does nothing)";
        }
        // Drawing does not mark the buffer empty, so an FP can be followed by an EP on the same
        // polygon. Just FP reads its parameter, and only the value 1 selects the non-zero rule.
        const std::vector<double>& p = c.parameters;
        const bool nonZero = m == "FP" && !p.empty() && p[0] == 1;
        if (m == "FP") {
            d.FillPolygonBuffer(nonZero, c.offset);
        } else {
            d.EdgePolygonBuffer(c.offset);
        }
        return std::string(what) + " the polygon" + (nonZero ? " (non-zero winding)" : "");
    }

    // Rectangles and wedges fill the buffer outside polygon mode, add points in it.
    static std::string Shape(Decoder& d, HpglCommand&)
    {
        // Outside polygon mode the buffer counts as filled, so an EP after a rectangle is not
        // reported as empty. Inside it the 4 is added to the tally, so PM2 finds something there.
        if (!d.hpgl_.polygonMode) d.hpgl_.bufferFilled = true;
        if (d.hpgl_.polygonMode) d.hpgl_.polygonPoints += 4;
        return "";
    }

    // Circles, arcs and relative triangles add points in polygon mode.
    static std::string Arc(Decoder& d, HpglCommand&)
    {
        // Outside polygon mode these commands leave the model as it is.
        if (d.hpgl_.polygonMode) d.hpgl_.polygonPoints += 4;
        return "";
    }

    static std::string Bezier(Decoder& d, HpglCommand& c)
    {
        // Each curve takes six numbers: two control points and an end point. The start is wherever
        // the pen is, so the curves of one command join end to end.
        const std::vector<double>& p = c.parameters;
        const bool relative = c.mnemonic == "BR";
        for (std::size_t i = 0; i + 5 < p.size(); i += 6) {
            // The curve drawn in short segments, the end listed as the pen's vertex.
            const double x0 = d.hpgl_.x, y0 = d.hpgl_.y;
            // With BR all three points are measured from the start of the curve, not from one
            // another. From 100,100 the numbers 0,50,50,100,100,100 give controls 100,150 and
            // 150,200 and the end 200,200.
            const double o[2] = {relative ? x0 : 0, relative ? y0 : 0};
            const double px[4] = {x0, o[0] + p[i], o[0] + p[i + 2], o[0] + p[i + 4]};
            const double py[4] = {y0, o[1] + p[i + 1], o[1] + p[i + 3], o[1] + p[i + 5]};
            const Point a = d.UserToPage(px[0], py[0]), b = d.UserToPage(px[3], py[3]);
            const Point q1 = d.UserToPage(px[1], py[1]), q2 = d.UserToPage(px[2], py[2]);
            // The length of the path through the control points is measured after UserToPage, so
            // the number of segments follows the size on the page and not the user's scale. The
            // curve itself is no longer than this path.
            const double length = std::hypot(q1.x - a.x, q1.y - a.y) + std::hypot(q2.x - q1.x, q2.y - q1.y) +
                                  std::hypot(b.x - q2.x, b.y - q2.y);
            // One segment for about 8 units of length, kept between 1 and 256: a length of 400
            // gives 50, below 16 gives 1, from 2048 on gives 256.
            const int n = std::clamp(static_cast<int>(length / 8), 1, 256);
            // The points strictly between start and end go through PlotTo alone, so they are
            // neither listed as vertices nor counted as polygon points. The end comes from Move
            // below.
            for (int k = 1; k < n; ++k) {
                const double t = double(k) / n, u = 1 - t;
                const double x = u * u * u * px[0] + 3 * u * u * t * px[1] + 3 * u * t * t * px[2] + t * t * t * px[3];
                const double y = u * u * u * py[0] + 3 * u * u * t * py[1] + 3 * u * t * t * py[2] + t * t * t * py[3];
                d.PlotTo(x, y, d.hpgl_.penDown, c.offset);
                d.hpgl_.x = x;
                d.hpgl_.y = y;
            }
            // Move adds a relative end point to the pen's position, so the start must be back in
            // place first. From the last in-between point, BR would end too far along.
            d.hpgl_.x = x0;
            d.hpgl_.y = y0;
            d.Move(c, p[i + 4], p[i + 5], d.hpgl_.penDown, relative);
        }
        // The leftover numbers are reported and not drawn.
        if (p.size() % 6) d.ReadFault(c.offset, c.mnemonic + " with a partial curve");
        return Vertices(c.vertices);
    }

    static std::string RasterFillDefinition(Decoder& d, HpglCommand& c)
    {
        const std::vector<double>& p = c.parameters;
        // RF without parameters forgets the definitions, so a later FT11 is reported until the
        // fill is defined again.
        if (p.empty()) {
            d.hpgl_.fills.clear();
            d.hpgl_.patterns.clear();
            return "default raster fills";
        }
        RasterFill fill;
        fill.index = Whole(p[0]);
        if (p.size() >= 3) {
            fill.width = Whole(p[1]);
            fill.height = Whole(p[2]);
            for (std::size_t i = 3; i < p.size(); ++i) fill.pens.push_back(Whole(p[i]));
            // Multiplied as long long, since two sides of up to 2^30 - 1 would overflow an int.
            // "RF1,2,2,1,0,0,1" wants 2 x 2 = 4 pixels and has 4.
            const long long want = static_cast<long long>(fill.width) * fill.height;
            if (fill.width <= 0 || fill.height <= 0 || want != static_cast<long long>(fill.pens.size()))
                d.ReadFault(c.offset, "RF " + std::to_string(fill.width) + "x" + std::to_string(fill.height) +
                                          " with " + std::to_string(fill.pens.size()) + " pixels");
        }
        std::vector<int>& fills = d.hpgl_.fills;
        // The index is held once however often the fill is defined again; FT11 looks it up here.
        if (std::find(fills.begin(), fills.end(), fill.index) == fills.end()) fills.push_back(fill.index);
        if (fill.width > 0 && fill.height > 0 &&
            static_cast<long long>(fill.width) * fill.height == static_cast<long long>(fill.pens.size())) {
            RasterPattern& pattern = d.hpgl_.patterns[fill.index];
            pattern.width = fill.width;
            pattern.height = fill.height;
            pattern.pens.clear();
            // The pattern keeps just ink or no ink: pens 1,0,0,1 become on, off, off, on. The pen
            // numbers themselves stay in the listing's copy.
            for (int pen : fill.pens) pattern.pens.push_back(pen != 0);
        } else {
            // A definition without matching pixels also removes an earlier pattern of that index,
            // so the old one is not drawn in its place.
            d.hpgl_.patterns.erase(fill.index);
        }
        // Put into words before `fill` is moved into the segment below.
        const std::string detail = "raster fill " + std::to_string(fill.index) + ": " + std::to_string(fill.width) +
                                   "x" + std::to_string(fill.height) + ", " + std::to_string(fill.pens.size()) +
                                   " pixels";
        if (d.listing_ && d.hpgl_.open && d.hpgl_.segment < d.out_.segments.size())
            d.out_.segments[d.hpgl_.segment].fills.push_back(std::move(fill));
        return detail;
    }

    // The n-th parameter as listed, or `absent`.
    static std::string Arg(const std::vector<double>& p, std::size_t n, const char* absent)
    {
        // Shows the parameter as it was written, before any clamping, so the listing can differ
        // from the value the model holds.
        return p.size() > n ? Number(p[n]) : absent;
    }

    static std::string FillType(Decoder& d, HpglCommand& c)
    {
        const std::vector<double>& p = c.parameters;
        // FT without parameters is the solid fill.
        const int type = p.empty() ? 1 : Whole(p[0]);
        HpglState& h = d.hpgl_;
        h.fillType = type;
        // Spacing and angle are stored just for the two hatched types, so choosing another type in
        // between does not lose them. A spacing left out is stored as 0 and listed as "default".
        if (type == 3 || type == 4) {
            h.fillSpacing = p.size() > 1 ? p[1] : 0;
            h.fillAngle = p.size() > 2 ? p[2] : 0;
        }
        if (type == 10 || type == 130)
            h.fillLevel = p.size() > 1 ? std::clamp(p[1], 0.0, 100.0) : (type == 10 ? 0 : 100);
        // Stored before the check below, so the index takes effect even when the fill is reported
        // as not defined.
        if (type == 11) h.fillIndex = p.size() > 1 ? Whole(p[1]) : 1;
        switch (type) {
            case 1:
            case 2: return "solid fill";
            case 3: return "hatched fill, spacing " + Arg(p, 1, "default") + ", angle " + Arg(p, 2, "0");
            case 4: return "cross-hatched fill, spacing " + Arg(p, 1, "default") + ", angle " + Arg(p, 2, "0");
            case 10: return "shaded fill " + Arg(p, 1, "default") + "%";
            case 11: {
                const int index = p.size() > 1 ? Whole(p[1]) : 1;
                const std::vector<int>& fills = d.hpgl_.fills;
                if (std::find(fills.begin(), fills.end(), index) == fills.end())
                    d.ReadFault(c.offset, "FT11 with raster fill " + std::to_string(index) + " not defined");
                return "raster fill " + std::to_string(index);
            }
            case 21: return "PCL pattern fill";
            case 22: return "PCL user pattern fill";
            case 130: return "maker's grey fill " + Arg(p, 1, "?") + "%";
            default: return "fill type " + std::to_string(type);
        }
    }

    static std::string ScreenedVectors(Decoder& d, HpglCommand& c)
    {
        const std::vector<double>& p = c.parameters;
        const int type = p.empty() ? 0 : Whole(p[0]);
        d.hpgl_.screen = type;
        // The level left out is 50 for type 1 and 100 for the rest; one that is given is kept
        // between 0 and 100.
        d.hpgl_.screenLevel = p.size() > 1 ? std::clamp(p[1], 0.0, 100.0) : (type == 1 ? 50 : 100);
        switch (type) {
            case 0: return "solid lines";
            case 1: return "shaded lines " + Arg(p, 1, "default") + "%";
            case 2: return "hatched lines";
            case 21:
            case 22: return "PCL pattern lines";
            case 130: return "maker's grey lines " + Arg(p, 1, "?") + "%";
            default: return "screen type " + std::to_string(type);
        }
    }

    // One kind and value of LA, or empty (with a fault) for an unknown kind.
    static std::string LineAttribute(Decoder& d, std::size_t at, int kind, double value)
    {
        // Slot 0 of both tables is the text for a value out of range, which lets the values from 1
        // up serve as the index.
        static constexpr const char* kEnds[] = {"?", "butt", "square", "triangular", "round"};
        static constexpr const char* kJoins[] = {"?",       "mitered", "mitered/beveled", "triangular", "round",
                                                 "beveled", "none"};
        const int v = Whole(value);
        // An end or join out of range leaves the present one in force and is listed as "?", so
        // "LA1,9" gives "ends ?" and changes nothing.
        if (kind == 1 && v >= 1 && v <= 4) d.hpgl_.cap = v;
        if (kind == 2 && v >= 1 && v <= 6) d.hpgl_.join = v;
        // The model does not go below a limit of 1, while the listing shows the number as sent.
        if (kind == 3) d.hpgl_.miterLimit = std::max(1.0, value);
        auto pick = [v](const auto& names) {
            return v >= 1 && v < static_cast<int>(std::size(names)) ? names[v] : names[0];
        };
        if (kind == 1) return std::string("ends ") + pick(kEnds);
        if (kind == 2) return std::string("joins ") + pick(kJoins);
        if (kind == 3) return "miter limit " + Number(value);
        d.ReadFault(at, "unknown LA kind " + std::to_string(kind));
        return "";
    }

    static std::string LineAttributes(Decoder& d, HpglCommand& c)
    {
        const std::vector<double>& p = c.parameters;
        if (p.empty()) {
            // The same three values that Defaults sets; the two places have to agree.
            d.hpgl_.cap = d.hpgl_.join = 1;
            d.hpgl_.miterLimit = 5;
            return "default line attributes";
        }
        std::string s;
        // The numbers are read as pairs of kind and value: "LA1,4,2,4" gives "ends round, joins
        // round". A kind without a value is reported below and ignored.
        for (std::size_t i = 0; i + 1 < p.size(); i += 2) {
            const std::string one = LineAttribute(d, c.offset, Whole(p[i]), p[i + 1]);
            if (!one.empty()) s += (s.empty() ? "" : ", ") + one;
        }
        if (p.size() % 2) d.ReadFault(c.offset, "LA with a kind and no value");
        return s;
    }

    static std::string PenWidth(Decoder& d, HpglCommand& c)
    {
        // PW without parameters gives 0.1 or 0.35 by the unit in force, the same values as
        // WidthUnit sets, and a negative width becomes 0. With pen 1 selected, "PW0.5,2" is listed
        // but leaves penWidth alone.
        const std::vector<double>& p = c.parameters;
        // A width for another pen than the selected one is that pen's.
        if (p.size() < 2 || Whole(p[1]) == d.hpgl_.pen)
            d.hpgl_.penWidth = p.empty() ? (d.hpgl_.relativeWidth ? 0.1 : 0.35) : std::max(0.0, p[0]);
        return "pen width " + Arg(p, 0, "default") + (p.size() > 1 ? ", pen " + Number(p[1]) : "");
    }

    // LT: a line type with its pattern length and mode (those left out keep their values), solid
    // (the type kept for LT99), or the kept one back. Each starts its pattern afresh.
    static std::string LineType(Decoder& d, HpglCommand& c)
    {
        const std::vector<double>& p = c.parameters;
        HpglState& h = d.hpgl_;
        h.residue = 0;
        if (p.empty()) {
            // Saved only when a type is in force, so a second LT in a row does not wipe what LT99
            // would bring back.
            if (h.lineType) h.savedLineType = h.lineType;
            h.lineType.reset();
            return "solid line";
        }
        const int type = Whole(p[0]);
        if (type == 99) {
            // LT99 acts only when the line is solid and a type was saved. After "LT2,6", "LT" and
            // "LT99" the type is 2 again, still with length 6, because a bare LT does not touch
            // the length.
            if (!h.lineType && h.savedLineType) h.lineType = h.savedLineType;
            return "line type " + (h.lineType ? std::to_string(*h.lineType) : std::string("solid")) + " again";
        }
        if (type < -8 || type > 8) {
            d.ReadFault(c.offset, "unknown line type " + std::to_string(type));
            return "unknown line type (does nothing)";
        }
        // A length of zero or less is reported and the earlier one stays; the new line type is
        // still taken.
        if (p.size() > 1) {
            if (p[1] > 0) {
                h.patternLength = p[1];
            } else {
                d.ReadFault(c.offset, "LT pattern length of " + Number(p[1]));
            }
        }
        if (p.size() > 2) h.patternMode = p[2] != 0 ? 1 : 0;
        h.lineType = type;
        return "line type " + Number(p[0]) + (p.size() > 1 ? ", pattern length " + Number(p[1]) : "") +
               (p.size() > 2 ? ", mode " + Number(p[2]) : "");
    }

    // UL: the pattern of a line type (gaps in per cent of its length, pen down first), or the
    // printer's own back (of one type, or of all).
    static std::string UserLineType(Decoder& d, HpglCommand& c)
    {
        const std::vector<double>& p = c.parameters;
        HpglState& h = d.hpgl_;
        h.residue = 0;
        if (p.empty()) {
            h.userPatterns.clear();
            return "default line patterns";
        }
        // The sign is dropped, so -2 and 2 name the same pattern.
        const int index = std::abs(Whole(p[0]));
        if (index < 1 || index > 8) {
            d.ReadFault(c.offset, "UL for line type " + Number(p[0]));
            return "unknown line type (does nothing)";
        }
        if (p.size() == 1) {
            h.userPatterns.erase(index);
            return "line pattern " + std::to_string(index) + " as the printer's";
        }
        std::vector<double> gaps(p.begin() + 1, p.end());
        double sum = 0;
        // A pattern needs at most 20 gaps, none negative, and a sum above zero. "UL1,0,0" fails
        // because a pattern of no length could not be stepped along. The sum need not be 100, and
        // the gaps are stored as sent.
        bool valid = gaps.size() <= 20;
        for (double g : gaps) {
            valid = valid && g >= 0;
            sum += g;
        }
        if (!valid || !(sum > 0)) {
            d.ReadFault(c.offset, "UL with gaps that make no pattern");
            return "no pattern (does nothing)";
        }
        h.userPatterns[index] = std::move(gaps);
        return "line pattern " + std::to_string(index);
    }

    static std::string InputWindow(Decoder& d, HpglCommand& c)
    {
        // Turned off first, so an IW with the wrong number of corners leaves no window rather than
        // the old one.
        d.hpgl_.window = false;
        if (c.parameters.empty()) return "window off";
        if (c.parameters.size() != 4) {
            d.ReadFault(c.offset, "IW without four corners");
        } else {
            d.hpgl_.window = true;
            std::copy(c.parameters.begin(), c.parameters.end(), d.hpgl_.windowCorners);
        }
        return "window " + Parameters(c.parameters);
    }

    static std::string SelectPen(Decoder& d, HpglCommand& c)
    {
        // SP without a number selects pen 0. The choice also decides whether a PW with a pen
        // number changes the width in force.
        d.hpgl_.pen = c.parameters.empty() ? 0 : Whole(c.parameters[0]);
        return "pen " + Arg(c.parameters, 0, "0");
    }

    static std::string InputPoints(Decoder& d, HpglCommand& c)
    {
        const std::vector<double>& p = c.parameters;
        HpglState& h = d.hpgl_;
        // IP without numbers goes back to the default points, which are worked out when they are
        // needed.
        if (p.empty()) {
            h.pointsSet = false;
            return "";
        }
        // The old points are read before P1 is overwritten, because the shift below needs both.
        // With P1 at 0,0 and P2 at 4000,3000, "IP100,200" moves P2 to 4100,3200.
        const Point p2 = h.pointsSet ? h.p2 : d.DefaultP2(), p1 = h.pointsSet ? h.p1 : Point{0, 0};
        h.p1 = {p[0], p.size() > 1 ? p[1] : 0};
        // P2 keeps its distance from P1 when only P1 is given.
        h.p2 = p.size() >= 4 ? Point{p[2], p[3]} : Point{h.p1.x + p2.x - p1.x, h.p1.y + p2.y - p1.y};
        h.pointsSet = true;
        if (p.size() != 2 && p.size() != 4) d.ReadFault(c.offset, "IP without two or four numbers");
        return "";
    }

    static std::string Scale(Decoder& d, HpglCommand& c)
    {
        const std::vector<double>& p = c.parameters;
        HpglState& h = d.hpgl_;
        // SC without parameters turns scaling off, while one with too few numbers is reported and
        // leaves the scaling as it was.
        if (p.empty()) {
            h.scaling = false;
            return "";
        }
        if (p.size() < 4) {
            d.ReadFault(c.offset, "SC without four numbers");
            return "";
        }
        h.scaling = true;
        // The fifth number is the type, 0 when left out; numbers after it are not used.
        h.scaleType = p.size() > 4 ? Whole(p[4]) : 0;
        std::copy(p.begin(), p.begin() + 4, h.scale);
        return "";
    }

    static std::string Transparency(Decoder& d, HpglCommand& c)
    {
        // TR alone and TR with any number but 0 turn transparency on, and TR0 turns it off.
        d.hpgl_.transparent = c.parameters.empty() || c.parameters[0] != 0;
        return "";
    }

    static std::string WidthUnit(Decoder& d, HpglCommand& c)
    {
        d.hpgl_.relativeWidth = !c.parameters.empty() && c.parameters[0] != 0;
        // WU replaces the width every time, even when the unit stays the same, so a PW has to come
        // after it to count.
        d.hpgl_.penWidth = d.hpgl_.relativeWidth ? 0.1 : 0.35;
        return "";
    }

    static std::string AnchorCorner(Decoder& d, HpglCommand& c)
    {
        const std::vector<double>& p = c.parameters;
        // Fewer than two numbers put the corner back where Defaults puts it.
        d.hpgl_.anchorCorner = p.size() >= 2 ? Point{p[0], p[1]} : Point{};
        return "";
    }
    // The text was already taken by the reader, LabelText for LB, and is listed from there. The
    // rule just names the command and does not move the pen.
    static std::string Label(Decoder&, HpglCommand&) { return "label"; }
    static std::string Comment(Decoder&, HpglCommand&) { return "comment"; }

    struct Row {
        std::string_view mnemonic;
        Reader read;  // null for PE, whose encoded numbers are read and acted on as they come
        Rule rule;    // null: listed only
        bool moves;   // a pen move: the line being drawn goes on (any other command ends it)
    };

    // A new command is added as one row here. Set its last field to true only when the line being
    // drawn should run on through it. Find stops at the first match, so a mnemonic must not appear
    // twice, but the order of the rows does not matter.
    static constexpr Row kRows[] = {
        {"AA", Numbers, Arc, false},          {"AC", Numbers, AnchorCorner, false},
        {"AD", Numbers, nullptr, false},      {"AR", Numbers, Arc, false},
        {"AT", Numbers, Arc, false},          {"BP", Numbers, nullptr, false},
        {"BR", Numbers, Bezier, true},        {"BZ", Numbers, Bezier, true},
        {"CF", Numbers, nullptr, false},      {"CI", Numbers, Arc, false},
        {"CO", Numbers, Comment, false},      {"CP", Numbers, nullptr, false},
        {"CR", Numbers, nullptr, false},      {"CT", Numbers, nullptr, false},
        {"DF", Numbers, Defaults, false},     {"DI", Numbers, nullptr, false},
        {"DL", Numbers, nullptr, false},      {"DR", Numbers, nullptr, false},
        {"DT", Terminator, nullptr, false},   {"DV", Numbers, nullptr, false},
        {"EA", Numbers, Shape, false},        {"EC", Numbers, nullptr, false},
        {"EP", Numbers, DrawPolygon, false},  {"ER", Numbers, Shape, false},
        {"ES", Numbers, nullptr, false},      {"EW", Numbers, Shape, false},
        {"FI", Numbers, nullptr, false},      {"FN", Numbers, nullptr, false},
        {"FP", Numbers, DrawPolygon, false},  {"FR", Numbers, nullptr, false},
        {"FT", Numbers, FillType, false},     {"IN", Numbers, Initialise, false},
        {"IP", Numbers, InputPoints, false},  {"IR", Numbers, nullptr, false},
        {"IW", Numbers, InputWindow, false},  {"LA", Numbers, LineAttributes, false},
        {"LB", LabelText, Label, false},      {"LM", Numbers, nullptr, false},
        {"LO", Numbers, nullptr, false},      {"LT", Numbers, LineType, false},
        {"MC", Numbers, nullptr, false},      {"MG", Numbers, nullptr, false},
        {"MT", Numbers, nullptr, false},      {"NP", Numbers, nullptr, false},
        {"NR", Numbers, nullptr, false},      {"OE", Numbers, nullptr, false},
        {"OH", Numbers, nullptr, false},      {"OI", Numbers, nullptr, false},
        {"OP", Numbers, nullptr, false},      {"OS", Numbers, nullptr, false},
        {"PA", Numbers, PlotAbsolute, true},  {"PC", Numbers, nullptr, false},
        {"PD", Numbers, Pen, true},           {"PE", nullptr, nullptr, true},
        {"PG", Numbers, nullptr, false},      {"PM", Numbers, PolygonMode, false},
        {"PP", Numbers, nullptr, false},      {"PR", Numbers, PlotRelative, true},
        {"PS", Numbers, nullptr, false},      {"PU", Numbers, Pen, true},
        {"PW", Numbers, PenWidth, false},     {"QL", Numbers, nullptr, false},
        {"RA", Numbers, Shape, false},        {"RF", Numbers, RasterFillDefinition, false},
        {"RO", Numbers, nullptr, false},      {"RP", Numbers, nullptr, false},
        {"RR", Numbers, Shape, false},        {"RT", Numbers, Arc, false},
        {"SA", Numbers, nullptr, false},      {"SB", Numbers, nullptr, false},
        {"SC", Numbers, Scale, false},        {"SD", Numbers, nullptr, false},
        {"SI", Numbers, nullptr, false},      {"SL", Numbers, nullptr, false},
        {"SM", Symbol, nullptr, false},       {"SP", Numbers, SelectPen, false},
        {"SR", Numbers, nullptr, false},      {"SS", Numbers, nullptr, false},
        {"ST", Numbers, nullptr, false},      {"SV", Numbers, ScreenedVectors, false},
        {"TD", Numbers, nullptr, false},      {"TR", Numbers, Transparency, false},
        {"UL", Numbers, UserLineType, false}, {"VS", Numbers, nullptr, false},
        {"WG", Numbers, Shape, false},        {"WU", Numbers, WidthUnit, false},
    };

    // Expects capitals, which StepHpgl has made. Null means an unknown mnemonic and must be tested
    // for before the row is used.
    static const Row* Find(const std::string& mnemonic)
    {
        for (const Row& r : kRows)
            if (r.mnemonic == mnemonic) return &r;
        return nullptr;
    }
};

// Takes one escape, separator, command or run of garbage at pos_, which must be below end_. For a
// command the order is reader, flush, rule, listing.
void Decoder::StepHpgl()
{
    const std::size_t start = pos_;
    const std::uint8_t b = in_[pos_];
    // Escapes belong here, unlike in the host stream, so ParseEscape runs without a fault and with
    // executing_ as it stands.
    if (b == kEsc) {
        if (AtUniversalExit(pos_)) {
            UniversalExit();
        } else {
            ParseEscape();
        }
        return;
    }
    // Separators left between commands are passed over without an entry in the listing.
    if (Space(b) || b == ';' || b == ',') {
        ++pos_;
        return;
    }
    // A mnemonic is two letters side by side. The length is tested before the second byte is read,
    // so a single letter at the end of the data goes to HpglGarbage.
    if (!Letter(b) || pos_ + 1 >= end_ || !Letter(in_[pos_ + 1])) {
        HpglGarbage(start);
        return;
    }
    HpglCommand command;
    command.offset = start;
    // Made upper case so that "pd" and "PD" are one command; the rules compare with the capitals.
    command.mnemonic = {AsciiUpper(char(b)), AsciiUpper(char(in_[pos_ + 1]))};
    const HpglModel::Row* row = HpglModel::Find(command.mnemonic);
    std::size_t at = start + 2;
    // The one row without a reader is PE. ParsePe sets pos_ and emits the command itself, so
    // nothing below may run for it.
    if (row && !row->read) {
        pos_ = at;
        ParsePe(start, at);
        return;
    }
    // An unknown mnemonic's parameters are read as numbers, and it leaves the model as it is.
    const std::string written = (row ? row->read : HpglModel::Numbers)(*this, command, at);
    pos_ = at;
    Command c;
    c.offset = start;
    c.size = at - start;
    c.language = Language::Hpgl;
    c.kind = CommandKind::Hpgl;
    // The parameter bytes as they were sent, from after the mnemonic through any ';' the reader
    // took.
    c.data = Bytes(start + 2, at - start - 2);
    c.text = command.mnemonic + written;
    std::string detail;
    if (!row) {
        ReadFault(start, "unknown HP-GL/2 command " + command.mnemonic);
        detail = "unknown command";
    } else {
        // The flush comes before the rule, so a line begun earlier is finished before PW, LT or SP
        // changes the state.
        if (!row->moves) FlushLine();
        if (row->rule) detail = row->rule(*this, command);
    }
    if (!detail.empty()) c.text += "  " + detail;
    // Added after the rule has run, so the segment's copy has the vertices that the rule recorded.
    if (listing_ && hpgl_.open && hpgl_.segment < out_.segments.size())
        out_.segments[hpgl_.segment].commands.push_back(command);
    Emit(std::move(c));
}

// The bytes up to the next letter or escape, listed as not HP-GL/2.
void Decoder::HpglGarbage(std::size_t start)
{
    // At least one byte is taken even when `start` is itself a letter, as with a lone letter
    // before a digit. Digits and ';' go into the run as well, up to the next letter or escape.
    std::size_t stop = start + 1;
    while (stop < end_ && !Letter(in_[stop]) && in_[stop] != kEsc) ++stop;
    ReadFault(start, "unexpected byte " + Hex(Bytes(start, 1)) + " in HP-GL/2");
    Command c;
    c.offset = start;
    c.size = stop - start;
    c.language = Language::Hpgl;
    c.kind = CommandKind::Garbage;
    c.text = "bytes " + Hex(Bytes(start, stop - start)) + "  not HP-GL/2";
    Emit(std::move(c));
    pos_ = stop;
}

}  // namespace quorvel::sim::prnstream::detail
