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
