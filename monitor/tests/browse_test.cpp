/*
 * Runs the printer-browsing wizard against a network made of directories, with a scripted host
 * playing the user. Browse wraps a test's steps for dialog 107 between two steps of an outer
 * dialog 103, and the wizard is started from inside that dialog's handler. The tests then compare
 * the return code, the text of control 1008, the wizard's closing texts and any message boxes.
 * Steps must be loaded before Browse, and TearDown fails a test whose script has steps left over.
 */
#include "fixture.h"
#include "scripted_host.h"

extern "C" int ConfigNetBEUICommandBrowse(void* hDlg);

using namespace quorvel::monitor;

class MonitorBrowse : public MonitorRoot {
protected:
    void SetUp() override
    {
        // The base SetUp comes first because AddShare writes below the root it sets. It also adds
        // LASER on SRV1, so that server ends with INK and LASER as printers and FILES as a disk
        // share.
        MonitorRoot::SetUp();
        AddShare("WORKGROUP", "SRV1", "INK");
        AddShare("WORKGROUP", "SRV1", "FILES", "disk");
        AddShare("WORKGROUP", "SRV2", "PLOTTER");
        AddShare("OFFICE", "SRV3", "LASER2");
        SetDialogHost(&host_);
    }
    void TearDown() override
    {
        // The host is a member of this fixture, so it is detached before the fixture is destroyed
        // and the pointer would dangle.
        SetDialogHost(nullptr);
        EXPECT_TRUE(host_.steps.empty()) << "script not used up";
        MonitorRoot::TearDown();
    }
    // Runs the wizard from a dialog 103 whose edit 1008 holds `before`; its answer and 1008 after.
    std::pair<int, std::string> Browse(const std::string& before = "\\\\OLD\\PATH")
    {
        // Neither 1 nor 2, the results the tests expect, so a wizard that was never started shows
        // up as a wrong answer.
        int rc = -5;
        // Command 3 on dialog 103 has to come ahead of the test's own steps, because it starts the
        // wizard that uses them up. The cancel added last closes 103 once the wizard has returned.
        host_.steps.push_front({103, {}, 3});
        host_.steps.push_back({103, {}, IDCANCEL});
        host_.RunDialog(103, nullptr, {{1008, before}}, [&](void* dlg, int id, ControlTexts&) {
            if (id == 3) {
                // The wizard runs nested in the handler of 103, so its dialog ends first. That is
                // why its texts are the last entry but one, and those of 103 the last.
                rc = ConfigNetBEUICommandBrowse(dlg);
                return static_cast<int>(kStayOpen);
            }
            return 0;
        });
        return {rc, host_.finalTexts.back()[1008]};
    }
    // The wizard's texts as the last step left them.
    const ControlTexts& Wizard() { return host_.finalTexts.at(host_.finalTexts.size() - 2); }
    // The negative key -1014 carries the zero-based line to select in list 1014, and an empty text
    // there clears the selection. With the default button the list's own id is sent as the
    // command, so the step only selects; Select(0, 4) selects and presses Next in one step.
    static DialogStep Select(int line, int button = 1014) { return {107, {{-1014, std::to_string(line)}}, button}; }
    ScriptedHost host_;
};

TEST_F(MonitorBrowse, ThreeStepsToAPrinter)
{
    host_.steps = {
        {107, {}, 5},
        Select(1),  // WORKGROUP (after OFFICE)
        {107, {}, 4}, {107, {}, 5},
        Select(0, 4),                                  // SRV1
        {107, {}, 5}, Select(1, kDoubleClick | 1014),  // INK, LASER: LASER
    };
    auto [rc, path] = Browse();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(path, "\\\\SRV1\\LASER");
    EXPECT_EQ(host_.help, (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(Wizard().at(1014), "INK\nLASER") << "disk shares are not listed";
    EXPECT_EQ(Wizard().at(4), "&Finish");
    EXPECT_EQ(Wizard().at(1016), "Select Printer");
    EXPECT_TRUE(host_.boxes.empty());
}

TEST_F(MonitorBrowse, BackAndWarnings)
{
    // Three presses of button 4 are made without a selection, one at each kind of list, and each
    // must give its own box and leave the wizard where it was. The visit to the printers and back
    // in between shows that the path can be walked again.
    host_.steps = {
        {107, {}, 4},  // nothing selected
        Select(1),
        {107, {}, 4},
        {107, {{-1014, ""}}, 4},  // no server
        Select(0, 4),
        Select(0, 1014),
        {107, {}, 3},  // back to the servers
        Select(0, 4),
        {107, {{-1014, ""}}, 4},  // no printer
        {107, {}, IDCANCEL},
    };
    auto [rc, path] = Browse();
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
    EXPECT_EQ(path, "\\\\OLD\\PATH") << "cancel leaves 1008 alone";
    ASSERT_EQ(host_.boxes.size(), 3u);
    EXPECT_EQ(host_.boxes[0].text, "Please select a workgroup");
    EXPECT_EQ(host_.boxes[0].caption, "Quorvel Nelvo (NetBIOS) Version 1.0");
    EXPECT_FALSE(host_.boxes[0].owned);
    EXPECT_EQ(host_.boxes[1].text, "Please select a device");
    EXPECT_EQ(host_.boxes[2].text, "Please select a printer");
}

TEST_F(MonitorBrowse, BackFromPrintersShowsServersAndNext)
{
    // The printers are left with a line selected, so going back must restore the list, the button
    // text and the title of the server step, not just its number.
    host_.steps = {Select(1, 4), Select(0, 4), Select(0, 1014), {107, {}, 3}, {107, {}, IDCANCEL}};
    Browse();
    EXPECT_EQ(Wizard().at(1014), "SRV1\nSRV2");
    EXPECT_EQ(Wizard().at(4), "&Next >>");
    EXPECT_EQ(Wizard().at(1016), "Select Device");
}

TEST_F(MonitorBrowse, NetworksOfDifferentShapes)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> settings;
        // Expected lines of list 1014 at the first step; empty means that no workgroup is found.
        std::string workgroups;
    } cases[] = {
        {"plain", {}, "OFFICE\nWORKGROUP"},
        {"first context entry no container", {{"context", "plain"}}, ""},
        {"NetWare domain skipped", {{"netware", "1"}}, "OFFICE\nWORKGROUP"},
        {"one entry a batch", {{"batch", "1"}}, "OFFICE\nWORKGROUP"},
    };
    for (auto& c : cases) {
        // Set appends to the settings file, so without this the keys of one case would still hold
        // in the next.
        std::filesystem::remove(Net() / ".settings");
        for (auto& [k, v] : c.settings) Set(k, v);
        host_.steps = {{107, {}, IDCANCEL}};
        // Drops the texts of the previous case, so Wizard() can only read what this run recorded.
        host_.finalTexts.clear();
        Browse();
        EXPECT_EQ(Wizard().at(1014), c.workgroups) << c.what;
    }
}

