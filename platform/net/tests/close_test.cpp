// A close from another thread wakes every wait in the handle: thousands of rounds of a
// worker entering a blocking call with no time-out while the main thread closes the
// handle after a random spin, so the close lands anywhere on the worker's way in.
#include "netutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace quorvel::net;
using nettest::Ip;
using nettest::Ipx;

namespace {

// Where the look at the worker cannot tell (no /proc), how long it may take to come
// back: the bound only catches a worker that nothing will ever wake.
constexpr auto kReturnBound = std::chrono::seconds(20);

// One round's handles: the one the worker waits in, what makes it ready (to free a
// worker the close left blocked), and what else the round opened.
struct Round {
    SOCKET waited = INVALID_SOCKET;
    std::function<void()> kick;
    std::vector<SOCKET> others;
};

// A blocking call with no time-out on the handle; what a kind of wait needs.
struct WaitKind {
    const char* name;
    int rounds;
    std::function<bool(Round&)> open;
    std::function<void(SOCKET)> wait;
};

void PrintTo(const WaitKind& kind, std::ostream* os) { *os << kind.name; }

void NoTimeOut(SOCKET s)
{
    DWORD none = 0;
    SetSockOpt(s, WS_SOL_SOCKET, WS_SO_RCVTIMEO, &none, sizeof none);
    SetSockOpt(s, WS_SOL_SOCKET, WS_SO_SNDTIMEO, &none, sizeof none);
}

bool OpenUdp(Round& r)
{
    r.waited = OpenSocket(WS_AF_INET, WS_SOCK_DGRAM, 0);
    SOCKADDR at = Ip("127.0.0.1", 0);
    if (r.waited == INVALID_SOCKET || Bind(r.waited, &at, sizeof at) != 0) return false;
    NoTimeOut(r.waited);
    SOCKADDR bound{};
    int len = sizeof bound;
    if (GetSockName(r.waited, &bound, &len) != 0) return false;
    r.kick = [bound] {
        SOCKET tx = OpenSocket(WS_AF_INET, WS_SOCK_DGRAM, 0);
        SendTo(tx, "x", 1, 0, &bound, sizeof bound);
        CloseSocket(tx);
    };
    return true;
}

// A connected SPX pair: the worker waits for a packet on the accepted end.
bool OpenSpx(Round& r)
{
    SOCKET l = OpenSocket(WS_AF_IPX, WS_SOCK_STREAM, NSPROTO_SPX);
    r.others.push_back(l);
    SOCKADDR at = Ipx("00000001:00007f000005", 0);
    if (l == INVALID_SOCKET || Bind(l, &at, sizeof(SOCKADDR_IPX)) != 0 || Listen(l, 1) != 0) return false;
    SOCKADDR bound{};
    int len = sizeof bound;
    if (GetSockName(l, &bound, &len) != 0) return false;
    SOCKET c = OpenSocket(WS_AF_IPX, WS_SOCK_STREAM, NSPROTO_SPX);
    r.others.push_back(c);
    if (c == INVALID_SOCKET || Connect(c, &bound, sizeof(SOCKADDR_IPX)) != 0) return false;
    r.waited = Accept(l, nullptr, nullptr);
    if (r.waited == INVALID_SOCKET) return false;
    NoTimeOut(r.waited);
    r.kick = [c] { Send(c, "x", 1, 0); };
    return true;
}

// A listening TCP socket: the worker waits for a connection.
bool OpenListener(Round& r)
{
    r.waited = OpenSocket(WS_AF_INET, WS_SOCK_STREAM, 0);
    SOCKADDR at = Ip("127.0.0.1", 0);
    if (r.waited == INVALID_SOCKET || Bind(r.waited, &at, sizeof at) != 0 || Listen(r.waited, 4) != 0) return false;
    SOCKADDR bound{};
    int len = sizeof bound;
    if (GetSockName(r.waited, &bound, &len) != 0) return false;
    r.kick = [&r, bound] {
        SOCKET c = OpenSocket(WS_AF_INET, WS_SOCK_STREAM, 0);
        Connect(c, &bound, sizeof bound);
        r.others.push_back(c);
    };
    return true;
}

void RecvOne(SOCKET s)
{
    char b[8];
    Recv(s, b, sizeof b, 0);
}

const WaitKind kKinds[] = {
    {"UDP Recv", 20000, OpenUdp, RecvOne},
    {"UDP WaitReadable", 20000, OpenUdp, [](SOCKET s) { WaitReadable(s, -1); }},
    {"SPX Recv", 5000, OpenSpx, RecvOne},
    {"TCP Accept", 5000, OpenListener, [](SOCKET s) { Accept(s, nullptr, nullptr); }},
};

// A small file of /proc whole; empty when it cannot be read (the thread has ended).
std::string ReadAll(const std::string& path)
{
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char b[512];
    for (ssize_t n; (n = ::read(fd, b, sizeof b)) > 0;) out.append(b, std::size_t(n));
    ::close(fd);
    return out;
}

// Whether the thread sleeps in poll: a worker the close woke is runnable or gone, never
// asleep in the wait, so this tells one left blocked without waiting for a time.
bool AsleepInPoll(pid_t tid)
{
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    const std::string stat = ReadAll(task + "/stat");
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] != 'S') return false;
    const std::string call = ReadAll(task + "/syscall");
    if (call.empty() || call[0] < '0' || call[0] > '9') return false;  // "running", or no call
    const long number = std::strtol(call.c_str(), nullptr, 10);
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

