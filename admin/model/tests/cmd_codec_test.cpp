// The command protocol's codec: request bytes of every builder, the reply parsers, the
// legacy status reply and the comparison of two configurations.

#include "quorvel/admin/model/spx/command_print_server.h"
#include "quorvel/admin/model/device_constants.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace quorvel::admin;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A server as read: every protocol on, three services, the second one NetWare.
CommandPrintServer ReadModel()
{
    // The tests take this as the state read from the device. They copy it, change the copy and
    // hand both to BuildRequest, which compares the two to decide whether a setting needs writing.
    // The version matters too: with 3.50 the mail request gets its 40th byte.
    CommandPrintServer m;
    m.SetFirmwareVersion("3.50");
    for (BoolParameter* f : {&m.psTCPIPSupported, &m.psEmailSupported, &m.psBanyanSupported, &m.psNetwareSupported,
                             &m.psNetBEUISupported, &m.psNDSSupported, &m.psTCPIPEnable, &m.psNetwareEnable})
        f->Set(true);
    m.psTCPIPAddress.SetText("10.1.2.3");
    m.psTCPIPSubnetMask.SetText("255.255.0.0");
    m.psTCPIPGateway.SetText("10.1.0.1");
    m.psTCPIPTimeout.Set(30);
    m.psTCPIPBootTries.Set(4);
    m.psTCPIPMethod.Set(7);
    m.psPOP3Name.Set("printer");
    m.psNodeName.Set("PS_00C0");
    m.SetServiceCount(3);
    const char* names[3] = {"PS_00C0_P1", "PS_00C0_NW", "TEXT"};
    for (int i = 0; i < 3; ++i) {
        ZuvService& s = m.Services[i];
        s.Index = i;
        s.psServiceName.Set(names[i]);
        s.psServicePort.Set(i + 1);
        s.psServiceProtocolTCPIP.Set(true);
    }
    ZuvService& nw = m.Services[1];
    nw.psServiceProtocolNetware.Set(true);
    nw.SetNetwareServers({"FS1", "FS2"});
    nw.psServiceNetwareRemotePrinterNum.Set(3);
    nw.psServiceNDSTree.Set("TREE");
    nw.psServiceNDSContext.Set("OU=Print.O=Quorvel");
    return m;
}

Bytes Build(CommandPrintServer& edited, int op, const CommandPrintServer& read)
{
    // The 0xEE filling makes any byte that the builder leaves unset show up in a comparison. An
    // empty result stands for a refused request. The edited model is not const because building
    // can move its write cursors.
    std::vector<std::uint8_t> buffer(CommandPrintServer::kBufferSize, 0xEE);
    int length = -1;
    if (!edited.BuildRequest(op, buffer.data(), length, read)) return {};
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

Bytes Zeros(std::size_t n) { return Bytes(n, 0); }

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

bool Parse(CommandPrintServer& m, int op, const Bytes& reply)
{
    // The parser sees exactly the bytes received: asan catches any read past them.
    auto copy = std::make_unique<std::uint8_t[]>(reply.size() + 1);
    // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (!reply.empty()) std::memcpy(copy.get(), reply.data(), reply.size());
    return m.ParseReply(op, copy.get(), static_cast<int>(reply.size()));
}

}  // namespace

TEST(CommandRequests, ReadRequestBytes)
{
    CommandPrintServer read = ReadModel();
    // The cursors appear in the requests: op 11 asks for entry 3 because three services are held,
    // op 12 asks for string 5 and op 21 for name 2.
    read.ResetReadCursors();
    read.SetServiceCount(3);
    read.VinesNameCursor = 2;
    read.ServiceStringNumber = 5;
    // Where one code serves both directions, such as 0xD3, 0xD7 or 0xCD, a second byte of 0x01
    // asks for the item and 0x00 writes it.
    struct Row {
        int op;
        Bytes bytes;
    } rows[] = {
        {4, {0xC2}},        {5, {0xD3, 0x01}},  {6, {0xD6, 0x01}},        {7, {0xD7, 0x01}},        {8, {0xD8, 0x01}},
        {9, {0xCD, 0x01}},  {10, {0xBE}},       {11, {0xCA, 0x03}},       {12, {0xCC, 0x01, 0x05}}, {13, {0xC0, 0x00}},
        {14, {0xDC, 0x01}}, {15, {0xCE, 0x01}}, {16, {0xCF, 0x01}},       {17, {0xD1, 0x01}},       {18, {0x01}},
        {19, {0xDA, 0x01}}, {20, {0xDB, 0x01}}, {21, {0xD0, 0x01, 0x02}},
    };
    for (const Row& r : rows) EXPECT_EQ(Build(read, r.op, read), r.bytes) << "op " << r.op;
}

TEST(CommandRequests, ReadRequestsNeedTheirFlagsAndCursors)
{
    // Without its flag a protocol's data is not asked for, so a model that has learned nothing yet
    // requests only services, strings and ports.
    CommandPrintServer bare;  // no flags: only the lists are asked for
    for (int op : {4, 5, 6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 19, 20, 21})
        EXPECT_TRUE(Build(bare, op, bare).empty()) << "op " << op;
    EXPECT_FALSE(Build(bare, 11, bare).empty());
    // Each list has its own end: ServicesDone for op 11, a string number past 32 for op 12 and
    // PortsDone for op 13. A loop that reads until the builder refuses depends on these to stop.
    bare.ServicesDone = true;
    bare.PortsDone = true;
    bare.ServiceStringNumber = 33;
    for (int op : {11, 12, 13}) EXPECT_TRUE(Build(bare, op, bare).empty()) << "op " << op;
}

TEST(CommandRequests, LoginFillsSixteenBytes)
{
    std::uint8_t buffer[CommandPrintServer::kBufferSize];
    int length = 0;
    // The password field has 16 bytes and a zero follows it, so the request is 2 + 16 + 1 = 19
    // bytes and a password of full length is not cut. An empty one sends 17 zeros.
    ASSERT_TRUE(CommandPrintServer::BuildLogin("0123456789abcdef", buffer, length));
    EXPECT_EQ(Bytes(buffer, buffer + length), Cat(Cat({0xBF, 0x01}, Text("0123456789abcdef")), {0x00}));
    ASSERT_TRUE(CommandPrintServer::BuildLogin("", buffer, length));
    EXPECT_EQ(Bytes(buffer, buffer + length), Cat({0xBF, 0x01}, Zeros(17)));
}

