// Pictures drawn with QPainter: printers, networks, NetWare objects, the toolbar.
#include "art.h"

#include "quorvel/admin/app/frame/icon_positions.h"
#include "quorvel/admin/model/command_ids.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace quorvel::admin::app::art {

namespace {

const QColor kInk(40, 40, 48);
const QColor kGrey(150, 150, 156);
const QColor kBody(214, 214, 220);
const QColor kGreen(30, 160, 60);
const QColor kRed(210, 40, 40);
const QColor kBlue(40, 100, 200);
const QColor kYellow(232, 196, 60);

// A new pixmap's pixels are undefined until filled, so the ground must go on before any painter
// opens on it.
QPixmap Blank(int w, int h, const QColor& ground)
{
    QPixmap p(w, h);
    p.fill(ground);
    return p;
}

// A small printer: paper on top, the body, the output slot.
void Printer(QPainter& g, const QColor& body, const QColor& ink)
{
    // Coordinates ending in .5 put a one-pixel line on the middle of a pixel, so antialiasing
    // leaves it sharp: this paper's sides at 4.5 and 11.5 fill columns 4 and 11 and nothing beside
    // them.
    g.setPen(ink);
    g.setBrush(Qt::white);
    g.drawRect(QRectF(4.5, 1.5, 7, 4));
    g.setBrush(body);
    g.drawRoundedRect(QRectF(1.5, 5.5, 13, 6), 1.5, 1.5);
    g.setBrush(Qt::white);
    g.drawRect(QRectF(4.5, 10.5, 7, 3));
}

// Goes on after the picture it marks. The circle ends at 15.5 and its one-pixel pen at 16, so it
// just fits the lower right corner; the white rim keeps it apart from what lies under it.
void Badge(QPainter& g, const QColor& colour)
{
    g.setPen(QPen(Qt::white, 1));
    g.setBrush(colour);
    g.drawEllipse(QRectF(9, 9, 6.5, 6.5));
}

// Round caps of a two-pixel pen reach one pixel past the ends, so a cross in 9.5 to 14.5 paints
// from 8.5 to 15.5 and stays within the 16 pixels. The painter's pen is left changed.
void Cross(QPainter& g, const QRectF& r, const QColor& colour)
{
    g.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(r.topLeft(), r.bottomRight());
    g.drawLine(r.topRight(), r.bottomLeft());
}

void Globe(QPainter& g, const QRectF& r, const QColor& colour)
{
    g.setPen(QPen(colour, 1));
    g.setBrush(QColor(210, 230, 255));
    g.drawEllipse(r);
    g.setBrush(Qt::NoBrush);
    // The meridian takes 30% off each side and keeps 40% of the width: 5.2 pixels in a globe 13
    // wide. With the brush off, only its outline is drawn.
    g.drawEllipse(r.adjusted(r.width() * 0.3, 0, -r.width() * 0.3, 0));
    g.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
}

// Three computers on a line: a network of one protocol family.
void Network(QPainter& g, const QColor& line, const QColor& screens)
{
    g.setPen(QPen(line, 1.5));
    g.drawLine(QPointF(2, 12.5), QPointF(14, 12.5));
    // Each stem stands at x + 1.5, the middle of a screen that runs from x - 0.5 to x + 3.5; the
    // screen at 7 sits two pixels higher than its neighbours. The pen goes back to the line colour
    // at the end of a pass for the next stem.
    for (int x : {2, 7, 12}) {
        g.drawLine(QPointF(x + 1.5, 9), QPointF(x + 1.5, 12.5));
        g.setPen(QPen(kInk, 1));
        g.setBrush(screens);
        g.drawRect(QRectF(x - 0.5, 4.5 + (x == 7 ? -2 : 0), 4, 4));
        g.setPen(QPen(line, 1.5));
    }
}

void Funnel(QPainter& g)
{
    QPainterPath p;
    p.moveTo(1.5, 2.5);
    p.lineTo(14.5, 2.5);
    p.lineTo(9.5, 8.5);
    p.lineTo(9.5, 14);
    p.lineTo(6.5, 12.5);
    p.lineTo(6.5, 8.5);
    p.closeSubpath();
    g.setPen(kInk);
    g.setBrush(kYellow);
    g.drawPath(p);
}

void Server(QPainter& g)
{
    g.setPen(kInk);
    g.setBrush(kBody);
    g.drawRect(QRectF(4.5, 1.5, 7, 13));
    g.setPen(kGreen);
    g.drawLine(QPointF(6, 4), QPointF(10, 4));
    g.setPen(kInk);
    g.drawLine(QPointF(6, 7), QPointF(10, 7));
    g.drawLine(QPointF(6, 9), QPointF(10, 9));
}

void Volume(QPainter& g)
{
    g.setPen(kInk);
    g.setBrush(kBody);
    g.drawRect(QRectF(2.5, 4.5, 11, 8));
    // The lid's ellipse is centred on the body's top edge at 4.5, and comes second so that its
    // fill hides that edge.
    g.drawEllipse(QRectF(2.5, 2.5, 11, 4));
    g.setBrush(kGreen);
    g.drawEllipse(QRectF(10, 9, 2, 2));
}

void Queue(QPainter& g)
{
    g.setPen(kInk);
    // Sheets at 2.5, 4.5 and 6.5, each hiding part of the one before with its white fill; the two
    // text lines below fall on the last, which stands in front.
    for (int i = 0; i < 3; ++i) {
        g.setBrush(Qt::white);
        g.drawRect(QRectF(2.5 + i * 2, 2.5 + i * 2, 8, 9));
    }
    g.drawLine(QPointF(8, 9), QPointF(12, 9));
    g.drawLine(QPointF(8, 11), QPointF(12, 11));
}

void PrintServerBox(QPainter& g)
{
    g.setPen(kInk);
    g.setBrush(kBlue);
    g.drawRect(QRectF(2.5, 7.5, 11, 5));
    g.drawLine(QPointF(11, 7.5), QPointF(13, 2));
    g.setPen(Qt::white);
    g.drawLine(QPointF(4, 10), QPointF(8, 10));
}

void Tree(QPainter& g)
{
    g.setPen(kInk);
    g.setBrush(kGreen);
    QPainterPath p;
    p.moveTo(8, 1.5);
    p.lineTo(14, 11);
    p.lineTo(2, 11);
    p.closeSubpath();
    g.drawPath(p);
    g.setBrush(QColor(120, 80, 40));
    g.drawRect(QRectF(6.5, 11, 3, 3.5));
}

void Folder(QPainter& g)
{
    g.setPen(kInk);
    g.setBrush(kYellow);
    QPainterPath p;
    p.moveTo(1.5, 4.5);
    p.lineTo(6, 4.5);
    p.lineTo(7.5, 6);
    p.lineTo(14.5, 6);
    p.lineTo(14.5, 13.5);
    p.lineTo(1.5, 13.5);
    p.closeSubpath();
    g.drawPath(p);
}

}  // namespace

