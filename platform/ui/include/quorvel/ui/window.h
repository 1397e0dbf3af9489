// Windows of the framework on Qt widgets: a handle, posted messages (always
// queued, from any thread), window timers by id on the platform clock, and the
// control ids that tests and the programs address controls by.
#pragma once

#include "quorvel/core/types.h"
#include "quorvel/ui/codes.h"

#include <QString>
#include <QWidget>

#include <memory>

namespace quorvel::ui {

// The window messages the programs send, with the platform's numbers.
enum : UINT {
    WM_CLOSE = 0x0010,
    WM_DEVMODECHANGE = 0x001B,
    WM_FONTCHANGE = 0x001D,
    WM_HELP = 0x0053,
    WM_COMMAND = 0x0111,
    WM_TIMER = 0x0113,
    WM_HSCROLL = 0x0114,
    WM_VSCROLL = 0x0115,
    WM_USER = 0x0400,
};

// Control ids live in objectName as decimal text ("1042").
QUORVEL_EXPORT void SetControlId(QWidget* control, int id);
QUORVEL_EXPORT int ControlId(const QWidget* control);  // -1 when it has none
QUORVEL_EXPORT QWidget* FindControl(const QWidget* root, int id);
template <class T>
T* FindControlAs(const QWidget* root, int id)
{
    return qobject_cast<T*>(FindControl(root, id));
}

// A window of the platform: its handle, its controls by id, its timers and messages.
class QUORVEL_EXPORT CWnd {
public:
    explicit CWnd(QWidget* self);
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The window's handle, widget and controls, and the window of a handle or widget.
    HWND GetSafeHwnd() const { return m_hWnd; }
    QWidget* Widget() const { return m_self; }
    QWidget* GetDlgItem(int id) const { return FindControl(m_self, id); }
    static CWnd* FromHandle(HWND h);                 // on the window's own thread only
    static CWnd* FromWidget(const QWidget* widget);  // the window a widget is, or null

    // Queued on the window's thread, never called through; false when the window is gone.
    BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
    // Direct call; the caller is on the window's thread.
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) { return WindowProc(msg, wParam, lParam); }

    // A timer whose period is `ms` of system time (QUORVEL_TIME_SCALE applies).
    // The same id again restarts it with the new period.
    UINT_PTR SetTimer(UINT_PTR id, UINT ms);
    BOOL KillTimer(UINT_PTR id);

    // Every message lands here: WM_TIMER goes to OnTimer, WM_COMMAND to OnCommand
    // (and on to OnMessage when it is not handled there), the rest to OnMessage.
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    // The hooks of WindowProc: timers, commands, any other message.
    virtual void OnTimer(UINT_PTR id);
    // A command: the control or menu id in the low word, the notification in the high one. TRUE when handled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    struct Impl;
    QWidget* m_self;
    HWND m_hWnd;
    std::unique_ptr<Impl> d;
};

// Code that keeps something for a window (another module's registration of it)
// hears of the window's end: each hook is called from the window's destructor.
using WindowDestroyHook = void (*)(CWnd* window);
QUORVEL_EXPORT void AddWindowDestroyHook(WindowDestroyHook hook);

// Keys whose state a program asks for.
enum : int { VK_SHIFT = 0x10, VK_CONTROL = 0x11 };
// The high bit is set while the key is down: Qt's keyboard modifiers, and
// those held by HoldKeys.
QUORVEL_EXPORT SHORT GetKeyState(int key);
// Holds modifiers down from now on (Qt::NoModifier lets go); for tests and
// the script's "hold" step.
QUORVEL_EXPORT void HoldKeys(Qt::KeyboardModifiers modifiers);

// The active top-level window's handle; 0 when there is none or it is no CWnd.
QUORVEL_EXPORT HWND GetActiveWindow();

// Posts to a window by handle from any thread; false when there is no such window.
QUORVEL_EXPORT BOOL PostMessage(HWND target, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace quorvel::ui
