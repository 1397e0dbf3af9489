// Connections, bindery and the bindery print services over the two-server world.

#include "quorvel/testing/netware_world.h"

#include <cstring>
#include <string>
#include <vector>

using namespace quorvel::netware;
using quorvel::testing::NetwareWorldTest;

namespace {

// Runs the connection, bindery and print queue calls against a world file that set-up puts in
// place with two servers. A test scans or names a connection reference, opens it to get a handle,
// and passes that handle to the object, property and queue calls, comparing return codes and
// output values. Changes made through one handle belong to state the client keeps in the process,
// so another handle on the same server sees them. Resetting the client or writing a different
// world file discards that state, and handles opened earlier do not survive a changed file.
class Bindery : public NetwareWorldTest {
protected:
    void SetUp() override
    {
        NetwareWorldTest::SetUp();
        UseTwoServers();
    }

    // Opens a new handle on each call and leaves closing it to the caller. It checks with EXPECT
    // because the ASSERT macros cannot be used in a function that returns a value, so after a
    // failed open the test still runs on.
    DWORD Open(DWORD reference)
    {
        DWORD handle = 0;
        EXPECT_EQ(OpenConnectionByReference(reference, kOpenPrivate, 0, &handle), 0);
        return handle;
    }

    // Every name the scan gives, in order.
    std::vector<std::string> Scan(DWORD conn, const char* pattern, WORD type, std::vector<WORD>* types = nullptr)
    {
        std::vector<std::string> names;
        // The id carries the position: it starts at kScanFromStart, and each successful call
        // leaves in it the id from which the next call goes on.
        DWORD id = kScanFromStart;
        char name[kBinderyNameSize];
        WORD found = 0;
        BYTE props = 0;
        int rc;
        while ((rc = ScanBinderyObjects(conn, pattern, type, &id, name, &found, &props)) == 0) {
            names.push_back(name);
            if (types) types->push_back(found);
        }
        // Running out of objects is reported as kErrNoSuchObject, also when nothing matched at
        // all. Any other error ends the loop too, and this check tells it apart from the normal
        // end.
        EXPECT_EQ(rc, kErrNoSuchObject);
        return names;
    }
};

}  // namespace

TEST_F(Bindery, ConnectionScanGivesReferencesThenTheNormalEnd)
{
    DWORD iterator = 0, reference = 0;
    std::vector<DWORD> refs;
    int rc;
    while ((rc = ScanConnectionReferences(&iterator, &reference)) == 0) refs.push_back(reference);
    EXPECT_EQ(rc, kNoMoreEntries);
    // The literal pins the value behind kNoMoreEntries, so a changed constant fails here even
    // though the check above would still pass.
    EXPECT_EQ(rc, 34918);
    EXPECT_EQ(refs, (std::vector<DWORD>{1, 2}));
    // Two calls gave a reference and a third found the end, so the log holds three.
    EXPECT_EQ(CountCalls("CLXWIN32 113"), 3u);

    const char* names[] = {"FS1", "FS2"};
    const DWORD values[] = {17, 34};
    for (int i = 0; i < 2; ++i) {
        char name[kServerNameInfoSize] = {};
        ASSERT_EQ(GetConnectionInfo(refs[i], kConnInfoServerName, sizeof name, name), 0);
        EXPECT_STREQ(name, names[i]);
        DWORD value = 0;
        ASSERT_EQ(GetConnectionInfo(refs[i], kConnInfoValue, sizeof value, &value), 0);
        EXPECT_EQ(value, values[i]);
    }
    // One byte less than the fixed record size is refused, although the name of reference 1 has
    // only three characters. The limit is the record size, not the length of the name.
    char small[kServerNameInfoSize - 1] = {};
    EXPECT_EQ(GetConnectionInfo(1, kConnInfoServerName, sizeof small, small), kErrBufferTooSmall);
    char name[kServerNameInfoSize] = {};
    // As a DWORD this is 4294967295, a number the world loader refuses as a reference, so it
    // cannot match a connection.
    EXPECT_EQ(GetConnectionInfo(static_cast<DWORD>(-1), kConnInfoServerName, sizeof name, name), kErrInvalidConnection);
    // The reference and the buffer are valid here, so the refusal comes from the information level
    // 9.
    EXPECT_EQ(GetConnectionInfo(1, 9, sizeof name, name), kErrInvalidParameter);
}

