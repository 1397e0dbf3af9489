// The watermark preview: layout, text and bitmap placement, drawing.
#include "watermark_preview.h"

#include "bmp.h"
#include "manual_duplex.h"
#include "printerdata_io.h"
#include "sheet_context.h"
#include "watermark_file.h"

#include <quorvel/driver/description/helpers.h>
#include <quorvel/driver/description/queries.h>
#include <quorvel/ui/ddx.h>
#include <quorvel/ui/syscolor.h>
#include <quorvel/ui/window.h>
#include <quorvel/ui/wndclass.h>

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <cmath>
#include <cstring>
#include <mutex>

namespace quorvel::driver::ui {

namespace {

// Lays out, measures and paints the watermark preview. Preview ties a window's page and frame
// controls to a SheetContext: Layout sizes the page through LayoutPage, and a paint of the page
// calls back into DrawWatermarkPreview. That function reads the devmode anew for each frame,
// places text or bitmap with the pure geometry functions, and writes the resulting box to the
// context's watermark state. HitsWatermark is meant for such a box, so a hit test is only as fresh
// as the last paint. The font measures, dotted lines and decoded bitmap are cached, which keeps
// repeated frames cheap.
constexpr double kMicrometresPerInch = 25400.0;
constexpr double kPageShare = 0.95;
constexpr QRgb kTransparentGrey = 0xFFC0C0C0;

// Cosine and negated sine of 0, 5, ... 180 degrees, the standard values.
struct Tables {
    // Both tables have 37 entries, index i standing for 5 x i degrees. The sine is negated because
    // y grows downwards on the page while an escapement turns anticlockwise.
    double cos[37], negSin[37];
    Tables()
    {
        for (int i = 0; i <= 36; ++i) {
            const double a = 5.0 * i * M_PI / 180.0;
            cos[i] = std::cos(a);
            negSin[i] = -std::sin(a);
        }
    }
};
const Tables& Trig()
{
    static const Tables t;
    return t;
}

// Drops the fraction towards zero, so -2.7 becomes -2. The box arithmetic truncates each product
// on its own, and the order of truncating and adding affects the last pixel.
LONG Trunc(double v) { return LONG(v); }

// A dotted line across or down (every other pixel): a one-pixel picture of
// it, kept while its length and colour last, costs a frame far less than a
// dashed pen's stroke.
void DottedLine(QPainter& p, const QColor& colour, QPoint from, QPoint to)
{
    const bool across = from.y() == to.y();
    // Both end points count, so a guide from 0 to w - 1 is w pixels long.
    const int length = (across ? std::abs(to.x() - from.x()) : std::abs(to.y() - from.y())) + 1;
    struct Dots {
        int length = 0;
        bool across = false;
        QRgb colour = 0;
        QImage image;
    };
    // Four slots hold a whole frame while dragging: the two guides, plus one picture shared by the
    // box's top and bottom and one shared by its left and right. A miss replaces the slots in
    // turn.
    thread_local Dots cache[4];
    thread_local int next = 0;
    Dots* hit = nullptr;
    for (Dots& d : cache)
        if (d.length == length && d.across == across && d.colour == colour.rgb()) hit = &d;
    if (!hit) {
        hit = &cache[next++ % 4];
        hit->length = length;
        hit->across = across;
        hit->colour = colour.rgb();
        hit->image = QImage(across ? length : 1, across ? 1 : length, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, and the gaps between the dots must let the page
        // show through.
        hit->image.fill(Qt::transparent);
        for (int i = 0; i < length; i += 2) hit->image.setPixel(across ? i : 0, across ? 0 : i, colour.rgb());
    }
    p.drawImage(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())), hit->image);
}

QSize DefaultPaper() { return IsMetricCountry() ? QSize(210000, 297000) : QSize(215900, 279400); }

void EnsureClasses()
{
    // RegisterPreviewClasses may be called repeatedly and from several threads; the two classes
    // are registered once. Preview finds its page by a cast to PreviewControl, the type both
    // factories create.
    static std::once_flag once;
    std::call_once(once, [] {
        quorvel::ui::RegisterWindowClass(QString::fromLatin1(kPreviewFrameClass),
                                         [](const quorvel::ui::CreateStruct& cs) -> QWidget* {
                                             return new PreviewControl(cs.parent, kFrameBitmap);
                                         });
        quorvel::ui::RegisterWindowClass(
            QString::fromLatin1(kPreviewPageClass),
            [](const quorvel::ui::CreateStruct& cs) -> QWidget* { return new PreviewControl(cs.parent, kPageBitmap); });
    });
}

}  // namespace

