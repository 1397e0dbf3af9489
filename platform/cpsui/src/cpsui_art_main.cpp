// Draws the library's icons (ids 64000 and up) at build time and writes them
// as PNG bytes in a C++ source the library compiles in; with a second
// argument it also writes each picture there as <id>.png for a look.
//     cpsui_art <out.cpp> [<folder>]
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Side of an icon in pixels. The drawing functions use fixed coordinates within 0 to 32, so a
// larger value here would only add empty space and not scale the pictures.
constexpr int kSize = 32;

const QColor kInk(40, 40, 48);
const QColor kPaper(250, 250, 246);
const QColor kBlue(48, 96, 200);
const QColor kRed(204, 48, 40);
const QColor kGreen(40, 150, 60);
const QColor kYellow(240, 196, 32);
const QColor kGrey(150, 150, 156);

// Changes the pen only. The current brush stays, and a closed shape drawn next is filled with it.
void Pen(QPainter& p, const QColor& c, qreal w = 1.5)
{
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// A sheet of paper with a folded corner.
void Sheet(QPainter& p, const QRectF& r, const QColor& fill = kPaper)
{
    QPainterPath path;
    // The fold is a quarter of the width: a sheet 16 wide loses a corner of 4 by 4. The outline
    // cuts that corner diagonally, and the two lines drawn last complete the flap. The ink pen and
    // the fill stay set for the caller.
    const qreal fold = r.width() / 4;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    Pen(p, kInk);
    p.setBrush(fill);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

void TextLines(QPainter& p, const QRectF& r, int lines)
{
    Pen(p, kGrey, 1.2);
    for (int i = 0; i < lines; ++i) {
        // Dividing by lines + 1 leaves a gap above the first line and below the last: 3 lines in a
        // height of 14 lie 3.5, 7 and 10.5 below the top.
        const qreal y = r.top() + (i + 1) * r.height() / (lines + 1);
        // Every second line ends a third of the width early, like the last line of a paragraph.
        p.drawLine(QPointF(r.left(), y), QPointF(r.right() - (i % 2) * r.width() / 3, y));
    }
}

void Label(QPainter& p, const QRectF& r, const QString& text, const QColor& c = kInk, int px = 12)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the text the same whatever resolution the paint device reports.
    f.setPixelSize(px);
    f.setBold(true);
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, text);
}

void Printer(QPainter& p)
{
    Pen(p, kInk);
    p.setBrush(kPaper);
    p.drawRect(QRectF(9, 3, 14, 10));
    p.setBrush(QColor(210, 210, 216));
    // Drawn after the upper sheet, which reaches down to 13, so the body covers its lower edge and
    // the paper seems to go in. The lower sheet comes later still and lies over the body.
    p.drawRoundedRect(QRectF(3, 11, 26, 12), 2, 2);
    p.setBrush(kPaper);
    p.drawRect(QRectF(8, 20, 16, 9));
    p.setBrush(kGreen);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(25, 15), 1.6, 1.6);
}

void Tray(QPainter& p, const QColor& fill)
{
    // The sheet reaches down to 19 and the box starts at 17, so drawing the box second hides the
    // sheet's lower edge.
    Sheet(p, QRectF(8, 3, 16, 16));
    Pen(p, kInk);
    p.setBrush(fill);
    QPolygonF box{{3, 17}, {29, 17}, {27, 28}, {5, 28}};
    p.drawPolygon(box);
}

void Envelope(QPainter& p)
{
    Pen(p, kInk);
    p.setBrush(kPaper);
    p.drawRect(QRectF(3, 8, 26, 17));
    // A polyline is neither closed nor filled, so only the two edges of the flap appear.
    p.drawPolyline(QPolygonF{{3, 8}, {16, 18}, {29, 8}});
}

void Switch(QPainter& p, bool on)
{
    Pen(p, kInk);
    p.setBrush(on ? kGreen : kGrey);
    p.drawRoundedRect(QRectF(3, 10, 26, 12), 6, 6);
    p.setBrush(kPaper);
    // The knob has radius 5, so centres at 9 and 23 leave it one unit inside the track, which runs
    // from 3 to 29.
    p.drawEllipse(QPointF(on ? 23 : 9, 16), 5, 5);
}

