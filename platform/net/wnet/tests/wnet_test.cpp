/*
 * Builds a small network of folders under a temporary root and checks the records, error codes and
 * files that the network calls give back. Shares and settings are written straight into the
 * folders that NetRoot() names, so QUORVEL_ROOT has to be set before any of them is made.
 * Enumerations run through one reader that gathers the records and the code of each call, so a
 * case can compare both. Connections, scripted open errors and a server switched off are tried on
 * the same folders.
 */
#include "quorvel/core/clock.h"
#include "quorvel/testing/saves.h"
#include "quorvel/testing/tempdir.h"
#include "quorvel/net/wnet/wnet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace quorvel::net::wnet;

// SRV1 has a print share and a disk share, SRV2 one print share; the counts expected in the tests
// rest on this. Each test gets its own fixture, so changes to the folders do not carry over.
class WnetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = dir_.Text();
        ::setenv("QUORVEL_ROOT", root_.c_str(), 1);
        Share("WORKGROUP", "SRV1", "LASER", "print", "Second floor");
        Share("WORKGROUP", "SRV1", "FILES", "disk", "");
        Share("WORKGROUP", "SRV2", "INK", "print", "");
    }
    void Share(const std::string& wg, const std::string& srv, const std::string& sh, const std::string& type,
               const std::string& comment)
    {
        // An ofstream makes no folders, so the whole chain must exist first. The stream is a
        // temporary: the description is closed, and so readable, when the statement ends.
        fs::create_directories(fs::path(NetRoot()) / wg / srv / sh);
        std::ofstream(fs::path(NetRoot()) / wg / srv / sh / ".share")
            << "type=" << type << "\ncomment=" << comment << "\n";
    }
    void Set(const std::string& k, const std::string& v)
    {
        // Appends, so one case can set several keys; whoever wants a clean start removes the file
        // first.
        std::ofstream(fs::path(NetRoot()) / ".settings", std::ios::app) << k << "=" << v << "\n";
    }
    // Holds copies of the strings, since the pointers in a record lead into a buffer that is gone
    // after its round.
    struct Rec {
        DWORD display, type, usage;
        std::string local, remote, comment, provider;
    };
    // Reads a whole enumeration with the given buffer size and count; the codes of the calls too.
    std::vector<Rec> ReadAll(HANDLE h, DWORD bufSize, DWORD count, std::vector<DWORD>* codes)
    {
        std::vector<Rec> out;
        // Bounds the loop at 100 calls, should an enumeration go on answering success.
        for (int guard = 0; guard < 100; ++guard) {
            // The 0xAB filling keeps a field the call left unset from passing as zero or null.
            std::vector<BYTE> buf(bufSize, 0xAB);
            // Both are written by the call as well as read, so each round sets them anew.
            DWORD n = count, size = bufSize;
            DWORD rc = WNetEnumResourceA(h, &n, buf.data(), &size);
            // Stored before the check, so the last code is the one that ended the reading.
            codes->push_back(rc);
            if (rc != ERROR_SUCCESS) break;
            auto* r = reinterpret_cast<NETRESOURCEA*>(buf.data());
            for (DWORD i = 0; i < n; ++i) {
                // Keeps a null pointer distinguishable from an empty string.
                auto s = [](const char* p) { return p ? std::string(p) : std::string("<null>"); };
                // Strings lie after the records and inside the buffer.
                for (const char* p : {r[i].lpRemoteName, r[i].lpLocalName, r[i].lpComment, r[i].lpProvider})
                    if (p) {
                        EXPECT_GE(reinterpret_cast<const BYTE*>(p), buf.data() + n * sizeof(NETRESOURCEA));
                        EXPECT_LT(reinterpret_cast<const BYTE*>(p), buf.data() + bufSize);
                    }
                out.push_back({r[i].dwDisplayType, r[i].dwType, r[i].dwUsage, s(r[i].lpLocalName), s(r[i].lpRemoteName),
                               s(r[i].lpComment), s(r[i].lpProvider)});
            }
        }
        return out;
    }
    quorvel::testing::TempDir dir_{"wnet-test"};
    std::string root_;
};