QSize PaperMicrometres(const SheetContext* c)
{
    // The form lookup takes a pointer to a devmode it may write to, so it gets a copy and the
    // context stays const.
    DriverDevmode dm = c->devmode;
    if (dm.Fields() & description::DM_PAPERSIZE) {
        description::FormRecord form{};
        // A paper that cannot be resolved becomes 0 x 0. LayoutPage and PixelsPerInch then put the
        // default paper in its place, but DrawWatermarkPreview draws no watermark.
        if (description::GetPaperFromDevmode(&dm, &form, c->description) == 2) return QSize(0, 0);
        // The product needs 64 bits: a width of 156672 times 25400 is 3979468800, past a 32-bit
        // int, and the division then gives 215900 micrometres.
        return QSize(int(std::int64_t(form.width) * 25400 / 18432), int(std::int64_t(form.height) * 25400 / 18432));
    }
    // The devmode holds tenths of a millimetre, so 2100 becomes 210000 micrometres.
    return QSize(int(dm.Short(description::kDmPaperWidth)) * 100, int(dm.Short(description::kDmPaperLength)) * 100);
}

QRect LayoutPage(QSize frame, QSize paper, bool landscape)
{
    // Besides choosing a usable size, this keeps the divisions below from dividing by zero.
    if (paper.width() <= 0 || paper.height() <= 0) paper = DefaultPaper();
    int w, h;
    if (!landscape) {
        // For A4 in a frame 210 high, 199.5 is cut to 199 and the width is 199 x 210000 / 297000 =
        // 140.
        h = int(kPageShare * frame.height());
        w = int(std::int64_t(h) * paper.width() / paper.height());
    } else {
        // The paper size is always given upright, so in landscape its length runs along the page's
        // width. The same ratio then yields the height: 199 wide gives 140 high.
        w = int(kPageShare * frame.width());
        h = int(std::int64_t(w) * paper.width() / paper.height());
    }
    return QRect((frame.width() - w) / 2, (frame.height() - h) / 2, w, h);
}

double PixelsPerInch(QSize page, QSize paper, bool landscape)
{
    if (paper.width() <= 0 || paper.height() <= 0) paper = DefaultPaper();
    const double lengthInches = paper.height() / kMicrometresPerInch;
    // The page's long side is divided by the paper's length: 199 pixels for A4's 11.69 inches is
    // about 17 pixels per inch.
    return (landscape ? page.width() : page.height()) / lengthInches;
}

// At 18 pixels per inch a 48-point font is 18 x 48 / 72 x 1.3 = 15.6, giving -15. The caller
// negates it again for Qt's pixel size.
int PreviewFontHeight(double ppi, int points) { return -int(ppi * points / 72 * 1.3); }

// Darkness 0 gives white (255), 50 gives 128 and 100 gives black (0). The mask keeps the result
// within 0 to 255.
int GreyLevel(int darkness) { return 255 - ((darkness * 255 / 100) & 255); }

