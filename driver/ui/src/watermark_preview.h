// The watermark preview of the Watermark page and dialog: the sheet laid
// out in its frame, the watermark placed, turned, sized and shaded on it, and
// its rectangle for the hit test. The arithmetic is kept in functions of its
// own so tables of cases test it exactly.
#pragma once

#include "bmp.h"
#include "sheet_context.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>

class QPainter;

namespace quorvel::driver::ui {

// Preview controls and their bitmaps.
enum : int { kIdcPreviewFrame = 265, kIdcPreviewPage = 223, kIdcPaperName = 1285, kIdcPreviewGroup = 271 };
enum : int { kFrameBitmap = 220, kPageBitmap = 221 };

// The paper in micrometres (width, length): the form of the devmode's paper
// number, else the devmode's own sizes; a length of 0 falls back to A4 or
// Letter by the country, and stays 0 only when even that fails.
QSize PaperMicrometres(const SheetContext* context);
// The page in its frame: 0.95 of the frame's height (portrait) or width
// (landscape), the paper's proportions, centred.
QRect LayoutPage(QSize frame, QSize paperUm, bool landscape);
// Pixels per inch of a page of that size.
double PixelsPerInch(QSize page, QSize paperUm, bool landscape);
// The font's height: -(ppi x size / 72 x 1.3), truncated.
int PreviewFontHeight(double ppi, int points);
// The grey of a darkness: 255 - (darkness x 255 / 100 AND 255).
int GreyLevel(int darkness);

// Cosine and negated sine of an escapement (tenths of a degree) from the
// 5-degree tables with their interpolation; above 180 degrees both reversed.
struct Turn {
    double c = 1, s = 0;
};
Turn TurnOf(LONG escapement);
// The text's origin on a page of size `page` for an extent and offsets.
QPoint TextOrigin(QSize page, QSize extent, LONG xOffset, LONG yOffset, LONG escapement);
// The turned text's bounding box (left, top, right, bottom; in either order).
struct Quad {
    LONG left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Quad&) const = default;
};
Quad TextQuad(QPoint origin, QSize extent, LONG escapement);
// The rectangle a bitmap is drawn into, and the watermark's rectangle (its
// left and top 2 pixels further out).
QRect BitmapDrawRect(QSize page, double ppi, const BitmapInfo& info, int scale, LONG xOffset, LONG yOffset);
Quad BitmapQuad(const QRect& drawn);
// The point lies inside the page and inside the rectangle, in either corner order.
bool HitsWatermark(QPoint point, QSize page, const Quad& rect);

// The packed bitmap as an image (its colour table applied), converted once.
QImage PackedBitmapImage(const BYTE* packed, DWORD size);

// Draws the guides and the watermark on a page of `page`'s size and stores
// the watermark's rectangle in the editing state. `image` is the held
// bitmap's picture (null: none), kept by the caller between frames.
void DrawWatermarkPreview(QPainter& p, QSize page, double ppi, SheetContext* context, const QImage& image,
                          bool dragging);

// The preview's two self-painting controls: the frame (bitmap 220) and the
// page (bitmap 221 and the watermark); light grey shows the menu colour.
class PreviewControl : public QWidget {
public:
    PreviewControl(QWidget* parent, int bitmap);
    std::function<void(QPainter&)> overlay;  // drawn over the bitmap

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage bitmap_;
};
inline constexpr const char* kPreviewFrameClass = "KelduinPreviewFrame";
inline constexpr const char* kPreviewPageClass = "KelduinPreviewPage";
void RegisterPreviewClasses();

// The name of the devmode's paper among the context's forms; empty when none.
QString PaperName(const SheetContext* context);

// The picture of the held bitmap, made again only when another one is held.
class BitmapPicture {
public:
    const QImage& Of(const WatermarkState& state);

private:
    const BYTE* bitmap_ = nullptr;
    DWORD size_ = 0, generation_ = 0;
    QImage image_;
};

// The preview of a window that holds controls 265, 223 and 1285: the page laid
// out in the frame for the devmode's paper, the paper's name, and the page
// drawing the watermark while it is on. `dragging` says when to mark it.
class Preview {
public:
    Preview(QWidget* window, SheetContext* context, std::function<bool()> dragging = {});
    void Layout();           // the page moved and sized, the paper's name shown
    void Redraw();           // the whole page
    void RedrawWatermark();  // after the watermark alone changed
    QWidget* Page() const { return page_; }
    double PixelsPerInch() const;
    bool Landscape() const;

private:
    QWidget* window_;
    SheetContext* context_;
    PreviewControl* page_ = nullptr;
    QWidget* frame_ = nullptr;
    BitmapPicture picture_;
    std::function<bool()> dragging_;
};

}  // namespace quorvel::driver::ui
