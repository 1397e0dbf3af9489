/*
 * Lets a test sleep until something changes in a folder, using inotify. Changes waits for one
 * batch of events and counts them; WaitUntil tests its condition again after each batch, and
 * WaitChanges adds the counts up. When no watch could be made, Changes takes a short sleep and
 * reports one change, so the condition is polled instead. Folders below the watched one are not
 * covered.
 */
#include "quorvel/testing/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace quorvel::testing {

namespace {

constexpr std::uint32_t kChanges =
    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_ATTRIB;
// Without a watch (the system has no inotify instance left) a wait looks again this often:
// slower, never wrong.
constexpr int kUnwatchedLookMs = 5;

int Remaining(std::chrono::steady_clock::time_point end)
{
    // Rounds down, so less than a millisecond left counts as time up.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

}  // namespace

FolderWatch::FolderWatch(const std::filesystem::path& folder)
{
    // Non-blocking, so the read loop in Changes ends once the queue is empty.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), kChanges) < 0) {
        std::fprintf(stderr, "cannot watch %s: %s\n", folder.c_str(), std::strerror(errno));
        close(fd_);
        fd_ = -1;
    }
}

FolderWatch::~FolderWatch()
{
    if (fd_ >= 0) close(fd_);
}

int FolderWatch::Changes(int ms)
{
    if (fd_ < 0) {
        poll(nullptr, 0, ms < kUnwatchedLookMs ? ms : kUnwatchedLookMs);
        return 1;
    }
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return 0;
    int events = 0;
    // Room for 16 events with the longest names, aligned because events are read in place.
    alignas(inotify_event) char buf[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            // Events vary in size: each header is followed by len bytes of name.
            at += ssize_t(sizeof(inotify_event) + e->len);
            ++events;
        }
    }
    return events;
}

bool FolderWatch::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const int left = Remaining(end);
        // The condition gets one last look at the deadline, so a change in the final moment still
        // counts.
        if (left == 0 || Changes(left) == 0) return done();
    }
    return true;
}

// Counts events, not files: one new file written and closed can give a create, a modify and a
// close.
bool FolderWatch::WaitChanges(int count, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (int seen = 0; seen < count;) {
        const int left = Remaining(end);
        if (left == 0) return false;
        seen += Changes(left);
    }
    return true;
}

bool WaitForFile(const std::filesystem::path& file, std::chrono::milliseconds limit)
{
    // The watch comes before the first look, so a file made between the two is not missed.
    FolderWatch watch(file.parent_path());
    return watch.WaitUntil(
        [&] {
            std::error_code ec;
            return std::filesystem::exists(file, ec);
        },
        limit);
}

}  // namespace quorvel::testing
