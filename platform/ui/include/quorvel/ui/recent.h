// The framework's recent-file list: a few paths, newest first, kept in the
// application profile under "Recent File List" as File1, File2, ...; menu
// items 57616 and up open them.
#pragma once

#include "quorvel/ui/app_profile.h"

#include <string>
#include <vector>

namespace quorvel::ui {

// The list of one program's profile, of `size` entries at most.
class QUORVEL_EXPORT RecentFileList {
public:
    // The profile's section, and the menu command of the newest entry.
    static constexpr const char* kSection = "Recent File List";
    static constexpr int kFirstCommand = 57616;

    RecentFileList(AppProfile profile, int size) : m_profile(std::move(profile)), m_size(size) {}

    // The entries from and into the profile.
    void Load();
    void Save() const;
    // Puts the path first; one already there moves up, the oldest drops out.
    void Add(const std::string& path);
    void Remove(int index);
    int Size() const { return m_size; }
    const std::vector<std::string>& Entries() const { return m_entries; }
    // The menu text of an entry: "&1 " and the file's name.
    std::string MenuText(int index) const;

private:
    AppProfile m_profile;
    int m_size;
    std::vector<std::string> m_entries;
};

}  // namespace quorvel::ui
