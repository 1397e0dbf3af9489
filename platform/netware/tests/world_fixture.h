// A fresh machine root per test, with a world file from the tests' folder or from text.
#pragma once

#include "quorvel/netware/call_log.h"
#include "quorvel/netware/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace netware_test {

namespace fs = std::filesystem;

// Gives a test its own folder, named from process id, suite and test, and points QUORVEL_ROOT at
// it before ResetClient runs. The test then writes its world file with UseTwoServers or Write,
// each replacing the last. TearDown resets the client again, then deletes the folder.
class WorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() /
                ("netware." + std::to_string(getpid()) + "." + info->test_suite_name() + "." + info->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "netware");
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
        quorvel::netware::ResetClient();
    }
    void TearDown() override
    {
        quorvel::netware::ResetClient();
        fs::remove_all(root_);
    }

    fs::path WorldFile() const { return root_ / "netware" / "world.json"; }

    void UseTwoServers()
    {
        fs::copy_file(fs::path(std::getenv("QUORVEL_NETWARE_TESTS")) / "two-servers.json", WorldFile(),
                      fs::copy_options::overwrite_existing);
    }
    // The temporary stream closes as the statement ends, so the file is whole when Write returns.
    void Write(const std::string& text) { std::ofstream(WorldFile(), std::ios::trunc) << text; }

    fs::path root_;
};

}  // namespace netware_test
