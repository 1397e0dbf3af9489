// Draws the configuration library's own icons (the small ids its option trees
// name: pages per sheet, toner saving, border lines, media) and its dialogs'
// bitmaps (the duplex types, the watermark preview's frame and page) at build
// time, one PNG per id in the folder given.
//     kelduin_art <folder>
#include "kelduin_pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kSize = 32;

const QColor kInk(40, 40, 48);
const QColor kPaper(250, 250, 246);
const QColor kBlue(48, 96, 200);
const QColor kFilm(196, 226, 250);

// Square caps and mitred joins keep thin outlines sharp at the corners. Only the pen is set, so
// the painter's brush stays whatever the last shape left.
void Pen(QPainter& p, const QColor& c, qreal w = 1.2)
{
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
}

// A sheet of paper with a folded corner.
void Sheet(QPainter& p, const QRectF& r, const QColor& fill = kPaper, qreal w = 1.2)
{
    QPainterPath path;
    // The cut corner scales with the sheet: a 22 wide sheet loses 5.5 units across and down, an 18
    // wide one 4.5.
    const qreal fold = r.width() / 4;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    // The pen and brush set here stay on the painter after the return, so callers that draw more
    // on the sheet must set their own first.
    Pen(p, kInk, w);
    p.setBrush(fill);
    p.drawPath(path);
}

// A sheet divided into columns x rows of small pages, each with a line of text.
void Pages(QPainter& p, int columns, int rows)
{
    const QRectF sheet(5, 3, 22, 26);
    Sheet(p, sheet);
    // A margin of 2 is kept on each side, which leaves 18 by 22 for the grid. With 2 columns and 3
    // rows a slot is 9 by about 7.33.
    const qreal w = (sheet.width() - 4) / columns, h = (sheet.height() - 4) / rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Taking 1 off the slot leaves the gap between neighbours, so at 4 by 4 a slot of 4.5
            // by 5.5 holds a cell of 3.5 by 4.5.
            QRectF cell(sheet.left() + 2 + c * w, sheet.top() + 2 + r * h, w - 1, h - 1);
            Pen(p, kBlue, 0.8);
            p.setBrush(QColor(228, 234, 248));
            p.drawRect(cell);
        }
}

// One page printed over several sheets (a poster of n x n).
void Poster(QPainter& p, int n)
{
    const QRectF all(3, 3, 26, 26);
    // The tiles share the square without gaps, so the outer size stays 26 for any n; n = 4 gives
    // tiles of 6.5.
    const qreal step = all.width() / n;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            Sheet(p, QRectF(all.left() + c * step, all.top() + r * step, step, step), kPaper, 0.8);
    // The ring comes after the tiles so that it runs across their edges. It needs the empty brush,
    // since the paper fill left by the last tile would hide the middle of the poster.
    Pen(p, kBlue, 2.0);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(all.adjusted(5, 5, -5, -5));
}

// Three dots of toner, the fuller the darker.
void Toner(QPainter& p, int level)
{
    Sheet(p, QRectF(6, 3, 20, 26));
    // The level is used as an index without a check, so it must be 0 to 2; 0 is the darkest.
    const int shades[] = {40, 120, 180};
    // Without this the ink pen left by the sheet would outline each bar.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(shades[level], shades[level], shades[level]));
    p.drawRect(QRectF(10, 10, 12, 4));
    p.drawRect(QRectF(10, 17, 12, 4));
    p.drawRect(QRectF(10, 24, 8, 2));
}

// Draws two boxes one above the other in the given line style. Qt::NoPen stands for no border and
// leaves the sheet blank.
void Border(QPainter& p, Qt::PenStyle style)
{
    Sheet(p, QRectF(5, 3, 22, 26));
    if (style == Qt::NoPen) return;
    p.setPen(QPen(kInk, 1.4, style));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(8, 7, 16, 9));
    p.drawRect(QRectF(8, 18, 16, 9));
}

