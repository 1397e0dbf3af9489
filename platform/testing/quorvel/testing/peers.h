// Real peers the tests talk to on loopback, inside the test namespace: net-snmp's agent
// and tftp-hpa's server, each with a folder of its own and started with an argument list.
#pragma once

#include "quorvel/testing/tempdir.h"

#include <QProcess>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::testing {

// snmpd on this configuration text, listening on address:port (an empty address: every
// local address). Started once it answers a GET of sysObjectID.0 with the community.
class Snmpd {
public:
    struct Options {
        std::string address;  // empty: every address, asked on 127.0.0.1
        std::uint16_t port = 161;
        std::string community = "fernwork";  // the probe's
    };
    explicit Snmpd(const std::string& config) : Snmpd(config, Options{}) {}
    Snmpd(const std::string& config, const Options& options);
    ~Snmpd();
    Snmpd(const Snmpd&) = delete;
    Snmpd& operator=(const Snmpd&) = delete;

    // The agent's path, or empty when net-snmp's agent is not installed.
    static std::string Program();
    bool Started() const { return started_ && proc_.state() == QProcess::Running; }
    const std::filesystem::path& Dir() const { return dir_.Path(); }

private:
    bool WaitAnswering(const Options& options);

    TempDir dir_{"snmpd"};
    QProcess proc_;
    bool started_ = false;
};

// in.tftpd serving a folder of its own on address:69. It calls initgroups, which only a
// real root can do; Ended() then tells a server that could not run from one that hangs.
class Tftpd {
public:
    // options: in.tftpd's own ("-c" lets a write create the file).
    Tftpd(const std::string& address, const std::vector<std::string>& options = {});
    ~Tftpd();
    Tftpd(const Tftpd&) = delete;
    Tftpd& operator=(const Tftpd&) = delete;

    // The server's path, or empty when tftp-hpa's server is not installed.
    static std::string Program();
    // Its port is bound.
    bool Started() const { return started_; }
    bool Ended() const { return proc_.state() == QProcess::NotRunning; }
    int ExitCode() const { return proc_.exitCode(); }
    // The folder it serves (written by anyone, as in.tftpd's users need).
    const std::filesystem::path& Dir() const { return dir_.Path(); }
    void Stop();

private:
    TempDir dir_{"tftpd"};
    QProcess proc_;
    bool started_ = false;
};

}  // namespace quorvel::testing