void Duplex(QPainter& p, int kind)
{
    Sheet(p, QRectF(4, 4, 16, 21));
    if (kind == 0) {
        TextLines(p, QRectF(6, 8, 11, 14), 3);
        return;
    }
    Sheet(p, QRectF(12, 8, 16, 21), QColor(228, 232, 244));
    // Sheet leaves the ink pen set, so the arrow's pen has to be chosen after it.
    Pen(p, kBlue, 2);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. A half
    // turn from 0 gives the upper half, and one from -90 degrees gives the right half.
    if (kind == 1)  // short side: the flip turns about the top
        p.drawArc(QRectF(8, 0, 16, 10), 0, 180 * 16);
    else  // long side: about the side
        p.drawArc(QRectF(22, 8, 10, 16), -90 * 16, 180 * 16);
}

void Resolution(QPainter& p, int level)
{
    Sheet(p, QRectF(5, 3, 22, 26));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // Levels 0 to 3 give steps of 8, 6, 4 and 2, with dot radii from 1.25 down to 0.5. The level
    // must stay below 4, since a step of 0 would never end the loops.
    const int step = 8 - 2 * level;
    for (int y = 8; y < 26; y += step)
        for (int x = 8; x < 24; x += step)
            p.drawEllipse(QPointF(x, y), 0.5 + 0.25 * (3 - level), 0.5 + 0.25 * (3 - level));
}

void Colour(QPainter& p, bool colour)
{
    p.setPen(Qt::NoPen);
    if (!colour) {
        for (int i = 0; i < 4; ++i) {
            // The four bars run from dark to light with grey values 30, 90, 150 and 210.
            p.setBrush(QColor(30 + 60 * i, 30 + 60 * i, 30 + 60 * i));
            p.drawRect(QRectF(4 + 6 * i, 6, 6, 20));
        }
        return;
    }
    // The discs are partly transparent so that their overlaps show as mixed colours. Opacity stays
    // with the painter, so it is put back to 1 at the end.
    p.setOpacity(0.8);
    p.setBrush(QColor(0, 170, 230));
    p.drawEllipse(QPointF(12, 13), 8, 8);
    p.setBrush(QColor(230, 0, 140));
    p.drawEllipse(QPointF(20, 13), 8, 8);
    p.setBrush(kYellow);
    p.drawEllipse(QPointF(16, 20), 8, 8);
    p.setOpacity(1);
}

void Halftone(QPainter& p, bool printer)
{
    p.setPen(Qt::NoPen);
    p.setBrush(printer ? kBlue : kInk);
    // Dots grow from left to right, from radius 0.4 to 2.15. The widest are 4.3 across on a
    // spacing of 4.4, so they just fail to touch.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) p.drawEllipse(QPointF(5 + 4.4 * x, 5 + 4.4 * y), 0.4 + 0.35 * x, 0.4 + 0.35 * x);
}

void Warning(QPainter& p)
{
    Pen(p, QColor(120, 80, 0), 1.2);
    p.setBrush(kYellow);
    p.drawPolygon(QPolygonF{{16, 3}, {30, 28}, {2, 28}});
    // The box starts at 9, well below the tip, so that the mark is centred in the wide part of the
    // triangle.
    Label(p, QRectF(2, 9, 28, 20), QStringLiteral("!"), kInk, 16);
}

// The id names the icon's array in the generated source, its table entry and its picture file, so
// it must be unique; a repeated one would define the same array twice.
struct Icon {
    int id;
    std::function<void(QPainter&)> draw;
};

