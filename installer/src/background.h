// The installer's full-screen background: a blue gradient with the banner,
// the window every dialog is modal over, and the one that runs the phases.
#pragma once

#include "setup_state.h"

#include "quorvel/ui/window.h"

#include <QImage>
#include <QWidget>

class QPainter;

namespace quorvel::installer {

class Phases;

// The window's class and title.
inline constexpr const char* kMainClass = "InstallWClass";
inline constexpr const char* kMainTitle = "Driver Installation";
inline constexpr UINT kStartTimer = 1;
inline constexpr UINT kStartDelayMs = 2000;
inline constexpr const char* kVersionText = "Version 3.55";
inline constexpr int kBannerWidth = 519;
inline constexpr int kBannerHeight = 102;

class SetupWindow : public QWidget, public ui::CWnd, public PhaseSink {
public:
    SetupWindow(Installer& in, Phases* phases);
    ~SetupWindow() override;
    void SetPhases(Phases* phases) { phases_ = phases; }
    void PostPhaseMessage(UINT message) override { PostMessage(message); }
    // The last phase message handled (tests read it).
    UINT lastPhase = 0;

    // The window's procedure: the timer, the paint, the end and the phase messages.
    LRESULT MainWndProc(UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override { return MainWndProc(msg, wParam, lParam); }
    void OnTimer(ui::UINT_PTR id) override;
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent* e) override;

private:
    Installer& in_;
    Phases* phases_;
    bool ended_ = false;
};

// The class "InstallWClass" for this run.
void RegisterMainClass(Installer& in);
// Makes, shows and registers the background, and starts the driver phase
// (unless "/ND", whose timer starts it); null when it cannot be made.
SetupWindow* CreateMainWindow(Installer& in, Phases& phases);
// The background into a painter of a client of that size; nothing with skip.
void PaintSetupBackground(const Installer& in, QPainter& p, QSize client, bool skip = false);
// Bitmap 500 and icon 700 of the program's resources.
QImage BannerBitmap();

}  // namespace quorvel::installer
