// A private folder for one test, removed with everything in it when the test ends.
#pragma once

#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel::testing {

// The folder, made when constructed.
class TempDir {
public:
    // Under the system's temporary folder, named prefix-XXXXXX. QUORVEL_KEEP_TEMP=1 keeps
    // every such folder (its path goes to stderr) for a look at what a failed test left.
    explicit TempDir(const std::string& prefix = "quorvel-test");
    TempDir(TempDir&&) noexcept = default;
    TempDir& operator=(TempDir&&) noexcept = default;

    bool Valid() const { return dir_.isValid(); }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // A text form for the places that take one.
    std::string Text() const { return path_.string(); }

private:
    QTemporaryDir dir_;
    std::filesystem::path path_;
};

// A whole file's bytes in one read (empty when it cannot be read): tests built without the
// optimiser read page-sized outputs far faster so than a character at a time.
std::string ReadFile(const std::filesystem::path& path);

// Writes a test's fixture whole, its folders made first.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

// Gives the owner back the right to write in every folder under dir (and dir itself) that a
// case left read-only, so that what is in them can be removed.
void MakeWritable(const std::filesystem::path& dir);

}  // namespace quorvel::testing
