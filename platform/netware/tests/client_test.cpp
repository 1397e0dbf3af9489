// The provider-name query and the client init over the three worlds.

#include "quorvel/netware/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace quorvel::netware;

namespace {

// Checks what the provider-name query and the client init return when the world file is absent,
// valid or damaged. Set-up points QUORVEL_ROOT at an empty directory of its own, and a test then
// copies a fixture there or writes a broken file before it makes the calls.
class World : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run at the same time out of each other's
        // directory.
        root_ = fs::temp_directory_path() / ("netware_client." + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root_); }

    void Use(const char* fixture)
    {
        // Made here and not in SetUp, so a test that never calls Use has no netware directory.
        // QUORVEL_NETWARE_FIXTURES must be set.
        fs::create_directories(root_ / "netware");
        fs::copy_file(fs::path(std::getenv("QUORVEL_NETWARE_FIXTURES")) / fixture / "world.json",
                      root_ / "netware" / "world.json", fs::copy_options::overwrite_existing);
    }

    fs::path root_;
};

}  // namespace

TEST_F(World, NoFileMeansNoClient)
{
    char name[128] = "untouched";
    DWORD size = sizeof name;
    EXPECT_EQ(GetProviderName(kNetTypeNetware, name, &size), kErrorNoNetwork);
    EXPECT_STREQ(name, "untouched");
    EXPECT_NE(ClientInit(nullptr, nullptr), 0);
}

TEST_F(World, ServicesWithFailingInit)
{
    Use("services");
    char name[128];
    DWORD size = sizeof name;
    ASSERT_EQ(GetProviderName(kNetTypeNetware, name, &size), ERROR_SUCCESS);
    EXPECT_STREQ(name, "NetWare Services");
    // The init can fail although the provider name was found.
    EXPECT_EQ(ClientInit(nullptr, nullptr), 1);
}

TEST_F(World, NovellWithWorkingInit)
{
    Use("novell");
    char name[128];
    DWORD size = sizeof name;
    ASSERT_EQ(GetProviderName(kNetTypeNetware, name, &size), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Novell_NetWare");
    EXPECT_EQ(ClientInit(nullptr, nullptr), 0);
}

TEST_F(World, ShortBufferOtherTypeAndDamagedFile)
{
    Use("novell");
    char name[4];
    DWORD size = sizeof name;
    EXPECT_EQ(GetProviderName(kNetTypeNetware, name, &size), ERROR_MORE_DATA);
    // "Novell_NetWare" has 14 characters, and the terminating zero makes 15.
    EXPECT_EQ(size, 15u);
    size = sizeof name;
    EXPECT_EQ(GetProviderName(0x00020000, name, &size), ERROR_NOT_SUPPORTED);

    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next call.
    std::ofstream(root_ / "netware" / "world.json") << "{ \"provider\": ";
    char big[128];
    size = sizeof big;
    EXPECT_EQ(GetProviderName(kNetTypeNetware, big, &size), ERROR_BADDB);
    EXPECT_NE(ClientInit(nullptr, nullptr), 0);
}
