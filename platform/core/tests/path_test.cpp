/*
 * Maps Windows paths to host files below root_, where each drive letter has a folder, and maps
 * host paths back again. The tests lay out files with Touch, then compare Resolve, the short-name
 * functions and the Win32-style calls with literal results. Resolve and the directory calls share
 * one current directory, and the UNC mapper is a hook that stays set until replaced, so the tests
 * that change either put it back at their end.
 */
#include "core_fixture.h"

#include "quorvel/core/machine.h"
#include "quorvel/core/path.h"

namespace fs = std::filesystem;
using quorvel::path::Resolve;

class CorePath : public CoreRoot {};

TEST_F(CorePath, ResolverTable)
{
    // These files fix the spelling on disk: parts of a path that exist match in any case and take
    // the host's spelling, while missing parts keep the caller's.
    Touch("c/windows/system/foo.dll");
    Touch("c/Program Files/Tessik/Tessik.exe");
    Touch("a/setup.inf");
    // Climbing stops at the drive's folder, so C:\..\..\..\etc\passwd stays below c. Three dots
    // climb as well: C:\WINDOWS\...\x gives c/x. A dot at the end of a name is dropped.
    struct Case {
        const char* windows;
        const char* host;  // below the root
    } cases[] = {
        {"C:\\WINDOWS\\System\\FOO.DLL", "c/windows/system/foo.dll"},
        {"c:/windows/SYSTEM/foo.dll", "c/windows/system/foo.dll"},
        {"\\windows\\system\\Foo.Dll", "c/windows/system/foo.dll"},
        {"C:\\WINDOWS\\System\\New Folder\\Bar.TXT", "c/windows/system/New Folder/Bar.TXT"},
        {"C:\\Missing\\windows\\X", "c/Missing/windows/X"},
        {"A:\\SETUP.INF", "a/setup.inf"},
        {"C:\\..\\..\\..\\etc\\passwd", "c/etc/passwd"},
        {"C:\\WINDOWS\\..\\..\\WINDOWS\\.\\SYSTEM\\foo.dll", "c/windows/system/foo.dll"},
        {"C:\\WINDOWS\\...\\x", "c/x"},
        {"C:\\windows\\system\\foo.dll.", "c/windows/system/foo.dll"},
        {"C:\\PROGRA~1\\TESSIK\\TESSIK.EXE", "c/Program Files/Tessik/Tessik.exe"},
        {"C:\\", "c"},
        {"\\\\?\\C:\\WINDOWS", "c/windows"},
    };
    for (const Case& c : cases) {
        auto got = Resolve(c.windows);
        ASSERT_TRUE(got) << c.windows;
        // Path text is compared and not file identity, so a wrongly spelled part fails even where
        // the file does not exist.
        EXPECT_EQ(got->lexically_normal(), (root_ / c.host).lexically_normal()) << c.windows;
    }
}

TEST_F(CorePath, RelativeAndBadPaths)
{
    Touch("c/windows/win.ini");
    quorvel::path::SetCurrentDirectory("C:\\WINDOWS");
    EXPECT_EQ(*Resolve("WIN.INI"), root_ / "c/windows/win.ini");
    // From C:\WINDOWS the first .. reaches the drive's root and the second has nowhere further to
    // go, which leaves C:\x.
    EXPECT_EQ(*Resolve("..\\..\\x"), root_ / "c/x");
    quorvel::path::SetCurrentDirectory("C:\\");
    for (const char* bad : {"", "1:\\x", "C:\\a:b"}) {
        // Cleared for each row, so that the code found afterwards was set by this call and not
        // left by the row before.
        SetLastError(0);
        EXPECT_FALSE(Resolve(bad)) << bad;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME) << bad;
    }
    // With no mapper set a UNC name cannot be placed, and it gets an error of its own instead of
    // the one for malformed names.
    EXPECT_FALSE(Resolve("\\\\server\\share\\x"));
    EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
}

// What the hosts take for a Windows path, to resolve under the root, and what for a host one.
TEST_F(CorePath, WindowsOrHostNames)
{
    // A Windows path starts with a letter and a colon or with a backslash. "1:\x" lacks the
    // letter, "C" the colon, and in "./C:\x" the drive is not at the start.
    for (const char* windows : {"C:\\x.drv", "c:x", "z:", "\\x", "\\\\server\\share"})
        EXPECT_TRUE(quorvel::path::IsWindowsPath(windows)) << windows;
    for (const char* host : {"", "/tmp/x.so", "x.so", "1:\\x", ":x", "C", "./C:\\x"})
        EXPECT_FALSE(quorvel::path::IsWindowsPath(host)) << host;
}

TEST_F(CorePath, UncMapperHook)
{
    quorvel::path::SetUncMapper(
        [](std::string_view server, std::string_view share, std::string_view rest) -> std::optional<fs::path> {
            // The rest arrives without a leading separator; one starting with a slash would
            // replace everything joined before it.
            return fs::path("/srv") / std::string(server) / std::string(share) / std::string(rest);
        });
    EXPECT_EQ(*Resolve("\\\\PS1\\LASER\\x"), fs::path("/srv/PS1/LASER/x"));
    // A mapper still set would turn the UNC name in RelativeAndBadPaths into a path where that
    // test expects an error.
    quorvel::path::SetUncMapper(nullptr);
}

