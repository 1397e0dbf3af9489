// What the engine knows of memory a driver hands it: the modules it loaded
// and the pool blocks it gave, found by address, so a record in them is
// checked against the bytes that really follow it.
#pragma once

#include <quorvel/core/types.h>

#include <cstddef>

namespace quorvel::gdi::detail {

// The bytes of a module from EngLoadModule; false for a handle it never gave.
bool ModuleBytes(void* module, const BYTE** base, size_t* size);
// The loaded module holding p, and the bytes from p to its end.
bool InModule(const void* p, size_t* rest);
// The live pool block holding p, and the bytes from p to its end.
bool InPool(const void* p, size_t* rest);

}  // namespace quorvel::gdi::detail
