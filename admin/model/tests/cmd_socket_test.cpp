// The command socket against a plain SPX peer: its states and posted notices, stale bytes,
// a stuck sender, a reply past the buffer and the end of the stream.

#include "quorvel/admin/testing/conversations.h"

#include "quorvel/admin/model/spx/command_configurator.h"
#include "quorvel/net/winsock.h"

#include <QCoreApplication>

#include <cstring>
#include <string>
#include <vector>

namespace convtest = quorvel::admin::convtest;

using namespace quorvel::admin;
namespace qn = quorvel::net;

namespace {

// Runs a CommandSocket through the real socket layer against an SPX peer in the same process.
// Where a peer is needed, a Device listens, Open connects the socket to it and drops the connect's
// notice, and the test then alternates socket calls, packets from the device and Pump. Pump
// matters because replies, errors and notices show up only while the event loop runs. A Recorder
// is the target of the notices and keeps them in order of arrival. Device and Address must be
// given the same number, and the tests use different numbers so that their ports don't meet.
struct Notice {
    std::uint32_t message;
    std::uintptr_t wParam;
    std::int32_t lParam;
};

class Recorder : public CommandSocketTarget {
public:
    void OnSocketMessage(std::uint32_t message, std::uintptr_t wParam, std::int32_t lParam) override
    {
        // Only stores the values. The checks run in the test body after Pump has returned, not
        // inside the socket's own callback.
        notices.push_back({message, wParam, lParam});
    }
    std::vector<Notice> notices;
};

// The value that StateTexts expects of CommandConfigurator::kSocketMessage.
constexpr std::uint32_t kMessage = 0x400 + 100;

// A device's command socket: one listening SPX socket, one accepted connection.
class Device {
public:
    // The number picks the port, 0x400C + 16 * n, so device 2 listens on 0x402C. The socket is
    // already listening when the constructor returns, which lets a test connect before it calls
    // Accept.
    explicit Device(int n)
    {
        convtest::App();
        listener_ = qn::OpenSocket(qn::WS_AF_IPX, qn::WS_SOCK_STREAM, qn::NSPROTO_SPX);
        qn::SOCKADDR at{};
        EXPECT_TRUE(qn::ParseIpxAddr("00000001:00007f000041", static_cast<std::uint16_t>(0x400C + 16 * n), &at));
        EXPECT_EQ(qn::Bind(listener_, &at, sizeof(qn::SOCKADDR_IPX)), 0);
        EXPECT_EQ(qn::Listen(listener_, 1), 0);
    }
    ~Device()
    {
        // There is no peer when Accept never ran or when Close has already been called; the
        // listener is there in either case.
        if (peer_ != qn::INVALID_SOCKET) qn::CloseSocket(peer_);
        qn::CloseSocket(listener_);
    }
    // Takes the one connection of this device. It waits for a caller, so Open starts the connect
    // first. It returns void because the ASSERT macros leave the function with a plain return.
    void Accept()
    {
        peer_ = qn::Accept(listener_, nullptr, nullptr);
        ASSERT_NE(peer_, qn::INVALID_SOCKET);
        // With this limit in milliseconds, a request that never arrives makes Packet return an
        // empty string after three seconds instead of hanging the test.
        const std::uint32_t ms = 3000;
        qn::SetSockOpt(peer_, qn::WS_SOL_SOCKET, qn::WS_SO_RCVTIMEO, &ms, sizeof ms);
    }
    void Send(const std::string& packet)
    {
        // One call is one packet, and the stale packet counts below rely on that. An empty string
        // is sent too, as a packet of 0 bytes, for which the expected result is 0.
        ASSERT_EQ(qn::Send(peer_, packet.data(), static_cast<int>(packet.size()), 0), static_cast<int>(packet.size()));
    }
    std::string Packet()
    {
        std::string b(20000, '\0');
        const int n = qn::Recv(peer_, b.data(), static_cast<int>(b.size()), 0);
        // An empty packet, the end of the stream and a timeout all come back as an empty string,
        // so a test can tell only real bytes apart from them.
        b.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return b;
    }
    void Close()
    {
        qn::CloseSocket(peer_);
        // Keeps the destructor from closing the same handle a second time.
        peer_ = qn::INVALID_SOCKET;
    }

private:
    qn::SOCKET listener_ = qn::INVALID_SOCKET;
    qn::SOCKET peer_ = qn::INVALID_SOCKET;
};

// Uses the network and node that Device binds. UseConfigPort(n) has to arrive at the port of
// Device(n), or the connect finds nobody.
NwNetAddress Address(int n)
{
    NwNetAddress a;
    EXPECT_TRUE(a.Parse("00000001:00007f000041"));
    EXPECT_TRUE(a.UseConfigPort(n));
    return a;
}

// Connects and waits for the connect's notice.
void Open(CommandSocket& socket, Recorder& target, Device& device, NwNetAddress& address)
{
    // The third value of the target comes back as lParam. The tests pass 1 for a connect and 0 for
    // a request, which tells the two kinds of notice apart.
    ASSERT_TRUE(socket.Connect({&target, kMessage, 1}, address));
    device.Accept();
    ASSERT_TRUE(convtest::Pump([&] { return !target.notices.empty(); }));
    ASSERT_EQ(socket.GetState(), CommandSocket::kOkay);
    EXPECT_EQ(target.notices[0].message, kMessage);
    EXPECT_EQ(target.notices[0].lParam, 1);
    // Later waits for "any notice" would otherwise be met at once by the connect's notice.
    target.notices.clear();
}

std::string Reply(const CommandSocket& s)
{
    return std::string(reinterpret_cast<const char*>(s.GetReply()), static_cast<std::size_t>(s.GetReplyCount()));
}

const std::uint8_t kRequest[] = {0xC2};

}  // namespace

