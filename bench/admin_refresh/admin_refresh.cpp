// admin_refresh: the broadcast search and the full status refresh against many
// simulated print servers, timed end to end over real sockets.
//   tools/netns.sh admin_refresh --psim PATH [--count N] [--timeout S]
// Runs only inside the private namespace: it starts psim, which binds the
// devices' loopback addresses and answers broadcasts.

#include "quorvel/admin/model/log.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/admin/model/snmp/searcher.h"
#include "quorvel/admin/model/snmp/snmp_status_fetcher.h"
#include "quorvel/admin/model/telvar_doc.h"
#include "quorvel/core/clock.h"
#include "quorvel/testing/psim.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/ui/services.h"

#include "bench/options.h"
#include "bench/proc_stats.h"
#include "bench/search_view.h"

#include <QCoreApplication>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <memory>
#include <string>

using namespace quorvel;
using namespace quorvel::admin;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The poll, noting when its last datagram came in (a walk of the records on each would cost
// more than the poll itself).
class TimedFetcher : public SnmpStatusFetcher {
public:
    TimedFetcher(Log& log, TftpAddressMap& map, int budget) : SnmpStatusFetcher(log, map, kFamilyIp, budget) {}
    Clock::time_point lastAnswer{};

protected:
    void OnReceive(int errorCode) override
    {
        SnmpStatusFetcher::OnReceive(errorCode);
        lastAnswer = Clock::now();
    }
};

int Usage()
{
    std::fprintf(stderr,
                 "usage: admin_refresh --psim PATH [--count N (1-5000)] [--timeout S (1-60)] [--hold MS]\n"
                 "  --hold: the program stays busy this long after each burst is asked for,\n"
                 "  so every answer waits in the socket's receive buffer\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string psimPath;
    int count = 250;
    int timeout = 2;
    int hold = 0;
    if (!bench::ReadOptions(argc, argv,
                            {{"--psim", &psimPath}, {"--count", &count}, {"--timeout", &timeout}, {"--hold", &hold}}) ||
        psimPath.empty() || count < 1 || count > 5000 || timeout < 1 || timeout > 60 || hold < 0 || hold > 1000)
        return Usage();
    if (!bench::InNamespace("admin_refresh")) return 2;
    // Real time, and a machine root and folders of its own.
    setenv("QUORVEL_TIME_SCALE", "1", 1);
    const quorvel::testing::TempDir dir("admin-refresh");
    if (!dir.Valid()) return 1;
    std::filesystem::create_directory(dir / "root");
    setenv("QUORVEL_ROOT", (dir / "root").c_str(), 1);

    QCoreApplication app(argc, argv);
    ui::UseScript({});

    // psim with `count` IP print servers from 127.0.1.1 on, writing no events.
    quorvel::testing::SetPsimProgram(psimPath);
    quorvel::testing::Psim psim("{\"devices\": [], \"generate\": {\"count\": " + std::to_string(count) +
                                    ", \"first\": \"127.0.1.1\", \"template\": {\"family\": \"ip\", "
                                    "\"mib_version\": \"1.3\"}}}\n",
                                quorvel::testing::Psim::EventLog::kOff);
    int status = 0;
    auto finish = [&](int code) {
        psim.Stop();
        return code;
    };
    if (!psim.Ready()) {
        std::fprintf(stderr, "admin_refresh: %s\n", psim.Error().c_str());
        return finish(1);
    }

    Options& o = GlobalOptions();
    o.NetworkProtocol.Set(kFamilyIp);
    o.IpList.Clear();
    o.IpList.Insert("255.255.255.255", true, 0);
    o.RepeatBroadcast.Set(false);
    o.Timeout.Set(timeout);
    const long dropsBefore = bench::RcvbufErrors();
    const double cpuBefore = bench::CpuSeconds(RUSAGE_SELF);

    // The search, as the list view runs it on an empty document.
    TelvarDoc doc;
    const auto t0 = Clock::now();
    bench::SearchView view;
    Searching dialog(view, kFamilyIp, doc);
    view.onTick = [&] { dialog.OnTimer(Searching::kTimer); };
    dialog.OnInitDialog();
    if (hold) usleep(useconds_t(hold) * 1000);
    app.exec();
    const auto t1 = Clock::now();
    const int searchFound = dialog.GetSearcher().GetFoundCount();
    const long dropsSearch = bench::RcvbufErrors();
    const double cpuSearch = bench::CpuSeconds(RUSAGE_SELF) - cpuBefore;

    // The full refresh: a working copy, a poll at once, then one every 500 ms until a poll sends nothing.
    TftpAddressMap work;
    work.CopyFamily(doc.Devices(), kFamilyIp);
    Log log;
    constexpr int kBudget = 1000;  // GETs a full refresh sends in one tick
    TimedFetcher fetcher(log, work, kBudget);
    int polls = 1;
    const auto firstGet = Clock::now();
    int requests = fetcher.Poll();
    if (hold) usleep(useconds_t(hold) * 1000);
    bench::Timer poll(500, [&] {
        const int sent = fetcher.Poll();
        ++polls;
        requests += sent;
        if (sent == 0) QCoreApplication::exit(0);
    });
    if (requests > 0) {
        poll.Start();
        app.exec();
        poll.Stop();
    }
    const auto t2 = Clock::now();
    doc.Devices().UpdateFrom(work);
    const double cpu = bench::CpuSeconds(RUSAGE_SELF) - cpuBefore;
    const long dropsAll = bench::RcvbufErrors();

    int level2 = 0, found = 0;
    for (const TftpAddress* r : work.Records()) found += r->found;
    for (const TftpAddress* r : doc.Devices().Records()) level2 += r->found && r->queryLevel == 2;
    finish(0);
    const double psimCpu = bench::CpuSeconds(RUSAGE_CHILDREN);

    const double search = Seconds(t1 - t0), refresh = Seconds(t2 - t1), total = Seconds(t2 - t0);
    // The search waits Timeout; the poll sends a budget a tick and ends at the first tick that sends nothing.
    const int ticks = (count + kBudget - 1) / kBudget;
    const double minimum = timeout + 0.5 * ticks;
    const double answering = fetcher.lastAnswer > firstGet ? Seconds(fetcher.lastAnswer - firstGet) : 0.0;
    std::printf("devices                  %d\n", count);
    std::printf("search                   %.3f s, %d found (Timeout %d)\n", search, searchFound, timeout);
    std::printf("refresh                  %.3f s, %d polls, %d GETs sent, %d found at level 2\n", refresh, polls,
                requests, level2);
    std::printf("in all                   %.3f s\n", total);
    if (answering > 0)
        std::printf("GETs answered            %d in %.4f s: %.0f per second\n", found, answering, found / answering);
    std::printf("timers' minimum          %.3f s (Timeout + %d x 0.5 s), ratio %.3f\n", minimum, ticks,
                total / minimum);
    std::printf(
        "CPU                      %.3f s, %.1f%% of one core (search %.3f s, refresh %.3f s; psim %.3f s over "
        "its whole run)\n",
        cpu, 100.0 * cpu / total, cpuSearch, cpu - cpuSearch, psimCpu);
    std::printf("receive-buffer drops     %ld in the search, %ld in the refresh\n", dropsSearch - dropsBefore,
                dropsAll - dropsSearch);
    // The row's figures, last: what the checks read.
    std::printf("wall %.3f of the timers' minimum; CPU %.1f%% of a core\n", total / minimum, 100.0 * cpu / total);
    for (const auto& e : ui::Record()) {
        std::fprintf(stderr, "admin_refresh: message \"%s\"\n", e.text.toStdString().c_str());
        status = 1;
    }
    if (searchFound != count || level2 != count) {
        std::fprintf(stderr, "admin_refresh: expected %d found by the search and at level 2\n", count);
        status = 1;
    }
    return status;
}
