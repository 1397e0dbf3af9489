// CYLMStatusFormView: the pane under the list that shows the printer as its
// front panel would: the display's text in a box coloured by the alert level,
// and below it the printer's picture, stepping through its frames each second.
// It also gives the main window the alert level's icon. It only reads the
// model and the document; it never talks to the printer.
#pragma once

#include "quorvel/console/app/view.h"

#include "quorvel/ui/window.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <map>

class QLabel;

namespace quorvel::console {

class CConsoleApp;

// The form's template and its controls.
enum StatusForm : int {
    IDD_STATUS_FORM = 148,
    IDC_DISPLAY_TEXT = 1023,
    IDC_DISPLAY_INNER = 1025,
    IDC_DISPLAY_FRAME = 1026,
    IDC_DISPLAY_OUTER = 1027,
};

// The picture's timer and period.
inline constexpr ui::UINT_PTR kPictureTimer = 11;
inline constexpr UINT kPictureTimerMs = 1000;
inline constexpr int kPictureTop = 46;         // the picture's top, under the display box
inline constexpr int kPictureAreaRight = 256;  // the timer repaints (0, 46) to (256, 302)
inline constexpr int kPictureAreaBottom = 302;

// The display box's shades, by alert level.
enum Shade : int { kShadeGreen = 0, kShadeRed = 1, kShadeYellow = 2 };

// The status pane: the display box and the printer's picture.
class CYLMStatusFormView : public QWidget, public ui::CWnd, public CConsoleView {
public:
    CYLMStatusFormView(CConsoleApp& app, QWidget* parent);
    ~CYLMStatusFormView() override;

    QWidget* ViewWidget() override { return this; }
    void OnInitialUpdate() override;
    void OnUpdate(CConsoleView* sender, LPARAM hint) override;

    // The bitmap id for the document's family and the frame counter; may wrap the counter.
    int PictureId(int family, int& counter);
    // Makes the icon the main window's.
    void SetFrameIcon(int id);

    // What it shows: the frame icon, the display box's shade, the picture's frame and the text colour.
    int FrameIcon() const { return frameIcon_; }
    int CurrentShade() const { return shade_; }
    int PictureOffset() const { return offset_; }
    QColor TextColour() const { return textColour_; }

    // One frame counter for every row and pane, and the mark that keeps the
    // timer's repaint out while an update runs.
    static int pictureCounter;
    static int updatingMark;

protected:
    void OnTimer(ui::UINT_PTR id) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnSize();
    void OnCtlColor();
    void DrawPicture(QPainter& p);

    CConsoleApp& app_;
    QLabel* outer_;  // 1027
    QLabel* frame_;  // 1026
    QLabel* inner_;  // 1025
    QLabel* text_;   // 1023
    int shade_ = kShadeGreen;
    QColor textColour_{0, 0, 0};
    int offset_ = 0;
    int frameIcon_ = 0;
    std::map<int, QImage> pictures_;  // decoded once, drawn every second
};

// The factory the program registers for the status pane.
CConsoleView* MakeStatusView(CConsoleApp& app, QWidget* parent);
// Registers it: SetViewFactory(Pane::Status, MakeStatusView).
void RegisterStatusView();

}  // namespace quorvel::console
