// What tests inject into the platform's file calls: failures and the names
// of a save's temporaries.
#pragma once

#include "quorvel/core/types.h"

#include <filesystem>
#include <string>

namespace quorvel::file {

// Injected failures for tests. The hook is asked before CreateFile (Open),
// WriteFile (Write) and FlushFileBuffers (Flush) touch a file, and before each
// step of a save (Open, Write, Flush, Rename, each with the target's host
// path): the saves above, the registry's hives and the profiles. A non-zero
// answer fails that call with that error (ERROR_DISK_FULL, ...). Null removes
// it. A save asks it under the file's lock, so it must not call into the
// registry or the profiles.
enum class FileOp { Open, Write, Flush, Rename };
using FaultHook = DWORD (*)(FileOp op, const std::filesystem::path& host);
QUORVEL_EXPORT void SetFaultHook(FaultHook hook);

// Injected temporary names for tests. A save's temporary is
// ".<target name>.tmp-" and six letters or digits, drawn at random; with a
// hook those six come from it for each attempt (0, 1, ...) at a free name.
// Null removes it.
using TempNameHook = std::string (*)(const std::filesystem::path& host, int attempt);
QUORVEL_EXPORT void SetTempNameHook(TempNameHook hook);

}  // namespace quorvel::file