TEST_F(Bindery, HandlesOpenOnePerCallAndCloseOnce)
{
    // Opening the same reference twice must give two independent handles; the checks below close
    // one and go on using the other.
    DWORD a = Open(1), b = Open(1);
    EXPECT_NE(a, b);
    DWORD none = 0;
    EXPECT_EQ(OpenConnectionByReference(static_cast<DWORD>(-1), kOpenPrivate, 0, &none), kErrInvalidConnection);
    // Reference 1 exists, so the error is for the open mode 7, which stands where kOpenPrivate is
    // expected.
    EXPECT_EQ(OpenConnectionByReference(1, 7, 0, &none), kErrInvalidParameter);
    EXPECT_EQ(CloseConnection(a), 0);
    // CheckQueueRights serves as a probe: it needs a live handle and changes nothing.
    EXPECT_EQ(CheckQueueRights(a), kErrInvalidConnection);  // closed handles are gone
    EXPECT_EQ(CheckQueueRights(b), 0);
    EXPECT_EQ(CloseConnection(a), kErrInvalidConnection);
    EXPECT_EQ(CloseConnection(b), 0);
    const auto log = CallLog();
    // This must stop the test when the log is empty, because front() on an empty vector is
    // undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().name, "OpenConnectionByReference");
    EXPECT_EQ(log.front().ordinal, "CLXWIN32 102");
    // The log shows the values passed in: the reference 1, kOpenPrivate as 2, and the 0. The
    // pointer that receives the handle is not listed.
    EXPECT_EQ(log.front().arguments, "1, 2, 0");
    EXPECT_EQ(log.front().result, 0);
}

TEST_F(Bindery, ObjectScanByPatternAndTypeInNetworkOrder)
{
    DWORD fs1 = Open(1), fs2 = Open(2);
    // The rows show that matching ignores case ("q?" finds Q1 and Q2), that "?" stands for one
    // character and "*" for a run of them, and that a scan without matches is an empty list and
    // not a failure.
    struct Case {
        DWORD conn;
        const char* pattern;
        WORD type;
        std::vector<std::string> names;
    } cases[] = {
        {fs1, "*", kObjectTypeAdvertisingPrintServer, {"PSADV1"}},
        {fs2, "*", 0x4700, {"PSADV2"}},
        {fs1, "*", kObjectTypePrintQueue, {"Q1", "Q2"}},
        {fs1, "q?", kObjectTypePrintQueue, {"Q1", "Q2"}},
        {fs1, "*1", kObjectTypeAny, {"PSADV1", "PS1", "Q1"}},
        {fs1, "*", 0x0047, {}},  // host order names no type here
        {fs1, "NOPE*", kObjectTypeAny, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Scan(c.conn, c.pattern, c.type), c.names) << c.pattern << " " << c.type;

    std::vector<WORD> types;
    Scan(fs1, "Q*", kObjectTypePrintQueue, &types);
    // The bindery type 3 has the bytes 00 03 in network order, which a little-endian WORD reads as
    // 0x0300.
    EXPECT_EQ(types, (std::vector<WORD>{0x0300, 0x0300}));

    DWORD id = kScanFromStart;
    char name[kBinderyNameSize];
    WORD type = 0;
    BYTE props = 0;
    ASSERT_EQ(ScanBinderyObjects(fs1, "PS1", kObjectTypePrintServer, &id, name, &type, &props), 0);
    // 16777218 is 0x01000002. The same four bytes, high byte first, open the Q_SERVERS set of Q1
    // in the property test, because PS1 is a member of that set.
    EXPECT_EQ(id, 16777218u);
    EXPECT_EQ(props, 0);
    // The id still points at PS1, and PSADV1 comes before PS1 in scan order, so without this reset
    // the scan would go on past it.
    id = kScanFromStart;
    ASSERT_EQ(ScanBinderyObjects(fs1, "PSADV1", kObjectTypeAny, &id, name, &type, &props), 0);
    // PS1 gave 0 here, while PSADV1, which has a NET_ADDRESS property, gives 0xFF.
    EXPECT_EQ(props, 0xFF);
    EXPECT_EQ(ScanBinderyObjects(0x7777, "*", kObjectTypeAny, &id, name, &type, &props), kErrInvalidConnection);
}

TEST_F(Bindery, InjectedFailureOfTheSecondScanCall)
{
    DWORD fs1 = Open(1);
    // The call is picked by its ordinal, and the 2 counts calls of that ordinal: the first scan
    // works, the second returns 35071, the third works again.
    FailCall("CALWIN32 27", 2, 35071);
    DWORD id = kScanFromStart;
    char name[kBinderyNameSize];
    WORD type = 0;
    BYTE props = 0;
    ASSERT_EQ(ScanBinderyObjects(fs1, "*", kObjectTypePrintQueue, &id, name, &type, &props), 0);
    EXPECT_STREQ(name, "Q1");
    const DWORD after = id;
    EXPECT_EQ(ScanBinderyObjects(fs1, "*", kObjectTypePrintQueue, &id, name, &type, &props), 35071);
    EXPECT_EQ(id, after);  // a failed call gives nothing
    // Because the failed call left the id alone, repeating it continues after Q1 and finds Q2
    // instead of skipping it.
    ASSERT_EQ(ScanBinderyObjects(fs1, "*", kObjectTypePrintQueue, &id, name, &type, &props), 0);
    EXPECT_STREQ(name, "Q2");
    const auto log = CallLog();
    // Entry 0 is the open, entry 1 the scan that gave Q1, and entry 2 the injected failure, so
    // failed calls are logged as well.
    EXPECT_EQ(log[2].name, "ScanBinderyObjects");
    EXPECT_EQ(log[2].result, 35071);

    // The same from the world file, by name, twice.
    ClearCallFailures();
    // Here nth 1 with times 2 makes calls one and two return 99, and the third goes through.
    Write(R"({ "provider": "Novell_NetWare",
               "connections": [ { "reference": 5, "server": "S" } ],
               "servers": [ { "name": "S" } ],
               "calls": { "fail": [ { "call": "ScanConnectionReferences", "nth": 1, "code": 99, "times": 2 } ] } })");
    DWORD iterator = 0, reference = 0;
    EXPECT_EQ(ScanConnectionReferences(&iterator, &reference), 99);
    EXPECT_EQ(ScanConnectionReferences(&iterator, &reference), 99);
    EXPECT_EQ(ScanConnectionReferences(&iterator, &reference), 0);
    // Getting the first reference on the third call shows that the two failures did not advance
    // the iterator.
    EXPECT_EQ(reference, 5u);
}

