/*
 * Checks which open boxes PortMessageBox keeps bringing to the front, using a fake DialogHost and
 * a hand-driven clock. Each box blocks its own thread in MessageBox, which runs that thread's
 * activate hook before the box counts as shown. Meanwhile the test thread waits in WaitShown,
 * fires timers through Advance and releases a box with Close. One mutex guards the host's state,
 * and hooks and ticks run with it released so that they can call back into the host.
 */
#include "fixture.h"

#include "dialogs.h"

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace quorvel::monitor;

namespace {

// Boxes stay open until the test closes them; the test runs the timers by the clock.
class HeldBoxHost : public DialogHost {
public:
    int MessageBox(void*, const std::string& text, const std::string&, unsigned) override
    {
        std::unique_lock lk(m_);
        // Ids start at 1, which leaves 0 free as WaitShown's answer for a text not found.
        std::uintptr_t id = ++lastBox_;
        texts_[id] = text;
        // A hook serves one box. The lookup adds an empty entry for a thread without one, so the
        // erase also keeps Hooks() exact.
        auto hook = std::move(hooks_[std::this_thread::get_id()]);
        hooks_.erase(std::this_thread::get_id());
        cv_.notify_all();
        if (hook) {
            // The mutex is not recursive, so a hook that calls SetTimer would deadlock if it were
            // still held.
            lk.unlock();
            hook(reinterpret_cast<void*>(id));
            lk.lock();
        }
        // Marked only after the hook has returned, so once WaitShown sees the box, any timer set
        // in the hook is already counted.
        shown_.insert(id);
        cv_.notify_all();
        cv_.wait(lk, [&] { return answers_.count(id) != 0; });
        return answers_[id];
    }
    int RunDialog(int, void*, ControlTexts, const std::function<int(void*, int, ControlTexts&)>&) override
    {
        return -1;
    }
    bool SetControlText(void*, int, const std::string&) override { return false; }
    void Help(void*, const std::string&, unsigned) override {}
    void SetActivateHook(std::function<void(void*)> hook) override
    {
        std::lock_guard lk(m_);
        if (hook)
            hooks_[std::this_thread::get_id()] = std::move(hook);
        else
            hooks_.erase(std::this_thread::get_id());
    }
    unsigned SetTimer(void* window, unsigned ms, std::function<void()> tick) override
    {
        std::lock_guard lk(m_);
        timers_[++lastTimer_] = {window, ms, quorvel::clock::TickCount64() + ms, std::move(tick)};
        return lastTimer_;
    }
    void KillTimer(void* window, unsigned id) override
    {
        std::lock_guard lk(m_);
        auto it = timers_.find(id);
        // Stops here for an unknown id, before the iterator is dereferenced, so killing a timer
        // twice fails the test.
        ASSERT_NE(it, timers_.end());
        EXPECT_EQ(it->second.window, window);
        timers_.erase(it);
    }
    void BringToFront(void* window) override
    {
        std::lock_guard lk(m_);
        fronts_[reinterpret_cast<std::uintptr_t>(window)]++;
    }

    // Waits until `n` boxes are shown; returns the id of the one with this text.
    std::uintptr_t WaitShown(std::size_t n, const std::string& text)
    {
        std::unique_lock lk(m_);
        // Boxes stay in shown_ after closing, so `n` counts all boxes shown so far, not those open
        // now.
        cv_.wait(lk, [&] { return shown_.size() >= n; });
        for (auto& [id, t] : texts_)
            if (t == text) return id;
        return 0;
    }
    // Moves the clock and fires the timers that fall due.
    void Advance(std::int64_t ms)
    {
        quorvel::clock::Advance(ms);
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lk(m_);
            for (auto& [id, t] : timers_)
                while (t.due <= quorvel::clock::TickCount64()) {
                    due.push_back(t.tick);
                    t.due += t.period;
                }
        }
        // Runs the copies on the caller's thread without the lock, so Fronts is up to date when
        // Advance returns.
        for (auto& f : due) f();
    }
    void Close(std::uintptr_t id, int answer)
    {
        std::lock_guard lk(m_);
        answers_[id] = answer;
        cv_.notify_all();
    }
    int Fronts(std::uintptr_t id)
    {
        std::lock_guard lk(m_);
        return fronts_[id];
    }
    std::size_t Timers()
    {
        std::lock_guard lk(m_);
        return timers_.size();
    }
    std::size_t Hooks()
    {
        std::lock_guard lk(m_);
        return hooks_.size();
    }

private:
    struct Timer {
        void* window;
        unsigned period;
        // Absolute tick count of the next firing, not a remaining time.
        std::uint64_t due;
        std::function<void()> tick;
    };
    std::mutex m_;
    std::condition_variable cv_;
    std::uintptr_t lastBox_ = 0;
    unsigned lastTimer_ = 0;
    std::map<std::uintptr_t, std::string> texts_;
    std::set<std::uintptr_t> shown_;
    std::map<std::uintptr_t, int> answers_;
    // Keyed by thread, so boxes opening at the same time cannot take each other's hook.
    std::map<std::thread::id, std::function<void(void*)>> hooks_;
    std::map<unsigned, Timer> timers_;
    std::map<std::uintptr_t, int> fronts_;
};

}  // namespace