Turn TurnOf(LONG escapement)
{
    // Tenths of a degree are dropped here, and the double remainder brings negative angles into 0
    // to 359.
    LONG a = escapement / 10;
    a = ((a % 360) + 360) % 360;
    if (a == 0) return Turn{1, 0};
    const bool reversed = a > 180;
    if (reversed) a -= 180;
    const int step = int(a / 5), rest = int(a % 5);
    // Interpolates linearly between neighbouring entries: 47 degrees is step 9, rest 2, so two
    // fifths of the way from 45 to 50. At 180 degrees step is 36, the last entry, and reading step
    // + 1 would run past the table.
    auto at = [&](const double* t) {
        if (step >= 36) return t[36];
        return t[step] - (t[step] - t[step + 1]) * rest * 0.2;
    };
    Turn t{at(Trig().cos), at(Trig().negSin)};
    if (reversed) {
        t.c = -t.c;
        t.s = -t.s;
    }
    return t;
}

QPoint TextOrigin(QSize page, QSize extent, LONG xOffset, LONG yOffset, LONG escapement)
{
    const LONG w = page.width(), h = page.height(), cx = extent.width(), cy = extent.height();
    // Offsets are percentages of half the page from its centre, positive to the right and upwards.
    // At an x offset of 100 the text's middle lies on the right edge.
    LONG x = w / 2 + (w / 2) * xOffset / 100 - cx / 2;
    LONG y = h / 2 - (h / 2) * yOffset / 100 - cy / 2;
    if (escapement / 10 % 360 != 0) {
        const Turn t = TurnOf(escapement);
        // Moves the origin so that the text's middle, not its corner, stays put when turned. On a
        // 140 x 200 page, a 60 x 20 text starts at (40, 90) upright and at (60, 130) for an
        // escapement of 900, its middle at (70, 100) both times.
        y += cy / 2 - (Trunc(t.s * cx / 2) + Trunc(t.c * cy / 2));
        x += cx / 2 - (Trunc(t.c * cx / 2) - Trunc(t.s * cy / 2));
    }
    return QPoint(int(x), int(y));
}

Quad TextQuad(QPoint origin, QSize extent, LONG escapement)
{
    const Turn t = TurnOf(escapement);
    const LONG x = origin.x(), y = origin.y(), cx = extent.width(), cy = extent.height();
    const LONG e = ((escapement % 3600) + 3600) % 3600;
    const LONG scx = Trunc(t.s * cx), ccx = Trunc(t.c * cx), scy = Trunc(t.s * cy), ccy = Trunc(t.c * cy);
    // Each quarter turn has other corners as its extremes. The text from (60, 130), 60 x 20 at
    // 900, gives left 60, top 130 - 60 = 70, right 80 and bottom 130.
    if (e <= 900) return {x, y + scx, x + ccx - scy, y + ccy};
    if (e <= 1800) return {x + ccx, y + scx + ccy, x - scy, y};
    if (e <= 2700) return {x + ccx - scy, y + ccy, x, y + scx};
    return {x - scy, y, x + ccx, y + scx + ccy};
}

QRect BitmapDrawRect(QSize page, double ppi, const BitmapInfo& info, int scale, LONG xOffset, LONG yOffset)
{
    const LONG w = page.width(), h = page.height();
    const LONG cx = w / 2 + (w / 2) * xOffset / 100, cy = h / 2 - (h / 2) * yOffset / 100;
    // A bitmap without a resolution counts as 72 dots per inch. At 18 pixels per inch and scale
    // 100 its factor is 0.25, so 200 pixels are drawn 50 wide.
    auto dpi = [](LONG ppm) { return ppm ? ppm * 0.0254 : 72.0; };
    const double hf = scale / 100.0 * ppi / dpi(info.xPelsPerMeter);
    const double vf = info.xPelsPerMeter == info.yPelsPerMeter ? hf : scale / 100.0 * ppi / dpi(info.yPelsPerMeter);
    const int dw = int(hf * info.width), dh = int(vf * info.height);
    return QRect(int(cx - dw / 2), int(cy - dh / 2), dw, dh);
}

// Right and bottom are exclusive, one past the last pixel, which is why QRect::right() is not
// used. A drawing at left 45, 50 wide, gives 43 to 95.
Quad BitmapQuad(const QRect& r) { return {r.left() - 2, r.top() - 2, r.left() + r.width(), r.top() + r.height()}; }

