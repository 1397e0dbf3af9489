// Completion notices of the socket conversations.

#include "quorvel/admin/model/zuv_notify.h"

#include "quorvel/ui/window.h"

namespace quorvel::admin {

// A null dialog gives window 0, which Notify takes as no target, so a conversation without a
// dialog ends without a message.
ZuvNotify::ZuvNotify(const quorvel::ui::CWnd* dialog, std::uint32_t message, std::int32_t lParam)
    : window(dialog ? dialog->GetSafeHwnd() : 0), message(message), lParam(lParam)
{}

void ZuvNotifier::SetTarget(const ZuvNotify& target)
{
    if (&target == &target_) return;
    target_.window = target.window;
    target_.message = target.message;
    target_.lParam = target.lParam;
}

void ZuvNotifier::Notify(std::uintptr_t wParam) const
{
    if (!target_.window) return;
    // The notice is posted, not sent, so Notify returns without waiting for the window to handle
    // it.
    quorvel::ui::PostMessage(target_.window, target_.message, wParam, static_cast<LPARAM>(target_.lParam));
}

}  // namespace quorvel::admin
