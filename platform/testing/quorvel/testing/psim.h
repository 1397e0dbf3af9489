// psim, the simulator, as a test's peer: its profile in a folder of its own, its control
// channel (one line in on stdin, one answer out on stdout), its event log and its store.
#pragma once

#include "quorvel/testing/tempdir.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::testing {

// The simulator's program: PSIM from the environment, else the one the test binary was
// built with (quorvel_test(... PSIM)), so the binary also runs by itself.
std::string PsimProgram();
void SetPsimProgram(const std::string& path);

#ifdef QUORVEL_PSIM
namespace {
// A test binary built with psim's path takes it as the program before its main runs.
[[maybe_unused]] const bool kPsimProgramSet = (SetPsimProgram(QUORVEL_PSIM), true);
}  // namespace
#endif

// One running psim, ended with the test.
class Psim {
public:
    // Off for timings, where writing each event would slow psim's answers.
    enum class EventLog { kOn, kOff };

    // psim on a profile given as JSON text. A failed start is a failure of the running test.
    explicit Psim(const std::string& profile, EventLog log = EventLog::kOn);
    // psim on a profile object, first changed by patch (a test's change to a shipped profile).
    explicit Psim(QJsonObject profile, const std::function<void(QJsonObject&)>& patch = {});
    ~Psim();
    Psim(const Psim&) = delete;
    Psim& operator=(const Psim&) = delete;

    bool Ready() const { return ready_; }
    // Why it is not ready.
    const std::string& Error() const { return error_; }
    const std::filesystem::path& Dir() const { return dir_.Path(); }
    std::filesystem::path ProfileFile() const { return dir_ / "profile.json"; }
    std::filesystem::path EventsFile() const { return dir_ / "events.jsonl"; }
    // Where psim writes the files it receives over TFTP.
    std::filesystem::path Store() const { return dir_ / "store"; }

    // One control line (fault switches, new object values); psim's answer, "ok" or "error: ...".
    std::string Control(const std::string& line, int timeoutMs = 30000);
    // Ends psim (quit on its control channel; killed if it does not go).
    void Stop();

    // The event log: its text, its lines, the lines that are JSON objects.
    std::string Events() const;
    std::vector<std::string> EventLines() const;
    std::vector<QJsonObject> JsonEvents() const;
    // How many event lines hold the text; how many events pass the test.
    int CountLines(const std::string& needle) const;
    int Count(const std::function<bool(const QJsonObject&)>& which) const;

    // A JSON object from a file (a shipped profile); empty when the file is not one.
    static QJsonObject ReadProfile(const std::filesystem::path& file);

private:
    void Start(const QByteArray& profile, EventLog log = EventLog::kOn);
    std::string ReadLine(int timeoutMs);

    TempDir dir_{"psim"};
    QProcess proc_;
    QByteArray pending_;
    bool ready_ = false;
    std::string error_;
};

}  // namespace quorvel::testing
