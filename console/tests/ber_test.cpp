// Encoder golden bytes and the decoder's refusals.
#include "quorvel/console/testing/support.h"

#include "quorvel/console/services.h"
#include "quorvel/console/snmp_message.h"
#include "quorvel/console/socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace quorvel::console;
using namespace quorvel::console::consoletest;
using R = SnmpResult;

namespace {

// oid points into the ids array of the same object, so a copied Name would still refer to the
// array of its source. Requests keep only the address of oid, so a Name must outlive each request
// it is bound to.
struct Name {
    std::uint16_t ids[40];
    SnmpOid oid;
    explicit Name(const char* dotted)
    {
        int n = 0;
        EXPECT_TRUE(SnmpParseOid(dotted, ids, 40, n));
        oid = SnmpOid{static_cast<std::uint16_t>(n), 40, ids};
    }
};

// The buffer is cut to the length the encoder reports, so comparing the result checks the
// message's size as well as its content.
Bytes Encode(SnmpRequest& req)
{
    Bytes out(kSnmpMaxSend);
    int n = 0;
    EXPECT_EQ(R::Ok, SnmpEncode(req, out.data(), static_cast<int>(out.size()), n));
    out.resize(static_cast<size_t>(n));
    return out;
}

Bytes IntegerBytes(std::int32_t v)
{
    // Eight bytes are enough: the longest integer here takes six, a tag, a length and four value
    // bytes.
    Bytes b(8);
    BerCursor c{b.data(), 8, 0};
    EXPECT_EQ(R::Ok, BerPutInteger(c, BerTag::Integer, v));
    b.resize(static_cast<size_t>(c.pos));
    return b;
}

TEST(BerEncode, GoldenSysNameGet)
{
    ConsoleProfile().WriteProfileString(kProfileSection, "SnmpCommunity", "fernwork");
    auto req = std::make_unique<SnmpRequest>();
    SnmpInitRequest(*req);
    Name sysName("1.3.6.1.2.1.1.5.0");
    req->varBinds[0].name = &sysName.oid;
    req->requestId = 200;
    // The lengths nest and must agree: 0x29 is 41 bytes after the two header bytes, 43 in all;
    // 0x1A is 26 for the PDU body, 4 + 3 + 3 + 16. Id 200 is 0xC8, whose top bit would read as a
    // minus sign, so a zero byte goes first. 0x2B is 1 x 40 + 3, and the closing 05 00 is the null
    // value of a binding that was given none.
    Bytes expect = {0x30, 0x29, 0x02, 0x01, 0x00, 0x04, 0x08, 'f',  'e',  'r',  'n',  'w',  'o',  'r',  'k',
                    0xA0, 0x1A, 0x02, 0x02, 0x00, 0xC8, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30,
                    0x0C, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00, 0x05, 0x00};
    EXPECT_EQ(43u, expect.size());
    EXPECT_EQ(expect, Encode(*req));
}

TEST(BerEncode, CommunityFromTheProfile)
{
    ConsoleProfile().WriteProfileString(kProfileSection, "SnmpCommunity", "lab-ring");
    auto req = std::make_unique<SnmpRequest>();
    SnmpInitRequest(*req);
    Name sysName("1.3.6.1.2.1.1.5.0");
    req->varBinds[0].name = &sysName.oid;
    Bytes b = Encode(*req);
    // The community text starts at offset 7, after the outer header (2), the version (3) and the
    // community's own tag and length (2).
    EXPECT_EQ(0, std::memcmp(b.data() + 7, "lab-ring", 8));
    // The profile outlives this test, so the usual community is put back for whatever encodes
    // next.
    ConsoleProfile().WriteProfileString(kProfileSection, "SnmpCommunity", "fernwork");
}

TEST(BerEncode, IntegerAndSubIdentifierForms)
{
    EXPECT_EQ((Bytes{0x02, 0x01, 0x7F}), IntegerBytes(127));
    // Integers take the fewest bytes that keep the sign: 128 alone would be 0x80, which is -128,
    // so it gets a leading zero, while -129 needs 0xFF 0x7F.
    EXPECT_EQ((Bytes{0x02, 0x02, 0x00, 0x80}), IntegerBytes(128));
    EXPECT_EQ((Bytes{0x02, 0x02, 0xFF, 0x7F}), IntegerBytes(-129));
    EXPECT_EQ((Bytes{0x02, 0x01, 0x80}), IntegerBytes(-128));
    EXPECT_EQ((Bytes{0x02, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}), IntegerBytes(0x7fffffff));
    // Sub-identifiers are written in base 128, high digit first, with the top bit set on each byte
    // but the last. 300 is 2 x 128 + 44, giving 0x82 0x2C; 16384 is 128 x 128, giving 0x81 0x80
    // 0x00.
    struct {
        const char* oid;
        Bytes tail;
    } cases[] = {{"1.3.16384", {0x81, 0x80, 0x00}}, {"1.3.300", {0x82, 0x2C}}, {"1.3.127", {0x7F}}};
    for (const auto& c : cases) {
        Name n(c.oid);
        Bytes b(16);
        BerCursor cur{b.data(), 16, 0};
        ASSERT_EQ(R::Ok, BerPutOid(cur, n.oid));
        // Skips the tag, the length and the byte that packs 1.3, leaving just the third arc.
        Bytes got(b.begin() + 3, b.begin() + cur.pos);
        EXPECT_EQ(c.tail, got) << c.oid;
    }
    Name shortName("1.3");
    // The first content byte needs two arcs, so a name cut down to one cannot be written.
    shortName.oid.count = 1;
    Bytes b(16);
    BerCursor cur{b.data(), 16, 0};
    EXPECT_EQ(R::Failed, BerPutOid(cur, shortName.oid));
}

// The first byte holds first x 40 + second, which reads back as byte / 40 and
// byte mod 40 only below 120: a second arc of 40 or more is refused when
// writing, under arc 2 too, and a first byte of 120 or more when reading.
TEST(BerOid, FirstTwoArcsInOneByte)
{
    struct {
        const char* oid;
        std::uint8_t first;
    } written[] = {{"0.0", 0},    {"0.39.1", 39}, {"1.3.6", 43},  {"1.39", 79},
                   {"2.0.5", 80}, {"2.39", 119},  {"2.39.7", 119}};
    for (const auto& c : written) {
        Name n(c.oid);
        Bytes b(16);
        BerCursor cur{b.data(), 16, 0};
        ASSERT_EQ(R::Ok, BerPutOid(cur, n.oid)) << c.oid;
        EXPECT_EQ(c.first, b[2]) << c.oid;
        // Read back: the same arcs.
        std::uint16_t ids[8];
        SnmpOid back{0, 8, ids};
        // Reading starts at 1 because BerGetOid expects the tag to be consumed already and begins
        // at the length byte.
        BerReader r{b.data(), cur.pos, 1};
        ASSERT_EQ(R::Ok, BerGetOid(r, back)) << c.oid;
        EXPECT_EQ(SnmpOidText(n.oid), SnmpOidText(back)) << c.oid;
    }
    for (const char* refused : {"0.40", "1.40", "2.40", "2.48", "2.175", "2.176", "2.200", "3.1"}) {
        // The parser accepts these names, as Name itself checks, so the refusal has to come from
        // the encoder.
        Name n(refused);
        Bytes b(16);
        BerCursor cur{b.data(), 16, 0};
        EXPECT_EQ(R::Failed, BerPutOid(cur, n.oid)) << refused;
        auto req = std::make_unique<SnmpRequest>();
        SnmpInitRequest(*req);
        req->varBinds[0].name = &n.oid;
        Bytes out(kSnmpMaxSend);
        int length = 0;
        // The refusal must also carry through a whole message, and the reported length must stay
        // zero so that no partial message looks sendable.
        EXPECT_EQ(R::Failed, SnmpEncode(*req, out.data(), kSnmpMaxSend, length)) << refused;
        EXPECT_EQ(0, length) << refused;
    }
    for (std::uint8_t first : {std::uint8_t(120), std::uint8_t(127), std::uint8_t(128), std::uint8_t(255)}) {
        // With the reader at 0, the leading 0x02 is the length of two content bytes, not an
        // integer tag.
        const Bytes b = {0x02, first, 0x01};
        std::uint16_t ids[8];
        SnmpOid back{0, 8, ids};
        BerReader r{b.data(), 3, 0};
        EXPECT_EQ(R::Failed, BerGetOid(r, back)) << int(first);
    }
    // A whole message with a name and an identifier value under 2.39 goes out and is read back.
    Name name("2.39.5.1"), value("2.39.65535.7");
    auto req = std::make_unique<SnmpRequest>();
    SnmpInitRequest(*req);
    req->varBinds[0].name = &name.oid;
    req->varBinds[0].type = BerTag::ObjectId;
    req->varBinds[0].oid = &value.oid;
    Bytes message = Encode(*req);
    auto reply = std::make_unique<SnmpRequest>();
    SnmpInitRequest(*reply);
    // The decoder compares each name with the one asked for, so the receiving request needs the
    // same name bound before decoding.
    reply->varBinds[0].name = &name.oid;
    ASSERT_EQ(R::Ok, SnmpDecode(*reply, message.data(), static_cast<int>(message.size())));
    ASSERT_EQ(BerTag::ObjectId, reply->varBinds[0].type);
    EXPECT_EQ("2.39.65535.7", SnmpOidText(*reply->varBinds[0].oid));
}

TEST(BerEncode, RefusesOverlongMessages)
{
    auto req = std::make_unique<SnmpRequest>();
    SnmpInitRequestList(*req, 2);
    Name n("1.3.6.1.2.1.1.5.0");
    std::vector<std::uint8_t> big(800, 'x');
    SnmpOctets o{800, 800, big.data()};
    // Both bindings share one 800-byte value, so the values alone come to 1600 bytes; a single one
    // fits, as the second half shows.
    for (int i = 0; i < 2; ++i) {
        req->varBinds[i].name = &n.oid;
        req->varBinds[i].type = BerTag::OctetString;
        req->varBinds[i].octets = &o;
    }
    Bytes out(kSnmpMaxSend);
    int len = 0;
    EXPECT_EQ(R::Failed, SnmpEncode(*req, out.data(), kSnmpMaxSend, len));
    // Lowering the count drops the second binding; the same request can be encoded again after a
    // refusal.
    req->varBindCount = 1;
    EXPECT_EQ(R::Ok, SnmpEncode(*req, out.data(), kSnmpMaxSend, len));
    EXPECT_GT(len, 800);
}

const Bytes kSysName = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00};
// Builds a get-response (0xA2) with id 200 and error index 0. varbinds must already be encoded,
// each in its own sequence as Vb makes them.
Bytes Reply(const Bytes& varbinds, std::uint8_t status = 0)
{
    return Tlv(
        0x30,
        Cat({{0x02, 0x01, 0x00},
             Tlv(0x04, {'f', 'e', 'r', 'n', 'w', 'o', 'r', 'k'}),
             Tlv(0xA2,
                 Cat({{0x02, 0x02, 0x00, 0xC8}, {0x02, 0x01, status}, {0x02, 0x01, 0x00}, Tlv(0x30, varbinds)}))}));
}
Bytes Vb(const Bytes& name, const Bytes& value) { return Tlv(0x30, Cat({name, value})); }

