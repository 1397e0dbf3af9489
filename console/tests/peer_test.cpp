// The engine against net-snmp's agent and tools, and tshark's view of the wire.
#include "support.h"

#include "quorvel/console/engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quorvel::console;

namespace {

std::string Shell(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
    return out;
}

pid_t Spawn(const std::string& cmd)
{
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void Stop(pid_t pid)
{
    kill(pid, SIGTERM);
    int st;
    waitpid(pid, &st, 0);
}

bool WaitFor(const std::function<bool()>& ready)
{
    for (int i = 0; i < 100; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct Holder {
    std::uint16_t ids[12];
    SnmpOid oid;
    std::uint8_t bytes[128] = {};
    SnmpOctets octets{0, 127, bytes};
    SnmpVar var;
    explicit Holder(const char* dotted)
    {
        int n = 0;
        SnmpParseOid(dotted, ids, 12, n);
        oid = SnmpOid{static_cast<std::uint16_t>(n), 12, ids};
        var.name = &oid;
        var.type = BerTag::OctetString;
        var.octets = &octets;
    }
    std::string Text() const { return std::string(reinterpret_cast<const char*>(bytes), octets.length); }
};

TEST(Peer, NetSnmpAgentAndTshark)
{
    if (Shell("command -v snmpd").empty() || Shell("command -v snmpget").empty())
        GTEST_SKIP() << "snmpd or snmpget missing";
    char dir[] = "/tmp/console-peer-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string d = dir;
    std::ofstream(d + "/snmpd.conf") << "rwcommunity fernwork 127.0.0.0/8\n";
    setenv("SNMP_PERSISTENT_DIR", (d + "/state").c_str(), 1);
    pid_t agent =
        Spawn("snmpd -f -Lf " + d + "/snmpd.log -C -c " + d + "/snmpd.conf -M /dev/null -m '' udp:127.0.0.9:161");
    ASSERT_TRUE(WaitFor([] {
        return !Shell("snmpget -v1 -c fernwork -Oqv -r0 -t0.2 127.0.0.9 1.3.6.1.2.1.1.5.0 2>/dev/null").empty();
    })) << "snmpd did not answer";
    // tshark watches lo from before the engine's first request.
    bool haveTshark = !Shell("command -v tshark").empty();
    pid_t shark = -1;
    if (haveTshark) {
        shark = Spawn("tshark -i lo -f 'udp port 161' -w " + d + "/cap.pcapng 2>" + d + "/tshark.err");
        // Live once it has written a probe of its own to the file.
        haveTshark = WaitFor([&] {
            Shell("snmpget -v1 -c fernwork -r0 -t0.1 127.0.0.9 1.3.6.1.2.1.1.3.0 >/dev/null 2>&1");
            return Shell("tshark -r " + d + "/cap.pcapng 2>/dev/null | wc -l") != "0";
        });
    }
    consoletest::ScriptBoxes(std::vector<const char*>(10, "cancel"));
    SnmpEngine engine;
    engine.SetTarget(MakeConsoleTarget(kFamilyIp, "127.0.0.9", "", "agent"));
    Holder name("1.3.6.1.2.1.1.5.0");
    auto req = std::make_unique<SnmpRequest>();
    ASSERT_EQ(200, engine.SnmpRequestCounter()) << "the engine's first request";
    ASSERT_EQ(SnmpResult::Ok, engine.SnmpRequestOctets(*req, SnmpPdu::GetRequest, name.var, nullptr, 0));
    EXPECT_EQ(Shell("snmpget -v1 -c fernwork -Oqv 127.0.0.9 1.3.6.1.2.1.1.5.0"), name.Text());
    Holder location("1.3.6.1.2.1.1.6.0");
    const char lab[] = "Lab 2";
    EXPECT_EQ(SnmpResult::Ok, engine.SnmpSetOctets(*req, location.var, reinterpret_cast<const std::uint8_t*>(lab), 5));
    EXPECT_EQ("Lab 2", location.Text());
    EXPECT_EQ("Lab 2", Shell("snmpget -v1 -c fernwork -Oqv 127.0.0.9 1.3.6.1.2.1.1.6.0"));
    if (haveTshark) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let tshark write out what it saw
        Stop(shark);
        std::string first = Shell("tshark -r " + d +
                                  "/cap.pcapng -Y 'snmp.request_id == 200 && snmp.get_request_element' -T fields "
                                  "-e snmp.community -e snmp.request_id 2>/dev/null | head -1");
        EXPECT_NE(std::string::npos, first.find("fernwork"));
        EXPECT_NE(std::string::npos, first.find("200")) << "no GET with id 200 on the wire";
    } else {
        std::printf("tshark cannot capture here; wire check skipped\n");
        if (shark > 0) Stop(shark);
    }
    Stop(agent);
    std::system(("rm -rf '" + d + "'").c_str());
}

}  // namespace
