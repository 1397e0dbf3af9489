// The NetWare pull on the IPX list: SNMP over IPX to a server with the private
// MIB, the legacy login and reload over SPX to one without, one results dialog.

#include "fw_pull_fixture.h"

using namespace fwtest;

namespace {

const std::string kMibServer = "00000001:00007f000031";
const std::string kLegacyServer = "00000001:00007f000032";

int Count(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

}  // namespace

TEST_F(FwPull, NetwareGetOnTheIpxList)
{
    Psim psim(R"({"devices": [
        {"family": "ipx", "ipx_network": "00000001", "ipx_node": "00007f000031", "password": "pw"},
        {"family": "ipx", "ipx_network": "00000001", "ipx_node": "00007f000032", "password": "pw", "legacy": true}]})");
    ASSERT_TRUE(psim.Ready()) << psim.Error();
    TftpAddress legacy = Record(kLegacyServer, 0x401, "", kFamilyIpx);
    legacy.mibVersion = MibVersion();
    const std::vector<TftpAddress> records{Record(kMibServer, 0x401, "", kFamilyIpx), legacy};
    OpenFrame(records, kFamilyIpx);
    Choose(FirmwarePull::kNetwareGet, "FS1", "SYS:FW/BPS.BIN");
    EXPECT_EQ(Run(records, kFamilyIpx), ui::IDOK);
    EXPECT_EQ(GlobalOptions().NwGetFilename.Get(), "SYS:FW/BPS.BIN");
    EXPECT_EQ(GlobalOptions().FirmwareNwHost.Get(), "FS1");
    ASSERT_TRUE(WaitShown());
    EXPECT_EQ(shown_, 1);
    EXPECT_FALSE(runningWhenShown_);

    // The first by SNMP over IPX: the verify, then the command naming the host and file, no server address.
    const auto sets = Sets(psim, kMibServer);
    ASSERT_GE(sets.size(), 2u);
    EXPECT_EQ(sets.front(), "1.3.6.1.4.1.1240.2.3.4.1.6.0:string");
    EXPECT_EQ(sets.back(),
              "1.3.6.1.4.1.1240.2.3.4.6.1.0:ipaddress 1.3.6.1.4.1.1240.2.3.4.6.2.0:string "
              "1.3.6.1.4.1.1240.2.3.4.6.3.0:string 1.3.6.1.4.1.1240.2.3.4.6.4.0:integer "
              "1.3.6.1.4.1.1240.2.3.4.2.3.0:integer");
    EXPECT_EQ(psim.Count([](const QJsonObject& e) {
        return e.value("transport").toString() == "ipx" && e.value("pdu").toString() == "set";
    }),
              int(sets.size()));
    EXPECT_EQ(psim.Count([](const QJsonObject& e) {
        return e.value("op").toString() == "pull" && e.value("host").toString() == "FS1" &&
               e.value("file").toString() == "SYS:FW/BPS.BIN" && !e.contains("bytes");
    }),
              1);
    EXPECT_TRUE(Sets(psim, kLegacyServer).empty());

    // The second over SPX: a 19-byte login, then the 65-byte reload with the host and file.
    const std::string events = psim.Events();
    EXPECT_EQ(Count(events, "\"bytes\":19"), 1) << events;
    EXPECT_EQ(Count(events, "\"login\":\"accepted\""), 1) << events;
    EXPECT_EQ(Count(events, "\"bytes\":65"), 1) << events;
    EXPECT_EQ(
        Count(events, "\"reload\":\"accepted\",\"address\":\"0.0.0.0\",\"file\":\"SYS:FW/BPS.BIN\",\"host\":\"FS1\""),
        1)
        << events;

    EXPECT_EQ(summary_, LoadAdminString(1490));
    for (const std::string& line : {kMibServer + " : password okay.\n", kMibServer + " : command accepted.\n",
                                    kLegacyServer + " : cannot use SNMP with this firmware.\n",
                                    kLegacyServer + " : using legacy protocol.\n", kLegacyServer + " : success.\n"})
        EXPECT_EQ(Count(lines_, line), 1) << line << lines_;
}
