// The NetWare service pages: states and their controls, the shown context, the drop-down
// lists through the client, the modes, the print-server text and the queue editor's seam.

#include "sheet_fixture.h"

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/app/configure/netware_pages.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/netware/call_log.h"
#include "quorvel/netware/client.h"
#include "quorvel/testing/tempdir.h"

#include <filesystem>

using namespace sheet_test;
namespace fs = std::filesystem;
namespace nw = quorvel::netware;

namespace {

// A machine root of the test's own, with the two-connection world when asked.
class NetwarePage : public ::testing::Test {
protected:
    // The directory and QUORVEL_ROOT are in place before ResetClient runs, so the client starts
    // afresh under this test's root. The environment variable, the options and the dialog
    // factories outlive a single test, which is why they get a known state here and are undone in
    // TearDown.
    void SetUp() override
    {
        App();
        Script();
        // World() copies into this directory, and copy_file does not create missing parent
        // directories.
        fs::create_directories(root_.Path() / "netware");
        setenv("QUORVEL_ROOT", root_.Path().c_str(), 1);
        nw::ResetClient();
        nw::ClearCallLog();
        GlobalOptions().UseNovell.Set(true);
        SetNetwareDialogs({});
    }
    // Runs after the test body, when the locals that the dialog factories capture by reference are
    // already gone, so the factories have to be dropped here. The sheet itself still exists at
    // this point and is destroyed later, with the fixture.
    void TearDown() override
    {
        SetNetwareDialogs({});
        GlobalOptions().UseNovell.Set(false);
        nw::ResetClient();
        unsetenv("QUORVEL_ROOT");
    }
    void World()
    {
        // ADMIN_SHEET_DATA has to name the test data directory in the environment before the test
        // starts.
        fs::copy_file(fs::path(std::getenv("ADMIN_SHEET_DATA")) / "netware" / "world.json",
                      root_.Path() / "netware" / "world.json", fs::copy_options::overwrite_existing);
        // The reset follows the copy, so client state from before the file existed is not kept.
        nw::ResetClient();
    }
    // The first NetWare page of the full model, service 0 in the mode, open.
    QWidget* Open(int mode, bool client = true, bool nds = true)
    {
        // The options, the capability flag and the mode go in before the sheet is built, since
        // together they decide the page's state. The new Sheet is built before the old one is
        // deleted, and after the assignment a page pointer from an earlier Open dangles.
        GlobalOptions().UseNovell.Set(client);
        model_.psNDSSupported.Set(nds);
        model_.Services[0].psServiceNetwareServerMode.Set(mode);
        sheet_ = std::make_unique<Sheet>(model_, &record_);
        return sheet_->Open("Netware LPT1");
    }
    // Asks the sheet again on each call, so it stays valid across Open. The result is null when
    // the active page is of another type.
    ConfigureNetware* Page() { return dynamic_cast<ConfigureNetware*>(sheet_->sheet.GetActivePage()); }
    void DropDown(QWidget* page, int id)
    {
        // The ASSERT leaves this helper and not the test that called it. Showing the popup is what
        // makes the page fill its list; hiding it again leaves the selection alone.
        auto* combo = ui::FindControlAs<QComboBox>(page, id);
        ASSERT_NE(combo, nullptr);
        combo->showPopup();
        combo->hidePopup();
    }
    std::vector<std::string> Items(QWidget* page, int id)
    {
        std::vector<std::string> items;
        auto* combo = ui::FindControlAs<QComboBox>(page, id);
        // The test of combo inside the loop condition turns a missing control into an empty list
        // instead of a null access.
        for (int i = 0; combo && i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
        return items;
    }

    // Members are destroyed in reverse order: the sheet goes first, while the model and the record
    // it was given still exist, and the temporary directory goes last.
    quorvel::testing::TempDir root_{"nwpage"};
    TftpAddress record_ = Record();
    FullSnmp model_;
    std::unique_ptr<Sheet> sheet_;
};

TEST_F(NetwarePage, StatesGiveTheControlTable)
{
    struct Case {
        int mode;
        bool client, nds;
        int state;
    };
    // With mode 0 the state is 1, plus 1 for NDS support, plus 2 for the client: client without
    // NDS gives 3, both give 4. Mode 1 gives 5 with the client and 6 without it. The modes -1 and
    // 7 fall outside and both give state 0.
    const Case cases[] = {{-1, true, true, 0}, {0, false, false, 1}, {0, false, true, 2}, {0, true, false, 3},
                          {0, true, true, 4},  {1, true, false, 5},  {1, false, true, 6}, {7, false, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state));
        QWidget* page = Open(c.mode, c.client, c.nds);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(Page()->GetState(), c.state);
        for (const NetwareControlRule& rule : NetwareControlRules()) {
            // Both masks hold one bit per state, so state 4 is looked up with 1u << 4, which is
            // 16.
            const bool shown = rule.shown & (1u << c.state);
            const bool enabled = rule.enabled & (1u << c.state);
            EXPECT_EQ(Shown(page, rule.id), shown) << rule.id;
            EXPECT_EQ(Enabled(page, rule.id), enabled) << rule.id;
            // A zero text entry means the table sets no text for this state, and a hidden control
            // is not compared. A group box keeps its text in the title, so it is read differently
            // from the rest.
            if (shown && rule.text[c.state]) {
                auto* group = ui::FindControlAs<QGroupBox>(page, rule.id);
                const std::string text = group ? group->title().toStdString() : EditText(page, rule.id);
                EXPECT_EQ(text, LoadAdminString(unsigned(rule.text[c.state]))) << rule.id;
            }
        }
        // The radio shows the mode.
        EXPECT_EQ(Page()->GetCheck(kNwQueueServerRadio), c.mode == 0 ? 1 : 0);
        EXPECT_EQ(Page()->GetCheck(kNwRemotePrinterRadio), c.mode == 1 ? 1 : 0);
        sheet_->sheet.resize(560, 520);
        Pump();
        Shot(&sheet_->sheet, "netware_state_" + std::to_string(c.state));
        ExpectNoOverlap(page, "state " + std::to_string(c.state));
    }
    // The spelled-out rows of the Part's own cases.
    Open(0, true, false);
    // State 3, the client without NDS: the third label names the print server, and the context
    // edit is hidden.
    EXPECT_EQ(EditText(Page(), kNwThirdLabel), "Print Server Name");
    EXPECT_TRUE(Shown(Page(), kNwBinderyQueues));
    EXPECT_FALSE(Shown(Page(), kNwContextEdit));
    Open(0, false, false);
    // State 1, neither client nor NDS: the button is disabled, while the tree and context fields
    // are still shown.
    EXPECT_FALSE(Enabled(Page(), kNwBinderyQueues));
    EXPECT_EQ(EditText(Page(), kNwFirstLabel), "NDS Tree");
    EXPECT_EQ(EditText(Page(), kNwSecondLabel), "NDS Context");
    EXPECT_TRUE(Shown(Page(), kNwContextEdit));
}

TEST_F(NetwarePage, ContextShownWithoutItsCommonName)
{
    // A leading CN= part is cut up to and including the first dot, whatever its case. Without a
    // dot there would be nothing left to show, so "CN=Sales" stays whole, and "CNX." stays because
    // the equals sign has to follow CN directly.
    const std::pair<const char*, const char*> cases[] = {
        {"CN=Sales.O=Acme", "O=Acme"}, {"cn=Sales.O=Acme", "O=Acme"}, {"O=Acme", "O=Acme"},
        {"CN=Sales", "CN=Sales"},      {"CNX.O=Acme", "CNX.O=Acme"},  {"", ""},
    };
    for (const auto& [context, shown] : cases) {
        model_.Services[0].psServiceNDSContext.Set(context);
        QWidget* page = Open(0, true, true);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(EditText(page, kNwContextEdit), shown) << context;
    }
}

TEST_F(NetwarePage, PrintServersOverEveryConnectionOnce)
{
    World();
    // The injected error must stay silent: the names from the remaining connections are still
    // listed, and no message box appears.
    nw::FailCall("OpenConnectionByReference", 3, nw::kErrInvalidConnection);
    QWidget* page = Open(1);
    ASSERT_EQ(Page()->GetState(), 5);
    // Opening the page may have logged calls of its own; clearing here makes the count below cover
    // the drop-down alone.
    nw::ClearCallLog();
    DropDown(page, kNwPrintServerCombo);
    EXPECT_EQ(Items(page, kNwPrintServerCombo), (std::vector<std::string>{"PS10", "PSA", "PSB"}));
    const std::size_t calls = nw::CallLog().size();
    EXPECT_GT(calls, 0u);
    DropDown(page, kNwPrintServerCombo);
    // The second drop-down is served from the filled list: no further client call, and still three
    // names rather than six.
    EXPECT_EQ(nw::CallLog().size(), calls);
    EXPECT_EQ(Items(page, kNwPrintServerCombo).size(), 3u);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(NetwarePage, TreesAskAgainAfterAFailedCount)
{
    World();
    QWidget* page = Open(0, true, true);
    ASSERT_EQ(Page()->GetState(), 4);
    // Set up after Open, so the first drop-down is the one that meets the failure.
    nw::FailCall("ScanTreeNames", 1, nw::kErrInvalidParameter);
    DropDown(page, kNwTreeCombo);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error scanning for trees."});
    EXPECT_TRUE(Items(page, kNwTreeCombo).empty());
    // A failed scan must not mark the list as filled. This second drop-down scans again and
    // succeeds, and after that success the third one leaves the scan count unchanged.
    DropDown(page, kNwTreeCombo);
    EXPECT_EQ(Items(page, kNwTreeCombo), (std::vector<std::string>{"ACME_TREE", "BETA_TREE"}));
    const std::size_t scans = nw::CountCalls("ScanTreeNames");
    DropDown(page, kNwTreeCombo);
    EXPECT_EQ(nw::CountCalls("ScanTreeNames"), scans);
    // Still the single box from the failed attempt.
    EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(NetwarePage, EveryActionWithoutTheClientSaysSo)
{
    World();
    QWidget* page = Open(0, false, true);
    ASSERT_EQ(Page()->GetState(), 2);
    int editors = 0;
    // The first slot is the context chooser, left empty, and the second the queue editor. This
    // factory just counts its calls, so its null result is harmless as long as the count stays 0.
    SetNetwareDialogs({{}, [&](QWidget*) {
                           ++editors;
                           return std::unique_ptr<QueueEditorDialog>();
                       }});
    DropDown(page, kNwTreeCombo);
    DropDown(page, kNwPrintServerCombo);
    // One box for each of the two drop-downs, both with the same text, and the client is not asked
    // for trees.
    EXPECT_EQ(Boxes().size(), 2u);
    for (const std::string& text : Boxes()) EXPECT_EQ(text, LoadAdminString(1476));
    EXPECT_EQ(nw::CountCalls("ScanTreeNames"), 0u);
    EXPECT_EQ(editors, 0);
    EXPECT_FALSE(model_.NetwareRestartRequested.Get());
}

TEST_F(NetwarePage, ModeClicksSetTheModeEmptyTheListAndReload)
{
    // Two servers to start with, so that emptying the list shows in the count.
    model_.Services[0].SetNetwareServers({"FS1", "FS2"});
    QWidget* page = Open(0, true, true);
    ASSERT_EQ(Page()->GetState(), 4);
    // Serves as a marker: the typed name survives as long as the page is not reloaded from the
    // model.
    SetEdit(page, kNwNameEdit, "TYPED");
    // The mode already set: nothing happens.
    ui::FindControlAs<QAbstractButton>(page, kNwQueueServerRadio)->click();
    // A click on the radio of the current mode keeps the servers and the marker.
    EXPECT_EQ(model_.Services[0].GetNetwareServerCount(), 2);
    EXPECT_EQ(EditText(page, kNwNameEdit), "TYPED");
    ui::FindControlAs<QAbstractButton>(page, kNwRemotePrinterRadio)->click();
    // A real change writes the mode to the model at once, without OK, and moves the page from
    // state 4 to 5.
    EXPECT_EQ(model_.Services[0].psServiceNetwareServerMode.Get(), 1);
    EXPECT_EQ(model_.Services[0].GetNetwareServerCount(), 0);
    EXPECT_EQ(Page()->GetState(), 5);
    EXPECT_TRUE(Shown(page, kNwPrintServerCombo));
    EXPECT_FALSE(Shown(page, kNwBinderyQueues));
    // Reloaded: what was typed and not saved is gone.
    EXPECT_EQ(EditText(page, kNwNameEdit), "LASER_ONE_P1");
}

TEST_F(NetwarePage, PrintServerTextIsStoredAsShownNeverByPrefix)
{
    World();
    // Both texts are prefixes of "PS10", the first name in the list. A combo that picked its entry
    // by prefix would show and store "PS10" instead.
    for (const char* server : {"", "PS1"}) {
        SCOPED_TRACE(server);
        // The OK of the previous round leaves one stored server behind, so the list is emptied
        // first.
        model_.Services[0].SetNetwareServerCount(0);
        if (*server) model_.Services[0].SetNetwareServers({server});
        QWidget* page = Open(1);
        DropDown(page, kNwPrintServerCombo);
        ASSERT_EQ(Items(page, kNwPrintServerCombo).front(), "PS10");
        // Loads the controls again now that the list is filled, which is the moment a prefix match
        // could replace the text.
        Page()->UpdateData(FALSE);
        EXPECT_EQ(EditText(page, kNwPrintServerCombo), server);
        sheet_->sheet.PressOK();
        ASSERT_EQ(sheet_->sheet.result(), ui::IDOK);
        // Even the empty text is stored as one entry, so the count is 1 in both rounds.
        ASSERT_EQ(model_.Services[0].GetNetwareServerCount(), 1);
        std::string stored;
        model_.Services[0].GetNetwareServer(stored, 0);
        EXPECT_EQ(stored, server);
    }
    // Typed letters are kept in upper case, in the combo and in the edit of state 6.
    model_.Services[0].SetNetwareServerCount(0);
    QWidget* page = Open(1);
    auto* combo = ui::FindControlAs<QComboBox>(page, kNwPrintServerCombo);
    TypeInto(combo->lineEdit(), QStringLiteral("psq"));
    EXPECT_EQ(combo->currentText().toStdString(), "PSQ");
    sheet_->sheet.PressOK();
    std::string stored;
    model_.Services[0].GetNetwareServer(stored, 0);
    EXPECT_EQ(stored, "PSQ");
    page = Open(1, false);
    ASSERT_EQ(Page()->GetState(), 6);
    // Continues from the "PSQ" stored by the OK above; the typed "x" is appended in upper case.
    TypeInto(ui::FindControl(page, kNwPrintServerEdit), QStringLiteral("x"));
    EXPECT_EQ(EditText(page, kNwPrintServerEdit), "PSQX");
}

// A scripted queue editor: its answer and the servers it marked.
class ScriptedQueues : public QueueEditorDialog {
public:
    // The answer and the servers are copied, while kinds is a reference to the test's vector and
    // has to outlive the dialog.
    ScriptedQueues(int answer, std::set<std::string> servers, std::vector<NetwareQueueKind>& kinds)
        : answer_(answer), servers_(std::move(servers)), kinds_(kinds)
    {}
    int DoModal(PrintServer&, ZuvService&, NetwareQueueKind kind) override
    {
        // Recorded before the answer is returned, so the vector's size also counts how often the
        // editor was run.
        kinds_.push_back(kind);
        return answer_;
    }
    std::set<std::string> GetServicedServers() override { return servers_; }

private:
    int answer_;
    std::set<std::string> servers_;
    std::vector<NetwareQueueKind>& kinds_;
};

TEST_F(NetwarePage, QueueEditorSeam)
{
    World();
    std::vector<NetwareQueueKind> kinds;
    int answer = ui::IDCANCEL;
    SetNetwareDialogs({{}, [&](QWidget*) {
                           // The lambda reads answer anew for each editor it makes, so changing
                           // the variable changes what the next press gets. The set sorts its
                           // names, hence FS1 before FS2 below.
                           return std::make_unique<ScriptedQueues>(answer, std::set<std::string>{"FS2", "FS1"}, kinds);
                       }});
    model_.Services[0].SetNetwareServers({"OLD"});
    QWidget* page = Open(0, true, true);
    SetEdit(page, kNwNameEdit, "SAVED_FIRST");
    quorvel::testing::Press(page, kNwBinderyQueues);
    // Cancel comes too late to undo these: the page's values are saved and the restart flag is set
    // before the editor answers. Cancel does keep the server list.
    EXPECT_TRUE(model_.NetwareRestartRequested.Get());
    EXPECT_EQ(model_.Services[0].psServiceName.Get(), "SAVED_FIRST");
    EXPECT_EQ(model_.Services[0].NetwareServers, std::vector<std::string>{"OLD"});

    answer = ui::IDOK;
    quorvel::testing::Press(page, kNwNdsQueues);
    // OK from the NDS editor leaves the servers alone; OK from the bindery editor replaces them.
    EXPECT_EQ(model_.Services[0].NetwareServers, std::vector<std::string>{"OLD"});
    quorvel::testing::Press(page, kNwBinderyQueues);
    EXPECT_EQ(model_.Services[0].NetwareServers, (std::vector<std::string>{"FS1", "FS2"}));
    EXPECT_EQ(kinds, (std::vector<NetwareQueueKind>{NetwareQueueKind::kBindery, NetwareQueueKind::kNds,
                                                    NetwareQueueKind::kBindery}));

    // A refused value stops before the flag and the editor.
    model_.NetwareRestartRequested.Set(false);
    SetEdit(page, kNwContextEdit, "bad..context");
    quorvel::testing::Press(page, kNwBinderyQueues);
    EXPECT_FALSE(model_.NetwareRestartRequested.Get());
    EXPECT_EQ(kinds.size(), 3u);

    // Without an installed editor the product's seam answers Cancel.
    SetNetwareDialogs({});
    // The refused context is still in the edit and has to be replaced, or saving would stop the
    // press again.
    SetEdit(page, kNwContextEdit, "O=ACME");
    quorvel::testing::Press(page, kNwBinderyQueues);
    EXPECT_TRUE(model_.NetwareRestartRequested.Get());
    EXPECT_EQ(model_.Services[0].NetwareServers, (std::vector<std::string>{"FS1", "FS2"}));
}

class ScriptedChooser : public ContextChooserDialog {
public:
    explicit ScriptedChooser(std::vector<std::string>& asked) : asked_(asked) {}
    int DoModal(const std::string& tree, const std::string& context) override
    {
        // Joins both arguments, so one comparison checks the pair and the number of calls.
        asked_.push_back(tree + "|" + context);
        return ui::IDOK;
    }
    std::string GetContext() const override { return "OU=Sales.O=ACME"; }

private:
    std::vector<std::string>& asked_;
};

TEST_F(NetwarePage, ChangeContextNeedsATree)
{
    World();
    std::vector<std::string> asked;
    SetNetwareDialogs({[&](QWidget*) { return std::make_unique<ScriptedChooser>(asked); }, {}});
    QWidget* page = Open(0, true, true);
    // With an empty tree the button gives the message and does not run the chooser, which would
    // have added to asked.
    SetEdit(page, kNwTreeCombo, "");
    quorvel::testing::Press(page, kNwChangeContext);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Please select a Tree first."});
    EXPECT_TRUE(asked.empty());
    SetEdit(page, kNwTreeCombo, "ACME_TREE");
    SetEdit(page, kNwContextEdit, "O=ACME");
    quorvel::testing::Press(page, kNwChangeContext);
    EXPECT_EQ(asked, std::vector<std::string>{"ACME_TREE|O=ACME"});
    // The chosen context replaces the text in the edit; the OK that follows takes it into the
    // model.
    EXPECT_EQ(EditText(page, kNwContextEdit), "OU=Sales.O=ACME");
    sheet_->sheet.PressOK();
    EXPECT_EQ(model_.Services[0].psServiceNDSContext.Get(), "OU=Sales.O=ACME");
    EXPECT_EQ(model_.Services[0].psServiceNDSTree.Get(), "ACME_TREE");
}

}  // namespace
