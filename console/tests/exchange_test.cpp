// The engine's exchanges over real sockets against psim's printers.
#include "quorvel/console/testing/printers.h"
#include "quorvel/console/testing/support.h"

#include "quorvel/console/engine.h"
#include "quorvel/console/services.h"
#include "quorvel/console/settings.h"
#include "quorvel/core/clock.h"
#include "quorvel/net/winsock.h"
#include "quorvel/testing/loop.h"
#include "quorvel/testing/folder_watch.h"

#include <arpa/inet.h>
#include <functional>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

using namespace quorvel::console;
using namespace quorvel::console::consoletest;
using R = SnmpResult;

namespace {

const std::vector<const char*> kCancels(10, "cancel");  // a prompt nobody expects ends the exchange

ConsoleTarget Udp(const char* ip, const char* node) { return MakeConsoleTarget(kFamilyIp, ip, "", node); }
ConsoleTarget Ipx(const char* ipx, const char* node) { return MakeConsoleTarget(kFamilyIpx, "", ipx, node); }

// Runs work on a thread of its own while this one serves the prompts it carries over.
void OnWorker(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    EXPECT_TRUE(quorvel::testing::SpinUntil([&] { return done.load(); }));
    t.join();
}

struct Exchange : ::testing::Test {
    SnmpEngine engine;
    R GetSysName(Holder& h, std::int32_t mode = 0)
    {
        auto req = std::make_unique<SnmpRequest>();
        return engine.SnmpRequestOctets(*req, SnmpPdu::GetRequest, h.var, nullptr, 0, mode);
    }
};

// One story: the first-success flags live as long as the engine.
TEST_F(Exchange, RetryScheduleAndPrompt)
{
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL0") p["faults"] = QJsonObject{{"silent", true}};
        if (p.value("name").toString() == "QL1")
            p["faults"] = QJsonObject{{"wrong_id_first", true}, {"other_port_first", true}};
    }));
    ScriptBoxes({"cancel", "cancel", "retry", "cancel", "cancel", "cancel"});
    Holder h("1.3.6.1.2.1.1.5.0");
    engine.SetTarget(Udp("127.0.0.10", "QL0"));

    EXPECT_EQ(R::SilentFailure, GetSysName(h, kModeSilentFirst));
    EXPECT_EQ(0, RetryPrompts());
    auto silent = Requests(r, "QL0");
    ASSERT_EQ(3u, silent.size());
    // Each try resends the first datagram byte for byte, though the counter steps.
    EXPECT_FALSE(silent[0].value("hex").toString().isEmpty());
    for (int i = 1; i < 3; ++i) EXPECT_EQ(silent[0].value("hex").toString(), silent[i].value("hex").toString()) << i;

    EXPECT_EQ(R::CancelledBeforeSuccess, GetSysName(h));
    EXPECT_EQ(1, RetryPrompts());
    auto q = Requests(r, "QL0");
    ASSERT_EQ(6u, q.size());
    // Three byte-identical datagrams, 2 and 4 (scaled) seconds apart.
    double scale = quorvel::clock::Scale();
    // The same datagram each time: one socket, one request id, the same bindings.
    for (int i = 4; i < 6; ++i) {
        EXPECT_EQ(q[3].value("port").toInt(), q[i].value("port").toInt());
        EXPECT_EQ(q[3].value("request_id").toInt(), q[i].value("request_id").toInt());
        EXPECT_EQ(q[3].value("bindings").toArray(), q[i].value("bindings").toArray());
        EXPECT_EQ(q[3].value("hex").toString(), q[i].value("hex").toString()) << "try " << i - 3;
    }
    // The request took one number and each of its three silent tries stepped the counter.
    EXPECT_EQ(q[0].value("request_id").toInt() + 4, q[3].value("request_id").toInt());
    EXPECT_GE(q[4].value("time_ms").toDouble() - q[3].value("time_ms").toDouble(), 2000 * scale * 0.9);
    EXPECT_GE(q[5].value("time_ms").toDouble() - q[4].value("time_ms").toDouble(), 4000 * scale * 0.9);

    EXPECT_EQ(R::Cancelled, GetSysName(h, kModeStopFirst));
    EXPECT_EQ(7u, Requests(r, "QL0").size()) << "one datagram only";

    // A reply from another port and one with a wrong id are ignored; the true one is taken.
    engine.SetTarget(Udp("127.0.0.11", "QL1"));
    EXPECT_EQ(R::Ok, GetSysName(h));
    EXPECT_EQ("QL1", h.Text());
    EXPECT_GE(Requests(r, "QL1").size(), 1u);

    engine.SetTarget(Udp("127.0.0.10", "QL0"));
    EXPECT_EQ(R::Cancelled, GetSysName(h, kModeSilentFirst)) << "after a success mode 7777777 prompts too";
    EXPECT_EQ(2, RetryPrompts());
    EXPECT_EQ(R::Cancelled, GetSysName(h)) << "Retry, then Cancel";
    EXPECT_EQ(4, RetryPrompts());
    engine.SnmpSetQuiet(true);
    EXPECT_EQ(R::NoAnswer, GetSysName(h));
    EXPECT_EQ(4, RetryPrompts()) << "quiet: no prompt";
    // Quiet belongs to the thread that asked for it: another thread's request still prompts.
    R other = R::Ok;
    OnWorker([&] {
        Holder w("1.3.6.1.2.1.1.5.0");
        other = GetSysName(w);
    });
    EXPECT_EQ(R::Cancelled, other);
    EXPECT_EQ(5, RetryPrompts());
    engine.SnmpSetQuiet(false);
    OnWorker([&] {
        engine.SnmpSetQuiet(true);
        Holder w("1.3.6.1.2.1.1.5.0");
        other = GetSysName(w);
    });
    EXPECT_EQ(R::NoAnswer, other);
    EXPECT_EQ(5, RetryPrompts());
    EXPECT_EQ(R::Cancelled, GetSysName(h)) << "the worker's quiet left this thread prompting";
    EXPECT_EQ(6, RetryPrompts());
    for (const auto& text : BoxTexts()) EXPECT_EQ("Communication Error! Retry?", text);
}

