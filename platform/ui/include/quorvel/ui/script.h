// Driving a whole program from a file, headless: the one script facility.
//
// QUORVEL_UI_SCRIPT names the script, QUORVEL_UI_RECORD the record (JSON
// lines: every step, every box and service call as it happens, a password's
// text never), QUORVEL_UI_SHOTS the folder of the shots (default: the
// record's folder, else the current one) and QUORVEL_UI_TIMEOUT the seconds a
// step may wait (default 60). Without QUORVEL_UI_SCRIPT nothing changes.
//
// A script is one step per line, words split at blanks; a word in double
// quotes may hold blanks, \" and \\ and \n. '#' starts a comment line. Steps
// run one at a time on the GUI thread: a step that waits is asked again until
// what it waits for is there; a step that acts is posted, after the script has
// moved on, so a dialog it opens runs its own loop and the next step acts in
// it. A wait past the time-out, a dialog or box that the current step does not
// expect, or a step that cannot act prints the script's line, the step and
// what was there, and ends the program with exit code 3. A script that cannot
// be read ends it with exit code 2. platform/ui/FORMATS.md lists the steps.
//
// A program hooks in with StartScript once its main window is shown; a host
// without one is driven from its first dialog or box. Modal dialogs and sheets
// announce themselves (DoModal); a modeless dialog calls ScriptShown. A program
// or library adds steps of its own with RegisterScriptStep, before the script
// starts.
#pragma once

#include "quorvel/core/types.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QWidget;

namespace quorvel::ui {

// Starts the script, if there is one; the main window is the first target and
// what "quit" closes. False when no script runs.
QUORVEL_EXPORT bool StartScript(QWidget* mainWindow);
// A dialog or window is shown: the current step must be waiting for it.
QUORVEL_EXPORT void ScriptShown(QWidget* dialog);
// The program says it rests (true) or works (false); "settled" waits for rest. Any thread.
QUORVEL_EXPORT void SetSettled(bool settled);
QUORVEL_EXPORT bool IsScriptRunning();

// One step as written.
struct ScriptStep {
    int line = 0;
    QString name;
    QStringList args;
};

// Reads a script: false with "line N: reason" for the first line that will not do.
QUORVEL_EXPORT bool ParseScriptText(const QString& text, std::vector<ScriptStep>* out, QString* error);

// What a step's handlers get.
class QUORVEL_EXPORT ScriptContext {
public:
    virtual ~ScriptContext() = default;
    virtual const ScriptStep& Step() const = 0;
    const QStringList& Args() const { return Step().args; }
    // The window the steps act in: the last one a "dialog" or "window" step
    // found (the main window before); null when it is gone.
    virtual QWidget* Target() const = 0;
    virtual void SetTarget(QWidget* window) = 0;
    // The control with this id (decimal text) in the target; null when none.
    virtual QWidget* Control(const QString& id) const = 0;
    // What a waiting step saw, for the message should it time out.
    virtual void Saw(const QString& what) = 0;
    // Ends the run: the line, the step and `what` on stderr and in the record; exit code 3.
    [[noreturn]] virtual void Fail(const QString& what) = 0;
    // A line of the program's output (stdout).
    virtual void Print(const QString& line) = 0;
    // The folder for shots.
    virtual QString ShotFolder() const = 0;
    // The program's main window, as StartScript gave it.
    virtual QWidget* MainWindow() const = 0;
};

// A kind of step. `ready` is asked on every turn until it answers true (or the
// time-out passes): what the step waits for; none is ready at once. Then
// `act` runs once, posted: what the step does; none does nothing. `check`
// answers why arguments will not do (empty when they will), for the parser.
struct ScriptStepType {
    int minArgs = 0;
    int maxArgs = 0;  // -1: any number
    std::function<QString(const QStringList& args)> check;
    std::function<bool(ScriptContext&)> ready;
    std::function<void(ScriptContext&)> act;
};
// A later registration of the same name replaces the earlier one.
QUORVEL_EXPORT void RegisterScriptStep(const QString& name, ScriptStepType type);

// A picture of the window as <base>.png and a dump of its visible widgets as
// <base>.json (objectName, class, text, enabled, geometry, an item view's rows).
QUORVEL_EXPORT bool WriteShot(QWidget* window, const QString& base, QString* error = nullptr);

}  // namespace quorvel::ui
