// A capture of the loopback interface by dumpcap, for tests that let tshark's dissectors
// read what went over the wire. Run it only inside the test namespace.
#pragma once

#include <QProcess>

#include <chrono>
#include <cstdint>

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::testing {

// One capture, stopped and read back by the test.
class LoopbackCapture {
public:
    // Starts dumpcap on lo with the capture filter (BPF), writing pcap. Live() says whether it runs.
    LoopbackCapture(std::filesystem::path pcap, const std::string& filter);
    ~LoopbackCapture();
    LoopbackCapture(const LoopbackCapture&) = delete;
    LoopbackCapture& operator=(const LoopbackCapture&) = delete;

    // Whether dumpcap and tshark are installed.
    static bool Available();
    // Waits until the capture is writing (a probe of ours is in the file); false with why not.
    bool Live(std::string& why);
    // Ends the capture once everything sent so far is in the file.
    void Stop();
    // tshark's fields (-T fields) of the packets the display filter keeps, one vector a packet.
    std::vector<std::vector<std::string>> Fields(const std::string& displayFilter,
                                                 const std::vector<std::string>& fields,
                                                 const std::vector<std::string>& extra = {}) const;
    const std::filesystem::path& File() const { return pcap_; }

private:
    std::uintmax_t Size() const;
    void Probe() const;
    // Probes until the file grows (the capture wrote a block); false when `end` comes first.
    bool ProbeUntilGrown(std::chrono::steady_clock::time_point end) const;

    std::filesystem::path pcap_, said_;
    QProcess dumpcap_;
    bool stopped_ = false;
};

}  // namespace quorvel::testing
