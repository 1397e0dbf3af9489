// The smaller services: string tables, code pages, locale facts, the command
// line, temp files, program start and modules.
#include "core_fixture.h"

#include "quorvel/core/cmdline.h"
#include "quorvel/core/codepage.h"
#include "quorvel/core/locale.h"
#include "quorvel/core/module.h"
#include "quorvel/core/process.h"
#include "quorvel/core/strings.h"
#include "quorvel/core/tempfile.h"

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Checks the small core services against exact expected values, calling the quorvel functions and
// the Windows-style calls over the same state. That state is mostly files under root_: Touch
// writes machine.ini for the locale facts, and the folder c under root_ stands for drive C:, so a
// test can prepare or inspect on the host side what a Windows path names. Some tests change that
// state midway and expect the next call to answer from it, so the order of their steps matters.
class CoreServices : public CoreRoot {};

// An address in this program, to find the data copied beside it.
void Here() {}

TEST_F(CoreServices, StringTablesAndTheLoadRule)
{
    quorvel::strings::Table t;
    ASSERT_TRUE(t.LoadBeside(reinterpret_cast<const void*>(&Here), "core_test_strings.txt"));
    EXPECT_TRUE(t.errors().empty());
    t.SetLanguage(0x0409);
    char buf[8];
    EXPECT_EQ(LoadString(t, 1, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "Hello");
    EXPECT_EQ(t.Get(2), "Two\tlines\nhere");
    // The result counts the characters copied, not the length of the text: the string has 14, but
    // an 8-byte buffer takes 7 and the terminating null.
    EXPECT_EQ(LoadString(t, 2, buf, sizeof buf), 7);  // cut to the buffer less one
    EXPECT_STREQ(buf, "Two\tlin");
    EXPECT_EQ(LoadString(t, 99, buf, sizeof buf), 0);  // missing: empty text
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(t.Get(3), "only Chinese");  // not in the block: the first block's
    t.SetLanguage(0x0804);
    // Get hands back the bytes as the table holds them, here in code page 936, so they are
    // converted before being compared with UTF-8.
    EXPECT_EQ(quorvel::codepage::ToUtf8(936, t.Get(1)), "\xe4\xbd\xa0\xe5\xa5\xbd");
    t.SetLanguage(0x0407);
    EXPECT_EQ(t.Get(1), "neutral one");

    quorvel::strings::Table bad;
    // A bad line does not stop the parse. Each of the three adds one error, in order, under the
    // file name passed in, and the good line before them can still be fetched.
    bad.Parse("1\tok\nx\tno\n[LANG zz]\n2\tbad \\q escape\n", "t.txt");
    EXPECT_EQ(bad.errors(), (std::vector<std::string>{"t.txt:2: expected id, a tab and the text",
                                                      "t.txt:3: bad language line", "t.txt:4: bad escape"}));
    EXPECT_EQ(bad.Get(1), "ok");
}

TEST_F(CoreServices, CodePages)
{
    using namespace quorvel::codepage;
    EXPECT_EQ(ToUtf8(kCp1252, "caf\xE9 \x80"), "caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(FromUtf8(kCp1252, "caf\xc3\xa9"), "caf\xE9");
    EXPECT_EQ(ToUtf8(kCp936, "\xC4\xE3\xBA\xC3"), "\xe4\xbd\xa0\xe5\xa5\xbd");
    EXPECT_EQ(ToUtf8(kCp932, "\x82\xA0"), "\xe3\x81\x82");
    EXPECT_EQ(FromUtf8(kCp932, "\xe3\x81\x82"), "\x82\xA0");
    // 932 is the platform's table: 0x5C is a backslash, and the NEC row 13 and
    // the IBM extensions have their characters, so a save stores what was read.
    EXPECT_EQ(ToUtf8(kCp932, "C:\x5Cx"), "C:\\x");
    // Three double-byte pairs, 87 40, FA 40 and ED 40, become three characters of three UTF-8
    // bytes each: U+2460, U+2170 and U+7E8A.
    EXPECT_EQ(ToUtf8(kCp932, "\x87\x40\xFA\x40\xED\x40"), "\xe2\x91\xa0\xe2\x85\xb0\xe7\xba\x8a");
    EXPECT_EQ(FromUtf8(kCp932, "\xe2\x91\xa0\\"), "\x87\x40\\");
    EXPECT_EQ(ToUtf8(kCp1252, "a\x81z"), "a?z");  // no mapping
    EXPECT_EQ(ToUtf8(kCp936, "a\xC4"), "a?");     // cut sequence
    // The substitute stands for a whole character, not a byte: three UTF-8 bytes without a place
    // in 1252 give a single question mark.
    EXPECT_EQ(FromUtf8(kCp1252, "\xe4\xbd\xa0!"), "?!");
    struct Case {
        unsigned char in, out;
    } roman8[] = {{'A', 'A'},   {0x5F, 0x5F}, {0x60, 0x91}, {0x7E, 0x7E}, {0x80, ' '}, {0xA0, ' '}, {0xA9, 0x60},
                  {0xAF, 0xA3}, {0xC8, 0xE0}, {0xC5, 0xE9}, {0xF6, '-'},  {0xFC, ' '}, {0xFF, ' '}};
    // The failure message prints the input as an int, because an unsigned char would be streamed
    // as a raw character.
    for (const Case& c : roman8) EXPECT_EQ(Roman8ToAnsi(c.in), c.out) << int(c.in);
    EXPECT_EQ(Roman8ToAnsi(std::string_view("\xC8 la")), "\xE0 la");

    // UTF-16: a character beyond the basic plane round-trips as a surrogate pair;
    // a cut sequence, an overlong form and a lone surrogate each give U+FFFD.
    EXPECT_EQ(Utf8ToUtf16("A\xc3\xa9\xe4\xbd\xa0\xf0\x9f\x98\x80"), u"A\u00e9\u4f60\U0001F600");
    EXPECT_EQ(Utf16ToUtf8(u"A\u00e9\u4f60\U0001F600"), "A\xc3\xa9\xe4\xbd\xa0\xf0\x9f\x98\x80");
    EXPECT_EQ(Utf8ToUtf16("a\xe4\xbd"), u"a\uFFFD");
    // C0 can never start a valid sequence and AF is then a stray continuation byte, so each gets
    // its own U+FFFD, while the cut sequence above gives one for its two bytes.
    EXPECT_EQ(Utf8ToUtf16("\xc0\xaf!"), u"\uFFFD\uFFFD!");
    EXPECT_EQ(Utf16ToUtf8(std::u16string_view(u"\xD800x", 2)), "\xef\xbf\xbdx");
}

TEST_F(CoreServices, DoubleByteLeadBytes)
{
    struct Case {
        UINT cp;
        BYTE b;
        bool lead;
    } cases[] = {
        {932, 0x80, false},  {932, 0x81, true},   {932, 0x9F, true},  {932, 0xA0, false}, {932, 0xDF, false},
        {932, 0xE0, true},   {932, 0xFC, true},   {932, 0xFD, false}, {932, 0x5C, false}, {936, 0x80, false},
        {936, 0x81, true},   {936, 0xFE, true},   {936, 0xFF, false}, {949, 0xB0, true},  {950, 0xA4, true},
        {1252, 0x81, false}, {1252, 0xE0, false},
    };
    // The cases sit on the edges of the lead ranges: for 932 these are 81 to 9F and E0 to FC, with
    // single bytes between. BOOL is an int, so it is compared with FALSE before being matched to a
    // bool.
    for (const Case& c : cases) EXPECT_EQ(IsDBCSLeadByteEx(c.cp, c.b) != FALSE, c.lead) << c.cp << " " << int(c.b);

    // The machine's code page decides IsDBCSLeadByte and the double-byte fact.
    EXPECT_FALSE(IsDBCSLeadByte(0x83));
    EXPECT_FALSE(quorvel::locale::DbcsEnabled());
    for (UINT cp : {932u, 936u, 949u, 950u, 1252u, 1250u}) {
        // The file is rewritten on each pass and the next call must follow it. Going from 932 to
        // 936 leaves the size the same, so size alone could not reveal the change.
        Touch("machine.ini", "[Locale]\nAnsiCodePage=" + std::to_string(cp) + "\n");
        bool dbcs = cp != 1252 && cp != 1250;
        EXPECT_EQ(quorvel::locale::DbcsEnabled(), dbcs) << cp;
        EXPECT_EQ(IsDBCSLeadByte(0x83) != FALSE, dbcs) << cp;
    }
}

TEST_F(CoreServices, LocaleFactsFromTheMachineRoot)
{
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0409);
    OSVERSIONINFO v{};
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionEx(&v));
    EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS));
    // The low byte is the major version 4, the next the minor 0, and the set high bit marks a
    // platform that is not NT.
    EXPECT_EQ(GetVersion(), 0x80000004u);
    Touch("machine.ini",
          "[Locale]\nAnsiCodePage=936\nCountry=86\nLanguage=0x0804\n"
          "[Version]\nPlatform=2\nMajor=4\nMinor=0\nBuild=1381\nCSDVersion=Service Pack 3\n"
          "[TimeZone]\nBias=-480\nStandardBias=0\nDaylightBias=-60\nDaylight=1\n");
    EXPECT_EQ(GetACP(), 936u);
    EXPECT_EQ(quorvel::locale::CountryCode(), 86);
    EXPECT_EQ(quorvel::locale::LanguageId(), 0x0804);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0804);
    ASSERT_TRUE(GetVersionEx(&v));
    EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(v.dwBuildNumber, 1381u);
    EXPECT_STREQ(v.szCSDVersion, "Service Pack 3");
    // On NT the high bit is clear and the high word holds the build: 1381 is 0x565, giving
    // 0x05650004.
    EXPECT_EQ(GetVersion(), (1381u << 16) | 4u);
    TIME_ZONE_INFORMATION tz;
    EXPECT_EQ(GetTimeZoneInformation(&tz), static_cast<DWORD>(TIME_ZONE_ID_DAYLIGHT));
    EXPECT_EQ(tz.Bias, -480);
    EXPECT_EQ(tz.DaylightBias, -60);
    // The size field tells the call how much it may fill, so a size too small for the structure
    // must be refused.
    v.dwOSVersionInfoSize = 4;
    EXPECT_FALSE(GetVersionEx(&v));
}

