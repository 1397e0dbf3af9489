// The one clock behind every timer period, socket time-out and tick count.
// QUORVEL_TIME_SCALE (for example 0.01) makes it run faster: a period of P
// milliseconds lasts P*scale real milliseconds, and the tick count advances
// by P over it, so counts of ticks and resends stay the same.
// Unit tests may take the clock over and drive it by hand.
#pragma once

#include "quorvel/core/types.h"

#include <chrono>
#include <cstdint>

namespace quorvel::clock {

// The scale in force (1.0 when the variable is absent or not a positive number).
QUORVEL_EXPORT double Scale();

// Milliseconds of the system's own time since the process started, like GetTickCount.
QUORVEL_EXPORT DWORD TickCount();
QUORVEL_EXPORT std::uint64_t TickCount64();

// The real duration that stands for `ms` milliseconds of system time (never below 1 ms
// for a positive period, so a scaled timer cannot spin).
QUORVEL_EXPORT std::chrono::nanoseconds RealDuration(std::int64_t ms);

// Sleeps for `ms` milliseconds of system time (advances a manual clock instead).
QUORVEL_EXPORT void Sleep(std::int64_t ms);

// Manual clock for unit tests: while on, TickCount only moves through Advance.
QUORVEL_EXPORT void SetManual(bool on);
QUORVEL_EXPORT bool IsManual();
QUORVEL_EXPORT void Advance(std::int64_t ms);

// What runs on a manual clock's time: while the clock is manual, Advance moves
// it in steps, asking the hook at each tick it reaches (where it starts, every
// tick the hook names, where it ends) to run what falls due there; the hook
// answers the next tick it waits for (UINT64_MAX for none). One per process;
// platform/ui's window timers hang on it.
using ManualHook = std::uint64_t (*)(std::uint64_t now);
QUORVEL_EXPORT void SetManualHook(ManualHook hook);

}  // namespace quorvel::clock

// The platform's tick count, on the one clock.
inline DWORD GetTickCount() { return quorvel::clock::TickCount(); }
