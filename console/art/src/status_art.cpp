// The status pictures in the 16 colours of the console's era: a front view of
// the family's printer (greyed where a part needs attention) with the scene's
// signs beside it, a rear view, or a cut through the paper path. Letters are
// drawn as strokes, so the pictures need no font.
#include "status_art.h"

#include "quorvel/console/app/status/picture.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <vector>

namespace quorvel::console {

namespace {

// The pictures are painted in these sixteen colours alone, and DrawStatusPicture lists the same
// sixteen as its palette. A colour added to a drawing but not to that list would be replaced by a
// near one in the conversion.
const QColor kBlack(0, 0, 0), kMaroon(128, 0, 0), kGreen(0, 128, 0), kOlive(128, 128, 0), kNavy(0, 0, 128);
const QColor kPurple(128, 0, 128), kTeal(0, 128, 128), kSilver(192, 192, 192), kGrey(128, 128, 128);
const QColor kRed(255, 0, 0), kLime(0, 255, 0), kYellow(255, 255, 0), kBlue(0, 0, 255), kFuchsia(255, 0, 255);
const QColor kAqua(0, 255, 255), kWhite(255, 255, 255);

// Picture statuses by what they show.
enum Scene : int {
    // The numbers are compared with PictureUse::status in Draw, so they can't be renumbered here
    // alone. 7 has no name, but Draw handles it together with kStill.
    kStill = 0,
    kError = 1,
    kWarning = 2,
    kSleep = 3,
    kTonerOut = 4,
    kWarmUp = 5,
    kLocked = 6,
    kPaperOut = 8,
    kTonerLow = 9,
    kPrinting = 10,
    kJam = 11,
    kCoverOpen = 12,
    kCartridgesOut = 13,
    kService = 14,
    kServiceAlt = 15,
    kWasteFull = 16,
    kPartEnd = 17,
    kPartNearEnd = 18,
    kRoller = 19,
    kBelt = 20,
    kLargeUnit = 21,
    kTopRaised = 22,
    kRearCover = 23,
    kJamFeed = 24,
    kJamExit = 25,
    kOutputMore = 26,
    kOutputFull = 27,
    kWasteNear = 28,
    kCylinder = 29,
    kJamDuplex = 30,
    kJamTop = 31,
    kRearUnit = 32,
};

// The height at which things lie on the ground: Floor's shadow runs from 5 above it to 3 below,
// and the fallen sheet in OutputStack has its front edge on it.
constexpr int kFloorY = 147;
// The round signs share this centre and radius and place their parts relative to them, so moving
// the centre moves a whole sign. The disc spans x 169 to 227 and y 11 to 69, at the upper right of
// the printer.
const QPoint kDiscCentre(198, 40);
constexpr int kDiscRadius = 29;

struct Shape {
    QRect body;  // the front face
    int depth;   // the top and side faces run this far to the right, half as far up
    bool colour;
    int drawers;
};

Shape ShapeOf(int family)
{
    // Families 2 and 4 share one shape, and family 0 takes the default together with any number
    // not listed, so a caller gets a drawable body whatever it passes. Only 2, 4 and 5 are colour,
    // and only 5 has two drawers.
    switch (family) {
        case 1: return {QRect(40, 50, 96, 84), 12, false, 1};
        case 2:
        case 4: return {QRect(36, 56, 108, 80), 14, true, 1};
        case 3: return {QRect(22, 86, 132, 46), 18, false, 1};
        case 5: return {QRect(26, 40, 128, 92), 16, true, 2};
        default: return {QRect(28, 78, 116, 54), 16, false, 1};
    }
}

void Pen(QPainter& p, const QColor& c, int width = 1)
{
    // Square caps and mitred joins keep ends and corners angular. The brush is left as it was, so
    // a closed shape drawn after Pen is still filled with the last Fill colour.
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
}

void Fill(QPainter& p, const QColor& fill, const QColor& edge = kBlack, int width = 1)
{
    // Sets pen and brush together, and both stay on the painter until the next Pen, Fill or
    // Outline. The drawing code relies on this when it draws several shapes after one call, so a
    // call put in between changes the shapes that follow.
    Pen(p, edge, width);
    p.setBrush(fill);
}

void Outline(QPainter& p, const QColor& edge, int width = 1)
{
    // Drops the brush, so a shape drawn next leaves what is already painted inside it visible.
    Pen(p, edge, width);
    p.setBrush(Qt::NoBrush);
}

QPolygon TopFace(const QRect& r, int d)
{
    // QRect's right() is the last column inside the rectangle, hence the extra 1 to reach its
    // edge. For family 0, with its body at (28, 78), 116 wide and 16 deep, the front edge runs
    // from x 28 to 144 at y 78 and the back edge from 44 to 160 at y 70.
    return QPolygon({r.topLeft(), r.topRight() + QPoint(1, 0), r.topRight() + QPoint(1 + d, -d / 2),
                     r.topLeft() + QPoint(d, -d / 2)});
}

QPolygon SideFace(const QRect& r, int d)
{
    // Starts and ends on the same two corners as TopFace's right edge, so the two faces meet
    // without a gap. Both must use the same depth.
    return QPolygon({r.topRight() + QPoint(1, 0), r.bottomRight() + QPoint(1, 1),
                     r.bottomRight() + QPoint(1 + d, 1 - d / 2), r.topRight() + QPoint(1 + d, -d / 2)});
}

// A box with its top and side faces.
void Block(QPainter& p, const QRect& r, int d, const QColor& front, const QColor& top, const QColor& side)
{
    // The front goes last, so its black border covers the edges it shares with the other two
    // faces.
    Fill(p, side);
    p.drawPolygon(SideFace(r, d));
    Fill(p, top);
    p.drawPolygon(TopFace(r, d));
    Fill(p, front);
    p.drawRect(r);
}

void Floor(QPainter& p, const Shape& s)
{
    // The edge has the fill's colour, so the shadow shows no black outline. It is painted before
    // the printer, which then covers the middle and leaves the rim.
    Fill(p, kSilver, kSilver);
    p.drawEllipse(QRect(s.body.left() - 6, kFloorY - 5, s.body.width() + s.depth + 14, 9));
}

struct Tones {
    QColor front, top, side, trim;
};

Tones TonesOf(bool greyed)
{
    // Greying gives the front and the side the same grey and turns the navy trim to silver, so
    // coloured things drawn over the printer stand out.
    if (greyed) return {kGrey, kSilver, kGrey, kSilver};
    return {kWhite, kSilver, kGrey, kNavy};
}

QRect DrawerRect(const Shape& s, int index)
{
    const QRect& b = s.body;
    // Index 0 is the lowest drawer and higher ones stack upwards with 3 rows between them. For
    // family 5 the body's last row is 131 and h is 13, so drawer 0 starts at 131 - 4 - 16 + 3 =
    // 114 and drawer 1 at 98, ending at row 110.
    const int h = s.drawers == 2 ? 13 : 14;
    return QRect(b.left() + 8, b.bottom() - 4 - (index + 1) * (h + 3) + 3, b.width() - 16, h);
}

struct PrinterState {
    // With the defaults DrawPrinter gives the plain closed printer. Draw sets the flags a scene
    // needs before it calls for the printer.
    bool greyed = false;
    bool trayOut = false;
    bool coverOpen = false;
    bool topRaised = false;
    bool duplex = false;
};

// The duplex unit under the body, with its up and down arrows.
void DuplexUnit(QPainter& p, const Shape& s, const Tones& t)
{
    const QRect& b = s.body;
    // Starts on the row below the body and is 13 high; for family 5 that is y 132 to 144.
    const QRect unit(b.left(), b.bottom() + 1, b.width(), 13);
    Block(p, unit, s.depth, t.top, t.top, t.side);
    Pen(p, kBlack);
    const int x = unit.center().x();
    p.drawLine(x - 8, unit.top() + 3, x - 8, unit.bottom() - 3);
    p.drawLine(x - 11, unit.top() + 6, x - 8, unit.top() + 3);
    p.drawLine(x - 5, unit.top() + 6, x - 8, unit.top() + 3);
    p.drawLine(x + 8, unit.top() + 3, x + 8, unit.bottom() - 3);
    p.drawLine(x + 5, unit.bottom() - 6, x + 8, unit.bottom() - 3);
    p.drawLine(x + 11, unit.bottom() - 6, x + 8, unit.bottom() - 3);
}

// The body, its upper third swung up on its rear hinge when raised (the lower body stays).
void Body(QPainter& p, const Shape& s, const Tones& t, bool raised)
{
    const QRect& b = s.body;
    if (!raised) {
        Block(p, b, s.depth, t.front, t.top, t.side);
        return;
    }
    // The cut is a third of the way down, and the upper part moves up by 16 whatever its height.
    // For family 0 the cut is at 78 + 18 = 96, and the upper part covers 62 to 79, which leaves 80
    // to 95 open.
    const int cut = b.top() + b.height() / 3;
    const QRect lower(b.left(), cut, b.width(), b.bottom() - cut + 1);
    // The black top face makes the lower part look open from above.
    Block(p, lower, s.depth, t.front, kBlack, t.side);
    const QRect upper(b.left(), b.top() - 16, b.width(), cut - b.top());
    // The two supports are painted before the upper part, so its side face hides the top of the
    // right one.
    Fill(p, kGrey);
    p.drawRect(QRect(upper.left() + s.depth + 4, upper.bottom(), 4, 16));
    p.drawRect(QRect(upper.right() + s.depth - 8, upper.bottom() - 6, 4, 16));
    Block(p, upper, s.depth, t.front, t.top, t.side);
    Pen(p, kGreen, 3);
    p.drawLine(lower.left() + s.depth + 10, cut - 3, lower.right() + s.depth / 2 - 6, cut - 3);
}

// The family's own features on the body.
void FamilyFeatures(QPainter& p, int family, const Shape& s, const Tones& t)
{
    const QRect& b = s.body;
    Pen(p, kBlack);
    // Families 2 and 4 have no case here and keep the plain body, as does an unlisted number.
    switch (family) {
        case 0: {
            // Sheet feeder standing at the back of the top.
            const QPoint base = b.topLeft() + QPoint(s.depth / 2 + 18, -s.depth / 4);
            // Later sheets stand 3 further right and their top edges 2 lower, so they cover the
            // earlier ones but leave a strip of them visible at the top and left.
            for (int i = 0; i < 3; ++i) {
                Fill(p, kWhite);
                p.drawPolygon(
                    QPolygon({base + QPoint(i * 3, 0), base + QPoint(60 + i * 3, 0),
                              base + QPoint(70 + i * 3, -26 + i * 2), base + QPoint(10 + i * 3, -26 + i * 2)}));
            }
            Fill(p, kBlack);
            p.drawRect(QRect(b.left() + 20, b.top() + 8, b.width() - 40, 3));  // the output slot
            break;
        }
        case 1: {
            // A tower with a rounded hood, a fold-down front feeder and a deep cassette.
            Fill(p, t.top);
            // Qt counts these angles in sixteenths of a degree, anticlockwise from three o'clock,
            // so 0 to 180 * 16 is the upper half. The ellipse is centred on the body's top edge,
            // which puts the flat side of the hood exactly there.
            p.drawChord(QRect(b.left(), b.top() - 18, b.width(), 36), 0, 180 * 16);
            Fill(p, t.side);
            p.drawRect(QRect(b.left() + 14, b.top() + 24, b.width() - 28, 18));
            Fill(p, t.top);
            p.drawPolygon(QPolygon({QPoint(b.left() + 14, b.top() + 42), QPoint(b.right() - 14, b.top() + 42),
                                    QPoint(b.right() - 8, b.top() + 52), QPoint(b.left() + 8, b.top() + 52)}));
            Fill(p, kBlack);
            p.drawRect(QRect(b.left() + 18, b.top() + 8, b.width() - 36, 3));
            break;
        }
        case 3: {
            // The recessed top output bin.
            Fill(p, t.side);
            const QPoint o = b.topLeft();
            // The corners stay 2 inside the front and back edges of the top face, so a rim remains
            // around the bin. At depth 18 the back edge of the face is 9 up and the bin's is 7 up.
            p.drawPolygon(
                QPolygon({o + QPoint(24, -2), o + QPoint(96, -2), o + QPoint(96 + s.depth - 6, -s.depth / 2 + 2),
                          o + QPoint(24 + s.depth - 6, -s.depth / 2 + 2)}));
            break;
        }
        case 5: {
            Fill(p, kBlack);
            p.drawRect(QRect(b.left() + 20, b.top() + 4, 70, 3));
            break;
        }
        default: break;
    }
}

// The panel (a display and two keys) and, on a colour printer, the four toners.
void PanelAndToners(QPainter& p, const Shape& s, const Tones& t, const PrinterState& st)
{
    const QRect& b = s.body;
    // The panel sits on the part that swings up, so it is left out while the top is raised.
    if (!st.topRaised) {
        const QRect lcd(b.right() - 30, b.top() + 6, 20, 8);
        Fill(p, st.greyed ? kSilver : kLime);
        p.drawRect(lcd);
        Fill(p, t.trim);
        p.drawRect(QRect(lcd.left(), lcd.bottom() + 4, 5, 4));
        p.drawRect(QRect(lcd.right() - 5, lcd.bottom() + 4, 5, 4));
    }
    if (s.colour) {
        const QColor toners[4] = {kAqua, kFuchsia, kYellow, kBlack};
        for (int i = 0; i < 4; ++i) {
            Fill(p, st.greyed ? (i == 3 ? kBlack : kSilver) : toners[i]);
            // A raised top moves the toners 6 down, onto the lower body. In family 2 the cut is at
            // y 82: toners at 80 would straddle it, while at 86 they lie below it.
            p.drawRect(QRect(b.left() + 10 + i * 10, b.top() + (st.topRaised ? 30 : 24), 7, 7));
        }
    }
}

// The drawers; the lowest pulls out towards the viewer.
void Drawers(QPainter& p, const Shape& s, const Tones& t, bool trayOut)
{
    for (int i = 0; i < s.drawers; ++i) {
        QRect d = DrawerRect(s, i);
        // The black rectangle stays behind as the hole, and the front then moves 24 left and 5
        // down. The added polygon is the tray's open top, reaching back up to the hole's upper
        // edge. In family 5 the front goes from (34, 114) to (10, 119). PaperIn repeats this shift
        // and must keep the same numbers.
        if (trayOut && i == 0) {
            Fill(p, kBlack);
            p.drawRect(d);
            d.translate(-24, 5);
            Fill(p, t.top);
            p.drawPolygon(
                QPolygon({d.topLeft(), d.topRight(), d.topRight() + QPoint(10, -5), d.topLeft() + QPoint(10, -5)}));
        }
        Fill(p, t.top);
        p.drawRect(d);
        Fill(p, t.trim);
        p.drawRect(QRect(d.center().x() - 8, d.top() + 4, 16, 4));
    }
}

// The top cover standing open on its rear edge, the inside dark.
void OpenCover(QPainter& p, const Shape& s, const Tones& t)
{
    const QRect& b = s.body;
    // Blackening the whole top face hides what FamilyFeatures drew on it, so the cover has to come
    // after the features.
    Fill(p, kBlack);
    p.drawPolygon(TopFace(b, s.depth));
    Fill(p, kGreen);
    p.drawRect(QRect(b.left() + s.depth / 2 + 14, b.top() - s.depth / 4 - 2, b.width() - 40, 4));
    const QPoint back = b.topLeft() + QPoint(s.depth, -s.depth / 2);
    // The lid is shortened where the printer is tall, so that its upper edge stays in the picture.
    // In family 5 the back edge is at y 32, so the lid is 30 high and ends at y 2; in family 3 the
    // back edge is at 77 and the full 38 fits.
    const int lid = std::min(38, back.y() - 2);
    Fill(p, t.top);
    p.drawPolygon(
        QPolygon({back, back + QPoint(b.width(), 0), back + QPoint(b.width() - 10, -lid), back + QPoint(-10, -lid)}));
}

// The front view of the family's printer.
void DrawPrinter(QPainter& p, int family, const PrinterState& st)
{
    const Shape s = ShapeOf(family);
    const Tones t = TonesOf(st.greyed);
    // The order is back to front, since nothing but painting order hides anything. The duplex unit
    // comes before the body, whose faces cover the unit's top, and the open cover comes last, over
    // the features and the panel.
    Floor(p, s);
    if (st.duplex) DuplexUnit(p, s, t);
    Body(p, s, t, st.topRaised);
    FamilyFeatures(p, family, s, t);
    PanelAndToners(p, s, t, st);
    Drawers(p, s, t, st.trayOut);
    if (st.coverOpen) OpenCover(p, s, t);
}

// The top of the printer's output: where sheets come out.
QPoint OutputSlot(int family)
{
    const Shape s = ShapeOf(family);
    // Half the depth across and a quarter up is the middle of the top face between front and back,
    // 24 in from the left. For family 0 this gives (60, 74).
    return QPoint(s.body.left() + 24 + s.depth / 2, s.body.top() - s.depth / 4);
}

void Sheet(QPainter& p, const QRect& r, const QColor& fill = kWhite)
{
    Fill(p, fill);
    p.drawRect(r);
    Pen(p, kGrey);
    // The lines stop short of the lower edge, so a sheet only a few rows high gets none; a sheet
    // 28 high gets six, at 4, 8, 12, 16, 20 and 24 below its top.
    for (int y = r.top() + 4; y < r.bottom() - 2; y += 4) p.drawLine(r.left() + 3, y, r.right() - 3, y);
}

void Disc(QPainter& p, const QColor& fill, const QPoint& c = kDiscCentre, int radius = kDiscRadius)
{
    // Starts the round signs, so it must run before their contents, which it would otherwise paint
    // over.
    Fill(p, fill, kBlack, 2);
    p.drawEllipse(c, radius, radius);
}

void Cross(QPainter& p)
{
    Disc(p, kRed);
    Pen(p, kWhite, 6);
    const QPoint c = kDiscCentre;
    p.drawLine(c + QPoint(-12, -12), c + QPoint(12, 12));
    p.drawLine(c + QPoint(-12, 12), c + QPoint(12, -12));
}

void Triangle(QPainter& p)
{
    const QPoint c = kDiscCentre;
    Fill(p, kYellow, kBlack, 2);
    p.drawPolygon(QPolygon({c + QPoint(0, -28), c + QPoint(30, 24), c + QPoint(-30, 24)}));
    Pen(p, kBlack, 4);
    p.drawLine(c + QPoint(0, -12), c + QPoint(0, 8));
    // A point is as large as the pen, so the width of 4 set above turns it into the square dot of
    // the exclamation mark.
    p.drawPoint(c + QPoint(0, 16));
}

// A "z" of the given height as three strokes.
void Zed(QPainter& p, const QPoint& at, int h)
{
    // The point given is the upper left corner, and h serves as both width and height. The heights
    // from SleepBubble are 6, 10 and 14 for the first three letters, so the third is the first to
    // get the thicker stroke.
    Pen(p, kNavy, h >= 14 ? 3 : 2);
    p.drawLine(at, at + QPoint(h, 0));
    p.drawLine(at + QPoint(h, 0), at + QPoint(0, h));
    p.drawLine(at + QPoint(0, h), at + QPoint(h, h));
}

void SleepBubble(QPainter& p, int family, int letters)
{
    const QPoint slot = OutputSlot(family);
    Fill(p, kWhite, kBlack, 2);
    const QPoint tail = QPoint(slot.x() + 70, slot.y() - 6);
    // The tail is painted first, so the bubble covers its root. The short white stroke further
    // down then wipes out the bubble's outline between the two, and tail and bubble read as one
    // shape.
    p.drawPolygon(QPolygon({QPoint(176, 52), QPoint(192, 56), tail}));
    p.drawEllipse(QRect(158, 4, 78, 56));
    Pen(p, kWhite, 3);
    p.drawLine(178, 54, 190, 57);
    int x = 168, y = 40;
    // The letters grow and climb to the right: the first is 6 high at (168, 34), the second 10
    // high at (177, 26), the third 14 high at (190, 18). The count is the frame number, so one
    // more appears with each frame.
    for (int i = 0; i < letters; ++i) {
        const int h = 6 + i * 4;
        Zed(p, QPoint(x, y - h), h);
        x += h + 3;
        y -= 4;
    }
}

// The coloured band in Gauge covers 135 to 180 degrees. 160 therefore points into the band, and
// 128 stops 7 degrees before it.
constexpr int kAtEmpty = 160, kNearEmpty = 128;  // the gauge's pointer, in degrees from "F"

// A dial from "E" to "F"; the pointer at `angle` degrees (180 = E, 0 = F).
void Gauge(QPainter& p, const QColor& band, bool pointer, int angle)
{
    // The dial is only a half circle, so its centre lies lower than that of the round signs; the
    // dial reaches up to y 24, and the letters hang below the centre, down to y 72.
    const QPoint c(198, 58);
    const int r = 34;
    Fill(p, kWhite, kBlack, 2);
    p.drawPie(QRect(c.x() - r, c.y() - r, 2 * r, 2 * r), 0, 180 * 16);
    Fill(p, band, band);
    p.drawPie(QRect(c.x() - r + 3, c.y() - r + 3, 2 * r - 6, 2 * r - 6), 135 * 16, 45 * 16);
    Pen(p, kBlack, 2);
    // "E" at the left foot, "F" at the right.
    const int ex = c.x() - r + 4, ey = c.y() + 4;
    p.drawLine(ex, ey, ex, ey + 10);
    p.drawLine(ex, ey, ex + 6, ey);
    p.drawLine(ex, ey + 5, ex + 5, ey + 5);
    p.drawLine(ex, ey + 10, ex + 6, ey + 10);
    const int fx = c.x() + r - 10;
    p.drawLine(fx, ey, fx, ey + 10);
    p.drawLine(fx, ey, fx + 6, ey);
    p.drawLine(fx, ey + 5, fx + 5, ey + 5);
    // Callers pass true only for frame 0, so the pointer blinks while the hub stays.
    if (pointer) {
        QTransform turn;
        turn.translate(c.x(), c.y());
        // Qt turns clockwise for positive angles because y runs downwards, so the minus sign makes
        // the angle count anticlockwise as in drawPie. At 160 the tip, 28 from the centre, lands
        // near (172, 48), just above the \"E\" side.
        turn.rotate(-angle);
        Pen(p, kBlack, 3);
        p.drawLine(c, turn.map(QPoint(r - 6, 0)));
    }
    Fill(p, kBlack);
    p.drawEllipse(c, 3, 3);
}

// Cartridges taken out and laid in front: one, or the four toners.
void Cartridges(QPainter& p, bool colour)
{
    // The same order of toners as in PanelAndToners and PaperPath; change all three together, or
    // the pictures disagree.
    const QColor toners[4] = {kAqua, kFuchsia, kYellow, kBlack};
    const int n = colour ? 4 : 1;
    for (int i = 0; i < n; ++i) {
        // Colour cartridges step 4 right and 9 down but are 10 high, so neighbours overlap by one
        // row and share a border. They run from (164, 104) to (176, 131).
        const QRect r = colour ? QRect(164 + i * 4, 104 + i * 9, 56, 10) : QRect(160, 114, 66, 16);
        Fill(p, colour ? toners[i] : kBlack);
        p.drawRect(r);
        Fill(p, kSilver);
        p.drawRect(QRect(r.right() - 12, r.top() - 3, 10, 3));  // the grip
        Pen(p, kWhite);
        p.drawLine(r.left() + 3, r.top() + 2, r.right() - 16, r.top() + 2);
    }
}

void Thermometer(QPainter& p, int level)
{
    Disc(p, kGreen);
    const QPoint c = kDiscCentre;
    const QRect tube(c.x() - 4, c.y() - 22, 9, 34);
    Fill(p, kWhite);
    p.drawRect(tube);
    Fill(p, kRed);
    p.drawEllipse(QPoint(c.x(), c.y() + 16), 7, 7);
    // The level is the frame number. The tube covers y 18 to 51: level 0 puts the top of the
    // column at 46 and level 3 at 19, just under the tube's border. A level of 4 would rise out of
    // the tube.
    const int h = 6 + level * 9;
    // Without a pen the column has no black border, and it keeps the red brush set for the bulb.
    // It runs 2 rows below the tube, so the two join into one red shape.
    p.setPen(Qt::NoPen);
    p.drawRect(QRect(tube.left() + 2, tube.bottom() - h + 1, 6, h + 2));
    Pen(p, kBlack);
    for (int y = tube.top() + 4; y < tube.bottom(); y += 6) p.drawLine(tube.right() + 2, y, tube.right() + 5, y);
}

void Padlock(QPainter& p, bool lit)
{
    Disc(p, lit ? kYellow : kWhite);
    // Unlit, the sign becomes a white disc with a yellow ring and a silver lock, so it keeps its
    // place and size while it blinks.
    if (!lit) {
        Outline(p, kYellow, 2);
        p.drawEllipse(kDiscCentre, kDiscRadius - 3, kDiscRadius - 3);
    }
    const QPoint c = kDiscCentre;
    const QColor ink = lit ? kBlack : kSilver;
    Pen(p, ink, 4);
    p.setBrush(Qt::NoBrush);
    // The upper half of this oval ends at c.y() - 8, where the two straight legs take over down to
    // the lock's body. The body is painted afterwards and covers the thick ends of the legs.
    p.drawArc(QRect(c.x() - 10, c.y() - 20, 20, 24), 0, 180 * 16);
    p.drawLine(c.x() - 10, c.y() - 8, c.x() - 10, c.y() - 2);
    p.drawLine(c.x() + 10, c.y() - 8, c.x() + 10, c.y() - 2);
    Fill(p, lit ? kOlive : kSilver, ink);
    p.drawRect(QRect(c.x() - 15, c.y() - 2, 30, 22));
    Fill(p, ink, ink);
    p.drawEllipse(QPoint(c.x(), c.y() + 7), 3, 3);
}

void Telephone(QPainter& p, bool lifted)
{
    Disc(p, kRed);
    const QPoint c = kDiscCentre;
    Fill(p, kWhite);
    p.drawRoundedRect(QRect(c.x() - 16, c.y() - 2, 32, 20), 4, 4);
    Fill(p, kBlack, kBlack);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) p.drawRect(QRect(c.x() - 9 + i * 7, c.y() + 4 + j * 6, 3, 3));
    // The handset is drawn around its own origin so that it can be shifted and tilted as one
    // piece. The restore below is needed because the arcs beside it use picture coordinates again.
    p.save();
    p.translate(c.x(), c.y() - 6);
    if (lifted) {
        p.translate(6, -12);
        p.rotate(-25);
    }
    Fill(p, kBlack);
    p.drawRect(QRect(-18, -4, 36, 6));
    p.drawRect(QRect(-20, -2, 8, 9));
    p.drawRect(QRect(12, -2, 8, 9));
    p.restore();
    if (lifted) {
        Pen(p, kWhite, 2);
        p.drawArc(QRect(c.x() - 26, c.y() - 26, 14, 14), 90 * 16, 90 * 16);
        p.drawArc(QRect(c.x() + 12, c.y() - 26, 14, 14), 0, 90 * 16);
    }
}

void SheetDisc(QPainter& p, int sheets, bool folded = false)
{
    Disc(p, kRed);
    const QPoint c = kDiscCentre;
    // Counts down so that the rearmost sheet is painted first and the front one, i = 0, lies whole
    // on top. With four sheets the rearmost sits 9 right and 9 up.
    for (int i = sheets - 1; i >= 0; --i) Sheet(p, QRect(c.x() - 11 + i * 3, c.y() - 16 - i * 3, 20, 28));
    if (folded) {
        Fill(p, kSilver);
        // The triangle covers the lower left corner of the front sheet, whose lower edge is at
        // c.y() + 12.
        p.drawPolygon(QPolygon({c + QPoint(-11, 12), c + QPoint(-11, 2), c + QPoint(-1, 12)}));
    }
}

void WasteBox(QPainter& p, const QColor& disc, int fill, bool lit = true)
{
    Disc(p, lit ? disc : kWhite);
    if (!lit) {
        Outline(p, disc, 2);
        p.drawEllipse(kDiscCentre, kDiscRadius - 3, kDiscRadius - 3);
    }
    const QPoint c = kDiscCentre;
    const QRect box(c.x() - 13, c.y() - 12, 26, 30);
    Fill(p, kWhite);
    p.drawRect(box);
    p.drawRect(QRect(c.x() - 4, box.top() - 6, 8, 6));
    // The fill is given in quarters. The box is 30 high, so each quarter is 7 rows: 2 gives 14,
    // and 4 gives 28, which reaches the row just under the upper border. A larger value would run
    // out of the box.
    const int h = fill * (box.height() - 2) / 4;
    Fill(p, kGrey, kGrey);
    p.drawRect(QRect(box.left() + 2, box.bottom() - h, box.width() - 3, h - 1));
}

// A consumable part laid in front: a drum unit, its drum green.
void DrumUnit(QPainter& p)
{
    Fill(p, kSilver);
    p.drawRect(QRect(160, 108, 68, 22));
    Fill(p, kGreen);
    // The end caps follow the drum, so they overlap the ends of the housing.
    p.drawRect(QRect(164, 122, 60, 6));
    Fill(p, kGrey);
    p.drawEllipse(QRect(156, 108, 8, 22));
    p.drawEllipse(QRect(224, 108, 8, 22));
}

// A part drawn where it sits in the greyed printer, its outline lit.
void PartInPlace(QPainter& p, int family, int scene)
{
    const QRect b = ShapeOf(family).body;
    const int y = b.top() + b.height() / 2 - 6;
    // Draws a yellow frame 3 outside the part. It has to run before the part is painted, and it
    // leaves the painter without a brush, so each case calls Fill again straight after it.
    auto glow = [&](const QRect& r) {
        Outline(p, kYellow, 3);
        p.drawRect(r.adjusted(-3, -3, 3, 3));
    };
    switch (scene) {
        case kRoller: {
            const QRect r(b.left() + 16, y, b.width() - 32, 9);
            glow(r);
            Fill(p, kBlack);
            p.drawRect(r);
            Pen(p, kAqua);
            p.drawLine(r.left() + 2, r.top() + 2, r.right() - 2, r.top() + 2);
            Fill(p, kSilver);
            p.drawRect(QRect(r.left() - 6, r.top() + 3, 6, 3));
            p.drawRect(QRect(r.right() + 1, r.top() + 3, 6, 3));
            break;
        }
        case kBelt: {
            const QRect r(b.left() + 10, y - 6, b.width() - 20, 20);
            glow(r);
            Fill(p, kTeal);
            p.drawRoundedRect(r, 10, 10);
            Fill(p, kSilver);
            p.drawEllipse(QRect(r.left() + 2, r.top() + 2, 16, 16));
            p.drawEllipse(QRect(r.right() - 17, r.top() + 2, 16, 16));
            break;
        }
        case kLargeUnit: {
            const QRect r(b.left() + 14, b.top() + 8, b.width() - 28, b.height() - 28);
            glow(r);
            Fill(p, kMaroon);
            p.drawRect(r);
            Pen(p, kYellow, 2);
            for (int i = 0; i < 3; ++i) {
                // The offsets are fixed, so the body's width limits them. In the narrowest body,
                // 96 wide, the unit is 68 wide and the third stroke ends 66 from its left edge,
                // still inside.
                const int x = r.left() + 18 + i * 22;
                p.drawLine(x, r.bottom() - 6, x + 4, r.top() + 8);
            }
            break;
        }
        default: {  // the cylinder unit, red
            const QRect r(b.left() + 20, y - 2, b.width() - 40, 14);
            glow(r);
            Fill(p, kRed);
            p.drawRect(r);
            Fill(p, kMaroon);
            p.drawEllipse(QRect(r.left() - 5, r.top(), 10, 14));
            p.drawEllipse(QRect(r.right() - 5, r.top(), 10, 14));
            break;
        }
    }
}

void SheetsOut(QPainter& p, int family, int step)
{
    const QPoint slot = OutputSlot(family);
    // Limits the rise per step so that the sheet and the arrow stay in the picture. In family 5
    // the slot is at y 36, so room is 30 / 4 = 7 and the sheet is 11, 18 and 25 high in steps 1 to
    // 3, with the highest arrow tip at y 7. Lower printers get the full 12.
    const int room = std::min(12, (slot.y() - 6) / 4);
    if (step < 4) {
        const int h = room * step + 4;
        Sheet(p, QRect(slot.x(), slot.y() - h, 48, h));
        Pen(p, kGreen, 2);
        p.drawLine(slot.x() + 58, slot.y() - 4, slot.x() + 58, slot.y() - h - 4);
        p.drawLine(slot.x() + 54, slot.y() - h + 1, slot.x() + 58, slot.y() - h - 4);
        p.drawLine(slot.x() + 62, slot.y() - h + 1, slot.x() + 58, slot.y() - h - 4);
    } else {
        // Out and lying on the top.
        Fill(p, kWhite);
        p.drawPolygon(
            QPolygon({slot + QPoint(-4, 2), slot + QPoint(44, 2), slot + QPoint(52, -6), slot + QPoint(4, -6)}));
        Pen(p, kGrey);
        for (int i = 0; i < 3; ++i)
            p.drawLine(slot.x() + 4 + i * 2, slot.y() - 1 - i * 2, slot.x() + 38 + i * 2, slot.y() - 1 - i * 2);
    }
}

// Paper going down into the pulled-out tray, lower at each step.
void PaperIn(QPainter& p, int family, int step)
{
    // Must follow the shift that Drawers gives the lowest drawer, or the sheet and arrow miss the
    // tray.
    QRect d = DrawerRect(ShapeOf(family), 0).translated(-24, 5);
    // Step 1 puts the sheet's top 32 above the tray front and step 3 puts it 16 above. The arrow
    // starts 4 above the sheet and its tip stays fixed, so it shortens as the paper sinks.
    const int y = d.top() - 40 + step * 8;
    Sheet(p, QRect(d.left() + 6, y, 40, 14));
    Pen(p, kGreen, 3);
    const int x = d.left() + 60;
    p.drawLine(x, y - 4, x, d.top() - 2);
    p.drawLine(x - 5, d.top() - 7, x, d.top() - 2);
    p.drawLine(x + 5, d.top() - 7, x, d.top() - 2);
}

void OutputStack(QPainter& p, int family, int sheets, bool overflowing)
{
    const QPoint slot = OutputSlot(family);
    // Sheets are laid from the bottom up, 2 higher for each, and have the outline of the flat
    // sheet in SheetsOut. Twelve sheets raise the top one by 22.
    for (int i = 0; i < sheets; ++i) {
        const QPoint o = slot + QPoint(0, -i * 2);
        Fill(p, kWhite);
        p.drawPolygon(QPolygon({o + QPoint(-4, 2), o + QPoint(44, 2), o + QPoint(52, -6), o + QPoint(4, -6)}));
    }
    if (overflowing) {
        const QRect b = ShapeOf(family).body;
        for (int i = 0; i < 3; ++i) {
            // Saving and restoring in each round keeps the turns from adding up: the three sheets
            // are tilted by -50, -20 and 10 degrees, on their way down the left side.
            p.save();
            p.translate(b.left() - 4 + i * 6, b.top() + 10 + i * 26);
            p.rotate(-50 + i * 30);
            Sheet(p, QRect(-14, -10, 28, 20));
            p.restore();
        }
        Fill(p, kWhite);
        p.drawPolygon(
            QPolygon({QPoint(4, kFloorY), QPoint(34, kFloorY), QPoint(40, kFloorY - 5), QPoint(10, kFloorY - 5)}));
    }
}

// The printer seen from behind: a rear cover (open or closed) or a rear unit.
void RearView(QPainter& p, int family, int scene, bool open)
{
    Shape s = ShapeOf(family);
    const QRect& b = s.body;
    Floor(p, s);
    // From behind the top and side faces run to the left: the front view mirrored.
    p.save();
    // Maps x to left + right - x, which swaps the left and right edges of the front face and so
    // only moves the depth faces to the other side. For family 0 the sum is 171, so 28 becomes
    // 143. The restore comes before the details, which are placed unmirrored.
    p.translate(b.left() + b.right(), 0);
    p.scale(-1, 1);
    Block(p, b, s.depth, kSilver, kSilver, kGrey);
    p.restore();
    Pen(p, kGrey);
    for (int i = 0; i < 5; ++i) p.drawLine(b.right() - 30, b.top() + 8 + i * 4, b.right() - 8, b.top() + 8 + i * 4);
    Fill(p, kBlack);
    p.drawRect(QRect(b.left() + 8, b.bottom() - 16, 10, 8));  // the power socket
    if (scene == kRearCover) {
        const QRect cover(b.left() + 28, b.top() + 10, b.width() - 64, b.height() / 2);
        if (open) {
            Fill(p, kBlack);
            p.drawRect(cover);
            Fill(p, kGrey);
            p.drawEllipse(QRect(cover.left() + 8, cover.top() + 6, 12, 12));
            p.drawEllipse(QRect(cover.right() - 20, cover.top() + 6, 12, 12));
            Fill(p, kWhite);
            // The opened cover hangs down from the lower edge of the opening as a white flap that
            // narrows by 8 on both sides.
            p.drawPolygon(QPolygon({cover.bottomLeft(), cover.bottomRight(), cover.bottomRight() + QPoint(-8, 22),
                                    cover.bottomLeft() + QPoint(8, 22)}));
        } else {
            Fill(p, kWhite);
            p.drawRect(cover);
            Fill(p, kNavy);
            p.drawRect(QRect(cover.center().x() - 8, cover.top() + 3, 16, 4));
        }
    } else {
        // Reached for a scene other than kRearCover. When open, the black rectangle remains as the
        // hole and the unit is drawn 10 left and 12 down, partly over it.
        const QRect unit(b.left() + 24, b.bottom() - 38, b.width() - 48, 30);
        if (open) {
            Fill(p, kBlack);
            p.drawRect(unit);
            const QRect out = unit.translated(-10, 12);
            Block(p, out, 10, kWhite, kSilver, kGrey);
            Fill(p, kTeal);
            p.drawRect(QRect(out.left() + 8, out.top() + 10, out.width() - 16, 6));
        } else {
            Block(p, unit.adjusted(0, 0, 0, 0), 4, kWhite, kSilver, kGrey);
            Fill(p, kNavy);
            p.drawRect(QRect(unit.center().x() - 10, unit.top() + 4, 20, 4));
        }
    }
}

// A cut through the colour printer: tray, drums on the belt, fuser, exit.
QPoint JamPlace(int family, int scene)
{
    const QRect b = ShapeOf(family).body;
    // These points are set by hand to lie on or close to the lines PaperPath draws, so the two
    // must change together. The default, used for kJam, is at the belt's height; kJamDuplex lies
    // on the thin return line that only family 5 has.
    switch (scene) {
        case kJamFeed: return {b.right() - 12, b.bottom() - 26};
        case kJamExit: return {b.left() + 18, b.top() + 16};
        case kJamDuplex: return {b.right() - 4, b.center().y() - 6};
        case kJamTop: return {b.center().x() + 6, b.top() + 6};
        default: return {b.center().x(), b.center().y() + 8};
    }
}

void PaperPath(QPainter& p, int family, int jamScene, bool marked)
{
    const Shape s = ShapeOf(family);
    const QRect& b = s.body;
    Floor(p, s);
    Fill(p, kWhite, kGrey, 2);
    p.drawRect(b);
    // The tray and its paper.
    Fill(p, kSilver);
    p.drawRect(QRect(b.left() + 6, b.bottom() - 18, b.width() - 12, 12));
    Fill(p, kWhite);
    p.drawRect(QRect(b.left() + 12, b.bottom() - 16, b.width() - 34, 4));
    // The path: up the right side, along the belt, up the left, out at the top.
    const int beltY = b.center().y() + 8;
    QPolygon path({QPoint(b.right() - 20, b.bottom() - 14), QPoint(b.right() - 10, b.bottom() - 26),
                   QPoint(b.right() - 14, beltY), QPoint(b.left() + 22, beltY), QPoint(b.left() + 14, b.top() + 26),
                   QPoint(b.left() + 22, b.top() + 10), QPoint(b.center().x() + 20, b.top() + 6)});
    Pen(p, kBlue, 2);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(path);
    // Only family 5 gets the thinner line, which leads from the exit back down the right side to
    // the feed, where the sheet joins the main path again.
    if (family == 5) {
        Pen(p, kBlue, 1);
        p.drawPolyline(QPolygon({QPoint(b.center().x() + 20, b.top() + 6), QPoint(b.right() - 4, b.top() + 14),
                                 QPoint(b.right() - 4, b.bottom() - 30), QPoint(b.right() - 10, b.bottom() - 26)}));
    }
    // The belt and the four drums on it.
    Outline(p, kBlack);
    p.drawRoundedRect(QRect(b.left() + 24, beltY + 1, b.width() - 52, 10), 5, 5);
    const QColor toners[4] = {kAqua, kFuchsia, kYellow, kBlack};
    // Spreads the four drums over the width. Family 5 gives (128 - 60) / 4 = 17, so the drums, 12
    // wide, stand 5 apart; family 4 gives 12, so they touch. A narrower body would make them
    // overlap.
    const int step = (b.width() - 60) / 4;
    for (int i = 0; i < 4; ++i) {
        Fill(p, toners[i]);
        p.drawEllipse(QRect(b.left() + 30 + i * step, beltY - 13, 12, 12));
    }
    // The fuser's roller pair and the pick roller.
    Fill(p, kMaroon);
    p.drawEllipse(QRect(b.left() + 6, b.top() + 20, 10, 10));
    p.drawEllipse(QRect(b.left() + 18, b.top() + 20, 10, 10));
    Fill(p, kGrey);
    p.drawEllipse(QRect(b.right() - 24, b.bottom() - 30, 10, 10));
    // The mark comes last so that it lies over the path and the rollers. Draw sets it for frames
    // other than 0, which makes it blink.
    if (marked) {
        const QPoint at = JamPlace(family, jamScene);
        Outline(p, kRed, 3);
        p.drawEllipse(at, 9, 9);
        p.drawLine(at + QPoint(-5, -5), at + QPoint(5, 5));
        p.drawLine(at + QPoint(-5, 5), at + QPoint(5, -5));
    }
}

// The cleaning of the drum unit's corona wire: a hand slides its tab.
void CleaningTab(QPainter& p)
{
    // Uses fixed picture coordinates, as no printer is drawn with it. The fingers follow the tab
    // and overlap its upper end, so the hand seems to hold it, and the two arrows point outwards
    // for the movement both ways.
    Fill(p, kSilver);
    p.drawRect(QRect(24, 84, 184, 30));
    Fill(p, kGreen);
    p.drawRect(QRect(28, 104, 176, 8));
    Fill(p, kGrey);
    p.drawEllipse(QRect(16, 84, 14, 30));
    p.drawEllipse(QRect(202, 84, 14, 30));
    Pen(p, kBlack);
    p.drawLine(32, 90, 200, 90);
    Fill(p, kBlue);
    p.drawRect(QRect(120, 80, 12, 14));
    // The hand holding the tab.
    Fill(p, kWhite);
    p.drawRoundedRect(QRect(112, 40, 34, 30), 8, 8);
    for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRect(114 + i * 10, 62, 8, 20), 3, 3);
    p.drawRoundedRect(QRect(140, 50, 18, 8), 3, 3);
    Pen(p, kRed, 3);
    p.drawLine(60, 60, 100, 60);
    p.drawLine(60, 60, 68, 54);
    p.drawLine(60, 60, 68, 66);
    p.drawLine(170, 60, 210, 60);
    p.drawLine(210, 60, 202, 54);
    p.drawLine(210, 60, 202, 66);
}

