// The panel buttons' worker and the token that orders the actions' SETs: a
// confirmed action draws a ticket, checks that the printer is not busy, takes
// the token in the order of the tickets, sets the action's object and hands
// its result to the pane, which gives the token back once it has handled the
// result. A worker that stops at the busy check gives up its ticket and never
// holds the token.
#pragma once

#include "quorvel/console/engine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

namespace quorvel::console {

// The order the panel actions' SETs go out in.
class PanelToken {
public:
    // A place in the order, drawn when the action is confirmed.
    std::uint64_t Ticket();
    // Waits for the token in ticket order; false when `cancel` rose first
    // (the ticket is then given up and nothing is held).
    bool Take(std::uint64_t ticket, const std::atomic<bool>* cancel);
    // A ticket that will not take the token.
    void Abandon(std::uint64_t ticket);
    // Ticket and Take at once.
    bool Take(const std::atomic<bool>* cancel) { return Take(Ticket(), cancel); }
    void Give();
    bool Held() const;

private:
    mutable std::mutex lock_;
    std::uint64_t next_ = 0;     // the next ticket handed out
    std::uint64_t serving_ = 0;  // the ticket that may hold the token
    bool held_ = false;
    std::set<std::uint64_t> abandoned_;  // tickets whose worker was cancelled while waiting
    void SkipAbandoned();
};

// The results the worker posts to the pane.
enum PanelResult : int {
    kPanelDone = 0,     // set; the pane refreshes and gives the token back
    kPanelBusy = 1,     // the printer is busy; nothing set
    kPanelSilent = 2,   // the busy check failed; nothing set
    kPanelRefused = 3,  // the printer did not take the SET; the token is held as for 0
};

// The worker's body: the busy GET, the token, the SET. `post` carries the
// result to the pane's thread; `cancel` is the worker's cancel flag.
int PanelButtonThreadProc(SnmpEngine& engine, int action, PanelToken& token, std::uint64_t ticket,
                          const std::atomic<bool>* cancel, const std::function<void(int)>& post);

}  // namespace quorvel::console
