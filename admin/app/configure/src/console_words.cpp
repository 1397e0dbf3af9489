// The console page's command line.

#include "console_words.h"

#include "quorvel/admin/model/console_launch.h"
#include "quorvel/core/process.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QStringList>

namespace quorvel::admin::app {

namespace {

// Starts the printer's console program: one function supplies its path, one turns a device record
// into command words, and one resolves the path and launches it with those words.
constexpr int kFamilyIp = 2;
constexpr int kFamilyIpx = 6;

}  // namespace

std::optional<std::string> ConsolePath() { return GetConsolePath(); }

std::vector<std::string> SheetConsoleArguments(const TftpAddress* record)
{
    std::string family = "0", ip = "0.0.0.0", ipx = "00000000:000000000000", node;
    if (record) {
        family = std::to_string(record->family);
        node = record->nodeName;
        if (record->family == kFamilyIp) ip = record->address;
        // Family 6 fills both address words, the IPX one from the address and the IP one from its
        // own field; a family other than 2 or 6 keeps both defaults.
        if (record->family == kFamilyIpx) {
            ipx = record->address;
            ip = record->tcpIpAddress;
        }
    }
    return {"-" + family, "-" + ConsoleWord(ip), "-" + ConsoleWord(ipx), "-" + ConsoleWord(node), "-1"};
}

bool LaunchConsoleProgram(const std::string& path, const std::vector<std::string>& words)
{
    const std::optional<std::string> program = process::ProgramPath(path);
    QStringList arguments;
    for (const std::string& w : words) arguments << ui::ToControl(w);
    // If no program path was resolved, the launch is tried with the path as given.
    return ui::LaunchProgram(ui::ToControl(program.value_or(path)), arguments);
}

}  // namespace quorvel::admin::app
