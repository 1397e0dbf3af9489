// netctl: drives the network stand-in from outside a program: connections,
// per-share open scripts, servers switched off, the job files and the log.
#include "quorvel/core/command_table.h"
#include "quorvel/core/file.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/path.h"
#include "quorvel/core/storelock.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/net/wnet/wnet.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quorvel::net::wnet;

namespace {

enum : int { kOk = 0, kFailed = 1, kBadUsage = 2 };

int Usage();

// A refusal of the words given (exit 2, nothing changed), or a failure on the way (exit 1).
int Refuse(const std::string& text)
{
    std::cerr << "netctl: " << text << "\n";
    return Usage();
}
int Fail(const std::string& text)
{
    std::cerr << "netctl: " << text << "\n";
    return kFailed;
}

// A text that stays on its one line of a file.
bool OneLine(const std::string& t) { return t.find_first_of("\r\n") == std::string::npos; }

// A single folder name: no separators, no dot names.
bool PlainName(const std::string& n)
{
    return !n.empty() && n != "." && n != ".." && n[0] != '.' && n.find_first_of("/\\") == std::string::npos;
}

// Names of servers, shares and devices sit on one line of the network's
// files (and of its messages): one with a line break is refused, as `set` refuses one.
std::optional<int> RefuseLineBreaks(const char* command, const std::vector<std::string>& names)
{
    for (const std::string& n : names)
        if (!OneLine(n)) return Refuse(std::string(command) + ": a name holds no line break");
    return std::nullopt;
}

// The network answer's sense, for the messages.
std::string NetworkError(DWORD e)
{
    switch (e) {
        case ERROR_BAD_NETPATH: return "error 53, the network path was not found";
        case ERROR_BAD_NET_NAME: return "error 67, the network name cannot be found";
        default: return "error " + std::to_string(e);
    }
}

// The network's small files hold a few lines: more is no file of ours (a device read to no end).
constexpr std::uint64_t kMostBytes = std::uint64_t(16) << 20;

// Lists the tree; false (with a message) when a file in it does not read.
bool Tree(const fs::path& dir, int depth)
{
    std::vector<fs::path> kids;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) kids.push_back(e.path());
    std::sort(kids.begin(), kids.end());
    bool ok = true;
    for (auto& k : kids) {
        auto name = k.filename().string();
        if (depth == 0 && name == ".log") continue;
        std::cout << std::string(depth * 2, ' ') << name;
        if (fs::is_regular_file(k, ec)) {
            if (name.rfind("job-", 0) == 0) {
                std::cout << " (" << fs::file_size(k, ec) << " bytes)";
            } else {
                std::string error;
                std::optional<std::string> text = quorvel::file::ReadHostFile(k, &error, kMostBytes);
                if (!text) {
                    std::cerr << "netctl: " << error << "\n";
                    ok = false;
                }
                std::istringstream in(text ? *text : std::string());
                std::string line, all;
                while (std::getline(in, line)) all += (all.empty() ? "" : "; ") + line;
                std::cout << ": " << all;
            }
        }
        std::cout << "\n";
        if (fs::is_directory(k, ec)) ok = Tree(k, depth + 1) && ok;
    }
    return ok;
}

// What a command works on: the network folder and the words after the command's.
struct Call {
    fs::path net;
    std::vector<std::string> a;
};

// A connection to a share of the network: one the network does not know is
// refused with its answer, as the redirector's would be.
int ConnectCommand(const Call& c)
{
    if (auto refused = RefuseLineBreaks("connect", c.a)) return *refused;
    std::string why;
    DWORD e = FindShare(c.a[1]);
    if (!e) e = Connect(c.a[0], c.a[1], &why);
    std::cout << (e ? "error " + std::to_string(e) : "connected " + c.a[0] + " " + c.a[1]) << "\n";
    if (e) return Fail("connect " + c.a[0] + " " + c.a[1] + ": " + (why.empty() ? NetworkError(e) : why));
    return kOk;
}

int DisconnectCommand(const Call& c)
{
    if (auto refused = RefuseLineBreaks("disconnect", c.a)) return *refused;
    DWORD e = Disconnect(c.a[0]);
    std::cout << (e ? "error " + std::to_string(e) : "disconnected " + c.a[0]) << "\n";
    if (e) return Fail("disconnect " + c.a[0] + ": error " + std::to_string(e));
    return kOk;
}

