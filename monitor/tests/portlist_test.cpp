/*
 * Checks the port list on its own: how a name decides a port's flags, how lookups match names,
 * when an entry may be deleted, and how registry subkeys become entries. Creating, finding,
 * opening and loading all work on one shared list, and an open handle is the entry itself. That is
 * why a reload has to update entries in place and a delete has to be refused while a port is open.
 */
#include "fixture.h"

using namespace quorvel::monitor;

using MonitorPortList = MonitorRoot;

TEST_F(MonitorPortList, NamesGiveFlags)
{
    // COM, LPT and FILE count in all upper or all lower case, and need the final colon; mixed case
    // such as "Com1:" gives 0, as does a two-digit number. QNT counts in upper case only, and
    // needs neither digit nor colon.
    struct Case {
        const char* name;
        DWORD flags;
    } cases[] = {
        {"COM1:", PF_COM}, {"com2:", PF_COM}, {"lpt2:", PF_LPT}, {"LPT1:", PF_LPT},  {"COM1", 0},
        {"COM10:", 0},     {"Com1:", 0},      {"lPT1:", 0},      {"FILE:", PF_FILE}, {"file:", PF_FILE},
        {"QNT1", PF_QNT},  {"qnt7", 0},       {"QNT", PF_QNT},   {"XYZ1", 0},
    };
    for (auto& c : cases) {
        auto* e = CreatePortEntry(c.name, "");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->flags, c.flags) << c.name;
        ASSERT_TRUE(e->description.has_value());
        EXPECT_EQ(*e->description, c.name) << "an empty description takes the name";
    }
    // A null description stays absent, unlike an empty one, which is replaced by the name.
    EXPECT_FALSE(CreatePortEntry("LPT3:", nullptr)->description.has_value());
}

TEST_F(MonitorPortList, Lookups)
{
    CreatePortEntry("QNT1", "x");
    CreatePortEntry("LPT2:", "y");
    // Case is ignored and the final colon is optional both ways: "QNT1:" finds "QNT1", and "LPT2"
    // finds "LPT2:".
    struct Case {
        const char* query;
        const char* found;  // nullptr: none
    } cases[] = {
        {"QNT1", "QNT1"},   {"qnt1", "QNT1"},  {"QNT1:", "QNT1"}, {"LPT2", "LPT2:"},
        {"lpt2:", "LPT2:"}, {"LPT3", nullptr}, {"", nullptr},
    };
    for (auto& c : cases) {
        PortEntry* e = FindPortEntry(c.query);
        if (!c.found) {
            EXPECT_EQ(e, nullptr) << c.query;
        } else {
            ASSERT_NE(e, nullptr) << c.query;
            EXPECT_EQ(e->name, c.found);
        }
    }
    // The exact lookup allows neither a change of case nor a missing colon.
    EXPECT_NE(FindPortEntryExact("QNT1"), nullptr);
    EXPECT_EQ(FindPortEntryExact("qnt1"), nullptr);
    EXPECT_EQ(FindPortEntryExact("LPT2"), nullptr);
}

TEST_F(MonitorPortList, DeleteKnowsUnknownAndBusy)
{
    auto* e = CreatePortEntry("QNT1", "x");
    EXPECT_FALSE(DeletePortEntry("QNT9"));
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PORT);
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPort(const_cast<char*>("qnt1"), &h));
    EXPECT_EQ(h, e);
    // The open handle blocks the delete; once it is closed the same delete succeeds, in any case
    // of the name.
    EXPECT_FALSE(DeletePortEntry("QNT1"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_COMMAND);
    ClosePort(h);
    EXPECT_TRUE(DeletePortEntry("qnt1"));
    EXPECT_EQ(FindPortEntry("QNT1"), nullptr);
}

TEST_F(MonitorPortList, LoadReadsSubkeysAndRefreshes)
{
    using quorvel::registry::SetString;
    std::string key = kMonitorRegistryKey;
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, key.c_str(), "TempDir", "C:\\TEMP"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, (key + "\\QNT1").c_str(), "ServAddr", "\\\\SRV1\\LASER"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, (key + "\\qnt7").c_str(), "ServAddr", "\\\\SRV2\\INK"), ERROR_SUCCESS);
    // Subkeys are picked by a QNT prefix in any case, so this one must not become a port, while
    // "qnt7" does.
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, (key + "\\Other").c_str(), "ServAddr", "\\\\SRV3\\X"), ERROR_SUCCESS);
    // 304 characters in all, too long for the entry's target field.
    std::string longTarget = "\\\\" + std::string(300, 'S') + "\\P";
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, (key + "\\QNT8").c_str(), "ServAddr", longTarget), ERROR_SUCCESS);

    LoadPortsFromRegistry();
    PortEntry* q1 = FindPortEntry("QNT1");
    ASSERT_NE(q1, nullptr);
    EXPECT_STREQ(q1->targetPath, "\\\\SRV1\\LASER");
    EXPECT_EQ(*q1->description, "Quorvel NetBIOS Port");
    PortEntry* q7 = FindPortEntry("qnt7");
    ASSERT_NE(q7, nullptr);
    EXPECT_EQ(q7->flags & PF_QNT, 0u) << "loaded, but not a QNT port by its case";
    EXPECT_EQ(FindPortEntry("Other"), nullptr);
    PortEntry* q8 = FindPortEntry("QNT8");
    ASSERT_NE(q8, nullptr);
    EXPECT_STREQ(q8->targetPath, "") << "a target longer than the field is skipped, not cut";

    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, (key + "\\QNT1").c_str(), "ServAddr", "\\\\SRV9\\NEW"), ERROR_SUCCESS);
    LoadPortsFromRegistry();
    // Handles point at entries, so a reload must refresh the target without replacing the entry or
    // adding a second one.
    EXPECT_EQ(FindPortEntry("QNT1"), q1) << "the same entry";
    EXPECT_STREQ(q1->targetPath, "\\\\SRV9\\NEW");
    int n = 0;
    for (PortEntry* e = FirstPort(); e; e = e->next) n += quorvel::path::EqualNoCase(e->name, "QNT1");
    EXPECT_EQ(n, 1);
}
