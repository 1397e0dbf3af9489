#include "quorvel/ui/display.h"

#include "quorvel/core/machine.h"
#include "quorvel/core/wholefile.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace quorvel::ui {

namespace {

bool g_hasDisplay = true;
std::string g_program;

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// Sees every event of the application: the first top-level window shown ends it. The
// application owns it, so a run that shows no window frees it at its end.
class WindowRefusal : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) {
                std::cout.flush();
                std::fflush(stdout);
                std::_Exit(NeedsDisplay(g_program.c_str(), "this command"));
            }
        return false;
    }
};

void InstallRefusal()
{
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new WindowRefusal(app));
}

// C:\ and the Windows folders always exist on the machine a program starts on, so its first
// save finds its folder. A root that cannot be made is said by the first file that needs it.
void StartOnMachine() { machine::EnsureLayout(); }

}  // namespace

bool PrepareHostDisplay(const char* program)
{
    g_program = program ? program : "";
    StartOnMachine();
    g_hasDisplay = IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
    if (!g_hasDisplay) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        qAddPreRoutine(&InstallRefusal);  // run by the application's constructor
    }
    return g_hasDisplay;
}

bool HostHasDisplay() { return g_hasDisplay; }

namespace {

QtMessageHandler g_qtHandler = nullptr;

void ProgramRefusal(bool displaySet)
{
    std::cerr << g_program << ": needs a display"
              << (displaySet ? ", and the one set cannot be reached"
                             : ", but neither DISPLAY nor WAYLAND_DISPLAY is set")
              << ": give it a running desktop (DISPLAY or WAYLAND_DISPLAY), or run it unseen with"
                 " QT_QPA_PLATFORM=offscreen and a script in QUORVEL_UI_SCRIPT\n";
    std::cerr.flush();
}

// Qt's last word when no platform starts is a fatal message and an abort: the refusal and exit 2 take its place.
void PlatformFailure(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin"))) {
        ProgramRefusal(true);
        std::_Exit(2);
    }
    if (g_qtHandler)
        g_qtHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

}  // namespace

bool RequireDisplay(const char* program)
{
    g_program = program ? program : "";
    if (!IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
        ProgramRefusal(false);
        return false;
    }
    // Once the application reaches its display (a start refused for want of one changes nothing).
    qAddPreRoutine(&StartOnMachine);
    // A document given as a pipe or a device is refused at once, never waited on with the window frozen.
    file::ReadPlainFilesOnly();
    g_qtHandler = qInstallMessageHandler(&PlatformFailure);
    return true;
}

int NeedsDisplay(const char* program, const std::string& what)
{
    std::cerr << (program ? program : "") << ": " << what
              << " shows a window and needs a display, but neither DISPLAY nor WAYLAND_DISPLAY is set"
                 " (QT_QPA_PLATFORM=offscreen runs it unseen, for a script in QUORVEL_UI_SCRIPT)\n";
    std::cerr.flush();
    return 2;
}

}  // namespace quorvel::ui
