// Firmware pushes over real sockets: to psim's TFTP servers and to in.tftpd.

#include "quorvel/admin/testing/conversations.h"

#include "quorvel/admin/model/log.h"
#include "quorvel/admin/model/tftp/tftp_file.h"
#include "quorvel/admin/model/tftp/tftp_socket.h"
#include "quorvel/testing/peers.h"
#include "quorvel/ui/services.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

namespace convtest = quorvel::admin::convtest;

namespace fs = std::filesystem;
using namespace quorvel;
using namespace quorvel::admin;
using convtest::Pump;

namespace {

// Pushes firmware images over UDP to simulated devices and to a real TFTP server, then compares
// the files they stored with the one sent. A Push owns the image, the log and the device records;
// a TftpSocket gets pointers to them, so the Push is made first and filled before the socket is.
// Start sends the first write requests, the ACKs handled while Pump runs bring out the blocks, and
// Tick repeats what got no answer. The password travels as the file name of the write request, so
// a wrong one ends in a TFTP error.
const char* kPassword = "s3cr3t-word";

// Without the i / 512 term all blocks would hold the same bytes, since 512 * 31 is a multiple of
// 256. With it neighbouring blocks differ, so a lost or swapped block shows in the comparison. The
// marker takes bytes 512 to 639, so length must be at least 640 for the image to keep its size.
std::string Firmware(std::size_t length)
{
    std::string b(length, '\0');
    for (std::size_t i = 0; i < length; ++i) b[i] = char((i * 31 + i / 512) & 0xFF);
    std::string h = "FW H=401";
    h.resize(128, '\0');
    b.replace(512, 128, h);
    return b;
}

// Everything a transfer refers to, kept together so that it outlives the TftpSocket declared after
// it.
struct Push {
    convtest::TempDir dir{"conv-push"};
    TftpFile file;
    Log log;
    std::vector<TftpAddress> records;

    explicit Push(std::size_t length)
    {
        const fs::path p = dir / "fw.bin";
        std::ofstream(p, std::ios::binary) << Firmware(length);
        int kind = 0;
        EXPECT_EQ(file.Load(p, "", 1025, &kind), 1);
    }
    // Adding may move the records already in the vector, so all devices are added before Pointers
    // is called. The default hardware type is the one the file was loaded for.
    void Add(const std::string& ip, int hardwareType = 1025)
    {
        records.emplace_back(ip, 2, "00:80:77:00:00:01", ip, "", hardwareType, "", "", "", "", "", "", false, false, 1,
                             3);
    }
    std::string Bytes() const { return convtest::ReadAll(dir / "fw.bin"); }
    // Ticks every `tickMs` of real time until every device is done.
    bool Run(TftpSocket& s, int tickMs = 30, int limitMs = 20000, std::function<void()> afterTick = {},
             bool firstTickAtOnce = true)
    {
        // With firstTickAtOnce the first tick falls due right away; otherwise it waits a full
        // interval, because Start has already made one.
        auto next = std::chrono::steady_clock::now();
        if (!firstTickAtOnce) next += std::chrono::milliseconds(tickMs);
        return Pump(
            [&] {
                for (const auto& [k, e] : s.Entries())
                    if (!e->done) return false;
                return true;
            },
            limitMs,
            [&] {
                if (std::chrono::steady_clock::now() >= next) {
                    s.Tick();
                    if (afterTick) afterTick();
                    // The next tick is counted from now and not from the time it was due, so a
                    // slow pass is not followed by a burst of ticks.
                    next = std::chrono::steady_clock::now() + std::chrono::milliseconds(tickMs);
                }
            });
    }
    // The pointers lead into the vector and hold only until the next Add.
    std::vector<const TftpAddress*> Pointers() const
    {
        std::vector<const TftpAddress*> out;
        for (const auto& r : records) out.push_back(&r);
        return out;
    }
};

// tftpFaults is the text of a JSON object and goes in without quotes; when it is empty the key is
// left out.
std::string Device(const std::string& ip, const std::string& password, const std::string& tftpFaults = "")
{
    std::string d = "{\"ip\": \"" + ip + "\", \"family\": \"ip\", \"password\": \"" + password + "\"";
    if (!tftpFaults.empty()) d += ", \"tftp_faults\": " + tftpFaults;
    return d + "}";
}

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

}  // namespace