TEST_F(Exchange, GarbledRepliesRefused)
{
    Psim r(Printers([](QJsonObject& p) {
        QString n = p.value("name").toString();
        if (n == "QL2") p["faults"] = QJsonObject{{"garble", "overrun"}};
        if (n == "QL3") p["faults"] = QJsonObject{{"garble", "extra"}};
        if (n == "QL6") p["faults"] = QJsonObject{{"garble", "oversize"}};
        if (n == "QL7") p["faults"] = QJsonObject{{"error_object", "1.3.6.1.2.1.1.5.0"}, {"error_status", 5}};
    }));
    ScriptBoxes(kCancels);
    struct Case {
        const char* ip;
        R result;
    } cases[] = {{"127.0.0.12", R::Failed},
                 {"127.0.0.13", R::Failed},
                 {"127.0.0.16", R::Failed},
                 {"127.0.0.17", R::Failed},
                 {"127.0.0.14", R::Ok}};
    for (const auto& c : cases) {
        engine.SetTarget(Udp(c.ip, "x"));
        Holder h("1.3.6.1.2.1.1.5.0");
        std::memcpy(h.bytes, "kept", 4);
        h.octets.length = 4;
        EXPECT_EQ(c.result, GetSysName(h)) << c.ip;
        if (c.result != R::Ok) {
            EXPECT_EQ("kept", h.Text()) << c.ip;
        }
    }
    EXPECT_EQ(0, RetryPrompts());
}

TEST_F(Exchange, IpxTunnel)
{
    Psim r(Printers());
    ScriptBoxes({"ok"});
    Holder h("1.3.6.1.2.1.25.3.2.1.3.1");
    engine.SetTarget(Ipx("00000000:00007f00000a", "QL0"));
    auto req = std::make_unique<SnmpRequest>();
    ASSERT_EQ(R::Ok, engine.SnmpRequestOctets(*req, SnmpPdu::GetRequest, h.var, nullptr, 0));
    EXPECT_EQ("Quorvel QL-3390e", h.Text());
    auto q = Requests(r, "QL0");
    ASSERT_GE(q.size(), 1u);
    // Only the printer at node 00007f00000a, socket 0x900F, logs it, addressed to it alone.
    for (const auto& o : q) {
        EXPECT_EQ("ipx", o.value("transport").toString());
        EXPECT_FALSE(o.value("broadcast").toBool());
    }
    EXPECT_EQ(q.size(), Requests(r).size());
    engine.SetTarget(Ipx("0000000g:00007f00000a", "QL0"));
    EXPECT_EQ(R::Failed, engine.SnmpRequestOctets(*req, SnmpPdu::GetRequest, h.var, nullptr, 0));
    EXPECT_EQ(q.size(), Requests(r).size()) << "nothing sent for a bad digit";
    // No IPX on this machine: the socket is not made, the user is told, nothing is sent.
    setenv("QUORVEL_NO_IPX", "1", 1);
    engine.SetTarget(Ipx("00000000:00007f00000a", "QL0"));
    EXPECT_EQ(R::Failed, engine.SnmpRequestOctets(*req, SnmpPdu::GetRequest, h.var, nullptr, 0));
    unsetenv("QUORVEL_NO_IPX");
    EXPECT_EQ(std::vector<std::string>{"Could not create SNMP socket."}, BoxTexts());
    EXPECT_EQ(q.size(), Requests(r).size());
}