TEST(CommandRequests, WritesOfAnUnchangedModelBuildNothing)
{
    const CommandPrintServer read = ReadModel();
    CommandPrintServer edited = read;
    // Each write op compares its own settings with the read model and refuses when they are equal.
    // The service walk still moves its cursor while it finds nothing to send.
    for (int op = CommandPrintServer::kFirstWriteOp; op < 40; ++op)
        EXPECT_TRUE(Build(edited, op, read).empty()) << "op " << op;
    EXPECT_EQ(edited.ServiceWriteCursor, 3);  // three equal services walked
    // The reset has no setting to compare, so it is built even for an unchanged model.
    EXPECT_FALSE(Build(edited, 40, read).empty());
}

TEST(CommandRequests, WriteRequestBytes)
{
    const CommandPrintServer read = ReadModel();
    CommandPrintServer e = read;

    // The second byte tells an emptied name from a new one: 0x02 with 33 zeros when the text is
    // gone, 0x00 with the padded text when there is one.
    e.psPOP3Name.Set("");
    EXPECT_EQ(Build(e, 23, read), Cat({0xD7, 0x02}, Zeros(33)));
    e.psPOP3Name.Set("box");
    EXPECT_EQ(Build(e, 23, read), Cat(Cat({0xD7, 0x00}, Text("box")), Zeros(30)));

    e.psNodeName.Set("NEWNAME");
    EXPECT_EQ(Build(e, 24, read), Cat(Cat({0xCD, 0x00}, Text("NEWNAME")), Zeros(25)));
    // A text field keeps its last byte for the zero, whether the model refuses a longer text or not.
    if (e.psNodeName.Set(std::string(40, 'N')))
        EXPECT_EQ(Build(e, 24, read), Cat(Cat({0xCD, 0x00}, Text(std::string(31, 'N'))), {0x00}));
    else
        EXPECT_LE(e.psNodeName.GetMaximum(), 31);
    e.psNodeName.Set("NEWNAME");

    // After the two-byte head come address, mask and gateway, then time-out, boot tries, a zero,
    // the RARP flags and the method. The RARP gateway alone gives flag 0x02, and of the method
    // only the low three bits are sent: 0x0D & 7 = 5.
    e.psTCPIPTimeout.Set(200);
    e.psTCPIPRARPGateway.Set(true);
    e.psTCPIPMethod.Set(0x0D);
    EXPECT_EQ(Build(e, 22, read), (Bytes{0xC3, 0x00, 10, 1, 2, 3, 255, 255, 0, 0, 10, 1, 0, 1, 200, 4, 0, 0x02, 0x05}));

    ASSERT_TRUE(e.PrintServerPassword.Set("ABCDEFGHIJKLMNOP"));  // 16: the whole field, no cut
    EXPECT_EQ(Build(e, 26, read), Cat(Cat({0xBF, 0x00}, Text("ABCDEFGHIJKLMNOP")), {0x00}));

    ASSERT_TRUE(e.Pop3Password.Set(std::string(32, 'p')));  // full length: no terminator
    EXPECT_EQ(Build(e, 27, read), Cat(Cat({0xD8, 0x00}, Text(std::string(32, 'p'))), {0x00}));

    ASSERT_TRUE(e.BanyanPassword.Set("vines"));
    EXPECT_EQ(Build(e, 33, read), Cat(Cat({0xCF, 0x00}, Text("vines")), Zeros(28)));

    // Both values take two bytes, high byte first, so 9 goes out as 0x00, 0x09.
    e.psBanyanTimeout.Set(0x1234);
    e.psBanyanHopCount.Set(9);
    EXPECT_EQ(Build(e, 34, read), (Bytes{0xD1, 0x00, 0x12, 0x34, 0x00, 0x09}));
    // Op 32 built nothing for the unchanged model; the changes made up to here are enough for its
    // 67 bytes.
    EXPECT_EQ(Build(e, 32, read).size(), 67u);

    // The whole mask is sent, not just the changed bits. TCP/IP stays on as 0x20, e-mail adds
    // 0x80, and NetWare's bit is gone, which leaves 0x00A0.
    e.psNetwareEnable.Set(false);
    e.psEmailEnabled.Set(true);
    EXPECT_EQ(Build(e, 30, read), (Bytes{0xD3, 0x00, 0x00, 0xA0}));

    e.psNetBEUIDomain.Set("WORK");
    EXPECT_EQ(Build(e, 31, read), Cat(Cat({0xDC, 0x00}, Text("WORK")), Zeros(124)));

    e.psPOP3PollFreq.Set(0x0102);
    e.psSMTPAddress.SetText("10.0.0.9");
    Bytes mail = Build(e, 25, read);
    ASSERT_EQ(mail.size(), 40u);  // 3.50 has the POP3 time-out
    EXPECT_EQ(mail[0], 0xD6);
    // The SMTP address at byte 18 and the poll frequency at byte 34, high byte first, have the
    // same offsets as in the reply that op 6 parses.
    EXPECT_EQ(Bytes(mail.begin() + 18, mail.begin() + 22), (Bytes{10, 0, 0, 9}));
    EXPECT_EQ(mail[34], 0x01);
    EXPECT_EQ(mail[35], 0x02);
    EXPECT_EQ(mail[39], 10);  // the time-out's default

    Bytes reset = Build(e, 40, read);
    EXPECT_EQ(reset, (Bytes{0xD4, device::kCommandResetGuard[0], device::kCommandResetGuard[1]}));
}

