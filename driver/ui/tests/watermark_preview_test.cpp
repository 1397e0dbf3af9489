// The watermark preview: its arithmetic against the rules written out here,
// and the pixels it draws (shades, a bitmap's size, a paper of no size).
#include "watermark_file.h"
#include "watermark_preview.h"

#include "bmp.h"
#include "kelduin_fixture.h"

#include <quorvel/testing/loop.h>
#include <quorvel/ui/services.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

using namespace kelduin_test;
using namespace quorvel::driver::ui;
using namespace quorvel::driver::description;

namespace {

// ---- the rules as written, to check the code against ---------------------------

double TableCos(int i) { return std::cos(5.0 * i * M_PI / 180.0); }
// The minus sign is part of the table, so s is -1 at 90 degrees and the text then runs up a page
// whose y grows downward.
double TableNegSin(int i) { return -std::sin(5.0 * i * M_PI / 180.0); }

// c and s of an angle in degrees: 5-degree steps with the linear rule, above 180 reversed.
std::pair<double, double> Written(int a)
{
    if (a == 0) return {1, 0};
    double sign = 1;
    // 180 itself keeps the plain sign and reads the last entry; 181 becomes 1 with both values
    // negated, so c there is about -0.9992.
    if (a > 180) {
        a -= 180;
        sign = -1;
    }
    // 93 gives i = 18 and r = 3, three fifths of the way from the 90-degree entry to the 95-degree
    // one. From i = 36 the last entry is answered directly, so nothing beyond 180 degrees is read.
    const int i = a / 5, r = a % 5;
    auto at = [&](double (*t)(int)) { return i >= 36 ? t(36) : t(i) - (t(i) - t(i + 1)) * r * 0.2; };
    return {sign * at(TableCos), sign * at(TableNegSin)};
}

TEST(KelduinPreviewArithmetic, PageLayoutAndPixelsPerInch)
{
    const QSize a4(210000, 297000), letter(215900, 279400);
    struct Case {
        QSize frame, paper;
        bool landscape;
    } cases[] = {{{72, 72}, a4, false}, {{72, 72}, a4, true}, {{72, 72}, letter, false}, {{100, 60}, letter, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame.width()) + (c.landscape ? " landscape" : " portrait"));
        int w, h;
        if (!c.landscape) {
            // The long side is cut to whole pixels first and the short side follows from the cut
            // value: A4 in 72 x 72 gives h = int(68.4) = 68 and w = 68 * 210000 / 297000 = 48, so
            // the page starts at (12, 2).
            h = int(0.95 * c.frame.height());
            w = h * c.paper.width() / c.paper.height();
        } else {
            // Landscape takes its size from the frame's width alone: Letter in 100 x 60 gives w =
            // 95 and h = 73, more than the frame's height, so the expected top is -6.
            w = int(0.95 * c.frame.width());
            h = w * c.paper.width() / c.paper.height();
        }
        const QRect page = LayoutPage(c.frame, c.paper, c.landscape);
        EXPECT_EQ(page, QRect((c.frame.width() - w) / 2, (c.frame.height() - h) / 2, w, h));
        // The paper's height is its long side in either orientation, so it is set against h in
        // portrait and against w in landscape.
        const double inches = c.paper.height() / 25400.0;
        EXPECT_DOUBLE_EQ(PixelsPerInch(page.size(), c.paper, c.landscape), (c.landscape ? w : h) / inches);
    }
    // A paper of no size is laid out as the default form of the country.
    EXPECT_EQ(LayoutPage({72, 72}, {0, 0}, false), LayoutPage({72, 72}, letter, false)) << "country 1: Letter";
}