TEST_F(WnetTest, BrowsesContextProvidersWorkgroupsServersShares)
{
    HANDLE h = nullptr;
    // Never cleared between the enumerations below: back() is the end of the latest one read.
    std::vector<DWORD> codes;
    ASSERT_EQ(WNetOpenEnumA(RESOURCE_CONTEXT, RESOURCETYPE_ANY, 0, nullptr, &h), ERROR_SUCCESS);
    auto ctx = ReadAll(h, 16384, 0xFFFFFFFF, &codes);
    WNetCloseEnum(h);
    ASSERT_EQ(ctx.size(), 1u);
    EXPECT_TRUE(ctx[0].usage & RESOURCEUSAGE_CONTAINER);
    EXPECT_EQ(codes.back(), ERROR_NO_MORE_ITEMS);

    ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &h), ERROR_SUCCESS);
    auto providers = ReadAll(h, 16384, 0xFFFFFFFF, &codes);
    WNetCloseEnum(h);
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(providers[0].display, RESOURCEDISPLAYTYPE_NETWORK);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(providers[0].remote.rfind("Microsoft", 0), 0u);

    NETRESOURCEA server{};
    server.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER;
    // Lower case on purpose: the server is still found, and its share comes back as SRV1.
    server.lpRemoteName = const_cast<char*>("\\\\srv1");
    server.lpProvider = const_cast<char*>("Microsoft Network");
    ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_PRINT, 0, &server, &h), ERROR_SUCCESS);
    auto shares = ReadAll(h, 16384, 0xFFFFFFFF, &codes);
    WNetCloseEnum(h);
    ASSERT_EQ(shares.size(), 1u) << "the disk share is left out for print";
    EXPECT_EQ(shares[0].remote, "\\\\SRV1\\LASER");
    EXPECT_EQ(shares[0].comment, "Second floor");
    EXPECT_EQ(shares[0].type, RESOURCETYPE_PRINT);
}

