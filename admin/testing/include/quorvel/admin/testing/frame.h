// Shared by the administration program's main-window tests (admin/app/frame's and
// those that start from its list): a machine root of the test's own (set before the
// settings are first read), one offscreen application, records, a main window over
// them. Header only: its users link quorvel::admin_app_frame.
#pragma once

#include "quorvel/admin/app/frame/main_frame.h"
#include "quorvel/admin/app/frame/network_view.h"
#include "quorvel/admin/app/frame/telvar_view.h"
#include "quorvel/admin/model/device_list.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/testing/loop.h"
#include "quorvel/testing/tempdir.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::admin::frametest {

using namespace quorvel;
using namespace quorvel::admin;

// The machine root lives as long as the test program: the settings are read once.
inline const quorvel::testing::TempDir& Root()
{
    static quorvel::testing::TempDir* root = [] {
        auto* dir = new quorvel::testing::TempDir("admin-frame");
        // Drive C, the current directory the settings' network lists are saved in, as on a machine.
        std::filesystem::create_directories(dir->Path() / "c");
        setenv("QUORVEL_ROOT", dir->Text().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir->Text().c_str(), 1);
        return dir;
    }();
    return *root;
}

// The application with the machine root and the program's options loaded.
inline QApplication& App()
{
    Root();
    QApplication& app = quorvel::testing::Application<QApplication>("admin_frame_test");
    GlobalOptions().LoadAll();
    return app;
}

// A device record as a search would make it.
inline TftpAddress Record(const std::string& address, const std::string& name, int family = kFamilyIp,
                          const std::string& mac = "00:80:77:00:00:01", int hardware = 16)
{
    TftpAddress r(address, family, mac, SortableAddress(family, address), name, hardware, "", "", "", "", "", "", false,
                  false, 0, 0);
    r.nodeName = name;
    return r;
}

// The first column of the list's rows, in order.
inline std::vector<std::string> Names(app::TelvarView& view)
{
    std::vector<std::string> out;
    QAbstractItemModel* m = view.model();
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->index(r, 0).data().toString().toStdString());
    return out;
}

// One column of the list's rows, in order.
inline std::vector<std::string> Column(app::TelvarView& view, int column)
{
    std::vector<std::string> out;
    QAbstractItemModel* m = view.model();
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->index(r, column).data().toString().toStdString());
    return out;
}

// A main window over a document the test fills, the IP list shown; marked
// refreshed (so that nothing goes to the network), or refreshing at once.
// The IP list unless the test names another family.
class Frame {
public:
    explicit Frame(const std::vector<TftpAddress>& records, bool refreshed = true, int family = kFamilyIp)
    {
        App();
        for (const TftpAddress& r : records) doc.Devices().AddCopy(r);
        if (refreshed) {
            doc.RefreshedFamilies().insert(kFamilyIp);
            doc.RefreshedFamilies().insert(kFamilyIpx);
        }
        Options copy(true);
        copy.NetworkProtocol.Set(family);
        copy.UseAutoRefresh.Set(false);
        copy.Apply();
        frame = std::make_unique<app::CMainFrame>(doc);
        frame->OnInitialUpdate();
    }
    app::TelvarView& View() { return *frame->GetListView(); }
    DeviceList& List() { return frame->GetListView()->List(); }

    TelvarDoc doc;
    std::unique_ptr<app::CMainFrame> frame;
};

}  // namespace quorvel::admin::frametest
