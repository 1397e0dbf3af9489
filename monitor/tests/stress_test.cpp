// Many threads on the monitor at once: enumerations with scans, jobs on a QNT
// port and on a connected LPT3:, connections coming and going, ports deleted.
// MONITOR_STRESS_SECONDS sets the run time (default 2); a run holds some of each kind of
// work however slow the machine.
#include "fixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

using namespace quorvel::monitor;

namespace {

// A job's bytes follow from its name, so any job file can be checked alone.
std::string Payload(const std::string& name)
{
    std::string s = name + ":";
    std::size_t n = 500 + std::hash<std::string>{}(name) % 4000;
    for (std::size_t i = 0; s.size() < n; ++i) s += static_cast<char>('a' + (i * 31 + name.size()) % 26);
    return s;
}

// Where a job thread is, so a run that does not end can say which call it is stuck in.
enum Phase { kIdle, kOpening, kStarting, kWriting, kEnding, kClosing, kDone };
const char* const kPhaseNames[] = {"idle", "OpenPort", "StartDocPort", "WritePort", "EndDocPort", "ClosePort", "done"};

bool RunJob(const char* port, const std::string& name, std::atomic<int>& phase)
{
    HANDLE h = nullptr;
    phase = kOpening;
    if (!OpenPort(const_cast<char*>(port), &h)) return false;
    bool ok = false;
    phase = kStarting;
    if (StartDocPort(h, const_cast<char*>("NoPrinter"), 1, 1, nullptr)) {
        std::string data = Payload(name);
        DWORD written = 0;
        phase = kWriting;
        ok = WritePort(h, reinterpret_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()), &written);
        phase = kEnding;
        EndDocPort(h);
    }
    phase = kClosing;
    ClosePort(h);
    phase = kIdle;
    return ok;
}

// What the threads have done, and the waits on it: each round of work wakes every wait.
struct Progress {
    // At least this many of each kind make a run.
    static constexpr int kEnough = 20;
    std::mutex lock;
    std::condition_variable moved;
    int changes = 0, deletes = 0, enumerations = 0, jobRounds = 0, finished = 0;

    void Add(int& count)
    {
        std::lock_guard<std::mutex> l(lock);
        ++count;
        moved.notify_all();
    }
    void Finish() { Add(finished); }
    // Wakes every wait (to see the run stopped).
    void Wake()
    {
        std::lock_guard<std::mutex> l(lock);
        moved.notify_all();
    }
    // Until `count` grows past what it is now, or the run stops.
    void AwaitMore(const int& count, const std::atomic<bool>& stop)
    {
        std::unique_lock<std::mutex> l(lock);
        const int seen = count;
        moved.wait(l, [&] { return stop || count > seen; });
    }
    // Until the run's time is up and every kind has enough; false at the limit.
    bool AwaitRun(std::chrono::steady_clock::time_point end, std::chrono::steady_clock::time_point limit)
    {
        std::unique_lock<std::mutex> l(lock);
        return moved.wait_until(l, limit, [&] {
            return std::chrono::steady_clock::now() >= end && changes >= kEnough && deletes >= kEnough &&
                   enumerations >= kEnough && jobRounds >= kEnough;
        });
    }
    bool AwaitFinished(int threads, std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> l(lock);
        return moved.wait_for(l, limit, [&] { return finished == threads; });
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> l(lock);
        return std::to_string(changes) + " connection changes, " + std::to_string(deletes) + " deletes, " +
               std::to_string(enumerations) + " enumerations, " + std::to_string(jobRounds) + " job rounds, " +
               std::to_string(finished) + " threads finished";
    }
};

}  // namespace

using MonitorStress = MonitorRoot;

