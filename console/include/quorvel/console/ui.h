// Hands the core's message boxes and its cancel-all to the framework's message
// service: a box asked on a worker thread is shown (or answered by the script)
// on the GUI thread while the worker waits, and a cancel-all also answers the
// box that is open there.
#pragma once

namespace quorvel::console {

void UsePlatformUi();
// Lets boxes be asked again after a cancel-all, on both sides.
void ResumeAfterCancelAll();

}  // namespace quorvel::console
