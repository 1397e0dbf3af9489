/*
 * Runs functions on threads of their own, one Entry per worker, and winds them down at close.
 * Start lists the entry before its thread begins, and RunEntry runs the work with that entry's
 * cancel flag set for the thread. Waiting for threads goes through PumpUntil, which keeps Qt
 * events flowing. A second lock guards the list, handed out in ticket order by TakeList and given
 * back by GiveList, and the count of senders. CloseAll refuses new workers first, then ends the
 * waits for the list, raises cancel flags and waits for the threads before it drops the entries.
 */
#include "quorvel/console/app/workers.h"

#include "quorvel/console/engine.h"
#include "quorvel/ui/services.h"

#include <QCoreApplication>
#include <QThread>

namespace quorvel::console {

struct Workers::Entry {
    int id = 0;
    std::string kind;
    AtClose atClose = AtClose::Finish;
    std::atomic<bool> cancel{false};
    std::function<UINT()> work;
    std::unique_ptr<ui::CWinThread> thread;
};

namespace {

// Asked under the thread object's plain lock (a zero wait on its condition
// would do as well, but the thread checker cannot follow that wait's lock).
bool Alive(const ui::CWinThread& t)
{
    DWORD code = 0;
    return t.GetExitCode(&code) && code == ui::STILL_ACTIVE;
}

UINT RunEntry(ui::LPVOID param)
{
    auto* e = static_cast<Workers::Entry*>(param);
    SetThreadCancel(&e->cancel);
    const UINT result = e->work();
    SetThreadCancel(nullptr);
    // STILL_ACTIVE would read as running.
    return result == ui::STILL_ACTIVE ? 0 : result;
}

}  // namespace

Workers::Workers() = default;
Workers::~Workers() { CloseAll(); }

int Workers::Start(const std::string& kind, AtClose atClose, std::function<UINT()> work)
{
    if (blocked_) return 0;
    auto e = std::make_unique<Entry>();
    e->kind = kind;
    e->atClose = atClose;
    e->work = std::move(work);
    // The entry stays at this address when the pointer moves into the list, so the thread can use
    // it until CloseAll clears the list.
    Entry* raw = e.get();
    {
        std::lock_guard<std::mutex> g(lock_);
        e->id = next_++;
        entries_.push_back(std::move(e));
    }
    std::unique_ptr<ui::CWinThread> thread(ui::AfxBeginThread(RunEntry, raw, false));
    // Others read the entry's thread under the same lock.
    std::lock_guard<std::mutex> g(lock_);
    raw->thread = std::move(thread);
    return raw->id;
}

Workers::Entry* Workers::Find(int id) const
{
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& e : entries_)
        if (e->id == id) return e.get();
    return nullptr;
}

void Workers::Cancel(int id)
{
    if (Entry* e = Find(id)) e->cancel = true;
}

bool Workers::IsRunning(int id) const
{
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& e : entries_)
        if (e->id == id) return e->thread && Alive(*e->thread);
    return false;
}

void Workers::Join(int id)
{
    // An id that is not listed counts as not running, so this returns at once. A worker must not
    // join itself: it would wait for its own end.
    PumpUntil([&] { return !IsRunning(id); });
}

int Workers::Running(const std::string& kind) const
{
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const auto& e : entries_)
        if ((kind.empty() || e->kind == kind) && e->thread && Alive(*e->thread)) ++n;
    return n;
}

void Workers::Block() { blocked_ = true; }

void Workers::JoinAll()
{
    PumpUntil([&] { return Running() == 0; });
}

bool Workers::TakeList()
{
    std::unique_lock<std::mutex> g(listLock_);
    const std::uint64_t ticket = nextTicket_++;
    // serving_ moves on when the list is taken, not when it is given back, so the next ticket
    // already matches but still waits for listHeld_ to fall.
    listWake_.wait(g, [&] { return listClosed_ || (serving_ == ticket && !listHeld_); });
    if (listClosed_) return false;
    listHeld_ = true;
    ++serving_;
    return true;
}

void Workers::GiveList()
{
    {
        std::lock_guard<std::mutex> g(listLock_);
        listHeld_ = false;
    }
    // Wakes all waiters, because only the one whose ticket is due may go on; a single wake-up
    // could reach another, which would just sleep again.
    listWake_.notify_all();
}

bool Workers::ListHeld() const
{
    std::lock_guard<std::mutex> g(listLock_);
    return listHeld_;
}

bool Workers::ArriveSender(bool mayDrop)
{
    std::lock_guard<std::mutex> g(listLock_);
    // With two senders counted, a third that may be dropped gets false and is not counted; one
    // that may not be dropped makes it three.
    if (mayDrop && senders_ >= 2) return false;
    ++senders_;
    return true;
}

void Workers::LeaveSender()
{
    std::lock_guard<std::mutex> g(listLock_);
    if (senders_ > 0) --senders_;
}

int Workers::Senders() const
{
    std::lock_guard<std::mutex> g(listLock_);
    return senders_;
}

void Workers::CloseAll()
{
    if (closed_) return;
    closed_ = true;
    blocked_ = true;
    {
        // Workers waiting for the list send nothing now.
        std::lock_guard<std::mutex> g(listLock_);
        listClosed_ = true;
    }
    listWake_.notify_all();
    {
        std::lock_guard<std::mutex> g(lock_);
        for (const auto& e : entries_)
            if (e->atClose == AtClose::Cancel) e->cancel = true;
    }
    // Every prompt a worker has open, or opens from now on, is answered Cancel;
    // between prompts the cancel-all is lifted, so a send whose printer answers
    // runs to its end.
    PumpUntil([&] {
        if (ui::OpenCalls() > 0) {
            ui::CancelAll();
            ui::ResumeCalls();
        }
        return Running() == 0;
    });
    std::lock_guard<std::mutex> g(lock_);
    entries_.clear();
}

void PumpUntil(const std::function<bool()>& done)
{
    while (!done()) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Asks again so that no sleep follows when the events just handled finished the wait.
        if (!done()) QThread::msleep(2);
    }
}

}  // namespace quorvel::console