TEST_F(Bindery, PropertiesAndKnownNetworks)
{
    DWORD fs1 = Open(1);
    BYTE value[kPropertySegmentSize];
    // Both start at 1 so that the zero expected in more has to come from the call.
    BYTE more = 1, flags = 1;
    ASSERT_EQ(ReadBinderyProperty(fs1, "PSADV1", 0x4700, "NET_ADDRESS", 1, value, &more, &flags), 0);
    // An IPX address, high bytes first: network 0000A1B2, node 000000000007, socket 8060.
    EXPECT_EQ(std::vector<BYTE>(value, value + 12),
              (std::vector<BYTE>{0x00, 0x00, 0xA1, 0xB2, 0, 0, 0, 0, 0, 7, 0x80, 0x60}));
    EXPECT_EQ(more, 0);
    EXPECT_EQ(flags, kPropertyItem);
    // The value fits in one segment, so more was 0 and asking for segment 2 is an error.
    EXPECT_EQ(ReadBinderyProperty(fs1, "PSADV1", 0x4700, "NET_ADDRESS", 2, value, &more, &flags), kErrNoSuchSegment);
    EXPECT_EQ(ReadBinderyProperty(fs1, "PSADV1", 0x4700, "NOPE", 1, value, &more, &flags), kErrNoSuchProperty);
    // An object is found by name and type together; PSADV1 with the print queue type does not
    // exist.
    EXPECT_EQ(ReadBinderyProperty(fs1, "PSADV1", 0x0300, "NET_ADDRESS", 1, value, &more, &flags), kErrNoSuchObject);
    // Object and property names match in lower case too.
    ASSERT_EQ(ReadBinderyProperty(fs1, "q1", 0x0300, "q_servers", 1, value, &more, &flags), 0);
    EXPECT_EQ(flags, kPropertySet);
    // A set is a row of four-byte object ids, high byte first. The one member is 0x01000002, and
    // zeros follow it.
    EXPECT_EQ(std::vector<BYTE>(value, value + 8), (std::vector<BYTE>{0x01, 0, 0, 0x02, 0, 0, 0, 0}));

    KnownNetworks reply;
    ASSERT_EQ(GetKnownNetworks(fs1, 0, &reply), 0);
    // The count has to be right before entries[1] is read.
    ASSERT_EQ(reply.count, 3u);
    // The first four bytes are the network number 0000C3D4, high byte first.
    EXPECT_EQ(std::vector<BYTE>(reply.entries[1], reply.entries[1] + 12),
              (std::vector<BYTE>{0, 0, 0xC3, 0xD4, 0, 2, 0, 5, 0, 0, 0, 0}));
    // The start is a zero-based index, so 3 lies just past the last of three networks and gives
    // the end code.
    EXPECT_EQ(GetKnownNetworks(fs1, 3, &reply), kNoMoreEntries);
}

