// Exchanges on worker threads against psim: the retry prompt is carried to
// the framework's message service on the GUI thread, a cancel-all ends a
// worker held in it, and the workers' exchanges never overlap on the wire.
#include "quorvel/console/testing/printers.h"
#include "quorvel/console/testing/support.h"

#include "quorvel/console/engine.h"
#include "quorvel/console/services.h"
#include "quorvel/console/settings.h"
#include "quorvel/core/clock.h"
#include "quorvel/testing/loop.h"
#include "quorvel/ui/services.h"
#include "quorvel/ui/thread.h"

#include <QApplication>

#include <atomic>
#include <memory>
#include <thread>

using namespace quorvel::console;
using namespace quorvel::console::consoletest;

namespace ui = quorvel::ui;

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "tessik";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

bool SpinUntil(const std::function<bool()>& done, int seconds = 30)
{
    App();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Job {
    std::function<int()> work;
    std::atomic<int> result{-1};
};

UINT RunJob(ui::LPVOID p)
{
    auto* job = static_cast<Job*>(p);
    job->result = job->work();
    return 0;
}

// Starts the work on a worker; the GUI thread keeps its event loop going meanwhile.
std::unique_ptr<ui::CWinThread> Start(Job& job)
{
    return std::unique_ptr<ui::CWinThread>(ui::AfxBeginThread(RunJob, &job, false));
}

int OnWorker(std::function<int()> work)
{
    Job job;
    job.work = std::move(work);
    auto t = Start(job);
    EXPECT_TRUE(SpinUntil([&] { return t->Wait(0) == ui::WAIT_OBJECT_0; })) << "worker hangs";
    return job.result;
}

int GetSysName(SnmpEngine& engine)
{
    std::uint16_t ids[20];
    int n = 0;
    SnmpParseOid("1.3.6.1.2.1.1.5.0", ids, 20, n);
    SnmpOid oid{static_cast<std::uint16_t>(n), 20, ids};
    std::uint8_t bytes[128] = {};
    SnmpOctets octets{0, 127, bytes};
    SnmpVar var;
    var.name = &oid;
    var.type = BerTag::OctetString;
    var.octets = &octets;
    auto req = std::make_unique<SnmpRequest>();
    return static_cast<int>(engine.SnmpRequestOctets(*req, SnmpPdu::GetRequest, var, nullptr, 0));
}

std::vector<ui::RecordEntry> Boxes()
{
    std::vector<ui::RecordEntry> out;
    for (const auto& e : ui::Record())
        if (e.kind == "messagebox") out.push_back(e);
    return out;
}

std::string Silent(const char* ip, bool on)
{
    return std::string("{\"device\": \"") + ip + "\", \"printer_faults\": {\"silent\": " + (on ? "true" : "false") +
           "}}";
}

// One story: the first-success flags live as long as the engine.
TEST(Prompt, CarriedToTheGuiThread)
{
    App();
    Psim psim(Printers());
    SnmpEngine engine;
    auto getSysName = [&] { return GetSysName(engine); };
    ui::UseScript({{"messagebox", "retry"}, {"messagebox", "cancel"}});
    ui::ClearRecord();
    ASSERT_EQ("ok", psim.Control(Silent("127.0.0.10", true)));
    engine.SetTarget(MakeConsoleTarget(kFamilyIp, "127.0.0.10", "", "QL0"));

    // Before any success: Retry starts the three tries again, Cancel gives 9.
    EXPECT_EQ(9, OnWorker(getSysName));
    auto boxes = Boxes();
    ASSERT_EQ(2u, boxes.size());
    for (const auto& b : boxes) {
        EXPECT_EQ("Communication Error! Retry?", b.text.toStdString());
        EXPECT_EQ(UINT(ui::MB_RETRYCANCEL), b.type & ui::MB_TYPEMASK);
        EXPECT_TRUE(b.onGuiThread) << "the box is made on the GUI thread";
    }
    EXPECT_EQ("4", boxes[0].answer.toStdString());
    EXPECT_EQ("2", boxes[1].answer.toStdString());
    EXPECT_EQ(6u, Requests(psim, "QL0").size()) << "three tries, and three more after Retry";
    EXPECT_FALSE(engine.IsRetryPromptOpen());
    EXPECT_EQ(-7, static_cast<int>(ConsoleProfile().GetProfileInt(kProfileSection, "UseAutoRefresh", -7)))
        << "the prompt leaves the profile alone";

    // After a success Cancel gives 6.
    ASSERT_EQ("ok", psim.Control(Silent("127.0.0.10", false)));
    EXPECT_EQ(0, OnWorker(getSysName));
    ASSERT_EQ("ok", psim.Control(Silent("127.0.0.10", true)));
    ui::AddAnswers({{"messagebox", "cancel"}});
    EXPECT_EQ(6, OnWorker(getSysName));
    EXPECT_EQ(3u, Boxes().size());
    EXPECT_EQ(10u, Requests(psim, "QL0").size());

    // A worker held in the prompt ends within a second of a cancel-all.
    ui::AddAnswers({{"messagebox", "hold"}});
    Job job;
    job.work = getSysName;
    auto t = Start(job);
    ASSERT_TRUE(SpinUntil([&] { return ui::OpenCalls() == 1 && engine.IsRetryPromptOpen(); }));
    EXPECT_EQ(-7, static_cast<int>(ConsoleProfile().GetProfileInt(kProfileSection, "UseAutoRefresh", -7)))
        << "an open prompt is marked in memory only";
    const auto start = std::chrono::steady_clock::now();
    CancelAll(engine);
    ASSERT_TRUE(SpinUntil([&] { return t->Wait(0) == ui::WAIT_OBJECT_0; }, 5));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(6, job.result.load());
    EXPECT_FALSE(engine.IsRetryPromptOpen());
    EXPECT_EQ(0, ui::OpenCalls());
    // While the cancel-all holds, an exchange gives up without asking anyone.
    EXPECT_EQ(6, OnWorker(getSysName));
    ResumeAfterCancelAll(engine);
    EXPECT_FALSE(engine.IsStopped());
    ui::UseProduct();
}

// Two workers load and send while a third reads the model. The printer answers
// each request after a delay, so an exchange that started before the previous
// one had its answer would show in psim's log as a request inside that delay.
TEST(Threads, ExchangesNeverOverlap)
{
    App();
    static constexpr int kDelay = 400;  // ms of system time
    Psim psim(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL5") p["faults"] = QJsonObject{{"delay_ms", kDelay}};
    }));
    ui::UseScript({});
    ui::ClearRecord();
    SnmpEngine engine;
    engine.SetTarget(MakeConsoleTarget(kFamilyIp, "127.0.0.15", "", "QL5"));
    CPrinterSettings ps(engine);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            ps.GetStatusCode();
            ps.GetItem(8).GetChoiceLabel(2);
            ps.GetValueText(1, 2);
            ps.AnyChanged();
        }
    });
    Job load, send;
    load.work = [&] {
        ps.LoadAll();
        ps.Refresh(0);
        return 0;
    };
    send.work = [&] {
        // Sends once item 3 is known writable, while the other worker is still loading.
        auto writable = [&] {
            std::lock_guard<std::recursive_mutex> g(ps.ModelMutex());
            return ps.GetItem(3).writable != 0;
        };
        if (!quorvel::testing::PollUntil(writable)) return -1;
        int r = 0;
        for (int k = 0; k < 3; ++k) {
            ps.GetItem(3).SetUpdateInteger(ps.GetItem(3).GetInteger(0) + 1);
            r |= ps.SendChanged();
        }
        return r;
    };
    auto a = Start(load), b = Start(send);
    EXPECT_TRUE(SpinUntil([&] { return a->Wait(0) == ui::WAIT_OBJECT_0 && b->Wait(0) == ui::WAIT_OBJECT_0; }, 120));
    stop = true;
    reader.join();
    EXPECT_EQ(0, send.result.load());
    EXPECT_FALSE(ps.AnyChanged());
    for (const auto& b : Boxes()) ADD_FAILURE() << "a box came up: " << b.text.toStdString();

    auto q = Requests(psim, "QL5");
    ASSERT_GE(q.size(), 20u);
    int sets = 0;
    const double gap = kDelay * quorvel::clock::Scale() * 0.8;
    // A loaded machine may let a try time out, and its resend carries the same id;
    // a new request must still come no sooner than the delay after its predecessor first arrived.
    size_t first = 0;
    for (size_t i = 1; i < q.size(); ++i) {
        const int id = q[i].value("request_id").toInt(), previous = q[i - 1].value("request_id").toInt();
        if (id == previous) continue;
        EXPECT_GE(q[i].value("time_ms").toDouble() - q[first].value("time_ms").toDouble(), gap)
            << "request " << i << " (" << q[i].value("pdu").toString().toStdString() << " id " << id << " port "
            << q[i].value("port").toInt() << ") came while request " << first << " (id " << previous << " port "
            << q[first].value("port").toInt() << ") waited for its answer";
        EXPECT_GT(id, previous);
        first = i;
        sets += q[i].value("pdu").toString() == "set";
    }
    EXPECT_GE(sets, 3);
    ui::UseProduct();
}

}  // namespace