TEST_F(MonitorStress, EverythingAtOnce)
{
    const char* env = std::getenv("MONITOR_STRESS_SECONDS");
    const int seconds = env ? std::atoi(env) : 2;
    std::string key = std::string(kMonitorRegistryKey) + "\\QNT1";
    ASSERT_EQ(quorvel::registry::SetString(HKEY_LOCAL_MACHINE, key.c_str(), "ServAddr", "\\\\SRV1\\LASER"),
              ERROR_SUCCESS);
    LoadPortsFromRegistry();
    EnableScan(true);
    quorvel::net::wnet::Connect("LPT3", "\\\\SRV1\\LASER");
    ResetScanClock();
    DWORD n = 0, r = 0;
    EnumPorts(nullptr, 1, nullptr, 0, &n, &r);

    std::atomic<bool> stop{false};
    std::atomic<int> jobs{0};
    std::atomic<int> phases[4];
    for (auto& p : phases) p = kIdle;
    Progress progress;
    std::vector<std::thread> threads;
    // A connection change after each round of jobs, so jobs meet the port coming and going.
    threads.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            if (i % 2)
                quorvel::net::wnet::Connect("LPT3", "\\\\SRV1\\LASER");
            else
                quorvel::net::wnet::Disconnect("LPT3");
            ResetScanClock();
            progress.Add(progress.changes);
            progress.AwaitMore(progress.jobRounds, stop);
        }
        progress.Finish();
    });
    // The port deleted and configured again after each enumeration.
    threads.emplace_back([&] {
        while (!stop) {
            if (DeletePort(nullptr, nullptr, const_cast<char*>("QNT1"))) {
                quorvel::registry::SetString(HKEY_LOCAL_MACHINE, key.c_str(), "ServAddr", "\\\\SRV1\\LASER");
                LoadPortsFromRegistry();
            }
            progress.Add(progress.deletes);
            progress.AwaitMore(progress.enumerations, stop);
        }
        // The port ends configured, so every job still waiting for it can finish.
        quorvel::registry::SetString(HKEY_LOCAL_MACHINE, key.c_str(), "ServAddr", "\\\\SRV1\\LASER");
        LoadPortsFromRegistry();
        progress.Finish();
    });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                DWORD needed = 0, returned = 0;
                EnumPorts(nullptr, 2, nullptr, 0, &needed, &returned);
                std::vector<BYTE> buf(needed + 512);
                EnumPorts(nullptr, 2, buf.data(), static_cast<DWORD>(buf.size()), &needed, &returned);
                progress.Add(progress.enumerations);
            }
            progress.Finish();
        });
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int j = 0; !stop; ++j) {
                if (RunJob(t % 2 ? "LPT3:" : "QNT1", "T" + std::to_string(t) + "J" + std::to_string(j), phases[t]))
                    ++jobs;
                progress.Add(progress.jobRounds);
            }
            phases[t] = kDone;
            progress.Finish();
        });
    // The run lasts its seconds and holds enough of each kind of work, however slow the
    // machine; it ends at the round of work that finds both true.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const bool ran = progress.AwaitRun(end, end + std::chrono::seconds(120));
    stop = true;
    progress.Wake();
    // Every thread ends once stopped; the bound only turns a hang into a report.
    if (!ran || !progress.AwaitFinished(int(threads.size()), std::chrono::seconds(120))) {
        std::fprintf(stderr, "stress run did not end: %s\n", progress.Text().c_str());
        for (int t = 0; t < 4; ++t) std::fprintf(stderr, "job thread %d: %s\n", t, kPhaseNames[phases[t].load()]);
        if (PortEntry* e = FindPortEntry("QNT1"))
            std::fprintf(stderr, "QNT1: flags 0x%x, target \"%s\"\n", unsigned(e->flags), e->targetPath);
        std::fflush(stderr);
        std::_Exit(1);
    }
    for (auto& th : threads) th.join();

    EXPECT_GT(jobs.load(), 0);
    int checked = 0;
    for (auto& f : Jobs()) {
        std::string content = Read(f);
        auto colon = content.find(':');
        ASSERT_NE(colon, std::string::npos) << f;
        EXPECT_EQ(content, Payload(content.substr(0, colon))) << f;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}
