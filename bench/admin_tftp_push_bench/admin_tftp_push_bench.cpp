// admin_tftp_push: the firmware push's engine, ticked as its progress dialog ticks it
// (each second), timed end to end over real sockets: a 1 MB image to in.tftpd beside
// tftp-hpa's own client putting the same file to the same server, then to 1 and to 20
// servers: psim's, or with --tftpd one in.tftpd per loopback address (so the engine is
// what is measured, not psim's one loop). Wall time, DATA blocks per second, this
// process's CPU time, and how often the image file was opened while it went out.
//   tools/netns.sh admin_tftp_push_bench (--psim PATH | --tftpd PATH) [--servers N] [--size BYTES] [--rounds R]
// Each figure is the median of R rounds (default 5): the machine may be shared.
// Runs only inside the private namespace (psim binds loopback addresses, in.tftpd port 69).

#include "quorvel/admin/model/log.h"
#include "quorvel/admin/model/tftp_address.h"
#include "quorvel/admin/model/tftp/tftp_file.h"
#include "quorvel/admin/model/tftp/tftp_socket.h"
#include "quorvel/testing/loop.h"
#include "quorvel/testing/peers.h"
#include "quorvel/testing/psim.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/ui/services.h"

#include "bench/options.h"
#include "bench/proc_stats.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::admin;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int kTickMs = 1000;  // the progress dialog's timer 1
constexpr char kPassword[] = "pw";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Image(std::size_t length)
{
    std::string b(length, '\0');
    for (std::size_t i = 0; i < length; ++i) b[i] = char((i * 31 + i / 512) & 0xFF);
    std::string h = "FW H=401";
    h.resize(128, '\0');
    b.replace(512, 128, h);
    return b;
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opens of one file, counted by inotify.
class OpenCounter {
public:
    explicit OpenCounter(const fs::path& file)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) inotify_add_watch(fd_, file.c_str(), IN_OPEN);
    }
    ~OpenCounter()
    {
        if (fd_ >= 0) close(fd_);
    }
    int Take()
    {
        int n = 0;
        alignas(inotify_event) char buf[4096];
        for (ssize_t got; fd_ >= 0 && (got = read(fd_, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++n;
        return n;
    }

private:
    int fd_ = -1;
};

// The engine, telling the loop when its last transfer has ended: a poll of the entries on a
// short timer would wake the loop a thousand times a second and count in the engine's CPU.
class WatchedSocket : public TftpSocket {
public:
    using TftpSocket::TftpSocket;
    std::function<void()> afterReceive;

protected:
    void OnReceive(int errorCode) override
    {
        TftpSocket::OnReceive(errorCode);
        if (afterReceive) afterReceive();
    }
};

struct Run {
    bool finished = false;
    double wall = 0;
    double cpu = 0;
    int blocks = 0;
    int opensDuring = 0;
};

// The engine on these servers, ticked each second as the dialog does, until every one is done.
Run Push(const TftpFile& file, const std::vector<std::string>& addresses, OpenCounter& opens)
{
    std::vector<TftpAddress> records;
    for (const std::string& a : addresses)
        records.emplace_back(a, 2, "00:80:77:00:00:01", a, "", 0x401, "", "", "", "", "", "", false, true, 1, 3);
    std::vector<const TftpAddress*> pointers;
    for (const TftpAddress& r : records) pointers.push_back(&r);
    Log log;
    opens.Take();
    const double cpu0 = bench::CpuSeconds();
    const auto t0 = Clock::now();
    WatchedSocket socket(&log, &file, kPassword, pointers);
    Run run;
    if (!socket.Start()) {
        std::fprintf(stderr, "admin_tftp_push: the engine did not start: %s\n", log.GetText().c_str());
        return run;
    }
    auto allDone = [&] {
        for (const auto& [k, e] : socket.Entries())
            if (!e->done) return false;
        return true;
    };
    // The program's own loop: socket notifications as they come, the tick each second; it ends
    // when a datagram or a tick has ended the last transfer, or after five minutes.
    QEventLoop loop;
    auto check = [&] {
        if (allDone()) loop.quit();
    };
    socket.afterReceive = check;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        socket.Tick();
        check();
    });
    ticker.start(kTickMs);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] { loop.quit(); });
    limit.start(std::chrono::minutes(5));
    if (!allDone()) loop.exec();
    run.wall = Seconds(Clock::now() - t0);
    run.cpu = bench::CpuSeconds() - cpu0;
    run.finished = allDone();
    for (const auto& [k, e] : socket.Entries())
        if (e->status != kTftpFinished) {
            run.finished = false;
            std::fprintf(stderr, "admin_tftp_push: %s ended with status %d at block %d\n", k.c_str(), e->status,
                         e->lastBlock);
        }
    run.blocks = file.GetBlockCount() * int(addresses.size());
    run.opensDuring = opens.Take();
    return run;
}