// The error codes a share's next opens answer, one per open.
int Script(const Call& c)
{
    const auto& a = c.a;
    if (auto refused = RefuseLineBreaks("script", {a[0]})) return *refused;
    std::string text;
    for (std::size_t i = 1; i < a.size(); ++i) {
        if (a[i].empty() || a[i].size() > 10 || a[i].find_first_not_of("0123456789") != std::string::npos ||
            std::stoull(a[i]) > 0xFFFFFFFFull)
            return Refuse("script: not an error code (0 to 4294967295): " + a[i]);
        text += a[i] + "\n";
    }
    auto dir = ShareDir(a[0]);
    if (dir.empty()) return Fail("no share " + a[0]);
    std::string error;
    const quorvel::file::StoreLock lock(quorvel::file::StoreLock::LockFileFor(dir + "/.script"));
    if (!lock.held()) return Fail("script: " + lock.error());
    if (!quorvel::file::WriteHostFile(dir + "/.script", text, &error)) return Fail(error);
    std::cout << "script " << a[0] << ":" << (a.size() > 1 ? "" : " none");
    for (std::size_t i = 1; i < a.size(); ++i) std::cout << " " << a[i];
    std::cout << "\n";
    return kOk;
}

// A share's folder (and its server's and workgroup's, when new) and its
// description: all checked first, and what this run made taken back when
// a later step fails.
int Share(const Call& c)
{
    const auto& a = c.a;
    if (auto refused = RefuseLineBreaks("share", {a[0], a[1], a[2]})) return *refused;
    for (std::size_t i = 0; i < 3; ++i)
        if (!PlainName(a[i])) return Refuse("share: bad name " + a[i]);
    std::string type = a.size() > 3 ? a[3] : "print";
    if (type != "print" && type != "disk") return Refuse("share: the type is print or disk, not " + type);
    const std::string comment = a.size() > 4 ? a[4] : "";
    if (!OneLine(comment)) return Refuse("share: a comment is one line");
    std::vector<fs::path> made;
    auto undo = [&made] {
        std::error_code ec;
        for (auto it = made.rbegin(); it != made.rend(); ++it) fs::remove_all(*it, ec);
    };
    fs::path dir = c.net;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        if (!fs::create_directories(dir, ec)) return Fail(dir.string() + ": " + ec.message());
        made.push_back(dir);
    }
    for (const std::string& part : {a[0], a[1], a[2]}) {
        dir /= part;
        if (fs::is_directory(dir, ec)) continue;
        if (!fs::create_directory(dir, ec) || ec) {
            undo();
            return Fail(dir.string() + ": " + (ec ? ec.message() : "not a folder"));
        }
        made.push_back(dir);
    }
    std::string error;
    if (!quorvel::file::WriteHostFile(dir / ".share", "type=" + type + "\ncomment=" + comment + "\n", &error)) {
        undo();
        return Fail(error);
    }
    std::cout << "share \\\\" << a[1] << "\\" << a[2] << "\n";
    return kOk;
}

// A server switched off answers none of its shares; `on` says whether it comes back.
int SwitchServer(const Call& c, bool on)
{
    if (auto refused = RefuseLineBreaks(on ? "server-on" : "server-off", c.a)) return *refused;
    std::error_code ec;
    for (auto& wg : fs::directory_iterator(c.net, ec)) {
        if (!wg.is_directory() || wg.path().filename().string()[0] == '.') continue;
        for (auto& s : fs::directory_iterator(wg.path(), ec))
            if (s.is_directory() && quorvel::path::EqualNoCase(s.path().filename().string(), c.a[0])) {
                const fs::path off = s.path() / ".off";
                std::string error;
                if (on) {
                    std::error_code removed;
                    if (!fs::remove(off, removed) && removed) return Fail(off.string() + ": " + removed.message());
                } else if (!quorvel::file::WriteHostFile(off, "", &error)) {
                    return Fail(error);
                }
                std::cout << (on ? "server-on " : "server-off ") << c.a[0] << "\n";
                return kOk;
            }
    }
    return Fail("no server " + c.a[0]);
}

