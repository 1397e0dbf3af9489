// The NetWare tests' fixture, shared by platform/netware's tests and the administration
// program's: a fresh machine root per test, with a world file from text or the two-server
// world of $QUORVEL_NETWARE_TESTS (platform/netware/tests). Header only: its users link
// quorvel::netware.
#pragma once

#include "quorvel/netware/call_log.h"
#include "quorvel/netware/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace quorvel::testing {

// A test with a NetWare world file of its own under a machine root of its own.
class NetwareWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::filesystem::temp_directory_path() /
                ("netware." + std::to_string(getpid()) + "." + info->test_suite_name() + "." + info->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "netware");
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
        quorvel::netware::ResetClient();
    }
    void TearDown() override
    {
        quorvel::netware::ResetClient();
        std::filesystem::remove_all(root_);
    }

    std::filesystem::path WorldFile() const { return root_ / "netware" / "world.json"; }

    void UseTwoServers()
    {
        std::filesystem::copy_file(std::filesystem::path(std::getenv("QUORVEL_NETWARE_TESTS")) / "two-servers.json",
                                   WorldFile(), std::filesystem::copy_options::overwrite_existing);
    }
    void Write(const std::string& text) { std::ofstream(WorldFile(), std::ios::trunc) << text; }

    std::filesystem::path root_;
};

}  // namespace quorvel::testing
