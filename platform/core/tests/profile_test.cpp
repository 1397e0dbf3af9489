/*
 * Exercises the .ini calls against real files below the fixture's root: reads, lists, edits in
 * place, damaged or unreadable files, writers at the same time and failed saves. SetUp writes a
 * test.ini for the tests that read or change it, and results are checked through the same calls or
 * byte for byte with Slurp. A bare file name means one in c/windows, and the calls that take no
 * file name use win.ini there. Helper processes supply the second writer, the full disk and the
 * traced save, while SaveFault must be armed before a write and disarmed after it.
 */
#include "core_fixture.h"

#include "quorvel/core/process.h"
#include "quorvel/core/profile.h"
#include "quorvel/testing/saves.h"

#include <vector>

namespace {

class CoreProfile : public CoreRoot {
protected:
    void SetUp() override
    {
        CoreRoot::SetUp();
        // Each line is a case for the readers: blanks around key and value, a hex and a negative
        // number, quotes, digits with a tail, an empty value and a line that is no key.
        // WritesKeepTheRestOfTheFile compares the whole text, so a change here has to be made
        // there as well.
        Touch("c/windows/test.ini",
              "; a comment\r\n"
              "[Ports]\r\n"
              "  LPT1 = Printer One  \r\n"
              "Count=0x1F\r\n"
              "Neg=-2\r\n"
              "Quoted=\"  spaced  \"\r\n"
              "Junk=12abc\r\n"
              "Empty=\r\n"
              "a line without equals\r\n"
              "\r\n"
              "[Other]\r\n"
              "Key=other\r\n");
    }
    // Splits a list of zero-ended strings. n counts the zero after each string but not the extra
    // one that ends the list: for "A=1" and "B=2" it is 8, and i goes 0, 4, 8. Every string must
    // have its zero inside buf, as strlen looks for it.
    static std::vector<std::string> List(const char* buf, DWORD n)
    {
        std::vector<std::string> out;
        for (DWORD i = 0; i < n; i += static_cast<DWORD>(std::strlen(buf + i)) + 1) out.emplace_back(buf + i);
        return out;
    }
};

TEST_F(CoreProfile, ReadTable)
{
    // A size of 8 holds seven characters and the zero, so the call returns the 7 it copied and not
    // the length it would need. A key that is there with an empty value gives the empty string;
    // the default is only for a missing key.
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        DWORD size;
        const char* want;
        DWORD ret;
    } cases[] = {
        {"ports", "lpt1", "x", 64, "Printer One", 11},          // case-insensitive, trimmed
        {"PORTS", "LPT1", "x", 8, "Printer", 7},                // cut to size-1
        {"Ports", "Quoted", "", 64, "  spaced  ", 10},          // one pair of quotes removed
        {"Ports", "Missing", "fallback  ", 64, "fallback", 8},  // default, trailing blanks dropped
        {"Ports", "Missing", nullptr, 64, "", 0},
        {"Ports", "a line without equals", "d", 64, "d", 1},  // no '=': no key
        {"Nowhere", "Key", "d", 64, "d", 1},
        {"Other", "key", "", 64, "other", 5},
        {"Ports", "Empty", "d", 64, "", 0},
    };
    for (const Case& c : cases) {
        char buf[64];
        // Filled so that a call which wrote nothing cannot pass for one that answered an empty
        // string.
        std::memset(buf, '#', sizeof buf);
        DWORD n = GetPrivateProfileString(c.section, c.key, c.def, buf, c.size, "TEST.INI");
        EXPECT_EQ(n, c.ret) << c.section << "/" << c.key;
        EXPECT_STREQ(buf, c.want) << c.section << "/" << c.key;
    }
    // Count is read as hex, and Junk stops at the first letter with 12. Text without leading
    // digits gives 0 and not the default, but an empty value does give the default, unlike in the
    // string read above.
    struct IntCase {
        const char* key;
        int def;
        int want;
    } ints[] = {{"Count", 5, 0x1F}, {"Neg", 5, -2},    {"Junk", 5, 12},
                {"LPT1", 5, 0},     {"Missing", 5, 5}, {"Empty", 7, 7}};
    // GetPrivateProfileInt returns an unsigned number, so the cast is needed to see -2 again.
    for (const IntCase& c : ints)
        EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("ports", c.key, c.def, "C:\\WINDOWS\\TEST.INI")), c.want)
            << c.key;
}