TEST_F(WnetTest, BuffersBatchesAndFailures)
{
    // Describes the server SRV1, whose two shares are what every case enumerates.
    NETRESOURCEA wg{};
    wg.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER;
    wg.lpRemoteName = const_cast<char*>("\\\\SRV1");
    wg.lpProvider = const_cast<char*>("Microsoft Network");
    struct Case {
        const char* what;
        DWORD bufSize, count;
        std::vector<std::pair<std::string, std::string>> settings;
        std::size_t records;
        // 259 is ERROR_NO_MORE_ITEMS. With batch=1 each call gives one record however many are
        // asked for: two successes, then 259. With fail_enum=2 as well, the second call fails and
        // one record remains.
        std::vector<DWORD> codes;
    } cases[] = {
        {"all at once", 4096, 0xFFFFFFFF, {}, 2, {0, 259}},
        {"one asked for", 4096, 1, {}, 2, {0, 0, 259}},
        {"batch limit", 4096, 0xFFFFFFFF, {{"batch", "1"}}, 2, {0, 0, 259}},
        {"second call fails", 4096, 0xFFFFFFFF, {{"batch", "1"}, {"fail_enum", "2"}}, 1, {0, ERROR_NO_NETWORK}},
        {"room for no record", 40, 0xFFFFFFFF, {}, 0, {ERROR_MORE_DATA}},
    };
    for (auto& c : cases) {
        // Set appends, so the settings of the case before would otherwise still count.
        fs::remove(fs::path(NetRoot()) / ".settings");
        for (auto& [k, v] : c.settings) Set(k, v);
        HANDLE h = nullptr;
        ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &wg, &h), ERROR_SUCCESS);
        std::vector<DWORD> codes;
        auto recs = ReadAll(h, c.bufSize, c.count, &codes);
        EXPECT_EQ(recs.size(), c.records) << c.what;
        EXPECT_EQ(codes, c.codes) << c.what;
        WNetCloseEnum(h);
    }
    // 234 tells the size one record needs.
    HANDLE h = nullptr;
    ASSERT_EQ(WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &wg, &h), ERROR_SUCCESS);
    std::vector<BYTE> small(40);
    DWORD n = 0xFFFFFFFF, size = 40;
    ASSERT_EQ(WNetEnumResourceA(h, &n, small.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(n, 0u);
    EXPECT_GT(size, 40u);
    std::vector<BYTE> fits(size);
    // The failed call set the count to 0. The same handle then still yields the first record, in a
    // buffer of just the size reported.
    n = 0xFFFFFFFF;
    EXPECT_EQ(WNetEnumResourceA(h, &n, fits.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(n, 1u);
    WNetCloseEnum(h);
}

TEST_F(WnetTest, ConnectionsAndShareOpens)
{
    // The device name is kept in upper case without its colon, so LPT3 finds it.
    ASSERT_EQ(Connect("lpt3:", "\\\\SRV1\\LASER"), ERROR_SUCCESS);
    EXPECT_EQ(ConnectionOf("LPT3"), "\\\\SRV1\\LASER");
    EXPECT_EQ(Connect("../x", "\\\\SRV1\\LASER"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Connect("LPT4", "\\\\SRV1\\..\\x"), ERROR_INVALID_PARAMETER);
    HANDLE h = nullptr;
    std::vector<DWORD> codes;
    ASSERT_EQ(WNetOpenEnumA(RESOURCE_CONNECTED, RESOURCETYPE_PRINT, 0, nullptr, &h), ERROR_SUCCESS);
    auto conn = ReadAll(h, 4096, 0xFFFFFFFF, &codes);
    WNetCloseEnum(h);
    ASSERT_EQ(conn.size(), 1u);
    EXPECT_EQ(conn[0].local, "LPT3");
    EXPECT_EQ(conn[0].remote, "\\\\SRV1\\LASER");
    EXPECT_EQ(Disconnect("LPT3"), ERROR_SUCCESS);
    EXPECT_EQ(ConnectionOf("LPT3"), "");

    struct Case {
        const char* unc;
        DWORD error;
    } cases[] = {{"\\\\NOSRV\\LASER", ERROR_BAD_NETPATH},
                 {"\\\\SRV1\\NOSHARE", ERROR_BAD_NET_NAME},
                 {"\\\\SRV1\\..", ERROR_BAD_NETPATH},
                 {"C:\\x", ERROR_BAD_NETPATH}};
    for (auto& c : cases) {
        // Starts at 0, so a refusal that sets no error fails the comparison.
        DWORD error = 0;
        EXPECT_EQ(OpenShare(c.unc, &error), nullptr) << c.unc;
        EXPECT_EQ(error, c.error) << c.unc;
    }
    // Each open uses up one line: the first fails with 28, the second passes on 0, the third fails
    // with 67, and the fourth finds no line left and succeeds.
    std::ofstream(ShareDir("\\\\SRV1\\LASER") + "/.script") << "28\n0\n67\n";
    DWORD error = 0;
    EXPECT_EQ(OpenShare("\\\\srv1\\laser", &error), nullptr);
    EXPECT_EQ(error, 28u);
    ShareFile* f = OpenShare("\\\\SRV1\\LASER", &error);
    ASSERT_NE(f, nullptr) << "a 0 line lets the open through";
    DWORD written = 0;
    EXPECT_TRUE(f->WriteAt(5, "abc", 3, &written));
    EXPECT_EQ(written, 3u);
    // Copied while the share is open, as f is not to be used after CloseShare. Three bytes written
    // at offset 5 make a file of 8.
    std::string path = f->JobPath();
    CloseShare(f);
    EXPECT_EQ(fs::file_size(path), 8u);
    EXPECT_EQ(OpenShare("\\\\SRV1\\LASER", &error), nullptr);
    EXPECT_EQ(error, 67u);
    f = OpenShare("\\\\SRV1\\LASER", &error);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->JobPath(), path) << "every open makes a new job file";
    CloseShare(f);
    // An empty file in the server's folder is enough: the share is still there, yet the error is
    // that of a missing server.
    std::ofstream(fs::path(ShareDir("\\\\SRV1\\LASER")).parent_path() / ".off");
    EXPECT_EQ(OpenShare("\\\\SRV1\\LASER", &error), nullptr);
    EXPECT_EQ(error, ERROR_BAD_NETPATH);
}

TEST_F(WnetTest, AConnectionIsSavedWholeOrNotAtAll)
{
    ASSERT_EQ(Connect("LPT3:", "\\\\SRV1\\LASER"), ERROR_SUCCESS);
    fs::path file;
    // Only one connection has been made, so the entry found is its file.
    for (const auto& e : fs::directory_iterator(fs::path(NetRoot()) / ".connections")) file = e.path();
    ASSERT_FALSE(file.empty());
    // The two targets differ, so the old content, the new content and a mixture of them can be
    // told apart.
    quorvel::testing::ExpectSaveWholeUnderFaults([] { return Connect("LPT3:", "\\\\SRV2\\INK") == ERROR_SUCCESS; },
                                                 file, "\\\\SRV1\\LASER\n", "\\\\SRV2\\INK\n");
    EXPECT_EQ(ConnectionOf("LPT3"), "\\\\SRV2\\INK");
}
