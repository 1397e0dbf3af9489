// Shared pieces of the conversation tests: an event loop, private folders and psim.
#pragma once

#include "quorvel/testing/loop.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace convtest {

// The test's application: the one already made (a widget test makes its own first), else a core one.
inline QCoreApplication& App() { return quorvel::testing::Application("admin_conv_test"); }

// Runs the event loop until done() or the real-time limit.
inline bool Pump(const std::function<bool()>& done, int limitMs = 30000, const std::function<void()>& step = {})
{
    return quorvel::testing::SpinUntil(done, std::chrono::milliseconds(limitMs), step);
}

inline std::filesystem::path TempDir(const std::string& prefix)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    const char* made = mkdtemp(tmpl.data());
    EXPECT_NE(made, nullptr);
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

inline std::string ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How often the text holds the needle (overlaps counted).
inline int Count(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// psim on a profile, in a folder of its own, with its events file and store.
class Psim {
public:
    explicit Psim(const std::string& profile)
    {
        App();
        dir_ = TempDir("conv-psim");
        std::ofstream(dir_ / "profile.json") << profile;
        std::filesystem::create_directory(dir_ / "store");
        const char* exe = std::getenv("PSIM");
        EXPECT_NE(exe, nullptr) << "PSIM names the simulator";
        if (!exe) return;
        proc_.setProgram(exe);
        proc_.setArguments({"--profile", QString::fromStdString((dir_ / "profile.json").string()), "--events",
                            QString::fromStdString((dir_ / "events.jsonl").string()), "--store",
                            QString::fromStdString((dir_ / "store").string())});
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start();
        ready_ = proc_.waitForStarted(30000);
        QByteArray out;
        while (ready_ && !out.contains("ready")) {
            if (!proc_.waitForReadyRead(60000)) {
                ready_ = false;
                break;
            }
            out += proc_.readAllStandardOutput();
        }
        EXPECT_TRUE(ready_) << "psim did not get ready";
    }
    ~Psim()
    {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.write("{\"cmd\": \"quit\"}\n");
            if (!proc_.waitForFinished(5000)) {
                proc_.kill();
                proc_.waitForFinished(2000);
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool Ready() const { return ready_; }
    const std::filesystem::path& Dir() const { return dir_; }
    std::filesystem::path Store() const { return dir_ / "store"; }
    std::string Events() const { return ReadAll(dir_ / "events.jsonl"); }
    std::vector<std::string> EventLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(Events());
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    std::vector<QJsonObject> JsonEvents() const
    {
        std::vector<QJsonObject> out;
        for (const std::string& line : EventLines()) {
            const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(line));
            if (d.isObject()) out.push_back(d.object());
        }
        return out;
    }
    // How many event lines hold the text.
    int CountLines(const std::string& needle) const
    {
        int n = 0;
        for (const std::string& line : EventLines()) n += line.find(needle) != std::string::npos;
        return n;
    }
    int Count(const std::function<bool(const QJsonObject&)>& which) const
    {
        int n = 0;
        for (const auto& e : JsonEvents()) n += which(e);
        return n;
    }

private:
    std::filesystem::path dir_;
    QProcess proc_;
    bool ready_ = false;
};

// The two ways to reach a print server: UDP port 161, or IPX socket 0x900F through
// the platform's tunnel. Device n is 127.0.0.n, or node 00007f0000nn on network 1.
struct Transport {
    const char* name;
    int family;        // 2 or 6
    const char* port;  // as the poll's log writes it

    bool Ipx() const { return family == 6; }
    std::string Address(int n) const
    {
        char buf[32];
        if (Ipx())
            std::snprintf(buf, sizeof buf, "00000001:00007f%06x", unsigned(n));
        else
            std::snprintf(buf, sizeof buf, "127.%d.%d.%d", (n >> 16) & 255, (n >> 8) & 255, n & 255);
        return buf;
    }
    // The address keys of a psim device entry.
    std::string DeviceKeys(int n) const
    {
        if (Ipx())
            return "\"family\": \"ipx\", \"ipx_network\": \"00000001\", \"ipx_node\": \"" + Address(n).substr(9) + "\"";
        return "\"family\": \"ip\", \"ip\": \"" + Address(n) + "\"";
    }
    // psim's events name the transport so.
    std::string EventTransport() const { return Ipx() ? "\"transport\":\"ipx\"" : "\"transport\":\"udp\""; }
};

inline const Transport kTransports[] = {{"udp", 2, "161"}, {"ipx", 6, "900f"}};

inline std::string TransportName(const ::testing::TestParamInfo<Transport>& info) { return info.param.name; }

}  // namespace convtest
