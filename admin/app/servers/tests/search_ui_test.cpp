// The "Searching for Print Servers" window over a real search against psim.

#include "ui_fixture.h"

#include "quorvel/admin/app/servers/servers_dialogs.h"
#include "quorvel/admin/model/options.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProgressBar>

using namespace quorvel;
using namespace quorvel::admin;
using app::SearchingDialog;
using uitest::Press;
using uitest::Pump;
using uitest::Text;

namespace {

// Runs the search window against simulated print servers and checks its counts, the ways it ends
// and what it leaves in the document. The options are global and have to be set before the dialog
// runs; its ticks then broadcast and refresh the counters until the timeout or a close. The tests
// compare three views of one search: the controls, the document and the simulator's own events. A
// start that fails is checked without the simulator.
std::string Dev(const std::string& ip, const std::string& mac)
{
    return "{\"ip\": \"" + ip + "\", \"family\": \"ip\", \"mac\": \"" + mac + "\"}";
}

const std::string kProfile = "{\"devices\": [" + Dev("127.0.0.2", "00:80:77:00:00:02") + "," +
                             Dev("127.0.0.3", "00:40:17:00:00:03") + "," + Dev("192.0.0.192", "00:80:77:01:02:03") +
                             "]}";

// The count comes from the simulator's events and may trail what the dialog has sent, so a test
// waits for it with Pump.
int Broadcasts(const uitest::Psim& psim)
{
    return psim.Count([](const QJsonObject& e) { return e.value("event").toString() == "broadcast"; });
}

QString Status(QWidget* dialog)
{
    // A missing control gives an empty text, which fails the comparison instead of crashing the
    // test.
    auto* status = ui::FindControlAs<QPlainTextEdit>(dialog, 1016);
    return status ? status->toPlainText() : QString();
}

class SearchUi : public ::testing::Test {
protected:
    void SetUp() override
    {
        uitest::App();
        ui::UseScript({});
        ui::ClearRecord();
        // These options outlive a test: the Timeout of 100 set further down would otherwise carry
        // over into the next one.
        Options& o = GlobalOptions();
        o.NetworkProtocol.Set(kFamilyIp);
        o.IpList.Clear();
        o.IpList.Insert("255.255.255.255", true, 0);
        o.RepeatBroadcast.Set(true);
        o.Timeout.Set(4);
    }
};

}  // namespace

TEST_F(SearchUi, RunsItsTimeAndShowsTheCounts)
{
    uitest::Psim psim(kProfile);
    ASSERT_TRUE(psim.Ready());
    TelvarDoc doc;
    SearchingDialog dialog(nullptr, kFamilyIp, doc);
    EXPECT_EQ(dialog.Run(), ui::IDOK);
    // With Timeout at 4 the opening broadcast and those of ticks 1, 2 and 3 make the 4 expected
    // below; tick 4 only ends the run.
    EXPECT_EQ(dialog.Logic().GetTicks(), 4);
    EXPECT_EQ(dialog.windowTitle(), "Searching for Print Servers");
    EXPECT_EQ(Status(&dialog), "Searching network for 4 seconds.");
    // The last tick ends the dialog and leaves what the third one showed.
    auto* bar = ui::FindControlAs<QProgressBar>(&dialog, 1001);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 4);
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(Text(&dialog, 1002), "2");
    EXPECT_EQ(Text(&dialog, 1003), "1");
    EXPECT_EQ(doc.Devices().Size(), 2u);
    EXPECT_NE(doc.Devices().Find("127.0.0.3"), nullptr);
    EXPECT_EQ(doc.Unconfigured().count("00:80:77:01:02:03"), 1u);
    // The first broadcast and one on each tick before the last.
    EXPECT_TRUE(Pump([&] { return Broadcasts(psim) >= 4; }, 5000));
    // The timer died with the dialog: no more ticks and no more broadcasts.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    // The condition is just a clock, so the event loop keeps turning for 600 ms. A plain sleep
    // would deliver no timer events and would miss a timer that still ran.
    Pump([&] { return std::chrono::steady_clock::now() > end; });
    EXPECT_EQ(dialog.Logic().GetTicks(), 4);
    // The wait above accepts 4 or more; the exact count after the quiet time rules out a fifth.
    EXPECT_EQ(Broadcasts(psim), 4);
    EXPECT_TRUE(uitest::Messages().empty());
}

TEST_F(SearchUi, StopIsOkAnyOtherCloseCancels)
{
    uitest::Psim psim(kProfile);
    ASSERT_TRUE(psim.Ready());
    // 100 ticks put the timeout far behind the close, so the result comes from the close and not
    // from the run's own end.
    GlobalOptions().Timeout.Set(100);
    struct Case {
        const char* name;
        std::function<void(SearchingDialog&)> close;
        int result;
    } cases[] = {
        {"Stop Searching", [](SearchingDialog& d) { Press(&d, 1); }, ui::IDOK},
        {"close box", [](SearchingDialog& d) { d.close(); }, ui::IDCANCEL},
        {"Escape",
         [](SearchingDialog& d) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&d, &key);
         },
         ui::IDCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TelvarDoc doc;
        SearchingDialog dialog(nullptr, kFamilyIp, doc);
        // Once a tick has shown both servers, close the way the case says.
        auto* watch = new QTimer(&dialog);
        QObject::connect(watch, &QTimer::timeout, &dialog, [&] {
            if (Text(&dialog, 1002) == "2" && Text(&dialog, 1003) == "1") {
                // Stopped before the close, so that a further timeout cannot close the dialog a
                // second time.
                watch->stop();
                c.close(dialog);
            }
        });
        watch->start(5);
        EXPECT_EQ(dialog.Run(), c.result);
        EXPECT_LT(dialog.Logic().GetTicks(), 100);
        // What was found stays in the map either way.
        EXPECT_EQ(doc.Devices().Size(), 2u);
        EXPECT_EQ(doc.Unconfigured().size(), 1u);
        // Taken while the dialog object still lives: an unchanged count 400 ms later shows that
        // closing stopped the timer, not destruction.
        const int ticks = dialog.Logic().GetTicks();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        Pump([&] { return std::chrono::steady_clock::now() > end; });
        EXPECT_EQ(dialog.Logic().GetTicks(), ticks);
    }
}

TEST_F(SearchUi, AFailedStartWaitsForTheUser)
{
    TelvarDoc doc;
    SearchingDialog dialog(nullptr, 9, doc);
    // Shown without a modal loop, so the test keeps control while the window stays open with its
    // error.
    dialog.EnsureCreated();
    dialog.show();
    EXPECT_EQ(Status(&dialog),
              "Please try another filter. Could not start search: This host cannot use this protocol.");
    // No timer: a second and more of the clock passes without a tick.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    Pump([&] { return std::chrono::steady_clock::now() > end; });
    EXPECT_EQ(dialog.Logic().GetTicks(), 0);
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
    EXPECT_EQ(dialog.result(), ui::IDCANCEL);
    EXPECT_FALSE(dialog.isVisible());
}