TEST_F(Bindery, KnownNetworksComeInRepliesUntilACallFails)
{
    std::string nets;
    // Builds the network numbers 00000000 to 00000019 as text. The loader reads them as
    // hexadecimal, so the entry for i = 10 is 0x10 and the last one is 0x19.
    for (int i = 0; i < 20; ++i)
        nets += (i ? "," : "") + std::string("{ \"network\": \"") + "000000" + (i < 10 ? "0" : "") + std::to_string(i) +
                "\" }";
    Write(R"({ "provider": "Novell_NetWare", "connections": [ { "reference": 1, "server": "S" } ],
               "servers": [ { "name": "S", "networks": [ )" +
          nets + " ] } ] }");
    DWORD conn = Open(1);
    KnownNetworks reply;
    std::vector<DWORD> seen;
    DWORD start = 0;
    int calls = 0;
    // Twenty networks do not fit in one reply. The third call starts at 20, returns an error and
    // ends the loop, so it is not counted.
    while (GetKnownNetworks(conn, start, &reply) == 0) {
        ++calls;
        for (DWORD i = 0; i < reply.count; ++i) {
            const BYTE* e = reply.entries[i];
            // The casts come before the shifts because a BYTE is promoted to int, and a value of
            // 0x80 or more shifted left by 24 would not fit in a signed int.
            seen.push_back(DWORD(e[0]) << 24 | DWORD(e[1]) << 16 | DWORD(e[2]) << 8 | e[3]);
        }
        // The next start is the number of entries seen so far, not the number of replies.
        start += reply.count;
    }
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(seen.size(), 20u);
    EXPECT_EQ(seen[19], 0x19u);  // "00000019"
}

TEST_F(Bindery, QueueServicingLastsForTheProcessOnly)
{
    DWORD fs1 = Open(1);
    EXPECT_EQ(CheckQueueRights(fs1), 0);
    EXPECT_EQ(IsBinderySetMember(fs1, "Q1", 0x0300, "Q_SERVERS", "PS1", 0x0700), 0);
    EXPECT_EQ(IsBinderySetMember(fs1, "Q2", 0x0300, "Q_SERVERS", "PS1", 0x0700), kErrNotMember);

    // The queue editor's add: create the print server, then bind it.
    EXPECT_EQ(CreatePrintServer(kBindery, fs1, "NEWPS"), 0);
    // A name that differs only in case counts as the same object.
    EXPECT_EQ(CreatePrintServer(kBindery, fs1, "newps"), kErrObjectExists);
    // The same refusal for a print server that came with the world, checked as a number.
    EXPECT_EQ(CreatePrintServer(kBindery, fs1, "PS1"), 35310);
    EXPECT_EQ(AttachQueueServer(kBindery, fs1, "Q2", 31, "NEWPS"), 0);
    // A second attach of the same server is an error, so callers cannot treat the call as
    // repeatable.
    EXPECT_EQ(AttachQueueServer(kBindery, fs1, "Q2", 31, "NEWPS"), 35305);
    EXPECT_EQ(AttachQueueServer(kBindery, fs1, "Q2", 31, "NOPS"), kErrNoSuchObject);

    // Another handle on the same server sees the change.
    DWORD again = Open(1);
    EXPECT_EQ(IsBinderySetMember(again, "Q2", 0x0300, "Q_SERVERS", "NEWPS", 0x0700), 0);
    EXPECT_EQ(RemoveBinderySetMember(again, "Q2", 0x0300, "Q_SERVERS", "NEWPS", 0x0700), 0);
    EXPECT_EQ(RemoveBinderySetMember(again, "Q2", 0x0300, "Q_SERVERS", "NEWPS", 0x0700), kErrNotMember);
    // The member was removed through the other handle, and this one must see it gone.
    EXPECT_EQ(IsBinderySetMember(fs1, "Q2", 0x0300, "Q_SERVERS", "NEWPS", 0x0700), kErrNotMember);

    // New queues in the bindery, listed by the queue scan, and deleted again.
    EXPECT_EQ(CreateQueue(kBindery, fs1, "NEWQ", nullptr), 0);
    EXPECT_EQ(CreateQueue(kBindery, fs1, "NEWQ", nullptr), kErrObjectExists);
    EXPECT_EQ(CreateQueue(kBindery, fs1, "BAD*", nullptr), kErrIllegalName);
    std::vector<std::string> queues;
    DWORD it = 0;
    char name[kBinderyNameSize];
    for (int rc = FindFirstQueue(kBindery, fs1, &it, name, sizeof name); rc == 0;
         rc = FindNextQueue(kBindery, fs1, &it, name, sizeof name))
        queues.push_back(name);
    // The new queue comes after the ones from the world, and the refused "BAD*" left nothing
    // behind.
    EXPECT_EQ(queues, (std::vector<std::string>{"Q1", "Q2", "NEWQ"}));
    EXPECT_EQ(DeleteQueue(kBindery, fs1, "Q1"), 0);
    EXPECT_EQ(DeleteQueue(kBindery, fs1, "Q1"), kErrNoSuchObject);
    EXPECT_EQ(Scan(fs1, "*", kObjectTypePrintQueue), (std::vector<std::string>{"Q2", "NEWQ"}));

    // A connection without the rights changes nothing.
    DWORD fs2 = Open(2);
    EXPECT_EQ(CheckQueueRights(fs2), kErrNoRights);
    EXPECT_EQ(CreatePrintServer(kBindery, fs2, "NEWPS"), kErrNoRights);
    EXPECT_EQ(CreateQueue(kBindery, fs2, "Q9", nullptr), kErrNoRights);
    EXPECT_EQ(DeleteQueue(kBindery, fs2, "Q3"), kErrNoRights);

    // The file is left as it was; a fresh start reads it again without the changes.
    std::ifstream file(WorldFile());
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("NEWPS"), std::string::npos);
    ResetClient();
    DWORD fresh = Open(1);
    // Q1 is back and NEWQ is gone, so both the deletion and the creation were held in memory only.
    EXPECT_EQ(Scan(fresh, "*", kObjectTypePrintQueue), (std::vector<std::string>{"Q1", "Q2"}));
}

TEST_F(Bindery, AChangedWorldFileReplacesTheWorldAndItsHandles)
{
    DWORD fs1 = Open(1);
    EXPECT_EQ(CreateQueue(kBindery, fs1, "NEWQ", nullptr), 0);
    Write(R"({ "provider": "Novell_NetWare", "connections": [ { "reference": 1, "server": "S" } ],
               "servers": [ { "name": "S" } ] })");
    // The new world also has a reference 1, yet the old handle is refused: a handle belongs to the
    // world it was opened in. No reset is needed, as the next call notices the changed file.
    EXPECT_EQ(CheckQueueRights(fs1), kErrInvalidConnection);
    DWORD s = Open(1);
    // NEWQ must not be carried over into the new world.
    EXPECT_EQ(Scan(s, "*", kObjectTypeAny), std::vector<std::string>{});
}