TEST(CommandRequests, ServiceEntriesWalkTheDifferingServices)
{
    const CommandPrintServer read = ReadModel();
    CommandPrintServer e = read;
    // Services 0 and 2 differ from the read model and service 1 does not. The walk must therefore
    // give entry 0, then entry 2, then nothing, with the cursor at the service count.
    e.Services[0].psServiceFilter.Set(7);
    e.Services[2].psServiceName.Set("RAW");
    e.Services[2].psServiceProtocolLAT.Set(true);
    e.Services[2].psServiceBOT.Set(2);
    e.Services[2].psServiceEOT.Set(3);
    e.ResetWriteCursors();

    Bytes first = Build(e, 29, read);
    ASSERT_EQ(first.size(), 43u);
    EXPECT_EQ(first[1], 0);
    EXPECT_EQ(first[2 + 37], 7);
    Bytes third = Build(e, 29, read);
    // An entry is the code, the service index, the name's length, 33 bytes of name, the port, the
    // protocol flags, a byte that is zero here, the filter, BOT, EOT and the remote printer
    // number. The flags 0x03 are LAT, 0x01, plus TCP/IP, 0x02.
    Bytes want = Cat(Cat({0xCB, 0x02, 3}, Text("RAW")), Zeros(30));
    want.insert(want.end(), {3, 0x03, 0, 0, 2, 3, 0});
    EXPECT_EQ(third, want);
    EXPECT_TRUE(Build(e, 29, read).empty());
    EXPECT_EQ(e.ServiceWriteCursor, 3);

    // Vines names have a request and a walk of their own: op 39 still finds service 1 although the
    // service cursor already stands at 3. The second call finds no further change.
    e.Services[1].psServiceVines.Set("PS@Sales@Corp");
    Bytes vines = Build(e, 39, read);
    EXPECT_EQ(vines, Cat(Cat({0xD0, 0x00, 0x01}, Text("PS@Sales@Corp")), Zeros(52)));
    EXPECT_TRUE(Build(e, 39, read).empty());
}

TEST(CommandRequests, NetwareDataOfTheCurrentService)
{
    const CommandPrintServer read = ReadModel();
    CommandPrintServer e = read;
    // Ops 35 to 38 do not walk the services. They work on the current one, so it has to be chosen
    // before the build.
    e.GetCurrentService() = 1;
    EXPECT_TRUE(Build(e, 36, read).empty());
    std::set<std::string> names;
    // The names are kept sorted, so FS0 to FS7 take the eight slots, and FS8 and the name of L's
    // find no room.
    for (int k = 0; k < 9; ++k) names.insert("FS" + std::to_string(k));  // one too many
    names.insert(std::string(60, 'L'));
    e.Services[1].SetNetwareServers(names);
    e.Services[1].psServiceNetwareServerMode.Set(1);
    e.Services[1].psServiceNetwareRemotePrinterNum.Set(12);

    Bytes p = Build(e, 36, read);
    ASSERT_EQ(p.size(), 388u);
    // The first name takes the 48 bytes from 2, the printer number stands at 50, and seven more
    // slots of 48 bytes start at 51. They end at 51 + 7 * 48 = 387, where one last zero makes 388
    // bytes.
    EXPECT_EQ(p[0], 0x02);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(Bytes(p.begin() + 2, p.begin() + 5), Text("FS0"));
    EXPECT_EQ(p[5], 0);
    EXPECT_EQ(p[50], 12);
    for (int k = 1; k < 8; ++k) {
        const std::size_t at = 51 + 48 * static_cast<std::size_t>(k - 1);
        EXPECT_EQ(Bytes(p.begin() + static_cast<long>(at), p.begin() + static_cast<long>(at) + 3),
                  Text("FS" + std::to_string(k)))
            << k;
    }
    EXPECT_EQ(p[387], 0);  // the ninth name and the long one stay out

    // The list sorts the long name first: 48 characters, no terminator, then the next field.
    e.Services[1].SetNetwareServers({std::string(60, 'A'), "B"});
    p = Build(e, 36, read);
    EXPECT_EQ(Bytes(p.begin() + 2, p.begin() + 50), Text(std::string(48, 'A')));
    EXPECT_EQ(p[51], 'B');

    // A service newly set to NetWare has data to write.
    e = read;
    // Service 0 was not NetWare in the read model, so the protocol and the server list are both
    // new here.
    e.GetCurrentService() = 0;
    e.Services[0].psServiceProtocolNetware.Set(true);
    e.Services[0].SetNetwareServers({"FS9"});
    EXPECT_EQ(Build(e, 36, read).size(), 388u);
}

TEST(CommandRequests, NdsTreeAndContextLengthsMatchWhatTheyCarry)
{
    const CommandPrintServer read = ReadModel();
    CommandPrintServer e = read;
    e.GetCurrentService() = 1;
    EXPECT_TRUE(Build(e, 37, read).empty());
    EXPECT_TRUE(Build(e, 38, read).empty());

    // The length, high byte first, counts the closing zero: 7 + 1 = 8. The field has 256 bytes, so
    // of 300 characters 255 are sent, in bytes 4 to 258, and the zero stands at 259.
    e.Services[1].psServiceNDSTree.Set("NEWTREE");
    Bytes tree = Build(e, 37, read);
    EXPECT_EQ(tree, Cat(Cat({0xDA, 0x00, 0x00, 0x08}, Text("NEWTREE")), Zeros(249)));
    e.Services[1].psServiceNDSTree.Set(std::string(300, 'T'));
    tree = Build(e, 37, read);
    ASSERT_EQ(tree.size(), 260u);
    EXPECT_EQ(tree[2] * 256 + tree[3], 256);
    EXPECT_EQ(tree[258], 'T');
    EXPECT_EQ(tree[259], 0);

    // A context takes two bytes per character, low byte first, and its zero takes two as well: 3 *
    // 2 + 2 = 8. Of 200 characters 127 fit, since 127 * 2 + 2 = 256, and the zero pair begins at
    // 258.
    e.Services[1].psServiceNDSContext.Set("O=Q");
    EXPECT_EQ(Build(e, 38, read), Cat({0xDB, 0x00, 0x00, 0x08, 'O', 0, '=', 0, 'Q', 0}, Zeros(250)));
    e.Services[1].psServiceNDSContext.Set(std::string(200, 'c'));
    Bytes context = Build(e, 38, read);
    ASSERT_EQ(context.size(), 260u);
    EXPECT_EQ(context[2] * 256 + context[3], 256);
    int chars = 0;
    for (std::size_t i = 4; i < 260; i += 2) chars += context[i] == 'c';
    EXPECT_EQ(chars, 127);
    EXPECT_EQ(context[258], 0);
}

