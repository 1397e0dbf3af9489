// The pull's two SET requests, decoded again: bindings, order, types and values.

#include "fw_fixture.h"

#include "quorvel/admin/app/firmware/firmware_pull.h"
#include "quorvel/admin/model/device_constants.h"

using namespace fwtest;
namespace snmp = quorvel::admin::snmp;

namespace {

// Builds the SET requests for both pull methods, unpacks them again and compares each binding with
// what the devices expect. Decode turns a message into its community, PDU and parallel lists of
// OIDs and types, and Text reads a single string binding. No window, timer or network takes part,
// so a failure here points at the message building alone.
struct Decoded {
    std::vector<std::string> oids;
    std::vector<snmp::Syntax> types;
    snmp::Pdu pdu;
    std::string community;
};

Decoded Decode(const snmp::SnmpMessage& m)
{
    Decoded d;
    snmp::OctetStr community;
    // EXPECT does not stop the helper. After a failed unload it goes on with whatever the PDU
    // holds, and the caller's comparisons fail as well.
    EXPECT_TRUE(m.Unload(d.pdu, community));
    d.community = community.Text();
    for (std::size_t i = 0; i < d.pdu.GetVbCount(); ++i) {
        d.oids.push_back(d.pdu.GetVb(i).GetOid().ToString());
        d.types.push_back(d.pdu.GetVb(i).GetSyntax());
    }
    return d;
}

std::string Text(const snmp::Vb& vb)
{
    snmp::OctetStr s;
    EXPECT_TRUE(vb.Get(s));
    return s.Text();
}

}  // namespace

TEST_F(FwTest, PullMessagesByMethodAndHardware)
{
    TftpGetParams tftp;
    tftp.ServerPassword.Set("pw");
    tftp.FileName.Set("fw/demo.bin");
    ASSERT_TRUE(tftp.TftpServer.SetText("127.0.0.9"));
    const PullMessages m = BuildPullMessages(tftp, 0x401, "fernwork");
    // Both messages are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(m.password && m.command);

    const Decoded pw = Decode(*m.password);
    EXPECT_EQ(pw.pdu.GetType(), snmp::kSetRequest);
    EXPECT_EQ(pw.community, "fernwork");
    EXPECT_EQ(pw.oids, (std::vector<std::string>{"1.3.6.1.4.1.1240.2.3.4.1.6.0"}));
    EXPECT_EQ(pw.types, (std::vector<snmp::Syntax>{snmp::Syntax::OctetString}));
    EXPECT_EQ(Text(pw.pdu.GetVb(0)), "pw");

    const Decoded c = Decode(*m.command);
    EXPECT_EQ(c.oids, (std::vector<std::string>{"1.3.6.1.4.1.1240.2.3.4.6.1.0", "1.3.6.1.4.1.1240.2.3.4.6.2.0",
                                                "1.3.6.1.4.1.1240.2.3.4.6.3.0", "1.3.6.1.4.1.1240.2.3.4.6.4.0",
                                                "1.3.6.1.4.1.1240.2.3.4.2.3.0"}));
    EXPECT_EQ(c.types,
              (std::vector<snmp::Syntax>{snmp::Syntax::IpAddress, snmp::Syntax::OctetString, snmp::Syntax::OctetString,
                                         snmp::Syntax::Integer, snmp::Syntax::Integer}));
    snmp::IpAddress server;
    ASSERT_TRUE(c.pdu.GetVb(0).Get(server));
    EXPECT_EQ(server.ToString(), "127.0.0.9");
    // The second binding is the NetWare host. A TFTP pull still sends it, empty, so the file name
    // stays third.
    EXPECT_EQ(Text(c.pdu.GetVb(1)), "");
    EXPECT_EQ(Text(c.pdu.GetVb(2)), "fw/demo.bin");
    std::int32_t guard = 0;
    ASSERT_TRUE(c.pdu.GetVb(3).Get(guard));
    EXPECT_EQ(guard, device::kFirmwareReloadGuard);
    ASSERT_TRUE(c.pdu.GetVb(4).Get(guard));
    // The fifth binding is the reset, sent because hardware 0x401 does not reset itself.
    EXPECT_EQ(guard, device::kResetGuard);

    // NetWare GET: no server address; the self-resetting node gets no reset.
    NwGetParams nw;
    nw.NwHost.Set("FS1");
    nw.FileName.Set("SYS:FW.BIN");
    const PullMessages n = BuildPullMessages(nw, kSelfResettingHardware, "fernwork");
    ASSERT_TRUE(n.command);
    const Decoded d = Decode(*n.command);
    // Four bindings instead of five: the reset is the one left out. The assertion also keeps the
    // indexes below in range.
    ASSERT_EQ(d.oids.size(), 4u);
    ASSERT_TRUE(d.pdu.GetVb(0).Get(server));
    EXPECT_EQ(server.ToString(), "0.0.0.0");
    EXPECT_EQ(Text(d.pdu.GetVb(1)), "FS1");
    EXPECT_EQ(Text(d.pdu.GetVb(2)), "SYS:FW.BIN");
}