TEST(KelduinPreviewArithmetic, FontHeightAndGrey)
{
    // The value is cut before its sign is turned, so it rounds toward zero: 33.3 at 24 pixels per
    // inch gives 14.43 and so -14.
    EXPECT_EQ(PreviewFontHeight(40.0, 72), -int(40.0 * 72 / 72 * 1.3));
    EXPECT_EQ(PreviewFontHeight(33.3, 24), -int(33.3 * 24 / 72 * 1.3));
    // The greys are 255 less the cut share darkness * 255 / 100: 1 gives 2.55, cut to 2, so 253,
    // and 50 gives 127.5, cut to 127, so 128.
    const std::pair<int, int> greys[] = {{0, 255}, {100, 0}, {20, 204}, {50, 128}, {1, 253}};
    for (auto [darkness, grey] : greys) EXPECT_EQ(GreyLevel(darkness), grey) << darkness;
}

TEST(KelduinPreviewArithmetic, TurnsOriginsAndRectangles)
{
    const QSize page(300, 400), extent(120, 30);
    const LONG xOff = 20, yOff = -10;
    for (int a : {0, 1, 45, 90, 93, 135, 180, 181, 270, 359}) {
        SCOPED_TRACE(a);
        const auto [c, s] = Written(a);
        const Turn t = TurnOf(a * 10);
        EXPECT_DOUBLE_EQ(t.c, c);
        EXPECT_DOUBLE_EQ(t.s, s);
        const LONG w = page.width(), h = page.height(), cx = extent.width(), cy = extent.height();
        // The offsets are percentages of half the page, and a positive yOff moves up: x = 150 + 30
        // - 60 = 120 and y = 200 + 20 - 15 = 205, which centres the text on (180, 220).
        LONG x = w / 2 + (w / 2) * xOff / 100 - cx / 2;
        LONG y = h / 2 - (h / 2) * yOff / 100 - cy / 2;
        if (a != 0) {
            // Moves the origin so that the turned text keeps its centre; at 90 degrees it becomes
            // (165, 280). Each product is cut to LONG by itself: at 45 degrees -42.4 and 10.6 give
            // -42 + 10 = -32, while cutting their sum would give -31.
            y += cy / 2 - (LONG(s * cx / 2) + LONG(c * cy / 2));
            x += cx / 2 - (LONG(c * cx / 2) - LONG(s * cy / 2));
        }
        const QPoint origin = TextOrigin(page, extent, xOff, yOff, a * 10);
        EXPECT_EQ(origin, QPoint(int(x), int(y)));
        const LONG e = a * 10, scx = LONG(s * cx), ccx = LONG(c * cx), scy = LONG(s * cy), ccy = LONG(c * cy);
        Quad want;
        // Each quarter includes its upper end and has its own corner formula, which keeps left
        // below right and top below bottom. At 90 degrees s is -1 and c is 0, so the area runs
        // from (165, 160) to (195, 280).
        if (e <= 900)
            want = {x, y + scx, x + ccx - scy, y + ccy};
        else if (e <= 1800)
            want = {x + ccx, y + scx + ccy, x - scy, y};
        else if (e <= 2700)
            want = {x + ccx - scy, y + ccy, x, y + scx};
        else
            want = {x - scy, y, x + ccx, y + scx + ccy};
        EXPECT_EQ(TextQuad(origin, extent, e), want);
    }
    // 270 degrees: the 90-degree values with both signs reversed.
    EXPECT_DOUBLE_EQ(TurnOf(2700).c, -TurnOf(900).c);
    EXPECT_DOUBLE_EQ(TurnOf(2700).s, -TurnOf(900).s);
}

