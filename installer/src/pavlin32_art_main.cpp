// Draws the installer's banner (bitmap 500, 519 x 102: black on white, so the
// background shows through the white and the banner reads as white text with
// a black shadow once drawn twice) and its icon (700), and writes them with
// the string table into a Qt resource list.
//     pavlin32_art OUTDIR STRINGTABLE
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

namespace {

QImage Banner()
{
    QImage img(519, 102, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    QFont big("DejaVu Serif");
    big.setPixelSize(52);
    big.setBold(true);
    big.setItalic(true);
    big.setStyleStrategy(QFont::NoAntialias);
    p.setFont(big);
    p.setPen(Qt::black);
    p.drawText(QRect(6, 0, 507, 62), Qt::AlignLeft | Qt::AlignVCenter, "Quorvel");
    QFont small("DejaVu Sans");
    small.setPixelSize(24);
    small.setBold(true);
    small.setStyleStrategy(QFont::NoAntialias);
    p.setFont(small);
    p.drawText(QRect(10, 62, 500, 36), Qt::AlignLeft | Qt::AlignVCenter, "Printer Driver Setup");
    // A rule under the name.
    p.fillRect(QRect(250, 44, 263, 6), Qt::black);
    return img;
}

QImage Icon()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(Qt::black);
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(3, 12, 25, 12);  // body
    p.setBrush(Qt::white);
    p.drawRect(8, 3, 15, 9);   // paper in
    p.drawRect(8, 24, 15, 5);  // paper out
    p.setBrush(QColor(0, 0, 128));
    p.drawRect(5, 15, 6, 3);  // panel
    p.setPen(QColor(0, 255, 0));
    p.drawPoint(24, 16);
    return img;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: pavlin32_art OUTDIR STRINGTABLE\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(".")) return 1;
    if (!Banner().save(out.filePath("bitmap500.png")) || !Icon().save(out.filePath("icon700.png"))) return 1;
    QFile qrc(out.filePath("pavlin32_art.qrc"));
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    QTextStream s(&qrc);
    s << "<RCC>\n  <qresource prefix=\"/pavlin32\">\n"
      << "    <file>bitmap500.png</file>\n    <file>icon700.png</file>\n"
      << "    <file alias=\"pavlin32.str\">" << QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath()
      << "</file>\n  </qresource>\n</RCC>\n";
    return 0;
}
