#include "quorvel/core/clock.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CoreClock, ManualClockMovesOnlyByAdvance)
{
    quorvel::clock::SetManual(true);
    EXPECT_EQ(quorvel::clock::TickCount(), 0u);
    quorvel::clock::Advance(1500);
    quorvel::clock::Sleep(500);
    EXPECT_EQ(quorvel::clock::TickCount(), 2000u);
    quorvel::clock::SetManual(false);
}

TEST(CoreClock, LastErrorIsPerThread)
{
    SetLastError(ERROR_MORE_DATA);
    DWORD other = 1;
    std::thread([&] { other = GetLastError(); }).join();
    EXPECT_EQ(other, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
}