TEST_F(CoreProfile, ListsAndTheirLimits)
{
    char buf[128];
    // A null section asks for the section names, and a section with a null key for its key names.
    DWORD n = GetPrivateProfileString(nullptr, nullptr, nullptr, buf, sizeof buf, "test.ini");
    EXPECT_EQ(List(buf, n), (std::vector<std::string>{"Ports", "Other"}));
    EXPECT_EQ(buf[n], '\0');
    n = GetPrivateProfileString("Ports", nullptr, nullptr, buf, sizeof buf, "test.ini");
    EXPECT_EQ(List(buf, n), (std::vector<std::string>{"LPT1", "Count", "Neg", "Quoted", "Junk", "Empty"}));
    n = GetPrivateProfileString("Ports", nullptr, nullptr, buf, 8, "test.ini");
    EXPECT_EQ(n, 6u);  // size-2, two zeros at the end
    // LPT1 and its zero take five bytes, which leaves room for one letter of Count before the two
    // closing zeros.
    EXPECT_EQ(std::string(buf, 8), std::string("LPT1\0C\0\0", 8));
    n = GetPrivateProfileSection("other", buf, sizeof buf, "test.ini");
    EXPECT_EQ(List(buf, n), (std::vector<std::string>{"Key=other"}));
    // This call gives whole lines, so the line without an equals sign, absent from the key list
    // above, is returned here.
    n = GetPrivateProfileSection("ports", buf, sizeof buf, "test.ini");
    EXPECT_EQ(List(buf, n).back(), "a line without equals");
    // An absent section must also empty the buffer, which still holds the lines of the call
    // before.
    EXPECT_EQ(GetPrivateProfileSection("none", buf, sizeof buf, "test.ini"), 0u);
    EXPECT_EQ(buf[0], '\0');
}

TEST_F(CoreProfile, WritesKeepTheRestOfTheFile)
{
    // The key is found in any case and keeps the file's spelling, LPT1, but its line is written
    // anew without the blanks.
    ASSERT_TRUE(WritePrivateProfileString("PORTS", "lpt1", "Changed", "test.ini"));
    // A new key goes after the section's last line that is not blank, so the blank line still
    // stands before the next header.
    ASSERT_TRUE(WritePrivateProfileString("Ports", "New", "1", "test.ini"));
    ASSERT_TRUE(WritePrivateProfileString("Ports", "Neg", nullptr, "test.ini"));  // deletes the key
    ASSERT_TRUE(WritePrivateProfileString("Fresh", "K", "v", "test.ini"));
    ASSERT_TRUE(WritePrivateProfileString("Other", nullptr, nullptr, "test.ini"));  // deletes the section
    // Comparing all bytes shows that the comment, the order of the keys and the CR LF line ends
    // survive five separate edits.
    EXPECT_EQ(Slurp(Host("c/windows/test.ini")),
              "; a comment\r\n"
              "[Ports]\r\n"
              "LPT1=Changed\r\n"
              "Count=0x1F\r\n"
              "Quoted=\"  spaced  \"\r\n"
              "Junk=12abc\r\n"
              "Empty=\r\n"
              "a line without equals\r\n"
              "New=1\r\n"
              "\r\n"
              "[Fresh]\r\n"
              "K=v\r\n");
    // The closing zero of the literal itself is the second of the two that end the list.
    const char lines[] = "A=1\0B=2\0";
    ASSERT_TRUE(WritePrivateProfileSection("fresh", lines, "test.ini"));
    char buf[64];
    DWORD n = GetPrivateProfileSection("Fresh", buf, sizeof buf, "test.ini");
    EXPECT_EQ(List(buf, n), (std::vector<std::string>{"A=1", "B=2"}));
    // A line break inside a value would become lines of its own in the file, here a new section
    // header, so the value is refused.
    EXPECT_FALSE(WritePrivateProfileString("Ports", "Evil", "x\r\n[Injected]", "test.ini"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, "test.ini"));  // flush
    // win.ini is in the Windows directory; a missing folder is an error, not created.
    ASSERT_TRUE(WriteProfileString("windows", "device", "Laser,winspool,LPT1:"));
    EXPECT_EQ(GetProfileString("Windows", "Device", "", buf, sizeof buf), 20u);
    EXPECT_TRUE(std::filesystem::exists(Host("c/windows/win.ini")));
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", "C:\\NoSuchDir\\x.ini"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(quorvel::profile::DeleteProfile("test.ini"));
    EXPECT_FALSE(std::filesystem::exists(Host("c/windows/test.ini")));
    // A copy still held in memory would answer Changed; the default, four letters long, shows the
    // file was looked for again.
    EXPECT_EQ(GetPrivateProfileString("Ports", "LPT1", "gone", buf, sizeof buf, "test.ini"), 4u);
}