// Boxes of several threads at once: each open box comes to the front every 15 s
// of its own timer, a system-modal one never, and every timer ends with its box.
TEST(MonitorTimedBox, OpenBoxesComeToTheFrontEveryFifteenSeconds)
{
    // Set before any box opens, so due times are counted on a clock that only the test moves.
    quorvel::clock::SetManual(true);
    HeldBoxHost host;
    SetDialogHost(&host);
    // Needs a thread of its own, as the call returns only after Close.
    auto a = std::async(std::launch::async, [] { return PortMessageBox(nullptr, MB_ICONHAND, 700, 502, "QNTA"); });
    std::uintptr_t boxA = host.WaitShown(1, "Port QNTA already exists.\n");
    auto b = std::async(std::launch::async,
                        [] { return PortMessageBox(nullptr, MB_ICONHAND | MB_SYSTEMMODAL, 700, 502, "QNTB"); });
    std::uintptr_t boxB = host.WaitShown(2, "Port QNTB already exists.\n");
    auto c = std::async(std::launch::async, [] { return PortMessageBox(nullptr, MB_OKCANCEL, 700, 502, "QNTC"); });
    std::uintptr_t boxC = host.WaitShown(3, "Port QNTC already exists.\n");
    ASSERT_TRUE(boxA && boxB && boxC);
    // A and C have one each; the system-modal B has none.
    EXPECT_EQ(host.Timers(), 2u);

    host.Advance(kFrontPeriodMs - 1);
    EXPECT_EQ(host.Fronts(boxA) + host.Fronts(boxC), 0) << "not before 15 s";
    // Completes the first period exactly; the full period after it brings both counts to 2.
    host.Advance(1);
    host.Advance(kFrontPeriodMs);
    EXPECT_EQ(host.Fronts(boxA), 2);
    EXPECT_EQ(host.Fronts(boxC), 2);
    host.Close(boxA, IDOK);
    // Waits for the call to return, so the timer count below is read after its cleanup.
    EXPECT_EQ(a.get(), IDOK);
    EXPECT_EQ(host.Timers(), 1u) << "A's timer ended with A";
    host.Advance(kFrontPeriodMs);
    EXPECT_EQ(host.Fronts(boxA), 2);
    EXPECT_EQ(host.Fronts(boxC), 3);
    host.Close(boxC, IDCANCEL);
    EXPECT_EQ(c.get(), IDCANCEL);
    host.Advance(kFrontPeriodMs);
    EXPECT_EQ(host.Fronts(boxB), 0) << "system modal";
    host.Close(boxB, IDOK);
    EXPECT_EQ(b.get(), IDOK);
    EXPECT_EQ(host.Timers(), 0u);
    EXPECT_EQ(host.Hooks(), 0u) << "no hook outlives its box";
    // A missing text shows nothing.
    EXPECT_EQ(PortMessageBox(nullptr, MB_OK, 700, 9999), 0);
    // The host is a local object, so it is unregistered before it goes out of scope, once all
    // three calls have returned.
    SetDialogHost(nullptr);
    quorvel::clock::SetManual(false);
}
