// Device records, the device map and the operation log.

#include "quorvel/admin/model/admin_strings.h"
#include "quorvel/admin/model/log.h"
#include "quorvel/admin/model/tftp_address.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace quorvel::admin;

namespace {

// Builds a family 2 record with a sort key of "sort:" plus the address, so the map tests can tell
// key and sort text apart. Only the address, the MAC and the found flag vary; of the two booleans
// near the end of the argument list, found is the second. The MIB version is 0.0.
TftpAddress Ip(const std::string& address, const std::string& mac, bool found)
{
    TftpAddress r(address, 2, mac, "sort:" + address, "", 0, "", "", "", "", "", "", false, found, 0, 0);
    return r;
}

// Returns the addresses in the order in which Records() yields them. The tests compare the result
// as a vector, so a changed order fails just as a missing entry does.
std::vector<std::string> Keys(const TftpAddressMap& map)
{
    std::vector<std::string> keys;
    for (const TftpAddress* r : map.Records()) keys.push_back(r->GetAddress());
    return keys;
}

}  // namespace

TEST(Record, ConstructorKeepsValuesAndStartsNew)
{
    TftpAddress r("10.0.0.1", 2, "00:40:af:01:02:03", "010.000.000.001", "PS1", 1025, "  Ready\r\n", "3.46", "Lab",
                  "Admin", "10.0.0.9", "10.0.0.1", true, true, 1, 3);
    // The constructor stores the front panel text raw, with its leading blanks and line end. Only
    // SetFrontPanel, tested below, tidies it.
    EXPECT_EQ(r.frontPanel, "  Ready\r\n");
    EXPECT_EQ(r.hardwareType, 1025);
    EXPECT_EQ(r.mibVersion.major, 1);
    EXPECT_EQ(r.mibVersion.minor, 3);
    EXPECT_EQ(r.queryLevel, 3);
    EXPECT_EQ(r.tries, 0);
    EXPECT_FALSE(r.legacy);
    EXPECT_TRUE(r.homePage);

    // Both fields are moved off their starting values first, so that the checks on the clone show
    // them back at 3 and false rather than copied from the source.
    r.queryLevel = 1;
    r.legacy = true;
    // The clone carries over the address, family, MAC and sortable address. Everything else
    // checked here starts afresh, even found, which was true in the source.
    auto clone = r.CloneIdentity();
    EXPECT_EQ(clone->address, "10.0.0.1");
    EXPECT_EQ(clone->family, 2);
    EXPECT_EQ(clone->macAddress, "00:40:af:01:02:03");
    EXPECT_EQ(clone->sortableAddress, "010.000.000.001");
    EXPECT_EQ(clone->nodeName, "");
    EXPECT_EQ(clone->hardwareType, 0);
    EXPECT_FALSE(clone->found);
    EXPECT_FALSE(clone->mibVersion.IsKnown());
    EXPECT_EQ(clone->queryLevel, 3);
    EXPECT_FALSE(clone->legacy);

    // Leading white space goes and each inner run becomes one blank, so "\r\n  " and "\t" both
    // shrink to " ". The trailing blank survives, which is why the expected text ends in one.
    r.SetFrontPanel("  Ready\r\n  to\tprint ");
    EXPECT_EQ(r.frontPanel, "Ready to print ");
}

TEST(Record, MibVersion)
{
    struct Case {
        int major, minor;
        bool atLeast12;
    };
    // The major number decides first: 2.0 passes although its minor 0 is below 2, and 0.9 fails
    // although its minor 9 is above it. Comparing the two fields independently would get 2.0
    // wrong.
    const Case cases[] = {{1, 2, true}, {1, 5, true}, {2, 0, true}, {1, 1, false}, {0, 9, false}};
    for (const Case& c : cases)
        EXPECT_EQ(MibVersion(c.major, c.minor).IsAtLeast(1, 2), c.atLeast12) << c.major << "." << c.minor;
    EXPECT_TRUE(MibVersion(1, 0).Equals(1, 0));
    EXPECT_FALSE(MibVersion(1, 0).Equals(1, 1));
    EXPECT_FALSE(MibVersion().IsKnown());
}

