// psim's TFTP switches, seen by a client written here packet by packet.
#include "psim_fixture.h"

using namespace psimtest;

namespace {

const char* kProfile = R"({"devices": [{"ip": "127.0.0.2", "mac": "00:80:77:00:00:02", "password": "pw"}]})";

std::vector<std::uint8_t> Wrq(const std::string& name)
{
    const std::string text = std::string("\0\2", 2) + name + std::string(1, '\0') + "octet" + std::string(1, '\0');
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::uint8_t> Data(int block, const std::string& file)
{
    std::vector<std::uint8_t> p = {0, 3, static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
    const std::size_t from = static_cast<std::size_t>(block - 1) * 512;
    for (std::size_t i = from; i < std::min(file.size(), from + 512); ++i)
        p.push_back(static_cast<std::uint8_t>(file[i]));
    return p;
}

int Opcode(const Datagram& d) { return d.bytes.size() >= 2 ? (d.bytes[0] << 8) | d.bytes[1] : -1; }
int Number(const Datagram& d) { return d.bytes.size() >= 4 ? (d.bytes[2] << 8) | d.bytes[3] : -1; }

class PsimTftp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Ready());
        for (int i = 0; i < 3500; ++i)
            file += static_cast<char>('A' + i % 23);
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
    auto acks = client.ReceiveAll(1500);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(Opcode(acks[0]), 4);
    EXPECT_EQ(Number(acks[0]), 0);
    const double scale = std::getenv("QUORVEL_TIME_SCALE") ? std::atof(std::getenv("QUORVEL_TIME_SCALE")) : 1.0;
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(static_cast<int>(300 * scale)));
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
        auto got = client.ReceiveAll(200);
        ASSERT_FALSE(got.empty()) << "block " << b;
        EXPECT_EQ(Opcode(got[0]), 4);
        EXPECT_EQ(Number(got[0]), b);
        EXPECT_EQ(got[0].FromPort(), ntohs(transfer.sin_port));
        if (b == 1) {
            ASSERT_EQ(got.size(), 2u) << "an ERROR from a second port";
            EXPECT_EQ(Opcode(got[1]), 5);
            EXPECT_NE(got[1].FromPort(), ntohs(transfer.sin_port));
        } else if (b == 6) {
            ASSERT_EQ(got.size(), 2u) << "ACK 5 again after ACK 6";
            EXPECT_EQ(Opcode(got[1]), 4);
            EXPECT_EQ(Number(got[1]), 5);
        } else {
            EXPECT_EQ(got.size(), 1u) << "block " << b;
        }
    }
    // A repeat of the last block is acknowledged again.
    client.SendTo(Data(blocks, file), transfer);
    auto again = client.Receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(Number(*again), blocks);

    std::ifstream stored(sim.Dir() + "/store/127.0.0.2.bin", std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(stored)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, file);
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
        {Wrq("other"), 2},
        {Wrq(""), 2},
        {netascii, 0},
        {read, 4},
        {{0, 2, 'p', 'w'}, 4},
    };
    for (const Case& c : cases) {
        Udp client;
        client.SendTo(c.packet, "127.0.0.2", 69);
        auto d = client.Receive();
        ASSERT_TRUE(d);
        EXPECT_EQ(Opcode(*d), 5);
        EXPECT_EQ(Number(*d), c.code);
    }
    EXPECT_FALSE(std::filesystem::exists(sim.Dir() + "/store/127.0.0.2.bin"));
    EXPECT_EQ(sim.CountEvents("\"name\":\"***\""), 5);
    EXPECT_EQ(sim.CountEvents("other"), 0);
}

} // namespace
