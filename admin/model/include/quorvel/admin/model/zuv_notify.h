// What a socket conversation posts to its window when it reaches a new state or finishes.
#pragma once

#include "quorvel/core/types.h"

#include <cstdint>

namespace quorvel::ui {
class CWnd;
}

namespace quorvel::admin {

// Where a conversation posts: a window, the message, and the lParam it carries.
class ZuvNotify {
public:
    ZuvNotify() = default;
    // Takes the dialog's window handle as it is now (none without a dialog).
    ZuvNotify(const quorvel::ui::CWnd* dialog, std::uint32_t message, std::int32_t lParam);
    virtual ~ZuvNotify() = default;

    std::uintptr_t window = 0;
    std::uint32_t message = 0;
    std::int32_t lParam = 0;
};

// A conversation that posts its progress to a ZuvNotify.
class ZuvNotifier {
public:
    virtual ~ZuvNotifier() = default;
    // Where the notices go from now on.
    void SetTarget(const ZuvNotify& target);
    // Posts the target's message with wParam; never waits. A window that is gone gets nothing.
    void Notify(std::uintptr_t wParam) const;
    const ZuvNotify& GetTarget() const { return target_; }

private:
    ZuvNotify target_;
};

}  // namespace quorvel::admin