void Draw(QPainter& p, const PictureUse& u)
{
    const int fam = u.family, f = u.frame;
    const bool colour = ShapeOf(fam).colour;
    PrinterState st;
    // Holds st by reference, so a case must set its flags before the call; a flag set afterwards
    // has no effect.
    auto printer = [&] { DrawPrinter(p, fam, st); };
    switch (u.status) {
        case kStill:
        case 7:
            // The duplex unit depends on the offset in the use and not on the status, so the same
            // status gives the picture with or without it.
            st.duplex = u.offset == kDuplexOffset;
            printer();
            break;
        case kError:
            printer();
            // Frame 0 is the bare printer and the other frames add the sign, so it blinks as the
            // frames take turns. Other cases below show their sign in frame 0 instead.
            if (f) Cross(p);
            break;
        case kWarning:
            printer();
            if (f) Triangle(p);
            break;
        case kSleep:
            printer();
            if (f) SleepBubble(p, fam, f);
            break;
        case kTonerOut:
            st.greyed = true;
            printer();
            Cartridges(p, colour);
            Gauge(p, kRed, f == 0, kAtEmpty);
            break;
        case kWarmUp:
            printer();
            Thermometer(p, f);
            break;
        case kLocked:
            printer();
            Padlock(p, f == 0);
            break;
        case kPaperOut:
            // The tray is out in all frames; only the paper moves, from frame 1 on.
            st.trayOut = true;
            printer();
            if (f) PaperIn(p, fam, f);
            break;
        case kTonerLow:
            printer();
            Cartridges(p, colour);
            Gauge(p, kYellow, f == 0, kNearEmpty);
            break;
        case kPrinting:
            printer();
            if (f) SheetsOut(p, fam, f);
            break;
        case kJam:
        case kJamFeed:
        case kJamExit:
            // Only families 4 and 5 get the cut with the marked place. The others, family 2 among
            // them, show the front view, where the sheets in the disc are the only sign.
            if (fam == 4 || fam == 5) {
                PaperPath(p, fam, u.status, f != 0);
            } else {
                printer();
            }
            SheetDisc(p, f ? 4 : 1);
            break;
        case kJamDuplex:
        case kJamTop:
            // No test of the family here, so these two scenes show the cut for whichever family is
            // passed.
            PaperPath(p, fam, u.status, f != 0);
            SheetDisc(p, 1, true);
            break;
        case kCoverOpen:
            st.coverOpen = f != 0;
            printer();
            break;
        case kCartridgesOut:
            st.greyed = true;
            printer();
            // The cartridges lie in front in frame 0 only, while the printer stays grey
            // throughout.
            if (f == 0) Cartridges(p, colour);
            break;
        case kService:
        case kServiceAlt:
            // Only family 3 shows the cleaning for kServiceAlt; elsewhere it looks the same as
            // kService. The break inside the if leaves the whole switch, so no telephone is drawn
            // over the tab.
            if (fam == 3 && u.status == kServiceAlt) {
                CleaningTab(p);
                break;
            }
            printer();
            Telephone(p, f != 0);
            break;
        case kWasteFull:
            printer();
            WasteBox(p, kRed, f ? 4 : 2);
            break;
        case kWasteNear:
            printer();
            // The level stays at three quarters and the disc blinks, while kWasteFull above keeps
            // the disc lit and changes the level from half to full.
            WasteBox(p, kYellow, 3, f == 0);
            break;
        case kPartEnd:
        case kPartNearEnd:
            printer();
            DrumUnit(p);
            Gauge(p, u.status == kPartEnd ? kRed : kYellow, f == 0, u.status == kPartEnd ? kAtEmpty : kNearEmpty);
            break;
        case kRoller:
        case kBelt:
        case kLargeUnit:
        case kCylinder:
            st.greyed = true;
            printer();
            // The part appears over the grey body in frames other than 0, so it seems to light up
            // in its place.
            if (f) PartInPlace(p, fam, u.status);
            break;
        case kTopRaised:
            st.topRaised = f != 0;
            printer();
            break;
        // The two start differently: the cover is open in frame 0, the unit closed.
        case kRearCover: RearView(p, fam, kRearCover, f == 0); break;
        case kRearUnit: RearView(p, fam, kRearUnit, f != 0); break;
        case kOutputMore:
        case kOutputFull:
            printer();
            // Both begin with the same stack of three. Afterwards kOutputMore grows to eight, and
            // kOutputFull to twelve with sheets falling off.
            if (f == 0)
                OutputStack(p, fam, 3, false);
            else
                OutputStack(p, fam, u.status == kOutputMore ? 8 : 12, u.status == kOutputFull);
            break;
        // An unknown status still yields the plain printer, not an empty picture.
        default: printer(); break;
    }
}

}  // namespace