TEST_F(CoreProfile, FirstWriteOnAFreshMachine)
{
    // This takes the Windows folder away as well. The write has to make that folder again, though
    // it makes no other missing one, as NoSuchDir showed in the test before.
    std::filesystem::remove_all(Host("c"));
    char buf[16];
    EXPECT_EQ(GetProfileString("intl", "sCountry", "none", buf, sizeof buf), 4u);
    ASSERT_TRUE(WriteProfileString("intl", "sCountry", "Germany"));
    EXPECT_TRUE(std::filesystem::exists(Host("c/windows/win.ini")));
    EXPECT_EQ(GetProfileString("INTL", "SCOUNTRY", "", buf, sizeof buf), 7u);
}

TEST_F(CoreProfile, DamagedLinesAreReportedAndKept)
{
    // 39 is the length of the whole text; without it the string would end at the zero byte after
    // "B=". It has to change along with the text.
    const std::string text = std::string("[Good]\nA=1\nB=\0zero\n[Cut\nC=3\n[Also]\nD=4\n", 39);
    Touch("c/windows/bad.ini", text);
    char buf[16];
    EXPECT_EQ(GetPrivateProfileString("Good", "A", "", buf, sizeof buf, "bad.ini"), 1u);
    // A line with a zero byte counts as no key, so the default is given and not the part before
    // the zero.
    EXPECT_EQ(GetPrivateProfileString("Good", "B", "d", buf, sizeof buf, "bad.ini"), 1u);
    EXPECT_STREQ(buf, "d");
    EXPECT_EQ(GetPrivateProfileString("Good", "C", "d", buf, sizeof buf, "bad.ini"), 1u);  // behind the bad header
    EXPECT_EQ(GetPrivateProfileInt("Also", "D", 0, "bad.ini"), 4u);
    auto where = Host("c/windows/bad.ini").string();
    EXPECT_EQ(quorvel::profile::LoadErrors(Host("c/windows/bad.ini")),
              (std::vector<std::string>{where + ":3: zero byte in line",
                                        where + ":4: section name without closing bracket"}));
    ASSERT_TRUE(WritePrivateProfileString("Also", "E", "5", "bad.ini"));
    // Damaged lines are written back as they were, and the new line ends in LF as this file's
    // lines do, where test.ini gets CR LF.
    EXPECT_EQ(Slurp(Host("c/windows/bad.ini")), text + "E=5\n");
}