TEST_F(CoreServices, CommandLine)
{
    struct Case {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"tessik", "ps1", "laser"}, "tessik ps1 laser"},
        {{"C:\\Program Files\\x.exe", "a b"}, "\"C:\\Program Files\\x.exe\" \"a b\""},
        {{"say \"hi\"", ""}, "\"say \\\"hi\\\"\" \"\""},
        {{"dir\\ end\\"}, "\"dir\\ end\\\\\""},
    };
    // Each case is checked in both directions. In the last one the final backslash is doubled so
    // that it does not escape the closing quote, while the one before the space stays single; an
    // empty argument needs its quotes to survive the split.
    for (const Case& c : cases) {
        EXPECT_EQ(quorvel::cmdline::Join(c.args), c.line);
        EXPECT_EQ(quorvel::cmdline::Split(c.line), c.args) << c.line;
    }
    quorvel::cmdline::Set("marovin32 /x");
    EXPECT_STREQ(GetCommandLine(), "marovin32 /x");
}

TEST_F(CoreServices, TempFilesAreExclusiveAndUnpredictable)
{
    auto a = quorvel::tempfile::Create(root_, "job");
    auto b = quorvel::tempfile::Create(root_, "job");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->path, b->path);
    struct stat st;
    ASSERT_EQ(fstat(a->fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Create returns an open descriptor along with the path, and closing it is left to the caller.
    close(a->fd);
    close(b->fd);
    auto d = quorvel::tempfile::CreateDir(root_, "work");
    ASSERT_TRUE(d);
    EXPECT_TRUE(fs::is_directory(*d));

    char dir[MAX_PATH], name1[MAX_PATH], name2[MAX_PATH];
    EXPECT_EQ(GetTempPath(sizeof dir, dir), 16u);
    EXPECT_STREQ(dir, "C:\\WINDOWS\\TEMP\\");
    // Passing 0 asks the call to choose the number and to create the file, which is why the second
    // call must find another name.
    ASSERT_NE(GetTempFileName(dir, "PRNX", 0, name1), 0u);
    ASSERT_NE(GetTempFileName(dir, "PRNX", 0, name2), 0u);
    EXPECT_STRNE(name1, name2);
    // The folder takes 16 characters and just three letters of the prefix are used, ending at 19.
    // Four more characters bring the extension to 23.
    EXPECT_EQ(std::string(name1).substr(0, 19), "C:\\WINDOWS\\TEMP\\PRN");
    EXPECT_EQ(std::string(name1).substr(23), ".TMP");
    EXPECT_TRUE(fs::exists(root_ / "c/windows/temp" / std::string(name1).substr(16)));
}

TEST_F(CoreServices, ProgramsStartFromAnArgumentList)
{
    fs::create_directories(root_ / "c/Tools");
    fs::create_symlink(CORE_HELPER, root_ / "c/Tools/Helper.exe");
    auto out = root_ / "cmdline.txt";
    // The fourth argument would run commands if a shell ever saw it, and the others hold a space
    // and a quote, so a match shows that arguments arrive unchanged.
    std::vector<std::string> args = {"cmdline", out.string(), "two words", "$(touch pwned); `x`", "a\"b"};
    auto p = quorvel::process::Start("C:\\TOOLS\\HELPER.EXE", args);
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.Wait(5000), 0);
    auto got = quorvel::cmdline::Split(Slurp(out));
    // The helper's recorded line starts with the program itself, hence one more entry than args.
    // The size must hold before begin() + 1 is used below.
    ASSERT_EQ(got.size(), args.size() + 1);
    EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), args);
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(quorvel::process::Start("C:\\TOOLS\\NONE.EXE", {}).started());
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(quorvel::process::Start("helper", {}).started());  // no search path
}