// One socket serves all devices, and the fault of one must not disturb the others. The image of
// 102400 bytes makes 200 full blocks and an empty one at the end.
TEST(TftpPush, ManyDevicesAtOnceWithFaults)
{
    convtest::App();
    ui::UseScript({});
    convtest::Psim psim("{\"devices\": [" + Device("127.0.0.2", kPassword) + "," +
                        Device("127.0.0.3", kPassword, "{\"drop_ack\": 3}") + "," +
                        Device("127.0.0.4", kPassword, "{\"duplicate_ack\": 5}") + "," +
                        Device("127.0.0.5", kPassword, "{\"error_from_second_port\": 2}") + "," +
                        Device("127.0.0.6", "another") + "," + Device("127.0.0.7", kPassword) + "]}");
    ASSERT_TRUE(psim.Ready());
    Push push(100 * 1024);
    for (const char* ip : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) push.Add(ip);
    push.Add("127.0.0.7", 16);  // another hardware: never started
    push.Add("127.0.0.8", 0);   // type 0 is never refused; nobody there
    TftpSocket socket(&push.log, &push.file, kPassword, push.Pointers());
    // The refusal comes when the socket is made, before Start. The entry counts as done at once,
    // so nothing waits for it.
    EXPECT_EQ(socket.Entries().at("127.0.0.7")->status, kTftpInvalidHardware);
    EXPECT_TRUE(socket.Entries().at("127.0.0.7")->done);
    EXPECT_FALSE(socket.Entries().at("127.0.0.8")->done);

    // Watch the device that loses ACK 3: the block goes out again only from the fourth silent tick.
    int stallTick = -1, resumeTick = -1;
    ASSERT_TRUE(socket.Start());
    const auto& slow = *socket.Entries().at("127.0.0.3");
    const auto& absent = *socket.Entries().at("127.0.0.8");
    bool others = Pump(
        [&] {
            for (const auto& [k, e] : socket.Entries())
                if (!e->done && k != "127.0.0.8") return false;
            return true;
        },
        20000,
        [&, next = std::chrono::steady_clock::now()]() mutable {
            // While ACK 3 is missing lastBlock stays at 2, and lastAckTick keeps the tick of the
            // last ACK that came. Once lastBlock moves on, the current tick is noted. If ACK 2
            // came at tick 1, block 3 may not be acknowledged before tick 5, a gap of 4.
            if (slow.lastBlock == 2 && stallTick < 0) stallTick = slow.lastAckTick;
            if (slow.lastBlock > 2 && resumeTick < 0) resumeTick = socket.Ticks();
            if (std::chrono::steady_clock::now() >= next) {
                socket.Tick();
                next = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
            }
        });
    ASSERT_TRUE(others);
    EXPECT_EQ(socket.Entries().at("127.0.0.2")->status, kTftpFinished);
    EXPECT_EQ(slow.status, kTftpFinished);
    EXPECT_EQ(socket.Entries().at("127.0.0.4")->status, kTftpFinished);
    EXPECT_EQ(socket.Entries().at("127.0.0.5")->status, kTftpFinished);
    EXPECT_EQ(socket.Entries().at("127.0.0.6")->status, kTftpFailed);  // ERROR 2 for the wrong name
    EXPECT_GE(stallTick, 0);
    EXPECT_GE(resumeTick - stallTick, 4);
    // The silent address keeps its WRQ going out, once a tick.
    EXPECT_FALSE(absent.done);
    EXPECT_EQ(absent.status, 0);

    const std::string image = push.Bytes();
    for (const char* ip : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        SCOPED_TRACE(ip);
        // The stored file may appear only after the transfer is done on this side, hence the wait.
        EXPECT_TRUE(Pump([&] { return fs::exists(psim.Store() / (std::string(ip) + ".bin")); }, 5000));
        EXPECT_EQ(convtest::ReadAll(psim.Store() / (std::string(ip) + ".bin")), image);
    }
    EXPECT_FALSE(fs::exists(psim.Store() / "127.0.0.6.bin"));
    const std::string events = psim.Events();
    EXPECT_GE(Count(events, "withheld"), 1);
    // The password must not show in the simulator's events, in the log or in the recorded user
    // interface texts.
    EXPECT_EQ(events.find(kPassword), std::string::npos);
    const std::string log = push.log.GetText();
    // Comparing the whole log also shows that neither the failed push nor the silent address wrote
    // a line.
    EXPECT_EQ(log, "127.0.0.7 : wrong hardware type.\n");
    for (const auto& e : ui::Record()) EXPECT_EQ(e.text.toStdString().find(kPassword), std::string::npos);
}

