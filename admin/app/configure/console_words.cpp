// The console page's command line.

#include "console_words.h"

#include "quorvel/admin/options.h"
#include "quorvel/core/process.h"
#include "quorvel/ui/app_profile.h"
#include "quorvel/ui/ddx.h"
#include "quorvel/ui/services.h"

#include <QStringList>

#include <algorithm>
#include <cctype>

namespace quorvel::admin::app {

namespace {

constexpr const char* kConsoleSection = "Tamberly";
constexpr const char* kConsolePathEntry = "PrinterConsoleDir";
constexpr int kFamilyIp = 2;
constexpr int kFamilyIpx = 6;

// One word of the console's line: a blank or control character would split it or let a
// node name pass for another word.
std::string Word(std::string_view text)
{
    std::string word(text);
    // The cast keeps bytes from 0x80 up out of the test; as negative chars they would count as
    // blanks. "LAB 1" becomes "LAB_1".
    for (char& c : word)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) c = '_';
    return word;
}

}  // namespace

// Gives nothing when the entry is empty or has no ".exe" in it. Case is ignored through a lowered
// copy, and the path itself is returned unchanged.
std::optional<std::string> ConsolePath()
{
    ui::AppProfile profile(kProgramName);
    profile.SetRegistryKey(kCompanyName);
    std::string path = profile.GetProfileString(kConsoleSection, kConsolePathEntry);
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (path.empty() || lower.find(".exe") == std::string::npos) return std::nullopt;
    return path;
}

std::vector<std::string> SheetConsoleArguments(const TftpAddress* record)
{
    std::string family = "0", ip = "0.0.0.0", ipx = "00000000:000000000000", node;
    if (record) {
        family = std::to_string(record->family);
        node = record->nodeName;
        if (record->family == kFamilyIp) ip = record->address;
        if (record->family == kFamilyIpx) {
            ipx = record->address;
            ip = record->tcpIpAddress;
        }
    }
    return {"-" + family, "-" + Word(ip), "-" + Word(ipx), "-" + Word(node), "-1"};
}

bool LaunchConsoleProgram(const std::string& path, const std::vector<std::string>& words)
{
    // If no program path can be drawn from the entry, the entry is used as it stands. The words
    // travel as a list, one argument each.
    const std::optional<std::string> program = process::ProgramPath(path);
    QStringList arguments;
    for (const std::string& w : words) arguments << ui::ToControl(w);
    return ui::LaunchProgram(ui::ToControl(program.value_or(path)), arguments);
}

}  // namespace quorvel::admin::app
