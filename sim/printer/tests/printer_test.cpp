// The printer personality's SNMPv1 rules.
#include "quorvel/sim/printer/printer.h"
#include "quorvel/testing/loop.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <chrono>

using namespace quorvel::sim::printer;

namespace {

// The tests lean on the defaults these records give: the object ending 3.8.0 reads back 1, the
// value of its first choice (Portrait), and the one ending 3.49.0 reads back 5, the first number
// of "5,128,lines". Changing either here changes what several tests below must expect.
const char* kOidDat =
    "8,1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.8.0,2,2,\r\nOrientation,Orientation,\r\nPortrait,1,Landscape,2,\r\n"
    "20,1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.20.0,4,1,\r\nText,Text,\r\n"
    "49,1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.49.0,2,7,\r\nLines,Lines,\r\n5,128,lines,\r\n";

// Uses EXPECT rather than ASSERT because gtest's fatal checks need a function returning void; the
// loader's own error text is printed with the failure. JSON that does not parse reaches FromJson
// as an empty object, so a typo in a profile shows up as the loader's complaint about that.
std::unique_ptr<Printer> Make(const char* json)
{
    std::string error;
    auto p = Printer::FromJson(QJsonDocument::fromJson(json).object(), kOidDat, &error);
    EXPECT_TRUE(p) << error;
    return p;
}

// The default value serves GET and GETNEXT, which only ask by name; a SET passes Int or Text.
VarBind Vb(const char* oid, Value v = {}) { return VarBind{ParseArcs(oid), v}; }
Value Int(long long i)
{
    Value v;
    v.type = kInteger;
    v.integer = i;
    return v;
}
Value Text(const char* s)
{
    Value v;
    v.type = kOctets;
    v.bytes = s;
    return v;
}

TEST(PrinterPersonality, GetsDefaultsAndProfileValues)
{
    // The profile overrides a table default (60 in place of 5) and adds an object the table does
    // not have, given as hex.
    auto p = Make(R"({"name":"p5","ip":"127.0.0.15","description":"Quorvel QL-5380N",
                      "objects":{"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.49.0":60,
                                 "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.8.0":{"type":"hex","value":"0a0b"}}})");
    // The first argument of Answer is the SNMPv1 PDU type: 0 is GetRequest, 1 GetNextRequest and 3
    // SetRequest.
    Reply r = p->Answer(0, {Vb("1.3.6.1.2.1.25.3.2.1.3.1"), Vb("1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.8.0"),
                            Vb("1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.49.0"), Vb("1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.8.0"),
                            Vb("1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.20.0")});
    // Fatal, because the lines below index varBinds by the order of the request.
    ASSERT_EQ(kNoError, r.errorStatus);
    EXPECT_EQ("Quorvel QL-5380N", r.varBinds[0].value.bytes);
    EXPECT_EQ(1, r.varBinds[1].value.integer) << "first choice";
    EXPECT_EQ(60, r.varBinds[2].value.integer);
    // The four hex digits "0a0b" come back as two raw bytes, not as text.
    EXPECT_EQ(std::string("\x0a\x0b"), r.varBinds[3].value.bytes);
    EXPECT_EQ(kOctets, r.varBinds[4].value.type);
    // One unknown name fails the whole request, and errorIndex counts bindings from 1, so the
    // second binding gives 2.
    r = p->Answer(0, {Vb("1.3.6.1.2.1.1.5.0"), Vb("1.3.6.1.9.9")});
    EXPECT_EQ(kNoSuchName, r.errorStatus);
    EXPECT_EQ(2, r.errorIndex);
}