TEST(Record, ParseDeviceId)
{
    struct Case {
        const char* id;
        const char* type;
    };
    // Maker and model are joined with a blank, unless the model already begins with the maker, as
    // in the second case. Short and long key names both work, but only in upper case: with "mfg:"
    // and "mdl:" no key is recognised, and the text up to the first semicolon is taken whole. The
    // HP and Acme ids yield "Unknown", while an empty id leaves an empty type.
    const Case cases[] = {
        {"MFG:Quorvel;MDL:QL-5380N series;CMD:PCL;", "Quorvel QL-5380N series"},
        {"MFG:Quorvel;MDL:Quorvel QL-5380N;", "Quorvel QL-5380N"},
        {"MDL:QL-7;CLS:PRINTER;", "QL-7"},
        {"MODEL:QL-8;", "QL-8"},
        {"MANUFACTURER:Dravel;MODEL:DX4936N;", "Dravel DX4936N"},
        {"Some printer;with more", "Some printer"},
        {"MFG:HP;MDL:LaserJet 4 Plus;", "Unknown"},
        {"MFG:Acme;MDL:Parallel Printer;", "Unknown"},
        {"mfg:Quorvel;mdl:QL-5;", "mfg:Quorvel"},
        {"", ""},
    };
    for (const Case& c : cases) {
        TftpAddress r;
        r.ParseDeviceId(c.id);
        EXPECT_EQ(r.printerType, c.type) << c.id;
    }
}

TEST(Record, NodeTypeNames)
{
    struct Case {
        int hardwareType;
        const char* printerType;
        const char* name;
    };
    // Hardware type 2184 stands for two models, told apart by the printer type. The match is
    // exact: a lower-case q or one trailing blank turns type 1 into type 2. A number without a
    // name, such as 3, gives an empty string.
    const Case cases[] = {
        {2, "", "Mirra4"},
        {1025, "", "KT-410p"},
        {1536, "", "KT-520h"},
        {2183, "", "KT-900"},
        {2184, "", "KT-630h (type 2)"},
        {2184, "Quorvel QL-5380N", "KT-630h (type 1)"},
        {2184, "Dravel DX4936N", "KT-630h (type 1)"},
        {2184, "Quorvel QL-5380N series", "KT-630h (type 1)"},
        {2184, "quorvel QL-5380N", "KT-630h (type 2)"},
        {2184, "Quorvel QL-5380N ", "KT-630h (type 2)"},
        {3, "", ""},
    };
    for (const Case& c : cases) {
        TftpAddress r;
        r.hardwareType = c.hardwareType;
        r.printerType = c.printerType;
        EXPECT_EQ(r.GetNodeTypeName(), c.name) << c.hardwareType << " " << c.printerType;
        // GetNodeTypeName also stores its result in the record, so the field agrees with the
        // return value after the call.
        EXPECT_EQ(r.nodeTypeName, c.name);
    }
}

TEST(Map, AddFindRemoveAndOrder)
{
    TftpAddressMap map;
    EXPECT_TRUE(map.AddCopy(Ip("10.0.0.3", "m3", true)));
    EXPECT_TRUE(map.AddCopy(Ip("10.0.0.1", "m1", true)));
    EXPECT_TRUE(map.AddCopy(Ip("10.0.0.2", "m2", true)));
    // Same address, different MAC: the address alone is the key. The second add is refused and the
    // first record stays as it was, with MAC "m1".
    TftpAddress other = Ip("10.0.0.1", "changed", false);
    EXPECT_FALSE(map.AddCopy(other));
    ASSERT_NE(map.Find("10.0.0.1"), nullptr);
    EXPECT_EQ(map.Find("10.0.0.1")->macAddress, "m1");
    // Records come out in the order they were added, not sorted by address. Removing one later
    // closes the gap without moving the others.
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"10.0.0.3", "10.0.0.1", "10.0.0.2"}));

    // The map holds copies: the caller's record stays its own.
    TftpAddress mine = Ip("10.0.0.4", "m4", true);
    map.AddCopy(mine);
    mine.macAddress = "edited";
    EXPECT_EQ(map.Find("10.0.0.4")->macAddress, "m4");

    EXPECT_TRUE(map.RemoveDevice("10.0.0.1"));
    EXPECT_FALSE(map.RemoveDevice("10.0.0.1"));
    EXPECT_EQ(map.Find("10.0.0.1"), nullptr);
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"10.0.0.3", "10.0.0.2", "10.0.0.4"}));

    TftpAddress ipx("0000000a:000000000001", 6, "mx", "0000000a:000000000001", "", 0, "", "", "", "", "", "", false,
                    false, 0, 0);
    map.AddCopy(ipx);
    EXPECT_EQ(map.CountFamily(2), 3);
    EXPECT_EQ(map.CountFamily(6), 1);
    map.DeleteAll();
    EXPECT_TRUE(map.IsEmpty());
}

