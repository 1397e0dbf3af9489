// netctl: drives the network stand-in from outside a program: connections,
// per-share open scripts, servers switched off, the job files and the log.
#include "quorvel/core/command_table.h"
#include "quorvel/core/file.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/path.h"
#include "quorvel/net/wnet/wnet.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quorvel::net::wnet;

namespace {

// A single folder name: no separators, no dot names.
bool PlainName(const std::string& n)
{
    return !n.empty() && n != "." && n != ".." && n[0] != '.' && n.find_first_of("/\\") == std::string::npos;
}

void Tree(const fs::path& dir, int depth)
{
    std::vector<fs::path> kids;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) kids.push_back(e.path());
    std::sort(kids.begin(), kids.end());
    for (auto& k : kids) {
        auto name = k.filename().string();
        if (depth == 0 && name == ".log") continue;
        std::cout << std::string(depth * 2, ' ') << name;
        if (fs::is_regular_file(k)) {
            if (name.rfind("job-", 0) == 0)
                std::cout << " (" << fs::file_size(k) << " bytes)";
            else {
                std::ifstream in(k);
                std::string line, all;
                while (std::getline(in, line)) all += (all.empty() ? "" : "; ") + line;
                std::cout << ": " << all;
            }
        }
        std::cout << "\n";
        if (fs::is_directory(k)) Tree(k, depth + 1);
    }
}

// What a command works on: the network folder and the words after the command's.
struct Call {
    fs::path net;
    std::vector<std::string> a;
};

int Usage();

int ConnectCommand(const Call& c)
{
    DWORD e = Connect(c.a[0], c.a[1]);
    std::cout << (e ? "error " + std::to_string(e) : "connected " + c.a[0] + " " + c.a[1]) << "\n";
    return e ? 1 : 0;
}

int DisconnectCommand(const Call& c)
{
    DWORD e = Disconnect(c.a[0]);
    std::cout << (e ? "error " + std::to_string(e) : "disconnected " + c.a[0]) << "\n";
    return e ? 1 : 0;
}

// The error codes a share's next opens answer, one per open.
int Script(const Call& c)
{
    const auto& a = c.a;
    auto dir = ShareDir(a[0]);
    if (dir.empty()) {
        std::cerr << "netctl: no share " << a[0] << "\n";
        return 1;
    }
    std::string text;
    for (std::size_t i = 1; i < a.size(); ++i) {
        if (a[i].empty() || a[i].find_first_not_of("0123456789") != std::string::npos) {
            std::cerr << "netctl: not an error code: " << a[i] << "\n";
            return 2;
        }
        text += a[i] + "\n";
    }
    const bool saved = quorvel::file::SaveHostFileAtomically(dir + "/.script", text);
    std::cout << "script " << a[0] << ":" << (a.size() > 1 ? "" : " none");
    for (std::size_t i = 1; i < a.size(); ++i) std::cout << " " << a[i];
    std::cout << "\n";
    return saved ? 0 : 1;
}

int Share(const Call& c)
{
    const auto& a = c.a;
    if (!PlainName(a[0]) || !PlainName(a[1]) || !PlainName(a[2])) {
        std::cerr << "netctl: bad name\n";
        return 2;
    }
    std::error_code ec;
    auto dir = c.net / a[0] / a[1] / a[2];
    fs::create_directories(dir, ec);
    std::string type = a.size() > 3 ? a[3] : "print";
    if (type != "print" && type != "disk") return Usage();
    std::ofstream(dir / ".share", std::ios::trunc) << "type=" << type << "\n"
                                                   << "comment=" << (a.size() > 4 ? a[4] : "") << "\n";
    std::cout << "share \\\\" << a[1] << "\\" << a[2] << "\n";
    return ec ? 1 : 0;
}

// A server switched off answers none of its shares; `on` says whether it comes back.
int SwitchServer(const Call& c, bool on)
{
    std::error_code ec;
    for (auto& wg : fs::directory_iterator(c.net, ec)) {
        if (!wg.is_directory() || wg.path().filename().string()[0] == '.') continue;
        for (auto& s : fs::directory_iterator(wg.path(), ec))
            if (s.is_directory() && quorvel::path::EqualNoCase(s.path().filename().string(), c.a[0])) {
                if (on)
                    fs::remove(s.path() / ".off", ec);
                else
                    std::ofstream(s.path() / ".off");
                std::cout << (on ? "server-on " : "server-off ") << c.a[0] << "\n";
                return 0;
            }
    }
    std::cerr << "netctl: no server " << c.a[0] << "\n";
    return 1;
}

int ServerOff(const Call& c) { return SwitchServer(c, false); }
int ServerOn(const Call& c) { return SwitchServer(c, true); }

// A setting of the network; an empty value removes it.
int Set(const Call& c)
{
    const auto& a = c.a;
    std::map<std::string, std::string> kv;
    {
        std::ifstream in(c.net / ".settings");
        std::string line;
        while (std::getline(in, line))
            if (auto eq = line.find('='); eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    if (a[1].empty())
        kv.erase(a[0]);
    else
        kv[a[0]] = a[1];
    std::string text;
    for (auto& [k, v] : kv) text += k + "=" + v + "\n";
    const bool saved = quorvel::file::SaveHostFileAtomically(c.net / ".settings", text);
    std::cout << "set " << a[0] << "=" << a[1] << "\n";
    return saved ? 0 : 1;
}

int State(const Call& c)
{
    Tree(c.net, 0);
    return 0;
}

int Jobs(const Call& c)
{
    auto dir = ShareDir(c.a[0]);
    if (dir.empty()) {
        std::cerr << "netctl: no share " << c.a[0] << "\n";
        return 1;
    }
    std::error_code ec;
    std::vector<fs::path> jobs;
    for (auto& e : fs::directory_iterator(dir, ec))
        if (e.path().filename().string().rfind("job-", 0) == 0) jobs.push_back(e.path());
    std::sort(jobs.begin(), jobs.end());
    for (auto& j : jobs) std::cout << j.string() << " " << fs::file_size(j) << "\n";
    return 0;
}

int Log(const Call& c)
{
    std::ifstream in(c.net / ".log");
    std::cout << in.rdbuf();
    return 0;
}

using quorvel::commands::kAny;

// The commands: each one's word, the words after it, how many, and what runs it.
constexpr quorvel::commands::Entry<int (*)(const Call&)> kCommands[] = {
    {"connect", "LOCAL \\\\server\\share", 2, 2, ConnectCommand},
    {"disconnect", "LOCAL", 1, 1, DisconnectCommand},
    {"script", "\\\\server\\share CODE...", 1, kAny, Script},
    {"share", "WORKGROUP SERVER SHARE [print|disk] [comment]", 3, kAny, Share},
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
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    Call call{NetRoot(), std::vector<std::string>(argv + 2, argv + argc)};
    std::error_code ec;
    fs::create_directories(call.net, ec);
    if (const auto* c = quorvel::commands::Find(kCommands, argv[1], call.a.size())) return c->run(call);
    return Usage();
}