TEST(CommandSocket, StateTexts)
{
    // Entries 0 to 5 are the real states. Entry 6 lies just past them and must give the same text
    // as -1.
    const char* texts[] = {"Uninitialized",        "Error",  "Okay", "Connecting", "Sending",
                           "Waiting for Response", "Unknown"};
    for (int i = 0; i <= 6; ++i) EXPECT_STREQ(CommandSocket::StateText(i), texts[i]) << i;
    EXPECT_STREQ(CommandSocket::StateText(-1), "Unknown");
    CommandSocket s;
    std::string text;
    s.GetStateText(text);
    EXPECT_EQ(text, "Uninitialized");
    EXPECT_EQ(CommandConfigurator::kSocketMessage, 0x400u + 100);  // WM_USER + 100
}

TEST(CommandSocket, OneRequestOnePacketAndAReplyAcrossPackets)
{
    Device device(0);
    NwNetAddress address = Address(0);
    Recorder target;
    CommandSocket socket;
    Open(socket, target, device, address);

    // The last argument says whether a reply is expected: true leaves the socket waiting, false
    // returns it to Okay.
    ASSERT_TRUE(socket.Send({&target, kMessage, 0}, kRequest, 1, true));
    EXPECT_EQ(socket.GetState(), CommandSocket::kWaitingForResponse);
    EXPECT_EQ(device.Packet(), "\xC2");
    device.Send("abc");
    device.Send("defg");
    // The packets are joined into one reply, 3 + 4 = 7 bytes. Waiting for the total avoids a check
    // between the two packets.
    ASSERT_TRUE(convtest::Pump([&] { return socket.GetReplyCount() == 7; }));
    EXPECT_EQ(Reply(socket), "abcdefg");
    ASSERT_TRUE(convtest::Pump([&] { return target.notices.size() >= 2; }));
    for (const Notice& n : target.notices) {
        EXPECT_EQ(n.message, kMessage);
        EXPECT_EQ(n.lParam, 0);
        EXPECT_EQ(n.wParam, static_cast<std::uintptr_t>(CommandSocket::kWaitingForResponse));
    }

    // A write expects nothing: the socket is Okay as soon as it went out.
    socket.SetOkay();
    const std::uint8_t write[] = {0xCD, 0x00, 'N'};
    ASSERT_TRUE(socket.Send({&target, kMessage, 0}, write, 3, false));
    EXPECT_EQ(socket.GetState(), CommandSocket::kOkay);
    // The length is spelled out because the second byte is zero; a plain literal would end after
    // the first byte.
    EXPECT_EQ(device.Packet(), std::string("\xCD\x00N", 3));

    // Stale bytes that came while nothing was asked are not the next reply.
    device.Send("stale1");
    device.Send("stale2");
    // Send can only discard what has arrived. Without this wait the stale packets could come in
    // after the request and count as its reply.
    ASSERT_EQ(qn::WaitReadable(socket.m_hSocket, 3000), 1);
    ASSERT_TRUE(socket.Send({&target, kMessage, 0}, kRequest, 1, true));
    EXPECT_EQ(device.Packet(), "\xC2");
    device.Send("xy");
    ASSERT_TRUE(convtest::Pump([&] { return socket.GetReplyCount() >= 2; }));
    EXPECT_EQ(Reply(socket), "xy");

    // SetError closes the socket and posts nothing.
    QCoreApplication::processEvents();
    // Notices still queued from the reply above are delivered before counting; otherwise they
    // would look as if SetError had posted them.
    const std::size_t before = target.notices.size();
    socket.SetError("test");
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(target.notices.size(), before);
    EXPECT_EQ(socket.GetState(), CommandSocket::kError);
    EXPECT_EQ(socket.m_hSocket, qn::INVALID_SOCKET);
    socket.Close();
    EXPECT_EQ(socket.GetState(), CommandSocket::kUninitialized);
}

