// admin_list [--count N] [--rounds R]: the device list's refill (with selection memory) and its
// sort by each key, against a bare QTreeWidget filled with the same rows. No network: the
// records are made here and marked refreshed.
#include "quorvel/admin/app/main_frame.h"
#include "quorvel/admin/app/telvar_view.h"
#include "quorvel/admin/options.h"

#include <QApplication>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <chrono>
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

}  // namespace

int main(int argc, char** argv)
{
    int count = 2000, rounds = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--count")) count = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    }
    if (count <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: admin_list [--count N] [--rounds R]\n");
        return 2;
    }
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
        const std::string ip = "127." + std::to_string(1 + i / 65536) + "." + std::to_string((i / 256) % 256) + "." +
                               std::to_string(i % 256);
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
    return 0;
}
