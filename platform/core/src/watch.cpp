#include "quorvel/core/watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unordered_map>

namespace quorvel::watch {
namespace {

constexpr std::uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                  IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr int kNotYet = -2;
constexpr int kUnavailable = -1;

struct State {
    std::mutex m;
    int fd = kNotYet;
    std::uint64_t clock = 0;                         // counts events; never goes back, so no stamp is given twice
    std::uint64_t generation = 1;                    // moves on whenever a watch ends: resolved sets look again
    std::unordered_map<std::string, int> byPath;     // a path's watch, while it lasts
    std::unordered_map<int, std::uint64_t> changed;  // a live watch: the clock at its last change

    void Reset()
    {
        if (fd >= 0) ::close(fd);
        fd = kNotYet;
        byPath.clear();
        changed.clear();
        ++generation;
    }
};

// Never destroyed: caches may ask while the process exits.
State& TheState()
{
    static State* s = [] {
        auto* state = new State;
        // The child of a fork would share the parent's event queue: it starts over.
        pthread_atfork([] { TheState().m.lock(); }, [] { TheState().m.unlock(); },
                       [] {
                           State& st = TheState();
                           st.Reset();
                           st.m.unlock();
                       });
        return state;
    }();
    return *s;
}

// Takes every queued event: each marks its folder changed.
void Drain(State& s)
{
    constexpr std::size_t kLargest = sizeof(inotify_event) + NAME_MAX + 1;
    alignas(inotify_event) char buf[16 * kLargest];
    for (;;) {
        ssize_t n = ::read(s.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // EAGAIN: nothing more
        for (char* p = buf; p < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + e->len;
            ++s.clock;
            if (e->mask & IN_Q_OVERFLOW) {
                for (auto& [wd, at] : s.changed) at = s.clock;
                continue;
            }
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                // The path no longer names the folder watched: it is watched anew when asked.
                if (e->mask & IN_MOVE_SELF) ::inotify_rm_watch(s.fd, e->wd);
                if (s.changed.erase(e->wd)) ++s.generation;
                continue;
            }
            if (auto it = s.changed.find(e->wd); it != s.changed.end()) it->second = s.clock;
        }
        // Room was left for the largest event: the queue was empty.
        if (std::size_t(n) + kLargest <= sizeof buf) return;
    }
}

// The clock at the folder's last change, watched from now on; null when it cannot be.
const std::uint64_t* Watched(State& s, const std::filesystem::path& folder)
{
    const std::string& key = folder.native();
    if (auto it = s.byPath.find(key); it != s.byPath.end())
        if (auto w = s.changed.find(it->second); w != s.changed.end()) return &w->second;
    int wd = ::inotify_add_watch(s.fd, key.c_str(), kEvents);
    if (wd < 0) return nullptr;
    s.byPath[key] = wd;
    // Another path to a folder already watched gets the same watch.
    return &s.changed.try_emplace(wd, ++s.clock).first->second;
}

// The queue open and drained; false when there is none to be had.
bool Ready(State& s)
{
    if (s.fd == kNotYet) {
        s.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (s.fd < 0) s.fd = kUnavailable;
    }
    if (s.fd < 0) return false;
    Drain(s);
    return true;
}

}  // namespace

std::uint64_t Stamp(std::initializer_list<const std::filesystem::path*> folders)
{
    State& s = TheState();
    std::lock_guard g(s.m);
    if (!Ready(s)) return 0;
    std::uint64_t stamp = 0;
    for (const std::filesystem::path* folder : folders) {
        const std::uint64_t* at = Watched(s, *folder);
        if (!at) return 0;
        if (*at > stamp) stamp = *at;
    }
    return stamp;
}

Folders::Folders(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {}

std::uint64_t Folders::Stamp()
{
    State& s = TheState();
    std::lock_guard g(s.m);
    if (!Ready(s)) return 0;
    // The clocks stay where they are in the map until their watch ends.
    if (generation_ != s.generation) {
        at_.clear();
        for (const std::filesystem::path& folder : folders_) {
            const std::uint64_t* at = Watched(s, folder);
            if (!at) {
                at_.clear();
                return 0;
            }
            at_.push_back(at);
        }
        generation_ = s.generation;
    }
    std::uint64_t stamp = 0;
    for (const std::uint64_t* at : at_)
        if (*at > stamp) stamp = *at;
    return stamp;
}

}  // namespace quorvel::watch
