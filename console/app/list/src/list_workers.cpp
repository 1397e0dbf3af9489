/*
 * Runs the list's refreshes, its two kinds of write and the password change on worker threads, and
 * reports each outcome to the view as a posted WM_WORKER_DONE. A job takes the list before it
 * talks to the printer. The writers also line up as senders first, and give that place back on
 * each way out. Both refreshes share refreshRunning, so a second is turned away while one is
 * pending. Send and Apply go through StartWrite, which asks the printer whether it is busy before
 * it writes anything.
 */
#include "quorvel/console/app/list/list_workers.h"

#include "quorvel/console/app/holder.h"

#include <memory>

namespace quorvel::console {

namespace {

// Both cancel results count as the user's own choice, so Apply and the password report them
// without the refused mark.
bool IsCancel(SnmpResult r) { return r == SnmpResult::Cancelled || r == SnmpResult::CancelledBeforeSuccess; }

// The sending flag for the span of a write, however it ends.
struct Sending {
    CPrinterSettings& ps;
    // The call only flips the flag, so it must be paired exactly: the destructor flips it back on
    // an early exit too.
    explicit Sending(CPrinterSettings& p) : ps(p) { ps.ToggleSending(); }
    ~Sending() { ps.ToggleSending(); }
};

}  // namespace

// The code travels as LPARAM and the refused mark as WPARAM, the reverse of this function's
// parameter order.
void ListWorkers::Post(LPARAM code, WPARAM refused) const { ui::PostMessage(view_, WM_WORKER_DONE, refused, code); }

// Returns 1 for busy, 0 for idle and -1 when the GET fails. The model decides both which object is
// asked and which values mean busy.
int ListWorkers::BusyTest()
{
    const int model = ps_.GetModelCode();
    VarHolder h(CPrinterSettings::BusyObject(model), BerTag::Integer);
    auto req = std::make_unique<SnmpRequest>();
    if (ps_.Engine().SnmpGetInteger(*req, h.var) != SnmpResult::Ok) return -1;
    return CPrinterSettings::IsBusyValue(model, h.var.integer) ? 1 : 0;
}

int ListWorkers::StartRefresh()
{
    if (refreshRunning) return 0;
    // Set before Start, because the worker may finish and clear it before Start returns.
    refreshRunning = true;
    const int id = workers_.Start("refresh", Workers::AtClose::Cancel, [this]() -> UINT {
        if (!workers_.TakeList()) return 0;
        ps_.Engine().SnmpSetQuiet(false);
        ps_.Refresh(0);
        // Cleared before the post, so a refresh asked for in answer to the result is not turned
        // away.
        refreshRunning = false;
        Post(kResultRefreshed);
        return 0;
    });
    // No worker was started that could clear the flag.
    if (!id) refreshRunning = false;
    return id;
}

int ListWorkers::StartAutoRefresh()
{
    if (refreshRunning || closing) return 0;
    refreshRunning = true;
    const int id = workers_.Start("auto refresh", Workers::AtClose::Cancel, [this]() -> UINT {
        if (!workers_.TakeList()) return 0;
        // Quiet for this worker's own requests only.
        ps_.Engine().SnmpSetQuiet(true);
        ps_.Refresh(1);
        refreshRunning = false;
        ps_.Engine().SnmpSetQuiet(false);
        Post(kResultAutoRefreshed);
        return 0;
    });
    if (!id) refreshRunning = false;
    return id;
}

int ListWorkers::StartWrite(Write w)
{
    // Read before the call, as w is moved into the closure among the same arguments.
    const char* name = w.name;
    return workers_.Start(name, Workers::AtClose::Finish, [this, w = std::move(w)]() -> UINT {
        // A third send behind a running and a waiting one is dropped.
        if (!workers_.ArriveSender(true)) return 0;
        if (!workers_.TakeList()) {
            // The place taken by ArriveSender is given back on each return from here on, or it
            // would stay occupied for later senders.
            workers_.LeaveSender();
            return 0;
        }
        ps_.Engine().SnmpSetQuiet(false);
        const int busy = BusyTest();
        // A failed busy test (-1) stops the write as well, but posts endedCode and leaves atBusy
        // uncalled.
        if (busy != 0) {
            if (busy > 0 && w.atBusy) w.atBusy();
            workers_.LeaveSender();
            Post(busy > 0 ? w.busyCode : w.endedCode);
            return 0;
        }
        int r;
        {
            // The inner scope switches the sending flag off before done posts the result.
            Sending on(ps_);
            r = w.write();
        }
        w.done(r);
        workers_.LeaveSender();
        return 0;
    });
}

int ListWorkers::StartSend()
{
    return StartWrite({"send", kResultSendBusy, kResultSendEnded, nullptr, [this] { return ps_.SendChanged(); },
                       [this](int r) {
                           // A refused batch: the refresh after it shows what the printer took.
                           if (r == 0)
                               Post(kResultSent);
                           else if (r == 2)
                               Post(kResultSent, kResultRefused);
                           else
                               Post(kResultSendEnded);
                       }});
}

int ListWorkers::StartApply()
{
    // On a busy printer the queue is emptied, whereas StartSend has no such step and keeps the
    // changed values.
    return StartWrite({"apply", kResultApplyBusy, kResultApplyEnded, [this] { ps_.ClearQueue(); },
                       [this] { return ps_.SendQueued(); },
                       [this](int r) {
                           if (r == 0)
                               Post(kResultApplied);
                           else
                               Post(kResultApplyEnded, IsCancel(ps_.LastSendError().result) ? 0 : kResultRefused);
                       }});
}

int ListWorkers::StartPassword(const std::string& password)
{
    // The password is captured by copy, since the caller's string may be gone when the worker
    // runs. There is no busy test here.
    return workers_.Start("password", Workers::AtClose::Finish, [this, password]() -> UINT {
        // Never dropped: it waits behind every send.
        workers_.ArriveSender(false);
        if (!workers_.TakeList()) {
            workers_.LeaveSender();
            return 0;
        }
        ps_.Engine().SnmpSetQuiet(false);
        VarHolder h(kPsPassword, BerTag::OctetString);
        // A longer password is cut to the holder's capacity.
        const int n = static_cast<int>(password.size() < std::size_t(VarHolder::kCapacity) ? password.size()
                                                                                           : VarHolder::kCapacity);
        auto req = std::make_unique<SnmpRequest>();
        SnmpResult r;
        {
            Sending on(ps_);
            r = ps_.Engine().SnmpSetOctets(*req, h.var, reinterpret_cast<const std::uint8_t*>(password.data()), n);
        }
        Post(kResultPassword, r != SnmpResult::Ok && !IsCancel(r) ? kResultRefused : 0);
        workers_.LeaveSender();
        return 0;
    });
}

}  // namespace quorvel::console
