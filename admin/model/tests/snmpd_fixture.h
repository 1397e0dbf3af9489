// net-snmp's own agent as a peer of the conversation tests.
#pragma once

#include "conv_fixture.h"

#include "quorvel/snmp/snmp.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace convtest {

// snmpd on udp:161 of every loopback address: the community line, then the rest of the configuration.
class Snmpd {
public:
    // Writes the configuration, starts the agent and blocks until it answers or the wait runs out.
    // A failure is not thrown, so callers must check Started().
    explicit Snmpd(const std::string& config, const std::string& community = "rocommunity fernwork")
    {
        convtest::App();
        dir_ = convtest::TempDir("conv-snmpd");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the agent reads it.
        std::ofstream(dir_ / "snmpd.conf") << community << "\n" << config;
        proc_.setProgram("/usr/sbin/snmpd");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SNMP_PERSISTENT_DIR", QString::fromStdString(dir_.string()));
        // With no MIB modules loaded, names cannot be resolved, so OIDs in the configuration must
        // be numeric.
        env.insert("MIBS", "");
        proc_.setProcessEnvironment(env);
        // -f keeps the agent in the foreground. If it forked away, proc_ would lose it and the
        // destructor could not stop it. -C with -c limits it to the configuration file written
        // here.
        proc_.setArguments({"-f", "-Ln", "-C", "-c", QString::fromStdString((dir_ / "snmpd.conf").string()), "-M",
                            "/dev/null", "udp:161"});
        proc_.start();
        // waitForStarted tells that the process runs, not that its socket is open, hence the
        // second wait.
        started_ = proc_.waitForStarted(30000) && WaitAnswering();
    }
    ~Snmpd()
    {
        proc_.terminate();
        if (!proc_.waitForFinished(3000)) {
            // Killed if it ignores terminate() for 3 seconds, so that port 161 is free for the
            // next agent.
            proc_.kill();
            proc_.waitForFinished(2000);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool Started() const { return started_ && proc_.state() == QProcess::Running; }

private:
    // Asks sysObjectID.0 of 127.0.0.1 until the agent answers.
    bool WaitAnswering()
    {
        quorvel::snmp::Pdu pdu(quorvel::snmp::kGetRequest, 0);
        quorvel::snmp::Vb vb{quorvel::snmp::Oid("1.3.6.1.2.1.1.2.0")};
        vb.SetNull();
        pdu.AddVb(vb);
        quorvel::snmp::SnmpMessage m;
        // The community is fixed here, so a caller that passes its own community line must still
        // let "fernwork" read.
        if (!m.Load(pdu, quorvel::snmp::OctetStr("fernwork"))) return false;
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(161);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = false;
        // Up to 300 tries of 100 ms, about 30 seconds. Each try sends the request again, because a
        // datagram sent before the agent listens is lost.
        for (int i = 0; i < 300 && !ok && proc_.state() == QProcess::Running; ++i) {
            sendto(fd, m.Data(), m.Length(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            pollfd p{fd, POLLIN, 0};
            ok = poll(&p, 1, 100) > 0;
        }
        close(fd);
        return ok;
    }

    std::filesystem::path dir_;
    QProcess proc_;
    bool started_ = false;
};

}  // namespace convtest