bool HitsWatermark(QPoint point, QSize page, const Quad& q)
{
    if (!QRect(QPoint(0, 0), page).contains(point)) return false;
    // Turned corners may arrive in either order. The all-zero box of an undrawn watermark contains
    // no point, since the right and bottom edges are excluded.
    const LONG l = std::min(q.left, q.right), r = std::max(q.left, q.right);
    const LONG t = std::min(q.top, q.bottom), b = std::max(q.top, q.bottom);
    return point.x() >= l && point.x() < r && point.y() >= t && point.y() < b;
}

QImage PackedBitmapImage(const BYTE* packed, DWORD size)
{
    // The header may be read only once the buffer is known to hold it.
    if (!packed || size < kBitmapInfoSize) return QImage();
    const BitmapInfo info = ReadBitmapInfo(packed);
    const DWORD stride = BitmapStride(info), offset = BitmapBitsOffset(info);
    // Summed in 64 bits so that large dimensions cannot wrap round and pass the check; the row
    // loop below relies on it.
    if (std::uint64_t(offset) + std::uint64_t(stride) * std::uint64_t(info.height) > size) return QImage();
    // Made once for as long as the bitmap is held, in the painter's own format,
    // so no frame converts it again.
    QImage::Format format = info.bitCount == 24  ? QImage::Format_RGB32
                            : info.bitCount == 8 ? QImage::Format_Indexed8
                            : info.bitCount == 4 ? QImage::Format_Indexed8
                                                 : QImage::Format_Mono;
    QImage image(info.width, info.height, format);
    if (image.isNull()) return image;
    if (info.bitCount != 24) {
        // The table is padded with black to the full depth, so a pixel index beyond the stored
        // colours still finds an entry. Stored entries are blue, green, red.
        QList<QRgb> table;
        for (DWORD i = 0; i < info.colours; ++i) {
            const BYTE* e = packed + kBitmapInfoSize + 4 * i;
            table.push_back(qRgb(e[2], e[1], e[0]));
        }
        while (table.size() < (1 << info.bitCount) && table.size() < 256) table.push_back(qRgb(0, 0, 0));
        image.setColorTable(table);
    }
    const BYTE* bits = packed + offset;
    for (LONG y = 0; y < info.height; ++y) {
        const BYTE* row = bits + std::size_t(info.height - 1 - y) * stride;  // bottom row first
        uchar* out = image.scanLine(int(y));
        switch (info.bitCount) {
            case 24: {
                auto* px = reinterpret_cast<QRgb*>(out);
                for (LONG x = 0; x < info.width; ++x) px[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                break;
            }
            case 8: std::memcpy(out, row, std::size_t(info.width)); break;
            case 4:
                // Two pixels share a byte, the left one in the high half: 0x3A yields 3, then 10.
                // Indexed8 takes one byte for each.
                for (LONG x = 0; x < info.width; ++x) out[x] = (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
                break;
            default: std::memcpy(out, row, std::size_t((info.width + 7) / 8)); break;
        }
    }
    return info.bitCount == 24 ? image : image.convertToFormat(QImage::Format_RGB32);
}

void DrawWatermarkPreview(QPainter& p, QSize page, double ppi, SheetContext* c, const QImage& image, bool dragging)
{
    const DriverDevmode& dm = c->devmode;
    const int w = page.width(), h = page.height();
    p.save();
    const QColor grey(0x80, 0x80, 0x80);
    DottedLine(p, grey, QPoint(0, h / 2), QPoint(w - 1, h / 2));
    DottedLine(p, grey, QPoint(w / 2, 0), QPoint(w / 2, h - 1));
    p.restore();
    WatermarkState& state = c->watermark;
    const QSize paper = PaperMicrometres(c);
    // Stays all zero when nothing is drawn, and is stored below even then, so an old box does not
    // linger.
    Quad rect;
    // A paper of no size has no place for a watermark.
    const bool known = paper.width() > 0 && paper.height() > 0;
    const WatermarkFields f = ReadWatermarkFields(dm);
    if (known && state.style == kStyleText) {
        // The font and its measures last from frame to frame while nothing of them changes.
        struct Measured {
            std::u16string face;
            int pixels = 0;
            LONG weight = 0;
            bool italic = false;
            std::string text;
            QFont font;
            int ascent = 0;
            QString shown;
            QSize extent;
        };
        // Only what affects the measures is compared. Offsets, escapement and darkness are absent,
        // so dragging the text reuses the font and extent.
        thread_local Measured m;
        // Qt rejects a pixel size of 0, which a small font on a tiny page would truncate to.
        const int pixels = std::max(1, -PreviewFontHeight(ppi, int(f.size)));
        if (m.pixels != pixels || m.face != f.face || m.weight != f.weight || m.italic != f.italic ||
            m.text != f.text) {
            m.face = f.face;
            m.pixels = pixels;
            m.weight = f.weight;
            m.italic = f.italic;
            m.text = f.text;
            m.font = QFont(QString::fromStdU16String(f.face));
            m.font.setPixelSize(pixels);
            m.font.setWeight(f.weight >= 700 ? QFont::Bold : QFont::Normal);
            m.font.setItalic(f.italic);
            // The extra element leaves room for the terminator, where the u16string built below
            // ends.
            std::vector<WCHAR> wide(f.text.size() + 1);
            description::AnsiToWide(wide.data(), f.text.c_str(), int(wide.size()));
            m.shown = QString::fromStdU16String(std::u16string(wide.data()));
            const QFontMetrics metrics(m.font);
            m.ascent = metrics.ascent();
            m.extent = QSize(metrics.horizontalAdvance(m.shown), metrics.height());
        }
        const QFont& font = m.font;
        const QString& text = m.shown;
        const QSize extent = m.extent;
        const QPoint origin = TextOrigin(page, extent, f.x, f.y, f.escapement);
        const int g = GreyLevel(int(f.darkness));
        p.save();
        p.setFont(font);
        p.setPen(QColor(g, g, g));
        p.translate(origin);
        // Qt turns clockwise for positive angles, hence the minus. Translating first makes the
        // text turn about its own origin, as TextOrigin and TextQuad assume.
        p.rotate(-double(f.escapement) / 10.0);
        // drawText expects the baseline, while the origin is the top left of the extent, so the
        // text is lowered by the ascent.
        p.drawText(QPoint(0, m.ascent), text);
        p.restore();
        rect = TextQuad(origin, extent, f.escapement);
    } else if (known && state.style == kStyleBitmap && !image.isNull()) {
        // The header is read from the state while the pixels come from the image, so the caller
        // must pass the picture of this same bitmap.
        const BitmapInfo info = ReadBitmapInfo(state.bitmap);
        const QRect drawn = BitmapDrawRect(page, ppi, info, f.scale, f.x, f.y);
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(drawn, image);
        p.restore();
        rect = BitmapQuad(drawn);
    }
    state.rect[0] = rect.left;
    state.rect[1] = rect.top;
    state.rect[2] = rect.right;
    state.rect[3] = rect.bottom;
    if (dragging) {
        p.save();
        const QColor black(Qt::black);
        const QPoint a(int(std::min(rect.left, rect.right)), int(std::min(rect.top, rect.bottom)));
        // The box's right and bottom are exclusive; one less puts the dotted edges on its last
        // pixels.
        const QPoint b(int(std::max(rect.left, rect.right)) - 1, int(std::max(rect.top, rect.bottom)) - 1);
        DottedLine(p, black, a, QPoint(b.x(), a.y()));
        DottedLine(p, black, QPoint(a.x(), b.y()), b);
        DottedLine(p, black, a, QPoint(a.x(), b.y()));
        DottedLine(p, black, QPoint(b.x(), a.y()), b);
        p.restore();
    }
}

PreviewControl::PreviewControl(QWidget* parent, int bitmap) : QWidget(parent)
{
    // paintEvent writes colours with setPixel, which would take them as table indexes in an
    // indexed format.
    bitmap_ = LoadLibraryBitmap(bitmap).convertToFormat(QImage::Format_ARGB32);
    // Qt no longer clears the background, so paintEvent has to cover the whole control, with the
    // bitmap or with the menu colour.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor menu = quorvel::ui::ToQColor(quorvel::ui::GetSysColor(quorvel::ui::COLOR_MENU));
    // Works on a copy: the grey stays in bitmap_, and each paint picks up the current menu colour.
    QImage shown = bitmap_;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) == kTransparentGrey) shown.setPixel(x, y, menu.rgb());
    if (shown.isNull())
        p.fillRect(rect(), menu);
    else
        p.drawImage(rect(), shown);
    if (overlay) overlay(p);
}

