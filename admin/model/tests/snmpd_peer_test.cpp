// The search and the status poll against net-snmp's own agent on loopback.

#include "conv_fixture.h"

#include "quorvel/admin/options.h"
#include "quorvel/admin/searcher.h"
#include "quorvel/admin/snmp_status_fetcher.h"
#include "quorvel/ui/services.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace quorvel;
using namespace quorvel::admin;
using convtest::Pump;

namespace {

// snmpd on udp:161 of every loopback address, with this configuration.
class Snmpd {
public:
    explicit Snmpd(const std::string& config)
    {
        convtest::App();
        dir_ = convtest::TempDir("conv-snmpd");
        std::ofstream(dir_ / "snmpd.conf") << "rocommunity fernwork\n" << config;
        proc_.setProgram("/usr/sbin/snmpd");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SNMP_PERSISTENT_DIR", QString::fromStdString(dir_.string()));
        env.insert("MIBS", "");
        proc_.setProcessEnvironment(env);
        proc_.setArguments({"-f", "-Ln", "-C", "-c", QString::fromStdString((dir_ / "snmpd.conf").string()), "-M",
                            "/dev/null", "udp:161"});
        proc_.start();
        started_ = proc_.waitForStarted(5000) && WaitAnswering();
    }
    ~Snmpd()
    {
        proc_.terminate();
        if (!proc_.waitForFinished(3000)) {
            proc_.kill();
            proc_.waitForFinished(2000);
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    bool Started() const { return started_; }

private:
    // Asks sysObjectID.0 of 127.0.0.1 until the agent answers.
    bool WaitAnswering()
    {
        snmp::Pdu pdu(snmp::kGetRequest, 0);
        snmp::Vb vb{snmp::Oid("1.3.6.1.2.1.1.2.0")};
        vb.SetNull();
        pdu.AddVb(vb);
        snmp::SnmpMessage m;
        if (!m.Load(pdu, snmp::OctetStr("fernwork")))
            return false;
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(161);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = false;
        for (int i = 0; i < 50 && !ok && proc_.state() == QProcess::Running; ++i) {
            sendto(fd, m.Data(), m.Length(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            pollfd p{fd, POLLIN, 0};
            ok = poll(&p, 1, 100) > 0;
        }
        close(fd);
        return ok;
    }

    fs::path dir_;
    QProcess proc_;
    bool started_ = false;
};

struct View : SearchingView {
    int result = 0;
    void SetControlText(int, const std::string&) override {}
    void SetProgress(int, int, int) override {}
    void StartTimer(int, int) override {}
    void StopTimer(int) override {}
    void EndDialog(int r) override { result = r; }
};

TftpAddress New(const std::string& ip)
{
    return TftpAddress(ip, kFamilyIp, "", ip, "", 0, "", "", "", "", "", "", false, false, 0, 0);
}

}  // namespace

TEST(SnmpdPeer, SearchFindsAnAgentOfTheOtherEnterpriseWithoutAMac)
{
    if (!fs::exists("/usr/sbin/snmpd"))
        GTEST_SKIP() << "snmpd is not installed";
    ui::UseScript({});
    Snmpd agent("sysobjectid .1.3.6.1.4.1.1205.9\n");
    ASSERT_TRUE(agent.Started());
    Options& o = GlobalOptions();
    o.NetworkProtocol.Set(kFamilyIp);
    o.IpList.Clear();
    // snmpd takes a broadcast on its wildcard socket but cannot answer from the
    // broadcast address it came to, so the agent is searched at its own address.
    o.IpList.Insert("127.0.0.1", true, 0);
    o.RepeatBroadcast.Set(false);
    o.Timeout.Set(2);
    TelvarDoc doc;
    View view;
    Searching dialog(view, kFamilyIp, doc);
    dialog.OnInitDialog();
    ASSERT_TRUE(Pump([&] { return dialog.GetSearcher().GetFoundCount() == 1; }, 5000));
    ASSERT_EQ(doc.Devices().Size(), 1u);
    const TftpAddress* r = doc.Devices().Records().front();
    EXPECT_EQ(r->address, "127.0.0.1");
    EXPECT_EQ(r->macAddress, "");
}

TEST(SnmpdPeer, StatusPollEndsAtLevelZeroOnlyWithTheDisplayText)
{
    if (!fs::exists("/usr/sbin/snmpd"))
        GTEST_SKIP() << "snmpd is not installed";
    ui::UseScript({});
    for (bool display : {true, false}) {
        SCOPED_TRACE(display ? "with the display text" : "without it");
        Snmpd agent(display ? "override .1.3.6.1.4.1.11.2.3.9.1.1.3.0 octet_str \"READY\"\n" : "");
        ASSERT_TRUE(agent.Started());
        TftpAddressMap map;
        map.AddCopy(New("127.0.0.1"));
        Log log;
        SnmpStatusFetcher fetcher(log, map, kFamilyIp, 1000);
        const TftpAddress& r = *map.Find("127.0.0.1");
        int polls = 0;
        while (!r.found && polls < 8 && r.queryLevel > 0) {
            const int level = r.queryLevel;
            fetcher.Poll();
            ++polls;
            Pump([&] { return r.queryLevel != level || r.found; }, 3000);
        }
        if (display) {
            EXPECT_TRUE(r.found) << log.GetText();
            EXPECT_EQ(polls, 3);
            EXPECT_EQ(r.queryLevel, 0);
            EXPECT_FALSE(r.mibVersion.IsKnown());
            EXPECT_EQ(r.frontPanel, "READY");
        } else {
            EXPECT_FALSE(r.found);
            EXPECT_EQ(r.queryLevel, 0);  // asked for everything it could, and refused even that
            fetcher.Poll();
            EXPECT_FALSE(r.found);
        }
    }
}