// A block shorter than 512 bytes ends a TFTP transfer. 1024 bytes fill two blocks exactly, so an
// empty third one has to follow, and its ACK makes lastBlock 3.
TEST(TftpPush, SmallFileEndsWithAnEmptyBlock)
{
    convtest::App();
    convtest::Psim psim("{\"devices\": [" + Device("127.0.0.2", "pw") + "]}");
    ASSERT_TRUE(psim.Ready());
    Push push(1024);
    push.Add("127.0.0.2");
    TftpSocket socket(&push.log, &push.file, "pw", push.Pointers());
    ASSERT_TRUE(socket.Start());
    ASSERT_TRUE(push.Run(socket));
    EXPECT_EQ(socket.Entries().at("127.0.0.2")->status, kTftpFinished);
    EXPECT_EQ(socket.Entries().at("127.0.0.2")->lastBlock, 3);
    EXPECT_TRUE(Pump([&] { return fs::exists(psim.Store() / "127.0.0.2.bin"); }, 5000));
    EXPECT_EQ(convtest::ReadAll(psim.Store() / "127.0.0.2.bin"), push.Bytes());
}

// More datagrams wait than there are transfers (strays from an address that is no device, once
// at the start and once midway): each is read on a notification of its own, and the transfer
// goes on without a tick.
TEST(TftpPush, DatagramsBeyondOneATransferNeedNoTick)
{
    convtest::App();
    convtest::Psim psim("{\"devices\": [" + Device("127.0.0.2", "pw") + "]}");
    ASSERT_TRUE(psim.Ready());
    // 64 full blocks and the empty one at the end make the 65 expected below.
    Push push(64 * 512);
    push.Add("127.0.0.2");
    TftpSocket socket(&push.log, &push.file, "pw", push.Pointers());
    ASSERT_TRUE(socket.Start());  // its tick sends the WRQ; no other tick comes
    net::SOCKADDR local{};
    int localLength = sizeof local;
    // The strays have to reach the port this socket is bound to, so it is asked for here. The
    // address is then replaced by loopback and the port is kept.
    ASSERT_TRUE(socket.GetSockName(&local, &localLength));
    sockaddr_in to{};
    std::memcpy(&to, &local, sizeof to);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A socket of its own, sending from loopback, so that the sender matches no entry.
    const int stray = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(stray, 0);
    auto strays = [&] {
        // A well-formed ACK for block 1: if the sender were not checked, it could be taken for the
        // device's own.
        const std::uint8_t ack[4] = {0, 4, 0, 1};
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(::sendto(stray, ack, sizeof ack, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 4);
    };
    strays();
    const auto& entry = *socket.Entries().at("127.0.0.2");
    bool midway = false;
    EXPECT_TRUE(Pump([&] { return entry.done; }, 20000,
                     [&] {
                         // Block 20 of 65 is well inside the transfer, and the flag keeps the
                         // second burst from being sent again.
                         if (!midway && entry.lastBlock >= 20) {
                             midway = true;
                             strays();
                         }
                     }));
    ::close(stray);
    EXPECT_TRUE(midway);
    // The one tick is the one made by Start, so the whole transfer ran on notifications and
    // without a resend.
    EXPECT_EQ(socket.Ticks(), 1);
    EXPECT_EQ(entry.status, kTftpFinished);
    EXPECT_EQ(entry.lastBlock, 65);
    EXPECT_TRUE(Pump([&] { return convtest::ReadAll(psim.Store() / "127.0.0.2.bin") == push.Bytes(); }, 5000));
}

// ACK 0 comes late: every tick until then sends the WRQ again, and none goes out after it.
TEST(TftpPush, WriteRequestOnEveryTickUntilAckZero)
{
    convtest::App();
    convtest::Psim psim("{\"devices\": [" + Device("127.0.0.2", "pw", "{\"slow_first_ack_ms\": 400}") + "]}");
    ASSERT_TRUE(psim.Ready());
    Push push(1024);
    push.Add("127.0.0.2");
    TftpSocket socket(&push.log, &push.file, "pw", push.Pointers());
    ASSERT_TRUE(socket.Start());
    const auto& entry = *socket.Entries().at("127.0.0.2");
    int requests = 1;  // Start sends the first
    // The callback runs after each tick. As long as lastBlock is negative ACK 0 has not come, so
    // that tick sent another write request and the comparison adds 1; later ticks add 0.
    ASSERT_TRUE(push.Run(socket, 30, 20000, [&] { requests += entry.lastBlock < 0; }));
    EXPECT_EQ(entry.status, kTftpFinished);
    // A delay of 400 ms at 30 ms a tick leaves time for about thirteen requests; asking for five
    // allows for a slow machine.
    EXPECT_GE(requests, 5);
    auto wrqs = [&] {
        int n = 0;
        for (const auto& l : psim.EventLines()) n += l.find("\"op\":\"wrq\"") != std::string::npos;
        return n;
    };
    EXPECT_TRUE(Pump([&] { return wrqs() == requests; }, 3000)) << wrqs() << " WRQs for " << requests;
    // Handles pending events for up to 200 ms before counting again, so that a late surplus
    // request can still show.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(wrqs(), requests);
}

// in.tftpd of tftp-hpa as the device. It calls initgroups, which only a real root can do.
class InTftpd : public ::testing::TestWithParam<std::size_t> {};

// With -c the server may create the file and the push succeeds. Without it the server accepts only
// files that exist already, and since none was put there the push has to fail.
TEST_P(InTftpd, PushEndsFinishedOrFailed)
{
    convtest::App();
    if (quorvel::testing::Tftpd::Program().empty()) GTEST_SKIP() << "in.tftpd (tftpd-hpa) is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "in.tftpd needs root for initgroups; run under unshare -n as root";
    for (bool create : {true, false}) {
        SCOPED_TRACE(create ? "with -c" : "without -c");
        // Resends only after 5 s, as TFTP clients commonly do: a second WRQ would fork a second child.
        quorvel::testing::Tftpd server("127.0.0.2",
                                       create ? std::vector<std::string>{"-c"} : std::vector<std::string>{});
        EXPECT_TRUE(server.Started()) << "in.tftpd did not bind";
        Push push(GetParam());
        push.Add("127.0.0.2");
        TftpSocket socket(&push.log, &push.file, "pw", push.Pointers());
        ASSERT_TRUE(socket.Start());
        // The WRQ goes out each tick until the server, once bound, answers.
        const bool ended = push.Run(socket, 5000, 60000, {}, false);
        // A server that has exited explains the missing end, so the test is skipped. If it is
        // still running, the assertion below fails instead.
        if (!ended && server.Ended())
            GTEST_SKIP() << "in.tftpd could not run here (exit " << server.ExitCode()
                         << "); it needs a real root for initgroups";
        ASSERT_TRUE(ended);
        const int status = socket.Entries().at("127.0.0.2")->status;
        // The password "pw" is the name under which the server stores the file.
        const fs::path stored = server.Dir() / "pw";
        if (create) {
            EXPECT_EQ(status, kTftpFinished);
            // in.tftpd closes the file only after it has sent the last ACK: wait for it.
            convtest::Pump([&] { return convtest::ReadAll(stored) == push.Bytes(); });
            EXPECT_EQ(convtest::ReadAll(stored), push.Bytes());
        } else {
            EXPECT_EQ(status, kTftpFailed);
        }
    }
}

// Both sizes are multiples of 512, so both pushes end with an empty block: the third for 1024
// bytes, the 201st for 102400.
INSTANTIATE_TEST_SUITE_P(Sizes, InTftpd, ::testing::Values(std::size_t(1024), std::size_t(100 * 1024)));
