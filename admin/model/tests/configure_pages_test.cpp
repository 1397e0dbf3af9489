// What the configure sheet decides without its windows: its pages, the node name's rules,
// the services' rows and control strings, and the NetWare pages' states and controls.

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/configure_pages.h"
#include "quorvel/admin/model/snmp/snmp_print_server.h"
#include "quorvel/testing/recording_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvel::admin;

namespace {

// Checks the configure sheet's decisions as plain functions, without opening a window. The tests
// on pages, rows and control strings fill an SnmpPrintServer, setting each count before the
// entries it covers, and compare the result with a written-out list. Services point to ports by
// index, and that link supplies the port names in page titles and rows. For NetWare, one function
// turns mode and flags into a state number and another applies that number to a view, here a
// recording one. The tests share no state.
TEST(ConfigurePlan, PagesInOrderWithNetwareTitles)
{
    SnmpPrintServer m(MibVersion(1, 3));
    m.psTCPIPSupported.Set(true);
    m.psNetwareSupported.Set(true);
    m.psLATSupported.Set(true);
    m.SetPortCount(2);
    m.SetPortName("LPT1", 0);
    m.SetPortName("LPT2", 1);
    m.SetServiceCount(3);
    for (int i = 0; i < 3; ++i) {
        // Services 0 and 2 use NetWare, on ports 0 and 1. Service 1 does not, so the plan goes
        // from 7:0 to 7:2.
        m.Services[i].psServiceProtocolNetware.Set(i != 1);
        m.Services[i].psServicePort.Set(i == 2 ? 1 : 0);
    }
    TftpAddress record;
    record.mibVersion = MibVersion(1, 3);
    CapabilityList caps;
    std::vector<std::string> got;
    // Each page is flattened to kind:service:title so that one comparison covers order and
    // content. Pages that belong to no service carry -1.
    for (const PlannedPage& p : PlanConfigurePages(m, &record, caps))
        got.push_back(std::to_string(int(p.page)) + ":" + std::to_string(p.serviceIndex) + ":" + p.title);
    const std::vector<std::string> want{"0:-1:", "1:-1:", "2:-1:", "3:-1:", "7:0:Netware LPT1", "7:2:Netware LPT2",
                                        "8:-1:", "10:-1:"};
    EXPECT_EQ(got, want);

    // Without NetWare support, no NetWare page; without a record, no console page.
    m.psNetwareSupported.Set(false);
    m.psTsikSupported.Set(true);
    // Services 0 and 2 still have their NetWare flag set, so it is the print server's own flag
    // that must remove their pages.
    const auto pages = PlanConfigurePages(m, nullptr, caps);
    for (const PlannedPage& p : pages) {
        EXPECT_NE(p.page, ConfigurePageKind::kNetware);
        EXPECT_NE(p.page, ConfigurePageKind::kConsole);
    }
}

// Every byte against the rules as the platform's character classes put them.
TEST(NodeNameRules, TypedAndBeforeTheCaret)
{
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        // Backspace has to pass as a key, or typed text could not be corrected.
        const bool typed = c == '\b' || c == ' ' || c == '-' || digit || c == '@' || letter || c == '_' || c >= 128;
        EXPECT_EQ(NodeNameKeyPasses(std::uint8_t(c)), typed) << c;
        // Spells out the gaps between the accepted ranges. The result is the exact opposite of the
        // typed set except for backspace, which may be typed but is refused here because 8 lies
        // below '0'.
        const bool refused =
            c != ' ' && c != '-' &&
            (c < '0' || (c >= ':' && c <= '?') || (c >= '[' && c <= '^') || c == '`' || (c >= '{' && c <= 127));
        EXPECT_EQ(NodeNameCharRefused(std::uint8_t(c)), refused) << c;
    }
    // The two rules differ on a few: "@" and "_" are taken, "#" is not.
    EXPECT_FALSE(NodeNameCharRefused('@'));
    EXPECT_FALSE(NodeNameCharRefused('_'));
    EXPECT_TRUE(NodeNameCharRefused('#'));
    EXPECT_FALSE(NodeNameKeyPasses('#'));
}

TEST(ServiceRows, OnlyPortsInTheTable)
{
    SnmpPrintServer m(MibVersion(1, 3));
    m.SetPortCount(2);
    m.SetPortName("P0", 0);
    m.SetPortName("P1", 1);
    m.SetServiceCount(4);
    // With two ports, -1 and 2 point outside the table, so only services 1 and 2 get a row.
    const int ports[] = {-1, 0, 1, 2};
    for (int i = 0; i < 4; ++i) {
        m.Services[i].psServicePort.Set(ports[i]);
        m.Services[i].psServiceName.Set("S" + std::to_string(i));
    }
    const auto rows = ServiceRows(m);
    ASSERT_EQ(rows.size(), 2u);
    // The index is the service's place in the model, not the row number: row 0 holds service 1.
    EXPECT_EQ(rows[0].index, 1);
    EXPECT_EQ(rows[0].port, "P0");
    EXPECT_EQ(rows[1].index, 2);
    EXPECT_EQ(rows[1].name, "S2");
}

