// The panel pages against psim: a confirmed action's SET and the refresh
// after it, the busy check, the family-3 button, two actions in order behind
// the token, and a close while a worker waits on a silent printer. The token
// itself: arrival order and a cancelled waiter.
#include "editor_fixture.h"
#include "quorvel/console/app/document.h"

#include <QComboBox>
#include <QPushButton>

#include <chrono>

namespace editortest {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPanel = "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.4.";

// Records how many panel SETs psim had logged when each full refresh came.
class RefreshSpy : public SpyView {
public:
    RefreshSpy(QWidget* parent, const Psim* psim) : SpyView(parent), psim_(psim) {}
    void OnUpdate(CConsoleView* sender, LPARAM hint) override
    {
        SpyView::OnUpdate(sender, hint);
        if (hint == kHintRefreshAll && psim_) setsAtRefresh.push_back(static_cast<int>(PanelSets(*psim_).size()));
    }
    static std::vector<std::string> PanelSets(const Psim& psim)
    {
        std::vector<std::string> out;
        for (const auto& [oid, value] : Sets(psim, {}))
            if (oid.rfind(kPanel, 0) == 0) out.push_back(oid.substr(std::string(kPanel).size()) + "=" + value);
        return out;
    }
    std::vector<int> setsAtRefresh;

private:
    const Psim* psim_;
};

struct PanelTest : EditorTest {
    const Psim* psim = nullptr;
    RefreshSpy* refresh = nullptr;

    void SetUp() override
    {
        EditorTest::SetUp();
        SetViewFactory(Pane::List, [this](CConsoleApp&, QWidget* parent) {
            refresh = new RefreshSpy(parent, psim);
            spy = refresh;
            return refresh;
        });
    }
    // The console for one printer; its frame hidden, as nothing here looks at it
    // (Qt paints a shown frame's pictures on its own thread pool, which the
    // thread checker cannot follow).
    bool Start(const std::string& ip, const std::string& node)
    {
        if (!EditorTest::Start(ip, node)) return false;
        app->Frame()->hide();
        return true;
    }
    // Chooses entry `p` of page `page`, submits and answers the question.
    void Submit(int page, int p, const char* answer = "yes")
    {
        Show(page);
        Get<QComboBox>(1042)->setCurrentIndex(p);
        AddBoxAnswers({answer});
        Get<QPushButton>(1035)->click();
    }
    bool Idle() { return app->GetWorkers().Running("panel") == 0; }
    int Refreshes() { return static_cast<int>(std::count(spy->hints.begin(), spy->hints.end(), kHintRefreshAll)); }
};

TEST_F(PanelTest, ConfirmedActionSetsItsObjectThenRefreshes)
{
    Psim r(Printers());
    psim = &r;
    ASSERT_TRUE(Start("127.0.0.17", "QL7"));
    ScriptBoxes();
    Submit(30001, 2);
    ASSERT_TRUE(SpinUntil([&] { return Refreshes() == 1 && Idle(); }, 20s));
    EXPECT_EQ((std::vector<std::string>{"Are you sure you wish to press the Print test page button?"}), BoxTexts());
    EXPECT_EQ((std::vector<std::string>{"2.3.0=0"}), RefreshSpy::PanelSets(r));
    EXPECT_EQ((std::vector<int>{1}), refresh->setsAtRefresh);
    EXPECT_EQ(nullptr, spy->senders.back()) << "the refresh goes to every view";
    EXPECT_FALSE(pane->Token().Held());

    // No: nothing is started. The same page shown again keeps its entry.
    Submit(30000, 1, "no");
    EXPECT_EQ(0u, BoxTexts().back().find("Are you sure that you wish to factory reset the printer"));
    Show(30000);
    EXPECT_EQ(1, Get<QComboBox>(1042)->currentIndex());
    EXPECT_TRUE(Idle());
    EXPECT_EQ(1u, RefreshSpy::PanelSets(r).size());
}

TEST_F(PanelTest, BusyPrinterTakesOnlyOnlineOffline)
{
    Psim r(Printers([](QJsonObject& p) {
        QJsonObject o = p.value("objects").toObject();
        o["1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.4.0"] = 40;
        p["objects"] = o;
    }));
    psim = &r;
    ASSERT_TRUE(Start("127.0.0.17", "QL7"));
    ScriptBoxes();
    Submit(30002, 1);  // Form Feed
    ASSERT_TRUE(SpinUntil([&] { return BoxTexts().size() == 2 && Idle(); }, 20s));
    EXPECT_EQ("The Printer is busy. Please wait until is has completed its current job and then try again.",
              BoxTexts().back());
    EXPECT_TRUE(RefreshSpy::PanelSets(r).empty());
    EXPECT_FALSE(pane->Token().Held()) << "a busy worker never takes the token";

    Submit(30002, 0);  // Online/Offline
    ASSERT_TRUE(SpinUntil([&] { return Refreshes() == 1 && Idle(); }, 20s));
    EXPECT_EQ((std::vector<std::string>{"4.1.0=0"}), RefreshSpy::PanelSets(r));
}

TEST_F(PanelTest, FamilyThreeHasOneButton)
{
    Psim r(Printers());
    psim = &r;
    ASSERT_TRUE(Start("127.0.0.21", "QL5-1"));
    ASSERT_EQ(3, app->Document().familyCode);
    Show(30002);
    auto* box = Get<QComboBox>(1042);
    ASSERT_EQ(1, box->count());
    EXPECT_EQ(QStringLiteral("Press Button"), box->itemText(0));
    pane->grab().save(ShotPath("panel-family3.png"));
    Submit(30002, 0);
    ASSERT_TRUE(SpinUntil([&] { return Refreshes() == 1 && Idle(); }, 20s));
    EXPECT_EQ((std::vector<std::string>{"4.1.0=0"}), RefreshSpy::PanelSets(r));
}

TEST_F(PanelTest, SecondActionWaitsForTheFirstsRefresh)
{
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("ip").toString() == "127.0.0.17") p["faults"] = QJsonObject{{"delay_ms", 300}};
    }));
    psim = &r;
    ASSERT_TRUE(Start("127.0.0.17", "QL7"));
    ScriptBoxes();
    Submit(30001, 0);
    Submit(30001, 3);
    ASSERT_TRUE(SpinUntil([&] { return Refreshes() == 2 && Idle(); }, 30s));
    EXPECT_EQ((std::vector<std::string>{"2.1.0=0", "2.4.0=0"}), RefreshSpy::PanelSets(r));
    EXPECT_EQ((std::vector<int>{1, 2}), refresh->setsAtRefresh) << "the second SET only after the first refresh";
    EXPECT_FALSE(pane->Token().Held());
}

