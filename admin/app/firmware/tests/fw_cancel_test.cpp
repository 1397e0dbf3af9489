// Cancel during a push: the question, Continue going on, Stop ending the transfer.

#include "fw_push_fixture.h"

#include "quorvel/testing/loop.h"

#include <algorithm>

using namespace fwtest;

TEST_F(FwPush, CancelAsksAndOnlyStopCloses)
{
    // 40 full blocks, each ACK 100 ms late: several seconds in flight.
    image_ = BinImage(40 * 512 + 100, "H=401");
    path_ = QString::fromStdString(Write("big.bin", image_).string());
    Psim psim("{\"devices\": [" + Device("127.0.0.2", "{\"ack_delay_ms\": 1000}") + "]}");
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Choose();
    auto lastBlock = [](QWidget* d) {
        auto* list = ui::FindControlAs<QTreeWidget>(d, LoadProgress::kList);
        return list && list->topLevelItemCount() ? list->topLevelItem(0)->text(3).toInt() : -1;
    };
    enum { kWaiting, kContinued, kStopped } stage = kWaiting;
    std::vector<QString> questions;
    int blockAtContinue = 0;
    bool openAfterContinue = false;
    QPointer<QWidget> progress;
    std::unique_ptr<ScopedModal> confirm;
    const WhileOpen watch([&](QWidget* d) {
        progress = d;
        if (stage == kWaiting && lastBlock(d) >= 2) {
            Shot(d, "LoadProgress-midway");
            confirm = std::make_unique<ScopedModal>("204", [&](QWidget* c) {
                questions.push_back(c->windowTitle());
                Shot(c, "LoadCancelConfirm");
                Press(c, ui::IDOK);
            });
            blockAtContinue = lastBlock(d);
            stage = kContinued;
            Press(d, ui::IDCANCEL);
            openAfterContinue = d->isVisible();
            return false;
        }
        if (stage == kContinued && lastBlock(d) >= blockAtContinue + 3) {
            confirm = std::make_unique<ScopedModal>("204", [&](QWidget* c) {
                questions.push_back(c->windowTitle());
                Press(c, LoadProgress::kStopDownloading);
            });
            stage = kStopped;
            Press(d, ui::IDCANCEL);
            return true;
        }
        return false;
    });
    // The results window comes after the stop, while the progress dialog still lives: what its
    // engine holds then is what it had acknowledged when it stopped. The window stays up until the
    // device has given the transfer up (or, were the push still going on, stored the file), so every
    // late ACK reaches the client while it could still answer one.
    auto op = [&](const char* name) {
        return psim.Count([name](const QJsonObject& o) { return o.value("op").toString() == QLatin1String(name); });
    };
    int ackedAtStop = -1;
    bool transferEnded = false;
    results_ = std::make_unique<ScopedModal>("189", [&](QWidget* d) {
        if (auto* p = dynamic_cast<LoadProgress*>(progress.data()))
            ackedAtStop = p->Engine().Entries().at("127.0.0.2")->lastBlock;
        transferEnded =
            quorvel::testing::SpinUntil([&] { return op("abandoned") + op("stored") > 0; }, std::chrono::seconds(60));
        Press(d, ui::IDOK);
    });
    EXPECT_EQ(RunFirmwareDownload({Record("127.0.0.2", 0x401)}, 2), ui::IDCANCEL);
    EXPECT_EQ(stage, kStopped);
    EXPECT_TRUE(openAfterContinue);
    EXPECT_EQ(questions, (std::vector<QString>{"Really Cancel?", "Really Cancel?"}));
    ASSERT_TRUE(transferEnded);
    ASSERT_GE(ackedAtStop, blockAtContinue + 3);
    // The client sends block n+1 only once block n is acknowledged, so the device heard nothing past
    // the block in flight at the stop; the late ACKs got no DATA back, and it gave the transfer up.
    int highest = -1;
    for (const QJsonObject& e : psim.JsonEvents())
        if (e.value("op").toString() == QStringLiteral("data")) highest = std::max(highest, e.value("block").toInt());
    EXPECT_GE(highest, ackedAtStop);
    EXPECT_LE(highest, ackedAtStop + 1);
    EXPECT_EQ(op("abandoned"), 1);
    EXPECT_EQ(op("stored"), 0);
    EXPECT_FALSE(fs::exists(psim.Store() / "127.0.0.2.bin"));
}

namespace {

// The progress dialog whose first tick opens the engine's fatal box, as a socket error would.
class BoxOnFirstTick : public LoadProgress {
public:
    using LoadProgress::LoadProgress;
    int ticks = 0;
    int ticksWhileBoxOpen = -1;

protected:
    void OnTimer(ui::UINT_PTR id) override
    {
        if (id != kTimer) return;
        ++ticks;
        LoadProgress::OnTimer(id);
        if (ticks == 1) ui::AfxMessageBox(QStringLiteral("Fatal communications error during TFTP transfer."));
        if (ticks == 3) EndDialog(ui::IDCANCEL);
    }
};

}  // namespace

// A product box inside a tick holds the dialog's timer: no tick runs under it, the ticks go on once it closed.
TEST_F(FwTest, ProgressTicksOnceUnderTheEnginesBox)
{
    ui::UseProduct();
    TftpFile file;
    int kind = 0;
    ASSERT_EQ(file.Load(Write("fw.bin", BinImage(1536, "H=401")), "", 0x401, &kind), 1);
    Log log;
    // Nobody answers at this address: the engine stays busy sending its request.
    const std::vector<TftpAddress> records{Record("127.0.0.77", 0x401)};
    BoxOnFirstTick progress(&log, &file, "pw", records);
    // Holds the box open over several of the dialog's periods (100 ms here), then closes it.
    int periods = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || box == &progress || !ui::InModalBox()) return;
        if (++periods < 5) return;
        progress.ticksWhileBoxOpen = progress.ticks;
        box->reject();
    });
    watch.start(100);
    EXPECT_EQ(progress.Run(), ui::IDCANCEL);
    ui::UseScript({});
    EXPECT_EQ(progress.ticksWhileBoxOpen, 1);
    EXPECT_EQ(progress.ticks, 3);
}
