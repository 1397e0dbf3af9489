#include "quorvel/ui/window.h"

#include "quorvel/core/clock.h"

#include "gui_thread_private.h"
#include "modal_box_private.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quorvel::ui {
namespace {

using detail::OnGuiThread;

std::mutex g_lock;
std::unordered_map<HWND, CWnd*> g_windows;
// Handles never have a low word of 0: code that keeps only the low 16 bits
// of a handle (a dialog parameter) reads 0 as "no window".
HWND g_next = 0x10001;

HWND NextHandle()
{
    HWND h = g_next++;
    if ((g_next & 0xFFFF) == 0) ++g_next;
    return h;
}

std::mutex g_hookLock;
std::vector<WindowDestroyHook> g_destroyHooks;

// Window timers as the manual clock sees them: each one's next due tick, its
// period, and the order it was set in (ties go to the earlier one).
struct ManualTimer {
    std::uint64_t due;
    std::uint64_t period;
    std::uint64_t order;
};
std::mutex g_timerLock;
std::map<std::pair<HWND, UINT_PTR>, ManualTimer> g_timers;
std::uint64_t g_timerOrder = 0;

// Runs every window timer due at or before `limit`, in tick order, each from
// the due tick on (a timer due twice runs twice); answers the next due tick.
std::uint64_t FireDueTimers(std::uint64_t limit)
{
    for (;;) {
        std::pair<HWND, UINT_PTR> key{};
        ManualTimer next{UINT64_MAX, 0, 0};
        {
            std::lock_guard lk(g_timerLock);
            for (const auto& [k, t] : g_timers)
                if (t.due < next.due || (t.due == next.due && t.order < next.order)) {
                    key = k;
                    next = t;
                }
            if (next.due > limit) return next.due;
            // Moved on before it runs, so a handler that sets or kills it has the last word.
            g_timers[key].due = next.due + next.period;
        }
        CWnd* w = CWnd::FromHandle(key.first);
        if (w && !detail::InModalBoxHere()) w->WindowProc(WM_TIMER, key.second, 0);
    }
}

std::uint64_t ManualClockHook(std::uint64_t now)
{
    if (OnGuiThread()) return FireDueTimers(now);
    // Another thread moved the clock: the timers run on the GUI thread, later,
    // up to wherever the clock then stands.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { FireDueTimers(quorvel::clock::TickCount64()); }, Qt::QueuedConnection);
    return UINT64_MAX;
}

[[maybe_unused]] const bool g_hooked = [] {
    quorvel::clock::SetManualHook(ManualClockHook);
    return true;
}();

const QEvent::Type kMessageEvent = QEvent::Type(QEvent::registerEventType());

class MessageEvent : public QEvent {
public:
    MessageEvent(UINT m, WPARAM w, LPARAM l) : QEvent(kMessageEvent), msg(m), wParam(w), lParam(l)
    {
        posted.store(true, std::memory_order_release);
    }
    // Read before the message: Qt's queue hands a posted event to the window's thread
    // under a lock of its own, which the thread checker cannot see; this one it can.
    bool Taken() const { return posted.load(std::memory_order_acquire); }
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;

private:
    std::atomic<bool> posted{false};
};

}  // namespace

void SetControlId(QWidget* control, int id)
{
    if (control) control->setObjectName(QString::number(id));
}

int ControlId(const QWidget* control)
{
    bool ok = false;
    int id = control ? control->objectName().toInt(&ok) : 0;
    return ok ? id : -1;
}

QWidget* FindControl(const QWidget* root, int id)
{
    if (!root) return nullptr;
    return root->findChild<QWidget*>(QString::number(id));
}

struct CWnd::Impl : QObject {
    CWnd* owner;
    std::map<UINT_PTR, QTimer*> timers;
    explicit Impl(CWnd* o) : owner(o) {}
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (e->type() == kMessageEvent && obj == owner->m_self) {
            auto* m = static_cast<MessageEvent*>(e);
            if (m->Taken()) owner->WindowProc(m->msg, m->wParam, m->lParam);
            return true;
        }
        return false;
    }
};

CWnd::CWnd(QWidget* self) : m_self(self), d(std::make_unique<Impl>(this))
{
    std::lock_guard lk(g_lock);
    m_hWnd = NextHandle();
    g_windows[m_hWnd] = this;
    m_self->installEventFilter(d.get());
}

