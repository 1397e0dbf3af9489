// IP and IPX addresses: parsing, texts, ports and equality.

#include "quorvel/admin/model/net_address.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace quorvel::admin;

// Pins down how the IP and IPX address classes turn texts, ports and raw socket addresses into one
// another. The parse tables run each text through a fresh object and compare the answer, the text
// written back and the port. The later tests choose ports by purpose, check the bytes of the
// socket address, and compare addresses that differ only in port or in recorded length. The last
// one asks the factory for an address by family number.
TEST(IpAddress, ParseTable)
{
    struct Case {
        const char* text;
        bool ok;
        const char* result;  // ToString afterwards; the start value 9.9.9.9 when refused
    };
    const Case cases[] = {
        {"10.1.2.3", true, "10.1.2.3"},
        {" 10.1.2.3 ", true, "10.1.2.3"},
        {"\t192.0.0.192\n", true, "192.0.0.192"},
        {"", true, "0.0.0.0"},
        {"   ", true, "0.0.0.0"},
        {"255.255.255.255", true, "255.255.255.255"},
        {"010.001.002.003", true, "10.1.2.3"},
        {"1.2.3", false, "9.9.9.9"},
        {"1.2.3.4x", false, "9.9.9.9"},
        {"1.2.3.4.5", false, "9.9.9.9"},
        {"256.1.1.1", false, "9.9.9.9"},
        {"-1.2.3.4", false, "9.9.9.9"},
        {"+1.2.3.4", false, "9.9.9.9"},
        {"99999999999.1.2.3", false, "9.9.9.9"},
        {"1. 2.3.4", false, "9.9.9.9"},
        {"1..3.4", false, "9.9.9.9"},
        {"1.2.3.", false, "9.9.9.9"},
        {"0001.2.3.4", false, "9.9.9.9"},
    };
    for (const Case& c : cases) {
        IpNetAddress a;
        ASSERT_TRUE(a.Parse("9.9.9.9"));
        a.SetPort(161);
        EXPECT_EQ(a.Parse(c.text), c.ok) << c.text;
        EXPECT_EQ(a.ToString(), c.result) << c.text;
        EXPECT_EQ(a.GetPort(), 161) << c.text;
    }
}

TEST(IpAddress, TextsAndPorts)
{
    IpNetAddress a;
    ASSERT_TRUE(a.Parse(" 10.1.2.3 "));
    EXPECT_EQ(a.ToSortableString(), "010.001.002.003");
    EXPECT_EQ(a.GetHostText(), "10.1.2.3");
    EXPECT_STREQ(a.GetProtocolName(), "TCP/IP");
    EXPECT_TRUE(a.UseSnmpPort());
    EXPECT_EQ(a.GetPort(), 161);
    EXPECT_EQ(a.GetPortText(), "161");
    EXPECT_TRUE(a.UseTftpPort());
    EXPECT_EQ(a.GetPort(), 69);
    // Both calls are refused for IP, and a refusal must leave the port chosen before, 69.
    EXPECT_FALSE(a.UseStatusPort());
    EXPECT_FALSE(a.UseConfigPort(0));
    EXPECT_EQ(a.GetPort(), 69);
    // 6 and 17 are the IP protocol numbers of TCP and UDP; another socket type gives 0.
    EXPECT_EQ(a.GetSocketProtocol(kSockStream), 6);
    EXPECT_EQ(a.GetSocketProtocol(kSockDgram), 17);
    EXPECT_EQ(a.GetSocketProtocol(3), 0);
    EXPECT_EQ(a.GetData()[0], 10);

    const std::uint8_t four[4] = {127, 0, 0, 2};
    EXPECT_TRUE(a.SetHostBytes(four, 4));
    EXPECT_EQ(a.ToString(), "127.0.0.2");
    EXPECT_FALSE(a.SetHostBytes(four, 3));
    // Clear resets the port together with the host, whereas Parse keeps it.
    EXPECT_TRUE(a.Clear());
    EXPECT_EQ(a.ToString(), "0.0.0.0");
    EXPECT_EQ(a.GetPort(), 0);

    // The socket address is port, address and eight zero bytes.
    a.Parse("1.2.3.4");
    // The two bytes of 0x1234 differ, so a swapped order would show: the port lies high byte
    // first, 0x12 then 0x34.
    a.SetPort(0x1234);
    const SockAddr16& s = a.GetSockAddr();
    EXPECT_EQ(s.family, 2);
    const std::uint8_t expect[14] = {0x12, 0x34, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(s.data, expect, 14), 0);
}

TEST(IpxAddress, ParseTable)
{
    struct Case {
        const char* text;
        bool ok;
        const char* result;  // ToString after a successful parse
    };
    // Without a colon the text is a node on network 0. A network has at most 8 hexadecimal digits
    // and a node at most 12, so the 13 digits of 1234567890123 are refused.
    const Case cases[] = {
        {"a:1", true, "0000000a:000000000001"},
        {"DEADBEEF:00A0BF0C0D0E", true, "deadbeef:00a0bf0c0d0e"},
        {"deadbeef:00a0bf0c0d0e", true, "deadbeef:00a0bf0c0d0e"},
        {"00a0bf0c0d0e", true, "00000000:00a0bf0c0d0e"},
        {":1", true, "00000000:000000000001"},
        {"123456789:1", false, nullptr},
        {"1:1234567890123", false, nullptr},
        {"1:12g4", false, nullptr},
        {"xy:1", false, nullptr},
        {"1234567890123", false, nullptr},
    };
    for (const Case& c : cases) {
        NwNetAddress a;
        a.SetPort(0x900F);
        EXPECT_EQ(a.Parse(c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a.ToString(), c.result) << c.text;
            EXPECT_EQ(a.GetPort(), 0x900F) << c.text;
        }
    }
    NwNetAddress a;
    ASSERT_TRUE(a.Parse("DEADBEEF:00A0BF0C0D0E"));
    EXPECT_EQ(a.GetHostText(), "00a0bf0c0d0e");
    EXPECT_EQ(a.ToSortableString(), a.ToString());
}

