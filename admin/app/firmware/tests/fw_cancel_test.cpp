// Cancel during a push: the question, Continue going on, Stop ending the transfer.

#include "fw_push_fixture.h"

#include "quorvel/testing/loop.h"

using namespace fwtest;

TEST_F(FwPush, CancelAsksAndOnlyStopCloses)
{
    // 40 full blocks, each ACK 100 ms late: several seconds in flight.
    image_ = BinImage(40 * 512 + 100, "H=401");
    path_ = QString::fromStdString(Write("big.bin", image_).string());
    Psim psim("{\"devices\": [" + Device("127.0.0.2", "{\"ack_delay_ms\": 1000}") + "]}");
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Choose();
    auto data = [&] {
        return psim.Count([](const QJsonObject& o) { return o.value("op").toString() == QStringLiteral("data"); });
    };
    auto lastBlock = [](QWidget* d) {
        auto* list = ui::FindControlAs<QTreeWidget>(d, LoadProgress::kList);
        return list && list->topLevelItemCount() ? list->topLevelItem(0)->text(3).toInt() : -1;
    };
    enum { kWaiting, kContinued, kStopped } stage = kWaiting;
    std::vector<QString> questions;
    int blockAtContinue = 0;
    bool openAfterContinue = false;
    std::unique_ptr<ScopedModal> confirm;
    const WhileOpen watch([&](QWidget* d) {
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
    EXPECT_EQ(RunFirmwareDownload({Record("127.0.0.2", 0x401)}, 2), ui::IDCANCEL);
    EXPECT_EQ(stage, kStopped);
    EXPECT_TRUE(openAfterContinue);
    EXPECT_EQ(questions, (std::vector<QString>{"Really Cancel?", "Really Cancel?"}));
    // The socket is gone: the late ACKs that still come get no DATA back.
    const int atStop = data();
    quorvel::testing::SpinUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(data(), atStop);
    EXPECT_LT(atStop, 41);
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