int ServerOff(const Call& c) { return SwitchServer(c, false); }
int ServerOn(const Call& c) { return SwitchServer(c, true); }

// A setting of the network; an empty value removes it. The settings file is
// read whole and must hold KEY=VALUE lines only: one that does not is
// reported and never saved over.
int Set(const Call& c)
{
    const auto& a = c.a;
    if (a[0].empty() || a[0].find('=') != std::string::npos || !OneLine(a[0]))
        return Refuse("set: a key is not empty and holds no '=' and no line break");
    if (!OneLine(a[1])) return Refuse("set: a value holds no line break");
    const fs::path path = c.net / ".settings";
    // Read again, changed and saved under the settings' lock, so two at once keep both.
    const quorvel::file::StoreLock lock(quorvel::file::StoreLock::LockFileFor(path));
    if (!lock.held()) return Fail("set: " + lock.error());
    std::map<std::string, std::string> kv;
    {
        std::string error;
        std::optional<std::string> text = quorvel::file::ReadHostFileIfAny(path, &error, kMostBytes);
        if (!text) return Fail(error);
        std::istringstream in(*text);
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            ++n;
            auto eq = line.find('=');
            if (eq == std::string::npos)
                return Fail(path.string() + ": line " + std::to_string(n) + " is not KEY=VALUE");
            kv[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    if (a[1].empty())
        kv.erase(a[0]);
    else
        kv[a[0]] = a[1];
    std::string text, error;
    for (auto& [k, v] : kv) text += k + "=" + v + "\n";
    std::error_code ec;
    fs::create_directories(c.net, ec);
    if (!quorvel::file::WriteHostFile(path, text, &error)) return Fail(error);
    std::cout << "set " << a[0] << "=" << a[1] << "\n";
    return kOk;
}

int State(const Call& c) { return Tree(c.net, 0) ? kOk : kFailed; }

int Jobs(const Call& c)
{
    if (auto refused = RefuseLineBreaks("jobs", c.a)) return *refused;
    auto dir = ShareDir(c.a[0]);
    if (dir.empty()) return Fail("no share " + c.a[0]);
    std::error_code ec;
    std::vector<fs::path> jobs;
    for (auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind("job-", 0) == 0) jobs.push_back(e.path());
    std::sort(jobs.begin(), jobs.end());
    for (auto& j : jobs) std::cout << j.string() << " " << fs::file_size(j, ec) << "\n";
    return kOk;
}

// The redirector's log; none yet is an empty one.
int Log(const Call& c)
{
    std::string error;
    std::optional<std::string> text = quorvel::file::ReadHostFileIfAny(c.net / ".log", &error);
    if (!text) return Fail(error);
    std::cout << *text;
    return kOk;
}

using quorvel::commands::kAny;

// The commands: each one's word, the words after it, how many, and what runs it.
constexpr quorvel::commands::Entry<int (*)(const Call&)> kCommands[] = {
    {"connect", "LOCAL \\\\server\\share", 2, 2, ConnectCommand},
    {"disconnect", "LOCAL", 1, 1, DisconnectCommand},
    {"script", "\\\\server\\share CODE...", 1, kAny, Script},
    {"share", "WORKGROUP SERVER SHARE [print|disk] [comment]", 3, 5, Share},
    {"server-off", "SERVER", 1, 1, ServerOff},
    {"server-on", "SERVER", 1, 1, ServerOn},
    {"set", "KEY VALUE", 2, 2, Set},
    {"state", "", 0, 0, State},
    {"jobs", "\\\\server\\share", 1, 1, Jobs},
    {"log", "", 0, 0, Log},
};

int Usage()
{
    std::cerr << "usage: netctl COMMAND\n" << quorvel::commands::UsageLines(kCommands);
    return kBadUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    Call call{NetRoot(), std::vector<std::string>(argv + 2, argv + argc)};
    const auto* c = quorvel::commands::Find(kCommands, argv[1]);
    if (!c) return Refuse(std::string("unknown command ") + argv[1]);
    if (!quorvel::commands::Find(kCommands, argv[1], call.a.size()))
        return Refuse(quorvel::commands::WrongCount(*c, call.a.size()));
    return quorvel::file::FinishStandardOutput("netctl", c->run(call));
}