TEST(CommandRequests, ServiceRenameFollowsTheNodeName)
{
    const CommandPrintServer read = ReadModel();
    CommandPrintServer e = read;
    e.GetCurrentService() = 0;
    EXPECT_TRUE(Build(e, 35, read).empty());  // node name unchanged
    // Op 35 needs two things: a changed node name and a service name that contains the old one.
    // The request carries the name the service still has, PS_00C0_P1, and not the new one.
    e.psNodeName.Set("LOBBY");
    EXPECT_EQ(Build(e, 35, read), Cat(Cat({0x00}, Text("PS_00C0_P1")), Zeros(19)));
    e.GetCurrentService() = 2;  // "TEXT" does not carry the old node name
    EXPECT_TRUE(Build(e, 35, read).empty());
}

TEST(CommandReplies, CompletionTable)
{
    // Each row is a reply length and whether the parser takes it as complete; false means that
    // more bytes are awaited. The answer does not simply turn true at some length: for op 4, 1 and
    // 3 bytes are complete short answers, 2 and 15 are not, and 16 is the full data.
    struct Row {
        int op;
        int count;
        bool complete;
    } rows[] = {
        {4, 0, false},   {4, 1, true},    {4, 2, false},  {4, 3, true},    {4, 15, false}, {4, 16, true},
        {5, 0, false},   {5, 1, true},    {5, 2, false},  {5, 3, true},    {5, 4, true},   {5, 5, false},
        {5, 6, true},    {5, 7, true},    {6, 37, false}, {6, 40, true},   {7, 33, false}, {7, 34, true},
        {8, 1, true},    {9, 32, false},  {9, 33, true},  {10, 33, false}, {10, 34, true}, {11, 40, false},
        {11, 41, true},  {12, 65, false}, {12, 66, true}, {13, 15, false}, {13, 16, true}, {14, 129, false},
        {14, 130, true}, {15, 65, false}, {15, 66, true}, {16, 1, true},   {17, 2, false}, {17, 4, true},
        {17, 5, true},   {18, 75, false}, {18, 76, true}, {19, 0, false},  {19, 1, true},  {19, 2, false},
        {19, 3, true},   {20, 4, true},   {21, 1, true},  {21, 0, false},
    };
    for (const Row& r : rows) {
        CommandPrintServer m = ReadModel();
        // Some of these ops store into the current service, so it must be one the model has;
        // service 1 is the NetWare one.
        m.GetCurrentService() = 1;
        Bytes reply(static_cast<std::size_t>(r.count), 0);
        // This four-byte reply carries a real mask, 0x0020 for TCP/IP alone; the other rows send
        // only zeros.
        if (r.op == 5 && r.count == 4) reply = {0, 0, 0, 0x20};
        EXPECT_EQ(Parse(m, r.op, reply), r.complete) << "op " << r.op << " count " << r.count;
    }
}

TEST(CommandReplies, TcpIpData)
{
    CommandPrintServer m = ReadModel();
    const CommandPrintServer before = m;
    // Three bytes are a complete answer without data, so it is accepted and must leave the model
    // as it was.
    EXPECT_TRUE(Parse(m, 4, {1, 2, 3}));
    EXPECT_TRUE(m.IsSameConfiguration(before));

    // The reply has no head in front of the address. Byte 15 holds the RARP flags, and 0x03 sets
    // both gateway and subnet. Byte 14 is given an odd value, which must not disturb the fields
    // checked below.
    Bytes data = {192, 168, 1, 9, 255, 255, 255, 0, 192, 168, 1, 1, 60, 3, 0xAA, 0x03};
    EXPECT_FALSE(Parse(m, 4, Bytes(data.begin(), data.begin() + 10)));
    EXPECT_TRUE(Parse(m, 4, data));
    EXPECT_EQ(m.psTCPIPAddress.GetText(), "192.168.1.9");
    EXPECT_EQ(m.psTCPIPSubnetMask.GetText(), "255.255.255.0");
    EXPECT_EQ(m.psTCPIPGateway.GetText(), "192.168.1.1");
    EXPECT_EQ(m.psTCPIPTimeout.Get(), 60);
    EXPECT_EQ(m.psTCPIPBootTries.Get(), 3);
    EXPECT_TRUE(m.psTCPIPRARPGateway.Get());
    EXPECT_TRUE(m.psTCPIPRARPSubnet.Get());
    EXPECT_EQ(m.psTCPIPMethod.Get(), 0);  // 16 bytes: no method byte

    // A 17th byte carries the method, and its high bits are dropped: 0xFD & 7 = 5.
    data.push_back(0xFD);
    EXPECT_TRUE(Parse(m, 4, data));
    EXPECT_EQ(m.psTCPIPMethod.Get(), 5);
}

TEST(CommandReplies, ProtocolMasks)
{
    CommandPrintServer m;
    // Five bytes are incomplete. Seven are complete but give no masks, so the 0xFF bytes in them
    // must not reach the model.
    EXPECT_FALSE(Parse(m, 5, {0, 0, 0xFF, 0xFF, 0}));
    EXPECT_TRUE(Parse(m, 5, {0, 0, 0xFF, 0xFF, 0, 0, 0}));
    EXPECT_EQ(m.GetSupportedMask(), 0);

    // Bytes 2 and 3 are the supported mask, high byte first: 0x0429 is 0x0400 + 0x20 + 0x08 +
    // 0x01, the four protocols checked below. Four bytes hold no enabled mask, so that one stays
    // 0.
    EXPECT_TRUE(Parse(m, 5, {0, 0, 0x04, 0x29}));
    EXPECT_TRUE(m.psAppleTalkSupported.Get());
    EXPECT_TRUE(m.psNetwareSupported.Get());
    EXPECT_TRUE(m.psTCPIPSupported.Get());
    EXPECT_TRUE(m.psNDSSupported.Get());
    EXPECT_FALSE(m.psBanyanSupported.Get());
    EXPECT_EQ(m.GetEnabledMask(), 0);

    // With six bytes the enabled mask follows in bytes 4 and 5; 0x0382 has the bits of e-mail,
    // NetBEUI and Banyan among others.
    EXPECT_TRUE(Parse(m, 5, {0, 0, 0x07, 0xAF, 0x03, 0x82}));
    EXPECT_EQ(m.GetSupportedMask(), 0x07AF);
    EXPECT_EQ(m.GetEnabledMask(), 0x0382);
    EXPECT_TRUE(m.psEmailEnabled.Get());
    EXPECT_TRUE(m.psNetBEUIEnable.Get());
    EXPECT_TRUE(m.psBanyanEnable.Get());
}

