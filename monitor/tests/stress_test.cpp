// Many threads on the monitor at once: enumerations with scans, jobs on a QNT
// port and on a connected LPT3:, connections coming and going, ports deleted.
// MONITOR_STRESS_SECONDS sets the run time (default 2).
#include "fixture.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

using namespace gorsel;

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
    quorvel::wnet::Connect("LPT3", "\\\\SRV1\\LASER");
    ResetScanClock();
    DWORD n = 0, r = 0;
    EnumPorts(nullptr, 1, nullptr, 0, &n, &r);

    std::atomic<bool> stop{false};
    std::atomic<int> jobs{0};
    std::atomic<int> phases[4];
    for (auto& p : phases) p = kIdle;
    std::mutex doneLock;
    std::condition_variable doneSignal;
    int finished = 0;
    auto finish = [&] {
        std::lock_guard<std::mutex> l(doneLock);
        ++finished;
        doneSignal.notify_all();
    };
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            if (i % 2)
                quorvel::wnet::Connect("LPT3", "\\\\SRV1\\LASER");
            else
                quorvel::wnet::Disconnect("LPT3");
            ResetScanClock();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        finish();
    });
    threads.emplace_back([&] {
        while (!stop) {
            if (DeletePort(nullptr, nullptr, const_cast<char*>("QNT1"))) {
                quorvel::registry::SetString(HKEY_LOCAL_MACHINE, key.c_str(), "ServAddr", "\\\\SRV1\\LASER");
                LoadPortsFromRegistry();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The port ends configured, so every job still waiting for it can finish.
        quorvel::registry::SetString(HKEY_LOCAL_MACHINE, key.c_str(), "ServAddr", "\\\\SRV1\\LASER");
        LoadPortsFromRegistry();
        finish();
    });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                DWORD needed = 0, returned = 0;
                EnumPorts(nullptr, 2, nullptr, 0, &needed, &returned);
                std::vector<BYTE> buf(needed + 512);
                EnumPorts(nullptr, 2, buf.data(), static_cast<DWORD>(buf.size()), &needed, &returned);
            }
            finish();
        });
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int j = 0; !stop; ++j)
                if (RunJob(t % 2 ? "LPT3:" : "QNT1", "T" + std::to_string(t) + "J" + std::to_string(j), phases[t]))
                    ++jobs;
            phases[t] = kDone;
            finish();
        });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    {
        // Every thread ends once stopped; the bound only turns a hang into a report.
        std::unique_lock<std::mutex> l(doneLock);
        if (!doneSignal.wait_for(l, std::chrono::seconds(120), [&] { return finished == int(threads.size()); })) {
            std::fprintf(stderr, "stress run did not end: %d of %zu threads finished\n", finished, threads.size());
            for (int t = 0; t < 4; ++t) std::fprintf(stderr, "job thread %d: %s\n", t, kPhaseNames[phases[t].load()]);
            if (PortEntry* e = FindPortEntry("QNT1"))
                std::fprintf(stderr, "QNT1: flags 0x%x, target \"%s\"\n", unsigned(e->flags), e->targetPath);
            std::fflush(stderr);
            std::_Exit(1);
        }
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
