#include "quorvel/console/app/editor/panel.h"

#include "quorvel/console/app/editor/info_pages.h"

#include "quorvel/console/settings.h"
#include "quorvel/console/snmp_message.h"

#include <chrono>
#include <memory>
#include <thread>

namespace quorvel::console {

namespace {

// How often a waiting worker looks at its cancel flag, which nothing signals.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);
// The busy codes the panel applies on every model: those of the newer models.
constexpr int kBusyModel = 5;

struct Object {
    std::uint16_t ids[24] = {};
    SnmpOid oid{0, 24, ids};
    SnmpVar var;
    explicit Object(const std::string& dotted)
    {
        int count = 0;
        SnmpParseOid(dotted, ids, 24, count);
        oid.count = static_cast<std::uint16_t>(count);
        var.name = &oid;
        var.type = BerTag::Integer;
    }
};

}  // namespace

void PanelToken::SkipAbandoned()
{
    while (abandoned_.erase(serving_)) ++serving_;
}

std::uint64_t PanelToken::Ticket()
{
    std::lock_guard<std::mutex> g(lock_);
    return next_++;
}

void PanelToken::Abandon(std::uint64_t ticket)
{
    std::lock_guard<std::mutex> g(lock_);
    if (ticket < serving_ || ticket >= next_) return;
    abandoned_.insert(ticket);
    if (!held_) SkipAbandoned();
}

bool PanelToken::Take(std::uint64_t ticket, const std::atomic<bool>* cancel)
{
    std::unique_lock<std::mutex> g(lock_);
    // A cancelled worker takes nothing, even when its turn has come.
    while (serving_ != ticket || held_ || (cancel && *cancel)) {
        if (cancel && *cancel) {
            abandoned_.insert(ticket);
            if (!held_) SkipAbandoned();
            return false;
        }
        // A plain sleep: the cancel flag signals nothing, and a timed wait on
        // the condition is one the thread checker cannot follow.
        g.unlock();
        std::this_thread::sleep_for(kCancelPoll);
        g.lock();
    }
    held_ = true;
    return true;
}

void PanelToken::Give()
{
    std::lock_guard<std::mutex> g(lock_);
    if (!held_) return;
    held_ = false;
    ++serving_;
    SkipAbandoned();
}

bool PanelToken::Held() const
{
    std::lock_guard<std::mutex> g(lock_);
    return held_;
}

int PanelButtonThreadProc(SnmpEngine& engine, int action, PanelToken& token, std::uint64_t ticket,
                          const std::atomic<bool>* cancel, const std::function<void(int)>& post)
{
    auto req = std::make_unique<SnmpRequest>();
    Object status(kPanelStatusObject);
    if (engine.SnmpGetInteger(*req, status.var) != SnmpResult::Ok) {
        token.Abandon(ticket);
        post(kPanelSilent);
        return 0;
    }
    if (action != kActionPressButton && CPrinterSettings::IsBusyValue(kBusyModel, status.var.integer)) {
        token.Abandon(ticket);
        post(kPanelBusy);
        return 0;
    }
    // A close while waiting: nothing was set and nothing is held.
    if (!token.Take(ticket, cancel)) return 0;
    Object target(PanelObject(action));
    const SnmpResult r = engine.SnmpSetInteger(*req, target.var, 0);
    post(r == SnmpResult::Ok ? kPanelDone : kPanelRefused);
    return 0;
}

}  // namespace quorvel::console
