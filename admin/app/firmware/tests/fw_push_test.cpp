// The push end to end: the command's dialogs over psim's TFTP servers on
// loopback, the progress rows and bars, Cancel's question, and the run's log.

#include "fw_fixture.h"

#include "quorvel/testing/psim.h"

#include <QProgressBar>
#include <QTextEdit>
#include <QTreeWidget>

using namespace fwtest;
using quorvel::testing::Press;
using quorvel::testing::Psim;
using quorvel::testing::SetText;

namespace {

std::string Device(const std::string& ip, const std::string& tftp = {})
{
    std::string d = "{\"ip\": \"" + ip + "\", \"family\": \"ip\", \"password\": \"pw\"";
    if (!tftp.empty()) d += ", \"tftp_faults\": " + tftp;
    return d + "}";
}

std::vector<std::string> Rows(QWidget* progress)
{
    std::vector<std::string> rows;
    if (auto* list = ui::FindControlAs<QTreeWidget>(progress, LoadProgress::kList))
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows.push_back(list->topLevelItem(i)->text(0).toStdString() + " " +
                           list->topLevelItem(i)->text(2).toStdString());
    return rows;
}

// Runs `step` each few milliseconds on the open progress dialog until it answers true.
class WhileOpen {
public:
    explicit WhileOpen(std::function<bool(QWidget*)> step)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this, step] {
            QWidget* w = QApplication::activeModalWidget();
            if (w && w->objectName() == QStringLiteral("132") && step(w)) timer_.stop();
        });
        timer_.start(5);
    }

private:
    QTimer timer_;
};

class FwPush : public FwTest {
protected:
    void SetUp() override
    {
        FwTest::SetUp();
        GlobalOptions().NetworkProtocol.Set(2);
        image_ = BinImage(1536, "H=401");
        path_ = QString::fromStdString(Write("fw.bin", image_).string());
    }
    // The command up to the progress dialog: method PUT, the file and password.
    void Choose()
    {
        method_ = std::make_unique<ScopedModal>("181", [](QWidget* d) { Press(d, ui::IDOK); });
        load_ = std::make_unique<ScopedModal>("131", [this](QWidget* d) {
            SetText(d, LoadFirmware::kPath, path_);
            SetText(d, LoadFirmware::kPassword, "pw");
            Press(d, ui::IDOK);
        });
        results_ = std::make_unique<ScopedModal>("189", [this](QWidget* d) {
            logText_ = ui::FindControlAs<QTextEdit>(d, LogDisplay::kLines)->toPlainText().toStdString();
            Shot(d, "LogDisplay");
            ++shots_;
            Press(d, ui::IDOK);
        });
    }
    std::string image_;
    QString path_;
    std::string logText_;
    int shots_ = 0;
    std::unique_ptr<ScopedModal> method_, load_, results_;
};

}  // namespace

TEST_F(FwPush, MixedHardwareStaysOpenAfterTheFailure)
{
    Psim psim("{\"devices\": [" + Device("127.0.0.2") + "," + Device("127.0.0.3") + "," + Device("127.0.0.4") + "]}");
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Choose();
    std::vector<std::string> rows;
    bool stayed = false;
    const WhileOpen watch([&](QWidget* d) {
        if (Boxes().size() < 2) return false;  // the confirmation, then 1495
        rows = Rows(d);
        stayed = d->isVisible();
        Shot(d, "LoadProgress-done");
        Press(d, ui::IDCANCEL);  // all done: no question
        return true;
    });
    const int result =
        RunFirmwareDownload({Record("127.0.0.2", 0x401), Record("127.0.0.3", 0x401), Record("127.0.0.4", 1536)}, 2);
    EXPECT_EQ(result, ui::IDCANCEL);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(rows, (std::vector<std::string>{"127.0.0.2 finished", "127.0.0.3 finished",
                                              "127.0.0.4 invalid hardware type"}));
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], LoadAdminString(1495));
    for (const char* ip : {"127.0.0.2", "127.0.0.3"})
        EXPECT_EQ(ReadAll(psim.Store() / (std::string(ip) + ".bin")), image_) << ip;
    EXPECT_FALSE(fs::exists(psim.Store() / "127.0.0.4.bin"));
    EXPECT_EQ(shots_, 1);
    EXPECT_EQ(logText_, "127.0.0.4 : wrong hardware type.\n");
    // The password is the request's name, never written down.
    EXPECT_NE(psim.Events().find("\"***\""), std::string::npos);
    EXPECT_EQ(psim.Events().find("\"pw\""), std::string::npos);
    EXPECT_EQ(GlobalOptions().TftpPutFilename.Get(), path_.toStdString());
}

TEST_F(FwPush, AllFinishedClosesWithTheNotice)
{
    Psim psim("{\"devices\": [" + Device("127.0.0.2") + "," + Device("127.0.0.3") + "]}");
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Choose();
    EXPECT_EQ(RunFirmwareDownload({Record("127.0.0.2", 0x401), Record("127.0.0.3", 0x401)}, 2), ui::IDOK);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], LoadAdminString(1504));
    EXPECT_NE(boxes[1].find("Firmware reload completed normally.\nPlease ensure"), std::string::npos);
    for (const char* ip : {"127.0.0.2", "127.0.0.3"})
        EXPECT_EQ(ReadAll(psim.Store() / (std::string(ip) + ".bin")), image_) << ip;
    EXPECT_EQ(logText_, "");
    EXPECT_EQ(shots_, 1);
}