TEST(CommandReplies, TextsAndFlags)
{
    CommandPrintServer m;
    // Without the time-out the mail reply is complete at 38 bytes, two fewer than with it. The
    // poll frequency is read high byte first: 0x012C is 300.
    m.Pop3TimeoutSupported.Set(false);
    Bytes mail = Zeros(38);
    mail[2] = 10, mail[5] = 7, mail[18] = 10, mail[21] = 8, mail[34] = 0x01, mail[35] = 0x2C;
    EXPECT_TRUE(Parse(m, 6, mail));
    EXPECT_EQ(m.psPOP3Address.GetText(), "10.0.0.7");
    EXPECT_EQ(m.psSMTPAddress.GetText(), "10.0.0.8");
    EXPECT_EQ(m.psPOP3PollFreq.Get(), 300);

    EXPECT_TRUE(Parse(m, 7, Cat(Cat({0}, Text("mailbox")), Zeros(26))));
    EXPECT_EQ(m.psPOP3Name.Get(), "mailbox");
    EXPECT_TRUE(Parse(m, 9, Cat({0}, Text(std::string(32, 'N')))));
    EXPECT_EQ(m.psNodeName.Get(), std::string(31, 'N'));  // at most n - 1 characters
    EXPECT_TRUE(Parse(m, 10, Text(std::string(40, '7'))));
    EXPECT_EQ(m.psSerialNumber.Get(), std::string(39, '7'));
    EXPECT_TRUE(Parse(m, 14, Cat(Cat({0, 0}, Text("DOMAIN")), Zeros(122))));
    EXPECT_EQ(m.psNetBEUIDomain.Get(), "DOMAIN");
    EXPECT_TRUE(Parse(m, 15, Cat(Cat({0}, Text("login")), Zeros(60))));
    EXPECT_EQ(m.psBanyanLoginName.Get(), "login");
    EXPECT_TRUE(Parse(m, 17, {0x01, 0x00, 0x00, 0x05}));
    EXPECT_EQ(m.psBanyanTimeout.Get(), 256);
    EXPECT_EQ(m.psBanyanHopCount.Get(), 5);
    EXPECT_TRUE(Parse(m, 17, {0x02, 0x00, 0x00, 0x06, 0}));  // not exactly 4: unchanged
    EXPECT_EQ(m.psBanyanTimeout.Get(), 256);

    // These replies never carry the password, only whether the device has one. A single 0 means
    // that it is set; a three-byte reply or a first byte of 1 means that it is not.
    EXPECT_TRUE(Parse(m, 8, {0}));
    EXPECT_TRUE(m.Pop3Password.IsSetOnDevice());
    EXPECT_TRUE(Parse(m, 8, {0, 0, 0}));
    EXPECT_FALSE(m.Pop3Password.IsSetOnDevice());
    EXPECT_TRUE(Parse(m, 16, {1}));
    EXPECT_FALSE(m.BanyanPassword.IsSetOnDevice());

    bool in = true;
    // The return value says whether a reply has arrived, and the flag says whether the login was
    // accepted: 0 for yes, 1 for no.
    EXPECT_FALSE(CommandPrintServer::ParseLogin(nullptr, 0, in));
    EXPECT_TRUE(CommandPrintServer::ParseLogin(Bytes{1}.data(), 1, in));
    EXPECT_FALSE(in);
    EXPECT_TRUE(CommandPrintServer::ParseLogin(Bytes{0}.data(), 1, in));
    EXPECT_TRUE(in);
}

TEST(CommandReplies, ServiceEntriesStopAtSixtyFour)
{
    CommandPrintServer m;
    // The entry is 41 bytes: the name's length 4, 33 bytes of name and seven single-byte fields.
    // The flags 0x46 are 0x40 + 0x04 + 0x02, which stand for three protocols; LAT's bit, 0x01, is
    // clear.
    Bytes entry = Cat(Cat({4}, Text("SVC1")), Zeros(29));
    entry.insert(entry.end(), {200, 0x46, 0, 255, 1, 2, 9});
    int sent = 0;
    // The loop plays the device, answering requests until the builder refuses one. 64 answers fill
    // the list; the next request asks for entry 64, and its answer only ends the reading. The
    // assertion keeps a list that never ends from looping forever.
    for (;; ++sent) {
        std::uint8_t buffer[CommandPrintServer::kBufferSize];
        int length = 0;
        if (!m.BuildRequest(11, buffer, length, m)) break;
        ASSERT_LE(sent, 65);
        EXPECT_EQ(buffer[1], std::min(sent, 64));
        EXPECT_TRUE(Parse(m, 11, entry));
    }
    EXPECT_EQ(sent, 65);  // the 65th answer finds the list full
    EXPECT_EQ(m.GetServiceCount(), 64);
    const ZuvService& s = m.Services[63];
    EXPECT_EQ(s.Index, 63);
    EXPECT_EQ(s.psServiceName.Get(), "SVC1");
    EXPECT_EQ(s.psServicePort.Get(), 200);
    EXPECT_TRUE(s.psServiceProtocolTCPIP.Get());
    EXPECT_TRUE(s.psServiceProtocolNetware.Get());
    EXPECT_TRUE(s.psServiceProtocolNetBEUI.Get());
    EXPECT_FALSE(s.psServiceProtocolLAT.Get());
    EXPECT_EQ(s.psServiceFilter.Get(), 255);
    EXPECT_EQ(s.psServiceBOT.Get(), 1);
    EXPECT_EQ(s.psServiceEOT.Get(), 2);
    EXPECT_EQ(s.psServiceNetwareRemotePrinterNum.Get(), 9);

    // A single byte of 1 and a three-byte reply both end the list without adding a service.
    for (Bytes shortReply : {Bytes{1}, Bytes{0, 0, 0}}) {
        CommandPrintServer n;
        EXPECT_TRUE(Parse(n, 11, shortReply));
        EXPECT_TRUE(n.ServicesDone);
        EXPECT_EQ(n.GetServiceCount(), 0);
    }
}

