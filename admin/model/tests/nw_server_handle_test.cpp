// The NetWare server handle over the client's two-server world, and the client's
// detection when there is no world.

#include "quorvel/admin/model/netware/nw_server_handle.h"
#include "quorvel/admin/model/options.h"
#include "quorvel/netware/call_log.h"
#include "quorvel/netware/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using quorvel::admin::NwServerHandle;
namespace nw = quorvel::netware;

#include <type_traits>

// A handle owns one open of its connection: a copy would close it twice.
static_assert(!std::is_copy_constructible_v<NwServerHandle> && !std::is_copy_assignable_v<NwServerHandle>);

namespace {

class ServerHandle : public ::testing::Test {
protected:
    // The directory name holds the process id and the test name, so tests running side by side do
    // not share a world file. QUORVEL_NETWARE_TESTS must name the directory with two-servers.json.
    // The client is reset last, once the root and the world are in place.
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("nwhandle." + std::to_string(getpid()) + "." +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "netware");
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
        fs::copy_file(fs::path(std::getenv("QUORVEL_NETWARE_TESTS")) / "two-servers.json",
                      root_ / "netware" / "world.json");
        nw::ResetClient();
    }
    void TearDown() override
    {
        // The reset comes before the directory is removed, so the client lets go of this world
        // while its files are still there.
        nw::ResetClient();
        fs::remove_all(root_);
    }

    // The logged results of one call.
    static std::vector<long> Results(const std::string& call)
    {
        // The results are in call order, so the size gives the number of calls and each element
        // tells how that call went.
        std::vector<long> out;
        for (const auto& r : nw::CallLog())
            if (r.name == call) out.push_back(r.result);
        return out;
    }

    fs::path root_;
};

}  // namespace

TEST_F(ServerHandle, AReferenceWithoutConnectionMakesNoCloseCall)
{
    {
        // The inner block ends the handle's life before the log is read, so a close made by the
        // destructor would be in it. One logged entry, the failed open, proves that there was
        // none.
        NwServerHandle handle(static_cast<DWORD>(-1));
        EXPECT_FALSE(handle.IsOpen());
    }
    const auto log = nw::CallLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].ordinal, "CLXWIN32 102");
    EXPECT_EQ(log[0].arguments, "-1, 2, 0");  // the reference, state 2, value 0
    EXPECT_NE(log[0].result, 0);
    EXPECT_EQ(nw::CountCalls("CLXWIN32 103"), 0u);
}

TEST_F(ServerHandle, TwoHandlesOnOneReferenceCloseIndependently)
{
    {
        NwServerHandle a(1);
        ASSERT_TRUE(a.IsOpen());
        {
            // The second handle lives in a block of its own, so its destructor runs while the
            // first is still in use. The two opens gave different connection handles, and closing
            // one must leave the other working.
            NwServerHandle b(1);
            ASSERT_TRUE(b.IsOpen());
            EXPECT_NE(a.GetHandle(), b.GetHandle());
        }
        EXPECT_EQ(nw::CountCalls("CloseConnection"), 1u);
        EXPECT_EQ(nw::CheckQueueRights(a.GetHandle()), 0);  // still open after b went
    }
    EXPECT_EQ(Results("OpenConnectionByReference"), (std::vector<long>{0, 0}));
    EXPECT_EQ(Results("CloseConnection"), (std::vector<long>{0, 0}));  // each closed once, and for real
}

TEST_F(ServerHandle, ARefusedOpenLeavesItClosed)
{
    // Reference 1 opens in the other tests, so the failure here comes from the injected error
    // alone. The destructor must then make no close call.
    nw::FailCall("CLXWIN32 102", 1, nw::kErrInvalidConnection);
    {
        NwServerHandle handle(1);
        EXPECT_FALSE(handle.IsOpen());
    }
    EXPECT_EQ(nw::CountCalls("CLXWIN32 103"), 0u);
}

TEST_F(ServerHandle, ListsThePrintServersOfEveryConnection)
{
    // The NetWare page's print-server list: every attached connection, its bindery's
    // advertising print servers.
    std::vector<std::string> names;
    DWORD iterator = 0, reference = 0;
    while (nw::ScanConnectionReferences(&iterator, &reference) == 0) {
        NwServerHandle server(reference);
        if (!server.IsOpen()) continue;
        // The scan moves id forward through the pointer, so it has to start anew for each server.
        // Kept from the server before, it would resume in the middle of the next bindery or skip
        // it.
        DWORD id = nw::kScanFromStart;
        char name[nw::kBinderyNameSize];
        WORD type = 0;
        BYTE props = 0;
        while (nw::ScanBinderyObjects(server.GetHandle(), "*", nw::kObjectTypeAdvertisingPrintServer, &id, name, &type,
                                      &props) == 0)
            names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"PSADV1", "PSADV2"}));
    // Each handle closes its connection at the end of its loop pass, which gives one close for
    // each of the two servers.
    EXPECT_EQ(nw::CountCalls("CloseConnection"), 2u);
}

TEST_F(ServerHandle, NoWorldFileMeansNoClient)
{
    EXPECT_TRUE(quorvel::admin::IsNovellClientPresent());
    fs::remove(root_ / "netware" / "world.json");
    char name[128];
    DWORD size = sizeof name;
    EXPECT_NE(nw::GetProviderName(nw::kNetTypeNetware, name, &size), ERROR_SUCCESS);
    // The client was found a moment ago and there was no reset since, so the earlier answer must
    // not be kept: detection has to notice that the world file is gone.
    EXPECT_FALSE(quorvel::admin::IsNovellClientPresent());
    NwServerHandle handle(1);
    EXPECT_FALSE(handle.IsOpen());
}
