// The list's workers against psim: two sends in a row and a third dropped, the
// busy printer, Apply's order, a refused item and a refused password, quiet
// per worker, and closing while workers run.
#include "list_fixture.h"

#include "quorvel/core/clock.h"
#include "quorvel/console/app/document.h"

#include <QJsonDocument>

#include <chrono>

namespace listtest {
namespace {

// The object a write's busy test reads on this printer. The tests set it to make the printer busy
// (40) or idle (0), and look for it in the log to recognise the busy GET.
constexpr const char* kBusy = "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.4.0";
// Compared whole with the text of the box, so it has to match the program's wording letter for
// letter.
const std::string kBusyText =
    "The Printer is busy. Please wait until is has completed its current job and then try again.";

// The object name of setting item i: Item(8) ends in ".3.8.0".
std::string Item(int i) { return "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3." + std::to_string(i) + ".0"; }

// Drives the program through document hints and judges it by psim's request log and the boxes
// shown. With the timer's refresh off, the requests in the log come from the test's own steps.
struct WorkersTest : ListTest {
    void SetUp() override
    {
        ListTest::SetUp();
        // No timer-driven refresh between the steps.
        ConsoleProfile().WriteProfileInt(kProfileSection, kUseAutoRefresh, 0);
    }
    // Gives the item a pending value beside its present one, so a send has something to write. It
    // starts from the value already read, so the tests let the start-up settle before calling it.
    static void Bump(CConsoleApp& app, int item, int by = 1)
    {
        CSettingItem& it = app.Settings().GetItem(item);
        it.SetUpdateInteger(it.GetInteger(0) + by);
    }
    static void Hint(CConsoleApp& app, LPARAM hint) { app.Document().UpdateAllViews(nullptr, hint); }
};

// Checks the sender line: one write runs, one waits, and a further press is dropped without a
// message.
TEST_F(WorkersTest, SendsInTurnAndAThirdDropped)
{
    // A one second delay keeps the first send unanswered while the other two presses are made.
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL5-1") p["faults"] = QJsonObject{{"delay_ms", 1000}};
    }));
    CConsoleApp app(Words("127.0.0.21", "QL5-1", "-1"));
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(Settle(app));
    Bump(app, 8);
    Hint(app, kHintSendCurrent);
    // Item 9 may change only after the first SET has left; otherwise both items could go out in
    // one request.
    ASSERT_TRUE(SpinUntil([&] { return Sets(r, "QL5-1").size() == 1u; }));
    // While the first waits for its answer: a second with another item, a third.
    Bump(app, 9);
    Hint(app, kHintSendCurrent);
    Hint(app, kHintSendCurrent);
    // Waits for at least two, not exactly two, so a wrongly sent third shows up in the count below
    // and not as a timeout.
    ASSERT_TRUE(SpinUntil([&] { return Sets(r, "QL5-1").size() >= 2u && !app.Settings().AnyChanged(); }));
    ASSERT_TRUE(Settle(app));
    auto sets = Sets(r, "QL5-1");
    // An ASSERT, because both elements are indexed next.
    ASSERT_EQ(2u, sets.size()) << "the third press sent nothing";  // the answer comes before the first retry
    EXPECT_EQ(std::vector<std::string>{Item(8)}, Names(sets[0]));
    EXPECT_EQ(std::vector<std::string>{Item(9)}, Names(sets[1]));
    // The second's first request (its busy GET) left after the first SET's answer.
    const double delay = 1000 * quorvel::clock::Scale();
    double busyGet = 0;
    // The first send made a busy GET as well, but before its SET, so comparing the times leaves
    // that one out.
    for (const QJsonObject& q : Requests(r, "QL5-1"))
        if (q.value("time_ms").toDouble() > sets[0].value("time_ms").toDouble() &&
            Names(q) == std::vector<std::string>{kBusy}) {
            busyGet = q.value("time_ms").toDouble();
            break;
        }
    // The tenth taken off allows for timing jitter. If no busy GET was found, busyGet is still 0,
    // the difference is negative and the check fails.
    EXPECT_GE(busyGet - sets[0].value("time_ms").toDouble(), delay * 0.9);
    EXPECT_TRUE(BoxTexts().empty());
    ShotOnFailure(app.Frame(), "sends-in-turn");
}

