// The client's record of its calls and the failures a test makes it give.
// A call is named by its function name ("ScanBinderyObjects") or by its library and
// ordinal ("CALWIN32 27"); both select the same call.
#pragma once

#include "quorvel/core/types.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::netware {

// One call of the client: its name, its ordinal, and what it was asked and answered.
struct CallRecord {
    std::string name;       // "ScanBinderyObjects"
    std::string ordinal;    // "CALWIN32 27"
    std::string arguments;  // the arguments passed, as text
    long result = 0;
};

// Every call since the last ClearCallLog, in order.
QUORVEL_EXPORT std::vector<CallRecord> CallLog();
QUORVEL_EXPORT void ClearCallLog();
// The number of logged calls of a name or ordinal.
QUORVEL_EXPORT std::size_t CountCalls(const std::string& call);

// From now on, the nth call (from 1) of a name or ordinal, and the times-1 calls after it,
// answer code and change nothing. The world file's "calls.fail" entries do the same,
// counted from the world's loading.
QUORVEL_EXPORT void FailCall(const std::string& call, int nth, long code, int times = 1);
QUORVEL_EXPORT void ClearCallFailures();

// Forgets the loaded world with every change made to it, the open handles, the log and the
// failures; the next call reads the world file again.
QUORVEL_EXPORT void ResetClient();

}  // namespace quorvel::netware
