/*
 * Gives the console its per-pane view factories, its stored settings, its target and two texts
 * derived from start-up strings. The factories live in one table for the whole process, while the
 * rest works on the application object. NodeKey yields the name under which InitInstance claims
 * the single running copy.
 */
#include "quorvel/console/app/app.h"

#include "quorvel/console/app/ids.h"
#include "quorvel/console/app/view.h"

#include "quorvel/console/services.h"

namespace quorvel::console {

namespace {

// The views: an empty stand-in until a pane's own view is set.
ViewFactory& FactorySlot(Pane pane)
{
    static ViewFactory factories[3];
    return factories[static_cast<int>(pane)];
}

}  // namespace

void SetViewFactory(Pane pane, ViewFactory factory) { FactorySlot(pane) = std::move(factory); }
ViewFactory GetViewFactory(Pane pane) { return FactorySlot(pane); }

std::string NodeKey(const std::string& commandLine)
{
    std::string s = commandLine;
    for (int i = 0; i < 3; ++i) {
        const std::size_t blank = s.find(' ');
        if (blank == std::string::npos) return {};
        s.erase(0, blank + 2);
    }
    const std::size_t blank = s.find(' ');
    return blank == std::string::npos ? s : s.substr(0, blank);
}

const ui::AppProfile& CConsoleApp::Profile() const { return ConsoleProfile(); }

int CConsoleApp::ProfileInt(const char* entry, int fallback) const
{
    return static_cast<int>(Profile().GetProfileInt(kProfileSection, entry, fallback));
}

void CConsoleApp::WriteProfileInt(const char* entry, int value) const
{
    Profile().WriteProfileInt(kProfileSection, entry, value);
}

void CConsoleApp::SetTarget(const ConsoleTarget& target)
{
    // Both change together, so what dialogs show matches what the engine addresses.
    target_ = target;
    engine_.SetTarget(target);
}

std::string CConsoleApp::HelpFile() const
{
    std::string p = programPath_;
    for (const char* ext : {".exe", ".EXE"})
        if (p.size() >= 4 && p.compare(p.size() - 4, 4, ext) == 0) return p.substr(0, p.size() - 4) + ".hlp";
    return p + ".hlp";
}

}  // namespace quorvel::console