TEST(Map, RefreshCopiesAndMerges)
{
    TftpAddressMap document;
    TftpAddress a = Ip("10.0.0.1", "m1", true);
    a.nodeName = "OLD";
    a.queryLevel = 1;
    document.AddCopy(a);
    document.AddCopy(Ip("10.0.0.2", "m2", true));
    document.AddCopy(
        TftpAddress("00000001:000000000001", 6, "mx", "x", "", 0, "", "", "", "", "", "", false, true, 0, 0));

    TftpAddressMap working;
    working.AddCopy(Ip("stale", "s", true));
    // No record has family 106, so nothing is copied, yet the "stale" entry goes too: CopyFamily
    // empties the target before it copies.
    working.CopyFamily(document, 6 + 100);
    EXPECT_TRUE(working.IsEmpty());
    working.CopyFamily(document, 2);
    EXPECT_EQ(Keys(working), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    // CopyFamily takes over the identity only, as CloneIdentity does. The name "OLD", query level
    // 1 and the found flag stay behind, so a working map starts each refresh with blank results.
    EXPECT_EQ(working.Find("10.0.0.1")->nodeName, "");
    EXPECT_EQ(working.Find("10.0.0.1")->queryLevel, 3);
    EXPECT_FALSE(working.Find("10.0.0.1")->found);

    working.Find("10.0.0.1")->nodeName = "NEW";
    working.AddCopy(Ip("10.0.0.9", "m9", true));
    document.UpdateFrom(working);
    EXPECT_EQ(document.Find("10.0.0.1")->nodeName, "NEW");
    EXPECT_EQ(document.Find("10.0.0.9"), nullptr);
    EXPECT_NE(document.Find("00000001:000000000001"), nullptr);
}

TEST(Map, RemoveDuplicates)
{
    TftpAddressMap map;
    map.AddCopy(Ip("10.0.0.1", "aa", false));  // old address, silent, MAC now answers elsewhere
    map.AddCopy(Ip("10.0.0.5", "aa", true));   // the new address
    map.AddCopy(Ip("10.0.0.2", "aa", false));  // silent, same MAC, not in the set
    map.AddCopy(Ip("10.0.0.3", "bb", false));  // in the set but its MAC answers nowhere
    map.AddCopy(TftpAddress("10.0.0.4", 6, "aa", "x", "", 0, "", "", "", "", "", "", false, false, 0, 0));
    map.RemoveDuplicates({"10.0.0.1", "10.0.0.3", "10.0.0.4"});
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"10.0.0.5", "10.0.0.2", "10.0.0.3", "10.0.0.4"}));
}

TEST(LogTest, LinesResetAndSummary)
{
    Log log;
    // Each line has at least 43 characters, so 400 of them make more than 17,000, well past the
    // 10,000 checked below. A log that cut off its older text at that size would fail.
    for (int i = 0; i < 400; ++i) log << "10.0.0." << i << " : timed out, with a long message." << std::endl;
    EXPECT_GT(log.GetText().size(), 10000u);
    log.SetSummary(1495);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(log.GetSummary().rfind("Upgrade failed.", 0), 0u);

    log.Reset();
    EXPECT_EQ(log.GetText(), "");
    EXPECT_EQ(log.GetSummary(), "");
    log << "10.0.0.7"
        << " : no response." << std::endl;
    EXPECT_EQ(log.GetText(), "10.0.0.7 : no response.\n");

    log.SetSummary(1490);
    EXPECT_FALSE(log.GetSummary().empty());
    // An id without a text sets an empty summary; the one set by 1490 just before does not linger.
    log.SetSummary(99999);
    EXPECT_EQ(log.GetSummary(), "");
}

#include "quorvel/admin/model/print_server.h"

TEST(Strings, PasswordDialogTexts)
{
    // Each password member of the print server brings its own dialog caption and prompt, so the
    // texts are read through the members and not by id.
    PrintServer ps;
    EXPECT_EQ(ps.PrintServerPassword.LoadCaption(), "Change Print Server Password");
    EXPECT_EQ(ps.PrintServerPassword.LoadPrompt(),
              "To change the password for the Print Server, enter it in each box below.");
    EXPECT_EQ(ps.BanyanPassword.LoadCaption(), "Change Banyan Vines Password");
    EXPECT_EQ(ps.Pop3Password.LoadPrompt(), "To change the POP3 password, enter it in each box below.");
    EXPECT_EQ(LoadAdminString(1038), "Sorry, your password cannot be validated.");
    EXPECT_EQ(LoadAdminString(1314), "Quorvel");
}