// A stack of sheets whose thickness shows the media.
void Media(QPainter& p, int sheets, const QColor& fill)
{
    // Drawn from the back to the front, so each nearer sheet covers the one behind it. With three
    // sheets the offsets are 4, 2 and 0, and the rearmost ends at 27 by 29, still inside the 32
    // pixel icon.
    for (int i = sheets - 1; i >= 0; --i) Sheet(p, QRectF(5 + 2 * i, 3 + 2 * i, 18, 22), fill);
}

// Reuses the 4 by 4 grid and lays a round badge with a plus over its lower right corner. The paper
// fill hides the cells under the badge, and the text takes the ink pen set for the circle.
void More(QPainter& p)
{
    Pages(p, 4, 4);
    Pen(p, kInk, 1.5);
    p.setBrush(kPaper);
    p.drawEllipse(QRectF(18, 18, 12, 12));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(18, 18, 12, 12), Qt::AlignCenter, QStringLiteral("+"));
}

// Pairs the number that becomes the file name with the function that paints the picture on a
// transparent square of kSize pixels.
struct Icon {
    int id;
    std::function<void(QPainter&)> draw;
};

// The ids are part of the output, so changing one renames its file. They are not contiguous (22
// has no entry), and they must stay clear of the ids from DialogPictures(), which go to the same
// folder afterwards and would overwrite an equal name.
std::vector<Icon> Icons()
{
    return {
        {1, [](QPainter& p) { Pages(p, 1, 2); }},
        {2, [](QPainter& p) { Pages(p, 2, 2); }},
        {3, [](QPainter& p) { Toner(p, 0); }},
        {4, [](QPainter& p) { Toner(p, 1); }},
        {5, [](QPainter& p) { Toner(p, 2); }},
        {6, [](QPainter& p) { Pages(p, 2, 3); }},
        {7, [](QPainter& p) { Pages(p, 3, 3); }},
        {8, [](QPainter& p) { Pages(p, 4, 4); }},
        {9, [](QPainter& p) { Border(p, Qt::NoPen); }},
        {10, [](QPainter& p) { Border(p, Qt::SolidLine); }},
        {11, [](QPainter& p) { Border(p, Qt::DotLine); }},
        {12, [](QPainter& p) { Media(p, 1, kPaper); }},
        {13, [](QPainter& p) { Media(p, 2, QColor(236, 232, 220)); }},
        {14, [](QPainter& p) { Media(p, 3, QColor(224, 216, 196)); }},
        {15, [](QPainter& p) { Media(p, 1, kFilm); }},
        {16, [](QPainter& p) { Poster(p, 3); }},
        {17, [](QPainter& p) { Poster(p, 4); }},
        {18, [](QPainter& p) { Poster(p, 5); }},
        {19, [](QPainter& p) { More(p); }},
        {20, [](QPainter& p) { Pages(p, 1, 1); }},
        {21, [](QPainter& p) { Media(p, 1, QColor(252, 252, 252)); }},
        {23, [](QPainter& p) { Media(p, 2, QColor(244, 240, 226)); }},
    };
}

}  // namespace

int main(int argc, char** argv)
{
    // Must exist before any text is drawn, because Qt's fonts depend on it. It also removes the
    // options Qt itself knows from argc and argv, so the count below sees only what is left.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelduin_art <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too, and succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "kelduin_art: cannot make %s\n", argv[1]);
        return 1;
    }
    for (const Icon& icon : Icons()) {
        QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared before painting; what the icon
        // does not cover stays transparent.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        icon.draw(p);
        p.end();
        const QString file = folder + QStringLiteral("/%1.png").arg(icon.id);
        // The first failed write ends the run with 1, and files already written stay in the
        // folder.
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "kelduin_art: cannot write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    // These pictures arrive finished, so they are only saved, under the same naming rule as the
    // icons.
    for (const quorvel::driver::ui::art::Picture& picture : quorvel::driver::ui::art::DialogPictures()) {
        const QString file = folder + QStringLiteral("/%1.png").arg(picture.id);
        if (!picture.image.save(file, "PNG")) {
            std::fprintf(stderr, "kelduin_art: cannot write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
