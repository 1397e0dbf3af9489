// console_search: the send dialog's broadcast search against many simulated
// printers of the console's model, at real time, beside the administration
// program's search over as many print servers in the same run (the anchor).
//   tools/netns.sh console_search --psim PATH [--count N]
// Figures: the search's wall time against its own 2000 ms timer, the rows
// found, receive-buffer drops, and the process's CPU time for each search.

#include "quorvel/console/app/send/search.h"

#include "quorvel/admin/model/options.h"
#include "quorvel/admin/model/snmp/searcher.h"
#include "quorvel/admin/model/telvar_doc.h"
#include "quorvel/console/engine.h"
#include "quorvel/core/clock.h"
#include "quorvel/testing/psim.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/ui/services.h"

#include "bench/options.h"
#include "bench/proc_stats.h"
#include "bench/search_view.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace quorvel;
using Clock = std::chrono::steady_clock;

namespace {

// Runs two broadcast searches one after the other in the same process and compares their wall
// time, CPU time, finds and buffer drops. AdminSearch goes first, against simulated print servers
// that are gone before the simulated printers start; ConsoleSearch follows. Both read the drop and
// CPU counters before and after and keep the difference, and both run the Qt event loop of the one
// application object, which main must create first. In the console search a worker thread
// receives, while replies are judged on the thread that runs the event loop.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The zeros count as a result too: ConsoleSearch returns them when the search can't be opened, and
// main then reports the missing rows.
struct Figures {
    double wall = 0, cpu = 0;
    int found = 0;
    long drops = 0;
};

// The send dialog's search as it runs it: the worker's receive loop, each datagram
// a queued call to the GUI thread, the 2000 ms timer that stops it.
Figures ConsoleSearch(const std::string& model)
{
    Figures f;
    console::SnmpEngine engine;
    console::SendSearch search(engine, false);
    // The counters run on across searches, so their starting values are kept. They are read before
    // Open, which puts the opening into the figures.
    const long drops = bench::RcvbufErrors();
    const double cpu = bench::CpuSeconds();
    const auto t0 = Clock::now();
    if (search.Open() != console::SendSearch::Opened::Ok) return f;
    // Written by the timer's callback and polled by the worker's receive loop, hence atomic.
    std::atomic<bool> stop{false};
    // Gives the queued calls a target that lives on this thread, so they run here inside exec.
    QObject gui;
    // Touched just by the queued calls and, after exec, by this function, all on one thread; it
    // needs no lock.
    std::vector<std::string> found;
    std::thread worker([&] {
        search.ReceiveLoop([&] { return stop.load(); },
                           [&](std::vector<console::SearchDatagram> batch) {
                               // The batch is moved into the call because the worker goes on
                               // receiving before it runs. The rest is captured by reference and
                               // outlives the event loop.
                               QMetaObject::invokeMethod(
                                   &gui,
                                   [&, batch = std::move(batch)] {
                                       for (const console::SearchDatagram& d : batch) {
                                           auto t = search.TakeReply(d.bytes, d.sender, model);
                                           // A reply that TakeReply turns down gives nothing, and
                                           // an address already listed is not added again, so a
                                           // printer that answers twice still counts as one row.
                                           if (t && std::find(found.begin(), found.end(), t->address) == found.end())
                                               found.push_back(t->address);
                                       }
                                   },
                                   Qt::QueuedConnection);
                           });
        // Queued from the same thread to the same object as the batches, so Qt runs it after them:
        // each datagram already handed over is judged before the loop ends.
        QMetaObject::invokeMethod(
            &gui, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    bench::Timer timer(console::kSearchMs, [&] { stop = true; });
    timer.SetSingleShot(true);
    timer.Start();
    QCoreApplication::exec();
    // The worker may still be finishing when exec returns. Joining first means Close does not pull
    // the search away from a running receive loop.
    worker.join();
    search.Close();
    // Covers opening, draining the queue, joining and closing as well as the timer, so the ratio
    // printed later tends to lie a little above 1: 2.1 s against 2 s gives 1.05.
    f.wall = Seconds(Clock::now() - t0);
    f.cpu = bench::CpuSeconds() - cpu;
    f.found = int(found.size());
    f.drops = bench::RcvbufErrors() - drops;
    return f;
}

Figures AdminSearch(int count)
{
    Figures f;
    // The options are one global object, so they are set before the dialog is built. Clearing the
    // list leaves the broadcast address as its one entry.
    admin::Options& o = admin::GlobalOptions();
    o.NetworkProtocol.Set(admin::kFamilyIp);
    o.IpList.Clear();
    o.IpList.Insert("255.255.255.255", true, 0);
    o.RepeatBroadcast.Set(false);
    o.Timeout.Set(2);
    admin::TelvarDoc doc;
    const long drops = bench::RcvbufErrors();
    const double cpu = bench::CpuSeconds();
    // Taken before the view and dialog exist, so their construction counts, as Open does in the
    // console search.
    const auto t0 = Clock::now();
    bench::SearchView view;
    admin::Searching dialog(view, admin::kFamilyIp, doc);
    // The callback refers to the dialog, so it can be set only once that exists, and it has to be
    // in place before OnInitDialog starts the search.
    view.onTick = [&] { dialog.OnTimer(admin::Searching::kTimer); };
    dialog.OnInitDialog();
    QCoreApplication::exec();
    f.wall = Seconds(Clock::now() - t0);
    f.cpu = bench::CpuSeconds() - cpu;
    f.found = dialog.GetSearcher().GetFoundCount();
    f.drops = bench::RcvbufErrors() - drops;
    (void)count;
    return f;
}

int Usage()
{
    std::fprintf(stderr, "usage: console_search --psim PATH --oid-dat PATH [--count N (1-250)]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string psimPath, oidDat;
    int count = 250;
    // The upper limit keeps the last octet of the printers' addresses, which is i + 1, within 1 to
    // 250.
    if (!bench::ReadOptions(argc, argv, {{"--psim", &psimPath}, {"--oid-dat", &oidDat}, {"--count", &count}}) ||
        psimPath.empty() || oidDat.empty() || count < 1 || count > 250)
        return Usage();
    if (!bench::InNamespace("console_search")) return 2;
    // Set ahead of the application object and both searches, so that whatever reads the
    // environment later sees real time and, below, the empty root folder.
    setenv("QUORVEL_TIME_SCALE", "1", 1);
    const quorvel::testing::TempDir dir("console-search");
    if (!dir.Valid()) return 1;
    std::filesystem::create_directory(dir / "root");
    setenv("QUORVEL_ROOT", (dir / "root").c_str(), 1);
    QCoreApplication app(argc, argv);
    ui::UseScript({});
    quorvel::testing::SetPsimProgram(psimPath);
    // Serves both as the description each simulated printer gives and as the model the search is
    // told to look for. The two must match for the rows to be counted.
    const char* model = "Quorvel QL-5380N";

    // The anchor: the administration search over as many print servers.
    Figures anchor;
    {
        // The enclosing block ends this simulator before the printers start, so the second search
        // does not meet the first one's servers.
        quorvel::testing::Psim servers("{\"devices\": [], \"generate\": {\"count\": " + std::to_string(count) +
                                           ", \"first\": \"127.0.1.1\", \"template\": {\"family\": \"ip\", "
                                           "\"mib_version\": \"1.3\"}}}\n",
                                       quorvel::testing::Psim::EventLog::kOff);
        if (!servers.Ready()) {
            std::fprintf(stderr, "console_search: %s\n", servers.Error().c_str());
            return 1;
        }
        anchor = AdminSearch(count);
    }

    QJsonArray printers;
    for (int i = 0; i < count; ++i)
        printers.append(QJsonObject{{"name", QString("P%1").arg(i + 1)},
                                    {"code", 5},
                                    {"ip", QString("127.0.2.%1").arg(i + 1)},
                                    {"description", model},
                                    {"password", ""}});
    QJsonObject profile{{"devices", QJsonArray{}}, {"printers", printers}, {"oid_dat", QString::fromStdString(oidDat)}};
    quorvel::testing::Psim psim(QJsonDocument(profile).toJson(QJsonDocument::Compact).toStdString() + "\n",
                                quorvel::testing::Psim::EventLog::kOff);
    if (!psim.Ready()) {
        std::fprintf(stderr, "console_search: %s\n", psim.Error().c_str());
        return 1;
    }
    const Figures f = ConsoleSearch(model);
    psim.Stop();

    const double timerSeconds = console::kSearchMs / 1000.0;
    std::printf("printers                 %d\n", count);
    std::printf("console search           %.3f s against its %.3f s timer: ratio %.3f\n", f.wall, timerSeconds,
                f.wall / timerSeconds);
    std::printf("rows                     %d of %d, receive-buffer drops %ld\n", f.found, count, f.drops);
    std::printf("console search CPU       %.3f s\n", f.cpu);
    std::printf("admin search (anchor)    %.3f s wall, %.3f s CPU, %d found, drops %ld\n", anchor.wall, anchor.cpu,
                anchor.found, anchor.drops);
    // Prints 0.00 when the anchor used no measurable CPU time, instead of dividing by zero.
    std::printf("CPU ratio                %.2f\n", anchor.cpu > 0 ? f.cpu / anchor.cpu : 0.0);
    int status = 0;
    // The exit status rests on the console's rows alone; times, drops and the anchor's finds are
    // just printed.
    if (f.found != count) {
        std::fprintf(stderr, "console_search: expected %d rows\n", count);
        status = 1;
    }
    return status;
}
