// SNMPv1 messages through net-snmp: exact bytes, round trips, bad input, outside decoding.

#include "pcap.h"
#include "quorvel/admin/model/snmp/snmp.h"
#include "quorvel/testing/peers.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/testing/tool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

using namespace quorvel::admin::snmp;

namespace {

// Copies the encoded bytes out, so they can be compared by value and outlive the message.
std::vector<std::uint8_t> Bytes(const SnmpMessage& m)
{
    return std::vector<std::uint8_t>(m.Data(), m.Data() + m.Length());
}

// Reads hex numbers parted by blanks, so "30 38" gives the two bytes 0x30 and 0x38. Reading stops
// at the end or at the first word that is not hex, and an empty text gives no bytes.
std::vector<std::uint8_t> Hex(const char* text)
{
    std::vector<std::uint8_t> out;
    std::istringstream in(text);
    unsigned v;
    while (in >> std::hex >> v) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// A binding with a name and a NULL value, the form a GET request carries. On the wire the value is
// the two bytes 05 00.
Vb NullVb(const char* oid)
{
    Vb vb{Oid(oid)};
    vb.SetNull();
    return vb;
}

// A write list with every value kind the model sends.
Pdu WriteListPdu()
{
    // The tests pick bindings by position: 0 text, 1 IP address, 2 integer, 3 gauge, 4 counter, 5
    // MAC, 6 IPX address, 7 OID, 8 NULL. Adding one in the middle shifts those indexes.
    Pdu pdu(kSetRequest, 4711);
    Vb vb{Oid("1.3.6.1.4.1.1240.2.3.4.1.1.0")};
    vb.Set(OctetStr("PS-NODE"));
    pdu.AddVb(vb);
    // The same Vb is refilled for each binding, which relies on AddVb keeping a copy of its own.
    vb.SetOid(Oid("1.3.6.1.4.1.1240.2.3.4.5.2.3.0"));
    vb.Set(IpAddress("10.1.2.3"));
    pdu.AddVb(vb);
    vb.SetOid(Oid("1.3.6.1.4.1.1240.2.3.4.5.2.6.0"));
    vb.Set(std::int32_t{-7});
    pdu.AddVb(vb);
    vb.SetOid(Oid("1.3.6.1.4.1.1240.2.3.4.5.3.11.0"));
    vb.Set(Gauge32{0x1a2b});
    pdu.AddVb(vb);
    vb.SetOid(Oid("1.3.6.1.4.1.1240.2.3.4.5.3.12.0"));
    // Above 2147483647, the largest signed 32-bit value, so a codec that treated counters as
    // signed would show it.
    vb.Set(Counter32{4000000000u});
    pdu.AddVb(vb);
    const std::uint8_t mac[6] = {0x00, 0x40, 0xaf, 0x01, 0x02, 0x03};
    vb.SetOid(Oid("1.3.6.1.2.1.2.2.1.6.1"));
    vb.Set(MacAddress(mac));
    pdu.AddVb(vb);
    // Four bytes of network and six of node, written as 0000000a:00007f000002.
    const std::uint8_t ipx[10] = {0, 0, 0, 0x0a, 0, 0, 0x7f, 0, 0, 2};
    vb.SetOid(Oid("1.3.6.1.4.1.1240.2.3.4.5.3.13.0"));
    vb.Set(IpxAddress(ipx));
    pdu.AddVb(vb);
    vb.SetOid(Oid("1.3.6.1.2.1.1.2.0"));
    vb.Set(Oid("1.3.6.1.4.1.1240.1.5"));
    pdu.AddVb(vb);
    pdu.AddVb(NullVb("1.3.6.1.2.1.1.5.0"));
    return pdu;
}

// tshark's fields of a capture file; its home is the capture's folder, so no profile of the user's counts.
std::string Tshark(const quorvel::testing::TempDir& dir, const std::string& file, std::vector<std::string> fields)
{
    // Each packet becomes one line: the fields are parted by tabs, and repeated values of one
    // field are joined by commas. The callers split or compare the output on exactly this layout.
    std::vector<std::string> args = {"-r",           file, "-T",           "fields", "-E",
                                     "occurrence=a", "-E", "aggregator=,", "-E",     "separator=/t"};
    for (const std::string& f : fields) args.insert(args.end(), {"-e", f});
    quorvel::testing::ToolOptions o;
    o.env["HOME"] = dir.Text();
    const quorvel::testing::ToolRun run = quorvel::testing::RunTool("tshark", args, o);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so needs a void
    // function.
    EXPECT_TRUE(run.finished) << run.err;
    return run.out;
}

}  // namespace

// Pins the encoding down to the byte, which a round trip cannot do, since an encoder and a decoder
// may share a mistake.
TEST(Codec, SearchGetIsExactBytes)
{
    Pdu pdu(kGetRequest, 0);
    pdu.AddVb(NullVb("1.3.6.1.2.1.1.2.0"));
    pdu.AddVb(NullVb("1.3.6.1.2.1.2.2.1.6.1"));
    SnmpMessage msg;
    ASSERT_TRUE(msg.Load(pdu, OctetStr("fernwork")));
    EXPECT_TRUE(msg.IsValid());
    // The lengths nest: 0x38 is 56, made of 3 bytes of version, 10 of community and 43 of PDU. The
    // PDU's 0x29 is 41: 9 for request id, error status and error index, and 32 for the binding
    // list. That list holds 14 + 16 = 30 bytes, hence 0x1e.
    EXPECT_EQ(Bytes(msg), Hex("30 38 02 01 00 04 08 66 65 72 6e 77 6f 72 6b a0 29 02 01 00 02 01 00 02 01 00 "
                              "30 1e 30 0c 06 08 2b 06 01 02 01 01 02 00 05 00 30 0e 06 0a 2b 06 01 02 01 02 "
                              "02 01 06 01 05 00"));
}

TEST(Codec, EveryKindRoundTrips)
{
    Pdu sent = WriteListPdu();
    // A request normally leaves these at 0. Unequal values here show that both are carried and not
    // swapped.
    sent.SetErrorStatus(2);
    sent.SetErrorIndex(3);
    SnmpMessage msg;
    ASSERT_TRUE(msg.Load(sent, OctetStr("fernwork")));

    SnmpMessage received;
    // Loading from raw bytes into a second message makes Unload work from the wire form and not
    // from the Pdu that was built.
    ASSERT_TRUE(received.Load(msg.Data(), msg.Length()));
    Pdu pdu;
    OctetStr community;
    ASSERT_TRUE(received.Unload(pdu, community));
    EXPECT_EQ(community.Text(), "fernwork");
    EXPECT_EQ(pdu.GetType(), kSetRequest);
    EXPECT_EQ(pdu.GetRequestId(), 4711);
    EXPECT_EQ(pdu.GetErrorStatus(), 2);
    EXPECT_EQ(pdu.GetErrorIndex(), 3);
    EXPECT_FALSE(pdu.BindingsUnreadable());
    // Fatal on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(pdu.GetVbCount(), sent.GetVbCount());
    for (std::size_t i = 0; i < pdu.GetVbCount(); ++i) {
        EXPECT_EQ(pdu.GetVb(i).GetOid(), sent.GetVb(i).GetOid()) << i;
        EXPECT_EQ(pdu.GetVb(i).GetSyntax(), sent.GetVb(i).GetSyntax()) << i;
        EXPECT_EQ(pdu.GetVb(i).ToString(), sent.GetVb(i).ToString()) << i;
    }
    std::int32_t i32 = 0;
    // The getters are strict about the kind. The integer is refused as unsigned, the counter as
    // signed, and the MAC and the IPX address are refused as each other, although both travel as
    // octets.
    EXPECT_TRUE(pdu.GetVb(2).Get(i32));
    EXPECT_EQ(i32, -7);
    std::uint32_t u32 = 0;
    EXPECT_TRUE(pdu.GetVb(4).GetUnsigned(u32));
    EXPECT_EQ(u32, 4000000000u);
    MacAddress mac;
    EXPECT_TRUE(pdu.GetVb(5).Get(mac));
    EXPECT_EQ(mac.ToString(), "00:40:af:01:02:03");
    IpxAddress ipx;
    EXPECT_TRUE(pdu.GetVb(6).Get(ipx));
    EXPECT_FALSE(pdu.GetVb(5).Get(ipx));
    EXPECT_FALSE(pdu.GetVb(6).Get(mac));
    EXPECT_FALSE(pdu.GetVb(2).GetUnsigned(u32));
    EXPECT_FALSE(pdu.GetVb(4).Get(i32));
}

// Load must return false for each input, and the message must then be invalid and refuse Unload.
TEST(Codec, BadInputIsInvalid)
{
    SnmpMessage good;
    ASSERT_TRUE(good.Load(WriteListPdu(), OctetStr("fernwork")));
    std::vector<std::uint8_t> bytes = Bytes(good);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    // The truncated case drops the last 5 bytes while the outer length still counts them. The v2c
    // case is well formed apart from its version. In the last case 0x7f promises 127 bytes and 13
    // follow.
    std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {0x30}},
        {"truncated", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 5)},
        {"garbage", {0x01, 0x02, 0x03, 0x04, 0x05}},
        // version 1 means SNMPv2c
        {"v2c", Hex("30 1a 02 01 01 04 08 66 65 72 6e 77 6f 72 6b a0 0b 02 01 00 02 01 00 02 01 00 30 00")},
        {"length beyond data", Hex("30 7f 02 01 00 04 08 66 65 72 6e 77 6f 72 6b")},
    };
    for (const Case& c : cases) {
        SnmpMessage msg;
        // For the empty case data() may be a null pointer, so a length of 0 has to be enough for
        // Load to refuse.
        EXPECT_FALSE(msg.Load(c.data.data(), c.data.size())) << c.name;
        EXPECT_FALSE(msg.IsValid()) << c.name;
        Pdu pdu;
        OctetStr community;
        EXPECT_FALSE(msg.Unload(pdu, community)) << c.name;
    }
    // One byte more than a received message may have.
    std::vector<std::uint8_t> huge(SnmpMessage::kReceiveCapacity + 1, 0x30);
    SnmpMessage msg;
    EXPECT_FALSE(msg.Load(huge.data(), huge.size()));
}

