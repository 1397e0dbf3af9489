// The main window against psim: the refresh through the list (icons, a silent server, the
// poll's budget, a record deleted meanwhile).
#include "psim_frame.h"

#include "quorvel/admin/model/command_ids.h"

using namespace quorvel::admin::frametest;

// Runs the device list's refresh against psim on loopback addresses and checks the rows, log and
// document it leaves. Psim has to be ready before the Frame is made, because the refresh is
// already running when the constructor returns. Each test waits for the list to go idle before
// going on to a command or a periodic poll.
class AdminAppRefresh : public PsimFrameTest {};

TEST_F(AdminAppRefresh, RefreshIconsSilentServerAndTheCommandRoadGivesUp)
{
    quorvel::testing::Psim psim(
        Profile({Device("127.0.0.2", "FULL"), Device("127.0.0.3", "OLDER", R"(, "mib_version": "1.1")"),
                 Device("127.0.0.4", "QUIET", R"(, "faults": {"silent": true})")}));
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Frame f({Record("127.0.0.2", ""), Record("127.0.0.3", ""), Record("127.0.0.4", "")}, false);
    ASSERT_TRUE(f.List().IsBusy());
    ASSERT_TRUE(WaitIdle(f.List()));
    // The server with the older mib_version ends with the same icon as the full one; only the
    // silent one differs.
    EXPECT_EQ(Icons(f.View()), (std::map<std::string, int>{{"127.0.0.2", 17}, {"127.0.0.3", 17}, {"127.0.0.4", 3}}));
    const std::string log = f.List().GetLog().GetText();
    std::size_t n = 0;
    // Counts each occurrence, since the silent server must be logged exactly once.
    for (std::size_t at = log.find(" : no response."); at != std::string::npos;
         at = log.find(" : no response.", at + 1))
        ++n;
    EXPECT_EQ(n, 1u) << log;

    // The silent server's record: the command road says it cannot reach it, and sends nothing.
    const int sets = psim.CountLines("\"pdu\":\"set\"");
    f.View().SelectItems({RowOf(f.View(), "127.0.0.4")}, RowOf(f.View(), "127.0.0.4"));
    f.frame->SendMessage(ui::WM_COMMAND, cmd::kConfigure, 0);
    // The record was last cleared in SetUp, so this also shows that the refresh itself raised no
    // box.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Sorry. Cannot communicate with Print Server."}));
    EXPECT_EQ(psim.CountLines("\"pdu\":\"set\""), sets);
}

TEST_F(AdminAppRefresh, PeriodicPollStaysWithinItsBudgetAndDeletedRecordsStayDeleted)
{
    std::vector<std::string> devices;
    std::vector<TftpAddress> records;
    // Twelve servers, 2 to 13; the removal below leaves 11.
    for (int i = 2; i < 14; ++i) {
        const std::string ip = "127.0.0." + std::to_string(i);
        devices.push_back(Device(ip, "S" + std::to_string(i)));
        records.push_back(Record(ip, ""));
    }
    quorvel::testing::Psim psim(Profile(devices));
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    Options copy(true);
    copy.AutoRefreshInterval.Set(60);
    copy.Apply();
    Frame f(records, false);
    // A record deleted while the full refresh runs does not come back with its copy.
    f.doc.Devices().RemoveDevice("127.0.0.5");
    f.frame->UpdateAllViews();
    ASSERT_TRUE(WaitIdle(f.List()));
    EXPECT_EQ(RowOf(f.View(), "127.0.0.5"), -1);
    EXPECT_EQ(f.doc.Devices().CountFamily(kFamilyIp), 11);

    f.List().StartRefresh(DeviceList::kPeriodic);
    // Integer division: 11 / 60 is 0, so the budget is 5. It would reach 6 at 60 records.
    EXPECT_EQ(f.List().SendBudget(), 11 / 60 + 5);
    // Sampled here and again while spinning, so the highest value seen is kept.
    int most = f.List().LastPollSent();
    ASSERT_TRUE(quorvel::testing::SpinUntil([&] { return !f.List().IsBusy(); }, std::chrono::seconds(60),
                                            [&] { most = std::max(most, f.List().LastPollSent()); }));
    EXPECT_LE(most, 5);
    // Keeps a poll that sent nothing from passing the upper limit.
    EXPECT_GT(most, 0);
}