struct DecodeFixture : ::testing::Test {
    std::unique_ptr<SnmpRequest> req = std::make_unique<SnmpRequest>();
    Name sysName{"1.3.6.1.2.1.1.5.0"};
    // RefusalTable also calls this by hand between cases, so it has to bring the request back to
    // its starting state.
    void SetUp() override
    {
        SnmpInitRequest(*req);
        req->varBinds[0].name = &sysName.oid;
    }
    R Decode(const Bytes& b) { return SnmpDecode(*req, b.data(), static_cast<int>(b.size())); }
};

TEST_F(DecodeFixture, TakesAGoodReply)
{
    ASSERT_EQ(R::Ok, Decode(Reply(Vb(kSysName, Tlv(0x04, {'L', 'a', 'b'})))));
    EXPECT_EQ(SnmpPdu::GetResponse, req->pduType);
    EXPECT_EQ(200, req->requestId);
    EXPECT_EQ(BerTag::OctetString, req->varBinds[0].type);
    ASSERT_NE(nullptr, req->varBinds[0].octets);
    EXPECT_EQ(3, req->varBinds[0].octets->length);
    EXPECT_EQ(0, std::memcmp(req->varBinds[0].octets->bytes, "Lab", 3));
    // Names of the request are never overwritten by the reply.
    EXPECT_EQ(&sysName.oid, req->varBinds[0].name);
}

