#include "quorvel/testing/peers.h"

#include "quorvel/testing/loop.h"
#include "quorvel/testing/tool.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace quorvel::testing {

namespace {

// GetRequest of sysObjectID.0 (1.3.6.1.2.1.1.2.0), request id 0, SNMPv1, in BER.
std::vector<std::uint8_t> ProbeMessage(const std::string& community)
{
    const std::uint8_t pdu[] = {0xA0, 0x19, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x0E, 0x30,
                                0x0C, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x02, 0x00, 0x05, 0x00};
    std::vector<std::uint8_t> body = {0x02, 0x01, 0x00, 0x04, static_cast<std::uint8_t>(community.size())};
    body.insert(body.end(), community.begin(), community.end());
    body.insert(body.end(), std::begin(pdu), std::end(pdu));
    std::vector<std::uint8_t> m = {0x30, static_cast<std::uint8_t>(body.size())};
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

void End(QProcess& p)
{
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(3000)) {
        // Its ports are free once it has ended, which a killed process always does.
        p.kill();
        p.waitForFinished(-1);
    }
}

// Whether something is bound to ip:port over UDP.
bool PortTaken(const std::string& ip, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

}  // namespace

std::string Snmpd::Program() { return FindTool("snmpd"); }

Snmpd::Snmpd(const std::string& config, const Options& options)
{
    Application();
    const std::string program = Program();
    if (program.empty() || !dir_.Valid() || options.community.size() > 100) return;
    std::ofstream(dir_ / "snmpd.conf") << config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SNMP_PERSISTENT_DIR", QString::fromStdString(dir_.Text()));
    env.insert("MIBS", "");
    proc_.setProcessEnvironment(env);
    proc_.setProgram(QString::fromStdString(program));
    const std::string listen =
        "udp:" + (options.address.empty() ? "" : options.address + ":") + std::to_string(options.port);
    // No MIB files, no configuration but ours, and none of the modules that open more ports.
    proc_.setArguments({"-f", "-Ln", "-C", "-c", QString::fromStdString((dir_ / "snmpd.conf").string()), "-M",
                        "/dev/null", "-I", "-smux,mteTrigger,mteTriggerConf", QString::fromStdString(listen)});
    proc_.start();
    started_ = proc_.waitForStarted(30000) && WaitAnswering(options);
}

Snmpd::~Snmpd() { End(proc_); }

bool Snmpd::WaitAnswering(const Options& options)
{
    const std::vector<std::uint8_t> m = ProbeMessage(options.community);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(options.port);
    inet_pton(AF_INET, options.address.empty() ? "127.0.0.1" : options.address.c_str(), &to.sin_addr);
    bool ok = false;
    // Asked again each 100 ms until it answers; the bound only catches an agent that never does.
    for (int i = 0; i < 300 && !ok && proc_.state() == QProcess::Running; ++i) {
        sendto(fd, m.data(), m.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        ok = poll(&p, 1, 100) > 0;
    }
    close(fd);
    return ok;
}

std::string Tftpd::Program() { return FindTool("in.tftpd"); }

Tftpd::Tftpd(const std::string& address, const std::vector<std::string>& options)
{
    Application();
    const std::string program = Program();
    if (program.empty() || !dir_.Valid()) return;
    std::filesystem::permissions(dir_.Path(), std::filesystem::perms::all);
    QStringList args{"-L", "-u", "root"};
    for (const std::string& o : options) args << QString::fromStdString(o);
    args << "-p"
         << "-s" << QString::fromStdString(dir_.Text()) << "-a" << QString::fromStdString(address + ":69");
    proc_.setProgram(QString::fromStdString(program));
    proc_.setArguments(args);
    proc_.setProcessChannelMode(QProcess::ForwardedChannels);
    proc_.start();
    if (!proc_.waitForStarted(5000)) return;
    // Readiness, not timing: a request sent twice makes in.tftpd fork twice, and a late
    // second child truncates the file the first has written. So wait for the bind.
    started_ = SpinUntil([&] { return PortTaken(address, 69) || proc_.state() == QProcess::NotRunning; },
                         std::chrono::seconds(10)) &&
               proc_.state() == QProcess::Running;
}

Tftpd::~Tftpd() { Stop(); }

void Tftpd::Stop() { End(proc_); }

}  // namespace quorvel::testing