// The run of median wall time among several.
Run Median(std::vector<Run> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.wall < b.wall; });
    Run m = runs[runs.size() / 2];
    for (const Run& r : runs) {
        m.finished = m.finished && r.finished;
        m.opensDuring = std::max(m.opensDuring, r.opensDuring);
    }
    return m;
}

void Report(const char* what, const Run& r)
{
    std::printf("%-28s %s wall %.3f s, %d DATA blocks, %.0f blocks/s, CPU %.3f s, image opened %d times while sent\n",
                what, r.finished ? "finished" : "NOT FINISHED", r.wall, r.blocks, r.wall > 0 ? r.blocks / r.wall : 0,
                r.cpu, r.opensDuring);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string psim, tftpd;
    int servers = 20;
    int rounds = 5;
    long sizeOption = 1l << 20;
    if (!bench::ReadOptions(argc, argv,
                            {{"--psim", &psim},
                             {"--tftpd", &tftpd},
                             {"--servers", &servers},
                             {"--rounds", &rounds},
                             {"--size", &sizeOption}})) {
        std::fprintf(stderr,
                     "usage: admin_tftp_push_bench (--psim PATH | --tftpd PATH) [--servers N] [--size BYTES] "
                     "[--rounds R]\n");
        return 2;
    }
    rounds = std::max(1, rounds);
    if (!bench::InNamespace("admin_tftp_push")) return 2;
    const std::size_t size = sizeOption < 0 ? 0 : std::size_t(sizeOption);
    if (servers < 1 || servers > 60 || size < 640 || size > TftpFile::kMaxLength) {
        std::fprintf(stderr, "admin_tftp_push: 1..60 servers, 640 bytes up to %llu\n",
                     static_cast<unsigned long long>(TftpFile::kMaxLength));
        return 2;
    }
    if (!psim.empty()) testing::SetPsimProgram(psim);
    if (!tftpd.empty()) {
        // The servers are started by name: the given one comes first on PATH.
        const fs::path program = fs::absolute(tftpd);
        const char* path = std::getenv("PATH");
        setenv("PATH", (program.parent_path().string() + ":" + (path ? path : "")).c_str(), 1);
        if (program.filename() != "in.tftpd" || fs::path(testing::Tftpd::Program()) != program) {
            std::fprintf(stderr, "admin_tftp_push: --tftpd takes the path of an in.tftpd\n");
            return 2;
        }
    }
    testing::Application<QCoreApplication>("admin_tftp_push");
    ui::UseScript({});  // an engine's box would be answered, never waited for

    testing::TempDir dir("tftp-bench");
    const fs::path image = dir / "fw.bin";
    const std::string bytes = Image(size);
    std::ofstream(image, std::ios::binary) << bytes;
    OpenCounter opens(image);
    TftpFile file;
    int kind = 0;
    if (file.Load(image, "", 0x401, &kind) != TftpFile::kLoaded) {
        std::fprintf(stderr, "admin_tftp_push: the image does not load\n");
        return 1;
    }
    std::printf("image: %zu bytes, %d blocks; opened %d times by the one load\n", size, file.GetBlockCount(),
                opens.Take());
    int status = 0;

    // in.tftpd: the engine against tftp-hpa's client, same file, same server.
    if (testing::Tftpd::Program().empty() || geteuid() != 0) {
        std::printf("in.tftpd: skipped (%s)\n", geteuid() != 0 ? "needs root" : "not installed");
    } else {
        testing::Tftpd server("127.0.0.10", {"-c"});
        if (!server.Started()) {
            std::printf("in.tftpd: skipped (it could not run here)\n");
        } else {
            // The first request also pays for in.tftpd's start-up: timed apart; then medians of several.
            const Run first = Push(file, {"127.0.0.10"}, opens);
            Report("engine -> in.tftpd (first)", first);
            std::vector<Run> runs;
            std::vector<double> clientWalls, clientCpus;
            bool same = true;
            for (int round = 0; round < rounds; ++round) {
                fs::remove(server.Dir() / kPassword);
                runs.push_back(Push(file, {"127.0.0.10"}, opens));
                testing::SpinUntil([&] { return ReadAll(server.Dir() / kPassword) == bytes; },
                                   std::chrono::seconds(10));
                same = same && ReadAll(server.Dir() / kPassword) == bytes;
                QProcess client;
                client.setWorkingDirectory(QString::fromStdString(dir.Text()));
                const double children0 = bench::CpuSeconds(RUSAGE_CHILDREN);
                const auto t0 = Clock::now();
                client.start(QStringLiteral("tftp"), {"-m", "binary", "127.0.0.10", "-c", "put", "fw.bin", "client"});
                client.waitForFinished(300000);
                clientWalls.push_back(Seconds(Clock::now() - t0));
                clientCpus.push_back(bench::CpuSeconds(RUSAGE_CHILDREN) - children0);
            }
            const Run engine = Median(runs);
            Report("engine -> in.tftpd", engine);
            std::sort(clientWalls.begin(), clientWalls.end());
            std::sort(clientCpus.begin(), clientCpus.end());
            const double wall = clientWalls[clientWalls.size() / 2];
            const bool clientSame = ReadAll(server.Dir() / "client") == bytes;
            std::printf("%-28s %s wall %.3f s, %.0f blocks/s, CPU %.3f s\n", "tftp-hpa client -> in.tftpd",
                        clientSame ? "finished" : "DIFFERS", wall, file.GetBlockCount() / wall,
                        clientCpus[clientCpus.size() / 2]);
            const double clientCpu = clientCpus[clientCpus.size() / 2];
            const double ratio = engine.wall / wall;
            std::printf("engine / client: wall %.2f (at most 1.0)%s, CPU %.2f (at most 1.2)%s; stored file %s\n", ratio,
                        ratio <= 1.0 ? "" : " OVER", clientCpu > 0 ? engine.cpu / clientCpu : 0.0,
                        engine.cpu <= 1.2 * clientCpu ? "" : " OVER", same ? "equal" : "DIFFERS");
            // The ratios are figures to read, not checks: they follow the machine's load.
            if (!first.finished || !engine.finished || !same || !clientSame) status = 1;
        }
    }

    // One server, then many, from the one loaded image: in.tftpd peers, one per loopback address,
    // or psim's servers.
    std::vector<std::string> addresses;
    const std::string net = tftpd.empty() ? "127.0.1." : "127.0.2.";
    for (int i = 1; i <= servers; ++i) addresses.push_back(net + std::to_string(i));
    std::vector<Run> ones, manys;
    bool stored = true;
    if (!tftpd.empty() && geteuid() != 0) {
        std::printf("in.tftpd servers: skipped (needs root)\n");
        return status;
    }
    if (!tftpd.empty()) {
        std::vector<std::unique_ptr<testing::Tftpd>> peers;
        for (const std::string& a : addresses) {
            peers.push_back(std::make_unique<testing::Tftpd>(a, std::vector<std::string>{"-c"}));
            if (!peers.back()->Started()) {
                std::fprintf(stderr, "admin_tftp_push: in.tftpd did not start at %s\n", a.c_str());
                return 1;
            }
        }
        auto storedAll = [&](std::size_t count) {
            for (std::size_t i = 0; i < count; ++i)
                if (ReadAll(peers[i]->Dir() / kPassword) != bytes) return false;
            return true;
        };
        for (int round = 0; round < rounds; ++round) {
            for (const auto& p : peers) fs::remove(p->Dir() / kPassword);
            ones.push_back(Push(file, {addresses.front()}, opens));
            // in.tftpd's child may still be writing the last block when the engine has its ACK.
            stored = stored && testing::SpinUntil([&] { return storedAll(1); }, std::chrono::seconds(10));
            for (const auto& p : peers) fs::remove(p->Dir() / kPassword);
            manys.push_back(Push(file, addresses, opens));
            stored = stored && testing::SpinUntil([&] { return storedAll(peers.size()); }, std::chrono::seconds(10));
        }
    } else {
        // A psim of its own for each round: a finished transfer keeps its place a while (for a
        // lost last ACK), and psim takes 64 at most.
        const std::string profile =
            "{\"generate\": {\"count\": " + std::to_string(servers) +
            ", \"first\": \"127.0.1.1\", \"template\": {\"family\": \"ip\", \"password\": \"pw\"}}}";
        for (int round = 0; round < rounds; ++round) {
            testing::Psim sim(profile, testing::Psim::EventLog::kOff);
            if (!sim.Ready()) {
                std::fprintf(stderr, "admin_tftp_push: psim did not start: %s\n", sim.Error().c_str());
                return 1;
            }
            ones.push_back(Push(file, {addresses.front()}, opens));
            manys.push_back(Push(file, addresses, opens));
            for (const std::string& a : addresses) stored = stored && ReadAll(sim.Store() / (a + ".bin")) == bytes;
        }
    }
    const char* peer = tftpd.empty() ? "psim" : "in.tftpd";
    const Run one = Median(ones);
    Report(("engine -> 1 " + std::string(peer) + " server").c_str(), one);
    const Run many = Median(manys);
    Report(("engine -> " + std::to_string(servers) + " " + peer + " servers").c_str(), many);
    std::printf("every stored file %s; image opened %d times while sent\n", stored ? "equal" : "DIFFERS",
                one.opensDuring + many.opensDuring);
    if (!one.finished || !many.finished || !stored || one.opensDuring + many.opensDuring != 0) status = 1;
    // Engine CPU per acknowledged block: this process holds the engine and nothing else that works.
    const double perBlock = many.blocks > 0 ? many.cpu * 1e6 / many.blocks : 0.0;
    std::printf("%d servers %.2f of one; engine %.1f us a block\n", servers, one.wall > 0 ? many.wall / one.wall : 0.0,
                perBlock);
    return status;
}
