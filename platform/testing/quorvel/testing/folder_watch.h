// Waits on what another process does in a folder (a ready file, a result, a save under way)
// without looking again and again: an inotify watch wakes the wait at each change.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace quorvel::testing {

// The changes in one folder: entries made, written, renamed, removed or given other attributes.
// Make the watch before starting what it waits for, so that no change comes unseen.
class FolderWatch {
public:
    explicit FolderWatch(const std::filesystem::path& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Waits until done() holds, asking again after each change; false when the limit comes first.
    bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Waits for the next `count` changes, whatever they are; false when the limit comes first.
    bool WaitChanges(int count, std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    // The changes that came within `ms` (0 when none did).
    int Changes(int ms);

    int fd_ = -1;
};

// Waits until the file exists (it may already); its folder must exist. False at the limit.
bool WaitForFile(const std::filesystem::path& file, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace quorvel::testing
