#include "core_fixture.h"

#include "quorvel/core/file.h"
#include "quorvel/core/process.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace {

class CoreFile : public CoreRoot {};

HANDLE Open(const char* path, DWORD access, DWORD share, DWORD creation)
{
    return CreateFile(path, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(CoreFile, SharingModes)
{
    Touch("c/data/port.txt", "hello");
    constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
    struct Case {
        DWORD access1, share1, access2, share2;
        bool second;
    } cases[] = {
        {R, SR, R, SR, true},         {R, SR, W, SR | SW, false},  // first forbids writers
        {W, SR, R, SR | SW, true},    {W, SR, R, SR, false},       // second forbids the first's writing
        {W, 0, R, SR | SW, false},    {R | W, SR | SW, R | W, SR | SW, true},
        {0, 0, R | W, SR | SW, true},  // an open for attributes only conflicts with nothing
    };
    for (const Case& c : cases) {
        HANDLE a = Open("C:\\DATA\\PORT.TXT", c.access1, c.share1, OPEN_EXISTING);
        ASSERT_NE(a, INVALID_HANDLE_VALUE);
        HANDLE b = Open("c:\\data\\port.txt", c.access2, c.share2, OPEN_EXISTING);
        EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second)
            << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
        if (b == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        else
            CloseHandle(b);
        CloseHandle(a);
    }
    // A refused CREATE_ALWAYS does not truncate the file in use.
    HANDLE a = Open("C:\\DATA\\PORT.TXT", R, SR, OPEN_EXISTING);
    EXPECT_EQ(Open("C:\\DATA\\PORT.TXT", W, SR | SW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Slurp(Host("c/data/port.txt")), "hello");
    EXPECT_FALSE(DeleteFile("C:\\DATA\\PORT.TXT"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(a);
    EXPECT_TRUE(DeleteFile("C:\\DATA\\PORT.TXT"));
}

TEST_F(CoreFile, InUseAcrossProcesses)
{
    auto marker = Host("held");
    std::filesystem::create_directories(Host("c"));
    auto p = quorvel::process::Start(CORE_HELPER, {"hold", "C:\\SPOOL.DAT", marker.string()});
    ASSERT_TRUE(p.started());
    for (int i = 0; i < 2000 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(Open("C:\\spool.dat", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    p.Kill(SIGKILL);
    p.Wait();
    HANDLE h = Open("C:\\spool.dat", GENERIC_READ, 0, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(CoreFile, CreationDispositionsAndData)
{
    std::filesystem::create_directories(Host("c/out"));
    HANDLE h = Open("C:\\OUT\\job.prn", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 4u);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    EXPECT_EQ(Open("C:\\OUT\\JOB.PRN", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Open("C:\\OUT\\none.prn", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open("C:\\NODIR\\x.prn", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    h = Open("C:\\OUT\\JOB.PRN", GENERIC_READ, FILE_SHARE_READ, OPEN_ALWAYS);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    char buf[16] = {};
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "0123");
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u);  // end of file
    CloseHandle(h);

    {
        quorvel::file::File f("C:\\OUT\\job.prn", GENERIC_WRITE, 0, TRUNCATE_EXISTING);
        EXPECT_TRUE(f.ok());
    }
    EXPECT_EQ(std::filesystem::file_size(Host("c/out/job.prn")), 0u);
    EXPECT_TRUE(CopyFile("C:\\OUT\\job.prn", "C:\\OUT\\copy.prn", TRUE));
    EXPECT_FALSE(CopyFile("C:\\OUT\\job.prn", "C:\\OUT\\copy.prn", TRUE));
    EXPECT_FALSE(MoveFile("C:\\OUT\\job.prn", "C:\\OUT\\copy.prn"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CreateDirectory("C:\\OUT\\Sub", nullptr));
    EXPECT_EQ(GetFileAttributes("C:\\out\\sub"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(RemoveDirectory("C:\\OUT"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_EQ(GetFileAttributes("C:\\OUT\\nothing"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(CoreFile, PortsAreFilesUnderTheRoot)
{
    for (const char* port : {"LPT1:", "C:\\WINDOWS\\lpt1", "lpt1.prn"}) {
        HANDLE h = Open(port, GENERIC_WRITE, 0, OPEN_EXISTING);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << port;
        DWORD n;
        WriteFile(h, "x", 1, &n, nullptr);
        CloseHandle(h);
    }
    EXPECT_EQ(Slurp(Host("dev/lpt1")), "x");  // each open started at the beginning
    HANDLE h = Open("NUL", GENERIC_WRITE, 0, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(*quorvel::file::HostPath("COM2:"), root_ / "dev/com2");
}

}  // namespace
