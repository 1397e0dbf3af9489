// admin_list [--count N] [--rounds R] [--psim PATH]: the device list's refill (with selection
// memory) and its sort by each key, against a bare QTreeWidget filled with the same rows; the
// records are made here and marked refreshed. With --psim (inside tools/netns.sh), also a full
// status refresh of psim's `count` generated servers through the list, against the model's own
// refresh of the same servers (the fetcher on a working copy, as admin_refresh times it).
#include "quorvel/admin/app/frame/main_frame.h"
#include "quorvel/admin/app/frame/telvar_view.h"
#include "quorvel/admin/model/log.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/admin/model/snmp/snmp_status_fetcher.h"
#include "quorvel/testing/psim.h"
#include "quorvel/ui/services.h"

#include "bench/options.h"

#include <QApplication>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::admin;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

double CpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return 1e3 * double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The generated servers' addresses: 127.0.1.1 and on.
std::string ServerIp(int i)
{
    const std::uint32_t ip = 0x7F000101u + std::uint32_t(i);
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
           "." + std::to_string(ip & 0xFF);
}

// Runs the event loop until `done` holds, looking every few milliseconds.
void RunUntil(const std::function<bool()>& done)
{
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done()) QCoreApplication::exit(0);
    });
    look.start(2);
    QCoreApplication::exec();
}

struct RefreshRun {
    double ms = 0, cpuMs = 0;
    int found = 0;
};

// The model alone: a working copy, a poll at once, one every 500 ms until a poll sends nothing,
// and the copies back into the document.
RefreshRun ModelRefresh(TelvarDoc& doc)
{
    RefreshRun run;
    const auto t = Clock::now();
    const double cpu = CpuMs();
    TftpAddressMap work;
    work.CopyFamily(doc.Devices(), kFamilyIp);
    Log log;
    SnmpStatusFetcher fetcher(log, work, kFamilyIp, DeviceList::kFullBudget);
    bool over = fetcher.Poll() == 0;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(DeviceList::kPollMs);
    QObject::connect(&poll, &QTimer::timeout, [&] { over = fetcher.Poll() == 0; });
    poll.start();
    RunUntil([&] { return over; });
    poll.stop();
    doc.Devices().UpdateFrom(work);
    run.ms = Ms(t);
    run.cpuMs = CpuMs() - cpu;
    for (const TftpAddress* r : doc.Devices().Records()) run.found += r->found;
    return run;
}

// The same through the list: its full refresh, timers, end and refill.
RefreshRun ViewRefresh(TelvarDoc& doc, DeviceList& list)
{
    RefreshRun run;
    const auto t = Clock::now();
    const double cpu = CpuMs();
    list.StartFullRefresh();
    RunUntil([&] { return !list.IsBusy(); });
    run.ms = Ms(t);
    run.cpuMs = CpuMs() - cpu;
    for (const TftpAddress* r : doc.Devices().Records()) run.found += r->found;
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    int count = 2000, rounds = 20;
    std::string psimPath;
    if (!bench::ReadOptions(argc, argv, {{"--count", &count}, {"--rounds", &rounds}, {"--psim", &psimPath}}) ||
        count <= 0 || count > 5000 || rounds <= 0) {
        std::fprintf(stderr, "usage: admin_list [--count N (1-5000)] [--rounds R] [--psim PATH]\n");
        return 2;
    }
    if (!psimPath.empty() && !bench::InNamespace("admin_list")) return 2;
    // Window timers at real time, as the model's refresh runs.
    setenv("QUORVEL_TIME_SCALE", "1", 1);
    QTemporaryDir root;
    setenv("QUORVEL_ROOT", root.path().toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    GlobalOptions().LoadAll();
    Options copy(true);
    copy.NetworkProtocol.Set(kFamilyIp);
    copy.UseAutoRefresh.Set(false);
    copy.Apply();

    TelvarDoc doc;
    for (int i = 0; i < count; ++i) {
        const std::string ip = ServerIp(i);
        TftpAddress r(ip, kFamilyIp, "00:80:77:00:00:00", SortableAddress(kFamilyIp, ip),
                      "QPS_" + std::to_string(count - i), 16, "READY", "3.50", "Lab " + std::to_string(i % 17),
                      "Operator", ip, "", true, true, 1, 3);
        doc.Devices().AddCopy(r);
    }
    doc.RefreshedFamilies().insert(kFamilyIp);
    app::CMainFrame frame(doc);
    frame.OnInitialUpdate();
    app::TelvarView& view = *frame.GetListView();
    DeviceList& list = view.List();
    std::vector<int> every(std::size_t(count / 8));
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = int(i * 8);

    // The list: a refill with a selection to remember, then a sort by each key.
    auto t = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        view.SelectItems(every, every.front());
        list.FillList();
        for (int c = 0; c < 7; ++c) view.header()->sectionClicked(c);
    }
    const double ours = Ms(t) / rounds;

    // The yardstick: the same texts into a bare tree widget, sorted by each column.
    std::vector<QStringList> rows;
    QAbstractItemModel* m = view.model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 7; ++c) cells << m->index(r, c).data().toString();
        rows.push_back(cells);
    }
    QTreeWidget bare;
    bare.setColumnCount(7);
    t = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        bare.clear();
        QList<QTreeWidgetItem*> items;
        items.reserve(qsizetype(rows.size()));
        for (const QStringList& cells : rows) items << new QTreeWidgetItem(cells);
        bare.addTopLevelItems(items);
        for (int i = 0; i < int(items.size()); i += 8) items[i]->setSelected(true);
        for (int c = 0; c < 7; ++c) bare.sortItems(c, Qt::AscendingOrder);
    }
    const double yardstick = Ms(t) / rounds;
    std::printf(
        "admin_list: %d rows, %d rounds: FillList with selection memory and 7 sorts %.2f ms, "
        "bare QTreeWidget %.2f ms, ratio %.2f\n",
        count, rounds, ours, yardstick, ours / yardstick);
    if (psimPath.empty()) return 0;

    // The full refresh, through the list and by the model alone, on the same servers.
    ui::UseScript({});
    quorvel::testing::SetPsimProgram(psimPath);
    quorvel::testing::Psim psim("{\"devices\": [], \"generate\": {\"count\": " + std::to_string(count) +
                                    ", \"first\": \"127.0.1.1\", \"template\": {\"family\": \"ip\", "
                                    "\"mib_version\": \"1.3\"}}}\n",
                                quorvel::testing::Psim::EventLog::kOff);
    if (!psim.Ready()) {
        std::fprintf(stderr, "admin_list: %s\n", psim.Error().c_str());
        return 1;
    }
    const RefreshRun model = ModelRefresh(doc);
    const RefreshRun viewed = ViewRefresh(doc, list);
    psim.Stop();
    std::printf(
        "admin_list: full refresh of %d servers: through the list %.1f ms (CPU %.1f ms, %d found), "
        "model alone %.1f ms (CPU %.1f ms, %d found), ratio %.3f\n",
        count, viewed.ms, viewed.cpuMs, viewed.found, model.ms, model.cpuMs, model.found, viewed.ms / model.ms);
    int status = 0;
    for (const auto& e : ui::Record()) {
        std::fprintf(stderr, "admin_list: message \"%s\"\n", e.text.toStdString().c_str());
        status = 1;
    }
    if (model.found != count || viewed.found != count) {
        std::fprintf(stderr, "admin_list: expected all %d servers found by both refreshes\n", count);
        status = 1;
    }
    return status;
}
