// A fresh machine root per test, with a small network and a printer share.
#pragma once

#include "monitor.h"
#include "quorvel/core/clock.h"
#include "quorvel/core/path.h"
#include "quorvel/core/registry.h"

#include "quorvel/testing/loop.h"
#include "quorvel/testing/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

// Gives each test its own root, with the network as directories below net: workgroup, server,
// share. The .settings file there steers the network's behaviour and .log records its calls, so
// tests set up and observe it through files. Ports and scan state belong to the process and not to
// the root, so they are reset here.
class MonitorRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = dir_.Text();
        ::setenv("QUORVEL_ROOT", root_.c_str(), 1);
        quorvel::monitor::ClearPortsForTest();
        // Scanning starts switched off; tests that need connected printers turn it on themselves.
        quorvel::monitor::EnableScan(false);
        quorvel::monitor::ResetScanClock();
        AddShare("WORKGROUP", "SRV1", "LASER");
    }
    void TearDown() override
    {
        // A scan still running belongs to this test's root.
        EXPECT_TRUE(quorvel::testing::PollUntil([] { return !quorvel::monitor::ScanRunning(); }));
        // Cleared only after the wait, since a scan still running could add ports to the emptied
        // list.
        quorvel::monitor::ClearPortsForTest();
    }
    fs::path Net() const { return fs::path(root_) / "net"; }
    // Creates missing parents too, so a new server needs no call of its own. Adding the same share
    // again overwrites its .share file, and the last type holds.
    void AddShare(const std::string& wg, const std::string& server, const std::string& share,
                  const std::string& type = "print")
    {
        fs::create_directories(Net() / wg / server / share);
        std::ofstream(Net() / wg / server / share / ".share") << "type=" << type << "\ncomment=\n";
    }
    // Appends one line and keeps earlier ones, so a test that wants other settings removes the
    // file first.
    void Set(const std::string& key, const std::string& value)
    {
        std::ofstream(Net() / ".settings", std::ios::app) << key << "=" << value << "\n";
    }
    std::string NetLog() const
    {
        std::ifstream in(Net() / ".log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Moves on by one character after each match, so overlapping matches count: "aa" is found
    // twice in "aaa".
    int Count(const std::string& text, const std::string& what) const
    {
        int n = 0;
        for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    }
    std::vector<fs::path> Jobs(const std::string& share = "LASER") const
    {
        std::vector<fs::path> out;
        for (auto& e : fs::directory_iterator(Net() / "WORKGROUP" / "SRV1" / share))
            if (e.path().filename().string().rfind("job-", 0) == 0) out.push_back(e.path());
        // Directory order is unspecified, hence the sort. It goes by text, which would put job-10
        // before job-2.
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string Pattern(std::size_t n)
    {
        std::string s(n, '\0');
        // The i / 13 term shifts the sequence every 13 bytes: byte 0 is 'A', byte 26 is 'C' and
        // not 'A' again. The text repeats only after 169 bytes, so lost or swapped blocks are
        // likely to show.
        for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + i / 13) % 26);
        return s;
    }
    quorvel::monitor::PortEntry* QntPort(const char* name, const char* target)
    {
        auto* e = quorvel::monitor::CreatePortEntry(name, quorvel::monitor::kPortDescription);
        // A target longer than the field is cut and still terminated, without any error.
        std::snprintf(e->targetPath, sizeof e->targetPath, "%s", target);
        return e;
    }

    quorvel::testing::TempDir dir_{"monitor-test"};
    std::string root_;
};