TEST(ControlStrings, IndexesOneToThirtyTwoByIndex)
{
    SnmpPrintServer m(MibVersion(1, 3));
    m.SetServiceStringCount(5);
    // Only 1 to 32 can be chosen. The setter itself refuses 33, but it accepts 0, which is left
    // out later when the choices are built.
    const int indexes[] = {0, 7, 33, 32, 1};
    for (int j = 0; j < 5; ++j) {
        ASSERT_EQ(m.SetServiceStringIndex(indexes[j], j), indexes[j] <= 32) << indexes[j];
        m.SetServiceString("T" + std::to_string(j), j);
    }
    const auto choices = ControlStringChoices(m);
    std::vector<std::string> texts;
    for (const auto& c : choices) texts.push_back(c.text);
    // The choices keep the order of the table and are not sorted by number, so 32 is found at
    // position 1 and 1 at position 2.
    EXPECT_EQ(texts, (std::vector<std::string>{"7) T1", "32) T3", "1) T4"}));
    EXPECT_EQ(ControlStringPosition(choices, 32), 1);
    EXPECT_EQ(ControlStringPosition(choices, 1), 2);
    EXPECT_EQ(ControlStringPosition(choices, 0), -1);
    EXPECT_EQ(ControlStringPosition(choices, 5), -1);
}

TEST(NetwareStates, ModeClientAndNds)
{
    struct Case {
        int mode;
        bool client, nds;
        int state;
    };
    // A mode other than 0 or 1 gives state 0 whatever the flags. Mode 0 gives 1, plus 1 for NDS
    // and plus 2 for the client, so both make 4. Mode 1 looks at the client alone: 5 with it, 6
    // without.
    const Case cases[] = {{-1, true, true, 0},  {2, false, false, 0}, {0, false, false, 1}, {0, false, true, 2},
                          {0, true, false, 3},  {0, true, true, 4},   {1, true, false, 5},  {1, true, true, 5},
                          {1, false, false, 6}, {1, false, true, 6}};
    for (const Case& c : cases) EXPECT_EQ(NetwareServiceState(c.mode, c.client, c.nds), c.state) << c.mode;
}

TEST(NetwareStates, AppliedControlsAndTexts)
{
    quorvel::testing::RecordingView<> view;
    ApplyNetwareState(view, 3);
    EXPECT_FALSE(view.hidden[kNwBinderyQueues]);
    EXPECT_FALSE(view.disabled[kNwBinderyQueues]);
    EXPECT_TRUE(view.hidden[kNwNdsQueues]);
    EXPECT_TRUE(view.hidden[kNwFirstLabel]);
    EXPECT_TRUE(view.hidden[kNwContextEdit]);
    EXPECT_EQ(view.texts[kNwThirdLabel], "Print Server Name");
    EXPECT_EQ(view.texts[kNwSettingsGroup], "Queue Server Settings");
    // A hidden label gets no text at all. count is used because [] on a map would add the entry it
    // asks for.
    EXPECT_EQ(view.texts.count(kNwFirstLabel), 0u);
    // The same view is used again, so each state must also undo what the one before it set.
    ApplyNetwareState(view, 1);
    EXPECT_TRUE(view.disabled[kNwBinderyQueues]);
    EXPECT_FALSE(view.hidden[kNwBinderyQueues]);
    EXPECT_EQ(view.texts[kNwFirstLabel], "NDS Tree");
    EXPECT_EQ(view.texts[kNwSecondLabel], "NDS Context");
    ApplyNetwareState(view, 6);
    EXPECT_EQ(view.texts[kNwFirstLabel], "Print Server");
    EXPECT_EQ(view.texts[kNwSecondLabel], "Remote Printer Number");
    EXPECT_EQ(view.texts[kNwThirdLabel], "Remote Printer Name");
    EXPECT_FALSE(view.hidden[kNwPrintServerEdit]);
    EXPECT_TRUE(view.hidden[kNwPrintServerCombo]);
    // A state out of range is state 0.
    ApplyNetwareState(view, 9);
    // The view still held the texts of state 6, so these show that state 9 really rewrote them.
    EXPECT_EQ(view.texts[kNwSettingsGroup], "No Mode");
    EXPECT_EQ(view.texts[kNwThirdLabel], "Service Name");
}

TEST(NdsContext, ShownWithoutTheCommonName)
{
    // The first part is dropped only if it starts with "CN=", in either case, and a dot follows.
    // The cut is at the first dot, so "cN=a.b.c" leaves "b.c", "CN=Sales" stays whole and "CN=."
    // leaves nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"CN=Sales.O=Acme", "O=Acme"},
        {"cN=a.b.c", "b.c"},
        {"O=Acme", "O=Acme"},
        {"CN=Sales", "CN=Sales"},
        {"CN.x", "CN.x"},
        {"", ""},
        {"CN=", "CN="},
        {"CN=.", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(NdsContextShown(in), out) << in;
}

}  // namespace