// Builds the list anew on each call. Its order is the order of the generated table and of the
// contact sheet.
std::vector<Icon> Icons()
{
    return {
        {64000,
         [](QPainter& p) {
             Sheet(p, QRectF(7, 3, 18, 26));
             Pen(p, kRed, 2.5);
             p.drawLine(8, 8, 24, 24);
         }},
        {64007, [](QPainter& p) { Switch(p, false); }},
        {64008, [](QPainter& p) { Switch(p, true); }},
        {64010, [](QPainter& p) { Envelope(p); }},
        {64011,
         [](QPainter& p) {
             Pen(p, kInk);
             p.setBrush(kGreen);
             p.drawRect(QRectF(3, 9, 26, 12));
             p.setBrush(kInk);
             for (int i = 0; i < 4; ++i) p.drawRect(QRectF(5 + 6 * i, 11, 4, 6));
             for (int i = 0; i < 7; ++i) p.drawLine(QPointF(5 + 3.6 * i, 21), QPointF(5 + 3.6 * i, 25));
         }},
        {64016, [](QPainter& p) { Halftone(p, true); }},
        {64017, [](QPainter& p) { Halftone(p, false); }},
        {64022,
         [](QPainter& p) {
             Sheet(p, QRectF(7, 2, 18, 27));
             Label(p, QRectF(7, 2, 18, 27), "A", kBlue, 15);
         }},
        {64023,
         [](QPainter& p) {
             Sheet(p, QRectF(2, 7, 27, 18));
             Label(p, QRectF(2, 7, 27, 18), "A", kBlue, 15);
         }},
        {64026, [](QPainter& p) { Tray(p, QColor(200, 204, 212)); }},
        {64030,
         [](QPainter& p) {
             // Counts down so that sheet 3 is painted first and sheet 1 ends up in front.
             for (int i = 2; i >= 0; --i) {
                 Sheet(p, QRectF(4 + 5 * i, 2 + 4 * i, 15, 20));
                 Label(p, QRectF(4 + 5 * i, 2 + 4 * i, 15, 20), QString::number(i + 1), kInk, 10);
             }
         }},
        {64031, [](QPainter& p) { Duplex(p, 0); }},
        {64032, [](QPainter& p) { Duplex(p, 1); }},
        {64033, [](QPainter& p) { Duplex(p, 2); }},
        {64035, [](QPainter& p) { Resolution(p, 0); }},
        {64036, [](QPainter& p) { Resolution(p, 1); }},
        {64037, [](QPainter& p) { Resolution(p, 2); }},
        {64038, [](QPainter& p) { Resolution(p, 3); }},
        {64039, [](QPainter& p) { Colour(p, false); }},
        {64040, [](QPainter& p) { Colour(p, true); }},
        {64045,
         [](QPainter& p) {
             Sheet(p, QRectF(3, 3, 20, 26));
             Sheet(p, QRectF(12, 14, 12, 15), QColor(228, 232, 244));
             Label(p, QRectF(14, 0, 18, 14), "%", kBlue, 12);
         }},
        {64046,
         [](QPainter& p) {
             Sheet(p, QRectF(10, 2, 16, 21));
             Sheet(p, QRectF(6, 6, 16, 21));
             Sheet(p, QRectF(2, 10, 16, 21));
             // Only the front sheet, drawn last, gets text.
             TextLines(p, QRectF(4, 14, 10, 14), 3);
         }},
        {64047,
         [](QPainter& p) {
             const QColor bars[] = {kRed, kGreen, kBlue};
             for (int i = 0; i < 3; ++i) {
                 Pen(p, kInk, 1);
                 p.drawLine(QPointF(5, 8 + 8 * i), QPointF(27, 8 + 8 * i));
                 // The knob follows its line so that it covers it; each row moves the knob 6
                 // further right.
                 p.setBrush(bars[i]);
                 p.drawRect(QRectF(8 + 6 * i, 5 + 8 * i, 6, 6));
             }
         }},
        {64048,
         [](QPainter& p) {
             Halftone(p, false);
             // Halftone leaves the painter without a pen, so one is set again for the outline of
             // the disc.
             Pen(p, kInk, 1.2);
             p.setBrush(kYellow);
             p.drawEllipse(QPointF(22, 22), 7, 7);
             p.setBrush(kInk);
             p.drawEllipse(QPointF(22, 22), 2.5, 2.5);
         }},
        {64054,
         [](QPainter& p) {
             Sheet(p, QRectF(6, 2, 20, 27));
             TextLines(p, QRectF(9, 6, 13, 19), 4);
         }},
        {64062, [](QPainter& p) { Printer(p); }},
        {64076,
         [](QPainter& p) {
             Tray(p, QColor(200, 204, 212));
             Pen(p, kBlue, 2);
             p.drawLine(QPointF(24, 2), QPointF(24, 12));
             p.drawPolyline(QPolygonF{{20, 8}, {24, 12}, {28, 8}});
         }},
        {64077,
         [](QPainter& p) {
             Tray(p, QColor(200, 204, 212));
             Label(p, QRectF(3, 16, 26, 12), "A", kBlue, 10);
         }},
        // This library's own: the warning sign laid over a choice's icon, and
        // the icon of an item or choice that names none.
        {64090, [](QPainter& p) { Warning(p); }},
        {64091,
         [](QPainter& p) {
             Pen(p, kInk);
             p.setBrush(QColor(228, 232, 244));
             p.drawRoundedRect(QRectF(6, 6, 20, 20), 4, 4);
             p.setBrush(kBlue);
             p.setPen(Qt::NoPen);
             p.drawEllipse(QPointF(16, 16), 4, 4);
         }},
    };
}

