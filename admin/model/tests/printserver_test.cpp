// The print-server model: counts, tables, setters, firmware flags and services.

#include "quorvel/admin/model/print_server.h"

#include <gtest/gtest.h>

#include <list>
#include <set>

using namespace quorvel::admin;

namespace {

struct Flags {
    bool banyan, ipMethod, password, pop3Timeout, protocolQuery, factoryDefaults, serialNumber, serverName, nodeName,
        testPage;
};

Flags Read(const PrintServer& ps)
{
    // Flags is filled by position, so this order must follow its declaration. The members are all
    // bool, so two swapped entries would still compile and only mislabel the results.
    return {ps.psBanyanSupported.Get(),          ps.IpMethodSupported.Get(),        ps.PasswordSupported.Get(),
            ps.Pop3TimeoutSupported.Get(),       ps.ProtocolQuerySupported.Get(),   ps.FactoryDefaultsSupported.Get(),
            ps.SerialNumberQuerySupported.Get(), ps.ServerNameQuerySupported.Get(), ps.NodeNameSettable.Get(),
            ps.TestPageSupported.Get()};
}

// True only if all ten flags equal v. All(f, false) therefore means that every flag is off, not
// that some flag is.
bool All(const Flags& f, bool v)
{
    return f.banyan == v && f.ipMethod == v && f.password == v && f.pop3Timeout == v && f.protocolQuery == v &&
           f.factoryDefaults == v && f.serialNumber == v && f.serverName == v && f.nodeName == v && f.testPage == v;
}

}  // namespace

TEST(Firmware, FlagsOfCio335)
{
    PrintServer ps;
    ps.psFirmwareFile.Set("cio.bin");
    // The blanks around the version are trimmed before it is stored. At 3.35 this file name gives
    // a mix of five flags on and five off, so the flags can't share one threshold.
    ps.SetFirmwareVersion(" 3.35 ");
    EXPECT_EQ(ps.FirmwareVersion, "3.35");
    Flags f = Read(ps);
    EXPECT_TRUE(f.banyan);
    EXPECT_TRUE(f.protocolQuery);
    EXPECT_TRUE(f.serverName);
    EXPECT_TRUE(f.factoryDefaults);
    EXPECT_TRUE(f.testPage);
    EXPECT_FALSE(f.ipMethod);
    EXPECT_FALSE(f.password);
    EXPECT_FALSE(f.pop3Timeout);
    EXPECT_FALSE(f.serialNumber);
    EXPECT_FALSE(f.nodeName);
}

TEST(Firmware, ThresholdFiles)
{
    struct Case {
        const char* file;
        const char* version;
        bool all;
    };
    // Each row switches the flags all on or all off. Letter case in the file name matters: CIO.BIN
    // has every flag at 1.00, while cio.bin in the test above still lacks five at 3.35. An empty
    // name gives the same results as CIO.BIN here.
    const Case cases[] = {
        {"CIO.BIN", "1.00", true}, {"", "1.00", true},         {"CIO.BIN", "0.0", false}, {"", "0.0", false},
        {"cio.bin", "10.0", true}, {"bps.bin", "3.46h", true}, {"bio.bin", "0.5", false}, {"x.bin", "0.01", true},
    };
    for (const Case& c : cases) {
        PrintServer ps;
        ps.psFirmwareFile.Set(c.file);
        ps.SetFirmwareVersion(c.version);
        EXPECT_TRUE(All(Read(ps), c.all)) << c.file << " " << c.version;
    }
}

