// A child process for the cross-process tests: each subcommand does one thing
// the tests run in several processes at once.
#include "quorvel/core/cmdline.h"
#include "quorvel/core/file.h"
#include "quorvel/core/profile.h"
#include "quorvel/core/registry.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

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
    if (cmd == "hold" && argc == 4) {
        // hold WINPATH MARKER: keeps the file open, sharing nothing.
        HANDLE h = CreateFile(argv[2], GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 1;
        std::ofstream(argv[3]) << "held";
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 0;
    }
    if (cmd == "cmdline" && argc >= 3) {
        // cmdline OUTFILE ...: writes the command line as the platform hands it over.
        std::ofstream(argv[2], std::ios::binary) << GetCommandLine();
        return 0;
    }
    return 2;
}
