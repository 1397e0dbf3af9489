// The console's SNMPv1 engine: blocking exchanges with the console target or
// another address over UDP or the IPX tunnel, the fixed retry schedule with its
// prompt, and the rings of prepared datagrams.
//
// One exchange at a time is the engine's own rule: every request function holds
// the engine's lock for its whole run, prompt included, so callers on several
// threads take turns. The engine knows nothing of the settings model: callers
// pass holders in and read the results out of them; a holder is written only
// after its reply, on the calling thread. Message boxes go through platform/ui's
// services.
#pragma once

#include "quorvel/console/snmp_message.h"
#include "quorvel/console/target.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvel::console {

namespace detail {
struct EngineState;
}

// The engine: the target, the settings it reads, and the exchanges.
class SnmpEngine {
public:
    SnmpEngine();
    ~SnmpEngine();
    SnmpEngine(const SnmpEngine&) = delete;
    SnmpEngine& operator=(const SnmpEngine&) = delete;

    // The printer the exchanges without an address go to.
    void SetTarget(const ConsoleTarget& target);
    ConsoleTarget Target() const;

    // Exchanges with the console target.
    SnmpResult SnmpExchangeUdp(SnmpRequest& req);
    SnmpResult SnmpExchangeIpx(SnmpRequest& req);
    SnmpResult SnmpRequestInteger(SnmpRequest& req, SnmpPdu pduType, SnmpVar& holder, std::int32_t valueOrMode);
    SnmpResult SnmpRequestOctets(SnmpRequest& req, SnmpPdu pduType, SnmpVar& holder, const std::uint8_t* value,
                                 int length, std::int32_t mode = 0);
    SnmpResult SnmpGetInteger(SnmpRequest& req, SnmpVar& holder);
    SnmpResult SnmpSetInteger(SnmpRequest& req, SnmpVar& holder, std::int32_t value);
    SnmpResult SnmpSetOctets(SnmpRequest& req, SnmpVar& holder, const std::uint8_t* value, int length,
                             std::int32_t mode = 0);
    SnmpResult SnmpGetList(SnmpRequest& req, SnmpVar* const* holders, int n);
    SnmpResult SnmpGetItems(SnmpRequest& req, SnmpVar* const* holders, int n);
    SnmpResult SnmpSetList(SnmpRequest& req, SnmpVar* const* holders, int n);
    // Quiet (no retry prompt after a success) for the calling thread's requests only.
    void SnmpSetQuiet(bool flag);
    std::int32_t SnmpRequestCounter() const;

    // Exchanges with another address over the console's family.
    SnmpResult SnmpExchangeUdpAt(SnmpRequest& req, const std::string& address);
    SnmpResult SnmpExchangeIpxAt(SnmpRequest& req, const std::string& address);
    SnmpResult SnmpGetAt(SnmpRequest& req, SnmpVar& first, SnmpVar& second, const std::string& address);
    SnmpResult SnmpSendPrepared(SnmpRequest& req, SnmpVar* const* holders, int n, const std::string& address,
                                bool prepare, bool send);
    void SnmpResetPrepared();

    // Set while the retry prompt of an exchange after a first success is open;
    // the refresh timer starts no refresh meanwhile.
    bool IsRetryPromptOpen() const;

    // Ends the wait of the exchange in progress at once, and every later wait,
    // until ResumeWaiting (the program is shutting down). Part of the console's
    // cancel-all (CancelAll below), which also answers the open prompt.
    void StopWaiting();
    void ResumeWaiting();
    bool IsStopped() const;

private:
    std::unique_ptr<detail::EngineState> s_;
};

// The calling thread's own cancel flag (null: none), which its exchanges read
// beside the engine's stop and platform/ui's cancel-all. A cancel in force sends
// nothing: the waiting exchange and every later one end at once, Cancelled after
// a first success, else CancelledBeforeSuccess (a prepared datagram NoAnswer).
void SetThreadCancel(const std::atomic<bool>* flag);
// That flag, for a worker's own waits outside the engine.
const std::atomic<bool>* GetThreadCancel();
// True when the calling thread's own cancel flag is raised (a worker's loop
// that runs no exchange reads it).
bool ThreadCancelRequested();

// The console's cancel-all, for shutdown: platform/ui answers every open box
// (the retry prompt among them) and every later one Cancel, and the engine ends
// its waits; both stay in force until ResumeAfterCancelAll.
void CancelAll(SnmpEngine& engine);
void ResumeAfterCancelAll(SnmpEngine& engine);

}  // namespace quorvel::console
