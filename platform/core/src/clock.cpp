/*
 * Gives program time in milliseconds from one of two sources: the steady clock divided by a scale
 * read once from the environment, or a manual counter moved by Advance. Real waits are multiplied
 * by the same scale, so ticks and sleeps stay in step. In manual mode Sleep advances the counter
 * instead of blocking.
 */
#include "quorvel/core/clock.h"

#include "quorvel/core/cnumber.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace quorvel::clock {
namespace {

using steady = std::chrono::steady_clock;

double ReadScale()
{
    const char* text = std::getenv("QUORVEL_TIME_SCALE");
    if (!text || !*text) return 1.0;
    char* end = nullptr;
    double v = quorvel::cnumber::ToDouble(text, &end);  // "0.01" whatever the locale
    // The negated test also turns away NaN; trailing text or a value above 1000 gives 1.0 as well.
    if (end == text || *end != '\0' || !(v > 0.0) || v > 1000.0) return 1.0;
    return v;
}

const steady::time_point g_start = steady::now();
std::atomic<bool> g_manual{false};
std::atomic<std::uint64_t> g_manualTicks{0};
std::atomic<ManualHook> g_hook{nullptr};

}  // namespace

double Scale()
{
    static const double scale = ReadScale();
    return scale;
}

std::uint64_t TickCount64()
{
    if (g_manual.load()) return g_manualTicks.load();
    auto real = std::chrono::duration<double, std::milli>(steady::now() - g_start).count();
    return static_cast<std::uint64_t>(real / Scale());
}

DWORD TickCount() { return static_cast<DWORD>(TickCount64()); }

std::chrono::nanoseconds RealDuration(std::int64_t ms)
{
    if (ms <= 0) return std::chrono::nanoseconds(0);
    // At scale 0.01, 1000 ms becomes 10 ms; 50 ms would be 0.5 ms and is raised to 1 ms.
    auto ns = static_cast<std::int64_t>(static_cast<double>(ms) * 1e6 * Scale());
    return std::chrono::nanoseconds(ns < 1000000 ? 1000000 : ns);
}

void Sleep(std::int64_t ms)
{
    if (g_manual.load()) {
        Advance(ms);
        return;
    }
    std::this_thread::sleep_for(RealDuration(ms));
}

void SetManual(bool on)
{
    // Only the switch from real to manual restarts at 0; a repeated call keeps the ticks.
    if (on && !g_manual.load()) g_manualTicks.store(0);
    g_manual.store(on);
}

bool IsManual() { return g_manual.load(); }

void Advance(std::int64_t ms)
{
    if (ms <= 0) return;
    ManualHook hook = g_hook.load();
    if (!hook || !g_manual.load()) {
        g_manualTicks.fetch_add(static_cast<std::uint64_t>(ms));
        return;
    }
    // Each due tick is reached on its own, so what runs there reads that tick
    // and what it starts counts from it.
    const std::uint64_t target = g_manualTicks.load() + static_cast<std::uint64_t>(ms);
    for (;;) {
        const std::uint64_t now = g_manualTicks.load();
        std::uint64_t next = hook(now);
        // An answer not past now would keep the loop from ending, so it counts as the next tick.
        if (next <= now) next = now + 1;
        if (next > target) break;
        g_manualTicks.store(next);
    }
    g_manualTicks.store(target);
}

void SetManualHook(ManualHook hook) { g_hook.store(hook); }

}  // namespace quorvel::clock
