// The recent-file list in the application profile.
#include "quorvel/ui/recent.h"

#include <algorithm>

namespace quorvel::ui {
namespace {

std::string Entry(int i) { return "File" + std::to_string(i + 1); }

}  // namespace

void RecentFileList::Load()
{
    m_entries.clear();
    for (int i = 0; i < m_size; ++i) {
        std::string path = m_profile.GetProfileString(kSection, Entry(i).c_str(), "");
        // Empty slots are skipped, so the list closes up: File1 and File3 set with File2 empty
        // load as entries 0 and 1.
        if (!path.empty()) m_entries.push_back(path);
    }
}

void RecentFileList::Save() const
{
    for (int i = 0; i < m_size; ++i) {
        const std::string name = Entry(i);
        // Slots past the end get a null value, so every slot up to m_size is written and not just
        // those in use.
        m_profile.WriteProfileString(kSection, name.c_str(),
                                     i < int(m_entries.size()) ? m_entries[std::size_t(i)].c_str() : nullptr);
    }
}

void RecentFileList::Add(const std::string& path)
{
    if (path.empty()) return;
    // The match is exact, including case. With room for three, adding C to A, B, C gives C, A, B;
    // adding D then gives D, C, A and drops B.
    m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), path), m_entries.end());
    m_entries.insert(m_entries.begin(), path);
    if (int(m_entries.size()) > m_size) m_entries.resize(std::size_t(m_size));
}

void RecentFileList::Remove(int index)
{
    if (index >= 0 && index < int(m_entries.size())) m_entries.erase(m_entries.begin() + index);
}

std::string RecentFileList::MenuText(int index) const
{
    if (index < 0 || index >= int(m_entries.size())) return {};
    const std::string& path = m_entries[std::size_t(index)];
    const std::size_t slash = path.find_last_of("/\\");
    // Index 0 with "C:\docs\a.txt" gives "&1 a.txt".
    return "&" + std::to_string(index + 1) + " " + (slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace quorvel::ui