TEST(CommandReplies, ServiceStrings)
{
    CommandPrintServer m;
    // The literal is split because a hexadecimal escape takes every hexadecimal digit that
    // follows, and E is one: joined, the two would be a single escape.
    EXPECT_TRUE(Parse(m, 12,
                      Cat(Cat({0}, Text("\x1B"
                                        "E")),
                          Zeros(63))));
    EXPECT_EQ(m.GetServiceStringCount(), 1);
    EXPECT_EQ(m.ServiceStrings[0],
              "\x1B"
              "E");
    // Strings are numbered from 1, so the first answer is stored under 1 and the next request asks
    // for 2.
    EXPECT_EQ(m.ServiceStringIndexes[0], 1);
    EXPECT_EQ(m.ServiceStringNumber, 2);
    EXPECT_TRUE(Parse(m, 12, Cat({1}, Zeros(65))));  // refused entry ends the list
    EXPECT_EQ(m.GetServiceStringCount(), 1);
    EXPECT_GT(m.ServiceStringNumber, 32);

    CommandPrintServer full;
    // With all 32 places taken, a good answer is accepted but not stored, and the number stays at
    // 20. The one-byte answer then moves it past 32, which ends the asking.
    full.SetServiceStringCount(32);
    full.ServiceStringNumber = 20;
    EXPECT_TRUE(Parse(full, 12, Cat(Cat({0}, Text("x")), Zeros(64))));
    EXPECT_EQ(full.GetServiceStringCount(), 32);
    EXPECT_EQ(full.ServiceStringNumber, 20);
    EXPECT_TRUE(Parse(full, 12, {0}));
    EXPECT_GT(full.ServiceStringNumber, 32);
}

TEST(CommandReplies, Ports)
{
    CommandPrintServer m;
    // Byte 1 is the name's length, the name starts at byte 2 and byte 7 is the port's index. At
    // most five characters are copied, so that the name cannot overwrite the index.
    auto port = [](int index, std::string_view name, int length) {
        Bytes r = Zeros(16);
        r[1] = static_cast<std::uint8_t>(length);
        std::memcpy(r.data() + 2, name.data(), std::min<std::size_t>(name.size(), 5));
        r[7] = static_cast<std::uint8_t>(index);
        return r;
    };
    EXPECT_TRUE(Parse(m, 13, port(0, "LPT1", 4)));
    EXPECT_EQ(m.GetPortCount(), 1);
    EXPECT_EQ(m.PortNames[0], "LPT1");
    Bytes six = port(1, "COM12", 9);  // six characters at most: the sixth is the index byte
    EXPECT_TRUE(Parse(m, 13, six));
    EXPECT_EQ(m.GetPortCount(), 2);
    EXPECT_EQ(m.PortNames[1], std::string("COM12") + '\x01');
    EXPECT_FALSE(m.PortsDone);
    EXPECT_TRUE(Parse(m, 13, port(1, "AGAIN", 5)));  // an index already read ends the list
    EXPECT_TRUE(m.PortsDone);
    EXPECT_EQ(m.PortNames[1], std::string("COM12") + '\x01');

    // Four answers end the list without adding a port: an index of 8, a first byte of 1, and the
    // short replies of one and three bytes.
    for (Bytes end : {port(8, "X", 1), Cat({1}, Zeros(15)), Bytes{0}, Bytes{0, 0, 0}}) {
        CommandPrintServer n;
        EXPECT_TRUE(Parse(n, 13, end));
        EXPECT_TRUE(n.PortsDone);
        EXPECT_EQ(n.GetPortCount(), 0);
    }
}

TEST(CommandReplies, NetwareDataTakesOnlyReceivedNames)
{
    CommandPrintServer m = ReadModel();
    m.GetCurrentService() = 1;
    // An older reply with eight full names fills the receive buffer.
    std::vector<std::uint8_t> buffer(CommandPrintServer::kBufferSize, 0);
    auto put = [&](int at, std::string_view name) { std::memcpy(buffer.data() + at, name.data(), name.size()); };
    put(4, "OLD0");
    // The first name stands at 4 and seven more have slots of 50 bytes from 80. The last begins at
    // 80 + 50 * 6 = 380, so a full reply is 430 bytes long.
    for (int k = 0; k < 7; ++k) put(80 + 50 * k, std::string(49, static_cast<char>('a' + k)));
    // The new reply: 81 bytes, its first name "NEW", mode 1, printer 7, and one byte of slot 80.
    std::memcpy(buffer.data(), Bytes{0, 1, 0, 0}.data(), 4);
    put(4, "NEW");
    buffer[7] = 0;
    buffer[52] = 7;
    buffer[80] = 'Z';
    // Only 81 bytes belong to this reply; what lies behind them is left from the older one. The
    // slot at 80 has received its Z but no closing zero, so it must not become a name, and the
    // older names must not come back.
    EXPECT_TRUE(m.ParseReply(18, buffer.data(), 81));
    const ZuvService& s = m.Services[1];
    EXPECT_EQ(s.NetwareServers, (std::vector<std::string>{"NEW"}));
    EXPECT_EQ(s.psServiceNetwareServerMode.Get(), 1);
    EXPECT_EQ(s.psServiceNetwareRemotePrinterNum.Get(), 7);

    // Whole slots, sorted and without duplicates; an empty slot is skipped.
    Bytes reply = Zeros(430);
    std::memcpy(reply.data() + 4, "FS_B", 4);
    std::memcpy(reply.data() + 80, "FS_A", 4);
    std::memcpy(reply.data() + 130, "FS_B", 4);
    std::memcpy(reply.data() + 230, "FS_C", 4);
    EXPECT_TRUE(Parse(m, 18, reply));
    EXPECT_EQ(s.NetwareServers, (std::vector<std::string>{"FS_A", "FS_B", "FS_C"}));
    EXPECT_EQ(s.psServiceNetwareServerMode.Get(), 0);

    // A slot whose zero byte arrived counts even when the slot itself is cut off.
    reply.resize(134);
    // Two bytes copy the X together with its zero. They land at 130 and 131, inside the 134 bytes
    // received, though the slot itself would run to 179. FS_C at 230 is cut off and disappears
    // from the list.
    std::memcpy(reply.data() + 130, "X", 2);
    EXPECT_TRUE(Parse(m, 18, reply));
    EXPECT_EQ(s.NetwareServers, (std::vector<std::string>{"FS_A", "FS_B", "X"}));
}