QImage DrawStatusPicture(const PictureUse& use)
{
    // Painted in RGB32 because QPainter can't paint on an indexed image; the indexed form is made
    // at the end.
    QImage img(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    img.fill(kWhite);
    QPainter p(&img);
    Draw(p, use);
    // Ends the painting before the image is read for the conversion.
    p.end();
    // Drawn without smoothing in the palette's own colours, so the 16-colour form loses nothing.
    const QList<QRgb> palette = {kBlack.rgb(), kMaroon.rgb(),  kGreen.rgb(), kOlive.rgb(), kNavy.rgb(), kPurple.rgb(),
                                 kTeal.rgb(),  kSilver.rgb(),  kGrey.rgb(),  kRed.rgb(),   kLime.rgb(), kYellow.rgb(),
                                 kBlue.rgb(),  kFuchsia.rgb(), kAqua.rgb(),  kWhite.rgb()};
    // The index of a colour is its place in the list above, from 0 for black to 15 for white, so
    // reordering the list changes the stored pixels though not the look.
    return img.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither | Qt::AvoidDither);
}

QImage DrawStatusSheet(int family)
{
    // The rows of distinct frame lists, with the statuses that share each.
    struct Line {
        // One row of the sheet: the picture ids of its frames in turn, and the text naming the
        // statuses that use them.
        std::vector<int> ids;
        QString statuses;
    };
    std::vector<Line> lines;
    for (int s = 0; s < kPictureStatuses; ++s) {
        std::vector<int> ids = PictureRow(family, s);
        if (ids.empty()) continue;
        // Two statuses share a row only if their lists match in ids, order and length. The row
        // stands where its first status came, and later ones add their number to the label, as in
        // \"3, 9\" for statuses 3 and 9.
        auto it = std::find_if(lines.begin(), lines.end(), [&](const Line& l) { return l.ids == ids; });
        if (it == lines.end())
            lines.push_back({ids, QString::number(s)});
        else
            it->statuses += QStringLiteral(", %1").arg(s);
    }
    // The offset picture is put in by hand as a row of one frame, second from the top. begin() + 1
    // needs at least one row to exist already.
    if (family == 5) lines.insert(lines.begin() + 1, {{kFamily5Still + kDuplexOffset}, QStringLiteral("0 duplex")});
    constexpr int kLabel = 120, kGap = 6, kCaption = 16;
    const int cellW = kPictureWidth + kGap, cellH = kPictureHeight + kCaption + kGap;
    // The width has room for kShownFrames cells, so pictures of a longer list would fall outside
    // the sheet and be clipped. The 30 above the rows holds the heading.
    QImage sheet(kLabel + kShownFrames * cellW, 30 + int(lines.size()) * cellH, QImage::Format_RGB32);
    sheet.fill(kSilver);
    QPainter p(&sheet);
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the labels within their fixed boxes whatever the screen's resolution.
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(kBlack);
    p.drawText(QRect(6, 4, sheet.width() - 12, 22), Qt::AlignVCenter,
               QStringLiteral("Family %1: picture statuses and their frames in turn").arg(family));
    for (size_t i = 0; i < lines.size(); ++i) {
        const int y = 30 + int(i) * cellH;
        p.setPen(kBlack);
        p.drawText(QRect(6, y, kLabel - 10, kPictureHeight), Qt::AlignTop | Qt::TextWordWrap,
                   QStringLiteral("status %1").arg(lines[i].statuses));
        for (size_t f = 0; f < lines[i].ids.size(); ++f) {
            const int id = lines[i].ids[f];
            const int x = kLabel + int(f) * cellW;
            auto use = FirstUse(id);
            // An id for which FirstUse finds no use leaves its cell silver, but the caption is
            // still written, so the gap can be traced to its id.
            if (use) p.drawImage(x, y, DrawStatusPicture(*use));
            p.setPen(kBlack);
            p.drawText(QRect(x, y + kPictureHeight, kPictureWidth, kCaption), Qt::AlignCenter,
                       QStringLiteral("%1 (frame %2)").arg(id).arg(f));
        }
    }
    return sheet;
}

}  // namespace quorvel::console