// The thread that waits, one for every round of a kind: a thread started and joined each
// round would cost more than the round (the sanitizers make both dear) and test no more, as
// the close races the worker's way from `entered` into the wait, not its start.
class Worker {
public:
    explicit Worker(std::function<void(SOCKET)> wait) : wait_(std::move(wait)), thread_([this] { Loop(); })
    {
        tid_.wait(0);
    }
    ~Worker()
    {
        stop_ = true;
        ++round_;
        round_.notify_one();
        thread_.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    pid_t Tid() const { return tid_; }

    // Starts a wait in the handle and spins until the worker is on its way into it: tightly
    // at first, so the close can land anywhere on that short way, then yielding, for a
    // busy machine where the worker has no core yet.
    void Begin(SOCKET s)
    {
        waited_ = s;
        entered_ = false;
        returned_ = false;
        ++round_;
        round_.notify_one();
        for (int i = 0; !entered_; ++i)
            if (i > 20000) std::this_thread::yield();
    }
    bool Returned() const { return returned_; }
    // Until the wait has returned (after the close, or the kick that frees it).
    void AwaitReturn() const { returned_.wait(false); }

private:
    void Loop()
    {
        tid_ = gettid();
        tid_.notify_one();
        for (unsigned seen = 0;;) {
            round_.wait(seen);
            seen = round_;
            if (stop_) return;
            entered_ = true;
            wait_(waited_);
            returned_ = true;
            returned_.notify_one();
        }
    }

    std::function<void(SOCKET)> wait_;
    std::atomic<pid_t> tid_{0};
    std::atomic<unsigned> round_{0};
    std::atomic<bool> stop_{false}, entered_{false}, returned_{false};
    SOCKET waited_ = INVALID_SOCKET;  // written before round_ moves, read after
    std::thread thread_;
};

class CloseWakes : public ::testing::TestWithParam<WaitKind> {};

TEST_P(CloseWakes, EveryWaiterReturns)
{
    const WaitKind& kind = GetParam();
    std::mt19937 random(20240);
    std::uniform_int_distribution<int> spin(0, 3000);
    Worker worker(kind.wait);
    for (int round = 0; round < kind.rounds; ++round) {
        Round r;
        ASSERT_TRUE(kind.open(r)) << kind.name << ": round " << round << ": " << WSAGetLastError();
        worker.Begin(r.waited);
        for (int i = spin(random); i > 0; --i) std::atomic_signal_fence(std::memory_order_seq_cst);
        // Nothing arrives on the waited socket, so only the close may end the wait.
        const bool early = worker.Returned();
        CloseSocket(r.waited);
        const auto bound = std::chrono::steady_clock::now() + kReturnBound;
        bool blocked = false;
        while (!worker.Returned() && !blocked) {
            blocked = AsleepInPoll(worker.Tid()) || std::chrono::steady_clock::now() > bound;
            std::this_thread::yield();
        }
        if (blocked) r.kick();  // frees the worker, so the test can end
        worker.AwaitReturn();
        for (SOCKET s : r.others) CloseSocket(s);
        ASSERT_FALSE(early) << kind.name << ": round " << round << " returned before the close";
        ASSERT_FALSE(blocked) << kind.name << ": round " << round << " left its worker blocked after the close";
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, CloseWakes, ::testing::ValuesIn(kKinds), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (c == ' ') c = '_';
    return n;
});

}  // namespace
