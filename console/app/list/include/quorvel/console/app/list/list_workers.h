// The list's five workers: full and automatic refresh, send, apply and the
// print-server password. Each takes the list token (Workers) in arrival order
// before its first request and posts one result to the list view, whose
// handler gives the token back. Widget-free: the view reads the results.
#pragma once

#include "quorvel/console/app/workers.h"

#include "quorvel/console/settings.h"
#include "quorvel/ui/window.h"

#include <atomic>
#include <functional>
#include <string>

namespace quorvel::console {

// The result message and its codes (the second parameter).
inline constexpr UINT WM_WORKER_DONE = ui::WM_USER + 5;
enum WorkerResult : LPARAM {
    kResultSendEnded = 0,  // the busy query failed, or the send was cancelled
    kResultRefreshed = 1,
    kResultSent = 2,
    kResultApplyEnded = 3,  // the busy query failed, or a queued item failed
    kResultPassword = 4,
    kResultApplied = 5,
    kResultAutoRefreshed = 6,
    kResultSendBusy = 299,
    kResultApplyBusy = 599,
};
// The first parameter: the printer refused a request, which the handler names.
inline constexpr WPARAM kResultRefused = 1;

// The print server's password object.
inline constexpr const char* kPsPassword = "1.3.6.1.4.1.1240.2.3.4.1.7.0";

// The list's workers: refreshes, sends, the password check and the applied edits.
class ListWorkers {
public:
    // The kinds of worker, one result of each handled at a time.
    enum Kind { Refresh, Send, Password, Apply, AutoRefresh, kKinds };

    ListWorkers(Workers& workers, CPrinterSettings& ps, ui::HWND view) : workers_(workers), ps_(ps), view_(view) {}

    // Each returns the worker's id, 0 when it was not started.
    int StartRefresh();
    int StartAutoRefresh();
    int StartSend();
    int StartApply();
    int StartPassword(const std::string& password);

    // The busy test: 0 idle, 1 busy, -1 the query failed.
    int BusyTest();

    // Set by the starter, cleared by the refresh worker before it posts.
    std::atomic<bool> refreshRunning{false};
    // The view is going: no automatic refresh starts.
    std::atomic<bool> closing{false};

    // The worker id of each kind whose result is not handled yet (GUI thread).
    int handle[kKinds] = {};

    // The registry the workers start through.
    Workers& GetWorkers() { return workers_; }

private:
    void Post(LPARAM code, WPARAM refused = 0) const;
    // The send and the apply: dropped behind two others, then the busy test, then the write.
    struct Write {
        const char* name;
        LPARAM busyCode, endedCode;
        std::function<void()> atBusy;   // before the busy result is posted
        std::function<int()> write;     // under the sending flag
        std::function<void(int)> done;  // posts the write's result
    };
    int StartWrite(Write w);

    Workers& workers_;
    CPrinterSettings& ps_;
    ui::HWND view_;
};

}  // namespace quorvel::console