void RegisterPreviewClasses() { EnsureClasses(); }

QString PaperName(const SheetContext* c)
{
    const WORD number = WORD(c->devmode.PaperSize());
    for (DWORD i = 0; i < c->formCount && c->paperNumbers && c->formNames; ++i)
        if (c->paperNumbers[i] == number) return QString::fromStdU16String(c->formNames + i * kFormNameChars);
    return QString();
}

const QImage& BitmapPicture::Of(const WatermarkState& w)
{
    // A new bitmap may sit at the same address with the same size, so the generation is compared
    // too.
    if (w.bitmap != bitmap_ || w.bitmapSize != size_ || w.bitmapGeneration != generation_) {
        bitmap_ = w.bitmap;
        size_ = w.bitmapSize;
        generation_ = w.bitmapGeneration;
        image_ = PackedBitmapImage(w.bitmap, w.bitmapSize);
    }
    return image_;
}

Preview::Preview(QWidget* window, SheetContext* c, std::function<bool()> dragging)
    : window_(window), context_(c), dragging_(std::move(dragging))
{
    page_ = dynamic_cast<PreviewControl*>(quorvel::ui::FindControl(window, kIdcPreviewPage));
    frame_ = quorvel::ui::FindControl(window, kIdcPreviewFrame);
    if (!page_) return;
    // The overlay holds this pointer, so the Preview must stay at its address and outlive the
    // page's painting.
    page_->overlay = [this](QPainter& p) {
        // While the watermark is off the guides are not drawn either, and the stored rectangle
        // keeps its last value.
        if (!context_->devmode.PrivDword(description::kPrivWatermarkOn)) return;
        DrawWatermarkPreview(p, page_->size(), PixelsPerInch(), context_, picture_.Of(context_->watermark),
                             dragging_ && dragging_());
    };
}