TEST_F(MonitorBrowse, ServersOverThreeBatchesAndLongNames)
{
    // Forty characters is well over the 15 of a classic NetBIOS name, so a copy cut to that length
    // would show in the list or in the path.
    std::string longServer(40, 'S'), longShare(40, 'P');
    AddShare("WORKGROUP", "SRV4", "X");
    AddShare("WORKGROUP", longServer, longShare);
    Set("batch", "2");
    host_.steps = {Select(1, 4), {107, {}, IDCANCEL}};
    Browse();
    EXPECT_EQ(Wizard().at(1014), "SRV1\nSRV2\nSRV4\n" + longServer) << "every batch, names whole";

    host_.finalTexts.clear();
    host_.steps = {Select(1, 4), Select(3, 4), Select(0, kDoubleClick | 1014)};
    auto [rc, path] = Browse();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(path, "\\\\" + longServer + "\\" + longShare);
}

// Every list is filled under the hourglass: it goes on before the network is read
// and off after, once per fill, Back included.
TEST_F(MonitorBrowse, ListsAreFilledUnderTheHourglass)
{
    std::vector<int> opens;
    // Notes how many enumerations the network log holds at each switch of the hourglass. Even
    // entries belong to switching on, odd ones to switching off.
    host_.onBusy = [&](bool) { opens.push_back(Count(NetLog(), "enum open")); };
    host_.steps = {Select(1, 4), Select(0, 4), Select(0, 1014), {107, {}, 3}, {107, {}, IDCANCEL}};
    Browse();
    // Four fills make eight switches: workgroups, servers, printers, and the servers again after
    // Back.
    ASSERT_EQ(host_.busy, (std::vector<bool>{true, false, true, false, true, false, true, false}));
    for (std::size_t i = 0; i + 1 < opens.size(); i += 2)
        EXPECT_LT(opens[i], opens[i + 1]) << "fill " << i / 2 << " read the network under the hourglass";
}

// A path longer than the target field takes is refused; the printer step stays.
TEST_F(MonitorBrowse, PathOverTheFieldIsRefused)
{
    std::string server(200, 'S'), share(60, 'P');
    AddShare("WORKGROUP", server, share);
    host_.steps = {Select(1, 4), Select(2, 4), Select(0, kDoubleClick | 1014), {107, {}, IDCANCEL}};
    auto [rc, path] = Browse();
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(path, "\\\\OLD\\PATH");
    EXPECT_EQ(Wizard().at(1014), share) << "still the printer step";
    EXPECT_EQ(Wizard().at(1016), "Select Printer");
}

// Back is off at the first step, Next until a workgroup is selected.
TEST_F(MonitorBrowse, ButtonsFollowTheStep)
{
    struct Case {
        const char* what;
        std::vector<DialogStep> steps;
        const char* back;
        const char* next;
    } cases[] = {
        {"opened", {}, "0", "0"},
        {"workgroup selected", {Select(1)}, "0", "1"},
        {"at the servers", {Select(1), {107, {}, 4}}, "1", "1"},
        {"back at the workgroups", {Select(1), {107, {}, 4}, {107, {}, 3}}, "0", "1"},
    };
    for (auto& c : cases) {
        host_.steps.assign(c.steps.begin(), c.steps.end());
        // Cancel ends each case at the step under test, so the texts recorded last show the
        // buttons as that step left them.
        host_.steps.push_back({107, {}, IDCANCEL});
        host_.finalTexts.clear();
        Browse();
        // Keys -3 and -4 hold the enabled state of buttons 3 and 4, as "0" or "1", while the
        // positive keys hold their captions.
        EXPECT_EQ(Wizard().at(-3), c.back) << c.what;
        EXPECT_EQ(Wizard().at(-4), c.next) << c.what;
    }
}

// A read of the workgroups that fails shows its box; what came before it is listed.
TEST_F(MonitorBrowse, FailedWorkgroupReadShowsItsBox)
{
    // With one entry a batch, OFFICE has been delivered before the failing read, which is why it
    // is listed and WORKGROUP is not.
    Set("batch", "1");
    Set("fail_enum", "2");
    host_.steps = {{107, {}, IDCANCEL}};
    Browse();
    EXPECT_EQ(Wizard().at(1014), "OFFICE");
    ASSERT_EQ(host_.boxes.size(), 1u);
    EXPECT_EQ(host_.boxes[0].text, "Failed to 'WNetEnumResource' resources");
    EXPECT_EQ(host_.boxes[0].caption, "FindWorkgroups");
    EXPECT_FALSE(host_.boxes[0].owned);
}