// Every position gives a picture of the full size, and one without a case stays plain white, so a
// caller cannot tell it from a drawn picture by its size or by a null test.
QPixmap IconPicture(int position)
{
    if (position == IconPositions::kError) {
        QPixmap p = Blank(IconPositions::kSize, IconPositions::kSize, Qt::white);
        QPainter g(&p);
        // The style belongs to QApplication. With a plain QGuiApplication the cast gives null and
        // the picture is left white instead of asking for a style.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).paint(&g, p.rect());
        return p;
    }
    QPixmap p = Blank(IconPositions::kSize, IconPositions::kSize, Qt::white);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    switch (position) {
        case IconPositions::kNotPolled: Printer(g, QColor(232, 232, 232), kGrey); break;
        case IconPositions::kUnusableFamily:
            Network(g, kGrey, QColor(230, 230, 230));
            Cross(g, QRectF(9, 1, 5, 5), kRed);
            break;
        case IconPositions::kSilent:
            Printer(g, kBody, kInk);
            Cross(g, QRectF(9.5, 9.5, 5, 5), kRed);
            break;
        case IconPositions::kAnswered:
            Printer(g, kBody, kInk);
            Badge(g, kGreen);
            break;
        case IconPositions::kNwServer: Server(g); break;
        case IconPositions::kNwQueue: Queue(g); break;
        case IconPositions::kNwServerNoRights:
            Server(g);
            Cross(g, QRectF(9.5, 9.5, 5, 5), kRed);
            break;
        case IconPositions::kNwTreeRefused:
            Tree(g);
            Cross(g, QRectF(9.5, 9.5, 5, 5), kRed);
            break;
        case IconPositions::kCurrentFamily: Network(g, kGreen, QColor(200, 240, 200)); break;
        case IconPositions::kUsableFamily: Network(g, kBlue, QColor(215, 230, 250)); break;
        case IconPositions::kProgram:
            Printer(g, kBody, kInk);
            // A small globe in the upper left corner here; kHomePage has a larger one in the lower
            // right, which tells the two apart.
            Globe(g, QRectF(0.5, 0.5, 6, 6), kBlue);
            break;
        case IconPositions::kNwTree: Tree(g); break;
        case IconPositions::kNwContainer: Folder(g); break;
        case IconPositions::kSpare1: Volume(g); break;
        case IconPositions::kSpare2:
            g.setPen(kInk);
            g.setBrush(kYellow);
            g.drawRect(QRectF(3.5, 3.5, 9, 9));
            break;
        case IconPositions::kFilters: Funnel(g); break;
        case IconPositions::kHomePage:
            Printer(g, kBody, kInk);
            Globe(g, QRectF(8.5, 8.5, 7, 7), kBlue);
            break;
        default: break;
    }
    return p;
}

