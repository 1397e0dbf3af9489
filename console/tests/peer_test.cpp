// The engine against net-snmp's agent and tools, and tshark's view of the wire.
#include "quorvel/console/testing/support.h"

#include "quorvel/console/engine.h"

#include <gtest/gtest.h>

#include "quorvel/testing/peers.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/testing/tool.h"

#include <QProcess>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel::console;
using namespace quorvel::console::consoletest;

namespace {

// One of net-snmp's tools; its output without the line end and the quotes of a string value.
std::string Snmp(const std::string& tool, const std::vector<std::string>& args)
{
    quorvel::testing::ToolOptions options;
    options.timeoutMs = 30000;
    const quorvel::testing::ToolRun run = quorvel::testing::RunTool(tool, args, options);
    std::string out = run.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // The size check keeps a lone quote from counting as both ends, where size() - 2 would wrap
    // around.
    if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
    return out;
}

// Asks the agent with net-snmp itself, so the engine's answers are compared with a reader that
// shares none of its code. -Oqv prints the value alone.
std::string Get(const char* oid) { return Snmp("snmpget", {"-v1", "-c", "fernwork", "-Oqv", "127.0.0.9", oid}); }

TEST(Peer, NetSnmpAgentAndTshark)
{
    if (quorvel::testing::Snmpd::Program().empty() || quorvel::testing::FindTool("snmpget").empty())
        GTEST_SKIP() << "snmpd or snmpget missing";
    quorvel::testing::Snmpd::Options where;
    where.address = "127.0.0.9";
    // The community may write because the test sets a value later on.
    quorvel::testing::Snmpd agent("rwcommunity fernwork 127.0.0.0/8\n", where);
    ASSERT_TRUE(agent.Started()) << "snmpd did not answer";
    // tshark watches lo from before the engine's first request.
    quorvel::testing::TempDir dir("console-peer");
    const std::string capture = (dir / "cap.pcapng").string();
    QProcess shark;
    bool haveTshark = !quorvel::testing::FindTool("tshark").empty();
    if (haveTshark) {
        shark.start("tshark", {"-i", "lo", "-f", "udp port 161", "-w", QString::fromStdString(capture)});
        // Live once it has written a probe of its own to the file.
        haveTshark = shark.waitForStarted(10000);
        // A started tshark may not be capturing yet, so each round sends a probe and tries to read
        // a packet back from the file. After 100 rounds, or once tshark has ended, only the wire
        // check is given up. No retries and a short timeout keep a round brief.
        for (int i = 0; haveTshark && i < 100; ++i) {
            Snmp("snmpget", {"-v1", "-c", "fernwork", "-r0", "-t0.1", "127.0.0.9", "1.3.6.1.2.1.1.3.0"});
            std::error_code ec;
            // On error file_size returns the largest value, which is above 0, so ec has to be
            // looked at as well.
            if (std::filesystem::file_size(capture, ec) > 0 && !ec &&
                !quorvel::testing::RunTool("tshark", {"-r", capture}).out.empty())
                break;
            if (i == 99 || shark.state() == QProcess::NotRunning) haveTshark = false;
        }
    }
    ScriptBoxes(std::vector<const char*>(10, "cancel"));
    SnmpEngine engine;
    engine.SetTarget(MakeConsoleTarget(kFamilyIp, "127.0.0.9", "", "agent"));
    Holder name("1.3.6.1.2.1.1.5.0");
    auto req = std::make_unique<SnmpRequest>();
    // The capture is searched for id 200 further down, so no other request of this engine may go
    // out before the GET.
    ASSERT_EQ(200, engine.SnmpRequestCounter()) << "the engine's first request";
    ASSERT_EQ(SnmpResult::Ok, engine.SnmpRequestOctets(*req, SnmpPdu::GetRequest, name.var, nullptr, 0));
    EXPECT_EQ(Get("1.3.6.1.2.1.1.5.0"), name.Text());
    Holder location("1.3.6.1.2.1.1.6.0");
    const char lab[] = "Lab 2";
    // Sends the five characters without the ending zero. The engine's own copy and a separate
    // snmpget must then both show the new text, the second proving that the agent stored it.
    EXPECT_EQ(SnmpResult::Ok, engine.SnmpSetOctets(*req, location.var, reinterpret_cast<const std::uint8_t*>(lab), 5));
    EXPECT_EQ("Lab 2", location.Text());
    EXPECT_EQ("Lab 2", Get("1.3.6.1.2.1.1.6.0"));
    if (haveTshark) {
        // Read the live file until the GET shows (tshark writes a packet some time after it saw it).
        std::string first;
        for (int i = 0; i < 100 && first.find("200") == std::string::npos; ++i)
            first = quorvel::testing::RunTool(
                        "tshark", {"-r", capture, "-Y", "snmp.request_id == 200 && snmp.get_request_element", "-T",
                                   "fields", "-e", "snmp.community", "-e", "snmp.request_id"})
                        .out;
        shark.terminate();
        shark.waitForFinished(10000);
        EXPECT_NE(std::string::npos, first.find("fernwork"));
        EXPECT_NE(std::string::npos, first.find("200")) << "no GET with id 200 on the wire";
    } else {
        shark.kill();
        shark.waitForFinished(5000);
        // The skip comes last, so the engine has been checked against the agent even where no
        // capture is possible.
        GTEST_SKIP() << "tshark cannot capture on lo here: the wire check did not run";
    }
}

}  // namespace
