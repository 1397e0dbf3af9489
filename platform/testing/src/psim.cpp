/*
 * Runs a psim process for each Psim object and talks to it a line at a time. Construction writes
 * the profile into the object's own folder, starts the program and waits for the line "ready";
 * after that, Control sends a command to its standard input and takes the next output line as the
 * reply. The event readers work on the log file instead of the process and read it afresh on each
 * call. Program path lookups share one locked string.
 */
#include "quorvel/testing/psim.h"

#include "quorvel/testing/loop.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace quorvel::testing {

namespace {

std::mutex& ProgramLock()
{
    // Function-local statics are built on first use, so a path can be set even from another file's
    // static initializer.
    static std::mutex m;
    return m;
}

std::string& BuiltProgram()
{
    static std::string path;
    return path;
}

// Inside a running test a failed start fails it; elsewhere (a benchmark) the caller asks Ready().
void Report(const std::string& error)
{
    if (::testing::UnitTest::GetInstance()->current_test_info()) ADD_FAILURE() << error;
}

}  // namespace

std::string PsimProgram()
{
    // The environment wins over the path set in code, and an empty PSIM counts as not set.
    if (const char* env = std::getenv("PSIM"); env && *env) return env;
    std::lock_guard<std::mutex> lock(ProgramLock());
    return BuiltProgram();
}

void SetPsimProgram(const std::string& path)
{
    std::lock_guard<std::mutex> lock(ProgramLock());
    BuiltProgram() = path;
}

Psim::Psim(const std::string& profile, EventLog log) { Start(QByteArray::fromStdString(profile), log); }

Psim::Psim(QJsonObject profile, const std::function<void(QJsonObject&)>& patch)
{
    // Calling an empty std::function throws, hence the test; the patch edits this constructor's
    // own copy of the profile.
    if (patch) patch(profile);
    Start(QJsonDocument(profile).toJson());
}

Psim::~Psim() { Stop(); }

void Psim::Start(const QByteArray& profile, EventLog log)
{
    Application();
    const std::string program = PsimProgram();
    if (!dir_.Valid()) {
        error_ = "psim has no folder";
    } else if (program.empty()) {
        error_ = "no psim: build the test with quorvel_test(... PSIM), or name it in PSIM";
    } else {
        // The unnamed stream closes at the end of this statement, so the profile is complete on
        // disk before the process starts.
        std::ofstream(ProfileFile(), std::ios::binary) << profile.toStdString();
        std::filesystem::create_directory(Store());
        proc_.setProgram(QString::fromStdString(program));
        QStringList args{"--profile", QString::fromStdString(ProfileFile().string()), "--store",
                         QString::fromStdString(Store().string())};
        if (log == EventLog::kOn) args << "--events" << QString::fromStdString(EventsFile().string());
        proc_.setArguments(args);
        // Standard error passes through to the test's own, which leaves standard output to the
        // line protocol alone.
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start();
        if (!proc_.waitForStarted(30000)) {
            error_ = "psim did not start: " + proc_.errorString().toStdString();
        } else {
            const std::string line = ReadLine(60000);
            ready_ = line == "ready";
            if (!ready_)
                error_ = proc_.state() == QProcess::NotRunning
                             ? "psim ended before it was ready (exit " + std::to_string(proc_.exitCode()) + ")"
                             : "psim did not get ready: \"" + line + "\"";
        }
    }
    if (!ready_) Report(error_);
}

// Returns the next output line without its newline. Bytes past it stay in pending_ for the next
// call: "ready\nab" gives "ready" now and keeps "ab". At the time-out or the end of the process,
// whatever partial text there is comes back and pending_ is emptied.
std::string Psim::ReadLine(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pending_ += proc_.readAllStandardOutput();
        const qsizetype at = pending_.indexOf('\n');
        if (at >= 0) {
            std::string line = pending_.left(at).toStdString();
            pending_.remove(0, at + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Tested after the read above, so a line written just before the process ended is still
        // returned.
        if (left.count() <= 0 || proc_.state() == QProcess::NotRunning) break;
        // Waits at most a second at a time, then looks again at the output, the deadline and the
        // process state.
        proc_.waitForReadyRead(static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
    std::string partial = pending_.toStdString();
    pending_.clear();
    return partial;
}

// Failures come back as text in the same string as replies, so a caller has to compare the
// content.
std::string Psim::Control(const std::string& line, int timeoutMs)
{
    if (proc_.state() != QProcess::Running) return "psim is not running";
    const std::string l = line + "\n";
    if (proc_.write(l.data(), static_cast<qint64>(l.size())) != static_cast<qint64>(l.size())) return "write failed";
    proc_.waitForBytesWritten(timeoutMs);
    return ReadLine(timeoutMs);
}

// Does nothing once the process has ended, so an explicit call followed by the destructor is fine.
void Psim::Stop()
{
    if (proc_.state() == QProcess::NotRunning) return;
    proc_.write("{\"cmd\": \"quit\"}\n");
    if (!proc_.waitForFinished(5000)) {
        // Gone for certain before the next test binds its addresses: a killed process
        // always ends, however loaded the machine.
        proc_.kill();
        proc_.waitForFinished(-1);
    }
}

// A missing log reads as an empty string, the same as a log with no events.
std::string Psim::Events() const
{
    std::ifstream in(EventsFile(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Psim::EventLines() const
{
    std::vector<std::string> lines;
    std::istringstream in(Events());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Lines that don't parse as a JSON object are left out, so an index here need not match one in
// EventLines.
std::vector<QJsonObject> Psim::JsonEvents() const
{
    std::vector<QJsonObject> out;
    for (const std::string& line : EventLines()) {
        const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        if (d.isObject()) out.push_back(d.object());
    }
    return out;
}

int Psim::CountLines(const std::string& needle) const
{
    int n = 0;
    // Adds 0 or 1 for a line, however often the needle occurs in it.
    for (const std::string& line : EventLines()) n += line.find(needle) != std::string::npos;
    return n;
}

int Psim::Count(const std::function<bool(const QJsonObject&)>& which) const
{
    int n = 0;
    for (const auto& e : JsonEvents()) n += which(e);
    return n;
}

// A file that can't be opened, or whose content isn't a JSON object, gives an empty object.
QJsonObject Psim::ReadProfile(const std::filesystem::path& file)
{
    QFile f(QString::fromStdString(file.string()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

}  // namespace quorvel::testing
