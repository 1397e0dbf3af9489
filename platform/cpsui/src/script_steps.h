// The library's steps on platform/ui's script facility (while a script runs).
#pragma once

namespace quorvel::cpsui {

void RegisterScriptSteps();

}  // namespace quorvel::cpsui
