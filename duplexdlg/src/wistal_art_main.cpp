// Draws the instruction dialogs' nine pictures in the 16-colour style of the
// library's era (side views of the printer, its feeders and the sheets) and
// writes them as indexed PNG files named as the library looks them up.
//     wistal_art OUTDIR
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kSize = 144;  // below the 151 pixels of an 86-unit control

// The 16 colours of the standard palette.
const QRgb kPalette[16] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};
const QColor kBlack(kPalette[0]), kDarkRed(kPalette[1]), kGreen(kPalette[2]), kNavy(kPalette[4]);
const QColor kTeal(kPalette[6]), kSilver(kPalette[7]), kGrey(kPalette[8]), kRed(kPalette[9]);
const QColor kLime(kPalette[10]), kYellow(kPalette[11]), kBlue(kPalette[12]), kWhite(kPalette[15]);

enum class Feed { MultiPurpose, Cassette, ManualSlot };
enum class Sheet { Blank, TopEdgeFirst, BottomEdgeFirst };

struct Picture {
    const char* name;
    Feed feed;
    Sheet sheet;
    bool stack;  // a stack of sheets, or one
};

void Line(QPainter& p, const QColor& c, int width, QPoint a, QPoint b)
{
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(a, b);
}

void Fill(QPainter& p, const QColor& fill, const QColor& edge, const QPolygon& shape)
{
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawPolygon(shape);
}

// A sheet lying from `lead` (the end that goes in first) to `tail`, seen edge
// on with some depth: printed sheets show lines of print and a red edge at the top.
void DrawSheet(QPainter& p, QPoint lead, QPoint tail, int depth, Sheet kind, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        QPoint off(0, -3 * i);
        QPolygon s({lead + off, tail + off, tail + off + QPoint(0, -depth), lead + off + QPoint(0, -depth)});
        Fill(p, kWhite, kBlack, s);
        if (kind == Sheet::Blank) continue;
        if (i == 0) {
            // Lines of print on the upper side.
            for (int k = 1; k <= 3; ++k) {
                double t0 = 0.15, t1 = 0.85;
                QPoint a = lead + (tail - lead) * t0 + QPoint(0, -depth * k / 4);
                QPoint b = lead + (tail - lead) * t1 + QPoint(0, -depth * k / 4);
                Line(p, kGrey, 1, a, b);
            }
        }
        QPoint top = kind == Sheet::TopEdgeFirst ? lead : tail;
        Line(p, kRed, 3, top + off, top + off + QPoint(0, -depth));
    }
}

void Arrow(QPainter& p, QPoint from, QPoint to)
{
    Line(p, kBlue, 4, from, to);
    QPointF d = QPointF(to - from);
    double len = std::max(1.0, std::hypot(d.x(), d.y()));
    QPointF u = d / len, n(-u.y(), u.x());
    QPointF tip = QPointF(to) + u * 6;
    QPolygonF head({tip, QPointF(to) - u * 4 + n * 7, QPointF(to) - u * 4 - n * 7});
    p.setPen(QPen(kBlue, 1));
    p.setBrush(kBlue);
    p.drawPolygon(head);
}

// The printer from the side: body, output tray on top, panel, cassette drawer.
void DrawPrinter(QPainter& p, Feed feed)
{
    // Shadow, body, top cover.
    Fill(p, kGrey, kGrey, QPolygon(QRect(18, 54, 96, 62)));
    Fill(p, kSilver, kBlack, QPolygon(QRect(14, 50, 96, 62)));
    Fill(p, kSilver, kBlack, QPolygon({QPoint(14, 50), QPoint(24, 38), QPoint(100, 38), QPoint(110, 50)}));
    // Output tray with the slot it leaves from.
    Line(p, kBlack, 2, QPoint(30, 44), QPoint(92, 44));
    Fill(p, kGrey, kBlack, QPolygon({QPoint(28, 38), QPoint(40, 30), QPoint(80, 30), QPoint(84, 38)}));
    // Panel with its lights.
    Fill(p, kTeal, kBlack, QPolygon(QRect(22, 58, 30, 12)));
    Fill(p, kLime, kBlack, QPolygon(QRect(26, 62, 4, 4)));
    Fill(p, kYellow, kBlack, QPolygon(QRect(34, 62, 4, 4)));
    // Cassette drawer and its handle; pulled out when it is the feed.
    int out = feed == Feed::Cassette ? 22 : 0;
    Fill(p, kGrey, kBlack, QPolygon(QRect(18 + out, 96, 88, 14)));
    Fill(p, kBlack, kBlack, QPolygon(QRect(102 + out, 100, 6, 6)));
    // Multi-purpose feeder flap on the right, open when it is the feed.
    if (feed == Feed::MultiPurpose)
        Fill(p, kNavy, kBlack, QPolygon({QPoint(110, 86), QPoint(136, 70), QPoint(139, 74), QPoint(110, 92)}));
    else
        Line(p, kNavy, 3, QPoint(110, 72), QPoint(110, 92));
    // Manual feed slot above the flap.
    Line(p, kBlack, 2, QPoint(106, 64), QPoint(112, 64));
    if (feed == Feed::ManualSlot) {
        Fill(p, kDarkRed, kBlack, QPolygon({QPoint(110, 66), QPoint(132, 60), QPoint(133, 63), QPoint(110, 70)}));
        // The guides that slide to the paper's width.
        Fill(p, kGreen, kBlack, QPolygon(QRect(118, 56, 4, 6)));
    }
}

