// The push tests' fixture: psim's devices, the command driven from the
// method dialog to the results, and the progress rows.
#pragma once

#include "fw_fixture.h"

#include "quorvel/testing/psim.h"

#include <QProgressBar>
#include <QTextEdit>
#include <QTreeWidget>

namespace fwtest {

using quorvel::testing::Press;
using quorvel::testing::Psim;
using quorvel::testing::SetText;

inline std::string Device(const std::string& ip, const std::string& tftp = {})
{
    std::string d = "{\"ip\": \"" + ip + "\", \"family\": \"ip\", \"password\": \"pw\"";
    if (!tftp.empty()) d += ", \"tftp_faults\": " + tftp;
    return d + "}";
}

inline std::vector<std::string> Rows(QWidget* progress)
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
            Shot(d, "LogDisplay-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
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

}  // namespace fwtest