TEST(KelduinPreviewArithmetic, BitmapPlacementAndTheHitTest)
{
    BitmapInfo info;
    info.width = 300;
    info.height = 300;
    info.xPelsPerMeter = info.yPelsPerMeter = 11811;  // 300 dpi
    EXPECT_EQ(BitmapDrawRect({200, 300}, 40.0, info, 100, 0, 0), QRect(80, 130, 40, 40));
    // Scale 200 doubles the side to 80, and offsets of 50 move the centre by half of each half
    // page: x = 100 + 50 - 40 = 110 and y = 150 - 75 - 40 = 35.
    EXPECT_EQ(BitmapDrawRect({200, 300}, 40.0, info, 200, 50, 50), QRect(110, 35, 80, 80));
    info.xPelsPerMeter = info.yPelsPerMeter = 0;  // taken as 72 dpi
    info.width = info.height = 72;
    EXPECT_EQ(BitmapDrawRect({200, 300}, 40.0, info, 100, 0, 0), QRect(80, 130, 40, 40));
    info.yPelsPerMeter = 11811;  // only the vertical factor of its own
    info.height = 300;
    EXPECT_EQ(BitmapDrawRect({200, 300}, 40.0, info, 100, 0, 0).size(), QSize(40, 40));
    // The area reaches two pixels further left and up than the drawing, while right and bottom are
    // the exclusive edges 80 + 40 and 130 + 40.
    EXPECT_EQ(BitmapQuad(QRect(80, 130, 40, 40)), (Quad{78, 128, 120, 170}));

    const Quad forward{10, 10, 50, 30}, backward{50, 30, 10, 10};
    // The right edge is exclusive: x = 49 hits and x = 50 misses, while x = 9 lies just left of
    // the area.
    const std::pair<QPoint, bool> points[] = {
        {{20, 20}, true}, {{9, 20}, false}, {{49, 29}, true}, {{50, 20}, false}, {{20, 31}, false}};
    for (auto [p, hit] : points) {
        EXPECT_EQ(HitsWatermark(p, {100, 100}, forward), hit) << p.x() << "," << p.y();
        EXPECT_EQ(HitsWatermark(p, {100, 100}, backward), hit) << "either corner order";
    }
    EXPECT_FALSE(HitsWatermark({20, 20}, {15, 100}, forward)) << "outside the page";
}

// ---- pixels -------------------------------------------------------------------

class PreviewTest : public MakersContextTest {
protected:
    PreviewTest() : MakersContextTest("driver_ui_watermark_preview_test") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MakersContextTest::SetUp());
        DriverDevmode& dm = context_->devmode;
        ResetWatermarkFields(&dm);
        SetWatermarkText(&dm, "MMMM");
        dm.SetPrivDword(kPrivWatermarkOn, 1);
    }
    QImage Draw(const QImage& bitmap = QImage(), QSize page = {200, 260}, double ppi = 24.0)
    {
        QImage image(page, QImage::Format_RGB32);
        // A new QImage has undefined pixels, and Darkest counts whatever is not white.
        image.fill(Qt::white);
        QPainter p(&image);
        DrawWatermarkPreview(p, page, ppi, context_, bitmap, false);
        p.end();
        return image;
    }
    // The darkest grey away from the guides, and how many pixels are not white.
    static std::pair<int, int> Darkest(const QImage& image)
    {
        int darkest = 255, marked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // The guides run through the middle column and row, so a watermark pixel there is
                // left out as well.
                if (x == image.width() / 2 || y == image.height() / 2) continue;
                const QRgb px = image.pixel(x, y);
                darkest = std::min({darkest, qRed(px), qGreen(px), qBlue(px)});
                marked += px != qRgb(255, 255, 255);
            }
        return {darkest, marked};
    }
};

TEST_F(PreviewTest, DarknessShadesTheText)
{
    const std::pair<int, int> cases[] = {{0, 255}, {100, 0}, {20, 204}};
    for (auto [darkness, grey] : cases) {
        SCOPED_TRACE(darkness);
        context_->devmode.SetPrivDword(kPrivWatermarkDarkness, DWORD(darkness));
        const QImage image = Draw();
        image.save(QStringLiteral("preview-darkness-%1.png").arg(darkness));
        const auto [darkest, marked] = Darkest(image);
        EXPECT_EQ(darkest, grey);
        // Darkness 0 draws in white, so there are no marks to count.
        if (darkness) {
            EXPECT_GT(marked, 100) << "the text is there";
        }
        const Quad& r = *reinterpret_cast<const Quad*>(context_->watermark.rect);
        EXPECT_LT(r.left, r.right);
        EXPECT_LT(r.top, r.bottom);
    }
}

