/*
 * Runs the installer's setup phases from a full-screen window that also paints the backdrop.
 * RegisterMainClass has to come before CreateMainWindow, which creates the window by class name
 * and only then hands it its phases. From there each phase message reaches MainWndProc, which
 * calls the matching Phases method. Closing the window stops that dispatch and queues the
 * application's exit.
 */
#include "background.h"

#include "phases.h"

#include "quorvel/ui/dlgtemplate.h"
#include "quorvel/ui/screen.h"
#include "quorvel/ui/script.h"
#include "quorvel/ui/wndclass.h"
#include "quorvel/ui/xwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QPainter>

namespace quorvel::installer {

namespace {

using namespace quorvel::ui;

constexpr int kSmallClientHeight = 480;
constexpr int kBannerTopSmall = 15;
constexpr int kBannerTopLarge = 44;
constexpr int kLayoutWidth = 638;
constexpr int kVersionX = 520;
constexpr int kVersionY = 120;
constexpr int kBannerX = 70;
constexpr int kShadowOffset = 5;

}  // namespace

QImage BannerBitmap() { return QImage(":/pavlin32/bitmap500.png"); }

SetupWindow::SetupWindow(Installer& in, Phases* phases) : QWidget(nullptr), CWnd(this), in_(in), phases_(phases)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(kMainTitle);
    setWindowIcon(QIcon(":/pavlin32/icon700.png"));
    // Such a run starts from the timer; any other gets its first phase directly from
    // CreateMainWindow.
    if (IsNoDriverRun(in_)) SetTimer(kStartTimer, kStartDelayMs);
}

SetupWindow::~SetupWindow() { UnregisterXWindow(this); }

void SetupWindow::OnTimer(UINT_PTR id)
{
    if (id != kStartTimer) return;
    KillTimer(kStartTimer);
    PostMessage(kPhaseDriver);
}

LRESULT SetupWindow::MainWndProc(UINT msg, WPARAM, LPARAM)
{
    // The class factory passes null phases, so messages before SetPhases are dropped, as are those
    // still queued after a close.
    if (!phases_ || ended_) return 0;
    switch (msg) {
        case kPhaseDriver: lastPhase = msg, phases_->Driver(); break;
        case kPhaseDemo: lastPhase = msg, phases_->Demo(); break;
        case kPhaseFonts: lastPhase = msg, phases_->Fonts(); break;
        case kPhaseInteractive: lastPhase = msg, phases_->Interactive(); break;
        case kPhaseFinish: lastPhase = msg, phases_->Finish(); break;
        default: break;
    }
    return 0;
}

void SetupWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintSetupBackground(in_, p, size());
}

void SetupWindow::closeEvent(QCloseEvent* e)
{
    e->accept();
    if (ended_) return;
    // Set before the exit is queued, so a second close queues no other.
    ended_ = true;
    // The quit goes through the queue so the loop that runs ends, whichever it is.
    QMetaObject::invokeMethod(
        qApp, [] { QApplication::exit(0); }, Qt::QueuedConnection);
}

void RegisterMainClass(Installer& in)
{
    // The factory holds a reference to its Installer, so an earlier registration is dropped first,
    // and this Installer must outlive the new one.
    UnregisterWindowClass(kMainClass);
    RegisterWindowClass(kMainClass, [&in](const CreateStruct&) -> QWidget* { return new SetupWindow(in, nullptr); });
}

SetupWindow* CreateMainWindow(Installer& in, Phases& phases)
{
    CreateStruct cs;
    auto* w = dynamic_cast<SetupWindow*>(CreateWindowOfClass(kMainClass, cs));
    if (!w) return nullptr;
    w->setObjectName(kMainClass);
    w->SetPhases(&phases);
    HDC dc = GetDC(0);
    int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    ReleaseDC(0, dc);
    w->setGeometry(0, 0, width - 1, height - 1);
    w->show();
    // Paints at once, since the first phase may run below before control returns to the event
    // loop.
    w->repaint();
    in.window = w;
    in.phases = w;
    RegisterXWindow(w, kMainClass, kMainTitle);
    StartScript(w);
    // Sent, not posted: Driver runs inside this call, so the phases, in.window and in.phases must
    // be set by now.
    if (!IsNoDriverRun(in)) w->SendMessage(kPhaseDriver);
    return w;
}

void PaintSetupBackground(const Installer& in, QPainter& p, QSize client, bool skip)
{
    if (skip) return;
    const int w = client.width(), h = client.height();
    const int top = h <= kSmallClientHeight ? kBannerTopSmall : kBannerTopLarge;
    // A height of 1080 gives bands of 10 and a starting blue of 216, falling by 2 to 2 in the last
    // band. A leftover strip gets one more band at blue 0, so the opaque window is fully covered.
    const int band = (h / 255) * 2 + 2;
    int blue = 2 * (h / band);
    for (int y = 0; y < h && blue >= 0; y += band, blue -= 2)
        p.fillRect(0, y, w, band, QColor(0, 0, std::min(blue, 255)));
    const int left = (w - kLayoutWidth) / 2;
    if (in.state.showVersion) {
        QFont f = DialogFont("System", 8);
        p.setFont(f);
        p.setPen(Qt::white);
        // drawText takes the baseline; adding the ascent makes kVersionY the top of the text.
        p.drawText(QPoint(left + kVersionX, kVersionY + QFontMetrics(f).ascent()), kVersionText);
    }
    QImage banner = BannerBitmap();
    if (banner.isNull()) return;
    // AND darkens the backdrop where the banner is black and keeps it where white. The second pass
    // ORs the inverse 5 pixels up and left, leaving white shapes over a black shadow, so the order
    // matters.
    p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    p.drawImage(QPoint(left + kBannerX, top), banner);
    p.setCompositionMode(QPainter::RasterOp_NotSourceOrDestination);
    p.drawImage(QPoint(left + kBannerX - kShadowOffset, top - kShadowOffset), banner);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

}  // namespace quorvel::installer
