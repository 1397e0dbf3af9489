// Message boxes, string table, profile, cancel-all and time-zone facts of the console.
#include "quorvel/console/services.h"

#include "messages.h"
#include "quorvel/core/codepage.h"
#include "quorvel/core/strings.h"
#include "quorvel/ui/services.h"

#include <climits>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace quorvel::console {
namespace {

// Provides what the console's other code shares: message boxes, the string table, the profile, the
// program's folder and the time-zone facts. The table and the profile are built on first use and
// kept for the run. The time-zone source can be replaced at run time, so this lock guards it.
std::mutex g_lock;
TimeZoneSource g_zone;

}  // namespace

int MessageBoxAnsi(const std::string& text, UINT type)
{
    // The text is in code page 1252, while QString::fromStdString expects UTF-8.
    return ui::AfxMessageBox(QString::fromStdString(codepage::ToUtf8(1252, text)), type);
}

// The string table ships beside the program.
const quorvel::strings::Table& ConsoleStrings()
{
    // Loading is tried once; after a failure the table is still returned and the cause goes to
    // stderr.
    static const quorvel::strings::Table table = [] {
        quorvel::strings::Table t;
        // Beside the program file itself, as oid.dat: started through a link, the
        // link's own folder holds no data.
        const std::string path = ProgramFolder() + "/tessik.str";
        if (!t.Load(path)) std::fprintf(stderr, "tessik: cannot read the string table %s\n", path.c_str());
        for (const std::string& e : t.errors()) std::fprintf(stderr, "tessik: %s\n", e.c_str());
        return t;
    }();
    return table;
}

std::string LoadConsoleString(unsigned id) { return ConsoleStrings().Get(id); }

const ui::AppProfile& ConsoleProfile()
{
    static const ui::AppProfile profile = [] {
        ui::AppProfile p("Tessik");
        p.SetRegistryKey("Quorvel");
        return p;
    }();
    return profile;
}

void SetTimeZoneSource(TimeZoneSource source)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_zone = std::move(source);
}

TimeZoneFacts GetTimeZoneFacts()
{
    TimeZoneSource src;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // The source is copied under the lock and called after its release, so it may itself call
        // SetTimeZoneSource without a deadlock.
        src = g_zone;
    }
    if (src) return src();
    tzset();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    TimeZoneFacts f;
    f.daylight = tm.tm_isdst > 0;
    // tm_gmtoff includes the daylight hour, which is taken out here. One hour east of UTC in
    // summer: 7200 - 3600 = 3600, so the bias is -60 minutes.
    long offset = tm.tm_gmtoff - (f.daylight ? 3600 : 0);
    f.bias = static_cast<int>(-offset / 60);
    return f;
}

std::string ProgramFolder()
{
    char buf[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace quorvel::console
