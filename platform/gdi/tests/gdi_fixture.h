// Small helpers of the engine's tests: a private folder, files, running a
// program, and the fixture driver's configuration.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace gdi_test {

namespace fs = std::filesystem;

// A folder of its own for a test, removed afterwards.
class Folder {
public:
    Folder()
    {
        std::string tmpl = (fs::temp_directory_path() / "gdi_test_XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
    }
    ~Folder()
    {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Ran {
    int code = -1;
    std::string out, err;
};

// Runs a program with arguments, its output kept in the folder.
inline Ran Run(const Folder& folder, const std::vector<std::string>& args, const std::string& env = {})
{
    std::string cmd = env.empty() ? "" : env + " ";
    for (const std::string& a : args) cmd += Quote(a) + " ";
    const std::string out = folder / ".stdout", err = folder / ".stderr";
    cmd += "> " + Quote(out) + " 2> " + Quote(err);
    const int status = std::system(cmd.c_str());
    Ran r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadText(out);
    r.err = ReadText(err);
    return r;
}

// Debian's python3, which has fontTools; a python3 earlier on PATH may not.
inline std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Fonts of the test packages.
inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const std::string kLiberationSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
inline const std::string kLiberationMono = "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf";

// The fixture driver's configuration file.
inline std::string FakeConfig(const std::string& extra = {}, const std::string& log = {})
{
    std::string s = "page 850 1100\nresolution 100\n";
    if (!log.empty()) s += "log " + log + "\n";
    return s + extra;
}

}  // namespace gdi_test
