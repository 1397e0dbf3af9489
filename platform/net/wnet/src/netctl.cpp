// netctl: drives the network stand-in from outside a program: connections,
// per-share open scripts, servers switched off, the job files and the log.
#include "quorvel/core/file.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/path.h"
#include "quorvel/wnet/wnet.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quorvel::wnet;

namespace {

// Gives the exit status for a command line that is not understood. main also ends here when a
// known command has the wrong number of words, since each branch tests both.
int Usage()
{
    std::cerr
        << "usage: netctl connect LOCAL \\\\server\\share | disconnect LOCAL | script \\\\server\\share CODE...\n"
           "       netctl share WORKGROUP SERVER SHARE [print|disk] [comment] | server-off SERVER | server-on SERVER\n"
           "       netctl set KEY VALUE | state | jobs \\\\server\\share | log\n";
    return 2;
}

// A single folder name: no separators, no dot names.
bool PlainName(const std::string& n)
{
    return !n.empty() && n != "." && n != ".." && n[0] != '.' && n.find_first_of("/\\") == std::string::npos;
}

// Prints one folder in name order and calls itself for the folders inside, two spaces deeper each
// time. The log is left out at the top level only. A job file shows its size, another file its
// lines joined by "; ", so a share's description reads ".share: type=print; comment=Laser".
void Tree(const fs::path& dir, int depth)
{
    std::vector<fs::path> kids;
    // With the error code, a folder that does not open lists as empty instead of throwing.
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    std::string cmd = argv[1];
    // At least one word is there by now, so argv + 2 is at most argv + argc; a command alone gives
    // an empty list.
    std::vector<std::string> a(argv + 2, argv + argc);
    fs::path net = NetRoot();
    std::error_code ec;
    fs::create_directories(net, ec);
    if (cmd == "connect" && a.size() == 2) {
        DWORD e = Connect(a[0], a[1]);
        std::cout << (e ? "error " + std::to_string(e) : "connected " + a[0] + " " + a[1]) << "\n";
        return e ? 1 : 0;
    }
    if (cmd == "disconnect" && a.size() == 1) {
        DWORD e = Disconnect(a[0]);
        std::cout << (e ? "error " + std::to_string(e) : "disconnected " + a[0]) << "\n";
        return e ? 1 : 0;
    }
    if (cmd == "script" && !a.empty()) {
        auto dir = ShareDir(a[0]);
        if (dir.empty()) {
            std::cerr << "netctl: no share " << a[0] << "\n";
            return 1;
        }
        std::string text;
        // Every code is checked before anything is saved, so a bad one leaves the share's script
        // as it was. With no codes the text is empty, which the redirector takes as no script.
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
    if (cmd == "share" && a.size() >= 3) {
        // The three names become nested folders, so a separator or a leading dot would put the
        // share elsewhere in the tree or among its hidden entries.
        if (!PlainName(a[0]) || !PlainName(a[1]) || !PlainName(a[2])) {
            std::cerr << "netctl: bad name\n";
            return 2;
        }
        auto dir = net / a[0] / a[1] / a[2];
        fs::create_directories(dir, ec);
        std::string type = a.size() > 3 ? a[3] : "print";
        if (type != "print" && type != "disk") return Usage();
        // Truncating lets the command run again on an existing share to replace its type and
        // comment.
        std::ofstream(dir / ".share", std::ios::trunc) << "type=" << type << "\n"
                                                       << "comment=" << (a.size() > 4 ? a[4] : "") << "\n";
        std::cout << "share \\\\" << a[1] << "\\" << a[2] << "\n";
        return ec ? 1 : 0;
    }
    if ((cmd == "server-off" || cmd == "server-on") && a.size() == 1) {
        for (auto& wg : fs::directory_iterator(net, ec)) {
            // Folders with a leading dot, such as .connections, are the network's own and not
            // workgroups.
            if (!wg.is_directory() || wg.path().filename().string()[0] == '.') continue;
            // Servers are matched without regard to case, and the search ends at the first match
            // in any workgroup.
            for (auto& s : fs::directory_iterator(wg.path(), ec))
                if (s.is_directory() && quorvel::path::EqualNoCase(s.path().filename().string(), a[0])) {
                    // The redirector only asks whether .off exists, so an empty file is enough.
                    // Switching on a server that is not off is no error.
                    if (cmd == "server-off")
                        std::ofstream(s.path() / ".off");
                    else
                        fs::remove(s.path() / ".off", ec);
                    std::cout << cmd << " " << a[0] << "\n";
                    return 0;
                }
        }
        std::cerr << "netctl: no server " << a[0] << "\n";
        return 1;
    }
    if (cmd == "set" && a.size() == 2) {
        // The settings are read, changed in memory and written back whole, in key order. A line is
        // split at its first '=', so "a=b=c" is the key "a" with the value "b=c".
        std::map<std::string, std::string> kv;
        {
            std::ifstream in(net / ".settings");
            std::string line;
            while (std::getline(in, line))
                if (auto eq = line.find('='); eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
        }
        // An empty value removes the key, and the redirector then uses its default.
        if (a[1].empty())
            kv.erase(a[0]);
        else
            kv[a[0]] = a[1];
        std::string text;
        for (auto& [k, v] : kv) text += k + "=" + v + "\n";
        const bool saved = quorvel::file::SaveHostFileAtomically(net / ".settings", text);
        std::cout << "set " << a[0] << "=" << a[1] << "\n";
        return saved ? 0 : 1;
    }
    if (cmd == "state" && a.empty()) {
        Tree(net, 0);
        return 0;
    }
    if (cmd == "jobs" && a.size() == 1) {
        auto dir = ShareDir(a[0]);
        if (dir.empty()) {
            std::cerr << "netctl: no share " << a[0] << "\n";
            return 1;
        }
        std::vector<fs::path> jobs;
        for (auto& e : fs::directory_iterator(dir, ec))
            if (e.path().filename().string().rfind("job-", 0) == 0) jobs.push_back(e.path());
        // Job numbers are padded to four digits, so name order is number order up to 9999:
        // job-0002 comes before job-0010.
        std::sort(jobs.begin(), jobs.end());
        for (auto& j : jobs) std::cout << j.string() << " " << fs::file_size(j) << "\n";
        return 0;
    }
    if (cmd == "log" && a.empty()) {
        std::ifstream in(net / ".log");
        std::cout << in.rdbuf();
        return 0;
    }
    // An unknown command and a known one with the wrong number of words both fall through to here.
    return Usage();
}
