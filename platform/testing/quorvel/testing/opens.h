// Opens of a file, or of the files of a folder, counted by inotify of its own:
// what a test of a cache reads to see that a second call opened nothing.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace quorvel::testing {

// The opens seen since the watch began or was last read.
class Opens {
public:
    explicit Opens(const std::filesystem::path& watched) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0) inotify_add_watch(fd_, watched.c_str(), IN_OPEN);
    }
    ~Opens()
    {
        if (fd_ >= 0) close(fd_);
    }
    Opens(const Opens&) = delete;
    Opens& operator=(const Opens&) = delete;

    bool Valid() const { return fd_ >= 0; }
    // The opens since the last call.
    int Take()
    {
        int n = 0;
        alignas(inotify_event) char buf[4096];
        for (ssize_t got; (got = read(fd_, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++n;
        return n;
    }

private:
    int fd_;
};

}  // namespace quorvel::testing
