// Local memory blocks: fixed and moveable handles, the lock count, zeroing,
// and handles that are not ours.
#include "quorvel/core/devmode.h"
#include "quorvel/core/localmem.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(CoreLocalMem, MoveableBlocksCountTheirLocks)
{
    // LHND joins LMEM_MOVEABLE and LMEM_ZEROINIT, so both the lock count and the zeroed content
    // can be checked on one block.
    HLOCAL h = LocalAlloc(LHND, sizeof(DEVMODEA));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LocalSize(h), sizeof(DEVMODEA));
    auto* dm = static_cast<DEVMODEA*>(LocalLock(h));
    ASSERT_NE(dm, nullptr);
    EXPECT_NE(static_cast<void*>(dm), static_cast<void*>(h)) << "a moveable handle is no address";
    const char zero[sizeof(DEVMODEA)] = {};
    EXPECT_EQ(std::memcmp(dm, zero, sizeof zero), 0) << "LMEM_ZEROINIT";
    dm->dmOrientation = DMORIENT_LANDSCAPE;
    EXPECT_EQ(LocalLock(h), dm) << "the second lock gives the same block";
    EXPECT_TRUE(LocalUnlock(h));  // one lock left
    // LocalUnlock answers FALSE both when the count drops to zero and when it fails, so only the
    // last error tells them apart. The planted value proves that the call itself sets
    // ERROR_SUCCESS.
    SetLastError(ERROR_INVALID_DATA);
    EXPECT_FALSE(LocalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the last unlock";
    // The count is already zero here; one unlock too many is an error and must not spoil the lock
    // that follows.
    EXPECT_FALSE(LocalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_EQ(static_cast<DEVMODEA*>(LocalLock(h))->dmOrientation, DMORIENT_LANDSCAPE);
    LocalUnlock(h);
    EXPECT_EQ(LocalFree(h), nullptr);
}

TEST(CoreLocalMem, FixedBlocksAreTheirAddress)
{
    HLOCAL h = LocalAlloc(LPTR, 16);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LocalLock(h), static_cast<void*>(h));
    // A fixed block keeps no lock count, so even right after a lock the unlock reports
    // ERROR_NOT_LOCKED.
    EXPECT_FALSE(LocalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_EQ(LocalFree(h), nullptr);
    // An empty block still has an address.
    HLOCAL empty = LocalAlloc(LMEM_MOVEABLE, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(LocalLock(empty), nullptr);
    EXPECT_EQ(LocalSize(empty), 0u);
    LocalFree(empty);
}

TEST(CoreLocalMem, ForeignAndStaleHandlesFail)
{
    int local = 0;
    HLOCAL stale = LocalAlloc(LHND, 8);
    ASSERT_EQ(LocalFree(stale), nullptr);
    // Null, a real address that LocalAlloc never gave out, and a handle already freed must all be
    // told from live blocks.
    for (HLOCAL bad : {static_cast<HLOCAL>(nullptr), reinterpret_cast<HLOCAL>(&local), stale}) {
        SetLastError(0);
        EXPECT_EQ(LocalLock(bad), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(LocalSize(bad), 0u);
        EXPECT_FALSE(LocalUnlock(bad));
        EXPECT_EQ(LocalFree(bad), bad) << "a failed free answers the handle";
    }
    SetLastError(0);
    // Eight bytes were fine above, so this refusal comes from the flags alone.
    EXPECT_EQ(LocalAlloc(0x8000, 8), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