TEST(Firmware, VersionComparison)
{
    struct Case {
        const char* version;
        const char* threshold;
        bool atLeast;
    };
    // The major part compares as a number, so 10.0 is above 3.30. The digits after the point
    // compare as a decimal fraction, so 3.5 is above 3.46H and 3.4 is below 3.42. A leading zero
    // or V does not matter, and an empty version is below 0.01.
    const Case cases[] = {
        {"3.5", "3.46H", true}, {"3.46h", "3.46H", true}, {"3.4", "3.42", false},  {"10.0", "3.30", true},
        {"3.30", "3.30", true}, {"3.29", "3.30", false},  {"2.99", "3.30", false}, {"03.40", "3.40", true},
        {"", "0.01", false},    {"V3.5", "3.30", true},   {"1.00", "0.01", true},  {"0.0", "0.01", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirmwareAtLeast(c.version, c.threshold), c.atLeast) << c.version << " vs " << c.threshold;
}

TEST(Model, CountsAndTables)
{
    PrintServer ps;
    // A slot can be named only once the port count covers it; a new model has no port 0 yet.
    EXPECT_FALSE(ps.SetPortName("P1", 0));
    EXPECT_TRUE(ps.SetPortCount(1));
    EXPECT_TRUE(ps.SetPortName("P1", 0));
    EXPECT_EQ(ps.PortNames[0], "P1");
    EXPECT_FALSE(ps.SetPortCount(9));
    // A refused count leaves the earlier one in force.
    EXPECT_EQ(ps.GetPortCount(), 1);
    EXPECT_FALSE(ps.SetPortCount(-1));
    EXPECT_TRUE(ps.SetServiceCount(64));
    EXPECT_FALSE(ps.SetServiceCount(65));
    EXPECT_TRUE(ps.SetServiceStringCount(32));
    EXPECT_FALSE(ps.SetServiceStringCount(33));
    // The count is 64 now, so 63 is the last valid index. Outside the range the lookup gives null,
    // not a reference to some default service.
    EXPECT_NE(ps.GetService(63), nullptr);
    EXPECT_EQ(ps.GetService(64), nullptr);
    EXPECT_EQ(ps.GetService(-1), nullptr);

    struct Proto {
        int code;
        const char* name;
    };
    // The setter takes any code and checks just the port index; the getter turns the code into a
    // name. Code 13 gives an empty name, while 14 and -1 fall back to "Other".
    const Proto protos[] = {{0, "None"},   {3, "IPX/SPX"}, {12, "IPX/SPX"},  {13, ""},
                            {14, "Other"}, {-1, "Other"},  {5, "Raw TCP/IP"}};
    for (const Proto& p : protos) {
        EXPECT_TRUE(ps.SetPortProtocol(p.code, 0));
        EXPECT_EQ(ps.GetPortProtocol(), p.name) << p.code;
    }
    // With one port, index 1 is out of range.
    EXPECT_FALSE(ps.SetPortProtocol(1, 1));
    EXPECT_TRUE(ps.SetPortQueueSize(4, 0));
    EXPECT_EQ(ps.GetPortQueueSize(), 4);
    EXPECT_TRUE(ps.SetPortStatus("  Paper\tout  ", 0));
    // Leading blanks go, the tab becomes a space, and the two trailing blanks shrink to one
    // instead of vanishing.
    EXPECT_EQ(ps.GetPortStatus(), "Paper out ");

    // The literal is split because E is a hex digit: written together, the escape would take it in
    // as part of the number.
    EXPECT_TRUE(
        ps.SetServiceString("\x1b"
                            "E",
                            31));
    EXPECT_FALSE(ps.SetServiceString("x", 32));
    EXPECT_TRUE(ps.SetServiceStringIndex(31, 0));
    // The value may be 32 although the string table ends at 31, so values run from 0 to 32. The
    // slot, the second argument, must stay below 32. A refused value leaves the stored one alone.
    EXPECT_TRUE(ps.SetServiceStringIndex(32, 0));
    EXPECT_EQ(ps.ServiceStringIndexes[0], 32);
    EXPECT_FALSE(ps.SetServiceStringIndex(33, 0));
    EXPECT_FALSE(ps.SetServiceStringIndex(-1, 0));
    EXPECT_EQ(ps.ServiceStringIndexes[0], 32);
    EXPECT_FALSE(ps.SetServiceStringIndex(0, 32));
}

TEST(Model, DialogIndexSetters)
{
    PrintServer ps;
    // The setter takes a dialog position and stores the code found there, so position 1 stores 7.
    // The getter maps the code back to its position.
    const int codes[5] = {0, 7, 3, 6, 5};
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(ps.SetTcpIpMethod(i));
        EXPECT_EQ(ps.psTCPIPMethod.Get(), codes[i]);
        EXPECT_EQ(ps.GetTcpIpMethod(), i);
    }
    // A position of -1 is accepted and stored as position 0, but one past the end is refused and
    // keeps the old code.
    EXPECT_TRUE(ps.SetTcpIpMethod(-1));
    EXPECT_EQ(ps.psTCPIPMethod.Get(), 0);
    ps.SetTcpIpMethod(1);
    EXPECT_FALSE(ps.SetTcpIpMethod(5));
    EXPECT_EQ(ps.psTCPIPMethod.Get(), 7);
    // Code 2 belongs to no position, so it reads back as position 0.
    ps.psTCPIPMethod.Set(2);
    EXPECT_EQ(ps.GetTcpIpMethod(), 0);

    EXPECT_TRUE(ps.SetNetBiosNameServerMethod(1));
    EXPECT_EQ(ps.GetNetBiosNameServerMethod(), 1);
    EXPECT_TRUE(ps.SetNetBiosNameServerMethod(-1));
    EXPECT_EQ(ps.GetNetBiosNameServerMethod(), 0);
    EXPECT_FALSE(ps.SetNetBiosNameServerMethod(2));
    // Writing the field directly skips the setter's range check, so the getter has to turn an
    // unknown value into 0.
    ps.psNetBIOSNameServerMethod.Set(5);
    EXPECT_EQ(ps.GetNetBiosNameServerMethod(), 0);

    EXPECT_TRUE(ps.SetEthernetMode(4));
    EXPECT_EQ(ps.GetEthernetMode(), 4);
    EXPECT_TRUE(ps.SetEthernetMode(-1));
    EXPECT_EQ(ps.GetEthernetMode(), 0);
    EXPECT_FALSE(ps.SetEthernetMode(5));
    ps.psEnetMode.Set(9);
    EXPECT_EQ(ps.GetEthernetMode(), 0);
}