void AddWindowDestroyHook(WindowDestroyHook hook)
{
    std::lock_guard lk(g_hookLock);
    if (std::find(g_destroyHooks.begin(), g_destroyHooks.end(), hook) == g_destroyHooks.end())
        g_destroyHooks.push_back(hook);
}

CWnd::~CWnd()
{
    std::vector<WindowDestroyHook> hooks;
    {
        std::lock_guard lk(g_hookLock);
        hooks = g_destroyHooks;
    }
    for (WindowDestroyHook hook : hooks) hook(this);
    {
        std::lock_guard lk(g_lock);
        g_windows.erase(m_hWnd);
    }
    {
        std::lock_guard lk(g_timerLock);
        for (auto it = g_timers.begin(); it != g_timers.end();)
            it = it->first.first == m_hWnd ? g_timers.erase(it) : std::next(it);
    }
    m_self->removeEventFilter(d.get());
    QCoreApplication::removePostedEvents(m_self, kMessageEvent);
}

CWnd* CWnd::FromHandle(HWND h)
{
    std::lock_guard lk(g_lock);
    auto it = g_windows.find(h);
    return it == g_windows.end() ? nullptr : it->second;
}

CWnd* CWnd::FromWidget(const QWidget* widget)
{
    std::lock_guard lk(g_lock);
    for (const auto& [h, w] : g_windows)
        if (w->Widget() == widget) return w;
    return nullptr;
}

namespace {
std::atomic<int> g_heldKeys{0};
}  // namespace

SHORT GetKeyState(int key)
{
    Qt::KeyboardModifiers down = Qt::KeyboardModifiers(g_heldKeys.load());
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) down |= QGuiApplication::queryKeyboardModifiers();
    const Qt::KeyboardModifier which = key == VK_SHIFT     ? Qt::ShiftModifier
                                       : key == VK_CONTROL ? Qt::ControlModifier
                                                           : Qt::NoModifier;
    return which != Qt::NoModifier && down.testFlag(which) ? SHORT(0x8000) : SHORT(0);
}

void HoldKeys(Qt::KeyboardModifiers modifiers) { g_heldKeys.store(int(modifiers)); }

HWND GetActiveWindow()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return 0;
    CWnd* w = CWnd::FromWidget(QApplication::activeWindow());
    return w ? w->GetSafeHwnd() : 0;
}

BOOL PostMessage(HWND target, UINT msg, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard lk(g_lock);
    auto it = g_windows.find(target);
    if (it == g_windows.end()) return FALSE;
    // Under the lock, so the window cannot go away between finding and posting.
    QCoreApplication::postEvent(it->second->Widget(), new MessageEvent(msg, wParam, lParam));
    return TRUE;
}

BOOL CWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return quorvel::ui::PostMessage(m_hWnd, msg, wParam, lParam);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT ms)
{
    QTimer*& t = d->timers[id];
    if (!t) {
        t = new QTimer(d.get());
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t, &QTimer::timeout, d.get(), [this, id] {
            // A manual clock runs the timers itself, from Advance.
            if (quorvel::clock::IsManual()) return;
            // A box of the product form must not see the code that shows it entered again.
            if (!detail::InModalBoxHere()) WindowProc(WM_TIMER, id, 0);
        });
    }
    {
        std::lock_guard lk(g_timerLock);
        const std::uint64_t period = ms > 0 ? ms : 1;
        g_timers[{m_hWnd, id}] = ManualTimer{quorvel::clock::TickCount64() + period, period, ++g_timerOrder};
    }
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(quorvel::clock::RealDuration(ms));
    t->start(int(real.count() > 0 ? real.count() : 1));
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id)
{
    {
        std::lock_guard lk(g_timerLock);
        g_timers.erase({m_hWnd, id});
    }
    auto it = d->timers.find(id);
    if (it == d->timers.end()) return FALSE;
    delete it->second;
    d->timers.erase(it);
    return TRUE;
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER) {
        OnTimer(UINT_PTR(wParam));
        return 0;
    }
    if (msg == WM_COMMAND && OnCommand(wParam, lParam)) return 0;
    return OnMessage(msg, wParam, lParam);
}

void CWnd::OnTimer(UINT_PTR) {}
BOOL CWnd::OnCommand(WPARAM, LPARAM) { return FALSE; }
// The default answer to the desktop's end-of-session query lets the session end.
LRESULT CWnd::OnMessage(UINT msg, WPARAM, LPARAM) { return msg == 0x0011 /* WM_QUERYENDSESSION */ ? TRUE : 0; }

}  // namespace quorvel::ui
