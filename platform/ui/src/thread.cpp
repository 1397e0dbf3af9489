/*
 * Runs worker threads and events that can be waited on, each built on a mutex and a condition
 * variable. AfxBeginThread starts the procedure, and the worker then records its exit code and
 * wakes the waiters. The worker shares its thread's Impl, so that state lives on when the
 * CWinThread is deleted. Timed waits get their real length from the clock.
 */
#include "quorvel/ui/thread.h"

#include "quorvel/core/clock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvel::ui {
namespace {

std::atomic<DWORD> g_nextId{1};

// Waits on `cv` until `ready`, for `ms` of system time (INFINITE: for ever).
template <class Pred>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, DWORD ms, Pred ready)
{
    if (ms == INFINITE) {
        cv.wait(lk, ready);
        return true;
    }
    return cv.wait_for(lk, clock::RealDuration(ms), ready);
}

}  // namespace

struct CWinThread::Impl {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    DWORD code = 0;
    bool autoDelete = true;
    std::thread thread;
};

CWinThread::CWinThread() : d(std::make_shared<Impl>()) {}

// Without autoDelete the thread is still joinable, so deleting the object blocks here until the
// procedure has returned.
CWinThread::~CWinThread()
{
    if (d->thread.joinable()) d->thread.join();
}

DWORD CWinThread::Wait(DWORD ms) const
{
    std::unique_lock lk(d->m);
    return WaitFor(d->cv, lk, ms, [this] { return d->done; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CWinThread::GetExitCode(DWORD* code) const
{
    if (!code) return FALSE;
    std::lock_guard lk(d->m);
    *code = d->done ? d->code : STILL_ACTIVE;
    return TRUE;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, bool autoDelete)
{
    if (!proc) return nullptr;
    auto* t = new CWinThread;
    t->m_nThreadID = g_nextId++;
    t->d->autoDelete = autoDelete;
    std::shared_ptr<CWinThread::Impl> impl = t->d;
    // The start is held until the object is complete, so the worker never sees half of it.
    std::unique_lock start(impl->m);
    impl->thread = std::thread([impl, proc, param, t] {
        {
            std::lock_guard wait(impl->m);
        }
        const DWORD code = proc(param);
        bool remove;
        {
            std::lock_guard lk(impl->m);
            impl->done = true;
            impl->code = code;
            remove = impl->autoDelete;
            impl->cv.notify_all();
        }
        // Runs after the lock is released; the captured impl keeps the mutex alive past the
        // delete.
        if (remove) delete t;
    });
    // Detached while the worker is still held at the start lock, so by the time it deletes t the
    // destructor finds nothing to join; otherwise the thread would join itself. The caller's
    // pointer may be dead once proc returns.
    if (autoDelete) impl->thread.detach();
    return t;
}

struct CEvent::Impl {
    std::mutex m;
    std::condition_variable cv;
    bool signalled = false;
    bool manual = false;
    std::uint64_t generation = 0;  // moves on at each pulse of a manual-reset event
    int waiters = 0;
    int pulses = 0;  // waiters an auto-reset pulse still releases
};

CEvent::CEvent(BOOL initiallySignalled, BOOL manualReset) : d(std::make_unique<Impl>())
{
    d->signalled = initiallySignalled;
    d->manual = manualReset;
}

CEvent::~CEvent() = default;

BOOL CEvent::SetEvent()
{
    std::lock_guard lk(d->m);
    d->signalled = true;
    d->cv.notify_all();
    return TRUE;
}

BOOL CEvent::ResetEvent()
{
    std::lock_guard lk(d->m);
    d->signalled = false;
    return TRUE;
}

// A pulse leaves the event unsignalled. For an auto-reset event it grants one release, up to the
// number of waiters: starting from none pending, three quick pulses with two waiters leave pulses
// at 2.
BOOL CEvent::PulseEvent()
{
    std::lock_guard lk(d->m);
    d->signalled = false;
    if (d->manual)
        ++d->generation;
    else if (d->waiters > d->pulses)
        ++d->pulses;
    d->cv.notify_all();
    return TRUE;
}

BOOL CEvent::Lock(DWORD ms)
{
    std::unique_lock lk(d->m);
    // Noted before waiting, so that only a later pulse releases a manual-reset waiter.
    const std::uint64_t generation = d->generation;
    ++d->waiters;
    const bool ok = WaitFor(d->cv, lk, ms,
                            [&] { return d->signalled || (d->manual ? d->generation != generation : d->pulses > 0); });
    --d->waiters;
    if (!ok) return FALSE;
    if (d->signalled) {
        // SetEvent wakes all waiters, but the first one through clears an auto-reset event and the
        // others wait on.
        if (!d->manual) d->signalled = false;
    } else if (!d->manual) {
        --d->pulses;
    }
    return TRUE;
}

DWORD WaitForSingleObject(CEvent& event, DWORD ms) { return event.Lock(ms) ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }

DWORD WaitForSingleObject(const CWinThread& thread, DWORD ms) { return thread.Wait(ms); }

}  // namespace quorvel::ui
