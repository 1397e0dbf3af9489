// The firmware tests: a machine root of their own, scripted boxes, firmware
// images written into a temporary folder, and records as the device list copies them.
#pragma once

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/app/firmware/firmware.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/testing/loop.h"
#include "quorvel/testing/modal.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/ui/services.h"

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fwtest {

namespace fs = std::filesystem;
namespace ui = quorvel::ui;
using namespace quorvel::admin;
using namespace quorvel::admin::app;

inline QApplication& App() { return quorvel::testing::Application<QApplication>("admin_app_fw"); }

inline const std::string kPjl = "\x1b%-12345X@PJL ENTER LANGUAGE=PCL\r\n";

// A ".bin" image of `length` bytes whose hardware mark at 512 is `mark` ("H=401").
inline std::string BinImage(std::size_t length, const std::string& mark)
{
    std::string b(length, '\0');
    for (std::size_t i = 0; i < length; ++i) b[i] = char((i * 31 + i / 512) & 0xFF);
    if (length >= 640) {
        std::string h = "FW " + mark;
        h.resize(128, '\0');
        b.replace(512, 128, h);
    }
    return b;
}

inline std::string BlfImage(const std::string& header, std::size_t length = 2048)
{
    std::string b(length, 'z');
    std::string h = header;
    h.resize(128, '\0');
    b.replace(0, 128, h);
    return b;
}

inline TftpAddress Record(const std::string& ip, int hardwareType, const std::string& printerType = {}, int family = 2)
{
    TftpAddress r(ip, family, "00:80:77:00:00:01", ip, "PS-" + ip.substr(ip.rfind('.') + 1), hardwareType, "", "", "",
                  "", "", "", false, true, 1, 3);
    r.printerType = printerType;
    return r;
}

inline std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Once the named dialog is up, runs the step; one that never came leaves no step behind.
class ScopedModal {
public:
    ScopedModal(const QString& name, std::function<void(QWidget*)> step)
        : poll_(quorvel::testing::WhenModal(name, std::move(step)))
    {}
    ~ScopedModal() { delete poll_.data(); }
    ScopedModal(const ScopedModal&) = delete;
    ScopedModal& operator=(const ScopedModal&) = delete;

private:
    QPointer<QTimer> poll_;
};

// The boxes shown, in order.
inline std::vector<std::string> Boxes()
{
    std::vector<std::string> out;
    for (const auto& e : ui::Record())
        if (e.kind == QStringLiteral("messagebox")) out.push_back(e.text.toStdString());
    return out;
}

// A shot of a window into the test's output folder, to look at.
inline void Shot(QWidget* w, const std::string& name)
{
    const char* dir = std::getenv("QUORVEL_SHOTS");
    const fs::path folder = dir ? fs::path(dir) : fs::current_path() / "shots";
    fs::create_directories(folder);
    w->grab().save(QString::fromStdString((folder / (name + ".png")).string()));
}

class FwTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() /
                ("fw." + std::to_string(getpid()) + "." + info->test_suite_name() + "." + info->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "files");
        // Drive C, the current directory the settings' network lists are saved in, as on a machine.
        fs::create_directories(root_ / "c");
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
        GlobalOptions() = Options();
        ui::UseScript({});
        ui::ClearRecord();
    }
    void TearDown() override
    {
        GlobalOptions() = Options();
        fs::remove_all(root_);
    }
    fs::path Write(const std::string& name, const std::string& bytes)
    {
        const fs::path p = root_ / "files" / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    fs::path root_;
};

}  // namespace fwtest