TEST_F(Exchange, ValueChecks)
{
    Psim r(Printers([](QJsonObject& p) {
        QJsonObject o = p.value("objects").toObject();
        o["1.3.6.1.2.1.1.6.0"] = QString(200, 'L');
        o["1.3.6.1.2.1.1.4.0"] = QString(127, 'C');
        o["1.3.6.1.2.1.1.1.0"] = QString(128, 'D');
        p["objects"] = o;
    }));
    ScriptBoxes(kCancels);
    engine.SetTarget(Udp("127.0.0.12", "QL2"));
    Holder h("1.3.6.1.2.1.1.6.0");
    std::memcpy(h.bytes, "old", 3);
    h.octets.length = 3;
    EXPECT_EQ(R::Failed, GetSysName(h)) << "200 bytes do not fit 127";
    EXPECT_EQ("old", h.Text());
    // Exactly the holder's capacity fits, with a zero after it; one byte more is refused.
    Holder full("1.3.6.1.2.1.1.4.0");
    std::memset(full.bytes, 'x', sizeof full.bytes);
    EXPECT_EQ(R::Ok, GetSysName(full));
    EXPECT_EQ(std::string(127, 'C'), full.Text());
    EXPECT_EQ(0, full.bytes[127]);
    Holder over("1.3.6.1.2.1.1.1.0");
    std::memcpy(over.bytes, "old", 3);
    over.octets.length = 3;
    EXPECT_EQ(R::Failed, GetSysName(over));
    EXPECT_EQ("old", over.Text());
    Holder wrongType("1.3.6.1.2.1.1.5.0", BerTag::Integer);
    auto req = std::make_unique<SnmpRequest>();
    EXPECT_EQ(R::Failed, engine.SnmpGetInteger(*req, wrongType.var));
    Holder missing("1.3.6.1.2.1.1.99.0");
    EXPECT_EQ(R::NoSuchName, GetSysName(missing)) << "noSuchName passed on";
    // A SET of a text longer than the value buffer is refused before sending.
    std::string big(1501, 'x');
    auto before = Requests(r).size();
    EXPECT_EQ(R::Failed, engine.SnmpSetOctets(*req, h.var, reinterpret_cast<const std::uint8_t*>(big.data()), 1501));
    EXPECT_EQ(before, Requests(r).size());
    EXPECT_EQ(0, RetryPrompts());
}