TEST(CommandReplies, NdsTreeAndContext)
{
    CommandPrintServer m = ReadModel();
    m.GetCurrentService() = 1;
    Bytes tree = Cat({0, 0, 0, 5}, Text("TREE2"));
    // Bytes 2 and 3 give a length of 5, so 4 + 5 = 9 bytes must arrive before the reply is
    // complete; six are too few.
    EXPECT_FALSE(Parse(m, 19, Bytes(tree.begin(), tree.begin() + 6)));
    tree.push_back(0);
    EXPECT_TRUE(Parse(m, 19, tree));
    EXPECT_EQ(m.Services[1].psServiceNDSTree.Get(), "TREE");  // a field of L bytes holds L - 1

    // The length 8 covers three characters of two bytes and a two-byte zero, of which the low
    // bytes make the text.
    EXPECT_TRUE(Parse(m, 20, {0, 0, 0, 8, 'O', 0, '=', 0, 'X', 0, 0, 0}));
    EXPECT_EQ(m.Services[1].psServiceNDSContext.Get(), "O=X");
    // A length of 0 or 1 has no room for even one character. Taking the terminator off must not
    // give a negative count, and the Q behind it must not be read as text.
    for (int l : {0, 1}) {
        EXPECT_TRUE(Parse(m, 20, {0, 0, 0, static_cast<std::uint8_t>(l), 'Q', 0}));
        EXPECT_EQ(m.Services[1].psServiceNDSContext.Get(), "") << "L " << l;
    }
    EXPECT_FALSE(Parse(m, 20, {0, 0, 0x10, 0x00, 'A', 0}));  // waits for L + 4 bytes
}

TEST(CommandReplies, VinesNamesMoveTheCursorEveryTime)
{
    CommandPrintServer m = ReadModel();
    // Four answers move the cursor from 0 to 4, whatever they hold: a name, a refusal that starts
    // with 1, a single byte, and a name for a service that does not exist. If a refusal left it in
    // place, the same name would be asked for again.
    m.VinesNameCursor = 0;
    EXPECT_TRUE(Parse(m, 21, Cat(Cat({0}, Text("a@b@c")), {0})));
    EXPECT_EQ(m.Services[0].psServiceVines.Get(), "a@b@c");
    EXPECT_TRUE(Parse(m, 21, Cat({1}, Text("x@y@z"))));
    EXPECT_EQ(m.Services[1].psServiceVines.Get(), "");
    EXPECT_TRUE(Parse(m, 21, {0}));
    EXPECT_TRUE(Parse(m, 21, Cat({0}, Text("p@q@r"))));  // past the services: only the cursor
    EXPECT_EQ(m.VinesNameCursor, 4);
}

TEST(CommandStatus, LegacyStatusReply)
{
    Bytes reply = Zeros(68);
    // Bytes 4 to 7 are the version: 3, 4, 2 and h become 3.42H, the letter in upper case. With a
    // zero in the letter's place, as further down, it is left out and 10, 4, 2 become 10.42.
    reply[4] = 3, reply[5] = 4, reply[6] = 2, reply[7] = 'h';
    reply[8] = 0x01, reply[9] = 0x20;
    // The serial number is four bytes, high byte first, given as decimal text: 0x0001E240 is
    // 123456.
    reply[10] = 0x00, reply[11] = 0x01, reply[12] = 0xE2, reply[13] = 0x40;
    reply[31] = 12;
    reply[33] = 3;
    std::memcpy(reply.data() + 34, "Idle  \t ready", 13);

    CommandPrintServer m;
    // 67 bytes are one too few, and the refusal must come before the model is changed, which the
    // port count of 0 shows.
    EXPECT_FALSE(m.ParseStatus(reply.data(), 67, kFamilyIpx, 0));
    EXPECT_EQ(m.GetPortCount(), 0);
    ASSERT_TRUE(m.ParseStatus(reply.data(), 68, kFamilyIpx, 2));
    EXPECT_EQ(m.FirmwareVersion, "3.42H");
    // The last argument of ParseStatus becomes the current service.
    EXPECT_EQ(m.GetCurrentService(), 2);
    EXPECT_EQ(m.GetPortCount(), 1);
    EXPECT_EQ(m.psHardwareType.Get(), 0x120);
    EXPECT_EQ(m.psSerialNumber.Get(), "123456");
    EXPECT_EQ(m.GetPortQueueSize(), 12);
    EXPECT_EQ(m.GetPortProtocol(), "IPX/SPX");
    // A run of blanks and tabs in the status text shrinks to one blank.
    EXPECT_EQ(m.GetPortStatus(), "Idle ready");
    EXPECT_TRUE(m.PasswordSupported.Get());

    reply[7] = 0;
    reply[4] = 10;
    ASSERT_TRUE(m.ParseStatus(reply.data(), 68, kFamilyIpx, 0));
    EXPECT_EQ(m.FirmwareVersion, "10.42");
}