TEST(CommandSocket, ServerThatNeverStopsSendingIsStuck)
{
    // Nine stale packets are read away; when the tenth read still finds data the server is stuck.
    struct Case {
        // Numbers 1, 4 and 5 keep clear of the devices in the other tests.
        int port;
        int packets;
        bool stuck;
    } cases[] = {{1, 9, false}, {4, 10, true}, {5, 12, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packets);
        Device device(c.port);
        NwNetAddress address = Address(c.port);
        Recorder target;
        CommandSocket socket;
        Open(socket, target, device, address);
        // The limit counts packets, not bytes: 9 packets leave the tenth read with nothing and the
        // request goes out, while 10 give that read data and Send fails.
        for (int i = 0; i < c.packets; ++i) device.Send("junk");
        ASSERT_EQ(qn::WaitReadable(socket.m_hSocket, 3000), 1);
        EXPECT_EQ(socket.Send({&target, kMessage, 0}, kRequest, 1, true), !c.stuck);
        if (c.stuck) {
            EXPECT_EQ(socket.GetState(), CommandSocket::kError);
            EXPECT_EQ(socket.GetErrorText(), "Print Server stuck in send mode.");
        } else {
            EXPECT_EQ(device.Packet(), "\xC2");
            device.Send("ok");
            ASSERT_TRUE(convtest::Pump([&] { return socket.GetReplyCount() >= 2; }));
            EXPECT_EQ(Reply(socket), "ok");
        }
    }
}

TEST(CommandSocket, ReplyPastTheBufferIsRefused)
{
    Device device(2);
    NwNetAddress address = Address(2);
    Recorder target;
    CommandSocket socket;
    Open(socket, target, device, address);
    ASSERT_TRUE(socket.Send({&target, kMessage, 0}, kRequest, 1, true));
    EXPECT_EQ(device.Packet(), "\xC2");
    // The two packets together are one byte over the buffer, so the excess shows only when the
    // second is added to what is already held.
    device.Send(std::string(CommandSocket::kBufferSize, 'r'));
    device.Send("!");
    ASSERT_TRUE(convtest::Pump([&] { return socket.GetState() == CommandSocket::kError; }));
    EXPECT_EQ(socket.GetErrorText(), "Too much data read.");
}