TEST(Model, ServicesNamesAndPasswords)
{
    PrintServer ps;
    ps.SetServiceCount(4);
    ps.Services[1].psServiceProtocolNetware.Set(true);
    ps.Services[3].psServiceProtocolNetware.Set(true);
    ps.Services[3].psServiceProtocolNetBEUI.Set(true);
    ps.Services[3].psServiceName.Set("A_VERY_LONG_SERVICE_NAME");
    // The 99 shows that the call empties the list before filling it with the indexes of the
    // NetWare services.
    std::list<std::uint16_t> serviceSlots{99};
    ps.GetNetwareServices(serviceSlots);
    EXPECT_EQ(serviceSlots, (std::list<std::uint16_t>{1, 3}));

    // Without a node name the service's name is used, cut to 15 characters. Once the node name and
    // the IP flag are set, the node name is used, with the same cut.
    EXPECT_EQ(ps.GetNetBiosName(), "A_VERY_LONG_SER");
    ps.psNodeName.Set("ABCDEFGHIJKLMNOPQRST");
    ps.psNetBIOSIPSupported.Set(true);
    EXPECT_EQ(ps.GetNetBiosName(), "ABCDEFGHIJKLMNO");
    PrintServer empty;
    EXPECT_EQ(empty.GetNetBiosName(), "");

    EXPECT_TRUE(ps.PrintServerPassword.IsSet());
    EXPECT_FALSE(ps.Pop3Password.IsSet());
    EXPECT_FALSE(ps.BanyanPassword.IsSet());
    EXPECT_STREQ(ps.Pop3Password.GetStatusText(), "Password is NOT set.");
    EXPECT_FALSE(ps.IsAnyPasswordChanged());
    // Seventeen characters are too many here, and a refused password does not count as a change.
    // The limits differ by password: Pop3Password takes 32 characters, BanyanPassword refuses 16.
    EXPECT_FALSE(ps.PrintServerPassword.Set("12345678901234567"));
    EXPECT_FALSE(ps.IsAnyPasswordChanged());
    EXPECT_TRUE(ps.Pop3Password.Set(std::string(32, 'p')));
    EXPECT_FALSE(ps.BanyanPassword.Set(std::string(16, 'b')));
    EXPECT_TRUE(ps.IsAnyPasswordChanged());
    EXPECT_STREQ(ps.Pop3Password.GetStatusText(), "Password is set.");

    // A copy takes every member, bounds and password ids included.
    ps.psLATCircuitTimer.Set(5);
    PrintServer copy = ps;
    // The value 5 is below the minimum of 10: Set does not clamp it, and the copy carries it over
    // as it is.
    EXPECT_EQ(copy.psLATCircuitTimer.Get(), 5);
    EXPECT_EQ(copy.psLATCircuitTimer.GetMinimum(), 10);
    EXPECT_EQ(copy.Pop3Password.GetText(), std::string(32, 'p'));
    EXPECT_TRUE(copy.Pop3Password.IsChanged());
    EXPECT_EQ(copy.Pop3Password.GetCaptionId(), ps.Pop3Password.GetCaptionId());
    EXPECT_EQ(copy.Services[3].psServiceName.Get(), "A_VERY_LONG_SERVICE_NAME");
}

