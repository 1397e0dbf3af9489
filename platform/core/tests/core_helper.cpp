// A child process for the cross-process tests: each subcommand does one thing
// the tests run in several processes at once.
#include "quorvel/core/cmdline.h"
#include "quorvel/core/file.h"
#include "quorvel/core/machine.h"
#include "quorvel/core/profile.h"
#include "quorvel/core/registry.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kNoNamespace = 77;  // the test skips: no mount namespace here
constexpr std::size_t kFullDiskBytes = 64 * 1024;

bool WriteText(const char* file, const std::string& text)
{
    int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// A mount namespace of our own (a user namespace too when not root), so a
// small file system can be mounted for this process only.
bool OwnMounts()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        if (!WriteText("/proc/self/setgroups", "deny") || !WriteText("/proc/self/uid_map", "0 " + uid + " 1") ||
            !WriteText("/proc/self/gid_map", "0 " + gid + " 1"))
            return false;
    }
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Fills the file system of dir to the last byte.
void Fill(const std::filesystem::path& dir)
{
    int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    static const char block[4096] = {};
    for (std::size_t size = sizeof block; size > 0; size /= 2)
        while (::write(fd, block, size) == static_cast<ssize_t>(size)) {
        }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    std::string cmd = argv[1];
    if (cmd == "reg-set" && argc == 4) {
        // reg-set PREFIX COUNT: distinct values in one key of HKLM.
        int count = std::atoi(argv[3]);
        for (int i = 0; i < count; ++i) {
            std::string name = std::string(argv[2]) + std::to_string(i);
            if (quorvel::registry::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", name.c_str(), name + " value") !=
                ERROR_SUCCESS)
                return 1;
        }
        return 0;
    }
    if (cmd == "hku-set" && argc == 5) {
        // hku-set KEY NAME VALUE: one REG_SZ under HKEY_USERS.
        return quorvel::registry::SetString(HKEY_USERS, argv[2], argv[3], argv[4]) == ERROR_SUCCESS ? 0 : 1;
    }
    if (cmd == "hku-get" && argc == 4) {
        // hku-get KEY NAME: prints the REG_SZ under HKEY_USERS; 1 when there is none.
        std::string value;
        if (!quorvel::registry::GetString(HKEY_USERS, argv[2], argv[3], value)) return 1;
        std::fputs(value.c_str(), stdout);
        return 0;
    }
    if (cmd == "reg-churn" && argc == 3) {
        // reg-churn MARKER: saves the hive again and again until killed; the
        // marker appears after the first save.
        for (DWORD gen = 1;; ++gen) {
            if (quorvel::registry::SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", "Gen", gen) != ERROR_SUCCESS)
                return 1;
            if (gen == 1) std::ofstream(argv[2]) << "saved";
        }
    }
    if (cmd == "ini-set" && argc == 5) {
        // ini-set FILE PREFIX COUNT
        int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            std::string key = std::string(argv[3]) + std::to_string(i);
            if (!WritePrivateProfileString("Test", key.c_str(), key.c_str(), argv[2])) return 1;
        }
        return 0;
    }
    if (cmd == "reg-list" && argc == 2) {
        // reg-list: every value of HKLM\SOFTWARE\Test as NAME=VALUE; 1 when the hive does not read.
        if (!quorvel::registry::LoadErrors(HKEY_LOCAL_MACHINE).empty()) return 1;
        HKEY k;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", 0, KEY_READ, &k) != ERROR_SUCCESS) return 0;
        char name[256];
        BYTE data[256];
        for (DWORD i = 0;; ++i) {
            DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
            if (RegEnumValue(k, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
            std::printf("%s=%.*s\n", name, int(dataSize ? dataSize - 1 : 0), reinterpret_cast<char*>(data));
        }
        RegCloseKey(k);
        return 0;
    }
    if (cmd == "ini-list" && argc == 3) {
        // ini-list FILE: every key of its [Test] as KEY=VALUE; 1 when the profile does not read.
        const std::filesystem::path file = quorvel::profile::ProfilePath(argv[2]);
        if (!quorvel::profile::LoadErrors(file).empty()) return 1;
        std::string keys(65536, '\0');
        DWORD n = GetPrivateProfileString("Test", nullptr, "", keys.data(), DWORD(keys.size()), argv[2]);
        for (const char* key = keys.c_str(); key < keys.c_str() + n; key += std::strlen(key) + 1) {
            char value[256];
            GetPrivateProfileString("Test", key, "", value, sizeof value, argv[2]);
            std::printf("%s=%s\n", key, value);
        }
        return 0;
    }
    if (cmd == "save" && argc == 4) {
        // save HOSTPATH TEXT: one atomic save.
        return quorvel::file::SaveHostFileAtomically(argv[2], argv[3]) ? 0 : 1;
    }
    if (cmd == "full-disk" && argc == 3) {
        // full-disk KIND: with an old file in place on a small file system of
        // its own, fills the disk and saves once through the registry (reg,
        // the HKLM hive), a profile (ini, C:\\full\\full.ini) or the file save
        // (file, C:\\full\\full.dat). Prints the error; 0 when it was
        // ERROR_DISK_FULL and the old file stayed whole with no temporary.
        const std::string kind = argv[2];
        const char* const kProfile = "C:\\full\\full.ini";
        const std::filesystem::path dir = kind == "reg" ? quorvel::registry::HivePath(HKEY_LOCAL_MACHINE).parent_path()
                                                        : quorvel::machine::Drive('c') / "full";
        std::filesystem::create_directories(dir);
        if (!OwnMounts() || ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) return kNoNamespace;
        const std::filesystem::path file = kind == "reg"   ? quorvel::registry::HivePath(HKEY_LOCAL_MACHINE)
                                           : kind == "ini" ? dir / "full.ini"
                                                           : dir / "full.dat";
        const std::string big(kFullDiskBytes, 'x');
        if (kind == "reg")
            quorvel::registry::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", "Old", "kept");
        else if (kind == "ini")
            WritePrivateProfileString("Test", "Old", "kept", kProfile);
        else
            quorvel::file::SaveHostFileAtomically(file, "kept");
        std::string before;
        std::getline(std::ifstream(file, std::ios::binary), before, '\0');
        Fill(dir);
        DWORD error = 0;
        if (kind == "reg")
            error = static_cast<DWORD>(quorvel::registry::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", "Big", big));
        else if (kind == "ini")
            error = WritePrivateProfileString("Test", "Big", big.c_str(), kProfile) ? 0 : GetLastError();
        else
            error = quorvel::file::SaveHostFileAtomically(file, big) ? 0 : GetLastError();
        std::string after;
        std::getline(std::ifstream(file, std::ios::binary), after, '\0');
        int entries = 0;  // the file and the filler
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++entries;
        std::printf("error %lu, old file %s, %d entries\n", static_cast<unsigned long>(error),
                    !before.empty() && after == before ? "kept" : "changed", entries);
        return error == ERROR_DISK_FULL && !before.empty() && after == before && entries == 2 ? 0 : 1;
    }
    if (cmd == "hold" && argc == 4) {
        // hold WINPATH MARKER: keeps the file open, sharing nothing.
        HANDLE h = CreateFile(argv[2], GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 1;
        // Until killed: the test ends it, and it ends with the test.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::ofstream(argv[3]) << "held";
        for (;;) ::pause();
    }
    if (cmd == "cmdline" && argc >= 3) {
        // cmdline OUTFILE ...: writes the command line as the platform hands it over.
        std::ofstream(argv[2], std::ios::binary) << GetCommandLine();
        return 0;
    }
    return 2;
}
