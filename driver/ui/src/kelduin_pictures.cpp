/*
 * Paints small dialog bitmaps pixel by pixel and hands them out with the ids they are saved under.
 * Each picture is drawn in RGB32, where QPainter can work, and then converted to an 8 bit indexed
 * image with one shared 16 colour table. The drawing code uses only colours from that table and no
 * antialiasing, so the conversion changes no shade. DialogPictures() gathers the results for the
 * caller to save.
 */
#include "kelduin_pictures.h"

#include <QPainter>

#include <array>

namespace quorvel::driver::ui::art {

namespace {

// The 16 colours of the platform's standard palette.
const QList<QRgb>& Palette16()
{
    // Built once and returned by reference, so every picture gets the same colour at the same
    // index.
    static const QList<QRgb> colours = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
        qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
    };
    return colours;
}

// Digits 2 and 3, three pixels by five.
constexpr std::array<const char*, 5> kTwo = {"###", "..#", "###", "#..", "###"};
constexpr std::array<const char*, 5> kThree = {"###", "..#", "###", "..#", "###"};

// A page with its number, turned over when upside down.
void Page(QPainter& p, const QRect& r, int number, bool upsideDown)
{
    p.fillRect(r.translated(1, 1), QColor(128, 128, 128));  // its shadow
    p.fillRect(r, Qt::white);
    p.setPen(Qt::black);
    // A one pixel outline covers one pixel more than the rectangle's size, so it is shrunk by 1 to
    // stay inside the page and off the shadow.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    // Any number other than 2 is drawn as a 3.
    const auto& glyph = number == 2 ? kTwo : kThree;
    // The largest whole scale that leaves about 2 pixels on each side, and never less than 1. A 13
    // by 20 page gives min(9 / 3, 16 / 5) = 3, a 14 by 10 page min(10 / 3, 6 / 5) = 1.
    const int scale = std::max(1, std::min((r.width() - 4) / 3, (r.height() - 4) / 5));
    const int x0 = r.x() + (r.width() - 3 * scale) / 2, y0 = r.y() + (r.height() - 5 * scale) / 2;
    for (int gy = 0; gy < 5; ++gy)
        for (int gx = 0; gx < 3; ++gx) {
            const int sx = upsideDown ? 2 - gx : gx, sy = upsideDown ? 4 - gy : gy;
            if (glyph[std::size_t(sy)][sx] == '#')
                p.fillRect(x0 + gx * scale, y0 + gy * scale, scale, scale, QColor(0, 0, 128));
        }
}

}  // namespace

QImage DuplexPicture(int type, bool landscape)
{
    QImage image(kDuplexPictureSize, kDuplexPictureSize, QImage::Format_RGB32);
    image.fill(QColor(192, 192, 192));
    QPainter p(&image);
    // Types 0 and 1 put the pages next to each other; the others stack them.
    const bool sideBySide = type == 0 || type == 1;
    const int first = type == 1 || type == 3 || type == 5 ? 3 : 2;  // the number on the left or on top
    const int second = first == 2 ? 3 : 2;
    // Type 4 turns the upper page (2) over, type 5 the lower one (2).
    const bool firstTurned = type == 4, secondTurned = type == 5;
    QRect a, b;
    if (sideBySide) {
        // The sizes and offsets are fixed pixels: a landscape pair fills columns 2 to 15 and 17 to
        // 30, with the shadows in 16 and 31. Larger pages would overlap or be clipped.
        const QSize s = landscape ? QSize(14, 10) : QSize(13, 20);
        const int y = (kDuplexPictureSize - s.height()) / 2;
        a = QRect(QPoint(2, y), s);
        b = QRect(QPoint(17, y), s);
    } else {
        const QSize s = landscape ? QSize(20, 14) : QSize(11, 14);
        const int x = (kDuplexPictureSize - s.width()) / 2;
        a = QRect(QPoint(x, 1), s);
        b = QRect(QPoint(x, 17), s);
    }
    Page(p, a, first, firstTurned);
    Page(p, b, second, secondTurned);
    // Painting has to be finished before the image is read for the conversion.
    p.end();
    return image.convertToFormat(QImage::Format_Indexed8, Palette16(), Qt::ThresholdDither);
}

QImage PreviewFrame()
{
    // A grey tray with a sunken edge, the page lies on it.
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(QColor(192, 192, 192));
    QPainter p(&image);
    p.fillRect(QRect(2, 2, 44, 44), QColor(128, 128, 128));
    // Dark lines at the top and left and white ones at the bottom and right make the edge look
    // sunken. The white lines start at 1, so the two corners they share with the grey lines stay
    // grey.
    p.setPen(QColor(128, 128, 128));
    p.drawLine(0, 0, 47, 0);
    p.drawLine(0, 0, 0, 47);
    p.setPen(Qt::white);
    p.drawLine(1, 47, 47, 47);
    p.drawLine(47, 1, 47, 47);
    p.setPen(Qt::black);
    p.drawLine(1, 1, 46, 1);
    p.drawLine(1, 1, 1, 46);
    p.end();
    return image.convertToFormat(QImage::Format_Indexed8, Palette16(), Qt::ThresholdDither);
}

QImage PreviewPage()
{
    // A white sheet with its shadow on the right and at the bottom.
    QImage image(36, 44, QImage::Format_RGB32);
    image.fill(QColor(192, 192, 192));
    QPainter p(&image);
    p.fillRect(QRect(0, 0, 35, 43), Qt::white);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 34, 42);
    // Both shadow strips start one pixel in, so the top right and bottom left corner pixels keep
    // the background grey and the shadow looks offset.
    p.fillRect(QRect(35, 1, 1, 43), QColor(128, 128, 128));
    p.fillRect(QRect(1, 43, 35, 1), QColor(128, 128, 128));
    p.end();
    return image.convertToFormat(QImage::Format_Indexed8, Palette16(), Qt::ThresholdDither);
}

std::vector<Picture> DialogPictures()
{
    std::vector<Picture> out;
    // Portrait pictures take ids 159 to 164 and landscape ones 165 to 170; landscape type 2 is 159
    // + 6 + 2 = 167.
    for (int landscape = 0; landscape < 2; ++landscape)
        for (int type = 0; type < 6; ++type)
            out.push_back({159 + 6 * landscape + type, DuplexPicture(type, landscape != 0)});
    out.push_back({220, PreviewFrame()});
    out.push_back({221, PreviewPage()});
    return out;
}

}  // namespace quorvel::driver::ui::art
