// Windows that other processes can find and post to, registered messages,
// global atoms, and single instance. No daemon: each window is a Unix datagram
// socket with a description file beside it under $XDG_RUNTIME_DIR/quorvel
// (or /tmp/quorvel-<uid>); entries of dead processes are skipped and removed.
#pragma once

#include "quorvel/ui/window.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace quorvel::ui {

// A global atom's number.
using ATOM = WORD;

// Another process's window, as found; empty when none.
struct XWindow {
    QString id;
    QString className;
    QString title;
    qint64 pid = 0;
    // The window's number in every process: never 0, its low word never 0, and
    // apart from the local handles of window.h (a cross-process handle is no CWnd here).
    HWND handle = 0;
    bool IsValid() const { return !id.isEmpty(); }
};

// What another process may ask of a registered window; its owner applies it to
// the widget (setEnabled, raise and activateWindow, showNormal, showMaximized).
enum class XRequest { Enable, Disable, BringToTop, Restore, Maximize };
// The owner's hook, called on its GUI thread after a request was applied.
using XRequestHook = std::function<void(XRequest)>;

// A registered window's state as its owner last wrote it.
struct XWindowState {
    bool enabled = false;
    bool maximized = false;
    bool minimized = false;
};

// Makes a local window reachable by class and title; messages posted to it
// arrive as posted messages of `window`, requests are applied to its widget and
// then told to `onRequest`. Undone by UnregisterXWindow or exit.
QUORVEL_EXPORT bool RegisterXWindow(CWnd* window, const QString& className, const QString& title,
                                    XRequestHook onRequest = {});
QUORVEL_EXPORT void UnregisterXWindow(CWnd* window);
// The cross-process handle of a registered local window; 0 when it is not registered.
QUORVEL_EXPORT HWND XHandleOf(const CWnd* window);

// Either name may be empty (matches any); class and title compare exactly.
QUORVEL_EXPORT XWindow FindXWindow(const QString& className, const QString& title);
QUORVEL_EXPORT XWindow FindXWindow(HWND handle);
QUORVEL_EXPORT std::vector<XWindow> ListXWindows();
// True while the window's endpoint answers (its process runs and has not unregistered it).
QUORVEL_EXPORT bool IsXWindow(const XWindow& window);
QUORVEL_EXPORT bool IsXWindow(HWND handle);
QUORVEL_EXPORT bool PostXMessage(const XWindow& to, UINT msg, WPARAM wParam, LPARAM lParam);
QUORVEL_EXPORT bool PostXMessage(HWND to, UINT msg, WPARAM wParam, LPARAM lParam);
// To every live window of every process; the count reached.
QUORVEL_EXPORT int BroadcastXMessage(UINT msg, WPARAM wParam, LPARAM lParam);

// A message that carries bytes (at most kMaxXMessageData; longer: false, nothing
// sent). The receiving window's handler gets lParam pointing at a copy of them
// with a NUL after them, valid until the handler returns.
inline constexpr int kMaxXMessageData = 32768;
QUORVEL_EXPORT bool PostXMessageWithData(HWND to, UINT msg, WPARAM wParam, const QByteArray& data);
// The same to every live window of every process; the count reached.
QUORVEL_EXPORT int BroadcastXMessageWithText(UINT msg, WPARAM wParam, const QByteArray& text);

// Asks the owner of a window to apply a request; false when there is no such window.
QUORVEL_EXPORT bool RequestXWindow(HWND to, XRequest request);
// The state the owner wrote at registration and after every change; false for no such window.
QUORVEL_EXPORT bool GetXWindowState(HWND window, XWindowState* state);

// The same name gives the same number (0xC000 to 0xFFFF) in every process; 0 on failure.
QUORVEL_EXPORT UINT RegisterWindowMessage(const QString& name);

// Global atoms, reference-counted, names compared without case.
QUORVEL_EXPORT ATOM GlobalAddAtom(const QString& name);
QUORVEL_EXPORT ATOM GlobalFindAtom(const QString& name);
QUORVEL_EXPORT QString GlobalGetAtomName(ATOM atom);
QUORVEL_EXPORT ATOM GlobalDeleteAtom(ATOM atom);  // 0 on success, as the platform answers

// The folder behind all this.
QUORVEL_EXPORT QString RuntimeFolder();

// A program's hold for the desktop session: a file of the runtime folder named for `name`,
// opened with no sharing (the platform's lock, taken in one step) and kept while the object
// lives; it goes with the process. A start that finds it held belongs to a second copy, found
// before that copy has a window.
class QUORVEL_EXPORT SessionHold {
public:
    explicit SessionHold(const QString& name);
    ~SessionHold();
    SessionHold(const SessionHold&) = delete;
    SessionHold& operator=(const SessionHold&) = delete;
    // Whether another process holds it (a hold that could not be made at all tells nothing).
    bool takenElsewhere() const { return elsewhere_; }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
    bool elsewhere_ = false;
};

// One running copy per key (a program name, a node name: any text, hashed).
// The first holder gets the arguments of later starts through `onArguments`
// on its GUI thread; a later start hands its arguments over and is told to exit.
class QUORVEL_EXPORT SingleInstance {
public:
    explicit SingleInstance(const QString& key);
    ~SingleInstance();
    // True for the first copy. Otherwise false, after the arguments went to the first.
    bool Claim(const QStringList& arguments, std::function<void(const QStringList&)> onArguments);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace quorvel::ui