std::string Slurp(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A replay needs a complete preparation: none yet, or one dropped by a reset, gives 5 and sends nothing.
TEST_F(Exchange, ReplayNeedsAPreparation)
{
    Psim r(Printers());
    ScriptBoxes(kCancels);
    engine.SetTarget(Udp("127.0.0.14", "QL4"));
    Holder h("1.3.6.1.2.1.1.6.0");
    const char text[] = "ring";
    std::memcpy(h.bytes, text, 4);
    h.octets.length = 4;
    SnmpVar* vars[1] = {&h.var};
    auto req = std::make_unique<SnmpRequest>();
    auto fill = [&] {
        SnmpInitRequestList(*req, 1);
        req->varBinds[0].name = &h.oid;
        req->varBinds[0].type = BerTag::OctetString;
        req->varBinds[0].octets = &h.octets;
        req->varBinds[0].position = 0;
    };
    engine.SnmpResetPrepared();
    fill();
    EXPECT_EQ(R::Failed, engine.SnmpSendPrepared(*req, vars, 1, "127.0.0.14", false, true));
    EXPECT_TRUE(Requests(r).empty());
    fill();
    EXPECT_EQ(R::SteppedOver, engine.SnmpSendPrepared(*req, vars, 1, "127.0.0.14", true, false))
        << "prepared, not sent";
    fill();
    EXPECT_NE(R::Failed, engine.SnmpSendPrepared(*req, vars, 1, "127.0.0.14", false, true));
    EXPECT_EQ(1u, Requests(r, "QL4").size());
    engine.SnmpResetPrepared();
    fill();
    EXPECT_EQ(R::Failed, engine.SnmpSendPrepared(*req, vars, 1, "127.0.0.14", false, true));
    EXPECT_EQ(1u, Requests(r).size()) << "a reset ring replays nothing";
}

// A cancelled retry prompt (6 or 9) makes both sends give 1; their items stay changed.
TEST_F(Exchange, SendsCancelledAtThePrompt)
{
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL4") p["faults"] = QJsonObject{{"silent", true}};
    }));
    ScriptBoxes(kCancels);
    CPrinterSettings ps(engine);
    ASSERT_TRUE(ps.ReadOidDat(Slurp(TESSIK_DATA_DIR "/oid.dat")));
    ps.BindBuiltIns();
    engine.SetTarget(Udp("127.0.0.14", "QL4"));
    for (int i : {1, 2}) {
        ps.GetItem(i).writable = 1;
        ps.GetItem(i).SetUpdateInteger(ps.GetItem(i).GetInteger(0) + 1);
    }
    EXPECT_EQ(1, ps.SendChanged());
    EXPECT_EQ(1, RetryPrompts());
    EXPECT_EQ(3u, Requests(r, "QL4").size()) << "one batch, three tries";
    EXPECT_EQ(1, ps.GetItem(1).changed);
    EXPECT_EQ(1, ps.GetItem(2).changed);
    EXPECT_EQ(1, ps.SendChangedAtExit());
    EXPECT_EQ(2, RetryPrompts());
    EXPECT_EQ(6u, Requests(r, "QL4").size()) << "the walk stops at the cancelled item";
    EXPECT_EQ(1, ps.GetItem(1).changed);
    EXPECT_EQ(1, ps.GetItem(2).changed);
}

namespace net = quorvel::net;
Bytes SysNameReply(std::int32_t id, const std::string& text)
{
    Bytes name = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00};
    Bytes idBytes = {0x02,
                     0x04,
                     static_cast<std::uint8_t>(id >> 24),
                     static_cast<std::uint8_t>(id >> 16),
                     static_cast<std::uint8_t>(id >> 8),
                     static_cast<std::uint8_t>(id)};
    return Tlv(0x30,
               Cat({{0x02, 0x01, 0x00},
                    Tlv(0x04, {'f', 'e', 'r', 'n', 'w', 'o', 'r', 'k'}),
                    Tlv(0xA2, Cat({idBytes,
                                   {0x02, 0x01, 0x00},
                                   {0x02, 0x01, 0x00},
                                   Tlv(0x30, Tlv(0x30, Cat({name, Tlv(0x04, Bytes(text.begin(), text.end()))})))}))}));
}

net::SOCKET IpxAt(std::uint8_t lastNodeByte, std::uint16_t socket)
{
    net::SOCKET s = net::OpenSocket(net::WS_AF_IPX, net::WS_SOCK_DGRAM, net::NSPROTO_IPX);
    EXPECT_NE(net::INVALID_SOCKET, s);
    net::SOCKADDR_IPX a{};
    a.sa_family = net::WS_AF_IPX;
    const std::uint8_t node[6] = {0, 0, 0x7f, 0, 0, lastNodeByte};
    std::memcpy(a.sa_nodenum, node, 6);
    a.sa_socket = htons(socket);
    EXPECT_EQ(0, net::Bind(s, reinterpret_cast<const net::SOCKADDR*>(&a), sizeof a));
    return s;
}

// Over IPX a reply counts only from the destination's node and socket, with the sent id.
TEST_F(Exchange, IpxRepliesFromTheDestinationOnly)
{
    net::SOCKET printer = IpxAt(0x30, 0x900F), otherSocket = IpxAt(0x30, 0x9010), otherNode = IpxAt(0x31, 0x900F);
    std::thread peer([&] {
        if (net::WaitReadable(printer, 10000) <= 0) return;
        std::uint8_t buf[1600];
        net::SOCKADDR_IPX from{};
        int fromLength = sizeof from;
        int n = net::RecvFrom(printer, buf, sizeof buf, 0, reinterpret_cast<net::SOCKADDR*>(&from), &fromLength);
        std::int32_t id = 0;
        if (n <= 0 || SnmpPeekRequestId(buf, n, id) != R::Ok) return;
        auto send = [&](net::SOCKET s, const Bytes& b) {
            net::SendTo(s, b.data(), static_cast<int>(b.size()), 0, reinterpret_cast<const net::SOCKADDR*>(&from),
                        sizeof from);
        };
        send(otherSocket, SysNameReply(id, "other socket"));
        send(otherNode, SysNameReply(id, "other node"));
        send(printer, SysNameReply(id + 1000, "wrong id"));
        send(printer, SysNameReply(id, "right"));
    });
    ScriptBoxes(kCancels);
    engine.SetTarget(Ipx("00000000:00007f000030", "fake"));
    Holder h("1.3.6.1.2.1.1.5.0");
    EXPECT_EQ(R::Ok, GetSysName(h));
    EXPECT_EQ("right", h.Text());
    EXPECT_EQ(0, RetryPrompts());
    peer.join();
    for (net::SOCKET s : {printer, otherSocket, otherNode}) net::CloseSocket(s);
}

