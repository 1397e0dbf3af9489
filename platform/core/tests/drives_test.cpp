// Drive facts, file times, replacing renames, date pictures and WinExec.
#include "core_fixture.h"
#include "quorvel/core/file.h"
#include "quorvel/core/locale.h"
#include "quorvel/core/process.h"
#include "quorvel/testing/folder_watch.h"

#include <csignal>

namespace {

// 31 December 1995, 00:50:01 UTC, a Sunday.
constexpr FILETIME kOld{0xEA8EDE00u, 0x01BAD719u};

class CoreDrives : public CoreRoot {
protected:
    void SetUp() override
    {
        CoreRoot::SetUp();
        std::filesystem::create_directories(Host("c"));
        std::filesystem::create_directories(Host("d"));
    }
    // Replaces the whole file, so the settings of an earlier call are gone.
    void Machine(const std::string& text) { Touch("machine.ini", text); }
};

TEST_F(CoreDrives, FreeSpace)
{
    DWORD spc = 0, bps = 0, freeC = 0, total = 0;
    ASSERT_TRUE(GetDiskFreeSpace("C:\\", &spc, &bps, &freeC, &total));
    // The cast makes the product 64 bits wide; in 32 bits a large disk would wrap round and could
    // pass as small.
    EXPECT_LT(static_cast<unsigned long long>(freeC) * spc * bps, 0x80000000ull);  // below 2 GB
    EXPECT_GT(freeC, 0u);
    Machine("[Drives]\nC.FreeBytes=102400\n");
    ASSERT_TRUE(GetDiskFreeSpace("C:\\", &spc, &bps, &freeC, &total));
    EXPECT_EQ(static_cast<unsigned long long>(freeC) * spc * bps / 1024, 100u);
    // Far more than 32 bits can hold: the answer is capped below 2 GB. The path names a folder
    // this test never made, so only its drive letter counts.
    Machine("[Drives]\nC.FreeBytes=99999999999\n");
    ASSERT_TRUE(GetDiskFreeSpace("c:\\windows", &spc, &bps, &freeC, &total));
    EXPECT_LT(static_cast<unsigned long long>(freeC) * spc * bps, 0x80000000ull);
    EXPECT_FALSE(GetDiskFreeSpace("Q:\\", &spc, &bps, &freeC, &total));  // no such drive
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(CoreDrives, ReadOnlyDrive)
{
    Touch("c/OLD.TXT", "old");
    Touch("d/X.TXT", "x");
    Machine("[Drives]\nC.ReadOnly=1\n");
    struct Row {
        const char* what;
        bool ok;
    };
    HANDLE h = CreateFile("C:\\OLD.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);  // reading is fine
    // Closed before the rows run, so none of them can fail for sharing instead of write
    // protection.
    CloseHandle(h);
    // Building the array runs the calls, from top to bottom. The last error checked after the loop
    // is therefore the one left by the save in the last row.
    const Row rows[] = {
        {"create",
         CreateFile("C:\\NEW.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr) != INVALID_HANDLE_VALUE},
        {"write",
         CreateFile("C:\\OLD.TXT", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr) != INVALID_HANDLE_VALUE},
        {"delete", DeleteFile("C:\\OLD.TXT") != FALSE},
        {"rename", MoveFile("C:\\OLD.TXT", "C:\\NEW.TXT") != FALSE},
        {"replace", MoveFileEx("D:\\X.TXT", "C:\\OLD.TXT", MOVEFILE_REPLACE_EXISTING) != FALSE},
        {"copy onto", CopyFile("D:\\X.TXT", "C:\\X.TXT", FALSE) != FALSE},
        {"folder", CreateDirectory("C:\\DIR", nullptr) != FALSE},
        {"save", quorvel::file::SaveAtomically("C:\\OLD.TXT", "new") != FALSE},
    };
    for (const auto& r : rows) EXPECT_FALSE(r.ok) << r.what;
    EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
    EXPECT_EQ(Slurp(Host("c/OLD.TXT")), "old");
    EXPECT_FALSE(std::filesystem::exists(Host("c/NEW.TXT")));
    // Another drive is writable.
    EXPECT_TRUE(CopyFile("C:\\OLD.TXT", "D:\\OLD.TXT", FALSE));
}

TEST_F(CoreDrives, FileTimes)
{
    Touch("c/A.DRV", "a");
    quorvel::file::File f("C:\\A.DRV", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(SetFileTime(f.handle(), nullptr, nullptr, &kOld));
    FILETIME w{};
    ASSERT_TRUE(GetFileTime(f.handle(), nullptr, nullptr, &w));
    EXPECT_EQ(CompareFileTime(&w, &kOld), 0);
    FILETIME later = kOld;
    // One step is 100 nanoseconds, so the comparison has to use the full resolution.
    later.dwLowDateTime += 1;
    EXPECT_EQ(CompareFileTime(&later, &kOld), 1);
    EXPECT_EQ(CompareFileTime(&kOld, &later), -1);
    f.Close();

    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&kOld, &st));
    EXPECT_EQ(st.wYear, 1995);
    EXPECT_EQ(st.wMonth, 12);
    EXPECT_EQ(st.wDay, 31);
    EXPECT_EQ(st.wDayOfWeek, 0);
    EXPECT_EQ(st.wHour, 0);
    EXPECT_EQ(st.wMinute, 50);
    EXPECT_EQ(st.wSecond, 1);
    constexpr FILETIME kLeap{0, 0};  // 1601-01-01, a Monday
    ASSERT_TRUE(FileTimeToSystemTime(&kLeap, &st));
    EXPECT_EQ(st.wYear, 1601);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wDayOfWeek, 1);

    // Bias is in minutes and is taken away from UTC: 00:50 minus -480 minutes is 08:50 on the same
    // day, so the year stays 1995.
    Machine("[TimeZone]\nBias=-480\nDaylight=0\n");  // eight hours east
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&kOld, &local));
    ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
    EXPECT_EQ(st.wYear, 1995);
    EXPECT_EQ(st.wHour, 8);
}

TEST_F(CoreDrives, DateAndTimePictures)
{
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&kOld, &st));
    // An hour past noon tells the 12-hour pictures from the 24-hour ones: h gives 1 and H gives
    // 13.
    st.wHour = 13;
    struct Row {
        bool date;
        const char* picture;
        const char* text;
    };
    // Text in quotes is copied, and two quotes inside it stand for one: 'd''M' d gives d'M and
    // then the day, 31.
    const Row rows[] = {
        {true, "ddd MMM d ", "Sun Dec 31 "},
        {true, "dddd, MMMM dd yyyy", "Sunday, December 31 1995"},
        {true, "d/M/yy", "31/12/95"},
        {true, "'d''M' d", "d'M 31"},
        {false, "HH':'mm':'ss", "13:50:01"},
        {false, "h:mm tt", "1:50 PM"},
        {false, "hh t", "01 P"},
        {false, "H'h' s", "13h 1"},
    };
    for (const auto& r : rows) {
        char out[64];
        int n = r.date ? GetDateFormat(LOCALE_USER_DEFAULT, 0, &st, r.picture, out, sizeof out)
                       : GetTimeFormat(LOCALE_USER_DEFAULT, 0, &st, r.picture, out, sizeof out);
        EXPECT_STREQ(out, r.text) << r.picture;
        // The count includes the terminating zero: 31/12/95 has 8 characters and returns 9. A size
        // of 0 below asks for that count without writing.
        EXPECT_EQ(n, static_cast<int>(std::strlen(r.text)) + 1) << r.picture;
    }
    EXPECT_EQ(GetDateFormat(0, 0, &st, "yyyy", nullptr, 0), 5);
    char small[3];
    EXPECT_EQ(GetDateFormat(0, 0, &st, "yyyy", small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(CoreDrives, ReplacingRename)
{
    Touch("c/NEW.DRV", "new");
    Touch("c/A.DRV", "old");
    EXPECT_FALSE(MoveFileEx("C:\\NEW.DRV", "C:\\A.DRV", 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    auto marker = Host("held");
    auto p = quorvel::process::Start(CORE_HELPER, {"hold", "C:\\A.DRV", marker.string()});
    ASSERT_TRUE(p.started());
    // Start can return before the helper has the file open; without the wait the rename might go
    // through.
    ASSERT_TRUE(quorvel::testing::WaitForFile(marker));
    EXPECT_FALSE(MoveFileEx("C:\\NEW.DRV", "C:\\A.DRV", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    p.Kill(SIGKILL);
    // The hold lasts as long as the process does, so its end has to be awaited before the next
    // try.
    p.Wait();
    EXPECT_EQ(Slurp(Host("c/A.DRV")), "old");
    EXPECT_TRUE(MoveFileEx("C:\\NEW.DRV", "C:\\a.drv", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Slurp(Host("c/A.DRV")), "new");
    EXPECT_FALSE(std::filesystem::exists(Host("c/NEW.DRV")));

    UINT before = SetErrorMode(SEM_FAILCRITICALERRORS);
    // SetErrorMode returns the mode it replaces, so this call both checks the first one and puts
    // the old mode back.
    EXPECT_EQ(SetErrorMode(before), static_cast<UINT>(SEM_FAILCRITICALERRORS));
}

TEST_F(CoreDrives, WinExecSplitsWithoutAShell)
{
    auto out = Host("cmdline.txt");
    // A shell would replace $(x) and squeeze the two blanks; the helper writes down what it was
    // really given.
    std::string line = std::string("\"") + CORE_HELPER + "\" cmdline " + out.string() + "  0 $(x)";
    EXPECT_EQ(WinExec(line.c_str(), SW_SHOWNORMAL), kWinExecStarted);
    std::string got;
    // WinExec does not wait for the program. $(x) is the last word of the line, so once it is
    // there the text is complete.
    quorvel::testing::FolderWatch(out.parent_path()).WaitUntil([&] {
        got = Slurp(out);
        return got.find("$(x)") != std::string::npos;
    });
    EXPECT_NE(got.find(" 0 $(x)"), std::string::npos) << got;
    EXPECT_EQ(WinExec("C:\\NO\\SUCH.EXE 0", SW_SHOWNORMAL), static_cast<UINT>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(WinExec("", SW_SHOWNORMAL), static_cast<UINT>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
