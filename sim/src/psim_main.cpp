// psim: plays print servers on loopback addresses and IPX nodes for the tests and the demo.
//   psim --profile FILE [--events FILE] [--store DIR]
// Exit: 0 after quit or a signal, 1 a file it names cannot be used or the run failed, 2 usage.
#include "printers.h"
#include "profile.h"
#include "simulator.h"
#include "quorvel/core/wholefile.h"
#include "quorvel/sim/snmp_codec.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Fail(const std::string& error)
{
    std::fprintf(stderr, "psim: %s\n", error.c_str());
    return kFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string profile, events, store;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "psim: %s needs a value\n", a.c_str());
                return false;
            }
            target = argv[++i];
            return true;
        };
        if (a == "--profile") {
            if (!value(profile)) return kUsage;
        } else if (a == "--events") {
            if (!value(events)) return kUsage;
        } else if (a == "--store") {
            if (!value(store)) return kUsage;
        } else {
            std::fprintf(stderr,
                         "psim: unknown argument %s\nusage: psim --profile FILE [--events FILE] [--store DIR]\n",
                         a.c_str());
            return kUsage;
        }
    }
    if (profile.empty()) {
        std::fprintf(stderr, "usage: psim --profile FILE [--events FILE] [--store DIR]\n");
        return kUsage;
    }
    // A reader gone from standard output is an error to report, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    quorvel::sim::InitCodec();
    // Everything is read and checked before a socket is bound or a file is touched.
    QJsonObject root;
    std::vector<quorvel::sim::Device> devices;
    std::string error;
    if (!quorvel::sim::ReadProfile(profile, root, error) || !quorvel::sim::LoadProfile(profile, root, devices, error))
        return Fail(error);
    std::vector<quorvel::sim::TftpServer> servers;
    if (!quorvel::sim::LoadTftpServers(profile, root, servers, error)) return Fail(error);
    std::unique_ptr<quorvel::sim::PrinterSet> printers = quorvel::sim::LoadPrinters(profile, root, devices, error);
    if (!error.empty()) return Fail(error);
    std::error_code ec;
    if (!store.empty() && std::filesystem::exists(store, ec) && !std::filesystem::is_directory(store, ec))
        return Fail(store + ": " + quorvel::file::ErrnoText(ENOTDIR));

    quorvel::sim::Simulator sim(std::move(devices), std::move(printers), nullptr, store);
    sim.SetTftpServers(std::move(servers));
    if (!sim.Bind(error)) return Fail(error);
    // The log is replaced only now that the run can start.
    FILE* log = nullptr;
    if (!events.empty()) {
        log = std::fopen(events.c_str(), "w");
        if (!log) return Fail(events + ": " + quorvel::file::ErrnoText(errno));
        sim.SetEventLog(log, events);
    }
    std::printf("ready\n");
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "psim: standard output: %s\n", quorvel::file::ErrnoText(errno).c_str());
        if (log) std::fclose(log);
        return kFailed;
    }
    int rc = sim.Run();
    if (log && std::fclose(log) != 0 && rc == 0) rc = Fail(events + ": " + quorvel::file::ErrnoText(errno));
    return quorvel::file::FinishStandardOutput("psim", rc);
}
