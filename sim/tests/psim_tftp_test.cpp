// psim's TFTP switches, seen by a client written here packet by packet.
#include "psim_fixture.h"
#include "tftp_packets.h"

#include <filesystem>
#include <fstream>

using namespace psimtest;

namespace {

const char* kProfile = R"({"devices": [{"ip": "127.0.0.2", "mac": "00:80:77:00:00:02", "password": "pw"}]})";

class PsimTftp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Ready());
        for (int i = 0; i < 3500; ++i) file += static_cast<char>('A' + i % 23);
    }
    Psim sim{kProfile};
    std::string file;
};

TEST_F(PsimTftp, SwitchesChangeWhatTheServerSends)
{
    ASSERT_EQ(sim.Control(R"({"device": "127.0.0.2", "tftp_faults": {"duplicate_ack": 5, "error_from_second_port": 1, )"
                          R"("slow_first_ack_ms": 300}})"),
              "ok");
    Udp client;
    const auto t0 = std::chrono::steady_clock::now();
    client.SendTo(Wrq("pw"), "127.0.0.2", 69);
    client.SendTo(Wrq("pw"), "127.0.0.2", 69);  // a repeat belongs to the same transfer
    // Resends of ACK 0 may follow (the server's own retransmission), all from one transfer port.
    auto first = client.Receive(3000);
    ASSERT_TRUE(first);
    auto acks = client.ReceiveAll(50);
    acks.insert(acks.begin(), *first);
    for (const Datagram& a : acks) {
        EXPECT_EQ(Opcode(a), 4);
        EXPECT_EQ(Number(a), 0);
        EXPECT_EQ(a.FromPort(), acks[0].FromPort());
    }
    const double scale = std::getenv("QUORVEL_TIME_SCALE") ? std::atof(std::getenv("QUORVEL_TIME_SCALE")) : 1.0;
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(static_cast<int>(300 * scale)));
    EXPECT_EQ(sim.CountLines("\"accepted\":true"), 1);
    EXPECT_EQ(sim.CountLines("\"repeat\":true"), 1);
    const sockaddr_in transfer = acks[0].from;
    EXPECT_NE(ntohs(transfer.sin_port), 69) << "the transfer has a port of its own";

    // A stranger on the transfer port is told off and changes nothing.
    Udp stranger;
    stranger.SendTo(Data(1, file), transfer);
    auto told = stranger.Receive();
    ASSERT_TRUE(told);
    EXPECT_EQ(Opcode(*told), 5);
    EXPECT_EQ(Number(*told), 5);

    const int blocks = static_cast<int>(file.size() / 512) + 1;  // 7 blocks, the last short
    for (int b = 1; b <= blocks; ++b) {
        client.SendTo(Data(b, file), transfer);
        // The server's own resend of the previous ACK may still come first when time runs scaled.
        std::optional<Datagram> head;
        do head = client.Receive();
        while (head && Opcode(*head) == 4 && Number(*head) == b - 1);
        ASSERT_TRUE(head) << "block " << b;
        auto got = b < blocks ? client.ReceiveAll(20) : std::vector<Datagram>{};
        got.insert(got.begin(), *head);
        EXPECT_EQ(Opcode(got[0]), 4);
        EXPECT_EQ(Number(got[0]), b);
        EXPECT_EQ(got[0].FromPort(), ntohs(transfer.sin_port));
        // Besides the ACK, only what the switch adds (and resends of the same ACK).
        int errors = 0, earlier = 0;
        for (const Datagram& g : got) {
            if (Opcode(g) == 5) {
                ++errors;
                EXPECT_NE(g.FromPort(), ntohs(transfer.sin_port));
            } else if (Number(g) != b) {
                ++earlier;
                EXPECT_EQ(Number(g), 5);
            }
        }
        EXPECT_EQ(errors, b == 1 ? 1 : 0) << "an ERROR from a second port after block 1";
        EXPECT_EQ(earlier, b == 6 ? 1 : 0) << "ACK 5 again after ACK 6";
    }
    // A repeat of the last block is acknowledged again.
    client.SendTo(Data(blocks, file), transfer);
    auto again = client.Receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(Number(*again), blocks);

    std::ifstream stored((sim.Dir() / "store/127.0.0.2.bin").string(), std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, file);
    EXPECT_EQ(sim.CountLines("\"op\":\"stored\",\"bytes\":3500,\"blocks\":7"), 1);
}

TEST_F(PsimTftp, RefusedRequests)
{
    struct Case {
        std::vector<std::uint8_t> packet;
        int code;
    };
    std::vector<std::uint8_t> netascii = {0, 2, 'p', 'w', 0, 'n', 'e', 't', 'a', 's', 'c', 'i', 'i', 0};
    std::vector<std::uint8_t> read = Wrq("pw");
    read[1] = 1;
    const Case cases[] = {
        {Wrq("other"), 2}, {Wrq(""), 2}, {netascii, 0}, {read, 4}, {{0, 2, 'p', 'w'}, 4},
    };
    for (const Case& c : cases) {
        Udp client;
        client.SendTo(c.packet, "127.0.0.2", 69);
        auto d = client.Receive();
        ASSERT_TRUE(d);
        EXPECT_EQ(Opcode(*d), 5);
        EXPECT_EQ(Number(*d), c.code);
    }
    EXPECT_FALSE(std::filesystem::exists((sim.Dir() / "store/127.0.0.2.bin").string()));
    EXPECT_EQ(sim.CountLines("\"name\":\"***\""), 5);
    EXPECT_EQ(sim.CountLines("other"), 0);
}

}  // namespace
