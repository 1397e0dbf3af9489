// Worker threads and event objects: exit codes, the reset kinds, scaled waits,
// and a worker's box answered on the GUI thread while the GUI thread polls.
#include "uitest.h"

#include "quorvel/ui/services.h"
#include "quorvel/ui/thread.h"

#include "quorvel/core/clock.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace quorvel::ui;

namespace {

struct Shared {
    CEvent* go = nullptr;
    std::atomic<int> arrived{0};
    std::atomic<int> passed{0};
    std::atomic<int> box{0};
};

// The time-out (three seconds at scale 0.01) runs from the worker's arrival, which the
// test waits for before it signals, so a loaded machine's slow signal still comes inside it.
UINT WaitThenCount(LPVOID p)
{
    auto* s = static_cast<Shared*>(p);
    ++s->arrived;
    if (!s->go->Lock(300000)) return 1;
    ++s->passed;
    return 7;
}

// No time-out: a pulse frees only a thread already waiting, and a loaded machine may start it late.
UINT WaitForeverThenCount(LPVOID p)
{
    auto* s = static_cast<Shared*>(p);
    if (!s->go->Lock(INFINITE)) return 1;
    ++s->passed;
    return 7;
}

UINT AskRetry(LPVOID p)
{
    static_cast<Shared*>(p)->box = MessageBox(nullptr, "Communication Error! Retry?", "Tessik", MB_RETRYCANCEL);
    return 0;
}

TEST(Thread, WorkerResultAndStillActive)
{
    CEvent go;
    Shared s;
    s.go = &go;
    CWinThread* t = AfxBeginThread(WaitThenCount, &s, false);
    ASSERT_NE(nullptr, t);
    EXPECT_NE(0u, t->m_nThreadID);
    DWORD code = 0;
    EXPECT_TRUE(t->GetExitCode(&code));
    EXPECT_EQ(STILL_ACTIVE, code);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(*t, 20));
    go.SetEvent();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(*t, INFINITE));
    EXPECT_TRUE(t->GetExitCode(&code));
    EXPECT_EQ(7u, code);
    delete t;
    EXPECT_EQ(nullptr, AfxBeginThread(nullptr, nullptr));
}

// How many of three waiting workers a SetEvent lets through, by reset kind.
TEST(Thread, ResetKinds)
{
    struct Case {
        bool manual;
        int passed;           // workers through, of three; the rest time out
        bool signalledAfter;  // whether a later Lock(0) succeeds
    } cases[] = {{true, 3, true}, {false, 1, false}};
    for (const Case& c : cases) {
        CEvent ev(FALSE, c.manual);
        Shared s;
        s.go = &ev;
        CWinThread* t[3];
        for (auto& w : t) w = AfxBeginThread(WaitThenCount, &s, false);
        ASSERT_TRUE(uitest::SpinUntil([&] { return s.arrived == 3; }));
        ev.SetEvent();
        int timedOut = 0;
        for (auto* w : t) {
            EXPECT_EQ(WAIT_OBJECT_0, w->Wait(INFINITE));
            DWORD code;
            w->GetExitCode(&code);
            timedOut += code == 1;
            delete w;
        }
        EXPECT_EQ(c.passed, s.passed.load()) << c.manual;
        EXPECT_EQ(3 - c.passed, timedOut) << c.manual;
        EXPECT_EQ(c.signalledAfter, bool(ev.Lock(0))) << c.manual;
    }
}

// A pulse frees a waiter and leaves the event unsignalled; with nobody waiting it does nothing.
TEST(Thread, Pulse)
{
    for (BOOL manual : {TRUE, FALSE}) {
        CEvent ev(FALSE, manual);
        ev.PulseEvent();
        EXPECT_FALSE(ev.Lock(0)) << manual;
        Shared s;
        s.go = &ev;
        CWinThread* t = AfxBeginThread(WaitForeverThenCount, &s, false);
        // The worker may not be waiting yet when a pulse comes: pulse until it is through.
        const bool through = uitest::SpinUntil([&] {
            ev.PulseEvent();
            return t->Wait(0) == WAIT_OBJECT_0;
        });
        EXPECT_TRUE(through) << manual;
        if (!through) {
            ev.SetEvent();
            t->Wait(INFINITE);
        }
        DWORD code = 0;
        t->GetExitCode(&code);
        EXPECT_EQ(7u, code) << manual;
        EXPECT_FALSE(ev.Lock(0)) << manual;
        delete t;
    }
}

TEST(Thread, InitiallySignalledAndScaledTimeOut)
{
    CEvent on(TRUE, TRUE);
    EXPECT_TRUE(on.Lock(0));
    EXPECT_TRUE(on.Lock(0)) << "manual reset stays signalled";
    CEvent once(TRUE, FALSE);
    EXPECT_TRUE(once.Lock(0));
    EXPECT_FALSE(once.Lock(0)) << "auto reset is taken back";
    // 2000 ms of system time at scale 0.01 passes in about 20 ms.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(once, 2000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

TEST(Thread, AutoDeletingWorkersBoxIsAnsweredOnTheGuiThread)
{
    uitest::App();
    UseScript({{"messagebox", "retry"}});
    ClearRecord();
    Shared s;
    AfxBeginThread(AskRetry, &s);
    ASSERT_TRUE(uitest::SpinUntil([&] { return s.box != 0; }));
    EXPECT_EQ(IDRETRY, s.box);
    auto rec = Record();
    ASSERT_EQ(1u, rec.size());
    EXPECT_EQ("Communication Error! Retry?", rec[0].text);
    EXPECT_EQ(UINT(MB_RETRYCANCEL), rec[0].type);
    EXPECT_TRUE(rec[0].onGuiThread);
    UseProduct();
}

}  // namespace