// What a message answers, in one text: type, ids, community and every binding.
std::string Answer(const SnmpMessage& m)
{
    Pdu pdu;
    OctetStr community;
    // A message that cannot be unloaded has a text of its own, so failed loads compare like the
    // others.
    if (!m.Unload(pdu, community)) return "none";
    std::ostringstream out;
    // The type and the syntaxes are printed as numbers. The unreadable flag is part of the text,
    // so a flag left over from an earlier load would show too.
    out << int(pdu.GetType()) << ' ' << pdu.GetRequestId() << ' ' << pdu.GetErrorStatus() << ' ' << pdu.GetErrorIndex()
        << ' ' << community.Text() << ' ' << pdu.BindingsUnreadable();
    for (const Vb& vb : pdu.Vbs())
        out << ' ' << vb.GetOid().ToString() << '=' << int(vb.GetSyntax()) << ':' << vb.ToString();
    return out.str();
}

// Guards against leftovers: a message object can be loaded again and again, from bytes or from a
// Pdu, and nothing of an earlier load may show through.
TEST(Codec, EachLoadReplacesWhatUnloadAnswers)
{
    // The three messages differ in type, request id, community and bindings, so a stale part of
    // one is visible in the answer of another.
    Pdu first = WriteListPdu();
    SnmpMessage a;
    ASSERT_TRUE(a.Load(first, OctetStr("fernwork")));
    Pdu second(kGetResponse, 99);
    second.AddVb(NullVb("1.3.6.1.2.1.1.5.0"));
    SnmpMessage b;
    ASSERT_TRUE(b.Load(second, OctetStr("public")));
    Pdu third(kGetRequest, 12);
    third.AddVb(NullVb("1.3.6.1.2.1.1.2.0"));
    SnmpMessage c;
    ASSERT_TRUE(c.Load(third, OctetStr("other")));
    const std::string answerA = Answer(a), answerB = Answer(b), answerC = Answer(c);
    // If neighbouring answers were equal, a load that changed nothing would go unnoticed.
    ASSERT_NE(answerA, answerB);
    ASSERT_NE(answerB, answerC);
    // The length byte promises three bytes and two follow.
    const std::vector<std::uint8_t> bad = {0x30, 0x03, 0x02, 0x01};

    // One message, loaded in turn; after each step it answers as a fresh message would.
    struct Step {
        const char* name;
        std::function<bool(SnmpMessage&)> load;
        bool loads;
        std::string answer;
    };
    // The order matters: it goes from bytes to bytes, to a built message, back to bytes, to a
    // failure, and out of that failure again. The last step passes a valid pointer with length 0.
    const std::vector<Step> steps = {
        {"received A", [&](SnmpMessage& m) { return m.Load(a.Data(), a.Length()); }, true, answerA},
        {"received B", [&](SnmpMessage& m) { return m.Load(b.Data(), b.Length()); }, true, answerB},
        {"built C", [&](SnmpMessage& m) { return m.Load(third, OctetStr("other")); }, true, answerC},
        {"received A again", [&](SnmpMessage& m) { return m.Load(a.Data(), a.Length()); }, true, answerA},
        {"bad bytes", [&](SnmpMessage& m) { return m.Load(bad.data(), bad.size()); }, false, "none"},
        {"received B after the bad", [&](SnmpMessage& m) { return m.Load(b.Data(), b.Length()); }, true, answerB},
        {"empty", [&](SnmpMessage& m) { return m.Load(bad.data(), 0); }, false, "none"},
    };
    // One object for all the steps. A new one in each step would make the test pointless.
    SnmpMessage m;
    for (const Step& step : steps) {
        EXPECT_EQ(step.load(m), step.loads) << step.name;
        EXPECT_EQ(m.IsValid(), step.loads) << step.name;
        EXPECT_EQ(Answer(m), step.answer) << step.name;
        // Unload must not use the message up: a second call gives the same text.
        EXPECT_EQ(Answer(m), step.answer) << step.name << ", unloaded again";
        // A copy has to carry the loaded state, including the invalid state after a failed load.
        const SnmpMessage copy = m;
        EXPECT_EQ(Answer(copy), step.answer) << step.name << ", a copy";
    }
}

