// The pull tests' fixture: psim's devices and TFTP server, the main window whose
// list carries the pull's timers, the command driven through its dialogs, and
// the results it shows.
#pragma once

#include "fw_fixture.h"

#include "quorvel/admin/app/firmware/firmware_pull.h"
#include "quorvel/admin/app/frame/main_frame.h"
#include "quorvel/admin/app/frame/telvar_view.h"
#include "quorvel/admin/model/telvar_doc.h"
#include "quorvel/testing/psim.h"

#include <QJsonArray>
#include <QLabel>
#include <QRadioButton>
#include <QTextEdit>

namespace fwtest {

using quorvel::testing::Press;
using quorvel::testing::Psim;
using quorvel::testing::SetText;
using quorvel::testing::SpinUntil;

inline std::string IpDevice(const std::string& ip, const std::string& extra = {})
{
    return "{\"ip\": \"" + ip + "\", \"family\": \"ip\", \"password\": \"pw\"" + extra + "}";
}

class FwPull : public FwTest {
protected:
    void SetUp() override
    {
        FwTest::SetUp();
        image_ = BinImage(1536, "H=401");
    }
    // The main window over these records, on this family's list, the pull wired as the program does.
    void OpenFrame(const std::vector<TftpAddress>& records, int family)
    {
        for (const TftpAddress& r : records) doc_.Devices().AddCopy(r);
        doc_.RefreshedFamilies().insert(kFamilyIp);
        doc_.RefreshedFamilies().insert(kFamilyIpx);
        Options copy(true);
        copy.NetworkProtocol.Set(family);
        copy.UseAutoRefresh.Set(false);
        copy.Apply();
        frame_ = std::make_unique<CMainFrame>(doc_);
        frame_->OnInitialUpdate();
        pull_ = std::make_unique<FirmwarePull>(*frame_->GetListView(), frame_.get());
        frame_->GetListView()->extraTimers = [this](int id) { pull_->OnTimer(id); };
    }
    void TearDown() override
    {
        pull_.reset();
        frame_.reset();
        FwTest::TearDown();
    }
    // The method dialog, then the pull's own: password "pw", the server or host, the file.
    void Choose(int method, const QString& where, const QString& file)
    {
        method_ = std::make_unique<ScopedModal>("181", [method](QWidget* d) {
            auto* r = ui::FindControlAs<QRadioButton>(d, DownloadMethod::kPut + method);
            ASSERT_NE(r, nullptr);
            r->setChecked(true);
            Press(d, ui::IDOK);
        });
        const QString name = method == FirmwarePull::kTftpGet ? QStringLiteral("182") : QStringLiteral("183");
        dialog_ = std::make_unique<ScopedModal>(name, [this, method, where, file](QWidget* d) {
            Shot(d, method == FirmwarePull::kTftpGet ? "LoadTftpGet" : "LoadNetwareGet");
            focus_ = ui::ControlId(d->focusWidget());
            SetText(d, LoadPullDialog::kPassword, "pw");
            SetText(d, method == FirmwarePull::kTftpGet ? LoadPullDialog::kServer : LoadPullDialog::kHost, where);
            SetText(d, LoadPullDialog::kFile, file);
            Press(d, ui::IDOK);
        });
        results_ = std::make_unique<ScopedModal>("189", [this](QWidget* d) {
            summary_ = ui::FindControlAs<QLabel>(d, LogDisplay::kSummary)->text().toStdString();
            lines_ = ui::FindControlAs<QTextEdit>(d, LogDisplay::kLines)->toPlainText().toStdString();
            readOnly_ = ui::FindControlAs<QTextEdit>(d, LogDisplay::kLines)->isReadOnly();
            runningWhenShown_ = pull_->Running();
            Shot(d, "LogDisplay-pull-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
            ++shown_;
            Press(d, ui::IDOK);
        });
    }
    int Run(const std::vector<TftpAddress>& records, int family)
    {
        return RunFirmwareDownload(records, family, frame_.get(), pull_.get());
    }
    // Until the results were shown and the run is over.
    bool WaitShown(int count = 1)
    {
        return SpinUntil([&] { return shown_ >= count && !pull_->Running(); }, std::chrono::seconds(60));
    }
    // psim's SET requests from the program, in order, to one device: their bindings' OIDs and types.
    static std::vector<std::string> Sets(const Psim& psim, const std::string& device)
    {
        std::vector<std::string> out;
        for (const QJsonObject& e : psim.JsonEvents()) {
            if (e.value("pdu").toString() != "set" || e.value("device").toString().toStdString() != device) continue;
            std::string s;
            for (const QJsonValue& b : e.value("bindings").toArray())
                s += (s.empty() ? "" : " ") + b.toObject().value("oid").toString().toStdString() + ":" +
                     b.toObject().value("type").toString().toStdString();
            out.push_back(s);
        }
        return out;
    }

    TelvarDoc doc_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<FirmwarePull> pull_;
    std::string image_;
    std::string summary_, lines_;
    bool readOnly_ = false;
    bool runningWhenShown_ = true;
    int shown_ = 0;
    int focus_ = 0;
    std::unique_ptr<ScopedModal> method_, dialog_, results_;
};

}  // namespace fwtest
