// Draws the console's toolbar strip, tree bitmaps and icons in the 16-colour
// style of its era and writes them as PNG files with a Qt resource list; the
// status pane's printer pictures too, and sheets of them per family to look at.
//     tessik_art OUTDIR
//     tessik_art --sheet OUTDIR
#include "quorvel/console/app/status/picture.h"
#include "status_art.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

const QColor kBlack(0, 0, 0), kDarkRed(128, 0, 0), kGreen(0, 128, 0), kOlive(128, 128, 0), kNavy(0, 0, 128);
const QColor kTeal(0, 128, 128), kSilver(192, 192, 192), kGrey(128, 128, 128), kRed(255, 0, 0);
const QColor kLime(0, 255, 0), kYellow(255, 255, 0), kBlue(0, 0, 255), kWhite(255, 255, 255);
// The tree bitmaps' mask colour: red 128, green 0, blue 0.
const QColor kMask = kDarkRed;

using Draw = std::function<void(QPainter&)>;

QImage Picture(int w, int h, const QColor& background, const Draw& draw)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(background);
    QPainter p(&img);
    draw(p);
    return img;
}

void Box(QPainter& p, const QColor& fill, const QColor& edge, QRect r)
{
    p.setPen(edge);
    p.setBrush(fill);
    p.drawRect(r);
}

// A small desk printer at (x, y) in a 16 x 16 cell.
void Printer(QPainter& p, int x, int y, const QColor& body)
{
    Box(p, kWhite, kBlack, QRect(x + 4, y + 1, 7, 4));   // paper in
    Box(p, body, kBlack, QRect(x + 1, y + 5, 13, 6));    // body
    Box(p, kWhite, kBlack, QRect(x + 3, y + 11, 9, 3));  // paper out
    p.setPen(kLime);
    p.drawPoint(x + 12, y + 7);
}

void Folder(QPainter& p, bool open)
{
    Box(p, kYellow, kBlack, QRect(1, 4, 13, 9));
    Box(p, kYellow, kBlack, QRect(1, 2, 5, 2));
    if (open) {
        p.setPen(kBlack);
        p.setBrush(kOlive);
        p.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 13), QPoint(1, 13)}));
    }
}

void Padlock(QPainter& p, int x, int y)
{
    p.setPen(QPen(kBlack, 1));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRect(x + 1, y, 5, 6), 0, 180 * 16);
    Box(p, kYellow, kBlack, QRect(x, y + 3, 7, 5));
}

// The eight toolbar buttons in the order of the bar: open, save, refresh,
// preferences, send, home page, task tray, help.
const std::vector<Draw>& Buttons()
{
    static const std::vector<Draw> b = {
        [](QPainter& p) { Folder(p, true); },
        [](QPainter& p) {
            Box(p, kNavy, kBlack, QRect(1, 1, 13, 13));
            Box(p, kWhite, kWhite, QRect(4, 2, 7, 4));
            Box(p, kSilver, kSilver, QRect(4, 10, 7, 3));
        },
        [](QPainter& p) {
            p.setPen(QPen(kGreen, 2));
            p.drawArc(QRect(3, 3, 10, 10), 30 * 16, 300 * 16);
            p.setBrush(kGreen);
            p.drawPolygon(QPolygon({QPoint(12, 1), QPoint(14, 6), QPoint(9, 5)}));
        },
        [](QPainter& p) {
            Box(p, kSilver, kBlack, QRect(1, 2, 13, 11));
            Box(p, kNavy, kNavy, QRect(2, 3, 11, 2));
            p.setPen(kBlack);
            for (int y : {7, 9, 11}) p.drawLine(3, y, 11, y);
        },
        [](QPainter& p) {
            Printer(p, 0, 1, kSilver);
            p.setPen(QPen(kRed, 2));
            p.drawLine(10, 2, 15, 2);
            p.drawLine(13, 0, 15, 2);
        },
        [](QPainter& p) {
            Box(p, kTeal, kBlack, QRect(1, 1, 13, 13));
            p.setPen(kWhite);
            p.drawEllipse(QRect(3, 3, 9, 9));
            p.drawLine(3, 7, 12, 7);
            p.drawLine(7, 3, 7, 12);
        },
        [](QPainter& p) {
            Box(p, kSilver, kBlack, QRect(0, 9, 15, 5));
            Box(p, kLime, kGreen, QRect(11, 10, 2, 2));
            p.setPen(QPen(kBlue, 2));
            p.drawLine(7, 1, 7, 6);
            p.drawLine(4, 4, 7, 7);
            p.drawLine(10, 4, 7, 7);
        },
        [](QPainter& p) {
            Box(p, kYellow, kBlack, QRect(2, 1, 11, 13));
            p.setPen(QPen(kNavy, 2));
            p.drawArc(QRect(5, 3, 5, 5), 0, 180 * 16);
            p.drawLine(10, 5, 7, 9);
            p.drawPoint(7, 12);
        },
    };
    return b;
}