void Draw(QPainter& p, const Picture& pic)
{
    p.fillRect(QRect(0, 0, kSize, kSize), kWhite);
    DrawPrinter(p, pic.feed);
    const int count = pic.stack ? 4 : 1;
    switch (pic.feed) {
        case Feed::MultiPurpose:
            DrawSheet(p, QPoint(112, 84), QPoint(138, 68), 4, pic.sheet, count);
            Arrow(p, QPoint(136, 44), QPoint(118, 56));
            break;
        case Feed::Cassette:
            DrawSheet(p, QPoint(40, 104), QPoint(126, 104), 3, pic.sheet, count);
            Arrow(p, QPoint(136, 124), QPoint(110, 124));
            break;
        case Feed::ManualSlot:
            DrawSheet(p, QPoint(114, 64), QPoint(140, 56), 3, pic.sheet, count);
            Arrow(p, QPoint(138, 34), QPoint(120, 46));
            break;
    }
    // The sheet's face as seen from above, under the printer: print side and top edge.
    if (pic.sheet != Sheet::Blank) {
        QRect face(20, 122, 34, 18);
        Fill(p, kWhite, kBlack, QPolygon(face));
        for (int y = face.top() + 5; y < face.bottom() - 2; y += 4)
            Line(p, kGrey, 1, QPoint(face.left() + 4, y), QPoint(face.right() - 4, y));
        int edge = pic.sheet == Sheet::TopEdgeFirst ? face.right() : face.left();
        Line(p, kRed, 3, QPoint(edge, face.top()), QPoint(edge, face.bottom()));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wistal_art OUTDIR\n");
        return 2;
    }
    const std::vector<Picture> pictures = {
        {"POPUP1_QMRT", Feed::MultiPurpose, Sheet::Blank, true},
        {"POPUP5_QMRT", Feed::MultiPurpose, Sheet::TopEdgeFirst, true},
        {"POPUP6_QMRT", Feed::MultiPurpose, Sheet::BottomEdgeFirst, true},
        {"POP_CASE", Feed::Cassette, Sheet::Blank, true},
        {"POP_CD1", Feed::Cassette, Sheet::TopEdgeFirst, true},
        {"POP_CD2", Feed::Cassette, Sheet::BottomEdgeFirst, true},
        {"POP_MANU", Feed::ManualSlot, Sheet::Blank, false},
        {"POP_MD1", Feed::ManualSlot, Sheet::TopEdgeFirst, false},
        {"POP_MD2", Feed::ManualSlot, Sheet::BottomEdgeFirst, false},
    };
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(".")) {
        std::fprintf(stderr, "wistal_art: cannot make %s\n", argv[1]);
        return 1;
    }
    QList<QRgb> table(std::begin(kPalette), std::end(kPalette));
    for (const Picture& pic : pictures) {
        QImage img(kSize, kSize, QImage::Format_RGB32);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing, false);  // only the palette's colours
            Draw(p, pic);
        }
        QImage indexed = img.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither | Qt::AvoidDither);
        QString file = out.filePath(QString::fromLatin1(pic.name) + ".png");
        if (!indexed.save(file, "PNG")) {
            std::fprintf(stderr, "wistal_art: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