QPixmap ToolButton(int command)
{
    QPixmap p(16, 15);
    // The transparent fill also gives the pixmap its alpha channel; a command without a case
    // returns just this, an invisible button picture.
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    switch (command) {
        case cmd::kSearch:
            g.setPen(QPen(kInk, 1.5));
            g.setBrush(QColor(215, 230, 250));
            g.drawEllipse(QRectF(1.5, 1.5, 8, 8));
            g.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap));
            g.drawLine(QPointF(8.5, 8.5), QPointF(14, 13.5));
            break;
        case cmd::kRefresh: {
            g.setPen(QPen(kGreen, 2));
            // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock: from 60
            // round to 350 degrees, which leaves a gap of 70. The arrowhead sits over the end at
            // 60.
            g.drawArc(QRectF(2.5, 2, 11, 11), 60 * 16, 290 * 16);
            QPainterPath head;
            head.moveTo(11, 0.5);
            head.lineTo(15, 4);
            head.lineTo(10, 5.5);
            head.closeSubpath();
            g.setPen(Qt::NoPen);
            g.setBrush(kGreen);
            g.drawPath(head);
            break;
        }
        case cmd::kSetupUnconfigured:
            PrintServerBox(g);
            g.setPen(QPen(kYellow, 2));
            g.drawLine(QPointF(3, 1), QPointF(3, 5));
            g.drawLine(QPointF(1, 3), QPointF(5, 3));
            break;
        case cmd::kConfigure:
            g.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap));
            g.drawLine(QPointF(3, 12), QPointF(9, 6));
            g.setPen(QPen(kInk, 1.5));
            g.setBrush(kBody);
            g.drawEllipse(QRectF(8, 1.5, 6, 6));
            break;
        case cmd::kGetStatus:
            g.setPen(kBlue);
            g.setBrush(kBlue);
            g.drawEllipse(QRectF(1.5, 0.5, 13, 13));
            g.setPen(QPen(Qt::white, 2));
            g.drawLine(QPointF(8, 6), QPointF(8, 11));
            g.drawPoint(QPointF(8, 3.5));
            break;
        case cmd::kConfigurePrinter: Printer(g, kBody, kInk); break;
        case cmd::kHomePage: Globe(g, QRectF(1.5, 0.5, 13, 13), kBlue); break;
        case cmd::kLoadFirmware:
            g.setPen(kInk);
            g.setBrush(QColor(60, 60, 70));
            g.drawRect(QRectF(3.5, 5.5, 9, 8));
            g.setPen(QPen(kGreen, 2));
            g.drawLine(QPointF(8, 0.5), QPointF(8, 4.5));
            g.drawLine(QPointF(5.5, 2.5), QPointF(8, 5));
            g.drawLine(QPointF(10.5, 2.5), QPointF(8, 5));
            break;
        case cmd::kHelpFinder: {
            QFont f = g.font();
            f.setBold(true);
            // A size in pixels, not points, keeps the question mark the same height whatever the
            // screen's resolution.
            f.setPixelSize(14);
            g.setFont(f);
            g.setPen(kBlue);
            g.drawText(p.rect(), Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        default: break;
    }
    return p;
}

// Holds the one 16-pixel picture; QIcon does not enlarge pixmaps, so a request for 32 x 32 still
// gets 16 x 16.
QIcon ProgramIcon()
{
    QIcon icon;
    icon.addPixmap(IconPicture(IconPositions::kProgram));
    return icon;
}

}  // namespace quorvel::admin::app::art
