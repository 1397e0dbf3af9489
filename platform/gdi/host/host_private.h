// What the host's files share beyond host.h.
#pragma once

#include <quorvel/gdi/host.h>

#include "../src/context_private.h"

namespace quorvel::gdi {

struct Driver::Internals {
    detail::LoadedDriver loaded;
    CallLog* log = nullptr;
};

}  // namespace quorvel::gdi