TEST_F(DecodeFixture, SignExtendsIntegersAndPassesErrorStatus)
{
    ASSERT_EQ(R::Ok, Decode(Reply(Vb(kSysName, {0x02, 0x02, 0xFF, 0x7F}), 2)));
    EXPECT_EQ(-129, req->varBinds[0].integer);
    // A non-zero error status is not a decoding failure: the call gives Ok and the caller must
    // look at errorStatus.
    EXPECT_EQ(2u, req->errorStatus);
    ASSERT_EQ(R::Ok, Decode(Reply(Vb(kSysName, {0x41, 0x01, 0x80}))));
    EXPECT_EQ(BerTag::Counter, req->varBinds[0].type);
    // Counters go through the same sign extension as integers, so the single byte 0x80 comes out
    // as -128, not 128.
    EXPECT_EQ(-128, req->varBinds[0].integer);
}

TEST_F(DecodeFixture, RefusalTable)
{
    Bytes good = Reply(Vb(kSysName, {0x02, 0x01, 0x05}));
    Bytes otherName = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x06, 0x00};
    Bytes longerName = {0x06, 0x09, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00, 0x00};
    // 0x84 0x80 0x00 is 4 x 16384 = 65536, one more than a 16-bit id can hold.
    Bytes bigSubId = {0x06, 0x05, 0x2B, 0x06, 0x84, 0x80, 0x00};
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"first tag not a sequence",
         [&] {
             Bytes b = good;
             b[0] = 0x31;
             return b;
         }()},
        {"length form 0x83", Cat({{0x30, 0x83, 0x00, 0x00, 0x10}, Bytes(16, 0)})},
        {"high tag number",
         [&] {
             // Index 2 is the version's tag; with its low five bits all set it announces a tag
             // number continued in further bytes.
             Bytes b = good;
             b[2] = 0x1f;
             return b;
         }()},
        {"zero-byte integer", Reply(Vb(kSysName, {0x02, 0x00}))},
        {"five-byte integer", Reply(Vb(kSysName, {0x02, 0x05, 1, 2, 3, 4, 5}))},
        {"value overruns its var-bind", Reply(Vb(kSysName, {0x04, 0x10, 'a'}))},
        {"message longer than received", Bytes(good.begin(), good.end() - 3)},
        {"different name", Reply(Vb(otherName, {0x02, 0x01, 0x05}))},
        {"longer name", Reply(Vb(longerName, {0x02, 0x01, 0x05}))},
        {"sub-identifier above 65535", Reply(Vb(bigSubId, {0x02, 0x01, 0x05}))},
        {"more var-binds than asked", Reply(Cat({Vb(kSysName, {0x05, 0x00}), Vb(kSysName, {0x05, 0x00})}))},
        {"unknown value tag", Reply(Vb(kSysName, {0x07, 0x00}))},
        {"identifier's first byte 120", Reply(Vb(kSysName, {0x06, 0x02, 0x78, 0x05}))},
        {"identifier's first byte 255", Reply(Vb(kSysName, {0x06, 0x02, 0xFF, 0x05}))},
        {"over 1500 bytes", Cat({good, Bytes(1501 - good.size(), 0)})},
        {"empty", Bytes{}},
    };
    for (const auto& c : cases) {
        SetUp();
        // The replies carry 200, so an id that is still 4242 shows the decoder wrote nothing
        // before refusing.
        req->requestId = 4242;
        EXPECT_EQ(R::Failed, Decode(c.bytes)) << c.what;
        EXPECT_EQ(4242, req->requestId) << c.what << ": a refused reply changed the request";
    }
    // The unaltered reply must pass, otherwise the cases derived from it could fail for some other
    // reason.
    SetUp();
    EXPECT_EQ(R::Ok, Decode(good));
}

