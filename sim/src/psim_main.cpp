// psim: plays print servers on loopback addresses and IPX nodes for the tests and the demo.
//   psim --profile FILE [--events FILE] [--store DIR]
#include "printers.h"
#include "profile.h"
#include "simulator.h"
#include "quorvel/sim/snmp_codec.h"

#include <cstdio>
#include <cstring>
#include <string>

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
            if (!value(profile)) return 2;
        } else if (a == "--events") {
            if (!value(events)) return 2;
        } else if (a == "--store") {
            if (!value(store)) return 2;
        } else {
            std::fprintf(stderr,
                         "psim: unknown argument %s\nusage: psim --profile FILE [--events FILE] [--store DIR]\n",
                         a.c_str());
            return 2;
        }
    }
    if (profile.empty()) {
        std::fprintf(stderr, "usage: psim --profile FILE [--events FILE] [--store DIR]\n");
        return 2;
    }
    quorvel::sim::InitCodec();
    std::vector<quorvel::sim::Device> devices;
    std::string error;
    if (!quorvel::sim::LoadProfile(profile, devices, error)) {
        std::fprintf(stderr, "psim: %s\n", error.c_str());
        return 1;
    }
    std::vector<quorvel::sim::TftpServer> servers;
    if (!quorvel::sim::LoadTftpServers(profile, servers, error)) {
        std::fprintf(stderr, "psim: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<quorvel::sim::PrinterSet> printers = quorvel::sim::LoadPrinters(profile, devices, error);
    if (!error.empty()) {
        std::fprintf(stderr, "psim: %s\n", error.c_str());
        return 1;
    }
    FILE* log = nullptr;
    if (!events.empty()) {
        log = std::fopen(events.c_str(), "w");
        if (!log) {
            std::fprintf(stderr, "psim: cannot write events to %s: %s\n", events.c_str(), std::strerror(errno));
            return 1;
        }
    }
    quorvel::sim::Simulator sim(std::move(devices), std::move(printers), log, store);
    sim.SetTftpServers(std::move(servers));
    if (!sim.Bind(error)) {
        std::fprintf(stderr, "psim: %s\n", error.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const int rc = sim.Run();
    if (log) std::fclose(log);
    return rc;
}
