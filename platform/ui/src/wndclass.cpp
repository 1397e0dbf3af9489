/*
 * Keeps a process-wide table of window classes, each tying a name to a widget factory, a style and
 * an atom. Names are matched without regard to case because the lower-case form is the key. One
 * mutex guards the table, and creation copies the factory out before calling it, so factories can
 * use these functions too.
 */
#include "quorvel/ui/wndclass.h"

#include "quorvel/ui/window.h"

#include <QWidget>

#include <map>
#include <mutex>

namespace quorvel::ui {
namespace {

struct Entry {
    QString name;  // as registered
    ATOM atom;
    UINT style;
    WidgetFactory factory;
};

constexpr ATOM kFirstAtom = 0xC000;

std::mutex g_lock;
std::map<QString, Entry> g_classes;  // by lower-case name

// Finds the lowest atom not in use, so those of unregistered classes are handed out again. The
// caller must hold g_lock. Returns 0 when all 0x4000 are taken.
ATOM FreeAtom()
{
    // The counter is wider than ATOM on purpose: a 16-bit one would wrap after 0xFFFF and never
    // end the loop.
    for (unsigned a = kFirstAtom; a <= 0xFFFF; ++a) {
        bool used = false;
        for (auto& [key, e] : g_classes) used = used || e.atom == a;
        if (!used) return ATOM(a);
    }
    return 0;
}

}  // namespace

ATOM RegisterWindowClass(const QString& name, WidgetFactory factory, UINT classStyle)
{
    if (name.isEmpty() || !factory) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard g(g_lock);
    QString key = name.toLower();
    if (g_classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ATOM atom = FreeAtom();
    if (!atom) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    g_classes[key] = Entry{name, atom, classStyle, std::move(factory)};
    return atom;
}

BOOL UnregisterWindowClass(const QString& name)
{
    std::lock_guard g(g_lock);
    if (!g_classes.erase(name.toLower())) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    return TRUE;
}

ATOM FindWindowClass(const QString& name)
{
    std::lock_guard g(g_lock);
    auto it = g_classes.find(name.toLower());
    return it == g_classes.end() ? 0 : it->second.atom;
}

UINT WindowClassStyle(const QString& name)
{
    std::lock_guard g(g_lock);
    auto it = g_classes.find(name.toLower());
    return it == g_classes.end() ? 0 : it->second.style;
}

QWidget* CreateWindowOfClass(const QString& name, const CreateStruct& cs)
{
    WidgetFactory factory;
    {
        std::lock_guard g(g_lock);
        auto it = g_classes.find(name.toLower());
        if (it == g_classes.end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // Copied, not referenced, since the entry may be unregistered once the lock is released.
        factory = it->second.factory;
    }
    // Outside the lock: a factory may look classes up itself.
    QWidget* w = factory(cs);
    if (w) SetControlId(w, cs.id);
    return w;
}

}  // namespace quorvel::ui