// GETNEXT walks the objects in OID order: into a subtree, from a missing name,
// past a password (read back empty), and ends with noSuchName after the last one.
TEST(PrinterPersonality, GetNextWalksInOidOrder)
{
    auto p = Make(R"({"name":"p5","ip":"127.0.0.15","password":"abc","description":"Quorvel QL-5380N"})");
    struct Case {
        const char* from;
        const char* next;
    } cases[] = {
        {"1.3.6.1.2.1.25.3.2.1.3", "1.3.6.1.2.1.25.3.2.1.3.1"},
        {"1.3.6.1.2.1.1.5.0", "1.3.6.1.2.1.1.6.0"},
        {"1.3.6.1.2.1.1.5.0.7", "1.3.6.1.2.1.1.6.0"},
        {"1.3.6.1.4.1.1240.2.3.4.1.5.0", "1.3.6.1.4.1.1240.2.3.4.1.6.0"},
        {"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.8.0", "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.20.0"},
        {"0.0", "1.3.6.1.2.1.1.5.0"},
    };
    for (const Case& c : cases) {
        Reply r = p->Answer(1, {Vb(c.from)});
        ASSERT_EQ(kNoError, r.errorStatus) << c.from;
        ASSERT_EQ(1u, r.varBinds.size());
        EXPECT_EQ(c.next, ArcsText(r.varBinds[0].name)) << c.from;
        if (Printer::IsSecret(r.varBinds[0].name)) {
            EXPECT_EQ("", r.varBinds[0].value.bytes);
        }
    }
    // A whole walk visits every object once, in order, and ends past the last.
    Arcs at = ParseArcs("0.0");
    int seen = 0;
    // The loop has no bound of its own; it ends at the first error, which must be noSuchName at
    // binding 1, the one name asked for.
    for (;;) {
        Reply r = p->Answer(1, {VarBind{at, {}}});
        if (r.errorStatus) {
            EXPECT_EQ(kNoSuchName, r.errorStatus);
            EXPECT_EQ(1, r.errorIndex);
            break;
        }
        // Strictly increasing names are what rule out duplicates and make the walk finish. A reply
        // repeating its own name would otherwise loop forever, so this check is fatal.
        ASSERT_LT(at, r.varBinds[0].name);
        at = r.varBinds[0].name;
        ++seen;
    }
    // A floor instead of an exact count: objects can be added without touching the test, while a
    // walk that stops early still fails.
    EXPECT_GT(seen, 40);
    // The first name has a successor, but 1.3.6.1.9.9 sorts after the last object, so the failure
    // is reported at binding 2.
    Reply two = p->Answer(1, {Vb("1.3.6.1.2.1.1.5.0"), Vb("1.3.6.1.9.9")});
    EXPECT_EQ(kNoSuchName, two.errorStatus);
    EXPECT_EQ(2, two.errorIndex);
}

TEST(PrinterPersonality, SetRules)
{
    auto p = Make(R"({"name":"p5","ip":"127.0.0.15","password":"abc"})");
    // A panel action is pressed by writing 0 to its object. Writing 1 to a known action is a bad
    // value, while an action that does not exist is noSuchName even with the right 0.
    struct Case {
        const char* what;
        std::vector<VarBind> vbs;
        int status, index;
    } cases[] = {
        {"read-only", {Vb("1.3.6.1.2.1.25.3.2.1.3.1", Text("x"))}, kNoSuchName, 1},
        {"unknown", {Vb("1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.8.0", Int(2)), Vb("1.3.6.1.9", Int(1))}, kNoSuchName, 2},
        {"wrong type", {Vb("1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.8.0", Text("2"))}, kBadValue, 1},
        {"wrong password", {Vb("1.3.6.1.4.1.1240.2.3.4.1.6.0", Text("wrong"))}, kBadValue, 1},
        {"right password", {Vb("1.3.6.1.4.1.1240.2.3.4.1.6.0", Text("abc"))}, kNoError, 0},
        {"empty set", {}, kNoError, 0},
        {"panel non-zero", {Vb("1.3.6.1.4.1.2435.2.3.9.4.2.1.5.4.1.1.0", Int(1))}, kBadValue, 1},
        {"panel unknown", {Vb("1.3.6.1.4.1.2435.2.3.9.4.2.1.5.4.3.1.0", Int(0))}, kNoSuchName, 1},
    };
    // The cases share one printer, so whatever an earlier one changes is there for the later ones
    // and for the check after the loop.
    for (const auto& c : cases) {
        Reply r = p->Answer(3, c.vbs);
        EXPECT_EQ(c.status, r.errorStatus) << c.what;
        EXPECT_EQ(c.index, r.errorIndex) << c.what;
        // The reply carries as many bindings as the request, also when it reports an error.
        EXPECT_EQ(c.vbs.size(), r.varBinds.size()) << c.what;
    }
    // The "unknown" case sent 2 for this object in its first binding and failed at the second, so
    // reading 1 shows that the good binding was not applied either.
    EXPECT_EQ(1, p->Get(ParseArcs("1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.8.0"))->integer) << "all or nothing";
    // Writing the object ending 7.0 changes the password. From then on the one ending 6.0, which
    // checks it, refuses "abc" and takes "new".
    p->Answer(3, {Vb("1.3.6.1.4.1.1240.2.3.4.1.7.0", Text("new"))});
    EXPECT_EQ(kBadValue, p->Answer(3, {Vb("1.3.6.1.4.1.1240.2.3.4.1.6.0", Text("abc"))}).errorStatus);
    EXPECT_EQ(kNoError, p->Answer(3, {Vb("1.3.6.1.4.1.1240.2.3.4.1.6.0", Text("new"))}).errorStatus);
}

