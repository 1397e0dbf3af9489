// Script steps of the administration program, for the demo's check and the
// whole-program tests: "panes" prints the status bar's count panes, "fields
// ID..." prints controls of the target as "ID: text", "gone ID TEXT" waits
// until a list no longer holds TEXT, "state" prints whether the main window
// is maximised and its title.
#pragma once

namespace quorvel::admin::app {

// Registers the steps; before the script starts.
void RegisterFrameSteps();

}  // namespace quorvel::admin::app