TEST(CommandSocket, EndOfStreamIsAnError)
{
    Device device(3);
    NwNetAddress address = Address(3);
    Recorder target;
    CommandSocket socket;
    Open(socket, target, device, address);
    ASSERT_TRUE(socket.Send({&target, kMessage, 0}, kRequest, 1, true));
    EXPECT_EQ(device.Packet(), "\xC2");
    device.Close();
    ASSERT_TRUE(convtest::Pump([&] { return socket.GetState() == CommandSocket::kError; }));
    EXPECT_EQ(socket.GetErrorText(), "Connection closed by Print Server.");
    // The state can change before its notice is delivered, so the notice gets a wait of its own.
    ASSERT_TRUE(convtest::Pump([&] { return !target.notices.empty(); }));
    EXPECT_EQ(target.notices.back().wParam, static_cast<std::uintptr_t>(CommandSocket::kError));
}

// An empty packet is part of the reply (0 bytes of it), the peer's end is not.
TEST(CommandSocket, EmptyPacketIsNoEnd)
{
    Device device(6);
    NwNetAddress address = Address(6);
    Recorder target;
    CommandSocket socket;
    Open(socket, target, device, address);
    ASSERT_TRUE(socket.Send({&target, kMessage, 0}, kRequest, 1, true));
    EXPECT_EQ(device.Packet(), "\xC2");
    device.Send("");
    // The notice proves that the empty packet was handled. Without it, the two checks below would
    // also pass if nothing had arrived yet.
    ASSERT_TRUE(convtest::Pump([&] { return !target.notices.empty(); }));
    EXPECT_EQ(socket.GetState(), CommandSocket::kWaitingForResponse);
    EXPECT_EQ(socket.GetReplyCount(), 0);
    device.Send("abc");
    ASSERT_TRUE(convtest::Pump([&] { return socket.GetReplyCount() == 3; }));
    EXPECT_EQ(Reply(socket), "abc");
    EXPECT_EQ(socket.GetState(), CommandSocket::kWaitingForResponse);
    for (const Notice& n : target.notices)
        EXPECT_EQ(n.wParam, static_cast<std::uintptr_t>(CommandSocket::kWaitingForResponse));

    // Stale packets, an empty one among them, are all read away before the next request.
    socket.SetOkay();
    // The empty packet sits in the middle on purpose. If discarding stopped at 0 bytes, "more"
    // would be left over and the reply would start with it instead of "xy".
    device.Send("stale");
    device.Send("");
    device.Send("more");
    ASSERT_EQ(qn::WaitReadable(socket.m_hSocket, 3000), 1);
    ASSERT_TRUE(socket.Send({&target, kMessage, 0}, kRequest, 1, true));
    EXPECT_EQ(device.Packet(), "\xC2");
    device.Send("xy");
    ASSERT_TRUE(convtest::Pump([&] { return socket.GetReplyCount() >= 2; }));
    EXPECT_EQ(Reply(socket), "xy");

    // Having taken empty packets before, the socket must still recognise the real end.
    device.Close();
    ASSERT_TRUE(convtest::Pump([&] { return socket.GetState() == CommandSocket::kError; }));
    EXPECT_EQ(socket.GetErrorText(), "Connection closed by Print Server.");
}

TEST(CommandSocket, RefusedConnectIsReported)
{
    convtest::App();
    NwNetAddress address = Address(9);  // nobody listens there
    Recorder target;
    CommandSocket socket;
    // Both outcomes are allowed: the connect may fail inside the call, or later through a notice.
    // Each has its own error text.
    if (!socket.Connect({&target, kMessage, 1}, address)) {
        // Refused at once: nothing is posted, the caller shows the state.
        EXPECT_EQ(socket.GetErrorText(), "Could not connect to socket.");
        EXPECT_EQ(socket.GetState(), CommandSocket::kError);
        return;
    }
    ASSERT_TRUE(convtest::Pump([&] { return !target.notices.empty(); }));
    EXPECT_EQ(socket.GetState(), CommandSocket::kError);
    EXPECT_EQ(socket.GetErrorText(), "Error during connect.");
    EXPECT_EQ(target.notices[0].lParam, 1);
}