TEST(IpxAddress, NetworkPortsAndProtocols)
{
    NwNetAddress a;
    ASSERT_TRUE(a.ParseNetwork("1"));
    // A network alone gets the node of all ones, which is the IPX broadcast node.
    EXPECT_EQ(a.ToString(), "00000001:ffffffffffff");
    EXPECT_FALSE(a.ParseNetwork("123456789"));

    EXPECT_TRUE(a.UseSnmpPort());
    EXPECT_EQ(a.GetPortText(), "900f");
    EXPECT_TRUE(a.UseStatusPort());
    EXPECT_EQ(a.GetPort(), 0x600C);
    EXPECT_TRUE(a.UseConfigPort(0));
    EXPECT_EQ(a.GetPort(), 0x400C);
    // The ports fit 0x400C + 16 * n: 16 * 3071 is 0xBFF0, which gives 0xFFFC. With 3072 the sum
    // would be 0x1000C, past 16 bits, so it is refused and the port stays.
    EXPECT_TRUE(a.UseConfigPort(3071));
    EXPECT_EQ(a.GetPort(), 0xFFFC);
    EXPECT_FALSE(a.UseConfigPort(3072));
    EXPECT_FALSE(a.UseConfigPort(-1));
    EXPECT_EQ(a.GetPort(), 0xFFFC);
    EXPECT_FALSE(a.UseTftpPort());
    EXPECT_EQ(a.GetPort(), 0xFFFC);
    // An IPX node is six bytes, so the four bytes of an IP host are refused.
    EXPECT_FALSE(a.SetHostBytes(reinterpret_cast<const std::uint8_t*>("abcd"), 4));
    EXPECT_STREQ(a.GetProtocolName(), "IPX/SPX");
    // The global settings' defaults: SetIpxHeader on, SetSpxHeader off.
    EXPECT_EQ(a.GetSocketProtocol(kSockDgram), 1004);
    EXPECT_EQ(a.GetSocketProtocol(kSockStream), 1256);
    EXPECT_EQ(a.GetSocketProtocol(0), 0);
    EXPECT_TRUE(a.Clear());
    EXPECT_EQ(a.ToString(), "00000000:000000000000");
}

TEST(Addresses, EqualityAndRawAddresses)
{
    IpNetAddress a, b;
    a.Parse("10.0.0.1");
    b.Parse("10.0.0.1");
    EXPECT_TRUE(a == b);
    b.SetPort(161);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == a);

    NwNetAddress parsed;
    ASSERT_TRUE(parsed.Parse("0000000a:00007f000002"));
    parsed.UseSnmpPort();
    SockAddr16 raw = parsed.GetSockAddr();
    NwNetAddress received;
    // The same bytes are set as 14 long and then as 16 long. The text is equal both times, but
    // only the 16-byte address equals the parsed one.
    ASSERT_TRUE(received.SetSockAddr(&raw, 14));
    EXPECT_EQ(received.GetLength(), 14);
    EXPECT_EQ(received.ToString(), parsed.ToString());
    EXPECT_FALSE(received == parsed);
    ASSERT_TRUE(received.SetSockAddr(&raw, 16));
    EXPECT_TRUE(received == parsed);

    // Another family, or more than 16 bytes, changes nothing.
    SockAddr16 ip = a.GetSockAddr();
    EXPECT_FALSE(received.SetSockAddr(&ip, 16));
    std::uint8_t big[17] = {};
    std::memcpy(big, &raw, 16);
    EXPECT_FALSE(received.SetSockAddr(big, 17));
    EXPECT_EQ(received.GetLength(), 16);
    EXPECT_EQ(received.ToString(), "0000000a:00007f000002");

    SockAddr16 out;
    // On entry the length is the room the caller has; 15 is one byte short of a socket address.
    int len = 15;
    EXPECT_FALSE(parsed.CopySockAddr(&out, &len));
    EXPECT_FALSE(parsed.CopySockAddr(nullptr, &len));
    len = 16;
    EXPECT_TRUE(parsed.CopySockAddr(&out, &len));
    EXPECT_EQ(len, 16);
    EXPECT_EQ(std::memcmp(&out, &raw, 16), 0);
}

TEST(Addresses, Factory)
{
    // 2 and 6 are the families of IP and IPX; for any other tried here the factory returns null,
    // so callers must test the pointer.
    auto ip = NetAddress::CreateForFamily(2);
    ASSERT_TRUE(ip);
    EXPECT_STREQ(ip->GetProtocolName(), "TCP/IP");
    EXPECT_EQ(ip->GetLength(), 16);
    EXPECT_EQ(ip->ToString(), "0.0.0.0");
    auto ipx = NetAddress::CreateForFamily(6);
    ASSERT_TRUE(ipx);
    EXPECT_EQ(ipx->GetFamily(), 6);
    EXPECT_FALSE(NetAddress::CreateForFamily(0));
    EXPECT_FALSE(NetAddress::CreateForFamily(23));
}
