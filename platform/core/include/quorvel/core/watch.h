// Change stamps of folders, for caches of files that other processes (or this
// one, by any means) may change at any time. One inotify instance per process
// watches every folder asked about; a stamp is taken by one non-blocking read
// of it, so a cache hit costs that read instead of an open and a parse.
//
// A change is any entry of the folder made, removed, renamed, written or its
// attributes changed, or the folder itself removed or moved. The kernel queues
// the event before the writer's call returns, so a write that has finished is
// always seen by the next stamp, whichever process made it.
#pragma once

#include "quorvel/core/types.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <vector>

namespace quorvel::watch {

// A number that differs from every earlier answer for these folders once any
// of them has changed; 0 when one cannot be watched (missing, or the system
// has no inotify instance or watch left), and the caller then reads the file
// itself. Safe from any thread; a forked child starts over.
QUORVEL_EXPORT std::uint64_t Stamp(std::initializer_list<const std::filesystem::path*> folders);
inline std::uint64_t Stamp(const std::filesystem::path& folder) { return Stamp({&folder}); }

// The same answer for a fixed set of folders, whose watches are looked up once
// (and again only after one of them ended), so a stamp costs the one read.
// One object is used by one thread at a time.
class QUORVEL_EXPORT Folders {
public:
    explicit Folders(std::vector<std::filesystem::path> folders);
    // The stamp of the set, as the free function answers it.
    std::uint64_t Stamp();

private:
    std::vector<std::filesystem::path> folders_;
    std::vector<const std::uint64_t*> at_;
    std::uint64_t generation_ = 0;
};

}  // namespace quorvel::watch
