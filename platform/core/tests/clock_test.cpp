#include "quorvel/core/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

TEST(CoreClock, ManualClockMovesOnlyByAdvance)
{
    quorvel::clock::SetManual(true);
    EXPECT_EQ(quorvel::clock::TickCount(), 0u);
    quorvel::clock::Advance(1500);
    quorvel::clock::Sleep(500);
    EXPECT_EQ(quorvel::clock::TickCount(), 2000u);
    quorvel::clock::SetManual(false);
}

namespace {
// A hook that waits for the ticks of a list and notes every tick it is asked at.
std::vector<std::uint64_t> g_due;
std::vector<std::uint64_t> g_asked;
std::uint64_t NoteAndName(std::uint64_t now)
{
    g_asked.push_back(now);
    for (std::uint64_t d : g_due)
        if (d > now) return d;
    return UINT64_MAX;
}
}  // namespace

// The manual clock stops at every tick the hook names on the way, and the hook
// reads that tick; without the manual clock the hook is never asked.
TEST(CoreClock, AdvanceStopsAtTheTicksTheHookNames)
{
    quorvel::clock::SetManualHook(NoteAndName);
    quorvel::clock::SetManual(true);
    g_due = {400, 450, 500, 900};
    g_asked.clear();
    quorvel::clock::Advance(500);
    EXPECT_EQ(g_asked, (std::vector<std::uint64_t>{0, 400, 450, 500}));
    EXPECT_EQ(quorvel::clock::TickCount(), 500u);
    g_asked.clear();
    quorvel::clock::Advance(100);
    EXPECT_EQ(g_asked, (std::vector<std::uint64_t>{500})) << "nothing due before 900";
    EXPECT_EQ(quorvel::clock::TickCount(), 600u);
    quorvel::clock::SetManual(false);
    g_asked.clear();
    quorvel::clock::Advance(1000);
    EXPECT_TRUE(g_asked.empty());
    quorvel::clock::SetManualHook(nullptr);
}

TEST(CoreClock, LastErrorIsPerThread)
{
    SetLastError(ERROR_MORE_DATA);
    DWORD other = 1;
    std::thread([&] { other = GetLastError(); }).join();
    EXPECT_EQ(other, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
}
