// The main window against psim: profiles, waits, the list's icons and rows, the boxes shown and
// a scripted configure sheet, for the refresh and configure tests.
#pragma once

#include "quorvel/admin/testing/frame.h"

#include "quorvel/admin/app/frame/configure_command.h"
#include "quorvel/testing/psim.h"
#include "quorvel/ui/services.h"

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quorvel::admin::frametest {

// Builds the JSON profile psim is started with, and reads back what the window made of its
// answers. Device strings go through Profile into psim; once WaitIdle reports the list idle, Icons
// and RowOf read the rows. Message boxes come from the ui record, and a runner set by the test
// answers for the configure sheet. PsimFrameTest resets the record and the runner around each
// test.
inline constexpr const char* kNodeNameOid = "1.3.6.1.4.1.1240.2.3.4.1.1.0";

inline std::string Device(const std::string& ip, const std::string& name, const std::string& extra = "")
{
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:80:77:00:00:%02x", std::stoi(ip.substr(ip.rfind('.') + 1)));
    // Nothing is escaped, and extra has to bring its own leading comma.
    return R"({"name": ")" + name + R"(", "family": "ip", "ip": ")" + ip + R"(", "mac": ")" + mac +
           R"(", "password": "demo", "services": 0)" + extra + "}";
}

inline std::string Profile(const std::vector<std::string>& devices)
{
    std::string s = R"({"devices": [)";
    for (std::size_t i = 0; i < devices.size(); ++i) s += (i ? "," : "") + devices[i];
    return s + "]}";
}

inline bool WaitIdle(DeviceList& list)
{
    // False means the list was still busy after 60 seconds, so callers assert on it.
    return quorvel::testing::SpinUntil([&] { return !list.IsBusy(); }, std::chrono::seconds(60));
}

inline std::map<std::string, int> Icons(app::TelvarView& view)
{
    std::map<std::string, int> out;
    QAbstractItemModel* m = view.model();
    // Keyed by address, so the sort order does not matter; for a repeated address the later row
    // wins.
    for (int r = 0; r < m->rowCount(); ++r)
        out[m->index(r, 1).data().toString().toStdString()] = m->index(r, 0).data(ui::kIconPositionRole).toInt();
    return out;
}

inline int RowOf(app::TelvarView& view, const std::string& address)
{
    QAbstractItemModel* m = view.model();
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 1).data().toString().toStdString() == address) return r;
    return -1;
}

inline std::vector<std::string> Boxes()
{
    std::vector<std::string> out;
    for (const ui::RecordEntry& e : ui::Record())
        if (e.kind == "messagebox") out.push_back(e.text.toStdString());
    return out;
}

// In place of the sheet: the test's change, then OK.
inline void UseSheet(std::function<void(PrintServer&)> change)
{
    // The change is captured by value because the runner is called after this function has
    // returned.
    app::SetConfigureSheetRunner([change](QWidget*, const std::string&, TftpAddress&, PrintServer& server) {
        change(server);
        return int(ui::IDOK);
    });
}

// In place of the sheet: an answer and no change.
inline void UseSheetAnswer(int answer)
{
    app::SetConfigureSheetRunner([answer](QWidget*, const std::string&, TftpAddress&, PrintServer&) { return answer; });
}

class PsimFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ui::UseScript({});
        ui::ClearRecord();
    }
    void TearDown() override
    {
        // An empty runner drops the test's sheet, whose captures may refer to locals already gone.
        app::SetConfigureSheetRunner({});
        ui::UseProduct();
    }
};

}  // namespace quorvel::admin::frametest
