// The registry every console worker starts through: each gets its own cancel
// flag, which the engine reads on the worker's thread, a kind and a mark
// whether closing cancels it. Closing joins them all with the event loop
// running, so a worker's box carried to the GUI thread can still be answered.
#pragma once

#include "quorvel/ui/thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvel::console {

// The console's workers.
class Workers {
public:
    // Whether closing the program cancels a worker or waits for it to finish.
    enum class AtClose { Cancel, Finish };

    Workers();
    ~Workers();  // CloseAll
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Starts `work` on a worker; null once Block or CloseAll was called.
    // The returned id stays valid until CloseAll.
    int Start(const std::string& kind, AtClose atClose, std::function<UINT()> work);

    // Raises one worker's cancel flag (its exchanges end at once).
    void Cancel(int id);
    // True while that worker runs.
    bool IsRunning(int id) const;
    // Polls until that worker has ended, with the event loop running.
    void Join(int id);

    // How many run now (of one kind, or of any).
    int Running(const std::string& kind = {}) const;
    // Starts no more workers from now on.
    void Block();
    bool IsBlocked() const { return blocked_; }
    // Polls until none runs, with the event loop running.
    void JoinAll();
    // Blocks, refuses the list token to the waiting, cancels the marked ones,
    // answers every open and later box Cancel, and joins them all; a worker
    // marked Finish whose printer answers runs to its end.
    void CloseAll();

    // The list's one exchange token, handed out in arrival order. TakeList waits
    // on the worker's thread; false once closing began (the worker then sends
    // nothing). GiveList hands it on (the result handler, after any result).
    bool TakeList();
    void GiveList();
    bool ListHeld() const;

    // Sending workers, counted as they arrive: one running, one waiting. A send
    // or apply that finds both is refused (false); a password worker always joins.
    bool ArriveSender(bool mayDrop);
    void LeaveSender();
    int Senders() const;

    struct Entry;  // one started worker

private:
    Entry* Find(int id) const;
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::atomic<bool> blocked_{false};
    bool closed_ = false;
    // The list token: tickets served in order.
    mutable std::mutex listLock_;
    std::condition_variable listWake_;
    // Written under listLock_; atomic as well, since the checker loses that lock
    // when the result handler runs from Qt's (uninstrumented) event dispatch.
    std::atomic<std::uint64_t> nextTicket_{0}, serving_{0};
    std::atomic<bool> listHeld_{false};
    std::atomic<bool> listClosed_{false};
    std::atomic<int> senders_{0};
    int next_ = 1;
};

// Runs the event loop until done() holds (no busy wait on the GUI thread's
// behalf: each round sleeps a little when nothing came).
void PumpUntil(const std::function<bool()>& done);

}  // namespace quorvel::console
