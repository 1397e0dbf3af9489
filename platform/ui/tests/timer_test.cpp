// Window timers on the platform clock and posted messages.
#include "uitest.h"

#include "quorvel/core/clock.h"
#include "quorvel/ui/window.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using namespace quorvel::ui;

namespace {

class Win : public QWidget, public CWnd {
public:
    Win() : CWnd(this) {}
    int ticks = 0;
    std::vector<UINT_PTR> timerIds;
    std::vector<std::pair<UINT, LPARAM>> messages;

protected:
    void OnTimer(UINT_PTR id) override
    {
        timerIds.push_back(id);
        if (id == 1 && ++ticks == 11) KillTimer(1);
    }
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM l) override
    {
        messages.emplace_back(msg, l);
        return 0;
    }
};

// The test runs with QUORVEL_TIME_SCALE=0.01.
TEST(UiTimer, ElevenTicksOfASecondTimerRunScaled)
{
    uitest::App();
    Win w;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(w.SetTimer(1, 1000), 1u);
    ASSERT_TRUE(uitest::SpinUntil([&] { return w.ticks == 11; }));
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::milliseconds(500));
    // Killed at eleven: no twelfth, though a timer set after it for three periods has ticked.
    EXPECT_EQ(w.SetTimer(7, 3000), 7u);
    ASSERT_TRUE(uitest::SpinUntil([&] { return std::count(w.timerIds.begin(), w.timerIds.end(), 7) > 0; }));
    EXPECT_TRUE(w.KillTimer(7));
    EXPECT_EQ(w.ticks, 11);
    EXPECT_FALSE(w.KillTimer(1));
}

// Each tick carries its own id, and killing one timer leaves the other running.
TEST(UiTimer, TimersAreKeptApartById)
{
    uitest::App();
    Win w;
    w.SetTimer(2, 500);
    w.SetTimer(5, 5000);
    auto count = [&](UINT_PTR id) { return std::count(w.timerIds.begin(), w.timerIds.end(), id); };
    ASSERT_TRUE(uitest::SpinUntil([&] { return count(2) >= 3 && count(5) >= 1; }));
    EXPECT_EQ(w.timerIds[0], 2u) << "the shorter timer ticks first";
    EXPECT_TRUE(w.KillTimer(2));
    const auto twos = count(2), fives = count(5);
    ASSERT_TRUE(uitest::SpinUntil([&] { return count(5) > fives; }));
    EXPECT_EQ(count(2), twos) << "a killed timer ticks no more";
    EXPECT_EQ(count(2) + count(5), static_cast<long>(w.timerIds.size())) << "no other ids";
    w.KillTimer(5);
}

// A window whose timer 500 hands over to 501, as an auto-repeat does; every
// tick notes the clock it ran at.
class Repeat : public QWidget, public CWnd {
public:
    Repeat() : CWnd(this) {}
    std::vector<std::pair<UINT_PTR, DWORD>> ticks;

protected:
    void OnTimer(UINT_PTR id) override
    {
        ticks.emplace_back(id, GetTickCount());
        if (id == 500) {
            KillTimer(500);
            SetTimer(501, 50);
        }
        if (id == 7) SetTimer(7, 300);  // restarted with another period from its own tick
    }
};

// On the manual clock window timers run only from Advance, each at its due
// tick and in tick order, however far one Advance goes.
TEST(UiTimer, ManualClockRunsTimersAtTheirTicks)
{
    uitest::App();
    struct Case {
        const char* what;
        std::vector<std::pair<UINT_PTR, UINT>> set;
        std::vector<std::int64_t> advances;
        std::vector<std::pair<UINT_PTR, DWORD>> ticks;
    };
    const Case cases[] = {
        {"hand-over in one step", {{500, 400}}, {500}, {{500, 400}, {501, 450}, {501, 500}}},
        {"hand-over in small steps", {{500, 400}}, {399, 1, 49, 1, 50}, {{500, 400}, {501, 450}, {501, 500}}},
        {"due twice runs twice", {{3, 100}}, {250}, {{3, 100}, {3, 200}}},
        {"two timers by tick", {{4, 70}, {5, 50}}, {150}, {{5, 50}, {4, 70}, {5, 100}, {4, 140}, {5, 150}}},
        {"same tick: the one set first", {{6, 100}, {2, 100}}, {100}, {{6, 100}, {2, 100}}},
        {"restarted from its tick", {{7, 100}}, {800}, {{7, 100}, {7, 400}, {7, 700}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quorvel::clock::SetManual(true);
        {
            Repeat w;
            for (auto [id, ms] : c.set) w.SetTimer(id, ms);
            // Real time passes and events run: nothing ticks.
            QCoreApplication::processEvents();
            EXPECT_TRUE(w.ticks.empty());
            for (std::int64_t ms : c.advances) quorvel::clock::Advance(ms);
            EXPECT_EQ(w.ticks, c.ticks);
        }
        quorvel::clock::SetManual(false);
    }
}

// A killed timer and a gone window tick no more on the manual clock.
TEST(UiTimer, ManualClockForgetsKilledTimersAndGoneWindows)
{
    uitest::App();
    quorvel::clock::SetManual(true);
    Repeat kept;
    kept.SetTimer(1, 100);
    kept.SetTimer(2, 100);
    {
        Repeat gone;
        gone.SetTimer(1, 50);
    }
    EXPECT_TRUE(kept.KillTimer(2));
    quorvel::clock::Advance(100);
    EXPECT_EQ(kept.ticks, (std::vector<std::pair<UINT_PTR, DWORD>>{{1, 100}}));
    quorvel::clock::SetManual(false);
}

TEST(UiMessage, PostedMessagesAreQueuedNeverCalledThrough)
{
    uitest::App();
    Win w;
    EXPECT_TRUE(w.PostMessage(WM_USER + 102, 0, 1));
    EXPECT_TRUE(PostMessage(w.GetSafeHwnd(), WM_USER + 101, 0, 2));
    EXPECT_TRUE(w.messages.empty());
    std::thread worker([h = w.GetSafeHwnd()] { PostMessage(h, WM_USER + 5, 0, 3); });
    worker.join();
    ASSERT_TRUE(uitest::SpinUntil([&] { return w.messages.size() == 3; }));
    EXPECT_EQ(w.messages,
              (std::vector<std::pair<UINT, LPARAM>>{{WM_USER + 102, 1}, {WM_USER + 101, 2}, {WM_USER + 5, 3}}));
    EXPECT_EQ(CWnd::FromHandle(w.GetSafeHwnd()), &w);
}

TEST(UiMessage, PostingToAGoneWindowFails)
{
    uitest::App();
    HWND h;
    {
        Win w;
        h = w.GetSafeHwnd();
        w.PostMessage(WM_USER, 0, 0);  // dropped with the window
    }
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(CWnd::FromHandle(h), nullptr);
}

TEST(UiControls, IdsAreObjectNames)
{
    uitest::App();
    QWidget root;
    auto* child = new QWidget(&root);
    SetControlId(child, 1042);
    EXPECT_EQ(child->objectName(), "1042");
    EXPECT_EQ(ControlId(child), 1042);
    EXPECT_EQ(FindControl(&root, 1042), child);
    EXPECT_EQ(FindControl(&root, 1043), nullptr);
    EXPECT_EQ(ControlId(&root), -1);
}

}  // namespace