TEST(Codec, ReceivedMessageLargerThanRequestBuffer)
{
    // A response carrying a 3000-byte OCTET STRING: more than a request may be, still taken whole.
    auto tlv = [](std::uint8_t tag, const std::vector<std::uint8_t>& body) {
        // Writes tag, length and body with the long length form: 0x82 announces two length bytes,
        // high byte first. 3000 is 0x0bb8, so they are 0b b8. This holds for bodies up to 65535
        // bytes.
        std::vector<std::uint8_t> out{tag, 0x82, std::uint8_t(body.size() >> 8), std::uint8_t(body.size())};
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    // The first list comes by value, so appending changes a copy and not the caller's list.
    auto cat = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::uint8_t> text(3000, 'x');
    // Built from the inside out, since each length needs its finished body. The text's 3000 bytes
    // grow to 3013 as a binding, 3030 as the PDU and 3047 as the whole message.
    const auto vb = tlv(0x30, cat(Hex("06 03 2b 06 01"), tlv(0x04, text)));
    const auto pduBody = cat(Hex("02 01 05 02 01 00 02 01 00"), tlv(0x30, vb));
    const auto bytes = tlv(0x30, cat(Hex("02 01 00 04 08 66 65 72 6e 77 6f 72 6b"), tlv(0xa2, pduBody)));
    // Makes sure the test keeps its point: were kCapacity raised above this size, it would no
    // longer show that receiving has a larger limit.
    ASSERT_GT(bytes.size(), SnmpMessage::kCapacity);
    SnmpMessage msg;
    ASSERT_TRUE(msg.Load(bytes.data(), bytes.size()));
    Pdu pdu;
    OctetStr community;
    ASSERT_TRUE(msg.Unload(pdu, community));
    ASSERT_EQ(pdu.Vbs().size(), 1u);
    EXPECT_EQ(pdu.GetRequestId(), 5);
}

// SNMPv1 has no 64-bit counter. Such a value must not cost the whole message: the header and the
// other bindings stay usable, and a flag tells the caller.
TEST(Codec, UnrepresentableValueFlagsBindings)
{
    // A response carrying a Counter64 (0x46) and an OCTET STRING.
    auto bytes =
        Hex("30 2e 02 01 00 04 08 66 65 72 6e 77 6f 72 6b a2 1f 02 01 05 02 01 00 02 01 00 "
            "30 14 30 09 06 03 2b 06 01 46 02 01 00 30 07 06 03 2b 06 02 04 00");
    SnmpMessage msg;
    ASSERT_TRUE(msg.Load(bytes.data(), bytes.size()));
    Pdu pdu;
    OctetStr community;
    ASSERT_TRUE(msg.Unload(pdu, community));
    EXPECT_EQ(pdu.GetRequestId(), 5);
    EXPECT_TRUE(pdu.BindingsUnreadable());
    // The unreadable binding keeps its place as a NULL, so the positions still match the request.
    ASSERT_EQ(pdu.GetVbCount(), 2u);
    EXPECT_TRUE(pdu.GetVb(0).IsNull());
    // An OCTET STRING of length 0 counts as octets and not as NULL.
    EXPECT_TRUE(pdu.GetVb(1).HoldsOctets());
}

// The 1600-byte text is too much for a message being built, although a received one of 3047 bytes
// is accepted. The refusal leaves the message empty, with length 0, and not cut short.
TEST(Codec, OversizeMessageIsRefused)
{
    Pdu pdu(kSetRequest, 1);
    Vb vb{Oid("1.3.6.1.2.1.1.5.0")};
    vb.Set(OctetStr(std::string(1600, 'x')));
    pdu.AddVb(vb);
    SnmpMessage msg;
    EXPECT_FALSE(msg.Load(pdu, OctetStr("fernwork")));
    EXPECT_FALSE(msg.IsValid());
    EXPECT_EQ(msg.Length(), 0u);
}

TEST(Printable, Table)
{
    struct Case {
        const char* name;
        Vb vb;
        std::string text;
    };
    // Takes a value of whatever kind Vb::Set accepts, so one table can cover them all.
    auto make = [](auto value) {
        Vb vb{Oid("1.3.6.1")};
        vb.Set(value);
        return vb;
    };
    const std::uint8_t mac[6] = {0x00, 0xA0, 0xBF, 0x0C, 0xDE, 0xFF};
    const std::uint8_t ipx[10] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x00, 0x7F, 0x0A, 0x0B, 0x0C};
    // Octets print as text after trailing zeros are dropped, so 'A' 'b' 0 0 gives "Ab". If a zero
    // or a control byte such as 0x0d or 0x7f remains, the whole value prints as hex pairs. Bytes
    // such as 0xe9 count as text.
    const std::uint8_t trailing[] = {'A', 'b', 0, 0};
    const std::uint8_t inner[] = {'A', 0, 'b'};
    const std::uint8_t ctrl[] = {'R', 'e', 0x0d, 0x0a};
    const std::uint8_t del[] = {'x', 0x7f};
    const std::uint8_t high[] = {'c', 0xe9};
    // Two-byte characters with zeros between. Cut at the first zero, both values would read "S";
    // as hex they stay different, 53 00 61 and 53 00 62.
    const std::uint8_t nds1[] = {'S', 0, 'a', 0, 0, 0};
    const std::uint8_t nds2[] = {'S', 0, 'b', 0, 0, 0};
    // The arrays are passed with sizeof, because their zeros would end a C string early.
    std::vector<Case> cases = {
        {"integer", make(std::int32_t{-42}), "-42"},
        {"counter", make(Counter32{4294967295u}), "4294967295"},
        {"gauge", make(Gauge32{7}), "7"},
        {"ip", make(IpAddress("192.0.0.192")), "192.0.0.192"},
        {"oid", make(Oid("1.3.6.1.4.1.1240")), "1.3.6.1.4.1.1240"},
        {"mac", make(MacAddress(mac)), "00 a0 bf 0c de ff"},
        {"text", make(OctetStr("Ready")), "Ready"},
        {"trailing zeros", make(OctetStr(trailing, sizeof trailing)), "Ab"},
        {"inner zero", make(OctetStr(inner, sizeof inner)), "41 00 62"},
        {"control bytes", make(OctetStr(ctrl, sizeof ctrl)), "52 65 0d 0a"},
        {"delete", make(OctetStr(del, sizeof del)), "78 7f"},
        {"high byte stays", make(OctetStr(high, sizeof high)), "c\xe9"},
        {"nds a", make(OctetStr(nds1, sizeof nds1)), "53 00 61"},
        {"nds b", make(OctetStr(nds2, sizeof nds2)), "53 00 62"},
        {"null", Vb{Oid("1.3")}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.vb.ToString(), c.text) << c.name;

    // The address class prints its bytes with colons, while the same MAC inside a binding prints
    // with blanks.
    EXPECT_EQ(MacAddress(mac).ToString(), "00:a0:bf:0c:de:ff");
    EXPECT_EQ(IpxAddress(ipx).ToString(), "deadbeef:00007f0a0b0c");
    IpxAddress parsed;
    // Parsing accepts capitals, although printing uses small letters.
    EXPECT_TRUE(IpxAddress::Parse("DEADBEEF:00007F0A0B0C", parsed));
    EXPECT_EQ(parsed, IpxAddress(ipx));
    // The node part has 11 digits instead of 12.
    EXPECT_FALSE(IpxAddress::Parse("deadbeef:00007f0a0b0", parsed));
    EXPECT_FALSE(IpxAddress(reinterpret_cast<const std::uint8_t*>("0123456789")).ToString().empty());
    // An address that was never set prints as nothing, not as six zero bytes.
    MacAddress none;
    EXPECT_EQ(none.ToString(), "");
}

TEST(Printable, OidText)
{
    struct Case {
        const char* text;
        bool ok;
        const char* back;
    };
    // One leading dot is accepted and dropped in the printed form. A part may be at most
    // 4294967295, which is 2^32 - 1; one more is refused and does not wrap to 0. Empty parts,
    // letters and signs are refused.
    const Case cases[] = {
        {"1.3.6.1", true, "1.3.6.1"},
        {".1.3.6.1", true, "1.3.6.1"},
        {"1.3.4294967295", true, "1.3.4294967295"},
        {"1.3.4294967296", false, ""},
        {"1..3", false, ""},
        {"1.3.", false, ""},
        {"", false, ""},
        {"1.a", false, ""},
        {"-1.3", false, ""},
    };
    for (const Case& c : cases) {
        Oid oid;
        EXPECT_EQ(Oid::Parse(c.text, oid), c.ok) << c.text;
        // After a failed parse the new Oid is still empty.
        EXPECT_EQ(oid.ToString(), c.back) << c.text;
    }
    Oid oid("1.3.6.1.4");
    // Trim removes parts from the end: 1.3.6.1.4 less two is 1.3.6. Asking for 9 of the remaining
    // three leaves it empty and does not run below zero.
    oid.Trim(2);
    EXPECT_EQ(oid.ToString(), "1.3.6");
    oid.Trim(9);
    EXPECT_TRUE(oid.IsEmpty());
}

// tshark, an outside decoder, must read our messages as we meant them.
TEST(Codec, TsharkReadsWriteList)
{
    if (quorvel::testing::FindTool("tshark").empty()) GTEST_SKIP() << "tshark is not installed";
    Pdu pdu = WriteListPdu();
    SnmpMessage msg;
    ASSERT_TRUE(msg.Load(pdu, OctetStr("fernwork")));
    const quorvel::testing::TempDir dir("admin_model_snmp_codec");
    std::string file = (dir / "write.pcap").string();
    // 161 is the SNMP port, by which tshark knows to decode the payload as SNMP.
    ASSERT_TRUE(quorvel::test::WritePcap(file, {Bytes(msg)}, 161));
    // The order of the fields must match the order of the getline calls below.
    std::string out = Tshark(dir, file, {"snmp.name", "snmp.community", "snmp.value.ipv4", "snmp.value.octets"});

    std::string names;
    // Joined with commas, just as tshark is told to join the repeated values of a field.
    for (std::size_t i = 0; i < pdu.GetVbCount(); ++i) names += (i ? "," : "") + pdu.GetVb(i).GetOid().ToString();
    std::istringstream in(out);
    std::string fNames, fCommunity, fIp, fOctets;
    std::getline(in, fNames, '\t');
    std::getline(in, fCommunity, '\t');
    std::getline(in, fIp, '\t');
    // The last field runs to the end of the line, so it is read without the tab.
    std::getline(in, fOctets);
    EXPECT_EQ(fNames, names);
    EXPECT_EQ(fCommunity, "fernwork");
    EXPECT_EQ(fIp, "10.1.2.3");
    // Octets come in binding order: the node name, the MAC and the IPX address.
    EXPECT_NE(fOctets.find("50532d4e4f4445"), std::string::npos) << fOctets;
    EXPECT_NE(fOctets.find("0040af010203"), std::string::npos) << fOctets;
    EXPECT_NE(fOctets.find("0000000a00007f000002"), std::string::npos) << fOctets;
}

#include "quorvel/admin/model/snmp/snmp_print_server.h"

// The model's whole read list for MIB 1.3, as GET requests of at most 25 bindings.
TEST(Codec, TsharkReadsModelReadList)
{
    if (quorvel::testing::FindTool("tshark").empty()) GTEST_SKIP() << "tshark is not installed";
    quorvel::admin::SnmpPrintServer model(quorvel::admin::MibVersion(1, 3));
    quorvel::admin::BindingList list;
    model.ListBindings(list, false);
    // Pins the size of the list. 68 bindings make three packets of 25, 25 and 18.
    ASSERT_EQ(list.size(), 68u);

    std::vector<std::vector<std::uint8_t>> packets;
    std::string expected;
    // i takes the values 0, 25 and 50, which gives the request ids 100, 125 and 150.
    for (std::size_t i = 0; i < list.size(); i += 25) {
        Pdu pdu(kGetRequest, static_cast<std::int32_t>(100 + i));
        std::string names;
        // Both limits are needed: the last packet ends at the list's end, at 68 and not at 75.
        for (std::size_t j = i; j < list.size() && j < i + 25; ++j) {
            pdu.AddVb(list[j]);
            names += (j > i ? "," : "") + list[j].GetOid().ToString();
        }
        SnmpMessage msg;
        // Also shows that 25 of the model's bindings fit into one request.
        ASSERT_TRUE(msg.Load(pdu, OctetStr("fernwork")));
        packets.push_back(Bytes(msg));
        // One expected line per packet, in tshark's layout: the names, a tab, the community and a
        // newline.
        expected += names + "\tfernwork\n";
    }
    const quorvel::testing::TempDir dir("admin_snmp_read");
    std::string file = (dir / "read.pcap").string();
    ASSERT_TRUE(quorvel::test::WritePcap(file, packets, 161));
    // Compares the whole output, so a missing, extra or reordered packet or name fails.
    EXPECT_EQ(Tshark(dir, file, {"snmp.name", "snmp.community"}), expected);
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

// The search GET against net-snmp's own agent on loopback; its answer decodes.
TEST(Codec, SnmpdAnswersTheSearchGet)
{
    if (quorvel::testing::Snmpd::Program().empty()) GTEST_SKIP() << "snmpd is not installed";
    // The variable says that the test runs in a network namespace of its own; without it no agent
    // is started.
    if (!std::getenv("QUORVEL_NETNS")) GTEST_SKIP() << "needs the private network namespace";
    // The port comes from the process id and lies between 20000 and 39999, so test processes
    // running side by side seldom meet. Process 45678, for example, gets 20000 + 5678 = 25678.
    quorvel::testing::Snmpd::Options where;
    where.address = "127.0.0.1";
    where.port = static_cast<std::uint16_t>(20000 + getpid() % 20000);
    // The object id and the location set here are the values the answer must bring back below.
    quorvel::testing::Snmpd agent(
        "rocommunity fernwork 127.0.0.1\n"
        "sysobjectid .1.3.6.1.4.1.1240.1.5\n"
        "syslocation Lab 7\n",
        where);
    ASSERT_TRUE(agent.Started()) << "snmpd did not answer";
    const int port = where.port;

    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    // Asks for sysObjectID, sysLocation and the first interface's ifPhysAddress.
    Pdu pdu(kGetRequest, 77);
    pdu.AddVb(NullVb("1.3.6.1.2.1.1.2.0"));
    pdu.AddVb(NullVb("1.3.6.1.2.1.1.6.0"));
    pdu.AddVb(NullVb("1.3.6.1.2.1.2.2.1.6.1"));
    SnmpMessage request;
    ASSERT_TRUE(request.Load(pdu, OctetStr("fernwork")));

    std::uint8_t buf[1500];
    // Stays negative until a datagram has been received, which is what the loop tests.
    ssize_t got = -1;
    // The agent needs a moment to start; ask again until it answers (bounded, no fixed sleep).
    for (int attempt = 0; attempt < 100 && got < 0; ++attempt) {
        // The same bytes go out each time, so a late answer to an earlier try still carries
        // request id 77 and is good.
        sendto(s, request.Data(), request.Length(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p{s, POLLIN, 0};
        // Waits at most 100 ms per try, so 100 tries take about 10 seconds at worst. A failed recv
        // returns -1, and the loop asks again.
        if (poll(&p, 1, 100) == 1) got = recv(s, buf, sizeof buf, 0);
    }
    // Closed before the check, because a failing ASSERT leaves the function at once.
    close(s);
    ASSERT_GT(got, 0) << "snmpd did not answer";

    SnmpMessage reply;
    ASSERT_TRUE(reply.Load(buf, static_cast<std::size_t>(got)));
    Pdu answer;
    OctetStr community;
    ASSERT_TRUE(reply.Unload(answer, community));
    EXPECT_EQ(answer.GetType(), kGetResponse);
    EXPECT_EQ(answer.GetRequestId(), 77);
    EXPECT_EQ(community.Text(), "fernwork");
    // In SNMPv1 one unknown name fails the whole request, so status 0 means that all three names
    // were answered.
    EXPECT_EQ(answer.GetErrorStatus(), 0);
    ASSERT_EQ(answer.GetVbCount(), 3u);
    EXPECT_EQ(answer.GetVb(0).GetSyntax(), Syntax::ObjectId);
    EXPECT_EQ(answer.GetVb(0).ToString(), "1.3.6.1.4.1.1240.1.5");
    EXPECT_EQ(answer.GetVb(1).ToString(), "Lab 7");
    // The loopback interface has no Ethernet address: an OCTET STRING, but no MAC.
    MacAddress mac;
    EXPECT_FALSE(answer.GetVb(2).Get(mac));
    EXPECT_FALSE(answer.BindingsUnreadable());
}
