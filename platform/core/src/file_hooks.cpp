/*
 * Keeps two process-wide hooks in atomics, so setting one cannot race with file calls reading it.
 */
#include "quorvel/core/file_hooks.h"

#include "file_hooks_private.h"

#include <atomic>

namespace quorvel::file {

namespace {

std::atomic<FaultHook> g_faultHook{nullptr};
std::atomic<TempNameHook> g_tempNames{nullptr};

}  // namespace

void SetFaultHook(FaultHook hook) { g_faultHook.store(hook); }

DWORD Fault(FileOp op, const std::filesystem::path& host)
{
    // Loaded once for both test and call: a concurrent reset cannot make it null in between.
    FaultHook hook = g_faultHook.load();
    return hook ? hook(op, host) : 0;
}

void SetTempNameHook(TempNameHook hook) { g_tempNames.store(hook); }

TempNameHook TempNames() { return g_tempNames.load(); }

}  // namespace quorvel::file