struct Item {
    QString name;  // resource name, "<kind>-<id>"
    QImage image;
};

std::vector<Item> AllPictures()
{
    std::vector<Item> out;
    // Toolbar 128: one strip of 16 x 16 buttons.
    QImage strip(16 * int(Buttons().size()), 16, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    {
        QPainter p(&strip);
        for (std::size_t i = 0; i < Buttons().size(); ++i) {
            p.save();
            p.translate(int(i) * 16, 0);
            Buttons()[i](p);
            p.restore();
        }
    }
    out.push_back({"toolbar-128", strip});
    // Tree bitmaps: 134 printer, 135 printer selected, 136 open folder, 137 closed folder.
    out.push_back({"bitmap-134", Picture(16, 16, kMask, [](QPainter& p) { Printer(p, 0, 0, kSilver); })});
    out.push_back({"bitmap-135", Picture(16, 16, kMask, [](QPainter& p) { Printer(p, 0, 0, kTeal); })});
    out.push_back({"bitmap-136", Picture(16, 16, kMask, [](QPainter& p) { Folder(p, true); })});
    out.push_back({"bitmap-137", Picture(16, 16, kMask, [](QPainter& p) { Folder(p, false); })});
    // Icons: 128 the program (printer on green), 152 green with a padlock, 154 red, 155 yellow.
    auto icon = [](const QColor& ground, bool lock) {
        return Picture(32, 32, Qt::transparent, [ground, lock](QPainter& p) {
            Box(p, ground, kBlack, QRect(1, 1, 29, 29));
            p.scale(2, 2);
            Printer(p, 0, 0, kSilver);
            if (lock) Padlock(p, 8, 7);
        });
    };
    out.push_back({"icon-128", icon(kGreen, false)});
    out.push_back({"icon-152", icon(kGreen, true)});
    out.push_back({"icon-154", icon(kRed, false)});
    out.push_back({"icon-155", icon(kYellow, false)});
    // The status pane's pictures, 240 x 157 each.
    for (int id : quorvel::console::AllPictureIds())
        out.push_back({QStringLiteral("status-%1").arg(id),
                       quorvel::console::DrawStatusPicture(*quorvel::console::FirstUse(id))});
    return out;
}

}  // namespace

// One PNG per family of its rows and frames, captioned (the captions need fonts).
int WriteSheets(int argc, char** argv, const QString& dir)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (int family = 0; family < quorvel::console::kPictureFamilies; ++family) {
        const QString file = dir + QStringLiteral("/sheet-family-%1.png").arg(family);
        if (!quorvel::console::DrawStatusSheet(family).save(file, "PNG")) {
            std::fprintf(stderr, "tessik_art: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv)
{
    const bool sheets = argc == 3 && std::string(argv[1]) == "--sheet";
    if (argc != 2 && !sheets) {
        std::fprintf(stderr, "usage: tessik_art OUTDIR | tessik_art --sheet OUTDIR\n");
        return 2;
    }
    const char* out = argv[argc - 1];
    const QString dir = QString::fromLocal8Bit(out);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "tessik_art: cannot make %s\n", out);
        return 1;
    }
    if (sheets) return WriteSheets(argc, argv, dir);
    QFile qrc(dir + "/tessik_art.qrc");
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    QTextStream list(&qrc);
    list << "<RCC>\n  <qresource prefix=\"/tessik\">\n";
    for (const Item& it : AllPictures()) {
        const QString file = it.name + ".png";
        if (!it.image.save(dir + "/" + file, "PNG")) {
            std::fprintf(stderr, "tessik_art: cannot write %s\n", qPrintable(file));
            return 1;
        }
        list << "    <file>" << file << "</file>\n";
    }
    list << "  </qresource>\n</RCC>\n";
    return 0;
}
