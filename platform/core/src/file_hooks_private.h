// The hooks' current answers, for the platform's own file calls.
#pragma once

#include "quorvel/core/file_hooks.h"

namespace quorvel::file {

// The fault hook's answer for one call on a host file (0 without a hook: go on).
DWORD Fault(FileOp op, const std::filesystem::path& host);
// The temporary-name hook set now (null: random names).
TempNameHook TempNames();

}  // namespace quorvel::file