// SnmpGetAt to a silent printer at another address: the whole schedule on the
// explicit-address flag, then the prompt; it has no stop-at-first-try mode.
TEST_F(Exchange, GetAtToASilentPrinter)
{
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL4") p["faults"] = QJsonObject{{"silent", true}};
    }));
    ScriptBoxes(kCancels);
    engine.SetTarget(Udp("127.0.0.15", "QL5"));
    Holder first("1.3.6.1.2.1.1.5.0", BerTag::Integer), second("1.3.6.1.2.1.1.6.0", BerTag::Integer);
    auto req = std::make_unique<SnmpRequest>();
    R got = engine.SnmpGetAt(*req, first.var, second.var, "127.0.0.14");
    EXPECT_TRUE(got == R::CancelledBeforeSuccess || got == R::Cancelled) << static_cast<int>(got);
    EXPECT_EQ(3u, Requests(r, "QL4").size());
    EXPECT_EQ(1, RetryPrompts());
}

}  // namespace

namespace {

// A cancel in force (the worker's own flag or platform/ui's cancel-all) sends
// nothing, and ends a waiting exchange at once without its prompt.
TEST_F(Exchange, CancelInForce)
{
    Psim r(Printers([](QJsonObject& p) {
        if (p.value("name").toString() == "QL4") p["faults"] = QJsonObject{{"silent", true}};
    }));
    ScriptBoxes(kCancels);
    Holder h("1.3.6.1.2.1.1.5.0");
    std::atomic<bool> cancel{true};
    SetThreadCancel(&cancel);
    engine.SetTarget(Udp("127.0.0.10", "QL0"));
    EXPECT_EQ(R::CancelledBeforeSuccess, GetSysName(h));
    EXPECT_EQ(0u, Requests(r).size()) << "nothing sent";
    cancel = false;
    EXPECT_EQ(R::Ok, GetSysName(h));
    cancel = true;
    EXPECT_EQ(R::Cancelled, GetSysName(h)) << "after a first success";
    EXPECT_EQ(1u, Requests(r).size());

    // Another thread's flag is not ours.
    std::thread([&] { EXPECT_EQ(R::Ok, GetSysName(h)); }).join();
    EXPECT_EQ(2u, Requests(r).size());

    // Raised while the exchange waits on a silent printer: it ends before the
    // schedule's second try and asks nothing.
    cancel = false;
    engine.SetTarget(Udp("127.0.0.14", "QL4"));
    quorvel::testing::FolderWatch logged(r.EventsFile().parent_path());
    std::thread late([&] {
        // Raised once psim's log shows the first try; no timing rests on it.
        logged.WaitUntil([&] { return !Requests(r, "QL4").empty(); });
        cancel = true;
    });
    EXPECT_EQ(R::Cancelled, GetSysName(h));
    late.join();
    EXPECT_EQ(1u, Requests(r, "QL4").size());
    EXPECT_EQ(0, RetryPrompts());

    // The prepared replay sends nothing either.
    SetThreadCancel(nullptr);
    auto req = std::make_unique<SnmpRequest>();
    Holder v("1.3.6.1.2.1.1.5.0");
    SnmpVar* vars[] = {&v.var};
    engine.SnmpResetPrepared();
    ASSERT_EQ(R::SteppedOver, engine.SnmpSendPrepared(*req, vars, 1, "127.0.0.10", true, false));
    quorvel::ui::CancelAll();
    EXPECT_TRUE(quorvel::ui::IsCancelAllInForce());
    EXPECT_EQ(R::NoAnswer, engine.SnmpSendPrepared(*req, vars, 1, "127.0.0.10", false, true));
    EXPECT_EQ(R::Cancelled, GetSysName(h));
    quorvel::ui::ResumeCalls();
    EXPECT_EQ(3u, Requests(r).size());
}

}  // namespace