TEST_F(PanelTest, CloseDuringTheBusyCheckEndsAtOnce)
{
    Psim r(Printers());
    psim = &r;
    ASSERT_TRUE(Start("127.0.0.17", "QL7"));
    EXPECT_EQ("ok", r.Control(R"({"device": "127.0.0.17", "printer_faults": {"silent": true}})"));
    ScriptBoxes();
    Submit(30002, 0);
    ASSERT_EQ(1, app->GetWorkers().Running("panel"));
    const auto before = std::chrono::steady_clock::now();
    app->Teardown();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_TRUE(RefreshSpy::PanelSets(r).empty());
    pane = nullptr;
}

TEST_F(PanelTest, RefusedSetIsReportedAndTheNextActionRuns)
{
    Psim r(Printers());
    psim = &r;
    ASSERT_TRUE(Start("127.0.0.17", "QL7"));
    // The printer refuses the factory reset's object.
    EXPECT_EQ("ok", r.Control(R"({"device": "127.0.0.17", "printer_faults": )"
                              R"({"refuse_set_oid": "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.4.1.2.0"}})"));
    ScriptBoxes();
    Submit(30000, 1);  // Factory reset
    ASSERT_TRUE(SpinUntil([&] { return Refreshes() == 1 && Idle(); }, 20s));
    EXPECT_EQ("The printer did not accept \"Factory reset\".", BoxTexts().back());
    EXPECT_FALSE(pane->Token().Held());

    Submit(30000, 0);  // User reset
    ASSERT_TRUE(SpinUntil([&] { return Refreshes() == 2 && Idle(); }, 20s));
    EXPECT_EQ((std::vector<std::string>{"1.2.0=0", "1.1.0=0"}), RefreshSpy::PanelSets(r));
    EXPECT_EQ(3u, BoxTexts().size()) << "the second action's question and no other box";
}

TEST(PanelTokenTest, TicketOrderAndGivenUpTickets)
{
    // (The order across threads is the pane tests' two actions behind a slow printer.)
    PanelToken token;
    const auto first = token.Ticket(), second = token.Ticket(), third = token.Ticket();
    std::atomic<bool> cancel{false};
    ASSERT_TRUE(token.Take(first, nullptr));
    EXPECT_TRUE(token.Held());
    token.Give();
    EXPECT_FALSE(token.Held());
    token.Give();  // a second give changes nothing
    // A ticket given up (a busy printer) passes its turn on.
    token.Abandon(second);
    ASSERT_TRUE(token.Take(third, &cancel));
    token.Give();

    // Given up while another holds the token: skipped when that one gives it back.
    const auto holder = token.Ticket(), busy = token.Ticket(), closing = token.Ticket(), next = token.Ticket();
    ASSERT_TRUE(token.Take(holder, nullptr));
    token.Abandon(busy);
    cancel = true;
    EXPECT_FALSE(token.Take(closing, &cancel)) << "a cancelled worker takes nothing";
    token.Give();
    EXPECT_TRUE(token.Take(next, nullptr));
    token.Give();
    EXPECT_FALSE(token.Held());
}

}  // namespace
}  // namespace editortest