TEST(Service, NetwareServerList)
{
    ZuvService s;
    // Index -1 appends. Any other index must name an existing entry, so 2 is refused while the
    // list holds two names, and 1 replaces the second.
    EXPECT_TRUE(s.SetNetwareServer("ONE", -1));
    EXPECT_TRUE(s.SetNetwareServer("TWO", -1));
    EXPECT_FALSE(s.SetNetwareServer("X", 2));
    EXPECT_TRUE(s.SetNetwareServer("NEW", 1));
    EXPECT_TRUE(s.SetNetwareServer("THREE", -1));
    EXPECT_EQ(s.GetNetwareServerCount(), 3);
    std::string name = "keep";
    s.GetNetwareServer(name, 1);
    EXPECT_EQ(name, "NEW");
    // A bad index empties the caller's string, so an old name can't be taken for an answer.
    s.GetNetwareServer(name, 7);
    EXPECT_EQ(name, "");

    s.SetNetwareServers({"SRV_B", "SRV_A"});
    // The names end up sorted, whatever order they were given in.
    EXPECT_EQ(s.NetwareServers, (std::vector<std::string>{"SRV_A", "SRV_B"}));
    EXPECT_TRUE(s.SetNetwareServerCount(4));
    // Growing the count adds empty names at the end; shrinking it drops names from the end.
    EXPECT_EQ(s.NetwareServers, (std::vector<std::string>{"SRV_A", "SRV_B", "", ""}));
    EXPECT_TRUE(s.SetNetwareServerCount(1));
    EXPECT_EQ(s.GetNetwareServerCount(), 1);
    // Counts come from the device: 2^31 or a negative one is refused.
    EXPECT_FALSE(s.SetNetwareServerCount(2147483647));
    EXPECT_FALSE(s.SetNetwareServerCount(-1));
    EXPECT_FALSE(s.SetNetwareServerCount(256));
    EXPECT_EQ(s.GetNetwareServerCount(), 1);
    EXPECT_TRUE(s.SetNetwareServerCount(255));
    std::set<std::string> set;
    s.GetNetwareServers(set);
    // The list has 255 entries, but the 254 empty ones collapse into one in a set.
    EXPECT_EQ(set, (std::set<std::string>{"SRV_A", ""}));
}

TEST(Service, Equals)
{
    ZuvService a, b;
    a.psServiceName.Set("S1");
    b.psServiceName.Set("S1");
    // These fields and the index differ, yet the services count as equal while NetWare is off.
    // Once it is on for both, the tree and the server list must match too.
    b.psServiceNDSTree.Set("TREE");
    b.psServiceMatch.Set(3);
    b.psServiceTCPPort.Set(9100);
    b.Index = 4;
    EXPECT_TRUE(a.Equals(b));
    a.psServiceProtocolNetware.Set(true);
    b.psServiceProtocolNetware.Set(true);
    EXPECT_FALSE(a.Equals(b));
    b.psServiceNDSTree.Set("");
    EXPECT_TRUE(a.Equals(b));
    b.NetwareServers = {"SRV"};
    EXPECT_FALSE(a.Equals(b));
    // Only this service's NetWare flag decides.
    ZuvService c = b;
    c.psServiceProtocolNetware.Set(false);
    a.psServiceProtocolNetware.Set(false);
    // The server lists still differ, but with the flag off they are not compared.
    EXPECT_TRUE(a.Equals(c));
    EXPECT_FALSE(a.Equals(b));
    b.psServiceName.Set("s1");
    EXPECT_FALSE(a.Equals(b));
}
