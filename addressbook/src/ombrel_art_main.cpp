// Draws the address book's toolbar pictures, each button in three states
// (normal, pressed, disabled), 32 x 32 in the 16 colours of the era, and
// writes them as bitmapNNN.xpm beside each other; --sheet draws all of them
// four times enlarged on one PNG, to look at.
//     ombrel_art OUTDIR
//     ombrel_art --sheet FILE.png
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QVector>

#include <cstdio>
#include <functional>
#include <iterator>
#include <string_view>

namespace {

// Draw lists these sixteen as the finished image's whole palette, so a picture painted only in
// them keeps its colours; a colour outside them would come out as the nearest of the sixteen.
const QColor kBlack(0, 0, 0), kMaroon(128, 0, 0), kGreen(0, 128, 0), kOlive(128, 128, 0), kNavy(0, 0, 128);
const QColor kPurple(128, 0, 128), kTeal(0, 128, 128), kSilver(192, 192, 192), kGrey(128, 128, 128);
const QColor kRed(255, 0, 0), kLime(0, 255, 0), kYellow(255, 255, 0), kBlue(0, 0, 255), kFuchsia(255, 0, 255);
const QColor kAqua(0, 255, 255), kWhite(255, 255, 255);

// Face and Draw follow this size, but the pictures' coordinates are plain numbers laid out for 32,
// so changing it alone would not scale them.
constexpr int kSize = 32;

// The picture drawn in colour, or as a silhouette in one colour (pen and
// brush both) for the disabled state's engraving.
using Icon = std::function<void(QPainter&, const QColor* mono)>;

// A non-null mono overrides the wanted colour; the pictures pass their colours through here so
// that one routine serves both the coloured and the engraved drawing.
QColor Pick(const QColor* mono, const QColor& c) { return mono ? *mono : c; }

// Brush and pen stay set on the painter for later calls, and the pen becomes one pixel wide again,
// which matters after a wide one such as Find's handle.
void Shape(QPainter& p, const QColor* mono, const QColor& fill, const QColor& edge)
{
    p.setBrush(Pick(mono, fill));
    p.setPen(Pick(mono, edge));
}

// The figure spans x to x + 13 and y to y + 16, with (x, y) the top left corner of that box.
void Person(QPainter& p, const QColor* mono, int x, int y, const QColor& coat)
{
    Shape(p, mono, QColor(255, 255, 0), kBlack);
    p.drawEllipse(QRect(x + 3, y, 7, 7));  // head
    Shape(p, mono, coat, kBlack);
    p.drawPolygon(QPolygon({QPoint(x, y + 16), QPoint(x + 1, y + 9), QPoint(x + 12, y + 9), QPoint(x + 13, y + 16)}));
}

// An eight-cornered star spanning x - 1 to x + 7 and y to y + 7: at (19, 5) it covers columns 18
// to 26 and rows 5 to 12.
void NewMark(QPainter& p, const QColor* mono, int x, int y)
{
    Shape(p, mono, kYellow, kRed);
    p.drawPolygon(QPolygon({QPoint(x + 3, y), QPoint(x + 4, y + 2), QPoint(x + 7, y + 3), QPoint(x + 4, y + 4),
                            QPoint(x + 3, y + 7), QPoint(x + 2, y + 4), QPoint(x - 1, y + 3), QPoint(x + 2, y + 2)}));
}

void NewAddress(QPainter& p, const QColor* mono)
{
    Person(p, mono, 8, 7, kBlue);
    NewMark(p, mono, 19, 5);
}

void NewGroup(QPainter& p, const QColor* mono)
{
    // The rear figure comes first, so the one in front covers it where they overlap.
    Person(p, mono, 13, 5, kGreen);
    Person(p, mono, 5, 9, kBlue);
    NewMark(p, mono, 21, 4);
}

void Properties(QPainter& p, const QColor* mono)
{
    Shape(p, mono, kWhite, kBlack);
    p.drawRect(QRect(8, 5, 15, 19));
    p.setPen(Pick(mono, kNavy));
    // Four lines, at 9, 12, 15 and 18; the square drawn next starts at (18, 17) and so hides the
    // end of the last.
    for (int y = 9; y <= 20; y += 3) p.drawLine(11, y, 20, y);
    Shape(p, mono, kTeal, kBlack);
    p.drawRect(QRect(18, 17, 6, 6));
}

void Delete(QPainter& p, const QColor* mono)
{
    p.setPen(QPen(Pick(mono, kRed), 3, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(10, 8, 22, 21);
    p.drawLine(22, 8, 10, 21);
}

void Find(QPainter& p, const QColor* mono)
{
    p.setPen(QPen(Pick(mono, kMaroon), 3, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(18, 17, 24, 23);
    Shape(p, mono, kAqua, kBlack);
    p.drawEllipse(QRect(7, 6, 12, 12));
    // The glint is left out of a silhouette, which has to stay in one colour.
    if (!mono) {
        p.setPen(kWhite);
        p.drawLine(10, 10, 11, 9);
    }
}

// The button's face: raised, or sunken with the picture one pixel down and right.
void Face(QPainter& p, bool pressed)
{
    // This also gives every pixel its first value: Draw's new image starts out uninitialised.
    p.fillRect(QRect(0, 0, kSize, kSize), kSilver);
    const QColor light = pressed ? kBlack : kWhite, dark = pressed ? kWhite : kBlack;
    p.setPen(light);
    p.drawLine(0, 0, kSize - 2, 0);
    p.drawLine(0, 0, 0, kSize - 2);
    p.setPen(dark);
    // The light lines stop at kSize - 2, so the dark ones own the top right and bottom left
    // corners.
    p.drawLine(kSize - 1, 0, kSize - 1, kSize - 1);
    p.drawLine(0, kSize - 1, kSize - 1, kSize - 1);
    // On a raised button this inner line is silver on silver and does not show; pressed, it
    // becomes the grey shadow at the top left.
    p.setPen(pressed ? kGrey : kSilver);
    p.drawLine(1, 1, kSize - 3, 1);
    p.drawLine(1, 1, 1, kSize - 3);
    p.setPen(pressed ? kSilver : kGrey);
    p.drawLine(kSize - 2, 1, kSize - 2, kSize - 2);
    p.drawLine(1, kSize - 2, kSize - 2, kSize - 2);
}

enum class State { Normal, Pressed, Disabled };

// Face is painted before any translate, so the frame stays put while only the picture moves.
QImage Draw(const Icon& icon, State state)
{
    QImage img(kSize, kSize, QImage::Format_RGB32);
    QPainter p(&img);
    Face(p, state == State::Pressed);
    if (state == State::Disabled) {
        // Engraved: a white silhouette one pixel down and right, grey on top.
        p.translate(1, 1);
        // White has to go first: the grey copy then covers all but the rim that sticks out below
        // and to the right.
        icon(p, &kWhite);
        p.translate(-1, -1);
        icon(p, &kGrey);
    } else {
        if (state == State::Pressed) p.translate(1, 1);
        icon(p, nullptr);
    }
    // Painting must be finished before img is converted.
    p.end();
    // Exactly the 16 colours.
    const QVector<QRgb> palette = {kBlack.rgb(), kMaroon.rgb(),  kGreen.rgb(), kOlive.rgb(), kNavy.rgb(), kPurple.rgb(),
                                   kTeal.rgb(),  kSilver.rgb(),  kGrey.rgb(),  kRed.rgb(),   kLime.rgb(), kYellow.rgb(),
                                   kBlue.rgb(),  kFuchsia.rgb(), kAqua.rgb(),  kWhite.rgb()};
    // AvoidDither maps each pixel to the nearest palette entry instead of mixing dots of two
    // colours.
    return img.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither | Qt::AvoidDither);
}

struct Button {
    int first;  // bitmap numbers first, first + 1, first + 2
    Icon icon;
};

// Each button takes three numbers from its first: 103, 104 and 105 are NewGroup normal, pressed
// and disabled. No button here takes 112 to 114.
const Button kButtons[] = {
    {100, &NewAddress}, {103, &NewGroup}, {106, &Properties}, {109, &Delete}, {115, &Find},
};
// The order fixes the file numbers, since main writes kStates[i] as first + i.
const State kStates[] = {State::Normal, State::Pressed, State::Disabled};

// Rows of buttons, columns of states, each picture four times its size.
int Sheet(const char* file)
{
    // A cell is 32 * 4 + 8 = 136 pixels, so three columns and the closing gap make the sheet 416
    // wide.
    constexpr int kZoom = 4, kGap = 8, kCell = kSize * kZoom + kGap;
    QImage sheet(3 * kCell + kGap, int(std::size(kButtons)) * kCell + kGap, QImage::Format_RGB32);
    sheet.fill(kWhite);
    QPainter p(&sheet);
    for (std::size_t row = 0; row < std::size(kButtons); ++row)
        for (int col = 0; col < 3; ++col)
            p.drawImage(QRect(kGap + col * kCell, kGap + int(row) * kCell, kSize * kZoom, kSize * kZoom),
                        Draw(kButtons[row].icon, kStates[col]));
    p.end();
    if (sheet.save(QString::fromLocal8Bit(file), "PNG")) return 0;
    std::fprintf(stderr, "ombrel_art: cannot write %s\n", file);
    return 1;
}

}  // namespace

// Exits with 0 when all is written, 1 when a folder or file cannot be made, 2 on wrong usage.
int main(int argc, char** argv)
{
    if (argc == 3 && std::string_view(argv[1]) == "--sheet") return Sheet(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ombrel_art OUTDIR | --sheet FILE.png\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // An existing folder counts as success, so a second run writes into the same place.
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "ombrel_art: cannot make %s\n", argv[1]);
        return 1;
    }
    for (const Button& b : kButtons) {
        for (int i = 0; i < 3; ++i) {
            const QString file = out.filePath(QStringLiteral("bitmap%1.xpm").arg(b.first + i));
            // The first failure ends the run; pictures written before it stay on disk.
            if (!Draw(b.icon, kStates[i]).save(file, "XPM")) {
                std::fprintf(stderr, "ombrel_art: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
