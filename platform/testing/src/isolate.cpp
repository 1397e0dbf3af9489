// Linked into every test: under ctest (QUORVEL_TEST_ISOLATE=1) each test process gets a
// home, a runtime folder and a machine root of its own, so tests running side by side
// (parallel tests, two trees, one tree twice) never meet in a shared file, socket or claim.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct Isolation {
    std::string dir;

    Isolation()
    {
        const char* on = std::getenv("QUORVEL_TEST_ISOLATE");
        if (!on || std::strcmp(on, "1") != 0) return;
        // What this test starts shares its folders.
        ::unsetenv("QUORVEL_TEST_ISOLATE");
        // Variables the test's own environment sets stay as they are.
        const char* g = std::getenv("QUORVEL_TEST_GIVEN");
        const std::string given = "," + std::string(g ? g : "") + ",";
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvel-test-XXXXXX";
        if (!::mkdtemp(name.data())) {
            std::fprintf(stderr, "no folder of the test's own: %s\n", std::strerror(errno));
            return;
        }
        dir = name;
        const struct {
            const char* var;
            const char* sub;
        } folders[] = {{"HOME", "home"},
                       {"XDG_CONFIG_HOME", "home/.config"},
                       {"XDG_DATA_HOME", "home/.local/share"},
                       {"XDG_CACHE_HOME", "home/.cache"},
                       {"XDG_RUNTIME_DIR", "run"},
                       {"QUORVEL_ROOT", "machine"}};
        for (const auto& f : folders) {
            if (given.find("," + std::string(f.var) + ",") != std::string::npos) continue;
            const std::string path = dir + "/" + f.sub;
            std::error_code ec;
            std::filesystem::create_directories(path, ec);
            ::chmod(path.c_str(), 0700);  // Qt refuses a runtime folder others can read
            ::setenv(f.var, path.c_str(), 1);
        }
    }

    ~Isolation()
    {
        if (dir.empty()) return;
        const char* keep = std::getenv("QUORVEL_KEEP_TEMP");
        if (keep && std::strcmp(keep, "1") == 0) {
            std::fprintf(stderr, "kept: %s\n", dir.c_str());
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Before main and before any test's own static set-up reads the environment.
[[gnu::init_priority(101)]] Isolation g_isolation;

}  // namespace