bool Preview::Landscape() const { return context_->devmode.Short(description::kDmOrientation) == 2; }

double Preview::PixelsPerInch() const
{
    // The qualified name selects the free function; unqualified, the member would hide it.
    return page_ ? driver::ui::PixelsPerInch(page_->size(), PaperMicrometres(context_), Landscape()) : 0.0;
}

void Preview::Layout()
{
    if (QWidget* name = quorvel::ui::FindControl(window_, kIdcPaperName))
        quorvel::ui::WriteControlText(name, PaperName(context_));
    if (!page_ || !frame_) return;
    const QRect placed = LayoutPage(frame_->size(), PaperMicrometres(context_), Landscape());
    // LayoutPage answers in the frame's own coordinates, while setGeometry wants the parent's, so
    // the frame's position is added. This presumes that both controls share a parent.
    page_->setGeometry(placed.translated(frame_->geometry().topLeft()));
    // The page lies over the frame as a separate control and would be hidden if the frame were
    // stacked above it.
    page_->raise();
    page_->update();
}

void Preview::Redraw()
{
    if (page_) page_->update();
}

// The old place and the new one both need the paint, and the new one is known
// only once painted: the page is small, so it is painted whole.
void Preview::RedrawWatermark() { Redraw(); }

}  // namespace quorvel::driver::ui