TEST_F(PreviewTest, ABitmapOf300DpiOn40PixelsPerInch)
{
    // 300 x 300 black pixels at 300 dpi, scale 100: 40 x 40 on 40 pixels per inch.
    QImage bitmap(300, 300, QImage::Format_RGB32);
    bitmap.fill(Qt::black);
    // Each row is 300 * 3 = 900 bytes, already a multiple of four, so it needs no padding. The
    // zeroed bytes are black pixels, and the zeroed compression field means plain RGB.
    std::vector<BYTE> packed(kBitmapInfoSize + 300 * 900, 0);
    StoreDword(packed.data(), kBitmapInfoSize);
    StoreDword(packed.data() + 4, 300);
    StoreDword(packed.data() + 8, 300);
    StoreWord(packed.data() + 12, 1);
    StoreWord(packed.data() + 14, 24);
    StoreDword(packed.data() + 24, 11811);
    StoreDword(packed.data() + 28, 11811);
    context_->watermark.bitmap = static_cast<BYTE*>(std::malloc(packed.size()));
    std::memcpy(context_->watermark.bitmap, packed.data(), packed.size());
    context_->watermark.bitmapSize = DWORD(packed.size());
    context_->watermark.style = kStyleBitmap;
    const QImage image =
        Draw(PackedBitmapImage(context_->watermark.bitmap, context_->watermark.bitmapSize), {200, 300}, 40.0);
    image.save(QStringLiteral("preview-bitmap.png"));
    int black = 0;
    QRect covered;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(0, 0, 0)) {
                ++black;
                covered |= QRect(x, y, 1, 1);
            }
    // A count equal to the area of the bounds, 40 * 40, proves a solid square; the grey guides
    // that cross at (100, 150) must therefore lie under it.
    EXPECT_EQ(black, 1600);
    EXPECT_EQ(covered, QRect(80, 130, 40, 40));
    EXPECT_EQ((*reinterpret_cast<const Quad*>(context_->watermark.rect)), (Quad{78, 128, 120, 170}));
    // Without a bitmap held, the bitmap style shows the page and the guides.
    ReleaseWatermarkState(context_);
    EXPECT_EQ(Darkest(Draw()).second, 0);
}

// A paper of no size (no form for its number): the page and its guides, no watermark.
TEST_F(PreviewTest, APaperOfNoSizeDrawsNoWatermark)
{
    context_->devmode.SetPrivDword(kPrivWatermarkDarkness, 100);
    // With the flag off, the size comes from the width and length fields, which are set to 0 next.
    context_->devmode.SetFields(context_->devmode.Fields() & ~DWORD(DM_PAPERSIZE));
    context_->devmode.SetWord(kDmPaperWidth, 0);
    context_->devmode.SetWord(kDmPaperLength, 0);
    EXPECT_EQ(PaperMicrometres(context_), QSize(0, 0));
    const QImage image = Draw();
    EXPECT_EQ(Darkest(image).second, 0) << "nothing but the guides";
    int guide = 0;
    for (int x = 0; x < image.width(); ++x) guide += image.pixel(x, image.height() / 2) == qRgb(0x80, 0x80, 0x80);
    EXPECT_GT(guide, image.width() / 4) << "the dotted guide across";
    EXPECT_LT(guide, image.width()) << "dotted";
    // An unknown paper number does the same.
    context_->devmode.SetFields(context_->devmode.Fields() | DM_PAPERSIZE);
    context_->devmode.SetWord(kDmPaperSize, 4242);
    EXPECT_EQ(PaperMicrometres(context_), QSize(0, 0));
    EXPECT_EQ(Darkest(Draw()).second, 0);
}

}  // namespace