TEST(CommandStatus, PresetProtocols)
{
    // Families 2, 6 and 21 are IP, IPX and Banyan Vines. TCP/IP is on in every row, while NetWare
    // and Banyan are enabled only for their own family. Type 0x20 loses AppleTalk and LAT, and
    // over Banyan it loses NetWare as well.
    struct Row {
        int family;
        int hardwareType;
        bool appleTalkAndLat, netware, netwareEnable, banyanEnable;
    } rows[] = {
        {2, 0x00, true, true, false, false}, {2, 0x20, false, true, false, false},
        {6, 0x00, true, true, true, false},  {6, 0x20, false, true, true, false},
        {21, 0x00, true, true, false, true}, {21, 0x20, false, false, false, true},
    };
    for (const Row& r : rows) {
        CommandPrintServer m;
        m.psHardwareType.Set(r.hardwareType);
        m.PresetProtocols(r.family);
        const std::string what = "family " + std::to_string(r.family) + " type " + std::to_string(r.hardwareType);
        EXPECT_TRUE(m.psTCPIPSupported.Get()) << what;
        EXPECT_TRUE(m.psTCPIPEnable.Get()) << what;
        EXPECT_EQ(m.psAppleTalkSupported.Get(), r.appleTalkAndLat) << what;
        EXPECT_EQ(m.psLATSupported.Get(), r.appleTalkAndLat) << what;
        EXPECT_EQ(m.psNetwareSupported.Get(), r.netware) << what;
        EXPECT_EQ(m.psNetwareEnable.Get(), r.netwareEnable) << what;
        EXPECT_EQ(m.psBanyanEnable.Get(), r.banyanEnable) << what;
    }
    CommandPrintServer queried;
    // When the device can be asked for its protocols, the preset does not guess the supported
    // flags of NetWare and AppleTalk, but it still enables NetWare for family 6.
    queried.ProtocolQuerySupported.Set(true);
    queried.PresetProtocols(6);
    EXPECT_TRUE(queried.psNetwareEnable.Get());
    EXPECT_FALSE(queried.psNetwareSupported.Get());
    EXPECT_FALSE(queried.psAppleTalkSupported.Get());
}

TEST(CommandCompare, Groups)
{
    const CommandPrintServer read = ReadModel();
    CommandPrintServer copy = read;
    EXPECT_TRUE(copy.IsSameConfiguration(read));
    copy.psTCPIPTimeout.Set(31);
    EXPECT_FALSE(copy.IsSameConfiguration(read));
    // The TCP/IP settings count only while the model on the left supports TCP/IP. Turning that off
    // in the copy hides its time-out of 31 against 30, but seen from the read model the difference
    // remains, so the comparison is not symmetric.
    copy.psTCPIPSupported.Set(false);  // the condition is this model's
    EXPECT_TRUE(copy.IsSameConfiguration(read));
    EXPECT_FALSE(read.IsSameConfiguration(copy));

    struct Row {
        const char* what;
        void (*change)(CommandPrintServer&);
    } rows[] = {
        {"service filter", [](CommandPrintServer& m) { m.Services[2].psServiceFilter.Set(9); }},
        {"NetBEUI domain", [](CommandPrintServer& m) { m.psNetBEUIDomain.Set("D"); }},
        {"enabled mask", [](CommandPrintServer& m) { m.psDLCEnable.Set(true); }},
        {"POP3 name", [](CommandPrintServer& m) { m.psPOP3Name.Set("Printer"); }},
        {"SMTP address", [](CommandPrintServer& m) { m.psSMTPAddress.SetText("1.2.3.4"); }},
        {"POP3 time-out", [](CommandPrintServer& m) { m.psPOP3Timeout.Set(99); }},
        {"node name", [](CommandPrintServer& m) { m.psNodeName.Set("X"); }},
        {"Banyan hop count", [](CommandPrintServer& m) { m.psBanyanHopCount.Set(2); }},
        {"NetWare enable", [](CommandPrintServer& m) { m.psNetwareEnable.Set(false); }},
        {"NDS context", [](CommandPrintServer& m) { m.Services[1].psServiceNDSContext.Set("O=Y"); }},
        {"file servers", [](CommandPrintServer& m) { m.Services[1].SetNetwareServers({"FS1"}); }},
    };
    // Each row changes one setting in a fresh copy, so a group that drops out of the comparison is
    // reported by name.
    for (const Row& r : rows) {
        CommandPrintServer m = read;
        r.change(m);
        EXPECT_FALSE(m.IsSameConfiguration(read)) << r.what;
    }
    CommandPrintServer quiet = read;
    quiet.Services[0].psServiceMatch.Set(4);  // not compared
    quiet.Services[0].psServiceTCPQueued.Set(true);
    quiet.PrintServerPassword.SetOnDevice(false);
    EXPECT_TRUE(quiet.IsSameConfiguration(read));
}

TEST(CommandModel, OneByteFieldsRefuseMoreThan255)
{
    CommandPrintServer m;
    EXPECT_TRUE(m.psTCPIPTimeout.Set(255));
    EXPECT_FALSE(m.psTCPIPTimeout.Set(256));
    EXPECT_FALSE(m.psTCPIPBootTries.Set(300));
    // These fields travel as single bytes, where 256 would arrive as 0, so the model has to refuse
    // it before a request is built.
    for (IntParameter* p : {&m.Services[5].psServicePort, &m.Services[5].psServiceFilter, &m.Services[5].psServiceBOT,
                            &m.Services[5].psServiceEOT}) {
        EXPECT_EQ(p->GetMaximum(), 255);
        EXPECT_FALSE(p->Set(256));
    }
    // The limits must survive a copy, because edits are made on a copy of the model that was read;
    // a copy with wider limits would accept values that do not fit the byte.
    CommandPrintServer copy = m;
    EXPECT_EQ(copy.Services[63].psServiceEOT.GetMaximum(), 255);
    EXPECT_EQ(copy.psTCPIPBootTries.GetMaximum(), 255);
    // The limit of 255 belongs to the command protocol's model alone; the plain one keeps 32767
    // for the same field.
    PrintServer plain;
    EXPECT_EQ(plain.psTCPIPTimeout.GetMaximum(), 32767);
}