TEST_F(CoreProfile, AFileThatCannotBeReadIsNeverWrittenOver)
{
    // Its settings would be lost to a rewrite from nothing: the write fails.
    namespace fs = std::filesystem;
    const fs::path folder = Host("c/windows/folder.ini");
    fs::create_directories(folder / "inside");
    const fs::path link = Host("c/windows/unreadable.ini");
    fs::create_symlink("/proc/self/mem", link);  // opens, and every read fails
    for (const char* name : {"folder.ini", "unreadable.ini"}) {
        SCOPED_TRACE(name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(WritePrivateProfileString("Ports", "LPT1", "changed", name));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        char buf[16];
        // Reading an unreadable file is not an error to the caller: it gets the default, as for a
        // missing file.
        EXPECT_EQ(GetPrivateProfileString("Ports", "LPT1", "none", buf, sizeof buf, name), 4u);
    }
    EXPECT_TRUE(fs::is_directory(folder / "inside"));
    // Kind and target are checked because a save that renames a new file into place would replace
    // the link with a plain file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "/proc/self/mem");
    // With the expected names set aside nothing may remain, such as a temporary file of a refused
    // save.
    EXPECT_EQ(
        quorvel::testing::Others(link.parent_path(), {"test.ini", "folder.ini", "unreadable.ini", "system", "temp"}),
        std::vector<std::string>{});
}

TEST_F(CoreProfile, TwoProcessesWritingAtOnceLoseNothing)
{
    // Both helpers work on one file under different key prefixes. If one read the file before the
    // other's save and wrote after it, the other's key would be gone and the count would fall
    // below 200.
    auto a = quorvel::process::Start(CORE_HELPER, {"ini-set", "shared.ini", "a", "100"});
    auto b = quorvel::process::Start(CORE_HELPER, {"ini-set", "shared.ini", "b", "100"});
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    // Large enough for all 200 names; a shorter buffer would cut the list and look like lost keys.
    std::vector<char> buf(8192);
    DWORD n = GetPrivateProfileString("Test", nullptr, nullptr, buf.data(), 8192, "shared.ini");
    EXPECT_EQ(List(buf.data(), n).size(), 200u);
}

TEST_F(CoreProfile, AFailedWriteKeepsTheOldFileAndSetsItsError)
{
    using namespace quorvel::testing;
    const auto file = Host("c/windows/test.ini");
    const std::string before = Slurp(file);
    for (const StepFault& f : kStepFaults) {
        SCOPED_TRACE(f.step);
        SaveFault::Arm(f.op, "test.ini", f.error);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(WritePrivateProfileString("Ports", "LPT1", "changed", "test.ini"));
        EXPECT_EQ(GetLastError(), f.error);
        // One call means the fault was really reached, so the failure is the armed one, and that
        // the step was not tried again.
        EXPECT_EQ(SaveFault::calls, 1);
        SaveFault::Disarm();
        EXPECT_EQ(Slurp(file), before);
        EXPECT_EQ(Others(file.parent_path(), {"test.ini", "system", "temp"}), std::vector<std::string>{});
        char buf[64];
        // Read through the calls too, since a changed copy kept in memory would not show in the
        // file's bytes.
        GetPrivateProfileString("Ports", "LPT1", "", buf, sizeof buf, "test.ini");
        EXPECT_STREQ(buf, "Printer One");
    }
    // A full disk as the system reports it, on a small file system of the helper's own.
    auto helper = quorvel::process::Start(CORE_HELPER, {"full-disk", "ini"});
    ASSERT_TRUE(helper.started());
    // A helper that gives no exit code in time counts as -1 and fails below, while 77 is its
    // answer that it could not set up the file system.
    const int rc = helper.Wait(60000).value_or(-1);
    if (rc == 77) GTEST_SKIP() << "no mount namespace here for a small file system";
    EXPECT_EQ(rc, 0) << "the helper's line above says what the write answered";
}

TEST_F(CoreProfile, WriteFlushesTheFileRenamesThenFlushesTheFolder)
{
    // The file is there only to create the folder that receives the trace.
    Touch("trace/.keep");
    auto trace =
        quorvel::testing::TraceSaves(CORE_HELPER, {"ini-set", "C:\\WINDOWS\\traced.ini", "k", "1"}, Host("trace"));
    if (!trace.skip.empty()) GTEST_SKIP() << trace.skip;
    EXPECT_EQ(trace.exitCode, 0);
    // An empty answer means the order was right. Flushing the file before the rename keeps the new
    // name from pointing at data not yet on disk, and flushing the folder afterwards makes the
    // rename itself last.
    EXPECT_EQ(quorvel::testing::SaveOrder(trace.lines, "traced.ini"), "");
}

}  // namespace
