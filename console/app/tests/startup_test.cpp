// The console's start-up in-process against psim's printers: the password
// check, the prompt and its tries, the connect dialog, the tree, the window.
#include "quorvel/console/testing/app.h"

#include "quorvel/console/app/dialogs.h"
#include "quorvel/console/app/document.h"

#include "quorvel/ui/xwindow.h"

#include <QTreeWidget>

#include <chrono>

using namespace quorvel::console::apptest;

namespace {

const char* kVerifyOid = "1.3.6.1.4.1.1240.2.3.4.1.6.0";
const char* kHardwareOid = "1.3.6.1.4.1.1240.2.3.4.1.3.0";

std::string FirstOid(const QJsonObject& e)
{
    return e.value("bindings").toArray().at(0).toObject().value("oid").toString().toStdString();
}

// The codes' trees: the description at the root, Control Panel on codes 5 to 7
// and Time on the families 4 and 5; the request order of a start without password.
TEST_F(ConsoleTest, StartsForEachCode)
{
    Psim r(Printers());
    struct Case {
        const char* ip;
        const char* node;
        bool panel, time;
    } cases[] = {
        {"127.0.0.10", "QL0", false, false}, {"127.0.0.12", "QL2", false, false}, {"127.0.0.15", "QL5", true, false},
        {"127.0.0.16", "QL6", true, true},   {"127.0.0.17", "QL7", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        CConsoleApp app(Words(c.ip, c.node, "-1"));
        ASSERT_TRUE(app.InitInstance());
        CMainFrame* f = app.Frame();
        ASSERT_TRUE(f && f->isVisible());
        auto* tree = static_cast<CYLMTreeView*>(f->View(0));
        ASSERT_TRUE(tree->Root());
        EXPECT_EQ(app.Document().description, tree->Root()->text(0).toStdString());
        EXPECT_FALSE(app.Document().description.empty());
        std::vector<std::string> names;
        for (int i = 0; i < tree->Root()->childCount(); ++i)
            names.push_back(tree->Root()->child(i)->text(0).toStdString());
        std::vector<std::string> want = {"Printer Setup", "Page Setup", "Advanced Setup", "Tray Setup"};
        if (c.panel) want.push_back("Control Panel");
        if (c.time) want.push_back("Time");
        EXPECT_EQ(want, names);
        EXPECT_TRUE(ui::FindXWindow("Hide Made Tessik", c.node).IsValid());
        EXPECT_TRUE(Boxes().empty()) << "no box";
        // The tree's root selection reaches the list before its own initial update.
        ASSERT_TRUE(spy);
        EXPECT_EQ((std::vector<LPARAM>{kHintOverview, 0}), spy->hints);
        app.Teardown();
        EXPECT_FALSE(ui::FindXWindow("Hide Made Tessik", c.node).IsValid());
    }
    // QL0 first: one empty verify SET that stops at the first try, the hardware GET, then the loads.
    auto q = Requests(r, "QL0");
    ASSERT_GE(q.size(), 3u);
    EXPECT_EQ("set", q[0].value("pdu").toString().toStdString());
    EXPECT_EQ(kVerifyOid, FirstOid(q[0]));
    EXPECT_EQ("get", q[1].value("pdu").toString().toStdString());
    EXPECT_EQ(kHardwareOid, FirstOid(q[1]));
    for (const auto& e : q) EXPECT_FALSE(e.contains("hex") && FirstOid(e) == kVerifyOid) << "verifies by length only";
}

// QL5 wants "abc": three wrong tries end the start with 61400; the prompt asks
// first, then says the password was wrong.
TEST_F(ConsoleTest, PasswordTries)
{
    Psim r(Printers());
    {
        auto prompts = std::make_shared<std::vector<std::string>>();
        AnswerPasswords({"x", "y", "z"}, prompts);
        CConsoleApp app(Words("127.0.0.15", "QL5"));
        EXPECT_FALSE(app.InitInstance());
        EXPECT_FALSE(app.Frame());
        ASSERT_EQ(3u, prompts->size());
        EXPECT_EQ(ConsoleText(kIdsPasswordFirst).toStdString(), (*prompts)[0]);
        EXPECT_EQ(ConsoleText(kIdsPasswordAgain).toStdString(), (*prompts)[1]);
        EXPECT_EQ(ConsoleText(kIdsPasswordAgain).toStdString(), (*prompts)[2]);
        EXPECT_EQ(std::vector<std::string>{ConsoleText(kIdsNotValidated).toStdString()}, BoxTexts());
        EXPECT_FALSE(ui::FindXWindow("Hide Made Tessik", "QL5").IsValid());
    }
    ScriptBoxes();
    {
        auto prompts = std::make_shared<std::vector<std::string>>();
        // The password holders take 255 bytes: so does the edit.
        int limit = 0;
        quorvel::testing::WhenModal(
            "132", [&](QWidget* d) { limit = ui::FindControlAs<QLineEdit>(d, IDC_EDIT_1012)->maxLength(); });
        AnswerPasswords({"x", "abc"}, prompts);
        CConsoleApp app(Words("127.0.0.15", "QL5"));
        EXPECT_TRUE(app.InitInstance());
        EXPECT_EQ(2u, prompts->size());
        EXPECT_EQ(255, limit);
        EXPECT_TRUE(BoxTexts().empty());
    }
    {
        auto prompts = std::make_shared<std::vector<std::string>>();
        AnswerPasswords({"<cancel>"}, prompts);
        CConsoleApp app(Words("127.0.0.15", "QL5"));
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ(1u, prompts->size());
        EXPECT_TRUE(BoxTexts().empty()) << "cancelled silently";
    }
    // Every verify is logged by its length, never its bytes.
    int verifies = 0;
    for (const auto& e : Requests(r, "QL5"))
        if (FirstOid(e) == kVerifyOid) {
            ++verifies;
            EXPECT_TRUE(e.contains("length"));
            EXPECT_FALSE(e.contains("hex"));
        }
    EXPECT_EQ((1 + 3) + (1 + 2) + 1, verifies) << "each start's empty check, then its tries";
}

// The connect dialog over IPX, with a silent printer, and cancelled while the
// load waits in a retry prompt.
TEST_F(ConsoleTest, ConnectDialog)
{
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL3") p["faults"] = QJsonObject{{"silent", true}};
        if (p.value("name").toString() == "QL4") p["faults"] = QJsonObject{{"silent_after", 2}};
    }));
    {
        std::string protocol, address;
        quorvel::testing::WhenModal("170", [&](QWidget* d) {
            protocol = quorvel::testing::Text(d, IDC_EDIT_1014).toStdString();
            address = quorvel::testing::Text(d, IDC_EDIT_1013).toStdString();
        });
        CConsoleApp app("-6 -0.0.0.0 -00000000:00007f00000a -QL0 -1");
        EXPECT_TRUE(app.InitInstance());
        EXPECT_EQ("IPX/SPX", protocol);
        EXPECT_EQ("00000000:00007f00000a", address);
        auto q = Requests(r, "QL0");
        ASSERT_GE(q.size(), 2u);
        for (const auto& e : q) EXPECT_EQ("ipx", e.value("transport").toString().toStdString());
    }
    {
        // Silent: "Communications Error" until Cancel, which ends it with 9.
        bool sawError = false;
        quorvel::testing::WhenModal("170", [&](QWidget* d) {
            EXPECT_TRUE(SpinUntil([&] { return quorvel::testing::Text(d, IDC_STATE) == "Communications Error"; }));
            sawError = true;
            d->grab().save(ShotPath("tessik-connect-error.png"));
            quorvel::testing::Press(d, ui::IDCANCEL);
        });
        CConsoleApp app(Words("127.0.0.13", "QL3", "-1"));
        EXPECT_FALSE(app.InitInstance());
        EXPECT_TRUE(sawError);
        EXPECT_TRUE(BoxTexts().empty());
    }
    {
        // Two answers, then none: the load's retry prompt waits; Cancel in the dialog ends all at once.
        std::vector<ui::ScriptAnswer> hold = {{"messagebox", "hold"}};
        ui::UseScript(hold);
        ui::ClearRecord();
        std::chrono::steady_clock::duration took{};
        std::string state;
        quorvel::testing::WhenModal("170", [&](QWidget* d) {
            EXPECT_TRUE(SpinUntil([&] { return ui::OpenCalls() > 0; }));
            state = quorvel::testing::Text(d, IDC_STATE).toStdString();
            const auto start = std::chrono::steady_clock::now();
            quorvel::testing::Press(d, ui::IDCANCEL);
            took = std::chrono::steady_clock::now() - start;
        });
        CConsoleApp app(Words("127.0.0.14", "QL4", "-1"));
        EXPECT_FALSE(app.InitInstance());
        EXPECT_EQ("Getting Printer Status", state);
        EXPECT_LT(took, std::chrono::seconds(1));
        EXPECT_EQ(0, ui::OpenCalls());
        EXPECT_EQ(std::vector<std::string>{"Communication Error! Retry?"}, BoxTexts(ui::MB_RETRYCANCEL));
        const std::size_t logged = Requests(r, "QL4").size();
        app.Teardown();
        EXPECT_EQ(logged, Requests(r, "QL4").size()) << "nothing more sent";
    }
}

}  // namespace
