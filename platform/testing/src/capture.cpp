/*
 * Runs dumpcap on the loopback interface into a file, then reads that file back through tshark as
 * rows of text. The constructor only starts dumpcap; Live waits until packets are seen to reach
 * the file, so traffic sent before it returns true may be missed. Stop flushes and ends the
 * capture, and Fields belongs after it. Live and Stop both rely on small UDP probes that make the
 * file grow; these probes are recorded too, so a display filter must leave them out where they
 * would count.
 */
#include "quorvel/testing/capture.h"

#include "quorvel/testing/tool.h"
#include "quorvel/testing/folder_watch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quorvel::testing {

namespace {

// Probes go to a loopback address and port nobody serves, so they disturb no peer.
constexpr const char* kProbeHost = "127.0.0.254";
constexpr int kProbePort = 9;
// Live spends this once across both of its waits; Stop starts it afresh.
constexpr auto kWait = std::chrono::seconds(10);
// A probe sent before the capture was live is lost: one goes out again when the file has
// not grown this long after the last.
constexpr auto kProbeGap = std::chrono::milliseconds(20);

// A file that cannot be opened reads as empty, so Live can poll the error file before it exists.
std::string Slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

bool LoopbackCapture::Available() { return !FindTool("dumpcap").empty() && !FindTool("tshark").empty(); }

LoopbackCapture::LoopbackCapture(std::filesystem::path pcap, const std::string& filter)
    : pcap_(std::move(pcap)), said_(pcap_.string() + ".err")
{
    dumpcap_.setStandardErrorFile(QString::fromStdString(said_.string()));
    // Or-ed with the caller's filter, so probes are captured whatever that filter is. The brackets
    // around both keep an "or" inside the caller's filter from mixing with the probe's "and".
    const std::string probe = "udp dst port " + std::to_string(kProbePort) + " and dst host " + kProbeHost;
    // Returns before dumpcap is up; a failed start shows in Live, where the state is NotRunning.
    dumpcap_.start(QString::fromStdString(FindTool("dumpcap")),
                   {"-q", "-i", "lo", "-f", QString::fromStdString("(" + filter + ") or (" + probe + ")"), "-w",
                    QString::fromStdString(pcap_.string())});
}

LoopbackCapture::~LoopbackCapture()
{
    // Without Stop there is no flush, so the last packets may never reach the file.
    if (!stopped_) {
        dumpcap_.kill();
        dumpcap_.waitForFinished(2000);
    }
}

// Zero while the file does not exist, so its first bytes count as growth.
std::uintmax_t LoopbackCapture::Size() const
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(pcap_, ec);
    return ec ? 0 : n;
}

void LoopbackCapture::Probe() const
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Errors are dropped here and at sendto: ProbeUntilGrown simply sends another probe.
    if (fd < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kProbePort);
    inet_pton(AF_INET, kProbeHost, &to.sin_addr);
    const char zero = 0;
    sendto(fd, &zero, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    close(fd);
}

bool LoopbackCapture::ProbeUntilGrown(std::chrono::steady_clock::time_point end) const
{
    // Watching starts before the size is read, so growth after that reading leaves an event to
    // wake on.
    FolderWatch watch(pcap_.parent_path());
    const std::uintmax_t start = Size();
    while (Size() == start && std::chrono::steady_clock::now() < end) {
        Probe();
        watch.WaitUntil([&] { return Size() != start; }, kProbeGap);
    }
    return Size() != start;
}

bool LoopbackCapture::Live(std::string& why)
{
    const auto end = std::chrono::steady_clock::now() + kWait;
    // The wait doubles as a 20 ms pause that ends early if dumpcap exits, so a refused capture
    // fails at once and not after ten seconds.
    while (Slurp(said_).find("Capturing on") == std::string::npos && std::chrono::steady_clock::now() < end &&
           dumpcap_.state() != QProcess::NotRunning)
        dumpcap_.waitForFinished(20);
    if (Slurp(said_).find("Capturing on") == std::string::npos) {
        why = "dumpcap cannot capture here: " + Slurp(said_);
        return false;
    }
    if (!ProbeUntilGrown(end)) {
        why = "dumpcap wrote nothing";
        return false;
    }
    return true;
}

void LoopbackCapture::Stop()
{
    if (stopped_) return;
    // dumpcap writes in blocks: probes until one more is out, then everything before it is.
    ProbeUntilGrown(std::chrono::steady_clock::now() + kWait);
    // A polite end first, so dumpcap can close its file properly; the kill is for one that has not
    // ended in five seconds.
    dumpcap_.terminate();
    if (!dumpcap_.waitForFinished(5000)) dumpcap_.kill();
    dumpcap_.waitForFinished(2000);
    stopped_ = true;
}

std::vector<std::vector<std::string>> LoopbackCapture::Fields(const std::string& displayFilter,
                                                              const std::vector<std::string>& fields,
                                                              const std::vector<std::string>& extra) const
{
    std::vector<std::string> args{"-r", pcap_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // A field with several values in one packet stays one cell, joined by commas: "10|1,2" becomes
    // "10" and "1,2".
    args.insert(args.end(), {"-Y", displayFilter, "-T", "fields", "-E", "separator=|", "-E", "aggregator=,"});
    for (const std::string& f : fields) args.insert(args.end(), {"-e", f});
    const ToolRun run = RunTool(FindTool("tshark"), args);
    std::vector<std::vector<std::string>> packets;
    // A failed tshark run looks the same as a filter that matched nothing.
    if (!run.finished || run.exitCode != 0) return packets;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
        std::vector<std::string> cells;
        std::size_t at = 0;
        // Empty cells are kept so that columns stay lined up with fields: "a||c" gives "a", "" and
        // "c".
        for (;;) {
            const std::size_t bar = line.find('|', at);
            cells.push_back(line.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos) break;
            at = bar + 1;
        }
        packets.push_back(std::move(cells));
    }
    return packets;
}

}  // namespace quorvel::testing
