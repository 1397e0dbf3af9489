// Local memory: blocks a caller allocates and hands to another module by
// handle (a devmode passed to a dialog library). A fixed block's handle is its
// address; a moveable one is a handle that LocalLock turns into an address and
// counts locks on. Handles are checked, so a stale or foreign one fails with
// ERROR_INVALID_HANDLE instead of touching memory.
#pragma once

#include "quorvel/core/types.h"

// A local memory handle, as LocalAlloc gives it.
struct HLOCAL__;
using HLOCAL = HLOCAL__*;

// LocalAlloc's flags.
enum : UINT {
    LMEM_FIXED = 0x0000,
    LMEM_MOVEABLE = 0x0002,
    LMEM_ZEROINIT = 0x0040,
    LHND = LMEM_MOVEABLE | LMEM_ZEROINIT,
    LPTR = LMEM_FIXED | LMEM_ZEROINIT,
};

// LocalUnlock's error for a block that is not locked.
enum : DWORD { ERROR_NOT_LOCKED = 158 };

// Null with ERROR_NOT_ENOUGH_MEMORY when the block cannot be had, or
// ERROR_INVALID_PARAMETER for flags other than the ones above.
QUORVEL_EXPORT HLOCAL LocalAlloc(UINT flags, std::size_t bytes);
// The block's address (a moveable block's lock count goes up); null for a bad handle.
QUORVEL_EXPORT void* LocalLock(HLOCAL mem);
// TRUE while locks remain; FALSE with ERROR_SUCCESS at the last one, with
// ERROR_NOT_LOCKED when it was not locked (or is fixed).
QUORVEL_EXPORT BOOL LocalUnlock(HLOCAL mem);
// Null when freed; the handle back when it is no block of ours.
QUORVEL_EXPORT HLOCAL LocalFree(HLOCAL mem);
// Bytes asked for at allocation; 0 for a bad handle.
QUORVEL_EXPORT std::size_t LocalSize(HLOCAL mem);