TEST_F(CorePath, ShortNames)
{
    Touch("c/Program Files/a");
    Touch("c/Program Data/b");
    Touch("c/windows/fontpath/Long Font Name.ttf");
    fs::path c = root_ / "c";
    // Both names shorten to PROGRA, and Program Data takes ~1 though it was made second: the
    // number does not follow the order of creation.
    EXPECT_EQ(quorvel::path::ShortName(c, "Program Data"), "PROGRA~1");
    EXPECT_EQ(quorvel::path::ShortName(c, "Program Files"), "PROGRA~2");
    // A name that already fits eight letters is only put in upper case, with no tilde.
    EXPECT_EQ(quorvel::path::ShortName(c, "windows"), "WINDOWS");
    EXPECT_EQ(*quorvel::path::ShortPath("c:\\program files\\A"), "C:\\PROGRA~2\\A");
    EXPECT_EQ(*Resolve("C:\\PROGRA~1\\B"), root_ / "c/Program Data/b");
    char buf[MAX_PATH];
    // On success the count leaves out the closing zero, here 32. A buffer that is too short gets
    // the size needed with the zero, 33.
    DWORD n = GetShortPathName("C:\\WINDOWS\\FONTPATH\\Long Font Name.ttf", buf, sizeof buf);
    EXPECT_STREQ(buf, "C:\\WINDOWS\\FONTPATH\\LONGFO~1.TTF");
    EXPECT_EQ(n, std::strlen(buf));
    EXPECT_EQ(GetShortPathName("C:\\WINDOWS\\FONTPATH\\Long Font Name.ttf", buf, 5), n + 1);
    EXPECT_EQ(GetShortPathName("C:\\nothing", buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Without the flag a tilde name is only a plain name.
    EXPECT_EQ(*Resolve("C:\\PROGRA~1", quorvel::path::kNone), root_ / "c/PROGRA~1");
}

TEST_F(CorePath, MachineDirectoriesAndBackToWindows)
{
    EXPECT_EQ(quorvel::machine::Root(), root_);
    EXPECT_TRUE(quorvel::machine::EnsureLayout());
    EXPECT_TRUE(fs::is_directory(root_ / "c/windows/system/spool/drivers/w32x86"));
    EXPECT_TRUE(fs::is_directory(root_ / "a"));
    // ToWindows keeps the host's lower-case spelling, while GetWindowsDirectory below answers in
    // upper case. A drive's own folder becomes "A:\" with its backslash, and a path outside the
    // root gives no result.
    EXPECT_EQ(*quorvel::path::ToWindows(root_ / "c/windows/system"), "C:\\windows\\system");
    EXPECT_EQ(*quorvel::path::ToWindows(root_ / "a"), "A:\\");
    EXPECT_FALSE(quorvel::path::ToWindows("/usr/lib"));
    char buf[MAX_PATH];
    EXPECT_EQ(GetWindowsDirectory(buf, sizeof buf), 10u);
    EXPECT_STREQ(buf, "C:\\WINDOWS");
    // C:\WINDOWS\SYSTEM has 17 characters and needs 18 with the zero; 4 bytes cannot hold it, so
    // the needed size is returned.
    EXPECT_EQ(GetSystemDirectory(buf, 4), 18u);
    // Case folding reaches past ASCII: in Windows-1252 the bytes C9 and E9 are one letter in its
    // two cases.
    EXPECT_TRUE(quorvel::path::EqualNoCase("\xC9t\xE9", "\xE9T\xC9"));
}

TEST_F(CorePath, CurrentDirectoryCalls)
{
    Touch("c/windows/system/fonts/x.ttf");
    Touch("d/QUORVEL/DISK1/setup.inf");
    // The rows run in order, each from the directory the row before left, so they cannot be moved
    // freely. "..\.\.." climbs two levels from C:\WINDOWS\SYSTEM\FONTS, and "\QUORVEL" lands on D:
    // because that is the current drive by then. A refused change leaves the directory as it was.
    struct Case {
        const char* set;
        BOOL ok;
        DWORD error;
        const char* now;  // the current directory afterwards
    } cases[] = {
        {"C:\\WINDOWS", TRUE, 0, "C:\\WINDOWS"},
        {"SYSTEM\\FONTS", TRUE, 0, "C:\\WINDOWS\\SYSTEM\\FONTS"},
        {"..\\.\\..", TRUE, 0, "C:\\WINDOWS"},
        {"\\", TRUE, 0, "C:\\"},
        {"D:\\QUORVEL\\DISK1\\", TRUE, 0, "D:\\QUORVEL\\DISK1"},
        {"\\QUORVEL", TRUE, 0, "D:\\QUORVEL"},
        {"C:\\WINDOWS\\Missing", FALSE, ERROR_PATH_NOT_FOUND, "D:\\QUORVEL"},
        {"DISK1\\setup.inf", FALSE, ERROR_DIRECTORY, "D:\\QUORVEL"},
        {"C:", TRUE, 0, "C:\\"},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(SetCurrentDirectory(c.set), c.ok) << c.set;
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), c.error) << c.set;
        }
        char buf[MAX_PATH];
        DWORD n = GetCurrentDirectory(sizeof buf, buf);
        EXPECT_STREQ(buf, c.now) << c.set;
        EXPECT_EQ(n, std::strlen(c.now));
    }
    // Relative paths resolve from it; a short buffer gets the size with the NUL.
    ASSERT_TRUE(SetCurrentDirectory("C:\\WINDOWS\\SYSTEM"));
    EXPECT_EQ(*Resolve("FONTS\\X.TTF"), root_ / "c/windows/system/fonts/x.ttf");
    char small[4];
    EXPECT_EQ(GetCurrentDirectory(sizeof small, small), std::strlen("C:\\WINDOWS\\SYSTEM") + 1);
    // Put back because names such as "\windows" in other tests resolve on the current drive.
    quorvel::path::SetCurrentDirectory("C:\\");
}