// First a send and an Apply against a busy printer, which must write nothing, then an Apply once
// it is idle.
TEST_F(WorkersTest, BusyPrinterAndApply)
{
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL5-1") p["objects"] = QJsonObject{{kBusy, 40}};
    }));
    CConsoleApp app(Words("127.0.0.21", "QL5-1", "-1"));
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(Settle(app));
    // One answer for each of the two busy messages; the Apply that succeeds later must not need a
    // third.
    ScriptBoxes({"ok", "ok"});
    Bump(app, 8);
    Hint(app, kHintSendCurrent);
    ASSERT_TRUE(SpinUntil([&] { return BoxTexts().size() == 1u; }));
    EXPECT_EQ(kBusyText, BoxTexts()[0]);
    EXPECT_TRUE(Sets(r, "QL5-1").empty());
    EXPECT_EQ(1, app.Settings().GetItem(8).changed) << "the update value is kept";
    // Apply on the busy printer: the message, and the queue emptied.
    app.Settings().QueueItem(8);
    Hint(app, kHintSendQueued);
    ASSERT_TRUE(SpinUntil([&] { return BoxTexts().size() == 2u; }));
    EXPECT_EQ(kBusyText, BoxTexts()[1]);
    EXPECT_TRUE(app.Settings().GetQueue().empty());
    EXPECT_TRUE(Sets(r, "QL5-1").empty());
    ASSERT_TRUE(Settle(app));

    // Idle again: Apply of 45 with 8 and 50 changed.
    ASSERT_EQ("ok", r.Control(R"({"device": "127.0.0.21", "objects": {")" + std::string(kBusy) +
                              R"(": {"type": "integer", "value": 0}}})"));
    // Item 8 still holds its pending value from the refused attempts above, which is why it turns
    // up in the second SET below.
    Bump(app, 45, 3);
    Bump(app, 50, 3);
    // Only 45 is queued. It goes out first in a SET of its own, and the other changed items, 8 and
    // 50, follow together.
    app.Settings().QueueItem(45);
    Hint(app, kHintSendQueued);
    ASSERT_TRUE(SpinUntil([&] { return Sets(r, "QL5-1").size() == 2u; }));
    ASSERT_TRUE(Settle(app));
    auto sets = Sets(r, "QL5-1");
    EXPECT_EQ(std::vector<std::string>{Item(45)}, Names(sets[0]));
    EXPECT_EQ((std::vector<std::string>{Item(8), Item(50)}), Names(sets[1]));
    // The refresh after it.
    ASSERT_TRUE(SpinUntil([&] { return Requests(r, "QL5-1").back().value("pdu").toString() == "get"; }));
    // The flag is toggled, not set, so this also shows that each switch on was matched by a switch
    // off.
    EXPECT_FALSE(app.Settings().IsSending());
    EXPECT_EQ(2u, BoxTexts().size());
    ShotOnFailure(app.Frame(), "busy-and-apply");
}

// A refused item must not stop the batch after it, and a refused password must be named in the
// message.
TEST_F(WorkersTest, RefusedItemAndPassword)
{
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL5-1")
            p["faults"] = QJsonObject{{"refuse_set_oid", QString::fromStdString(Item(3))}};
    }));
    CConsoleApp app(Words("127.0.0.21", "QL5-1", "-1"));
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(Settle(app));
    // Twelve items make two SETs, of ten and of two. Item 3 is refused in the first, so all ten of
    // that batch stay changed, while 24 and 25 in the second are accepted and cleared.
    const std::vector<int> changed = {1, 2, 3, 4, 5, 8, 9, 15, 17, 23, 24, 25};
    for (int i : changed) Bump(app, i);
    ScriptBoxes({"ok"});
    const std::size_t getsBefore = Requests(r, "QL5-1").size();
    Hint(app, kHintSendCurrent);
    ASSERT_TRUE(SpinUntil([&] { return BoxTexts().size() == 1u; }));
    EXPECT_EQ("The printer did not accept \"Toner Save\".", BoxTexts()[0]);
    ASSERT_TRUE(Settle(app));
    EXPECT_EQ(2u, Sets(r, "QL5-1").size());
    for (std::size_t k = 0; k < changed.size(); ++k)
        EXPECT_EQ(k < 10 ? 1 : 0, app.Settings().GetItem(changed[k]).changed) << changed[k];
    // A refresh followed: GETs after the last SET.
    auto all = Requests(r, "QL5-1");
    // The busy GET and the two SETs account for three requests, so anything beyond them belongs to
    // the refresh.
    ASSERT_GT(all.size(), getsBefore + 3);
    EXPECT_EQ("get", all.back().value("pdu").toString().toStdString());

    // A new password: one SET of psPassword whose value psim never logs.
    app.Document().newPassword = "s3cret-word";
    // An empty script, as an accepted password shows no box.
    ScriptBoxes();
    Hint(app, kHintRefreshOffPassword);
    // The count includes the two SETs of the send above.
    ASSERT_TRUE(SpinUntil([&] { return Sets(r, "QL5-1").size() == 3u; }));
    ASSERT_TRUE(Settle(app));
    const QJsonObject set = Sets(r, "QL5-1").back();
    EXPECT_EQ(std::vector<std::string>{kPsPassword}, Names(set));
    EXPECT_FALSE(QJsonDocument(set).toJson().contains("s3cret")) << "only its length is logged";
    EXPECT_TRUE(BoxTexts().empty());
    // Refused: the message names the password.
    ASSERT_EQ("ok", r.Control(R"({"device": "127.0.0.21", "printer_faults": {"refuse_set_oid": ")" +
                              std::string(kPsPassword) + "\"}}"));
    ScriptBoxes({"ok"});
    // The other password hint leads to the same write, this time with the refusal in place.
    Hint(app, kHintRefreshOnPassword);
    ASSERT_TRUE(SpinUntil([&] { return BoxTexts().size() == 1u; }));
    EXPECT_EQ("The printer did not accept \"Password\".", BoxTexts()[0]);
    ASSERT_TRUE(Settle(app));
}

