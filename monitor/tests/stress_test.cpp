// Many threads on the monitor at once: enumerations with scans, jobs on a QNT
// port and on a connected LPT3:, connections coming and going, ports deleted.
// MONITOR_STRESS_SECONDS sets the run time (default 2).
#include "fixture.h"

#include <atomic>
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

bool RunJob(const char* port, const std::string& name)
{
    HANDLE h = nullptr;
    if (!OpenPort(const_cast<char*>(port), &h)) return false;
    bool ok = false;
    if (StartDocPort(h, const_cast<char*>("NoPrinter"), 1, 1, nullptr)) {
        std::string data = Payload(name);
        DWORD written = 0;
        ok = WritePort(h, reinterpret_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size()), &written);
        EndDocPort(h);
    }
    ClosePort(h);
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
    });
    threads.emplace_back([&] {
        while (!stop) {
            if (DeletePort(nullptr, nullptr, const_cast<char*>("QNT1"))) {
                quorvel::registry::SetString(HKEY_LOCAL_MACHINE, key.c_str(), "ServAddr", "\\\\SRV1\\LASER");
                LoadPortsFromRegistry();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                DWORD needed = 0, returned = 0;
                EnumPorts(nullptr, 2, nullptr, 0, &needed, &returned);
                std::vector<BYTE> buf(needed + 512);
                EnumPorts(nullptr, 2, buf.data(), static_cast<DWORD>(buf.size()), &needed, &returned);
            }
        });
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int j = 0; !stop; ++j)
                if (RunJob(t % 2 ? "LPT3:" : "QNT1", "T" + std::to_string(t) + "J" + std::to_string(j))) ++jobs;
        });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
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