TEST_F(DecodeFixture, FewerVarBindsLeaveNull)
{
    SnmpInitRequestList(*req, 2);
    req->varBinds[0].name = &sysName.oid;
    req->varBinds[1].name = &sysName.oid;
    // Set to something other than Null beforehand, so the check below proves that decoding cleared
    // the unanswered binding.
    req->varBinds[1].type = BerTag::Integer;
    ASSERT_EQ(R::Ok, Decode(Reply(Vb(kSysName, {0x02, 0x01, 0x05}))));
    EXPECT_EQ(BerTag::Integer, req->varBinds[0].type);
    EXPECT_EQ(BerTag::Null, req->varBinds[1].type);
}

TEST(BerPeek, ReadsTheRequestId)
{
    Bytes r = Reply(Vb(kSysName, {0x05, 0x00}));
    std::int32_t id = 0;
    ASSERT_EQ(R::Ok, SnmpPeekRequestId(r.data(), static_cast<int>(r.size()), id));
    EXPECT_EQ(200, id);
    // Five bytes end right after the version, before the community and the id.
    EXPECT_EQ(R::Failed, SnmpPeekRequestId(r.data(), 5, id));
}

TEST(BlockingSocket, ExceptionText)
{
    char buf[64];
    CBlockingSocketException("Create", 10047).GetErrorMessage(buf, sizeof buf);
    EXPECT_STREQ("Create error #10047", buf);
    CBlockingSocketException("Close", 0).GetErrorMessage(buf, sizeof buf);
    EXPECT_STREQ("Close error", buf);
    // An 8-byte buffer holds seven characters and the terminating zero, so the text is cut to
    // "Receive"; a zero code, as above, leaves the number out.
    CBlockingSocketException("ReceiveDatagram", 5).GetErrorMessage(buf, 8);
    EXPECT_STREQ("Receive", buf);
}

}  // namespace