QByteArray Png(const Icon& icon)
{
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared before anything is drawn.
    image.fill(Qt::transparent);
    {
        // The block ends the painter before the image is saved, so that all drawing is finished by
        // then.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        icon.draw(p);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

// Collects the whole source in memory, writes it under a temporary name and then renames it. Exit
// code 2 means a missing argument, 1 that the source could not be written.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: cpsui_art <out.cpp> [<png folder>]\n");
        return 2;
    }
    // Must come before the application object, which picks its platform plugin when it is made.
    // The offscreen one needs no display, so a build machine without one will do.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drawing text needs the fonts that the application object sets up, so it has to exist before
    // the first icon is drawn.
    QGuiApplication app(argc, argv);

    QByteArray out;
    out += "// Written by cpsui_art at build time.\n#include \"icons.h\"\n\nnamespace quorvel::cpsui {\nnamespace {\n";
    // The table refers to the arrays by name, so it is gathered separately and appended after the
    // last of them.
    QByteArray table = "const IconPng kIcons[] = {\n";
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (!folder.isEmpty()) QDir().mkpath(folder);
    for (const Icon& icon : Icons()) {
        const QByteArray png = Png(icon);
        out += "const unsigned char k" + QByteArray::number(icon.id) + "[] = {";
        for (int i = 0; i < png.size(); ++i) {
            if (i % 24 == 0) out += "\n   ";
            // Where char is signed, a byte above 127 would print as a negative number: the first
            // byte of a PNG is 137 and would come out as -119.
            out += ' ' + QByteArray::number(static_cast<unsigned char>(png[i])) + ',';
        }
        out += "\n};\n";
        table += "    {" + QByteArray::number(icon.id) + ", k" + QByteArray::number(icon.id) + ", sizeof k" +
                 QByteArray::number(icon.id) + "},\n";
        if (!folder.isEmpty()) {
            QFile f(folder + QLatin1Char('/') + QString::number(icon.id) + QStringLiteral(".png"));
            if (f.open(QIODevice::WriteOnly)) f.write(png);
        }
    }
    table += "};\n";
    if (!folder.isEmpty()) {
        // All of them at three times their size with their ids, for a look.
        const std::vector<Icon> icons = Icons();
        const int cell = 3 * kSize + 16, perRow = 8;
        // Rounds up so that a part-filled last row still has room: 30 icons at 8 per row give 37 /
        // 8 = 4 rows.
        const int rows = int(icons.size() + perRow - 1) / perRow;
        QImage sheet(perRow * cell, rows * (cell + 14), QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(11);
        p.setFont(f);
        for (std::size_t k = 0; k < icons.size(); ++k) {
            // Icon 9, for example, is the second in the second row, at x = 112 and y = 126.
            const int x = int(k % perRow) * cell, y = int(k / perRow) * (cell + 14);
            // Decodes the PNG bytes again, so the contact sheet shows what the encoded icon holds
            // and not just the drawing.
            QImage one = QImage::fromData(Png(icons[k]), "PNG").scaled(3 * kSize, 3 * kSize);
            p.drawImage(x + 8, y + 4, one);
            p.setPen(kInk);
            p.drawText(QRect(x, y + cell - 6, cell, 16), Qt::AlignCenter, QString::number(icons[k].id));
        }
        // The painter is still in scope, so it is ended by hand before its image is saved.
        p.end();
        sheet.save(folder + QStringLiteral("/all.png"));
    }
    out += table;
    out +=
        "}  // namespace\n\nstd::span<const IconPng> IconTable() { return kIcons; }\n\n}  // namespace "
        "quorvel::cpsui\n";

    const QString path = QString::fromLocal8Bit(argv[1]);
    // The temporary lies beside the target, so the rename stays within one folder and a failed
    // write leaves the earlier source untouched.
    QFile file(path + QStringLiteral(".tmp"));
    // A short write counts as a failure too, hence the comparison with the full size.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        std::fprintf(stderr, "cpsui_art: cannot write %s\n", argv[1]);
        return 1;
    }
    // Closing flushes the buffered bytes before the file takes its final name.
    file.close();
    // QFile::rename does not replace an existing file, so the earlier one has to go first.
    QFile::remove(path);
    if (!QFile::rename(file.fileName(), path)) {
        std::fprintf(stderr, "cpsui_art: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
