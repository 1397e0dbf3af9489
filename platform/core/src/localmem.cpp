/*
 * Hands out memory blocks behind Win32 local handles. LocalAlloc enters each block in one table,
 * and the other calls look it up there, so an unknown handle ends in an error instead of a stray
 * access. A mutex guards the table.
 */
#include "quorvel/core/localmem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

struct Block {
    void* data = nullptr;
    std::size_t size = 0;
    bool moveable = false;
    unsigned locks = 0;
};

std::mutex g_lock;
// Keyed by handle: a fixed block's address, or a moveable block's number.
std::unordered_map<std::uintptr_t, Block> g_blocks;
// Moveable handles are odd numbers below any heap address, so they never meet a fixed one.
std::uintptr_t g_nextMoveable = 0x1001;

// Call with g_lock held; the pointer is good only until the block is erased.
Block* Find(HLOCAL mem)
{
    auto it = g_blocks.find(reinterpret_cast<std::uintptr_t>(mem));
    return it == g_blocks.end() ? nullptr : &it->second;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, std::size_t bytes)
{
    if (flags & ~UINT(LMEM_MOVEABLE | LMEM_ZEROINIT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Never a null address, even for an empty block.
    void* data = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard g(g_lock);
    // Records the size asked for, so LocalSize answers 0 for an empty block although a byte was
    // allocated.
    Block b{data, bytes, (flags & LMEM_MOVEABLE) != 0, 0};
    std::uintptr_t handle = b.moveable ? g_nextMoveable : reinterpret_cast<std::uintptr_t>(data);
    if (b.moveable) g_nextMoveable += 2;
    g_blocks[handle] = b;
    return reinterpret_cast<HLOCAL>(handle);
}

void* LocalLock(HLOCAL mem)
{
    std::lock_guard g(g_lock);
    Block* b = Find(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Fixed blocks are not counted, so LocalUnlock on one answers ERROR_NOT_LOCKED.
    if (b->moveable) ++b->locks;
    return b->data;
}

BOOL LocalUnlock(HLOCAL mem)
{
    std::lock_guard g(g_lock);
    Block* b = Find(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (b->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    // The last unlock also answers FALSE; only the last error, ERROR_SUCCESS here, tells it from a
    // failure.
    if (--b->locks == 0) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    return TRUE;
}

// Null means freed; a handle that is not in the table comes back unchanged.
HLOCAL LocalFree(HLOCAL mem)
{
    std::lock_guard g(g_lock);
    auto it = g_blocks.find(reinterpret_cast<std::uintptr_t>(mem));
    if (it == g_blocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return mem;
    }
    std::free(it->second.data);
    g_blocks.erase(it);
    return nullptr;
}

std::size_t LocalSize(HLOCAL mem)
{
    std::lock_guard g(g_lock);
    Block* b = Find(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return b->size;
}
