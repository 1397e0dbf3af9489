// What the script facility, the services and the built-in steps share inside platform/ui.
#pragma once

#include "quorvel/ui/script.h"
#include "quorvel/ui/record.h"

#include <map>
#include <optional>

namespace quorvel::ui::detail {

// ---- the services (services.cpp)

// The one record: in memory, and a line of the record file when there is one.
void AppendRecord(const RecordEntry& entry);
QString RecordPath();
// A message-box answer by name or number; `fallback` when it is neither.
int ParseButton(const QString& answer, int fallback);

// ---- the script (script.cpp)

// The calls a user answers (message boxes, prompts, file dialogs): one that the
// script does not expect ends the run; the others take their default.
bool IsBoxKind(const QString& kind);

// QUORVEL_UI_SCRIPT is set: the services take their answers from the script.
bool ScriptFromEnvironment();
// The script's answer to a service call, on the GUI thread; none when the call
// is not one the script answers (it takes its default). Ends the run when the
// call is a box the current step does not expect. Sets the entry's line.
std::optional<QString> ScriptAnswerFor(RecordEntry& entry);
// The dialog shown last that is still up, or null.
QWidget* TopDialog();
bool Settled();
// Every visible window, for the messages of a failed step.
QString OpenWindows();

// ---- the built-in steps (script_steps.cpp)

void AddBuiltinSteps(std::map<QString, ScriptStepType>& types);

}  // namespace quorvel::ui::detail
