// A generated crowd: every device answers one broadcast, each from its own address.
#include "psim_fixture.h"

#include "quorvel/testing/tempdir.h"
#include "quorvel/testing/tool.h"

#include <fstream>

#include <set>

using namespace psimtest;

namespace {

// Runs psim on a generated profile of 250 devices and on profiles it must refuse. The first test
// sends one request to the loopback broadcast address and gathers the answers in sets, so a
// repeated address, name or MAC shows up as a set that is too small. The second starts the psim
// program itself once for each bad profile and looks at its exit code and output.
TEST(PsimGenerate, TwoHundredFiftyDevicesAnswerOneBroadcast)
{
    Psim sim(R"({"generate": {"count": 250, "first": "127.0.1.1",
        "template": {"mac": "00:80:77:20:00:00", "mib_version": "1.3", "name": "GEN"}}})");
    ASSERT_TRUE(sim.Ready());
    Udp udp;
    const int buffer = 4 << 20;
    // Hundreds of answers can arrive faster than the loop reads them, so the larger buffer is
    // asked for before the request goes out.
    setsockopt(udp.Fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    udp.SendTo(quorvel::sim::Encode(Request(0xA0, {"1.3.6.1.2.1.1.2.0", "1.3.6.1.2.1.2.2.1.6.1", "1.3.6.1.2.1.1.5.0"})),
               "127.255.255.255", 161);
    std::set<std::string> from, names, macs;
    while (from.size() < 250) {
        auto d = udp.Receive(3000);
        // Three seconds of silence end the loop; the size checks below then report how many
        // answered.
        if (!d) break;
        auto m = Decoded(d);
        ASSERT_TRUE(m);
        from.insert(d->FromIp());
        // Answers keep the order of the request: index 1 is the interface's MAC, index 2 the name.
        names.insert(m->bindings[2].octets);
        macs.insert(m->bindings[1].octets);
    }
    EXPECT_EQ(from.size(), 250u);
    EXPECT_EQ(names.size(), 250u);
    EXPECT_EQ(macs.size(), 250u);
    EXPECT_TRUE(from.count("127.0.1.1"));
    EXPECT_TRUE(from.count("127.0.1.250"));
    EXPECT_TRUE(names.count("GEN_1"));
    // The last device's MAC is the template's plus 249, which is 0xf9. The explicit length 6 is
    // needed because the string starts with a zero byte.
    EXPECT_TRUE(macs.count(std::string("\x00\x80\x77\x20\x00\xf9", 6)));
}

TEST(PsimGenerate, BadProfilesAreRefusedWithAReason)
{
    const char* cases[] = {
        R"({"devices": [{"mac": "00:80:77:00:00:01"}]})",
        R"({"devices": [{"ip": "127.0.0.300"}]})",
        R"({"devices": [{"ip": "127.0.0.2", "mib_version": "one"}]})",
        R"({"devices": [{"ip": "127.0.0.2", "objects": {"1.3.6.1.2.1.1.4.0": {"type": "float", "value": 1}}}]})",
        R"({"devices": [{"ip": "127.0.0.2", "faults": {"no_such_switch": 1}}]})",
        R"({"devices": [{"ip": "127.0.0.2"}, {"ip": "127.0.0.2"}]})",
        R"({"generate": {"count": 3, "first": "127.255.255.254"}})",
        R"({"devices": [)",
    };
    // Each is refused at the start: psim says why and ends without getting ready.
    quorvel::testing::TempDir dir("psim-refused");
    // The temporary stream is closed at the end of its statement, so the profile is complete on
    // disk before psim opens it. Truncation keeps the tail of a longer earlier profile out of a
    // shorter one.
    for (const char* profile : cases) {
        std::ofstream(dir / "profile.json", std::ios::trunc) << profile;
        const quorvel::testing::ToolRun run =
            quorvel::testing::RunTool(quorvel::testing::PsimProgram(), {"--profile", (dir / "profile.json").string()});
        ASSERT_TRUE(run.finished) << profile;
        EXPECT_EQ(run.exitCode, 1) << profile;
        EXPECT_EQ(run.out.find("ready"), std::string::npos) << profile;
        // rfind with position 0 tests the start alone, so the message must open with this prefix.
        EXPECT_EQ(run.err.rfind("psim: ", 0), 0u) << profile << ": " << run.err;
    }
}

}  // namespace
