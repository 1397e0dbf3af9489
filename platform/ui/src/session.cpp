/*
 * Keeps the main window for the process and lets it answer when the desktop asks to end the
 * session. Qt's commitDataRequest runs QueryEndSession, and a refusal cancels the request.
 * SetSessionWindow needs the application object in place, or it connects nothing.
 */
#include "quorvel/ui/session.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>

namespace quorvel::ui {
namespace {

struct Session {
    QPointer<QWidget> widget;  // tells when the window has gone
    CWnd* window = nullptr;
    QMetaObject::Connection connection;
};

Session& S()
{
    static Session s;
    return s;
}

}  // namespace

void SetSessionWindow(CWnd* mainWindow)
{
    Session& s = S();
    s.window = mainWindow;
    s.widget = mainWindow ? mainWindow->Widget() : nullptr;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || s.connection) return;
    s.connection = QObject::connect(app, &QGuiApplication::commitDataRequest, app, [](QSessionManager& manager) {
        if (!QueryEndSession()) manager.cancel();
    });
}

BOOL QueryEndSession()
{
    Session& s = S();
    // With no window left there is nobody to object, so the session may end.
    if (!s.widget || !s.window) return TRUE;
    CWnd* window = s.window;
    if (!window->SendMessage(WM_QUERYENDSESSION, 0, 0)) return FALSE;
    // The window may have closed itself while it answered.
    if (s.widget && s.window == window) window->SendMessage(WM_ENDSESSION, TRUE, 0);
    return TRUE;
}

}  // namespace quorvel::ui