TEST_F(Bindery, NoWorldNoClientAndDamagedWorldsAreRefused)
{
    std::filesystem::remove(WorldFile());
    DWORD iterator = 0, reference = 0, handle = 0;
    EXPECT_EQ(ScanConnectionReferences(&iterator, &reference), kErrNoClient);
    EXPECT_EQ(OpenConnectionByReference(1, kOpenPrivate, 0, &handle), kErrNoClient);
    char name[128];
    DWORD size = sizeof name;
    EXPECT_EQ(GetProviderName(kNetTypeNetware, name, &size), kErrorNoNetwork);
    EXPECT_NE(ClientInit(nullptr, nullptr), 0);

    // Besides broken JSON and wrong value kinds, the rows break links and names: a connection to
    // an unknown server, a connection without a reference, two servers whose names differ only in
    // case, a network number that is not eight digits, a set member that does not exist, a
    // container name with a dot in it, and a default tree that is not there.
    const char* bad[] = {
        "{ \"provider\": ",
        "[]",
        R"({ "provider": 3 })",
        R"({ "provider": "P", "connections": [ { "reference": 1, "server": "NONE" } ] })",
        R"({ "provider": "P", "connections": [ { "server": "S" } ], "servers": [ { "name": "S" } ] })",
        R"({ "provider": "P", "servers": [ { "name": "S" }, { "name": "s" } ] })",
        R"({ "provider": "P", "servers": [ { "name": "S", "networks": [ { "network": "12" } ] } ] })",
        R"({ "provider": "P", "servers": [ { "name": "S", "objects": [ { "name": "Q", "type": 3,
             "properties": { "Q_SERVERS": { "set": [ "GHOST" ] } } } ] } ] })",
        R"({ "provider": "P", "servers": [ { "name": "S", "objects": [ { "name": "Q", "type": 3,
             "properties": { "X": { "item": "abc" } } } ] } ] })",
        R"({ "provider": "P", "trees": [ { "name": "T", "containers": [ { "name": "O",
             "queues": [ { "name": "Q", "volume": "NOVOL.O" } ] } ] } ] })",
        R"({ "provider": "P", "trees": [ { "name": "T", "containers": [ { "name": "A.B" } ] } ] })",
        R"({ "provider": "P", "trees": [ { "name": "T", "queues": [ { "name": "Q", "volume": "V" } ] } ] })",
        R"({ "provider": "P", "defaultTree": "NONE" })",
        R"({ "provider": "P", "calls": { "fail": [ { "call": "X" } ] } })",
    };
    for (const char* text : bad) {
        Write(text);
        iterator = 0;
        EXPECT_EQ(ScanConnectionReferences(&iterator, &reference), kErrNoClient) << text;
        // A damaged file gives exactly 0xFFFF, while for a missing file the test above only asks
        // for a non-zero result.
        EXPECT_EQ(ClientInit(nullptr, nullptr), 0xFFFF) << text;
    }

    // Numbers beyond the range are refused before they become integers; the message names where.
    struct Number {
        const char* text;
        const char* message;
    } numbers[] = {
        {R"({ "provider": "P", "connections": [ { "reference": 1.6e24, "server": "S" } ], "servers": [ { "name": "S" } ] })",
         "connections[0].reference: 1.6e+24 is out of range"},
        {R"({ "provider": "P", "clientInit": -7.1e37 })", "world.clientInit: -7.1e+37 is out of range"},
        {R"({ "provider": "P", "connections": [ { "reference": 4294967295, "server": "S" } ], "servers": [ { "name": "S" } ] })",
         "connections[0].reference: 4294967295 is out of range"},
        {R"({ "provider": "P", "connections": [ { "reference": 2.5, "server": "S" } ], "servers": [ { "name": "S" } ] })",
         "connections[0].reference: must be a whole number"},
        {R"({ "provider": "P", "connections": [ { "reference": "99999999999999999999", "server": "S" } ] })",
         "connections[0].reference: \"99999999999999999999\" is not a number"},
    };
    for (const Number& c : numbers) {
        Write(c.text);
        iterator = 0;
        ::testing::internal::CaptureStderr();
        // This is the first call after the write, so it loads the file and prints the message. The
        // capture therefore has to begin before it and be read after it.
        EXPECT_EQ(ScanConnectionReferences(&iterator, &reference), kErrNoClient) << c.text;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
    // A valid file after the refused ones must work at once; a refusal does not stick.
    UseTwoServers();
    iterator = 0;
    EXPECT_EQ(ScanConnectionReferences(&iterator, &reference), 0);
}

TEST_F(Bindery, TheWorldCanAskForACallLogFile)
{
    Write(R"({ "provider": "Novell_NetWare", "connections": [ { "reference": 4, "server": "S" } ],
               "servers": [ { "name": "S" } ], "calls": { "log": true } })");
    DWORD iterator = 0, reference = 0;
    ASSERT_EQ(ScanConnectionReferences(&iterator, &reference), 0);
    // The log is read while the client is still running, so the line must have reached the file
    // when the call returns.
    std::ifstream file(root_ / "netware" / "calls.log");
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    // The parentheses hold the iterator value 0, and the last number is the return code. The
    // reference 4 that was found is not logged.
    EXPECT_EQ(line, "ScanConnectionReferences [CLXWIN32 113] (0) = 0");
}
