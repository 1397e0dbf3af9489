// The console, home-page and status-program launches.

#include "quorvel/admin/model/console_launch.h"

#include "quorvel/core/ascii.h"
#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/net_address.h"
#include "quorvel/core/process.h"
#include "quorvel/ui/services.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

namespace quorvel::admin {

namespace {

// Builds command lines for external programs and starts them through the ui layer. The console's
// path comes from a profile, its arguments from the selected record and the records sharing its
// hardware address, and LaunchConsole joins the two and reports a failure in a box. The status
// program has its own route: a file check, the centre of a rectangle as arguments, and a start
// that does nothing when the file is absent. No state is kept between calls.
constexpr const char* kNoIp = "0.0.0.0";
constexpr const char* kNoIpx = "00000000:000000000000";
constexpr const char* kSettings = "Settings";

}  // namespace

ui::AppProfile ProgramProfile()
{
    ui::AppProfile profile("Marovin32");
    std::string company = LoadAdminString(kIdsCompanyKey);
    profile.SetRegistryKey(company.empty() ? std::string("Quorvel") : company);
    return profile;
}

std::optional<std::string> GetConsolePath(const ui::AppProfile& profile)
{
    std::string path = profile.GetProfileString(kConsoleSection, kConsolePathEntry, "");
    if (path.empty()) return std::nullopt;
    const std::string lower = quorvel::ascii::Lower(path);
    // The match is anywhere in the lower-cased text, so "C:\X\CON.EXE /a" passes too; the caller
    // gets the path in its stored case.
    if (lower.find(".exe") == std::string::npos) return std::nullopt;
    return path;
}

std::optional<std::string> GetConsolePath() { return GetConsolePath(ProgramProfile()); }

// Replaces blanks and control bytes one for one, so that a value stays a single argument word:
// "Lab 2" becomes "Lab_2".
std::string ConsoleWord(std::string_view text)
{
    std::string word(text);
    for (char& c : word) {
        // Where char is signed, a byte such as 0xE9 would be negative and count as a control byte
        // without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) c = '_';
    }
    return word;
}

std::vector<std::string> ConsoleArguments(const TftpAddress* selected, const TftpAddressMap& devices)
{
    std::string family = "0", ip = kNoIp, ipx = kNoIpx, node;
    if (selected) {
        node = selected->nodeName;
        family = std::to_string(selected->family);
        if (selected->family == kFamilyIpx) {
            if (!selected->tcpIpAddress.empty()) ip = selected->tcpIpAddress;
            ipx = selected->address;
        }
        for (const TftpAddress* r : devices.Records()) {
            // A match overwrites the tcpIpAddress taken above, and a later match overwrites an
            // earlier one.
            if (r->macAddress != selected->macAddress || r->hardwareType == 0) continue;
            if (r->family == kFamilyIp) ip = r->address;
            if (r->family == kFamilyIpx) ipx = r->address;
        }
    }
    return {"-" + ConsoleWord(family), "-" + ConsoleWord(ip), "-" + ConsoleWord(ipx), "-" + ConsoleWord(node)};
}

bool LaunchConsole(const std::string& consolePath, const std::vector<std::string>& arguments)
{
    std::optional<std::string> program = process::ProgramPath(consolePath);
    QStringList args;
    for (const std::string& a : arguments) args << QString::fromLatin1(a.data(), qsizetype(a.size()));
    if (program && ui::LaunchProgram(QString::fromStdString(*program), args)) return true;
    ui::AfxMessageBox(QStringLiteral("Unable to configure printer"), ui::MB_ICONEXCLAMATION);
    return false;
}

bool OpenHomePage(const TftpAddress& record)
{
    return ui::OpenUrl(QStringLiteral("http://") + QString::fromLatin1(record.homePageAddress.c_str()));
}

// A profile without these entries gives true through the defaults 0 and 1; it takes a non-zero
// shown entry and a check entry other than 1 to give false.
bool StatusProgramDue(const ui::AppProfile& profile)
{
    return profile.GetProfileInt(kSettings, kStatusShownEntry, 0) == 0 ||
           profile.GetProfileInt(kSettings, kStatusCheckEntry, 1) == 1;
}

std::optional<std::filesystem::path> StatusProgramPath(const std::filesystem::path& programFolder)
{
    // A relative folder would be resolved against the current directory, so it is refused.
    if (programFolder.empty() || !programFolder.is_absolute()) return std::nullopt;
    std::filesystem::path file = programFolder / kStatusProgramName;
    std::error_code ec;
    // The error_code overload turns an unreadable path into false instead of an exception.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

std::vector<std::string> StatusProgramArguments(int left, int top, int right, int bottom)
{
    // Left 100 and right 300 give 200. Left -200 and right 100 give -50, which goes out as "--50".
    const int x = left + (right - left) / 2;
    const int y = top + (bottom - top) / 2;
    return {"-" + std::to_string(x), "-" + std::to_string(y)};
}

void StartStatusProgram(const std::filesystem::path& programFolder, int left, int top, int right, int bottom)
{
    std::optional<std::filesystem::path> program = StatusProgramPath(programFolder);
    if (!program) return;
    QStringList args;
    for (const std::string& a : StatusProgramArguments(left, top, right, bottom)) args << QString::fromStdString(a);
    ui::LaunchProgram(QString::fromStdString(program->string()), args);
}

}  // namespace quorvel::admin