// The automatic refresh is quiet on its own thread only: a worker's GET of the
// same silent printer still asks.
TEST_F(WorkersTest, QuietIsTheAutomaticRefreshsOwn)
{
    // The printer answers during start-up and falls silent only afterwards, so the prompts counted
    // below come from the steps under test.
    Psim r(Printers());
    CConsoleApp app(Words("127.0.0.21", "QL5-1", "-1"));
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(Settle(app));
    ASSERT_EQ("ok", r.Control(R"({"device": "127.0.0.21", "printer_faults": {"silent": true}})"));
    // Far more cancels than should be needed, so a prompt does not stay open for lack of an
    // answer.
    ScriptBoxes(std::vector<const char*>(40, "cancel"));
    Hint(app, kHintAutoRefresh);
    ASSERT_TRUE(Settle(app));
    EXPECT_EQ(0, RetryPrompts()) << "the automatic refresh asks nothing";
    // Started again so that it can overlap the probe: if quiet were shared between workers, it
    // could swallow the probe's prompts.
    Hint(app, kHintAutoRefresh);
    // The probe never sets quiet itself and so runs with what its own thread has.
    const int probe = app.GetWorkers().Start("probe", Workers::AtClose::Finish, [&app]() -> UINT {
        app.Settings().GetStatus();
        return 0;
    });
    ASSERT_TRUE(probe);
    // The probe is awaited by its id, and Settle then waits for the automatic refresh as well.
    ASSERT_TRUE(SpinUntil([&] { return !app.GetWorkers().IsRunning(probe); }));
    ASSERT_TRUE(Settle(app));
    EXPECT_GE(RetryPrompts(), 1) << "the probe's own prompts";
    for (const auto& b : Boxes()) EXPECT_EQ(ConsoleText(61403), b.text);
}

// Covers both ways a worker meets the closing program: a refresh is cancelled, while a send is
// allowed to finish.
TEST_F(WorkersTest, ClosingWhileWorkersRun)
{
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL5-2") p["faults"] = QJsonObject{{"delay_ms", 300}};
    }));
    {
        // A refresh of a silent printer with its retry prompt open.
        CConsoleApp app(Words("127.0.0.21", "QL5-1", "-1"));
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(Settle(app));
        ASSERT_EQ("ok", r.Control(R"({"device": "127.0.0.21", "printer_faults": {"silent": true}})"));
        // The held box is never answered, so the refresh is stuck in its prompt when the window
        // closes.
        ui::UseScript({{"messagebox", "hold"}});
        ui::ClearRecord();
        Hint(app, kHintRefreshAll);
        ASSERT_TRUE(SpinUntil([&] { return app.Engine().IsRetryPromptOpen(); }));
        app.Frame()->close();
        EXPECT_FALSE(app.Frame()->isVisible());
        const auto start = std::chrono::steady_clock::now();
        app.Teardown();
        // Staying under a second shows that Teardown cancels the refresh and does not wait for an
        // answer to the prompt.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(0, ui::OpenCalls()) << "no box left";
    }
    ScriptBoxes();
    {
        // A send to an answering printer: no exit prompt, every SET reaches it.
        CConsoleApp app(Words("127.0.0.22", "QL5-2", "-1"));
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(Settle(app));
        for (int i : {1, 2, 3, 4, 5, 8, 9, 15, 17, 23, 24, 25}) Bump(app, i);
        Hint(app, kHintSendCurrent);
        // The window closes once the first SET is out. With answers delayed by 300 ms, the second
        // batch still has to be sent during the shutdown.
        ASSERT_TRUE(SpinUntil([&] { return !Sets(r, "QL5-2").empty(); }));
        app.Frame()->close();
        EXPECT_FALSE(app.Frame()->isVisible());
        app.Teardown();
        EXPECT_TRUE(BoxTexts().empty()) << "no exit prompt while sending: " << testing::PrintToString(BoxTexts());
        // Counted straight after Teardown, without waiting, so the worker must have finished by
        // the time it returns.
        EXPECT_EQ(2u, Sets(r, "QL5-2").size());
        // Nothing is left changed, so the answer to the last SET was taken in too, not just its
        // request sent.
        EXPECT_FALSE(app.Settings().AnyChanged());
    }
}

}  // namespace
}  // namespace listtest
