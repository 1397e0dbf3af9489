// The desktop services the programs call: message boxes, prompts, file
// dialogs, program and URL launch, help, the tray icon, the beep and the end
// of the session.
//
// Two forms. The product form shows real windows. The scripted form answers
// from a script and records every call; it never runs a nested event loop. It
// is switched on in-process (UseScript), or for a whole program run as a child
// process by the script facility (quorvel/ui/script.h: QUORVEL_UI_SCRIPT, whose
// "answer" steps answer the calls, and QUORVEL_UI_RECORD, the record file of
// one JSON object per line, written as each call happens).
//
// A call from a worker thread is carried to the GUI thread while the worker
// waits. CancelAll answers every open call with cancel (for shutdown).
#pragma once

#include "quorvel/ui/codes.h"
#include "quorvel/ui/record.h"

#include <QIcon>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quorvel::ui {

// The application's name is the caption of AfxMessageBox.
QUORVEL_EXPORT int MessageBox(QWidget* owner, const QString& text, const QString& caption, UINT type);
QUORVEL_EXPORT int AfxMessageBox(const QString& text, UINT type = MB_OK, UINT helpId = 0);

// Text or password entry; none when cancelled.
QUORVEL_EXPORT std::optional<QString> Prompt(QWidget* owner, const QString& caption, const QString& label,
                                             const QString& initial, bool password);

// Open or save file dialog; `filter` in the framework's form "Text (*.txt)|*.txt||".
// A default extension ("quo", no dot) is added to a chosen name that has none, so
// "a" becomes a.quo, and the save dialog's overwrite question asks about that name.
QUORVEL_EXPORT std::optional<QString> FileDialog(QWidget* owner, bool open, const QString& title, const QString& folder,
                                                 const QString& name, const QString& filter,
                                                 const QString& defaultExtension = {});

// Starts a program with an argument list (never through a shell); false when it could not start.
QUORVEL_EXPORT bool LaunchProgram(const QString& program, const QStringList& arguments, const QString& folder = {});
QUORVEL_EXPORT bool OpenUrl(const QString& url);
// Help commands.
enum : UINT {
    HELP_CONTEXT = 0x0001,
    HELP_QUIT = 0x0002,
};
// A help call (file, command, data), recorded as "help". No help viewer is part of this
// set: every call but HELP_QUIT also shows a message box (caption "Windows Help", MB_ICONINFORMATION)
// with HelpNotInstalledText, the file asked for (or the program's own, "<program>.hlp")
// and the topic (data), so a script answers it as any box.
QUORVEL_EXPORT bool WinHelp(const QString& file, UINT command, std::uintptr_t data);
QUORVEL_EXPORT QString HelpNotInstalledText(const QString& file, std::uintptr_t topic);

// Brings a window to the user: out of the minimised state, raised and activated.
// The scripted form records it (kind "front", the window's objectName as text).
QUORVEL_EXPORT void BringToFront(QWidget* window);

// What a tray call does to the icon.
enum class TrayAction { Add, Modify, Delete };
// The tray record carries the icon's name (args: id, callback message, icon name);
// the tip is the shell's text, "&&" standing for one "&".
QUORVEL_EXPORT bool TrayIcon(TrayAction action, HWND owner, UINT id, UINT callbackMessage, const QString& tip,
                             const QIcon& icon = QIcon(), const QString& iconName = QString());
QUORVEL_EXPORT void MessageBeep(UINT type);
// The end of the desktop session: recorded and reported, never carried out here.
QUORVEL_EXPORT bool ExitWindows(UINT flags);
// The same with the platform's two values (EWX_* flags, reserved): recorded as
// "endsession" with both as args, never carried out.
enum : UINT { EWX_LOGOFF = 0, EWX_SHUTDOWN = 1, EWX_REBOOT = 2 };
QUORVEL_EXPORT bool ExitWindowsEx(UINT flags, DWORD reserved);
// Adds the fonts of a file (a Windows path) to the application: the number of
// faces added, 0 for a file that holds no font. Recorded as "font" with the path.
QUORVEL_EXPORT int AddFontResource(const char* path);

// ---- the scripted form --------------------------------------------------

// One answer per call, taken in order per kind: "messagebox", "prompt", "file",
// "launch", "url", "help", "tray". A message-box answer is a button number or a
// name (ok, cancel, yes, no, retry, abort, ignore); "hold" keeps the call open
// until CancelAll. A prompt or file answer is the text, or "cancel". Launch and
// url answers are "ok" or "fail". Without an answer the default is taken: the
// first button, cancel, and success.
struct ScriptAnswer {
    QString kind;
    QString answer;
};

// The scripted form: on with its answers, more answers, back to the product form,
// whether it is on, and the record of the calls.
QUORVEL_EXPORT void UseScript(const std::vector<ScriptAnswer>& answers);
QUORVEL_EXPORT void AddAnswers(const std::vector<ScriptAnswer>& answers);
QUORVEL_EXPORT void UseProduct();
QUORVEL_EXPORT bool IsScripted();
QUORVEL_EXPORT std::vector<RecordEntry> Record();
QUORVEL_EXPORT void ClearRecord();

// Answers every open call with cancel and every later one too, until ResumeCalls.
QUORVEL_EXPORT void CancelAll();
QUORVEL_EXPORT void ResumeCalls();
// True from CancelAll until ResumeCalls (a worker's exchange ends at once then).
QUORVEL_EXPORT bool IsCancelAllInForce();
QUORVEL_EXPORT int OpenCalls();

// True while the product form shows a modal box on this thread (timers hold their ticks).
QUORVEL_EXPORT bool InModalBox();

}  // namespace quorvel::ui