TEST_F(CoreServices, ModulesByWindowsPathAndPlatformName)
{
    fs::create_directories(root_ / "c/windows/system");
    fs::create_symlink(CORE_TESTMOD, root_ / "c/windows/system/TESTMOD.DLL");
    auto log = root_ / "mod.log";
    // This has to be set before the load, since the library's entry point reads it when it is
    // attached.
    setenv("CORE_TESTMOD_LOG", log.c_str(), 1);
    HMODULE m = LoadLibrary("C:\\WINDOWS\\SYSTEM\\testmod.dll");
    ASSERT_NE(m, nullptr);
    // Another spelling of the path gives the same handle but counts as a second load, so two
    // FreeLibrary calls follow and the log still shows a single attach and detach.
    EXPECT_EQ(LoadLibrary("c:\\windows\\system\\TESTMOD.DLL"), m);
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(m, "Answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(m, "Missing"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    char buf[MAX_PATH];
    // The 29 characters leave out the null, and the name keeps the spelling of the first load, not
    // that of the link on disk.
    EXPECT_EQ(GetModuleFileName(m, buf, sizeof buf), 29u);
    EXPECT_STREQ(buf, "C:\\WINDOWS\\SYSTEM\\testmod.dll");
    // When the name is cut, the result is the buffer size, 5, though four characters and a null
    // were stored.
    EXPECT_EQ(GetModuleFileName(m, buf, 5), 5u);
    EXPECT_STREQ(buf, "C:\\W");
    EXPECT_EQ(GetModuleHandle("TESTMOD.DLL"), m);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(Slurp(log), "attach\ndetach\n");

    // The library file is still in place, so the failure comes from this list, whose entry matches
    // despite its different case.
    setenv("QUORVEL_ABSENT_MODULES", "other.dll,TestMod.dll", 1);
    EXPECT_EQ(LoadLibrary("C:\\WINDOWS\\SYSTEM\\testmod.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    unsetenv("QUORVEL_ABSENT_MODULES");
    EXPECT_EQ(LoadLibrary("nosuch.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    auto cpsui = quorvel::module::PlatformLibrary("COMPSTUI");
    ASSERT_TRUE(cpsui);
    EXPECT_EQ(fs::path(*cpsui).filename(), "libquorvel_cpsui.so");
    EXPECT_NE(GetModuleHandle(nullptr), nullptr);
}

}  // namespace