// With sets_need_verify a host's SETs are taken only once that host verified.
TEST(PrinterPersonality, SetsNeedVerify)
{
    auto p = Make(R"({"name":"p5","ip":"127.0.0.15","password":"abc","sets_need_verify":true})");
    const char* orientation = "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.8.0";
    const char* verify = "1.3.6.1.4.1.1240.2.3.4.1.6.0";
    // The third argument is the address of the asking host, by which the printer remembers who has
    // verified.
    Reply r = p->Answer(3, {Vb(orientation, Int(2))}, "127.0.0.1");
    EXPECT_EQ(kReadOnly, r.errorStatus);
    EXPECT_EQ(1, r.errorIndex);
    // The verifying SET has to be looked at before the host is verified, or no host could ever get
    // in; so a wrong password answers badValue here, not readOnly.
    EXPECT_EQ(kBadValue, p->Answer(3, {Vb(verify, Text("x"))}, "127.0.0.1").errorStatus);
    EXPECT_EQ(kReadOnly, p->Answer(3, {Vb(orientation, Int(2))}, "127.0.0.1").errorStatus) << "a wrong password";
    EXPECT_EQ(kNoError, p->Answer(3, {Vb(verify, Text("abc"))}, "127.0.0.1").errorStatus);
    EXPECT_EQ(kNoError, p->Answer(3, {Vb(orientation, Int(2))}, "127.0.0.1").errorStatus);
    EXPECT_EQ(kReadOnly, p->Answer(3, {Vb(orientation, Int(1))}, "127.0.0.2").errorStatus) << "another host";
    // The 2 from the verified host was stored, and the refused 1 from the other host did not
    // replace it.
    EXPECT_EQ(2, p->Get(ParseArcs(orientation))->integer);
}

// refuse_set_oid refuses a SET naming the object, at that binding; GETs and other SETs go through.
TEST(PrinterPersonality, RefuseSetOid)
{
    auto p = Make(R"({"name":"p5","ip":"127.0.0.15",
                      "faults":{"refuse_set_oid":"1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.49.0"}})");
    const char* orientation = "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.8.0";
    const char* lines = "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.49.0";
    // The orientation binding alone would be accepted, as the end of this test shows; paired with
    // the refused object it must be left undone.
    Reply r = p->Answer(3, {Vb(orientation, Int(2)), Vb(lines, Int(60))});
    EXPECT_EQ(kBadValue, r.errorStatus);
    EXPECT_EQ(2, r.errorIndex);
    EXPECT_EQ(1, p->Get(ParseArcs(orientation))->integer) << "all or nothing";
    r = p->Answer(0, {Vb(lines)});
    ASSERT_EQ(kNoError, r.errorStatus);
    // The refused 60 was not stored, so the table's default is still there.
    EXPECT_EQ(5, r.varBinds[0].value.integer);
    EXPECT_EQ(kNoError, p->Answer(3, {Vb(orientation, Int(2))}).errorStatus);
    // GetFaults gives access to the live switches: clearing the field works from the next request
    // on, without a new printer.
    p->GetFaults().refuseSetOid.clear();
    EXPECT_EQ(kNoError, p->Answer(3, {Vb(lines, Int(60))}).errorStatus);
}

TEST(PrinterPersonality, PanelActionsAndEffects)
{
    // A panel key is the part of the object name after 5.4 and before the final 0, so "2.3" is
    // pressed through the name ending 5.4.2.3.0.
    auto p = Make(R"({"name":"p6","ip":"127.0.0.16","panel":{"2.3":{"busy_ms":50},"4.1":{"restore":true}}})");
    const char* lines = "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.3.49.0";
    const char* busy = "1.3.6.1.4.1.2435.2.3.9.4.2.1.5.5.4.0";
    ASSERT_EQ(kNoError, p->Answer(3, {Vb(lines, Int(66))}).errorStatus);
    // Read before the press, so the time measured includes the whole busy period and cannot fall
    // short of 50 ms because of the test's own delays.
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_EQ(kNoError, p->Answer(3, {Vb("1.3.6.1.4.1.2435.2.3.9.4.2.1.5.4.2.3.0", Int(0))}).errorStatus);
    EXPECT_EQ(1, p->Answer(0, {Vb(busy)}).varBinds[0].value.integer);
    // Busy for the action's 50 ms of real time, no less, then idle again.
    ASSERT_TRUE(quorvel::testing::PollUntil([&] { return p->Answer(0, {Vb(busy)}).varBinds[0].value.integer == 0; }));
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(50));
    // The object was set to 66 at the start, so reading 5 below shows that the restore put the
    // default back.
    ASSERT_EQ(kNoError, p->Answer(3, {Vb("1.3.6.1.4.1.2435.2.3.9.4.2.1.5.4.4.1.0", Int(0))}).errorStatus);
    EXPECT_EQ(5, p->Get(ParseArcs(lines))->integer) << "profile values restored";
    // Actions are handed over in the order pressed, and taking them empties the list.
    EXPECT_EQ((std::vector<std::string>{"2.3", "4.1"}), p->TakeActions());
    EXPECT_TRUE(p->TakeActions().empty());
}

}  // namespace

// A profile names objects by dotted numbers and gives hex values as pairs of digits; anything else is
// refused with its name, never thrown on.
TEST(PrinterPersonality, ProfileNamesThatDoNotReadAreRefused)
{
    // The refused names cover a letter, an empty arc, an arc too large for 32 bits and a trailing
    // dot; the refused hex values cover a digit outside 0-f, an odd number of digits and no hex at
    // all. The wait of -0.5 must be refused as well, though cutting it to a whole number would
    // give 0.
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"name":"p","ip":"127.0.0.15","objects":{"1.3.x":1}})", "object name \"1.3.x\" is not a dotted number"},
        {R"({"name":"p","ip":"127.0.0.15","objects":{"1..3":1}})", "object name \"1..3\" is not a dotted number"},
        {R"({"name":"p","ip":"127.0.0.15","objects":{"1.3.99999999999":1}})",
         "object name \"1.3.99999999999\" is not a dotted number"},
        {R"({"name":"p","ip":"127.0.0.15","writable":["sysName"]})", "writable \"sysName\" is not a dotted number"},
        {R"({"name":"p","ip":"127.0.0.15","faults":{"error_object":"hrDeviceStatus"}})",
         "error_object \"hrDeviceStatus\" is not a dotted number"},
        {R"({"name":"p","ip":"127.0.0.15","faults":{"refuse_set_oid":"1.3.6."}})",
         "refuse_set_oid \"1.3.6.\" is not a dotted number"},
        {R"({"name":"p","ip":"127.0.0.15","objects":{"1.3.6":{"type":"hex","value":"0g"}}})", "bad value for 1.3.6"},
        {R"({"name":"p","ip":"127.0.0.15","objects":{"1.3.6":{"type":"hex","value":"0a0"}}})", "bad value for 1.3.6"},
        {R"({"name":"p","ip":"127.0.0.15","status_hex_10":"zz"})",
         "printer p: status_hex_10 is not pairs of hexadecimal digits"},
        {R"({"name":"p","ip":"127.0.0.15","faults":{"delay_ms":-1}})", "switch \"delay_ms\" must not be negative"},
        {R"({"name":"p","ip":"127.0.0.15","faults":{"twice_after_ms":-0.5}})",
         "switch \"twice_after_ms\" must not be negative"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(Printer::FromJson(QJsonDocument::fromJson(c.json).object(), kOidDat, &error), nullptr) << c.json;
        EXPECT_EQ(error, c.error);
    }
    // An empty error_object means no object, so it is accepted instead of being refused as a bad
    // dotted number.
    std::string error;
    auto p = Printer::FromJson(
        QJsonDocument::fromJson(R"({"name":"p","ip":"127.0.0.15","faults":{"error_object":""}})").object(), kOidDat,
        &error);
    ASSERT_TRUE(p) << error;
    EXPECT_TRUE(p->GetFaults().errorObject.empty());
}

// The waits of faults given at run time are checked as the profile's are; no wait is a wait of 0.
TEST(PrinterPersonality, FaultWaitsAreNeverNegative)
{
    // In the last case the first wait is good and the second is not, so the check must go on past
    // a wait that passes.
    struct Case {
        const char* json;
        const char* error;  // empty: taken
    } cases[] = {
        {R"({})", ""},
        {R"({"delay_ms":0,"twice_after_ms":0})", ""},
        {R"({"delay_ms":250,"silent":true})", ""},
        {R"({"delay_ms":-1})", "switch \"delay_ms\" must not be negative"},
        {R"({"delay_ms":5,"twice_after_ms":-7})", "switch \"twice_after_ms\" must not be negative"},
    };
    for (const Case& c : cases) {
        std::string error;
        // The expected result comes from the error text: an empty string, whose first character is
        // 0, means the faults must be taken.
        EXPECT_EQ(CheckFaultWaits(QJsonDocument::fromJson(c.json).object(), &error), *c.error == 0) << c.json;
        EXPECT_EQ(error, c.error) << c.json;
    }
}
